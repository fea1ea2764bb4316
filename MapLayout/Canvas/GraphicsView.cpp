#include "GraphicsView.h"

#include "LayoutItems.h"

#include "CustomGraphicsScene.h"
#include "MapLayout.h"
#include "SelectItem.h"
#include "ThemeManager.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

// ---------------------------------------------------------------------------
// GraphicsView
// ---------------------------------------------------------------------------

GraphicsView::GraphicsView(QWidget* parent)
    : QGraphicsView(parent)
{
    setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    setDragMode(QGraphicsView::NoDrag);
    // Every item restores what it changes on the painter, and cells have no
    // antialiased edges to pad: saving the painter per item and widening
    // each update are pure cost on a map of a hundred thousand cells.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    applyCanvasColor();
    viewport()->installEventFilter(this);

    m_zoomTimer.setSingleShot(true);
    m_zoomTimer.setInterval(50);
    connect(&m_zoomTimer, &QTimer::timeout, this, &GraphicsView::finishZoomInteraction);

    // Overlays live in viewport pixels, so scrolling repaints everything.
    auto scrolled = [this]() {
        viewport()->update();
        repaintRulers();
    };
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

MapLayout* GraphicsView::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

void GraphicsView::setRulers(QWidget* rulerX, QWidget* rulerY)
{
    m_rulerX = rulerX;
    m_rulerY = rulerY;
}

void GraphicsView::repaintRulers()
{
    if (m_rulerX)
        m_rulerX->update();
    if (m_rulerY)
        m_rulerY->update();
}

QRect GraphicsView::toViewport(const QRectF& sceneRect) const
{
    return mapFromScene(sceneRect).boundingRect();
}

// --- zoom ---

void GraphicsView::beginZoomInteraction()
{
    if (!m_zoomInteraction) {
        m_savedUpdateMode = viewportUpdateMode();
        setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
        m_zoomInteraction = true;
    }
    m_zoomTimer.start();
}

void GraphicsView::finishZoomInteraction()
{
    if (m_zoomInteraction)
        setViewportUpdateMode(m_savedUpdateMode);
    m_zoomInteraction = false;
    viewport()->update();
}

bool GraphicsView::zoomStep(bool in, const QPoint& viewportAnchor)
{
    MapLayout* layout = mapLayout();
    if (!layout)
        return false;
    if (in ? layout->zoomLevel >= kMaxZoomLevel : layout->zoomLevel <= kMinZoomLevel)
        return false;
    beginZoomInteraction();
    layout->zoomLevel += in ? 1 : -1;
    const double factor = in ? 2.0 : 0.5;
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    const QPointF before = mapToScene(viewportAnchor);
    scale(factor, factor);
    const QPointF after = mapToScene(viewportAnchor);
    const QPointF d = after - before;
    translate(d.x(), d.y());
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
    repaintRulers();
    emit zoomChanged(layout->zoomLevel);
    return true;
}

void GraphicsView::wheelEvent(QWheelEvent* event)
{
    MapLayout* layout = mapLayout();
    if (!layout) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    int delta = event->angleDelta().y();
    if (mods == Qt::ControlModifier || mods == Qt::ShiftModifier) {
        if (delta == 0)
            delta = event->angleDelta().x();
        QScrollBar* bar = mods == Qt::ControlModifier ? verticalScrollBar() : horizontalScrollBar();
        const int units = layout->zoomLevel * 4;
        bar->setValue(bar->value() + (delta > 0 ? -units : units));
        event->accept();
        return;
    }
    if (delta > 0 && layout->zoomLevel < kMaxZoomLevel)
        zoomStep(true, event->position().toPoint());
    else if (delta <= 0 && layout->zoomLevel > kMinZoomLevel)
        zoomStep(false, event->position().toPoint());
    event->accept();
}

// --- keys ---

void GraphicsView::keyPressEvent(QKeyEvent* event)
{
    MapLayout* layout = mapLayout();
    if (event->key() == Qt::Key_Shift && layout)
        layout->shiftHeld = true;
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    const QPoint anchor = m_crosshairVisible ? m_crosshairPos : viewport()->rect().center();
    if (ctrl && key == Qt::Key_A && layout) {
        layout->selectAllOnCurrentLayer();
        event->accept();
    } else if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Equal) && layout) {
        if (layout->zoomLevel <= kMaxZoomLevel - 1)
            zoomStep(true, anchor);
        event->accept();
    } else if (ctrl && key == Qt::Key_Minus && layout) {
        if (layout->zoomLevel >= kMinZoomLevel + 1)
            zoomStep(false, anchor);
        event->accept();
    } else {
        QGraphicsView::keyPressEvent(event);
    }
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorUnderMouse);
}

