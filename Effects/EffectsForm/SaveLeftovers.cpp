#include "SaveLeftovers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace saveleftovers {

namespace {

// One key per note below this group, its value a JSON object {"target",
// "path", "device", "inode", "birth", "pid", "started", "boot"} (numbers as
// text: JSON numbers lose 64-bit values).
const char kNotesGroup[] = "projectSave/notes";
// An earlier version kept all notes in one JSON array here (no maker); such
// notes are still read and settled, never written.
const char kArrayKey[] = "projectSave/temporaries";
// Where an even earlier version matched leftovers by name; no longer read.
const char kOldKey[] = "projectSave/unfinished";

struct Note
{
    QString key; // empty: from the old array
    QString target;
    Temporary temporary;
    qint64 pid = 0;
    quint64 started = 0;
    QString boot;
};

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QSettings& settingsOf(std::unique_ptr<QSettings>& holder)
{
    holder = std::make_unique<QSettings>(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    return *holder;
}

QString bootId()
{
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
    }();
    return id;
}

// The start time of a process in clock ticks after boot (field 22 of its
// stat line); 0 when it does not run. With the boot it tells a process
// apart from a later one that got the same id.
quint64 processStart(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // The command name may hold spaces and parentheses: fields count from
    // after its last ")".
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    constexpr int kStartField = 22 - 3; // the first field after ")" is field 3
    return fields.size() > kStartField ? fields.at(kStartField).toULongLong() : 0;
}

qint64 ownPid()
{
    return qint64(::getpid());
}

quint64 ownStart()
{
    static const quint64 start = processStart(ownPid());
    return start;
}

bool isOwn(const Note& note)
{
    return note.pid == ownPid() && note.started == ownStart() && note.boot == bootId();
}

// Another process that made the note runs still: its save may be going on.
bool otherMakerRuns(const Note& note)
{
    if (note.pid <= 0 || note.started == 0 || note.boot.isEmpty() || isOwn(note))
        return false;
    return note.boot == bootId() && processStart(note.pid) == note.started;
}

QJsonObject toJson(const QString& target, const Temporary& t)
{
    return QJsonObject{{QStringLiteral("target"), target},
                       {QStringLiteral("path"), t.path},
                       {QStringLiteral("device"), QString::number(t.device)},
                       {QStringLiteral("inode"), QString::number(t.inode)},
                       {QStringLiteral("birth"), QString::number(t.birthNs)},
                       {QStringLiteral("pid"), QString::number(ownPid())},
                       {QStringLiteral("started"), QString::number(ownStart())},
                       {QStringLiteral("boot"), bootId()}};
}

Note fromJson(const QString& key, const QJsonObject& o)
{
    Note n;
    n.key = key;
    n.target = o.value(QStringLiteral("target")).toString();
    n.temporary.path = o.value(QStringLiteral("path")).toString();
    n.temporary.device = o.value(QStringLiteral("device")).toString().toULongLong();
    n.temporary.inode = o.value(QStringLiteral("inode")).toString().toULongLong();
    n.temporary.birthNs = o.value(QStringLiteral("birth")).toString().toLongLong();
    n.pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    n.started = o.value(QStringLiteral("started")).toString().toULongLong();
    n.boot = o.value(QStringLiteral("boot")).toString();
    return n;
}

QString keyOf(const Temporary& t)
{
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(ownPid())
        .arg(ownStart())
        .arg(t.device)
        .arg(t.inode)
        .arg(qHash(t.path), 8, 16, QLatin1Char('0'));
}

QList<Note> readNotes(QSettings& settings)
{
    QList<Note> notes;
    settings.beginGroup(QLatin1String(kNotesGroup));
    for (const QString& key : settings.childKeys())
        notes << fromJson(key, QJsonDocument::fromJson(settings.value(key).toByteArray()).object());
    settings.endGroup();
    for (const QJsonValue& value : QJsonDocument::fromJson(settings.value(QLatin1String(kArrayKey)).toByteArray()).array())
        notes << fromJson(QString(), value.toObject());
    return notes;
}

// Drops the given notes; notes of the old array that are not dropped stay
// there.
void dropNotes(QSettings& settings, const QList<Note>& all, const QList<Note>& dropped)
{
    bool arrayChanged = false;
    QJsonArray keptArray;
    for (const Note& note : dropped) {
        if (note.key.isEmpty())
            arrayChanged = true;
        else
            settings.remove(QLatin1String(kNotesGroup) + QLatin1Char('/') + note.key);
    }
    if (arrayChanged) {
        for (const Note& note : all) {
            if (!note.key.isEmpty())
                continue;
            const bool gone = std::any_of(dropped.begin(), dropped.end(), [&](const Note& d) {
                return d.key.isEmpty() && d.target == note.target && d.temporary.path == note.temporary.path
                    && d.temporary.inode == note.temporary.inode;
            });
            if (!gone) {
                QJsonObject o{{QStringLiteral("target"), note.target},
                              {QStringLiteral("path"), note.temporary.path},
                              {QStringLiteral("device"), QString::number(note.temporary.device)},
                              {QStringLiteral("inode"), QString::number(note.temporary.inode)}};
                keptArray.append(o);
            }
        }
        if (keptArray.isEmpty())
            settings.remove(QLatin1String(kArrayKey));
        else
            settings.setValue(QLatin1String(kArrayKey), QJsonDocument(keptArray).toJson(QJsonDocument::Compact));
    }
    settings.remove(QLatin1String(kOldKey));
    settings.sync();
}

qint64 birthOf(const QByteArray& name)
{
#ifdef STATX_BTIME
    struct statx sx;
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return qint64(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
#else
    Q_UNUSED(name);
#endif
    return 0;
}

// The file at name is the noted temporary: a regular file with one name,
// the noted device and inode, and the noted birth where both know one.
bool isNotedFile(const QByteArray& name, const Temporary& t)
{
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
        || quint64(st.st_dev) != t.device || quint64(st.st_ino) != t.inode)
        return false;
    const qint64 birth = t.birthNs != 0 ? birthOf(name) : 0;
    return birth == 0 || birth == t.birthNs;
}

bool sameIdentity(const Temporary& a, const Temporary& b)
{
    return a.device == b.device && a.inode == b.inode && a.birthNs == b.birthNs;
}

// Where the noted temporary is now: its noted path, or for an unnamed one
// the name the system linked it to beside the target for the rename (the
// target's name, a dot and six characters), found by identity. Empty: gone.
QString findNoted(const Note& note, const QList<Temporary>& running)
{
    const Temporary& t = note.temporary;
    if (!t.path.isEmpty())
        return isNotedFile(QFile::encodeName(t.path), t) ? t.path : QString();
    if (t.inode == 0 || note.target.isEmpty())
        return QString();
    const QFileInfo target(note.target);
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QDir folder = target.absoluteDir();
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (entry.size() != prefix.size() + 6 || !entry.startsWith(prefix))
            continue;
        const QString path = folder.filePath(entry);
        if (!isNotedFile(QFile::encodeName(path), t))
            continue;
        // A running save's own file with the same numbers (an inode used
        // again) is never taken for the ended one's.
        if (std::any_of(running.begin(), running.end(), [&](const Temporary& r) { return sameIdentity(r, t); }))
            continue;
        return path;
    }
    return QString();
}

