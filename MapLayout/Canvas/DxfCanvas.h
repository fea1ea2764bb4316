#pragma once

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointF>

// The view of the DXF import window: wheel zoom by powers of two (a zoom
// step counter shared by every such view, 20 at start, kept within 0..50),
// left-drag pans, right click resets the transform, Space / Return rotate,
// arrow keys move.
class CustomView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit CustomView(QWidget* parent = nullptr);

    static int& zoomStepCounter();
    static constexpr int kMaxZoomStep = 50;

    bool isPanning() const { return panning; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    bool panning = false;
    QPointF lastPanPoint;
    bool hasPanPoint = false;
};

// Circles and lines whose outline keeps its screen width at any zoom. The
// line item also draws grids.
class CustomQGraphicsEllipseItem : public QGraphicsEllipseItem
{
public:
    explicit CustomQGraphicsEllipseItem(QGraphicsItem* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

class CustomQGraphicsLineItem : public QGraphicsLineItem
{
public:
    explicit CustomQGraphicsLineItem(QGraphicsItem* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// A plain scene (forwards every event to QGraphicsScene).
class CustomScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit CustomScene(QObject* parent = nullptr);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
};

// The DXF window's view; set by that window's constructor.
CustomView*& g_dxfView();
