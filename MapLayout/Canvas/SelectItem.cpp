#include "SelectItem.h"

#include <QPainter>
#include <QPen>

SelectItem::SelectItem(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
}

void SelectItem::setSelectMode(int mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    update();
}

void SelectItem::setPath(const QPainterPath& path)
{
    prepareGeometryChange();
    m_path = path;
    update();
}

QRectF SelectItem::boundingRect() const
{
    return m_path.boundingRect().adjusted(-2, -2, 2, 2);
}

void SelectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_path.isEmpty())
        return;
    QColor color(Qt::darkYellow);
    if (m_mode == 1)
        color = Qt::red;
    else if (m_mode == 2)
        color = Qt::green;
    QPen pen(color);
    pen.setStyle(Qt::DotLine);
    pen.setWidthF(2);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}
