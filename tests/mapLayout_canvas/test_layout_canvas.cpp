// Gestures on the layout canvas, driven with mouse and keys through a real
// view and scene, checked against the model, the patch table and undo/redo.

#include "CanvasTestSupport.h"

#include <QGraphicsItem>

using namespace canvas_test;

namespace {

class CanvasGestures : public CanvasFixture
{
};

LampRecord recordOf(const MapLayout& layout, int id)
{
    LampRecord r;
    layout.findRecordById(id, &r);
    return r;
}

} // namespace

// --- selection ------------------------------------------------------------

TEST_F(CanvasGestures, ClickSelectsOnlyTheCellAndShowsItsFields)
{
    put(2, 2);
    put(3, 2, 1, 4);
    put(4, 2, 1, 7);
    settle();
    layout->selectionSyncing = true;
    layout->itemsById.value(1)->setSelected(true);
    layout->itemsById.value(2)->setSelected(true);
    layout->selectionSyncing = false;

    click(at(4, 2));
    EXPECT_EQ(selectedIds(), QList<int>({3}));
    EXPECT_EQ(layout->shownFixtureId, 3);
    EXPECT_EQ(layout->shownFields.id, 3);
    EXPECT_EQ(layout->shownFields.x, 4);
    EXPECT_EQ(layout->shownFields.y, 2);
    EXPECT_EQ(layout->shownFields.channel, 7);
    EXPECT_EQ(layout->panelMode, 1);

    // A click on empty canvas clears every selection and the panels.
    click(gap(8, 8));
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_EQ(layout->shownFixtureId, 0);
    EXPECT_EQ(layout->panelMode, 0);
}

TEST_F(CanvasGestures, CtrlClickAndShiftClickToggleOneCell)
{
    put(2, 2);
    put(3, 2);
    put(4, 2);
    settle();
    click(at(2, 2));
    ASSERT_EQ(selectedIds(), QList<int>({1}));

    // Ctrl-click adds a cell, a second Ctrl-click takes it out again.
    click(at(3, 2), Qt::ControlModifier);
    EXPECT_EQ(selectedIds(), QList<int>({1, 2}));
    click(at(3, 2), Qt::ControlModifier);
    EXPECT_EQ(selectedIds(), QList<int>({1}));

    // Shift-click (a band shorter than the drag threshold) toggles as well.
    click(at(4, 2), Qt::ShiftModifier);
    EXPECT_EQ(selectedIds(), QList<int>({1, 3}));
    click(at(4, 2), Qt::ShiftModifier);
    EXPECT_EQ(selectedIds(), QList<int>({1}));

    // Toggling the only selected cell leaves nothing selected and clears the panels.
    click(at(2, 2), Qt::ControlModifier);
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_EQ(layout->panelMode, 0);
    EXPECT_EQ(layout->shownFields.id, 0);
}

TEST_F(CanvasGestures, RubberBandSelectsTheSameCellsInEitherDirection)
{
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 5; ++x)
            put(x, y);
    settle();
    // From above-left of cell (2,2) to inside cells (4,3): 3 x 2 cells.
    const QPoint a = view->mapFromScene(QPointF(11, 11));
    const QPoint b = view->mapFromScene(QPointF(38, 28));
    const QList<int> expected = {1, 2, 3, 5, 6, 7};

    for (const auto& ends : {qMakePair(a, b), qMakePair(b, a)}) {
        layout->clearLayoutSelection();
        drag(ends.first, ends.second, Qt::ShiftModifier, false);
        EXPECT_TRUE(view->rubberBandVisible());
        EXPECT_TRUE(scene()->rubberStarted);
        release(ends.second, Qt::ShiftModifier);
        EXPECT_EQ(selectedIds(), expected);
        EXPECT_FALSE(view->rubberBandVisible());
        EXPECT_FALSE(scene()->rubberActive);
        // The move ends no drag: every cell is still on its cell.
        EXPECT_EQ(recordOf(*layout, 1).x, 2);
    }

    // A band over empty cells selects nothing and clears the old selection.
    drag(view->mapFromScene(QPointF(80, 80)), view->mapFromScene(QPointF(110, 95)), Qt::ShiftModifier);
    EXPECT_TRUE(selectedIds().isEmpty());
}

