#include "LayoutItems.h"

#include "LampRecord.h"

#include <QPainterPath>

CustomRectItem::CustomRectItem(QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
{
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemIsSelectable, true);
}

CustomGraphicsItemGroup::CustomGraphicsItemGroup(QGraphicsItem* parent)
    : QGraphicsItemGroup(parent)
{
    // Clicks go to the member cells, not to the group.
    setHandlesChildEvents(false);
}

QPainterPath CustomGraphicsItemGroup::shape() const
{
    return QPainterPath();
}

void CustomGraphicsItemGroup::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
}

bool isFixtureCell(const QGraphicsItem* item)
{
    if (!item)
        return false;
    const QString text = item->data(RoleColorText).toString();
    return text == QLatin1String("RGB") || text == QLatin1String("RGBW") || text == QLatin1String("RBG");
}
