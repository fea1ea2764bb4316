// The compose step of a layer stack on one core: a 544 x 320 x 1 map with a
// fixture in every cell (174,080, the patch table's full capacity), the
// preview marking every cell, one layer and ten layers.

#include "FrameCompose.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kX = 544;
constexpr int kY = 320;
constexpr int kZ = 1;

// [z][y][width] block of T with row and plane pointers.
template <typename T>
struct Block
{
    Block(int width, T fill)
        : data(size_t(width) * kY * kZ, fill)
        , rows(size_t(kY) * kZ)
        , planes(kZ)
    {
        for (int r = 0; r < kY * kZ; ++r)
            rows[size_t(r)] = data.data() + size_t(r) * size_t(width);
        for (int z = 0; z < kZ; ++z)
            planes[size_t(z)] = rows.data() + size_t(z) * kY;
    }
    T*** get() { return planes.data(); }
    std::vector<T> data;
    std::vector<T*> rows;
    std::vector<T**> planes;
};

struct Scene
{
    explicit Scene(int layerCount, bool mixedModes)
        : slotTable(size_t(kX) * kY * kZ * 10, 0)
        , grid(kX, nullptr)
        , colours(3 * kX, 0.0f)
    {
        // One fixture per cell, in universe order as the patch table holds
        // them; every eighth is RGBW, group levels vary.
        for (int c = 0; c < kX * kY * kZ; ++c) {
            int* slot = &slotTable[size_t(c) * 10];
            slot[frame_compose::SlotLevel] = 128 + (c % 128);
            slot[frame_compose::SlotColorType] = c % 8 == 0 ? 3 : 2;
            grid.data[size_t(c)] = slot;
        }
        for (int i = 0; i < layerCount; ++i) {
            buffers.push_back(std::make_unique<Block<int>>(2 * kX, 0));
            Block<int>& b = *buffers.back();
            for (int y = 0; y < kY; ++y) {
                for (int x = 0; x < kX; ++x) {
                    // Alpha varies over the map so no layer is simply opaque.
                    const unsigned a = unsigned((x + 3 * y + 40 * i) & 0xFF);
                    b.get()[0][y][x] = int((a << 24) | (unsigned(x * 7 + i) & 0xFF) << 16
                                           | (unsigned(y * 5) & 0xFF) << 8 | unsigned(i * 25));
                    b.get()[0][y][kX + x] = 1;
                }
            }
            frame_compose::Layer l;
            l.buffer = b.get();
            l.brightness = i % 3 == 0 ? 255 : 200;
            l.mode = mixedModes ? (i * 5) % 17 : frame_compose::Normal;
            l.linked = mixedModes && i == 4;
            layers.push_back(l);
        }
        target.grid = grid.get();
        target.colours = colours.get();
        target.x = kX;
        target.y = kY;
        target.z = kZ;
        target.globalBrightness = 230;
    }

    std::vector<int> slotTable;
    Block<int*> grid;
    Block<float> colours;
    std::vector<std::unique_ptr<Block<int>>> buffers;
    std::vector<frame_compose::Layer> layers;
    frame_compose::Target target;
};

void composeBench(benchmark::State& state, int layerCount, bool mixedModes)
{
    Scene scene(layerCount, mixedModes);
    for (auto _ : state) {
        frame_compose::composeFrame(scene.layers.data(), int(scene.layers.size()), scene.target);
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = double(kX) * kY * kZ;
}

void BM_ComposeOneLayer(benchmark::State& state)
{
    composeBench(state, 1, false);
}

void BM_ComposeTenLayersNormal(benchmark::State& state)
{
    composeBench(state, 10, false);
}

void BM_ComposeTenLayersMixedModes(benchmark::State& state)
{
    composeBench(state, 10, true);
}

} // namespace

BENCHMARK(BM_ComposeOneLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTenLayersNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeTenLayersMixedModes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
