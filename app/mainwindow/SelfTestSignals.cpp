#include "SelfTestSignals.h"

#include "MainWindowAutomation.h"
#include "SelfTestCopy.h"

#include <QCoreApplication>
#include <QList>
#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace selftest {

namespace {

volatile std::sig_atomic_t g_pending = 0;
// Set once the program's own quit on a signal runs (beginEnding).
volatile std::sig_atomic_t g_quitting = 0;
int g_pipe[2] = {-1, -1};
// Read by the watchdog thread, which ends the process when the GUI thread
// has not done so in time.
int g_watch[2] = {-1, -1};
std::atomic<bool> g_ending{false};

// How long after a stop signal the GUI thread has to end the process: the
// run's 5 s to come back, then 3 s for its forced stop (writing a report
// and a row takes well under one). A step that does not turn the event loop
// meanwhile (one long call) is reached by neither; the watchdog ends the
// process then.
constexpr int kWatchdogMs = 8000;
// The watchdog counts in slices; a slice that took far longer than asked
// means the process did not run meanwhile (stopped by SIGSTOP or SIGTSTP,
// held by a debugger; the steady clock skips a machine's sleep anyway): the
// wait starts again from the continue, so a stopped process is not ended
// the moment it runs again.
constexpr int kSliceMs = 50;
constexpr int kStoppedGapMs = 1000;
// Milliseconds the process has run since the first stop signal, as the
// watchdog counts them (-1: no stop yet, or no watchdog).
std::atomic<qint64> g_ranSinceStop{-1};
std::atomic<bool> g_selfTestRun{true};
// The program's own quit on a signal runs in a process that is no self-test
// run: bounded by what it keeps (with a watchdog of its own, fitted to the
// takes and the settings), it is not cut at this watchdog's time.
std::atomic<bool> g_programQuit{false};

// Only async-signal-safe calls: the process ends by the signal itself.
[[noreturn]] void endAtOnce(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// A SIGPIPE or SIGXFSZ this process brought on itself: the kernel sends one
// to a thread that writes to a pipe or socket nobody reads (stdout piped
// into "head -c1", a closed terminal) or past the file size limit, naming
// this process as its sender. That write fails (EPIPE, EFBIG) as with the
// signal ignored, and whoever wrote deals with it as with any failed
// write: a closed output is no reason to stop, a report that could not be
// written fails its run. One another process sends (kill) names that
// process, or none from outside this pid namespace: a stop.
bool failsAWriteOnly(int signal, const siginfo_t* info)
{
    return (signal == SIGPIPE || signal == SIGXFSZ) && info && info->si_pid == ::getpid();
}

void onSignal(int signal, siginfo_t* info, void*)
{
    if (failsAWriteOnly(signal, info))
        return;
    // A second signal while the first one's quit runs ends the process now.
    if (g_quitting)
        endAtOnce(signal);
    const int saved = errno;
    g_pending = signal;
    const char byte = char(signal);
    // A full pipe loses only a repeat of a signal already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    [[maybe_unused]] const ssize_t w = ::write(g_watch[1], &byte, 1);
    errno = saved;
}

[[noreturn]] void endClaimed(int signal)
{
    qWarning().noquote() << QStringLiteral("[automation] self-test process ends: stopped by %1").arg(signalName(signal));
    automationGiveProcessVerdict(QStringLiteral("stopped"), QStringLiteral("stopped by %1").arg(signalName(signal)));
    leaveWorkingCopy();
    endBySignal(signal);
}

void watchdog()
{
    char byte = 0;
    ssize_t n;
    while ((n = ::read(g_watch[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1)
        return;
    using Clock = std::chrono::steady_clock;
    qint64 ran = 0;
    g_ranSinceStop = 0;
    for (Clock::time_point last = Clock::now(); ran < kWatchdogMs;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        if (g_programQuit.load())
            return;
        const Clock::time_point now = Clock::now();
        const qint64 gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        ran = gap > kStoppedGapMs ? 0 : ran + gap;
        g_ranSinceStop = ran;
    }
    if (!claimProcessEnd())
        return; // the GUI thread is ending it
    qWarning().noquote() << QStringLiteral("[automation] the self-test run did not give way within %1 ms of the stop")
                                .arg(kWatchdogMs);
    endClaimed(quint8(byte));
}

// Every signal whose default action ends the process and that can be
// caught, other than the faults a thread raises on itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT: a crash, where returning from a
// handler runs the faulting instruction again and nothing more may be done
// safely). The list ends with 0; the real-time ones are added by
// forEachStopSignal.
constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                                SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT, 0};

template <typename F>
void forEachStopSignal(F f)
{
    for (const int* s = kStopSignals; *s; ++s)
        f(*s);
    // The ones glibc keeps for itself lie below SIGRTMIN.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        f(s);
}

// Only system calls: also run before any library is set up. errno on failure.
// pipeOnly: SIGPIPE alone.
int installSignalActions(bool pipeOnly = false)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    int failed = 0;
    forEachStopSignal([&](int signal) {
        if (pipeOnly && signal != SIGPIPE)
            return;
        // A signal the starter chose to ignore (nohup, a background job's
        // SIGINT) stays ignored: the run was meant to outlive it. One a
        // library of this process handles already (an audio library's
        // SIGIO, a profiler's SIGPROF) stays that library's.
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) != 0)
            return;
        // (This handler itself, installed early, counts as handled too.)
        if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL)
            return;
        if (::sigaction(signal, &action, nullptr) != 0 && !failed)
            failed = errno;
    });
    return failed;
}