TEST_F(CanvasGestures, CtrlASelectsEveryFixtureOfTheShownLayer)
{
    put(1, 1);
    put(5, 5);
    put(9, 2);
    settle();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedIds(), QList<int>({1, 2, 3}));
    EXPECT_EQ(layout->panelMode, 0);
}

// --- dragging -------------------------------------------------------------

TEST_F(CanvasGestures, DragMovesOneFixtureAndUndoRedoFollow)
{
    put(2, 2);
    put(6, 6, 1, 4);
    settle();
    drag(at(2, 2), at(4, 3));
    settle();

    EXPECT_EQ(recordOf(*layout, 1).x, 4);
    EXPECT_EQ(recordOf(*layout, 1).y, 3);
    QGraphicsItem* cell = layout->itemsById.value(1);
    EXPECT_EQ(cell->pos(), QPointF(0, 0));
    EXPECT_EQ(itemRole(cell, RoleRX).toInt(), 4);
    EXPECT_EQ(patchRow(1), QVector<Patched>({{4, 3, 1}, {6, 6, 4}}));
    EXPECT_TRUE(layout->isPositionOccupied(4, 3, 1));
    EXPECT_FALSE(layout->isPositionOccupied(2, 2, 1));

    undo();
    EXPECT_EQ(recordOf(*layout, 1).x, 2);
    EXPECT_EQ(patchRow(1), QVector<Patched>({{2, 2, 1}, {6, 6, 4}}));
    redo();
    EXPECT_EQ(patchRow(1), QVector<Patched>({{4, 3, 1}, {6, 6, 4}}));
}

TEST_F(CanvasGestures, DropOnATakenCellIsRefusedAndEverythingReturns)
{
    put(2, 2);
    put(5, 2, 1, 4);
    settle();
    const int step = layout->undoStep;
    drag(at(2, 2), at(5, 2));
    settle();
    EXPECT_EQ(hint(), QStringLiteral("Position Overlap"));
    EXPECT_EQ(recordOf(*layout, 1).x, 2);
    EXPECT_EQ(layout->itemsById.value(1)->pos(), QPointF(0, 0));
    EXPECT_EQ(itemRole(layout->itemsById.value(1), RoleRX).toInt(), 2);
    EXPECT_EQ(layout->undoStep, step);

    // With overlap allowed the same drop goes through.
    layout->overlapAllowed = true;
    drag(at(2, 2), at(5, 2, 2, 2));
    settle();
    EXPECT_EQ(recordOf(*layout, 1).x, 5);
}

// Above 40 selected items only an outline follows the cursor and the cells
// move once, by whole cells, on release; 40 items move live.
class CanvasOutlineMove : public CanvasFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(CanvasOutlineMove, LargeSelectionsMoveAsAnOutline)
{
    const int count = GetParam();
    for (int i = 0; i < count; ++i)
        put(1 + i % 10, 1 + i / 10);
    settle();
    key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(selectedIds().size(), count);

    drag(at(1, 1), at(2, 2), Qt::NoModifier, false);
    QGraphicsItem* first = layout->itemsById.value(1);
    const bool outline = count > CustomGraphicsScene::kOutlineMoveThreshold;
    EXPECT_EQ(view->dragOutlineVisible(), outline);
    EXPECT_EQ(first->pos() == QPointF(0, 0), outline) << first->pos().x();
    release(at(2, 2));
    settle();

