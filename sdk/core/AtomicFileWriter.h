#pragma once

#include "lumenkit_global.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QObject;

namespace lumensdk {

// The one way the program writes a whole file a user keeps (projects,
// layouts, libraries, tables, settings, reports, recordings, downloads).
//
// The document goes to a temporary beside the target, opened unbuffered so
// that every write reaches the system and a refusal keeps its reason ("No
// space left on device"); each write is checked in full, the temporary is
// synced, and only then is it renamed over the target in one step. Any
// failure leaves the target byte for byte as it was. (A buffered QSaveFile
// renames over a flush that failed and reports success.)
//
// Not thread-safe; one writer per thread.
class LUMENKIT_EXPORT AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString& path);
    // An uncommitted writer drops its temporary; the target stays as it was.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary. False (errorString() says why) when the folder
    // or the target cannot be written.
    bool open();
    bool isOpen() const;

    // Writes every byte or fails; after a failure every later write and the
    // commit fail with the first reason.
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Writes at offset (for a file filled by blocks that may come out of
    // order, such as a download); a later write() goes on after it.
    bool writeAt(qint64 offset, const char* data, qint64 size);
    bool writeAt(qint64 offset, const QByteArray& data) { return writeAt(offset, data.constData(), data.size()); }

    // A sequential device for stream writers (QXmlStreamWriter, QTextStream,
    // QDataStream): it gathers their small writes into large blocks and
    // hands each to write(). Owned by the writer; valid until commit/cancel.
    QIODevice* device();
    // Writes what the device still holds. False (errorString() says why)
    // when that or an earlier write failed; commit() would fail then too.
    bool flush();

    // Writes what the device still holds, syncs the temporary and renames it
    // over the target. True only when the target now holds every byte.
    bool commit();
    // What commitLater tells: true only when the target holds every byte;
    // else the first failure's reason.
    using Outcome = std::function<void(bool ok, const QString& why)>;
    // commit() without the wait: the device's last block is written here,
    // the sync and the rename run on the writers' own thread, one commit
    // after another in the order they were handed over. afterOnWriterThread
    // (optional) runs there next, before anything handed over later; then
    // done runs on context's thread, unless context is gone by then. The
    // target is its old or its whole new self at every moment, as with
    // commit(). The writer is closed afterwards (a later commit() fails).
    void commitLater(QObject* context, Outcome done, Outcome afterOnWriterThread = Outcome());
    // Drops the temporary; the target stays as it was.
    void cancel();

    QString path() const;
    // The first failure's reason, from the system where it had one.
    QString errorString() const;

    // Who the temporary is, known after open(): its path when it has a name
    // in the folder (an unnamed temporary has none, so a killed write leaves
    // nothing), and its device and inode. A clean-up after a crash removes a
    // leftover only when name and identity both still match.
    QString temporaryPath() const;
    quint64 temporaryDevice() const;
    quint64 temporaryInode() const;
    // Its birth time in nanoseconds; 0 where the file system keeps none.
    qint64 temporaryBirthNs() const;

    // Where the file system keeps no birth time, a device and inode alone
    // prove nothing after a crash (a user's new file may get the freed
    // inode). The writer then keeps what only this temporary holds: the
    // bytes written so far, their digest (MD5 of the content from its first
    // byte; empty when a birth time is known or writeAt() placed bytes out
    // of order) and the temporary's modification time as it stands now.
    qint64 writtenSize() const;
    QByteArray contentDigest() const;
    qint64 temporaryModifiedNs() const;

    // Its change time (ctime) in nanoseconds as it stands now (0: not
    // open). No copy (cp -p, cp -a), touch or restore can set a change
    // time: with the device, inode, size and name it proves after a crash
    // that a file is still the temporary written here.
    qint64 temporaryChangedNs() const;

    // Told where a temporary is before it is renamed over the target, for a
    // note a clean-up after a crash acts on: name, device, inode, size and
    // change time (0 in the first call, made before the name exists; the
    // second, after the name is made and the last byte synced, has it).
    // With this set, an unnamed temporary is given a name of this writer's
    // own ("<target>.saving-<process id>-<n>", never Qt's random one) and
    // renamed from there, so the note names exactly the file a kill leaves.
    // Runs on the thread that commits (the writers' own for commitLater).
    // Set before commit.
    using Landing = std::function<void(const QString& name, quint64 device, quint64 inode, qint64 size, qint64 changedNs)>;
    void setNoteBeforeRename(Landing note);

    // A copy of the program's own that nobody keeps (a scratch copy of a
    // document for an undo): created new at path, which must not exist yet
    // (O_EXCL, no link followed), written in place, never synced or
    // renamed. Set before open(). A failed or cancelled scratch write
    // removes what it created.
    void setScratch(bool scratch);

    // A small state file that a later start reads (the recovery state): the
    // temporary is created new beside the target (unnamed where the file
    // system allows, else with O_EXCL|O_NOFOLLOW), written, synced once and
    // checked, then named and renamed over the target. One sync, where a
    // document's commit costs two (its own checked one and Qt's). Set before
    // open(); commitLater() then commits at once.
    void setSingleSync(bool single);

    // A file at a fixed path the program names itself (its autosave, the
    // recovery state, its lists, libraries and settings-like files): a link
    // standing at path is never followed, nor anything else that is not a
    // regular file opened; the rename replaces it (logged), and a folder
    // there refuses the write. The temporary is the writer's own, made new
    // beside path (never beside a link's target) and synced once. A user's
    // project saved at a path that is a link stays linked (the default).
    // Set before open().
    void setProgramsOwnFile(bool own);

    // The temporary's generation number (FS_IOC_GETVERSION: ext2/3/4 and
    // btrfs give every newly allocated inode a new one), -1 where the file
    // system gives none. Known after open().
    qint64 temporaryGeneration() const;

private:
    void commitOwnLater(QObject* context, Outcome done, Outcome afterOnWriterThread);

    struct Private;
    std::unique_ptr<Private> d;
};

