// The layout model without a view: the lamp item factory, occupancy, undo
// primitives, removal, batches, matrix size and background picture.

#include "FixtureGroup.h"
#include "LayoutTestSupport.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include "TestEnv.h"

using namespace layout_test;

namespace {

int undoEntries(const MapLayout& layout, int step, int operation)
{
    int n = 0;
    for (const UndoEntry& e : layout.undoHistory)
        n += e.step == step && e.operation == operation;
    return n;
}

// ---------------------------------------------------------------------------
// Cell geometry and small helpers
// ---------------------------------------------------------------------------

TEST(CellGeometry, SceneCoordinateToCell)
{
    const struct
    {
        double v;
        int cell;
    } cases[] = {{7.05, 1}, {17.05, 2}, {12.05, 2}, {12.04, 1}, {-40, 1}, {997.05, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(sceneToCell(c.v), c.cell) << c.v;
}

TEST(CellGeometry, ItemCellReadsTheCellBack)
{
    auto layout = makeLayout();
    CustomRectItem* item = layout->createLampItem(37, 12, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    ASSERT_TRUE(item);
    EXPECT_EQ(itemCellX(item), 37);
    EXPECT_EQ(itemCellY(item), 12);
    EXPECT_EQ(item->rect(), QRectF(362.75, 112.75, 8.6, 8.6));
    EXPECT_DOUBLE_EQ(itemRole(item, RoleAX).toDouble(), 372.75);
    item->setPos(-400, 0); // dragged left of the first cell
    EXPECT_EQ(itemCellX(item), 1);
    EXPECT_EQ(itemCellX(nullptr), 0);
    EXPECT_EQ(itemCellY(nullptr), 0);
}

TEST(CellGeometry, OccupancyKeysAreDistinctPerAxis)
{
    QSet<quint64> keys;
    for (int v : {1, 2, 65536})
        keys << occupancyKey(v, 1, 1) << occupancyKey(1, v, 1) << occupancyKey(1, 1, v);
    EXPECT_EQ(keys.size(), 7); // (1,1,1) three times, six others
    EXPECT_EQ(occupancyKey(3, 2, 1), (quint64(3) << 42) | (quint64(2) << 21) | 1);
}

TEST(Helpers, ContainsAnyOf)
{
    const struct
    {
        const char* text;
        QStringList words;
        bool expected;
    } cases[] = {
        {"A Ring of LEDs", {"ring"}, true},
        {"matrix", {"RING", "strip"}, false},
        {"matrix", {"x", ""}, true},
        {"", {""}, true},
        {"anything", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsAnyOf(QString::fromUtf8(c.text), c.words), c.expected) << c.text;
}

TEST(Helpers, BatchTimingLoopTimeNeverNegative)
{
    const struct
    {
        qint64 sql, scene, loop, expected;
    } cases[] = {{10, 5, 100, 85}, {60, 60, 100, 0}, {0, 0, 7, 7}};
    for (const auto& c : cases) {
        beginBatchAddTiming(64, QStringLiteral("4x4x4"));
        EXPECT_TRUE(batchAddTimingActive());
        addSqlInsertTime(c.sql);
        addSceneAddTime(c.scene);
        endBatchAddTiming(500, c.loop);
        EXPECT_FALSE(batchAddTimingActive());
        EXPECT_EQ(batchAddTimings().drawLoop, c.expected);
        EXPECT_EQ(batchAddTimings().total, 500);
        EXPECT_EQ(batchAddPointCount(), 64);
        EXPECT_EQ(batchAddMatrix(), QStringLiteral("4x4x4"));
    }
}

// ---------------------------------------------------------------------------
// The lamp item factory
// ---------------------------------------------------------------------------

TEST(LampFactory, RolesAndRecordOfANewFixture)
{
    const struct
    {
        int type, kind;
        const char* text;
        int storedKind;
    } cases[] = {
        {LampRGBW, LampPlain, "RGBW", LampPlain},
        {LampRGB, LampPlain, "RGB", LampPlain},
        {5, LampPlain, "RGB", LampPlain},
        {LampRGB, LampPatchGroup, "RGB", LampPlain},
    };
    for (const auto& c : cases) {
        auto layout = makeLayout();
        CustomRectItem* item = layout->createLampItem(4, 5, 1, 2, 10, c.type, 42, c.kind, nullptr, 7, false);
        ASSERT_TRUE(item);
        EXPECT_EQ(itemRole(item, RoleColorText).toString(), QLatin1String(c.text));
        EXPECT_EQ(itemRole(item, RoleDisplayName).toString(), QLatin1String(c.text) + QStringLiteral("_light #0042"));
        EXPECT_EQ(itemRole(item, RoleKind).toInt(), c.storedKind);
        EXPECT_EQ(itemRole(item, RoleGroupSerial).toInt(), 7);
        EXPECT_EQ(item->scene(), layout->layerScenes.at(0));
        EXPECT_EQ(layout->itemsById.value(42), item);

        LampRecord r;
        ASSERT_TRUE(layout->findRecordById(42, &r));
        EXPECT_EQ(r.x, 4);
        EXPECT_EQ(r.y, 5);
        EXPECT_EQ(r.universe, 2);
        EXPECT_EQ(r.channel, 10);
        EXPECT_EQ(r.colorType, c.type);
        EXPECT_EQ(r.colorText, QLatin1String(c.text));
        EXPECT_DOUBLE_EQ(r.ax, 42.75);
        EXPECT_EQ(layout->occupancy.value(occupancyKey(4, 5, 1)), 42);
        ASSERT_EQ(layout->undoHistory.size(), 1);
        EXPECT_EQ(layout->undoHistory.at(0).operation, int(UndoAdd));
        EXPECT_TRUE(layout->undoEnabled);
        EXPECT_FALSE(layout->redoEnabled);

        const LampRecord back = layout->recordFromItem(item);
        EXPECT_EQ(back.id, 42);
        EXPECT_EQ(back.x, 4);
        EXPECT_EQ(back.y, 5);
        EXPECT_EQ(back.displayName, r.displayName);
    }
}

TEST(LampFactory, OverlapOutsideABatchIsRefused)
{
    auto layout = makeLayout();
    ASSERT_TRUE(layout->createLampItem(3, 3, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false));
    const int historyBefore = layout->undoHistory.size();

    EXPECT_EQ(layout->createLampItem(3, 3, 1, 1, 4, LampRGB, 2, LampPlain, nullptr, 0, false), nullptr);
    EXPECT_TRUE(layout->hintLabel->isVisible());
    EXPECT_EQ(layout->hintLabel->text(), QStringLiteral("Position Overlap"));
    EXPECT_EQ(layout->fixturesByUniverse.at(1).placedFixtures.size(), 1);
    EXPECT_FALSE(layout->itemsById.contains(2));
    EXPECT_EQ(layout->undoHistory.size(), historyBefore);

    // The fixture's own ID may be ignored, so a selection can test its old cells.
    EXPECT_TRUE(layout->isPositionOccupied(3, 3, 1));
    EXPECT_FALSE(layout->isPositionOccupied(3, 3, 1, {1}));
    EXPECT_FALSE(layout->isPositionOccupied(3, 3, 2));

    layout->overlapAllowed = true;
    EXPECT_NE(layout->createLampItem(3, 3, 1, 1, 4, LampRGB, 3, LampPlain, nullptr, 0, false), nullptr);
    EXPECT_EQ(layout->occupancy.value(occupancyKey(3, 3, 1)), 1);
}

TEST(LampFactory, InsideABatchTheHashDecidesAndUndoIsCollected)
{
    auto layout = makeLayout();
    layout->undoStep = 4;
    layout->batchDepth = 1;
    layout->beginBatchPlacement();
    ASSERT_TRUE(layout->createLampItem(3, 3, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false));
    // The hash holds the cell, but a batch does not test per fixture.
    ASSERT_TRUE(layout->createLampItem(3, 3, 1, 1, 4, LampRGB, 2, LampPlain, nullptr, 0, false));
    EXPECT_EQ(layout->occupancy.value(occupancyKey(3, 3, 1)), 1);
    EXPECT_TRUE(layout->undoHistory.isEmpty());
    EXPECT_EQ(layout->batchAdded.size(), 2);
    EXPECT_TRUE(outputDeviceRoot()->pauseFlag());

    layout->undoStep = 5; // the placement raises it before ending the batch
    layout->batchDepth = 0;
    layout->endBatchPlacement();
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag());
    EXPECT_TRUE(layout->batchAdded.isEmpty());
    EXPECT_EQ(undoEntries(*layout, 4, UndoAdd), 2);
    EXPECT_TRUE(layout->undoEnabled);
}

TEST(LampFactory, QuietCellsArePassiveAndUnrecorded)
{
    auto layout = makeLayout();
    g_layoutQuietRebuild() = true;
    CustomRectItem* item = layout->createLampItem(2, 2, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, true);
    g_layoutQuietRebuild() = false;
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->acceptedMouseButtons(), Qt::NoButton);
    EXPECT_TRUE(layout->occupancy.isEmpty());
    EXPECT_TRUE(layout->undoHistory.isEmpty());
    EXPECT_EQ(layout->fixturesByUniverse.at(1).placedFixtures.size(), 1);
}

TEST(LampFactory, UniverseAbove1024IsShownButNotListed)
{
    auto layout = makeLayout();
    CustomRectItem* item = layout->createLampItem(2, 2, 1, 1025, 1, LampRGB, 9, LampPlain, nullptr, 0, false);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->scene());
    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_TRUE(layout->occupancy.isEmpty());
    EXPECT_TRUE(layout->undoHistory.isEmpty());
}

TEST(LampFactory, GroupMembersJoinTheirGroupItem)
{
    auto layout = makeLayout();
    auto* group = new CustomGraphicsItemGroup();
    layout->groupItems->insert(6, group);
    layout->currentGroupId = 6;
    CustomRectItem* a = layout->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampGroupMember, group, 1, false);
    CustomRectItem* b = layout->createLampItem(2, 1, 1, 1, 4, LampRGB, 2, LampGroupMember, group, 2, false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(group->members, (QList<QGraphicsItem*>{a, b}));
    EXPECT_EQ(itemRole(a, RoleGroupId).toInt(), 6);
    EXPECT_EQ(itemRole(a, RoleKind).toInt(), int(LampGroupMember));
    EXPECT_EQ(a->scene(), layout->layerScenes.at(0));

    // Moving a member to another group item takes it out of the first.
    auto* other = new CustomGraphicsItemGroup();
    layout->groupItems->insert(7, other);
    layout->addItemToGroup(other, a);
    EXPECT_EQ(group->members, (QList<QGraphicsItem*>{b}));
    EXPECT_EQ(other->members, (QList<QGraphicsItem*>{a}));

    layout->dissolveGroupItem(6);
    EXPECT_FALSE(layout->groupItems->contains(6));
    EXPECT_EQ(b->scene(), layout->layerScenes.at(0));
}

TEST(LampFactory, GroupColoursTravelFromCellToRecord)
{
    auto layout = makeLayout();
    CustomRectItem* item = layout->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    setItemRole(item, RoleGroupIds, QVariant::fromValue(QList<int>{3, 8}));
    item->setGroupColor(3, {1, 2, 3, 4, 4});
    item->setGroupColor(9, {9, 9, 9, 9, 9}); // not a listed group
    const LampRecord r = layout->recordFromItem(item);
    EXPECT_EQ(r.groupIds, (QList<int>{3, 8}));
    EXPECT_EQ(r.groupColors.keys(), (QList<int>{3}));
    EXPECT_EQ(item->groupColor(8), QList<int>());
    EXPECT_TRUE(r.inGroup(8));
    EXPECT_FALSE(r.inGroup(9));
    EXPECT_EQ(layout->recordFromItem(nullptr).id, 0);
}

// ---------------------------------------------------------------------------
// Occupancy and records
// ---------------------------------------------------------------------------

TEST(Occupancy, UpkeepKeepsTheFirstHolder)
{
    auto layout = makeLayout();
    layout->overlapAllowed = true;
    place(*layout, {{5, 5, 1, 1, 1, LampRGB, 1}, {5, 5, 1, 1, 4, LampRGB, 2}, {6, 5, 1, 1, 7, LampRGB, 3}});
    EXPECT_EQ(layout->occupancy.value(occupancyKey(5, 5, 1)), 1);

    layout->removeOccupancyOf(1);
    EXPECT_FALSE(layout->occupancy.contains(occupancyKey(5, 5, 1)));
    layout->removeOccupancyOf(99); // no such record: nothing changes
    EXPECT_EQ(layout->occupancy.size(), 1);

    // A rebuild walks the cells in ID order; the later one holds the cell.
    layout->rebuildOccupancy();
    EXPECT_EQ(layout->occupancy.value(occupancyKey(5, 5, 1)), 2);

    LampRecord r;
    EXPECT_TRUE(layout->findRecordById(3, &r));
    EXPECT_EQ(r.channel, 7);
    r.id = -1;
    EXPECT_FALSE(layout->findRecordById(4, &r));
    EXPECT_EQ(r.id, -1);

    layout->clearOccupancyAndLists();
    EXPECT_TRUE(layout->occupancy.isEmpty());
    EXPECT_EQ(layout->fixtureCount(), 0);
}

// The table an ItemCellScope takes answers every question as the walk over
// the items does: cells of unlisted fixtures, and a cell two fixtures share
// while one of them is ignored.
TEST(Occupancy, ItemCellScopeAnswersAsTheWalkDoes)
{
    auto layout = makeLayout();
    layout->overlapAllowed = true;
    place(*layout, {{1, 1, 1, 1, 1, LampRGB, 1}, {2, 1, 1, 1025, 1, LampRGB, 2}, {3, 1, 1, 1, 4, LampRGB, 3},
                       {3, 1, 1, 1, 7, LampRGB, 4}});
    layout->overlapAllowed = false;
    const QList<QSet<int>> ignoring{{}, {1}, {2}, {3}, {3, 4}};
    struct Expected
    {
        int x;
        QList<bool> taken; // per ignore set above
    };
    const QList<Expected> cases{{1, {true, false, true, true, true}}, {2, {true, true, false, true, true}},
        {3, {true, true, true, true, false}}, {4, {false, false, false, false, false}}};
    for (const Expected& c : cases) {
        for (int i = 0; i < ignoring.size(); ++i) {
            EXPECT_EQ(layout->isPositionOccupied(c.x, 1, 1, ignoring[i]), c.taken[i]) << "walk, x " << c.x << " set " << i;
            const MapLayout::ItemCellScope lookups(layout.get());
            EXPECT_EQ(layout->isPositionOccupied(c.x, 1, 1, ignoring[i]), c.taken[i]) << "table, x " << c.x << " set " << i;
        }
    }
    EXPECT_EQ(layout->itemCellTable, nullptr) << "the table goes with its scope";
}

TEST(Occupancy, RestoreItemCellsPutsCellsBack)
{
    auto layout = makeLayout();
    CustomRectItem* item = layout->createLampItem(4, 4, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    layout->setItemCell(item, 9, 9);
    QList<QGraphicsItem*> items{item};
    layout->restoreItemCells(items);
    EXPECT_EQ(itemCellX(item), 4);
    EXPECT_EQ(layout->occupancy.value(occupancyKey(4, 4, 1)), 1);
}

// ---------------------------------------------------------------------------
// Undo primitives
// ---------------------------------------------------------------------------

TEST(UndoHistory, TrimKeepsOrderAndDropsTheRightSteps)
{
    const struct
    {
        int step;
        bool fromStep;
        QVector<int> remaining;
    } cases[] = {
        {3, true, {1, 2, 2}},
        {2, false, {2, 2, 3, 4}},
        {0, false, {1, 2, 2, 3, 4}},
        {1, true, {}},
    };
    for (const auto& c : cases) {
        auto layout = makeLayout();
        for (int s : {1, 2, 2, 3, 4})
            layout->pushUndoRecord(LampRecord(), s, UndoAdd, 0);
        layout->trimUndoHistory(c.step, c.fromStep);
        QVector<int> steps;
        for (const UndoEntry& e : layout->undoHistory)
            steps.append(e.step);
        EXPECT_EQ(steps, c.remaining) << c.step << c.fromStep;
    }
}

TEST(UndoHistory, OpeningAStepDropsOldStepsAndTheRedoTail)
{
    auto layout = makeLayout();
    for (int s : {0, 5, 6, 1004, 1005})
        layout->pushUndoRecord(LampRecord(), s, UndoAdd, 0);
    layout->undoStep = 1005;
    layout->openUndoStep();
    EXPECT_EQ(layout->undoFloor, 5);
    QVector<int> steps;
    for (const UndoEntry& e : layout->undoHistory)
        steps.append(e.step);
    EXPECT_EQ(steps, (QVector<int>{5, 6, 1004}));
    EXPECT_TRUE(layout->undoEnabled);
    EXPECT_FALSE(layout->redoEnabled);
}

// ---------------------------------------------------------------------------
// Removing everything
// ---------------------------------------------------------------------------

TEST(RemoveAll, EmptiesEveryIndexAsOneUndoStep)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(10, 10, 2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB, 5}, {2, 1, 2, 1, 4, LampRGB, 6}});
    auto* group = new CustomGraphicsItemGroup();
    layout->groupItems->insert(3, group);
    layout->addItemToGroup(group, layout->itemsById.value(5));
    FixtureGroup g;
    g.id = 3;
    layout->fixtureGroups.insert(3, g);
    layout->liveLevels.insert(3, 100);
    GroupControlPreset p;
    p.slot = 4;
    layout->groupPresets.insert(4, p);
    layout->selectedSlot = 4;
    layout->rebuildPatchTable(false);
    layout->undoStep = 2;

