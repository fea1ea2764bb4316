#pragma once

// What a killed project save leaves behind, and only that. Before it writes,
// a save notes in the settings the temporary it writes to: its identity
// (device, inode and, where the file system keeps one, birth time), its path
// when it has a name, and who made the note (process id, process start time
// and boot). When the save ends, written or not, the note goes. A note still
// there belongs to a save that never ended; it is acted on only once its
// maker no longer runs (another copy of the program sharing the settings may
// be in the middle of that save). The noted file is removed only while it is
// still a regular file (no link, no second name) with the noted identity.
// Nothing is ever matched by its name alone: a user's "show.LW.backup" or
// "show.LW.Ab12Cd" stays.
//
// A temporary without a name in the folder (the usual case) gets one only
// for the moment between the system's link and the rename over the target
// ("show.LW.XXXXXX"); its note has no path, and a kill in that moment is
// found by the noted identity among the target's siblings.
//
// Each note is a key of its own, so two processes that share the settings
// never overwrite each other's notes.
//
// The window thread, and the writers' thread for what it hands over there
// (lumensdk::runAfterLaterCommits), may use these at the same time: each
// note is a key of its own and the settings merge what each one writes.

#include <QString>
#include <QStringList>

namespace saveleftovers {

// The temporary a save writes, as the writer reports it after opening.
struct Temporary
{
    QString path; // empty: unnamed
    quint64 device = 0;
    quint64 inode = 0; // 0 with an empty path: nothing known, nothing noted
    qint64 birthNs = 0; // 0: the file system keeps no birth time
};

// Notes that a save of target writes temporary, made by this process.
void beginSave(const QString& target, const Temporary& temporary);
// Drops the note of that save (its temporary was renamed or removed).
void endSave(const QString& target, const Temporary& temporary);

// The notes of saves of target that have not ended (running or killed).
QList<Temporary> unfinished(const QString& target);

// Removes each temporary a save of target noted and never ended, once the
// note's maker no longer runs (this process's own notes count as ended: its
// saves run one at a time and each ends its note before this), where the file is still a regular file with
// the noted identity; drops those notes. Returns the removed paths (each
// logged).
QStringList removeLeftovers(const QString& target);

// The same for every target: what runs that ended without finishing their
// saves left (called at start-up).
QStringList removeLeftoversOfEndedRuns();

} // namespace saveleftovers
