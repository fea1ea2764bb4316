// The preview benchmark runner: its step schedule and rules, the cube
// layouts and their DMX addresses, the layout self-test, whole runs, the
// snapshot of the user's layout and stacks with its restore, the output
// suspensions it leaves alone, and network output during a run.

#include "BenchmarkTestSupport.h"

#include "BatchAddBenchmark.h"
#include "DataRoot.h"
#include "LayoutFlags.h"
#include "Xml.h"
#include "XmlData.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace benchmark_test;
using engine_test::pumpUntil;

namespace {

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(PreviewBenchmarkRules, StepScheduleFollowsTheVariableUpToTheUniverseCeiling)
{
    auto range = [](int last) {
        QVector<int> v;
        for (int s = 4; s <= last; s += 4)
            v << s;
        return v;
    };
    const struct
    {
        const char* value; // null: unset
        QVector<int> steps;
    } cases[] = {
        {nullptr, range(52)}, // 52³ = 140,608 lamps fit 1024 × 170; 56³ would not
        {"abc", range(52)},
        {"8", {4, 8}},
        {"10", {4, 8}},
        {"2", {4}},
        {"-5", {4}},
        {"200", range(52)},
        {"0x10", {4, 8, 12, 16}},
        {"020", {4, 8, 12, 16}},
        {" 12 ", {4, 8, 12}},
    };
    for (const auto& c : cases) {
        const QByteArray value = c.value ? QByteArray(c.value) : QByteArray();
        EXPECT_EQ(previewBenchmarkSteps(value), c.steps) << (c.value ? c.value : "(unset)");
    }
    EXPECT_LE(qint64(kPreviewBenchmarkMaxSide) * kPreviewBenchmarkMaxSide * kPreviewBenchmarkMaxSide, 1024 * 170);
}

TEST(PreviewBenchmarkRules, LampCellFromItemCoordinate)
{
    const struct
    {
        double value;
        int cell;
    } cases[] = {
        {11.0, 11}, {1.0, 1}, {112.75, 11}, {12.75, 1}, {2.75, 0}, {11.0000005, 11}, {-3.0, -3}, {52.75, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lampCellFromItemCoordinate(QVariant(c.value)), c.cell) << c.value;
}

TEST(PreviewBenchmarkRules, ThirtyFramesPerSecondPassAndAnythingBelowFails)
{
    const struct
    {
        int frames;
        qint64 ms;
        bool passes;
    } cases[] = {
        {75, 2500, true},     // exactly 30.0
        {2999, 100000, false}, // 29.99
        {0, 2500, false},     // no frame in the window
        {1, 0, true},         // elapsed counted as at least 1 ms
    };
    for (const auto& c : cases) {
        const double fps = PreviewBenchmarkRunner::stepFps(c.frames, c.ms);
        EXPECT_EQ(PreviewBenchmarkRunner::stepPasses(fps), c.passes) << c.frames << " in " << c.ms << " ms";
    }
    EXPECT_DOUBLE_EQ(PreviewBenchmarkRunner::stepFps(75, 2500), 30.0);
}

TEST(PreviewBenchmarkRules, MemoryTestUsesTheProbeAndGoesAheadWhenUnreadable)
{
    setUiLanguage(2);
    PreviewBenchmarkRunner runner(nullptr, nullptr, nullptr, nullptr, nullptr);
    PreviewBenchmarkMemory status;
    runner.memoryProbe = [&status](PreviewBenchmarkMemory* m) {
        *m = status;
        return true;
    };
    // Side 8 from nothing: (512 + 65536) × 4096 bytes.
    const qint64 need = (512 + 65536) * qint64(4096);
    status.availableVirtual = need;
    status.availablePhysical = 268435456;
    QString reason;
    EXPECT_TRUE(runner.hasMemoryForStep(8, &reason));
    status.availableVirtual = need - 1;
    EXPECT_FALSE(runner.hasMemoryForStep(8, &reason));
    EXPECT_EQ(reason, QStringLiteral("8×8×8 · 512 px · memory is low, benchmark stopped (available virtual memory ~258 MB, "
                                     "next step needs ~258 MB)"));
    status.availableVirtual = qint64(1) << 40;
    status.availablePhysical = 268435455;
    EXPECT_FALSE(runner.hasMemoryForStep(8, nullptr));
    setUiLanguage(1);
    EXPECT_FALSE(runner.hasMemoryForStep(4, &reason));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("4×4×4 · 64 px · 内存不足，已停止测试（可用虚拟内存约 ")));
    setUiLanguage(2);
    runner.memoryProbe = [](PreviewBenchmarkMemory*) { return false; };
    EXPECT_TRUE(runner.hasMemoryForStep(52, &reason));

