// Editing on the canvas: single fixtures, polylines, copies, displaced
// cells, the fixture fields, and the selection operations the canvas calls.

#include "MapLayout.h"

#include "CustomGraphicsScene.h"
#include "GraphicsView.h"
#include "LayoutFlags.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

namespace {

QString overlapHint()
{
    return QCoreApplication::translate("Revudazede", "Position Overlap");
}

QString spaceHint()
{
    return QCoreApplication::translate("Revudazede", "Space Reach Maximum！");
}

CustomRectItem* asLampCell(QGraphicsItem* item)
{
    return item && item->type() == QGraphicsRectItem::Type ? dynamic_cast<CustomRectItem*>(item) : nullptr;
}

int typeStep(int type)
{
    return type == LampRGBW ? 4 : 3;
}

} // namespace

// ---------------------------------------------------------------------------
// Start address and type of new fixtures
// ---------------------------------------------------------------------------

int MapLayout::panelStartUniverse() const
{
    bool ok = false;
    const int value = startUniverseEdit ? startUniverseEdit->text().trimmed().toInt(&ok) : shownNextUniverse;
    if (startUniverseEdit && !ok)
        return shownNextUniverse;
    return value;
}

int MapLayout::panelStartChannel() const
{
    bool ok = false;
    const int value = startChannelEdit ? startChannelEdit->text().trimmed().toInt(&ok) : shownNextChannel;
    if (startChannelEdit && !ok)
        return shownNextChannel;
    return value;
}

int MapLayout::panelFixtureType() const
{
    const int choice = fixtureTypeSelector ? fixtureTypeSelector->currentIndex() : fixtureTypeChoice;
    return choice != 0 ? LampRGBW : LampRGB;
}

int MapLayout::canvasChannelWrap(int colorType)
{
    return qMin(510, lastStartChannel(colorType) + 1);
}

// ---------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------

CustomRectItem* MapLayout::addFixtureAt(int x, int y, int universe, int channel, int type, bool select,
    const QSet<int>& ignoredIds)
{
    const int z = currentLayer + 1;
    if (!overlapAllowed && isPositionOccupied(x, y, z, ignoredIds)) {
        ShowHint(overlapHint());
        return nullptr;
    }
    // A start field below 1 starts at the first universe / channel.
    universe = qMax(1, universe);
    channel = qMax(1, channel);
    if (channel >= canvasChannelWrap(type)) {
        ++universe;
        channel = 1;
    }
    if (universe > kMaxUniverse) {
        ShowHint(spaceHint());
        return nullptr;
    }

    openUndoStep();
    CustomRectItem* item = createLampItem(x, y, z, universe, channel, type, nextFixtureId, LampPlain, nullptr, 0,
        select, ignoredIds);
    if (!item)
        return nullptr;
    ++nextFixtureId;
    int next = (type == LampRGB || type == LampRGBW) ? channel + typeStep(type) : channel;
    int nextUniverse = universe;
    // The fields show an address a fixture of this type may start at.
    if (next >= canvasChannelWrap(type) && nextUniverse < kMaxUniverse) {
        ++nextUniverse;
        next = 1;
    }
    showNextAddress(next, nextUniverse);
    if (placementStartAddressSink)
        placementStartAddressSink(next, nextUniverse);
    ++undoStep;
    if (batchDepth <= 0 && !rebuildPending)
        scheduleDeferredRebuild();
    return item;
}

void MapLayout::addPointFixture(int x, int y)
{
    if (!overlapAllowed && isPositionOccupied(x, y, currentLayer + 1)) {
        ShowHint(overlapHint());
        return;
    }
    addFixtureAt(x, y, panelStartUniverse(), panelStartChannel(), panelFixtureType(), false);
}

void MapLayout::addShapeSegment(const QPoint& start, const QPoint& end)
{
    placeFixtureLine(start.x(), start.y(), end.x(), end.y(), panelStartUniverse(), panelStartChannel(),
        panelFixtureType());
}

