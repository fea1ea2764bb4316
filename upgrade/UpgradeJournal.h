#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "UpgradeFileOps.h"


// The switch of an update's files into the program folder, recorded before
// the first name changes. Each file switches in one rename, but the set does
// not: a run cut short (killed, power lost) leaves some files new and some
// old. From the journal the next start of the Upgrade program, or of the
// main program before it loads anything from its folder, either finishes the
// switch (every new file is still beside its target) or puts every old file
// back from the backup, so the installation is all new or all old again.
//
// The journal is a file on disk like any other: it is read only when it is
// a regular file of bounded size, and every path it names must stay inside
// the program folder once links are resolved, or nothing is done.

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
    QString stagingFolder; // removed once the switch is finished, when it is the update's own
    // The marker the run wrote into its staging folder, and the backup
    // folder it made (0: none recorded, as in journals of earlier runs).
    quint64 markerDevice = 0;
    quint64 markerInode = 0;
    quint64 backupDevice = 0;
    quint64 backupInode = 0;
    // The run's own token in the names of its new copies (empty in
    // journals of earlier runs, whose copies carry none).
    QString runToken;
    QVector<UpgradeSwitchEntry> entries;
};

// Bounds of a journal: no line longer, no more entries; a file larger than
// they allow is refused without being read.
constexpr int kUpgradeJournalMaxLineBytes = 4096;
constexpr int kUpgradeJournalMaxEntries = 20000;
// No name below the program folder deeper than this many parts or longer
// than this many characters: they bound the work each name costs a start,
// whatever the journal holds.
constexpr int kUpgradeJournalMaxDepth = 128;
constexpr int kUpgradeJournalMaxNameLength = 1024;
constexpr qint64 kUpgradeJournalMaxBytes = qint64(kUpgradeJournalMaxLineBytes) * (kUpgradeJournalMaxEntries + 5);

// <program folder>/Upgrade/.switch-journal
QString upgradeJournalPath(const QString& targetDir);
// <program folder>/Upgrade/.switch-parts: the new copies a run has begun to
// write, by identity, until its journal takes over.
QString upgradePartsPath(const QString& targetDir);
// <program folder>/Upgrade/.switch-refused: the journal refused for what it
// holds (by its identity) and why, so that a start does not read it again,
// nor tell of it again, until it changes.
QString upgradeRefusedNotePath(const QString& targetDir);
// <program folder>/Upgrade/.backup
QString upgradeBackupFolder(const QString& targetDir);
// <program folder>/Upgrade/.backup-applied: the backup of a finished run,
// given up after the restart.
QString upgradeAppliedBackupFolder(const QString& targetDir);
// <staging folder>/Upgrade/.staged-by-upgrade: written by the run that
// switches the staging folder's files; never copied.
QString upgradeStagingMarkerPath(const QString& stagingFolder);
// The written-but-not-yet-switched copy beside its target:
// ".<name>.<runToken>.upgrade-part" (".<name>.upgrade-part" without a
// token, as runs before tokens named it). The token is the run's own, so a
// copy an earlier run left at any name never stands in a later run's way.
QString upgradeTemporaryFor(const QString& target, const QString& runToken = QString());
// A token no other run uses: 16 random hex digits.
QString upgradeNewRunToken();
// 16 to 64 lower-case hex digits.
bool isUpgradeRunToken(const QByteArray& token);

// Device, inode and size of a file (not following a final link).
bool upgradeFileIdentity(const QString& path, quint64* device, quint64* inode, qint64* size);

// What upgradePathStaysInside found of folders, for a pass over many names
// during which nothing changes: each folder is looked at once, and resolved
// from its parent's resolved path (a folder that is no link adds its name),
// so a name costs a look at its first folder not seen yet, however deep.
struct UpgradePathCache
{
    struct Folder
    {
        QByteArray real;         // resolved (for a missing folder: where it would be made)
        bool exists = false;
        bool onRootMount = true; // on the mount of the folder checked against (or not inside it)
        bool failed = false;     // could not be looked at: never inside
    };
    QHash<QByteArray, Folder> folders; // absolute folder as given -> what it is
    QByteArray root;                   // the resolved folder the cache was filled for
    UpgradeMountOf rootMount;
    bool rootMountKnown = false;
};

// True when path, its folders' links resolved (the last name itself is not
// followed), lies inside realFolder (a path already resolved) and, for the
// folders on the way that exist, on realFolder's own mount: a folder that is
// another file system or a bind mount inside realFolder leads out of it.
// cache may be null.
bool upgradePathStaysInside(const QString& realFolder, const QString& path, UpgradePathCache* cache = nullptr);
// The program folder with its links resolved (itself when it does not exist).
QString upgradeRealFolder(const QString& folder);
// True when <program folder>/Upgrade, which holds the journal, the parts
// record and the backups, is missing or a folder (no link) that, resolved,
// lies directly in realTarget (the program folder resolved).
bool upgradeFolderStaysInside(const QString& targetDir, const QString& realTarget);

// False (and nothing in out) when the journal would pass the bounds above.
bool encodeUpgradeJournal(const UpgradeSwitchJournal& journal, QByteArray* out);
// Strict: any line that is not as written, a name that is absolute, holds a
// NUL or a control character, has an empty, "." or ".." part, more than
// kUpgradeJournalMaxDepth parts or kUpgradeJournalMaxNameLength characters,
// or a staging folder that is not an absolute
// path of plain parts (no "." or "..", no trailing "/") fails the whole
// journal; why (may be null) says what.
bool decodeUpgradeJournal(const QByteArray& data, UpgradeSwitchJournal* journal, QString* why = nullptr);

