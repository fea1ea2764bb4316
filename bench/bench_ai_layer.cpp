// One frame of the AI dynamic layer over a full 544 × 320 map, every cell a
// lamp, on the calling thread: each mode, the crab silhouette at count 1 and
// 64, and a bare loop writing one colour to the same cells for scale.
#include "AiDynamicEffect.h"

#include "EffectBenchSupport.h"

namespace {

AiDynamicEffect* layerOf(int mode, const char* mask = "", int count = 1)
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.mode = mode;
    s.maskId = QString::fromLatin1(mask);
    s.setParamValue(QStringLiteral("count"), count);
    return new AiDynamicEffect(s, QString(), QString());
}

void BM_BareLoop(benchmark::State& state)
{
    effectbench::Map map;
    for (auto _ : state) {
        for (int y = 0; y < effectbench::Map::Y; ++y) {
            int* row = map.plane[y];
            for (int x = 0; x < effectbench::Map::X; ++x)
                if (row[effectbench::Map::X + x] != 0)
                    row[x] = int(0xFF3CB4FFu);
        }
        benchmark::DoNotOptimize(map.words.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_Mode(benchmark::State& state)
{
    const int mode = int(state.range(0));
    state.SetLabel(AiEffectSpec::modeName(mode).toStdString());
    effectbench::measureFrames(state, layerOf(mode), 1);
}
BENCHMARK(BM_Mode)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

void BM_Crab(benchmark::State& state)
{
    effectbench::measureFrames(state, layerOf(10, "crab", int(state.range(0))), 1);
}
BENCHMARK(BM_Crab)->Arg(1)->Arg(9)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return effectbench::runBenchmarks(argc, argv);
}