int MapLayout::placeFixtureLine(int x0, int y0, int x1, int y1, int universe, int channel, int type)
{
    const int z = currentLayer + 1;
    QVector<QPoint> cells = CustomGraphicsScene::shapeLine(QPoint(x0, y0), QPoint(x1, y1));
    // The start cell is the end of the previous segment: never placed twice.
    if (isPositionOccupied(x0, y0, z)) {
        if (cells.size() <= 1)
            return 0;
        cells.removeFirst();
    }
    universe = qMax(1, universe);
    channel = qMax(1, channel);
    if (universe > kMaxUniverse) {
        ShowHint(spaceHint());
        return 0;
    }

    openUndoStep();
    int placed = 0;
    const ItemCellScope lookups(this);
    for (const QPoint& cell : qAsConst(cells)) {
        if (channel >= canvasChannelWrap(type)) {
            ++universe;
            channel = 1;
        }
        if (universe > kMaxUniverse) {
            ShowHint(spaceHint());
            break;
        }
        // A refused cell (taken, overlap not allowed) uses no ID and no
        // channels, so the run stays without gaps.
        if (!createLampItem(cell.x(), cell.y(), z, universe, channel, type, nextFixtureId, LampPlain, nullptr, 0,
                false))
            continue;
        ++placed;
        ++nextFixtureId;
        channel += typeStep(type);
    }
    if (channel >= canvasChannelWrap(type) && universe < kMaxUniverse) {
        ++universe;
        channel = 1;
    }
    showNextAddress(channel, qMin(universe, kMaxUniverse));
    if (placementStartAddressSink)
        placementStartAddressSink(channel, qMin(universe, kMaxUniverse));
    if (placed > 0) {
        ++undoStep;
        if (!rebuildPending)
            scheduleDeferredRebuild();
    }
    return placed;
}

QList<QGraphicsItem*> MapLayout::copyItems(QList<QGraphicsItem*>& items)
{
    QList<QGraphicsItem*> result;
    if (!copyDragActive)
        return result;

    // The list itself is put in (universe, channel) order, so the caller can
    // pair each source with its copy by position.
    QList<QGraphicsItem*> order;
    for (QGraphicsItem* item : qAsConst(items)) {
        if (isFixtureCell(item))
            order.append(item);
    }
    std::stable_sort(order.begin(), order.end(), lessByChannel);
    std::stable_sort(order.begin(), order.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
        return itemRole(a, RoleUniverse).toInt() < itemRole(b, RoleUniverse).toInt();
    });
    items = order;

    RefreshNextAddress();
    int universe = panelStartUniverse();
    int channel = panelStartChannel();
    const ItemCellScope lookups(this);
    for (QGraphicsItem* item : qAsConst(order)) {
        const int x = itemRole(item, RoleRX).toInt();
        const int y = itemRole(item, RoleRY).toInt();
        const int z = itemRole(item, RoleZ).toInt();
        const int type = itemRole(item, RoleColorType).toInt() == LampRGBW ? LampRGBW : LampRGB;
        QSet<int> ignore;
        ignore.insert(itemRole(item, RoleId).toInt());
        if (!overlapAllowed && isPositionOccupied(x, y, z, ignore)) {
            ShowHint(overlapHint());
            return result;
        }
        int u = qMax(1, universe);
        if (channel >= canvasChannelWrap(type))
            ++u;
        if (u > kMaxUniverse) {
            ShowHint(spaceHint());
            return result;
        }
        // Copies go on the source's own layer.
        const int shown = currentLayer;
        currentLayer = z - 1;
        CustomRectItem* copy = addFixtureAt(x, y, universe, channel, type, true, ignore);
        currentLayer = shown;
        if (!copy)
            return result;
        result.append(copy);
        universe = panelStartUniverse();
        channel = panelStartChannel();
    }
    return result;
}

