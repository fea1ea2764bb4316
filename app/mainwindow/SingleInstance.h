#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// One running program per user and data root. The guard is a lock file in
// the runtime folder and a second one in the data folder itself (a start
// with another runtime folder still finds it); unlike a shared-memory
// segment neither can outlive a crashed holder (a stale lock is taken over).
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

// The lock file inside the data folder, held beside the runtime one.
QString dataFolderLockPath(const QString& dataRoot);

} // namespace singleinstance

class SingleInstanceGuard
{
public:
    // dataFolderLock: a second lock file held beside the key's (empty: the
    // key's alone, as for an isolated run).
    explicit SingleInstanceGuard(const QString& key, const QString& dataFolderLock = QString());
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
    // The lock another process holds after HeldByAnother; else the
    // runtime folder's.
    QString lockPath() const { return m_heldPath.isEmpty() ? m_path : m_heldPath; }
    // Why the last lock() failed, in the system's words.
    QString failure() const { return m_failure; }
    // What lock() found at the lock file and moved aside (for the log).
    QString note() const { return m_note; }

private:
    Outcome lockOne(const QString& path, std::unique_ptr<QLockFile>& lock);

    QString m_path;
    QString m_dataPath;
    QString m_heldPath;
    QString m_failure;
    QString m_note;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_dataLock;
};

// The small window a second start shows before it exits; it closes itself
// after closeAfterMs. Returns when it has closed.
void showSecondInstanceNotice(int language, int closeAfterMs = 4000);
// The same small window with text, for a start that ends for another reason
// (an update underway).
void showStartEndsNotice(const QString& text, int closeAfterMs = 8000);

// The text a start that could not make its instance lock shows (and goes on).
QString instanceLockFailureText(int language, const QString& lockPath, const QString& reason);
