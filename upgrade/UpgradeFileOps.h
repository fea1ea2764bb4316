#pragma once

#include <QString>

#include <functional>

// Every change the Upgrade program makes to the file system goes through
// this class, so tests can make any single step fail. The defaults are the
// real POSIX operations; a false result leaves errno-style detail behind in
// lastError().
class UpgradeFileOps
{
public:
    virtual ~UpgradeFileOps();

    // Creates the folder and every missing parent.
    virtual bool makePath(const QString& folder);
    // Writes source whole into temporary (a new file in the target's folder)
    // with the source's permission bits. Something already at temporary is
    // left alone and fails the copy. A failure removes what it made.
    virtual bool writeCopy(const QString& source, const QString& temporary);
    // When set, writeCopy reads a source below stagingAsGiven only when the
    // file it opened is the one at the same place below stagingResolved,
    // with no link on the way: a staged folder swapped for a link after the
    // files were checked is refused, never read through.
    QString stagingAsGiven, stagingResolved;
    // Told the name, device and inode of each new file writeCopy and
    // writeDurably make, as soon as it exists, so a run cut short can be
    // cleaned up by identity.
    std::function<void(const QString& path, quint64 device, quint64 inode)> onCopyCreated;
    // What a new copy is once writeCopy has written it whole: a later start
    // removes a copy left behind only when it is still exactly this file.
    struct MadeFile
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeSec = 0, mtimeNsec = 0;
        qint64 ctimeSec = 0, ctimeNsec = 0;
    };
    std::function<void(const QString& path, const MadeFile& made)> onCopyWritten;
    // In the name of writeDurably's new file: "<path>.<runToken>.upgrade-part"
    // (a fresh token of its own when empty).
    QString runToken;
    // Keeps the current target under backup: a hard link, else a copy. An
    // older file at backup is replaced.
    virtual bool backUp(const QString& target, const QString& backup);
    // Puts the written temporary file in place of target in one rename(2).
    virtual bool replace(const QString& temporary, const QString& target);
    // Puts a backup back over target in one rename(2); target is never
    // deleted first, so a failure leaves both.
    virtual bool restore(const QString& backup, const QString& target);
    // Makes everything written so far on the file system holding folder
    // durable (syncfs(2)): one call for a whole batch of files.
    virtual bool flush(const QString& folder);
    // Writes data as the whole content of path so that it is on disk when
    // the call returns: a new file of its own beside it
    // ("<path>.<runToken>.upgrade-part", created exclusively, never through a
    // link, and named only once it holds the whole of data where the file
    // system allows), fsync(2), rename(2) over path, then an fsync of the
    // folder.
    // Whatever is at path is replaced by the rename, never opened.
    virtual bool writeDurably(const QString& path, const QByteArray& data);
    // Moves a folder aside (rename(2)).
    virtual bool moveFolder(const QString& from, const QString& to);
    virtual bool removeFile(const QString& path);
    // Removes a folder and everything below it; links are removed, never
    // followed. True at once when the folder does not exist.
    virtual bool removeTree(const QString& folder);
    // Starts program detached with no arguments in workingDirectory.
    virtual bool startDetached(const QString& program, const QString& workingDirectory);

    QString lastError() const { return m_lastError; }
    // The system's reason of the last failure alone ("No space left on
    // device"), without the operation and its paths.
    QString lastReason() const { return m_lastReason; }

protected:
    bool fail(const QString& detail);
    bool failErrno(const QString& what, int error);

private:
    QString m_lastError;
    QString m_lastReason;
};

// The folder-removal walk shared by the default operations: every entry
// (hidden ones too) in listing order, sub-folders by recursion, files and
// links by unlink; the first failure ends the walk with false. The walk
// never leaves the mount of the folder it was asked to remove: a folder
// below that is another file system or a bind mount (even of the same file
// system) is not entered, and the walk ends with false, leaving it and the
// folders above it.
// A folder that is itself a mount point (another file system, or a bind
// mount of a user's folder) is not walked at all: false, nothing removed.
bool removeTreeRecursively(const QString& folder);

// True when the folder (not followed when it is a link) is the root of a
// mount: another file system or a bind mount put there.
bool upgradeIsMountPoint(const QString& folder);

// Makes a new file at path holding data whole (synced to disk when durable)
// and returns it open for writing, or -1 with errno set. Nothing at path is
// opened or replaced (EEXIST). Where the file system allows it the file is
// written before it has a name (O_TMPFILE), so a process killed at any
// point leaves either nothing or the whole of data at path.
int upgradeCreateWhole(const QString& path, const QByteArray& data, bool durable);

// Where a file lies: its device and its mount (the kernel's mount id; 0
// where the kernel gives none, and then only the device tells).
struct UpgradeMountOf
{
    quint64 device = 0;
    quint64 mountId = 0;
    bool sameAs(const UpgradeMountOf& other) const
    {
        return device == other.device && (mountId == 0 || other.mountId == 0 || mountId == other.mountId);
    }
};
// Of an open file; false when it cannot be looked at.
bool upgradeMountOfFd(int fd, UpgradeMountOf* mount);
// Of a path; a final link is followed only when followLink is set.
bool upgradeMountOfPath(const QString& path, UpgradeMountOf* mount, bool followLink = false);
