#include "CustomGraphicsScene.h"

#include "GraphicsView.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "SelectItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {

// Roles that travel with a fixture's identity when a copy drag swaps the
// dragged cells with the copies left behind.
const int kIdentityRoles[] = {RoleColorText, RoleId, RoleChannel, RoleUniverse, RoleColorType, RoleDisplayName};

void exchangeIdentity(QGraphicsItem* a, QGraphicsItem* b)
{
    for (int role : kIdentityRoles) {
        const QVariant va = itemRole(a, role);
        setItemRole(a, role, itemRole(b, role));
        setItemRole(b, role, va);
    }
}

QPoint cellAt(const QPointF& pos)
{
    return QPoint(cellOfPoint(pos.x()), cellOfPoint(pos.y()));
}

} // namespace

CustomGraphicsScene::CustomGraphicsScene(MapLayout* layout, QObject* parent)
    : QGraphicsScene(parent)
    , m_layout(layout)
{
    selectOutline = new SelectItem();
    selectOutline->setZValue(10);
    addItem(selectOutline);
}

CustomGraphicsScene::~CustomGraphicsScene()
{
    // The base destructor deletes the items, which changes the selection;
    // nobody may hear of it while the layout is taking its cells down.
    blockSignals(true);
}

MapLayout* CustomGraphicsScene::mapLayout() const
{
    return m_layout ? m_layout.data() : g_mapLayout();
}

GraphicsView* CustomGraphicsScene::layoutView() const
{
    for (QGraphicsView* v : views()) {
        if (auto* gv = qobject_cast<GraphicsView*>(v))
            return gv;
    }
    MapLayout* layout = mapLayout();
    return layout ? qobject_cast<GraphicsView*>(layout->layoutGraphicsView) : nullptr;
}

double CustomGraphicsScene::sceneDragThreshold() const
{
    const GraphicsView* view = layoutView();
    if (!view)
        return 6.0;
    const QLineF span(view->mapToScene(QPoint(0, 0)), view->mapToScene(QPoint(6, 0)));
    return qMax(1.0, span.length());
}

QVector<QPoint> CustomGraphicsScene::shapeLine(const QPoint& a, const QPoint& b)
{
    QVector<QPoint> cells;
    const int dx = std::abs(b.x() - a.x());
    const int dy = std::abs(b.y() - a.y());
    const int sx = b.x() >= a.x() ? 1 : -1;
    const int sy = b.y() >= a.y() ? 1 : -1;
    const int longer = qMax(dx, dy);
    const int shorter = qMin(dx, dy);
    const bool alongX = dx >= dy;
    int x = a.x();
    int y = a.y();
    int error = longer / 2;
    cells.reserve(longer + 1);
    cells.append(QPoint(x, y));
    for (int i = 0; i < longer; ++i) {
        error -= shorter;
        if (error < 0) {
            error += longer;
            if (alongX)
                y += sy;
            else
                x += sx;
        }
        if (alongX)
            x += sx;
        else
            y += sy;
        cells.append(QPoint(x, y));
    }
    return cells;
}

QRectF CustomGraphicsScene::cellRepaintRect(int x, int y)
{
    return QRectF(x * 10.0 - 7.25 - 2, y * 10.0 - 7.25 - 2, 12.6, 12.6);
}

QRectF CustomGraphicsScene::pathRepaintArea(const QVector<QPoint>& path, int from) const
{
    QRectF area;
    for (int i = qMax(0, from); i < path.size(); ++i)
        area |= cellRepaintRect(path.at(i).x(), path.at(i).y());
    return area;
}

void CustomGraphicsScene::endShape()
{
    const QRectF area = pathRepaintArea(shapePath, 0);
    shapeActive = false;
    shapePath.clear();
    if (!area.isEmpty())
        update(area);
}

bool CustomGraphicsScene::shiftActive(const QGraphicsSceneMouseEvent* event) const
{
    const MapLayout* layout = mapLayout();
    return (event->modifiers() & Qt::ShiftModifier) || (layout && layout->shiftHeld);
}

