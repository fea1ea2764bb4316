// Fixture records, cells, occupancy, undo primitives and the batch brackets.

#include "MapLayout.h"

#include "ArtNetDevice.h"
#include "FixtureGroup.h"
#include "LayoutFlags.h"
#include "SdkFlags.h"
#include "SortedKeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMetaMethod>
#include <QPen>
#include <QProgressDialog>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {
QGraphicsRectItem* asRectItem(QGraphicsItem* item)
{
    return item && item->type() == QGraphicsRectItem::Type ? static_cast<QGraphicsRectItem*>(item) : nullptr;
}

// The pen and brush of fixture cells, made once per cell colour: every cell
// then shares them instead of allocating its own pair.
struct CellPaint
{
    QColor color;
    QPen pen;
    QBrush brush;
    bool valid = false;
};

const CellPaint& cellPaint(const QColor& color)
{
    static CellPaint paint;
    if (!paint.valid || paint.color != color) {
        paint.color = color;
        paint.pen = QPen(color);
        paint.brush = QBrush(color, Qt::SolidPattern);
        paint.valid = true;
    }
    return paint;
}

// Qt polishes items added to a scene on the next turn of the event loop and,
// until then, every removal from the scene searches the whole list of
// unpolished items: deleting a freshly placed block of 174,080 fixtures
// before events ran would be quadratic. Running the scene's own polish step
// now empties that list (the queued call then finds nothing to do).
void polishPendingItems(QGraphicsScene* scene)
{
    static const int polishIndex = QGraphicsScene::staticMetaObject.indexOfMethod("_q_polishItems()");
    if (scene && polishIndex >= 0)
        scene->metaObject()->method(polishIndex).invoke(scene, Qt::DirectConnection);
}
} // namespace

// ---------------------------------------------------------------------------
// The lamp item factory
// ---------------------------------------------------------------------------

CustomRectItem* MapLayout::createLampItem(int x, int y, int z, int universe, int channel, int colorType, int id,
    int kind, CustomGraphicsItemGroup* group, int groupSerial, bool selected, const QSet<int>& ignoredIds)
{
    auto* item = new CustomRectItem();
    LampRecord record;

    const QString colorText = colorType == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB");
    setItemRole(item, RoleColorText, colorText);
    setItemRole(item, RoleId, id);
    setItemRole(item, RoleZ, z);
    setItemRole(item, RoleChannel, channel);
    setItemRole(item, RoleUniverse, universe);
    setItemRole(item, RoleColorType, colorType);

    setItemCell(item, x, y);
    const CellPaint& paint = cellPaint(cellColor);
    item->setPen(paint.pen);
    item->setBrush(paint.brush);
    item->setZValue(1);

    if (!overlapAllowed && batchDepth <= 0 && isPositionOccupied(x, y, z, ignoredIds)) {
        delete item;
        ShowHint(QCoreApplication::translate("Revudazede", "Position Overlap"));
        return nullptr;
    }

    const int itemKind = kind == LampGroupMember ? int(LampGroupMember) : int(LampPlain);
    const int itemGroupId = kind == LampGroupMember ? currentGroupId : 0;
    if (kind == LampGroupMember && group)
        addItemToGroup(group, item, true);
    setItemRole(item, RoleKind, itemKind);
    setItemRole(item, RoleGroupId, itemGroupId);

    const QString displayName = defaultLampName(colorText, id);
    setItemRole(item, RoleGroupSerial, groupSerial);
    setItemRole(item, RoleRotation, 0);
    setItemRole(item, RoleDisplayName, displayName);

    const bool passive = g_layoutQuietRebuild() || (g_previewBenchmarkActive() && kind == LampPlain);
    if (passive) {
        item->setFlag(QGraphicsItem::ItemIsSelectable, false);
        item->setFlag(QGraphicsItem::ItemIsMovable, false);
        item->setAcceptHoverEvents(false);
        item->setAcceptedMouseButtons(Qt::NoButton);
    } else {
        item->setSelected(selected);
        item->setAcceptHoverEvents(true);
        item->setAcceptedMouseButtons(Qt::LeftButton);
    }

    // The record takes the values just given to the cell (setItemCell sets
    // the anchors of rectangle items only).
    const bool anchored = item->type() == QGraphicsRectItem::Type;
    record.id = id;
    record.z = z;
    record.channel = channel;
    record.universe = universe;
    record.colorText = colorText;
    record.ax = anchored ? cellAnchor(x) : 0.0;
    record.ay = anchored ? cellAnchor(y) : 0.0;
    record.kind = itemKind;
    record.groupId = itemGroupId;
    record.groupSerial = groupSerial;
    record.displayName = displayName;
    record.x = x;
    record.y = y;
    record.colorType = colorType;
    record.rx = x;
    record.ry = y;

    // A layer without a scene leaves the cell off the canvas, yet in the ID
    // index like every fixture (undo brings back such cells of a file).
    if (z >= 1 && z <= layerScenes.size())
        moveItemToLayerScene(item);
    else if (!item->parentItem())
        ++offCanvasCells;
    itemsById.insert(id, item);

    if (universe >= 0 && universe <= kMaxUniverse) {
        QVector<LampRecord>& list = fixturesByUniverse[universe].placedFixtures;
        if (list.capacity() == 0)
            list.reserve(kMaxPatchedPerUniverse); // a universe's share, without regrowing
        list.append(record);
        if (!passive) {
            addOccupancy(record);
            if (batchDepth <= 0) {
                pushUndoRecord(record, undoStep, UndoAdd, 0);
                setUndoEnabled(true);
                setRedoEnabled(false);
            } else {
                batchAdded.append(std::move(record));
            }
        }
    }

    if (progressDialog) {
        ++progressCounter;
        progressPercent += progressStep;
        if (batchDepth <= 0 || progressCounter >= 500 || progressPercent >= 99) {
            progressDialog->setValue(int(progressPercent));
            progressCounter = 0;
        }
    }
    return item;
}