    QSignalSpy sizes(layout.get(), &MapLayout::MatrixSizeChanged);
    QSignalSpy modified(layout.get(), &MapLayout::layoutModified);
    layout->removeAllFixtures();

    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_TRUE(layout->itemsById.isEmpty());
    EXPECT_TRUE(layout->occupancy.isEmpty());
    EXPECT_TRUE(layout->groupItems->isEmpty());
    EXPECT_TRUE(layout->fixtureGroups.isEmpty());
    EXPECT_TRUE(layout->liveLevels.isEmpty());
    EXPECT_TRUE(layout->groupPresets.isEmpty());
    EXPECT_EQ(layout->selectedSlot, 1);
    EXPECT_EQ(layout->nextFixtureId, 1);
    EXPECT_EQ(rowCount(*layout, 1), 0);
    EXPECT_EQ(undoEntries(*layout, 2, UndoDelete), 2);
    EXPECT_EQ(layout->undoStep, 3);
    EXPECT_EQ(sizes.count(), 1);
    EXPECT_EQ(modified.count(), 1);
    for (QGraphicsScene* scene : layout->layerScenes)
        for (QGraphicsItem* item : scene->items())
            EXPECT_FALSE(isFixtureCell(item));
}

TEST(RemoveAll, ClearLayoutResetsTheAddressAndRestoresFlags)
{
    auto layout = makeLayout();
    place(*layout, {{1, 1, 1, 4, 100, LampRGB, 5}});
    int suspended = 0;
    int resumed = 0;
    bool clearingSeen = false;
    setLayoutRenderingHooks([&] { ++suspended; }, [&] { ++resumed; });
    QObject::connect(layout.get(), &MapLayout::layoutModified, [&] { clearingSeen = g_layoutClearing(); });
    QPair<int, int> sink(-1, -1);
    layout->placementStartAddressSink = [&](int ch, int u) { sink = {ch, u}; };

    layout->clearLayout();
    setLayoutRenderingHooks({}, {});

    EXPECT_EQ(suspended, 1);
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(clearingSeen);
    EXPECT_FALSE(g_layoutClearing());
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag());
    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_EQ(sink, qMakePair(1, 1));
    EXPECT_EQ(layout->shownNextChannel, 1);
    EXPECT_EQ(layout->shownNextUniverse, 1);
    EXPECT_EQ(layout->sceneBatchDepth, 0);
}

