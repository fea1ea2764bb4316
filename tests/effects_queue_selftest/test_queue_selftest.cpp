// The queue self-test over a small pixel map with fake effects: the clamps
// and environment numbers, deferred fills and the scratch stack they share,
// and the switch and layout phases with the records they write.

#include "CTabWidget.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "QueuePanelRig.h"
#include "QueueAutomation.h"
#include "QueueXml.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace form_test;
using namespace queue_automation;

namespace {

const char* const kAllVars[] = {LightweightCloneVar, RandomActionsVar, RandomPerCycleVar, RandomEverySwitchesVar,
                                DeviceEffectsQueueVar};

// The block the layout rebuild puts back: 3 x 2 fixtures on a 6 x 4 x 1 map.
const char* const kRebuildSizes[][2] = {
    {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_X", "6"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Y", "4"},
    {"REVUDAZEDE_AUTOMATION_EFFECTS_MATRIX_Z", "1"}, {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_X", "3"},
    {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Y", "2"},  {"REVUDAZEDE_AUTOMATION_EFFECTS_LAMPS_Z", "1"},
};

void clearEnvironment()
{
    for (const char* name : kAllVars)
        qunsetenv(name);
    for (const auto& size : kRebuildSizes)
        qunsetenv(size[0]);
}

// Sets a variable for one scope; null value: unset.
struct EnvScope
{
    EnvScope(const char* name, const char* value)
        : name(name)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvScope() { qunsetenv(name); }
    const char* name;
};

QStringList actionsOf(const QJsonArray& report)
{
    QStringList out;
    for (const QJsonValue& v : report)
        out << v.toObject().value(QStringLiteral("action")).toString();
    return out;
}

QList<QJsonObject> recordsWith(const QJsonArray& report, const QString& action)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : report) {
        if (v.toObject().value(QStringLiteral("action")).toString() == action)
            out << v.toObject();
    }
    return out;
}

// A layout whose delete command leaves every fixture in place.
class StubbornLayout : public MapLayout
{
    Q_OBJECT
public slots:
    void on_pushButton_delete_clicked() {}
};

class QueueSelfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearEnvironment();
        for (const auto& size : kRebuildSizes)
            qputenv(size[0], size[1]);
        rig = std::make_unique<LayoutRig>(6, 4, 1,
                                          QVector<engine_test::Fx>{{1, 1, 1, 1, 1, 2}, {2, 1, 1, 1, 4, 2}});
        queue_test::bindQueuePanel(panel, grid, rig->layout.get());
        panel->queueHeartbeatSink = [this](const QString& stage) { heartbeats << stage; };
        common = {own(new TitledEffect(3, QStringLiteral("Common A"))), own(new TitledEffect(3, QStringLiteral("Common B")))};
        video = {own(new TitledEffect(3, QStringLiteral("Video A")))};
    }
    void TearDown() override
    {
        queue_test::unbindQueuePanel(panel, grid);
        stubborn.reset();
        rig.reset();
        prototypes.clear();
        clearEnvironment();
    }

    IEffect* own(IEffect* effect)
    {
        prototypes.emplace_back(effect);
        return effect;
    }
    MapRender* stackAt(int index) const
    {
        IQueueStack* s = grid->model()->stackAt(index);
        return s ? s->mapRender() : nullptr;
    }
    // Makes a layout that ignores the delete command the process-wide one.
    void useStubbornLayout()
    {
        stubborn = std::make_unique<StubbornLayout>();
        stubborn->LengthX = 6;
        stubborn->WidthY = 4;
        stubborn->HeightZ = 1;
        stubborn->overlapAllowed = true;
        stubborn->createLampItem(1, 1, 1, 1, 1, 2, 1, LampPlain, nullptr, 0, false);
        stubborn->rebuildPatchTable(false);
        g_mapLayout() = stubborn.get();
        panel->setMapLayout(stubborn.get());
    }

    std::unique_ptr<LayoutRig> rig;
    std::unique_ptr<StubbornLayout> stubborn;
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<CTabWidget> grid;
    std::vector<std::unique_ptr<IEffect>> prototypes;
    QList<IEffect*> common;
    QList<IEffect*> video;
    QStringList heartbeats;
};

} // namespace

