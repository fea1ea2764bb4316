#pragma once

#include <QSet>
#include <QString>
#include <QVector>

class UpgradeFileOps;

// The switch of an update's files into the program folder, recorded before
// the first name changes. Each file switches in one rename, but the set does
// not: a run cut short (killed, power lost) leaves some files new and some
// old. From the journal the next start of the Upgrade program, or of the
// main program before it loads anything from its folder, either finishes the
// switch (every new file is still beside its target) or puts every old file
// back from the backup, so the installation is all new or all old again.

struct UpgradeSwitchEntry
{
    QString relative;     // below the program folder, "/"-separated
    bool existed = false; // an old file was there; the backup keeps it
    // Identity of the new file written beside the target: the target is
    // switched exactly when it is this file.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
};

struct UpgradeSwitchJournal
{
    QString stagingFolder; // removed once the switch is finished
    QVector<UpgradeSwitchEntry> entries;
};

// <program folder>/Upgrade/.switch-journal
QString upgradeJournalPath(const QString& targetDir);
// <program folder>/Upgrade/.backup
QString upgradeBackupFolder(const QString& targetDir);
// The written-but-not-yet-switched copy beside its target.
QString upgradeTemporaryFor(const QString& target);

// Device, inode and size of a file (not following a final link).
bool upgradeFileIdentity(const QString& path, quint64* device, quint64* inode, qint64* size);

QByteArray encodeUpgradeJournal(const UpgradeSwitchJournal& journal);
bool decodeUpgradeJournal(const QByteArray& data, UpgradeSwitchJournal* journal);

enum class UpgradeSwitchStep { Done, BackupFailed, ReplaceFailed };

// Switches one file: the old one (if any) into the backup folder, then the
// new one in its place. madeFolders (may be null) remembers backup folders
// already made in this run.
UpgradeSwitchStep switchUpgradeEntry(const QString& targetDir, const UpgradeSwitchEntry& entry, UpgradeFileOps& files,
                                     QSet<QString>* madeFolders);

// Puts back every old file the journal's switch replaced, removes the files
// it created and the new copies not yet switched, last file first. A backup
// that cannot be put back is logged ("failed to restore backup: <target>")
// and skipped. When everything is back, the names are flushed to disk and
// the journal and the backup folder are removed; otherwise both stay for the
// next attempt and the result is false.
bool rollBackUpgradeSwitch(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files);

struct UpgradeRecovery
{
    enum Outcome {
        NoJournal,      // nothing was cut short
        Finished,       // the switch was completed: the installation is new
        RolledBack,     // the old files are back: the installation is old
        Failed,         // neither could be done; the journal stays
        UpgradeRunning, // a running Upgrade program holds the lock
    };
    Outcome outcome = NoJournal;
    QString message; // the line written to the upgrade log
};

// Finishes or rolls back a switch that was cut short, going by the journal
// in targetDir, and says which in "<targetDir>/Log/upgrade.log". The caller
// holds the Upgrade program's lock.
UpgradeRecovery recoverUpgradeSwitch(const QString& targetDir, UpgradeFileOps& files);

// The main program's call at start: when a journal is there, takes the
// Upgrade program's lock (lockPath empty: the default one) and recovers.
// Without a journal it costs one stat.
UpgradeRecovery recoverInterruptedUpgrade(const QString& programFolder, const QString& lockPath = QString());
