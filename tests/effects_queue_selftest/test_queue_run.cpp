// The queue self-test run of the effects panel: its phase list, the sizes of
// its fixture block, the bounded wait for the output pause flag, the
// heartbeat, the set-up and the report, the fill-and-switch phase's
// failures, and the random user actions.

#include "ArtNetDevice.h"
#include "CTabWidget.h"
#include "Effectsform.h"
#include "EffectsQueueAutomation.h"
#include "EffectsRandomActions.h"
#include "FormTestSupport.h"
#include "LogCapture.h"
#include "QueuePanelRig.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QToolBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace form_test;

namespace {

const char* const kVariables[] = {
    "REVUDAZEDE_AUTOMATION_QUEUE_PHASES",     "REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X",
    "REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z",
    "REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X",  "REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y",
    "REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z",  "REVUDAZEDE_AUTOMATION_MATRIX_PRESET",
    "REVUDAZEDE_AUTOMATION_QUEUE_HEARTBEAT",  "REVUDAZEDE_AUTOMATION_PROGRESS",
    "REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE",
};

void clearVariables()
{
    for (const char* name : kVariables)
        qunsetenv(name);
}

struct Vars
{
    explicit Vars(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        clearVariables();
        for (const auto& v : values)
            qputenv(v.first, v.second);
    }
    ~Vars() { clearVariables(); }
};

QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QJsonObject readJson(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

QStringList failureTexts(const QJsonArray& failures)
{
    QStringList out;
    for (const QJsonValue& v : failures)
        out << v.toObject().value(QStringLiteral("scope")).toString() + QLatin1Char('|')
                + v.toObject().value(QStringLiteral("message")).toString();
    return out;
}

class QueueRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearVariables();
        rig = std::make_unique<LayoutRig>(8, 6, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 2}});
        queue_test::bindQueuePanel(panel, grid, rig->layout.get());
        folder = testing_env::tempRoot() + QStringLiteral("/queue-run-") + QString::number(++s_counter);
        QDir().mkpath(folder);
        outputDeviceRoot()->pauseFlag() = false;
    }
    void TearDown() override
    {
        queue_test::unbindQueuePanel(panel, grid);
        rig.reset();
        outputDeviceRoot()->pauseFlag() = false;
        clearVariables();
    }

    std::unique_ptr<LayoutRig> rig;
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<CTabWidget> grid;
    QString folder;
    static int s_counter;
};

int QueueRun::s_counter = 0;

} // namespace

// ---------------------------------------------------------------------------
// Phase list and sizes

TEST(QueueRunRules, PhaseListIsCaseSensitiveAndNamesEveryUnknownPart)
{
    struct Case
    {
        QString value;
        QStringList names, unknown;
    } cases[] = {
        {QString(), {"video", "common"}, {}},
        {QStringLiteral(" , ,"), {"video", "common"}, {}},
        {QStringLiteral(" common , video "), {"common", "video"}, {}},
        {QStringLiteral("manual,video"), {"manual", "video"}, {}},
        {QStringLiteral("Video,common"), {"Video", "common"}, {"Video"}},
        {QStringLiteral("videos,full_grid,videos"), {"videos", "full_grid", "videos"}, {"videos", "full_grid"}},
        {QStringLiteral("manual_switch_layout_rebuild,full_grid_switch_layout_rebuild,manual_full_grid,"
                        "manual_two_cell,switch_layout_rebuild"),
         {"manual_switch_layout_rebuild", "full_grid_switch_layout_rebuild", "manual_full_grid", "manual_two_cell",
          "switch_layout_rebuild"},
         {}},
    };
    for (const Case& c : cases) {
        const queue_run::PhaseList list = queue_run::parsePhases(c.value);
        EXPECT_EQ(list.names, c.names) << c.value.toStdString();
        EXPECT_EQ(list.unknown, c.unknown) << c.value.toStdString();
    }
}

