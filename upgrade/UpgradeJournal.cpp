#include "UpgradeJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QUrl>

#include <sys/stat.h>

#include "UpgradeFileOps.h"
#include "UpgradeRun.h"

namespace upgrade_journal {

const char kFirstLine[] = "revudazede upgrade switch 1";

bool present(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString targetOf(const QString& targetDir, const UpgradeSwitchEntry& entry)
{
    return targetDir + QLatin1Char('/') + entry.relative;
}

QString backupOf(const QString& targetDir, const UpgradeSwitchEntry& entry)
{
    return upgradeBackupFolder(targetDir) + QLatin1Char('/') + entry.relative;
}

bool isNewFile(const QString& path, const UpgradeSwitchEntry& entry, bool checkSize)
{
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    return upgradeFileIdentity(path, &device, &inode, &size) && device == entry.device && inode == entry.inode
        && (!checkSize || size == entry.size);
}

bool isSwitched(const QString& targetDir, const UpgradeSwitchEntry& entry)
{
    return isNewFile(targetOf(targetDir, entry), entry, false);
}

// A staging folder named by a damaged journal must never take the program
// folder (or a folder holding it) with it.
bool safeToRemove(const QString& staging, const QString& targetDir)
{
    if (staging.isEmpty() || !QFileInfo(staging).isAbsolute())
        return false;
    const QString s = QFileInfo(staging).absoluteFilePath();
    const QString t = QFileInfo(targetDir).absoluteFilePath();
    return s != t && !t.startsWith(s + QLatin1Char('/')) && s.count(QLatin1Char('/')) >= 2;
}

} // namespace upgrade_journal

QString upgradeJournalPath(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.switch-journal");
}

QString upgradeBackupFolder(const QString& targetDir)
{
    return targetDir + QStringLiteral("/Upgrade/.backup");
}

QString upgradeTemporaryFor(const QString& target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".upgrade-part");
}

bool upgradeFileIdentity(const QString& path, quint64* device, quint64* inode, qint64* size)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *device = quint64(st.st_dev);
    *inode = quint64(st.st_ino);
    *size = qint64(st.st_size);
    return true;
}

// One line per field, the paths percent-encoded so that any file name fits
// on a line; "end <count>" closes a complete journal.
QByteArray encodeUpgradeJournal(const UpgradeSwitchJournal& journal)
{
    QByteArray out = QByteArray(upgrade_journal::kFirstLine) + '\n';
    out += "staging " + QUrl::toPercentEncoding(journal.stagingFolder) + '\n';
    for (const UpgradeSwitchEntry& e : journal.entries) {
        out += "file " + QByteArray::number(e.existed ? 1 : 0) + ' ' + QByteArray::number(e.device) + ' '
            + QByteArray::number(e.inode) + ' ' + QByteArray::number(e.size) + ' ' + QUrl::toPercentEncoding(e.relative)
            + '\n';
    }
    out += "end " + QByteArray::number(journal.entries.size()) + '\n';
    return out;
}

bool decodeUpgradeJournal(const QByteArray& data, UpgradeSwitchJournal* journal)
{
    *journal = UpgradeSwitchJournal();
    QList<QByteArray> lines = data.split('\n');
    if (lines.size() < 4 || !lines.last().isEmpty() || lines.first() != upgrade_journal::kFirstLine)
        return false;
    lines.removeLast();
    const QByteArray staging = lines.at(1);
    if (!staging.startsWith("staging "))
        return false;
    journal->stagingFolder = QUrl::fromPercentEncoding(staging.mid(8));
    for (int i = 2; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        if (f.size() != 6 || f.at(0) != "file" || (f.at(1) != "0" && f.at(1) != "1") || f.at(5).isEmpty())
            return false;
        UpgradeSwitchEntry e;
        bool ok1 = false, ok2 = false, ok3 = false;
        e.existed = f.at(1) == "1";
        e.device = f.at(2).toULongLong(&ok1);
        e.inode = f.at(3).toULongLong(&ok2);
        e.size = f.at(4).toLongLong(&ok3);
        e.relative = QUrl::fromPercentEncoding(f.at(5));
        // A name that climbs out of the program folder is no entry of ours.
        if (!ok1 || !ok2 || !ok3 || e.relative.startsWith(QLatin1Char('/')) || e.relative == QLatin1String("..")
            || e.relative.startsWith(QLatin1String("../")) || e.relative.contains(QLatin1String("/../"))
            || e.relative.endsWith(QLatin1String("/..")))
            return false;
        journal->entries.append(e);
    }
    return lines.last() == "end " + QByteArray::number(journal->entries.size());
}