    EXPECT_FALSE(view->dragOutlineVisible());
    for (int id = 1; id <= count; ++id) {
        const LampRecord r = recordOf(*layout, id);
        EXPECT_EQ(r.x, 2 + (id - 1) % 10) << id;
        EXPECT_EQ(r.y, 2 + (id - 1) / 10) << id;
        EXPECT_EQ(layout->itemsById.value(id)->pos(), QPointF(0, 0));
    }
    undo();
    EXPECT_EQ(recordOf(*layout, count).x, 1 + (count - 1) % 10);
    EXPECT_EQ(recordOf(*layout, count).y, 1 + (count - 1) / 10);
}

INSTANTIATE_TEST_SUITE_P(Threshold, CanvasOutlineMove, ::testing::Values(40, 41));

// --- copying --------------------------------------------------------------

TEST_F(CanvasGestures, CtrlDragLeavesACopyWithTheOldIdentityBehind)
{
    put(2, 2);
    put(6, 6, 1, 4);
    settle();
    const int step = layout->undoStep;

    drag(at(2, 2), at(3, 4), Qt::ControlModifier);
    settle();
    // The copy stays on (2,2) as fixture 1; the dragged cell is new fixture 3
    // with the next free address.
    EXPECT_EQ(layout->itemsById.size(), 3);
    EXPECT_EQ(recordOf(*layout, 1).x, 2);
    EXPECT_EQ(recordOf(*layout, 3).x, 3);
    EXPECT_EQ(recordOf(*layout, 3).y, 4);
    EXPECT_EQ(recordOf(*layout, 3).channel, 7);
    EXPECT_EQ(itemRole(layout->itemsById.value(1), RoleRX).toInt(), 2);
    EXPECT_EQ(itemRole(layout->itemsById.value(3), RoleRX).toInt(), 3);
    EXPECT_EQ(patchRow(1), QVector<Patched>({{2, 2, 1}, {6, 6, 4}, {3, 4, 7}}));
    EXPECT_FALSE(layout->copyDragActive);

    // Two steps: the copy, then its move.
    undo();
    EXPECT_EQ(recordOf(*layout, 3).x, 2);
    undo();
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({1, 2}));
    EXPECT_EQ(layout->undoStep, step);
    EXPECT_EQ(patchRow(1), QVector<Patched>({{2, 2, 1}, {6, 6, 4}}));
}

TEST_F(CanvasGestures, CtrlDragReleasedOnTheStartLeavesNoCopies)
{
    put(2, 2);
    put(6, 6, 1, 4);
    settle();
    const int step = layout->undoStep;
    press(at(2, 2), Qt::ControlModifier);
    move(at(3, 2), Qt::ControlModifier);
    move(at(4, 2), Qt::ControlModifier);
    move(at(2, 2), Qt::ControlModifier);
    release(at(2, 2), Qt::ControlModifier);
    settle();

    EXPECT_EQ(layout->itemsById.keys(), QList<int>({1, 2}));
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_EQ(itemRole(layout->itemsById.value(1), RoleChannel).toInt(), 1);
    EXPECT_EQ(itemRole(layout->itemsById.value(1), RoleRX).toInt(), 2);
    EXPECT_TRUE(scene()->copies.isEmpty());
    // Nothing of the refused copy is left to undo.
    EXPECT_EQ(layout->undoStep, step);
    EXPECT_EQ(patchRow(1), QVector<Patched>({{2, 2, 1}, {6, 6, 4}}));
}