// ---------------------------------------------------------------------------
// Numbers

TEST(QueueSelfTestNumbers, ArgumentClamps)
{
    struct Case
    {
        int (*clamp)(int);
        int in, out;
    } cases[] = {
        {clampItemsPerCell, -4, 1}, {clampItemsPerCell, 0, 1},   {clampItemsPerCell, 1, 1},
        {clampItemsPerCell, 7, 7},  {clampItemsPerCell, 15, 10}, {clampSwitchMs, 0, 25},
        {clampSwitchMs, 24, 25},    {clampSwitchMs, 80, 80},     {clampIntervalMs, 25, 100},
        {clampIntervalMs, 250, 250}, {clampAtLeastOne, 0, 1},    {clampAtLeastOne, -2, 1},
        {clampAtLeastOne, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.clamp(c.in), c.out) << c.in;
}

TEST(QueueSelfTestNumbers, RandomActionNumbersFromTheEnvironment)
{
    struct Case
    {
        const char* value; // null: unset
        int perCycle, every;
    } cases[] = {
        {nullptr, 2, 20}, {"", 2, 20},  {"abc", 2, 20},  {"4", 4, 4},
        {"11", 10, 11},   {"0", 0, 0},  {"-3", 0, 0},    {"500", 10, 120},
    };
    for (const Case& c : cases) {
        EnvScope a(RandomPerCycleVar, c.value);
        EnvScope b(RandomEverySwitchesVar, c.value);
        EXPECT_EQ(randomActionsPerCycle(), c.perCycle) << (c.value ? c.value : "unset");
        EXPECT_EQ(randomActionsEverySwitches(), c.every) << (c.value ? c.value : "unset");
    }
    EXPECT_EQ(cellLabel(0), QStringLiteral("common"));
    EXPECT_EQ(cellLabel(1), QStringLiteral("video"));
    EXPECT_EQ(cellLabel(21), QStringLiteral("video"));
    EXPECT_EQ(cellLabel(119), QStringLiteral("video"));
}

TEST_F(QueueSelfTest, RandomActionHookRunsOnlyWhenAskedAndAtItsSwitches)
{
    QList<int> calls;
    panel->randomQueueActions = [&calls](int count, QJsonArray*) {
        calls << count;
        return count;
    };
    auto run = [this](int switches) {
        for (int s = 0; s <= switches; ++s)
            queueAutomationRandomActionHook(panel.get(), s, QStringLiteral("switch"), nullptr);
        queueAutomationRandomActionHook(panel.get(), 0, QStringLiteral("cycle_end"), nullptr);
    };

    run(15); // the random actions are not asked for
    EXPECT_TRUE(calls.isEmpty());

    EnvScope on(RandomActionsVar, "1");
    {
        EnvScope every(RandomEverySwitchesVar, "5");
        EnvScope perCycle(RandomPerCycleVar, "3");
        run(15);
        EXPECT_EQ(calls, (QList<int>{1, 1, 1, 3})); // after switches 5, 10, 15; then the cycle's end
    }
    calls.clear();
    {
        EnvScope every(RandomEverySwitchesVar, "0");
        EnvScope perCycle(RandomPerCycleVar, "0");
        run(40);
        EXPECT_TRUE(calls.isEmpty());
    }
    queueAutomationRandomActionHook(nullptr, 20, QStringLiteral("switch"), nullptr);
    queueAutomationRandomActionHook(nullptr, 0, QStringLiteral("cycle_end"), nullptr);
    EXPECT_TRUE(calls.isEmpty());
    run(20); // the defaults: one action after switch 20, two at the end
    EXPECT_EQ(calls, (QList<int>{1, 2}));
}

// ---------------------------------------------------------------------------
// Deferred fills

TEST_F(QueueSelfTest, DeferredFillCountsAsFilledIsNotWrittenAndIsCleared)
{
    CTabWidgetItem* cell = grid->cellAtIndex(3);
    QSignalSpy active(cell, &CTabWidgetItem::activeChanged);
    QSignalSpy on(cell, &CTabWidgetItem::changeSetOn_off);
    EXPECT_FALSE(cell->setDeferredFill({}, 2));
    EXPECT_FALSE(cell->setDeferredFill(common, 0));
    EXPECT_EQ(active.count(), 0);

    ASSERT_TRUE(cell->setDeferredFill(common, 3));
    ASSERT_FALSE(active.isEmpty());
    EXPECT_TRUE(active.last().at(0).toBool());
    ASSERT_FALSE(on.isEmpty());
    EXPECT_TRUE(on.last().at(0).toBool());
    const QueueCell* data = grid->model()->cellAt(3);
    EXPECT_TRUE(data->active);
    EXPECT_TRUE(data->on);
    EXPECT_EQ(data->stack, nullptr);
    EXPECT_EQ(cell->deferredCount(), 3);
    EXPECT_EQ(cell->deferredPrototypes(), common);
    EXPECT_EQ(cell->titleLabel()->text(), QStringLiteral("Common A"));
    EXPECT_FALSE(cell->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(grid->model()->playableCount(), 1);

    // A cell that holds a stack keeps it.
    CTabWidgetItem* real = grid->cellAtIndex(5);
    ASSERT_TRUE(real->addEffect(common.first(), nullptr));
    EXPECT_FALSE(real->setDeferredFill(video, 2));
    EXPECT_FALSE(real->hasDeferredFill());
    EXPECT_EQ(grid->model()->playableCount(), 2);

    // The project writer needs a stack: only the real cell is written.
    QString xml;
    {
        QXmlStreamWriter w(&xml);
        grid->WriteInProp(&w);
    }
    QXmlStreamReader r(xml);
    QStringList positions;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QueueXml::Cell)
            positions << r.attributes().value(QueueXml::Pos).toString();
    }
    EXPECT_EQ(positions, QStringList{QStringLiteral("0,5")});

    QJsonArray report;
    EXPECT_TRUE(grid->clearAllCells(&report));
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report.at(0).toObject().value(QStringLiteral("clearedCells")).toInt(), 2);
    EXPECT_FALSE(cell->hasDeferredFill());
    EXPECT_EQ(cell->deferredCount(), 0);
    EXPECT_TRUE(cell->deferredPrototypes().isEmpty());
    EXPECT_FALSE(grid->model()->cellAt(3)->active);
    EXPECT_FALSE(active.last().at(0).toBool());
    EXPECT_EQ(grid->model()->playableCount(), 0);
}

