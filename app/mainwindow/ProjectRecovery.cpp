#include "ProjectRecovery.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "FileRescue.h"
#include "LaterCommitQueues.h"
#include "ProcessIdentity.h"
#include "UserSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kGroup = QStringLiteral("Recovery");
const QString kCleanExit = QStringLiteral("CleanExit");
const QString kAutosavePending = QStringLiteral("AutosavePending");
const QString kProjectPath = QStringLiteral("ProjectPath");
const QString kRevision = QStringLiteral("Revision");
const QString kAutosavedAt = QStringLiteral("AutosavedAt");
const QString kProjectSize = QStringLiteral("ProjectSize");
const QString kProjectModified = QStringLiteral("ProjectModifiedNs");
const QString kProjectInode = QStringLiteral("ProjectInode");
const QString kReadInPart = QStringLiteral("ReadInPart");
const QString kLandingPath = QStringLiteral("LandingPath");
const QString kLandingSize = QStringLiteral("LandingSize");
const QString kLandingModified = QStringLiteral("LandingModifiedNs");
const QString kLandingInode = QStringLiteral("LandingInode");
const QString kCopySize = QStringLiteral("CopySize");
const QString kCopyModified = QStringLiteral("CopyModifiedNs");
const QString kCopyInode = QStringLiteral("CopyInode");
const QString kOwnerPid = QStringLiteral("OwnerPid");
const QString kOwnerStarted = QStringLiteral("OwnerStarted");
const QString kOwnerBoot = QStringLiteral("OwnerBoot");

QString bootId()
{
    return QString::fromLatin1(lumensdk::bootId());
}

quint64 processStart(qint64 pid)
{
    return lumensdk::processStartTicks(pid);
}

quint64 ownStart()
{
    static const quint64 start = processStart(qint64(::getpid()));
    return start;
}


// A value as the settings' INI form reads it back as this one string:
// quoted (a comma would make a list), quote and backslash escaped, control
// and non-ASCII characters as \x escapes (and a hex digit right after one
// too, which the reader would take as part of it), a leading @ doubled.
QByteArray iniString(const QString& value)
{
    QByteArray out = "\"";
    if (value.startsWith(QLatin1Char('@')))
        out += '@';
    bool escapeHexDigit = false;
    for (const QChar c : value) {
        const ushort ch = c.unicode();
        const bool hexDigit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
            escapeHexDigit = false;
        } else if (ch < 0x20 || ch >= 0x7F || (escapeHexDigit && hexDigit)) {
            out += "\\x" + QByteArray::number(ch, 16);
            escapeHexDigit = true;
        } else {
            out += char(ch);
            escapeHexDigit = false;
        }
    }
    out += '"';
    return out;
}

// A state file's values of its group, read by this reader of the
// settings' INI form (as iniString and QSettings write them): quoted parts,
// backslash escapes, \x and octal escapes, a doubled leading @. Read afresh
// at every call: Qt's settings reader keeps a file it read while its size
// and time stay the same, so a state rewritten within one clock tick would
// read stale.
class StateFile
{
public:
    // Reads path, opened without blocking and only when it is a regular
    // file of a state file's size; missing or anything else: no values.
    explicit StateFile(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st;
        QByteArray data;
        constexpr qint64 kMostBytes = 1 << 20; // a state file is a few hundred bytes
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMostBytes) {
            m_file = st;
            m_read = true;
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
        // A state saved by an editor that marks UTF-8 starts with a byte
        // order mark: the first group is read all the same.
        if (data.startsWith("\xEF\xBB\xBF"))
            data.remove(0, 3);
        QString group;
        for (const QByteArray& raw : data.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
                continue;
            if (line.startsWith('[')) {
                group = QString::fromUtf8(line.mid(1, line.indexOf(']') - 1));
                continue;
            }
            const int eq = line.indexOf('=');
            if (eq <= 0 || group != kGroup)
                continue;
            const QString key = QString::fromUtf8(line.left(eq).trimmed());
            if (!m_values.contains(key))
                m_values.insert(key, unescaped(line.mid(eq + 1).trimmed()));
        }
    }