void MapLayout::restoreDisplacedItems(const QList<QGraphicsItem*>& items)
{
    for (QGraphicsItem* item : items) {
        if (isDisplaced(item))
            snapToCell(item);
    }
}

QPoint MapLayout::cellUnderItem(const QGraphicsItem* item) const
{
    if (!item)
        return QPoint();
    const QPointF centre = item->mapToScene(item->boundingRect().center());
    return QPoint(cellOfPoint(centre.x()), cellOfPoint(centre.y()));
}

void MapLayout::showFixtureFields(QGraphicsItem* item)
{
    if (!item)
        return;
    FixtureFields f;
    f.id = itemRole(item, RoleId).toInt();
    f.x = itemCellX(item);
    f.y = itemCellY(item);
    f.z = itemRole(item, RoleZ).toInt();
    f.channel = itemRole(item, RoleChannel).toInt();
    f.universe = itemRole(item, RoleUniverse).toInt();
    f.name = itemRole(item, RoleDisplayName).toString();
    shownFields = f;
    if (fixtureFieldsSink)
        fixtureFieldsSink(f, false);
    if (panelMode == 1 && singleFixturePanelRefresh)
        singleFixturePanelRefresh();
}

void MapLayout::clearFixtureFields()
{
    shownFields = FixtureFields();
    if (fixtureFieldsSink)
        fixtureFieldsSink(shownFields, true);
}

void MapLayout::endShapeDrawing()
{
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (auto* canvas = qobject_cast<CustomGraphicsScene*>(scene)) {
            if (canvas->isDrawingShape())
                canvas->endShape();
        }
    }
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

QList<QGraphicsItem*> MapLayout::selectedCells(QGraphicsScene* scene)
{
    QList<QGraphicsItem*> out;
    if (!scene)
        return out;
    QSet<int> ids;
    for (QGraphicsItem* item : scene->selectedItems()) {
        if (!asLampCell(item))
            continue;
        const int id = itemRole(item, RoleId).toInt();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        out.append(item);
    }
    return out;
}

void MapLayout::clearHighlights()
{
    QSet<QGraphicsItem*> done;
    for (QGraphicsItem* item : qAsConst(itemsById)) {
        if (CustomRectItem* cell = asLampCell(item)) {
            cell->setHighlight(0);
            done.insert(item);
        }
    }
    if (!groupItems)
        return;
    for (CustomGraphicsItemGroup* group : qAsConst(*groupItems)) {
        if (!group)
            continue;
        for (QGraphicsItem* member : qAsConst(group->members)) {
            if (done.contains(member))
                continue;
            done.insert(member);
            if (CustomRectItem* cell = asLampCell(member))
                cell->setHighlight(0);
        }
    }
}

void MapLayout::deselectAllItems()
{
    const bool was = selectionSyncing;
    selectionSyncing = true;
    QSet<QGraphicsItem*> done;
    auto clear = [&](QGraphicsItem* item) {
        if (!item || done.contains(item))
            return;
        done.insert(item);
        item->setSelected(false);
        if (CustomRectItem* cell = asLampCell(item))
            cell->setHighlight(0);
    };
    for (QGraphicsItem* item : qAsConst(itemsById))
        clear(item);
    if (groupItems) {
        for (CustomGraphicsItemGroup* group : qAsConst(*groupItems)) {
            if (!group)
                continue;
            group->setSelected(false);
            for (QGraphicsItem* member : qAsConst(group->members))
                clear(member);
        }
    }
    selectionSyncing = was;
}

void MapLayout::highlightOnly(QGraphicsItem* item)
{
    clearHighlights();
    deselectAllItems();
    if (CustomRectItem* cell = asLampCell(item))
        cell->setHighlight(1);
}

void MapLayout::setPanelMode(int mode)
{
    panelMode = mode;
    if (panelModeSink)
        panelModeSink(mode);
}

void MapLayout::resetSelectionPanels()
{
    shownGroupId = 0;
    shownFixtureId = 0;
    clearHighlights();
    clearFixtureFields();
    if (selectionPanelsReset)
        selectionPanelsReset();
    setPanelMode(0);
}

