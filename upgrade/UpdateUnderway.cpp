#include "UpdateUnderway.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileRescue.h"
#include "UpgradeFailureNote.h"
#include "UpgradeFileOps.h"
#include "UpgradeRun.h"

namespace {

const char kMarkerHeader[] = "revudazede update underway 1\n";
constexpr qint64 kMaxMarkerBytes = 16 * 1024;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The marker at its name when it is one: a regular file of this user with
// no other link that begins with the header. text gets its content.
bool readMarker(const QString& path, struct stat* st, QByteArray* text)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && st->st_nlink == 1 && st->st_uid == ::geteuid()
        && qint64(st->st_size) <= kMaxMarkerBytes;
    if (ok) {
        text->resize(int(st->st_size));
        const ssize_t n = ::read(fd, text->data(), size_t(text->size()));
        text->resize(n > 0 ? int(n) : 0);
        ok = text->startsWith(kMarkerHeader);
    }
    ::close(fd);
    return ok;
}

QString markerLine(const QByteArray& text, const char* key)
{
    const QByteArray prefix = QByteArray(key) + ' ';
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(prefix))
            return QString::fromUtf8(line.mid(prefix.size()));
    return QString();
}

} // namespace

QString updateUnderwayMarkerPath(const QString& programFolder)
{
    return normalizeUpgradePath(programFolder) + QStringLiteral("/Upgrade/.update-underway");
}

bool upgradeLockHeld(const QString& lockPath, long* holder)
{
    if (holder)
        *holder = 0;
    struct stat st;
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::access("/proc/locks", R_OK) == 0) {
        const long pid = upgradeLockHolderPid(quint64(st.st_dev), quint64(st.st_ino));
        if (holder)
            *holder = pid;
        return pid != 0;
    }
    // Without the lock table: a shared lock tried and let go at once.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

UpdateUnderway::UpdateUnderway(const QString& programFolder)
    : m_programFolder(normalizeUpgradePath(programFolder))
    , m_lock(UpgradeOptions::lockPathFor(programFolder))
{
}

UpdateUnderway::~UpdateUnderway()
{
    if (m_inheritable >= 0)
        ::close(m_inheritable);
    if (m_handedOver)
        return;
    // Not handed over: the marker this process wrote goes, by identity,
    // before the lock is let go.
    if (m_markerWritten) {
        const QByteArray native = QFile::encodeName(updateUnderwayMarkerPath(m_programFolder));
        struct stat st;
        if (::lstat(native.constData(), &st) == 0 && quint64(st.st_dev) == m_markerDevice
            && quint64(st.st_ino) == m_markerInode)
            ::unlink(native.constData());
    }
    m_lock.release();
}

bool UpdateUnderway::begin(const QString& fromVersion, QString* error, int waitMs)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    if (!upgradePrepareInstallationLock(m_programFolder)) {
        err = QStringLiteral("the folder %1/Upgrade cannot be made, is a link or leads out of the program folder")
                  .arg(m_programFolder);
        return false;
    }
    QString note;
    if (!filerescue::makeRoomForLockFile(m_lock.path(), &note)) {
        err = QStringLiteral("the Upgrade lock %1").arg(note);
        return false;
    }
    // A start that recovers a journal holds the lock for a moment.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const UpgradeLock::State state = m_lock.tryTake();
        if (state == UpgradeLock::State::Taken)
            break;
        if (state != UpgradeLock::State::HeldByAnother) {
            err = m_lock.failure();
            return false;
        }
        if (clock.elapsed() >= waitMs) {
            err = QStringLiteral("an Upgrade program (%1) is already at work on the program folder %2")
                      .arg(m_lock.holder(), m_programFolder);
            return false;
        }
        QThread::msleep(20);
    }
    const QString path = updateUnderwayMarkerPath(m_programFolder);
    const QByteArray text = QByteArray(kMarkerHeader) + "time "
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "\nfrom "
        + fromVersion.left(64).toUtf8().replace('\n', ' ') + "\npid " + QByteArray::number(qint64(::getpid())) + '\n';
    const QString part = path + QStringLiteral(".%1.upgrade-part").arg(::getpid());
    const QByteArray partName = QFile::encodeName(part);
    // Made new (a file already at the name is left as it is and refuses the
    // write); only the file made here is removed again.
    const int fd = upgradeCreateWhole(part, text, true);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        err = QStringLiteral("cannot write %1: %2").arg(path, systemError(errno));
        if (fd >= 0) {
            ::close(fd);
            // Only while the name still holds the file made here.
            struct stat now;
            if (::lstat(partName.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
                ::unlink(partName.constData());
        }
        m_lock.release();
        return false;
    }
    ::close(fd);
    m_markerWritten = true;
    m_markerDevice = quint64(st.st_dev);
    m_markerInode = quint64(st.st_ino);
    return true;
}

