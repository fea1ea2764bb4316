// Fixture groups, live levels, presets and the group-control files.
//
// Membership is kept in four places that every operation here keeps in step:
// the group item's member list, the member cells' roles (12, 13, 16, 17) and
// group colours, the fixture records (kind, groupId, groupName, groupIds,
// groupColors) and fixtureGroups / liveLevels.

#include "MapLayout.h"

#include "AtomicFileWriter.h"
#include "SortedKeys.h"

#include "FixtureGroup.h"
#include "GroupControl.h"
#include "ReadableFile.h"
#include "TopLevel.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVarLengthArray>

#include <algorithm>

namespace {

bool chineseUi()
{
    return !topLevel() || topLevel()->language == 1;
}

// A text for the user wholly in the interface's language.
QString uiText(const char* zh, const char* en)
{
    return chineseUi() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QList<int> itemGroupIds(const QGraphicsItem* item)
{
    const QVariant v = itemRole(item, RoleGroupIds);
    if (!v.isValid())
        return {};
    if (v.canConvert<QList<int>>() && v.userType() == qMetaTypeId<QList<int>>())
        return v.value<QList<int>>();
    QList<int> ids;
    if (v.canConvert<QVariantList>()) {
        for (const QVariant& e : v.toList()) {
            bool ok = false;
            const int id = e.toInt(&ok);
            if (ok)
                ids.append(id);
        }
    }
    return ids;
}

void setItemGroupIds(QGraphicsItem* item, const QList<int>& ids)
{
    setItemRole(item, RoleGroupIds, QVariant::fromValue(ids));
}

// Colour values of a group as the cells and records keep them.
QList<int> groupColorValues(const FixtureGroup& group, int level)
{
    return {group.color.red(), group.color.green(), group.color.blue(), level, level};
}

// Replaces `from` by `to` in a list of group ids, keeping one of each.
bool renumberIds(QList<int>& ids, int from, int to)
{
    if (!ids.contains(from))
        return false;
    ids.removeAll(from);
    if (!ids.contains(to))
        ids.append(to);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Group records
// ---------------------------------------------------------------------------

FixtureGroup MapLayout::group(int id) const
{
    const auto it = fixtureGroups.constFind(id);
    if (it != fixtureGroups.constEnd())
        return it.value();
    FixtureGroup g;
    g.id = id;
    g.name = defaultGroupName(id);
    return g;
}

bool MapLayout::groupIdInUse(int id) const
{
    return (groupItems && groupItems->contains(id)) || fixtureGroups.contains(id);
}

int MapLayout::nextFreeGroupId(int preferred) const
{
    if (preferred > 0 && !groupIdInUse(preferred))
        return preferred;
    int id = qMax(1, currentGroupId);
    while (groupIdInUse(id))
        ++id;
    return id;
}

int MapLayout::clampGroupLevel(int id, int level) const
{
    const FixtureGroup g = group(id);
    if (g.minLevel > g.maxLevel)
        return g.minLevel;
    return qMax(qMin(level, g.maxLevel), g.minLevel);
}

bool MapLayout::defineGroup(int id)
{
    if (id <= 0 || fixtureGroups.contains(id))
        return false;
    FixtureGroup g = group(id);
    const bool hadLive = liveLevels.contains(id);
    if (groupItems) {
        CustomGraphicsItemGroup* item = groupItems->value(id, nullptr);
        if (item && !item->members.isEmpty()) {
            const QGraphicsItem* first = item->members.first();
            const QString name = itemRole(first, RoleGroupName).toString().trimmed();
            if (!name.isEmpty())
                g.name = name;
            if (const auto* cell = dynamic_cast<const CustomRectItem*>(first)) {
                const QList<int> values = cell->groupColor(id);
                if (values.size() > 2) {
                    const bool valid = std::all_of(values.begin(), values.begin() + 3,
                        [](int v) { return v >= 0 && v <= 255; });
                    if (valid)
                        g.color = QColor(values.at(0), values.at(1), values.at(2));
                }
                if (!hadLive && values.size() > 4) {
                    const int level = qMax(values.at(3), values.at(4));
                    liveLevels.insert(id, g.minLevel > g.maxLevel ? g.minLevel : qBound(g.minLevel, level, g.maxLevel));
                }
            }
        }
    }
    fixtureGroups.insert(id, g);
    if (!liveLevels.contains(id))
        liveLevels.insert(id, clampGroupLevel(id, g.defaultLevel));
    return true;
}

void MapLayout::ensureGroup(int id)
{
    if (!defineGroup(id))
        return;
    if (batchDepth > 0 || groupApplyDeferDepth > 0) {
        // Inside a batch (readers, block placement, undo) the members are
        // applied once, for all new groups together, when the batch is done.
        pendingGroupApply.insert(id);
        return;
    }
    applyGroupToFixtures(id);
}

void MapLayout::flushPendingGroupApply()
{
    if (pendingGroupApply.isEmpty())
        return;
    QList<int> ids = pendingGroupApply.values();
    std::sort(ids.begin(), ids.end());
    applyGroupsToFixtures(ids);
    pendingGroupApply.clear();
}

void MapLayout::applyGroupToFixtures(int id)
{
    applyGroupsToFixtures(QList<int>{id});
}

void MapLayout::applyGroupsToFixtures(const QList<int>& requested)
{
    // Levels, names and colours of every group asked for, then one walk over
    // the records for all of them.
    struct Applied
    {
        QString name;
        QList<int> colors;
    };
    QHash<int, Applied> applied;
    for (int id : requested) {
        if (id <= 0 || !fixtureGroups.contains(id) || applied.contains(id))
            continue;
        const FixtureGroup g = group(id);
        const int live = clampGroupLevel(id, liveLevels.value(id, g.defaultLevel));
        liveLevels.insert(id, live);
        const Applied a{g.name, groupColorValues(g, live)};
        applied.insert(id, a);
        pendingGroupApply.remove(id);

        CustomGraphicsItemGroup* item = groupItems ? groupItems->value(id, nullptr) : nullptr;
        if (!item)
            continue;
        setItemRole(item, RoleGroupId, id);
        for (QGraphicsItem* member : qAsConst(item->members)) {
            setItemRole(member, RoleKind, int(LampGroupMember));
            setItemRole(member, RoleGroupId, id);
            setItemRole(member, RoleGroupName, a.name);
            markItemGroup(member, id, true);
            if (auto* cell = dynamic_cast<CustomRectItem*>(member))
                cell->setGroupColor(id, a.colors);
            refreshItem(member);
        }
    }
    if (applied.isEmpty())
        return;

    QVarLengthArray<int, 8> ids;
    for (UniverseBucket& bucket : fixturesByUniverse) {
        const QVector<LampRecord>& list = bucket.placedFixtures;
        for (int i = 0; i < list.size(); ++i) {
            const LampRecord& r = list.at(i);
            if (r.kind != LampGroupMember && r.groupIds.isEmpty())
                continue;
            ids.clear();
            if (r.kind == LampGroupMember)
                ids.append(r.groupId);
            for (int id : r.groupIds)
                ids.append(id);
            for (int id : ids) {
                const auto it = applied.constFind(id);
                if (it == applied.constEnd())
                    continue;
                const LampRecord& c = bucket.placedFixtures.at(i);
                const bool own = c.kind == LampGroupMember && c.groupId == id;
                // Written only where something changes: an unchanged list
                // stays shared with the patch table's copy.
                const bool nameChange = own && c.groupName != it.value().name;
                const bool idChange = !c.groupIds.contains(id);
                const bool colorChange = c.groupColors.value(id) != it.value().colors;
                if (!nameChange && !idChange && !colorChange)
                    continue;
                LampRecord& w = bucket.placedFixtures[i];
                if (nameChange)
                    w.groupName = it.value().name;
                if (idChange)
                    w.groupIds.append(id);
                if (colorChange)
                    w.groupColors.insert(id, it.value().colors);
            }
        }
    }
    if (patchTable)
        refreshPatchLevels();
}

// ---------------------------------------------------------------------------
// Membership
// ---------------------------------------------------------------------------

void MapLayout::markItemGroup(QGraphicsItem* item, int id, bool member)
{
    if (!item || id <= 0)
        return;
    QList<int> ids = itemGroupIds(item);
    if (member) {
        if (ids.contains(id))
            return;
        ids.append(id);
        setItemGroupIds(item, ids);
    } else if (ids.removeAll(id) > 0) {
        setItemGroupIds(item, ids);
    }
}

void MapLayout::attachToGroup(QGraphicsItem* item, int id, bool newCell)
{
    if (!item || id <= 0 || !groupItems)
        return;
    if (CustomGraphicsItemGroup* existing = groupItems->value(id, nullptr)) {
        addItemToGroup(existing, item, newCell);
        return;
    }
    auto* created = new CustomGraphicsItemGroup();
    addItemToGroup(created, item, newCell);
    // Stored before the roles are copied: the copy looks the group up.
    groupItems->insert(id, created);
    syncGroupItemRoles(item);
    ensureGroup(id);
}

void MapLayout::removeGroupMember(CustomGraphicsItemGroup* groupItem, QGraphicsItem* item)
{
    if (!groupItem || !item)
        return;
    if (item->parentItem() == groupItem)
        groupItem->removeFromGroup(item);
    item->setParentItem(nullptr);
    groupItem->members.removeAll(item);
    moveItemToLayerScene(item);
}

void MapLayout::syncGroupItemRoles(QGraphicsItem* member)
{
    if (!member || !groupItems || itemRole(member, RoleKind).toInt() != LampGroupMember)
        return;
    CustomGraphicsItemGroup* item = groupItems->value(itemRole(member, RoleGroupId).toInt(), nullptr);
    if (!item || item->members.isEmpty())
        return;
    const QGraphicsItem* first = item->members.first();
    for (int role = RoleColorText; role <= RoleGroupSerial; ++role)
        setItemRole(item, role, itemRole(first, role));
}

void MapLayout::rebuildGroupItems()
{
    if (!groupItems)
        return;
    QMap<int, QList<QGraphicsItem*>> collected;
    QSet<QGraphicsItem*> seen;
    for (const UniverseBucket& bucket : qAsConst(fixturesByUniverse)) {
        for (const LampRecord& r : bucket.placedFixtures) {
            if (r.kind != LampGroupMember || r.groupId <= 0)
                continue;
            QGraphicsItem* cell = itemsById.value(r.id, nullptr);
            if (!cell || seen.contains(cell))
                continue;
            seen.insert(cell);
            collected[r.groupId].append(cell);
        }
    }
    for (auto it = collected.cbegin(); it != collected.cend(); ++it) {
        const int id = it.key();
        CustomGraphicsItemGroup* item = groupItems->value(id, nullptr);
        if (!item) {
            item = new CustomGraphicsItemGroup();
            groupItems->insert(id, item);
        }
        // Cells already in the group stay where they are in the list.
        const QSet<QGraphicsItem*> members(item->members.cbegin(), item->members.cend());
        QList<QGraphicsItem*> joining;
        for (QGraphicsItem* cell : it.value()) {
            if (!members.contains(cell) || itemRole(cell, RoleGroupId).toInt() != id)
                joining.append(cell);
        }
        // Each leaves the group item its role names, in one pass per group item.
        addItemsToGroup(item, joining);
        for (QGraphicsItem* cell : it.value()) {
            setItemRole(cell, RoleKind, int(LampGroupMember));
            setItemRole(cell, RoleGroupId, id);
            markItemGroup(cell, id, true);
        }
        if (!item->members.isEmpty())
            syncGroupItemRoles(item->members.first());
        ensureGroup(id);
    }
}

// ---------------------------------------------------------------------------
// Live levels
// ---------------------------------------------------------------------------

void MapLayout::normalizeLiveLevels()
{
    if (!groupItems)
        return;
    const QList<int> ids = groupItems->keys();
    for (int id : ids) {
        ensureGroup(id);
        const FixtureGroup g = group(id);
        const int live = liveLevels.contains(id) ? liveLevels.value(id) : clampGroupLevel(id, g.defaultLevel);
        liveLevels.insert(id, clampGroupLevel(id, live));
    }
    for (auto it = liveLevels.begin(); it != liveLevels.end();) {
        if (!groupItems->contains(it.key()))
            it = liveLevels.erase(it);
        else
            ++it;
    }
}

void MapLayout::syncGroupControl()
{
    rebuildGroupItems();
    normalizeLiveLevels();
}

void MapLayout::setGroupLevel(int id, int level, bool emitState, bool emitModified)
{
    if (id <= 0)
        return;
    rebuildGroupItems();
    ensureGroup(id);
    const int clamped = clampGroupLevel(id, level);
    if (liveLevels.value(id, -1) == clamped)
        return;
    liveLevels.insert(id, clamped);
    applyGroupToFixtures(id);
    if (emitState)
        emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

void MapLayout::setGroupLevels(const QMap<int, int>& levels, bool emitState, bool emitModified)
{
    rebuildGroupItems();
    QList<int> changed;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        const int id = it.key();
        if (id <= 0)
            continue;
        ensureGroup(id);
        const int clamped = clampGroupLevel(id, it.value());
        if (liveLevels.value(id, -1) == clamped)
            continue;
        liveLevels.insert(id, clamped);
        changed.append(id);
    }
    if (changed.isEmpty())
        return;
    applyGroupsToFixtures(changed);
    if (emitState)
        emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

QMap<int, int> MapLayout::liveGroupLevels() const
{
    QMap<int, int> levels;
    if (!groupItems)
        return levels;
    for (auto it = groupItems->cbegin(); it != groupItems->cend(); ++it) {
        const int id = it.key();
        levels.insert(id, clampGroupLevel(id, liveLevels.value(id, group(id).defaultLevel)));
    }
    return levels;
}

QMap<int, int> MapLayout::defaultGroupLevels() const
{
    QMap<int, int> levels;
    if (!groupItems)
        return levels;
    for (auto it = groupItems->cbegin(); it != groupItems->cend(); ++it)
        levels.insert(it.key(), clampGroupLevel(it.key(), group(it.key()).defaultLevel));
    return levels;
}

// ---------------------------------------------------------------------------
// Presets and the selected slot
// ---------------------------------------------------------------------------

namespace {
GroupControlPreset clampedPreset(const GroupControlPreset& preset)
{
    GroupControlPreset p = preset;
    p.slot = clampPresetSlot(p.slot);
    p.transitionMs = qMax(0, p.transitionMs);
    for (auto it = p.levels.begin(); it != p.levels.end(); ++it)
        it.value() = clampLevel(it.value());
    return p;
}
} // namespace

GroupControlPreset MapLayout::groupPreset(int slot) const
{
    const int s = clampPresetSlot(slot);
    GroupControlPreset p = groupPresets.value(s);
    p.slot = s;
    return p;
}

void MapLayout::saveGroupPreset(const GroupControlPreset& preset, bool emitModified)
{
    const GroupControlPreset p = clampedPreset(preset);
    groupPresets.insert(p.slot, p);
    selectedSlot = p.slot;
    emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

void MapLayout::clearGroupPreset(int slot, bool emitModified)
{
    const int s = clampPresetSlot(slot);
    if (!groupPresets.contains(s))
        return;
    groupPresets.remove(s);
    emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

int MapLayout::selectedPresetSlot() const
{
    return clampPresetSlot(selectedSlot);
}

void MapLayout::setSelectedPresetSlot(int slot, bool emitState, bool emitModified)
{
    const int s = clampPresetSlot(slot);
    if (s == selectedSlot)
        return;
    selectedSlot = s;
    if (emitState)
        emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

// ---------------------------------------------------------------------------
// The group-control document
// ---------------------------------------------------------------------------

GroupControlDocument MapLayout::groupControlDocument() const
{
    GroupControlDocument doc;
    doc.version = 1;
    doc.selectedSlot = selectedPresetSlot();
    doc.liveLevels = liveGroupLevels();
    doc.presets = groupPresets;
    return doc;
}

void MapLayout::applyGroupControlDocument(const GroupControlDocument& document, bool emitState, bool emitModified)
{
    groupPresets.clear();
    for (const GroupControlPreset& preset : document.presets) {
        const GroupControlPreset p = clampedPreset(preset);
        groupPresets.insert(p.slot, p);
    }
    selectedSlot = clampPresetSlot(document.selectedSlot);
    liveLevels.clear();
    for (auto it = document.liveLevels.cbegin(); it != document.liveLevels.cend(); ++it)
        liveLevels.insert(it.key(), clampLevel(it.value()));
    normalizeLiveLevels();
    applyGroupsToFixtures(liveLevels.keys());
    if (emitState)
        emit groupControlStateChanged();
    if (emitModified)
        emit groupControlModified();
}

QList<GroupControlGroup> MapLayout::groupControlGroups() const
{
    QMap<int, int> recordCounts; // kind-10 records per group id
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& r : bucket.placedFixtures) {
            if (r.kind == LampGroupMember && r.groupId > 0)
                ++recordCounts[r.groupId];
        }
    }
    QSet<int> ids;
    if (groupItems) {
        for (auto it = groupItems->cbegin(); it != groupItems->cend(); ++it)
            ids.insert(it.key());
    }
    for (auto it = recordCounts.cbegin(); it != recordCounts.cend(); ++it)
        ids.insert(it.key());
    for (auto it = fixtureGroups.cbegin(); it != fixtureGroups.cend(); ++it) {
        if (it.key() > 0)
            ids.insert(it.key());
    }
    QList<int> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());

    QList<GroupControlGroup> list;
    for (int id : qAsConst(sorted)) {
        const FixtureGroup g = group(id);
        GroupControlGroup entry;
        entry.groupId = id;
        entry.name = g.name;
        entry.level = clampGroupLevel(id, liveLevels.value(id, g.defaultLevel));
        const CustomGraphicsItemGroup* item = groupItems ? groupItems->value(id, nullptr) : nullptr;
        entry.fixtureCount = item && !item->members.isEmpty() ? item->members.size() : recordCounts.value(id, 0);
        list.append(entry);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Group-control files
// ---------------------------------------------------------------------------

bool MapLayout::exportGroupControl(const QString& path, QString* error)
{
    auto fail = [&](const QString& message, const QString& detail) {
        qWarning().noquote() << "[group-control] export to" << path << "failed:" << message << detail;
        ShowHint(message);
        if (error)
            *error = message;
        return false;
    };
    const QByteArray bytes = QJsonDocument(groupControlDocumentToJson(groupControlDocument())).toJson(QJsonDocument::Indented);
    // What the import would refuse is not written: a file of ours always
    // reads back.
    if (bytes.size() > gctl::kMaxFileBytes) {
        return fail(chineseUi() ? QStringLiteral("组控制数据有 %1 字节，超过组控制文件可容纳的 %2 字节，未导出")
                                      .arg(bytes.size())
                                      .arg(gctl::kMaxFileBytes)
                                : QStringLiteral("The group control data takes %1 bytes, more than a group control file "
                                                 "may hold (%2); it was not exported")
                                      .arg(bytes.size())
                                      .arg(gctl::kMaxFileBytes),
            QString());
    }
    lumensdk::AtomicFileWriter file(path);
    if (!file.open())
        return fail(uiText("无法写入组控制文件", "The group control file cannot be written"), file.errorString());
    // The system's reason goes with the write failure: on a full disk it is
    // what the user has to act on.
    if (!file.write(bytes) || !file.commit())
        return fail(uiText("写入组控制文件失败：%1", "Writing the group control file failed: %1").arg(file.errorString()),
            QString());
    return true;
}

bool MapLayout::importGroupControl(const QString& path, QString* error, bool emitModified, QStringList* notices)
{
    auto fail = [&](const QString& message, const QString& detail) {
        qWarning().noquote() << "[group-control] import of" << path << "failed:" << message << detail;
        if (error)
            *error = message;
        return false;
    };
    const QString invalid = uiText("组控制文件格式无效", "The group control file is not valid");
    QFile file(path);
    // Only a regular file is opened: a FIFO would hold the window for good.
    QString notRegular;
    if (QFileInfo::exists(path) && !lumensdk::isReadableRegularFile(path, -1, &notRegular))
        return fail(uiText("无法打开组控制文件", "The group control file cannot be opened"), notRegular);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(uiText("无法打开组控制文件", "The group control file cannot be opened"), file.errorString());
    if (file.size() > gctl::kMaxFileBytes)
        return fail(invalid, QStringLiteral("(%1 bytes, too large)").arg(file.size()));
    const QByteArray bytes = file.read(gctl::kMaxFileBytes + 1);
    if (bytes.size() > gctl::kMaxFileBytes)
        return fail(invalid, QStringLiteral("(too large)"));

    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return fail(invalid, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                           : QStringLiteral("(not an object)"));

    GroupControlDocument document;
    QString decodeError;
    QStringList skipped; // one line per kind
    int skippedEntries = 0;
    if (!groupControlDocumentFromJson(json.object(), &document, &decodeError, &skipped, &skippedEntries))
        return fail(decodeError.isEmpty() ? invalid : decodeError, QString());

    applyGroupControlDocument(document, true, emitModified);
    if (notices)
        *notices = skipped;
    if (error)
        error->clear();
    if (skippedEntries > 0) {
        ShowHint(chineseUi() ? QStringLiteral("已跳过 %1 个无效条目").arg(skippedEntries)
                             : QStringLiteral("%1 Invalid Entries Skipped").arg(skippedEntries));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Group commands (model side)
// ---------------------------------------------------------------------------

bool MapLayout::createGroupFromItems(const QList<QGraphicsItem*>& selection, int id, const QString& name,
    const QColor& color)
{
    if (!groupItems)
        return false;
    // Targets: selected cells, and every member of a selected group item.
    QList<QGraphicsItem*> targets;
    QSet<int> seenIds;
    auto take = [&](QGraphicsItem* cell) {
        if (!cell || !isFixtureCell(cell))
            return;
        const int fixtureId = itemRole(cell, RoleId).toInt();
        if (seenIds.contains(fixtureId))
            return;
        seenIds.insert(fixtureId);
        targets.append(cell);
    };
    for (QGraphicsItem* item : selection) {
        if (auto* groupItem = dynamic_cast<CustomGraphicsItemGroup*>(item)) {
            if (itemRole(groupItem, RoleKind).toInt() != LampGroupMember)
                continue;
            CustomGraphicsItemGroup* stored = groupItems->value(itemRole(groupItem, RoleGroupId).toInt(), nullptr);
            if (stored) {
                const QList<QGraphicsItem*> members = stored->members;
                for (QGraphicsItem* m : members)
                    take(m);
            }
        } else {
            take(item);
        }
    }
    if (targets.isEmpty()) {
        ShowHint(chineseUi() ? QStringLiteral("请先在画布中选中灯具") : QStringLiteral("Select fixtures on the canvas first"));
        return false;
    }
    const int layer = itemRole(targets.first(), RoleZ).toInt();
    for (const QGraphicsItem* t : qAsConst(targets)) {
        if (itemRole(t, RoleZ).toInt() != layer) {
            ShowHint(chineseUi() ? QStringLiteral("仅支持同一 Z 层创建灯具组") : QStringLiteral("A group takes fixtures of one Z layer only"));
            return false;
        }
    }
    // A defined group without cells still owns its id: its levels and
    // presets would reach the new members.
    if (id <= 0 || groupIdInUse(id)) {
        ShowHint(chineseUi() ? QStringLiteral("灯具组 ID 冲突") : QStringLiteral("Group ID already in use"));
        return false;
    }
    const QString groupName = name.trimmed().isEmpty() ? defaultGroupName(id) : name.trimmed();

    // The targets leave their previous groups.
    QSet<int> oldIds;
    for (const QGraphicsItem* t : qAsConst(targets)) {
        if (itemRole(t, RoleKind).toInt() == LampGroupMember && itemRole(t, RoleGroupId).toInt() > 0)
            oldIds.insert(itemRole(t, RoleGroupId).toInt());
    }
    std::vector<QGraphicsItem*> sortedTargets(targets.cbegin(), targets.cend());
    std::sort(sortedTargets.begin(), sortedTargets.end());
    for (int old : qAsConst(oldIds)) {
        CustomGraphicsItemGroup* oldItem = groupItems->value(old, nullptr);
        if (!oldItem)
            continue;
        // One pass over the old member list, however many targets leave it.
        oldItem->members.erase(std::remove_if(oldItem->members.begin(), oldItem->members.end(),
                                   [&](QGraphicsItem* m) {
                                       return itemRole(m, RoleGroupId).toInt() == old
                                           && std::binary_search(sortedTargets.begin(), sortedTargets.end(), m);
                                   }),
            oldItem->members.end());
        for (QGraphicsItem* t : qAsConst(targets)) {
            if (itemRole(t, RoleGroupId).toInt() != old)
                continue;
            if (t->parentItem() == oldItem)
                oldItem->removeFromGroup(t);
            t->setParentItem(nullptr);
            moveItemToLayerScene(t);
            markItemGroup(t, old, false);
        }
        if (oldItem->members.isEmpty()) {
            groupItems->remove(old);
            if (oldItem->scene())
                oldItem->scene()->removeItem(oldItem);
            delete oldItem;
        } else {
            syncGroupItemRoles(oldItem->members.first());
        }
    }

    auto* created = new CustomGraphicsItemGroup();
    groupItems->insert(id, created);
    QHash<int, int> serialOf; // fixture id -> serial
    addItemsToGroup(created, targets);
    for (int k = 0; k < targets.size(); ++k) {
        QGraphicsItem* t = targets.at(k);
        setItemRole(t, RoleKind, int(LampGroupMember));
        setItemRole(t, RoleGroupId, id);
        setItemRole(t, RoleGroupSerial, k + 1);
        setItemRole(t, RoleGroupName, groupName);
        markItemGroup(t, id, true);
        serialOf.insert(itemRole(t, RoleId).toInt(), k + 1);
    }
    syncGroupItemRoles(created->members.first());

    FixtureGroup g;
    g.id = id;
    g.name = groupName;
    g.color = color.isValid() ? color : defaultGroupColor();
    fixtureGroups.insert(id, g);

    for (UniverseBucket& bucket : fixturesByUniverse) {
        for (LampRecord& r : bucket.placedFixtures) {
            const auto serial = serialOf.constFind(r.id);
            if (serial == serialOf.constEnd())
                continue;
            r.kind = LampGroupMember;
            r.groupId = id;
            r.groupSerial = serial.value();
            r.groupName = groupName;
            for (int old : qAsConst(oldIds)) {
                r.groupIds.removeAll(old);
                r.groupColors.remove(old);
            }
            if (!r.groupIds.contains(id))
                r.groupIds.append(id);
        }
    }
    applyGroupToFixtures(id);

    shownGroupId = 0;
    shownFixtureId = 0;
    sidePanelUniverse = qBound(1, itemRole(targets.first(), RoleUniverse).toInt(), kMaxUniverse);
    if (currentGroupId <= id)
        currentGroupId = id + 1;
    refreshGroups();
    rebuildOccupancy();
    return true;
}

bool MapLayout::applyGroupGeneral(const QString& name, const QColor& color, int newIdRequested)
{
    if (shownGroupId <= 0 || !groupItems || !groupItems->contains(shownGroupId)) {
        ShowHint(chineseUi() ? QStringLiteral("请选择灯具组") : QStringLiteral("Select a group"));
        return false;
    }
    const int oldId = shownGroupId;
    const int newId = newIdRequested > 0 ? newIdRequested : oldId;
    const bool renumber = newId != oldId;
    if (renumber && groupIdInUse(newId)) {
        ShowHint(chineseUi() ? QStringLiteral("灯具组 ID 冲突") : QStringLiteral("Group ID already in use"));
        return false;
    }

    FixtureGroup g = group(oldId);
    g.id = newId;
    g.name = name.trimmed().isEmpty() ? defaultGroupName(newId) : name.trimmed();
    if (color.isValid())
        g.color = color;

    CustomGraphicsItemGroup* item = groupItems->take(oldId);
    if (!item) {
        ShowHint(chineseUi() ? QStringLiteral("灯具组不存在") : QStringLiteral("The group does not exist"));
        return false;
    }
    setItemRole(item, RoleGroupId, newId);
    for (QGraphicsItem* member : qAsConst(item->members)) {
        setItemRole(member, RoleGroupId, newId);
        setItemRole(member, RoleGroupName, g.name);
        if (renumber) {
            // The old id leaves the cell entirely: a later group of that id
            // must not reach these fixtures.
            QList<int> ids = itemGroupIds(member);
            if (renumberIds(ids, oldId, newId))
                setItemGroupIds(member, ids);
            if (auto* cell = dynamic_cast<CustomRectItem*>(member)) {
                const QList<int> values = cell->groupColor(oldId);
                if (!values.isEmpty())
                    cell->setGroupColor(newId, values);
                // CustomRectItem keeps no removal; an entry of a group the
                // cell no longer lists is never read.
            }
        }
    }
    groupItems->insert(newId, item);

    fixtureGroups.remove(oldId);
    fixtureGroups.insert(newId, g);
    if (renumber) {
        // The group keeps its level and its place in the presets.
        if (liveLevels.contains(oldId))
            liveLevels.insert(newId, liveLevels.take(oldId));
        for (GroupControlPreset& preset : groupPresets) {
            if (preset.levels.contains(oldId))
                preset.levels.insert(newId, preset.levels.take(oldId));
        }
    }

    for (UniverseBucket& bucket : fixturesByUniverse) {
        for (LampRecord& r : bucket.placedFixtures) {
            const bool own = r.kind == LampGroupMember && r.groupId == oldId;
            if (own) {
                r.groupId = newId;
                r.groupName = g.name;
            }
            if (renumber && renumberIds(r.groupIds, oldId, newId) && r.groupColors.contains(oldId))
                r.groupColors.insert(newId, r.groupColors.take(oldId));
        }
    }
    applyGroupToFixtures(newId);

    shownGroupId = newId;
    if (newId >= currentGroupId)
        currentGroupId = newId + 1;
    refreshGroups();
    return true;
}

bool MapLayout::applyGroupControl(int defaultValue, int minValue, int maxValue)
{
    if (shownGroupId <= 0) {
        ShowHint(chineseUi() ? QStringLiteral("请选择灯具组") : QStringLiteral("Select a group"));
        return false;
    }
    int lo = clampLevel(minValue);
    int hi = clampLevel(maxValue);
    if (lo >= hi)
        std::swap(lo, hi);
    const int def = qMax(qMin(clampLevel(defaultValue), hi), lo);

    const int id = shownGroupId;
    FixtureGroup g = group(id);
    g.defaultLevel = def;
    g.minLevel = lo;
    g.maxLevel = hi;
    fixtureGroups.insert(id, g);
    liveLevels.insert(id, clampGroupLevel(id, liveLevels.value(id, def)));
    applyGroupToFixtures(id);
    if (groupPanelsRefresh)
        groupPanelsRefresh();
    emit groupControlStateChanged();
    return true;
}

void MapLayout::refreshGroups()
{
    // One pass over the records for all groups, however many there are.
    ++groupApplyDeferDepth;
    rebuildGroupItems();
    if (groupItems) {
        const QList<int> ids = groupItems->keys();
        for (int id : ids)
            defineGroup(id);
        QList<int> all = ids;
        for (int id : qAsConst(pendingGroupApply)) {
            if (!groupItems->contains(id))
                all.append(id);
        }
        pendingGroupApply.clear();
        applyGroupsToFixtures(all);
        normalizeLiveLevels();
        const int top = groupItems->isEmpty() ? 0 : groupItems->lastKey();
        currentGroupId = qMax(currentGroupId, qMax(1, top + 1));
    }
    --groupApplyDeferDepth;
    flushPendingGroupApply();
    if (groupPanelsRefresh)
        groupPanelsRefresh();
    if ((panelMode == 1 && shownFixtureId <= 0) || (panelMode == 2 && shownGroupId <= 0)
        || (panelMode != 1 && panelMode != 2))
        panelMode = 0;
    emit groupControlStateChanged();
}
