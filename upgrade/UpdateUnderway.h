#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "UpgradeJournal.h"
#include "UpgradeLock.h"

// An update is underway from the moment the program hands it over (before
// it closes) until the Upgrade program has ended: while it waits for the
// program to end, copies, switches and starts the program again. Through all
// of it one lock is held, the installation's Upgrade lock: the program takes
// it before it starts the Upgrade program and hands it over as an open file
// the Upgrade program inherits (named in kUpgradeLockFdVariable), so the lock
// never lapses between the two. Beside it the program writes a marker,
// "<program folder>/Upgrade/.update-underway", which the Upgrade program
// removes when it ends, before it lets go of the lock. A marker without a
// live holder of the lock is an update cut short (the Upgrade program killed,
// the system gone down): nothing of it was installed, and a start tells so.

// The variable that names the inherited file holding the lock.
constexpr char kUpgradeLockFdVariable[] = "REVUDAZEDE_UPGRADE_LOCK_FD";

// <program folder>/Upgrade/.update-underway
QString updateUnderwayMarkerPath(const QString& programFolder);

// Whether a live process holds the lock at lockPath, from the kernel's lock
// table (nothing is locked or made here, so no one taking it meanwhile is
// disturbed). holder (may be null) gets the pid that took it.
bool upgradeLockHeld(const QString& lockPath, long* holder = nullptr);

// The program's side of the hand-over.
class UpdateUnderway
{
public:
    explicit UpdateUnderway(const QString& programFolder);
    ~UpdateUnderway(); // not handed over: the marker goes and the lock is let go
    UpdateUnderway(const UpdateUnderway&) = delete;
    UpdateUnderway& operator=(const UpdateUnderway&) = delete;

    // Takes the Upgrade lock (waiting up to waitMs for a start that looks at
    // it) and writes the marker; false with why when either cannot be had
    // (another Upgrade program at work, a folder that cannot be written).
    bool begin(const QString& fromVersion, QString* error, int waitMs = 2000);
    // A copy of the lock's file for the Upgrade program to inherit, as
    // "NAME=fd" for its environment; the copy is closed by handedOver() or
    // the destructor.
    QString inheritedLockVariable();
    // The Upgrade program was started: this process's own copies go, the
    // marker and the lock stay with it.
    void handedOver();

private:
    QString m_programFolder;
    UpgradeLock m_lock;
    int m_inheritable = -1;
    bool m_markerWritten = false;
    bool m_handedOver = false;
    quint64 m_markerDevice = 0;
    quint64 m_markerInode = 0;
};

// The Upgrade program's side: takes over the lock named in the environment
// when it is the installation's; false (and nothing taken) otherwise.
bool adoptHandedUpgradeLock(UpgradeLock& lock);
// Removed by the Upgrade program when it ends (while it still holds the
// lock), and by the start that told of an update cut short. Only a regular
// file at the name goes.
void removeUpdateUnderwayMarker(const QString& programFolder);

// Where the running program's file is, read from the system: its
// installation folder and file name. A program file that an update switched
// while the program started (its name swapped with the new copy's, or moved
// into the Upgrade program's backup, and perhaps removed since) is not the
// installation's program any more: replaced is then true, and folder and
// name are the installation's program it was switched out of.
struct RunningProgramFile
{
    QString folder;
    QString name;
    bool replaced = false;
    // The path read could not be used (not valid in this system's encoding):
    // the bytes, percent-encoded, for the log.
    QByteArray unusable;
};
RunningProgramFile runningProgramFile();
// The same, for a path as /proc/self/exe gives it ("... (deleted)" too).
RunningProgramFile programFileAt(const QString& exePath);

// What a start finds of an update.
struct StartDuringUpdate
{
    enum Kind {
        None,      // no update underway, none cut short
        Underway,  // a live process holds the Upgrade lock: the program must not run
        CutShort,  // a marker without a live holder: the update was cut short
    };
    Kind kind = None;
    long holder = 0;  // Underway: the pid that took the lock (it may have handed it over)
    QString since;    // the marker's time, when it was read
};
StartDuringUpdate checkStartDuringUpdate(const QString& programFolder);

// A stale marker after the journal's recovery (recovered: its outcome): an
// update that was not installed leaves the failure note the next start
// tells ("cut-short"), unless a note of the run is there already or the
// recovery finished the switch; the marker goes. Returns the log line.
QString settleCutShortUpdate(const QString& programFolder, int recovered);

// What the program does at its start about updates, before anything is
// loaded from its folder.
struct UpdateStartDecision
{
    enum Action {
        Run,                 // go on
        EndUnderway,         // an update is underway: tell and end
        RunInstalledProgram, // this process runs a file an update replaced: start program instead
    };
    Action action = Run;
    RunningProgramFile file;   // the installation and the program's name
    QString program;           // RunInstalledProgram: the installation's program file
    UpgradeRecovery recovery;  // the journal's recovery (NoJournal when none was looked at)
    QStringList notes;         // lines for the log
};
// ownStagingFor: the update flow's staging folder of an installation.
UpdateStartDecision decideStartDuringUpdate(const RunningProgramFile& file,
                                            const std::function<QString(const QString&)>& ownStagingFor);
// Replaces this process with program (same arguments); returns only when
// that fails, with why.
QString execInstalledProgram(const QString& program, char** argv);