// ---------------------------------------------------------------------------
// Matrix size
// ---------------------------------------------------------------------------

TEST(MatrixSize, FixedLimits)
{
    const struct
    {
        qint64 x, y, z;
        bool ok;
    } cases[] = {
        {1, 1, 1, true}, {65536, 1, 1, true}, {65537, 1, 1, false}, {0, 10, 10, false}, {10, -1, 10, false},
        {30000, 30000, 1, true}, {30000, 30001, 1, false}, {65536, 65536, 65536, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapLayout::matrixSizeInLimits(c.x, c.y, c.z), c.ok) << c.x << "x" << c.y << "x" << c.z;
    EXPECT_EQ(MapLayout::layerBufferBytes(100, 100, 1), 800000u);
    EXPECT_EQ(MapLayout::layerBufferBytes(30000, 30000, 1), 72000000000ull);
}

TEST(MatrixSize, RefusedSizeKeepsThePreviousLayout)
{
    struct Case
    {
        int x, y, z;
        quint64 memory; // 0: plenty
        bool accepted;
    };
    const Case cases[] = {
        {2000, 2000, 1, 1ull << 30, true},   // 320 MB of layer buffers
        {4000, 4000, 1, 1ull << 30, false},  // 1.28 GB
        {65537, 1, 1, 0, false},
        {40000, 40000, 1, 0, false},         // above 900,000,000 cells
        {0, 5, 1, 0, false},
    };
    for (const Case& c : cases) {
        auto layout = makeLayout();
        const quint64 memory = c.memory ? c.memory : (quint64(1) << 50);
        setAvailableMemoryProbe([memory] { return memory; });
        place(*layout, {{3, 3, 1, 1, 1, LampRGB, 1}});
        ASSERT_TRUE(layout->ResizeMatrix(20, 30, 1));
        QCoreApplication::processEvents(); // the queued announcement of 20 x 30

        QSignalSpy sizes(layout.get(), &MapLayout::MatrixSizeChanged);
        // A reader stores the fields before it resizes.
        layout->LengthX = c.x;
        layout->WidthY = c.y;
        layout->HeightZ = c.z;
        EXPECT_EQ(layout->ResizeMatrix(c.x, c.y, c.z), c.accepted) << c.x << "x" << c.y;
        QCoreApplication::processEvents();
        if (c.accepted) {
            EXPECT_EQ(layout->LengthX, c.x);
            EXPECT_EQ(sizes.count(), 1);
        } else {
            EXPECT_EQ(layout->LengthX, 20);
            EXPECT_EQ(layout->WidthY, 30);
            EXPECT_EQ(layout->HeightZ, 1);
            EXPECT_EQ(sizes.count(), 0);
            EXPECT_TRUE(layout->hintLabel->isVisible());
            EXPECT_EQ(rowCount(*layout, 1), 1);
        }
        EXPECT_FALSE(outputDeviceRoot()->pauseFlag());
        // Nothing announces a size whose buffers do not fit.
        sizes.clear();
        layout->emitMatrixSizeChanged(c.x, c.y, c.z);
        EXPECT_EQ(sizes.count(), c.accepted ? 1 : 0);
    }
    setAvailableMemoryProbe({});
}

TEST(MatrixSize, LayersGrowAndShrink)
{
    auto layout = makeLayout();
    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 3));
    ASSERT_EQ(layout->layerScenes.size(), 3);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB, 1}, {1, 1, 2, 1, 4, LampRGB, 2}, {1, 1, 3, 1, 7, LampRGB, 3}});
    // The grid and the background are shown on the third layer.
    layout->showLayer(2);
    ASSERT_EQ(layout->gridLines.first()->scene(), layout->layerScenes.at(2));

    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
    EXPECT_EQ(layout->layerScenes.size(), 1);
    EXPECT_EQ(layout->currentLayer, 0);
    EXPECT_EQ(layout->gridLines.size(), 22);
    EXPECT_EQ(layout->gridLines.first()->scene(), layout->layerScenes.at(0));
    EXPECT_EQ(layout->itemsById.keys(), QList<int>{1});
    EXPECT_EQ(layout->fixtureCount(), 1);
    EXPECT_EQ(layout->occupancy.size(), 1);

    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 3));
    EXPECT_EQ(layout->layerScenes.size(), 3);
    EXPECT_TRUE(layout->layerScenes.at(2)->items().isEmpty());
}

