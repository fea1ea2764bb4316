#include "MapPreviewWidget.h"

#include "IEffect.h"
#include "PluginInterfaces.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(5, 5, 5);
const QColor kThirdsGrid(26, 26, 26);
const QColor kCellGrid(34, 34, 34);
const QColor kMajorGrid(58, 58, 58);
const QColor kCentreCross(76, 76, 76);
const QColor kMapFrame(255, 150, 0);
const QColor kEditedOutline(255, 210, 70);
const QColor kEditedFill(190, 235, 0, 165);
const QColor kOwnFill(190, 235, 0);
const QColor kLeftMark(60, 230, 90);
const QColor kRightMark(255, 70, 70);

// Outline colours of the other layers, by stack index modulo 5.
const QColor kLayerPalette[5] = {
    QColor(255, 80, 80), QColor(255, 170, 70), QColor(220, 220, 80),
    QColor(80, 190, 255), QColor(220, 80, 255),
};

constexpr double kMargin = 12.0;
constexpr double kMinDrawn = 4.0;

// lo … hi without the precondition of std::clamp (hi may lie below lo).
double limit(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

// Widget pixels as the mouse handlers use them: nearest integer, halves up.
QPointF roundedPos(const QMouseEvent* event)
{
    const QPointF p = event->localPos();
    return QPointF(std::floor(p.x() + 0.5), std::floor(p.y() + 0.5));
}

// Size share of a MapSize percentage, 0.02 … 3 (NaN counts as the smallest).
double sizeShare(double percent)
{
    const double s = percent / 100.0;
    if (!(s > 0.02))
        return 0.02;
    return std::min(s, 3.0);
}

struct LayerGeometry
{
    double left;
    double top;
    double width;
    double height;
    double angle;
};

// Where a layer's picture lies on the edited effect's map (buffer X × Y).
LayerGeometry layerGeometry(IEffect* layer, int mapX, int mapY)
{
    double sizeX = 100.0;
    double sizeY = 100.0;
    double angle = 0.0;
    {
        IEffect::SettingsLock lock = layer->lockSettings();
        sizeX = layer->MapSize[0];
        sizeY = layer->MapSize[1];
        angle = layer->MapRotation[2];
    }
    const QVector3D pos = layer->mapPosition();
    LayerGeometry g;
    g.width = sizeShare(sizeX);
    g.height = sizeShare(sizeY);
    g.left = (mapX < 1 ? 0.5 : double(pos.x()) / mapX + 0.5) - g.width / 2.0;
    g.top = (mapY < 1 ? 0.5 : double(pos.y()) / mapY + 0.5) - g.height / 2.0;
    g.angle = angle;
    return g;
}

MapPreviewRect makeRect(const LayerGeometry& g, IEffect* layer)
{
    MapPreviewRect r;
    r.left = g.left;
    r.top = g.top;
    r.width = g.width;
    r.height = g.height;
    r.angle = g.angle;
    r.layer = layer;
    return r;
}

MapPreviewRect editedRect(const LayerGeometry& g, IEffect* layer)
{
    MapPreviewRect r = makeRect(g, layer);
    r.outline = kEditedOutline;
    r.fill = kEditedFill;
    r.filled = true;
    r.marked = true;
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// MapPreviewWidget

MapPreviewWidget::MapPreviewWidget(QWidget* parent)
    : QWidget(parent)
{
}

void MapPreviewWidget::setMapSize(int columns, int rows)
{
    m_columns = std::max(columns, 1);
    m_rows = std::max(rows, 1);
}

void MapPreviewWidget::setDragCallback(DragCallback callback)
{
    m_dragCallback = std::move(callback);
}

void MapPreviewWidget::setOwnRect(double left, double top, double width, double height, double angle)
{
    m_ownLeft = left;
    m_ownTop = top;
    m_ownWidth = width;
    m_ownHeight = height;
    m_ownAngle = angle;
    update();
}

QRectF MapPreviewWidget::ownRect() const
{
    return QRectF(m_ownLeft, m_ownTop, m_ownWidth, m_ownHeight);
}

void MapPreviewWidget::setRects(const QVector<MapPreviewRect>& rects)
{
    m_rects = rects;
    if (m_dragging && m_dragLayer) {
        int found = -1;
        for (int i = 0; i < m_rects.size(); ++i) {
            if (m_rects[i].layer == m_dragLayer) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            stopDrag();
        } else {
            // The next move places the dragged rectangle with the own
            // rectangle's size; a refresh has just set that to the edited
            // layer's, which is wrong while another layer is dragged.
            m_dragIndex = found;
            m_ownWidth = m_rects[found].width;
            m_ownHeight = m_rects[found].height;
        }
    }
    update();
}

void MapPreviewWidget::stopDrag()
{
    m_dragging = false;
    m_dragIndex = -1;
    m_dragLayer = nullptr;
}

QRectF MapPreviewWidget::outerArea() const
{
    return QRectF(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
}

QRectF MapPreviewWidget::mapArea() const
{
    const QRectF o = outerArea();
    return QRectF(kMargin + o.width() / 3.0, kMargin + o.height() / 3.0, o.width() / 3.0, o.height() / 3.0);
}

QRectF MapPreviewWidget::screenRect(double left, double top, double w, double h) const
{
    const QRectF m = mapArea();
    return QRectF(m.x() + m.width() * left, m.y() + m.height() * top, std::max(m.width() * w, kMinDrawn),
                  std::max(m.height() * h, kMinDrawn));
}

void MapPreviewWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), kBackground);

    const QRectF o = outerArea();
    const QRectF m = mapArea();

    p.setPen(QPen(kThirdsGrid, 1));
    for (int i = 0; i <= 3; ++i) {
        const double x = kMargin + i * o.width() / 3.0;
        const double y = kMargin + i * o.height() / 3.0;
        p.drawLine(QPointF(x, o.top()), QPointF(x, o.top() + o.height()));
        p.drawLine(QPointF(o.left(), y), QPointF(o.left() + o.width(), y));
    }

    // Every cell line on small maps; on large ones every second, so the grid
    // does not turn into a solid area.
    p.setPen(QPen(kCellGrid, 1));
    for (int i = 0; i <= m_columns; ++i) {
        if (i == 0 || i == m_columns || m_columns < 49 || i % 2 == 0) {
            const double x = m.x() + i * m.width() / m_columns;
            p.drawLine(QPointF(x, m.top()), QPointF(x, m.top() + m.height()));
        }
    }
    for (int i = 0; i <= m_rows; ++i) {
        if (i == 0 || i == m_rows || m_rows < 49 || i % 2 == 0) {
            const double y = m.y() + i * m.height() / m_rows;
            p.drawLine(QPointF(m.left(), y), QPointF(m.left() + m.width(), y));
        }
    }

    p.setPen(QPen(kMajorGrid, 1));
    const int stepX = m_columns < 20 ? 5 : 10;
    for (int i = 0; i <= m_columns; i += stepX) {
        const double x = m.x() + i * m.width() / m_columns;
        p.drawLine(QPointF(x, m.top()), QPointF(x, m.top() + m.height()));
    }
    const int stepY = m_rows < 20 ? 5 : 10;
    for (int i = 0; i <= m_rows; i += stepY) {
        const double y = m.y() + i * m.height() / m_rows;
        p.drawLine(QPointF(m.left(), y), QPointF(m.left() + m.width(), y));
    }

    p.setPen(QPen(kCentreCross, 1));
    const QPointF c = m.center();
    p.drawLine(QPointF(c.x(), m.top()), QPointF(c.x(), m.top() + m.height()));
    p.drawLine(QPointF(m.left(), c.y()), QPointF(m.left() + m.width(), c.y()));

    p.setPen(QPen(kMapFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m);

    QVector<MapPreviewRect> drawn = m_rects;
    if (drawn.isEmpty()) {
        MapPreviewRect own;
        own.left = m_ownLeft;
        own.top = m_ownTop;
        own.width = m_ownWidth;
        own.height = m_ownHeight;
        own.angle = m_ownAngle;
        own.fill = kOwnFill;
        own.outline = kMapFrame;
        own.filled = true;
        own.marked = true;
        drawn.append(own);
    }

    for (const MapPreviewRect& item : qAsConst(drawn)) {
        const QRectF r = screenRect(item.left, item.top, item.width, item.height);
        if (!r.intersects(o))
            continue;
        p.save();
        p.setClipRect(o);
        p.translate(r.center());
        p.rotate(item.angle);
        const QRectF box(-r.width() / 2.0, -r.height() / 2.0, r.width(), r.height());
        if (item.filled) {
            p.fillRect(box, item.fill);
            if (item.marked) {
                p.setPen(QPen(kLeftMark, 2));
                p.drawLine(box.topLeft(), box.bottomLeft());
                p.setPen(QPen(kRightMark, 2));
                p.drawLine(box.topRight(), box.bottomRight());
            }
        }
        p.setPen(QPen(item.outline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
        p.restore();
    }
}

void MapPreviewWidget::mousePressEvent(QMouseEvent* event)
{
    stopDrag();
    const QPointF pos = roundedPos(event);
    const QRectF o = outerArea();
    auto hits = [&](const QRectF& r) { return r.intersects(o) && r.contains(pos); };

    for (int i = m_rects.size() - 1; i >= 0; --i) {
        const MapPreviewRect& item = m_rects[i];
        const QRectF r = screenRect(item.left, item.top, item.width, item.height);
        if (!hits(r))
            continue;
        m_dragging = true;
        m_dragIndex = i;
        m_dragLayer = item.layer;
        m_ownLeft = item.left;
        m_ownTop = item.top;
        m_ownWidth = item.width;
        m_ownHeight = item.height;
        m_grab = pos - r.topLeft();
        break;
    }
    if (m_rects.isEmpty()) {
        const QRectF r = screenRect(m_ownLeft, m_ownTop, m_ownWidth, m_ownHeight);
        if (hits(r)) {
            m_dragging = true;
            m_grab = pos - r.topLeft();
        }
    }
    QWidget::mousePressEvent(event);
}

void MapPreviewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPointF pos = roundedPos(event);
        const QRectF m = mapArea();
        double left = m_ownLeft;
        double top = m_ownTop;
        if (m.width() > 1.0)
            left = (pos.x() - m_grab.x() - m.x()) / m.width();
        if (m.height() > 1.0)
            top = (pos.y() - m_grab.y() - m.y()) / m.height();
        m_ownLeft = limit(left, -1.0, 2.0 - m_ownWidth);
        m_ownTop = limit(top, -1.0, 2.0 - m_ownHeight);

        int index = m_dragIndex;
        bool lost = false;
        if (m_dragLayer) {
            index = -1;
            for (int i = 0; i < m_rects.size(); ++i) {
                if (m_rects[i].layer == m_dragLayer) {
                    index = i;
                    break;
                }
            }
            lost = index < 0;
        }
        if (lost) {
            stopDrag();
            update();
        } else {
            m_dragIndex = index;
            if (index >= 0 && index < m_rects.size()) {
                m_rects[index].left = m_ownLeft;
                m_rects[index].top = m_ownTop;
            }
            // The callback may refresh (and so replace) the list.
            if (m_dragCallback)
                m_dragCallback(m_dragLayer, m_ownLeft, m_ownTop, m_ownWidth, m_ownHeight);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void MapPreviewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    stopDrag();
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// MapPreviewRefreshRelay

MapPreviewRefreshRelay::MapPreviewRefreshRelay(QObject* parent)
    : QObject(parent)
{
}

MapPreviewRefreshRelay::~MapPreviewRefreshRelay() = default;

void MapPreviewRefreshRelay::setCallback(std::function<void()> callback)
{
    m_callback = std::move(callback);
}

void MapPreviewRefreshRelay::refresh()
{
    if (m_callback)
        m_callback();
}

void MapPreviewRefreshRelay::refreshInt(int)
{
    refresh();
}

// ---------------------------------------------------------------------------
// Refresh step

namespace lumensdk {

QObject* findPreviewHost(QWidget* widget)
{
    for (QObject* o = widget; o; o = o->parent()) {
        if (o->isWidgetType() && dynamic_cast<IMapPreviewHost*>(o))
            return o;
    }
    return nullptr;
}

void refreshMapPreview(IEffect* effect, MapPreviewWidget* preview)
{
    if (!effect || !preview)
        return;

    const QVector3D buffer = effect->layoutMatrix();
    const int mapX = int(buffer.x());
    const int mapY = int(buffer.y());

    const LayerGeometry own = layerGeometry(effect, mapX, mapY);
    preview->setOwnRect(limit(own.left, -1.0, 2.0 - own.width), limit(own.top, -1.0, 2.0 - own.height),
                        own.width, own.height, own.angle);

    IMapPreviewHost* host = nullptr;
    QObject* hostObject = effect->previewHost.data();
    if (!hostObject)
        hostObject = findPreviewHost(effect->TabWidgetUI());
    if (hostObject) {
        host = dynamic_cast<IMapPreviewHost*>(hostObject);
        if (host) {
            effect->previewHost = hostObject;
            effect->previewHostInterface = host;
        }
    }

    QVector<MapPreviewRect> others;
    QVector<MapPreviewRect> edited;
    if (host) {
        // The count is asked again each turn: a layer may go while we walk.
        for (int i = 0; i < host->layerCount(); ++i) {
            IEffect* layer = host->layerAt(i);
            if (!layer)
                continue;
            if (layer == effect) {
                edited.append(editedRect(layerGeometry(layer, mapX, mapY), layer));
                continue;
            }
            MapPreviewRect r = makeRect(layerGeometry(layer, mapX, mapY), layer);
            r.outline = kLayerPalette[i % 5];
            r.fill = QColor(0, 0, 0, 0);
            others.append(r);
        }
    }
    if (others.isEmpty() && edited.isEmpty())
        edited.append(editedRect(own, effect));

    preview->setRects(others + edited);
}

} // namespace lumensdk
