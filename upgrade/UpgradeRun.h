#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "ParentProcessWait.h"

class UpgradeFileOps;

// The Upgrade program's run: waits for the main program to end, copies the
// staged update into the program folder with a backup of every file it
// replaces, rolls everything back on the first failure, and starts the main
// program again. Every step goes to "<program folder>/Log/upgrade.log".

// Exit codes of the run.
enum UpgradeExitCode {
    UpgradeApplied = 0,
    UpgradeInvalidArguments = 1,
    UpgradeFailed = 2,
    UpgradeRestartFailed = 3,
    UpgradeAlreadyRunning = 4,
};

// The command line after the program's own name.
struct UpgradeArguments
{
    int fileCount = 0;   // position 2; only logged
    QString path;        // position 3, normalised; not used further
    QString exeName;     // position 4, as passed
    QString rawDir;      // position 5, normalised: the staging folder
    QString targetDir;   // position 6, normalised: the program folder
    int language = 0;    // position 7; read, not used
    qint64 parentPid = 0; // position 8 when present: the main program's pid
    bool valid = false;
};

UpgradeArguments parseUpgradeArguments(const QStringList& arguments);

// The path arguments (installation, staging, the program's file name) as the system passed them must
// come back byte for byte from their QString: a name that is not valid in the
// locale's encoding ("M\xfcller" under UTF-8) would turn into another folder
// ("M\uFFFDller", perhaps a user's). Returns -1 when every one does; else
// UpgradeInvalidArguments, after a line on stderr and, when the installation's
// own name is sound, in its log: nothing was changed.
int upgradeRefuseUnrepresentablePaths(int argc, const char* const* argv);
// True when bytes survive QFile::decodeName and QFile::encodeName unchanged.
bool upgradePathRoundTrips(const QByteArray& bytes);

// Trailing "/" are removed ("///" gives ""). A backslash is part of a name
// on Linux and stays.
QString normalizeUpgradePath(const QString& path);

// Appends "yyyy-MM-dd hh:mm:ss.zzz <message>\r\n" (local time, UTF-8) to
// normalizeUpgradePath(dir) + "/Log/upgrade.log", creating the folder first.
// A line that cannot be written is dropped.
void appendUpgradeLog(const QString& dir, const QString& message);

// Where the run takes its outside world from. Tests replace any part.
struct UpgradeOptions
{
    UpgradeFileOps* files = nullptr;                // null: the real operations
    int parentWaitMs = 120000;                      // bound of the parent wait
    QString lockPath;                               // the single-instance lock file; empty: lockPathFor(targetDir)
    qint64 ownParentPid = -1;                       // -1: getppid()
    std::function<ParentWaitResult(qint64 pid, int timeoutMs)> waitForParent; // null: waitForProcessExit
    // Time stamp of a kept backup folder's name; null: the local time now.
    std::function<QString()> backupStamp;

    // REVUDAZEDE_UPGRADE_PARENT_WAIT_MS (a positive integer, default 120000).
    static UpgradeOptions fromEnvironment();
    // The lock belongs to the installation: "<program folder>/Upgrade/.upgrade-lock",
    // the same for every run on it whatever its environment.
    static QString lockPathFor(const QString& targetDir);
};

// Makes the installation's Upgrade folder when it is missing; false when the
// lock cannot be kept there (that folder a link or out of the installation).
bool upgradePrepareInstallationLock(const QString& targetDir);

// The whole run; returns the exit code.
int runUpgrade(const QStringList& arguments, const UpgradeOptions& options);