TEST_F(QueueSelfTest, FillAllCellsMakesDeferredFillsOnlyWhenTheLightweightCloneIsOne)
{
    QJsonArray report;
    EXPECT_FALSE(grid->automationFillAllCells({}, 2, &report));
    EXPECT_FALSE(grid->automationFillAllCells(common, 0, &report));
    EXPECT_TRUE(report.isEmpty());

    {
        EnvScope light(LightweightCloneVar, "1");
        QSignalSpy changed(grid.get(), &CTabWidget::tableChanged);
        ASSERT_TRUE(grid->automationFillAllCells(common, 15, &report)); // ten items at most
        EXPECT_GE(changed.count(), 1);
    }
    ASSERT_EQ(report.size(), EffectQueueModel::kCellCount);
    for (int i = 0; i < report.size(); ++i) {
        const QJsonObject r = report.at(i).toObject();
        EXPECT_EQ(r.value(QStringLiteral("row")).toInt(), i / 20);
        EXPECT_EQ(r.value(QStringLiteral("col")).toInt(), i % 20);
        EXPECT_EQ(r.value(QStringLiteral("added")).toInt(), 10);
        EXPECT_EQ(r.value(QStringLiteral("layerCount")).toInt(), 10);
        EXPECT_TRUE(r.value(QStringLiteral("deferredFill")).toBool());
        EXPECT_TRUE(r.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(stackAt(i), nullptr);
    }
    EXPECT_EQ(grid->model()->playableCount(), EffectQueueModel::kCellCount);
    grid->clearAllCells(nullptr);

    // Any other value fills real layers.
    EnvScope other(LightweightCloneVar, "yes");
    report = QJsonArray();
    ASSERT_TRUE(grid->automationFillAllCells(common, 2, &report));
    const QJsonObject first = report.at(0).toObject();
    EXPECT_FALSE(first.value(QStringLiteral("deferredFill")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("layerCount")).toInt(), 2);
    ASSERT_NE(stackAt(0), nullptr);
    EXPECT_EQ(stackAt(0)->layerCount(), 2);
    EXPECT_FALSE(grid->cellAtIndex(0)->hasDeferredFill());
}

TEST_F(QueueSelfTest, SwitchAllCellsPlaysDeferredCellsOnTheScratchStack)
{
    EnvScope device(DeviceEffectsQueueVar, "1");
    ASSERT_TRUE(grid->cellAtIndex(0)->setDeferredFill(common, 2));
    ASSERT_TRUE(grid->cellAtIndex(1)->setDeferredFill(video, 3));
    QSignalSpy sizes(rig->layout.get(), &MapLayout::MatrixSizeChanged);
    QList<MapRender*> live;
    QObject::connect(panel.get(), &Effectsform::renderSwitched, panel.get(), [&live](MapRender* r) { live << r; });

    QJsonArray report;
    ASSERT_TRUE(grid->automationSwitchAllCells(25, 2, &report));
    ASSERT_EQ(report.size(), 3);
    for (int c = 0; c < 2; ++c) {
        const QJsonObject cycle = report.at(c).toObject();
        EXPECT_EQ(cycle.value(QStringLiteral("cycle")).toInt(), c + 1);
        EXPECT_EQ(cycle.value(QStringLiteral("switched")).toInt(), 2);
        EXPECT_EQ(cycle.value(QStringLiteral("expected")).toInt(), 2);
        EXPECT_TRUE(cycle.value(QStringLiteral("ok")).toBool());
        const QJsonArray steps = cycle.value(QStringLiteral("switchSteps")).toArray();
        ASSERT_EQ(steps.size(), 2);
        EXPECT_EQ(steps.at(0).toObject().value(QStringLiteral("col")).toInt(), 0);
        EXPECT_EQ(steps.at(0).toObject().value(QStringLiteral("layerCount")).toInt(), 2);
        EXPECT_EQ(steps.at(1).toObject().value(QStringLiteral("col")).toInt(), 1);
        EXPECT_EQ(steps.at(1).toObject().value(QStringLiteral("layerCount")).toInt(), 3);
        EXPECT_GE(steps.at(1).toObject().value(QStringLiteral("elapsedMs")).toInt(), 100); // clamped interval
    }
    const QJsonObject summary = report.at(2).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("activeCellCount")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("cycles")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("intervalMs")).toInt(), 100);
    EXPECT_TRUE(summary.value(QStringLiteral("ok")).toBool());

    // The scratch stack was live and is gone; the layout announced its size
    // once per cycle; the deferred cells still hold no stack.
    ASSERT_FALSE(live.isEmpty());
    EXPECT_NE(live.first(), nullptr);
    EXPECT_EQ(grid->scratchStack(), nullptr);
    EXPECT_EQ(panel->curRender.data(), nullptr);
    EXPECT_EQ(sizes.count(), 2);
    EXPECT_FALSE(g_layoutQuietRebuild());
    EXPECT_EQ(stackAt(0), nullptr);
    EXPECT_TRUE(grid->cellAtIndex(1)->hasDeferredFill());
}