UpgradeSwitchStep switchUpgradeEntry(const QString& targetDir, const UpgradeSwitchEntry& entry, UpgradeFileOps& files,
                                     QSet<QString>* madeFolders)
{
    const QString target = upgrade_journal::targetOf(targetDir, entry);
    if (upgrade_journal::present(target)) {
        const QString backup = upgrade_journal::backupOf(targetDir, entry);
        // Many files share a folder: each is made once per run. A folder
        // that cannot be made shows as the backup's failure.
        const QString folder = QFileInfo(backup).path();
        if (!madeFolders || !madeFolders->contains(folder)) {
            if (files.makePath(folder) && madeFolders)
                madeFolders->insert(folder);
        }
        if (!files.backUp(target, backup))
            return UpgradeSwitchStep::BackupFailed;
    }
    if (!files.replace(upgradeTemporaryFor(target), target))
        return UpgradeSwitchStep::ReplaceFailed;
    return UpgradeSwitchStep::Done;
}

static bool rollBack(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files, int* undone)
{
    // The new copies not switched yet go first: from then on the switch can
    // only be undone, by this call or, when it is cut short, by the next.
    for (const UpgradeSwitchEntry& e : journal.entries) {
        const QString temporary = upgradeTemporaryFor(upgrade_journal::targetOf(targetDir, e));
        if (!upgrade_journal::isSwitched(targetDir, e) && upgrade_journal::present(temporary))
            files.removeFile(temporary);
    }
    bool allBack = true;
    for (int i = journal.entries.size() - 1; i >= 0; --i) {
        const UpgradeSwitchEntry& e = journal.entries.at(i);
        const QString target = upgrade_journal::targetOf(targetDir, e);
        if (upgrade_journal::isSwitched(targetDir, e)) {
            const QString backup = upgrade_journal::backupOf(targetDir, e);
            // The backup goes back over the new file in one rename: a failure
            // leaves the new file in place and the old one in the backup.
            const bool back = upgrade_journal::present(backup) ? files.restore(backup, target)
                                                               : !e.existed && files.removeFile(target);
            if (!back) {
                appendUpgradeLog(targetDir, e.existed ? QStringLiteral("failed to restore backup: %1").arg(target)
                                                      : QStringLiteral("failed to remove new file: %1").arg(target));
                allBack = false;
                continue;
            }
            ++*undone;
        }
        // After a swap cut short between its two steps this name holds the
        // old file, which the backup has as well.
        const QString temporary = upgradeTemporaryFor(target);
        if (upgrade_journal::present(temporary))
            files.removeFile(temporary);
    }
    if (!allBack)
        return false;
    // The old names are on disk before the journal that could undo them goes.
    if (!files.flush(targetDir)) {
        appendUpgradeLog(targetDir, QStringLiteral("cannot write the restored files to disk: %1").arg(files.lastError()));
        return false;
    }
    files.removeFile(upgradeJournalPath(targetDir));
    files.removeTree(upgradeBackupFolder(targetDir));
    return true;
}

bool rollBackUpgradeSwitch(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files)
{
    int undone = 0;
    return rollBack(targetDir, journal, files, &undone);
}