void MapLayout::setItemCell(QGraphicsRectItem* item, int x, int y)
{
    if (!item || item->type() != QGraphicsRectItem::Type)
        return;
    item->setPos(0, 0);
    if (auto* cell = dynamic_cast<CustomRectItem*>(item))
        cell->setCellRect(cellRect(x, y, cellSize));
    else
        item->setRect(cellRect(x, y, cellSize));
    setItemRole(item, RoleAX, cellAnchor(x));
    setItemRole(item, RoleAY, cellAnchor(y));
    setItemRole(item, RoleRX, x);
    setItemRole(item, RoleX, x);
    setItemRole(item, RoleRY, y);
    setItemRole(item, RoleY, y);
}

void MapLayout::moveItemToLayerScene(QGraphicsItem* item)
{
    if (!item)
        return;
    const int z = itemRole(item, RoleZ).toInt();
    if (z <= 0 || z - 1 >= layerScenes.size())
        return;
    QGraphicsScene* scene = layerScenes.at(z - 1);
    if (!scene || scene == item->scene())
        return;
    if (item->scene())
        item->scene()->removeItem(item);
    scene->addItem(item);
}

void MapLayout::addItemToGroup(CustomGraphicsItemGroup* group, QGraphicsItem* item, bool newCell)
{
    if (!group || !item)
        return;
    if (newCell) {
        group->members.append(item);
        moveItemToLayerScene(item);
        return;
    }
    detachFromGroup(item);
    // A cell is a member of one group item: leave the one its role names.
    const int previousId = itemRole(item, RoleGroupId).toInt();
    if (groupItems && previousId > 0) {
        CustomGraphicsItemGroup* previous = groupItems->value(previousId, nullptr);
        if (previous && previous != group)
            previous->members.removeAll(item);
    }
    if (!group->members.contains(item))
        group->members.append(item);
    moveItemToLayerScene(item);
}

void MapLayout::addItemsToGroup(CustomGraphicsItemGroup* group, const QList<QGraphicsItem*>& items)
{
    if (!group)
        return;
    const std::vector<QGraphicsItem*> cells = distinctInOrder(std::vector<QGraphicsItem*>(items.cbegin(), items.cend()));
    QHash<int, std::vector<QGraphicsItem*>> leaving; // previous group id -> cells
    for (QGraphicsItem* cell : cells) {
        detachFromGroup(cell);
        const int previousId = itemRole(cell, RoleGroupId).toInt();
        if (groupItems && previousId > 0) {
            CustomGraphicsItemGroup* previous = groupItems->value(previousId, nullptr);
            if (previous && previous != group)
                leaving[previousId].push_back(cell);
        }
    }
    for (auto it = leaving.begin(); it != leaving.end(); ++it) {
        CustomGraphicsItemGroup* previous = groupItems->value(it.key(), nullptr);
        std::vector<QGraphicsItem*>& going = it.value();
        std::sort(going.begin(), going.end());
        previous->members.erase(std::remove_if(previous->members.begin(), previous->members.end(),
                                    [&](QGraphicsItem* m) { return std::binary_search(going.begin(), going.end(), m); }),
            previous->members.end());
    }
    std::vector<QGraphicsItem*> present(group->members.cbegin(), group->members.cend());
    std::sort(present.begin(), present.end());
    group->members.reserve(group->members.size() + int(cells.size()));
    for (QGraphicsItem* cell : cells) {
        if (!std::binary_search(present.begin(), present.end(), cell))
            group->members.append(cell);
    }
}

void MapLayout::detachFromGroup(QGraphicsItem* item)
{
    if (!item)
        return;
    if (auto* group = dynamic_cast<CustomGraphicsItemGroup*>(item->parentItem())) {
        group->removeFromGroup(item);
        group->members.removeAll(item);
        item->setParentItem(nullptr);
    }
    moveItemToLayerScene(item);
}

void MapLayout::dissolveGroupItem(int groupId)
{
    if (!groupItems || !groupItems->contains(groupId))
        return;
    CustomGraphicsItemGroup* group = groupItems->take(groupId);
    if (!group)
        return;
    const QList<QGraphicsItem*> members = group->members;
    for (QGraphicsItem* member : members)
        detachFromGroup(member);
    for (QGraphicsItem* child : group->childItems())
        group->removeFromGroup(child);
    group->members.clear();
    if (group->scene())
        group->scene()->removeItem(group);
    delete group;
}