TEST_F(CanvasGestures, CopiesOfSeveralUniversesAreNumberedInUniverseChannelOrder)
{
    put(1, 1, 2, 1);
    put(2, 1, 1, 4);
    put(3, 1, 1, 1);
    settle();
    QList<QGraphicsItem*> items = {layout->itemsById.value(1), layout->itemsById.value(2), layout->itemsById.value(3)};
    layout->overlapAllowed = false;
    layout->copyDragActive = true;
    const QList<QGraphicsItem*> copies = layout->copyItems(items);
    layout->copyDragActive = false;
    ASSERT_EQ(copies.size(), 3);
    // Sources in (universe, channel) order: ids 3, 2, 1; the copies follow
    // the last address in use (universe 2, channel 1).
    EXPECT_EQ(itemRole(items.at(0), RoleId).toInt(), 3);
    EXPECT_EQ(itemRole(items.at(2), RoleId).toInt(), 1);
    EXPECT_EQ(itemRole(copies.at(0), RoleRX).toInt(), 3);
    EXPECT_EQ(itemRole(copies.at(0), RoleUniverse).toInt(), 2);
    EXPECT_EQ(itemRole(copies.at(0), RoleChannel).toInt(), 4);
    EXPECT_EQ(itemRole(copies.at(2), RoleChannel).toInt(), 10);

    // Without a running copy drag nothing is copied.
    EXPECT_TRUE(layout->copyItems(items).isEmpty());
}

// --- point and polyline placement -----------------------------------------

TEST_F(CanvasGestures, PointModePlacesOneFixturePerCellUnderTheCursor)
{
    layout->arbitraryMode = true;
    click(at(3, 3));
    press(at(4, 3));
    move(at(5, 3));
    move(at(6, 3));
    clearHint();
    move(at(6, 3, 1, 1)); // same cell again: taken
    EXPECT_EQ(hint(), QStringLiteral("Position Overlap"));
    release(at(6, 3, 1, 1));
    settle();

    EXPECT_EQ(patchRow(1), QVector<Patched>({{3, 3, 1}, {4, 3, 4}, {5, 3, 7}, {6, 3, 10}}));
    EXPECT_EQ(layout->nextFixtureId, 5);
    EXPECT_EQ(layout->shownNextChannel, 13);

    // With overlap allowed every move event adds one more fixture.
    layout->overlapAllowed = true;
    press(at(8, 3));
    move(at(8, 3, 1, 0));
    move(at(8, 3, 2, 0));
    release(at(8, 3, 2, 0));
    settle();
    EXPECT_EQ(layout->fixtureCount(), 7);

    // Each fixture is its own undo step.
    undo();
    EXPECT_EQ(layout->fixtureCount(), 6);
    for (int i = 0; i < 5; ++i)
        undo();
    EXPECT_EQ(patchRow(1), QVector<Patched>({{3, 3, 1}}));
}

TEST_F(CanvasGestures, PointModeTakesTheTypeAndAddressOfTheStartFields)
{
    layout->arbitraryMode = true;
    layout->fixtureTypeChoice = 1; // RGBW
    layout->showNextAddress(509, 3);
    click(at(2, 2));
    click(at(3, 2));
    settle();
    const LampRecord a = recordOf(*layout, 1);
    const LampRecord b = recordOf(*layout, 2);
    EXPECT_EQ(a.colorType, int(LampRGBW));
    EXPECT_EQ(a.universe, 3);
    EXPECT_EQ(a.channel, 509);
    // 509 + 4 would end past channel 512: the next fixture starts universe 4.
    EXPECT_EQ(b.universe, 4);
    EXPECT_EQ(b.channel, 1);
}

TEST_F(CanvasGestures, IrregularModeDrawsAPolylineClickByClick)
{
    layout->alienMode = true;
    click(at(1, 1));
    EXPECT_TRUE(scene()->isDrawingShape());
    EXPECT_EQ(layout->fixtureCount(), 0);
    click(at(4, 1));
    // The second segment starts on the taken end of the first.
    click(at(4, 3));
    settle();
    EXPECT_EQ(patchRow(1),
        QVector<Patched>({{1, 1, 1}, {2, 1, 4}, {3, 1, 7}, {4, 1, 10}, {4, 2, 13}, {4, 3, 16}}));

    // The pending segment follows the cursor.
    move(at(6, 3));
    EXPECT_EQ(scene()->shapePath, QVector<QPoint>({{4, 3}, {5, 3}, {6, 3}}));

    // Enter closes the line; the fixtures stay.
    key(Qt::Key_Return);
    EXPECT_FALSE(scene()->isDrawingShape());
    EXPECT_TRUE(scene()->shapePath.isEmpty());
    EXPECT_EQ(layout->fixtureCount(), 6);

    undo();
    EXPECT_EQ(layout->fixtureCount(), 4);
    undo();
    EXPECT_EQ(layout->fixtureCount(), 0);
    redo();
    EXPECT_EQ(layout->fixtureCount(), 4);
}

