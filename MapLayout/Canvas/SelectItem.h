#pragma once

#include <QGraphicsItem>
#include <QPainterPath>

// A dotted outline drawn around a path, its colour telling the mode: dark
// yellow (0), red (1), green (2), black for any other. Two device pixels wide
// at any zoom; draws nothing for an empty path.
class SelectItem : public QGraphicsItem
{
public:
    explicit SelectItem(QGraphicsItem* parent = nullptr);

    // Stores the mode only; the colour changes with the next repaint.
    void setSelectMode(int mode);
    static QColor outlineColour(int mode);
    int selectMode() const { return m_mode; }
    void setPath(const QPainterPath& path);
    QPainterPath path() const { return m_path; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPainterPath m_path;
    int m_mode = 0;
};