    // The machine's own status reads on Linux.
    PreviewBenchmarkMemory own;
    ASSERT_TRUE(readPreviewBenchmarkMemory(&own));
    EXPECT_GT(own.availablePhysical, 0);
    EXPECT_GE(own.availableVirtual, 0);
}

// ---------------------------------------------------------------------------
// Cube layouts
// ---------------------------------------------------------------------------

struct Placed
{
    int lamps = 0;
    int maxPerUniverse = 0;
    bool channelsStepByThree = true;
    bool cellsUnique = true;
};

Placed placedLamps(MapLayout* layout)
{
    Placed p;
    QSet<quint64> cells;
    for (int u = 1; u < layout->fixturesByUniverse.size(); ++u) {
        const QVector<LampRecord>& list = layout->fixturesByUniverse.at(u).placedFixtures;
        p.lamps += list.size();
        p.maxPerUniverse = qMax(p.maxPerUniverse, list.size());
        for (const LampRecord& r : list) {
            if ((r.channel - 1) % 3 != 0 || r.channel > 508 || r.colorType != LampRGB)
                p.channelsStepByThree = false;
            const quint64 key = occupancyKey(r.x, r.y, r.z);
            if (cells.contains(key))
                p.cellsUnique = false;
            cells.insert(key);
        }
    }
    return p;
}

class BenchmarkCube : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig = std::make_unique<Rig>(false);
        g_previewBenchmarkActive() = true; // the run's quiet placement
        rig->map()->overlapAllowed = true;
        QMetaObject::invokeMethod(rig->map(), "on_pushButton_delete_clicked", Qt::DirectConnection);
        ASSERT_TRUE(runner()->prepareLayoutFixture());
    }
    void TearDown() override { rig.reset(); }
    PreviewBenchmarkRunner* runner() { return rig->runner.get(); }
    std::unique_ptr<Rig> rig;
};

TEST_F(BenchmarkCube, GrowsFromNothingThenByShellsWithAddressesContinuing)
{
    ASSERT_TRUE(runner()->growCubeLayoutTo(4));
    EXPECT_EQ(runner()->cubeSide(), 4);
    EXPECT_EQ(runner()->countLampsInCube(), 64);
    EXPECT_EQ(rig->map()->LengthX, 4);
    EXPECT_EQ(rig->map()->HeightZ, 4);
    // 64 lamps from universe 1, channel 1: the last at 190.
    EXPECT_EQ(runner()->nextUniverse(), 1);
    EXPECT_EQ(runner()->nextChannel(), 193);

    // The same side again changes nothing.
    ASSERT_TRUE(runner()->growCubeLayoutTo(4));
    EXPECT_EQ(placedLamps(rig->map()).lamps, 64);

    // 4 → 8: 256 + 128 + 64 new lamps, each cell once, three channels each,
    // at most 170 per universe.
    ASSERT_TRUE(runner()->growCubeLayoutTo(8));
    const Placed p = placedLamps(rig->map());
    EXPECT_EQ(p.lamps, 512);
    EXPECT_EQ(runner()->countLampsInCube(), 512);
    EXPECT_TRUE(p.cellsUnique);
    EXPECT_TRUE(p.channelsStepByThree);
    EXPECT_LE(p.maxPerUniverse, 170);
    // 512 lamps: three full universes (510 lamps) and two more in universe 4.
    EXPECT_EQ(runner()->nextUniverse(), 4);
    EXPECT_EQ(runner()->nextChannel(), 7);
    EXPECT_EQ(g_outputSuspendDepth().load(), 0) << "every growth closes its suspension";

    // Shrinking grows the smaller cube anew.
    ASSERT_TRUE(runner()->growCubeLayoutTo(4));
    EXPECT_EQ(placedLamps(rig->map()).lamps, 64);
    EXPECT_EQ(runner()->countLampsInCube(), 64);
}