TEST_F(CanvasGestures, SwitchingIrregularModeOffEndsTheOpenLine)
{
    layout->alienMode = true;
    click(at(2, 2));
    ASSERT_TRUE(scene()->isDrawingShape());
    layout->alienMode = false;
    layout->endShapeDrawing();
    EXPECT_FALSE(scene()->isDrawingShape());

    // Also a double click closes it.
    layout->alienMode = true;
    click(at(2, 2));
    ASSERT_TRUE(scene()->isDrawingShape());
    QTest::mouseDClick(port(), Qt::LeftButton, Qt::NoModifier, at(2, 2));
    EXPECT_FALSE(scene()->isDrawingShape());
}

// --- placement rules ------------------------------------------------------

struct LineCase
{
    const char* name;
    int type;
    int universe;
    int channel;
    int cells;
    int placed;       // fixtures placed
    int lastUniverse; // address of the last one placed
    int lastChannel;
    bool spaceHint;
};

class CanvasLineRules : public CanvasFixture, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(CanvasLineRules, ChannelWrapAndUniverseLimit)
{
    const LineCase c = GetParam();
    const int placed = layout->placeFixtureLine(1, 1, c.cells, 1, c.universe, c.channel, c.type);
    settle();
    EXPECT_EQ(placed, c.placed);
    QGraphicsItem* last = cellAt(c.placed, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(itemRole(last, RoleUniverse).toInt(), c.lastUniverse);
    EXPECT_EQ(itemRole(last, RoleChannel).toInt(), c.lastChannel);
    EXPECT_EQ(hint() == QStringLiteral("Space Reach Maximum！"), c.spaceHint);
    // No fixture ever passes channel 512.
    for (QGraphicsItem* item : qAsConst(layout->itemsById))
        EXPECT_TRUE(fixtureChannelsFit(itemRole(item, RoleChannel).toInt(), itemRole(item, RoleColorType).toInt()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasLineRules,
    ::testing::Values(
        // 170 RGB fixtures fit one universe from channel 1; the 171st wraps.
        LineCase{"rgb170", LampRGB, 1, 1, 170, 170, 1, 508, false},
        LineCase{"rgb171", LampRGB, 1, 1, 171, 171, 2, 1, false},
        // 128 RGBW fixtures fit (the last starts at 509 and ends at 512).
        LineCase{"rgbw128", LampRGBW, 1, 1, 128, 128, 1, 509, false},
        LineCase{"rgbw129", LampRGBW, 1, 1, 129, 129, 2, 1, false},
        // An RGBW start at 510 would end at 513: it starts the next universe.
        LineCase{"rgbw510", LampRGBW, 5, 510, 1, 1, 6, 1, false},
        LineCase{"rgbw509", LampRGBW, 5, 509, 1, 1, 5, 509, false},
        // The run stops before universe 1025.
        LineCase{"limit", LampRGB, 1024, 505, 4, 2, 1024, 508, true}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(CanvasGestures, SegmentStartOnATakenCellIsSkipped)
{
    put(3, 3);
    settle();
    // A one-cell segment on a taken cell changes nothing, also with overlap.
    layout->overlapAllowed = true;
    const int step = layout->undoStep;
    EXPECT_EQ(layout->placeFixtureLine(3, 3, 3, 3, 1, 4, LampRGB), 0);
    EXPECT_EQ(layout->undoStep, step);
    EXPECT_EQ(layout->fixtureCount(), 1);
    // A longer one starts at its second cell.
    EXPECT_EQ(layout->placeFixtureLine(3, 3, 3, 5, 1, 4, LampRGB), 2);
    EXPECT_NE(cellAt(3, 4), nullptr);
    EXPECT_EQ(layout->undoStep, step + 1);
    // A start universe beyond the last places nothing.
    clearHint();
    EXPECT_EQ(layout->placeFixtureLine(6, 6, 8, 6, 1025, 1, LampRGB), 0);
    EXPECT_EQ(hint(), QStringLiteral("Space Reach Maximum！"));
}

// --- keyboard commands ----------------------------------------------------

TEST_F(CanvasGestures, DeleteRemovesTheSelectionAsOneUndoStep)
{
    put(2, 2);
    put(3, 2, 1, 4);
    put(4, 2, 1, 7);
    settle();
    click(at(2, 2));
    click(at(4, 2), Qt::ControlModifier);
    ASSERT_EQ(selectedIds(), QList<int>({1, 3}));
    key(Qt::Key_Delete);
    settle();
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({2}));
    EXPECT_EQ(patchRow(1), QVector<Patched>({{3, 2, 4}}));
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
    EXPECT_FALSE(g_layoutClearing().load());

    undo();
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({1, 2, 3}));
    EXPECT_EQ(patchRow(1), QVector<Patched>({{2, 2, 1}, {3, 2, 4}, {4, 2, 7}}));

    // Backspace does the same.
    click(at(3, 2));
    key(Qt::Key_Backspace);
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({1, 3}));
}

TEST_F(CanvasGestures, DeleteWithEverythingSelectedIsDeleteAll)
{
    put(2, 2);
    put(3, 2, 1, 4);
    put(4, 4, 1, 7);
    settle();
    layout->showNextAddress(10, 1);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Delete);
    settle();
    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_TRUE(layout->itemsById.isEmpty());
    EXPECT_EQ(layout->nextFixtureId, 1);
    EXPECT_EQ(layout->shownNextUniverse, 1);
    EXPECT_EQ(layout->shownNextChannel, 1);
    EXPECT_TRUE(patchRow(1).isEmpty());

    undo();
    EXPECT_EQ(layout->fixtureCount(), 3);

    // All but one selected: only the selection goes.
    layout->clearLayoutSelection();
    click(at(2, 2));
    click(at(3, 2), Qt::ControlModifier);
    key(Qt::Key_Delete);
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({3}));
}

