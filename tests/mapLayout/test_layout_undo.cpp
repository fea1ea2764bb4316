// Undo and redo of placements, deletions and moves, with the patch rows that
// follow each of them; the history's 1000-step bound.

#include "FixtureGroup.h"
#include "LayoutTestSupport.h"
#include "LibraryData.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPoint>
#include <QSignalSpy>

#include <algorithm>

using namespace layout_test;

namespace {

LibraryData block(int qx, int qy, int startX = 1, int startY = 1, int channel = 1)
{
    LibraryData d;
    d.StartX = startX;
    d.StartY = startY;
    d.QuantityX = qx;
    d.QuantityY = qy;
    d.StartChannel = channel;
    return d;
}

// A fixture as the tests compare it.
struct Seen
{
    int id, x, y, universe, channel;
    bool operator==(const Seen& o) const
    {
        return id == o.id && x == o.x && y == o.y && universe == o.universe && channel == o.channel;
    }
    bool operator<(const Seen& o) const { return id < o.id; }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{#" << s.id << " " << s.x << "," << s.y << " u" << s.universe << " c" << s.channel << "}";
}

// What the model holds: every record, checked against its cell and the
// occupancy index.
QVector<Seen> state(const MapLayout& layout)
{
    QVector<Seen> out;
    for (const UniverseBucket& b : layout.fixturesByUniverse) {
        for (const LampRecord& r : b.placedFixtures) {
            out.append({r.id, r.x, r.y, r.universe, r.channel});
            const QGraphicsItem* cell = layout.itemsById.value(r.id, nullptr);
            EXPECT_TRUE(cell) << "fixture " << r.id << " has no cell";
            if (cell) {
                EXPECT_EQ(itemRole(cell, RoleRX).toInt(), r.x) << r.id;
                EXPECT_EQ(itemRole(cell, RoleRY).toInt(), r.y) << r.id;
                EXPECT_EQ(itemRole(cell, RoleChannel).toInt(), r.channel) << r.id;
                EXPECT_EQ(itemCellX(cell), r.x) << r.id;
            }
            EXPECT_EQ(layout.occupancy.value(occupancyKey(r.x, r.y, r.z), -1), r.id) << r.id;
        }
    }
    EXPECT_EQ(layout.itemsById.size(), out.size());
    EXPECT_EQ(layout.occupancy.size(), out.size());
    std::sort(out.begin(), out.end());
    return out;
}

std::unique_ptr<MapLayout> placedLayout(int qx, int qy)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(10, 10, 1);
    layout->DrawLightLibrary(block(qx, qy), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    QCoreApplication::processEvents();
    return layout;
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

TEST(UndoPlacement, UndoRemovesTheBlockAndRedoBringsItBack)
{
    auto layout = placedLayout(1, 1);
    layout->DrawLightLibrary(block(2, 1, 1, 2, 4), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    QCoreApplication::processEvents();
    const QVector<Seen> both = state(*layout);
    ASSERT_EQ(both.size(), 3);
    const QVector<Slot> bothRow = row(*layout, 1);

    QSignalSpy modified(layout.get(), &MapLayout::layoutModified);
    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(state(*layout), (QVector<Seen>{{1, 1, 1, 1, 1}}));
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 1, 1, 1, LampRGB}}));
    EXPECT_TRUE(tailIsZero(*layout, 1));
    EXPECT_TRUE(layout->redoEnabled);
    EXPECT_TRUE(layout->undoEnabled);
    EXPECT_EQ(modified.count(), 1);

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(state(*layout), both);
    EXPECT_EQ(row(*layout, 1), bothRow);
    EXPECT_FALSE(layout->redoEnabled);

    layout->on_pushButton_Revocation_clicked();
    layout->on_pushButton_Revocation_clicked();
    EXPECT_TRUE(state(*layout).isEmpty());
    EXPECT_EQ(rowCount(*layout, 1), 0);
    EXPECT_FALSE(layout->undoEnabled);
}