// ---------------------------------------------------------------------------
// Occupancy and lookups
// ---------------------------------------------------------------------------

bool MapLayout::isPositionOccupied(int x, int y, int z, const QSet<int>& ignoredIds) const
{
    const auto it = occupancy.constFind(occupancyKey(x, y, z));
    if (it != occupancy.constEnd() && !ignoredIds.contains(it.value()))
        return true;
    if (batchDepth > 0)
        return false;
    if (itemCellTable) {
        const quint64 key = occupancyKey(x, y, z);
        for (auto i = itemCellTable->constFind(key); i != itemCellTable->constEnd() && i.key() == key; ++i) {
            if (!ignoredIds.contains(i.value()))
                return true;
        }
        return false;
    }
    for (auto i = itemsById.constBegin(); i != itemsById.constEnd(); ++i) {
        const QGraphicsItem* item = i.value();
        if (!item || ignoredIds.contains(i.key()))
            continue;
        if (itemRole(item, RoleZ).toInt() == z && itemRole(item, RoleRX).toInt() == x && itemRole(item, RoleRY).toInt() == y)
            return true;
    }
    return false;
}

MapLayout::ItemCellScope::ItemCellScope(MapLayout* layout)
    : m_layout(layout)
{
    if (!layout || layout->itemCellTable)
        return;
    m_cells.reserve(layout->itemsById.size());
    for (auto i = layout->itemsById.cbegin(); i != layout->itemsById.cend(); ++i) {
        if (const QGraphicsItem* item = i.value())
            m_cells.insert(occupancyKey(itemRole(item, RoleRX).toInt(), itemRole(item, RoleRY).toInt(),
                               itemRole(item, RoleZ).toInt()),
                i.key());
    }
    layout->itemCellTable = &m_cells;
    m_owner = true;
}

MapLayout::ItemCellScope::~ItemCellScope()
{
    if (m_owner)
        m_layout->itemCellTable = nullptr;
}

void MapLayout::rebuildOccupancy()
{
    // The cells of the indexed items in ID order; a later item replaces an
    // earlier one on the same key.
    struct Entry
    {
        quint64 key;
        int id;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(itemsById.size()));
    bool idsAreKeys = true; // every item's ID role matches its index key
    for (auto it = itemsById.cbegin(); it != itemsById.cend(); ++it) {
        const QGraphicsItem* item = it.value();
        if (!item)
            continue;
        const int id = itemRole(item, RoleId).toInt();
        idsAreKeys = idsAreKeys && id == it.key();
        entries.push_back({occupancyKey(itemRole(item, RoleRX).toInt(), itemRole(item, RoleRY).toInt(), itemRole(item, RoleZ).toInt()), id});
    }

    // After a batch that only filled free cells the hash already holds
    // exactly these entries; emptying and refilling it would free and
    // allocate one node per fixture. With distinct IDs, equal sizes and
    // every entry found with its own ID, no key can be missing, extra or
    // held by another fixture.
    if (idsAreKeys && size_t(occupancy.size()) == entries.size()) {
        bool same = true;
        for (const Entry& e : entries) {
            const auto found = occupancy.constFind(e.key);
            if (found == occupancy.constEnd() || found.value() != e.id) {
                same = false;
                break;
            }
        }
        if (same)
            return;
    }

    occupancy.clear();
    occupancy.reserve(int(entries.size()));
    for (const Entry& e : entries)
        occupancy.insert(e.key, e.id);
}

void MapLayout::addOccupancy(const LampRecord& record)
{
    // An entry of another fixture keeps its holder.
    occupancy.insertIfFree(occupancyKey(record.x, record.y, record.z), record.id);
}

void MapLayout::removeOccupancyOf(int id)
{
    LampRecord found;
    if (findRecordById(id, &found))
        removeOccupancyOfFixture(occupancy, id);
}

void MapLayout::clearOccupancyAndLists()
{
    occupancy.clear();
    for (UniverseBucket& bucket : fixturesByUniverse)
        bucket.placedFixtures.clear();
}

bool MapLayout::findRecordById(int id, LampRecord* out) const
{
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& record : bucket.placedFixtures) {
            if (record.id == id) {
                if (out)
                    *out = record;
                return true;
            }
        }
    }
    return false;
}

QHash<int, LampRecord> MapLayout::firstRecordsById(const QVector<int>& ids) const
{
    QHash<int, LampRecord> found;
    if (ids.isEmpty())
        return found;
    std::vector<int> wanted(ids.cbegin(), ids.cend());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    found.reserve(int(wanted.size()));
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& record : bucket.placedFixtures) {
            if (std::binary_search(wanted.begin(), wanted.end(), record.id) && !found.contains(record.id))
                found.insert(record.id, record);
        }
        if (size_t(found.size()) == wanted.size())
            break;
    }
    return found;
}

int MapLayout::fixtureCount() const
{
    int n = 0;
    for (const UniverseBucket& bucket : fixturesByUniverse)
        n += bucket.placedFixtures.size();
    return n;
}

