#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "LaterCommitQueues.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QMap>
#include <QMetaObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <signal.h>
#include <unistd.h>

namespace lumensdk {

namespace {

QSettings* openSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
                         QStringLiteral("Revudazede"));
}

// Which file is at the name (a link followed to the file it ends at): the
// settings file is replaced by a rename at each write, so a change shows in
// the inode if not in time and size.
struct Stamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const Stamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const Stamp& o) const { return !(*this == o); }
};

Stamp stampOf(const QString& file)
{
    Stamp stamp;
    struct stat st;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

struct Change
{
    QString key;
    bool remove = false;
    QVariant value;
};

struct Store
{
    // A standard mutex: visible to ThreadSanitizer. A leaf: nothing else
    // is locked while it is held, and no settings object is used under it.
    std::mutex mutex;
    bool loaded = false;
    QString file;
    QMap<QString, QVariant> values;
    // The file as this process last read or wrote it.
    Stamp stamp;
    // Written here, not yet in the file, in order.
    QList<Change> pending;
    // Taken from pending by the write under way, until it ends.
    QList<Change> writing;
    int writesHandedOver = 0;
    QString lastFailure;
};

Store& store()
{
    static Store s;
    return s;
}

void apply(QMap<QString, QVariant>& values, const Change& change)
{
    if (!change.remove) {
        values.insert(change.key, change.value);
        return;
    }
    values.remove(change.key);
    const QString group = change.key + QLatin1Char('/');
    for (auto it = values.begin(); it != values.end();) {
        if (it.key().startsWith(group))
            it = values.erase(it);
        else
            ++it;
    }
}

bool hasGroup(const QMap<QString, QVariant>& values, const QString& key)
{
    const QString group = key + QLatin1Char('/');
    const auto it = values.lowerBound(group);
    return it != values.end() && it.key().startsWith(group);
}

// The file a settings object of the program's own would use, without one:
// its constructor already reads the file.
QString defaultFile()
{
    QString home = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    return home + QStringLiteral("/Revudazede/Revudazede.conf");
}

// Where a path ends once its links are followed (a settings file kept in
// a dotfiles folder is a link there).
QByteArray endOfLinks(const QString& path, QString* why)
{
    return QFile::encodeName(linkEnd(path, why));
}

// A settings object opens the file and its lock file where their links end
// and waits at a FIFO or a device for good. What ends at no regular file is
// refused (the values hold in memory for this run); a link that ends at a
// regular file is followed. why is logged once per kind of finding.
QString notRegular(const QString& file)
{
    for (const QString& path : {file, file + QStringLiteral(".lock")}) {
        QString why;
        if (endOfLinks(path, &why).isEmpty())
            return why;
    }
    return QString();
}

// Reads the whole file (never with the store's mutex held: the settings
// object may wait for a sync under way on another thread).
void load()
{
    QMap<QString, QVariant> values;
    QString file;
    {
        Store& s = store();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            file = s.file;
        }
        if (file.isEmpty())
            file = defaultFile();
        const QString refused = notRegular(file);
        if (!refused.isEmpty()) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.lastFailure != refused)
                qWarning().noquote() << "[settings] not read:" << refused << "- the settings hold in memory for this run";
            s.lastFailure = refused;
            s.file = file;
            s.stamp = stampOf(file);
            s.loaded = true;
            return;
        }
    }
    {
        const std::unique_ptr<QSettings> settings(openSettings());
        for (const QString& key : settings->allKeys())
            values.insert(key, settings->value(key));
        file = settings->fileName();
    }
    const Stamp stamp = stampOf(file);
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // What this process wrote and the file does not hold yet stays.
    for (const Change& change : s.pending)
        apply(values, change);
    s.values = values;
    if (s.lastFailure.contains(QLatin1String(" is no regular file")))
        s.lastFailure.clear(); // a regular file is back
    s.file = file;
    s.stamp = stamp;
    s.loaded = true;
}

// Loads at first use, and again when the file was changed by someone else
// while nothing of this process may be syncing it.
void refresh()
{
    Store& s = store();
    QString file;
    Stamp stamp;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.loaded && s.writesHandedOver > 0)
            return;
        file = s.file;
        stamp = s.stamp;
        if (!s.loaded) {
            file.clear();
        }
    }
    if (!file.isEmpty()) {
        if (stampOf(file) == stamp)
            return;
        // The writers' thread may hold the file's settings lock in a sync
        // of its own: the kept values serve until it is idle.
        // (or a job of the files' thread with a settings object of its own).
        if (laterCommitsPending())
            return;
    }
    load();
}