void MapLayout::revealItem(QGraphicsItem* item)
{
    if (!item || !layoutGraphicsView || item->scene() != layoutGraphicsView->scene())
        return;
    const QRectF visible =
        layoutGraphicsView->mapToScene(layoutGraphicsView->viewport()->rect()).boundingRect();
    if (!item->sceneBoundingRect().intersects(visible))
        layoutGraphicsView->ensureVisible(item, 50, 50);
}

void MapLayout::clearLayoutSelection()
{
    shownGroupId = 0;
    shownFixtureId = 0;
    bool anySelected = false;
    for (QGraphicsScene* scene : qAsConst(layerScenes)) {
        if (scene && !scene->selectedItems().isEmpty())
            anySelected = true;
    }
    {
        const bool was = selectionSyncing;
        selectionSyncing = true;
        deselectAllItems();
        for (QGraphicsScene* scene : qAsConst(layerScenes)) {
            if (!scene)
                continue;
            const bool had = !scene->selectedItems().isEmpty();
            scene->clearSelection();
            if (had)
                scene->update();
        }
        selectionSyncing = was;
    }
    resetSelectionPanels();
    if (auto* view = qobject_cast<GraphicsView*>(layoutGraphicsView))
        view->hideRubberBand();
    if (anySelected && layoutGraphicsView && layoutGraphicsView->scene())
        layoutGraphicsView->scene()->update();
    if (sidePanelClearSelection)
        sidePanelClearSelection();
}

