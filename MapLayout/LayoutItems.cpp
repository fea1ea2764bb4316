#include "LayoutItems.h"

#include "LampRecord.h"
#include "ThemeManager.h"

#include <QFontMetricsF>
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

void CustomRectItem::setHighlight(int mark)
{
    if (m_highlight == mark)
        return;
    m_highlight = mark;
    update();
}

void CustomRectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const LampCellPalette& pal = lampCellPalette();
    const bool selected = (option && (option->state & QStyle::State_Selected)) || m_highlight != 0;
    QColor fill = pal.elevated;
    if (selected)
        fill = pal.light ? pal.accentSoft : pal.accentSubtleBorder;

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

bool isFixtureCell(const QGraphicsItem* item)
{
    if (!item)
        return false;
    const QString text = item->data(RoleColorText).toString();
    return text == QLatin1String("RGB") || text == QLatin1String("RGBW") || text == QLatin1String("RBG");
}
