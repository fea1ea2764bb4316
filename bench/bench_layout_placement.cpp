// Block placement of a full pixel map: 1024 universes of 170 RGB fixtures
// (174,080 fixtures) in one batch, without a view. Reports the time and the
// process's peak resident memory.

#include "BenchMain.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "MapLayout.h"
#include "XmlData.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>

#include <memory>

namespace {

constexpr int kColumns = 170;
constexpr int kRows = 1024;

// Peak resident set size of the process in MiB (VmHWM).
double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts.at(1).toDouble() / 1024.0;
        }
    }
    return -1;
}

std::unique_ptr<MapLayout> freshLayout()
{
    auto layout = std::make_unique<MapLayout>();
    layout->ResizeMatrix(kColumns, kRows, 1);
    return layout;
}

XmlData plainEntry()
{
    const XmlData entry = XmlData::singlePixel();
    return entry;
}

LibraryData fullBlock()
{
    LibraryData block;
    block.QuantityX = kColumns;
    block.QuantityY = kRows;
    return block;
}

// The placement itself: one DrawLightLibrary call (batch bracket, undo step,
// progress dialog as the user gets it).
void BM_PlaceFullMap(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        state.PauseTiming();
        placed = layout->fixtureCount();
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["fixtures"] = placed;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// Placement followed by the deferred re-addressing that fills the patch table.
void BM_PlaceFullMapAndAddress(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    int patched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        QCoreApplication::processEvents(); // the queued re-addressing
        state.PauseTiming();
        patched = 0;
        for (int u = 1; u <= kMaxUniverse; ++u)
            patched += layout->patchedCount(u);
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["patched"] = patched;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// The measured batch add of the layout benchmark: no progress dialog, the
// addressing pass runs at once.
void BM_PlaceFullMapTimedBatch(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    BatchAddTimings timing;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        beginBatchAddTiming(kColumns * kRows, QStringLiteral("%1x%2x1").arg(kColumns).arg(kRows));
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        state.PauseTiming();
        timing = batchAddTimings();
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["loop_ms"] = double(timing.drawLoop);
    state.counters["addressing_ms"] = double(timing.chennelSort);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// The same measured batch add, once, as the first thing the process does:
// every page the layout needs is new to the process then. On a virtual
// machine each first touch of a page is expensive, so this figure is well
// above the warm ones that follow.
void BM_PlaceFullMapFreshProcess(benchmark::State& state)
{
    BM_PlaceFullMapTimedBatch(state);
}

} // namespace

BENCHMARK(BM_PlaceFullMapFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlaceFullMapTimedBatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaceFullMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaceFullMapAndAddress)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
