#include "UpgradeRun.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileRescue.h"
#include "UpgradeFailureNote.h"
#include "UpgradeFileOps.h"
#include "UpgradeJournal.h"
#include "UpgradeLock.h"
#include "UpgradeStaging.h"
#include "UpdateUnderway.h"

namespace upgrade_run {


int intArgument(const QStringList& arguments, int position)
{
    bool ok = false;
    const int value = arguments.value(position - 1).toInt(&ok, 10);
    return ok ? value : 0;
}

bool isRealFolder(const QString& path, struct stat* st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0 && S_ISDIR(st->st_mode);
}

// A new file of its own beside path ("<path>.<token>.upgrade-part", created
// exclusively: nothing at any name is opened) holding data, renamed over
// path: whatever was at path (a link, a hard link to someone's file, a
// FIFO) only loses the name. A kill before the rename leaves data whole
// under the token's name (where the file system can name a file once
// written), which tells a later run it is a run's own. Returns the open
// file, or -1 with errno set.
int createFresh(const QString& path, const QString& token, const QByteArray& data, struct stat* st)
{
    const QString part = path + QLatin1Char('.') + token + QStringLiteral(".upgrade-part");
    const QByteArray name = QFile::encodeName(part);
    const int fd = upgradeCreateWhole(part, data, false);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        const int e = errno;
        ::unlink(name.constData());
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Whether a folder holds at least one file or link anywhere below it.
bool holdsFiles(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    return it.hasNext();
}

class Run
{
public:
    Run(const UpgradeArguments& args, const UpgradeOptions& options, UpgradeFileOps& files)
        : m_args(args)
        , m_options(options)
        , m_files(files)
        , m_backupDir(upgradeBackupFolder(args.targetDir))
        , m_token(upgradeNewRunToken())
    {
    }

    // The exit code, or kRestartNow once every step is done: the caller
    // gives up the lock and then calls restart().
    static constexpr int kRestartNow = -1;
    int exec();
    int restart();
    // After a failure: why (the "upgrade failed" line is the caller's, so
    // that it comes last), and whether the program may be started again
    // (not while it still runs).
    QString failure() const { return m_failure.text(); }
    UpgradeReason failureReason() const { return m_failure; }
    bool parentEnded() const { return m_parentEnded; }
    // Checked once the main program has ended: the lock cannot be had.
    void refuseAfterWait(const QString& reason) { m_lockRefusal = upgradeReason("lock-refused", {reason}); }

private:
    void log(const QString& message) { appendUpgradeLog(m_args.targetDir, message); }
    int failed(const UpgradeReason& reason)
    {
        m_failure = reason;
        return UpgradeFailed;
    }
    bool waitForParent();
    bool keepEarlierBackup(UpgradeReason* reason);
    struct PlannedFile
    {
        QString source;
        QString target;
        QString temporary;
    };
    bool copyAll();
    bool makeFolder(const QString& folder);
    bool writeOne(const QString& relative);
    bool writeJournal();
    bool switchOne(const UpgradeSwitchEntry& entry, const PlannedFile& planned);
    void removeTemporaries(int from);
    bool openPartsRecord();
    void recordPart(const QString& path, quint64 device, quint64 inode);
    void recordLine(const QByteArray& line, const QString& path);
    void dropPartsRecord();
    void markStaging();
    void rollBack();
    void removeOwnBackup(const QString& folder);

    const UpgradeArguments& m_args;
    const UpgradeOptions& m_options;
    UpgradeFileOps& m_files;
    const QString m_backupDir;
    // In the name of every new copy: nothing an earlier run left at any
    // name stands in this run's way.
    const QString m_token;
    int m_replaced = 0;
    int m_created = 0;
    QStringList m_staged;           // the staged files, relative
    QVector<PlannedFile> m_planned; // written, in order, not yet switched
    UpgradeSwitchJournal m_journal;
    bool m_journalWritten = false;
    QSet<QString> m_madeFolders;
    QSet<QString> m_insideFolders; // target folders found inside the program folder
    UpgradePathCache m_paths;
    QString m_realTarget;          // the program folder, links resolved
    QString m_realStaging;         // the staging folder, links resolved
    UpgradeReason m_upgradeError;
    UpgradeReason m_failure;
    UpgradeReason m_lockRefusal;
    bool m_parentEnded = false;
    QHash<QString, QByteArray> m_digests; // the checked digests, when listed
    int m_partsFd = -1;            // the record of new copies, until the journal
    // The backup folder this run made, by identity (0: none).
    quint64 m_backupDevice = 0;
    quint64 m_backupInode = 0;
};

bool Run::waitForParent()
{
    const qint64 ownParent = m_options.ownParentPid >= 0 ? m_options.ownParentPid : qint64(::getppid());
    const qint64 parent = chooseParentPid(m_args.parentPid, ownParent);
    const int bound = m_options.parentWaitMs;
    log(QStringLiteral("waiting for parent process %1 to exit (at most %2 ms)").arg(parent).arg(bound));
    if (parent == 0)
        return true;
    const ParentWaitResult result = m_options.waitForParent ? m_options.waitForParent(parent, bound)
                                                            : waitForProcessExit(parent, bound);
    if (result.ended)
        return true;
    log(QStringLiteral("waiting for parent process %1 failed: %2").arg(parent).arg(result.error));
    return false;
}

bool Run::keepEarlierBackup(UpgradeReason* reason)
{
    // A backup left by an earlier run may hold the only copies of files its
    // rollback could not restore: it is moved aside, never deleted. A link
    // in its place is no backup: it is removed as a link below.
    // One that cannot be removed (another file system or a bind mount
    // below it) is not this run's to use or to empty: it is moved aside too.
    struct stat st;
    if (isRealFolder(m_backupDir, &st) && (holdsFiles(m_backupDir) || !m_files.removeTree(m_backupDir))) {
        const QString stamp = m_options.backupStamp ? m_options.backupStamp()
                                                    : QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString kept = m_args.targetDir + QStringLiteral("/Upgrade/.backup-") + stamp;
        for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
            kept = m_args.targetDir + QStringLiteral("/Upgrade/.backup-%1-%2").arg(stamp).arg(n);
        if (!m_files.moveFolder(m_backupDir, kept)) {
            *reason = upgradeReason("keep-backup-failed", {m_backupDir});
            return false;
        }
        log(QStringLiteral("kept the backup of an earlier run as %1").arg(kept));
    }
    // Only empty folders remain here now. A backup folder that cannot be
    // made fails the run only when a file needs backing up, at that file.
    m_files.removeTree(m_backupDir);
    if (m_files.makePath(m_backupDir) && isRealFolder(m_backupDir, &st)) {
        m_backupDevice = quint64(st.st_dev);
        m_backupInode = quint64(st.st_ino);
    }
    return true;
}

void Run::removeOwnBackup(const QString& folder)
{
    struct stat st;
    if (m_backupInode != 0 && isRealFolder(folder, &st) && quint64(st.st_dev) == m_backupDevice
        && quint64(st.st_ino) == m_backupInode)
        m_files.removeTree(folder);
}

bool Run::makeFolder(const QString& folder)
{
    // Many files share a folder: each is made (and checked) once per run.
    if (m_madeFolders.contains(folder))
        return true;
    if (!m_files.makePath(folder))
        return false;
    m_madeFolders.insert(folder);
    return true;
}

bool Run::writeOne(const QString& relative)
{
    const QString source = m_args.rawDir + QLatin1Char('/') + relative;
    const QString target = m_args.targetDir + QLatin1Char('/') + relative;
    const QString parent = QFileInfo(target).path();
    // A folder on the way that is a link out of the program folder would
    // carry the copy, the backup and any later recovery out of it.
    if (!m_insideFolders.contains(parent)) {
        if (m_realTarget.isEmpty())
            m_realTarget = upgradeRealFolder(m_args.targetDir);
        if (!upgradePathStaysInside(m_realTarget, target, &m_paths)
            || !upgradePathStaysInside(m_realTarget, m_backupDir + QLatin1Char('/') + relative, &m_paths)) {
            m_upgradeError = upgradeReason("folder-leads-out", {source, target});
            return false;
        }
        m_insideFolders.insert(parent);
    }
    if (!makeFolder(parent)) {
        m_upgradeError = upgradeReason("create-folder-failed", {parent});
        return false;
    }
    // The new content is written whole beside the target first, so that an
    // interrupted run leaves each target wholly old or wholly new.
    PlannedFile planned{source, target, upgradeTemporaryFor(target, m_token)};
    // Its name is on record before it exists: cut short between making it
    // and recording its identity, the next start still knows it.
    recordLine("intent " + QUrl::toPercentEncoding(planned.temporary.mid(m_args.targetDir.size() + 1)) + '\n',
               planned.temporary);
    if (!m_files.writeCopy(source, planned.temporary)) {
        m_upgradeError = upgradeReason("copy-failed", {source, target, m_files.lastReason()});
        return false;
    }
    m_planned.append(planned);
    // What was copied is what was checked: a staged file changed, or a
    // folder swapped, after the check is refused here, before any switch.
    if (!m_digests.isEmpty()) {
        QString readError;
        const QByteArray copied = upgradeFileSha256(planned.temporary, &readError);
        if (copied != m_digests.value(relative)) {
            m_upgradeError = upgradeReason("staged-changed", {relative, readError.isEmpty() ? QString()
                                                                              : QStringLiteral(" (%1)").arg(readError)});
            return false;
        }
    }
    return true;
}

bool Run::openPartsRecord()
{
    // Each new copy is recorded by identity as soon as it exists, so that a
    // run cut short before its journal leaves nothing behind that the next
    // start cannot tell for its own.
    const QString path = upgradePartsPath(m_args.targetDir);
    if (!makeFolder(QFileInfo(path).path())) {
        m_upgradeError = upgradeReason("create-folder-failed", {QFileInfo(path).path()});
        return false;
    }
    // A new file, renamed into place with its first lines: the run's token,
    // where the copies come from (a copy left without its identity is
    // removed only when it is a part of its staged file) and since when
    // (made before then, it is no copy of this run's).
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const QByteArray first = "revudazede upgrade parts 1\nrun " + m_token.toLatin1() + "\nstaging "
        + QUrl::toPercentEncoding(m_realStaging) + "\nsince " + QByteArray::number(qint64(now.tv_sec)) + ' '
        + QByteArray::number(qint64(now.tv_nsec)) + '\n';
    struct stat st;
    m_partsFd = createFresh(path, m_token, first, &st);
    if (m_partsFd < 0) {
        m_upgradeError = upgradeReason("parts-record-failed", {path, QString::fromLocal8Bit(std::strerror(errno))});
        return false;
    }
    m_files.onCopyCreated = [this](const QString& path, quint64 device, quint64 inode) {
        recordPart(path, device, inode);
    };
    m_files.onCopyWritten = [this](const QString& path, const UpgradeFileOps::MadeFile& m) {
        recordLine("copied " + QByteArray::number(m.device) + ' ' + QByteArray::number(m.inode) + ' '
                       + QByteArray::number(m.size) + ' ' + QByteArray::number(m.mtimeSec) + ' '
                       + QByteArray::number(m.mtimeNsec) + ' ' + QByteArray::number(m.ctimeSec) + ' '
                       + QByteArray::number(m.ctimeNsec) + ' '
                       + QUrl::toPercentEncoding(path.mid(m_args.targetDir.size() + 1)) + '\n',
                   path);
    };
    return true;
}

void Run::recordPart(const QString& path, quint64 device, quint64 inode)
{
    // The new copies and the journal's own new file, until it is in place.
    const QString relative = path.mid(m_args.targetDir.size() + 1);
    recordLine("part " + QByteArray::number(device) + ' ' + QByteArray::number(inode) + ' '
                   + QUrl::toPercentEncoding(relative) + '\n',
               path);
}

void Run::recordLine(const QByteArray& line, const QString& path)
{
    if (m_partsFd >= 0 && ::write(m_partsFd, line.constData(), size_t(line.size())) != line.size())
        log(QStringLiteral("cannot record the new copy %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

void Run::dropPartsRecord()
{
    m_files.onCopyCreated = nullptr;
    m_files.onCopyWritten = nullptr;
    if (m_partsFd < 0)
        return;
    ::close(m_partsFd);
    m_partsFd = -1;
    m_files.removeFile(upgradePartsPath(m_args.targetDir));
}

void Run::markStaging()
{
    // The staging folder is removed by a later start only when it holds
    // this marker, which the journal names by identity: a journal naming
    // any other folder removes nothing.
    const QString marker = upgradeStagingMarkerPath(m_args.rawDir);
    const QString folder = QFileInfo(marker).path();
    struct stat st;
    // Never through a link: the staging folder and its "Upgrade" are folders.
    if (::lstat(QFile::encodeName(m_args.rawDir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)
        || (::lstat(QFile::encodeName(folder).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        || !QDir().mkpath(folder) || ::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // A new file of its own: something at the marker's name is replaced,
    // never opened or truncated.
    const int fd = createFresh(marker, m_token, QByteArray(), &st);
    if (fd < 0)
        return;
    ::close(fd);
    m_journal.markerDevice = quint64(st.st_dev);
    m_journal.markerInode = quint64(st.st_ino);
}

bool Run::writeJournal()
{
    // Resolved: the journal names the folder itself, never a path through a
    // link, and a start compares it with its own staging folder resolved.
    m_journal.stagingFolder = m_realStaging;
    markStaging();
    m_journal.backupDevice = m_backupDevice;
    m_journal.backupInode = m_backupInode;
    m_journal.runToken = m_token;
    for (const PlannedFile& planned : qAsConst(m_planned)) {
        UpgradeSwitchEntry entry;
        entry.relative = planned.target.mid(m_args.targetDir.size() + 1);
        const QFileInfo targetInfo(planned.target);
        entry.existed = targetInfo.exists() || targetInfo.isSymLink();
        if (!upgradeFileIdentity(planned.temporary, &entry.device, &entry.inode, &entry.size)) {
            m_upgradeError = upgradeReason("journal-file-gone", {planned.temporary});
            return false;
        }
        m_journal.entries.append(entry);
    }
    const QString path = upgradeJournalPath(m_args.targetDir);
    QByteArray text;
    if (!encodeUpgradeJournal(m_journal, &text)) {
        m_upgradeError = upgradeReason("journal-too-large", {QString::number(kUpgradeJournalMaxEntries),
                                                             QString::number(kUpgradeJournalMaxNameLength),
                                                             QString::number(kUpgradeJournalMaxDepth)});
        return false;
    }
    if (!makeFolder(QFileInfo(path).path()) || !m_files.writeDurably(path, text)) {
        m_upgradeError = upgradeReason("journal-write-failed", {m_files.lastError()});
        return false;
    }
    m_journalWritten = true;
    // The journal names every copy now.
    dropPartsRecord();
    return true;
}

bool Run::switchOne(const UpgradeSwitchEntry& entry, const PlannedFile& planned)
{
    switch (switchUpgradeEntry(m_args.targetDir, m_token, entry, m_files, &m_madeFolders)) {
    case UpgradeSwitchStep::BackupFailed:
        m_upgradeError = upgradeReason("backup-failed", {planned.target, m_files.lastReason()});
        return false;
    case UpgradeSwitchStep::ReplaceFailed:
        m_upgradeError = upgradeReason("copy-failed", {planned.source, planned.target, m_files.lastReason()});
        return false;
    case UpgradeSwitchStep::Done:
        break;
    }
    ++(entry.existed ? m_replaced : m_created);
    return true;
}

void Run::removeTemporaries(int from)
{
    for (int i = from; i < m_planned.size(); ++i)
        m_files.removeFile(m_planned.at(i).temporary);
}

bool Run::copyAll()
{
    // First every new file is written beside its target, then one flush of
    // the file system makes all of them durable at once, and only then do
    // the names switch, file by file with its backup. A flush per file
    // would cost a disk round trip each; without any, a crash shortly after
    // the switch could leave a program file that names unwritten blocks.
    const QStringList& staged = m_staged;
    if (staged.isEmpty())
        return true;
    auto abandon = [this] {
        removeTemporaries(0);
        dropPartsRecord();
        return false;
    };
    if (!openPartsRecord())
        return false;
    for (const QString& relative : staged) {
        if (!writeOne(relative))
            return abandon();
    }
    if (!m_files.flush(m_args.targetDir)) {
        m_upgradeError = upgradeReason("flush-failed", {m_files.lastError()});
        return abandon();
    }
    // The journal is on disk before the first name changes: a run cut short
    // from here on is finished or undone by the next start.
    if (!writeJournal())
        return abandon();
    for (int i = 0; i < m_planned.size(); ++i) {
        if (!switchOne(m_journal.entries.at(i), m_planned.at(i)))
            return false;
    }
    // The switched names are durable before the backup is given up.
    if (!m_files.flush(m_args.targetDir)) {
        m_upgradeError = upgradeReason("flush-failed", {m_files.lastError()});
        return false;
    }
    return true;
}

void Run::rollBack()
{
    // Before the journal nothing was switched (and the new copies are gone
    // already). After it, a restore that fails keeps the journal, so the
    // next start tries again instead of leaving the folder mixed.
    if (m_journalWritten)
        rollBackUpgradeSwitch(m_args.targetDir, m_journal, m_files);
}

int Run::exec()
{
    log(QStringLiteral("upgrade start fileCount=%1 rawDir=%2 targetDir=%3")
            .arg(m_args.fileCount)
            .arg(m_args.rawDir, m_args.targetDir));
    if (!waitForParent())
        return failed(upgradeReason("wait-failed"));
    m_parentEnded = true;
    if (!m_lockRefusal.isEmpty())
        return failed(m_lockRefusal);

    // The journal, the parts record and the backups live in the Upgrade
    // folder: a link there would carry every write and removal out of the
    // program folder.
    m_realTarget = upgradeRealFolder(m_args.targetDir);
    if (!upgradeFolderStaysInside(m_args.targetDir, m_realTarget))
        return failed(upgradeReason("upgrade-folder-link", {m_args.targetDir}));
    m_realStaging = upgradeRealFolder(QFileInfo(m_args.rawDir).absoluteFilePath());
    // In the name of the journal's new file: a kill before it is in place
    // leaves it for the next run to tell as a run's own.
    m_files.runToken = m_token;

    // A switch an earlier run left half done is finished or undone first:
    // its backup is still needed for that.
    const UpgradeRecovery recovery = recoverUpgradeSwitch(m_args.targetDir, m_files, m_args.rawDir);
    if (recovery.outcome == UpgradeRecovery::Failed)
        return failed(upgradeReason("recovery-failed", {recovery.message}));
    // (Without a journal or a record the recovery looked at nothing.)
    removeLeftUpgradeTemporaries(m_args.targetDir, m_files);
    // The switch finished was this run's own update (a run of it was cut
    // short): nothing is left to copy, only the restart. Both resolved: the
    // journal's folder may be gone by now, this run's was resolved before.
    if (recovery.outcome == UpgradeRecovery::Finished
        && (recovery.stagingFolder == m_realStaging || upgradeRealFolder(recovery.stagingFolder) == m_realStaging))
        return kRestartNow;

    // Another file system or a bind mount inside the staging folder is no
    // part of the update: its files are never read, and the update whose
    // files are not all read is not applied.
    // The staging folder itself a link or a mount point (a user's folder
    // put there) is not the update's: it is neither read nor emptied.
    {
        struct stat st;
        const QByteArray raw = QFile::encodeName(m_args.rawDir);
        if (::lstat(raw.constData(), &st) != 0)
            return failed(upgradeReason("staging-missing", {m_args.rawDir, QString::fromLocal8Bit(std::strerror(errno))}));
        if (S_ISLNK(st.st_mode))
            return failed(upgradeReason("staging-link", {m_args.rawDir}));
        if (!S_ISDIR(st.st_mode))
            return failed(upgradeReason("staging-not-folder", {m_args.rawDir}));
        if (upgradeIsMountPoint(m_args.rawDir))
            return failed(upgradeReason("staging-mount-point", {m_args.rawDir}));
    }
    QString mountAt, refusedName;
    m_staged = upgradeStagedFiles(m_args.rawDir, &mountAt, &refusedName);
    if (!refusedName.isEmpty())
        return failed(upgradeReason("staging-name-refused", {m_args.rawDir, refusedName}));
    if (!mountAt.isEmpty())
        return failed(upgradeReason("staging-holds-mount", {m_args.rawDir, mountAt}));

    const StagedDigestCheck check = checkStagedDigestList(m_args.rawDir);
    if (check.result == StagedDigestCheck::Mismatch)
        return failed(upgradeReason("digest-mismatch", {check.path}));
    if (check.result == StagedDigestCheck::NotListed)
        return failed(upgradeReason("digest-not-listed", {check.path}));
    if (check.result == StagedDigestCheck::NotStaged)
        return failed(upgradeReason("digest-not-staged", {check.path}));
    if (check.result == StagedDigestCheck::Unusable)
        return failed(upgradeReason("digest-list-unusable", {check.path, check.why}));
    if (check.result == StagedDigestCheck::NoList)
        log(QStringLiteral("no digest list in the staging folder; the staged files are not checked"));
    // Nothing to copy is no update: the program stays as it was, and says so.
    if (m_staged.isEmpty())
        return failed(upgradeReason("nothing-staged", {m_args.rawDir}));
    m_digests = check.digests;
    // Copies are read only from the folders that were checked.
    m_files.stagingAsGiven = m_args.rawDir;
    m_files.stagingResolved = m_realStaging;

    UpgradeReason reason;
    if (!keepEarlierBackup(&reason))
        return failed(reason);

    if (!copyAll()) {
        rollBack();
        // A backup folder this run made and left empty does not stay.
        struct stat backup;
        if (isRealFolder(m_backupDir, &backup) && !holdsFiles(m_backupDir))
            removeOwnBackup(m_backupDir);
        return failed(m_upgradeError);
    }

    // The backup is moved aside in one rename and removed by the identity
    // this run made it with. Something already at the new name is not this
    // run's and stays; the backup is then removed where it is.
    const QString applied = upgradeAppliedBackupFolder(m_args.targetDir);
    struct stat st;
    if (::lstat(QFile::encodeName(applied).constData(), &st) == 0
        || !m_files.moveFolder(m_backupDir, applied))
        removeOwnBackup(m_backupDir);
    m_files.removeTree(m_args.rawDir);
    log(QStringLiteral("upgrade applied: %1 files replaced, %2 files created")
            .arg(m_replaced)
            .arg(m_created));

    removeOwnBackup(applied);
    // Every file is new and on disk. The journal, which names the backup by
    // identity, goes last: a run cut short before leaves the next start a
    // switch to finish, which removes what is left of the backup. Only then
    // is the program started again: it finds no journal and no Upgrade
    // program at work, so it has nothing to warn about.
    if (m_journalWritten)
        m_files.removeFile(upgradeJournalPath(m_args.targetDir));
    return kRestartNow;
}

int Run::restart()
{
    if (!m_files.startDetached(m_args.targetDir + QLatin1Char('/') + m_args.exeName, m_args.targetDir)) {
        log(QStringLiteral("upgrade applied but restart failed"));
        return UpgradeRestartFailed;
    }
    log(QStringLiteral("upgrade finished and application restarted"));
    return UpgradeApplied;
}

} // namespace upgrade_run

QString normalizeUpgradePath(const QString& path)
{
    // On Linux a backslash is part of a name ("Rev\\bin" is one folder):
    // the path is kept as the system gave it, trailing "/" aside.
    QString out = path;
    while (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

UpgradeArguments parseUpgradeArguments(const QStringList& arguments)
{
    UpgradeArguments args;
    if (arguments.size() < 7)
        return args;
    args.fileCount = upgrade_run::intArgument(arguments, 2);
    args.path = normalizeUpgradePath(arguments.at(2));
    args.exeName = arguments.at(3);
    args.rawDir = normalizeUpgradePath(arguments.at(4));
    args.targetDir = normalizeUpgradePath(arguments.at(5));
    args.language = upgrade_run::intArgument(arguments, 7);
    if (arguments.size() >= 8) {
        bool ok = false;
        const qint64 pid = arguments.at(7).toLongLong(&ok, 10);
        args.parentPid = ok && pid > 0 ? pid : 0;
    }
    args.valid = arguments.at(0) == QLatin1String("upgrade") && !args.exeName.isEmpty() && !args.rawDir.isEmpty()
        && !args.targetDir.isEmpty();
    return args;
}

bool upgradePathRoundTrips(const QByteArray& bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

int upgradeRefuseUnrepresentablePaths(int argc, const char* const* argv)
{
    // argv[0] is the program; positions 3 to 6 of the command line are the
    // path given, the program's file name (started again at the end: a
    // look-alike name would start another file), the staging folder and the
    // installation.
    const int positions[] = {3, 4, 5, 6};
    QStringList refused;
    for (const int at : positions) {
        if (at >= argc || !argv[at])
            continue;
        const QByteArray bytes(argv[at]);
        if (!upgradePathRoundTrips(bytes))
            refused << QString::fromLatin1(bytes.toPercentEncoding("/"));
    }
    if (refused.isEmpty())
        return -1;
    refused.removeDuplicates();
    const UpgradeReason why = upgradeReason("unrepresentable-path", {refused.join(QStringLiteral(", "))});
    const QString message = why.text();
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    if (argc <= 6 || !argv[6])
        return UpgradeInvalidArguments;
    const QByteArray installation(argv[6]);
    if (upgradePathRoundTrips(installation)) {
        appendUpgradeLog(QFile::decodeName(installation), message);
        // Nothing is started by a name that is not sound: the next start
        // of the program tells.
        writeUpgradeFailureNote(QFile::decodeName(installation), message, why);
        return UpgradeInvalidArguments;
    }
    // The installation's own name cannot be a QString: its log is appended
    // by the bytes given, only when its Log folder and a log of its own are
    // there (nothing is made).
    const QByteArray logPath = installation + "/Log/upgrade.log";
    const int fd = ::open(logPath.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
            const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                                     + QLatin1Char(' ') + message)
                                        .toUtf8()
                + "\r\n";
            const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
            Q_UNUSED(written);
        }
        ::close(fd);
    }
    return UpgradeInvalidArguments;
}


void appendUpgradeLog(const QString& dir, const QString& message)
{
    const QString logDir = normalizeUpgradePath(dir) + QStringLiteral("/Log");
    QDir().mkpath(logDir);
    const QString path = logDir + QStringLiteral("/upgrade.log");
    // A FIFO or a device at the log would stop the run, or the main
    // program's start, for good: it is moved aside, never opened.
    QString what, error;
    QString moved = filerescue::moveAsideIfNotRegular(path, &what, &error);
    if (moved.isEmpty() && !error.isEmpty())
        return;
    // Nor is the log appended through a link or a hard link to someone
    // else's file: that name is moved aside as well (only the name moves).
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (moved.isEmpty() && ::lstat(native.constData(), &st) == 0
        && (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1))) {
        what = S_ISLNK(st.st_mode) ? QStringLiteral("is a symbolic link") : QStringLiteral("is a hard link");
        QString aside = path + QStringLiteral(".not-own");
        for (int n = 1; ::lstat(QFile::encodeName(aside).constData(), &st) == 0; ++n)
            aside = path + QStringLiteral(".not-own.%1").arg(n);
        if (std::rename(native.constData(), QFile::encodeName(aside).constData()) != 0)
            return;
        moved = aside;
    }
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QByteArray text;
        if (!moved.isEmpty())
            text += (stamp + QLatin1Char(' ')
                     + filerescue::escapedLogText(QStringLiteral("%1 %2; moved to %3").arg(path, what, moved)))
                        .toUtf8()
                + "\r\n";
        text += (stamp + QLatin1Char(' ') + filerescue::escapedLogText(message)).toUtf8() + "\r\n";
        const ssize_t written = ::write(fd, text.constData(), size_t(text.size()));
        Q_UNUSED(written); // a line that cannot be written is dropped
    }
    ::close(fd);
}

QString UpgradeOptions::lockPathFor(const QString& targetDir)
{
    return normalizeUpgradePath(targetDir) + QStringLiteral("/Upgrade/.upgrade-lock");
}

bool upgradePrepareInstallationLock(const QString& targetDir)
{
    // The Upgrade folder holds the running Upgrade program; made when it is
    // missing, as a plain folder. A link there (out of the installation)
    // would carry the lock file out of it: no lock then, and the run itself
    // refuses that folder before it touches anything.
    const QString folder = normalizeUpgradePath(targetDir) + QStringLiteral("/Upgrade");
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
        return false;
    return upgradeFolderStaysInside(normalizeUpgradePath(targetDir), upgradeRealFolder(normalizeUpgradePath(targetDir)));
}

UpgradeOptions UpgradeOptions::fromEnvironment()
{
    UpgradeOptions options;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("REVUDAZEDE_UPGRADE_PARENT_WAIT_MS", &ok);
    if (ok && ms > 0)
        options.parentWaitMs = ms;
    return options;
}

int runUpgrade(const QStringList& arguments, const UpgradeOptions& options)
{
    const UpgradeArguments args = parseUpgradeArguments(arguments);
    if (!args.valid)
        return UpgradeInvalidArguments;

    // One run per installation at a time, whatever runtime folder or user
    // name it was started with: the lock lives in the installation. It is
    // held until every step is done; a lock whose holder is gone is taken
    // over, whoever owns its file. When no lock can be made at all the run
    // goes on without one. Something at the lock that is no file is moved
    // aside first.
    const QString lockPath = options.lockPath.isEmpty() ? UpgradeOptions::lockPathFor(args.targetDir) : options.lockPath;
    UpgradeLock lock(lockPath);
    // The program that started this run took the lock before it did and
    // handed it over: it was never free from "close and update" on.
    UpgradeLock::State locked = adoptHandedUpgradeLock(lock) ? UpgradeLock::State::Taken : UpgradeLock::State::None;
    if (locked != UpgradeLock::State::Taken) {
        bool lockUsable = options.lockPath.isEmpty() ? upgradePrepareInstallationLock(args.targetDir) : true;
        QString note;
        if (lockUsable)
            lockUsable = filerescue::makeRoomForLockFile(lockPath, &note);
        if (!note.isEmpty())
            appendUpgradeLog(args.targetDir, QStringLiteral("the Upgrade lock %1").arg(note));
        locked = lockUsable ? lock.tryTake() : UpgradeLock::State::Unusable;
    }
    if (locked == UpgradeLock::State::HeldByAnother) {
        // A live Upgrade program is at work on this installation; it starts
        // the program again when it is done.
        appendUpgradeLog(args.targetDir, QStringLiteral("another Upgrade.exe is already running; exiting"));
        return UpgradeAlreadyRunning;
    }
    if (locked == UpgradeLock::State::Unusable && !lock.failure().isEmpty())
        appendUpgradeLog(args.targetDir, QStringLiteral("%1; going on without the lock").arg(lock.failure()));

    UpgradeFileOps realFiles;
    UpgradeFileOps& files = options.files ? *options.files : realFiles;
    upgrade_run::Run run(args, options, files);
    if (locked == UpgradeLock::State::NotTakenOver)
        run.refuseAfterWait(lock.failure());
    const int code = run.exec();
    if (code == upgrade_run::Run::kRestartNow) {
        // The program started again finds the lock free, no journal and no
        // update underway (the marker goes while the lock is still held).
        removeUpdateUnderwayMarker(args.targetDir);
        lock.release();
        return run.restart();
    }
    // A failed update leaves the program as it was: it is started again
    // (once it has ended) and tells the user what failed and why.
    const QString reason = run.failure();
    if (!writeUpgradeFailureNote(args.targetDir, reason, run.failureReason()))
        appendUpgradeLog(args.targetDir, QStringLiteral("the note for the program's next start cannot be written: %1")
                                             .arg(upgradeFailureNotePath(args.targetDir)));
    removeUpdateUnderwayMarker(args.targetDir);
    lock.release();
    if (run.parentEnded()) {
        const QString program = args.targetDir + QLatin1Char('/') + args.exeName;
        if (files.startDetached(program, args.targetDir))
            appendUpgradeLog(args.targetDir, QStringLiteral("the program is started again as it was"));
        else
            appendUpgradeLog(args.targetDir,
                             QStringLiteral("the program cannot be started again: %1").arg(files.lastError()));
    }
    appendUpgradeLog(args.targetDir, QStringLiteral("upgrade failed: %1").arg(reason));
    return code;
}