void GraphicsView::keyReleaseEvent(QKeyEvent* event)
{
    MapLayout* layout = mapLayout();
    if (event->key() == Qt::Key_Shift && layout) {
        layout->shiftHeld = false;
        if (auto* canvas = qobject_cast<CustomGraphicsScene*>(scene())) {
            canvas->outlinePath = QPainterPath();
            if (canvas->selectOutline)
                canvas->selectOutline->setPath(canvas->outlinePath);
        }
        hideRubberBand();
    }
    QGraphicsView::keyReleaseEvent(event);
}

// --- mouse ---

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    MapLayout* layout = mapLayout();
    if (event->button() == Qt::LeftButton && layout)
        layout->leftButtonDown = true;
    QGraphicsView::mousePressEvent(event);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    if (MapLayout* layout = mapLayout()) {
        if (event->button() == Qt::LeftButton)
            layout->leftButtonDown = false;
    }
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    moveCrosshair(event->pos(), true);
    const MapLayout* layout = mapLayout();
    // Plain hovering costs the scene nothing.
    if (layout && (layout->leftButtonDown || layout->shiftHeld || layout->alienMode))
        QGraphicsView::mouseMoveEvent(event);
}

bool GraphicsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport()) {
        if (event->type() == QEvent::MouseMove)
            moveCrosshair(static_cast<QMouseEvent*>(event)->pos(), true);
        else if (event->type() == QEvent::Leave)
            moveCrosshair(m_crosshairPos, false);
    }
    return QGraphicsView::eventFilter(watched, event);
}

void GraphicsView::leaveEvent(QEvent* event)
{
    moveCrosshair(m_crosshairPos, false);
    QGraphicsView::leaveEvent(event);
}

void GraphicsView::moveCrosshair(const QPoint& pos, bool visible)
{
    if (pos == m_crosshairPos && visible == m_crosshairVisible)
        return;
    const QRect area = viewport()->rect();
    QRegion dirty;
    auto bands = [&](const QPoint& p) {
        dirty += QRect(p.x() - 1, 0, 3, area.height());
        dirty += QRect(0, p.y() - 1, area.width(), 3);
    };
    if (m_crosshairVisible)
        bands(m_crosshairPos);
    if (visible)
        bands(pos);
    m_crosshairPos = pos;
    m_crosshairVisible = visible;
    viewport()->update(dirty);
}

// --- overlays ---

void GraphicsView::setRubberBand(const QRectF& sceneRect, bool show)
{
    const QRectF rect = sceneRect.normalized();
    if (!show || rect.width() <= 0 || rect.height() <= 0) {
        hideRubberBand();
        return;
    }
    const QRect mapped = toViewport(rect).intersected(viewport()->rect());
    const QRect old = m_rubberBandVisible ? m_rubberBandRect : QRect();
    m_rubberBandRect = mapped;
    m_rubberBandVisible = true;
    viewport()->update((old | mapped).adjusted(-2, -2, 2, 2));
}

void GraphicsView::hideRubberBand()
{
    if (!m_rubberBandVisible)
        return;
    m_rubberBandVisible = false;
    viewport()->update(m_rubberBandRect.adjusted(-2, -2, 2, 2));
}

void GraphicsView::setDragOutline(const QRectF& sceneRect, const QPointF& offset, bool show)
{
    const QRectF rect = sceneRect.normalized().translated(offset);
    if (!show || rect.width() <= 0 || rect.height() <= 0) {
        hideDragOutline();
        return;
    }
    const QRect mapped = toViewport(rect).intersected(viewport()->rect());
    const QRect old = m_dragOutlineVisible ? m_dragOutlineRect : QRect();
    m_dragOutlineRect = mapped;
    m_dragOutlines = {mapped};
    m_dragOutlineVisible = true;
    viewport()->update((old | mapped).adjusted(-2, -2, 2, 2));
}

