#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ArchiveExtractor;

// Hand-over of a downloaded update to the Upgrade program, which copies the
// staged files into the program folder after this program has ended and then
// starts it again.

// A program started by the hand-over.
struct UpgradeLaunch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    // "NAME=value" entries added to this program's environment for it.
    QStringList environment;
};

// Starts the program; false with an error when it could not be started.
// Tests pass their own to look at the launch without starting anything.
using UpgradeLauncher = std::function<bool(const UpgradeLaunch& launch, QString* error)>;

// programFolder + "/Upgrade/Upgrade".
QString upgradeProgramPath(const QString& programFolder);

// The update flow is offered only when the program folder can be written:
// an installed, read-only program is updated by the system's package manager.
bool updateFlowAvailable(const QString& programFolder);

// Number of files the Upgrade program will copy from the staging folder:
// every file, dot-files too, not below a top-level "Upgrade" folder (any case).
int countStagedFiles(const QString& stagingFolder);

// The Upgrade program's arguments: "upgrade", fileCount, programFolder + "/",
// exeName, stagingFolder, programFolder + "/", "1" or "2" (language; any other
// value is taken as 1), then this program's pid, on which the Upgrade program
// waits.
QStringList upgradeArguments(int fileCount, const QString& programFolder, const QString& exeName,
                             const QString& stagingFolder, int language, qint64 pid);

// Unpacks the update archive into a fresh staging folder laid out like the
// program folder. expectedSha256 (lower-case hex, may be empty) is checked
// before anything is unpacked. A leftover staging folder is removed first.
bool stageUpdateArchive(const QString& archive, const QByteArray& expectedSha256, const QString& stagingFolder,
                        const ArchiveExtractor& extractor, int* fileCount, QString* error);

// Starts the Upgrade program for the staged update as a detached process with
// the program folder as working folder. The caller closes this program after
// a true result. launcher defaults to QProcess::startDetached.
// Before it starts, the update is marked underway: the installation's
// Upgrade lock is taken and handed over to the Upgrade program (an inherited
// open file named in its environment), so that every start from here on
// until the Upgrade program has ended finds it held.
bool handOverToUpgrade(const QString& programFolder, const QString& exeName, const QString& stagingFolder,
                       int language, QString* error, const UpgradeLauncher& launcher = UpgradeLauncher());

// The notice a start shows (and goes on) when an update cut short could be
// neither finished nor undone, or its journal was not used: the program may
// run with old and new files mixed. reason is the upgrade log's line.
QString interruptedUpgradeNoticeText(int language, const QString& programFolder, const QString& reason);
// The notice a start shows when the record an update cut short left (its
// journal, or the folder holding it) was refused: nothing was changed.
// what says what was refused and why.
QString refusedUpgradeJournalNoticeText(int language, const QString& programFolder, const QString& what);
// The notice of a start that found an update's switch under way: a running
// Upgrade program holds its lock, so its journal is left to it.
// holder names it ("process 4242 of user alice"); may be empty.
QString upgradeStillRunningNoticeText(int language, const QString& programFolder, const QString& holder = QString());
// The notice of a start while an update is underway (from "close and update"
// until the Upgrade program has ended): this start ends, the update starts
// the program again by itself.
QString updateUnderwayNoticeText(int language);
// Told before the program closes for the update.
QString closingForUpdateNoticeText(int language);
// The notice of the start after an Upgrade run that failed: nothing was
// installed, the program runs as it was (version), and reason says why (in
// the interface's language: see upgradeFailureReasonText).
QString upgradeFailedNoticeText(int language, const QString& programFolder, const QString& reason,
                                const QString& version);
