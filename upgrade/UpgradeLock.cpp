#include "UpgradeLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file at path is still the one fd has open.
bool stillAt(const QByteArray& path, int fd)
{
    struct stat atPath, open;
    return ::lstat(path.constData(), &atPath) == 0 && ::fstat(fd, &open) == 0 && sameFile(atPath, open);
}

QString describeHolder(long pid, unsigned fileOwner)
{
    if (pid <= 0)
        return QStringLiteral("a process of user %1").arg(upgradeUserName(fileOwner));
    struct stat st;
    const QByteArray proc = "/proc/" + QByteArray::number(qint64(pid));
    const unsigned uid = ::stat(proc.constData(), &st) == 0 ? unsigned(st.st_uid) : fileOwner;
    return QStringLiteral("process %1 of user %2").arg(pid).arg(upgradeUserName(uid));
}

// A lock file QLockFile leaves beside the lock while it takes over a stale
// one ("<lock>.rmlock"); a run killed then leaves it behind. No one holds it
// when it can be locked: it goes.
void removeStaleRmlock(const QString& lockPath)
{
    const QByteArray rmlock = QFile::encodeName(lockPath + QStringLiteral(".rmlock"));
    const int fd = ::open(rmlock.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillAt(rmlock, fd))
        ::unlink(rmlock.constData());
    ::close(fd);
}

} // namespace

QString upgradeUserName(unsigned uid)
{
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid_t(uid), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

long upgradeLockHolderPid(quint64 device, quint64 inode)
{
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 08:02:1234 0 EOF";
    // waiters ("1: -> FLOCK ...") hold nothing.
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
    char line[512];
    long holder = 0;
    while (!holder && std::fgets(line, sizeof line, locks)) {
        if (std::strstr(line, "->"))
            continue;
        char kind[32], mode[32], access[32];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(line, "%*d: %31s %31s %31s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &ino)
            == 7
            && ino == inode && ::makedev(major, minor) == dev_t(device))
            holder = pid > 0 ? pid : -1;
    }
    std::fclose(locks);
    return holder;
}

UpgradeLock::UpgradeLock(const QString& path)
    : m_path(path)
{
}

UpgradeLock::~UpgradeLock()
{
    release();
}

void UpgradeLock::release()
{
    if (m_fd >= 0) {
        // Still locked by this process, so no one else can be using it.
        const QByteArray native = QFile::encodeName(m_path);
        if (stillAt(native, m_fd))
            ::unlink(native.constData());
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_state == State::Taken)
        m_state = State::None;
}

bool UpgradeLock::adopt(int fd)
{
    if (m_state == State::Taken || fd < 0)
        return false;
    struct stat open;
    const QByteArray native = QFile::encodeName(m_path);
    // The lock is the open file's own: locking it again through the same
    // open file succeeds, and no one else can hold it meanwhile.
    if (::fstat(fd, &open) != 0 || !S_ISREG(open.st_mode) || !stillAt(native, fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    m_fd = fd;
    m_holder.clear();
    m_failure.clear();
    writeOwnInfo();
    m_state = State::Taken;
    return true;
}

int UpgradeLock::inheritableCopy() const
{
    if (m_fd < 0)
        return -1;
    // F_DUPFD without CLOEXEC: the copy shares the lock and goes with exec.
    return ::fcntl(m_fd, F_DUPFD, 3);
}

void UpgradeLock::handedOver()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_state == State::Taken)
        m_state = State::None;
}

void UpgradeLock::writeOwnInfo()
{
    // What QLockFile writes (pid, program, host): a reader of either kind
    // can tell whose it is.
    const QByteArray info = QByteArray::number(qint64(::getpid())) + '\n'
        + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
        + QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(m_fd, 0) == 0) {
        const ssize_t written = ::pwrite(m_fd, info.constData(), size_t(info.size()), 0);
        Q_UNUSED(written); // the lock is the flock, not the text
    }
}