UpgradeRecovery recoverUpgradeSwitch(const QString& targetDir, UpgradeFileOps& files)
{
    UpgradeRecovery result;
    const QString path = upgradeJournalPath(targetDir);
    if (!upgrade_journal::present(path))
        return result;
    auto say = [&](UpgradeRecovery::Outcome outcome, const QString& message) {
        result.outcome = outcome;
        result.message = message;
        appendUpgradeLog(targetDir, message);
        return result;
    };

    QFile file(path);
    UpgradeSwitchJournal journal;
    if (!file.open(QIODevice::ReadOnly) || !decodeUpgradeJournal(file.readAll(), &journal)) {
        const QString why = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("damaged");
        return say(UpgradeRecovery::Failed,
                   QStringLiteral("interrupted upgrade left a journal that cannot be read (%1): %2; nothing was changed")
                       .arg(why, path));
    }
    file.close();

    int switched = 0;
    bool canFinish = true;
    for (const UpgradeSwitchEntry& e : journal.entries) {
        if (upgrade_journal::isSwitched(targetDir, e))
            ++switched;
        else if (!upgrade_journal::isNewFile(upgradeTemporaryFor(upgrade_journal::targetOf(targetDir, e)), e, true))
            canFinish = false;
    }
    appendUpgradeLog(targetDir, QStringLiteral("interrupted upgrade found: %1 of %2 files switched")
                                    .arg(switched)
                                    .arg(journal.entries.size()));

    if (canFinish) {
        // Every new file is still whole beside its target: the switch goes on
        // where it stopped.
        QString failure;
        QSet<QString> madeFolders;
        for (const UpgradeSwitchEntry& e : journal.entries) {
            const QString target = upgrade_journal::targetOf(targetDir, e);
            if (upgrade_journal::isSwitched(targetDir, e)) {
                const QString temporary = upgradeTemporaryFor(target);
                if (upgrade_journal::present(temporary))
                    files.removeFile(temporary);
                continue;
            }
            const UpgradeSwitchStep step = switchUpgradeEntry(targetDir, e, files, &madeFolders);
            if (step == UpgradeSwitchStep::BackupFailed) {
                failure = QStringLiteral("cannot backup file: %1: %2").arg(target, files.lastReason());
                break;
            }
            if (step == UpgradeSwitchStep::ReplaceFailed) {
                failure = QStringLiteral("cannot switch file: %1: %2").arg(target, files.lastReason());
                break;
            }
        }
        if (failure.isEmpty() && !files.flush(targetDir))
            failure = QStringLiteral("cannot write the new files to disk: %1").arg(files.lastError());
        if (failure.isEmpty()) {
            files.removeFile(path);
            if (upgrade_journal::safeToRemove(journal.stagingFolder, targetDir))
                files.removeTree(journal.stagingFolder);
            files.removeTree(upgradeBackupFolder(targetDir));
            int replaced = 0;
            for (const UpgradeSwitchEntry& e : journal.entries)
                replaced += e.existed ? 1 : 0;
            return say(UpgradeRecovery::Finished,
                       QStringLiteral("interrupted upgrade finished from the journal: %1 files replaced, %2 files created")
                           .arg(replaced)
                           .arg(journal.entries.size() - replaced));
        }
        appendUpgradeLog(targetDir, QStringLiteral("interrupted upgrade cannot be finished: %1").arg(failure));
    }

    int undone = 0;
    if (rollBack(targetDir, journal, files, &undone))
        return say(UpgradeRecovery::RolledBack,
                   QStringLiteral("interrupted upgrade rolled back from the backup: %1 files put back").arg(undone));
    return say(UpgradeRecovery::Failed,
               QStringLiteral("interrupted upgrade could not be rolled back; the journal is kept for the next start"));
}

UpgradeRecovery recoverInterruptedUpgrade(const QString& programFolder, const QString& lockPath)
{
    const QString targetDir = normalizeUpgradePath(programFolder);
    if (!upgrade_journal::present(upgradeJournalPath(targetDir)))
        return UpgradeRecovery();
    // A running Upgrade program finishes its own switch; a lock left by one
    // that died is taken over.
    QLockFile lock(lockPath.isEmpty() ? UpgradeOptions::defaultLockPath() : lockPath);
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        UpgradeRecovery busy;
        busy.outcome = UpgradeRecovery::UpgradeRunning;
        busy.message = QStringLiteral("an Upgrade program is running; its switch is left to it");
        return busy;
    }
    UpgradeFileOps files;
    return recoverUpgradeSwitch(targetDir, files);
}
