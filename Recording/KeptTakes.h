#pragma once

// The program ended by SIGTERM, SIGINT or SIGHUP (a logout, a service stop,
// Ctrl+C, a closed terminal) asks nothing, yet keeps every take that no file
// holds: the recording document's take and the schedule's go to a new file
// in the recordings folder, Effect Recording's capture to its slot, a slot
// whose file write failed to its file or else to a new file beside it. The
// files are remembered and named to the user once at the next start.

#include "RecordingManager.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class UdpRecordingBatchDialog;

namespace kept_takes {

// The data root's "Recordings" folder.
QString recordingsFolder();
// Where a take goes when the recordings folder cannot take it (full, a
// file at its name, read-only): "Recordings" in the user's data folder
// ($XDG_DATA_HOME/Revudazede), then in the settings folder; only folders
// other than the recordings folder, each once.
QStringList fallbackFolders();

// Writes frames to a new file "<base> <date time>.lwrec" in folder (a number
// added when the name is taken), never over an existing file: the name is
// made with O_CREAT|O_EXCL, then filled through the atomic writer. False,
// with the reason, when it cannot be written; nothing of it stays then.
bool writeNewFile(const QString& folder, const QString& base, const QVector<RecordedFrame>& frames, QString* path,
    QString* error);
// writeNewFile in the first of folders that takes it. error: each folder
// tried with its reason, when none did.
bool writeNewFileIn(const QStringList& folders, const QString& base, const QVector<RecordedFrame>& frames,
    QString* path, QString* error);

// How the files of a quit are written: the recording writer by default
// (programsOwnFile as RecordingManager::saveRecordingFile takes it). Tests
// put a slow or hanging one here; an empty function restores the default.
using FileWriter = std::function<bool(
    const QString& path, const QVector<RecordedFrame>& frames, QString* error, bool programsOwnFile)>;
void setFileWriter(FileWriter writer);
bool writeFile(const QString& path, const QVector<RecordedFrame>& frames, QString* error, bool programsOwnFile);

struct Outcome
{
    QStringList files;    // new files that hold a take now
    QStringList failures; // takes that could not be written, with the reason
    QStringList noted;    // noted as being written before the writes began
};

// How keepForQuit waits for Effect Recording's slot writes: pumping the
// event loop (a stop signal), or, when the display is gone and the process
// is already exiting, without it - only the writes' own outcomes are
// delivered, and no window is shown or needed.
enum class Events { Pumped, None };

// Keeps every take kept nowhere as described above, waiting at most waitMs
// for Effect Recording's slot writes. effectSlots may be null. Before any
// take is written, each is noted (its length, where it goes) in the list
// of lost takes that the next start names, and the note is on disk: a
// process ended in the middle of a write leaves the take named as lost.
// The quit's bound (see below) is fitted to the bytes to write.
Outcome keepForQuit(UdpRecordingBatchDialog* effectSlots, int waitMs, Events events = Events::Pumped);

// The bound of a quit that keeps the takes: a few seconds, plus time for
// the bytes it writes (a slow disk on a busy machine), at most a minute -
// what a session's stop allows. beginQuitBound starts it; keepForQuit fits
// it once it knows what it writes; waitOutQuitBound returns when it has
// passed (the watchdog then ends the process).
void beginQuitBound();
void fitQuitBound(qint64 bytes);
qint64 quitBoundMs();
void waitOutQuitBound();
// The fixed part of the bound (5 s; tests shorten it; <= 0 restores it).
void setQuitBoundBase(qint64 ms);

// The whole quit: starts the bound, whose end calls endAtBound on a thread
// of its own (which must end the process), keeps the takes and remembers
// them for the next start.
Outcome quitKeepingTakes(UdpRecordingBatchDialog* effectSlots, Events events, const std::function<void()>& endAtBound);

// The process exits without a quit of its own (the display connection broke
// and the platform ended it): keeps the takes as above without the event
// loop, remembers the files for the next start and logs what happened.
Outcome keepAtUnplannedExit(UdpRecordingBatchDialog* effectSlots, int waitMs);

// The files a start has still to name (remembered across runs), and the
// takes that could not be kept anywhere (Outcome::failures).
// noted: takes noted as being written that are written now (dropped from
// the lost takes).
void remember(const QStringList& files, const QStringList& lost = {}, const QStringList& noted = {});
// Adds lost to the takes to name and waits (bounded) until that is on disk.
void noteLost(const QStringList& lost);
QStringList toTell();
QStringList lostToTell();
// Those have been named: a start names them no more.
void markTold(const QStringList& files, const QStringList& lost = {});
// What the start says, in the UI's language.
QString noticeText(const QStringList& files, const QStringList& lost = {});

} // namespace kept_takes