TEST(QueueRunRules, LayoutSizesFromTheVariablesOrTheKeptMatrix)
{
    using S = queue_run::LayoutSizes;
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> vars;
        bool keep;
        S expected;
    } cases[] = {
        {{}, false, S{100, 100, 1, 100, 100, 1}},
        {{{"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "300"}}, false, S{300, 100, 1, 100, 100, 1}},
        {{{"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "20"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", "3"}},
         false,
         S{20, 100, 3, 20, 100, 3}},
        {{{"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", "0"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "abc"}},
         false,
         S{100, 100, 1, 100, 100, 1}},
        {{{"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "-5"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", "0x10"}},
         false,
         S{1, 100, 1, 1, 16, 1}},
        // The kept map's size sets the fixture defaults: a 32 x 32 map gets
        // a 32 x 32 block, not the 100 x 100 the unset matrix would give.
        {{}, true, S{32, 32, 1, 32, 32, 1}},
        {{{"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "64"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", "8"}},
         true,
         S{32, 32, 1, 8, 32, 1}},
    };
    const S kept{32, 32, 1, 0, 0, 0};
    for (const Case& c : cases) {
        clearVariables();
        for (const auto& v : c.vars)
            qputenv(v.first, v.second);
        const S s = queue_run::readLayoutSizes(c.keep ? &kept : nullptr);
        const QList<int> got{s.matrixX, s.matrixY, s.matrixZ, s.lampsX, s.lampsY, s.lampsZ};
        const QList<int> want{c.expected.matrixX, c.expected.matrixY, c.expected.matrixZ,
                              c.expected.lampsX,  c.expected.lampsY,  c.expected.lampsZ};
        EXPECT_EQ(got, want) << (c.vars.empty() ? "unset" : c.vars.front().second) << " keep=" << c.keep;
    }
    clearVariables();
}

// ---------------------------------------------------------------------------
// The output pause flag

TEST_F(QueueRun, PauseWaitIsBoundedAndSkippedInsideAnEnclosingSuspension)
{
    QString message;
    EXPECT_TRUE(queue_run::waitOutputPauseCleared(200, &message));
    EXPECT_TRUE(message.isEmpty());

    // A flag nobody clears: the wait gives up with the reason.
    outputDeviceRoot()->pauseFlag() = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(queue_run::waitOutputPauseCleared(200, &message));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(message, QStringLiteral("output pause flag still set after 200 ms"));

    // The owner of an enclosing suspension clears it only after the call.
    message.clear();
    ++g_outputSuspendDepth();
    clock.restart();
    EXPECT_TRUE(queue_run::waitOutputPauseCleared(5000, &message));
    EXPECT_LT(clock.elapsed(), 100);
    --g_outputSuspendDepth();
}

// The layout phases rebuild inside the suspension their delete opened; the
// flag the delete raised stays until that suspension ends. The rebuild must
// come back (it waited for ever before) with the block in place.
TEST_F(QueueRun, RebuildInsideAnOpenSuspensionReturnsWithinTheBound)
{
    Vars vars{{"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "8"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "6"},
              {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", "4"},  {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", "3"}};
    panel->suspendRendering();
    rig->layout->removeAllFixtures();
    outputDeviceRoot()->pauseFlag() = true;
    QElapsedTimer clock;
    clock.start();
    QJsonObject record;
    const bool ok = panel->automationRebuildFixtureLayout(&record);
    EXPECT_LT(clock.elapsed(), queue_run::kPauseWaitMs);
    EXPECT_TRUE(ok) << QJsonDocument(record).toJson().toStdString();
    EXPECT_EQ(record.value(QStringLiteral("lampItems")).toInt(), 12);
    EXPECT_EQ(record.value(QStringLiteral("storageAttributes")).toInt(), 1025);
    EXPECT_EQ(record.value(QStringLiteral("matrixX")).toInt(), 8);
    EXPECT_EQ(panel->X, 8);
    EXPECT_EQ(panel->Y, 6);
    EXPECT_FALSE(g_layoutQuietRebuild());
    panel->resumeRendering();
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);

    // Outside any suspension a flag nobody clears fails the rebuild.
    outputDeviceRoot()->pauseFlag() = true;
    rig->layout->removeAllFixtures();
    record = QJsonObject();
    EXPECT_FALSE(panel->automationRebuildFixtureLayout(&record));
    EXPECT_FALSE(record.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(record.value(QStringLiteral("message")).toString(),
              QStringLiteral("output pause flag still set after 5000 ms"));

    g_mapLayout() = nullptr;
    record = QJsonObject();
    EXPECT_FALSE(panel->automationRebuildFixtureLayout(&record));
    EXPECT_EQ(record.value(QStringLiteral("message")).toString(), QStringLiteral("mapLayout is null"));
    EXPECT_FALSE(panel->automationRebuildFixtureLayout(nullptr));
    g_mapLayout() = rig->layout.get();
}

// ---------------------------------------------------------------------------
// Heartbeat, set-up and report

TEST_F(QueueRun, HeartbeatKeepsOneLineAndAppendsProgressRows)
{
    const QString heartbeat = folder + QStringLiteral("/beat.txt");
    const QString progress = folder + QStringLiteral("/progress.jsonl");
    Vars vars{{"REVUDAZEDE_AUTOMATION_QUEUE_HEARTBEAT", heartbeat.toUtf8().constData()}};
    panel->automationQueueHeartbeat(QStringLiteral("first"));
    EXPECT_FALSE(QFile::exists(progress));
    qputenv("REVUDAZEDE_AUTOMATION_PROGRESS", progress.toUtf8());
    panel->automationQueueHeartbeat(QStringLiteral("second stage"));

    const QStringList beat = readLines(heartbeat);
    ASSERT_EQ(beat.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d second stage$"))
                    .match(beat.first())
                    .hasMatch())
        << beat.first().toStdString();
    const QStringList rows = readLines(progress);
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = QJsonDocument::fromJson(rows.first().toUtf8()).object();
    EXPECT_EQ(row.value(QStringLiteral("stage")).toString(), QStringLiteral("device_effects_queue"));
    EXPECT_EQ(row.value(QStringLiteral("status")).toString(), QStringLiteral("running"));
    EXPECT_EQ(row.value(QStringLiteral("message")).toString(), QStringLiteral("second stage"));
    EXPECT_TRUE(row.value(QStringLiteral("timestamp")).toString().contains(QLatin1Char('.')));
}

// Wrong-case and unknown phase names fail the run; the set-up keeps the
// preset map's size and places its block over the opened project's fixture
// (which would refuse it as an overlap); both reports are written.
TEST_F(QueueRun, UnknownPhasesFailAndThePresetKeepsTheMapAndItsBlock)
{
    Vars vars{{"REVUDAZEDE_AUTOMATION_QUEUE_PHASES", "Video, nothing"}, {"REVUDAZEDE_AUTOMATION_MATRIX_PRESET", "1"}};
    rig->layout->overlapAllowed = false;
    ASSERT_EQ(rig->layout->itemsById.size(), 1);
    const QString reportPath = folder + QStringLiteral("/device-effects-queue-report.json");

    EXPECT_FALSE(panel->runQueueTableAutomation(reportPath, false));

    const QJsonObject queue = readJson(folder + QStringLiteral("/effects-queue-report.json"));
    const QJsonObject report = readJson(reportPath);
    EXPECT_FALSE(queue.contains(QStringLiteral("queueReportPath")));
    EXPECT_EQ(report.value(QStringLiteral("queueReportPath")).toString(),
              folder + QStringLiteral("/effects-queue-report.json"));
    EXPECT_EQ(report.value(QStringLiteral("featureId")).toString(), QStringLiteral("device.effects.queue_fill_switch"));
    EXPECT_FALSE(report.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(failureTexts(report.value(QStringLiteral("failures")).toArray()),
              (QStringList{"phases|unknown phase: Video", "phases|unknown phase: nothing"}));
    EXPECT_EQ(report.value(QStringLiteral("phases")).toArray(), (QJsonArray{"Video", "nothing"}));
    EXPECT_FALSE(report.contains(QStringLiteral("phaseVideo")));

    const QJsonObject setup = report.value(QStringLiteral("setup")).toObject();
    EXPECT_TRUE(setup.value(QStringLiteral("requested")).toBool());
    EXPECT_TRUE(setup.value(QStringLiteral("matrixPreset")).toBool());
    EXPECT_TRUE(setup.value(QStringLiteral("ok")).toBool()) << QJsonDocument(setup).toJson().toStdString();
    EXPECT_EQ(setup.value(QStringLiteral("matrixX")).toInt(), 8);
    EXPECT_EQ(setup.value(QStringLiteral("matrixY")).toInt(), 6);
    EXPECT_EQ(setup.value(QStringLiteral("lampItems")).toInt(), 48);
    EXPECT_EQ(setup.value(QStringLiteral("storageAttributes")).toInt(), 1025);

    const QStringList beat = readLines(folder + QStringLiteral("/effects-queue-heartbeat.txt"));
    ASSERT_EQ(beat.size(), 1);
    EXPECT_TRUE(beat.first().endsWith(QStringLiteral("queue automation end success=0")));
    EXPECT_FALSE(qEnvironmentVariableIsSet("REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE"));
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
}

// The detail report is part of the run: when it cannot be written the run
// fails and its own report says why; on a full disk both reports of an
// earlier run stay as they were and the log names the reason.
TEST_F(QueueRun, ADetailReportThatIsNotWrittenFailsTheRun)
{
    Vars vars{{"REVUDAZEDE_AUTOMATION_QUEUE_PHASES", "nothing"}};
    const QString detail = folder + QStringLiteral("/effects-queue-report.json");
    ASSERT_TRUE(QDir().mkpath(detail)); // a folder stands where the detail goes
    const QString reportPath = folder + QStringLiteral("/device-effects-queue-report.json");
    {
        testing_env::LogCapture log;
        EXPECT_FALSE(panel->runQueueTableAutomation(reportPath, false));
        EXPECT_TRUE(log.contains(QStringLiteral("queue automation: report cannot be written: \"%1\"").arg(detail)));
    }
    const QStringList failures = failureTexts(readJson(reportPath).value(QStringLiteral("failures")).toArray());
    ASSERT_EQ(failures.filter(QStringLiteral("queue_report|")).size(), 1) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures.filter(QStringLiteral("queue_report|")).first().startsWith(
        QStringLiteral("queue_report|report cannot be written: \"%1\" (").arg(detail)));
    EXPECT_TRUE(QFileInfo(detail).isDir());

    testing_env::SmallDisk disk(folder + QStringLiteral("/small-disk"), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    const QString onDisk = disk.path() + QStringLiteral("/device-effects-queue-report.json");
    const QString detailOnDisk = disk.path() + QStringLiteral("/effects-queue-report.json");
    for (const QString& path : {onDisk, detailOnDisk}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"earlier\": true}\n");
    }
    ASSERT_TRUE(disk.fill());
    testing_env::LogCapture log;
    EXPECT_FALSE(panel->runQueueTableAutomation(onDisk, false));
    for (const QString& path : {onDisk, detailOnDisk}) {
        EXPECT_TRUE(log.contains(QStringLiteral("queue automation: report cannot be written: \"%1\" (%2)")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(ENOSPC)))))
            << path.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("{\"earlier\": true}\n")) << path.toStdString();
    }
}