TEST_F(BenchmarkCube, TheHundredSeventiethLampMovesTheNextBlockOnAUniverse)
{
    ASSERT_TRUE(rig->map()->ResizeMatrix(171, 2, 1));
    ASSERT_TRUE(runner()->placeFixtureBlock(1, 1, 1, 170, 1, 1));
    const QVector<LampRecord>& first = rig->map()->fixturesByUniverse.at(1).placedFixtures;
    ASSERT_EQ(first.size(), 170);
    EXPECT_EQ(first.last().channel, 508);
    EXPECT_EQ(runner()->nextUniverse(), 2);
    EXPECT_EQ(runner()->nextChannel(), 1);
    ASSERT_TRUE(runner()->placeFixtureBlock(1, 2, 1, 2, 1, 1));
    const QVector<LampRecord>& second = rig->map()->fixturesByUniverse.at(2).placedFixtures;
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second.first().channel, 1);
    EXPECT_EQ(second.last().channel, 4);
    EXPECT_EQ(runner()->nextChannel(), 7);

    EXPECT_FALSE(runner()->placeFixtureBlock(1, 1, 1, 0, 1, 1));
}

TEST_F(BenchmarkCube, PreviewFixtureIsTheOnePixelRgbRecord)
{
    XmlData read;
    ASSERT_TRUE(Xml().readXmlData(layoutPreviewFixturePath(), read));
    EXPECT_EQ(read.sheetValues[XmlData::SheetModel], QStringLiteral("LW-LAYOUT-PREVIEW"));
    EXPECT_EQ(read.pixel_count_x, 1);
    EXPECT_EQ(read.dmx_channel_count, 3);
    EXPECT_EQ(read.color_depth, 3);
    ASSERT_EQ(read.channels.size(), 3);
    EXPECT_EQ(read.channels.at(2).name, QStringLiteral("Blue"));
    EXPECT_EQ(read.channels.at(2).number, 3);
    // A fixture that cannot be read makes every placement fail.
    QFile::remove(layoutPreviewFixturePath());
    EXPECT_FALSE(runner()->placeFixtureBlock(1, 1, 1, 1, 1, 1));
}

