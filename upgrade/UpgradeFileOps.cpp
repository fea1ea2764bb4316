#include "UpgradeFileOps.h"

#include "UpgradeJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace upgrade_fileops {

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies the whole content of in to out: copy_file_range where the file
// systems allow it (no trip through user space), else read and write.
bool copyContent(int in, int out)
{
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                return false;
            kernelCopy = false;
        }
        static thread_local char buffer[1 << 20];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!writeAll(out, buffer, n))
            return false;
    }
}

// Copies source to a new file at destination, with the source's permission
// bits. An old file there is removed first when replaceOld is set, else the
// copy fails (EEXIST): it is not this copy's to remove. created (may be
// null) learns the new file's identity as soon as it exists. errno is kept
// on failure.
bool copyFileWhole(const QString& source, const QString& destination, bool replaceOld, bool sourceNoFollow,
                   const std::function<void(const QString&, quint64, quint64)>& created,
                   const std::function<void(const QString&, const UpgradeFileOps::MadeFile&)>& written = {},
                   const QByteArray& expectedRealSource = QByteArray())
{
    const QByteArray from = nativePath(source);
    const QByteArray to = nativePath(destination);
    // Never waits on a FIFO or a device put where a file was.
    // A staged file is read only as itself, never through a link.
    const int in = ::open(from.constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (sourceNoFollow ? O_NOFOLLOW : 0));
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno ? errno : EINVAL;
        ::close(in);
        errno = e;
        return false;
    }
    // What was opened must be the file at the checked place: a folder on
    // the way that became a link leads elsewhere.
    if (!expectedRealSource.isEmpty()) {
        char opened[PATH_MAX + 1];
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(in);
        const ssize_t n = ::readlink(self.constData(), opened, PATH_MAX);
        if (n >= 0 && QByteArray(opened, int(n)) != expectedRealSource) {
            ::close(in);
            errno = ELOOP;
            return false;
        }
    }
    if (replaceOld)
        ::unlink(to.constData());
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    struct stat made;
    if (created && ::fstat(out, &made) == 0)
        created(destination, quint64(made.st_dev), quint64(made.st_ino));
    bool ok = copyContent(in, out) && ::fchmod(out, st.st_mode & 07777) == 0;
    int e = errno;
    // Its last change made: what it is from now on, until it switches.
    if (ok && written && ::fstat(out, &made) == 0) {
        UpgradeFileOps::MadeFile m;
        m.device = quint64(made.st_dev);
        m.inode = quint64(made.st_ino);
        m.size = qint64(made.st_size);
        m.mtimeSec = qint64(made.st_mtim.tv_sec);
        m.mtimeNsec = qint64(made.st_mtim.tv_nsec);
        m.ctimeSec = qint64(made.st_ctim.tv_sec);
        m.ctimeNsec = qint64(made.st_ctim.tv_nsec);
        written(destination, m);
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(to.constData());
        errno = e;
    }
    return ok;
}

} // namespace upgrade_fileops

UpgradeFileOps::~UpgradeFileOps() = default;

bool UpgradeFileOps::fail(const QString& detail)
{
    m_lastError = detail;
    m_lastReason = detail;
    return false;
}

bool UpgradeFileOps::failErrno(const QString& what, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    m_lastError = QStringLiteral("%1: %2").arg(what, reason);
    m_lastReason = reason;
    return false;
}

bool UpgradeFileOps::makePath(const QString& folder)
{
    // QDir::mkpath reports a file in the way as success on some paths;
    // the folder must be there afterwards.
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return true;
    return fail(QStringLiteral("cannot create %1").arg(folder));
}

bool UpgradeFileOps::writeCopy(const QString& source, const QString& temporary)
{
    QByteArray expected;
    if (!stagingAsGiven.isEmpty() && !stagingResolved.isEmpty()
        && source.startsWith(stagingAsGiven + QLatin1Char('/')))
        expected = QFile::encodeName(stagingResolved + source.mid(stagingAsGiven.size()));
    if (upgrade_fileops::copyFileWhole(source, temporary, false, true, onCopyCreated, onCopyWritten, expected))
        return true;
    if (errno == ELOOP && !expected.isEmpty())
        return fail(QStringLiteral("copy %1 -> %2: a folder on the way is no longer the checked one (a link)")
                        .arg(source, temporary));
    return failErrno(QStringLiteral("copy %1 -> %2").arg(source, temporary), errno);
}