// Writes data as the whole content of path through AtomicFileWriter. False,
// with the reason in why, when path keeps its old content.
LUMENKIT_EXPORT bool writeFileAtomically(const QString& path, const QByteArray& data, QString* why = nullptr);
// The same for a fixed path the program names itself
// (AtomicFileWriter::setProgramsOwnFile): a link there is replaced, never
// written through.
LUMENKIT_EXPORT bool writeOwnFileAtomically(const QString& path, const QByteArray& data, QString* why = nullptr);

// Where a path ends once its links are followed (a file a user keeps in a
// dotfiles folder is a link at its fixed path): the file at the end, which
// may not exist yet. Empty, with why, when the end is no regular file (a
// FIFO, a folder, a device) or the links go round.
LUMENKIT_EXPORT QString linkEnd(const QString& path, QString* why);

// Writes data as the whole content of a file at a fixed path in the user's
// configuration folder, which a user may keep as a link into a dotfiles
// folder (the autostart entry; the settings file has a writer of its own):
// a link that ends at a regular file (or at nothing yet) is followed and
// the file at its end is replaced in its own folder, so the link stays a
// link; what ends at no regular file is refused. The program's files below
// its data folder are no such files (writeOwnFileAtomically).
LUMENKIT_EXPORT bool writeUserKeptFileAtomically(const QString& path, const QByteArray& data, QString* why = nullptr);

// Writes handed over with commitLater, for a thread that must not wait on
// the disk (the window thread while a show runs). A synchronous commit()
// first waits for every write handed over before it, so no older content
// lands after a newer one; a reader of such a file calls
// waitForLaterCommits() first.

// Runs work on the writers' thread after everything handed over before.
LUMENKIT_EXPORT void runAfterLaterCommits(std::function<void()> work);
// Returns once every commitLater and runAfterLaterCommits handed over before
// has ended (at once on the writers' own thread).
LUMENKIT_EXPORT void waitForLaterCommits();
// Whether anything handed over is still to end.
LUMENKIT_EXPORT bool laterCommitsPending();

} // namespace lumensdk