// Why the file could not be written now, or empty. A link is followed to
// the file it ends at; the write replaces that file in its own folder.
QString writeProblem(const QString& file)
{
    if (file.isEmpty())
        return QString();
    QString why;
    const QByteArray end = endOfLinks(file, &why);
    if (end.isEmpty())
        return why;
    struct stat st;
    if (::stat(end.constData(), &st) == 0 && ::access(end.constData(), W_OK) != 0)
        return QStringLiteral("%1: %2").arg(QFile::decodeName(end), QString::fromLocal8Bit(std::strerror(errno)));
    const int slash = end.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? end.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    if (::stat(folder.constData(), &st) == 0
        && (!S_ISDIR(st.st_mode) || ::access(folder.constData(), W_OK | X_OK) != 0))
        return QStringLiteral("cannot create %1").arg(QFile::decodeName(end));
    return QString();
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The settings in the file's own text form (Qt's INI form, which the
// program and every other settings object read): made by a settings object
// in a folder of its own and read back whole. Qt's own sync of the user's
// file is not used for the write: it renames a buffered file over the
// settings after a failed flush (a full disk) and reports success.
// Whether the process pid has ended (a live one, or one this user may not
// signal, counts as running: what it left stays).
bool processEnded(qint64 pid)
{
    return pid > 0 && pid != qint64(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The pid in name after prefix and before the next '-' (0 when none).
qint64 pidAfter(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix))
        return 0;
    const int dash = name.indexOf(QLatin1Char('-'), prefix.size());
    bool ok = false;
    const qint64 pid = name.mid(prefix.size(), dash < 0 ? -1 : dash - prefix.size()).toLongLong(&ok);
    return ok ? pid : 0;
}

// A run killed while it made the settings text leaves its scratch folder
// (named with its pid) in the memory folder: removed once that run has
// ended, never through a link, only folders of this user.
void removeScratchOfEndedRuns(const QString& folder)
{
    const QString prefix = QStringLiteral("revudazede-settings-");
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!processEnded(pidAfter(name, prefix)))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            QDir(path).removeRecursively();
    }
}

// Where the settings text is made: a folder in memory (tmpfs) where there is
// one, so that the two syncs Qt's settings object makes of its scratch file
// (its lock and its text) never wait for a disk; the settings file's own
// disk then waits for the write's two syncs only.
QString scratchTemplate()
{
    constexpr long kTmpfsMagic = 0x01021994;
    const auto inMemory = [](const QString& folder) {
        struct statfs fs;
        return !folder.isEmpty() && ::statfs(QFile::encodeName(folder).constData(), &fs) == 0
            && long(fs.f_type) == kTmpfsMagic && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
    };
    for (const QString& folder :
         {QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QStringLiteral("/dev/shm")}) {
        if (!inMemory(folder))
            continue;
        removeScratchOfEndedRuns(folder);
        return folder + QStringLiteral("/revudazede-settings-%1-XXXXXX").arg(qint64(::getpid()));
    }
    return QString();
}

bool settingsText(const QMap<QString, QVariant>& values, QByteArray* text, QString* why)
{
    const QString inMemory = scratchTemplate();
    const std::unique_ptr<QTemporaryDir> folder(inMemory.isEmpty() ? new QTemporaryDir : new QTemporaryDir(inMemory));
    QTemporaryDir& scratch = *folder;
    if (!scratch.isValid()) {
        *why = QStringLiteral("no scratch folder: %1").arg(scratch.errorString());
        return false;
    }
    const QString path = scratch.filePath(QStringLiteral("settings.conf"));
    {
        QSettings out(path, QSettings::IniFormat);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError) {
            *why = QStringLiteral("the settings text could not be made");
            return false;
        }
    }
    QFile made(path);
    if (values.isEmpty() && !made.exists()) {
        text->clear(); // nothing to hold: Qt makes no file
        return true;
    }
    if (!made.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the settings text could not be read back: %1").arg(made.errorString());
        return false;
    }
    *text = made.readAll();
    made.close();
    // A scratch disk that is full leaves a short text behind a success.
    const QSettings check(path, QSettings::IniFormat);
    if (check.status() != QSettings::NoError || check.allKeys().size() != values.size()) {
        *why = QStringLiteral("the settings text could not be made (the scratch folder is full?)");
        return false;
    }
    return true;
}

