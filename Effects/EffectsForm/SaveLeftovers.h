#pragma once

// What a killed project save leaves behind, and only that. Before it writes,
// a save notes in the settings the temporary it writes to: its path and its
// identity (device and inode). When the save ends, written or not, the note
// goes. A note still there at the next save of the same project belongs to a
// save that was killed; that save removes the noted file, but only while it
// is still a regular file (no link) with the noted identity. Nothing is ever
// matched by its name: a user's "show.LW.backup" or "show.LW.Ab12Cd" stays.
// A temporary without a name in the folder (the usual case: the system
// keeps it unnamed until the rename) leaves nothing when killed, so it is
// not noted at all.
//
// GUI thread only.

#include <QString>
#include <QStringList>

namespace saveleftovers {

// The temporary a save writes, as the writer reports it after opening.
struct Temporary
{
    QString path; // empty: unnamed, nothing to note or remove
    quint64 device = 0;
    quint64 inode = 0;
};

// Notes that a save of target writes temporary (nothing when it is unnamed).
void beginSave(const QString& target, const Temporary& temporary);
// Drops the note of that save (its temporary was renamed or removed).
void endSave(const QString& target, const Temporary& temporary);

// The notes of earlier saves of target that never ended.
QList<Temporary> unfinished(const QString& target);

// Removes each temporary an earlier, never-ended save of target noted,
// where the noted path is still a regular file with the noted device and
// inode, and drops those notes. Returns the removed paths (each logged).
QStringList removeLeftovers(const QString& target);

} // namespace saveleftovers
