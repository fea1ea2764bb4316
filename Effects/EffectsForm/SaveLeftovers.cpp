#include "SaveLeftovers.h"

#include "ProcessIdentity.h"
#include "UserSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace saveleftovers {

namespace {

// Each note is a file "<key>.note" in this folder beside the settings file, holding a JSON object {"target", "path", "device",
// "inode", "birth", "size", "modified", "changed", "digest", "pid", "started", "boot"}
// (numbers as text: JSON numbers lose 64-bit values).
const char kNotesFolder[] = "save-notes";
const char kNoteSuffix[] = ".note";
// A note file is a few hundred bytes; anything far larger is no note.
constexpr qint64 kMaxNoteBytes = 64 * 1024;

// Earlier versions kept the notes in the settings: one key per note below
// this group, before that one JSON array (no maker), before that names. Such
// notes are settled at start-up, never written.
const char kNotesGroup[] = "projectSave/notes";
const char kArrayKey[] = "projectSave/temporaries";
const char kOldKey[] = "projectSave/unfinished";

struct Note
{
    QString key; // the note file's name without its suffix; empty: from the settings
    QString settingsKey; // where an earlier version kept it
    bool fromArray = false;
    QString target;
    Temporary temporary;
    qint64 pid = 0;
    quint64 started = 0;
    QString boot;
    // The note file as it was read: it is removed only while it is still
    // that file.
    struct stat file = {};
};

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

std::mutex& settleMutex()
{
    static std::mutex mutex;
    return mutex;
}

qint64 systemBirthOf(const QByteArray& name)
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

std::atomic<BirthReader>& birthReader()
{
    static std::atomic<BirthReader> reader{&systemBirthOf};
    return reader;
}

qint64 birthOf(const QByteArray& name)
{
    return birthReader().load()(name);
}

qint64 changedNsOf(const struct stat& st)
{
    return qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

// Beside the settings file (wherever the settings are put), found once: a
// settings object opened on each note would wait on that file's lock.
QString folderPath()
{
    static const QString path = [] {
        // A settings object waits for good at a FIFO standing at the file.
        if (!lumensdk::userSettingsFileUsable())
            return QFileInfo(lumensdk::userSettingsFile()).absolutePath() + QLatin1Char('/')
                   + QLatin1String(kNotesFolder);
        const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Revudazede"),
                                 QStringLiteral("Revudazede"));
        return QFileInfo(settings.fileName()).absolutePath() + QLatin1Char('/') + QLatin1String(kNotesFolder);
    }();
    return path;
}

// The notes folder, opened as a folder (never through a link); -1 when it
// is not there (and create is false) or cannot be made.
int openFolder(bool create)
{
    const QString path = folderPath();
    if (create && !QDir().mkpath(path))
        return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && create)
        qWarning().noquote() << QStringLiteral("[effects] the save notes folder %1 cannot be opened: %2")
                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

struct FolderFd
{
    explicit FolderFd(bool create)
        : fd(openFolder(create))
    {
    }
    ~FolderFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int fd;
};

bool writeAll(int fd, const QByteArray& data)
{
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the note file name (created new; an earlier note of the same name
// is replaced by a rename of a new file over it). Not synced (see the
// header).
bool writeNoteFile(int folder, const QByteArray& name, const QByteArray& data)
{
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.constData(), flags, 0600);
    QByteArray written = name;
    if (fd < 0 && errno == EEXIST) {
        static std::atomic<quint64> counter{0};
        written = name + ".next-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
        fd = ::openat(folder, written.constData(), flags, 0600);
    }
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, data);
    ::close(fd);
    if (ok && written != name && ::renameat(folder, written.constData(), folder, name.constData()) == 0)
        return true;
    if (!ok || written != name) {
        ::unlinkat(folder, written.constData(), 0);
        return false;
    }
    return true;
}

// The note file's content; empty when it is not a regular file of a note's
// size.
QByteArray readNoteFile(int folder, const char* name, struct stat* read)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray data;
    struct stat& st = *read;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxNoteBytes) {
        data.resize(int(st.st_size));
        qint64 done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        data.truncate(int(done));
    }
    ::close(fd);
    return data;
}

QString bootId()
{
    return QString::fromLatin1(lumensdk::bootId());
}

