#include "SelfTestSignals.h"

#include "SelfTestCopy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace selftest {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_ending = 0;
int g_pipe[2] = {-1, -1};
bool g_selfTestRun = true;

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
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void onSignal(int signal)
{
    // A second signal while the first one's quit runs ends the process now.
    if (g_ending)
        endAtOnce(signal);
    const int saved = errno;
    g_pending = signal;
    const char byte = char(signal);
    // A full pipe loses only a repeat of a signal already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

std::function<void(int)>& handlerSlot()
{
    static std::function<void(int)> handler;
    return handler;
}

} // namespace

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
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
    g_ending = 1;
}

bool installStopSignals(QString* error, bool selfTestRun)
{
    g_selfTestRun = selfTestRun;
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = quint8(bytes[i]);
            if (g_selfTestRun)
                qWarning().noquote() << QStringLiteral("[automation] %1 received: the self-test runs stop")
                                            .arg(signalName(signal));
            else
                qWarning().noquote() << QStringLiteral("[shell] %1 received: the program ends").arg(signalName(signal));
            if (handlerSlot())
                handlerSlot()(signal);
            else
                endByStopSignal(signal);
        }
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal the starter chose to ignore (nohup, a background job's
        // SIGINT) stays ignored: the run was meant to outlive it.
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, &action, nullptr) != 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    return true;
}

void endByStopSignal(int signal)
{
    qWarning().noquote() << QStringLiteral("[automation] self-test process ends: stopped by %1").arg(signalName(signal));
    leaveWorkingCopy();
    endBySignal(signal);
}

void endBySignal(int signal)
{
    std::fflush(nullptr);
    endAtOnce(signal);
}

} // namespace selftest