QString UpdateUnderway::inheritedLockVariable()
{
    if (m_inheritable < 0)
        m_inheritable = m_lock.inheritableCopy();
    if (m_inheritable < 0)
        return QString();
    return QStringLiteral("%1=%2").arg(QLatin1String(kUpgradeLockFdVariable)).arg(m_inheritable);
}

void UpdateUnderway::handedOver()
{
    if (m_inheritable >= 0) {
        ::close(m_inheritable);
        m_inheritable = -1;
    }
    m_lock.handedOver();
    m_handedOver = true;
}

bool adoptHandedUpgradeLock(UpgradeLock& lock)
{
    const QByteArray value = qgetenv(kUpgradeLockFdVariable);
    if (value.isEmpty())
        return false;
    // Not passed on to the program started at the end.
    qunsetenv(kUpgradeLockFdVariable);
    bool ok = false;
    const int fd = value.toInt(&ok, 10);
    if (!ok || fd <= 2)
        return false;
    if (lock.adopt(fd))
        return true;
    // Whatever it is, it is not passed on: a lock kept open by the program
    // started at the end would mark the update underway for as long as it
    // runs.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return false;
}

void removeUpdateUnderwayMarker(const QString& programFolder)
{
    const QString path = updateUnderwayMarkerPath(programFolder);
    struct stat st;
    QByteArray text;
    // Only the marker read here goes: the file at the name is still that one.
    struct stat now;
    const QByteArray native = QFile::encodeName(path);
    if (readMarker(path, &st, &text) && ::lstat(native.constData(), &now) == 0 && now.st_dev == st.st_dev
        && now.st_ino == st.st_ino)
        ::unlink(native.constData());
}

RunningProgramFile programFileAt(const QString& exePath)
{
    RunningProgramFile file;
    QString path = exePath;
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    const QFileInfo info(path);
    file.folder = info.path();
    file.name = info.fileName();
    // The switch swaps the new file's name with the old one's: the old file
    // a program runs from is then the copy's ".<name>.<run token>.upgrade-part"
    // beside it (removed soon after).
    const QLatin1String part(".upgrade-part");
    if (file.name.startsWith(QLatin1Char('.')) && file.name.endsWith(part) && file.name.size() > part.size() + 1) {
        QString name = file.name.mid(1, file.name.size() - 1 - part.size());
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && isUpgradeRunToken(name.mid(dot + 1).toLatin1()))
            name.truncate(dot);
        if (!name.isEmpty()) {
            file.name = name;
            file.replaced = true;
        }
    }
    // A file moved into the Upgrade program's backup
    // ("<installation>/Upgrade/.backup", ".backup-applied" or a kept
    // ".backup-<time>"): the program's file lies directly in the installation.
    const QFileInfo folder(file.folder);
    if (folder.fileName().startsWith(QLatin1String(".backup"))
        && QFileInfo(folder.path()).fileName() == QLatin1String("Upgrade")) {
        file.folder = QFileInfo(folder.path()).path();
        file.replaced = true;
    }
    return file;
}

RunningProgramFile runningProgramFile()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || size_t(n) >= sizeof buffer) {
        RunningProgramFile file;
        file.folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        file.name = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                 : QString();
        return file;
    }
    const QByteArray exe(buffer, int(n));
    // Decoded, bytes that are no valid name would name another folder
    // (U+FFFD in place of each bad byte), perhaps a user's.
    if (QFile::encodeName(QFile::decodeName(exe)) != exe) {
        RunningProgramFile file;
        file.unusable = exe.toPercentEncoding("/");
        return file;
    }
    RunningProgramFile file = programFileAt(QFile::decodeName(exe));
    // Another file at the program's name than the one running: an update
    // (or the system's package manager) replaced it after this process began.
    struct stat running, installed;
    if (!file.replaced && ::stat("/proc/self/exe", &running) == 0
        && ::stat(QFile::encodeName(file.folder + QLatin1Char('/') + file.name).constData(), &installed) == 0
        && (running.st_dev != installed.st_dev || running.st_ino != installed.st_ino))
        file.replaced = true;
    return file;
}

