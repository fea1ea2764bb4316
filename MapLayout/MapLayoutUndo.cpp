// Undo and redo of layout edits, and the edits that record Delete and Modify
// steps (deleting cells, dropping dragged cells on new cells).
//
// A step is every history entry with one step number; each holds a full copy
// of a fixture record. Add and Delete keep one phase-0 record per fixture;
// Modify keeps the record before (phase 0) and after (phase 1) per fixture,
// recorded in pairs, so the two phases of a step line up by position.

#include "MapLayout.h"

#include "ArtNetDevice.h"
#include "FixtureGroup.h"
#include "LayoutFlags.h"
#include "SortedKeys.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

QGraphicsRectItem* asCell(QGraphicsItem* item)
{
    return item && item->type() == QGraphicsRectItem::Type ? static_cast<QGraphicsRectItem*>(item) : nullptr;
}

bool universeHasBucket(const MapLayout* layout, int universe)
{
    return universe >= 0 && universe < layout->fixturesByUniverse.size();
}

// Removes one list entry per (universe, id) key asked for (sealed), each
// touched list in one pass.
void removeRecordEntries(MapLayout* layout, SortedKeys& wanted)
{
    int lastUniverse = -1;
    for (quint64 key : wanted.keys()) {
        const int universe = SortedKeys::universeOf(key);
        if (universe == lastUniverse)
            continue;
        lastUniverse = universe;
        QVector<LampRecord>& list = layout->fixturesByUniverse[universe].placedFixtures;
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const LampRecord& r) { return wanted.take(SortedKeys::universeId(universe, r.id)); }),
            list.end());
    }
}

// Drops every occupancy entry of the given fixture IDs.
template <typename Ids>
void dropOccupancy(MapLayout* layout, const Ids& ids)
{
    for (int id : ids)
        layout->occupancy.removeFixture(id);
}

// Takes a cell out of the group item that lists it; an emptied group item
// goes, otherwise the group item takes its new first member's roles.
void leaveGroupItem(MapLayout* layout, QGraphicsItem* cell)
{
    if (!layout->groupItems)
        return;
    const int groupId = itemRole(cell, RoleGroupId).toInt();
    CustomGraphicsItemGroup* group = layout->groupItems->value(groupId, nullptr);
    if (!group || !group->members.contains(cell))
        return;
    layout->removeGroupMember(group, cell);
    if (group->members.isEmpty()) {
        layout->groupItems->remove(groupId);
        if (group->scene())
            group->scene()->removeItem(group);
        delete group;
    } else {
        layout->syncGroupItemRoles(group->members.first());
    }
}