TEST(MatrixSize, SceneRectangleFollowsLargeMatrices)
{
    auto layout = makeLayout();
    const struct
    {
        int x, y;
        QRectF rect;
    } steps[] = {
        {100, 100, QRectF(0, 0, 5200, 5200)},
        {600, 100, QRectF(0, 0, 6200, 5200)},
        {500, 700, QRectF(0, 0, 5200, 7200)},
        {600, 600, QRectF(0, 0, 6200, 6200)},
        {100, 100, QRectF(0, 0, 5200, 5200)},
        {50, 50, QRectF(0, 0, 5200, 5200)},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(layout->ResizeMatrix(s.x, s.y, 1));
        EXPECT_EQ(layout->viewSceneRect, s.rect) << s.x << "x" << s.y;
    }
}

TEST(MatrixSize, QuietResizeNeitherAddressesNorAnnounces)
{
    auto layout = makeLayout();
    place(*layout, {{3, 3, 1, 1, 1, LampRGB, 1}});
    QSignalSpy sizes(layout.get(), &MapLayout::MatrixSizeChanged);
    g_layoutQuietRebuild() = true;
    ASSERT_TRUE(layout->ResizeMatrix(50, 50, 1));
    QCoreApplication::processEvents();
    g_layoutQuietRebuild() = false;
    EXPECT_EQ(sizes.count(), 0);
    EXPECT_EQ(rowCount(*layout, 1), 0);

    ASSERT_TRUE(layout->ResizeMatrix(40, 40, 1));
    EXPECT_EQ(sizes.count(), 0); // queued to the next turn
    QCoreApplication::processEvents();
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0), (QList<QVariant>{40, 40, 1}));
    EXPECT_EQ(rowCount(*layout, 1), 1);
}

