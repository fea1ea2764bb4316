#include "SdkFlags.h"

namespace {
// Constant-initialised, so it is false before any code of the process runs.
std::atomic<bool> s_previewBenchmarkActive{false};
} // namespace

std::atomic<bool>& g_previewBenchmarkActive()
{
    return s_previewBenchmarkActive;
}