TEST(PreviewBenchmarkSelfTest, GrowsFourAndEightAndLeavesTheLayoutEmpty)
{
    Rig rig(false);
    rig.map()->overlapAllowed = false;
    QString message = QStringLiteral("untouched");
    EXPECT_TRUE(rig.runner->runLayoutGrowthSelfTest(&message));
    EXPECT_EQ(message, QStringLiteral("untouched"));
    EXPECT_EQ(rig.map()->fixtureCount(), 0);
    EXPECT_FALSE(rig.map()->overlapAllowed);
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());

    // Invoked by name, as the harness does, in both forms.
    bool ok = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(rig.runner.get(), "runLayoutGrowthSelfTest", Qt::DirectConnection,
        Q_RETURN_ARG(bool, ok)));
    EXPECT_TRUE(ok);

    PreviewBenchmarkRunner without(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(without.runLayoutGrowthSelfTest(&message));
    EXPECT_EQ(message, QStringLiteral("MapLayout unavailable"));
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

struct RunRecord
{
    QList<PreviewBenchmarkLogRow> rows;
    QList<PreviewBenchmarkResult> results;
    QStringList summaries;
    QList<QStringList> huds;
    QList<QPair<int, int>> progress;
};

void record(PreviewBenchmarkRunner* runner, RunRecord* r)
{
    QObject::connect(runner, &PreviewBenchmarkRunner::logRowAdded, [r](const PreviewBenchmarkLogRow& row) { r->rows << row; });
    QObject::connect(runner, &PreviewBenchmarkRunner::finished, [r](const PreviewBenchmarkResult& x) { r->results << x; });
    QObject::connect(runner, &PreviewBenchmarkRunner::summaryChanged, [r](const QString& s) { r->summaries << s; });
    QObject::connect(runner, &PreviewBenchmarkRunner::hudUpdate,
        [r](const QString& a, const QString& b, const QString& c) { r->huds << QStringList{a, b, c}; });
    QObject::connect(runner, &PreviewBenchmarkRunner::progressChanged, [r](int a, int b) { r->progress << qMakePair(a, b); });
}

bool runToEnd(PreviewBenchmarkRunner* runner, const RunRecord& r, int ms = 30000)
{
    return pumpUntil([&] { return !r.results.isEmpty() && !runner->isRunning(); }, ms);
}

// The whole layout section and the effects panel's section as written.
QByteArray projectBytes(Rig& rig)
{
    const QString path = testing_env::tempRoot() + QStringLiteral("/project-layout.xml");
    EXPECT_TRUE(rig.map()->WriteLayoutFile(path));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    QXmlStreamWriter w(&bytes);
    w.writeStartElement(QStringLiteral("EffectForm"));
    rig.panel->WriteInProp(&w);
    w.writeEndElement();
    return bytes;
}

TEST(PreviewBenchmarkRun, TwoStepsPassAndOkPutsTheUsersProjectBackByteForByte)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "8");
    Rig rig;
    ASSERT_TRUE(Rig::addLayers(rig.defaultStack(), {0xFF102030u, 0xFF405060u, 0xFF708090u}));
    rig.map()->overlapAllowed = false;
    pumpUntil([] { return false; }, 100);
    const QByteArray before = projectBytes(rig);
    const int userLamps = rig.map()->fixtureCount();

    RunRecord r;
    record(rig.runner.get(), &r);
    rig.runner->start(false);
    ASSERT_TRUE(rig.runner->isRunning());
    ASSERT_TRUE(runToEnd(rig.runner.get(), r));

    ASSERT_EQ(r.results.size(), 1);
    const PreviewBenchmarkResult& result = r.results.first();
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_EQ(r.rows.at(0).cubeSide, 4);
    EXPECT_EQ(r.rows.at(1).cubeSide, 8);
    for (const PreviewBenchmarkLogRow& row : r.rows) {
        EXPECT_TRUE(row.passed) << row.text.toStdString();
        EXPECT_EQ(row.text, QStringLiteral("%1×%1×%1 · %2 px · %3 FPS")
                                .arg(row.cubeSide)
                                .arg(row.pixelCount)
                                .arg(QString::number(row.fps, 'f', 1)));
    }
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.maxPixels, 512);
    EXPECT_EQ(result.maxCubeSide, 8);
    EXPECT_EQ(result.summary, QStringLiteral("This PC's 3D preview supports up to 512 pixels!"));
    EXPECT_EQ(r.summaries.first(), QStringLiteral("Configuring preview for benchmark…"));
    EXPECT_EQ(r.summaries.last(), result.summary);
    EXPECT_EQ(r.huds.first(), (QStringList{"Benchmark", "—", "FPS : —"}));
    EXPECT_EQ(r.huds.last(), (QStringList{"", "", ""}));
    EXPECT_EQ(r.progress.first(), qMakePair(0, 2));
    EXPECT_EQ(r.progress.last(), qMakePair(2, 2));

    // Output state is back before anyone sees the end.
    EXPECT_FALSE(g_previewBenchmarkActive().load());
    EXPECT_TRUE(g_previewBenchmarkUdpOutput().load());
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_EQ(g_effectSendManager()->delay(), 20);
    EXPECT_EQ(rig.defaultStack()->frameDelay(), 20);
    // The cube waits for the user's OK; the overlap switch stays on.
    EXPECT_TRUE(rig.runner->isRestorePending());
    EXPECT_EQ(rig.map()->fixtureCount(), 512);
    EXPECT_TRUE(rig.map()->overlapAllowed);
    EXPECT_FALSE(QFile::exists(rig.runner->snapshotFolder() + QStringLiteral("/effects_active.xml")));
    // The snapshot files are well-formed XML for an outside reader too.
    if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        for (const char* name : {"layout.xml", "layout.mpx", "effects_preset.xml"}) {
            QProcess lint;
            lint.start(QStringLiteral("xmllint"),
                {QStringLiteral("--noout"), rig.runner->snapshotFolder() + QLatin1Char('/') + QLatin1String(name)});
            ASSERT_TRUE(lint.waitForFinished(30000));
            EXPECT_EQ(lint.exitCode(), 0) << name << lint.readAllStandardError().constData();
        }
    }

    rig.runner->confirmAndRestore();
    EXPECT_FALSE(rig.runner->isRestorePending());
    EXPECT_EQ(rig.map()->fixtureCount(), userLamps);
    EXPECT_FALSE(rig.map()->overlapAllowed);
    EXPECT_EQ(Rig::layerColours(rig.defaultStack()), (QVector<quint32>{0xFF102030u, 0xFF405060u, 0xFF708090u}));
    EXPECT_EQ(rig.panel->curRender, rig.defaultStack());
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(projectBytes(rig), before);

    // A second OK has nothing to do.
    const int lamps = rig.map()->fixtureCount();
    rig.runner->confirmAndRestore();
    EXPECT_EQ(rig.map()->fixtureCount(), lamps);
}

