// One frame of each colour effect on a 544 × 320 map, every cell a lamp.

#include "BenchMain.h"
#include "CSingleColor.h"
#include "GradualChange.h"
#include "MagicEllipsoid.h"
#include "RainBow.h"
#include "SnowDropEffect.h"
#include "TextFiledsEffect.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kX = 544;
constexpr int kY = 320;

struct Map
{
    std::vector<int> words = std::vector<int>(size_t(kX) * 2 * kY, 0);
    std::vector<int*> rows;
    int** plane = nullptr;
    Map()
    {
        for (int y = 0; y < kY; ++y) {
            rows.push_back(&words[size_t(y) * 2 * kX]);
            for (int x = 0; x < kX; ++x)
                rows.back()[kX + x] = 1;
        }
        plane = rows.data();
    }
    int*** buffer() { return &plane; }
};

template <typename Effect>
void runFrames(benchmark::State& state, std::function<void(Effect&)> setup = {})
{
    Map map;
    auto effect = std::make_unique<Effect>();
    if (setup)
        setup(*effect);
    effect->setTmpShape(map.buffer(), kX, kY, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(effect->RenderFrame());
}

void BM_SingleColor(benchmark::State& state)
{
    runFrames<CSingleColor>(state);
}

void BM_ColourChange(benchmark::State& state)
{
    runFrames<RainBow>(state);
}

void BM_MagicEllipsoid(benchmark::State& state)
{
    // A shell as large as the map: the worst case of the rasteriser.
    runFrames<MagicEllipsoid>(state, [](MagicEllipsoid& e) {
        e.setRadii(0, kX / 2, kY / 2, 1);
        e.setRadii(1, kX / 3, kY / 3, 1);
    });
}

// The colour scroll is the GradualChange class (RType 1, "Color Scroll");
// the colour change above is RainBow.
void BM_ColourScroll(benchmark::State& state)
{
    runFrames<GradualChange>(state, [](GradualChange& e) {
        e.setGradient(true);
        e.setDirection(2);
    });
}

void BM_LiveText(benchmark::State& state)
{
    runFrames<TextFiledsEffect>(state, [](TextFiledsEffect& e) {
        e.setTextFont(QFont(QStringLiteral("DejaVu Sans"), 120));
    });
}

// The frame step samples an image the worker drew ahead; the wait for the
// worker is not timed.
void BM_Meteor(benchmark::State& state)
{
    Map map;
    auto effect = std::make_unique<SnowDropEffect>();
    effect->setPointCount(300);
    effect->setTrailLength(20);
    effect->setTmpShape(map.buffer(), kX, kY, 1);
    for (auto _ : state) {
        state.PauseTiming();
        while (!effect->workerIdle())
            QThread::yieldCurrentThread();
        state.ResumeTiming();
        benchmark::DoNotOptimize(effect->RenderFrame());
    }
    effect.reset();
    QThreadPool::globalInstance()->waitForDone();
}

BENCHMARK(BM_SingleColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Meteor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicEllipsoid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