StartDuringUpdate checkStartDuringUpdate(const QString& programFolder)
{
    StartDuringUpdate found;
    const QString folder = normalizeUpgradePath(programFolder);
    // The lock first: the Upgrade program removes the marker before it lets
    // go of the lock, so a marker seen after a free lock is one left behind.
    long holder = 0;
    if (upgradeLockHeld(UpgradeOptions::lockPathFor(folder), &holder)) {
        found.kind = StartDuringUpdate::Underway;
        found.holder = holder;
        return found;
    }
    struct stat st;
    QByteArray text;
    if (readMarker(updateUnderwayMarkerPath(folder), &st, &text)) {
        found.kind = StartDuringUpdate::CutShort;
        found.since = markerLine(text, "time");
    }
    return found;
}

QString settleCutShortUpdate(const QString& programFolder, int recovered)
{
    const QString folder = normalizeUpgradePath(programFolder);
    QString line;
    if (recovered == UpgradeRecovery::Finished) {
        line = QStringLiteral("the update cut short was finished from its journal");
    } else if (recovered == UpgradeRecovery::Failed) {
        line = QStringLiteral("the update cut short could be neither finished nor undone");
    } else if (readUpgradeFailureNote(folder).found) {
        line = QStringLiteral("the update cut short left a note of why it failed");
    } else {
        const UpgradeReason why = upgradeReason("cut-short");
        line = QStringLiteral("the update was not installed: %1").arg(why.text());
        if (!writeUpgradeFailureNote(folder, why.text(), why))
            line += QStringLiteral("; the note for the user cannot be written: %1").arg(upgradeFailureNotePath(folder));
    }
    removeUpdateUnderwayMarker(folder);
    return line;
}

UpdateStartDecision decideStartDuringUpdate(const RunningProgramFile& file,
                                            const std::function<QString(const QString&)>& ownStagingFor)
{
    UpdateStartDecision d;
    d.file = file;
    if (!file.unusable.isEmpty()) {
        d.notes << QStringLiteral("the program's path %1 is not a valid name in this system's encoding; no "
                                  "interrupted update is looked for and nothing was changed")
                       .arg(QString::fromLatin1(file.unusable));
        return d;
    }
    const StartDuringUpdate found = checkStartDuringUpdate(file.folder);
    if (found.kind == StartDuringUpdate::Underway) {
        d.action = UpdateStartDecision::EndUnderway;
        d.notes << QStringLiteral("an update of %1 is underway (its lock taken by process %2); this start ends and "
                                  "the update starts the program again")
                       .arg(file.folder)
                       .arg(found.holder);
        return d;
    }
    d.recovery = recoverInterruptedUpgrade(file.folder, QString(), ownStagingFor ? ownStagingFor(file.folder) : QString());
    if (d.recovery.outcome == UpgradeRecovery::UpgradeRunning) {
        d.action = UpdateStartDecision::EndUnderway;
        d.notes << QStringLiteral("an update of %1 is underway (%2); this start ends and the update starts the "
                                  "program again")
                       .arg(file.folder, d.recovery.lockHolder);
        return d;
    }
    if (found.kind == StartDuringUpdate::CutShort)
        d.notes << settleCutShortUpdate(file.folder, d.recovery.outcome);
    // This process's file may have been switched away by an update that has
    // ended (or by the recovery just now): the installation's program is
    // the new one, with its own plug-ins.
    RunningProgramFile now = file;
    if (!now.replaced && d.recovery.outcome == UpgradeRecovery::Finished)
        now = runningProgramFile();
    if (now.replaced) {
        const QString program = now.folder + QLatin1Char('/') + now.name;
        const QFileInfo info(program);
        if (info.isFile() && info.isExecutable()) {
            d.action = UpdateStartDecision::RunInstalledProgram;
            d.program = program;
            d.notes << QStringLiteral("this process runs a program file an update replaced; %1 is started in its "
                                      "place")
                           .arg(program);
        } else {
            d.notes << QStringLiteral("this process runs a program file an update replaced, but %1 is no program "
                                      "to start; going on")
                           .arg(program);
        }
        d.file.folder = now.folder;
    }
    return d;
}

QString execInstalledProgram(const QString& program, char** argv)
{
    ::execv(QFile::encodeName(program).constData(), argv);
    return systemError(errno);
}