QStringList settle(const std::function<bool(const Note&)>& concerns)
{
    std::unique_ptr<QSettings> holder;
    QSettings& settings = settingsOf(holder);
    const QList<Note> notes = readNotes(settings);
    QList<Temporary> running;
    for (const Note& note : notes) {
        if (otherMakerRuns(note))
            running << note.temporary;
    }
    QList<Note> dropped;
    QStringList removed;
    for (const Note& note : notes) {
        if (!concerns(note) || otherMakerRuns(note))
            continue;
        const QString path = findNoted(note, running);
        if (path.isEmpty()) {
            // Gone, renamed over the target, or no longer the save's own
            // file: the note is dropped, any file stays.
            if (!note.temporary.path.isEmpty())
                qInfo().noquote() << QStringLiteral("[effects] %1, noted by an interrupted save of %2, is no longer "
                                                    "that save's temporary; left alone")
                                         .arg(note.temporary.path, note.target);
            dropped << note;
            continue;
        }
        if (::unlink(QFile::encodeName(path).constData()) == 0) {
            qInfo().noquote() << QStringLiteral("[effects] removed %1, left by an interrupted save of %2").arg(path, note.target);
            removed << path;
            dropped << note;
        } else {
            // Kept: tried again at the next clean-up.
            qWarning().noquote() << QStringLiteral("[effects] %1, left by an interrupted save, could not be removed: %2")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (!dropped.isEmpty())
        dropNotes(settings, notes, dropped);
    return removed;
}

// The birth time of this process's temporary: by its name, or for an
// unnamed one through this process's own descriptor of it.
qint64 birthOfOwn(const Temporary& t)
{
    if (!t.path.isEmpty())
        return birthOf(QFile::encodeName(t.path));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        struct stat st;
        if (::stat(link.constData(), &st) == 0 && quint64(st.st_dev) == t.device && quint64(st.st_ino) == t.inode) {
#ifdef STATX_BTIME
            struct statx sx;
            if (::statx(AT_FDCWD, link.constData(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
                return qint64(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
#endif
            return 0;
        }
    }
    return 0;
}

} // namespace

void beginSave(const QString& target, const Temporary& given)
{
    if (given.path.isEmpty() && given.inode == 0)
        return;
    Temporary temporary = given;
    if (temporary.birthNs == 0)
        temporary.birthNs = birthOfOwn(temporary);
    std::unique_ptr<QSettings> holder;
    QSettings& settings = settingsOf(holder);
    settings.setValue(QLatin1String(kNotesGroup) + QLatin1Char('/') + keyOf(temporary),
                      QJsonDocument(toJson(absolute(target), temporary)).toJson(QJsonDocument::Compact));
    settings.sync();
}

void endSave(const QString& target, const Temporary& temporary)
{
    Q_UNUSED(target);
    if (temporary.path.isEmpty() && temporary.inode == 0)
        return;
    std::unique_ptr<QSettings> holder;
    QSettings& settings = settingsOf(holder);
    settings.remove(QLatin1String(kNotesGroup) + QLatin1Char('/') + keyOf(temporary));
    settings.sync();
}

QList<Temporary> unfinished(const QString& target)
{
    const QString key = absolute(target);
    std::unique_ptr<QSettings> holder;
    QList<Temporary> out;
    for (const Note& note : readNotes(settingsOf(holder))) {
        if (note.target == key)
            out << note.temporary;
    }
    return out;
}

QStringList removeLeftovers(const QString& target)
{
    const QString key = absolute(target);
    return settle([&](const Note& note) { return note.target == key; });
}

QStringList removeLeftoversOfEndedRuns()
{
    // This run's own notes belong to saves still going on in it.
    return settle([](const Note& note) { return !isOwn(note); });
}

} // namespace saveleftovers