// A switch that uses up its whole interval still sends the cell once:
// fast switching sent nothing before.
TEST_F(QueueSelfTest, EverySwitchedCellRendersAFrameEvenWhenTheSwitchUsedUpItsInterval)
{
    panel->X = 6;
    panel->Y = 4;
    panel->Z = 1;
    ASSERT_TRUE(grid->cellAtIndex(0)->setDeferredFill(common, 1));
    ASSERT_TRUE(grid->cellAtIndex(1)->setDeferredFill(video, 1));
    // Selecting a cell takes longer than the interval.
    QObject::connect(grid.get(), &QTableWidget::currentCellChanged, grid.get(), [] { QThread::msleep(150); });
    QSignalSpy frames(g_effectSendManager(), &EffectSendManager::FinishedRend);
    QJsonArray report;
    ASSERT_TRUE(grid->automationSwitchAllCells(100, 1, &report));
    EXPECT_GE(frames.count(), 2);
}

TEST_F(QueueSelfTest, SwitchAllCellsPassesOverCellsWithRealLayers)
{
    QJsonArray report;
    EXPECT_FALSE(grid->automationSwitchAllCells(100, 1, &report)); // nothing filled
    EXPECT_TRUE(report.isEmpty());

    ASSERT_TRUE(grid->cellAtIndex(0)->addEffect(common.first(), nullptr));
    ASSERT_TRUE(grid->cellAtIndex(2)->addEffect(video.first(), nullptr));
    EXPECT_FALSE(grid->automationSwitchAllCells(100, 2, &report));
    ASSERT_EQ(report.size(), 3);
    for (int c = 0; c < 2; ++c) {
        const QJsonObject cycle = report.at(c).toObject();
        EXPECT_EQ(cycle.value(QStringLiteral("switched")).toInt(), 0);
        EXPECT_EQ(cycle.value(QStringLiteral("expected")).toInt(), 2);
        EXPECT_FALSE(cycle.value(QStringLiteral("ok")).toBool());
    }
    EXPECT_FALSE(report.at(2).toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(grid->scratchStack(), nullptr);
}

TEST_F(QueueSelfTest, ClearAllCellsReleasesALiveScratchStack)
{
    ASSERT_TRUE(grid->cellAtIndex(0)->setDeferredFill(common, 2));
    ASSERT_TRUE(grid->ensureScratchStack());
    ASSERT_TRUE(grid->loadScratchStack(grid->cellAtIndex(0)));
    EXPECT_EQ(grid->scratchStack()->layerCount(), 2);
    EXPECT_FALSE(grid->loadScratchStack(grid->cellAtIndex(1))); // no deferred fill
    ASSERT_TRUE(panel->setRender(grid->scratchStack()));

    grid->clearAllCells(nullptr);
    EXPECT_EQ(grid->scratchStack(), nullptr);
    EXPECT_EQ(panel->curRender.data(), nullptr);
}

// ---------------------------------------------------------------------------
// Phases

TEST_F(QueueSelfTest, TwoCellSwitchPhaseClampsItsItemsAndSwitchesBothCells)
{
    struct Case
    {
        int items, expected;
    } cases[] = {{0, 1}, {2, 2}, {15, 10}};
    int previousCells = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        QJsonArray report;
        ASSERT_TRUE(grid->automationManualSwitchPhase(common, video, c.items, 10, 1, &report));
        EXPECT_EQ(actionsOf(report),
                  (QStringList{"clear_before_manual_switch", "fill_manual_switch_cell", "fill_manual_switch_cell",
                               "manual_switch_cell", "manual_switch_cell"}));
        const QJsonArray cleared = report.at(0).toObject().value(QStringLiteral("steps")).toArray();
        EXPECT_EQ(cleared.at(0).toObject().value(QStringLiteral("clearedCells")).toInt(), previousCells);
        for (int i : {1, 2}) {
            const QJsonObject fill = report.at(i).toObject();
            EXPECT_EQ(fill.value(QStringLiteral("label")).toString(), i == 1 ? "common" : "video");
            EXPECT_EQ(fill.value(QStringLiteral("col")).toInt(), i == 1 ? 0 : 2);
            EXPECT_EQ(fill.value(QStringLiteral("added")).toInt(), c.expected);
            EXPECT_EQ(fill.value(QStringLiteral("layerCount")).toInt(), c.expected);
            EXPECT_TRUE(fill.value(QStringLiteral("ok")).toBool());
        }
        for (int i : {3, 4}) {
            const QJsonObject sw = report.at(i).toObject();
            EXPECT_TRUE(sw.value(QStringLiteral("hasRender")).toBool());
            EXPECT_TRUE(sw.value(QStringLiteral("activeOk")).toBool());
            EXPECT_GE(sw.value(QStringLiteral("elapsedMs")).toInt(), 25); // at least 25 ms per switch
            EXPECT_TRUE(sw.value(QStringLiteral("ok")).toBool());
        }
        EXPECT_EQ(panel->curRender.data(), nullptr);
        previousCells = 2;
    }

    QJsonArray report;
    EXPECT_FALSE(grid->automationManualSwitchPhase(common, {}, 2, 25, 1, &report));
    EXPECT_FALSE(grid->automationManualSwitchPhase({}, video, 2, 25, 1, &report));
    EXPECT_TRUE(report.isEmpty());
}

