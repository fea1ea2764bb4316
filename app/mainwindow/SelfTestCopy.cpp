#include "SelfTestCopy.h"
#include "SelfTestSignals.h"

#include "DataRoot.h"
#include "ProcessIdentity.h"
#include "LogMessageHandler.h"
#include "MainWindowAutomation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <utility>

namespace selftest {

const char* const kSwitches[12] = {
    "REVUDAZEDE_AUTOMATION_EFFECTS",
    "REVUDAZEDE_AUTOMATION_DEVICE_PREVIEW_BENCHMARK",
    "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS",
    "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE",
    "REVUDAZEDE_AUTOMATION_MODULES",
    "REVUDAZEDE_AUTOMATION_GUIDED",
    "REVUDAZEDE_AUTOMATION_RECORDING",
    "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_LAYOUT",
    "REVUDAZEDE_BATCH_ADD_BENCHMARK",
    "REVUDAZEDE_AUTOMATION_LAYOUT_PREVIEW",
    "REVUDAZEDE_AUTOMATION_PREVIEW_2D",
    "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_FULL",
};

QStringList& workingCopySkipped()
{
    static QStringList skipped;
    return skipped;
}

bool isSelfTestProcess()
{
    for (const char* name : kSwitches) {
        if (qstrcmp(name, "REVUDAZEDE_BATCH_ADD_BENCHMARK") == 0) {
            if (qEnvironmentVariableIsSet(name))
                return true;
        } else if (qgetenv(name) == "1") {
            return true;
        }
    }
    return false;
}

namespace copy_detail {

enum class Rule
{
    Copy,
    // The log, the autosave folder and earlier self-test copies; program
    // code (shared libraries, the running program), which is loaded from
    // the program folder and is no user data.
    Leave,
    // Not a regular file (a link, socket, pipe or device): left out, and
    // the report lists it.
    Skip,
};

Rule ruleFor(const QFileInfo& info, const QString& relative)
{
    const QString top = relative.section(QLatin1Char('/'), 0, 0);
    if (top == QLatin1String("Log") || top == QLatin1String("autosave"))
        return Rule::Leave;
    const QString name = info.fileName();
    if (name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so.")))
        return Rule::Leave;
    if (!info.isSymLink() && info.isFile() && QCoreApplication::instance()
        && info.absoluteFilePath() == QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath())
        return Rule::Leave;
    if (info.isSymLink())
        return Rule::Skip;
    if (info.isDir() || info.isFile())
        return Rule::Copy;
    return Rule::Skip;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates path and its missing parents; the error names the folder and the
// system's reason.
bool makeFolders(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString sofar;
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            sofar += QLatin1Char('/');
        sofar += parts.at(i);
        if (parts.at(i).isEmpty())
            continue;
        if (::mkdir(QFile::encodeName(sofar).constData(), 0755) == 0 || errno == EEXIST)
            continue;
        *error = QStringLiteral("cannot create %1: %2").arg(sofar, systemReason(errno));
        return false;
    }
    if (!QFileInfo(clean).isDir()) {
        *error = QStringLiteral("cannot create %1: %2").arg(clean, systemReason(ENOTDIR));
        return false;
    }
    return true;
}

// Copies one regular file to a new file, checking every write; the error
// names the file and the system's reason.
bool copyFile(const QString& from, const QString& to, QString* error)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(from, systemReason(errno));
        return false;
    }
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        *error = QStringLiteral("cannot read %1: %2").arg(from, systemReason(EINVAL));
        return false;
    }
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           (st.st_mode & 0777) | S_IRUSR | S_IWUSR);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        *error = QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, systemReason(e));
        return false;
    }
    char buffer[1 << 16];
    int failed = 0;
    int stoppedBy = 0;
    for (;;) {
        // A stop is taken in the middle of a large file too, not after it.
        if ((stoppedBy = pendingStopSignal()) != 0)
            break;
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !failed;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                failed = errno;
            else if (w > 0)
                done += w;
        }
        if (failed)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && !failed)
        failed = errno;
    if (stoppedBy) {
        // The part copied is this run's own, made new above: it goes.
        ::unlink(QFile::encodeName(to).constData());
        *error = QStringLiteral("stopped by %1").arg(signalName(stoppedBy));
        return false;
    }
    if (failed) {
        *error = QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, systemReason(failed));
        return false;
    }
    return true;
}

