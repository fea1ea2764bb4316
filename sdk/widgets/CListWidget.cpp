#include "CListWidget.h"

#include <QAction>
#include <QByteArray>
#include <QCursor>
#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIODevice>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>

namespace {
constexpr int kDragPictureSize = 70;
} // namespace

CuMimeData::CuMimeData() = default;
CuMimeData::~CuMimeData() = default;

void CuMimeData::setCusData(IEffect* e)
{
    effect = e;
}

IEffect* CuMimeData::cus_data() const
{
    return effect;
}

CListWidget::CListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setDragEnabled(true);
    setViewMode(QListView::IconMode);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    connect(this, &QListWidget::itemChanged, this, &CListWidget::countChanged,
            Qt::DirectConnection);
}

CListWidget::~CListWidget() = default;

QString CListWidget::puzzleMimeType()
{
    return QStringLiteral("clen-effect");
}

CuMimeData* CListWidget::effectMimeData(QPixmap* picture) const
{
    QListWidgetItem* item = currentItem();
    if (!item)
        return nullptr;
    IEffect* effect = item->data(Qt::UserRole).value<IEffect*>();
    if (!effect)
        return nullptr;

    QPixmap cover = item->data(Qt::UserRole + 1).value<QPixmap>();
    if (!cover.isNull())
        cover = cover.scaled(kDragPictureSize, kDragPictureSize, Qt::KeepAspectRatio,
                             Qt::FastTransformation);

    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << cover;
    }
    auto* mime = new CuMimeData();
    mime->setData(puzzleMimeType(), bytes);
    mime->setCusData(effect);
    if (picture)
        *picture = cover;
    return mime;
}

void CListWidget::startDrag(Qt::DropActions /*supportedActions*/)
{
    QPixmap picture;
    CuMimeData* mime = effectMimeData(&picture);
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    if (dragRunner)
        dragRunner(drag, Qt::CopyAction);
    else
        drag->exec(Qt::CopyAction);
    // The drag and its mime data are done with once the drop is over; without
    // this every drag would stay alive until the list is destroyed.
    drag->deleteLater();
}

void CListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(puzzleMimeType()))
        event->accept();
    else
        event->ignore();
}

void CListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    qDebug() << "drage In  dragMoveEvent";
    if (event->mimeData()->hasFormat(puzzleMimeType()))
        event->accept();
    else
        event->ignore();
}

void CListWidget::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasFormat(puzzleMimeType()))
        event->accept();
    else
        event->ignore();
}

void CListWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!menuHooked) {
        if (!menu) {
            QListWidget::mouseReleaseEvent(event);
            return;
        }
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            const QString text = action->text();
            if (text == QStringLiteral("移除") || text == QStringLiteral("Remove")) {
                connect(action, &QAction::triggered, this, &CListWidget::countChanged);
                menuHooked = true;
            }
        }
    }
    if (menu && event->button() == Qt::RightButton)
        menu->exec(QCursor::pos());
    QListWidget::mouseReleaseEvent(event);
}
