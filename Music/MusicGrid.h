#pragma once

// The music window's grid of the effect queue's stacks: 22 × 3 cells that
// the user drags onto the chart.

#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QTableWidget>

class MapRender;

class CItemLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CItemLabel(QWidget* parent = nullptr);
    ~CItemLabel() override;

    // Empties the cell.
    void clearCell();
    // Shows a stack of the queue.
    void setCell(MapRender* stack, const QPixmap& cover, const QString& title);

    QPixmap thumbnail;
    QLabel titleLabel;
    bool hasEffect = false;
    // Owned by the effect queue; tracked so a stack that goes is never used.
    QPointer<MapRender> render;
};

class CustomMimeData : public QMimeData
{
    Q_OBJECT
public:
    CustomMimeData() = default;
    ~CustomMimeData() override;

    QPointer<CItemLabel> sourceLabel;
};

class CustomTabWidget : public QTableWidget
{
    Q_OBJECT
public:
    static constexpr int kRows = 22;
    static constexpr int kColumns = 3;

    explicit CustomTabWidget(QWidget* parent = nullptr);

    CItemLabel* cellLabel(int row, int column) const;
    // The drag payload of the current cell: null when no drag starts (no
    // cell widget); a placeholder without "Music-Effect" for an empty cell.
    QMimeData* dragPayload(QPixmap* picture) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

void ApplyCellStyle(CItemLabel* label, bool selected);
void ApplyGridStyle(CustomTabWidget* grid);
