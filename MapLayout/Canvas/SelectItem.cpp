#include "SelectItem.h"

#include <QPainter>
#include <QPen>

SelectItem::SelectItem(QGraphicsItem* parent)
    : QGraphicsItem(parent)
{
}

void SelectItem::setSelectMode(int mode)
{
    // The new colour shows with the next repaint.
    m_mode = mode;
}

void SelectItem::setPath(const QPainterPath& path)
{
    prepareGeometryChange();
    m_path = path;
    update();
}

QColor SelectItem::outlineColour(int mode)
{
    switch (mode) {
    case 0:
        return QColor(Qt::darkYellow);
    case 1:
        return QColor(Qt::red);
    case 2:
        return QColor(Qt::green);
    default:
        return QColor(Qt::black);
    }
}

QRectF SelectItem::boundingRect() const
{
    if (m_path.isEmpty())
        return QRectF(0, 0, 0, 0);
    return m_path.boundingRect().adjusted(-2, -2, 2, 2);
}

void SelectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_path.isEmpty())
        return;
    QPen pen(outlineColour(m_mode));
    pen.setStyle(Qt::DotLine);
    // Two device pixels at every zoom.
    const double sx = painter->worldTransform().m11();
    pen.setWidthF(sx != 0 ? 2.0 / sx : 2.0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}