TEST(PreviewBenchmarkRun, StopAndMemoryEndTheRunWithTheirSummaries)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "8");
    Rig rig;
    // Memory short on the second step.
    int probes = 0;
    rig.runner->memoryProbe = [&probes](PreviewBenchmarkMemory* m) {
        m->availablePhysical = qint64(16) << 30;
        m->availableVirtual = ++probes == 1 ? qint64(64) << 30 : 1 << 20;
        return true;
    };
    RunRecord r;
    record(rig.runner.get(), &r);
    rig.runner->start(true);
    ASSERT_TRUE(runToEnd(rig.runner.get(), r));
    ASSERT_EQ(r.rows.size(), 2);
    EXPECT_TRUE(r.rows.at(0).passed);
    EXPECT_FALSE(r.rows.at(1).passed);
    EXPECT_EQ(r.rows.at(1).fps, 0.0);
    EXPECT_TRUE(r.rows.at(1).text.startsWith(QStringLiteral("8×8×8 · 512 px · memory is low, benchmark stopped")));
    ASSERT_EQ(r.results.size(), 1);
    EXPECT_EQ(r.results.first().summary,
        QStringLiteral("Memory is low, benchmark stopped. This PC's 3D preview supports up to 64 pixels."));
    EXPECT_TRUE(r.results.first().success);
    rig.runner->confirmAndRestore();
    EXPECT_EQ(rig.map()->fixtureCount(), 3);

    // A stop while sampling: one end, cancelled, later timers do nothing.
    RunRecord s;
    record(rig.runner.get(), &s);
    rig.runner->memoryProbe = [](PreviewBenchmarkMemory*) { return false; };
    rig.runner->start(true);
    rig.runner->start(true); // a second start during the run does nothing
    ASSERT_TRUE(pumpUntil([&] { return rig.runner->phase() == PreviewBenchmarkPhase::Sampling; }));
    rig.runner->stop();
    rig.runner->stop();
    pumpUntil([] { return false; }, 300);
    ASSERT_EQ(s.results.size(), 1);
    EXPECT_TRUE(s.results.first().cancelled);
    EXPECT_FALSE(s.results.first().success);
    EXPECT_EQ(s.results.first().summary, QStringLiteral("Preview benchmark stopped."));
    EXPECT_TRUE(s.rows.isEmpty());
    EXPECT_TRUE(rig.runner->isRestorePending());
    rig.runner->confirmAndRestore();
    EXPECT_EQ(rig.map()->fixtureCount(), 3);
}

TEST(PreviewBenchmarkRun, RefusedStartsAndAMissingBreathLayer)
{
    setUiLanguage(2);
    RunRecord r;
    PreviewBenchmarkRunner bare(nullptr, nullptr, nullptr, nullptr, nullptr);
    record(&bare, &r);
    bare.start(true);
    ASSERT_EQ(r.results.size(), 1);
    EXPECT_EQ(r.results.first().summary, QStringLiteral("Benchmark init failed: missing layout or preview."));
    EXPECT_TRUE(r.summaries.isEmpty());
    EXPECT_FALSE(bare.isRunning());
    EXPECT_FALSE(bare.isRestorePending());
    setUiLanguage(1);
    bare.start(true);
    EXPECT_EQ(r.results.last().summary, QStringLiteral("基准测试初始化失败：缺少布局或预览组件。"));
    setUiLanguage(2);
}

TEST(PreviewBenchmarkSnapshot, AFolderThatCannotBeMadeRefusesTheStartAndLeavesEverything)
{
    Rig rig(false);
    ASSERT_TRUE(Rig::addLayers(rig.defaultStack(), {0xFF010203u}));
    const QString folder = lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator/preview_benchmark_snapshot");
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Someone else's suspension is open meanwhile.
    beginOutputSuspend();
    const bool pausedBefore = outputDeviceRoot()->pauseFlag();
    RunRecord r;
    record(rig.runner.get(), &r);
    rig.runner->start(true);
    ASSERT_EQ(r.results.size(), 1);
    EXPECT_EQ(r.results.first().summary, QStringLiteral("Benchmark init failed: could not save current layout and effects."));
    EXPECT_FALSE(rig.runner->isRunning());
    EXPECT_FALSE(rig.runner->isRestorePending());
    EXPECT_EQ(rig.map()->fixtureCount(), 3);
    EXPECT_EQ(rig.defaultStack()->layerCount(), 1);
    EXPECT_FALSE(g_previewBenchmarkActive().load());
    EXPECT_EQ(g_outputSuspendDepth().load(), 1) << "the other suspension stays open";
    EXPECT_EQ(outputDeviceRoot()->pauseFlag().load(), pausedBefore);
    endOutputSuspend();
    QFile::remove(folder);
}