    bool exists(const QString& key) const { return m_values.contains(key); }
    QString string(const QString& key) const { return m_values.value(key); }
    bool flag(const QString& key, bool fallback) const
    {
        if (!m_values.contains(key))
            return fallback;
        const QString v = m_values.value(key).trimmed().toLower();
        return v == QLatin1String("true") || v == QLatin1String("1");
    }
    qint64 number(const QString& key, bool* ok = nullptr) const
    {
        return m_values.value(key).trimmed().toLongLong(ok);
    }
    quint64 unsignedNumber(const QString& key, bool* ok = nullptr) const
    {
        return m_values.value(key).trimmed().toULongLong(ok);
    }
    // The copy the state names (kept states always, the recovery state once
    // a kept copy came back).
    ProjectRecovery::FileIdentity copy() const
    {
        ProjectRecovery::FileIdentity copy;
        bool sizeOk = false, modifiedOk = false, inodeOk = false;
        copy.size = number(kCopySize, &sizeOk);
        copy.modifiedNs = number(kCopyModified, &modifiedOk);
        copy.inode = unsignedNumber(kCopyInode, &inodeOk);
        copy.known = sizeOk && modifiedOk && inodeOk;
        return copy;
    }
    // Another copy of the program that wrote this state runs still (same
    // boot, the same process start): what it offers is its own live work.
    bool writtenByAnotherRunningProgram() const
    {
        bool ok = false;
        const qint64 pid = number(kOwnerPid, &ok);
        const quint64 started = unsignedNumber(kOwnerStarted);
        if (!ok || pid <= 0 || started == 0 || string(kOwnerBoot) != bootId())
            return false;
        if (pid == qint64(::getpid()) && started == ownStart())
            return false;
        return processStart(pid) == started;
    }
    // Removes the file read here while it is still that file (the same
    // device, inode, size and change time): never a file put at its name
    // since.
    bool removeIfUnchanged(const QString& path) const
    {
        struct stat st;
        const QByteArray name = QFile::encodeName(path);
        if (!m_read || ::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != m_file.st_dev
            || st.st_ino != m_file.st_ino || st.st_size != m_file.st_size
            || st.st_ctim.tv_sec != m_file.st_ctim.tv_sec || st.st_ctim.tv_nsec != m_file.st_ctim.tv_nsec) {
            qWarning().noquote() << QStringLiteral("[project] %1 changed since it was read; left alone").arg(path);
            return false;
        }
        return ::unlink(name.constData()) == 0;
    }

private:
    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    static QString unescaped(const QByteArray& value)
    {
        QString out;
        QByteArray plain; // raw bytes since the last escape, as UTF-8
        const auto flushPlain = [&] {
            out += QString::fromUtf8(plain);
            plain.clear();
        };
        bool quoted = false;
        for (int i = 0; i < value.size(); ++i) {
            const char c = value.at(i);
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (c != '\\' || i + 1 >= value.size()) {
                plain += c;
                continue;
            }
            const char e = value.at(++i);
            ushort code = 0;
            switch (e) {
            case 'a': code = '\a'; break;
            case 'b': code = '\b'; break;
            case 'f': code = '\f'; break;
            case 'n': code = '\n'; break;
            case 'r': code = '\r'; break;
            case 't': code = '\t'; break;
            case 'v': code = '\v'; break;
            case 'x':
                while (i + 1 < value.size() && hexValue(value.at(i + 1)) >= 0)
                    code = ushort((code << 4) + hexValue(value.at(++i)));
                break;
            default:
                if (e >= '0' && e <= '7') {
                    code = ushort(e - '0');
                    while (i + 1 < value.size() && value.at(i + 1) >= '0' && value.at(i + 1) <= '7')
                        code = ushort((code << 3) + (value.at(++i) - '0'));
                } else {
                    code = uchar(e); // \" \\ \' \? \; \, as themselves
                }
                break;
            }
            flushPlain();
            out += QChar(code);
        }
        flushPlain();
        Q_UNUSED(quoted);
        if (out.startsWith(QLatin1String("@@")))
            out.remove(0, 1);
        return out;
    }

    QHash<QString, QString> m_values;
    struct stat m_file = {};
    bool m_read = false;
};

