// Records follow their cells after a layout section has been read: the
// canvas is what the user saw, so a record whose cell moved takes the cell.
#include "LampRecord.h"
#include "MapLayout.h"

#include <QGraphicsRectItem>
#include <QPoint>

namespace {

// The cell a fixture item shows (the cell of its rectangle's centre; items
// stay at position 0 without a transform, so the rectangle is in scene units).
QPoint shownCell(const QGraphicsRectItem* item)
{
    const QPointF centre = item->rect().center() + item->pos();
    return QPoint(cellOfPoint(centre.x()), cellOfPoint(centre.y()));
}

} // namespace

bool MapLayout::recordsMatchItems() const
{
    for (const UniverseBucket& bucket : fixturesByUniverse) {
        for (const LampRecord& record : bucket.placedFixtures) {
            auto* item = qgraphicsitem_cast<QGraphicsRectItem*>(itemsById.value(record.id));
            if (!item || shownCell(item) != QPoint(record.x, record.y))
                return false;
        }
    }
    return true;
}

void MapLayout::resyncRecordsFromItems()
{
    if (itemsById.isEmpty() || fixturesByUniverse.isEmpty())
        return;
    // After a read the items were made from the records: one cheap pass over
    // the records tells, without the items' role table, that nothing moved.
    if (itemsById.size() > 9999 && recordsMatchItems()) {
        disableSceneIndexing();
        return;
    }
    bool moved = false;
    for (auto it = itemsById.cbegin(); it != itemsById.cend(); ++it) {
        auto* item = qgraphicsitem_cast<QGraphicsRectItem*>(it.value());
        if (!item)
            continue;
        const QPoint cell = shownCell(item);
        const int x = cell.x();
        const int y = cell.y();
        // The usual case after a read: the item is where its record says.
        if (itemRole(item, RoleRX).toInt() == x && itemRole(item, RoleRY).toInt() == y)
            continue;
        const int layer = itemRole(item, RoleZ).toInt();
        const int universe = itemRole(item, RoleUniverse).toInt();
        const int id = itemRole(item, RoleId).toInt();
        setItemCell(item, x, y);
        moved = true;
        if (universe < 0 || universe >= fixturesByUniverse.size())
            continue;
        QVector<LampRecord>& records = fixturesByUniverse[universe].placedFixtures;
        for (LampRecord& record : records) {
            if (record.id != id)
                continue;
            record.x = x;
            record.rx = x;
            record.y = y;
            record.ry = y;
            record.z = layer;
            record.ax = itemRole(item, RoleAX).toDouble();
            record.ay = itemRole(item, RoleAY).toDouble();
            break;
        }
    }
    if (moved)
        rebuildOccupancy();
    if (itemsById.size() > 9999)
        disableSceneIndexing();
}
