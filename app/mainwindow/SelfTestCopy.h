#pragma once

#include <sys/types.h>

// A self-test process works on a copy: the data root's content (without
// shared libraries, the program itself, autosave or Log; entries that are
// not regular files are skipped and listed) and the settings go to a new
// run folder below $XDG_CACHE_HOME/Revudazede/selftest/, and
// REVUDAZEDE_DATA_ROOT and XDG_CONFIG_HOME point there before anything reads
// them, so a run never changes the user's library, settings, firmware cache
// or recovery state. The run's log and default reports go to the run
// folder's "Log", beside the copy (REVUDAZEDE_LOG_FOLDER); when the run ends
// the copy is removed and Log stays.

#include <QString>
#include <QStringList>

namespace selftest {

// What stands at a path that is no regular file ("a FIFO", "a folder", ...),
// for the reasons runs give.
QString fileKind(mode_t mode);


// The twelve self-test switches in switch-table order; a switch is on only
// at exactly "1", the batch-add benchmark (a point count) whenever it is set.
extern const char* const kSwitches[12];
// Whether this process runs any self-test.
bool isSelfTestProcess();

struct WorkingCopy
{
    bool ok = false;
    QString folder;     // the new run folder
    QString dataRoot;   // folder + "/data"
    QString configHome; // folder + "/config"
    QString logFolder;  // folder + "/Log": log and default reports, kept
    // Source paths of entries that are not regular files (links, sockets,
    // pipes, devices) and were not copied.
    QStringList skipped;
    // With the system's reason, for example "No space left on device".
    QString error;
    // The run folder as this process made it (device and inode): removal
    // touches it only while that folder still stands at its path.
    quint64 device = 0;
    quint64 inode = 0;
    // data, config and Log as made (inodes, same device): a copy whose
    // folders were swapped (for a link) is no longer written to.
    quint64 dataInode = 0;
    quint64 configInode = 0;
    quint64 logInode = 0;
    // The owner file held open with its lock (-1: none): while it is held
    // no other run takes this copy for one whose maker is gone.
    int ownerLockFd = -1;
};

// The file inside each run folder that says who made it: the maker's pid,
// its start time (field 22 of /proc/PID/stat), the boot id, and the run
// folder's own device, inode and (where the file system keeps one) birth
// time, and the maker's pid namespace. The maker holds a lock on it while
// it runs. A later run removes the copy of a run whose maker is gone only
// when this file proves the folder is that run's and its lock is free.
extern const char kRunOwnerFile[];

// The start time of a process (clock ticks since boot) as /proc gives it; 0
// when there is no such process.
quint64 processStartTime(qint64 pid);
// This boot's id, from /proc/sys/kernel/random/boot_id.
QByteArray bootId();
// This process's pid namespace ("device:inode" of /proc/self/ns/pid); ""
// when /proc belongs to another pid namespace. Pids and start times in an
// owner file count only in the namespace it names.
QByteArray pidNamespace();

// What this process's working copy skipped (WorkingCopy::skipped); the
// self-test reports list it.
QStringList& workingCopySkipped();

// Makes a new run folder below cacheHome + "/Revudazede/selftest" and copies
// sourceDataRoot's content and sourceConfigHome + "/Revudazede" into it.
// Nothing is changed in the sources. When the copy fails part-way, what it
// made is removed again (the run folder stays when Log already holds
// something).
WorkingCopy makeWorkingCopy(const QString& sourceDataRoot, const QString& sourceConfigHome, const QString& cacheHome);

// Removes the copy's "data" and "config" (and the run folder itself when
// nothing else is left in it), only while the run folder at copy.folder is
// the one recorded in copy, never following a link and never into another
// file system. False with the reason in `error` (may be null) when anything
// stays.
bool removeWorkingCopy(const WorkingCopy& copy, QString* error = nullptr);

// Removes the copies (data and config; Log stays) of earlier runs below
// cacheHome + "/Revudazede/selftest" whose maker is gone (a run killed with
// SIGKILL, or one from before a reboot), proven by the owner file inside
// each run folder (kRunOwnerFile): its lock is free, whoever made it and in
// whatever namespace. A folder without that file, one whose file names
// another folder (a copy of a run folder), or one whose maker still holds
// the lock is left as it is; so is, for an owner file an older run wrote
// without a lock, one whose maker still runs or was made in another pid
// namespace (or by a run that named none) in this boot. Returns the run folders whose copy
// was removed; notes gets a line for each that could not be and for each
// kept because its pid namespace is not this one.
QStringList removeCopiesOfEndedRuns(const QString& cacheHome, QStringList* notes = nullptr);

// Whether this process may write to path: always, unless path lies in this
// process's working copy and the copy's folders are no longer the ones it
// made (swapped for a link or another folder); then false with the reason.
bool workingCopyAllowsWrite(const QString& path, QString* why = nullptr);
// The run's log file as last seen (device and inode).
struct LogFileIdentity
{
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
};
// Asked before each log line: true while logFile is absent or the regular
// file (one name only) this run has been writing (or the new one a rotation
// started, the old one now at logFile + ".1"); false with why when a link,
// a FIFO, a hard link to another file or any other file was put there.
bool logFileStillTheRuns(const QByteArray& logFile, LogFileIdentity* known, QString* why);
// Opens "log.txt" below the Log folder open as logDirFd for appending one
// line of `bytes` bytes, without following a link or waiting on a FIFO, and
// judges the opened file as logFileStillTheRuns does (shown names it): the
// descriptor, or -1 with `unsafe` (not the run's log) or `failure` (the
// system's reason) set. A log that would grow past the cap is rotated below
// that folder first.
int openRunLogFile(int logDirFd, const QString& shown, qint64 bytes, LogFileIdentity* known, QString* failure,
                   QString* unsafe);
// Whether copy.logFolder + "/log.txt" still leads, without following a
// link, to the log this run wrote (known): the run folder and its Log as
// made, the file the last log line went to. False with why.
bool runLogStillNamed(const WorkingCopy& copy, const LogFileIdentity& known, QString* why);
// Whether this process's copy still stands as made (true without one).
bool workingCopyIntact(QString* why = nullptr);

// The whole step of main: computes the sources from the environment, copies,
// then sets REVUDAZEDE_DATA_ROOT, XDG_CONFIG_HOME and REVUDAZEDE_LOG_FOLDER
// to the copy and records it as this process's.
WorkingCopy enterWorkingCopy();

// This process's working copy, as enterWorkingCopy made it (ok false when
// none, or once it was removed).
const WorkingCopy& currentWorkingCopy();

// Removes this process's working copy once (later calls do nothing) and says
// on stderr what stays: the Log folder with the log and the reports written
// there, or why the copy could not go.
void leaveWorkingCopy();

// Records a report path a run of this process writes to, with what stands
// there now; leaveWorkingCopy names each one this process wrote since.
void noteReportPath(const QString& path);
// Whether the file at a noted report path was written since it was noted
// (a file that stands there unchanged is an earlier run's).
bool reportWrittenSinceNoted(const QString& path);

// Writes a report (or another file the run hands over) whole: a new
// temporary beside path (O_CREAT|O_EXCL|O_NOFOLLOW), synced, renamed to
// path. Refused, with why, when something other than a regular file stands
// at path (a link, FIFO, folder) before or after the write: what stands
// there and what a link points to stay as they are.
bool writeReportFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

} // namespace selftest