// The file at path is the one identity describes.
bool isFile(const QString& path, const ProjectRecovery::FileIdentity& identity)
{
    struct stat st;
    return identity.known && !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && qint64(st.st_size) == identity.size && quint64(st.st_ino) == identity.inode
        && qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == identity.modifiedNs;
}
// The state in the settings' INI form, with this run as its writer (what
// tells a later start whether the program that wrote it still runs) and,
// where known, the identity of the copy it offers.
QByteArray stateText(const ProjectRecovery::State& state, const QString& autosavedAt, const QString& landingPath,
                     const ProjectRecovery::FileIdentity& landing,
                     const ProjectRecovery::FileIdentity& copy = ProjectRecovery::FileIdentity())
{
    QByteArray text = "[" + kGroup.toLatin1() + "]\n";
    const auto put = [&text](const QString& key, const QByteArray& value) {
        text += key.toLatin1() + '=' + value + '\n';
    };
    const auto flag = [](bool on) { return on ? QByteArray("true") : QByteArray("false"); };
    put(kCleanExit, flag(state.cleanExit));
    put(kAutosavePending, flag(state.autosavePending));
    put(kProjectPath, iniString(state.projectPath));
    put(kRevision, QByteArray::number(state.revision));
    if (!autosavedAt.isEmpty())
        put(kAutosavedAt, iniString(autosavedAt));
    if (state.projectFile.known) {
        put(kProjectSize, QByteArray::number(state.projectFile.size));
        put(kProjectModified, QByteArray::number(state.projectFile.modifiedNs));
        put(kProjectInode, QByteArray::number(state.projectFile.inode));
    }
    if (state.readInPart)
        put(kReadInPart, flag(true));
    if (landing.known && !landingPath.isEmpty()) {
        put(kLandingPath, iniString(landingPath));
        put(kLandingSize, QByteArray::number(landing.size));
        put(kLandingModified, QByteArray::number(landing.modifiedNs));
        put(kLandingInode, QByteArray::number(landing.inode));
    }
    if (copy.known) {
        put(kCopySize, QByteArray::number(copy.size));
        put(kCopyModified, QByteArray::number(copy.modifiedNs));
        put(kCopyInode, QByteArray::number(copy.inode));
    }
    put(kOwnerPid, QByteArray::number(qint64(::getpid())));
    put(kOwnerStarted, QByteArray::number(ownStart()));
    put(kOwnerBoot, iniString(bootId()));
    return text;
}