void MapLayout::restoreItemCells(QList<QGraphicsItem*>& items)
{
    QVector<int> ids;
    ids.reserve(items.size());
    for (QGraphicsItem* item : qAsConst(items)) {
        if (asRectItem(item))
            ids.append(itemRole(item, RoleId).toInt());
    }
    const QHash<int, LampRecord> records = firstRecordsById(ids);
    for (QGraphicsItem* item : qAsConst(items)) {
        QGraphicsRectItem* cell = asRectItem(item);
        if (!cell)
            continue;
        const auto record = records.constFind(itemRole(item, RoleId).toInt());
        if (record != records.constEnd())
            setItemCell(cell, record->x, record->y);
        else
            setItemCell(cell, itemRole(item, RoleRX).toInt(), itemRole(item, RoleRY).toInt());
    }
    rebuildOccupancy();
}

LampRecord MapLayout::recordFromItem(QGraphicsItem* item) const
{
    LampRecord record;
    if (!item)
        return record;
    // Called once per fixture of a whole-layout delete: the cell is cast
    // once and mapped to the scene once, not once per role.
    const auto* cell = dynamic_cast<const CustomRectItem*>(item);
    auto role = [&](int key) { return cell ? cell->data(key) : item->data(key); };
    record.id = role(RoleId).toInt();
    const QPointF centre = item->mapToScene(item->boundingRect().center());
    record.x = sceneToCell(centre.x());
    record.y = sceneToCell(centre.y());
    record.z = role(RoleZ).toInt();
    record.channel = role(RoleChannel).toInt();
    record.universe = role(RoleUniverse).toInt();
    record.colorText = role(RoleColorText).toString();
    record.ax = role(RoleAX).toDouble();
    record.ay = role(RoleAY).toDouble();
    record.rx = role(RoleRX).toDouble();
    record.ry = role(RoleRY).toDouble();
    record.colorType = role(RoleColorType).toInt();
    record.kind = role(RoleKind).toInt();
    record.groupId = role(RoleGroupId).toInt();
    record.groupSerial = role(RoleGroupSerial).toInt();
    record.displayName = role(RoleDisplayName).toString();
    record.groupIds = role(RoleGroupIds).value<QList<int>>();
    record.groupName = role(RoleGroupName).toString();
    if (cell) {
        for (int groupId : qAsConst(record.groupIds)) {
            const auto it = cell->groupColors().constFind(groupId);
            if (it != cell->groupColors().constEnd())
                record.groupColors.insert(groupId, it.value());
        }
    }
    return record;
}

void MapLayout::reindexItems(QGraphicsItem* a, QGraphicsItem* b)
{
    if (!asRectItem(a) || !asRectItem(b))
        return;
    itemsById.insert(itemRole(a, RoleId).toInt(), a);
    itemsById.insert(itemRole(b, RoleId).toInt(), b);
}

// ---------------------------------------------------------------------------
// Undo primitives
// ---------------------------------------------------------------------------

void MapLayout::openUndoStep()
{
    const int s = undoStep;
    if (undoFloor < s - 1000) {
        undoFloor = s - 1000;
        trimUndoHistory(undoFloor, false);
    }
    trimUndoHistory(s, true);
    setUndoEnabled(true);
    setRedoEnabled(false);
}

void MapLayout::pushUndoRecord(const LampRecord& record, int step, int operation, int phase)
{
    UndoEntry entry;
    entry.step = step;
    entry.operation = operation;
    entry.phase = phase;
    entry.record = record;
    const bool known = historyRangeSize == undoHistory.size();
    undoHistory.append(std::move(entry));
    if (known) {
        historyMinStep = historyRangeSize == 0 ? step : qMin(historyMinStep, step);
        historyMaxStep = historyRangeSize == 0 ? step : qMax(historyMaxStep, step);
        historyRangeSize = undoHistory.size();
    }
}

void MapLayout::clearUndoHistory()
{
    undoHistory.clear();
    historyRangeSize = -1;
    replacedMatrices.clear();
    clearedStates.clear();
    removedGroupLevels.clear();
}

void MapLayout::trimUndoHistory(int step, bool fromStep)
{
    // Every new step trims: one walk per step over a history that holds a
    // placed block would make k single-fixture steps (a copy of k fixtures)
    // cost k times the block.
    if (historyRangeSize != undoHistory.size()) {
        historyMinStep = historyMaxStep = 0;
        for (int i = 0; i < undoHistory.size(); ++i) {
            const int s = undoHistory.at(i).step;
            historyMinStep = i == 0 ? s : qMin(historyMinStep, s);
            historyMaxStep = i == 0 ? s : qMax(historyMaxStep, s);
        }
        historyRangeSize = undoHistory.size();
    }
    const bool nothingToTrim = undoHistory.isEmpty() || (fromStep ? historyMaxStep < step : historyMinStep >= step);
    if (!nothingToTrim) {
        undoHistory.erase(std::remove_if(undoHistory.begin(), undoHistory.end(),
                              [&](const UndoEntry& e) { return fromStep ? e.step >= step : e.step < step; }),
            undoHistory.end());
        historyRangeSize = -1;
    }
    for (auto it = replacedMatrices.begin(); it != replacedMatrices.end();) {
        if (fromStep ? it.key() >= step : it.key() < step)
            it = replacedMatrices.erase(it);
        else
            ++it;
    }
    for (auto it = clearedStates.begin(); it != clearedStates.end();) {
        if (fromStep ? it.key() >= step : it.key() < step)
            it = clearedStates.erase(it);
        else
            ++it;
    }
    for (auto it = removedGroupLevels.begin(); it != removedGroupLevels.end();) {
        if (fromStep ? it.key() >= step : it.key() < step)
            it = removedGroupLevels.erase(it);
        else
            ++it;
    }
}

