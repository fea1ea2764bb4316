// Removing many fixtures at once: the occupancy index and its reverse side,
// and every path that takes fixtures away in bulk (a deleted selection, a
// trimmed layer, an undone placement, a file that replaces the layout). After
// each, the model must agree with itself exactly: freed cells free, the
// cells of the fixtures that stay still theirs, group items listing only
// living cells.

#include "LayoutTestSupport.h"
#include "LibraryData.h"
#include "OccupancyIndex.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <set>

using namespace layout_test;

namespace {

// ---------------------------------------------------------------------------
// The index alone
// ---------------------------------------------------------------------------

enum class Op { Insert, InsertIfFree, Remove, RemoveFixture };

struct Step
{
    Op op;
    quint64 key;
    int id;
};

// The same operations on a plain map, the slow way: what the index must say.
std::map<quint64, int> expected(const std::vector<Step>& steps)
{
    std::map<quint64, int> cells;
    for (const Step& s : steps) {
        switch (s.op) {
        case Op::Insert: cells[s.key] = s.id; break;
        case Op::InsertIfFree: cells.emplace(s.key, s.id); break;
        case Op::Remove: cells.erase(s.key); break;
        case Op::RemoveFixture:
            for (auto it = cells.begin(); it != cells.end();)
                it = it->second == s.id ? cells.erase(it) : std::next(it);
            break;
        }
    }
    return cells;
}

std::map<quint64, int> contents(const OccupancyIndex& index)
{
    std::map<quint64, int> cells;
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        cells[it.key()] = it.value();
    return cells;
}

TEST(OccupancyIndex, AgreesWithAPlainMapAfterEveryKindOfChange)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"one cell each, one fixture removed",
            {{Op::Insert, 1, 10}, {Op::Insert, 2, 20}, {Op::Insert, 3, 30}, {Op::RemoveFixture, 0, 20}}},
        {"a fixture holding three cells loses all of them",
            {{Op::Insert, 1, 7}, {Op::Insert, 2, 7}, {Op::Insert, 3, 7}, {Op::Insert, 4, 8},
                {Op::RemoveFixture, 0, 7}}},
        {"a cell taken over by another fixture is not freed with its old holder",
            {{Op::Insert, 1, 7}, {Op::Insert, 1, 8}, {Op::RemoveFixture, 0, 7}}},
        {"the new holder of a taken-over cell frees it",
            {{Op::Insert, 1, 7}, {Op::Insert, 2, 7}, {Op::Insert, 1, 8}, {Op::RemoveFixture, 0, 8}}},
        {"a held cell stays with its holder when asked only if free",
            {{Op::Insert, 1, 7}, {Op::InsertIfFree, 1, 8}, {Op::InsertIfFree, 2, 8}, {Op::RemoveFixture, 0, 8}}},
        {"removing the first of several keys keeps the others findable",
            {{Op::Insert, 1, 7}, {Op::Insert, 2, 7}, {Op::Insert, 3, 7}, {Op::Remove, 1, 0},
                {Op::RemoveFixture, 0, 7}}},
        {"removing a later key keeps the first",
            {{Op::Insert, 1, 7}, {Op::Insert, 2, 7}, {Op::Remove, 2, 0}, {Op::Insert, 5, 9},
                {Op::RemoveFixture, 0, 9}}},
        {"an unknown fixture or cell changes nothing",
            {{Op::Insert, 1, 7}, {Op::RemoveFixture, 0, 99}, {Op::Remove, 42, 0}}},
        {"a fixture that got its cell back after removal",
            {{Op::Insert, 1, 7}, {Op::RemoveFixture, 0, 7}, {Op::Insert, 1, 7}, {Op::Insert, 1, 7}}},
    };
    for (const Case& c : cases) {
        OccupancyIndex index;
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Op::Insert: index.insert(s.key, s.id); break;
            case Op::InsertIfFree: index.insertIfFree(s.key, s.id); break;
            case Op::Remove: index.remove(s.key); break;
            case Op::RemoveFixture: index.removeFixture(s.id); break;
            }
        }
        const std::map<quint64, int> want = expected(c.steps);
        EXPECT_EQ(contents(index), want) << c.name;
        // The reverse side agrees too: each holder's count, and removing
        // every holder empties the index.
        std::map<int, int> perHolder;
        for (const auto& kv : want)
            ++perHolder[kv.second];
        for (const auto& kv : perHolder)
            EXPECT_EQ(index.countOf(kv.first), kv.second) << c.name << " holder " << kv.first;
        for (const auto& kv : perHolder)
            index.removeFixture(kv.first);
        EXPECT_TRUE(index.isEmpty()) << c.name;
        for (const auto& kv : perHolder)
            EXPECT_EQ(index.countOf(kv.first), 0) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The layout's removal paths
// ---------------------------------------------------------------------------