// ---------------------------------------------------------------------------
// Background picture
// ---------------------------------------------------------------------------

TEST(Background, PictureCoversTheGrid)
{
    const QString path = QDir(testing_env::tempRoot()).filePath(QStringLiteral("bg.png"));
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));

    const struct
    {
        int x, y;
        QSize pixels;
    } cases[] = {{30, 20, QSize(300, 200)}, {1000, 10, QSize(8192, 100)}};
    for (const auto& c : cases) {
        auto layout = makeLayout();
        layout->BackgroundOpacity = 0.5;
        layout->backgroundFilePicker = [&] { return path; };
        ASSERT_TRUE(layout->ResizeMatrix(c.x, c.y, 1));
        layout->chooseBackgroundImage();
        ASSERT_EQ(layout->backgroundItems.size(), 1);
        QGraphicsPixmapItem* item = layout->backgroundItems.first();
        EXPECT_EQ(item->pixmap().size(), c.pixels);
        EXPECT_EQ(item->sceneBoundingRect(), QRectF(2, 2, 10.0 * c.x, 10.0 * c.y));
        EXPECT_DOUBLE_EQ(item->opacity(), 0.5);
        EXPECT_EQ(item->zValue(), -500);
        EXPECT_EQ(item->scene(), layout->layerScenes.at(0));
    }

    auto layout = makeLayout();
    layout->BackgroundImage = QDir(testing_env::tempRoot()).filePath(QStringLiteral("missing.png"));
    layout->refreshBackgroundImage();
    EXPECT_TRUE(layout->backgroundItems.isEmpty());
}