QVector<LampRecord> MapLayout::allListedRecords() const
{
    int count = 0;
    for (const UniverseBucket& bucket : fixturesByUniverse)
        count += bucket.placedFixtures.size();
    QVector<LampRecord> out;
    out.reserve(count);
    for (const UniverseBucket& bucket : fixturesByUniverse)
        out += bucket.placedFixtures;
    return out;
}

void MapLayout::recordReplaceStep(const QVector<LampRecord>& before, const int (&beforeMatrix)[4],
    const GroupSideState& groupsBefore)
{
    clearUndoHistory();
    // The records after the replacement go in straight from the lists: a
    // full pixel map is 174,080 of them.
    int after = 0;
    for (const UniverseBucket& bucket : fixturesByUniverse)
        after += bucket.placedFixtures.size();
    undoHistory.reserve(before.size() + after);
    const auto append = [this](const LampRecord& r, int phase) {
        UndoEntry entry;
        entry.step = 0;
        entry.operation = UndoReplace;
        entry.phase = phase;
        entry.record = r;
        undoHistory.append(std::move(entry));
    };
    for (const LampRecord& r : before)
        append(r, 0);
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& r : bucket.placedFixtures)
            append(r, 1);
    }
    historyRangeSize = -1;
    ReplacedMatrix m;
    std::copy(std::begin(beforeMatrix), std::end(beforeMatrix), std::begin(m.before));
    m.after[0] = LengthX;
    m.after[1] = WidthY;
    m.after[2] = HeightZ;
    m.after[3] = ColorCount;
    m.groupsBefore = groupsBefore;
    m.groupsAfter = groupSideState();
    replacedMatrices.insert(0, m);
    undoStep = 1;
    undoFloor = 0;
    setUndoEnabled(true);
    setRedoEnabled(false);
}

void MapLayout::setUndoEnabled(bool enabled)
{
    undoEnabled = enabled;
    if (undoButton)
        undoButton->setEnabled(enabled);
}