LibraryData block(int qx, int qy, int startX, int startY, int startZ, int universe)
{
    LibraryData d;
    d.StartX = startX;
    d.StartY = startY;
    d.StartZ = startZ;
    d.QuantityX = qx;
    d.QuantityY = qy;
    d.StartUniverse = universe;
    return d;
}

struct Cell
{
    int id, x, y, z;
    bool operator<(const Cell& o) const { return std::tie(id, x, y, z) < std::tie(o.id, o.x, o.y, o.z); }
    bool operator==(const Cell& o) const { return id == o.id && x == o.x && y == o.y && z == o.z; }
};

std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "{#" << c.id << " " << c.x << "," << c.y << "," << c.z << "}";
}

// Every fixture the lists hold, after checking that the ID index, the
// occupancy index (both ways), the cells' roles and the group items agree
// with the lists exactly.
std::set<Cell> consistentCells(const MapLayout& layout)
{
    std::set<Cell> cells;
    for (const UniverseBucket& bucket : layout.fixturesByUniverse) {
        for (const LampRecord& r : bucket.placedFixtures) {
            cells.insert({r.id, r.x, r.y, r.z});
            const QGraphicsItem* item = layout.itemsById.value(r.id, nullptr);
            EXPECT_TRUE(item) << "fixture " << r.id << " has no cell";
            if (item) {
                EXPECT_EQ(itemRole(item, RoleRX).toInt(), r.x) << r.id;
                EXPECT_EQ(itemRole(item, RoleZ).toInt(), r.z) << r.id;
                EXPECT_TRUE(item->scene()) << r.id;
            }
            EXPECT_EQ(layout.occupancy.value(occupancyKey(r.x, r.y, r.z), -1), r.id) << r.id;
            EXPECT_EQ(layout.occupancy.countOf(r.id), 1) << r.id;
        }
    }
    EXPECT_EQ(size_t(layout.itemsById.size()), cells.size());
    EXPECT_EQ(size_t(layout.occupancy.size()), cells.size());
    int sceneCells = 0;
    for (const QGraphicsScene* scene : layout.layerScenes)
        sceneCells += layout.fixtureCellsOf(scene).size();
    EXPECT_EQ(size_t(sceneCells), cells.size()) << "cells left in a scene without a record, or the other way";
    if (layout.groupItems) {
        for (auto it = layout.groupItems->cbegin(); it != layout.groupItems->cend(); ++it) {
            EXPECT_FALSE(it.value()->members.isEmpty()) << "empty group item " << it.key();
            for (const QGraphicsItem* member : it.value()->members) {
                const int id = itemRole(member, RoleId).toInt();
                EXPECT_EQ(layout.itemsById.value(id, nullptr), member) << "group " << it.key() << " lists a dead cell";
            }
        }
    }
    return cells;
}

std::set<Cell> without(const std::set<Cell>& all, const std::function<bool(const Cell&)>& going)
{
    std::set<Cell> kept;
    for (const Cell& c : all) {
        if (!going(c))
            kept.insert(c);
    }
    return kept;
}

