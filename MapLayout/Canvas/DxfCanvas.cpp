#include "DxfCanvas.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

CustomView*& g_dxfView()
{
    static CustomView* view = nullptr;
    return view;
}

int& CustomView::zoomStepCounter()
{
    static int counter = 20;
    return counter;
}

CustomView::CustomView(QWidget* parent)
    : QGraphicsView(parent)
{
    setRenderHint(QPainter::Antialiasing, true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCursor(Qt::PointingHandCursor);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
}

void CustomView::wheelEvent(QWheelEvent* event)
{
    int& counter = zoomStepCounter();
    const int delta = event->angleDelta().y();
    if (delta > 0 && counter < kMaxZoomStep) {
        ++counter;
        scale(2.0, 2.0);
    } else if (delta <= 0 && counter > 0) {
        --counter;
        scale(0.5, 0.5);
    }
    event->accept();
}

void CustomView::keyPressEvent(QKeyEvent* event)
{
    const ViewportAnchor anchor = transformationAnchor();
    setTransformationAnchor(QGraphicsView::NoAnchor);
    switch (event->key()) {
    case Qt::Key_Space:
        rotate(-10);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        rotate(10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        break;
    case Qt::Key_Left:
        translate(-10, 0);
        break;
    case Qt::Key_Up:
        translate(0, -10);
        break;
    case Qt::Key_Right:
        translate(10, 0);
        break;
    case Qt::Key_Down:
        translate(0, 10);
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        break;
    }
    setTransformationAnchor(anchor);
}

void CustomView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        panning = true;
        hasPanPoint = false;
    } else if (event->button() == Qt::RightButton) {
        // Scale and rotation go back; the zoom step counter stays.
        resetTransform();
    }
    QGraphicsView::mousePressEvent(event);
}

void CustomView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning) {
        const QPointF here = mapToScene(event->pos());
        if (hasPanPoint) {
            const QPointF d = here - lastPanPoint;
            const ViewportAnchor anchor = transformationAnchor();
            setTransformationAnchor(QGraphicsView::NoAnchor);
            translate(d.x(), d.y());
            setTransformationAnchor(anchor);
        }
        lastPanPoint = mapToScene(event->pos());
        hasPanPoint = true;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void CustomView::mouseReleaseEvent(QMouseEvent* event)
{
    panning = false;
    hasPanPoint = false;
    lastPanPoint = QPointF();
    QGraphicsView::mouseReleaseEvent(event);
}

void CustomView::dragEnterEvent(QDragEnterEvent* event)
{
    viewport()->setCursor(Qt::CrossCursor);
    QGraphicsView::dragEnterEvent(event);
}

void CustomView::dragMoveEvent(QDragMoveEvent* event)
{
    viewport()->setCursor(Qt::CrossCursor);
    QGraphicsView::dragMoveEvent(event);
}

void CustomView::dragLeaveEvent(QDragLeaveEvent* event)
{
    viewport()->setCursor(Qt::PointingHandCursor);
    QGraphicsView::dragLeaveEvent(event);
}

namespace {
// The pen with its width divided by the painter's horizontal scale.
QPen screenWidthPen(const QPen& pen, const QPainter* painter)
{
    QPen out = pen;
    const double sx = painter->worldTransform().m11();
    if (sx != 0)
        out.setWidthF(pen.widthF() / qAbs(sx));
    return out;
}
} // namespace

CustomQGraphicsEllipseItem::CustomQGraphicsEllipseItem(QGraphicsItem* parent)
    : QGraphicsEllipseItem(parent)
{
}

void CustomQGraphicsEllipseItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(screenWidthPen(pen(), painter));
    painter->setBrush(brush());
    painter->drawEllipse(rect());
}

CustomQGraphicsLineItem::CustomQGraphicsLineItem(QGraphicsItem* parent)
    : QGraphicsLineItem(parent)
{
}

void CustomQGraphicsLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(screenWidthPen(pen(), painter));
    painter->drawLine(line());
}

CustomScene::CustomScene(QObject* parent)
    : QGraphicsScene(parent)
{
}

void CustomScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mousePressEvent(event);
}

void CustomScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
}

void CustomScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseReleaseEvent(event);
}

void CustomScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    QGraphicsScene::dragEnterEvent(event);
}

void CustomScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    QGraphicsScene::dragMoveEvent(event);
}

void CustomScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    QGraphicsScene::dragLeaveEvent(event);
}

void CustomScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    QGraphicsScene::dropEvent(event);
}