TEST(PreviewBenchmarkSnapshot, ARunClosesOnlyItsOwnSuspensions)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    Rig rig(false);
    beginOutputSuspend();
    RunRecord r;
    record(rig.runner.get(), &r);
    rig.runner->start(true);
    ASSERT_TRUE(runToEnd(rig.runner.get(), r));
    EXPECT_EQ(g_outputSuspendDepth().load(), 1);
    EXPECT_TRUE(outputDeviceRoot()->pauseFlag().load()) << "the pause the other suspension set stays";
    rig.runner->confirmAndRestore();
    EXPECT_EQ(g_outputSuspendDepth().load(), 1);
    endOutputSuspend();
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
}

class SnapshotStacks : public ::testing::Test
{
protected:
    void SetUp() override { rig = std::make_unique<Rig>(false); }
    void TearDown() override
    {
        cell.reset();
        rig.reset();
    }
    // What a run does to the user's state between the snapshot and the OK.
    void messUp()
    {
        runner()->stopAllLayerStacks();
        rig->map()->overlapAllowed = true;
        QMetaObject::invokeMethod(rig->map(), "on_pushButton_delete_clicked", Qt::DirectConnection);
        ASSERT_TRUE(runner()->prepareLayoutFixture());
        ASSERT_TRUE(runner()->growCubeLayoutTo(4));
    }
    PreviewBenchmarkRunner* runner() { return rig->runner.get(); }
    std::unique_ptr<Rig> rig;
    std::unique_ptr<MapRender> cell;
};

TEST_F(SnapshotStacks, AQueueCellWasCurrent)
{
    ASSERT_TRUE(Rig::addLayers(rig->defaultStack(), {0xFF000001u}));
    cell = std::make_unique<MapRender>();
    ASSERT_TRUE(Rig::addLayers(cell.get(), {0xFF0000AAu, 0xFF0000BBu}));
    ASSERT_TRUE(rig->panel->setRender(cell.get()));
    ASSERT_TRUE(runner()->saveUserSnapshot());
    EXPECT_TRUE(QFile::exists(runner()->snapshotFolder() + QStringLiteral("/effects_active.xml")));
    messUp();
    ASSERT_TRUE(runner()->restoreUserSnapshot());
    EXPECT_EQ(Rig::layerColours(rig->defaultStack()), (QVector<quint32>{0xFF0000AAu, 0xFF0000BBu}));
    EXPECT_EQ(Rig::layerColours(cell.get()), (QVector<quint32>{0xFF0000AAu, 0xFF0000BBu}));
    EXPECT_EQ(rig->panel->curRender, cell.get());
    EXPECT_EQ(rig->panel->activeRender, cell.get());
    EXPECT_EQ(rig->map()->fixtureCount(), 3);
    rig->panel->setRender(rig->defaultStack());
}

TEST_F(SnapshotStacks, AnEmptyDefaultStackStaysEmptyAndTakesTheRestoredSize)
{
    ASSERT_TRUE(runner()->saveUserSnapshot());
    QFile preset(runner()->snapshotFolder() + QStringLiteral("/effects_preset.xml"));
    ASSERT_TRUE(preset.open(QIODevice::ReadOnly));
    const QByteArray text = preset.readAll();
    EXPECT_TRUE(text.contains("<MRender/>")) << text.constData();
    messUp();
    ASSERT_TRUE(runner()->restoreUserSnapshot());
    EXPECT_EQ(rig->defaultStack()->layerCount(), 0);
    EXPECT_EQ(rig->defaultStack()->matrixSize(), QVector3D(6, 4, 1));
    EXPECT_FALSE(runner()->restoreUserSnapshot()) << "nothing left to restore";
}

TEST_F(SnapshotStacks, AFailedRestoreKeepsTheSnapshotTellsTheUserAndRefusesANewRun)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    RunRecord r;
    record(runner(), &r);
    runner()->start(true);
    ASSERT_TRUE(runToEnd(runner(), r));
    ASSERT_TRUE(runner()->isRestorePending());
    const QString layoutFile = runner()->snapshotFolder() + QStringLiteral("/layout.xml");
    const QString kept = layoutFile + QStringLiteral(".kept");
    ASSERT_TRUE(QFile::rename(layoutFile, kept));

    runner()->confirmAndRestore();
    EXPECT_TRUE(runner()->isRestorePending());
    EXPECT_EQ(r.summaries.last(),
        QStringLiteral("Could not restore your layout and effects; the snapshot is kept. Click OK to try again."));
    EXPECT_EQ(rig->map()->fixtureCount(), 64) << "the cube stays until the snapshot can be read";

    // A new run would overwrite the snapshot with the cube.
    runner()->start(true);
    EXPECT_FALSE(runner()->isRunning());
    EXPECT_EQ(r.results.last().summary,
        QStringLiteral("Benchmark init failed: click OK first to restore your layout and effects."));

    ASSERT_TRUE(QFile::rename(kept, layoutFile));
    runner()->confirmAndRestore();
    EXPECT_FALSE(runner()->isRestorePending());
    EXPECT_EQ(rig->map()->fixtureCount(), 3);
}