UpgradeLock::State UpgradeLock::tryTake()
{
    if (m_state == State::Taken)
        return m_state;
    m_holder.clear();
    m_failure.clear();
    removeStaleRmlock(m_path);
    const QByteArray native = QFile::encodeName(m_path);
    // A few rounds: a holder that lets go removes its file, and the file
    // found may be replaced by the next holder in between.
    for (int round = 0; round < 8; ++round) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillAt(native, fd)) {
                m_fd = fd;
                writeOwnInfo();
                return m_state = State::Taken;
            }
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) {
            m_failure = QStringLiteral("the Upgrade lock %1 cannot be made in the folder %2: %3")
                            .arg(m_path, QFileInfo(m_path).path(), systemError(errno));
            return m_state = State::Unusable;
        }
        const State found = takeExisting();
        if (found != State::None)
            return m_state = found;
    }
    m_failure = QStringLiteral("the Upgrade lock %1 keeps changing").arg(m_path);
    return m_state = State::Unusable;
}

UpgradeLock::State UpgradeLock::takeExisting()
{
    const QByteArray native = QFile::encodeName(m_path);
    const QString folder = QFileInfo(m_path).path();
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return State::None; // gone meanwhile: try again
    if (!S_ISREG(st.st_mode)) {
        m_failure = QStringLiteral("the Upgrade lock %1 in the folder %2 is no regular file").arg(m_path, folder);
        return State::Unusable;
    }
    // A live holder keeps the file locked; the kernel's lock table tells
    // even where the file cannot be opened.
    int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int openError = errno;
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            if (e != EWOULDBLOCK) {
                m_failure = QStringLiteral("the Upgrade lock %1 in the folder %2 cannot be locked: %3")
                                .arg(m_path, folder, systemError(e));
                return State::Unusable;
            }
            m_holder = describeHolder(upgradeLockHolderPid(quint64(st.st_dev), quint64(st.st_ino)), unsigned(st.st_uid));
            return State::HeldByAnother;
        }
        if (!stillAt(native, fd)) {
            ::close(fd);
            return State::None;
        }
        // Left by a holder that is gone, and now this process's. Its own
        // file takes the name where the folder allows, so the next reader
        // finds this run's pid; otherwise the old file stays, locked.
        const QByteArray fresh = native + '.' + QByteArray::number(qint64(::getpid())) + ".new";
        ::unlink(fresh.constData());
        const int own = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (own >= 0 && ::flock(own, LOCK_EX | LOCK_NB) == 0 && ::rename(fresh.constData(), native.constData()) == 0) {
            ::close(fd);
            m_fd = own;
            writeOwnInfo();
            return State::Taken;
        }
        if (own >= 0) {
            ::unlink(fresh.constData());
            ::close(own);
        }
        m_fd = fd;
        return State::Taken;
    }
    if (openError == ENOENT)
        return State::None;
    const long pid = upgradeLockHolderPid(quint64(st.st_dev), quint64(st.st_ino));
    if (pid != 0) {
        m_holder = describeHolder(pid, unsigned(st.st_uid));
        return State::HeldByAnother;
    }
    // No one holds it, but it cannot be opened (another user's file, not
    // readable here): it is replaced by a file of this run's.
    const QByteArray fresh = native + '.' + QByteArray::number(qint64(::getpid())) + ".new";
    ::unlink(fresh.constData());
    const int own = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int createError = errno;
    if (own >= 0 && ::flock(own, LOCK_EX | LOCK_NB) == 0) {
        // Whoever locks the old file now finds it is no longer at the name.
        if (::rename(fresh.constData(), native.constData()) == 0) {
            m_fd = own;
            writeOwnInfo();
            return State::Taken;
        }
        const int e = errno;
        ::unlink(fresh.constData());
        ::close(own);
        m_failure = QStringLiteral("the Upgrade lock %1 in the folder %2 was left by user %3 and no running program "
                                   "holds it, but it cannot be read (%4) nor replaced (%5)")
                        .arg(m_path, folder, upgradeUserName(unsigned(st.st_uid)), systemError(openError),
                             systemError(e));
        return State::NotTakenOver;
    }
    if (own >= 0)
        ::close(own);
    m_failure = QStringLiteral("the Upgrade lock %1 in the folder %2 was left by user %3 and no running program holds "
                               "it, but it cannot be read (%4) nor replaced (%5)")
                    .arg(m_path, folder, upgradeUserName(unsigned(st.st_uid)), systemError(openError),
                         systemError(own >= 0 ? errno : createError));
    return State::NotTakenOver;
}
