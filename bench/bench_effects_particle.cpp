// One frame of each particle burst effect over a full 544 × 320 map, every
// cell a lamp, on the calling thread, once the simulation runs steadily.
// Argument 0: the effect's defaults; 1: every trail and size control at the
// top of its panel range (the most cells plotted per particle).
#include "ParticleBurstEffects.h"

#include "EffectBenchSupport.h"

namespace {

void renderFrames(benchmark::State& state, ParticleBurstEffectBase* effect, bool heavy)
{
    effect->setRandomSeed(1);
    if (heavy) {
        effect->setParameter(particleburst::Tail, 1.0);
        effect->setParameter(particleburst::Size, 1.0);
        effect->setParameter(particleburst::DetailA, 1.0);
        effect->setParameter(particleburst::DetailB, 1.0);
        effect->setParameter(particleburst::Brightness, 2.4);
        effect->setCountThroughBox(200);
    }
    // Measured once the simulation runs steadily.
    effectbench::measureFrames<ParticleBurstEffectBase>(state, effect, 120, [&state](ParticleBurstEffectBase* e) {
        state.counters["particles"] = e->poolSize();
    });
}

#define PARTICLE_BENCH(Leaf)                                                            \
    void BM_##Leaf(benchmark::State& s) { renderFrames(s, new Leaf, s.range(0) != 0); } \
    BENCHMARK(BM_##Leaf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

PARTICLE_BENCH(FireworkEffect)
PARTICLE_BENCH(ParticleFountainEffect)
PARTICLE_BENCH(CometTrailEffect)
PARTICLE_BENCH(StarFieldEffect)
PARTICLE_BENCH(RainDropEffect)

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