// Whole, in one write with one sync (no lock file, no second sync).
bool writeStateFile(const QString& path, const QByteArray& text)
{
    lumensdk::AtomicFileWriter writer(path);
    writer.setSingleSync(true);
    writer.setProgramsOwnFile(true);
    if (!writer.open() || !writer.write(text) || !writer.commit()) {
        qWarning().noquote() << QStringLiteral("[project] cannot write %1: %2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

// The regular file at path (no link followed) is the one identity describes.
bool isOwnFile(const QString& path, const ProjectRecovery::FileIdentity& identity)
{
    struct stat st;
    return identity.known && ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)
        && qint64(st.st_size) == identity.size && quint64(st.st_ino) == identity.inode
        && qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == identity.modifiedNs;
}

bool nameTaken(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Moves from to to, never over anything already at to.
bool moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a second name first, which fails
    // when the name is taken.
    return ::link(a.constData(), b.constData()) == 0 && ::unlink(a.constData()) == 0;
}

constexpr int kMostKeptOffers = 99;

QString keptCopyPath(const QString& folder, int n)
{
    return folder + QStringLiteral("/project-autosave.kept-%1.LW").arg(n);
}

QString keptStatePath(const QString& folder, int n)
{
    return folder + QStringLiteral("/recovery.kept-%1.ini").arg(n);
}

} // namespace

ProjectRecovery::ProjectRecovery(const QString& folder)
    : m_folder(folder.isEmpty() ? lumensdk::userDataRoot() + QStringLiteral("/autosave") : folder)
{
}

QString ProjectRecovery::autosavePath() const
{
    return m_folder + QStringLiteral("/project-autosave.LW");
}

QString ProjectRecovery::iniPath() const
{
    return m_folder + QStringLiteral("/recovery.ini");
}

namespace {

// The project's fields of a state file (the recovery state or a kept one),
// its group already begun.
void readProjectFields(const StateFile& ini, ProjectRecovery::State* state)
{
    state->projectPath = ini.string(kProjectPath);
    state->revision = ini.number(kRevision);
    bool sizeOk = false, modifiedOk = false, inodeOk = false;
    state->projectFile.size = ini.number(kProjectSize, &sizeOk);
    state->projectFile.modifiedNs = ini.number(kProjectModified, &modifiedOk);
    state->projectFile.inode = ini.unsignedNumber(kProjectInode, &inodeOk);
    state->projectFile.known = sizeOk && modifiedOk && inodeOk;
    if (!state->projectFile.known)
        state->projectFile = ProjectRecovery::FileIdentity();
    state->readInPart = ini.flag(kReadInPart, false);
}

} // namespace

ProjectRecovery::Stored ProjectRecovery::readStored() const
{
    // A mark handed to the writers' thread lands before this reads or
    // writes (at once there, where the marks themselves run).
    lumensdk::waitForLaterFileCommits();
    Stored stored;
    State& state = stored.state;
    // A FIFO or a folder at the state file's name (or at the lock file an
    // earlier version wrote under) is no state: it goes aside, so that a
    // later write can put a state there.
    bool usable = true;
    for (const QString& path : {iniPath() + QStringLiteral(".lock"), iniPath()}) {
        QString what;
        QString moveError;
        const QString aside = filerescue::moveAsideIfNotRegular(path, &what, &moveError);
        if (!aside.isEmpty() || !moveError.isEmpty()) {
            usable = false;
            qWarning().noquote() << QStringLiteral("[project] %1 %2; %3")
                                        .arg(path, what,
                                             aside.isEmpty() ? QStringLiteral("cannot be moved aside: ") + moveError
                                                             : QStringLiteral("moved to ") + aside);
        }
    }
    if (!usable || !QFileInfo::exists(iniPath()))
        return stored;
    const StateFile ini(iniPath());
    state.cleanExit = ini.flag(kCleanExit, true);
    state.autosavePending = ini.flag(kAutosavePending, false);
    readProjectFields(ini, &state);
    stored.landingPath = ini.string(kLandingPath);
    bool landingSizeOk = false, landingModifiedOk = false, landingInodeOk = false;
    stored.landing.size = ini.number(kLandingSize, &landingSizeOk);
    stored.landing.modifiedNs = ini.number(kLandingModified, &landingModifiedOk);
    stored.landing.inode = ini.unsignedNumber(kLandingInode, &landingInodeOk);
    stored.landing.known = !stored.landingPath.isEmpty() && landingSizeOk && landingModifiedOk && landingInodeOk;
    return stored;
}

ProjectRecovery::State ProjectRecovery::read() const
{
    Stored stored = readStored();
    State& state = stored.state;
    // The save handed over after the copy landed: its file is newer than
    // the copy, which is no longer pending.
    if (state.autosavePending && stored.landing.known && isFile(stored.landingPath, stored.landing)
        && QFileInfo(stored.landingPath).absoluteFilePath() == QFileInfo(state.projectPath).absoluteFilePath()) {
        state.autosavePending = false;
        state.projectFile = stored.landing;
        state.readInPart = false;
    }
    const QFileInfo copy(autosavePath());
    if (copy.isFile())
        state.copyTime = copy.lastModified();
    const QFileInfo file(state.projectPath);
    if (!state.projectPath.isEmpty() && file.isFile())
        state.fileTime = file.lastModified();
    return state;
}



bool ProjectRecovery::shouldOfferRecovery() const
{
    const State state = read();
    if (state.cleanExit || !state.autosavePending || !QFileInfo(autosavePath()).isFile())
        return false;
    const StateFile stored(iniPath());
    // Another copy of the program on this data folder (a runtime folder of
    // its own) runs still: its copy is its live work, not a crash's.
    if (stored.writtenByAnotherRunningProgram())
        return false;
    // A copy brought back is offered only while it is that copy.
    const FileIdentity copy = stored.copy();
    return !copy.known || isOwnFile(autosavePath(), copy);
}

bool ProjectRecovery::write(const State& state)
{
    return write(state, QString(), FileIdentity(), false);
}

bool ProjectRecovery::write(const State& state, const QString& landingPath, const FileIdentity& landing,
                            bool newCopy)
{
    lumensdk::waitForLaterFileCommits();
    if (!newCopy && QFileInfo(iniPath()).isFile()) {
        const Stored before = readStored();
        const auto same = [](const FileIdentity& a, const FileIdentity& b) {
            return a.known == b.known
                && (!a.known || (a.size == b.size && a.modifiedNs == b.modifiedNs && a.inode == b.inode));
        };
        const bool landingKnown = landing.known && !landingPath.isEmpty();
        if (before.state.cleanExit == state.cleanExit && before.state.autosavePending == state.autosavePending
            && before.state.projectPath == state.projectPath && before.state.revision == state.revision
            && same(before.state.projectFile, state.projectFile) && before.state.readInPart == state.readInPart
            && before.landing.known == landingKnown
            && (!landingKnown || (before.landingPath == landingPath && same(before.landing, landing))))
            return true;
    }
    if (!QDir().mkpath(m_folder)) {
        qWarning().noquote() << QStringLiteral("[project] cannot create %1").arg(m_folder);
        return false;
    }
    // The settings' INI form, whole, in one write with one sync (no lock
    // file, no second sync): what a save with a pending copy adds to the
    // disk's work is one sync.
    QString autosavedAt;
    if (newCopy) {
        autosavedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    } else if (QFileInfo(iniPath()).isFile()) {
        autosavedAt = StateFile(iniPath()).string(kAutosavedAt);
    }
    // The copy a kept offer brought back stays named until a new one is made.
    const FileIdentity copy = newCopy ? FileIdentity() : StateFile(iniPath()).copy();
    const QByteArray text = stateText(state, autosavedAt, landingPath, landing, copy);
    return writeStateFile(iniPath(), text);
}

bool ProjectRecovery::markRunning(const QString& projectPath)
{
    // Another copy of the program on this data folder runs still (its lock
    // could not keep this start out): its state, and the crash copy it may
    // name, stay as they are.
    if (StateFile(iniPath()).writtenByAnotherRunningProgram()) {
        qWarning().noquote() << QStringLiteral("[project] %1 belongs to another running copy of the program; left as it is")
                                    .arg(iniPath());
        return false;
    }
    State state = read();
    state.cleanExit = false;
    // A pending copy stays pending until the start-up has offered it, so a
    // crash before that still offers it next time, as the project it was
    // made from.
    if (!state.autosavePending)
        state.projectPath = projectPath;
    return write(state);
}

bool ProjectRecovery::markAutosaved(const QString& projectPath, qint64 revision, const FileIdentity& projectFile,
                                    bool readInPart)
{
    State state = read();
    state.cleanExit = false;
    state.autosavePending = true;
    state.projectPath = projectPath;
    state.revision = revision;
    state.projectFile = projectFile;
    state.readInPart = readInPart;
    return write(state, QString(), FileIdentity(), true);
}

bool ProjectRecovery::markAutosaved(const QString& projectPath, qint64 revision)
{
    return markAutosaved(projectPath, revision, FileIdentity());
}

bool ProjectRecovery::markSaved(const QString& projectPath)
{
    State state = read();
    state.cleanExit = false;
    state.autosavePending = false;
    state.projectPath = projectPath;
    state.readInPart = false;
    return write(state);
}

bool ProjectRecovery::markSaving(const QString& projectPath, const FileIdentity& landing)
{
    State state = read();
    if (!state.autosavePending || !landing.known)
        return true; // nothing a kill after the rename could offer wrongly
    // The copy is of the project saved now, wherever it is saved.
    state.projectPath = QFileInfo(projectPath).absoluteFilePath();
    return write(state, state.projectPath, landing, false);
}

bool ProjectRecovery::markCleanExit()
{
    State state = read();
    state.cleanExit = true;
    return write(state);
}

bool ProjectRecovery::keepOffer()
{
    if (!shouldOfferRecovery())
        return false;
    State state = read();
    struct stat st;
    if (::lstat(QFile::encodeName(autosavePath()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    FileIdentity copy;
    copy.known = true;
    copy.size = qint64(st.st_size);
    copy.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    copy.inode = quint64(st.st_ino);
    int n = 1;
    while (n <= kMostKeptOffers && (nameTaken(keptCopyPath(m_folder, n)) || nameTaken(keptStatePath(m_folder, n))))
        ++n;
    if (n > kMostKeptOffers) {
        qWarning().noquote() << QStringLiteral("[project] %1 holds %2 kept copies; no more are kept")
                                    .arg(m_folder)
                                    .arg(kMostKeptOffers);
        return false;
    }
    const QString autosavedAt = StateFile(iniPath()).string(kAutosavedAt);
    // The state first, naming the copy it goes with: a run killed before
    // the move still offers the copy in place, and a kept state whose copy
    // never moved is dropped at the next start.
    state.cleanExit = false;
    state.autosavePending = true;
    const QByteArray text = stateText(state, autosavedAt, QString(), FileIdentity(), copy);
    const QString keptState = keptStatePath(m_folder, n);
    if (!writeStateFile(keptState, text))
        return false;
    if (!moveNoReplace(autosavePath(), keptCopyPath(m_folder, n))) {
        qWarning().noquote() << QStringLiteral("[project] cannot move %1 aside: %2")
                                    .arg(autosavePath(), QString::fromLocal8Bit(std::strerror(errno)));
        StateFile(keptState).removeIfUnchanged(keptState);
        return false;
    }
    qInfo().noquote() << QStringLiteral("[project] the autosaved copy is kept as %1 for a later start")
                             .arg(keptCopyPath(m_folder, n));
    return true;
}

void ProjectRecovery::restoreKeptOffer()
{
    if (shouldOfferRecovery())
        return; // the last run's own copy comes first
    // Another copy of the program on this data folder runs still: the copy
    // in place may be its live work, never replaced from here.
    if (StateFile(iniPath()).writtenByAnotherRunningProgram())
        return;
    struct Kept
    {
        int n = 0;
        State state;
        QString autosavedAt;
        FileIdentity copy;
        std::shared_ptr<StateFile> file; // as read: removed only while unchanged
    };
    QList<Kept> kept;
    for (int n = 1; n <= kMostKeptOffers; ++n) {
        const QString keptState = keptStatePath(m_folder, n);
        struct stat st;
        if (::lstat(QFile::encodeName(keptState).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        auto file = std::make_shared<StateFile>(keptState);
        const StateFile& ini = *file;
        Kept k;
        k.file = file;
        k.n = n;
        k.state.cleanExit = false;
        k.state.autosavePending = true;
        readProjectFields(ini, &k.state);
        k.autosavedAt = ini.string(kAutosavedAt);
        k.copy = ini.copy();
        // A kept state whose copy is not at its kept name: the run that
        // kept it ended before the move (its copy was offered in place, and
        // maybe declined), or the copy was replaced or taken away. Never
        // offered from here.
        if (!isOwnFile(keptCopyPath(m_folder, n), k.copy)) {
            qWarning().noquote() << QStringLiteral("[project] %1 names a copy that is not at %2; dropped")
                                        .arg(keptState, keptCopyPath(m_folder, n));
            ini.removeIfUnchanged(keptState);
            continue;
        }
        kept << k;
    }
    if (kept.isEmpty())
        return;
    // The newest kept copy first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.copy.modifiedNs > b.copy.modifiedNs; });
    const Kept& newest = kept.first();
    // What is in place is no offer (checked above: not pending, no running
    // program's): the ended runs' own copy, answered or from a clean end.
    // The state first, naming the copy: a run killed before the move offers
    // nothing (no copy in place matches) and tries again; one killed after
    // it offers the copy, and the kept state, its copy gone from the kept
    // name, is dropped at the next start.
    if (!writeStateFile(iniPath(), stateText(newest.state, newest.autosavedAt, QString(), FileIdentity(), newest.copy)))
        return;
    const QString keptCopy = keptCopyPath(m_folder, newest.n);
    if (::rename(QFile::encodeName(keptCopy).constData(), QFile::encodeName(autosavePath()).constData()) != 0) {
        qWarning().noquote() << QStringLiteral("[project] cannot move %1 back: %2")
                                    .arg(keptCopy, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    newest.file->removeIfUnchanged(keptStatePath(m_folder, newest.n));
    qInfo().noquote() << QStringLiteral("[project] the autosaved copy kept at an earlier start is offered again");
}

AutosaveScheduler::AutosaveScheduler(std::function<bool()> writer, QObject* parent)
    : QObject(parent)
    , m_writer(std::move(writer))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(configuredDelayMs());
    connect(&m_timer, &QTimer::timeout, this, &AutosaveScheduler::fire);
}

int AutosaveScheduler::configuredDelayMs()
{
    const int ms = lumensdk::userSetting(QStringLiteral("autosave/delayMs"), 10000).toInt();
    return qMax(200, ms);
}

void AutosaveScheduler::setDelayMs(int ms)
{
    m_timer.setInterval(qMax(0, ms));
}

void AutosaveScheduler::schedule()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void AutosaveScheduler::cancel()
{
    m_timer.stop();
}

bool AutosaveScheduler::flush()
{
    if (!m_timer.isActive())
        return true;
    m_timer.stop();
    const bool ok = m_writer ? m_writer() : false;
    emit autosaved(ok);
    return ok;
}

void AutosaveScheduler::fire()
{
    if (m_laterWriter) {
        QPointer<AutosaveScheduler> self(this);
        m_laterWriter([self](bool ok) {
            if (self)
                emit self->autosaved(ok);
        });
        return;
    }
    const bool ok = m_writer ? m_writer() : false;
    emit autosaved(ok);
}
