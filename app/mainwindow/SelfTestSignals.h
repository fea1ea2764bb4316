#pragma once

// Every signal whose default action would end a self-test process and that
// can be caught (SIGTERM from a timeout, CI or systemd, SIGINT from Ctrl+C,
// SIGHUP from a closed terminal, SIGQUIT, SIGUSR1, SIGALRM, a SIGPIPE sent
// by kill, ...) ends it as a stop, unless the starter had it ignored
// (nohup): its runs write their reports as stopped and its working copy
// goes. A SIGPIPE or SIGXFSZ the process brings on itself by writing to a
// closed pipe (output piped into "head -c1") or past the file size limit
// stops nothing: that write fails instead.
// The handler itself only notes the signal and writes its number to a pipe
// (both async-signal-safe); the GUI thread reads the pipe through a socket
// notifier and calls the stop handler, so the stop takes the same path as
// one asked for through the control file.

#include <QList>
#include <QString>

#include <functional>

namespace selftest {

// Installs the handlers for the stop signals (they only note the signal)
// and the watchdog; needs no application object, so a self-test
// process installs them first thing: a stop in its first moments is noted,
// never the default end that leaves no verdict row.
bool installStopHandlers(QString* error = nullptr);
// The handlers alone, for a process whose environment (envp) arms a
// self-test run (any other process: the SIGPIPE one alone, so a write to a
// closed output never ends it): called from the program's preinit array,
// before any library's initialisers (which take a good part of the first
// tenth of a second), so only system calls. A signal then is noted and
// handed on by installStopHandlers.
void installEarlyStopHandlers(char** environment);
// installStopHandlers, then the notifier that hands each signal to the
// stop handler (a QCoreApplication must exist). False with the reason when
// it cannot.
// A program started for use (selfTestRun false) installs the same means: its
// stop handler keeps the takes and ends the program.
bool installStopSignals(QString* error = nullptr, bool selfTestRun = true);
// From here on a further stop signal ends the process at once, in the
// signal handler itself (a quit that keeps takes is under way).
void beginEnding();
// The signal that arrived (0: none), set by the handler itself: loops that
// run before the event loop (the copy) read it.
int pendingStopSignal();
// The stop signals that came and were not handed to the stop handler yet
// (the event loop has not turned since), each logged as received; they are
// not handed on again. A run's end takes them in before its verdict, so a
// stop that came during its last step (placing fixtures, writing its report)
// is not lost to a quit that ends the process before the loop turns.
QList<int> takeStopSignals();
// The signals handled as a stop (where nobody else in the process handles
// them already): every catchable one whose default action ends the process,
// the real-time ones included, but for the faults a thread raises on
// itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT).
QList<int> stopSignals();
// "SIGTERM", "SIGUSR1", "SIGIO", "SIGRTMIN+3", "SIGRTMAX", or "signal N".
QString signalName(int signal);
// How long the process has run since the first stop signal (-1: none yet),
// not counting time it was stopped (SIGSTOP, a debugger): the grace a run
// has to come back and the watchdog count from a continue, not from the
// signal.
qint64 ranSinceStopSignal();
// Called on the GUI thread for each stop signal that arrives. The default
// (no handler set, or after reset) ends the process at once through
// endByStopSignal.
void setStopSignalHandler(std::function<void(int)> handler);
// Removes this process's working copy (its Log stays), says so on stderr,
// then ends the process by the signal itself, so a shell or service manager
// sees it ended by that signal.
// The process's last progress row says it was stopped, unless its runs
// gave their verdict already. A GUI thread that has not ended the process
// 8 s (of running) after a stop signal (a step that never turned the event
// loop) is not waited for: a watchdog thread ends it this way.
[[noreturn]] void endByStopSignal(int signal);
// Whoever ends the process (a stop, the runs' end, main returning, the
// watchdog) claims it first: true for the first caller only. One that comes
// second waits for the end the first one makes.
bool claimProcessEnd();
[[noreturn]] void waitForTheEnd();
// For tests of the ways a process ends: with REVUDAZEDE_SELFTEST_TEST_STOP_AT
// set to point, the process sends itself SIGTERM there (once; another
// signal by its number in REVUDAZEDE_SELFTEST_TEST_STOP_SIGNAL).
void testStopPoint(const char* point);
// Ends the process by the signal itself (output flushed), nothing else done.
[[noreturn]] void endBySignal(int signal);

} // namespace selftest