TEST(UndoPlacement, LibraryFixturesComeBackInTheirGroups)
{
    auto layout = makeLayout();
    layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));

    layout->on_pushButton_Revocation_clicked();
    EXPECT_TRUE(layout->groupItems->isEmpty());
    EXPECT_EQ(layout->fixtureCount(), 0);

    layout->on_pushButton_Recover_clicked();
    ASSERT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
    for (int id : {1, 2}) {
        const CustomGraphicsItemGroup* group = layout->groupItems->value(id);
        ASSERT_EQ(group->members.size(), 2);
        for (const QGraphicsItem* member : group->members) {
            EXPECT_EQ(itemRole(member, RoleGroupId).toInt(), id);
            EXPECT_TRUE(itemRole(member, RoleGroupIds).value<QList<int>>().contains(id));
        }
    }
    EXPECT_EQ(rowCount(*layout, 1), 4);
}

// ---------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------

TEST(UndoDeletion, DeletedCellsLeaveTheRowAndComeBack)
{
    auto layout = placedLayout(4, 1);
    const QVector<Seen> all = state(*layout);
    QList<QGraphicsItem*> doomed{layout->itemsById.value(2), layout->itemsById.value(3)};
    layout->deleteFixtureItems(doomed);
    EXPECT_EQ(state(*layout), (QVector<Seen>{{1, 1, 1, 1, 1}, {4, 4, 1, 1, 10}}));
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 1, 1, 1, LampRGB}, {4, 1, 1, 10, LampRGB}}));
    EXPECT_TRUE(tailIsZero(*layout, 1));
    EXPECT_EQ(layout->nextFixtureId, 5);
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag());
    EXPECT_FALSE(g_layoutClearing());

    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(state(*layout), all);
    EXPECT_EQ(rowCount(*layout, 1), 4);
    // A re-created cell keeps what the record knew of it.
    EXPECT_EQ(itemRole(layout->itemsById.value(2), RoleDisplayName).toString(), QStringLiteral("RGB_light #0002"));

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(rowCount(*layout, 1), 2);
    EXPECT_EQ(state(*layout).size(), 2);
}

TEST(UndoDeletion, DeletingAGroupTakesItsMembersAndUndoRebuildsIt)
{
    auto layout = makeLayout();
    layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    QList<QGraphicsItem*> doomed{layout->groupItems->value(1)};
    layout->deleteFixtureItems(doomed);
    EXPECT_EQ(layout->groupItems->keys(), (QList<int>{2}));
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{3, 1, 1, 7, LampRGB}, {4, 1, 1, 10, LampRGB}}));

    layout->on_pushButton_Revocation_clicked();
    ASSERT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
    EXPECT_EQ(layout->groupItems->value(1)->members.size(), 2);
    EXPECT_EQ(rowCount(*layout, 1), 4);

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(layout->groupItems->keys(), (QList<int>{2}));
}

// The refresh after a deletion forgets the live level of a group that is
// gone; undo brings the group back at the level it had, not its default.
TEST(UndoDeletion, ADeletedGroupComesBackAtItsLevel)
{
    auto layout = makeLayout();
    QObject::connect(layout.get(), &MapLayout::layoutModified, layout.get(), &MapLayout::refreshGroups,
                     Qt::DirectConnection);
    layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    layout->setGroupLevel(1, 42, false, false);
    layout->setGroupLevel(2, 99, false, false);
    for (const char* how : {"the group item", "its members one by one"}) {
        SCOPED_TRACE(how);
        QList<QGraphicsItem*> doomed;
        if (QByteArray(how) == "the group item")
            doomed = {layout->groupItems->value(1)};
        else
            doomed = layout->groupItems->value(1)->members;
        layout->deleteFixtureItems(doomed);
        ASSERT_EQ(layout->groupItems->keys(), (QList<int>{2}));
        EXPECT_FALSE(layout->liveLevels.contains(1));

        layout->on_pushButton_Revocation_clicked();
        ASSERT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
        EXPECT_EQ(layout->liveGroupLevels(), (QMap<int, int>{{1, 42}, {2, 99}}));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(level(*layout, 1, c), c < 2 ? 42 : 99) << c;
    }
}