// Re-creates fixtures from phase-0 records (undo of Delete, redo of Add).
void recreateRecords(MapLayout* layout, const QVector<LampRecord>& records)
{
    // Each record reclaims its cell: the entries of its ID go, then its cell
    // is entered unless another fixture holds it. With distinct IDs in the
    // step the entries to drop are the ones held before the step, so they
    // all go first, and a cell one record's ID held is free for another.
    QSet<int> reclaimedIds;
    bool distinctIds = true;
    for (const LampRecord& r : records) {
        if (r.universe < 0 || r.universe > kMaxUniverse)
            continue;
        if (reclaimedIds.contains(r.id)) {
            distinctIds = false;
            break;
        }
        reclaimedIds.insert(r.id);
    }
    if (distinctIds)
        dropOccupancy(layout, reclaimedIds);

    ++layout->groupApplyDeferDepth;
    for (const LampRecord& r : records) {
        auto* cell = new CustomRectItem();
        setItemRole(cell, RoleColorText, r.colorType == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB"));
        setItemRole(cell, RoleId, r.id);
        setItemRole(cell, RoleAX, r.ax);
        setItemRole(cell, RoleAY, r.ay);
        setItemRole(cell, RoleZ, r.z);
        setItemRole(cell, RoleRX, int(r.rx));
        setItemRole(cell, RoleRY, int(r.ry));
        setItemRole(cell, RoleChannel, r.channel);
        setItemRole(cell, RoleUniverse, r.universe);
        setItemRole(cell, RoleX, r.x);
        setItemRole(cell, RoleY, r.y);
        setItemRole(cell, RoleColorType, r.colorType);
        setItemRole(cell, RoleGroupSerial, r.groupSerial);
        // The record's names and groups go back on the cell too, so that a
        // later edit of the cell does not lose them.
        setItemRole(cell, RoleDisplayName, r.displayName);
        setItemRole(cell, RoleGroupIds, QVariant::fromValue(r.groupIds));
        setItemRole(cell, RoleGroupName, r.groupName);
        setItemRole(cell, RoleRotation, 0);
        for (auto it = r.groupColors.cbegin(); it != r.groupColors.cend(); ++it)
            cell->setGroupColor(it.key(), it.value());
        for (int id : r.groupIds) {
            if (id > 0)
                layout->pendingGroupApply.insert(id);
        }
        layout->setItemCell(cell, r.x, r.y);
        cell->setPen(QPen(layout->cellColor));
        cell->setBrush(QBrush(layout->cellColor, Qt::SolidPattern));
        cell->setZValue(1);

        if (r.kind == LampGroupMember) {
            setItemRole(cell, RoleKind, int(LampGroupMember));
            setItemRole(cell, RoleGroupId, r.groupId);
            layout->attachToGroup(cell, r.groupId, true);
            // The group's colour, level and membership reach the cell and
            // its record when the step is done.
            if (r.groupId > 0)
                layout->pendingGroupApply.insert(r.groupId);
        } else {
            setItemRole(cell, RoleKind, r.kind == LampPatchGroup ? int(LampPatchGroup) : int(LampPlain));
            setItemRole(cell, RoleGroupId, 0);
        }

        if (r.universe >= 0 && r.universe <= kMaxUniverse) {
            layout->fixturesByUniverse[r.universe].placedFixtures.append(r);
            if (distinctIds)
                layout->addOccupancy(r);
            else
                layout->reclaimOccupancy(r);
        }
        if (r.z >= 1 && r.z <= layout->layerScenes.size()) {
            layout->moveItemToLayerScene(cell);
        } else {
            // No layer to show it on: off the canvas, a fixture all the same.
            leaveGroupItem(layout, cell);
            ++layout->offCanvasCells;
        }
        layout->itemsById.insert(r.id, cell);
    }
    --layout->groupApplyDeferDepth;
}

// Removes fixtures named by phase-0 records (undo of Add, redo of Delete).
void removeRecords(MapLayout* layout, QVector<LampRecord> records)
{
    layout->removeGroupedRecords(records);
    // The IDs each touched universe lists, gathered once per universe.
    std::vector<char> gathered(size_t(layout->fixturesByUniverse.size()), 0);
    SortedKeys listed;
    for (const LampRecord& r : qAsConst(records)) {
        if (!universeHasBucket(layout, r.universe) || gathered[size_t(r.universe)])
            continue;
        gathered[size_t(r.universe)] = 1;
        for (const LampRecord& e : layout->fixturesByUniverse.at(r.universe).placedFixtures)
            listed.add(SortedKeys::universeId(r.universe, e.id));
    }
    listed.seal();
    SortedKeys found;
    found.reserve(size_t(records.size()));
    std::vector<int> ids;
    ids.reserve(size_t(records.size()));
    QVector<QGraphicsItem*> cells;
    cells.reserve(records.size());
    for (const LampRecord& r : qAsConst(records)) {
        if (!universeHasBucket(layout, r.universe) || !listed.contains(SortedKeys::universeId(r.universe, r.id)))
            continue;
        found.add(SortedKeys::universeId(r.universe, r.id));
        ids.push_back(r.id);
        QGraphicsItem* cell = layout->itemsById.value(r.id, nullptr);
        layout->itemsById.remove(r.id);
        if (cell)
            cells.append(cell);
    }
    layout->leaveGroupItems(cells);
    layout->deleteCellItems(cells);
    found.seal();
    removeRecordEntries(layout, found);
    dropOccupancy(layout, ids);
}

// Puts fixtures back to the given records (Modify). `current` are the
// records of the other phase of the same step, which describe the fixtures
// as they are now; with one per target, each fixture goes back as a whole
// (ID, layer, address, name and cell), else only its cell and list entry.
void restoreRecords(MapLayout* layout, const QVector<LampRecord>& targets, const QVector<LampRecord>& current)
{
    // The records the fixtures have now, looked up in one walk over the lists
    // when that gives what a lookup per fixture would: distinct IDs that the
    // step does not change (moves). Otherwise each lookup sees the edits of
    // the fixtures before it.
    const bool paired = current.size() == targets.size();
    QVector<int> wanted;
    wanted.reserve(targets.size());
    bool idsKept = true;
    for (int i = 0; i < targets.size(); ++i) {
        wanted.append(paired ? current.at(i).id : targets.at(i).id);
        idsKept = idsKept && (!paired || current.at(i).id == targets.at(i).id);
    }
    std::vector<int> sortedIds(wanted.cbegin(), wanted.cend());
    std::sort(sortedIds.begin(), sortedIds.end());
    const bool oneLookup = idsKept && std::adjacent_find(sortedIds.begin(), sortedIds.end()) == sortedIds.end();
    QHash<int, LampRecord> listedNow;
    if (oneLookup)
        listedNow = layout->firstRecordsById(wanted);
    auto listedRecord = [&](int id, LampRecord* out) {
        if (!oneLookup)
            return layout->findRecordById(id, out);
        const auto it = listedNow.constFind(id);
        if (it == listedNow.constEnd())
            return false;
        *out = it.value();
        return true;
    };
    if (paired) {
        for (int i = 0; i < targets.size(); ++i) {
            const LampRecord& now = current.at(i);
            const LampRecord& to = targets.at(i);
            QGraphicsItem* cell = layout->itemsById.value(now.id, nullptr);
            if (!cell)
                continue;
            LampRecord listed = now;
            if (!listedRecord(now.id, &listed))
                continue;
            layout->applyEditedRecord(cell, listed, to, now.id, now.id != to.id);
            setItemRole(cell, RoleColorType, to.colorType);
            setItemRole(cell, RoleColorText, to.colorType == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB"));
        }
        return;
    }
    for (const LampRecord& r : targets) {
        QGraphicsItem* cell = layout->itemsById.value(r.id, nullptr);
        if (!cell)
            continue;
        LampRecord listed;
        if (listedRecord(r.id, &listed)) {
            removeOccupancyOfFixture(layout->occupancy, r.id);
            layout->occupancy.insert(occupancyKey(r.x, r.y, r.z), r.id);
        }
        layout->setItemCell(asCell(cell), r.x, r.y);
        if (universeHasBucket(layout, r.universe)) {
            QVector<LampRecord>& list = layout->fixturesByUniverse[r.universe].placedFixtures;
            for (LampRecord& e : list) {
                if (e.id == r.id) {
                    e = r;
                    break;
                }
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// History
// ---------------------------------------------------------------------------

bool MapLayout::undoRecordsOf(int step, QVector<LampRecord>& out, int* operation, int phase) const
{
    out.clear();
    if (operation)
        *operation = 0;
    // Counted first: growing a vector of records copies every record.
    int count = 0;
    for (const UndoEntry& e : undoHistory)
        count += e.step == step && e.phase == phase ? 1 : 0;
    out.reserve(count);
    for (const UndoEntry& e : undoHistory) {
        if (e.step != step || e.phase != phase)
            continue;
        out.append(e.record);
        if (operation)
            *operation = e.operation;
    }
    return !out.isEmpty();
}

void MapLayout::removeGroupedRecords(QVector<LampRecord>& records)
{
    SortedKeys grouped;
    std::vector<int> ids;
    QVector<QGraphicsItem*> cells;
    QHash<QGraphicsItem*, int> recordGroups;
    for (const LampRecord& r : qAsConst(records)) {
        if (r.kind != LampGroupMember)
            continue;
        if (universeHasBucket(this, r.universe))
            grouped.add(SortedKeys::universeId(r.universe, r.id));
        ids.push_back(r.id);
        if (QGraphicsItem* cell = itemsById.value(r.id, nullptr)) {
            cells.append(cell);
            // The record's group item is left too, should the cell's role name another.
            if (r.groupId > 0)
                recordGroups.insert(cell, r.groupId);
        }
        itemsById.remove(r.id);
    }
    if (ids.empty())
        return;
    records.erase(std::remove_if(records.begin(), records.end(),
                      [](const LampRecord& r) { return r.kind == LampGroupMember; }),
        records.end());
    leaveGroupItems(cells, &recordGroups);
    deleteCellItems(cells);
    grouped.seal();
    removeRecordEntries(this, grouped);
    dropOccupancy(this, ids);
}

void MapLayout::reclaimOccupancy(const LampRecord& record)
{
    removeOccupancyOfFixture(occupancy, record.id);
    addOccupancy(record);
}

bool MapLayout::applyEditedRecord(QGraphicsItem* cell, const LampRecord& before, const LampRecord& after, int oldId,
    bool idChanged)
{
    if (!cell || fixturesByUniverse.isEmpty())
        return false;
    if (universeHasBucket(this, before.universe)) {
        QVector<LampRecord>& list = fixturesByUniverse[before.universe].placedFixtures;
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).id == oldId) {
                list.remove(i);
                break;
            }
        }
    }
    if (universeHasBucket(this, after.universe))
        fixturesByUniverse[after.universe].placedFixtures.append(after);

    if (idChanged && itemsById.value(oldId, nullptr) == cell)
        itemsById.remove(oldId);
    itemsById.insert(after.id, cell);

    setItemRole(cell, RoleId, after.id);
    setItemRole(cell, RoleZ, after.z);
    setItemRole(cell, RoleRX, int(after.rx));
    setItemRole(cell, RoleRY, int(after.ry));
    setItemRole(cell, RoleChannel, after.channel);
    setItemRole(cell, RoleUniverse, after.universe);
    setItemRole(cell, RoleX, after.x);
    setItemRole(cell, RoleY, after.y);
    setItemRole(cell, RoleDisplayName, after.displayName);
    setItemCell(asCell(cell), after.x, after.y);
    moveItemToLayerScene(cell);

    if (idChanged) {
        removeOccupancyOfFixture(occupancy, before.id);
        reclaimOccupancy(after);
    } else {
        removeOccupancyOfFixture(occupancy, oldId);
        occupancy.insert(occupancyKey(after.x, after.y, after.z), oldId);
    }
    syncGroupItemRoles(cell);
    return true;
}

void MapLayout::on_pushButton_Revocation_clicked()
{
    if (undoStep <= undoFloor) {
        setUndoEnabled(false);
        return;
    }
    --undoStep;
    if (replacedMatrices.contains(undoStep)) {
        setRedoEnabled(true);
        if (undoStep <= undoFloor)
            setUndoEnabled(false);
        applyReplaceStep(undoStep, true);
        finishUndoRedo();
        return;
    }
    QVector<LampRecord> records;
    int operation = 0;
    const bool hasRecords = undoRecordsOf(undoStep, records, &operation, 0);
    const auto cleared = clearedStates.constFind(undoStep);
    const bool clearedAll = cleared != clearedStates.constEnd();
    if (!hasRecords && !clearedAll)
        return; // an empty step is consumed
    setRedoEnabled(true);
    if (undoStep <= undoFloor)
        setUndoEnabled(false);

    // The groups first: the fixtures coming back take their levels.
    if (clearedAll)
        restoreGroupSide(cleared.value());
    const QMap<int, int> levels = removedGroupLevels.value(undoStep);
    for (auto it = levels.cbegin(); it != levels.cend(); ++it)
        liveLevels.insert(it.key(), it.value());
    switch (operation) {
    case UndoDelete:
        recreateRecords(this, records);
        break;
    case UndoModify: {
        QVector<LampRecord> current;
        undoRecordsOf(undoStep, current, nullptr, 1);
        restoreRecords(this, records, current);
        break;
    }
    case UndoAdd:
        removeRecords(this, records);
        break;
    default:
        break;
    }
    finishUndoRedo();
    if (clearedAll)
        emit groupControlStateChanged();
}

void MapLayout::on_pushButton_Recover_clicked()
{
    int top = 0;
    for (const UndoEntry& e : qAsConst(undoHistory))
        top = qMax(top, e.step);
    // A Delete All of a layout without fixtures is a step with no records.
    for (auto it = clearedStates.cbegin(); it != clearedStates.cend(); ++it)
        top = qMax(top, it.key());
    if ((undoHistory.isEmpty() && clearedStates.isEmpty()) || top < undoStep || undoStep < 0) {
        setRedoEnabled(false);
        return;
    }
    const int s = undoStep;
    ++undoStep;
    if (replacedMatrices.contains(s)) {
        if (top < undoStep)
            setRedoEnabled(false);
        setUndoEnabled(true);
        applyReplaceStep(s, false);
        finishUndoRedo();
        return;
    }
    QVector<LampRecord> records;
    int operation = 0;
    const bool hasRecords = undoRecordsOf(s, records, &operation, 0);
    const bool clearedAll = clearedStates.contains(s);
    if (!hasRecords && !clearedAll)
        return;
    if (top < undoStep)
        setRedoEnabled(false);
    setUndoEnabled(true);

    switch (operation) {
    case UndoDelete:
        removeRecords(this, records);
        break;
    case UndoModify: {
        QVector<LampRecord> after;
        if (undoRecordsOf(s, after, nullptr, 1))
            restoreRecords(this, after, records);
        break;
    }
    case UndoAdd:
        recreateRecords(this, records);
        break;
    default:
        break;
    }
    if (clearedAll)
        clearAfterRemovingAll();
    finishUndoRedo();
    if (clearedAll)
        emit groupControlStateChanged();
}

MapLayout::GroupSideState MapLayout::groupSideState() const
{
    GroupSideState state;
    state.groups = fixtureGroups;
    state.liveLevels = liveLevels;
    state.presets = groupPresets;
    state.selectedSlot = selectedSlot;
    state.nextFixtureId = nextFixtureId;
    state.nextGroupId = currentGroupId;
    state.nextChannel = shownNextChannel;
    state.nextUniverse = shownNextUniverse;
    return state;
}

void MapLayout::restoreGroupSide(const GroupSideState& state)
{
    fixtureGroups = state.groups;
    liveLevels = state.liveLevels;
    groupPresets = state.presets;
    selectedSlot = state.selectedSlot;
    nextFixtureId = state.nextFixtureId;
    currentGroupId = state.nextGroupId;
    showNextAddress(state.nextChannel, state.nextUniverse);
    if (placementStartAddressSink)
        placementStartAddressSink(state.nextChannel, state.nextUniverse);
}

void MapLayout::clearAfterRemovingAll()
{
    // What Delete All leaves besides the missing fixtures.
    if (groupItems) {
        const QList<int> ids = groupItems->keys();
        for (int id : ids)
            dissolveGroupItem(id);
    }
    fixtureGroups.clear();
    liveLevels.clear();
    groupPresets.clear();
    pendingGroupApply.clear();
    selectedSlot = 1;
    nextFixtureId = 1;
    currentGroupId = 1;
    showNextAddress(1, 1);
    if (placementStartAddressSink)
        placementStartAddressSink(1, 1);
}

void MapLayout::applyReplaceStep(int step, bool toBefore)
{
    QVector<LampRecord> before;
    QVector<LampRecord> after;
    undoRecordsOf(step, before, nullptr, 0);
    undoRecordsOf(step, after, nullptr, 1);
    const ReplacedMatrix m = replacedMatrices.value(step);
    const int* size = toBefore ? m.before : m.after;
    removeRecords(this, toBefore ? after : before);
    restoreGroupSide(toBefore ? m.groupsBefore : m.groupsAfter);
    ColorCount = size[3];
    LengthX = size[0];
    WidthY = size[1];
    HeightZ = size[2];
    ResizeMatrix(size[0], size[1], size[2]);
    recreateRecords(this, toBefore ? before : after);
    refreshGroups();
    RefreshNextAddress();
}

void MapLayout::finishUndoRedo()
{
    flushPendingGroupApply();
    if (layoutGraphicsView)
        layoutGraphicsView->viewport()->update();
    rebuildPatchTable(true);
    emit layoutModified();
}

void MapLayout::scheduleDeferredRebuild()
{
    rebuildPending = true;
    QMetaObject::invokeMethod(this, "finishDeferredRebuild", Qt::QueuedConnection, Q_ARG(int, LengthX),
        Q_ARG(int, WidthY), Q_ARG(int, HeightZ));
}

void MapLayout::finishDeferredRebuild(int x, int y, int z)
{
    rebuildPending = false;
    rebuildPatchTable(false);
    emitMatrixSizeIfIdle(x, y, z);
    emit layoutModified();
}

// ---------------------------------------------------------------------------
// Edits that record Delete and Modify steps
// ---------------------------------------------------------------------------

void MapLayout::deleteFixtureItems(QList<QGraphicsItem*>& items)
{
    if (items.isEmpty())
        return;
    suspendLayoutRendering();
    if (++sceneBatchDepth == 1)
        beginSceneBatch();
    const bool pausedHere = !outputDeviceRoot()->pauseFlag().exchange(true);
    const bool wasClearing = g_layoutClearing().exchange(true);

    openUndoStep();
    const QMap<int, int> levelsBefore = liveGroupLevels();

    // A group goes with its members.
    std::vector<QGraphicsItem*> listed;
    listed.reserve(size_t(items.size()));
    for (QGraphicsItem* item : qAsConst(items)) {
        auto* group = dynamic_cast<CustomGraphicsItemGroup*>(item);
        if (!group) {
            listed.push_back(item);
            continue;
        }
        listed.insert(listed.end(), group->members.cbegin(), group->members.cend());
        const int groupId = groupItems ? groupItems->key(group, 0) : 0;
        if (groupId > 0) {
            dissolveGroupItem(groupId);
        } else {
            if (group->scene())
                group->scene()->removeItem(group);
            delete group;
        }
    }
    items.clear();
    const std::vector<QGraphicsItem*> cells = distinctInOrder(listed);

    // Every record of each ID in its universe goes, each touched list
    // filtered in one pass.
    SortedKeys leaving;
    leaving.reserve(cells.size());
    std::vector<int> ids;
    ids.reserve(cells.size());
    QVector<QGraphicsItem*> going;
    going.reserve(int(cells.size()));
    undoHistory.reserve(undoHistory.size() + int(cells.size()));
    for (QGraphicsItem* cell : cells) {
        if (!isFixtureCell(cell))
            continue;
        const LampRecord record = recordFromItem(cell);
        pushUndoRecord(record, undoStep, UndoDelete, 0);
        ids.push_back(record.id);
        if (universeHasBucket(this, record.universe))
            leaving.add(SortedKeys::universeId(record.universe, record.id));
        if (itemsById.value(record.id, nullptr) == cell)
            itemsById.remove(record.id);
        going.append(cell);
    }
    leaveGroupItems(going);
    deleteCellItems(going);
    leaving.seal();
    int lastUniverse = -1;
    for (quint64 key : leaving.keys()) {
        const int universe = SortedKeys::universeOf(key);
        if (universe == lastUniverse)
            continue;
        lastUniverse = universe;
        QVector<LampRecord>& list = fixturesByUniverse[universe].placedFixtures;
        list.erase(std::remove_if(list.begin(), list.end(),
                       [&](const LampRecord& r) { return leaving.contains(SortedKeys::universeId(universe, r.id)); }),
            list.end());
    }
    dropOccupancy(this, ids);

    QMap<int, int> removedLevels;
    for (auto it = levelsBefore.cbegin(); it != levelsBefore.cend(); ++it) {
        if (!groupItems || !groupItems->contains(it.key()))
            removedLevels.insert(it.key(), it.value());
    }
    if (!removedLevels.isEmpty())
        removedGroupLevels.insert(undoStep, removedLevels);
    ++undoStep;
    flushPendingGroupApply();
    rebuildPatchTable(true);
    RefreshNextAddress();
    emit layoutModified();

    resumeLayoutRendering();
    g_layoutClearing() = wasClearing;
    if (pausedHere)
        outputDeviceRoot()->pauseFlag() = false;
    if (--sceneBatchDepth == 0)
        endSceneBatch();
}

bool MapLayout::isDisplaced(const QGraphicsItem* item) const
{
    if (!item)
        return false;
    if (std::fabs(item->pos().x()) > 1e-12 || std::fabs(item->pos().y()) > 1e-12)
        return true;
    if (item->type() != QGraphicsRectItem::Type)
        return false;
    const int rx = itemRole(item, RoleRX).toInt();
    const int ry = itemRole(item, RoleRY).toInt();
    if (rx <= 0 || ry <= 0)
        return false;
    const QPointF centre = item->mapToScene(item->boundingRect().center());
    const QPointF cellCentre = cellRect(rx, ry, cellSize).center();
    return std::fabs(centre.x() - cellCentre.x()) > 0.5 || std::fabs(centre.y() - cellCentre.y()) > 0.5;
}

void MapLayout::snapToCell(QGraphicsItem* item)
{
    QGraphicsRectItem* cell = asCell(item);
    if (!cell)
        return;
    const int rx = itemRole(item, RoleRX).toInt();
    const int ry = itemRole(item, RoleRY).toInt();
    if (rx > 0 && ry > 0)
        setItemCell(cell, rx, ry);
}

bool MapLayout::dropItems(QList<QGraphicsItem*>& items, const QPointF* dropPoint, const QPoint* cellOffset)
{
    // Group items stand for their members; each cell once, in first order.
    std::vector<QGraphicsItem*> listed;
    listed.reserve(size_t(items.size()));
    for (QGraphicsItem* item : qAsConst(items)) {
        if (auto* group = dynamic_cast<CustomGraphicsItemGroup*>(item)) {
            CustomGraphicsItemGroup* stored =
                groupItems ? groupItems->value(itemRole(group, RoleGroupId).toInt(), nullptr) : nullptr;
            if (stored)
                listed.insert(listed.end(), stored->members.cbegin(), stored->members.cend());
        } else if (item) {
            listed.push_back(item);
        }
    }
    const std::vector<QGraphicsItem*> expanded = distinctInOrder(listed);
    items = QList<QGraphicsItem*>(expanded.cbegin(), expanded.cend());

    struct Move
    {
        QGraphicsItem* item;
        int fromX, fromY, z, toX, toY;
    };
    QVector<Move> moves;
    bool unchanged = true;
    for (QGraphicsItem* item : qAsConst(items)) {
        Move m{item, itemRole(item, RoleRX).toInt(), itemRole(item, RoleRY).toInt(), itemRole(item, RoleZ).toInt(), 0, 0};
        if (cellOffset) {
            m.toX = m.fromX + cellOffset->x();
            m.toY = m.fromY + cellOffset->y();
        } else if (dropPoint && items.size() == 1) {
            m.toX = cellOfPoint(dropPoint->x());
            m.toY = cellOfPoint(dropPoint->y());
        } else {
            m.toX = itemCellX(item);
            m.toY = itemCellY(item);
        }
        if (m.toX != m.fromX || m.toY != m.fromY) {
            unchanged = false;
        } else if (item->type() == QGraphicsRectItem::Type) {
            const QPointF centre = item->mapToScene(item->boundingRect().center());
            const QPointF cellCentre = cellRect(m.fromX, m.fromY, cellSize).center();
            if (std::fabs(centre.x() - cellCentre.x()) > 0.5 || std::fabs(centre.y() - cellCentre.y()) > 0.5)
                unchanged = false;
        }
        moves.append(m);
    }

    for (const Move& m : qAsConst(moves)) {
        if (m.toX < 1 || m.toY < 1) {
            restoreItemCells(items);
            return true;
        }
    }
    if (unchanged) {
        restoreItemCells(items);
        return true;
    }

    if (!overlapAllowed) {
        QSet<int> movedIds;
        for (const Move& m : qAsConst(moves))
            movedIds.insert(itemRole(m.item, RoleId).toInt());
        // Cells held by fixtures that stay: the hash and every indexed cell.
        QSet<quint64> held;
        for (auto it = occupancy.cbegin(); it != occupancy.cend(); ++it) {
            if (!movedIds.contains(it.value()))
                held.insert(it.key());
        }
        for (auto it = itemsById.cbegin(); it != itemsById.cend(); ++it) {
            if (it.value() && !movedIds.contains(it.key()))
                held.insert(occupancyKey(itemRole(it.value(), RoleRX).toInt(), itemRole(it.value(), RoleRY).toInt(),
                    itemRole(it.value(), RoleZ).toInt()));
        }
        QSet<quint64> targets;
        for (const Move& m : qAsConst(moves)) {
            const quint64 key = occupancyKey(m.toX, m.toY, m.z);
            if (targets.contains(key) || held.contains(key)) {
                restoreItemCells(items);
                ShowHint(QCoreApplication::translate("Revudazede", "Position Overlap"));
                return true;
            }
            targets.insert(key);
        }
    }

    openUndoStep();
    int lastId = 0;
    for (const Move& m : qAsConst(moves)) {
        QGraphicsRectItem* cell = asCell(m.item);
        if (!cell || !isFixtureCell(cell))
            continue;
        const int id = itemRole(cell, RoleId).toInt();
        const int serial = itemRole(cell, RoleGroupSerial).toInt();
        const int universe = itemRole(cell, RoleUniverse).toInt();
        LampRecord* record = nullptr;
        if (universeHasBucket(this, universe)) {
            for (LampRecord& r : fixturesByUniverse[universe].placedFixtures) {
                if (r.id == id && r.groupSerial == serial) {
                    record = &r;
                    break;
                }
            }
        }
        if (record) {
            pushUndoRecord(*record, undoStep, UndoModify, 0);
        }
        setItemCell(cell, m.toX, m.toY);
        const auto old = occupancy.constFind(occupancyKey(m.fromX, m.fromY, m.z));
        if (old != occupancy.constEnd() && old.value() == id)
            occupancy.remove(occupancyKey(m.fromX, m.fromY, m.z));
        occupancy.insert(occupancyKey(m.toX, m.toY, m.z), id);
        if (record) {
            record->x = m.toX;
            record->y = m.toY;
            record->rx = m.toX;
            record->ry = m.toY;
            record->ax = itemRole(cell, RoleAX).toDouble();
            record->ay = itemRole(cell, RoleAY).toDouble();
            pushUndoRecord(*record, undoStep, UndoModify, 1);
        }
        lastId = id;
    }
    if (lastId > 0)
        shownFixtureId = lastId;
    ++undoStep;
    rebuildPatchTable(true);
    emit layoutModified();
    return false;
}
