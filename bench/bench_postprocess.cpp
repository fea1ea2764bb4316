// Cost of the common post-processing step on one typical layer: a 200 × 100
// matrix on one plane with a lamp on every cell. Each iteration first puts
// the rendered picture back (as the effect's next frame would) and then runs
// the step; BM_NothingToDo measures that refill alone.
#include "CommonPostProcess.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

using lumensdk::CommonFxSettings;

namespace {

class LayerBuffer
{
public:
    LayerBuffer(int x, int y, int z) : m_x(x), m_y(y), m_z(z), m_words(std::size_t(x) * y * z * 2)
    {
        for (int iz = 0; iz < z; ++iz)
            for (int iy = 0; iy < y; ++iy)
                m_rows.push_back(&m_words[(std::size_t(iz) * y + iy) * 2 * x]);
        for (int iz = 0; iz < z; ++iz)
            m_planes.push_back(&m_rows[std::size_t(iz) * y]);
        for (int iz = 0; iz < z; ++iz) {
            for (int iy = 0; iy < y; ++iy) {
                int* row = m_rows[std::size_t(iz) * y + iy];
                for (int ix = 0; ix < x; ++ix) {
                    // A smooth gradient with full alpha, like a typical effect frame.
                    row[ix] = int(0xFF000000u | (quint32(ix % 256) << 16) | (quint32(iy * 2 % 256) << 8)
                                  | quint32((ix + iy) % 256));
                    row[x + ix] = 1;
                }
            }
        }
        m_rendered = m_words;
    }

    void rerender() { std::memcpy(m_words.data(), m_rendered.data(), m_words.size() * sizeof(int)); }
    void apply(const CommonFxSettings& s, qint64 epochMs)
    {
        lumensdk::applyCommonPostProcess(m_planes.data(), m_x, m_y, m_z, s, epochMs);
    }
    std::size_t cells() const { return std::size_t(m_x) * m_y * m_z; }

private:
    int m_x, m_y, m_z;
    std::vector<int> m_words;
    std::vector<int> m_rendered;
    std::vector<int*> m_rows;
    std::vector<int**> m_planes;
};

void runCase(benchmark::State& state, const std::function<void(CommonFxSettings&)>& change)
{
    LayerBuffer layer(200, 100, 1);
    CommonFxSettings s;
    change(s);
    qint64 clock = 1700000400000;
    for (auto _ : state) {
        layer.rerender();
        layer.apply(s, clock);
        clock += 25;
    }
    state.SetItemsProcessed(state.iterations() * qint64(layer.cells()));
}

void BM_NothingToDo(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings&) {});
}

void BM_MapPosition(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) { s.mapPosition = QVector3D(3, 2, 0); });
}

void BM_ColourStages(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) {
        s.CommonColorCorrection = 3;
        s.CommonColorMask = "RW";
        s.CommonQuantize = 2;
    });
}

void BM_Blur2(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) { s.CommonBlur = 2; });
}

void BM_Blur2WithMapPosition(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) {
        s.CommonBlur = 2;
        s.mapPosition = QVector3D(3, 2, 0);
    });
}

void BM_Emboss(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) { s.CommonStyle = 3; });
}

void BM_RotationAA2(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) {
        s.MapRotation[2] = 30;
        s.MapRotationAA = 2;
    });
}

void BM_LoopRotationAA2Blur2(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) {
        s.MapRotation[2] = 36;
        s.MapRotationMode[2] = 1;
        s.MapRotationAA = 2;
        s.CommonBlur = 2;
    });
}

void BM_Tiling3(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) {
        s.MapTileCount = 3;
        s.MapTileMode = 2;
        s.MapSize[0] = 50;
        s.MapTileOffset[1] = -1;
        s.MapTileOffset[2] = -1;
    });
}

void BM_Kaleidoscope8(benchmark::State& state)
{
    runCase(state, [](CommonFxSettings& s) { s.CommonKaleidoscope = 8; });
}

} // namespace

BENCHMARK(BM_NothingToDo);
BENCHMARK(BM_MapPosition);
BENCHMARK(BM_ColourStages);
BENCHMARK(BM_Blur2);
BENCHMARK(BM_Blur2WithMapPosition);
BENCHMARK(BM_Emboss);
BENCHMARK(BM_RotationAA2);
BENCHMARK(BM_LoopRotationAA2Blur2);
BENCHMARK(BM_Tiling3);
BENCHMARK(BM_Kaleidoscope8);

BENCHMARK_MAIN();