// Two layers: a plain block on each, and a block of two-pixel library
// fixtures (grouped) on layer 1.
std::unique_ptr<MapLayout> twoLayerLayout()
{
    auto layout = makeLayout();
    layout->readerSettleMs = 0;
    layout->ResizeMatrix(40, 40, 2);
    layout->DrawLightLibrary(block(20, 10, 1, 1, 1, 1), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    layout->DrawLightLibrary(block(20, 10, 1, 1, 2, 3), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    layout->DrawLightLibrary(block(5, 4, 1, 20, 1, 6), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    return layout;
}

TEST(BulkRemoval, DeletingASelectionFreesExactlyItsCellsAndUndoBringsThemBack)
{
    auto layout = twoLayerLayout();
    const std::set<Cell> all = consistentCells(*layout);
    ASSERT_EQ(all.size(), 200u + 200u + 40u);
    const int groupsBefore = layout->groupItems->size();

    // Every other fixture of both layers, the grouped ones included (so some
    // group items lose a member and keep the other).
    QList<QGraphicsItem*> doomed;
    std::set<int> doomedIds;
    for (auto it = layout->itemsById.cbegin(); it != layout->itemsById.cend(); ++it) {
        if (it.key() % 2 == 0) {
            doomed.append(it.value());
            doomedIds.insert(it.key());
        }
    }
    layout->deleteFixtureItems(doomed);
    const std::set<Cell> left = consistentCells(*layout);
    EXPECT_EQ(left, without(all, [&](const Cell& c) { return doomedIds.count(c.id) > 0; }));
    for (const Cell& c : all) {
        if (doomedIds.count(c.id)) {
            EXPECT_FALSE(layout->isPositionOccupied(c.x, c.y, c.z)) << c;
        }
    }
    EXPECT_EQ(layout->groupItems->size(), groupsBefore) << "each group kept one member";

    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(consistentCells(*layout), all);
    EXPECT_EQ(layout->groupItems->size(), groupsBefore);
    for (const CustomGraphicsItemGroup* group : qAsConst(*layout->groupItems))
        EXPECT_EQ(group->members.size(), 2);

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(consistentCells(*layout), left);
}

TEST(BulkRemoval, TrimmingALayerTakesOnlyItsFixtures)
{
    auto layout = twoLayerLayout();
    const std::set<Cell> all = consistentCells(*layout);
    ASSERT_TRUE(layout->ResizeMatrix(40, 40, 1));
    ASSERT_EQ(layout->layerScenes.size(), 1);
    EXPECT_EQ(consistentCells(*layout), without(all, [](const Cell& c) { return c.z == 2; }));
    // The freed layer's cells can be taken again once it is back.
    ASSERT_TRUE(layout->ResizeMatrix(40, 40, 2));
    EXPECT_FALSE(layout->isPositionOccupied(1, 1, 2));
    EXPECT_TRUE(layout->isPositionOccupied(1, 1, 1));
}

TEST(BulkRemoval, UndoingPlacementsTakesEachBlockAndLeavesTheOthers)
{
    auto layout = twoLayerLayout();
    const std::set<Cell> all = consistentCells(*layout);
    const int firstGrouped = 401; // the library block came last

    layout->on_pushButton_Revocation_clicked(); // the grouped block
    EXPECT_EQ(consistentCells(*layout), without(all, [&](const Cell& c) { return c.id >= firstGrouped; }));
    EXPECT_TRUE(layout->groupItems->isEmpty());

    layout->on_pushButton_Revocation_clicked(); // the block on layer 2
    EXPECT_EQ(consistentCells(*layout), without(all, [&](const Cell& c) { return c.z == 2 || c.id >= firstGrouped; }));

    layout->on_pushButton_Recover_clicked();
    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(consistentCells(*layout), all);
}

TEST(BulkRemoval, AFileReplacingTheLayoutLeavesOnlyItsFixtures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("small.lw"));
    std::set<Cell> small;
    {
        auto other = makeLayout();
        other->ResizeMatrix(8, 8, 1);
        other->DrawLightLibrary(block(3, 2, 2, 2, 1, 1), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
        QCoreApplication::processEvents();
        small = consistentCells(*other);
        ASSERT_TRUE(other->WriteLayoutFile(path));
    }
    auto layout = twoLayerLayout();
    ASSERT_TRUE(layout->ReadLayoutFile(path));
    EXPECT_EQ(layout->layerScenes.size(), 1);
    EXPECT_EQ(consistentCells(*layout), small);
    EXPECT_TRUE(layout->groupItems->isEmpty());
}

TEST(BulkRemoval, RemovingSelectedCellsAnnouncesTheSelectionOnce)
{
    auto layout = twoLayerLayout();
    QGraphicsScene* scene = layout->layerScenes.first();
    // The library block on layer 1 came last: undone, its 40 cells go.
    for (auto it = layout->itemsById.cbegin(); it != layout->itemsById.cend(); ++it)
        it.value()->setSelected(true);
    QSignalSpy announced(scene, &QGraphicsScene::selectionChanged);
    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(consistentCells(*layout).size(), 400u);
    EXPECT_EQ(scene->selectedItems().size(), 200) << "the layer's other cells stay selected";
    EXPECT_FALSE(scene->signalsBlocked());

    // Nothing selected among the cells that go: nothing to announce.
    scene->clearSelection();
    announced.clear();
    layout->on_pushButton_Revocation_clicked(); // the block on layer 2
    EXPECT_EQ(announced.count(), 0);
}

TEST(BulkRemoval, DeletingAllOfABigGroupEmptiesItOnce)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(200, 10, 1);
    // One library fixture of 150 pixels: a single group item with 150 members.
    layout->DrawLightLibrary(block(1, 1, 1, 1, 1, 1), false, 0, 0, LampRGB, 170, rowEntry(150, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(layout->groupItems->size(), 1);
    ASSERT_EQ(layout->groupItems->first()->members.size(), 150);
    QList<QGraphicsItem*> doomed = layout->itemsById.values().mid(0, 149);
    layout->deleteFixtureItems(doomed);
    ASSERT_EQ(layout->groupItems->size(), 1);
    EXPECT_EQ(layout->groupItems->first()->members.size(), 1);
    EXPECT_EQ(consistentCells(*layout).size(), 1u);
    QList<QGraphicsItem*> last = layout->itemsById.values();
    layout->deleteFixtureItems(last);
    EXPECT_TRUE(layout->groupItems->isEmpty());
    EXPECT_TRUE(consistentCells(*layout).empty());
}

} // namespace