TEST_F(QueueSelfTest, FullGridPhaseFillsByLabelAndSwitchesEveryCell)
{
    QJsonArray report;
    ASSERT_TRUE(grid->automationFullGridPhase(common, video, 1, 25, 1, &report));
    const QStringList actions = actionsOf(report);
    ASSERT_EQ(actions.size(), 2 + 120 + 1);
    EXPECT_EQ(actions.first(), QStringLiteral("clear_before_full_grid_switch"));
    EXPECT_EQ(actions.count(QStringLiteral("manual_switch_full_grid_cell")), 120);

    const QJsonObject fill = report.at(1).toObject();
    EXPECT_EQ(fill.value(QStringLiteral("action")).toString(), QStringLiteral("fill_full_grid_summary"));
    EXPECT_EQ(fill.value(QStringLiteral("totalCells")).toInt(), 120);
    EXPECT_EQ(fill.value(QStringLiteral("filledCells")).toInt(), 120);
    EXPECT_EQ(fill.value(QStringLiteral("commonCells")).toInt(), 60);
    EXPECT_EQ(fill.value(QStringLiteral("videoCells")).toInt(), 60);
    EXPECT_TRUE(fill.value(QStringLiteral("ok")).toBool());
    const QJsonArray steps = fill.value(QStringLiteral("steps")).toArray();
    ASSERT_EQ(steps.size(), 120);
    const QJsonObject cell21 = steps.at(21).toObject();
    EXPECT_EQ(cell21.value(QStringLiteral("row")).toInt(), 1);
    EXPECT_EQ(cell21.value(QStringLiteral("col")).toInt(), 1);
    EXPECT_EQ(cell21.value(QStringLiteral("cellIndex")).toInt(), 21);
    EXPECT_EQ(cell21.value(QStringLiteral("label")).toString(), QStringLiteral("video"));
    EXPECT_EQ(grid->model()->cellAt(21)->title, QStringLiteral("Video A"));
    EXPECT_EQ(grid->model()->cellAt(22)->title, QStringLiteral("Common A"));

    for (const QJsonObject& sw : recordsWith(report, QStringLiteral("manual_switch_full_grid_cell")))
        EXPECT_TRUE(sw.value(QStringLiteral("activeOk")).toBool());
    const QJsonObject summary = report.last().toObject();
    EXPECT_EQ(summary.value(QStringLiteral("action")).toString(), QStringLiteral("manual_switch_full_grid_summary"));
    EXPECT_EQ(summary.value(QStringLiteral("cellsPerCycle")).toInt(), 120);
    EXPECT_EQ(summary.value(QStringLiteral("switched")).toInt(), 120);
    EXPECT_TRUE(summary.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(panel->curRender.data(), nullptr);
}

TEST_F(QueueSelfTest, TwoCellLayoutPhaseDeletesAndRebuildsTheLayoutEachCycle)
{
    EnvScope random(RandomActionsVar, "1");
    EnvScope every(RandomEverySwitchesVar, "2");
    EnvScope perCycle(RandomPerCycleVar, "3");
    QList<int> calls;
    panel->randomQueueActions = [&calls](int count, QJsonArray*) {
        calls << count;
        return count;
    };

    QJsonArray report;
    ASSERT_TRUE(grid->automationLayoutRebuildPhase(common, video, 2, 25, 3, 2, &report));
    QStringList expected{"clear_before_switch_layout_rebuild", "fill_switch_layout_cell", "fill_switch_layout_cell"};
    for (int c = 0; c < 2; ++c)
        expected << "manual_switch_cell" << "manual_switch_cell" << "manual_switch_cell"
                 << "delete_layout_during_switch" << "rebuild_layout_during_switch" << "manual_switch_cell"
                 << "manual_switch_cell";
    expected << "switch_layout_rebuild_summary";
    EXPECT_EQ(actionsOf(report), expected);

    const QList<QJsonObject> switches = recordsWith(report, QStringLiteral("manual_switch_cell"));
    ASSERT_EQ(switches.size(), 10);
    const int columns[] = {0, 2, 0, 0, 2};
    const int indexes[] = {1, 2, 3, 0, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(switches.at(i).value(QStringLiteral("col")).toInt(), columns[i]) << i;
        EXPECT_EQ(switches.at(i).value(QStringLiteral("switchIndex")).toInt(), indexes[i]) << i;
        EXPECT_EQ(switches.at(i).value(QStringLiteral("phase")).toString(),
                  i < 3 ? "before_delete" : "after_rebuild");
        EXPECT_TRUE(switches.at(i).value(QStringLiteral("ok")).toBool()) << i;
    }
    for (const QJsonObject& del : recordsWith(report, QStringLiteral("delete_layout_during_switch"))) {
        EXPECT_TRUE(del.value(QStringLiteral("deleteInvoked")).toBool());
        EXPECT_TRUE(del.value(QStringLiteral("layoutEmpty")).toBool());
        EXPECT_TRUE(del.value(QStringLiteral("ok")).toBool());
    }
    for (const QJsonObject& rebuild : recordsWith(report, QStringLiteral("rebuild_layout_during_switch"))) {
        EXPECT_EQ(rebuild.value(QStringLiteral("lampItems")).toInt(), 6);
        EXPECT_TRUE(rebuild.value(QStringLiteral("ok")).toBool());
    }
    EXPECT_TRUE(report.last().toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("manual_switch cycle=1 switch=1 phase=before_delete row=0 col=0")));
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("manual_switch cycle=2 switch=1 phase=after_rebuild row=0 col=2")));
    EXPECT_EQ(calls, (QList<int>{1, 3, 1, 3})); // after switch 2, then at the cycle's end

    // The layout stands rebuilt and nothing stays suspended.
    EXPECT_EQ(rig->layout->fixtureCount(), 6);
    EXPECT_EQ(panel->suspendDepth(), 0);
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_EQ(panel->curRender.data(), nullptr);
}

