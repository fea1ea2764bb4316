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
class CustomRectItem : public QGraphicsRectItem
{
public:
    explicit CustomRectItem(QGraphicsItem* parent = nullptr);

    // Per group id the five ints red, green, blue, level, level of that group
    // as last applied to the cell; empty when there is none.
    QList<int> groupColor(int groupId) const { return m_groupColors.value(groupId); }
    void setGroupColor(int groupId, const QList<int>& values) { m_groupColors.insert(groupId, values); }
    const QMap<int, QList<int>>& groupColors() const { return m_groupColors; }

private:
    QMap<int, QList<int>> m_groupColors;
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