bool UpgradeFileOps::backUp(const QString& target, const QString& backup)
{
    const QByteArray from = upgrade_fileops::nativePath(target);
    const QByteArray to = upgrade_fileops::nativePath(backup);
    ::unlink(to.constData());
    if (::link(from.constData(), to.constData()) == 0)
        return true;
    if (upgrade_fileops::copyFileWhole(target, backup, true, false, nullptr))
        return true;
    return failErrno(QStringLiteral("back up %1 -> %2").arg(target, backup), errno);
}

bool UpgradeFileOps::replace(const QString& temporary, const QString& target)
{
    const QByteArray from = upgrade_fileops::nativePath(temporary);
    const QByteArray to = upgrade_fileops::nativePath(target);
    // Swapping the two names is as atomic as renaming over the target, but
    // file systems that flush a file renamed over another (ext4) do not
    // flush here; the old content, left under the temporary name, is kept
    // in the backup already.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return failErrno(QStringLiteral("rename %1 -> %2").arg(temporary, target), errno);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    return failErrno(QStringLiteral("rename %1 -> %2").arg(temporary, target), errno);
}

bool UpgradeFileOps::restore(const QString& backup, const QString& target)
{
    if (::rename(upgrade_fileops::nativePath(backup).constData(), upgrade_fileops::nativePath(target).constData()) == 0)
        return true;
    return failErrno(QStringLiteral("rename %1 -> %2").arg(backup, target), errno);
}

bool UpgradeFileOps::flush(const QString& folder)
{
    const int fd = ::open(upgrade_fileops::nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failErrno(QStringLiteral("open %1").arg(folder), errno);
    const bool ok = ::syncfs(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (ok)
        return true;
    return failErrno(QStringLiteral("syncfs %1").arg(folder), e);
}

bool UpgradeFileOps::writeDurably(const QString& path, const QByteArray& data)
{
    // A name of its own: whatever sits at a fixed name beside the file (a
    // link, a hard link to a user's file, a FIFO) is never opened. The run's
    // token in it, and data whole in it, let a later run tell a file left
    // by a kill here for its own.
    const QString token = runToken.isEmpty() ? upgradeNewRunToken() : runToken;
    const QByteArray partName = upgrade_fileops::nativePath(path) + '.' + token.toLatin1() + ".upgrade-part";
    const QString part = QFile::decodeName(partName);
    const int fd = upgradeCreateWhole(part, data, true);
    if (fd < 0)
        return failErrno(QStringLiteral("create %1").arg(part), errno);
    struct stat made;
    if (onCopyCreated && ::fstat(fd, &made) == 0)
        onCopyCreated(part, quint64(made.st_dev), quint64(made.st_ino));
    bool ok = true;
    int e = 0;
    if (::close(fd) != 0) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(partName.constData(), upgrade_fileops::nativePath(path).constData()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(partName.constData());
        return failErrno(QStringLiteral("write %1").arg(path), e);
    }
    // The new name itself is durable only once its folder is.
    const QString folder = QFileInfo(path).path();
    const int dir = ::open(upgrade_fileops::nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return failErrno(QStringLiteral("open %1").arg(folder), errno);
    ok = ::fsync(dir) == 0;
    e = errno;
    ::close(dir);
    return ok || failErrno(QStringLiteral("fsync %1").arg(folder), e);
}

bool UpgradeFileOps::moveFolder(const QString& from, const QString& to)
{
    if (::rename(upgrade_fileops::nativePath(from).constData(), upgrade_fileops::nativePath(to).constData()) == 0)
        return true;
    return failErrno(QStringLiteral("rename %1 -> %2").arg(from, to), errno);
}

bool UpgradeFileOps::removeFile(const QString& path)
{
    if (::unlink(upgrade_fileops::nativePath(path).constData()) == 0)
        return true;
    return failErrno(QStringLiteral("remove %1").arg(path), errno);
}

bool UpgradeFileOps::removeTree(const QString& folder)
{
    if (removeTreeRecursively(folder))
        return true;
    return fail(QStringLiteral("cannot remove %1").arg(folder));
}

bool UpgradeFileOps::startDetached(const QString& program, const QString& workingDirectory)
{
    qint64 pid = 0;
    if (QProcess::startDetached(program, QStringList(), workingDirectory, &pid))
        return true;
    return fail(QStringLiteral("cannot start %1").arg(program));
}

int upgradeCreateWhole(const QString& path, const QByteArray& data, bool durable)
{
    const QByteArray native = QFile::encodeName(path);
    auto fill = [&](int fd) {
        return ::fchmod(fd, 0644) == 0 && upgrade_fileops::writeAll(fd, data.constData(), data.size())
            && (!durable || ::fsync(fd) == 0);
    };
    auto fail = [](int fd) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    };
    // Written first, named last: the name appears with the whole content.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (!fill(fd))
            return fail(fd);
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW) == 0)
            return fd;
        if (errno == EEXIST)
            return fail(fd);
        // (No /proc to name it through: made the plain way below.)
        ::close(fd);
    }
    fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (!fill(fd)) {
        const int e = errno;
        ::unlink(native.constData());
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool upgradeMountOfFd(int fd, UpgradeMountOf* mount)
{
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0) {
        mount->device = quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor));
        mount->mountId = (stx.stx_mask & STATX_MNT_ID) ? quint64(stx.stx_mnt_id) : 0;
        return true;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    mount->device = quint64(st.st_dev);
    mount->mountId = 0;
    return true;
}

