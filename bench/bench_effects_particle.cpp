// One frame of each particle burst effect over a full 544 × 320 map, every
// cell a lamp, on the calling thread, once the simulation runs steadily.
// Argument 0: the effect's defaults; 1: every trail and size control at the
// top of its panel range (the most cells plotted per particle).
#include "ParticleBurstEffects.h"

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

void renderFrames(benchmark::State& state, const std::function<ParticleBurstEffectBase*()>& make, bool heavy)
{
    Map map;
    ParticleBurstEffectBase* effect = make();
    effect->setRandomSeed(1);
    if (heavy) {
        effect->setParameter(particleburst::Tail, 1.0);
        effect->setParameter(particleburst::Size, 1.0);
        effect->setParameter(particleburst::DetailA, 1.0);
        effect->setParameter(particleburst::DetailB, 1.0);
        effect->setParameter(particleburst::Brightness, 2.4);
        effect->setCountThroughBox(200);
    }
    effect->setTmpShape(&map.plane, Map::X, Map::Y, 1);
    for (int f = 0; f < 120; ++f)
        effect->RenderFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(effect->RenderFrame());
    state.counters["cells"] = Map::X * Map::Y;
    state.counters["particles"] = effect->poolSize();
    delete effect;
}

#define PARTICLE_BENCH(Leaf)                                                                      \
    void BM_##Leaf(benchmark::State& s) { renderFrames(s, [] { return new Leaf; }, s.range(0) != 0); } \
    BENCHMARK(BM_##Leaf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

PARTICLE_BENCH(FireworkEffect)
PARTICLE_BENCH(ParticleFountainEffect)
PARTICLE_BENCH(CometTrailEffect)
PARTICLE_BENCH(StarFieldEffect)
PARTICLE_BENCH(RainDropEffect)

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
