#include "MusicGrid.h"

#include "MapRender.h"
#include "ThemeManager.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

CItemLabel::CItemLabel(QWidget* parent)
    : QLabel(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    box->setContentsMargins(2, 2, 2, 2);
    titleLabel.setAlignment(Qt::AlignCenter);
    titleLabel.setWordWrap(true);
    box->addWidget(&titleLabel);
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    ApplyCellStyle(this, false);
}

CItemLabel::~CItemLabel()
{
    // titleLabel is a member: take it out of the layout before it goes.
    if (layout())
        layout()->removeWidget(&titleLabel);
    titleLabel.setParent(nullptr);
}

void CItemLabel::clearCell()
{
    thumbnail = QPixmap();
    setPixmap(thumbnail);
    hasEffect = false;
    render = nullptr;
    titleLabel.setText(QString());
}

void CItemLabel::setCell(MapRender* stack, const QPixmap& cover, const QString& title)
{
    if (cover.isNull()) {
        // A stack without a cover still gets a cell picture (and a drag image).
        thumbnail = QPixmap(109, 60);
        thumbnail.fill(Qt::transparent);
    } else {
        thumbnail = cover.scaled(109, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    setPixmap(thumbnail);
    hasEffect = true;
    render = stack;
    titleLabel.setText(title);
}

CustomMimeData::~CustomMimeData() = default;

CustomTabWidget::CustomTabWidget(QWidget* parent)
    : QTableWidget(parent)
{
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setAcceptDrops(true);
    setDragEnabled(true);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setVisible(false);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Panel);
    horizontalHeader()->setHighlightSections(true);
    horizontalHeader()->setMaximumHeight(15);
    verticalHeader()->setDefaultSectionSize(70);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false);
    setGridStyle(Qt::SolidLine);
    setDropIndicatorShown(true);
    setShowGrid(true);
    ApplyGridStyle(this);
    setColumnCount(kColumns);
    setRowCount(kRows);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(QString());
            item->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));
            setItem(r, c, item);
            setCellWidget(r, c, new CItemLabel(this));
        }
    }
}

CItemLabel* CustomTabWidget::cellLabel(int row, int column) const
{
    return qobject_cast<CItemLabel*>(cellWidget(row, column));
}

QMimeData* CustomTabWidget::dragPayload(QPixmap* picture) const
{
    if (currentItem()) {
        auto* label = qobject_cast<CItemLabel*>(cellWidget(currentRow(), currentColumn()));
        if (!label)
            return nullptr;
        if (label->hasEffect) {
            auto* data = new CustomMimeData;
            data->sourceLabel = label;
            QByteArray bytes;
            bytes.append(char(currentRow()));
            bytes.append(char(currentColumn()));
            bytes.append(char(39));
            bytes.append(char(16));
            data->setData(QStringLiteral("Music-Effect"), bytes);
            if (picture)
                *picture = label->thumbnail.scaled(80, 60, Qt::IgnoreAspectRatio);
            return data;
        }
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("Faketest"), QByteArray());
    if (picture)
        *picture = QPixmap();
    return data;
}

void CustomTabWidget::startDrag(Qt::DropActions)
{
    QPixmap picture;
    QMimeData* data = dragPayload(&picture);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (data->hasFormat(QStringLiteral("Music-Effect"))) {
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
        drag->exec(Qt::CopyAction);
    } else {
        drag->exec(Qt::MoveAction);
    }
}

void CustomTabWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect")))
        event->accept();
    else
        event->ignore();
}

void CustomTabWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect"))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CustomTabWidget::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("Music-Effect")))
        event->accept();
    else
        event->ignore();
}

void ApplyCellStyle(CItemLabel* label, bool selected)
{
    if (!label)
        return;
    const bool light = ThemeManager::isLightTheme();
    const QString selectedBackground =
        light ? ThemeManager::accentSoftColor() : ThemeManager::accentSubtleBorderColor();
    const QString background = selected ? selectedBackground : ThemeManager::elevatedPanelColor();
    const QString border = selected ? ThemeManager::accentColor() : ThemeManager::borderColor();
    label->setStyleSheet(QStringLiteral("QLabel{background-color:%1;color:%2;border:1px solid %3;border-radius:6px;}")
                             .arg(background, ThemeManager::textColor(), border));
    label->titleLabel.setStyleSheet(QStringLiteral("QLabel{background-color:%1;color:%2;border:none;}")
                                        .arg(selected ? selectedBackground : ThemeManager::panelBackgroundColor(),
                                             ThemeManager::textColor()));
}

void ApplyGridStyle(CustomTabWidget* grid)
{
    if (!grid)
        return;
    grid->setStyleSheet(
        QStringLiteral("QTableWidget{selection-background-color:%1;background-color:%2;alternate-background-color:%3;"
                       "gridline-color:%4;color:%5;border:1px solid %4;}QTableWidget::item{border:1px solid %4;}"
                       "QTableWidget::item:selected{color:%6;background-color:%1;}")
            .arg(ThemeManager::accentColor(), ThemeManager::panelBackgroundColor(), ThemeManager::elevatedPanelColor(),
                 ThemeManager::borderColor(), ThemeManager::textColor(), ThemeManager::accentForegroundColor()));
    grid->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{background:%1;width:12px;margin:0px;}QScrollBar::handle:vertical{background:%2;"
                       "border-radius:6px;min-height:80px;}QScrollBar::handle:vertical:hover{background:%3;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{background:transparent;height:0px;}"
                       "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:%1;}")
            .arg(ThemeManager::hoverColor(), ThemeManager::mutedTextColor(), ThemeManager::accentColor()));
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            if (CItemLabel* label = grid->cellLabel(r, c)) {
                QTableWidgetItem* item = grid->item(r, c);
                ApplyCellStyle(label, item && item->isSelected());
            }
        }
    }
}
