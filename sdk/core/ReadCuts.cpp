#include "ReadCuts.h"

#include <atomic>

namespace lumensdk {

namespace {
std::atomic<quint64> g_cuts{0};
}

void noteReadCut()
{
    g_cuts.fetch_add(1, std::memory_order_relaxed);
}

quint64 readCutCount()
{
    return g_cuts.load(std::memory_order_relaxed);
}

} // namespace lumensdk
