#include "OutputFlags.h"

#include "ArtNetDevice.h"

namespace output_flags_detail {
// Whether the open suspensions set the root pause flag (and so may clear it).
std::atomic<bool>& suspensionOwnsPause()
{
    static std::atomic<bool> owns{false};
    return owns;
}
} // namespace output_flags_detail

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

std::atomic<bool>& g_selfTestLoopbackOnly()
{
    static std::atomic<bool> confined{false};
    return confined;
}

bool outputLoopbackOnly()
{
    return g_selfTestLoopbackOnly().load() || qgetenv("REVUDAZEDE_AUTOMATION_SIMULATOR") == "1";
}

void beginOutputSuspend()
{
    if (g_outputSuspendDepth().fetch_add(1) + 1 == 1) {
        // exchange: false means the flag was down, so this suspension set it.
        const bool wasPaused = outputDeviceRoot()->pauseFlag().exchange(true);
        output_flags_detail::suspensionOwnsPause() = !wasPaused;
    }
}

void endOutputSuspend()
{
    // Never below 0, even when a benchmark reset the counter meanwhile.
    int value = g_outputSuspendDepth().load();
    while (value > 0 && !g_outputSuspendDepth().compare_exchange_weak(value, value - 1)) {
    }
    if (value != 1)
        return; // nothing was open, or others still are
    if (output_flags_detail::suspensionOwnsPause().exchange(false))
        outputDeviceRoot()->pauseFlag() = false;
}

void discardOutputSuspensions(bool clearPause)
{
    g_outputSuspendDepth() = 0;
    if (clearPause) {
        output_flags_detail::suspensionOwnsPause() = false;
        outputDeviceRoot()->pauseFlag() = false;
    }
}

OutputNetwork& outputNetwork()
{
    static OutputNetwork* hooks = new OutputNetwork;
    return *hooks;
}
