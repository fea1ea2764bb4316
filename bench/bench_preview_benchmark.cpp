// The preview benchmark's own costs. Targets: growing the cube from nothing
// to 52³ (140,608 lamps) at most 3 s; one step 48 → 52 at most 0.8 s; the
// snapshot of a full 174,080-fixture layout at most 1.5 s and its restore at
// most 4 s (beside the layout file's own write and read in
// bench_layout_files).

#include "BenchMain.h"
#include "Effectsform.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "PreviewBenchmarkRunner.h"
#include "SdkFlags.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

namespace {

QTemporaryDir& dataDir()
{
    static QTemporaryDir dir;
    return dir;
}

struct CubeRig
{
    CubeRig()
    {
        g_previewBenchmarkActive() = true; // the run's quiet placement
        layout = std::make_unique<MapLayout>();
        layout->overlapAllowed = true;
        layout->readerSettleMs = 0;
        runner = std::make_unique<PreviewBenchmarkRunner>(layout.get(), nullptr, nullptr, nullptr, nullptr);
        runner->prepareLayoutFixture();
    }
    ~CubeRig()
    {
        runner.reset();
        layout.reset();
        g_previewBenchmarkActive() = false;
    }
    std::unique_ptr<MapLayout> layout;
    std::unique_ptr<PreviewBenchmarkRunner> runner;
};

void BM_GrowCubeFromNothingTo52(benchmark::State& state)
{
    for (auto _ : state) {
        CubeRig rig;
        QElapsedTimer t;
        t.start();
        const bool grown = rig.runner->growCubeLayoutTo(52);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!grown || rig.runner->countLampsInCube() != 52 * 52 * 52)
            state.SkipWithError("cube not grown");
    }
    state.counters["lamps"] = 52 * 52 * 52;
}
BENCHMARK(BM_GrowCubeFromNothingTo52)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void BM_GrowCubeStep48To52(benchmark::State& state)
{
    for (auto _ : state) {
        CubeRig rig;
        rig.runner->growCubeLayoutTo(48);
        QElapsedTimer t;
        t.start();
        const bool grown = rig.runner->growCubeLayoutTo(52);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!grown)
            state.SkipWithError("step not grown");
    }
}
BENCHMARK(BM_GrowCubeStep48To52)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// 1024 universes of 170 RGB lamps placed as blocks of the preview fixture.
struct FullRig
{
    FullRig()
    {
        g_previewBenchmarkActive() = true;
        layout = std::make_unique<MapLayout>();
        layout->overlapAllowed = true;
        layout->readerSettleMs = 0;
        panel = std::make_unique<Effectsform>();
        runner = std::make_unique<PreviewBenchmarkRunner>(layout.get(), panel.get(), nullptr, nullptr, nullptr);
        runner->prepareLayoutFixture();
        layout->ResizeMatrix(170, 1024, 1);
        runner->placeFixtureBlock(1, 1, 1, 170, 1024, 1);
        g_previewBenchmarkActive() = false;
    }
    std::unique_ptr<MapLayout> layout;
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<PreviewBenchmarkRunner> runner;
};

FullRig& fullRig()
{
    static FullRig* rig = new FullRig;
    return *rig;
}

void BM_SnapshotFullLayout(benchmark::State& state)
{
    FullRig& rig = fullRig();
    for (auto _ : state) {
        if (!rig.runner->saveUserSnapshot())
            state.SkipWithError("snapshot not written");
    }
    state.counters["fixtures"] = rig.layout->fixtureCount();
}
BENCHMARK(BM_SnapshotFullLayout)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RestoreFullLayout(benchmark::State& state)
{
    FullRig& rig = fullRig();
    for (auto _ : state) {
        rig.runner->saveUserSnapshot();
        QElapsedTimer t;
        t.start();
        const bool restored = rig.runner->restoreUserSnapshot();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!restored)
            state.SkipWithError("restore failed");
    }
    state.counters["fixtures"] = rig.layout->fixtureCount();
}
BENCHMARK(BM_RestoreFullLayout)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("REVUDAZEDE_DATA_ROOT", dataDir().path().toLocal8Bit());
    return benchmain::run(argc, argv);
}
