#include "SingleInstance.h"

#include "FileRescue.h"
#include "SelfTestCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

namespace singleinstance {


// Variables that start a process of their own besides the self-test
// switches (selftest::kSwitches); the batch-add benchmark is left out on
// purpose (it measures a normal instance).
const char* const kIsolatingVariables[] = {
    "REVUDAZEDE_AUTOMATION",
    "REVUDAZEDE_AUTOMATION_SIMULATOR",
    "REVUDAZEDE_VIDEO_BENCHMARK",
};

bool isIsolatingName(const QString& name)
{
    for (const char* isolating : kIsolatingVariables)
        if (name == QLatin1String(isolating))
            return true;
    for (const char* selfTestSwitch : selftest::kSwitches)
        if (qstrcmp(selfTestSwitch, "REVUDAZEDE_BATCH_ADD_BENCHMARK") != 0 && name == QLatin1String(selfTestSwitch))
            return true;
    return false;
}

bool isIsolatedRun(const QStringList& env)
{
    for (const QString& entry : env) {
        const int eq = entry.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? entry : entry.left(eq);
        if (isIsolatingName(name))
            return true;
    }
    return false;
}

QString instanceKey(const QString& programName, const QString& dataRoot, bool isolated, qint64 pid)
{
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(dataRoot).toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    QString key = programName + QLatin1Char('-') + QString::fromLatin1(digest);
    if (isolated)
        key += QStringLiteral("-isolated-%1").arg(pid);
    return key;
}

QString lockFilePath(const QString& key)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QLatin1Char('/') + key + QStringLiteral(".lock");
}

QString dataFolderLockPath(const QString& dataRoot)
{
    return QDir::cleanPath(dataRoot) + QStringLiteral("/.revudazede-instance.lock");
}

} // namespace singleinstance

SingleInstanceGuard::SingleInstanceGuard(const QString& key, const QString& dataFolderLock)
    : m_path(singleinstance::lockFilePath(key))
    , m_dataPath(dataFolderLock)
{
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

namespace {

// QLockFile tells only the kind of a failure; the system's words come from
// doing what it did: create a file beside the lock and write to it.
QString lockFailureReason(const QString& lockPath, QLockFile::LockError error)
{
    const QString folder = QFileInfo(lockPath).absolutePath();
    QTemporaryFile probe(folder + QStringLiteral("/.revudazede-lock-probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray bytes(64, 'x');
    if (probe.write(bytes) != bytes.size() || !probe.flush())
        return probe.errorString();
    return error == QLockFile::PermissionError ? QStringLiteral("permission denied") : QStringLiteral("unknown error");
}

} // namespace

SingleInstanceGuard::Outcome SingleInstanceGuard::lock()
{
    if (m_lock && m_lock->isLocked() && (m_dataPath.isEmpty() || (m_dataLock && m_dataLock->isLocked())))
        return Outcome::Acquired;
    m_failure.clear();
    m_note.clear();
    m_heldPath.clear();
    const Outcome runtime = lockOne(m_path, m_lock);
    if (runtime == Outcome::HeldByAnother || m_dataPath.isEmpty())
        return runtime;
    // The data folder's own lock: another start on the same folder with
    // another runtime folder holds it as well.
    const QString runtimeFailure = m_failure;
    m_failure.clear();
    const Outcome data = lockOne(m_dataPath, m_dataLock);
    if (data == Outcome::HeldByAnother) {
        m_lock.reset(); // the runtime lock goes back: this start ends
        m_heldPath = m_dataPath;
        m_failure.clear();
        return Outcome::HeldByAnother;
    }
    if (runtime == Outcome::Failed) {
        m_failure = runtimeFailure;
        return Outcome::Failed;
    }
    if (data == Outcome::Failed) {
        // Held by the runtime lock alone (a read-only data folder): said in
        // the log, the start goes on.
        const QString why = m_failure;
        m_failure.clear();
        m_note += (m_note.isEmpty() ? QString() : QStringLiteral("; "))
            + QStringLiteral("%1 could not be made: %2").arg(m_dataPath, why);
    }
    return Outcome::Acquired;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::lockOne(const QString& path, std::unique_ptr<QLockFile>& lock)
{
    // QLockFile opens an existing lock file to read its owner: a FIFO there
    // would stop the start for good. Ours, it is moved aside; when it cannot
    // be, the program starts without the lock.
    QString note;
    const bool room = filerescue::makeRoomForLockFile(path, &note);
    if (!note.isEmpty())
        m_note += (m_note.isEmpty() ? QString() : QStringLiteral("; ")) + note;
    if (!room) {
        m_failure = note;
        return Outcome::Failed;
    }
    lock = std::make_unique<QLockFile>(path);
    // The holder stays alive for the whole run: never treat its lock as stale
    // by age, only when its process is gone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return Outcome::Acquired;
    if (lock->error() == QLockFile::LockFailedError) {
        if (lock->removeStaleLockFile() && lock->tryLock(0))
            return Outcome::Acquired;
        if (lock->error() == QLockFile::LockFailedError)
            return Outcome::HeldByAnother;
    }
    // Only a lock held by a live process means another instance; anything
    // else (a full or read-only folder) is a failure to make it.
    m_failure = lockFailureReason(path, lock->error());
    return Outcome::Failed;
}

QString instanceLockFailureText(int language, const QString& lockPath, const QString& reason)
{
    return language != 2
               ? QStringLiteral("无法创建实例锁 %1（%2）。程序照常启动，但不能防止同时运行第二个实例。").arg(lockPath, reason)
               : QStringLiteral("The instance lock %1 could not be made (%2). The program starts, but cannot keep a second "
                                "copy from running at the same time.")
                     .arg(lockPath, reason);
}

void showSecondInstanceNotice(int language, int closeAfterMs)
{
    showStartEndsNotice(language != 2 ? QStringLiteral("程序已在运行。") : QStringLiteral("The program is already running."),
                        closeAfterMs);
}

void showStartEndsNotice(const QString& text, int closeAfterMs)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Revudazede"), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ExitMessageBox"));
    box.setModal(false);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(closeAfterMs, &box, &QMessageBox::close);
    QTimer::singleShot(closeAfterMs, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}