TEST(UndoDeletion, DeletingOneMemberKeepsTheGroupConsistent)
{
    auto layout = makeLayout();
    layout->DrawLightLibrary(block(1, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    QList<QGraphicsItem*> doomed{layout->itemsById.value(1)};
    layout->deleteFixtureItems(doomed);
    ASSERT_TRUE(layout->groupItems->contains(1));
    const CustomGraphicsItemGroup* group = layout->groupItems->value(1);
    ASSERT_EQ(group->members.size(), 1);
    EXPECT_EQ(group->members.first(), layout->itemsById.value(2)) << "no deleted cell stays a member";
    EXPECT_EQ(itemRole(group, RoleId).toInt(), 2);
}

// The group state as the group panel shows it.
struct GroupState
{
    QStringList groups;  // "id name colour default/min/max"
    QMap<int, int> live; // group id -> live level
    QStringList presets; // "slot name transition levels"
    int slot;
    int nextFixtureId;
    QVector<int> patchLevels; // universe 1, slot by slot

    bool operator==(const GroupState& o) const
    {
        return groups == o.groups && live == o.live && presets == o.presets && slot == o.slot
            && nextFixtureId == o.nextFixtureId && patchLevels == o.patchLevels;
    }
};

std::ostream& operator<<(std::ostream& os, const GroupState& g)
{
    os << "groups [" << g.groups.join(QStringLiteral("; ")).toStdString() << "] live [";
    for (auto it = g.live.cbegin(); it != g.live.cend(); ++it)
        os << it.key() << ":" << it.value() << " ";
    os << "] presets [" << g.presets.join(QStringLiteral("; ")).toStdString() << "] slot " << g.slot
       << " next id " << g.nextFixtureId << " levels [";
    for (int l : g.patchLevels)
        os << l << " ";
    return os << "]";
}

GroupState groupState(const MapLayout& layout)
{
    GroupState g;
    for (const FixtureGroup& f : layout.fixtureGroups)
        g.groups << QStringLiteral("%1 %2 %3 %4/%5/%6")
                        .arg(f.id)
                        .arg(f.name, f.color.name())
                        .arg(f.defaultLevel)
                        .arg(f.minLevel)
                        .arg(f.maxLevel);
    g.live = layout.liveGroupLevels();
    for (const GroupControlPreset& p : layout.groupPresets) {
        QStringList levels;
        for (auto it = p.levels.cbegin(); it != p.levels.cend(); ++it)
            levels << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
        g.presets << QStringLiteral("%1 %2 %3 %4").arg(p.slot).arg(p.name).arg(p.transitionMs).arg(levels.join(','));
    }
    g.slot = layout.selectedPresetSlot();
    g.nextFixtureId = layout.nextFixtureId;
    for (int c = 0; c < rowCount(layout, 1); ++c)
        g.patchLevels << level(layout, 1, c);
    return g;
}

// Undo of Delete All gives back everything the command took: the fixtures,
// and with them each group's levels and limits, its live level, the saved
// presets, the selected slot and the next IDs. Redo takes all of it again.
TEST(UndoDeletion, DeleteAllUndoBringsBackGroupLevelsSlotAndPresets)
{
    auto layout = makeLayout();
    // As in the window: every layout change refreshes the groups.
    QObject::connect(layout.get(), &MapLayout::layoutModified, layout.get(), &MapLayout::refreshGroups,
                     Qt::DirectConnection);
    layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
    layout->shownGroupId = 1;
    ASSERT_TRUE(layout->applyGroupControl(100, 20, 200));
    layout->setGroupLevel(1, 150, false, false);
    layout->setGroupLevel(2, 77, false, false);
    GroupControlPreset show;
    show.slot = 5;
    show.name = QStringLiteral("Show");
    show.transitionMs = 1500;
    show.levels = {{1, 50}, {2, 60}};
    layout->saveGroupPreset(show, false);
    GroupControlPreset dark;
    dark.slot = 9;
    dark.levels = {{1, 20}, {2, 0}};
    layout->saveGroupPreset(dark, false);
    layout->setSelectedPresetSlot(5, false, false);
    const QVector<Seen> fixtures = state(*layout);
    const GroupState before = groupState(*layout);
    const int nextChannel = layout->shownNextChannel;
    ASSERT_GT(nextChannel, 1);
    ASSERT_EQ(before.live, (QMap<int, int>{{1, 150}, {2, 77}}));
    ASSERT_EQ(before.presets.size(), 2);
    ASSERT_EQ(before.slot, 5);
    ASSERT_EQ(before.patchLevels, (QVector<int>{150, 150, 77, 77}));

    layout->clearLayout();
    ASSERT_EQ(layout->fixtureCount(), 0);
    const GroupState cleared = groupState(*layout);
    EXPECT_TRUE(cleared.groups.isEmpty());
    EXPECT_TRUE(cleared.presets.isEmpty());
    EXPECT_EQ(cleared.slot, 1);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QSignalSpy stateSignals(layout.get(), &MapLayout::groupControlStateChanged);
        layout->on_pushButton_Revocation_clicked();
        EXPECT_EQ(state(*layout), fixtures);
        EXPECT_EQ(groupState(*layout), before);
        EXPECT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
        EXPECT_EQ(layout->shownNextChannel, nextChannel) << "the next address comes back too";
        EXPECT_FALSE(stateSignals.isEmpty()) << "the group panel hears of it";

        // Redo is Delete All again, down to the state it leaves.
        layout->on_pushButton_Recover_clicked();
        EXPECT_EQ(layout->fixtureCount(), 0);
        EXPECT_TRUE(layout->groupItems->isEmpty());
        EXPECT_EQ(groupState(*layout), cleared);
        EXPECT_EQ(layout->shownNextChannel, 1);
    }

    // A layout with presets but no fixture: the step has no fixture records,
    // and still its undo and redo count.
    auto bare = makeLayout();
    bare->saveGroupPreset(show, false);
    bare->clearLayout();
    EXPECT_TRUE(bare->groupPresets.isEmpty());
    bare->on_pushButton_Revocation_clicked();
    EXPECT_EQ(bare->groupPresets.keys(), QList<int>{5});
    EXPECT_TRUE(bare->redoEnabled);
    bare->on_pushButton_Recover_clicked();
    EXPECT_TRUE(bare->groupPresets.isEmpty());
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

TEST(UndoMove, DroppedCellsMoveAndUndoPutsThemBack)
{
    auto layout = placedLayout(2, 1);
    const QVector<Seen> before = state(*layout);
    QList<QGraphicsItem*> moving{layout->itemsById.value(1), layout->itemsById.value(2)};
    const QPoint offset(0, 3);
    EXPECT_FALSE(layout->dropItems(moving, nullptr, &offset));
    const QVector<Seen> moved{{1, 1, 4, 1, 1}, {2, 2, 4, 1, 4}};
    EXPECT_EQ(state(*layout), moved);
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 4, 1, 1, LampRGB}, {2, 4, 1, 4, LampRGB}}));

    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(state(*layout), before);
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 1, 1, 1, LampRGB}, {2, 1, 1, 4, LampRGB}}));

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(state(*layout), moved);
}

