#include "OutputFlags.h"

std::atomic<int>& g_outputSuspendDepth()
{
    static std::atomic<int> depth{0};
    return depth;
}

std::atomic<bool>& g_previewBenchmarkUdpOutput()
{
    static std::atomic<bool> udpOutput{true};
    return udpOutput;
}

std::atomic<int> g_frameIntervalMs{33};

bool outputLoopbackOnly()
{
    return qgetenv("REVUDAZEDE_AUTOMATION_SIMULATOR") == "1";
}

OutputSuspendScope::~OutputSuspendScope()
{
    // Never below 0, even when someone reset the counter meanwhile.
    int value = g_outputSuspendDepth().load();
    while (value > 0 && !g_outputSuspendDepth().compare_exchange_weak(value, value - 1)) {
    }
}

OutputNetwork& outputNetwork()
{
    static OutputNetwork* hooks = new OutputNetwork;
    return *hooks;
}