void MapLayout::selectItemsInRect(const QRectF& sceneRect, int layer)
{
    const QRectF rect = sceneRect.normalized();
    if (rect.width() <= 0 || rect.height() <= 0 || layer < 1 || layer > layerScenes.size())
        return;
    QGraphicsScene* scene = layerScenes.at(layer - 1);
    if (!scene)
        return;
    int count = 0;
    {
        const bool was = selectionSyncing;
        selectionSyncing = true;
        deselectAllItems();
        scene->clearSelection();
        QSet<int> ids;
        for (QGraphicsItem* item : scene->items(rect, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
            if (!asLampCell(item) || !isFixtureCell(item) || itemRole(item, RoleZ).toInt() != layer)
                continue;
            const int id = itemRole(item, RoleId).toInt();
            if (ids.contains(id) && item->isSelected())
                continue;
            ids.insert(id);
            item->setSelected(true);
            ++count;
        }
        selectionSyncing = was;
    }
    if (count > 0) {
        resetSelectionPanels();
        if (sidePanelClearSelection)
            sidePanelClearSelection();
    }
}

void MapLayout::toggleItemSelection(QGraphicsItem* item)
{
    if (!item)
        return;
    const bool was = selectionSyncing;
    selectionSyncing = true;
    if (item->isSelected()) {
        item->setSelected(false);
        if (CustomRectItem* cell = asLampCell(item))
            cell->setHighlight(0);
    } else {
        // The focused fixture joins the selection it is toggled into.
        QSet<QGraphicsItem*> done;
        auto promote = [&](QGraphicsItem* candidate) {
            CustomRectItem* cell = asLampCell(candidate);
            if (!cell || done.contains(cell) || cell->highlight() == 0)
                return;
            done.insert(cell);
            cell->setHighlight(0);
            cell->setSelected(true);
            cell->refresh();
        };
        for (QGraphicsItem* candidate : qAsConst(itemsById))
            promote(candidate);
        if (groupItems) {
            for (CustomGraphicsItemGroup* group : qAsConst(*groupItems)) {
                if (!group)
                    continue;
                group->setSelected(false);
                for (QGraphicsItem* member : qAsConst(group->members))
                    promote(member);
            }
        }
        if (CustomRectItem* cell = asLampCell(item))
            cell->setHighlight(0);
        item->setSelected(true);
    }
    refreshItem(item);
    selectionSyncing = was;

    if (selectedCells(item->scene()).isEmpty()) {
        clearLayoutSelection();
        return;
    }
    shownGroupId = 0;
    shownFixtureId = 0;
    clearHighlights();
    if (sidePanelClearSelection)
        sidePanelClearSelection();
    setPanelMode(0);
}

void MapLayout::focusFixtureItem(QGraphicsItem* item, bool exclusive, bool reveal)
{
    if (!item)
        return;
    snapToCell(item);
    shownFixtureId = itemRole(item, RoleId).toInt();
    shownGroupId = 0;
    const int universe = itemRole(item, RoleUniverse).toInt();
    sidePanelUniverse = universe > 0 ? universe : 1;
    if (exclusive) {
        const bool was = selectionSyncing;
        selectionSyncing = true;
        for (QGraphicsScene* scene : qAsConst(layerScenes)) {
            if (scene)
                scene->clearSelection();
        }
        selectionSyncing = was;
    }
    const int layer = itemRole(item, RoleZ).toInt();
    if (layer >= 1 && layer - 1 != currentLayer) {
        if (layerSelector && layer - 1 < layerSelector->count())
            layerSelector->setCurrentIndex(layer - 1);
        if (layer - 1 != currentLayer)
            showLayer(layer - 1);
    }
    highlightOnly(item);
    if (reveal)
        revealItem(item);
    setPanelMode(1);
    showFixtureFields(item);
    if (fixtureFocusPanels)
        fixtureFocusPanels(item);
}

void MapLayout::onFixtureItemClicked(QGraphicsItem* item)
{
    if (!item)
        return;
    const int id = itemRole(item, RoleId).toInt();
    const int clicked = clickedFixtureId;
    clickedFixtureId = 0;
    if (id != clicked)
        focusFixtureItem(item, false, false);
}

void MapLayout::onSceneSelectionChanged()
{
    // groupItems is missing only while the layout is built or torn down.
    if (selectionSyncing || !groupItems)
        return;
    QGraphicsScene* scene = qobject_cast<QGraphicsScene*>(sender());
    if (!scene && layoutGraphicsView)
        scene = layoutGraphicsView->scene();
    if (!scene && currentLayer >= 0 && currentLayer < layerScenes.size())
        scene = layerScenes.at(currentLayer);
    if (!scene)
        return;
    clickedFixtureId = 0;
    const QList<QGraphicsItem*> cells = selectedCells(scene);
    if (cells.size() == 1) {
        clickedFixtureId = itemRole(cells.first(), RoleId).toInt();
        focusFixtureItem(cells.first(), false, false);
    } else if (cells.size() > 1) {
        shownGroupId = 0;
        shownFixtureId = 0;
        resetSelectionPanels();
        setPanelMode(0);
        QList<int> ids;
        for (QGraphicsItem* cell : cells)
            ids.append(itemRole(cell, RoleId).toInt());
        const bool was = selectionSyncing;
        selectionSyncing = true;
        if (sidePanelSelectLamps)
            sidePanelSelectLamps(ids);
        selectionSyncing = was;
    } else if (shownGroupId <= 0 && shownFixtureId <= 0) {
        resetSelectionPanels();
        if (sidePanelClearSelection)
            sidePanelClearSelection();
    }
}

void MapLayout::selectAllOnCurrentLayer()
{
    if (currentLayer < 0 || currentLayer >= layerScenes.size())
        return;
    QGraphicsScene* scene = layerScenes.at(currentLayer);
    if (!scene)
        return;
    {
        const bool was = selectionSyncing;
        selectionSyncing = true;
        const QSignalBlocker blocker(scene);
        deselectAllItems();
        scene->clearSelection();
        for (QGraphicsItem* item : qAsConst(itemsById)) {
            if (item && item->scene() == scene)
                item->setSelected(true);
        }
        selectionSyncing = was;
    }
    // As if the scene had announced the change itself.
    onSceneSelectionChanged();
}
