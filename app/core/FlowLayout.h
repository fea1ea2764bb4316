#pragma once

#include <QBoxLayout>
#include <QLayout>
#include <QList>

// A layout that places its items left to right in their size hints and
// starts a new row where the next item would pass the right edge, so a row
// of buttons keeps every button whole in a narrow window instead of widening
// it. Its least width is that of its widest item; its height follows the
// width it is given (height for width). Hidden widgets take no place.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 6, int verticalSpacing = 6);
    ~FlowLayout() override;

    // Inserts a widget before position index (appends for an index out of
    // range); the widget becomes a child of the layout's widget.
    void insertWidget(int index, QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in rect (placing them when apply is set); returns
    // the height used, margins included.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_horizontal;
    int m_vertical;
};

// A box for a page whose rows wrap (a FlowLayout, a word-wrapped label)
// beside a part that asks for no height of its own (a list with an Ignored
// vertical policy, taking what room is left). A plain QBoxLayout sums its
// items' preferred heights for a width, counting such a part as nothing
// instead of its least height, and a box around it takes that sum as its
// least; a scroll area then sizes the page by it and the rows under the list
// are squeezed onto each other (a button over the status line). This box
// never asks for less than its items need at that width.
class LeastHeightBoxLayout : public QBoxLayout
{
public:
    explicit LeastHeightBoxLayout(Direction direction, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // QBoxLayout::minimumHeightForWidth asks heightForWidth again.
    mutable bool m_measuring = false;
};
