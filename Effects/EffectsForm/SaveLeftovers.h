#pragma once

// What a killed project save leaves behind, and only that.
// A save notes the temporary it writes to: its name, its identity (device,
// inode and, where the file system keeps one, birth time), who made the
// note (process id, process start time and boot) and, once the document is
// whole and synced, its size and change time. When the save ends, written
// or not, the note goes. A note still there belongs to a save that never
// ended; it is acted on only once its maker no longer runs (another copy of
// the program may be in the middle of that save).
//
// The noted file is removed only when it is provably the save's own: the
// file at exactly the noted name, regular, with one name and the noted
// device and inode, and then the noted size and change time (no copy,
// touch or restore can set a change time) and the noted generation number
// of the inode (a user's cp -p copy made within the same second on a file
// system with whole-second times, which got a killed save's freed inode,
// has another); where the file system gives no generation and its times
// have no fraction of a second, the noted digest of the content must match
// too. Or, for a temporary killed before its change time was noted,
// the noted birth time where the file system keeps one. Without that proof
// the file stays and the log says so. No other name is ever looked at: a
// user's "show.LW.backup" or "show.LW.Ab12Cd" stays.
//
// A temporary without a name in the folder (the usual case) leaves nothing
// when killed; the writer names it only for the rename, with a name of its
// own that it notes before making it ("show.LW.saving-<pid>-<n>").
//
// Notes live in files of their own (one per note, in a folder beside the
// settings), never in the settings file every window reads: a note's write
// never holds a window waiting on that file's lock. They are not synced: a
// note lost to a power cut only leaves a leftover file behind, never takes
// one. Notes an earlier version kept in the settings are settled once at
// start-up.
//
// The window thread, and the writers' thread for what it hands over there
// (lumensdk::runAfterLaterCommits), may use these at the same time.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace saveleftovers {

// The temporary a save writes, as the writer reports it after opening.
struct Temporary
{
    Temporary() = default;
    Temporary(const QString& path_, quint64 device_, quint64 inode_, qint64 birthNs_ = 0)
        : path(path_)
        , device(device_)
        , inode(inode_)
        , birthNs(birthNs_)
    {
    }

    QString path; // empty: unnamed
    quint64 device = 0;
    quint64 inode = 0; // 0 with an empty path: nothing known, nothing noted
    qint64 birthNs = 0; // 0: the file system keeps no birth time
    // The whole document as written (size -1: not known yet, or the write
    // was cut short): what proves the file is still this one where no birth
    // time does.
    qint64 size = -1;
    qint64 modifiedNs = 0;
    // Its change time once the last byte is written and synced (0: not
    // known): with the size, what proves the file is still this one.
    qint64 changedNs = 0;
    QByteArray digest; // hex MD5 of the content; empty: none kept (proves nothing alone)
    // The inode's generation number (ext2/3/4 and btrfs give each newly
    // allocated inode a new one); -1: the file system gives none.
    qint64 generation = -1;
};

// Notes that a save of target writes temporary, made by this process; a
// second call for the same temporary replaces its note (with the size and
// digest once the document is whole).
void beginSave(const QString& target, const Temporary& temporary);
// Drops the note of that save (its temporary was renamed or removed).
void endSave(const QString& target, const Temporary& temporary);

// The notes of saves of target that have not ended (running or killed).
QList<Temporary> unfinished(const QString& target);

// Removes each temporary a save of target noted and never ended, once the
// note's maker no longer runs (this process's own notes count as ended: its
// saves run one at a time and each ends its note before this), where the
// file is provably the save's own (above); drops those notes. Returns the
// removed paths (each logged).
QStringList removeLeftovers(const QString& target);

// The same for every target: what runs that ended without finishing their
// saves left (called at start-up).
QStringList removeLeftoversOfEndedRuns();

// Removes the file at temporary.path when it is provably that file (as the
// clean-up proves it, above): for a copy of the program's own it removes
// itself. False, with the file left, otherwise.
bool removeOwn(const Temporary& temporary);

// Reads the birth time of a file by its name (0: none kept). Tests put a
// reader in its place that sees none, as on a file system that keeps none;
// null restores the system's.
using BirthReader = qint64 (*)(const QByteArray& name);
void setBirthReaderForTests(BirthReader reader);

// The digest a Temporary notes, of the file at path as it is (empty when it
// cannot be read).
QByteArray digestOf(const QString& path);
// The generation number of the regular file at path (no link followed);
// -1 where the file system gives none.
qint64 generationOf(const QString& path);

} // namespace saveleftovers