void GraphicsView::hideDragOutline()
{
    if (!m_dragOutlineVisible)
        return;
    m_dragOutlineVisible = false;
    m_dragOutlines.clear();
    viewport()->update(m_dragOutlineRect.adjusted(-2, -2, 2, 2));
}

void GraphicsView::paintEvent(QPaintEvent* event)
{
    CustomRectItem::holdPalette(true);
    QGraphicsView::paintEvent(event);
    CustomRectItem::holdPalette(false);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    if (m_rubberBandVisible && m_rubberBandRect.isValid()) {
        QPen pen(QColor(0, 200, 0));
        pen.setWidth(1);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(m_rubberBandRect.adjusted(0, 0, -1, -1));
    }
    if (m_dragOutlineVisible) {
        QPen pen(QColor(255, 180, 0));
        pen.setWidth(1);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        for (const QRect& r : qAsConst(m_dragOutlines))
            painter.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (m_crosshairVisible) {
        QPen pen(Qt::white);
        pen.setWidth(1);
        painter.setPen(pen);
        const QRect area = viewport()->rect();
        painter.drawLine(QPoint(area.left(), m_crosshairPos.y()), QPoint(area.right(), m_crosshairPos.y()));
        painter.drawLine(QPoint(m_crosshairPos.x(), area.top()), QPoint(m_crosshairPos.x(), area.bottom()));
    }
}

void GraphicsView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    viewport()->update();
    repaintRulers();
}

void GraphicsView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    applyCanvasColor();
    finishZoomInteraction();
}

void GraphicsView::applyCanvasColor()
{
    const QColor canvas(ThemeManager::canvasColor());
    if (canvas.isValid())
        setBackgroundBrush(canvas);
}

// ---------------------------------------------------------------------------
// Rulers
// ---------------------------------------------------------------------------

RulerLabels rulerLabels(double sceneStart, double sceneEnd, double pixelsPerCell, int cellCount)
{
    RulerLabels labels;
    if (cellCount <= 0 || pixelsPerCell < 1)
        return labels;
    labels.first = qMax(1, int(std::floor((sceneStart - kCellInset) / kCellPitch)) + 1);
    labels.last = qMin(cellCount, int(std::floor((sceneEnd - kCellInset) / kCellPitch)) + 1);
    labels.step = pixelsPerCell < 12 ? 5 : (pixelsPerCell < 24 ? 2 : 1);
    return labels;
}

namespace {

QGraphicsView* rulerView(const MapLayout* layout)
{
    return layout ? layout->layoutGraphicsView : nullptr;
}

double cellCentre(int cell)
{
    return (cell - 1) * kCellPitch + kCellInset + kCellSize / 2;
}

} // namespace

LayoutRuler::LayoutRuler(QWidget* parent)
    : QLabel(parent)
{
}

MapLayout* LayoutRuler::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

bool LayoutRuler::visibleLabels(Qt::Orientation axis, QGraphicsView** view, RulerLabels* labels) const
{
    const MapLayout* layout = mapLayout();
    *view = rulerView(layout);
    const bool across = axis == Qt::Horizontal;
    const int cells = layout ? (across ? layout->LengthX : layout->WidthY) : 0;
    if (!*view || cells <= 0)
        return false;
    const double ppc = (*view)->transform().m11() * kCellPitch;
    const QWidget* port = (*view)->viewport();
    const QPointF start = (*view)->mapToScene(QPoint(0, 0));
    const QPointF end = (*view)->mapToScene(across ? QPoint(port->width(), 0) : QPoint(0, port->height()));
    *labels = across ? rulerLabels(start.x(), end.x(), ppc, cells) : rulerLabels(start.y(), end.y(), ppc, cells);
    return labels->step > 0;
}

CustomLabelAxialX::CustomLabelAxialX(QWidget* parent)
    : LayoutRuler(parent)
{
}

