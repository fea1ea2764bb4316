#pragma once

// SIGTERM (timeout, CI, systemd), SIGINT (Ctrl+C) and SIGHUP (its terminal
// closed) end a self-test process as a stop, unless the starter had them
// ignored (nohup): its runs write their reports as stopped and its working
// copy goes. The handler itself only notes the signal and writes its number
// to a pipe (both async-signal-safe); the GUI thread reads the pipe through
// a socket notifier and calls the stop handler, so the stop takes the same
// path as one asked for through the control file.

#include <QString>

#include <functional>

namespace selftest {

// Installs the handlers for SIGTERM, SIGINT and SIGHUP and the notifier (a
// QCoreApplication must exist). False with the reason when it cannot. A
// program started for use (selfTestRun false) installs the same means: its
// stop handler keeps the takes and ends the program.
bool installStopSignals(QString* error = nullptr, bool selfTestRun = true);
// From here on a further stop signal ends the process at once, in the
// signal handler itself (a quit that keeps takes is under way).
void beginEnding();
// The signal that arrived (0: none), set by the handler itself: loops that
// run before the event loop (the copy) read it.
int pendingStopSignal();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
QString signalName(int signal);
// Called on the GUI thread for each stop signal that arrives. The default
// (no handler set, or after reset) ends the process at once through
// endByStopSignal.
void setStopSignalHandler(std::function<void(int)> handler);
// Removes this process's working copy (its Log stays), says so on stderr,
// then ends the process by the signal itself, so a shell or service manager
// sees it ended by that signal.
[[noreturn]] void endByStopSignal(int signal);
// Ends the process by the signal itself (output flushed), nothing else done.
[[noreturn]] void endBySignal(int signal);

} // namespace selftest
