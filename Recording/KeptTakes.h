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

class UdpRecordingBatchDialog;

namespace kept_takes {

// The data root's "Recordings" folder.
QString recordingsFolder();

// Writes frames to a new file "<base> <date time>.lwrec" in folder (a number
// added when the name is taken), never over an existing file: the name is
// made with O_CREAT|O_EXCL, then filled through the atomic writer. False,
// with the reason, when it cannot be written; nothing of it stays then.
bool writeNewFile(const QString& folder, const QString& base, const QVector<RecordedFrame>& frames, QString* path,
    QString* error);

struct Outcome
{
    QStringList files;    // new files that hold a take now
    QStringList failures; // takes that could not be written, with the reason
};

// How keepForQuit waits for Effect Recording's slot writes: pumping the
// event loop (a stop signal), or, when the display is gone and the process
// is already exiting, without it - only the writes' own outcomes are
// delivered, and no window is shown or needed.
enum class Events { Pumped, None };

// Keeps every take kept nowhere as described above, waiting at most waitMs
// for Effect Recording's slot writes. effectSlots may be null.
Outcome keepForQuit(UdpRecordingBatchDialog* effectSlots, int waitMs, Events events = Events::Pumped);

// The process exits without a quit of its own (the display connection broke
// and the platform ended it): keeps the takes as above without the event
// loop, remembers the files for the next start and logs what happened.
Outcome keepAtUnplannedExit(UdpRecordingBatchDialog* effectSlots, int waitMs);

// The files a start has still to name (remembered across runs), and the
// takes that could not be kept anywhere (Outcome::failures).
void remember(const QStringList& files, const QStringList& lost = {});
QStringList toTell();
QStringList lostToTell();
// Those have been named: a start names them no more.
void markTold(const QStringList& files, const QStringList& lost = {});
// What the start says, in the UI's language.
QString noticeText(const QStringList& files, const QStringList& lost = {});

} // namespace kept_takes
