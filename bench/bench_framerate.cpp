// Frame rate of a running layer stack: ten cheap layers on a 544 x 320 x 1
// map with a fixture in every cell, frame delay 0, the thread pool limited to
// two threads. One iteration is one frame of the loop (render tasks, compose
// step, end-of-frame step on the GUI thread).

#include "BenchMain.h"
#include "EffectSendManager.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRender.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThreadPool>
#include <QWriteLocker>

#include <memory>

namespace {

constexpr int kX = 544;
constexpr int kY = 320;

// Fills its layer with one colour: cheap, but touches every cell.
class FlatEffect : public IRender
{
public:
    explicit FlatEffect(quint32 colour)
        : m_colour(int(colour))
    {
        setRType(3);
    }
    bool RenderFrame() override
    {
        int*** buffer = nullptr;
        int x = 0, y = 0, z = 0;
        {
            auto lock = lockSettings();
            buffer = layerBuffer;
            x = sizeX;
            y = sizeY;
            z = sizeZ;
        }
        if (!buffer)
            return false;
        for (int pz = 0; pz < z; ++pz)
            for (int py = 0; py < y; ++py)
                std::fill_n(buffer[pz][py], x, m_colour);
        return true;
    }
    IEffect* cloneNewObj() override { return new FlatEffect(quint32(m_colour)); }

private:
    int m_colour;
};

// Every universe row full: 1024 x 170 fixtures cover the map row by row.
void fillPatchTable(MapLayout& layout)
{
    layout.LengthX = kX;
    layout.WidthY = kY;
    layout.HeightZ = 1;
    QWriteLocker lock(&layout.patchLock);
    for (int u = 1; u <= 1024; ++u) {
        layout.patchByUniverse[u].patchedFixtures.resize(kMaxPatchedPerUniverse);
        int** row = layout.patchTable[u];
        for (int j = 0; j < kMaxPatchedPerUniverse; ++j) {
            const int c = (u - 1) * kMaxPatchedPerUniverse + j;
            int* slot = row[j];
            slot[PatchX] = c % kX + 1;
            slot[PatchY] = c / kX + 1;
            slot[PatchZ] = 1;
            slot[PatchChannel] = 1 + 3 * j;
            slot[PatchLevel] = 255;
            slot[PatchColorType] = LampRGB;
        }
        row[kPatchCountSlot][0] = kMaxPatchedPerUniverse;
    }
}

void BM_RunningStackTenLayers(benchmark::State& state)
{
    QThreadPool::globalInstance()->setMaxThreadCount(int(state.range(0)));
    auto layout = std::make_unique<MapLayout>();
    fillPatchTable(*layout);
    auto manager = std::make_unique<EffectSendManager>();
    manager->CurMat = QVector3D(kX, kY, 1);
    g_mapLayout() = layout.get();
    g_effectSendManager() = manager.get();
    {
        auto stack = std::make_unique<MapRender>();
        // A stack follows the manager's delay from its next change on.
        manager->setDelay(0);
        stack->StartMapRender(0);
        stack->exitAndWait(1000);
        for (int i = 0; i < 10; ++i)
            stack->AddRender(new FlatEffect(quint32(0x40000000u * unsigned(i % 4) + 0x00102030u * unsigned(i))));
        stack->StartMapRender(0);

        quint64 frames = stack->composedFrameCount();
        for (auto _ : state) {
            while (stack->composedFrameCount() == frames)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            frames = stack->composedFrameCount();
        }
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        manager->setRunStata(0);
        stack->waitUntilIdle(5000);
    }
    g_effectSendManager() = nullptr;
    g_mapLayout() = nullptr;
}

} // namespace

BENCHMARK(BM_RunningStackTenLayers)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