TEST(UndoMove, TwoFixturesCanSwapCells)
{
    auto layout = placedLayout(2, 1);
    QList<QGraphicsItem*> moving{layout->itemsById.value(1), layout->itemsById.value(2)};
    layout->itemsById.value(1)->setPos(10, 0); // dragged one cell right
    layout->itemsById.value(2)->setPos(-10, 0);
    EXPECT_FALSE(layout->dropItems(moving));
    EXPECT_EQ(state(*layout), (QVector<Seen>{{1, 2, 1, 1, 1}, {2, 1, 1, 1, 4}}));
    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(state(*layout), (QVector<Seen>{{1, 1, 1, 1, 1}, {2, 2, 1, 1, 4}}));
}

TEST(UndoMove, RefusedDropsChangeNothing)
{
    struct Case
    {
        const char* what;
        QVector<int> ids;
        QPoint offset;
        bool overlapHint;
    } cases[] = {
        {"onto a fixture that stays", {1}, {1, 0}, true},
        {"left of the first cell", {1, 2}, {-1, 0}, false},
        {"above the first row", {2}, {0, -1}, false},
        {"no move at all", {1, 2, 3}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = placedLayout(3, 1);
        const QVector<Seen> before = state(*layout);
        const int step = layout->undoStep;
        layout->hintLabel->clear();
        QList<QGraphicsItem*> moving;
        for (int id : c.ids)
            moving.append(layout->itemsById.value(id));
        EXPECT_TRUE(layout->dropItems(moving, nullptr, &c.offset));
        EXPECT_EQ(state(*layout), before);
        EXPECT_EQ(layout->undoStep, step);
        EXPECT_EQ(layout->hintLabel->text(), c.overlapHint ? QStringLiteral("Position Overlap") : QString());
    }
}

TEST(UndoMove, TwoFixturesOntoOneCellAreRefused)
{
    auto layout = placedLayout(2, 1);
    QList<QGraphicsItem*> moving{layout->itemsById.value(1), layout->itemsById.value(2)};
    layout->itemsById.value(1)->setPos(0, 30);
    layout->itemsById.value(2)->setPos(-10, 30);
    EXPECT_TRUE(layout->dropItems(moving));
    EXPECT_EQ(layout->hintLabel->text(), QStringLiteral("Position Overlap"));
    EXPECT_EQ(state(*layout), (QVector<Seen>{{1, 1, 1, 1, 1}, {2, 2, 1, 1, 4}}));
    EXPECT_FALSE(layout->isDisplaced(layout->itemsById.value(1)));
}

// ---------------------------------------------------------------------------
// The history
// ---------------------------------------------------------------------------

TEST(UndoHistory, NothingToUndoAtStart)
{
    auto layout = makeLayout();
    layout->setUndoEnabled(true);
    layout->on_pushButton_Revocation_clicked();
    EXPECT_FALSE(layout->undoEnabled);
    EXPECT_EQ(layout->undoStep, 0);
    layout->on_pushButton_Recover_clicked();
    EXPECT_FALSE(layout->redoEnabled);
}

TEST(UndoHistory, ANewStepAfterUndoDropsTheRedoBranch)
{
    auto layout = placedLayout(1, 1);
    layout->DrawLightLibrary(block(1, 1, 2), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    layout->on_pushButton_Revocation_clicked();
    EXPECT_TRUE(layout->redoEnabled);
    layout->DrawLightLibrary(block(1, 1, 3), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    EXPECT_FALSE(layout->redoEnabled);
    layout->on_pushButton_Recover_clicked(); // refused: nothing above the step
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_EQ(layout->undoStep, 2);
    for (const UndoEntry& e : layout->undoHistory)
        EXPECT_LT(e.step, 2);
}

// Steps of one fixture each (clicks, copies) after a placed block: the redo
// tail and the floor are trimmed as for any other step.
TEST(UndoHistory, SingleFixtureStepsTrimLikeBlocks)
{
    auto layout = placedLayout(3, 1);
    for (int x = 1; x <= 3; ++x)
        ASSERT_TRUE(layout->addFixtureAt(x, 5, 2, 3 * x, LampRGB, false));
    EXPECT_EQ(layout->undoStep, 4);
    layout->on_pushButton_Revocation_clicked();
    layout->on_pushButton_Revocation_clicked();
    ASSERT_TRUE(layout->addFixtureAt(7, 7, 3, 1, LampRGB, false));
    EXPECT_EQ(layout->undoStep, 3);
    for (const UndoEntry& e : layout->undoHistory)
        EXPECT_LT(e.step, 3) << "a step of the dropped redo branch is left";
    EXPECT_EQ(layout->fixtureCount(), 5);

    layout->undoStep = 1003; // as if a thousand steps had passed
    ASSERT_TRUE(layout->addFixtureAt(8, 8, 3, 4, LampRGB, false));
    EXPECT_EQ(layout->undoFloor, 3);
    for (const UndoEntry& e : layout->undoHistory)
        EXPECT_GE(e.step, 3);
}

TEST(UndoHistory, KeepsTheLast1000Steps)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(1001, 1, 1);
    for (int i = 1; i <= 1001; ++i)
        layout->DrawLightLibrary(block(1, 1, i), false, 0, 0, LampRGB, 1, XmlData::singlePixel(), LampPlain, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->undoStep, 1001);
    EXPECT_EQ(layout->undoFloor, 0) << "the floor moves when the next step is recorded";
    layout->DrawLightLibrary(block(1, 1, 1), false, 0, 0, LampRGB, 1, XmlData::singlePixel(), LampPlain, 0); // refused: taken
    layout->overlapAllowed = true;
    layout->DrawLightLibrary(block(1, 1, 1), false, 0, 0, LampRGB, 1, XmlData::singlePixel(), LampPlain, 0);
    EXPECT_EQ(layout->undoStep, 1002);
    EXPECT_EQ(layout->undoFloor, 1);
    for (const UndoEntry& e : layout->undoHistory)
        EXPECT_GE(e.step, 1);

    int undone = 0;
    while (layout->undoEnabled && undone < 1100) {
        layout->on_pushButton_Revocation_clicked();
        ++undone;
    }
    EXPECT_EQ(undone, 1001);
    EXPECT_EQ(layout->undoStep, 1);
    EXPECT_EQ(layout->fixtureCount(), 1) << "the oldest placement can no longer be undone";
    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(layout->undoStep, 1);
    EXPECT_EQ(layout->fixtureCount(), 1);
}

} // namespace
