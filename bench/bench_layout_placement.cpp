// Block placement of a full pixel map: 1024 universes of 170 RGB fixtures
// (174,080 fixtures) in one batch, without a view. Reports the time and the
// process's peak resident memory.
//
// Then the paths that take a whole block away again, each after a block of
// 1024 rows of 170 (174,080), 68 (69,632) or 17 (17,408) fixtures: opening
// a small project, shrinking the matrix to one cell, deleting every fixture,
// undoing that delete, undoing the placement, and undoing the second of two
// half blocks. Each must grow linearly
// (the middle size shows the cost per fixture once the block no longer fits
// the processor's caches).

#include "BenchMain.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "MapLayout.h"
#include "XmlData.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kColumns = 170;
constexpr int kRows = 1024;

// Peak resident set size of the process in MiB (VmHWM).
double peakRssMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2)
                return parts.at(1).toDouble() / 1024.0;
        }
    }
    return -1;
}

std::unique_ptr<MapLayout> freshLayout()
{
    auto layout = std::make_unique<MapLayout>();
    layout->ResizeMatrix(kColumns, kRows, 1);
    return layout;
}

XmlData plainEntry()
{
    const XmlData entry = XmlData::singlePixel();
    return entry;
}

LibraryData fullBlock()
{
    LibraryData block;
    block.QuantityX = kColumns;
    block.QuantityY = kRows;
    return block;
}

// The placement itself: one DrawLightLibrary call (batch bracket, undo step,
// progress dialog as the user gets it).
void BM_PlaceFullMap(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        state.PauseTiming();
        placed = layout->fixtureCount();
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["fixtures"] = placed;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// Placement followed by the deferred re-addressing that fills the patch table.
void BM_PlaceFullMapAndAddress(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    int patched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        QCoreApplication::processEvents(); // the queued re-addressing
        state.PauseTiming();
        patched = 0;
        for (int u = 1; u <= kMaxUniverse; ++u)
            patched += layout->patchedCount(u);
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["patched"] = patched;
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// The measured batch add of the layout benchmark: no progress dialog, the
// addressing pass runs at once.
void BM_PlaceFullMapTimedBatch(benchmark::State& state)
{
    const XmlData entry = plainEntry();
    const LibraryData block = fullBlock();
    BatchAddTimings timing;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = freshLayout();
        beginBatchAddTiming(kColumns * kRows, QStringLiteral("%1x%2x1").arg(kColumns).arg(kRows));
        state.ResumeTiming();
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        state.PauseTiming();
        timing = batchAddTimings();
        layout.reset();
        state.ResumeTiming();
    }
    state.counters["loop_ms"] = double(timing.drawLoop);
    state.counters["addressing_ms"] = double(timing.chennelSort);
    state.counters["peak_rss_MiB"] = peakRssMiB();
}

// The same measured batch add, once, as the first thing the process does:
// every page the layout needs is new to the process then. On a virtual
// machine each first touch of a page is expensive, so this figure is well
// above the warm ones that follow.
void BM_PlaceFullMapFreshProcess(benchmark::State& state)
{
    BM_PlaceFullMapTimedBatch(state);
}

// A block of 1024 rows of `columns` plain fixtures on layer `layer` of a
// matrix `layers` deep, placed as the user places it (one undo step), with
// the re-addressing done.
std::unique_ptr<MapLayout> placedBlock(int columns, int layers = 1, int layer = 1)
{
    auto layout = std::make_unique<MapLayout>();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(kColumns, kRows, layers);
    LibraryData block;
    block.QuantityX = columns;
    block.QuantityY = kRows;
    block.StartZ = layer;
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, plainEntry(), LampPlain, 0);
    QCoreApplication::processEvents();
    return layout;
}

// A small project's layout section (16 fixtures on an 8 × 8 matrix).
QString smallProjectFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        MapLayout small;
        small.ResizeMatrix(8, 8, 1);
        LibraryData block;
        block.QuantityX = 4;
        block.QuantityY = 4;
        small.DrawLightLibrary(block, false, 0, 0, LampRGB, 170, plainEntry(), LampPlain, 0);
        QCoreApplication::processEvents();
        path = dir.filePath(QStringLiteral("small.lw"));
        if (!small.WriteLayoutFile(path))
            path.clear();
    }
    return path;
}

