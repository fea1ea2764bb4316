// Records follow their cells after a layout section has been read: the
// canvas is what the user saw, so a record whose cell moved takes the cell.
#include "LampRecord.h"
#include "MapLayout.h"

#include <QGraphicsRectItem>

void MapLayout::resyncRecordsFromItems()
{
    if (itemsById.isEmpty() || fixturesByUniverse.isEmpty())
        return;
    bool moved = false;
    for (auto it = itemsById.cbegin(); it != itemsById.cend(); ++it) {
        auto* item = qgraphicsitem_cast<QGraphicsRectItem*>(it.value());
        if (!item)
            continue;
        const QPointF centre = item->sceneBoundingRect().center();
        const int x = cellOfPoint(centre.x());
        const int y = cellOfPoint(centre.y());
        // The usual case after a read: the item is where its record says.
        if (item->data(RoleRX).toInt() == x && item->data(RoleRY).toInt() == y)
            continue;
        const int layer = item->data(RoleZ).toInt();
        const int universe = item->data(RoleUniverse).toInt();
        const int id = item->data(RoleId).toInt();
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
            record.ax = item->data(RoleAX).toDouble();
            record.ay = item->data(RoleAY).toDouble();
            break;
        }
    }
    if (moved)
        rebuildOccupancy();
    if (itemsById.size() > 9999)
        disableSceneIndexing();
}
