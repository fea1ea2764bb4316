#include "SelfTestCopy.h"

#include "DataRoot.h"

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
#include <sys/stat.h>
#include <unistd.h>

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
    for (;;) {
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
    if (failed) {
        *error = QStringLiteral("cannot copy %1 to %2: %3").arg(from, to, systemReason(failed));
        return false;
    }
    return true;
}

bool copyTree(const QString& from, const QString& to, const QString& exclude, QStringList* skipped, QString* error)
{
    if (!QFileInfo(from).isDir())
        return true; // nothing to copy
    if (!makeFolders(to, error))
        return false;
    const QDir source(from);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!exclude.isEmpty() && (path == exclude || path.startsWith(exclude + QLatin1Char('/'))))
            continue;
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
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(shown, systemReason(errno));
        return false;
    }
    // A folder the run made read-only still goes.
    ::fchmod(fd, st.st_mode | S_IRWXU);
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
        ok = removeTreeAt(::dirfd(dir), child, device, shown + QLatin1Char('/') + QFile::decodeName(child), error) && ok;
    ::closedir(dir);
    if (!ok)
        return false;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    *error = QStringLiteral("cannot remove %1: %2").arg(shown, systemReason(errno));
    return false;
}

QString envFolder(const char* name, const QString& fallback)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QDir::cleanPath(QString::fromLocal8Bit(v));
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
    struct stat st;
    if (::lstat(QFile::encodeName(copy.folder).constData(), &st) != 0) {
        copy.error = QStringLiteral("cannot create %1: %2").arg(copy.folder, copy_detail::systemReason(errno));
        return copy;
    }
    copy.device = quint64(st.st_dev);
    copy.inode = quint64(st.st_ino);
    // The copy may lie below the source (a cache inside the data root).
    const bool copied = copy_detail::makeFolders(copy.dataRoot, &copy.error)
        && copy_detail::makeFolders(copy.configHome, &copy.error)
        && copy_detail::copyTree(QDir::cleanPath(sourceDataRoot), copy.dataRoot, base, &copy.skipped, &copy.error)
        && copy_detail::copyTree(QDir::cleanPath(sourceConfigHome + QStringLiteral("/Revudazede")),
                                 copy.configHome + QStringLiteral("/Revudazede"), QString(), &copy.skipped,
                                 &copy.error);
    if (!copied) {
        // A copy cut short by a full disk is no use to anyone: it goes too.
        QString ignored;
        removeWorkingCopy(copy, &ignored);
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
    for (const char* part : {"data", "config"})
        ok = copy_detail::removeTreeAt(fd, QByteArray(part), st.st_dev,
                                       copy.folder + QLatin1Char('/') + QLatin1String(part), &why)
            && ok;
    // The run folder itself only when nothing else (no Log) is in it.
    const bool empty = QDir(copy.folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    ::close(fd);
    if (ok && empty)
        ::rmdir(QFile::encodeName(copy.folder).constData());
    return ok ? true : fail(why);
}

namespace {

WorkingCopy& currentCopySlot()
{
    static WorkingCopy copy;
    return copy;
}

QStringList& reportPaths()
{
    static QStringList paths;
    return paths;
}

} // namespace

WorkingCopy enterWorkingCopy()
{
    const QString home = QDir::homePath();
    const QString configHome = copy_detail::envFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    const QString cacheHome = copy_detail::envFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    WorkingCopy copy = makeWorkingCopy(lumensdk::dataRoot(), configHome, cacheHome);
    if (copy.ok) {
        workingCopySkipped() = copy.skipped;
        qputenv("REVUDAZEDE_DATA_ROOT", QFile::encodeName(copy.dataRoot));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(copy.configHome));
        qputenv("REVUDAZEDE_LOG_FOLDER", QFile::encodeName(copy.logFolder));
        currentCopySlot() = copy;
    }
    return copy;
}

const WorkingCopy& currentWorkingCopy()
{
    return currentCopySlot();
}

void noteReportPath(const QString& path)
{
    if (!path.isEmpty() && !reportPaths().contains(path))
        reportPaths().append(path);
}

void leaveWorkingCopy()
{
    WorkingCopy& copy = currentCopySlot();
    if (!copy.ok)
        return;
    copy.ok = false;
    QString error;
    if (removeWorkingCopy(copy, &error))
        std::fprintf(stderr, "self-test working copy removed: %s\n", qPrintable(copy.folder));
    else
        std::fprintf(stderr, "self-test working copy not removed: %s\n", qPrintable(error));
    if (QFileInfo(copy.logFolder).isDir())
        std::fprintf(stderr, "self-test log: %s\n", qPrintable(copy.logFolder + QStringLiteral("/log.txt")));
    for (const QString& report : qAsConst(reportPaths()))
        if (QFileInfo(report).isFile())
            std::fprintf(stderr, "self-test report: %s\n", qPrintable(report));
    std::fflush(stderr);
}

} // namespace selftest