void reportRemoval(benchmark::State& state, int before, const MapLayout* after)
{
    state.counters["fixtures_before"] = before;
    state.counters["fixtures_after"] = after ? after->fixtureCount() : -1;
}

// Times one operation on a fresh layout per iteration: make() builds it and
// prepare(layout) readies the operation, both untimed; the callable prepare
// returns is what is timed, events handled after it included.
template <typename Make, typename Prepare>
void timeOnLayout(benchmark::State& state, Make make, Prepare prepare)
{
    int before = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto layout = make();
        auto operation = prepare(layout.get());
        before = layout->fixtureCount();
        state.ResumeTiming();
        operation();
        QCoreApplication::processEvents();
        state.PauseTiming();
        reportRemoval(state, before, layout.get());
        layout.reset();
        state.ResumeTiming();
    }
}

// Opening a small project after a large one: the layout section replaces
// every fixture (the reader's own settle time included, as in the program).
void BM_OpenSmallProjectAfterBlock(benchmark::State& state)
{
    const QString small = smallProjectFile();
    if (small.isEmpty()) {
        state.SkipWithError("small project not written");
        return;
    }
    timeOnLayout(state, [&] { return placedBlock(int(state.range(0))); },
        [&](MapLayout* layout) {
            layout->readerSettleMs = 100;
            return [&state, layout, small] {
                if (!layout->ReadLayoutFile(small))
                    state.SkipWithError("small project not read");
            };
        });
}

// Shrinking a two-layer matrix whose block stands on layer 2 to one cell:
// the second layer goes with every fixture on it.
void BM_ShrinkMatrixToOneCell(benchmark::State& state)
{
    timeOnLayout(state, [&] { return placedBlock(int(state.range(0)), 2, 2); },
        [](MapLayout* layout) { return [layout] { layout->ResizeMatrix(1, 1, 1); }; });
}

// Select all and Delete: one undo step, re-addressed.
void BM_DeleteAllFixtures(benchmark::State& state)
{
    timeOnLayout(state, [&] { return placedBlock(int(state.range(0))); }, [](MapLayout* layout) {
        QList<QGraphicsItem*> all = layout->itemsById.values();
        return [layout, all]() mutable { layout->deleteFixtureItems(all); };
    });
}

// Undo of that delete: every fixture comes back.
void BM_UndoDeleteAllFixtures(benchmark::State& state)
{
    timeOnLayout(state, [&] { return placedBlock(int(state.range(0))); }, [](MapLayout* layout) {
        QList<QGraphicsItem*> all = layout->itemsById.values();
        layout->deleteFixtureItems(all);
        QCoreApplication::processEvents();
        return [layout] { layout->on_pushButton_Revocation_clicked(); };
    });
}

// Undo of the placement itself: the block's fixtures go again.
void BM_UndoPlacement(benchmark::State& state)
{
    timeOnLayout(state, [&] { return placedBlock(int(state.range(0))); },
        [](MapLayout* layout) { return [layout] { layout->on_pushButton_Revocation_clicked(); }; });
}

// Undo of the second of two blocks of half the size each: the cells that go
// are the newest of a layer that keeps as many older ones.
void BM_UndoSecondPlacement(benchmark::State& state)
{
    const int columns = int(state.range(0));
    const int first = columns / 2;
    timeOnLayout(state, [&] { return placedBlock(first); }, [&](MapLayout* layout) {
        LibraryData block;
        block.StartX = first + 1;
        block.QuantityX = columns - first;
        block.QuantityY = kRows;
        block.StartUniverse = 1 + (first * kRows + 169) / 170;
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, plainEntry(), LampPlain, 0);
        QCoreApplication::processEvents();
        return [layout] { layout->on_pushButton_Revocation_clicked(); };
    });
}

} // namespace

BENCHMARK(BM_PlaceFullMapFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlaceFullMapTimedBatch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaceFullMap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlaceFullMapAndAddress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSmallProjectAfterBlock)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShrinkMatrixToOneCell)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteAllFixtures)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoDeleteAllFixtures)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoPlacement)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoSecondPlacement)->Arg(17)->Arg(68)->Arg(170)->Unit(benchmark::kMillisecond)->Iterations(3);


int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