// A folder left out of a copy by what it is, not by how it is named: the
// self-test folder reached through a link has another path but the same
// device and inode.
struct FolderIdentity
{
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FolderIdentity folderIdentity(const QString& path)
{
    FolderIdentity id;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        id.valid = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool copyTree(const QString& from, const QString& to, const FolderIdentity& exclude, QStringList* skipped,
              QString* error)
{
    if (!QFileInfo(from).isDir())
        return true; // nothing to copy
    if (!makeFolders(to, error))
        return false;
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    // Paths (as iterated, each with a trailing slash) below which nothing
    // is copied.
    QStringList left;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (const int signal = pendingStopSignal()) {
            *error = QStringLiteral("stopped by %1").arg(signalName(signal));
            return false;
        }
        bool inLeft = false;
        for (const QString& prefix : qAsConst(left))
            inLeft = inLeft || path.startsWith(prefix);
        if (inLeft)
            continue;
        if (exclude.valid && info.isDir() && !info.isSymLink()) {
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == exclude.device
                && st.st_ino == exclude.inode) {
                left << path + QLatin1Char('/');
                continue;
            }
        }
        const QString relative = source.relativeFilePath(path);
        // Inside a folder that is not copied: only the folder itself counts.
        bool underLeft = false;
        for (QString parent = relative.section(QLatin1Char('/'), 0, -2); !parent.isEmpty();
             parent = parent.section(QLatin1Char('/'), 0, -2)) {
            if (ruleFor(QFileInfo(from + QLatin1Char('/') + parent), parent) != Rule::Copy) {
                underLeft = true;
                break;
            }
            if (!parent.contains(QLatin1Char('/')))
                break;
        }
        if (underLeft)
            continue;
        const Rule rule = ruleFor(info, relative);
        if (rule == Rule::Leave)
            continue;
        if (rule == Rule::Skip) {
            if (skipped)
                skipped->append(path);
            continue;
        }
        const QString target = to + QLatin1Char('/') + relative;
        if (info.isDir()) {
            if (!makeFolders(target, error))
                return false;
        } else {
            // Whatever its mode: a fixture file copied from a FAT stick
            // carries the execute bit and is still the user's.
            if (!makeFolders(QFileInfo(target).absolutePath(), error) || !copyFile(path, target, error))
                return false;
        }
    }
    return true;
}

// Removes name below the folder open as parentFd, and everything in it,
// without following links and without entering another file system.
bool removeTreeAt(int parentFd, const QByteArray& name, dev_t device, const QString& shown, QString* error)
{
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT)
            return true;
        *error = QStringLiteral("cannot remove %1: %2").arg(shown, systemReason(errno));
        return false;
    }
    if (st.st_dev != device) {
        *error = QStringLiteral("%1 is another file system; left as it is").arg(shown);
        return false;
    }
    // A thread of this process the stop could not halt (a busy window
    // thread when the watchdog ends it) may still add files while the
    // folder is emptied: what it added meanwhile goes too, a bounded number
    // of times.
    constexpr int kRounds = 50;
    for (int round = 1;; ++round) {
        const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return true;
            *error = QStringLiteral("cannot open %1: %2").arg(shown, systemReason(errno));
            return false;
        }
        // Held to the file system it started on in every round.
        struct stat now;
        if (::fstat(fd, &now) != 0 || now.st_dev != device) {
            ::close(fd);
            *error = QStringLiteral("%1 is another file system; left as it is").arg(shown);
            return false;
        }
        // A folder the run made read-only still goes.
        ::fchmod(fd, now.st_mode | S_IRWXU);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            *error = QStringLiteral("cannot open %1: %2").arg(shown, systemReason(errno));
            return false;
        }
        bool ok = true;
        QList<QByteArray> names;
        while (dirent* entry = ::readdir(dir)) {
            const QByteArray child(entry->d_name);
            if (child != "." && child != "..")
                names << child;
        }
        for (const QByteArray& child : qAsConst(names))
            ok = removeTreeAt(::dirfd(dir), child, device, shown + QLatin1Char('/') + QFile::decodeName(child), error)
                && ok;
        ::closedir(dir);
        if (!ok)
            return false;
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
        if (errno != ENOTEMPTY || round == kRounds) {
            *error = QStringLiteral("cannot remove %1: %2").arg(shown, systemReason(errno));
            return false;
        }
    }
}

QString envFolder(const char* name, const QString& fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QDir::cleanPath(QString::fromLocal8Bit(v));
}

} // namespace copy_detail

const char kRunOwnerFile[] = ".run-owner";

quint64 processStartTime(qint64 pid)
{
    return lumensdk::processStartTicks(pid);
}

QByteArray bootId()
{
    return lumensdk::bootId();
}