// Replaces the file at end (a link's end, or the settings file itself)
// with text: a new file of the writer's own beside it (created new, never
// through a link), every byte checked, synced, given the old file's mode,
// then renamed over it. A link that led here stays a link. Any failure
// leaves the old file byte for byte.
bool replaceFile(const QByteArray& end, const QByteArray& text, QString* why)
{
    struct stat old;
    const bool existed = ::stat(end.constData(), &old) == 0;
    const int slash = end.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? end.left(slash + 1) : QByteArray();
    const QByteArray base = slash >= 0 ? end.mid(slash + 1) : end;
    static std::atomic<quint32> counter{0};
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = folder + '.' + base + ".saving-" + QByteArray::number(qint64(::getpid())) + '-'
            + QByteArray::number(++counter);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *why = systemReason(errno);
        return false;
    }
    const auto fail = [&](int error) {
        *why = systemReason(error);
        ::close(fd);
        ::unlink(temporary.constData());
        return false;
    };
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0)
        return fail(errno);
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    if (::close(fd) != 0) {
        *why = systemReason(errno);
        ::unlink(temporary.constData());
        return false;
    }
    if (::rename(temporary.constData(), end.constData()) != 0) {
        *why = systemReason(errno);
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

// The bytes at end now (empty when there is no file yet); false when it
// cannot be read.
bool readBytes(const QByteArray& end, QByteArray* bytes)
{
    bytes->clear();
    const int fd = ::open(end.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, int(n));
    }
    ::close(fd);
    return true;
}

// A run killed between writing its new text and renaming it leaves
// ".<name>.saving-<pid>-<n>" beside the file: removed once that run has
// ended (only regular files of that exact name, never through a link).
void removeSavingOfEndedRuns(const QByteArray& end)
{
    const QString path = QFile::decodeName(end);
    const QFileInfo info(path);
    const QString prefix = QLatin1Char('.') + info.fileName() + QStringLiteral(".saving-");
    const QString folder = info.absolutePath();
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!processEnded(pidAfter(name, prefix)))
            continue;
        const QByteArray leftover = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st;
        if (::lstat(leftover.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(leftover.constData());
    }
}

// Why the settings file's lock could not be taken, as the system says it:
// a lock file that cannot be written is mostly a full disk (its pid text
// finds no room), which the lock reports only as an unknown error.
QString lockRefusal(const QString& file, QLockFile::LockError error)
{
    const QString lockPath = file + QStringLiteral(".lock");
    if (error == QLockFile::LockFailedError)
        return QStringLiteral("%1: held by another program").arg(lockPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(lockPath).absolutePath());
    struct statfs fs;
    if (::statfs(folder.constData(), &fs) == 0 && (fs.f_bavail == 0 || (fs.f_files > 0 && fs.f_ffree == 0)))
        return QStringLiteral("%1: %2").arg(QFile::decodeName(folder), systemReason(ENOSPC));
    if (::access(folder.constData(), W_OK) != 0)
        return QStringLiteral("%1: %2").arg(QFile::decodeName(folder), systemReason(errno));
    return QStringLiteral("%1 cannot be written").arg(lockPath);
}

// Applies changes to what the file holds now (another program may have
// changed it) and writes the whole file, under the lock every settings
// object of the file takes to write it. The text is made before the lock is
// taken: a settings object takes Qt's process-wide settings mutex, and
// another thread's settings object holds that mutex while it waits for this
// lock, so making one under the lock could wait for good. Under the lock
// the file must still hold what the text was made from, else it is made
// again.
bool writeChanges(const QString& file, const QList<Change>& changes, QString* why)
{
    QString refused;
    const QByteArray end = endOfLinks(file, &refused);
    if (end.isEmpty()) {
        *why = refused;
        return false;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    removeSavingOfEndedRuns(end);
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray seen;
        if (!readBytes(end, &seen)) {
            *why = QStringLiteral("%1: %2").arg(QFile::decodeName(end), systemReason(errno));
            return false;
        }
        QMap<QString, QVariant> values;
        {
            const QSettings current(file, QSettings::IniFormat);
            for (const QString& key : current.allKeys())
                values.insert(key, current.value(key));
        }
        for (const Change& change : changes)
            apply(values, change);
        QByteArray text;
        if (!settingsText(values, &text, why))
            return false;
        QLockFile lock(file + QStringLiteral(".lock"));
        if (!lock.lock()) {
            *why = lockRefusal(file, lock.error());
            return false;
        }
        QByteArray now;
        if (!readBytes(end, &now) || now != seen)
            continue; // changed meanwhile: made again from what it holds now
        if (!replaceFile(end, text, why)) {
            *why = QStringLiteral("%1: %2").arg(QFile::decodeName(end), *why);
            return false;
        }
        return true;
    }
    *why = QStringLiteral("%1 kept changing while it was written").arg(file);
    return false;
}

// How long a failed write waits before it is tried again (besides the next
// change and the quit).
constexpr int kRetryMs = 5000;

void writePending();

// A failed write is tried again on a timer of the application's thread.
void retryLater()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            QTimer::singleShot(kRetryMs, QCoreApplication::instance(), [] {
                Store& s = store();
                {
                    std::lock_guard<std::mutex> lock(s.mutex);
                    if (s.pending.isEmpty() || s.writesHandedOver > 0)
                        return; // landed meanwhile, or a write is on its way
                    ++s.writesHandedOver;
                }
                runAfterLaterSettingsWrites(writePending);
            });
        },
        Qt::QueuedConnection);
}

