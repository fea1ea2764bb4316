// One frame of each fire-and-energy and heavy-dynamics effect over a full
// 544 × 320 map, every cell a lamp, on the calling thread. Each measured
// frame advances the animation, so the figure averages over the picture's
// phases.
#include "FireEnergyEffects.h"
#include "HeavyDynamicsEffects.h"

#include "EffectBenchSupport.h"

namespace {

// One unmeasured frame builds the per-cell caches.
#define FIRE_BENCH(Leaf)                                                                                      \
    void BM_##Leaf(benchmark::State& s) { effectbench::measureFrames<ProceduralEffectBase>(s, new Leaf, 1); } \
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
    return effectbench::runBenchmarks(argc, argv);
}