quint64 processStart(qint64 pid)
{
    return lumensdk::processStartTicks(pid);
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
    QJsonObject o{{QStringLiteral("target"), target},
                  {QStringLiteral("path"), t.path},
                  {QStringLiteral("device"), QString::number(t.device)},
                  {QStringLiteral("inode"), QString::number(t.inode)},
                  {QStringLiteral("birth"), QString::number(t.birthNs)},
                  {QStringLiteral("generation"), QString::number(t.generation)},
                  {QStringLiteral("pid"), QString::number(ownPid())},
                  {QStringLiteral("started"), QString::number(ownStart())},
                  {QStringLiteral("boot"), bootId()}};
    if (t.size >= 0) {
        o.insert(QStringLiteral("size"), QString::number(t.size));
        o.insert(QStringLiteral("modified"), QString::number(t.modifiedNs));
        o.insert(QStringLiteral("changed"), QString::number(t.changedNs));
        o.insert(QStringLiteral("digest"), QString::fromLatin1(t.digest));
    }
    return o;
}

Note fromJson(const QJsonObject& o)
{
    Note n;
    n.target = o.value(QStringLiteral("target")).toString();
    n.temporary.path = o.value(QStringLiteral("path")).toString();
    n.temporary.device = o.value(QStringLiteral("device")).toString().toULongLong();
    n.temporary.inode = o.value(QStringLiteral("inode")).toString().toULongLong();
    n.temporary.birthNs = o.value(QStringLiteral("birth")).toString().toLongLong();
    bool generationKnown = false;
    const qint64 generation = o.value(QStringLiteral("generation")).toString().toLongLong(&generationKnown);
    n.temporary.generation = generationKnown ? generation : -1;
    bool sized = false;
    const qint64 size = o.value(QStringLiteral("size")).toString().toLongLong(&sized);
    const QByteArray digest = o.value(QStringLiteral("digest")).toString().toLatin1();
    if (sized && size >= 0) {
        n.temporary.size = size;
        n.temporary.modifiedNs = o.value(QStringLiteral("modified")).toString().toLongLong();
        n.temporary.changedNs = o.value(QStringLiteral("changed")).toString().toLongLong();
        n.temporary.digest = digest;
    }
    n.pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    n.started = o.value(QStringLiteral("started")).toString().toULongLong();
    n.boot = o.value(QStringLiteral("boot")).toString();
    return n;
}

// One note per temporary of this process, whatever name it has at the
// moment: a later note of the same file (named for its rename) replaces the
// earlier one.
QString keyOf(const Temporary& t)
{
    if (t.inode == 0)
        return QStringLiteral("%1-%2-%3").arg(ownPid()).arg(ownStart()).arg(qHash(t.path), 8, 16, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3-%4").arg(ownPid()).arg(ownStart()).arg(t.device).arg(t.inode);
}

QList<Note> readNoteFiles()
{
    QList<Note> notes;
    FolderFd folder(false);
    if (folder.fd < 0)
        return notes;
    const int listFd = ::dup(folder.fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return notes;
    }
    ::rewinddir(dir);
    const QByteArray suffix(kNoteSuffix);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.endsWith(suffix) || name.size() == suffix.size())
            continue;
        struct stat st = {};
        const QJsonObject o = QJsonDocument::fromJson(readNoteFile(folder.fd, entry->d_name, &st)).object();
        if (o.isEmpty())
            continue;
        Note note = fromJson(o);
        note.file = st;
        note.key = QFile::decodeName(name.left(name.size() - suffix.size()));
        notes << note;
    }
    ::closedir(dir);
    return notes;
}

// What an earlier version kept in the settings.
QList<Note> readSettingsNotes(QSettings& settings)
{
    QList<Note> notes;
    settings.beginGroup(QLatin1String(kNotesGroup));
    for (const QString& key : settings.childKeys()) {
        Note note = fromJson(QJsonDocument::fromJson(settings.value(key).toByteArray()).object());
        note.settingsKey = key;
        notes << note;
    }
    settings.endGroup();
    for (const QJsonValue& value : QJsonDocument::fromJson(settings.value(QLatin1String(kArrayKey)).toByteArray()).array()) {
        Note note = fromJson(value.toObject());
        note.fromArray = true;
        notes << note;
    }
    return notes;
}

// Drops this run's own note file of key (its name carries this run's
// process id and start time).
void dropNoteFile(const QString& key)
{
    FolderFd folder(false);
    if (folder.fd >= 0)
        ::unlinkat(folder.fd, QFile::encodeName(key + QLatin1String(kNoteSuffix)).constData(), 0);
}

