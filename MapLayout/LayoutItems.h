#pragma once

#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QList>
#include <QMap>

// The two graphics items the layout model keeps its fixtures and groups in.
// They carry the model's data (item roles, group colours, member lists) and
// need no view; the canvas draws them.

// One fixture cell. Keeps the rectangle item's type, so code that tells cells
// by graphics type (rectangle, 3) keeps working.
//
// Painting follows the zoom: a plain filled square while a scene unit covers
// at most 4 device pixels, an outlined square above that, and the address
// texts (universe, channel, ID) with the direction arrow once the text area
// is at least 28 device pixels.
class CustomRectItem : public QGraphicsRectItem
{
public:
    explicit CustomRectItem(QGraphicsItem* parent = nullptr);

    // Per group id the five ints red, green, blue, level, level of that group
    // as last applied to the cell; empty when there is none.
    QList<int> groupColor(int groupId) const { return m_groupColors.value(groupId); }
    void setGroupColor(int groupId, const QList<int>& values) { m_groupColors.insert(groupId, values); }
    const QMap<int, QList<int>>& groupColors() const { return m_groupColors; }

    // Focus mark of the shown fixture (0 none, 1 focused); painted like a
    // selection without selecting the cell. Repaints only on a change.
    void setHighlight(int mark);
    int highlight() const { return m_highlight; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // A view holds the cell colours for the length of one repaint: true
    // refreshes them from the current theme and keeps them, false lets every
    // paint check the theme again.
    static void holdPalette(bool hold);

    // The thresholds of the level of detail (device pixels per scene unit,
    // and the smallest text area that shows texts).
    static constexpr double kOutlineLod = 4.0;
    static constexpr double kTextMinPixels = 28.0;

private:
    QMap<int, QList<int>> m_groupColors;
    int m_highlight = 0;
};

// The item of one fixture group. Membership is the ordered member list, not
// Qt parenting: members stay in their own layer's scene. Invisible itself.
class CustomGraphicsItemGroup : public QGraphicsItemGroup
{
public:
    explicit CustomGraphicsItemGroup(QGraphicsItem* parent = nullptr);

    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QList<QGraphicsItem*> members;
};

// True when the item is a fixture cell: role 0 is "RGB", "RGBW" or "RBG".
bool isFixtureCell(const QGraphicsItem* item);