// ---------------------------------------------------------------------------
// Network output during a run
// ---------------------------------------------------------------------------

int artDmxCount(net_test::LoopbackReceiver& receiver, int ms)
{
    int n = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const auto& d : receiver.receive(0, 5)) {
            if (d.data.startsWith(QByteArray("Art-Net\0", 8)) && d.data.size() > 9 && quint8(d.data[9]) == 0x50)
                ++n;
        }
    }
    return n;
}

TEST(PreviewBenchmarkUdp, WithoutTheOptionNoFrameLeavesDuringTheRunAndFramesFollowIt)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    for (const bool includeUdp : {false, true}) {
        SCOPED_TRACE(includeUdp ? "with UDP" : "without UDP");
        Rig rig;
        ASSERT_TRUE(Rig::addLayers(rig.defaultStack(), {0xFF112233u}));
        rig.sender->startSendThread();
        ASSERT_GT(artDmxCount(*rig.receiver, 300), 0) << "frames flow before the run";
        RunRecord r;
        record(rig.runner.get(), &r);
        rig.runner->start(includeUdp);
        // Frames of the run: from the start of sampling to its end.
        ASSERT_TRUE(pumpUntil([&] { return rig.runner->phase() == PreviewBenchmarkPhase::Sampling; }));
        artDmxCount(*rig.receiver, 50);
        // The run ends only inside event processing on this thread, so what
        // the socket holds while the runner still runs left during the run.
        int during = 0;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!rig.runner->isRunning())
                break;
            for (const auto& d : rig.receiver->receive(0, 5)) {
                if (d.data.startsWith(QByteArray("Art-Net\0", 8)) && d.data.size() > 9 && quint8(d.data[9]) == 0x50)
                    ++during;
            }
        }
        if (includeUdp)
            EXPECT_GT(during, 0);
        else
            EXPECT_EQ(during, 0);
        EXPECT_GT(artDmxCount(*rig.receiver, 400), 0) << "frames again after the run";
        rig.runner->confirmAndRestore();
    }
}

// After OK the wire shows what the program shows again: the restored show
// (the default stack's, or the queue cell that was live) takes the rig back
// from the benchmark's picture, and a restored panel with nothing to show
// leaves it dark after one frame of zeros.
TEST(PreviewBenchmarkUdp, AfterOkTheWireShowsTheRestoredShowOrGoesDarkOnce)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "4");
    const struct Case
    {
        const char* name;
        QVector<quint32> defaultLayers;
        QVector<quint32> cellLayers; // empty: no cell live
        QByteArray shows;            // universe 1's first bytes; empty: dark
    } cases[] = {
        {"the default stack's show", {0xFF112233u}, {}, QByteArray("\x11\x22\x33\x11\x22\x33", 6)},
        {"a queue cell's show", {0xFF112233u}, {0xFF445566u}, QByteArray("\x44\x55\x66\x44\x55\x66", 6)},
        {"an empty panel", {}, {}, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::unique_ptr<MapRender> cell;
        ASSERT_TRUE(Rig::addLayers(rig.defaultStack(), c.defaultLayers));
        if (!c.cellLayers.isEmpty()) {
            cell = std::make_unique<MapRender>();
            ASSERT_TRUE(Rig::addLayers(cell.get(), c.cellLayers));
            ASSERT_TRUE(rig.panel->setRender(cell.get()));
        }
        rig.sender->startSendThread();
        rig.runner->start(true);
        ASSERT_TRUE(pumpUntil([&] { return !rig.runner->isRunning(); }, 60000));
        ASSERT_TRUE(rig.runner->isRestorePending());
        pumpUntil([] { return false; }, 100);
        rig.receiver->drain();
        rig.runner->confirmAndRestore();
        ASSERT_FALSE(rig.runner->isRestorePending());

        QList<QByteArray> after; // universe 1's data, packet by packet
        auto take = [&](int ms) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < ms) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                for (const auto& d : rig.receiver->receive(0, 5)) {
                    const QByteArray& b = d.data;
                    if (b.size() >= 18 && b.startsWith(QByteArray("Art-Net\0", 8)) && quint8(b[9]) == 0x50
                        && b[14] == 0 && b[15] == 0)
                        after << b.mid(18, (quint8(b[16]) << 8) | quint8(b[17]));
                }
            }
        };
        take(800);
        ASSERT_FALSE(after.isEmpty()) << "nothing after OK: the benchmark's picture stays on the rig";
        if (!c.shows.isEmpty()) {
            ASSERT_GE(after.size(), 3);
            for (int i = after.size() - 3; i < after.size(); ++i)
                EXPECT_EQ(after[i].left(c.shows.size()), c.shows) << "packet " << i << ": " << after[i].toHex().toStdString();
        } else {
            const int dark = int(std::count_if(after.cbegin(), after.cend(), [](const QByteArray& b) {
                return !b.isEmpty() && b.count('\0') == b.size();
            }));
            EXPECT_EQ(dark, 1);
            EXPECT_EQ(after.last().count('\0'), after.last().size()) << "the benchmark's picture stays on the rig";
            const int before = after.size();
            take(150);
            EXPECT_EQ(after.size(), before) << "frames after the dark one";
        }
        rig.panel->setRender(rig.defaultStack());
    }
}

