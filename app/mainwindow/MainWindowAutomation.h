#pragma once

// What the self-test runs share: the launch clock, the settle waits, slots
// invoked by name, environment switches and integers, the step and check
// recorders, progress rows, checkpoint lines and the control file an outside
// driver pauses or stops a run with. GUI thread, except the pure helpers.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <functional>

class QObject;

// The launch clock of self-test runs: started once in the main window's
// constructor, read by the runs for their timings.
void automationMarkLaunchTime();
// Milliseconds since automationMarkLaunchTime, -1 before it.
qint64 automationMsSinceLaunch();

// ---------------------------------------------------------------------------
// Environment (read at the moment of use, through qgetenv/qputenv only)

// A switch is on only when its value is exactly "1".
bool automationSwitchOn(const char* name);
// An integer variable: set only when present and parsing as an integer with
// C-style prefixes ("0x10" is 16, "010" is 8). False leaves *value alone.
bool automationEnvInt(const char* name, qint64* value);
// The variable's value, or fallback when unset or not an integer; then
// raised to at least low and lowered to at most high.
int automationEnvIntBounded(const char* name, int fallback, int low, int high);
QString automationEnvText(const char* name);
// Sets the variable only when it is not set at all (an empty value counts
// as set), so an outside driver's value wins.
void automationSetEnvDefault(const char* name, const QByteArray& value);

// ---------------------------------------------------------------------------
// Waits and utilities

int automationStartupSettleMs();
int automationDeviceSearchSettleMs();
// Waits until the launch clock reaches automationStartupSettleMs().
void automationWaitStartupSettle();
// Keeps events flowing for automationDeviceSearchSettleMs() after a search.
void automationWaitDeviceSearchSettle();
// Processes events in slices of at most 50 ms with a 50 ms sleep after each
// until ms have passed.
void automationKeepResponsive(int ms);
// Invokes the slot or invokable method by name, a direct call without
// arguments; false when the object has no such method.
bool automationInvokeSlot(QObject* target, const char* slot);
// True when scope is "all" or equals name (case-sensitive).
bool automationScopeSelected(const QString& scope, const QString& name);
// Starts output for the device manager's selected rows through its Start
// button. The button toggles: when the selection is already output (the
// button offers "stop"), it is left alone instead of stopping it.
void automationStartSelectedOutputs(class DeviceManager* devices);
// Empties the device manager's Art-Net list (rows and outputs) before a
// self-test search, so that a row afterwards proves that a controller
// answered rather than that the start-up project listed one.
void automationClearDeviceList(class DeviceManager* devices);
// The pixel map exists, with its placement dialog, whose library is loaded.
bool automationLampLibraryReady();

// Step recorder of device runs: {action, message, ok, target} to steps and,
// when not ok, {action, message, target} to failures.
void appendStep(QJsonArray* steps, QJsonArray* failures, const QString& action, const QString& target, bool ok,
                const QString& message);
// Check recorder: {name, status, message (only when not empty)}; a failed
// check clears *success.
void appendCheck(QJsonArray* steps, bool* success, const QString& name, bool ok, const QString& message);

// ---------------------------------------------------------------------------
// Halting every run of the process

// Why the self-test runs of this process end early: a stop signal (SIGTERM,
// SIGINT, SIGUSR1, ...), which ends them as stopped, or a fault that leaves no way on (a
// FIFO or other file that is no regular file at a path the run writes or
// reads, its working copy swapped), which fails them.
enum class AutomationHaltKind
{
    None,
    Signal,
    Fault,
};
// The first request wins; later ones are only logged. Every control poll
// then answers "stop", the waits of the runs end early, and every report
// written afterwards says why ("haltReason"; "stopped" for a signal).
void automationRequestHalt(AutomationHaltKind kind, const QString& reason);
bool automationHalted();
AutomationHaltKind automationHaltKind();
QString automationHaltReason();
// The failure message of a stop: "stopped by user" for the control file,
// the halt's reason (for example "stopped by SIGTERM") otherwise.
QString automationStopMessage();
// Back to no halt (tests that run several halted runs in one process).
void automationClearHalt();

