#pragma once

#include <QGraphicsItem>
#include <QPainterPath>

// A dotted outline drawn around a path, in one of three modes: dark yellow
// (0), red (1) or green (2). Two screen pixels wide at any zoom; draws
// nothing for an empty path.
class SelectItem : public QGraphicsItem
{
public:
    explicit SelectItem(QGraphicsItem* parent = nullptr);

    void setSelectMode(int mode);
    int selectMode() const { return m_mode; }
    void setPath(const QPainterPath& path);
    QPainterPath path() const { return m_path; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QPainterPath m_path;
    int m_mode = 0;
};