bool upgradeMountOfPath(const QString& path, UpgradeMountOf* mount, bool followLink)
{
    const QByteArray native = QFile::encodeName(path);
    struct statx stx;
    if (::statx(AT_FDCWD, native.constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) == 0) {
        mount->device = quint64(::makedev(stx.stx_dev_major, stx.stx_dev_minor));
        mount->mountId = (stx.stx_mask & STATX_MNT_ID) ? quint64(stx.stx_mnt_id) : 0;
        return true;
    }
    if (errno != ENOSYS)
        return false;
    struct stat st;
    if ((followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st)) != 0)
        return false;
    mount->device = quint64(st.st_dev);
    mount->mountId = 0;
    return true;
}

namespace upgrade_fileops {

// Empties the open folder dir, which lies on mount: entries are looked at
// and removed relative to it, never through a path that a rename or a link
// could turn elsewhere.
bool removeContents(int dir, const UpgradeMountOf& mount)
{
    QVector<QByteArray> names;
    {
        const int listFd = ::dup(dir);
        if (listFd < 0)
            return false;
        DIR* listing = ::fdopendir(listFd);
        if (!listing) {
            ::close(listFd);
            return false;
        }
        while (const struct dirent* e = ::readdir(listing)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.append(QByteArray(e->d_name));
        }
        ::closedir(listing);
    }
    for (const QByteArray& name : qAsConst(names)) {
        struct stat st;
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dir, name.constData(), 0) != 0 && errno != ENOENT)
                return false;
            continue;
        }
        const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return false;
        UpgradeMountOf subMount;
        // Another file system, or a bind mount of any folder: not entered.
        const bool same = upgradeMountOfFd(sub, &subMount) && subMount.sameAs(mount);
        const bool emptied = same && removeContents(sub, mount);
        ::close(sub);
        if (!emptied || ::unlinkat(dir, name.constData(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

} // namespace upgrade_fileops

bool removeTreeRecursively(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    // A link (or a file) in the folder's place goes as itself, never followed.
    if (!S_ISDIR(st.st_mode))
        return ::unlink(native.constData()) == 0;
    if (upgradeIsMountPoint(folder))
        return false;
    const int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return false;
    UpgradeMountOf mount;
    const bool emptied = upgradeMountOfFd(dir, &mount) && upgrade_fileops::removeContents(dir, mount);
    ::close(dir);
    return emptied && ::rmdir(native.constData()) == 0;
}

bool upgradeIsMountPoint(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    struct statx stx;
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0)
        return false;
#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif
    if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Older kernels: a mount other than its parent's.
    UpgradeMountOf self, parent;
    if (!upgradeMountOfPath(folder, &self) || !upgradeMountOfPath(folder + QStringLiteral("/.."), &parent, true))
        return false;
    return !self.sameAs(parent);
}