TEST_F(CanvasGestures, KeysOutsideTheirConditionChangeNothing)
{
    put(2, 2);
    settle();
    const int step = layout->undoStep;
    key(Qt::Key_Delete); // empty selection
    EXPECT_EQ(layout->fixtureCount(), 1);
    EXPECT_EQ(layout->undoStep, step);
    key(Qt::Key_Return); // not drawing a line
    key(Qt::Key_Enter);
    EXPECT_EQ(layout->fixtureCount(), 1);
    EXPECT_EQ(layout->undoStep, step);
}

TEST_F(CanvasGestures, DeletingAGroupDeletesItsMembers)
{
    put(2, 2);
    put(3, 2, 1, 4);
    put(6, 6, 1, 7);
    settle();
    ASSERT_TRUE(layout->createGroupFromItems({layout->itemsById.value(1), layout->itemsById.value(2)}, 4,
        QStringLiteral("G"), QColor(Qt::red)));
    CustomGraphicsItemGroup* group = layout->groupItems->value(4);
    ASSERT_NE(group, nullptr);
    QList<QGraphicsItem*> items = {group};
    scene()->deleteItems(items);
    settle();
    EXPECT_EQ(layout->itemsById.keys(), QList<int>({3}));
    EXPECT_FALSE(layout->groupItems->contains(4));
}