QGraphicsItem* CustomGraphicsScene::topCellAt(const QPointF& pos) const
{
    for (QGraphicsItem* item : items(pos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (dynamic_cast<CustomRectItem*>(item))
            return item;
    }
    return nullptr;
}

void CustomGraphicsScene::raiseSelection()
{
    for (QGraphicsItem* item : selectedItems()) {
        item->setData(20, item->zValue());
        item->setZValue(9999);
    }
}

void CustomGraphicsScene::restoreSelectionZ()
{
    for (QGraphicsItem* item : selectedItems()) {
        const QVariant z = item->data(20);
        if (z.isValid())
            item->setZValue(z.toDouble());
    }
}

void CustomGraphicsScene::deleteItems(QList<QGraphicsItem*>& items)
{
    if (items.isEmpty())
        return;
    if (MapLayout* layout = mapLayout())
        layout->deleteFixtureItems(items);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

void CustomGraphicsScene::keyPressEvent(QKeyEvent* event)
{
    MapLayout* layout = mapLayout();
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && layout && layout->alienMode && shapeActive) {
        endShape();
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        deleteSelection();
        event->accept();
        return;
    }
    QGraphicsScene::keyPressEvent(event);
}

void CustomGraphicsScene::deleteSelection()
{
    MapLayout* layout = mapLayout();
    QList<QGraphicsItem*> selection = selectedItems();
    if (!layout)
        return;
    if (layout->itemsById.isEmpty()) {
        layout->deleteSelectedItems(this, selection);
        return;
    }
    QSet<int> covered;
    for (QGraphicsItem* item : qAsConst(selection)) {
        if (item->type() == QGraphicsItemGroup::Type) {
            const int groupId = itemRole(item, RoleGroupId).toInt();
            CustomGraphicsItemGroup* group = layout->groupItems ? layout->groupItems->value(groupId, nullptr) : nullptr;
            if (group) {
                for (QGraphicsItem* member : qAsConst(group->members))
                    covered.insert(itemRole(member, RoleId).toInt());
            }
        } else if (isFixtureCell(item)) {
            covered.insert(itemRole(item, RoleId).toInt());
        }
    }
    bool anyItem = false;
    for (auto it = layout->itemsById.cbegin(); it != layout->itemsById.cend(); ++it) {
        if (!it.value())
            continue;
        anyItem = true;
        if (!covered.contains(it.key())) {
            layout->deleteSelectedItems(this, selection);
            return;
        }
    }
    if (anyItem)
        layout->deleteAllFixtures();
    else
        layout->deleteSelectedItems(this, selection);
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

void CustomGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    MapLayout* layout = mapLayout();
    if (!layout) {
        QGraphicsScene::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->scenePos();
    const bool shift = shiftActive(event);
    QGraphicsItem* hit = topCellAt(pos);

    if (layout->leftButtonDown && shift) {
        rubberHit = hit;
        rubberActive = true;
        rubberStarted = false;
        rubberPressPos = pos;
        rubberRect = QRectF(pos, QSizeF(0, 0));
        event->accept();
        return;
    }

    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (!ctrlArmed && layout->leftButtonDown && ctrl)
        ctrlArmed = true;

    if (layout->alienMode) {
        const QPoint c = cellAt(pos);
        if (!shapeActive) {
            shapeActive = true;
            shapeStartX = shapeEndX = c.x();
            shapeStartY = shapeEndY = c.y();
            shapePath = {c};
            update(cellRepaintRect(c.x(), c.y()));
        } else {
            shapeEndX = c.x();
            shapeEndY = c.y();
            layout->addShapeSegment(QPoint(int(shapeStartX), int(shapeStartY)), c);
            shapeStartX = c.x();
            shapeStartY = c.y();
            const QRectF area = pathRepaintArea(shapePath, 0);
            shapePath.clear();
            if (!area.isEmpty())
                update(area);
        }
    }

    pressHit = hit;
    m_pressWasSelected = hit && hit->isSelected();
    QGraphicsScene::mousePressEvent(event);

    if (event->isAccepted()) {
        const QList<QGraphicsItem*> selection = selectedItems();
        if (shift || layout->copyDragActive) {
            startPositions.clear();
            hasStartPositions = false;
        } else {
            dragPressPos = pos;
            startPositions.clear();
            for (QGraphicsItem* item : selection)
                startPositions.insert(item, item->pos());
            hasStartPositions = !selection.isEmpty();
        }
        // A press on an unselected cell makes it the only selected one; with
        // Ctrl it joins the selection, so a Ctrl-drag copies it too (a
        // Ctrl-click's toggle is settled on release).
        if (pressHit && !shift && !pressHit->isSelected()) {
            const QSignalBlocker blocker(this);
            if (!ctrl)
                clearSelection();
            pressHit->setSelected(true);
        }
        const QList<QGraphicsItem*> now = selectedItems();
        if (!now.isEmpty()) {
            raiseSelection();
            if (!shift) {
                moveArmed = true;
                movePressPos = pos;
                selectionBounds = QRectF();
                for (QGraphicsItem* item : now)
                    selectionBounds |= item->sceneBoundingRect();
            }
        }
    }

    if (layout->arbitraryMode && layout->leftButtonDown && selectedItems().isEmpty()) {
        const QPoint c = cellAt(pos);
        layout->addPointFixture(c.x(), c.y());
    }
}

void CustomGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    MapLayout* layout = mapLayout();
    if (!layout) {
        QGraphicsScene::mouseMoveEvent(event);
        return;
    }
    const QPointF pos = event->scenePos();
    const bool shift = shiftActive(event);
    GraphicsView* view = layoutView();

    if (layout->leftButtonDown && shift && !layout->itemDragActive && rubberActive) {
        if (!rubberStarted) {
            if (QLineF(rubberPressPos, pos).length() < sceneDragThreshold()) {
                event->accept();
                return;
            }
            rubberStarted = true;
            if (selectOutline)
                selectOutline->setSelectMode(2);
        }
        rubberRect = QRectF(rubberPressPos, pos);
        if (view)
            view->setRubberBand(rubberRect, true);
        event->accept();
        return;
    }

    if (layout->leftButtonDown) {
        bool startsCopy = false;
        if (ctrlArmed && !layout->copyDragActive && (event->modifiers() & Qt::ControlModifier)) {
            layout->copyDragActive = true;
            ctrlArmed = false;
            startsCopy = true;
        } else {
            g_layoutItemsMoved() = true;
        }

        const QList<QGraphicsItem*> selection = selectedItems();
        if (!shift && !layout->copyDragActive && selection.size() > kOutlineMoveThreshold && moveArmed) {
            // A large selection moves as an outline; the cells follow on release.
            layout->itemDragActive = true;
            if (view)
                view->setDragOutline(selectionBounds, pos - movePressPos, true);
            event->accept();
        } else {
            QGraphicsScene::mouseMoveEvent(event);
            if (startsCopy && !selection.isEmpty()) {
                // The selection changes here belong to the gesture, not to
                // the user: the panels must not follow them.
                const bool was = layout->selectionSyncing;
                layout->selectionSyncing = true;
                QList<QGraphicsItem*> sources = selection;
                m_copyUndoStep = layout->undoStep;
                copies = layout->copyItems(sources);
                m_copySources = sources.mid(0, copies.size());
                for (QGraphicsItem* copy : qAsConst(copies))
                    copy->setSelected(false);
                layout->selectionSyncing = was;
                for (int i = 0; i < copies.size() && i < sources.size(); ++i) {
                    exchangeIdentity(sources.at(i), copies.at(i));
                    layout->reindexItems(sources.at(i), copies.at(i));
                }
                g_layoutItemsMoved() = true;
            } else if (hasStartPositions && !shift && !layout->copyDragActive) {
                QGraphicsItem* grabber = mouseGrabberItem();
                QPointF offset = pos - dragPressPos;
                if (grabber && startPositions.contains(grabber))
                    offset = grabber->pos() - startPositions.value(grabber);
                for (QGraphicsItem* item : selectedItems()) {
                    if (item == grabber)
                        continue;
                    item->setPos(startPositions.value(item, item->pos()) + offset);
                }
            }
            layout->itemDragActive = event->isAccepted();
        }

        if (layout->arbitraryMode && selectedItems().isEmpty()) {
            const QPoint c = cellAt(pos);
            layout->addPointFixture(c.x(), c.y());
        }
    }

    if (shapeActive) {
        if (!layout->alienMode) {
            endShape();
        } else {
            const QVector<QPoint> path = shapeLine(QPoint(int(shapeStartX), int(shapeStartY)), cellAt(pos));
            int first = 0;
            while (first < path.size() && first < shapePath.size() && path.at(first) == shapePath.at(first))
                ++first;
            QRectF area = pathRepaintArea(shapePath, first) | pathRepaintArea(path, first);
            shapePath = path;
            if (!area.isEmpty())
                update(area);
        }
    }
}

void CustomGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    MapLayout* layout = mapLayout();
    if (!layout) {
        QGraphicsScene::mouseReleaseEvent(event);
        return;
    }
    const QPointF pos = event->scenePos();
    const bool shift = shiftActive(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    GraphicsView* view = layoutView();

    startPositions.clear();
    hasStartPositions = false;
    const bool copying = layout->copyDragActive;
    restoreSelectionZ();
    const bool moved = g_layoutItemsMoved();
    QGraphicsItem* hit = pressHit;
    pressHit = nullptr;
    QList<QGraphicsItem*> selection = selectedItems();
    const int n = selection.size();

    const bool rubberUsed = rubberActive;
    bool clickOnEmpty = false;
    bool dropped = false;
    bool unchanged = true;

    if (rubberActive) {
        const double t = sceneDragThreshold();
        const QRectF band = rubberRect.normalized();
        if (!rubberStarted || (band.width() <= t && band.height() <= t)) {
            if (rubberHit)
                layout->toggleItemSelection(rubberHit);
        } else {
            layout->selectItemsInRect(band, layout->currentLayer + 1);
            outlinePath = QPainterPath();
            if (selectOutline)
                selectOutline->setPath(outlinePath);
        }
        if (view)
            view->hideRubberBand();
        rubberHit = nullptr;
        rubberActive = false;
        rubberStarted = false;
        event->accept();
    } else if (moveArmed && moved && !copying && n > kOutlineMoveThreshold) {
        const QPointF centre = selectionBounds.center();
        const QPointF target = centre + (pos - movePressPos);
        const QPoint offset(cellOfPoint(target.x()) - cellOfPoint(centre.x()),
            cellOfPoint(target.y()) - cellOfPoint(centre.y()));
        moveArmed = false;
        g_layoutItemsMoved() = false;
        if (view)
            view->hideDragOutline();
        QGraphicsScene::mouseReleaseEvent(event);
        if (!offset.isNull()) {
            unchanged = layout->dropItems(selection, nullptr, &offset);
            dropped = true;
        }
    } else if (event->button() != Qt::LeftButton || n == 0 || !(moved || copying)) {
        moveArmed = false;
        if (view)
            view->hideDragOutline();
        clickOnEmpty = event->button() == Qt::LeftButton && !shift && !layout->itemDragActive && !moved && !copying
            && !topCellAt(pos);
        // A Ctrl-click's toggle is the layout's (below); the base scene's own
        // toggle must not reach the selection handling first.
        const bool ctrlClick = ctrl && hit && event->button() == Qt::LeftButton && !moved && !copying;
        const bool was = layout->selectionSyncing;
        if (ctrlClick)
            layout->selectionSyncing = true;
        QGraphicsScene::mouseReleaseEvent(event);
        layout->selectionSyncing = was;
    } else {
        g_layoutItemsMoved() = false;
        const bool wasArmed = moveArmed;
        moveArmed = false;
        if (view)
            view->hideDragOutline();
        QGraphicsScene::mouseReleaseEvent(event);
        if (n == 1) {
            unchanged = layout->dropItems(selection, &pos, nullptr);
        } else if (wasArmed) {
            const QPoint offset = cellAt(pos) - cellAt(movePressPos);
            unchanged = layout->dropItems(selection, nullptr, &offset);
        } else {
            unchanged = layout->dropItems(selection);
        }
        dropped = true;
    }

    if (!dropped) {
        if (moved || layout->itemDragActive)
            layout->restoreDisplacedItems(selectedItems());
        if (!rubberUsed && !copying && !moved && hit && event->button() == Qt::LeftButton) {
            if (ctrl) {
                // The base scene toggled the cell already; the layout's toggle
                // also keeps the focus mark and the panels in step.
                {
                    const bool was = layout->selectionSyncing;
                    layout->selectionSyncing = true;
                    hit->setSelected(m_pressWasSelected);
                    layout->selectionSyncing = was;
                }
                layout->toggleItemSelection(hit);
            } else {
                layout->onFixtureItemClicked(hit);
                layout->showFixtureFields(hit);
            }
        }
    }

    ctrlArmed = false;
    if (copying) {
        layout->copyDragActive = false;
        if (!copies.isEmpty() && unchanged) {
            // The drag was refused or ended where it started: the copies go.
            for (int i = 0; i < copies.size() && i < m_copySources.size(); ++i) {
                exchangeIdentity(m_copySources.at(i), copies.at(i));
                layout->reindexItems(m_copySources.at(i), copies.at(i));
            }
            const int step = m_copyUndoStep;
            deleteItems(copies);
            // Nothing of the refused copy stays in the history.
            if (step >= 0 && step <= layout->undoStep) {
                layout->trimUndoHistory(step, true);
                layout->undoStep = step;
                layout->setUndoEnabled(step > layout->undoFloor);
                layout->setRedoEnabled(false);
            }
        }
        copies.clear();
        m_copySources.clear();
        m_copyUndoStep = -1;
    }
    layout->itemDragActive = false;
    if (clickOnEmpty)
        layout->clearLayoutSelection();
}

void CustomGraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    MapLayout* layout = mapLayout();
    if (layout && layout->alienMode && shapeActive)
        endShape();
    QGraphicsScene::mouseDoubleClickEvent(event);
}

void CustomGraphicsScene::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsScene::drawForeground(painter, rect);
    MapLayout* layout = mapLayout();
    if (!layout || !layout->alienMode || !shapeActive)
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(120, 120, 255, 110));
    const double size = layout->cellSize;
    for (const QPoint& c : qAsConst(shapePath))
        painter->drawRect(cellRect(c.x(), c.y(), size));
    painter->restore();
}