void MapLayout::setRedoEnabled(bool enabled)
{
    redoEnabled = enabled;
    if (redoButton)
        redoButton->setEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Removing fixtures
// ---------------------------------------------------------------------------

void MapLayout::discardFixtureItem(QGraphicsItem* item, bool keepRecords)
{
    if (item)
        removeFixtureCells({item}, keepRecords);
}

void MapLayout::leaveGroupItems(const QVector<QGraphicsItem*>& cells, const QHash<QGraphicsItem*, int>* alsoLeaving)
{
    if (!groupItems || groupItems->isEmpty() || cells.isEmpty())
        return;
    // Member lists are ordered lists: taking cells out one by one walks the
    // list per cell, so each group item's list is filtered once.
    QHash<int, std::vector<QGraphicsItem*>> leaving;
    for (QGraphicsItem* cell : cells) {
        if (!cell)
            continue;
        if (auto* parent = dynamic_cast<CustomGraphicsItemGroup*>(cell->parentItem())) {
            parent->removeFromGroup(cell);
            cell->setParentItem(nullptr);
            const int parentId = groupItems->key(parent, 0);
            if (parentId > 0)
                leaving[parentId].push_back(cell);
        }
        const int groupId = itemRole(cell, RoleGroupId).toInt();
        if (groupId > 0 && groupItems->contains(groupId))
            leaving[groupId].push_back(cell);
        const int otherId = alsoLeaving ? alsoLeaving->value(cell, 0) : 0;
        if (otherId > 0 && otherId != groupId && groupItems->contains(otherId))
            leaving[otherId].push_back(cell);
    }
    for (auto it = leaving.begin(); it != leaving.end(); ++it) {
        CustomGraphicsItemGroup* group = groupItems->value(it.key(), nullptr);
        if (!group)
            continue;
        std::vector<QGraphicsItem*>& going = it.value();
        std::sort(going.begin(), going.end());
        const int before = group->members.size();
        group->members.erase(std::remove_if(group->members.begin(), group->members.end(),
                                 [&](QGraphicsItem* m) { return std::binary_search(going.begin(), going.end(), m); }),
            group->members.end());
        if (group->members.size() == before)
            continue;
        if (group->members.isEmpty())
            dissolveGroupItem(it.key());
        else
            syncGroupItemRoles(group->members.first());
    }
}

namespace {

// Empties a scene of the given top-level cells in one pass, when they are
// nearly all it holds: the few other items step out, the scene deletes
// everything left at once, and they come back (in their stacking order).
// False, with nothing changed, when that would not pay.
bool emptySceneOf(QGraphicsScene* scene, const QVector<QGraphicsItem*>& going, bool anyParented)
{
    if (going.size() < 1024 || anyParented)
        return false; // a cell with a parent would go with it, not with the scene
    const QList<QGraphicsItem*> all = scene->items();
    if (all.size() - going.size() > going.size() / 8)
        return false;
    std::vector<QGraphicsItem*> sorted(going.cbegin(), going.cend());
    std::sort(sorted.begin(), sorted.end());
    QVector<QGraphicsItem*> kept;
    for (QGraphicsItem* item : all) {
        if (!std::binary_search(sorted.begin(), sorted.end(), item) && !item->parentItem())
            kept.append(item);
    }
    if (kept.size() > going.size() / 8)
        return false;
    std::stable_sort(kept.begin(), kept.end(),
        [](const QGraphicsItem* a, const QGraphicsItem* b) { return a->zValue() < b->zValue(); });
    for (QGraphicsItem* item : qAsConst(kept))
        scene->removeItem(item);
    scene->clear();
    for (QGraphicsItem* item : qAsConst(kept))
        scene->addItem(item);
    return true;
}

// Cells in ID order (descending when asked), each ID read once.
void sortCellsById(QVector<QGraphicsItem*>& cells, bool descending)
{
    std::vector<std::pair<int, QGraphicsItem*>> keyed;
    keyed.reserve(size_t(cells.size()));
    for (QGraphicsItem* cell : qAsConst(cells))
        keyed.emplace_back(itemRole(cell, RoleId).toInt(), cell);
    std::stable_sort(keyed.begin(), keyed.end(),
        [descending](const std::pair<int, QGraphicsItem*>& a, const std::pair<int, QGraphicsItem*>& b) {
            return descending ? a.first > b.first : a.first < b.first;
        });
    for (int i = 0; i < cells.size(); ++i)
        cells[i] = keyed[size_t(i)].second;
}

// True when every given cell has a higher ID than every other fixture cell
// of the scene: the newest cells, added last (a block being undone).
bool newestCellsOf(const QGraphicsScene* scene, const QVector<QGraphicsItem*>& going)
{
    int lowestGoing = std::numeric_limits<int>::max();
    for (const QGraphicsItem* cell : going)
        lowestGoing = qMin(lowestGoing, itemRole(cell, RoleId).toInt());
    std::vector<const QGraphicsItem*> sorted(going.cbegin(), going.cend());
    std::sort(sorted.begin(), sorted.end());
    for (const QGraphicsItem* item : scene->items()) {
        if (std::binary_search(sorted.begin(), sorted.end(), item) || !isFixtureCell(item))
            continue;
        if (itemRole(item, RoleId).toInt() >= lowestGoing)
            return false;
    }
    return true;
}

// Takes the cells out of one scene and deletes them (see deleteCellItems).
void takeCellsOutOfScene(QGraphicsScene* scene, QVector<QGraphicsItem*>& list, bool anyParented)
{
    polishPendingItems(scene);
    if (emptySceneOf(scene, list, anyParented))
        return;
    const bool newest = list.size() >= 1024 && newestCellsOf(scene, list);
    sortCellsById(list, newest);
    QVector<QGraphicsItem*> others; // grid lines, background, cell painter
    if (newest) {
        for (QGraphicsItem* item : scene->items()) {
            if (!item->parentItem() && !isFixtureCell(item))
                others.append(item);
        }
        if (others.size() > 4096) {
            others.clear();
        } else {
            std::stable_sort(others.begin(), others.end(),
                [](const QGraphicsItem* a, const QGraphicsItem* b) { return a->zValue() < b->zValue(); });
            for (QGraphicsItem* item : qAsConst(others))
                scene->removeItem(item);
            // Adding an item makes Qt close the gaps of its top-level
            // list; taking it out again from the end leaves none.
            auto* mark = new QGraphicsRectItem();
            scene->addItem(mark);
            scene->removeItem(mark);
            delete mark;
        }
    }
    for (QGraphicsItem* cell : qAsConst(list)) {
        scene->removeItem(cell);
        delete cell;
    }
    for (QGraphicsItem* item : qAsConst(others))
        scene->addItem(item);
}

} // namespace

void MapLayout::deleteCellItems(QVector<QGraphicsItem*> cells)
{
    // Qt takes an item out of its scene through a list of top-level items
    // (searched from the front, or cut at the end while it has no gaps) and
    // an index list kept in memory order (shifted per removal): one by one, a
    // whole layer costs quadratic time. A scene losing (nearly) all its items
    // is emptied at once. Otherwise the cells go in ID order, the order they
    // were added: the oldest first, found at the front; or, when they are
    // the newest cells of the scene (an undone block), the newest first, each
    // cut from the end, after the scene's few other items step out and the
    // list is made gapless again.
    //
    // What the steps need to know of each cell is read in one pass: for a
    // full pixel map the cells no longer fit the processor's caches, and
    // every further pass over them costs a memory read per cell.
    struct SceneCells {
        QVector<QGraphicsItem*> cells;
        // Qt announces the selection once per removed selected item, and
        // each listener lists the whole selection: announced once, at the end.
        bool selectionShrinks = false;
        bool anyParented = false;
    };
    QHash<QGraphicsScene*, SceneCells> byScene;
    QGraphicsScene* lastScene = nullptr;
    SceneCells* last = nullptr;
    for (QGraphicsItem* cell : qAsConst(cells)) {
        QGraphicsScene* scene = cell->scene();
        if (!scene) {
            delete cell;
            continue;
        }
        if (scene != lastScene) {
            lastScene = scene;
            last = &byScene[scene];
        }
        last->cells.append(cell);
        last->selectionShrinks = last->selectionShrinks || cell->isSelected();
        last->anyParented = last->anyParented || cell->parentItem();
    }
    for (auto it = byScene.begin(); it != byScene.end(); ++it) {
        QGraphicsScene* scene = it.key();
        const bool announce = it->selectionShrinks && !scene->signalsBlocked();
        {
            const QSignalBlocker quiet(scene);
            takeCellsOutOfScene(scene, it->cells, it->anyParented);
        }
        if (announce)
            emit scene->selectionChanged();
    }
}

void MapLayout::removeFixtureCells(const QVector<QGraphicsItem*>& cells, bool keepRecords, bool leaveInScenes)
{
    const std::vector<QGraphicsItem*> distinct = distinctInOrder(std::vector<QGraphicsItem*>(cells.cbegin(), cells.cend()));
    if (distinct.empty())
        return;
    const QVector<QGraphicsItem*> going(distinct.cbegin(), distinct.cend());
    leaveGroupItems(going);

    // The (universe, layer, ID) of each cell whose records go, each touched
    // universe list filtered in one pass.
    SortedKeys leaving;
    leaving.reserve(distinct.size());
    for (QGraphicsItem* item : distinct) {
        const int id = itemRole(item, RoleId).toInt();
        if (itemsById.value(id, nullptr) == item)
            itemsById.remove(id);
        const int universe = itemRole(item, RoleUniverse).toInt();
        if (!keepRecords && universe >= 0 && universe <= kMaxUniverse)
            leaving.add(SortedKeys::universeLayerId(universe, itemRole(item, RoleZ).toInt(), id));
        occupancy.removeFixture(id);
    }
    leaving.seal();
    int lastUniverse = -1;
    for (quint64 key : leaving.keys()) {
        const int universe = SortedKeys::universeOfLayerKey(key);
        if (universe == lastUniverse)
            continue;
        lastUniverse = universe;
        QVector<LampRecord>& list = fixturesByUniverse[universe].placedFixtures;
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const LampRecord& r) {
                           return leaving.contains(SortedKeys::universeLayerId(universe, r.z, r.id));
                       }),
            list.end());
    }
    if (leaveInScenes)
        return;
    deleteCellItems(going);
}