std::function<void(int)>& handlerSlot()
{
    static std::function<void(int)> handler;
    return handler;
}

} // namespace

QList<int> stopSignals()
{
    QList<int> signals_;
    forEachStopSignal([&](int signal) { signals_ << signal; });
    return signals_;
}

QString signalName(int signal)
{
    if (signal >= SIGRTMIN && signal <= SIGRTMAX)
        return signal == SIGRTMIN ? QStringLiteral("SIGRTMIN")
            : signal == SIGRTMAX  ? QStringLiteral("SIGRTMAX")
                                  : QStringLiteral("SIGRTMIN+%1").arg(signal - SIGRTMIN);
    // As Linux documents it (glibc spells it SIGPOLL).
    if (signal == SIGIO)
        return QStringLiteral("SIGIO");
    if (const char* abbreviation = ::sigabbrev_np(signal))
        return QStringLiteral("SIG") + QLatin1String(abbreviation);
    return QStringLiteral("signal %1").arg(signal);
}

qint64 ranSinceStopSignal()
{
    return g_ranSinceStop.load();
}

int pendingStopSignal()
{
    return int(g_pending);
}

void setStopSignalHandler(std::function<void(int)> handler)
{
    handlerSlot() = std::move(handler);
}

void beginEnding()
{
    g_quitting = 1;
    if (!g_selfTestRun.load())
        g_programQuit = true;
}

bool installStopHandlers(QString* error)
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::pipe2(g_watch, O_CLOEXEC) != 0 || ::fcntl(g_watch[1], F_SETFL, O_NONBLOCK) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::thread(watchdog).detach();
    if (const int e = installSignalActions()) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(e));
        return false;
    }
    // A signal noted before the pipes existed is handed on now.
    if (const int signal = g_pending) {
        const char byte = char(signal);
        [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
        [[maybe_unused]] const ssize_t w = ::write(g_watch[1], &byte, 1);
    }
    return true;
}

// A program started with stdin, stdout or stderr closed would hand that
// number to the next file it opens (the signal pipe, a project being saved),
// and every log line would land there: each closed one is opened on
// /dev/null first.
static void keepStandardDescriptorsOpen()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (opened < 0)
            return;
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        } else {
            // Kept across exec, as a standard stream is.
            ::fcntl(fd, F_SETFD, 0);
        }
    }
}

void installEarlyStopHandlers(char** environment)
{
    keepStandardDescriptorsOpen();
    bool selfTest = false;
    for (char** entry = environment; entry && *entry && !selfTest; ++entry) {
        for (const char* name : kSwitches) {
            size_t length = 0; // by hand: one build's headers make strlen a builtin macro
            while (name[length] != '\0')
                ++length;
            if (std::strncmp(*entry, name, length) != 0 || (*entry)[length] != '=')
                continue;
            // As isSelfTestProcess reads them: the batch-add switch when set
            // at all, the others when "1".
            if (std::strcmp(name, "REVUDAZEDE_BATCH_ADD_BENCHMARK") == 0 || std::strcmp(*entry + length + 1, "1") == 0)
                selfTest = true;
            break;
        }
    }
    // Any process: a write to a closed stdout or stderr fails from the
    // first moment on, instead of ending the program (a SIGPIPE sent by
    // kill is noted and handed on as a stop once the handlers are in).
    installSignalActions(!selfTest);
    if (!selfTest)
        return;
    // For tests of the ways a process ends, as testStopPoint("preinit").
    for (char** entry = environment; entry && *entry; ++entry)
        if (std::strcmp(*entry, "REVUDAZEDE_SELFTEST_TEST_STOP_AT=preinit") == 0)
            ::raise(SIGTERM);
}

bool installStopSignals(QString* error, bool selfTestRun)
{
    g_selfTestRun = selfTestRun;
    if (!installStopHandlers(error))
        return false;
    static bool notified = false;
    if (notified)
        return true;
    notified = true;
    // A signal that came before the notifier waits in the pipe: it fires at
    // once when the event loop turns.
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        for (const int signal : takeStopSignals()) {
            if (handlerSlot())
                handlerSlot()(signal);
            else
                endByStopSignal(signal);
        }
    });
    return true;
}

QList<int> takeStopSignals()
{
    QList<int> taken;
    if (g_pipe[0] < 0)
        return taken;
    char bytes[16];
    ssize_t n;
    // The pipe does not block: read until it is empty.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = quint8(bytes[i]);
            if (g_selfTestRun)
                qWarning().noquote() << QStringLiteral("[automation] %1 received: the self-test runs stop")
                                            .arg(signalName(signal));
            else
                qWarning().noquote() << QStringLiteral("[shell] %1 received: the program ends").arg(signalName(signal));
            taken << signal;
        }
    }
    return taken;
}

bool claimProcessEnd()
{
    return !g_ending.exchange(true);
}

void waitForTheEnd()
{
    for (;;)
        ::pause();
}

void endByStopSignal(int signal)
{
    if (!claimProcessEnd())
        waitForTheEnd();
    endClaimed(signal);
}

void endBySignal(int signal)
{
    std::fflush(nullptr);
    endAtOnce(signal);
}

void testStopPoint(const char* point)
{
    static bool raised = false;
    if (!raised && qgetenv("REVUDAZEDE_SELFTEST_TEST_STOP_AT") == point) {
        raised = true;
        bool given = false;
        const int signal = qEnvironmentVariableIntValue("REVUDAZEDE_SELFTEST_TEST_STOP_SIGNAL", &given);
        ::raise(given && signal > 0 ? signal : SIGTERM);
    }
}

} // namespace selftest