QByteArray pidNamespace()
{
    // A /proc of another pid namespace (unshare -pf without its own /proc)
    // shows this process under another pid: its pids and start times say
    // nothing about this process's pids, so there is no identity to give.
    char self[32] = {};
    const ssize_t n = ::readlink("/proc/self", self, sizeof self - 1);
    if (n <= 0 || QByteArray(self, int(n)) != QByteArray::number(qint64(::getpid())))
        return QByteArray();
    struct stat st;
    if (::stat("/proc/self/ns/pid", &st) != 0)
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

namespace copy_detail {

// The folder's birth time where the file system keeps one ("" otherwise).
QByteArray birthTime(int fd)
{
#ifdef STATX_BTIME
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return QByteArray::number(qint64(sx.stx_btime.tv_sec)) + '.' + QByteArray::number(sx.stx_btime.tv_nsec);
#else
    Q_UNUSED(fd);
#endif
    return QByteArray();
}

struct OwnerRecord
{
    qint64 pid = 0;
    quint64 start = 0;
    QByteArray boot;
    QByteArray pidns; // "" in files of older runs or where /proc could not tell
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray birth;
    // The maker holds a lock on the owner file for as long as it runs
    // ("lock flock"); files of older runs carry no such line.
    bool locked = false;
};

QByteArray ownerText(const OwnerRecord& r)
{
    QByteArray text = "pid " + QByteArray::number(r.pid) + "\nstart " + QByteArray::number(r.start) + "\nboot "
        + r.boot + "\ndevice " + QByteArray::number(r.device) + "\ninode " + QByteArray::number(r.inode) + '\n';
    if (!r.birth.isEmpty())
        text += "birth " + r.birth + '\n';
    if (!r.pidns.isEmpty())
        text += "pidns " + r.pidns + '\n';
    if (r.locked)
        text += "lock flock\n";
    return text;
}

// Opens the owner file inside the folder open as dirFd, never through a
// link nor waiting on a FIFO: the descriptor of a regular file, or -1.
int openOwner(int dirFd)
{
    const int fd = ::openat(dirFd, kRunOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the owner file open as fd; false when it does not parse.
bool readOwner(int fd, OwnerRecord* r)
{
    struct stat st;
    char buffer[1024];
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < qint64(sizeof buffer))
        n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    bool pid = false, start = false, device = false, inode = false;
    for (const QByteArray& line : QByteArray(buffer, int(n)).split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArray key = line.left(blank);
        const QByteArray value = line.mid(blank + 1).trimmed();
        bool ok = false;
        if (key == "pid") {
            r->pid = value.toLongLong(&ok);
            pid = ok;
        } else if (key == "start") {
            r->start = value.toULongLong(&ok);
            start = ok;
        } else if (key == "boot") {
            r->boot = value;
        } else if (key == "device") {
            r->device = value.toULongLong(&ok);
            device = ok;
        } else if (key == "inode") {
            r->inode = value.toULongLong(&ok);
            inode = ok;
        } else if (key == "birth") {
            r->birth = value;
        } else if (key == "pidns") {
            r->pidns = value;
        } else if (key == "lock") {
            r->locked = value == "flock";
        }
    }
    return pid && start && device && inode && !r->boot.isEmpty();
}

// Writes the owner file, locked before a byte is in it (a file that does
// not parse yet proves nothing to anyone); *lockFd keeps the lock for as
// long as this process runs (-1 where the file system gives no lock: the
// file then says so, and judges by the older means).
bool writeOwner(int dirFd, OwnerRecord r, QString* error, const QString& shown, int* lockFd)
{
    *lockFd = -1;
    const int fd = ::openat(dirFd, kRunOwnerFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot create %1: %2").arg(shown, systemReason(errno));
        return false;
    }
    r.locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const QByteArray text = ownerText(r);
    const ssize_t n = ::write(fd, text.constData(), size_t(text.size()));
    const int e = n < 0 ? errno : ENOSPC;
    if (::fsync(fd) != 0 || n != text.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(shown, systemReason(e));
        ::unlinkat(dirFd, kRunOwnerFile, 0);
        ::close(fd);
        return false;
    }
    if (r.locked)
        *lockFd = fd;
    else
        ::close(fd);
    return true;
}

// Whether the maker the record names has ended. A maker that locked its
// owner file holds that lock while it runs, whatever namespace either side
// is in (a pid namespace shifts pids, a time namespace shifts start times):
// a lock this process can take has no holder, so the maker is gone (the
// lock then stays taken on ownerFd until it is closed, so no other run
// removes the same copy meanwhile). A file that cannot be locked at all
// proves nothing.
// A file written without a lock (an older run) is judged as before: another
// boot, no such process, or a process with that pid that started at
// another time. A pid and start time mean something only in the pid
// namespace that wrote them (a container's run shares the boot id): a
// record from another namespace, or one that names none, proves nothing
// and its maker counts as running (why says so).
bool ownerEnded(const OwnerRecord& r, int ownerFd, const QByteArray& thisBoot, const QByteArray& thisPidns,
                QString* why)
{
    if (r.locked) {
        if (::flock(ownerFd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            *why = QStringLiteral("its owner file cannot be locked: %1").arg(systemReason(errno));
        return false;
    }
    if (r.boot != thisBoot)
        return true;
    if (r.pidns.isEmpty() || thisPidns.isEmpty() || r.pidns != thisPidns) {
        *why = r.pidns.isEmpty() ? QStringLiteral("its owner file names no pid namespace")
            : thisPidns.isEmpty() ? QStringLiteral("this process cannot tell its own pid namespace")
                                  : QStringLiteral("it was made in another pid namespace");
        return false;
    }
    const quint64 start = processStartTime(r.pid);
    return start == 0 || start != r.start;
}

} // namespace copy_detail

WorkingCopy makeWorkingCopy(const QString& sourceDataRoot, const QString& sourceConfigHome, const QString& cacheHome)
{
    WorkingCopy copy;
    const QString base = QDir::cleanPath(cacheHome + QStringLiteral("/Revudazede/selftest"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString name = base + QLatin1Char('/') + stamp + QLatin1Char('-')
        + QString::number(QCoreApplication::applicationPid());
    if (!copy_detail::makeFolders(base, &copy.error))
        return copy;
    // The run folder is made new here, so removing it later removes only
    // what this run made; a name already taken gets a number.
    copy.folder = name;
    int made = -1;
    for (int n = 2; made != 0 && n < 100; ++n) {
        made = ::mkdir(QFile::encodeName(copy.folder).constData(), 0755);
        if (made != 0 && errno != EEXIST)
            break;
        if (made != 0)
            copy.folder = name + QLatin1Char('-') + QString::number(n);
    }
    if (made != 0) {
        copy.error = QStringLiteral("cannot create %1: %2").arg(copy.folder, copy_detail::systemReason(errno));
        return copy;
    }
    copy.dataRoot = copy.folder + QStringLiteral("/data");
    copy.configHome = copy.folder + QStringLiteral("/config");
    copy.logFolder = copy.folder + QStringLiteral("/Log");
    const int dirFd =
        ::open(QFile::encodeName(copy.folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dirFd < 0 || ::fstat(dirFd, &st) != 0) {
        copy.error = QStringLiteral("cannot create %1: %2").arg(copy.folder, copy_detail::systemReason(errno));
        if (dirFd >= 0)
            ::close(dirFd);
        return copy;
    }
    copy.device = quint64(st.st_dev);
    copy.inode = quint64(st.st_ino);
    // Who made the folder, before anything is copied into it: a run killed
    // part-way leaves a copy the next run can prove was its.
    copy_detail::OwnerRecord owner;
    owner.pid = QCoreApplication::applicationPid();
    owner.start = processStartTime(owner.pid);
    owner.boot = bootId();
    owner.pidns = pidNamespace();
    owner.device = copy.device;
    owner.inode = copy.inode;
    owner.birth = copy_detail::birthTime(dirFd);
    bool recorded = copy_detail::writeOwner(dirFd, owner, &copy.error,
                                            copy.folder + QLatin1Char('/') + QLatin1String(kRunOwnerFile),
                                            &copy.ownerLockFd);
    // data, config and Log made here, each remembered as made.
    const struct
    {
        const char* name;
        quint64* inode;
    } parts[] = {{"data", &copy.dataInode}, {"config", &copy.configInode}, {"Log", &copy.logInode}};
    for (const auto& part : parts) {
        if (!recorded)
            break;
        struct stat ps;
        if (::mkdirat(dirFd, part.name, 0755) != 0 || ::fstatat(dirFd, part.name, &ps, AT_SYMLINK_NOFOLLOW) != 0) {
            copy.error = QStringLiteral("cannot create %1/%2: %3")
                             .arg(copy.folder, QLatin1String(part.name), copy_detail::systemReason(errno));
            recorded = false;
            break;
        }
        *part.inode = quint64(ps.st_ino);
    }
    ::close(dirFd);
    // The copy leaves out the self-test folder by what it is: a cache inside
    // the data root, however it is reached, is never copied into itself.
    const copy_detail::FolderIdentity self = copy_detail::folderIdentity(base);
    const bool copied = recorded
        && copy_detail::copyTree(QDir::cleanPath(sourceDataRoot), copy.dataRoot, self, &copy.skipped, &copy.error)
        && copy_detail::copyTree(QDir::cleanPath(sourceConfigHome + QStringLiteral("/Revudazede")),
                                 copy.configHome + QStringLiteral("/Revudazede"), self, &copy.skipped,
                                 &copy.error);
    if (!copied) {
        // A copy cut short by a full disk is no use to anyone: it goes too.
        QString ignored;
        removeWorkingCopy(copy, &ignored);
        if (copy.ownerLockFd >= 0)
            ::close(copy.ownerLockFd);
        copy.ownerLockFd = -1;
        return copy;
    }
    copy.ok = true;
    return copy;
}

bool removeWorkingCopy(const WorkingCopy& copy, QString* error)
{
    QString why;
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (copy.folder.isEmpty() || copy.inode == 0)
        return fail(QStringLiteral("no working copy was made"));
    const int fd = ::open(QFile::encodeName(copy.folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open %1: %2").arg(copy.folder, copy_detail::systemReason(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || quint64(st.st_dev) != copy.device || quint64(st.st_ino) != copy.inode) {
        ::close(fd);
        return fail(QStringLiteral("%1 is no longer the folder this run made; left as it is").arg(copy.folder));
    }
    bool ok = true;
    const struct
    {
        const char* name;
        quint64 inode; // 0: not recorded (a copy an ended run left)
    } parts[] = {{"data", copy.dataInode}, {"config", copy.configInode}};
    for (const auto& part : parts) {
        const QString shown = copy.folder + QLatin1Char('/') + QLatin1String(part.name);
        struct stat ps;
        // data or config swapped (for a link, another folder): not the
        // run's, left as it stands, and the folder it replaced with it.
        if (part.inode != 0 && ::fstatat(fd, part.name, &ps, AT_SYMLINK_NOFOLLOW) == 0
            && (!S_ISDIR(ps.st_mode) || ps.st_dev != st.st_dev || quint64(ps.st_ino) != part.inode)) {
            why = QStringLiteral("%1 is no longer the folder this run made; left as it is").arg(shown);
            ok = false;
            continue;
        }
        ok = copy_detail::removeTreeAt(fd, QByteArray(part.name), st.st_dev, shown, &why) && ok;
    }
    if (ok) {
        // The owner file goes with the copy it vouched for; an empty Log
        // (nothing was logged) too.
        struct stat os;
        if (::fstatat(fd, kRunOwnerFile, &os, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(os.st_mode))
            ::unlinkat(fd, kRunOwnerFile, 0);
        ::unlinkat(fd, "Log", AT_REMOVEDIR);
    }
    // The run folder itself only when nothing else (no Log) is in it.
    const bool empty = QDir(copy.folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    ::close(fd);
    if (ok && empty)
        ::rmdir(QFile::encodeName(copy.folder).constData());
    return ok ? true : fail(why);
}

QStringList removeCopiesOfEndedRuns(const QString& cacheHome, QStringList* notes)
{
    QStringList removed;
    const QString base = QDir::cleanPath(cacheHome + QStringLiteral("/Revudazede/selftest"));
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0)
        return removed;
    struct stat bs;
    DIR* dir = ::fstat(baseFd, &bs) == 0 ? ::fdopendir(baseFd) : nullptr;
    if (!dir) {
        ::close(baseFd);
        return removed;
    }
    QList<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray n(entry->d_name);
        if (n != "." && n != "..")
            names << n;
    }
    const QByteArray thisBoot = bootId();
    const QByteArray thisPidns = pidNamespace();
    for (const QByteArray& n : qAsConst(names)) {
        testStopPoint("removal");
        // A stop leaves the rest to the next run: each copy left still
        // holds the owner file that proves it.
        if (pendingStopSignal())
            break;
        const int fd = ::openat(::dirfd(dir), n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        copy_detail::OwnerRecord owner;
        const int ownerFd = copy_detail::openOwner(fd);
        // The record must be about this very folder (a folder copied with
        // its owner file has another inode) on this file system.
        const bool proven = ownerFd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == bs.st_dev
            && copy_detail::readOwner(ownerFd, &owner) && owner.device == quint64(st.st_dev)
            && owner.inode == quint64(st.st_ino) && (owner.birth.isEmpty() || owner.birth == copy_detail::birthTime(fd));
        ::close(fd);
        QString kept;
        if (!proven || !copy_detail::ownerEnded(owner, ownerFd, thisBoot, thisPidns, &kept)) {
            if (ownerFd >= 0)
                ::close(ownerFd);
            if (proven && !kept.isEmpty() && notes)
                *notes << QStringLiteral("%1 (%2, so it may still run)").arg(base + QLatin1Char('/') + QFile::decodeName(n), kept);
            continue;
        }
        WorkingCopy ended;
        ended.folder = base + QLatin1Char('/') + QFile::decodeName(n);
        ended.device = owner.device;
        ended.inode = owner.inode;
        QString why;
        if (removeWorkingCopy(ended, &why))
            removed << ended.folder;
        else if (notes)
            *notes << why;
        // The stale lock held meanwhile goes with the descriptor.
        ::close(ownerFd);
    }
    ::closedir(dir);
    return removed;
}

namespace {

WorkingCopy& currentCopySlot()
{
    static WorkingCopy copy;
    return copy;
}

struct NotedReport
{
    QString path;
    bool existed = false;
    struct stat before;
};

QList<NotedReport>& reportPaths()
{
    static QList<NotedReport> paths;
    return paths;
}

} // namespace

namespace {

// The run's log file as the log handler last judged it.
std::shared_ptr<LogFileIdentity>& runLogIdentitySlot()
{
    static std::shared_ptr<LogFileIdentity> known;
    return known;
}

} // namespace

bool runLogStillNamed(const WorkingCopy& copy, const LogFileIdentity& known, QString* why)
{
    const QString shown = copy.logFolder + QStringLiteral("/log.txt");
    if (!known.known) {
        *why = QStringLiteral("no line was written to it");
        return false;
    }
    // Step by step below the run folder, never through a link: a path that
    // only looks the same leads to someone else's file.
    const auto heldFolder = [&](int parent, const QByteArray& name, quint64 inode, const QString& path) {
        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && quint64(st.st_dev) == copy.device && quint64(st.st_ino) == inode)
            return fd;
        if (fd >= 0)
            ::close(fd);
        *why = QStringLiteral("%1 is no longer the folder this run made").arg(path);
        return -1;
    };
    const int folderFd = heldFolder(AT_FDCWD, QFile::encodeName(copy.folder), copy.inode, copy.folder);
    if (folderFd < 0)
        return false;
    const int logFd = heldFolder(folderFd, QByteArrayLiteral("Log"), copy.logInode, copy.logFolder);
    ::close(folderFd);
    if (logFd < 0)
        return false;
    struct stat st;
    const int found = ::fstatat(logFd, "log.txt", &st, AT_SYMLINK_NOFOLLOW);
    const int e = errno;
    ::close(logFd);
    if (found != 0) {
        *why = QStringLiteral("%1: %2").arg(shown, copy_detail::systemReason(e));
        return false;
    }
    if (!S_ISREG(st.st_mode) || quint64(st.st_dev) != known.device || quint64(st.st_ino) != known.inode) {
        *why = QStringLiteral("%1 is %2, not the log this run wrote")
                   .arg(shown, S_ISREG(st.st_mode) ? QStringLiteral("another file") : fileKind(st.st_mode));
        return false;
    }
    return true;
}

WorkingCopy enterWorkingCopy()
{
    const QString home = QDir::homePath();
    const QString configHome = copy_detail::envFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString cacheHome = copy_detail::envFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    // What killed runs left goes first: their copies are no one's.
    QStringList notes;
    for (const QString& folder : removeCopiesOfEndedRuns(cacheHome, &notes))
        std::fprintf(stderr, "self-test working copy of an ended run removed: %s\n", qPrintable(folder));
    for (const QString& note : qAsConst(notes))
        std::fprintf(stderr, "self-test working copy of an earlier run not removed: %s\n", qPrintable(note));
    // Stopped on the way: no copy is begun.
    if (const int signal = pendingStopSignal()) {
        WorkingCopy stopped;
        stopped.error = QStringLiteral("stopped by %1").arg(signalName(signal));
        return stopped;
    }
    WorkingCopy copy = makeWorkingCopy(lumensdk::dataRoot(), configHome, cacheHome);
    if (copy.ok) {
        workingCopySkipped() = copy.skipped;
        qputenv("REVUDAZEDE_DATA_ROOT", QFile::encodeName(copy.dataRoot));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(copy.configHome));
        qputenv("REVUDAZEDE_LOG_FOLDER", QFile::encodeName(copy.logFolder));
        currentCopySlot() = copy;
        // Each log line first makes sure the run folder and its Log are
        // still the ones made here (from any thread: what it checks is its
        // own copy of the names and identities).
        const QByteArray folder = QFile::encodeName(copy.folder);
        const QByteArray log = QFile::encodeName(copy.logFolder);
        const quint64 device = copy.device;
        const quint64 folderInode = copy.inode;
        const quint64 logInode = copy.logInode;
        // Called under the log's lock only, so the shared state needs none.
        const auto known = std::make_shared<LogFileIdentity>();
        runLogIdentitySlot() = known;
        applog::setFileGuard([=](QString* why) {
            struct stat st;
            for (const auto& part : {std::make_pair(folder, folderInode), std::make_pair(log, logInode)}) {
                if (::lstat(part.first.constData(), &st) != 0 || !S_ISDIR(st.st_mode)
                    || quint64(st.st_dev) != device || quint64(st.st_ino) != part.second) {
                    *why = QStringLiteral("%1 is no longer the folder this run made").arg(QFile::decodeName(part.first));
                    return false;
                }
            }
            return true;
        });
        // The log file itself is opened below the Log folder made here,
        // held open for the whole run, and judged by the descriptor that is
        // then written: nothing put at the name between a look and the
        // write can take a line.
        const int logFd = ::open(log.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat ls;
        if (logFd >= 0 && ::fstat(logFd, &ls) == 0 && quint64(ls.st_dev) == device && quint64(ls.st_ino) == logInode) {
            applog::setFileOpener([=](qint64 bytes, QString* failure, QString* unsafe) {
                return openRunLogFile(logFd, QFile::decodeName(log + "/log.txt"), bytes, known.get(), failure, unsafe);
            });
        } else {
            if (logFd >= 0)
                ::close(logFd);
            applog::stopFileWrites(QStringLiteral("%1 is no longer the folder this run made").arg(copy.logFolder));
        }
    }
    return copy;
}

namespace {

// Whether the regular file st (at shown, its rotated predecessor given by
// rotated) is the run's log: one name only, and the file known so far or the
// new one a rotation started.
bool judgeLogFile(const struct stat& st, const std::function<bool(struct stat*)>& rotated, const QString& shown,
                  LogFileIdentity* known, QString* why)
{
    // A link, or a user's file put there by a hard link: never appended to.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        *why = QStringLiteral("%1 is %2, not the log this run writes")
                   .arg(shown, S_ISLNK(st.st_mode) ? QStringLiteral("a link")
                                  : S_ISREG(st.st_mode) ? QStringLiteral("a file with other names")
                                                        : QStringLiteral("no regular file"));
        return false;
    }
    if (known->known && (quint64(st.st_dev) != known->device || quint64(st.st_ino) != known->inode)) {
        // Rotation moves the run's log to log.txt.1 and starts a new one;
        // any other file at the name was put there by someone else.
        struct stat old;
        if (!rotated(&old) || quint64(old.st_dev) != known->device || quint64(old.st_ino) != known->inode) {
            *why = QStringLiteral("%1 is no longer the log this run writes").arg(shown);
            return false;
        }
    }
    known->known = true;
    known->device = quint64(st.st_dev);
    known->inode = quint64(st.st_ino);
    return true;
}

} // namespace

int openRunLogFile(int logDirFd, const QString& shown, qint64 bytes, LogFileIdentity* known, QString* failure,
                   QString* unsafe)
{
    const char name[] = "log.txt";
    const auto open = [&](int extra) {
        return ::openat(logDirFd, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extra,
                        0644);
    };
    int fd = open(0);
    if (fd < 0) {
        const int e = errno;
        struct stat st;
        // A link (ELOOP), a FIFO nobody reads (ENXIO), a folder (EISDIR):
        // whatever stands there is not written to.
        if (::fstatat(logDirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
            *unsafe = QStringLiteral("%1 is %2, not the log this run writes").arg(shown, fileKind(st.st_mode));
        else
            *failure = copy_detail::systemReason(e);
        return -1;
    }
    struct stat st;
    const auto rotated = [&](struct stat* old) { return ::fstatat(logDirFd, "log.txt.1", old, AT_SYMLINK_NOFOLLOW) == 0; };
    if (::fstat(fd, &st) != 0 || !judgeLogFile(st, rotated, shown, known, unsafe)) {
        ::close(fd);
        if (unsafe->isEmpty())
            *failure = copy_detail::systemReason(errno);
        return -1;
    }
    if (st.st_size > 0 && st.st_size + bytes > applog::kLogCapBytes) {
        // Rotated below the same folder: log.txt.N goes, the others move up
        // one, the run's log becomes log.txt.1, a new one is made.
        ::close(fd);
        const QByteArray base(name);
        ::unlinkat(logDirFd, base + '.' + QByteArray::number(applog::kLogKeptFiles), 0);
        for (int i = applog::kLogKeptFiles - 1; i >= 1; --i)
            ::renameat(logDirFd, base + '.' + QByteArray::number(i), logDirFd, base + '.' + QByteArray::number(i + 1));
        if (::renameat(logDirFd, name, logDirFd, "log.txt.1") != 0) {
            *failure = copy_detail::systemReason(errno);
            return -1;
        }
        fd = open(O_EXCL);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            *failure = copy_detail::systemReason(errno);
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        known->known = true;
        known->device = quint64(st.st_dev);
        known->inode = quint64(st.st_ino);
    }
    return fd;
}

bool logFileStillTheRuns(const QByteArray& logFile, LogFileIdentity* known, QString* why)
{
    struct stat st;
    if (::lstat(logFile.constData(), &st) != 0)
        return true; // not there (yet, or rotated away): the next write makes it new
    const QByteArray rotatedName = logFile + ".1";
    return judgeLogFile(st, [&](struct stat* old) { return ::lstat(rotatedName.constData(), old) == 0; },
                        QFile::decodeName(logFile), known, why);
}

const WorkingCopy& currentWorkingCopy()
{
    return currentCopySlot();
}

bool workingCopyIntact(QString* why)
{
    const WorkingCopy& copy = currentCopySlot();
    if (!copy.ok)
        return true;
    const struct
    {
        const QString& path;
        quint64 inode;
    } parts[] = {{copy.folder, copy.inode},
                 {copy.dataRoot, copy.dataInode},
                 {copy.configHome, copy.configInode},
                 {copy.logFolder, copy.logInode}};
    for (const auto& part : parts) {
        struct stat st;
        if (part.inode == 0)
            continue;
        if (::lstat(QFile::encodeName(part.path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
            || quint64(st.st_dev) != copy.device || quint64(st.st_ino) != part.inode) {
            if (why)
                *why = QStringLiteral("%1 is no longer the folder this run made").arg(part.path);
            return false;
        }
    }
    return true;
}

bool workingCopyAllowsWrite(const QString& path, QString* why)
{
    const WorkingCopy& copy = currentCopySlot();
    if (!copy.ok)
        return true;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!absolute.startsWith(copy.folder + QLatin1Char('/')))
        return true;
    return workingCopyIntact(why);
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

void noteReportPath(const QString& path)
{
    if (path.isEmpty())
        return;
    for (const NotedReport& noted : qAsConst(reportPaths()))
        if (noted.path == path)
            return;
    NotedReport noted;
    noted.path = path;
    // A report is written only as a regular file, never through a link: a
    // link at the path is never this run's report.
    noted.existed = ::lstat(QFile::encodeName(path).constData(), &noted.before) == 0;
    reportPaths().append(noted);
}

bool reportWrittenSinceNoted(const QString& path)
{
    for (const NotedReport& noted : qAsConst(reportPaths())) {
        if (noted.path != path)
            continue;
        struct stat now;
        if (::lstat(QFile::encodeName(path).constData(), &now) != 0 || !S_ISREG(now.st_mode))
            return false;
        return !noted.existed || !sameFile(noted.before, now);
    }
    return false;
}

void leaveWorkingCopy()
{
    // Every way out of a self-test process passes here: one that did not
    // come through its runs' end (nor a stop signal) failed.
    automationGiveProcessVerdict(QStringLiteral("failed"),
                                 QStringLiteral("the program ended before its self-test runs did"));
    WorkingCopy& copy = currentCopySlot();
    if (!copy.ok)
        return;
    QString error;
    copy.ok = false;
    // Removal works below the run folder it opened, checked as made, and
    // never follows a link: a swapped data or config goes as the link only.
    if (removeWorkingCopy(copy, &error))
        std::fprintf(stderr, "self-test working copy removed: %s\n", qPrintable(copy.folder));
    else
        std::fprintf(stderr, "self-test working copy not removed: %s\n", qPrintable(error));
    // Named only while the path still leads to the file this run wrote: a
    // CI job collecting it must not take someone else's file.
    QString why;
    const std::shared_ptr<LogFileIdentity> known = runLogIdentitySlot();
    if (runLogStillNamed(copy, known ? *known : LogFileIdentity(), &why))
        std::fprintf(stderr, "self-test log: %s\n", qPrintable(copy.logFolder + QStringLiteral("/log.txt")));
    else
        std::fprintf(stderr, "self-test log cannot be named: %s\n", qPrintable(why));
    // Only what this process wrote: a report an earlier run left at the
    // same path is not this run's.
    for (const NotedReport& report : qAsConst(reportPaths())) {
        if (reportWrittenSinceNoted(report.path))
            std::fprintf(stderr, "self-test report: %s\n", qPrintable(report.path));
        else
            std::fprintf(stderr, "self-test report not written: %s\n", qPrintable(report.path));
    }
    std::fflush(stderr);
}

} // namespace selftest

namespace selftest {

QString fileKind(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

namespace {

// Whether the entry name in the folder open as dirFd is absent or a regular
// file (a link is never looked through).
bool regularOrAbsent(int dirFd, const QByteArray& name, QString* why)
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        *why = copy_detail::systemReason(errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    *why = QStringLiteral("%1 stands there, not a regular file").arg(fileKind(st.st_mode));
    return false;
}

} // namespace

bool writeReportFile(const QString& path, const QByteArray& bytes, QString* why)
{
    QString reason;
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (name.isEmpty() || dirFd < 0) {
        if (why)
            *why = name.isEmpty() ? QStringLiteral("no file name")
                                  : QStringLiteral("the folder %1: %2").arg(info.absolutePath(),
                                                                           copy_detail::systemReason(errno));
        return false;
    }
    bool ok = regularOrAbsent(dirFd, name, &reason);
    // A temporary made new beside it (never opened through a link), whole
    // and synced before it takes the name in one step.
    static int serial = 0;
    const QByteArray temporary = '.' + name + '.' + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(++serial) + ".tmp";
    int fd = -1;
    if (ok) {
        fd = ::openat(dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            reason = copy_detail::systemReason(errno);
            ok = false;
        }
    }
    for (qint64 done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            reason = copy_detail::systemReason(n < 0 ? errno : ENOSPC);
            ok = false;
        }
        done += n > 0 ? n : 0;
    }
    if (ok && ::fsync(fd) != 0) {
        reason = copy_detail::systemReason(errno);
        ok = false;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        reason = copy_detail::systemReason(errno);
        ok = false;
    }
    // What stands at the name is looked at again: a link or a FIFO swapped
    // in meanwhile stays as it is, and so does what it points to.
    if (ok)
        ok = regularOrAbsent(dirFd, name, &reason);
    if (ok && ::renameat(dirFd, temporary.constData(), dirFd, name.constData()) != 0) {
        reason = copy_detail::systemReason(errno);
        ok = false;
    }
    if (!ok && fd >= 0)
        ::unlinkat(dirFd, temporary.constData(), 0);
    ::close(dirFd);
    if (!ok && why)
        *why = reason;
    return ok;
}

} // namespace selftest
