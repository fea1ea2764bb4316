#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// One running program per user and data root. The guard is a lock file in
// the runtime folder; unlike a shared-memory segment it cannot outlive a
// crashed holder (a stale lock is taken over).
namespace singleinstance {

// True when the environment asks for an isolated run: the automation
// variables, the video benchmark or any self-test switch except the batch-add
// benchmark. env is "NAME=value" entries (QProcess::systemEnvironment form).
bool isIsolatedRun(const QStringList& env);

// The guard's key: programName, plus "-" and a digest of the data root, plus
// "-isolated-<pid>" for isolated runs.
QString instanceKey(const QString& programName, const QString& dataRoot, bool isolated, qint64 pid);

// The lock file of key: in $XDG_RUNTIME_DIR, else the temporary folder.
QString lockFilePath(const QString& key);

} // namespace singleinstance

class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString& key);
    ~SingleInstanceGuard();

    enum class Outcome {
        Acquired,
        HeldByAnother, // a live process holds the key
        Failed,        // the lock could not be made; failure() says why
    };
    Outcome lock();
    // False when another live process holds the key or the lock could not
    // be made.
    bool acquire() { return lock() == Outcome::Acquired; }
    QString lockPath() const { return m_path; }
    // Why the last lock() failed, in the system's words.
    QString failure() const { return m_failure; }
    // What lock() found at the lock file and moved aside (for the log).
    QString note() const { return m_note; }

private:
    QString m_path;
    QString m_failure;
    QString m_note;
    std::unique_ptr<QLockFile> m_lock;
};

// The small window a second start shows before it exits; it closes itself
// after closeAfterMs. Returns when it has closed.
void showSecondInstanceNotice(int language, int closeAfterMs = 4000);

// The text a start that could not make its instance lock shows (and goes on).
QString instanceLockFailureText(int language, const QString& lockPath, const QString& reason);
