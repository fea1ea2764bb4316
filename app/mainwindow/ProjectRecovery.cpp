#include "ProjectRecovery.h"

#include "AtomicFileWriter.h"
#include "DataRoot.h"
#include "FileRescue.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>

#include <sys/stat.h>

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

// The file at path is the one identity describes.
bool isFile(const QString& path, const ProjectRecovery::FileIdentity& identity)
{
    struct stat st;
    return identity.known && !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0
        && qint64(st.st_size) == identity.size && quint64(st.st_ino) == identity.inode
        && qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec == identity.modifiedNs;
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

ProjectRecovery::Stored ProjectRecovery::readStored() const
{
    // A mark handed to the writers' thread lands before this reads or
    // writes (at once there, where the marks themselves run).
    lumensdk::waitForLaterCommits();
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
    state.projectPath = ini.value(kProjectPath).toString();
    state.revision = ini.value(kRevision, 0).toLongLong();
    bool sizeOk = false, modifiedOk = false, inodeOk = false;
    state.projectFile.size = ini.value(kProjectSize).toLongLong(&sizeOk);
    state.projectFile.modifiedNs = ini.value(kProjectModified).toLongLong(&modifiedOk);
    state.projectFile.inode = ini.value(kProjectInode).toULongLong(&inodeOk);
    state.projectFile.known = sizeOk && modifiedOk && inodeOk;
    state.readInPart = ini.value(kReadInPart, false).toBool();
    if (!state.projectFile.known)
        state.projectFile = FileIdentity();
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
    lumensdk::waitForLaterCommits();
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
    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.beginGroup(kGroup);
    ini.setValue(kCleanExit, state.cleanExit);
    ini.setValue(kAutosavePending, state.autosavePending);
    ini.setValue(kProjectPath, state.projectPath);
    ini.setValue(kRevision, state.revision);
    if (newCopy)
        ini.setValue(kAutosavedAt, QDateTime::currentDateTime().toString(Qt::ISODate));
    if (state.projectFile.known) {
        ini.setValue(kProjectSize, state.projectFile.size);
        ini.setValue(kProjectModified, state.projectFile.modifiedNs);
        ini.setValue(kProjectInode, state.projectFile.inode);
    } else {
        ini.remove(kProjectSize);
        ini.remove(kProjectModified);
        ini.remove(kProjectInode);
    }
    if (state.readInPart)
        ini.setValue(kReadInPart, true);
    else
        ini.remove(kReadInPart);
    if (landing.known && !landingPath.isEmpty()) {
        ini.setValue(kLandingPath, landingPath);
        ini.setValue(kLandingSize, landing.size);
        ini.setValue(kLandingModified, landing.modifiedNs);
        ini.setValue(kLandingInode, landing.inode);
    } else {
        ini.remove(kLandingPath);
        ini.remove(kLandingSize);
        ini.remove(kLandingModified);
        ini.remove(kLandingInode);
    }
    ini.endGroup();
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        qWarning().noquote() << QStringLiteral("[project] cannot write %1").arg(iniPath());
        return false;
    }
    return true;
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
    const int ms = QSettings().value(QStringLiteral("autosave/delayMs"), 10000).toInt();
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
