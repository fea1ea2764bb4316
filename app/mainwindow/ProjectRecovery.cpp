#include "ProjectRecovery.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "FileRescue.h"
#include "LaterCommitQueues.h"
#include "UserSettings.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// The file at path is the one identity describes.
bool isFile(const QString& path, const ProjectRecovery::FileIdentity& identity)
{
    struct stat st;
    return identity.known && !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && qint64(st.st_size) == identity.size && quint64(st.st_ino) == identity.inode
        && qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == identity.modifiedNs;
}
// The state in the settings' INI form.
QByteArray stateText(const ProjectRecovery::State& state, const QString& autosavedAt, const QString& landingPath,
                     const ProjectRecovery::FileIdentity& landing)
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
    return text;
}

// Whole, in one write with one sync (no lock file, no second sync).
bool writeStateFile(const QString& path, const QByteArray& text)
{
    lumensdk::AtomicFileWriter writer(path);
    writer.setSingleSync(true);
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

const QString kCopySize = QStringLiteral("CopySize");
const QString kCopyModified = QStringLiteral("CopyModifiedNs");
const QString kCopyInode = QStringLiteral("CopyInode");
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
void readProjectFields(QSettings& ini, ProjectRecovery::State* state)
{
    state->projectPath = ini.value(kProjectPath).toString();
    state->revision = ini.value(kRevision, 0).toLongLong();
    bool sizeOk = false, modifiedOk = false, inodeOk = false;
    state->projectFile.size = ini.value(kProjectSize).toLongLong(&sizeOk);
    state->projectFile.modifiedNs = ini.value(kProjectModified).toLongLong(&modifiedOk);
    state->projectFile.inode = ini.value(kProjectInode).toULongLong(&inodeOk);
    state->projectFile.known = sizeOk && modifiedOk && inodeOk;
    if (!state->projectFile.known)
        state->projectFile = ProjectRecovery::FileIdentity();
    state->readInPart = ini.value(kReadInPart, false).toBool();
}

} // namespace

ProjectRecovery::Stored ProjectRecovery::readStored() const
{
    // A mark handed to the writers' thread lands before this reads or
    // writes (at once there, where the marks themselves run).
    lumensdk::waitForLaterFileCommits();
    Stored stored;
    State& state = stored.state;
    // QSettings opens the file, and the lock file it writes under, as they
    // stand: a FIFO would stop the start for good. Whatever is no regular
    // file goes aside; a state file that does counts as no state.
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
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.beginGroup(kGroup);
    state.cleanExit = ini.value(kCleanExit, true).toBool();
    state.autosavePending = ini.value(kAutosavePending, false).toBool();
    readProjectFields(ini, &state);
    stored.landingPath = ini.value(kLandingPath).toString();
    bool landingSizeOk = false, landingModifiedOk = false, landingInodeOk = false;
    stored.landing.size = ini.value(kLandingSize).toLongLong(&landingSizeOk);
    stored.landing.modifiedNs = ini.value(kLandingModified).toLongLong(&landingModifiedOk);
    stored.landing.inode = ini.value(kLandingInode).toULongLong(&landingInodeOk);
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
    return !state.cleanExit && state.autosavePending && QFileInfo(autosavePath()).isFile();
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
        QSettings before(iniPath(), QSettings::IniFormat);
        autosavedAt = before.value(kGroup + QLatin1Char('/') + kAutosavedAt).toString();
    }
    const QByteArray text = stateText(state, autosavedAt, landingPath, landing);
    return writeStateFile(iniPath(), text);
}

bool ProjectRecovery::markRunning(const QString& projectPath)
{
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
    const QString autosavedAt =
        QSettings(iniPath(), QSettings::IniFormat).value(kGroup + QLatin1Char('/') + kAutosavedAt).toString();
    // The state first, naming the copy it goes with: a run killed before
    // the move still offers the copy in place, and a kept state whose copy
    // never moved is dropped at the next start.
    state.cleanExit = false;
    state.autosavePending = true;
    QByteArray text = stateText(state, autosavedAt, QString(), FileIdentity());
    text += kCopySize.toLatin1() + '=' + QByteArray::number(copy.size) + '\n';
    text += kCopyModified.toLatin1() + '=' + QByteArray::number(copy.modifiedNs) + '\n';
    text += kCopyInode.toLatin1() + '=' + QByteArray::number(copy.inode) + '\n';
    const QString keptState = keptStatePath(m_folder, n);
    if (!writeStateFile(keptState, text))
        return false;
    if (!moveNoReplace(autosavePath(), keptCopyPath(m_folder, n))) {
        qWarning().noquote() << QStringLiteral("[project] cannot move %1 aside: %2")
                                    .arg(autosavePath(), QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(QFile::encodeName(keptState).constData());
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
    for (int n = 1; n <= kMostKeptOffers; ++n) {
        const QString keptState = keptStatePath(m_folder, n);
        struct stat st;
        if (::lstat(QFile::encodeName(keptState).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        State state;
        QString autosavedAt;
        FileIdentity copy;
        {
            QSettings ini(keptState, QSettings::IniFormat);
            ini.beginGroup(kGroup);
            state.cleanExit = false;
            state.autosavePending = true;
            readProjectFields(ini, &state);
            bool sizeOk = false, modifiedOk = false, inodeOk = false;
            autosavedAt = ini.value(kAutosavedAt).toString();
            copy.size = ini.value(kCopySize).toLongLong(&sizeOk);
            copy.modifiedNs = ini.value(kCopyModified).toLongLong(&modifiedOk);
            copy.inode = ini.value(kCopyInode).toULongLong(&inodeOk);
            copy.known = sizeOk && modifiedOk && inodeOk;
        }
        // The copy back in place (a run killed after this move and before
        // the state below finds it there).
        const QString keptCopy = keptCopyPath(m_folder, n);
        if (isOwnFile(keptCopy, copy)
            && ::rename(QFile::encodeName(keptCopy).constData(), QFile::encodeName(autosavePath()).constData()) != 0) {
            qWarning().noquote() << QStringLiteral("[project] cannot move %1 back: %2")
                                        .arg(keptCopy, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (!isOwnFile(autosavePath(), copy)) {
            qWarning().noquote() << QStringLiteral("[project] %1 names a copy that is no longer there; dropped").arg(keptState);
            ::unlink(QFile::encodeName(keptState).constData());
            continue;
        }
        if (!writeStateFile(iniPath(), stateText(state, autosavedAt, QString(), FileIdentity())))
            return;
        ::unlink(QFile::encodeName(keptState).constData());
        qInfo().noquote() << QStringLiteral("[project] the autosaved copy kept at an earlier start is offered again");
        return;
    }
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