TEST_F(QueueRun, FillAndSwitchNeedsTheGridAndPrototypes)
{
    QJsonArray failures;
    QJsonObject record;
    QListWidget empty;
    EXPECT_FALSE(panel->automationFillAndSwitchQueue(&failures, QStringLiteral("phaseVideo"), &empty, &record));
    EXPECT_EQ(record.value(QStringLiteral("prototypeCount")).toInt(-1), 0);
    EXPECT_FALSE(record.value(QStringLiteral("ok")).toBool(true));
    g_effectQueueTable() = nullptr;
    EXPECT_FALSE(panel->automationFillAndSwitchQueue(&failures, QStringLiteral("phaseCommon"), &empty, &record));
    EXPECT_FALSE(record.contains(QStringLiteral("prototypeCount")));
    g_effectQueueTable() = grid.get();
    EXPECT_EQ(failureTexts(failures), (QStringList{"phaseVideo|no effect prototypes in source list",
                                                   "phaseCommon|CTable is null"}));
}

// ---------------------------------------------------------------------------
// Random user actions

TEST(QueueRandomActions, NudgesRiseWithinTheRangeAndSkipDisabledControls)
{
    struct SliderCase
    {
        int minimum, maximum, value, expected;
    } sliders[] = {{0, 255, 0, 25}, {0, 10, 3, 4}, {0, 19, 0, 1}, {0, 20, 0, 2}, {0, 255, 250, 255}, {-50, 50, 0, 10}};
    for (const SliderCase& c : sliders) {
        QSlider slider;
        slider.setRange(c.minimum, c.maximum);
        slider.setValue(c.value);
        EXPECT_TRUE(queue_random::nudgeSlider(&slider));
        EXPECT_EQ(slider.value(), c.expected) << c.minimum << ".." << c.maximum;
    }
    QSpinBox spin;
    spin.setRange(0, 5);
    spin.setValue(5);
    EXPECT_TRUE(queue_random::nudgeSpinBox(&spin));
    EXPECT_EQ(spin.value(), 5);
    spin.setValue(2);
    EXPECT_TRUE(queue_random::nudgeSpinBox(&spin));
    EXPECT_EQ(spin.value(), 3);
    QDoubleSpinBox decimal;
    decimal.setRange(0.0, 1.0);
    decimal.setSingleStep(0.25);
    EXPECT_TRUE(queue_random::nudgeDoubleSpinBox(&decimal));
    EXPECT_DOUBLE_EQ(decimal.value(), 0.25);

    QSlider off;
    off.setEnabled(false);
    spin.setEnabled(false);
    decimal.setEnabled(false);
    EXPECT_FALSE(queue_random::nudgeSlider(&off));
    EXPECT_FALSE(queue_random::nudgeSpinBox(&spin));
    EXPECT_FALSE(queue_random::nudgeDoubleSpinBox(&decimal));
    EXPECT_FALSE(queue_random::nudgeSlider(nullptr));
}