RulerLabels CustomLabelAxialX::labelsInView() const
{
    QGraphicsView* view = nullptr;
    RulerLabels labels;
    return visibleLabels(Qt::Horizontal, &view, &labels) ? labels : RulerLabels();
}

void CustomLabelAxialX::paintEvent(QPaintEvent*)
{
    QGraphicsView* view = nullptr;
    RulerLabels labels;
    if (!visibleLabels(Qt::Horizontal, &view, &labels))
        return;
    const QWidget* port = view->viewport();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QColor(ThemeManager::textColor()));
    const QFontMetrics fm(font());
    for (int cell = labels.first; cell <= labels.last; cell += labels.step) {
        const QPoint atPort = view->mapFromScene(QPointF(cellCentre(cell), 0));
        const int x = mapFromGlobal(port->mapToGlobal(QPoint(atPort.x(), 0))).x();
        const QString text = QString::number(cell);
        painter.drawText(QPoint(x - fm.horizontalAdvance(text) / 2, 15), text);
    }
}

CustomLabelAxialY::CustomLabelAxialY(QWidget* parent)
    : LayoutRuler(parent)
{
}

RulerLabels CustomLabelAxialY::labelsInView() const
{
    QGraphicsView* view = nullptr;
    RulerLabels labels;
    return visibleLabels(Qt::Vertical, &view, &labels) ? labels : RulerLabels();
}

void CustomLabelAxialY::paintEvent(QPaintEvent*)
{
    QGraphicsView* view = nullptr;
    RulerLabels labels;
    if (!visibleLabels(Qt::Vertical, &view, &labels))
        return;
    const QWidget* port = view->viewport();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QColor(ThemeManager::textColor()));
    const QFontMetrics fm(font());
    const int h = fm.height();
    for (int cell = labels.first; cell <= labels.last; cell += labels.step) {
        const QPoint atPort = view->mapFromScene(QPointF(0, cellCentre(cell)));
        const int y = mapFromGlobal(port->mapToGlobal(QPoint(0, atPort.y()))).y();
        const QString text = QString::number(cell);
        const QRect box(qMax(1, 6 - text.size()), y - h / 2, qMax(10, width() - 6), h);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

// ---------------------------------------------------------------------------
// Installing the canvas into a layout
// ---------------------------------------------------------------------------

void installLayoutCanvas(MapLayout* layout, GraphicsView* view, CustomLabelAxialX* rulerX, CustomLabelAxialY* rulerY)
{
    if (!layout)
        return;
    layout->layerSceneFactory = [layout]() -> QGraphicsScene* {
        auto* scene = new CustomGraphicsScene(layout);
        QObject::connect(scene, &QGraphicsScene::selectionChanged, layout, &MapLayout::onSceneSelectionChanged,
            Qt::UniqueConnection);
        return scene;
    };
    for (int i = 0; i < layout->layerScenes.size(); ++i) {
        QGraphicsScene* old = layout->layerScenes.at(i);
        if (!old || qobject_cast<CustomGraphicsScene*>(old))
            continue;
        QGraphicsScene* replacement = layout->layerSceneFactory();
        replacement->setItemIndexMethod(old->itemIndexMethod());
        const QList<QGraphicsItem*> items = old->items();
        for (QGraphicsItem* item : items) {
            // The old scene's cell painter goes with it; the layout gives the
            // new scene its own.
            if (item->parentItem() || dynamic_cast<CellLayerPainter*>(item))
                continue;
            old->removeItem(item);
            replacement->addItem(item);
        }
        layout->layerScenes[i] = replacement;
        for (QGraphicsView* v : old->views())
            v->setScene(replacement);
        delete old;
    }
    layout->updateCellPainting();
    if (view) {
        view->setMapLayout(layout);
        view->setRulers(rulerX, rulerY);
        layout->layoutGraphicsView = view;
        view->setSceneRect(layout->viewSceneRect);
        // Zoom level 5 is scale 1: each level doubles.
        const double scale = std::pow(2.0, layout->zoomLevel - 5);
        view->setTransform(QTransform::fromScale(scale, scale));
    }
    if (rulerX)
        rulerX->setMapLayout(layout);
    if (rulerY)
        rulerY->setMapLayout(layout);
    layout->showLayer(layout->currentLayer);
}