// ---------------------------------------------------------------------------
// Hints and the fixture description record
// ---------------------------------------------------------------------------

TEST(Hint, LaterHintReplacesTheText)
{
    auto layout = makeLayout();
    layout->ShowHint(QStringLiteral("first"));
    layout->ShowHint(QStringLiteral("second"));
    EXPECT_TRUE(layout->hintLabel->isVisible());
    EXPECT_EQ(layout->hintLabel->text(), QStringLiteral("second"));
    EXPECT_EQ(layout->hintLabel->size(), QSize(300, 30));
    layout->HideHint();
    EXPECT_FALSE(layout->hintLabel->isVisible());
}

TEST(FixtureDescription, CopiesAreIndependentValues)
{
    const XmlData plain;
    const XmlData plainCopy = plain;
    EXPECT_EQ(plainCopy, plain);
    EXPECT_EQ(plainCopy.pixel_count_z, 1);
    EXPECT_EQ(plainCopy.color_depth, 3);

    XmlData full;
    full.unit_name = QStringLiteral("Tube");
    for (int i = 0; i < XmlData::SheetRowCount; ++i) {
        full.sheetLabels[i] = QString::fromLatin1(XmlData::kSheetRowKeys[i]);
        full.sheetValues[i] = QStringLiteral("value\n%1").arg(i);
    }
    full.PictureOne = QStringLiteral("a.png");
    full.PictureTwo = QStringLiteral("b.png");
    for (int i = 0; i < 64; ++i)
        full.channels.append({QStringLiteral("1"), QStringLiteral("p%1").arg(i), i * 3, i % 3, i, 0, 0});
    XmlData copy = full;
    EXPECT_EQ(copy, full);
    copy.sheetValues[XmlData::SheetPower] = QStringLiteral("12 W");
    copy.channels[10].x = 99;
    copy.channels.removeLast();
    EXPECT_EQ(full.sheetValues[XmlData::SheetPower], QStringLiteral("value\n6"));
    EXPECT_EQ(full.channels.size(), 64);
    EXPECT_EQ(full.channels.at(10).x, 10);
}

} // namespace

// Default fixture names are built without printf; they must read as "%04d".
TEST(LampRecordNames, DefaultNameFollowsPrintfZeroPadding)
{
    for (const int id : {0, 1, 42, 999, 1000, 9999, 10000, 174080, -1, -5, -99, -100, -1000, -12345,
             2147483647, -2147483647 - 1}) {
        for (const char* colorText : {"RGB", "RGBW", ""}) {
            EXPECT_EQ(defaultLampName(QLatin1String(colorText), id),
                QLatin1String(colorText) + QStringLiteral("_light #") + QString::asprintf("%04d", id))
                << id << " " << colorText;
        }
    }
}
