#include "LayoutItems.h"

#include "LampRecord.h"
#include "ThemeManager.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

// The cell colours of the current theme, taken once per theme change rather
// than once per painted cell.
struct LampCellPalette
{
    QString themeId;
    bool valid = false;
    bool light = false;
    QColor elevated;
    QColor accentSoft;
    QColor accentSubtleBorder;
    QColor mutedText;
    QColor accent;
    QColor panel;
    QColor text;
};

bool& paletteHeld()
{
    static bool held = false;
    return held;
}

LampCellPalette& lampCellPalette()
{
    static LampCellPalette palette;
    // While a view paints, the palette it refreshed at the start holds for
    // every cell (looking up the theme per cell is a visible share of a
    // full repaint).
    if (palette.valid && paletteHeld())
        return palette;
    const QString id = ThemeManager::currentThemeId();
    if (!palette.valid || palette.themeId != id) {
        palette.themeId = id;
        palette.valid = true;
        palette.light = ThemeManager::isLightTheme();
        palette.elevated = QColor(ThemeManager::elevatedPanelColor());
        palette.accentSoft = QColor(ThemeManager::accentSoftColor());
        palette.accentSubtleBorder = QColor(ThemeManager::accentSubtleBorderColor());
        palette.mutedText = QColor(ThemeManager::mutedTextColor());
        palette.mutedText.setAlpha(190);
        palette.accent = QColor(ThemeManager::accentColor());
        palette.panel = QColor(ThemeManager::panelBackgroundColor());
        palette.text = QColor(ThemeManager::textColor());
    }
    return palette;
}

// Shrinks a font one pixel at a time while the text is wider than the room.
void fitFont(QFont& font, const QString& text, double room)
{
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
}

} // namespace

void CustomRectItem::holdPalette(bool hold)
{
    if (hold) {
        paletteHeld() = false;
        lampCellPalette();
    }
    paletteHeld() = hold;
}

CustomRectItem::CustomRectItem(QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
{
    setFlag(QGraphicsItem::ItemIsMovable, true);
    setFlag(QGraphicsItem::ItemIsSelectable, true);
}

CustomRectItem::~CustomRectItem()
{
    if (m_painter) {
        repaintArea();
        m_painter->detach(this);
    }
}

void CustomRectItem::setHighlight(int mark)
{
    if (m_highlight == mark)
        return;
    m_highlight = mark;
    refresh();
}

void CustomRectItem::refresh()
{
    if (paintedByLayer())
        repaintArea();
    else
        update();
}

void CustomRectItem::setCellRect(const QRectF& r)
{
    if (r == rect())
        return;
    if (paintedByLayer())
        repaintArea();
    setRect(r);
    if (m_painter) {
        m_painter->cover(sceneBoundingRect());
        if (paintedByLayer())
            repaintArea();
    }
}

void CustomRectItem::repaintArea()
{
    if (QGraphicsScene* s = scene())
        s->update(sceneBoundingRect());
}

void CustomRectItem::followLayerPainter()
{
    GraphicsItemFlags f = flags();
    const bool byLayer = m_painter && !parentItem() && zValue() == CellLayerPainter::kCellZ;
    f.setFlag(ItemHasNoContents, byLayer);
    // Moves, z changes and the like must reach the painter.
    f.setFlag(ItemSendsGeometryChanges, m_painter != nullptr);
    if (f != flags()) {
        setFlags(f);
        repaintArea();
    }
}

QVariant CustomRectItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemSceneChange:
        if (m_painter) {
            repaintArea();
            m_painter->detach(this);
        }
        break;
    case ItemSceneHasChanged:
        if (QGraphicsScene* s = scene()) {
            if (CellLayerPainter* p = CellLayerPainter::of(s))
                p->attach(this);
            else
                followLayerPainter();
        }
        break;
    case ItemPositionChange:
        if (paintedByLayer())
            repaintArea(); // where it was
        break;
    case ItemPositionHasChanged:
        if (m_painter) {
            m_painter->cover(sceneBoundingRect());
            if (paintedByLayer())
                repaintArea();
        }
        break;
    case ItemZValueHasChanged:
    case ItemParentHasChanged:
        if (m_painter)
            followLayerPainter();
        break;
    case ItemSelectedHasChanged:
    case ItemVisibleHasChanged:
    case ItemEnabledHasChanged:
        if (paintedByLayer())
            repaintArea();
        break;
    default:
        break;
    }
    return QGraphicsRectItem::itemChange(change, value);
}

