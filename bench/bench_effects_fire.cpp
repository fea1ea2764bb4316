// One frame of each fire-and-energy and heavy-dynamics effect over a full
// 544 × 320 map, every cell a lamp, on the calling thread. Each measured
// frame advances the animation, so the figure averages over the picture's
// phases.
#include "FireEnergyEffects.h"
#include "HeavyDynamicsEffects.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace {

struct Map
{
    static constexpr int X = 544;
    static constexpr int Y = 320;
    std::vector<int> words = std::vector<int>(size_t(2 * X * Y), 1);
    std::vector<int*> rows = std::vector<int*>(Y);
    int** plane = nullptr;
    Map()
    {
        for (int y = 0; y < Y; ++y)
            rows[y] = &words[size_t(y) * 2 * X];
        plane = rows.data();
    }
};

void renderFrames(benchmark::State& state, const std::function<ProceduralEffectBase*()>& make)
{
    Map map;
    ProceduralEffectBase* effect = make();
    effect->setTmpShape(&map.plane, Map::X, Map::Y, 1);
    effect->RenderFrame();  // builds the per-cell caches
    for (auto _ : state)
        benchmark::DoNotOptimize(effect->RenderFrame());
    state.counters["cells"] = Map::X * Map::Y;
    delete effect;
}

#define FIRE_BENCH(Leaf)                                                              \
    void BM_##Leaf(benchmark::State& s) { renderFrames(s, [] { return new Leaf; }); } \
    BENCHMARK(BM_##Leaf)->Unit(benchmark::kMillisecond);

FIRE_BENCH(FlameEffect)
FIRE_BENCH(DualFlameEffect)
FIRE_BENCH(PulseEffect)
FIRE_BENCH(BreathEffect)
FIRE_BENCH(NoiseFlickerEffect)
FIRE_BENCH(LightningEffect)
FIRE_BENCH(ExplosionDebrisEffect)
FIRE_BENCH(PlasmaFieldEffect)
FIRE_BENCH(FluidFlameEffect)
FIRE_BENCH(FractalLightningEffect)
FIRE_BENCH(ShockShatterEffect)

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