TEST_F(QueueRun, AFixedSeedOverTheSameWindowGivesTheSameActions)
{
    for (int i = 0; i < 3; ++i)
        panel->AddIRender(new TitledEffect(3, QStringLiteral("Effect %1").arg(i)));

    auto names = [this] {
        QRandomGenerator random(20261215u);
        QJsonArray steps;
        queue_random::runActions(panel.get(), random, 12, &steps);
        QStringList out;
        for (const QJsonValue& v : steps) {
            EXPECT_EQ(v.toObject().value(QStringLiteral("action")).toString(), QStringLiteral("random_user"));
            out << v.toObject().value(QStringLiteral("kind")).toString();
        }
        return out;
    };
    const QList<AutomationRandomAction> table = [this] {
        QRandomGenerator unused(1);
        return queue_random::actionTable(panel.get(), unused);
    }();
    QStringList offered;
    for (const AutomationRandomAction& a : table)
        offered << a.name;
    // No inspector and no live stack: neither menus nor parameters.
    EXPECT_EQ(offered.first(), QStringLiteral("queue_cell"));
    EXPECT_TRUE(offered.contains(QStringLiteral("common_list")));
    EXPECT_TRUE(offered.contains(QStringLiteral("maplayout_undo")));
    EXPECT_FALSE(offered.contains(QStringLiteral("blend_menu")));
    EXPECT_FALSE(offered.contains(QStringLiteral("effect_param")));

    const QStringList first = names();
    ASSERT_EQ(first.size(), 12);
    EXPECT_EQ(names(), first);
    EXPECT_EQ(queue_random::runActions(panel.get(), *QRandomGenerator::global(), 0, nullptr), 0);
}