QColor CustomRectItem::wideFill(bool selected)
{
    const LampCellPalette& pal = lampCellPalette();
    if (!selected)
        return pal.elevated;
    return pal.light ? pal.accentSoft : pal.accentSubtleBorder;
}

void CustomRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const LampCellPalette& pal = lampCellPalette();
    const bool selected = (option && (option->state & QStyle::State_Selected)) || m_highlight != 0;
    const QColor fill = wideFill(selected);

    const QRectF cell = rect();
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    if (lod <= kOutlineLod) {
        // The common case of a wide view: one fill, no painter state to save.
        const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
        if (antialiased)
            painter->setRenderHint(QPainter::Antialiasing, false);
        painter->fillRect(cell, fill);
        if (antialiased)
            painter->setRenderHint(QPainter::Antialiasing, true);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double inset = selected ? 0.225 : 0.15;
    QPen outline(selected ? pal.accent : pal.mutedText);
    outline.setWidthF(2 * inset);
    outline.setStyle(Qt::SolidLine);
    outline.setCapStyle(Qt::SquareCap);
    outline.setJoinStyle(Qt::BevelJoin);
    painter->setPen(outline);
    painter->setBrush(fill);
    painter->drawRect(cell.adjusted(inset, inset, -inset, -inset));
    painter->restore();

    // Texts are laid out in device pixels so they stay sharp at any zoom.
    const double margin = 0.12 * qMin(cell.width(), cell.height());
    const QRectF textArea = cell.adjusted(margin, margin, -margin, -margin);
    painter->save();
    const QTransform world = painter->worldTransform();
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF cellDev = world.mapRect(cell);
    const QRectF area = world.mapRect(textArea);
    const double s = qMin(area.width(), area.height());
    if (s < kTextMinPixels) {
        painter->restore();
        return;
    }

    const QString universeText = QStringLiteral("U%1").arg(data(RoleUniverse).toInt(), 3, 10, QLatin1Char('0'));
    const QString channelText = QStringLiteral("C%1").arg(data(RoleChannel).toInt(), 3, 10, QLatin1Char('0'));
    const QString idLabel = QStringLiteral("ID");
    const QString idText = QStringLiteral("%1").arg(data(RoleId).toInt(), 4, 10, QLatin1Char('0'));

    QFont a(QStringLiteral("Consolas"));
    a.setStyleHint(QFont::Monospace);
    a.setPixelSize(qMax(6, int(std::lround(0.13 * s))));
    QFont b = a;
    b.setPixelSize(qMax(6, int(std::lround(0.11 * s))));
    QFont c = a;
    c.setWeight(75);

    const double w = area.width();
    const double h = area.height();
    const double left = area.left();
    const double top = area.top();
    const double l = 0.52 * w;
    const double r = w - l;
    fitFont(a, universeText, l - 1);
    fitFont(a, channelText, l - 1);
    fitFont(b, idLabel, r - 1);
    fitFont(c, idText, r - 1);

    painter->setClipRect(cellDev);
    QColor textColor = pal.text;
    const double ha = QFontMetricsF(a).height();
    painter->setFont(a);
    painter->setPen(textColor);
    painter->drawText(QRectF(left, top, l, ha), Qt::AlignLeft | Qt::AlignVCenter, universeText);
    painter->drawText(QRectF(left, top + ha, l, ha), Qt::AlignLeft | Qt::AlignVCenter, channelText);

    const double y1 = top + 0.24 * h + 0.168 * s;
    const double hb = QFontMetricsF(b).height();
    QColor faint = textColor;
    faint.setAlpha(180);
    painter->setFont(b);
    painter->setPen(faint);
    painter->drawText(QRectF(left + l, y1, r, hb), Qt::AlignHCenter | Qt::AlignTop, idLabel);
    const double hc = QFontMetricsF(c).height();
    painter->setFont(c);
    painter->setPen(textColor);
    painter->drawText(QRectF(left + l, y1 + hb, r, hc), Qt::AlignHCenter | Qt::AlignTop, idText);

    // Direction arrow of the fixture's rotation.
    painter->save();
    painter->translate(left + l + r / 2, top + 0.24 * h);
    painter->rotate(data(RoleRotation).toInt() % 360);
    const double arrow = 0.24 * s;
    QPolygonF head;
    head << QPointF(0, -0.31 * arrow) << QPointF(-0.38 * arrow, 0.25 * arrow) << QPointF(0.38 * arrow, 0.25 * arrow);
    painter->setPen(Qt::NoPen);
    painter->setBrush(textColor);
    painter->drawPolygon(head);
    QPen base(textColor);
    base.setWidthF(qMax(0.18, 0.05 * arrow));
    base.setCapStyle(Qt::FlatCap);
    base.setJoinStyle(Qt::BevelJoin);
    painter->setPen(base);
    painter->drawLine(QPointF(-0.2964 * arrow, 0.31 * arrow), QPointF(0.2964 * arrow, 0.31 * arrow));
    painter->restore();
    painter->restore();
}

