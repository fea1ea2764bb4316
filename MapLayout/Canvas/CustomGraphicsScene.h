#pragma once

#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVector>

class MapLayout;
class SelectItem;
class QGraphicsItem;

// The canvas of one Z layer of the pixel map. Turns mouse gestures into
// selection (click, Shift-click toggle, rubber band), dragging (live below
// 41 items, as an outline above 40), Ctrl-drag copying, single-fixture
// placement (point layout mode) and polyline placement (irregular layout
// mode); Return/Enter ends a polyline, Delete/Backspace deletes the
// selection. The edits themselves are MapLayout operations, so each is one
// undo step there.
class CustomGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    // The layout the scene edits; null means g_mapLayout().
    explicit CustomGraphicsScene(MapLayout* layout = nullptr, QObject* parent = nullptr);
    ~CustomGraphicsScene() override;

    MapLayout* mapLayout() const;
    void setMapLayout(MapLayout* layout) { m_layout = layout; }

    // Deletes fixture cells and groups (a group with its members) as one
    // undo step. Nothing for an empty list.
    void deleteItems(QList<QGraphicsItem*>& items);

    // Irregular layout: true while a polyline is open on this scene.
    bool isDrawingShape() const { return shapeActive; }
    // Ends an open polyline: preview cells gone and their area repainted;
    // the placed fixtures stay.
    void endShape();
    // Scene distance that 6 viewport pixels cover (at least 1; 6 without a view).
    double sceneDragThreshold() const;
    // The cells of a straight line from a to b, both ends included (Bresenham).
    static QVector<QPoint> shapeLine(const QPoint& a, const QPoint& b);
    // Repaint area of one cell: its rectangle grown by 2 on every side.
    static QRectF cellRepaintRect(int x, int y);

    // The more-than-this number of selected items is dragged as an outline.
    static constexpr int kOutlineMoveThreshold = 40;

    // Gesture state (read by tests and by the layout's selection code).
    SelectItem* selectOutline = nullptr;
    QPainterPath outlinePath;
    QRectF rubberRect;
    QPointF rubberPressPos;
    QGraphicsItem* rubberHit = nullptr;
    bool rubberActive = false;
    bool rubberStarted = false;
    bool ctrlArmed = false;
    QGraphicsItem* pressHit = nullptr;
    QPointF movePressPos;
    bool moveArmed = false;
    QRectF selectionBounds;
    QPointF dragPressPos;
    QHash<QGraphicsItem*, QPointF> startPositions;
    bool hasStartPositions = false;
    QList<QGraphicsItem*> copies;
    bool shapeActive = false;
    double shapeStartX = 0, shapeStartY = 0; // cells of the open segment's start
    double shapeEndX = 0, shapeEndY = 0;
    QVector<QPoint> shapePath; // cells of the pending segment

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    bool shiftActive(const QGraphicsSceneMouseEvent* event) const;
    QGraphicsItem* topCellAt(const QPointF& pos) const;
    void raiseSelection();
    void restoreSelectionZ();
    class GraphicsView* layoutView() const;
    QRectF pathRepaintArea(const QVector<QPoint>& path, int from) const;
    void deleteSelection();

    QPointer<MapLayout> m_layout;
    bool m_pressWasSelected = false;      // the pressed cell's selection before the press
    QList<QGraphicsItem*> m_copySources;  // sources paired with `copies`, in order
    int m_copyUndoStep = -1;              // undo step before the copies were made
};
