// The fixture-library side of placement: the batch-add scenario on a layout
// window (its report's "total", the mean over the runs), loading a library of 1,000 entries into the
// placement dialog, and one rebuild of the side panel's universe menu.

#include "AddBulb.h"
#include "BatchAddBenchmark.h"
#include "BenchMain.h"
#include "FixtureLibrary.h"
#include "GroupSidePanel.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapLayoutWindowFactory.h"
#include "TopLevel.h"
#include "Xml.h"
#include "XmlData.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

// A data root and settings folder of the benchmark's own.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    static bool set = false;
    if (!set) {
        qputenv("REVUDAZEDE_DATA_ROOT", dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
        if (!topLevel())
            topLevel() = new TopLevel(dir.path() + QStringLiteral("/Config.list"));
        set = true;
    }
    return dir;
}

void writeEntry(const QString& path, const XmlData& e)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    Xml().WriteXmlData(path, e);
}

XmlData entryWithModel(const QString& model)
{
    XmlData e = XmlData::singlePixel(3);
    e.sheetValues[XmlData::SheetModel] = model;
    return e;
}

void BM_BatchAdd(benchmark::State& state)
{
    scratch();
    const QString fixture = layoutPreviewFixturePath();
    QDir(fixture_library::libraryFolder()).removeRecursively();
    writeEntry(fixture, entryWithModel(QStringLiteral("LW-LAYOUT-PREVIEW")));
    const int points = int(state.range(0));
    const QString report = scratch().path() + QStringLiteral("/batch_add_report.json");
    // The scenario runs once per start of the program: each run gets a fresh
    // layout window (a reused one would carry the undo history of the runs
    // before, which every later placement pays for).
    qint64 totals = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<MapLayout> layout(createMapLayoutWindow());
        layout->readerSettleMs = 0;
        state.ResumeTiming();
        QString error;
        if (!runLayoutPreviewBenchmark(layout.get(), points, report, &error, false)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        totals += batchAddTimings().total;
        ++runs;
        layout.reset();
        state.ResumeTiming();
    }
    const BatchAddTimings t = batchAddTimings();
    const double total = runs > 0 ? double(totals) / runs : 0.0;
    state.counters["total_ms"] = total;
    state.counters["collision_ms"] = double(t.collision);
    state.counters["drawLoop_ms"] = double(t.drawLoop);
    state.counters["chennelSort_ms"] = double(t.chennelSort);
    state.counters["us_per_fixture"] = 1000.0 * total / double(batchAddMatrixFor(points).volume());
}

void BM_InitLampLibrary(benchmark::State& state)
{
    scratch();
    QDir(fixture_library::libraryFolder()).removeRecursively();
    for (int i = 0; i < 1000; ++i) {
        writeEntry(fixture_library::libraryFolder() + QStringLiteral("/set%1/entry%2.qnl").arg(i % 10).arg(i),
            entryWithModel(QStringLiteral("LW-%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    AddBulb dialog;
    for (auto _ : state)
        dialog.InitLampLibrary();
    state.counters["entries"] = dialog.LibraryCount();
}

void BM_UniverseMenuRebuild(benchmark::State& state)
{
    scratch();
    GroupSidePanel panel;
    QSet<int> occupied;
    for (int u = 1; u <= 1024; u += 3)
        occupied.insert(u);
    panel.setOccupiedUniverses(occupied);
    int universe = 1;
    for (auto _ : state)
        panel.setCurrentUniverse(universe++ % 1024 + 1);
}

} // namespace

BENCHMARK(BM_BatchAdd)->Arg(100000)->Arg(170000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InitLampLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UniverseMenuRebuild)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