// ---------------------------------------------------------------------------
// Progress rows, checkpoints, control file

// Local time, ISO 8601 with seconds and no zone.
QString automationTimestamp();
// Appends bytes to the file at path, opened without waiting (a FIFO never
// holds the run in open()) and created when missing. False when it cannot be
// opened (skipped, as the run goes on); when something other than a regular
// file stands there (a FIFO, a device, a folder; with followLinks false also
// a link) the process's runs are halted with a reason naming `what` and the
// path. Whole bytes or a logged failure.
// The file a path led to at its first write is held (device + inode): when
// the path later leads elsewhere or is gone, nothing is written there and
// the runs are halted. A row not written is told on stderr (once per path)
// and makes the process fail (automationRowsLost).
bool automationAppendToFile(const QString& path, const QByteArray& bytes, const char* what, bool followLinks);
// True once a progress row or checkpoint line could not be written.
bool automationRowsLost();
// Forgets which files the appended paths led to, as a new process would
// (for tests that run several processes' worth of runs in one).
void automationForgetHeldFiles();
// Writes a file a run makes at a fixed name (a test file beside its
// report) whole, replacing what stands there by a rename. Something there
// that is no regular file (a FIFO, a folder; a link is replaced, never
// followed) is left as it is: false with the reason logged, as on a failed
// write; the step that needed the file fails, the run goes on.
bool automationWriteRunFile(const QString& path, const QByteArray& bytes, const char* what);
// Appends one compact AutomationFeatureRow line; nothing for an empty path
// or a file that cannot be opened (see automationAppendToFile).
void automationWriteFeatureRow(const QString& path, const QString& featureId, const QString& featureTitle,
                               const QString& stage, const QString& status, const QString& message);
// Appends one row (any JSON object, compact, one line) to the progress file
// as automationAppendToFile does; false when it was not written.
bool automationAppendProgressRow(const QString& path, const QJsonObject& row);
// The status of the last row this process wrote to the progress file at
// path (empty when none).
QString automationLastRowStatus(const QString& path);
// The last progress row of a self-test process says the whole process's
// verdict. The runs give it when they end (automationNoteProcessVerdictGiven);
// every other way out of the process (a stop signal or a failure before,
// during or between the runs, the copy that could not be made, main
// returning early) gives it here, once: a row of its own with the status
// ("stopped" or "failed") and the reason, so an earlier run's "passed" row
// never stays last. Nothing outside a self-test process or without a
// progress path.
// True when this call wrote it (it had not been given).
bool automationGiveProcessVerdict(const QString& status, const QString& reason);
void automationNoteProcessVerdictGiven();
// The verdict of a process that Qt ends on a fatal message: "did not finish"
// naming the run in progress (before the first: the process's switches), its
// start time and the reason. As automationGiveProcessVerdict.
bool automationGiveUnfinishedVerdict(const QString& reason);
// From the process's start on (before any run began): a process that ends
// before its verdict leaves a "did not finish" row naming its switches and
// start time.
void automationWatchUnfinishedProcess();
// The window is closing (or its close waits for a long step): runs not yet
// started do not start, and the runs' end gives no verdict of its own, so
// the process fails as one whose window closed before its runs ended.
void automationNoteWindowClosing();
// Appends "<timestamp> <text>" to the checkpoint file (its folder is made);
// a link there is refused like a FIFO.
void automationAppendCheckpointLine(const QString& path, const QString& text);

struct AutomationControl
{
    bool paused = false;
    bool stopRequested = false;
};
// The control file as it is now: missing, unreadable, empty or not an
// object all read as neither paused nor stopped. Something that is no
// regular file there (a FIFO, a device) is never waited on: it halts the
// runs as a fault. A halt reads as a stop request.
AutomationControl automationReadControl(const QString& path);
// The poll loop: stop tested first (onStop, false); while paused onPause is
// called, events run for at most 100 ms, then 200 ms of sleep, and the file
// is read again; true to go on. An empty path goes on at once unless the
// runs are halted (onStop, false).
bool automationPollControlFile(const QString& path, const std::function<void()>& onStop,
                               const std::function<void()>& onPause);