void MapLayout::removeFixtureItems(QGraphicsScene* scene)
{
    if (!scene)
        return;
    // Nothing may keep pointing at the deleted cells.
    removeFixtureCells(fixtureCellsOf(scene), false);
}

QVector<QGraphicsItem*> MapLayout::fixtureCellsOf(const QGraphicsScene* scene) const
{
    QVector<QGraphicsItem*> cells;
    if (!scene)
        return cells;
    const QList<QGraphicsItem*> items = scene->items();
    cells.reserve(items.size());
    for (QGraphicsItem* item : items) {
        if (isFixtureCell(item) && asRectItem(item))
            cells.append(item);
    }
    return cells;
}

void MapLayout::removeAllFixtures()
{
    if (++sceneBatchDepth == 1)
        beginSceneBatch();
    const bool pausedHere = pauseOutput();

    const bool quiet = g_previewBenchmarkActive() || g_layoutQuietRebuild();
    if (!quiet) {
        openUndoStep();
        setUndoEnabled(!layerScenes.isEmpty());
        // The step's undo brings back the groups and their control state
        // with the fixtures, and its redo clears them again.
        clearedStates.insert(undoStep, groupSideState());
    }

    if (groupItems) {
        const QList<int> ids = groupItems->keys();
        for (int id : ids)
            dissolveGroupItem(id);
    }
    if (!quiet)
        undoHistory.reserve(undoHistory.size() + itemsById.size());
    // Cells off the canvas first: the ID index still holds only live cells.
    deleteOffCanvasCells(!quiet);

    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (!scene)
            continue;
        // The undo records in ID order, the order the cells were added.
        QVector<QGraphicsItem*> cells = fixtureCellsOf(scene);
        sortCellsById(cells, false);
        if (!quiet) {
            for (QGraphicsItem* item : qAsConst(cells))
                pushUndoRecord(recordFromItem(item), undoStep, UndoDelete, 0);
        }
        deleteCellItems(cells);
    }

    for (UniverseBucket& bucket : fixturesByUniverse)
        bucket.placedFixtures.clear();
    // Every fixture is gone, so no cell can stay taken (also after a quiet run).
    occupancy.clear();
    if (!quiet)
        ++undoStep;

    itemsById.clear();
    fixtureGroups.clear();
    liveLevels.clear();
    groupPresets.clear();
    selectedSlot = 1;
    batchAdded.clear();

    rebuildPatchTable(false);
    if ((!layoutBenchmarkRunning() || batchAddTimingActive()))
        emitMatrixSizeChanged(LengthX, WidthY, HeightZ);
    nextFixtureId = 1;
    currentGroupId = 1;
    emit layoutModified();

    resumeOutput(pausedHere);
    if (--sceneBatchDepth == 0)
        endSceneBatch();
}