// Arrival times of ArtDmx datagrams, read on a thread of their own so that
// a busy GUI thread does not delay the reading.
class ArtDmxClock
{
public:
    explicit ArtDmxClock(net_test::LoopbackReceiver* receiver)
        : m_receiver(receiver)
    {
        m_clock.start();
        m_thread = std::thread([this] {
            while (!m_stop) {
                for (const auto& d : m_receiver->receive(1, 20)) {
                    if (d.data.startsWith(QByteArray("Art-Net\0", 8)) && d.data.size() > 9 && quint8(d.data[9]) == 0x50) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_times.push_back(m_clock.nsecsElapsed() / 1000000.0);
                    }
                }
            }
        });
    }
    ~ArtDmxClock()
    {
        m_stop = true;
        m_thread.join();
    }
    double now() const { return m_clock.nsecsElapsed() / 1000000.0; }
    // Arrival times (ms) of the first datagram of each frame in [from, to]:
    // datagrams closer than a millisecond belong to one frame.
    std::vector<double> frames(double from, double to)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<double> out;
        for (double t : m_times) {
            if (t < from || t > to)
                continue;
            if (out.empty() || t - out.back() > 1.0)
                out.push_back(t);
        }
        return out;
    }

private:
    net_test::LoopbackReceiver* m_receiver;
    QElapsedTimer m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_times;
};

// With UDP output the frames keep their interval after the last cube, while
// the largest cube stays on the map until OK: no re-layout, snapshot or
// preview lock stalls the output between the run's end and the restore.
// The run is measured against the real clock so that it grows to the
// largest cube.
TEST(PreviewBenchmarkUdp, AfterTheLastCubeFramesKeepTheirInterval)
{
    EnvScope maxSide("REVUDAZEDE_AUTOMATION_PREVIEW_BENCHMARK_MAX_SIDE", "52");
    Rig rig;
    ASSERT_TRUE(Rig::addLayers(rig.defaultStack(), {0xFF112233u}));
    g_effectSendManager()->setDelay(20);
    rig.runner->clockMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    rig.sender->startSendThread();
    ArtDmxClock clock(rig.receiver.get());
    rig.runner->start(true);
    ASSERT_TRUE(pumpUntil([&] { return !rig.runner->isRunning(); }, 240000));
    ASSERT_TRUE(rig.runner->isRestorePending());
    const double end = clock.now();
    // The user reads the result before pressing OK.
    pumpUntil([] { return false; }, 5000);
    const std::vector<double> frames = clock.frames(end + 200, clock.now());
    ASSERT_GT(frames.size(), 10u);
    double worst = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        worst = std::max(worst, frames[i] - frames[i - 1]);
    std::printf("after the run (%d lamps): %zu frames in %.0f ms, longest gap %.1f ms\n", rig.map()->fixtureCount(),
                frames.size(), frames.back() - frames.front(), worst);
    // The frame period: the stack's delay and the sender's own interval.
    const double interval = std::max({1, g_effectSendManager()->delay(), g_frameIntervalMs.load()});
    const double period = (frames.back() - frames.front()) / double(frames.size() - 1);
    EXPECT_LE(worst, 3 * std::max(interval, period));
    rig.runner->confirmAndRestore();
}

} // namespace
