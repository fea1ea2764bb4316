// One music-rhythm frame of every mode on a 512 × 320 × 1 layer, one core,
// against a bare fill of the same layer.
#include "BenchMain.h"
#include "MusicRhythmEffect.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kX = 512;
constexpr int kY = 320;

struct Layer
{
    Layer()
    {
        words.assign(size_t(2 * kX * kY), 0);
        rows.resize(kY);
        for (int j = 0; j < kY; ++j) {
            rows[size_t(j)] = words.data() + size_t(2 * kX * j);
            for (int i = 0; i < kX; ++i)
                rows[size_t(j)][kX + i] = 1;
        }
        plane = rows.data();
    }
    std::vector<int> words;
    std::vector<int*> rows;
    int** plane;
};

void BM_MusicRhythmMode(benchmark::State& state)
{
    Layer layer;
    MusicRhythmEffect effect;
    effect.setTmpShape(&layer.plane, kX, kY, 1);
    effect.setMode(int(state.range(0)));
    float bands[26], wave[96];
    for (int i = 0; i < 26; ++i)
        bands[i] = float(i % 7) / 7.0f;
    for (int i = 0; i < 96; ++i)
        wave[i] = float(std::sin(i * 0.3));
    qint64 elapsed = 0;
    for (auto _ : state) {
        elapsed += 33;
        effect.drawWith(bands, 0.6f, 0.7f, 0.95f, wave, elapsed);
        benchmark::DoNotOptimize(layer.words.data());
    }
    effect.freeMyObject();
}
BENCHMARK(BM_MusicRhythmMode)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

void BM_BareFill(benchmark::State& state)
{
    Layer layer;
    int word = 0;
    for (auto _ : state) {
        ++word;
        for (int j = 0; j < kY; ++j) {
            int* row = layer.rows[size_t(j)];
            for (int i = 0; i < kX; ++i)
                if (row[kX + i])
                    row[i] = word;
        }
        benchmark::DoNotOptimize(layer.words.data());
    }
}
BENCHMARK(BM_BareFill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
