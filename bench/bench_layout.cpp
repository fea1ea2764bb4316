// The layout's addressing pass over a full pixel map: 1024 universes of 170
// RGB fixtures (174,080 fixtures). Target: at most 40 ms per pass.

#include "BenchMain.h"
#include "FixtureGroup.h"
#include "MapLayout.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

namespace {

QVector<LampRecord> fullUniverse(int u, bool grouped)
{
    QVector<LampRecord> list;
    list.reserve(170);
    for (int i = 0; i < 170; ++i) {
        LampRecord r;
        r.x = 1 + (u - 1) % 8 * 170 + i;
        r.y = 1 + (u - 1) / 8;
        r.z = 1;
        r.universe = u;
        r.channel = 1 + 3 * i;
        r.colorType = LampRGB;
        r.colorText = QStringLiteral("RGB");
        r.displayName = QStringLiteral("RGB_light #%1").arg(u * 170 + i, 4, 10, QLatin1Char('0'));
        r.id = (u - 1) * 170 + i + 1;
        r.kind = grouped ? LampGroupMember : LampPlain;
        r.groupId = grouped ? 1 + (u - 1) % 16 : 0;
        list.append(r);
    }
    return list;
}

std::unique_ptr<MapLayout> fullLayout(bool grouped)
{
    auto layout = std::make_unique<MapLayout>();
    layout->LengthX = 8 * 170;
    layout->WidthY = 128;
    layout->HeightZ = 1;
    for (int u = 1; u <= kMaxUniverse; ++u)
        layout->fixturesByUniverse[u].placedFixtures = fullUniverse(u, grouped);
    if (grouped) {
        for (int g = 1; g <= 16; ++g) {
            FixtureGroup group;
            group.id = g;
            layout->fixtureGroups.insert(g, group);
            layout->liveLevels.insert(g, 200);
        }
    }
    return layout;
}

// Re-addressing a layout whose lists did not change since the last pass.
void BM_AddressingPass_Unchanged(benchmark::State& state)
{
    auto layout = fullLayout(false);
    layout->rebuildPatchTable(false);
    for (auto _ : state)
        layout->rebuildPatchTable(false);
    state.counters["fixtures"] = 174080;
}
BENCHMARK(BM_AddressingPass_Unchanged)->Unit(benchmark::kMillisecond);

// The pass right after a placement: every list is new (nothing shared with
// the previous pass) and arrives out of channel order.
void BM_AddressingPass_AfterPlacement(benchmark::State& state)
{
    const bool grouped = state.range(0) != 0;
    auto layout = fullLayout(grouped);
    QVector<QVector<LampRecord>> reversed(kPatchRows);
    for (int u = 1; u <= kMaxUniverse; ++u) {
        reversed[u] = fullUniverse(u, grouped);
        std::reverse(reversed[u].begin(), reversed[u].end());
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int u = 1; u <= kMaxUniverse; ++u) {
            QVector<LampRecord> fresh = reversed[u];
            fresh.detach();
            layout->fixturesByUniverse[u].placedFixtures = fresh;
        }
        state.ResumeTiming();
        layout->rebuildPatchTable(false);
    }
    state.counters["fixtures"] = 174080;
}
BENCHMARK(BM_AddressingPass_AfterPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Rewriting the group levels of every patched slot (one fade step).
void BM_RefreshPatchLevels(benchmark::State& state)
{
    auto layout = fullLayout(true);
    layout->rebuildPatchTable(false);
    int step = 0;
    for (auto _ : state) {
        layout->liveLevels.insert(1, step++ % 256);
        layout->refreshPatchLevels();
    }
}
BENCHMARK(BM_RefreshPatchLevels)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