// On the settings' writers' thread (its own: a write here waits on the
// file's lock, and no save waits behind it): everything so far, in one
// write.
void writePending()
{
    Store& s = store();
    QList<Change> changes;
    QString file;
    QString before;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        changes.swap(s.pending);
        s.writing = changes;
        file = s.file.isEmpty() ? defaultFile() : s.file;
        before = s.lastFailure;
    }
    QString failure;
    Stamp stamp;
    if (!changes.isEmpty()) {
        failure = notRegular(file);
        if (failure.isEmpty() && writeChanges(file, changes, &failure))
            stamp = stampOf(file);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        --s.writesHandedOver;
        s.writing.clear();
        if (!changes.isEmpty()) {
            s.lastFailure = failure;
            if (failure.isEmpty()) {
                s.stamp = stamp;
            } else {
                // Tried again with the next change, on a timer and at the quit.
                changes.append(s.pending);
                s.pending.swap(changes);
            }
        }
    }
    if (failure.isEmpty() && !before.isEmpty() && !changes.isEmpty())
        qInfo().noquote() << "[settings] the settings kept for later are saved now";
    if (!failure.isEmpty()) {
        if (failure != before)
            qWarning().noquote() << "[settings] a setting was not saved (tried again later):" << failure;
        // A file that is no regular file is the user's to mend: no timer.
        if (!failure.contains(QLatin1String(" is no regular file")))
            retryLater();
    }
}

bool change(const Change& c, QString* why)
{
    refresh();
    Store& s = store();
    QString file;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        file = s.file;
    }
    QString failure = writeProblem(file);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Nothing changes: nothing to write (each write costs a sync).
        const bool same = c.remove ? !s.values.contains(c.key) && !hasGroup(s.values, c.key)
                                   : s.values.contains(c.key) && s.values.value(c.key) == c.value;
        if (same && s.pending.isEmpty() && s.lastFailure.isEmpty())
            return true;
        apply(s.values, c);
        s.pending.append(c);
        ++s.writesHandedOver;
        if (failure.isEmpty() && !s.lastFailure.isEmpty())
            failure = s.lastFailure;
    }
    runAfterLaterSettingsWrites(writePending);
    if (failure.isEmpty())
        return true;
    if (!failure.startsWith(QLatin1String("cannot write the settings file")))
        failure = QStringLiteral("cannot write the settings file: %1").arg(failure);
    qWarning().noquote() << "[settings]" << c.key << "is kept for this run only:" << failure;
    if (why)
        *why = failure;
    return false;
}

} // namespace

QVariant userSetting(const QString& key, const QVariant& fallback)
{
    refresh();
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.values.value(key, fallback);
}

bool hasUserSetting(const QString& key)
{
    refresh();
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.values.contains(key);
}

bool setUserSetting(const QString& key, const QVariant& value, QString* why)
{
    Change c;
    c.key = key;
    c.value = value;
    return change(c, why);
}

bool removeUserSetting(const QString& key, QString* why)
{
    Change c;
    c.key = key;
    c.remove = true;
    return change(c, why);
}

void reloadUserSettings()
{
    waitForLaterCommits();
    load();
}

QString userSettingsFile()
{
    Store& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.file.isEmpty() ? defaultFile() : s.file;
}

bool userSettingsFileUsable(QString* why)
{
    const QString refused = notRegular(userSettingsFile());
    if (why)
        *why = refused;
    return refused.isEmpty();
}

bool flushUserSettings(int timeoutMs, QStringList* unsavedKeys, QString* why)
{
    Store& s = store();
    bool handOver = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        handOver = !s.pending.isEmpty() && s.writesHandedOver == 0;
        if (handOver)
            ++s.writesHandedOver;
    }
    if (handOver)
        runAfterLaterSettingsWrites(writePending);
    const bool landed = waitForUserSettingsWrites(timeoutMs);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.pending.isEmpty() && s.writing.isEmpty())
        return true;
    if (unsavedKeys) {
        unsavedKeys->clear();
        for (const QList<Change>* list : {&s.writing, &s.pending})
            for (const Change& c : *list)
                if (!unsavedKeys->contains(c.key))
                    unsavedKeys->append(c.key);
    }
    if (why)
        *why = !s.lastFailure.isEmpty() ? s.lastFailure
            : landed                    ? QStringLiteral("the settings file was not written")
                                        : QStringLiteral("the settings file was not written within %1 ms").arg(timeoutMs);
    return false;
}

bool waitForUserSettingsWrites(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (laterSettingsWritesPending()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace lumensdk
