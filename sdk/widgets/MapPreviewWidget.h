#pragma once

// The live top view of the map-settings dialog: one rectangle per layer of the
// layer stack that holds the edited effect, the edited layer filled and drawn
// on top. Part of Lumenkit's inside; exported only so that Lumenkit's own
// tests can look at the rectangles.

#include "lumenkit_global.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <QWidget>

#include <functional>

class IEffect;

// One drawn layer. Geometry is in fractions of the map's width and height,
// the map spanning 0 … 1 on both axes.
struct LUMENKIT_EXPORT MapPreviewRect
{
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    QColor fill;
    QColor outline;
    double angle = 0.0;     // rotation about z, degrees
    bool filled = false;
    bool marked = false;    // edge marks; drawn only when filled
    IEffect* layer = nullptr;
};

class LUMENKIT_EXPORT MapPreviewWidget : public QWidget
{
public:
    // Called during a drag with the dragged layer (null: the widget's own
    // rectangle) and the rectangle's left, top, width and height.
    using DragCallback = std::function<void(IEffect*, double, double, double, double)>;

    explicit MapPreviewWidget(QWidget* parent = nullptr);

    // Layer-buffer width and height shown by the cell grid; each at least 1.
    void setMapSize(int columns, int rows);
    int mapColumns() const { return m_columns; }
    int mapRows() const { return m_rows; }

    void setDragCallback(DragCallback callback);

    // The edited layer's rectangle as the last refresh computed it.
    void setOwnRect(double left, double top, double width, double height, double angle);
    QRectF ownRect() const;
    double ownAngle() const { return m_ownAngle; }

    // Replaces the drawn rectangles (later ones lie on top). A running drag
    // follows its layer into the new list, or ends when the layer is gone.
    void setRects(const QVector<MapPreviewRect>& rects);
    const QVector<MapPreviewRect>& rects() const { return m_rects; }

    bool isDragging() const { return m_dragging; }
    int dragIndex() const { return m_dragIndex; }
    IEffect* draggedLayer() const { return m_dragLayer; }

    // Outer area (the map and one map size of margin around it) and the map
    // area in widget pixels, and a rectangle's unrotated place on screen.
    QRectF outerArea() const;
    QRectF mapArea() const;
    QRectF screenRect(double left, double top, double width, double height) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void stopDrag();

    double m_ownLeft = 0.35;
    double m_ownTop = 0.35;
    double m_ownWidth = 0.3;
    double m_ownHeight = 0.3;
    double m_ownAngle = 0.0;
    QVector<MapPreviewRect> m_rects;
    int m_columns = 8;
    int m_rows = 8;
    bool m_dragging = false;
    int m_dragIndex = -1;
    IEffect* m_dragLayer = nullptr;
    QPointF m_grab;
    DragCallback m_dragCallback;
};

// Runs one callable when the preview host reports a change of its stack or
// of its current tab.
class LUMENKIT_EXPORT MapPreviewRefreshRelay : public QObject
{
    Q_OBJECT
public:
    explicit MapPreviewRefreshRelay(QObject* parent = nullptr);
    ~MapPreviewRefreshRelay() override;

    void setCallback(std::function<void()> callback);

public slots:
    void refresh();
    void refreshInt(int);

private:
    std::function<void()> m_callback;
};

namespace lumensdk {

// The first object from widget upwards through its parents that is a widget
// implementing IMapPreviewHost; null when there is none.
LUMENKIT_EXPORT QObject* findPreviewHost(QWidget* widget);

// Rebuilds the preview of the edited effect from its layer stack: the own
// rectangle, the host (remembered in the effect when found) and one
// rectangle per layer, the edited one last.
LUMENKIT_EXPORT void refreshMapPreview(IEffect* effect, MapPreviewWidget* preview);

} // namespace lumensdk
