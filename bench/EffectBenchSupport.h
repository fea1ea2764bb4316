#pragma once

// Scaffolding shared by the effect benchmarks: a full 544 × 320 map with
// every cell a lamp, the measured frame loop and the program's main().

#include "BenchMain.h"


#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace effectbench {

// One plane of 544 × 320 cells: each row holds the colour words and then
// the lamp mask.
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

// Binds effect to a fresh map, renders warmUp frames unmeasured, then one
// frame per iteration. finish (when given) sees the effect before it is
// deleted, e.g. to add counters.
template <class Effect>
void measureFrames(benchmark::State& state, Effect* effect, int warmUp,
                   const std::function<void(Effect*)>& finish = {})
{
    Map map;
    effect->setTmpShape(&map.plane, Map::X, Map::Y, 1);
    for (int f = 0; f < warmUp; ++f)
        effect->RenderFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(effect->RenderFrame());
    state.counters["cells"] = Map::X * Map::Y;
    if (finish)
        finish(effect);
    delete effect;
}

// The body of main().
inline int runBenchmarks(int& argc, char** argv)
{
    return benchmain::run(argc, argv);
}

} // namespace effectbench
