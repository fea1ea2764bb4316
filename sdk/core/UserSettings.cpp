#include "UserSettings.h"

#include "AtomicFileWriter.h"
#include "LaterCommitQueues.h"

#include <QDebug>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QSettings>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace lumensdk {

namespace {

QSettings* openSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
                         QStringLiteral("Revudazede"));
}

// Which file is at the name: the settings file is replaced by a rename at
// each write, so a change shows in the inode if not in time and size.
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
    if (file.isEmpty() || ::lstat(QFile::encodeName(file).constData(), &st) != 0)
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

// A settings object opens the file and its lock file as they stand and
// waits at a FIFO or a device for good. Whatever is there and no regular
// file is refused (the values hold in memory for this run); why is logged
// once per kind of finding.
QString notRegular(const QString& file)
{
    for (const QString& path : {file, file + QStringLiteral(".lock")}) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return QStringLiteral("%1 is no regular file").arg(path);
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
    if (s.lastFailure.endsWith(QLatin1String("is no regular file")))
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

// Why the file could not be written now, or empty.
QString writeProblem(const QString& file)
{
    if (file.isEmpty())
        return QString();
    const QByteArray name = QFile::encodeName(file);
    struct stat st;
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("%1 is no regular file").arg(file);
        if (::access(name.constData(), W_OK) != 0)
            return QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    const QString folder = QFileInfo(file).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0
        && (!S_ISDIR(st.st_mode) || ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0))
        return QStringLiteral("cannot create %1").arg(file);
    return QString();
}

// On the settings' writers' thread (its own: a sync here waits on the
// file's lock, and no save waits behind it): everything so far, in one sync.
void writePending()
{
    Store& s = store();
    QList<Change> changes;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        changes.swap(s.pending);
    }
    QString failure;
    QString file;
    Stamp stamp;
    if (!changes.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            file = s.file;
        }
        failure = notRegular(file.isEmpty() ? defaultFile() : file);
    }
    if (!changes.isEmpty() && failure.isEmpty()) {
        const std::unique_ptr<QSettings> settings(openSettings());
        for (const Change& change : changes) {
            if (change.remove)
                settings->remove(change.key);
            else
                settings->setValue(change.key, change.value);
        }
        settings->sync();
        file = settings->fileName();
        if (settings->status() != QSettings::NoError)
            failure = QStringLiteral("cannot write the settings file %1").arg(file);
        stamp = stampOf(file);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        --s.writesHandedOver;
        if (!changes.isEmpty()) {
            s.lastFailure = failure;
            if (failure.isEmpty()) {
                s.stamp = stamp;
            } else {
                // Tried again with the next write.
                changes.append(s.pending);
                s.pending.swap(changes);
            }
        }
    }
    if (!failure.isEmpty())
        qWarning().noquote() << "[settings] a setting was not saved:" << failure;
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