// ---------------------------------------------------------------------------
// Reports

// Why a report cannot be written to path: empty when it can be tried, else
// the reason ("a folder stands there", "the folder ... is not writable").
QString automationReportProblem(const QString& path);
// Logs the warning every run gives when its report was not written:
// "<run>: report cannot be written: "<path>" (<why>)".
void automationLogReportNotWritten(const QString& run, const QString& path, const QString& why);
// Writes the report as indented JSON, replacing the file as a whole (its
// folder is not made here). Entries the self-test working copy skipped are
// listed under "workingCopySkipped". False, with the warning above, when the
// report could not be written.
bool automationWriteReport(const QString& path, const QJsonObject& report, const QString& run);
// A stop signal that has arrived but whose handling waits for the event
// loop (the run wrote its report within one long step) halts the runs now,
// as its handling would: a report written after it says it was stopped.
void automationTakeInPendingStop();
// The report as written once the runs are halted: "success" false, the
// reason as "haltReason", and "stopped" true when a signal stopped them.
// Unchanged without a halt. Every self-test report goes through it, also
// one a run wrote after a stop came in the middle of its work (it may still
// have done all of it within its grace).
QJsonObject automationMarkHalt(const QJsonObject& report);

// ---------------------------------------------------------------------------
// Hooks of runs that come with other parts of the program

class QString;

// The video layer benchmark of the media effects; null until they provide
// it. Returns true when the benchmark passed; the report goes to reportPath.
using VideoLayerBenchmarkRunner = bool (*)(const QString& reportPath);
VideoLayerBenchmarkRunner& videoLayerBenchmarkRunner();

// The preview benchmark as the self-test runs drive it (the main window's
// PreviewBenchmarkRunner, or a test double).
struct PreviewBenchmarkOutcome
{
    bool completed = false; // the benchmark reported its end
    bool success = false;
    bool cancelled = false;
    bool timedOut = false; // no end within the bound: cancelled by the wait
    int maxPixels = 0;
    int bestCubeSide = 0;
    QString summary;
};
struct PreviewBenchmarkHooks
{
    // Starts a run; done is called once when it ends (possibly before start
    // returns), also when it was cancelled.
    std::function<void(bool includeUdp, const std::function<void(const PreviewBenchmarkOutcome&)>& done)> start;
    std::function<void()> cancel;
    // True while the runner holds a snapshot of the user's layout.
    std::function<bool()> snapshotPending;
    std::function<void()> restore;
};
// Hooks on the runner (empty hooks for null).
PreviewBenchmarkHooks previewBenchmarkHooksFor(class PreviewBenchmarkRunner* runner);
// "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_TIMEOUT_MS": default 600000, at
// least 1.
int automationPreviewBenchmarkTimeoutMs();
// Starts the benchmark and waits in a local event loop for its end, at most
// timeoutMs (a result reported during start counts). On time-out it cancels
// the run; a result reported after that is ignored. In every case a pending
// snapshot of the user's layout is restored before it returns.
PreviewBenchmarkOutcome automationAwaitPreviewBenchmark(const PreviewBenchmarkHooks& hooks, bool includeUdp,
                                                        int timeoutMs);
// The full benchmark switch: includeUdp unless
// "REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_UDP" is "0"; logs the
// "Preview benchmark full run:" line; passes only a completed, successful
// run that was not cancelled.
bool automationRunPreviewBenchmarkFull(const PreviewBenchmarkHooks& hooks, int timeoutMs);

// Exit code of the self-test switch sequence once every armed run ended:
// 0 when all passed, 1 when any failed (or none ran).
int automationExitCode(const QList<bool>& results);