enum class UpgradeSwitchStep { Done, BackupFailed, ReplaceFailed };

// Switches one file: the old one (if any) into the backup folder, then the
// new one in its place. madeFolders (may be null) remembers backup folders
// already made in this run.
UpgradeSwitchStep switchUpgradeEntry(const QString& targetDir, const QString& runToken, const UpgradeSwitchEntry& entry,
                                     UpgradeFileOps& files, QSet<QString>* madeFolders);

// Puts back every old file the journal's switch replaced, removes the files
// it created and the new copies not yet switched, last file first. A backup
// that cannot be put back is logged ("failed to restore backup: <target>")
// and skipped. When everything is back, the names are flushed to disk and
// the journal and the backup folder are removed; otherwise both stay for the
// next attempt and the result is false.
bool rollBackUpgradeSwitch(const QString& targetDir, const UpgradeSwitchJournal& journal, UpgradeFileOps& files);

// Removes the new copies a run recorded in its parts file and the parts
// file; when a journal exists the copies are the journal's and only the
// parts file goes. Only a run-unique name (the record's token) inside the
// program folder, holding a file of this user with no other link, is
// removed, and only when it is provably the copy: still exactly the file
// recorded once written whole (device, inode, size, modification and change
// times), or, cut short before, made after the run began (and the file
// recorded when it was made) and holding a beginning of its staged file.
// Anything else is left and logged. Returns the line it wrote to the
// upgrade log about copies it removed (empty: none written).
QString removeRecordedUpgradeParts(const QString& targetDir, UpgradeFileOps& files);

// Removes the journal's and the record of copies' new files a run killed
// before it put them in place left in <program folder>/Upgrade
// (".switch-journal.<token>.upgrade-part", ".switch-parts.<token>.upgrade-part"):
// only a file of this user with no other link whose content is that file of
// the run the token names (the journal's new file as earlier runs named it,
// ".switch-journal.XXXXXX.upgrade-part": a whole journal of a run). Anything
// else of such a name is left and logged.
// A note of a refused journal (or its new file) goes too once the journal
// is gone.
// Returns the line it wrote about files removed (empty: none).
QString removeLeftUpgradeTemporaries(const QString& targetDir, UpgradeFileOps& files);

struct UpgradeRecovery
{
    enum Outcome {
        NoJournal,      // nothing was cut short
        Finished,       // the switch was completed: the installation is new
        RolledBack,     // the old files are back: the installation is old
        Failed,         // not used, or neither could be done; the journal stays
        UpgradeRunning, // a running Upgrade program holds the lock
    };
    Outcome outcome = NoJournal;
    QString message;       // the line written to the upgrade log
    // Failed because the journal (or the folder holding it) was refused:
    // nothing in the program folder was changed, and why says what.
    bool refused = false;
    QString why;
    // Refused for what it holds at an earlier start and unchanged since: it
    // was not read again, and the user was told then.
    bool toldBefore = false;
    // Refused for what it holds and not told before: the note that says so,
    // written by noteToldUpgradeRefusal() once the user has been told (a
    // start killed before that tells at the next one).
    QByteArray refusalNote;
    // The journal's staging folder, when it was read; resolved, when it was
    // the update's own and removed.
    QString stagingFolder;
    // For UpgradeRunning: "process 4242 of user alice", the lock's holder.
    QString lockHolder;
    // Lines for the caller's log besides the outcome (a lock file moved
    // aside, new copies of a run cut short removed).
    QStringList notes;
};

// Finishes or rolls back a switch that was cut short, going by the journal
// in targetDir, and says which in "<targetDir>/Log/upgrade.log". The
// journal's staging folder is removed when it is ownStaging or holds the
// marker the journal records. The caller holds the Upgrade program's lock.
// rememberRefusal: a journal refused for what it holds gets its note in
// refusalNote (the main program's start, which tells the user, then writes
// it), so that later starts do not read it or tell of it again while it is
// unchanged. A note whose journal is gone is removed.
UpgradeRecovery recoverUpgradeSwitch(const QString& targetDir, UpgradeFileOps& files,
                                     const QString& ownStaging = QString(), bool rememberRefusal = false);

// Writes recovery.refusalNote once the user has been told of the refused
// journal, when the journal is still the one refused (same identity);
// false when nothing was written.
bool noteToldUpgradeRefusal(const QString& targetDir, const UpgradeRecovery& recovery);

// How long a start waits for a running Upgrade program before it leaves the
// switch to it: one that restarted the program before its last steps (as
// earlier Upgrade programs did) is done by then.
constexpr int kUpgradeLockWaitMs = 5000;

// The main program's call at start: when a journal (or a parts file) is
// there, takes the Upgrade program's lock (lockPath empty: the
// installation's; a lock no live process holds is taken over) and recovers.
// While a live Upgrade program holds the lock, the start waits up to
// lockWaitMs for it to finish (its journal gone: nothing to do). ownStaging:
// the update flow's staging folder. Without either file it costs two lstat
// calls.
UpgradeRecovery recoverInterruptedUpgrade(const QString& programFolder, const QString& lockPath = QString(),
                                          const QString& ownStaging = QString(), int lockWaitMs = kUpgradeLockWaitMs);
