#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Process-wide values the DMX output reads and other subsystems set.

// Nesting counter of output suspensions (layout rebuilds, benchmark layout
// growth, self-test queue switches). While it is above 0 no frame is
// requested or sent.
std::atomic<int>& g_outputSuspendDepth();

// During a preview benchmark: whether finished frames still go to the
// network (the benchmark's option). True outside a benchmark.
std::atomic<bool>& g_previewBenchmarkUdpOutput();

// The frame sender's minimum interval in milliseconds between the end of one
// frame's sending and the start of the next (initially 33). Set on the GUI
// thread, read by the sender thread.
extern std::atomic<int> g_frameIntervalMs;

// True in the automation simulator mode ("REVUDAZEDE_AUTOMATION_SIMULATOR"
// is exactly "1") and in a self-test process that did not opt in to real
// controllers (g_selfTestLoopbackOnly): controller traffic goes only to
// loopback addresses and sockets bind to 127.0.0.1.
bool outputLoopbackOnly();
// Set by main for a self-test process unless
// "REVUDAZEDE_AUTOMATION_REAL_EXTERNAL" is "1".
std::atomic<bool>& g_selfTestLoopbackOnly();

// Opens one output suspension: adds one to g_outputSuspendDepth(); the one
// that takes the counter to 1 sets the root device's pause flag. GUI thread.
void beginOutputSuspend();
// Closes one: subtracts one while the counter is above 0 (at 0 nothing
// happens); the one that takes it to 0 clears the pause flag, but only when
// the suspensions set it. A flag that device, DXF or layout edits raised by
// themselves stays theirs to clear.
void endOutputSuspend();
// The benchmark reset: every suspension still open is discarded (counter 0)
// and, with clearPause, the pause flag is cleared whoever set it.
void discardOutputSuspensions(bool clearPause);

// One output suspension for the life of the object.
class OutputSuspendScope
{
public:
    OutputSuspendScope() { beginOutputSuspend(); }
    ~OutputSuspendScope() { endOutputSuspend(); }
    OutputSuspendScope(const OutputSuspendScope&) = delete;
    OutputSuspendScope& operator=(const OutputSuspendScope&) = delete;
};

// What the output needs of the network object and its bind settings. The
// network object installs these when it is created; until then (and in
// tests that do not set them) local addresses are unknown, the bind list is
// empty and nothing goes through the main socket.
struct OutputNetwork
{
    // The local IPv4 address that reaches a controller; empty when none.
    std::function<QString(const QString& target)> localIpv4ForTarget;
    // The UDP bind list of the network settings.
    std::function<QStringList()> udpBindIpv4List;
    // Writes one datagram through the network object's main socket.
    std::function<void(const QByteArray& datagram, const QString& ip, quint16 port)> sendThroughMainSocket;
};
OutputNetwork& outputNetwork();
