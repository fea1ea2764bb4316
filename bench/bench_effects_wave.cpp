// One frame of each wave field effect over a full 544 × 320 map, every cell a
// lamp, on the calling thread.
#include "WaveAndFieldEffects.h"

#include "EffectBenchSupport.h"

namespace {

void renderFrames(benchmark::State& state, WaveFieldEffectBase* effect, int transform)
{
    effect->setTransform(transform);
    effectbench::measureFrames(state, effect, 0);
}

#define WAVE_BENCH(Leaf)                                                                \
    void BM_##Leaf(benchmark::State& s) { renderFrames(s, new Leaf, int(s.range(0))); } \
    BENCHMARK(BM_##Leaf)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

WAVE_BENCH(CollisionWaveEffect)
WAVE_BENCH(DiffusionRingEffect)
WAVE_BENCH(RippleEffect)
WAVE_BENCH(VortexEffect)
WAVE_BENCH(ScanLineEffect)

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