TEST_F(QueueSelfTest, LayoutPhasesNeedThePanelTheLayoutAndBothLists)
{
    QJsonArray report;
    CTabWidget lonely; // no effects panel
    EXPECT_FALSE(lonely.automationLayoutRebuildPhase(common, video, 2, 25, 1, 1, &report));
    EXPECT_FALSE(lonely.automationFullGridLayoutRebuildPhase(common, video, 2, 25, 1, &report));
    EXPECT_FALSE(grid->automationFullGridLayoutRebuildPhase(common, {}, 2, 25, 1, &report));
    g_mapLayout() = nullptr;
    EXPECT_FALSE(grid->automationLayoutRebuildPhase(common, video, 2, 25, 1, 1, &report));
    EXPECT_FALSE(grid->automationFullGridLayoutRebuildPhase(common, video, 2, 25, 1, &report));
    EXPECT_TRUE(report.isEmpty());
    g_mapLayout() = rig->layout.get();
}

TEST_F(QueueSelfTest, FullGridLayoutPhaseSamplesItsRecordsAndSkipsTheRebuildWhenTheDeleteFails)
{
    useStubbornLayout();
    QJsonArray report;
    EXPECT_FALSE(grid->automationFullGridLayoutRebuildPhase(common, video, 1, 25, 1, &report));

    const QJsonObject fill = report.at(1).toObject();
    EXPECT_EQ(fill.value(QStringLiteral("action")).toString(), QStringLiteral("fill_full_grid_summary"));
    EXPECT_EQ(fill.value(QStringLiteral("filledCells")).toInt(), 120);
    EXPECT_TRUE(fill.value(QStringLiteral("ok")).toBool());

    QList<int> before, after;
    for (const QJsonObject& sw : recordsWith(report, QStringLiteral("manual_switch_cell"))) {
        const int index = sw.value(QStringLiteral("switchIndex")).toInt();
        (sw.value(QStringLiteral("phase")).toString() == QLatin1String("before_delete") ? before : after) << index;
        EXPECT_TRUE(sw.value(QStringLiteral("activeOk")).toBool());
        EXPECT_EQ(sw.value(QStringLiteral("label")).toString(), cellLabel(index - 1));
    }
    EXPECT_EQ(before, (QList<int>{1, 2, 3, 60}));
    ASSERT_EQ(after.size(), 60);
    EXPECT_EQ(after.first(), 61);
    EXPECT_EQ(after.last(), 120);

    const QList<QJsonObject> deletes = recordsWith(report, QStringLiteral("delete_layout_during_switch"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_TRUE(deletes.first().value(QStringLiteral("deleteInvoked")).toBool());
    EXPECT_FALSE(deletes.first().value(QStringLiteral("layoutEmpty")).toBool());
    EXPECT_TRUE(recordsWith(report, QStringLiteral("rebuild_layout_during_switch")).isEmpty());
    const QList<QJsonObject> cycles = recordsWith(report, QStringLiteral("full_grid_switch_layout_cycle"));
    ASSERT_EQ(cycles.size(), 1);
    EXPECT_FALSE(cycles.first().value(QStringLiteral("ok")).toBool());
    const QJsonObject summary = report.last().toObject();
    EXPECT_EQ(summary.value(QStringLiteral("action")).toString(),
              QStringLiteral("full_grid_switch_layout_rebuild_summary"));
    EXPECT_EQ(summary.value(QStringLiteral("cellsPerCycle")).toInt(), 120);
    EXPECT_FALSE(summary.value(QStringLiteral("ok")).toBool());

    EXPECT_EQ(heartbeats.count(), 24 + 120 + 1);
    EXPECT_EQ(heartbeats.first(), QStringLiteral("ultimate fill progress 5/120"));
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("ultimate fill progress 120/120")));
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("ultimate cycle 1/1 ok=0")));
    EXPECT_FALSE(heartbeats.contains(QStringLiteral("ultimate layout deleted cycle=1")));
    EXPECT_EQ(panel->suspendDepth(), 0);
    EXPECT_EQ(stubborn->fixtureCount(), 1);
}

TEST_F(QueueSelfTest, FullGridLayoutPhaseRebuildsAfterADelete)
{
    QJsonArray report;
    ASSERT_TRUE(grid->automationFullGridLayoutRebuildPhase(common, video, 1, 25, 1, &report));
    const QList<QJsonObject> rebuilds = recordsWith(report, QStringLiteral("rebuild_layout_during_switch"));
    ASSERT_EQ(rebuilds.size(), 1);
    EXPECT_TRUE(rebuilds.first().value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("ultimate layout deleted cycle=1")));
    EXPECT_TRUE(heartbeats.contains(QStringLiteral("ultimate cycle 1/1 ok=1")));
    const QList<QJsonObject> cycles = recordsWith(report, QStringLiteral("full_grid_switch_layout_cycle"));
    ASSERT_EQ(cycles.size(), 1);
    EXPECT_TRUE(cycles.first().value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(report.last().toObject().value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(rig->layout->fixtureCount(), 6);
    EXPECT_EQ(panel->suspendDepth(), 0);
}

#include "test_queue_selftest.moc"
