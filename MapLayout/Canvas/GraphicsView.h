#pragma once

#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVector>

class MapLayout;

// The zoomable view of the layout window. Wheel zooms by powers of two
// (levels 3..11, scale 0.25..64) about the cursor, Ctrl+wheel scrolls
// vertically and Shift+wheel horizontally; Ctrl+plus/equals and Ctrl+minus
// zoom about the crosshair. Draws three overlays over the scene in viewport
// pixels: the rubber band (green dotted), the drag outline of a large
// selection (orange dashed) and a white crosshair under the cursor. A burst of
// zoom steps repaints once, 50 ms after the last step.
class GraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit GraphicsView(QWidget* parent = nullptr);

    // The layout whose flags the view keeps (shiftHeld, leftButtonDown,
    // zoomLevel); null means g_mapLayout().
    MapLayout* mapLayout() const;
    void setMapLayout(MapLayout* layout) { m_layout = layout; }
    // Rulers repainted when the view zooms or scrolls.
    void setRulers(QWidget* rulerX, QWidget* rulerY);

    // Overlays, in scene coordinates.
    void setRubberBand(const QRectF& sceneRect, bool show);
    void hideRubberBand();
    void setDragOutline(const QRectF& sceneRect, const QPointF& offset, bool show);
    void hideDragOutline();

    // One zoom step in (true) or out about a viewport point; false when the
    // level is already at its limit.
    bool zoomStep(bool in, const QPoint& viewportAnchor);

    QRect rubberBandRect() const { return m_rubberBandRect; }
    bool rubberBandVisible() const { return m_rubberBandVisible; }
    QVector<QRect> dragOutlines() const { return m_dragOutlines; }
    bool dragOutlineVisible() const { return m_dragOutlineVisible; }
    QPoint crosshairPos() const { return m_crosshairPos; }
    bool crosshairVisible() const { return m_crosshairVisible; }
    bool zoomInteractionActive() const { return m_zoomInteraction; }

    // Paints the scene background in the theme's canvas colour (also done
    // at construction and whenever the view is shown).
    void applyCanvasColor();

    static constexpr int kMinZoomLevel = 3;
    static constexpr int kMaxZoomLevel = 11;

public slots:
    void finishZoomInteraction();

signals:
    // The zoom level changed (the window may show it).
    void zoomChanged(int level);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void beginZoomInteraction();
    void moveCrosshair(const QPoint& pos, bool visible);
    void repaintRulers();
    QRect toViewport(const QRectF& sceneRect) const;

    QPointer<MapLayout> m_layout;
    QPointer<QWidget> m_rulerX;
    QPointer<QWidget> m_rulerY;
    QTimer m_zoomTimer;
    bool m_zoomInteraction = false;
    ViewportUpdateMode m_savedUpdateMode = SmartViewportUpdate;
    QPoint m_crosshairPos;
    bool m_crosshairVisible = false;
    QRect m_rubberBandRect = QRect(0, 0, -1, -1);
    bool m_rubberBandVisible = false;
    QVector<QRect> m_dragOutlines;
    QRect m_dragOutlineRect;
    bool m_dragOutlineVisible = false;
};

struct RulerLabels;

// What the two rulers share: the layout they follow and the visible labels.
class LayoutRuler : public QLabel
{
    Q_OBJECT
public:
    explicit LayoutRuler(QWidget* parent = nullptr);
    MapLayout* mapLayout() const;
    void setMapLayout(MapLayout* layout) { m_layout = layout; }

protected:
    // The labels of the visible columns (horizontal) or rows; false when
    // there is nothing to draw.
    bool visibleLabels(Qt::Orientation axis, QGraphicsView** view, RulerLabels* labels) const;

private:
    QPointer<MapLayout> m_layout;
};

// Column ruler above the view: the cell numbers of the visible columns,
// every cell, every second or every fifth depending on the zoom.
class CustomLabelAxialX : public LayoutRuler
{
    Q_OBJECT
public:
    explicit CustomLabelAxialX(QWidget* parent = nullptr);
    // The columns a repaint labels now; step 0 when it draws nothing.
    RulerLabels labelsInView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Row ruler left of the view.
class CustomLabelAxialY : public LayoutRuler
{
    Q_OBJECT
public:
    explicit CustomLabelAxialY(QWidget* parent = nullptr);
    // The rows a repaint labels now; step 0 when it draws nothing.
    RulerLabels labelsInView() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The labels a ruler draws: first visible cell, step, last visible cell.
// Empty (step 0) when nothing is drawn.
struct RulerLabels
{
    int first = 0;
    int last = 0;
    int step = 0;
};
// Labels for a viewport edge range given in scene units, pixels per cell and
// the number of cells of the axis.
RulerLabels rulerLabels(double sceneStart, double sceneEnd, double pixelsPerCell, int cellCount);

// Puts the canvas into a layout: every layer scene (present and future) a
// CustomGraphicsScene editing that layout, the view (and rulers) attached,
// the shown layer's scene in the view. Scenes made before this call are
// replaced, their items moved over.
void installLayoutCanvas(MapLayout* layout, GraphicsView* view, CustomLabelAxialX* rulerX = nullptr,
    CustomLabelAxialY* rulerY = nullptr);
