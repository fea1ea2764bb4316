// One frame of each stage lighting effect over a full 544 × 320 map, every
// cell a lamp, on the calling thread.
#include "EffectBenchSupport.h"
#include "StageLightingEffects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The fastest repetition: on a shared machine the figure least disturbed by
// other work (run with --benchmark_repetitions=N).
double fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void renderFrames(benchmark::State& state, const std::function<StageLightingEffectBase*()>& make, int transform)
{
    StageLightingEffectBase* effect = make();
    effect->setTransform(transform);
    effectbench::measureFrames(state, effect, 0);
}

// The Laser Fan with the most beams the panel allows (DetailA and Focus at 1).
void BM_LaserFanEffectMostBeams(benchmark::State& s)
{
    renderFrames(s, [] {
        auto* e = new LaserFanEffect;
        e->setParameter(stagelight::DetailA, 1.0);
        e->setParameter(stagelight::Focus, 1.0);
        return e;
    }, int(s.range(0)));
}
BENCHMARK(BM_LaserFanEffectMostBeams)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

#define STAGE_BENCH(Leaf)                                                                  \
    void BM_##Leaf(benchmark::State& s) { renderFrames(s, [] { return new Leaf; }, int(s.range(0))); } \
    BENCHMARK(BM_##Leaf)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

STAGE_BENCH(VolumetricBeamEffect)
STAGE_BENCH(LaserFanEffect)
STAGE_BENCH(StrobeBurstEffect)
STAGE_BENCH(MovingHeadSweepEffect)
STAGE_BENCH(MatrixBlinderEffect)
STAGE_BENCH(TunnelScannerEffect)

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
