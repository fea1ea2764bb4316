#pragma once

#include <QGraphicsItemGroup>
#include <QGraphicsRectItem>
#include <QList>
#include <QMap>
#include <QVector>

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
class CellLayerPainter;

class CustomRectItem : public QGraphicsRectItem
{
public:
    explicit CustomRectItem(QGraphicsItem* parent = nullptr);
    ~CustomRectItem() override;

    // The cell's roles (keys 0 to kRoleCount - 1) are kept in the cell
    // itself: QGraphicsItem::setData keeps them in Qt's process-wide item
    // data table, a map of its own per item, which for a full pixel map costs
    // a fifth of a gigabyte and much of the time of its first placement.
    // Other keys go to Qt's table as before. These hide QGraphicsItem's
    // functions; through a QGraphicsItem pointer use itemRole/setItemRole.
    static constexpr int kRoleCount = 19;
    QVariant data(int key) const;
    void setData(int key, const QVariant& value);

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

    // Repaints the cell wherever it is painted: by itself, or by its scene's
    // cell painter (a cell without contents of its own repaints nothing
    // through update()).
    void refresh();

    // Sets the cell's rectangle; unlike setRect, also repaints both places
    // when the scene's cell painter paints the cell.
    void setCellRect(const QRectF& rect);

    // True while the scene's cell painter paints this cell.
    bool paintedByLayer() const { return m_painter && (flags() & ItemHasNoContents); }

    // The fill of a cell at a wide zoom.
    static QColor wideFill(bool selected);

    // A view holds the cell colours for the length of one repaint: true
    // refreshes them from the current theme and keeps them, false lets every
    // paint check the theme again.
    static void holdPalette(bool hold);

    // The thresholds of the level of detail (device pixels per scene unit,
    // and the smallest text area that shows texts).
    static constexpr double kOutlineLod = 4.0;
    static constexpr double kTextMinPixels = 28.0;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    friend class CellLayerPainter;
    void followLayerPainter(); // contents and notifications as the painter asks
    void repaintArea();

    QVariant m_roles[kRoleCount];
    QMap<int, QList<int>> m_groupColors;
    int m_highlight = 0;
    CellLayerPainter* m_painter = nullptr;
    int m_painterSlot = -1;
};

// Paints the resting cells (top level, at the cells' z value 1) of a large
// layout's scene in one pass. A large layout keeps its scenes unindexed, and
// Qt's paint walk then prepares every item of the scene on every repaint,
// which costs more than painting the cells in view; cells of a scene that
// holds this painter have no contents of their own and are painted here,
// while moved-up cells (a drag) paint themselves again. Never hit by the
// mouse (empty shape) and never selectable.
class CellLayerPainter : public QGraphicsItem
{
public:
    ~CellLayerPainter() override;

    // The painter of the scene, if any.
    static CellLayerPainter* of(const QGraphicsScene* scene);
    // Installs (taking over the scene's cells) or removes (handing them back)
    // the painter of the scene.
    static void setEnabled(QGraphicsScene* scene, bool on);

    int cellCount() const { return m_cells.size(); }

    QRectF boundingRect() const override { return m_bounds; }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    static constexpr double kCellZ = 1.0;

private:
    friend class CustomRectItem;
    explicit CellLayerPainter(QGraphicsScene* scene);
    void attach(CustomRectItem* cell);
    void detach(CustomRectItem* cell);
    void cover(const QRectF& sceneRect);

    QGraphicsScene* m_scene;
    QVector<CustomRectItem*> m_cells; // in stacking order as taken over
    QRectF m_bounds;
};

// Repaints a fixture cell (see CustomRectItem::refresh) or any other item.
void refreshItem(QGraphicsItem* item);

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

// A role of any layout item: a fixture cell's own, else QGraphicsItem's data.
QVariant itemRole(const QGraphicsItem* item, int role);
void setItemRole(QGraphicsItem* item, int role, const QVariant& value);

// True when the item is a fixture cell: role 0 is "RGB", "RGBW" or "RBG".
bool isFixtureCell(const QGraphicsItem* item);