CustomGraphicsItemGroup::CustomGraphicsItemGroup(QGraphicsItem* parent)
    : QGraphicsItemGroup(parent)
{
    // Clicks go to the member cells, not to the group.
    setHandlesChildEvents(false);
}

QPainterPath CustomGraphicsItemGroup::shape() const
{
    return QPainterPath();
}

void CustomGraphicsItemGroup::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
}

// ---------------------------------------------------------------------------
// CellLayerPainter
// ---------------------------------------------------------------------------

namespace {

QHash<const QGraphicsScene*, CellLayerPainter*>& layerPainters()
{
    static QHash<const QGraphicsScene*, CellLayerPainter*> painters;
    return painters;
}

} // namespace

CellLayerPainter::CellLayerPainter(QGraphicsScene* scene)
    : m_scene(scene)
{
    setFlag(ItemUsesExtendedStyleOption, true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setZValue(kCellZ);
}

CellLayerPainter::~CellLayerPainter()
{
    for (CustomRectItem* cell : qAsConst(m_cells)) {
        cell->m_painter = nullptr;
        cell->m_painterSlot = -1;
    }
    if (layerPainters().value(m_scene) == this)
        layerPainters().remove(m_scene);
}

CellLayerPainter* CellLayerPainter::of(const QGraphicsScene* scene)
{
    return scene ? layerPainters().value(scene) : nullptr;
}

void CellLayerPainter::setEnabled(QGraphicsScene* scene, bool on)
{
    if (!scene)
        return;
    CellLayerPainter* existing = of(scene);
    if (on == (existing != nullptr))
        return;
    if (!on) {
        // The cells paint themselves again.
        while (!existing->m_cells.isEmpty()) {
            CustomRectItem* cell = existing->m_cells.last();
            existing->detach(cell);
            cell->followLayerPainter();
        }
        scene->removeItem(existing);
        delete existing;
        return;
    }
    auto* painter = new CellLayerPainter(scene);
    layerPainters().insert(scene, painter);
    const QList<QGraphicsItem*> items = scene->items(Qt::AscendingOrder);
    painter->m_cells.reserve(items.size());
    for (QGraphicsItem* item : items) {
        if (auto* cell = dynamic_cast<CustomRectItem*>(item))
            painter->attach(cell);
    }
    scene->addItem(painter);
}

void CellLayerPainter::attach(CustomRectItem* cell)
{
    if (cell->m_painter == this)
        return;
    if (cell->m_painter)
        cell->m_painter->detach(cell);
    cell->m_painter = this;
    cell->m_painterSlot = m_cells.size();
    m_cells.append(cell);
    cover(cell->sceneBoundingRect());
    cell->followLayerPainter();
}

// Takes the cell out of the list in constant time; the last cell takes its
// slot (cells at rest do not overlap, so their order hardly matters).
void CellLayerPainter::detach(CustomRectItem* cell)
{
    const int slot = cell->m_painterSlot;
    if (cell->m_painter != this || slot < 0 || slot >= m_cells.size())
        return;
    CustomRectItem* last = m_cells.takeLast();
    if (last != cell) {
        m_cells[slot] = last;
        last->m_painterSlot = slot;
    }
    cell->m_painter = nullptr;
    cell->m_painterSlot = -1;
}

void CellLayerPainter::cover(const QRectF& sceneRect)
{
    if (m_bounds.contains(sceneRect))
        return;
    prepareGeometryChange();
    m_bounds = m_bounds.isNull() ? sceneRect : m_bounds.united(sceneRect);
}

QPainterPath CellLayerPainter::shape() const
{
    return QPainterPath();
}

void CellLayerPainter::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QRectF exposed = option ? option->exposedRect : m_bounds;
    const QTransform base = painter->worldTransform();
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    if (QStyleOptionGraphicsItem::levelOfDetailFromTransform(base) <= CustomRectItem::kOutlineLod) {
        // What every cell's own paint does at this zoom, without a painter
        // transform per cell.
        painter->setRenderHint(QPainter::Antialiasing, false);
        const QColor plain = CustomRectItem::wideFill(false);
        const QColor selected = CustomRectItem::wideFill(true);
        for (const CustomRectItem* cell : qAsConst(m_cells)) {
            if (!(cell->flags() & ItemHasNoContents) || !cell->isVisible())
                continue;
            const QRectF r = cell->rect().translated(cell->pos());
            if (!r.intersects(exposed))
                continue;
            painter->fillRect(r, cell->isSelected() || cell->highlight() != 0 ? selected : plain);
        }
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
        return;
    }
    QStyleOptionGraphicsItem cellOption;
    for (CustomRectItem* cell : qAsConst(m_cells)) {
        if (!(cell->flags() & ItemHasNoContents) || !cell->isVisible())
            continue;
        const QRectF bounds = cell->boundingRect();
        const QPointF pos = cell->pos();
        if (!bounds.translated(pos).intersects(exposed))
            continue;
        painter->setWorldTransform(QTransform::fromTranslate(pos.x(), pos.y()) * base);
        cellOption.state = cell->isSelected() ? QStyle::State_Selected : QStyle::State_None;
        cellOption.exposedRect = bounds;
        cell->paint(painter, &cellOption, widget);
    }
    painter->setWorldTransform(base);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

void refreshItem(QGraphicsItem* item)
{
    if (auto* cell = dynamic_cast<CustomRectItem*>(item))
        cell->refresh();
    else if (item)
        item->update();
}

static_assert(CustomRectItem::kRoleCount == RoleRotation + 1, "every cell role is kept in the cell");

QVariant CustomRectItem::data(int key) const
{
    if (key >= 0 && key < kRoleCount)
        return m_roles[key];
    return QGraphicsRectItem::data(key);
}

void CustomRectItem::setData(int key, const QVariant& value)
{
    if (key >= 0 && key < kRoleCount)
        m_roles[key] = value;
    else
        QGraphicsRectItem::setData(key, value);
}

QVariant itemRole(const QGraphicsItem* item, int role)
{
    if (const auto* cell = dynamic_cast<const CustomRectItem*>(item))
        return cell->data(role);
    return item->data(role);
}

void setItemRole(QGraphicsItem* item, int role, const QVariant& value)
{
    if (auto* cell = dynamic_cast<CustomRectItem*>(item))
        cell->setData(role, value);
    else
        item->setData(role, value);
}

bool isFixtureCell(const QGraphicsItem* item)
{
    if (!item)
        return false;
    const QString text = itemRole(item, RoleColorText).toString();
    return text == QLatin1String("RGB") || text == QLatin1String("RGBW") || text == QLatin1String("RBG");
}
