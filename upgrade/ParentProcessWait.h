#pragma once

#include <QString>

// Waiting, bounded, for the main program's process to end. The process is
// pinned when the wait begins, so a pid the system hands to a new process
// in the meantime is never waited on: through a pidfd where the kernel has
// one, else through the start time in /proc/<pid>/stat.

enum class ParentWaitMethod {
    Automatic, // pidfd, else /proc
    ProcOnly,  // /proc only
};

struct ParentWaitResult
{
    bool ended = false;
    QString error; // why the wait failed (time-out or a system error)
};

// The process to wait on: the pid the main program passed, else the own
// parent unless that is init (the main program is gone then), else 0.
qint64 chooseParentPid(qint64 passedPid, qint64 ownParentPid);

// The start time of a process in clock ticks after boot (field 22 of
// /proc/<pid>/stat) and its state letter; false when there is no such process
// or its stat cannot be read.
bool readProcessStart(qint64 pid, quint64* startTicks, char* state);

// Waits at most timeoutMs for pid to end. A process that is already gone, a
// zombie, or one that started after this process (a reused pid: the main
// program started this one) counts as ended. pid 0 is ended at once.
// startedNoLaterThan (clock ticks after boot) replaces this process's own
// start as that limit when it is not 0.
ParentWaitResult waitForProcessExit(qint64 pid, int timeoutMs, ParentWaitMethod method = ParentWaitMethod::Automatic,
                                    quint64 startedNoLaterThan = 0);
