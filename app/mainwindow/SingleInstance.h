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

    // False when another live process holds the key.
    bool acquire();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

// The small window a second start shows before it exits; it closes itself
// after closeAfterMs. Returns when it has closed.
void showSecondInstanceNotice(int language, int closeAfterMs = 4000);