// Drops a note file as it was read: only while the file at its name is
// still that one (same device, inode, size and change time).
void dropReadNote(const Note& note)
{
    FolderFd folder(false);
    if (folder.fd < 0)
        return;
    const QByteArray name = QFile::encodeName(note.key + QLatin1String(kNoteSuffix));
    struct stat st;
    if (::fstatat(folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && st.st_dev == note.file.st_dev && st.st_ino == note.file.st_ino && st.st_size == note.file.st_size
        && changedNsOf(st) == changedNsOf(note.file))
        ::unlinkat(folder.fd, name.constData(), 0);
}

// Drops the given notes of the settings; array notes not dropped stay.
void dropSettingsNotes(QSettings& settings, const QList<Note>& all, const QList<Note>& dropped)
{
    bool arrayChanged = false;
    for (const Note& note : dropped) {
        if (note.fromArray)
            arrayChanged = true;
        else if (!note.settingsKey.isEmpty())
            settings.remove(QLatin1String(kNotesGroup) + QLatin1Char('/') + note.settingsKey);
    }
    if (arrayChanged) {
        QJsonArray keptArray;
        for (const Note& note : all) {
            if (!note.fromArray)
                continue;
            const bool gone = std::any_of(dropped.begin(), dropped.end(), [&](const Note& d) {
                return d.fromArray && d.target == note.target && d.temporary.path == note.temporary.path
                    && d.temporary.inode == note.temporary.inode;
            });
            if (!gone) {
                keptArray.append(QJsonObject{{QStringLiteral("target"), note.target},
                                             {QStringLiteral("path"), note.temporary.path},
                                             {QStringLiteral("device"), QString::number(note.temporary.device)},
                                             {QStringLiteral("inode"), QString::number(note.temporary.inode)}});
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

QByteArray digestOfOpen(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QByteArray();
        if (n == 0)
            break;
        hash.addData(block.constData(), int(n));
    }
    return hash.result().toHex();
}

enum class Proof {
    Own, // provably the noted temporary
    NotOwn, // another file, or gone
    Unproven // the noted identity, but nothing to tell a user's file from it
};

// Whether the file at name is the noted temporary: a regular file with one
// name and the noted device and inode, and then either the noted size and
// change time (which no copy, touch or restore can set) with the noted
// generation number, or with the noted content where the file system gives
// no generation and keeps whole seconds, or the noted birth time where the
// file system keeps one (a temporary killed while written, before its
// change time was noted). Size, modification time and content alone prove
// nothing: cp -p carries them to a copy that may get the freed inode.
Proof proveNoted(const QByteArray& name, const Temporary& t)
{
    struct stat st;
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1
        || quint64(st.st_dev) != t.device || quint64(st.st_ino) != t.inode)
        return Proof::NotOwn;
    const qint64 birth = t.birthNs != 0 ? birthOf(name) : 0;
    if (birth != 0 && birth != t.birthNs)
        return Proof::NotOwn;
    if (t.changedNs != 0 && t.size >= 0) {
        if (qint64(st.st_size) != t.size || changedNsOf(st) != t.changedNs)
            return Proof::NotOwn;
        // Where times keep whole seconds, a copy made within the noted
        // second has the noted change time: the inode's generation (new
        // for each new inode) tells it, else the content.
        if (t.generation >= 0) {
            const qint64 generation = generationOf(QFile::decodeName(name));
            if (generation < 0)
                return Proof::Unproven;
            return generation == t.generation ? Proof::Own : Proof::NotOwn;
        }
        if (t.changedNs % 1000000000LL != 0)
            return Proof::Own;
        if (t.digest.isEmpty())
            return Proof::Unproven;
        return digestOf(QFile::decodeName(name)) == t.digest ? Proof::Own : Proof::NotOwn;
    }
    if (birth != 0)
        return Proof::Own;
    return Proof::Unproven;
}

struct Found
{
    QString path; // provably the noted temporary; empty: none
    QStringList unproven; // files with its identity that nothing proves
};

// The noted temporary at its noted name, and only there: a file of another
// name is never taken for it, whatever its name or numbers. A note without
// a name (an earlier version noted unnamed temporaries so) finds nothing.
Found findNoted(const Note& note)
{
    Found found;
    const Temporary& t = note.temporary;
    if (t.path.isEmpty())
        return found;
    switch (proveNoted(QFile::encodeName(t.path), t)) {
    case Proof::Own:
        found.path = t.path;
        break;
    case Proof::Unproven:
        found.unproven << t.path;
        break;
    case Proof::NotOwn:
        break;
    }
    return found;
}

// Settles the notes concerns picks: each provable leftover goes, the rest
// stay; the notes go. Returns the removed paths and the settled notes.
QStringList settleNotes(const QList<Note>& notes, const std::function<bool(const Note&)>& concerns,
                        QList<Note>* dropped)
{
    QStringList removed;
    for (const Note& note : notes) {
        if (!concerns(note) || otherMakerRuns(note))
            continue;
        const Found found = findNoted(note);
        for (const QString& path : found.unproven)
            qWarning().noquote() << QStringLiteral("[effects] %1 has the identity of a temporary an interrupted save of "
                                                   "%2 noted, but the save ended before noting its change time and this "
                                                   "file system keeps no birth time: nothing proves it is still that "
                                                   "file (a new file may have its number); left alone")
                                        .arg(path, note.target);
        if (found.path.isEmpty()) {
            // Gone, renamed over the target, or no longer the save's own
            // file: the note is dropped, any file stays.
            if (!note.temporary.path.isEmpty() && found.unproven.isEmpty())
                qInfo().noquote() << QStringLiteral("[effects] %1, noted by an interrupted save of %2, is no longer "
                                                    "that save's temporary; left alone")
                                         .arg(note.temporary.path, note.target);
            *dropped << note;
            continue;
        }
        if (::unlink(QFile::encodeName(found.path).constData()) == 0) {
            qInfo().noquote() << QStringLiteral("[effects] removed %1, left by an interrupted save of %2")
                                     .arg(found.path, note.target);
            removed << found.path;
            *dropped << note;
        } else {
            // Kept: tried again at the next clean-up.
            qWarning().noquote() << QStringLiteral("[effects] %1, left by an interrupted save, could not be removed: %2")
                                        .arg(found.path, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    return removed;
}

QStringList settle(const std::function<bool(const Note&)>& concerns, bool withSettings)
{
    std::lock_guard<std::mutex> lock(settleMutex());
    QList<Note> dropped;
    const QList<Note> notes = readNoteFiles();
    QStringList removed = settleNotes(notes, concerns, &dropped);
    for (const Note& note : dropped)
        dropReadNote(note);
    // Notes an earlier version kept in the settings file; a settings object
    // would wait for good at a FIFO there.
    if (withSettings && lumensdk::userSettingsFileUsable()) {
        QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
        const QList<Note> old = readSettingsNotes(settings);
        const bool oldKey = settings.contains(QLatin1String(kOldKey));
        if (!old.isEmpty() || oldKey) {
            QList<Note> oldDropped;
            removed << settleNotes(old, concerns, &oldDropped);
            dropSettingsNotes(settings, old, oldDropped);
        }
    }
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
    FolderFd folder(true);
    if (folder.fd < 0)
        return;
    const QByteArray name = QFile::encodeName(keyOf(temporary) + QLatin1String(kNoteSuffix));
    if (!writeNoteFile(folder.fd, name, QJsonDocument(toJson(absolute(target), temporary)).toJson(QJsonDocument::Compact)))
        qWarning().noquote() << QStringLiteral("[effects] the note of a save of %1 cannot be written: %2")
                                    .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
}

void endSave(const QString& target, const Temporary& temporary)
{
    Q_UNUSED(target);
    if (temporary.path.isEmpty() && temporary.inode == 0)
        return;
    dropNoteFile(keyOf(temporary));
}

QList<Temporary> unfinished(const QString& target)
{
    const QString key = absolute(target);
    QList<Temporary> out;
    for (const Note& note : readNoteFiles()) {
        if (note.target == key)
            out << note.temporary;
    }
    return out;
}

QStringList removeLeftovers(const QString& target)
{
    const QString key = absolute(target);
    return settle([&](const Note& note) { return note.target == key; }, false);
}

QStringList removeLeftoversOfEndedRuns()
{
    // This run's own notes belong to saves still going on in it.
    return settle([](const Note& note) { return !isOwn(note); }, true);
}

bool removeOwn(const Temporary& temporary)
{
    if (temporary.path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(temporary.path);
    if (proveNoted(name, temporary) != Proof::Own) {
        qWarning().noquote() << QStringLiteral("[effects] %1 is no longer the copy made here; left alone").arg(temporary.path);
        return false;
    }
    return ::unlink(name.constData()) == 0;
}

void setBirthReaderForTests(BirthReader reader)
{
    birthReader().store(reader ? reader : &systemBirthOf);
}

qint64 generationOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    int version = 0;
    const bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ioctl(fd, FS_IOC_GETVERSION, &version) == 0;
    ::close(fd);
    return known ? qint64(quint32(version)) : -1;
}

QByteArray digestOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    struct stat st;
    const QByteArray digest = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? digestOfOpen(fd) : QByteArray();
    ::close(fd);
    return digest;
}

} // namespace saveleftovers