void MapLayout::clearLayout()
{
    suspendLayoutRendering();
    const bool wasClearing = g_layoutClearing().exchange(true);
    if (++sceneBatchDepth == 1)
        beginSceneBatch();
    showWaitIndicator();

    removeAllFixtures();
    showNextAddress(1, 1);
    if (placementStartAddressSink)
        placementStartAddressSink(1, 1);

    hideWaitIndicator();
    g_layoutClearing() = wasClearing;
    resumeLayoutRendering();
    if (--sceneBatchDepth == 0)
        endSceneBatch();
}

// ---------------------------------------------------------------------------
// Batch brackets
// ---------------------------------------------------------------------------

void MapLayout::beginBatchPlacement()
{
    batchUndoStep = undoStep;
    batchAdded.clear();
    progressCounter = 0;
    if (!layerScenes.isEmpty() && layerScenes.first()) {
        savedIndexMethod = int(layerScenes.first()->itemIndexMethod());
        for (QGraphicsScene* scene : qAsConst(layerScenes)) {
            if (scene)
                scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        }
    }
    if (layoutGraphicsView) {
        savedUpdatesEnabled = layoutGraphicsView->updatesEnabled();
        layoutGraphicsView->setUpdatesEnabled(false);
    }
    if (pauseOutput())
        outputPausedByBatch = true;
}

void MapLayout::endBatchPlacement()
{
    if (!batchAdded.isEmpty()) {
        // The records go into the history as they are (the list is emptied).
        undoHistory.reserve(undoHistory.size() + batchAdded.size());
        for (LampRecord& record : batchAdded) {
            UndoEntry entry;
            entry.step = batchUndoStep;
            entry.operation = UndoAdd;
            entry.phase = 0;
            entry.record = std::move(record);
            undoHistory.append(std::move(entry));
        }
        historyRangeSize = -1;
        setUndoEnabled(true);
        setRedoEnabled(false);
        batchAdded.clear();
    }
    // A large layout keeps its scenes unindexed (below): giving them their
    // index back first would sort every item twice for nothing.
    // So does a deep stack: each scene's index runs a timer of its own, and
    // tens of thousands of them make every later event pass quadratic. Only
    // the shown layer needs repainting then.
    const bool deepStack = layerScenes.size() > kIndexedLayerLimit;
    const bool staysUnindexed = itemsById.size() > 9999 || deepStack;
    const QGraphicsScene* shown = layerScenes.value(qBound(0, currentLayer, qMax(0, layerScenes.size() - 1)));
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (!scene)
            continue;
        polishPendingItems(scene);
        if (staysUnindexed)
            scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        else if (savedIndexMethod >= 0)
            scene->setItemIndexMethod(QGraphicsScene::ItemIndexMethod(savedIndexMethod));
        if (!deepStack || scene == shown)
            scene->invalidate();
    }
    if (layoutGraphicsView) {
        layoutGraphicsView->setUpdatesEnabled(savedUpdatesEnabled);
        layoutGraphicsView->viewport()->update();
    }
    if (outputPausedByBatch) {
        resumeOutput(true);
        outputPausedByBatch = false;
    }
    rebuildOccupancy();
    if (itemsById.size() > 9999)
        disableSceneIndexing();
    updateCellPainting();
}

void MapLayout::disableSceneIndexing()
{
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (scene)
            scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    }
    savedIndexMethod = -1;
    updateCellPainting();
}

void MapLayout::updateCellPainting()
{
    const bool large = itemsById.size() > 9999;
    for (QGraphicsScene* scene : qAsConst(layerScenes))
        CellLayerPainter::setEnabled(scene, large);
}

void MapLayout::beginSceneBatch()
{
    sceneBatchActive = true;
    if (layoutGraphicsView) {
        savedSceneUpdatesEnabled = layoutGraphicsView->updatesEnabled();
        layoutGraphicsView->setUpdatesEnabled(false);
    }
    if (!layerScenes.isEmpty() && layerScenes.first())
        savedSceneIndexMethod = int(layerScenes.first()->itemIndexMethod());
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (!scene)
            continue;
        scene->blockSignals(true);
        scene->clearSelection();
        scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    }
}

void MapLayout::endSceneBatch()
{
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (!scene)
            continue;
        if (savedSceneIndexMethod >= 0)
            scene->setItemIndexMethod(QGraphicsScene::ItemIndexMethod(savedSceneIndexMethod));
        scene->blockSignals(false);
    }
    updateCellPainting();
    if (layoutGraphicsView) {
        layoutGraphicsView->setUpdatesEnabled(savedSceneUpdatesEnabled);
        if (savedSceneUpdatesEnabled)
            layoutGraphicsView->viewport()->update();
    }
    sceneBatchActive = false;
}
