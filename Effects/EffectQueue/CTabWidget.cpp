#include "CTabWidget.h"

#include "CListWidget.h"
#include "IEffect.h"
#include "MapRender.h"
#include "QueueAutomation.h"
#include "TopLevel.h"

#include <QAction>
#include <QCoreApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString removeText()
{
    return QCoreApplication::translate("Revudazede", "Remove");
}

// Row and column of a cell drag; false when the data holds none.
bool cellOf(const QMimeData* data, int* row, int* column)
{
    if (!data || !data->hasFormat(QString::fromLatin1(QueueMime::Cell)))
        return false;
    QByteArray bytes = data->data(QString::fromLatin1(QueueMime::Cell));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QPoint p;
    in >> p;
    if (in.status() != QDataStream::Ok)
        return false;
    *row = p.x();
    *column = p.y();
    return true;
}

void restoreBackground(QTableWidgetItem* item)
{
    if (!item)
        return;
    const QBrush initial = item->data(Qt::UserRole).value<QBrush>();
    item->setData(Qt::BackgroundRole, initial.style() == Qt::NoBrush ? QVariant() : QVariant(initial));
}

} // namespace

QPixmap translucentCover(const QPixmap& source, const QSize& size, Qt::TransformationMode mode)
{
    const QSize target(qMax(1, size.width()), qMax(1, size.height()));
    // A missing picture is a small gray square that scales like any cover,
    // so it keeps its shape in a cell that is not square.
    QPixmap picture = source;
    if (picture.isNull() || picture.size().isEmpty()) {
        picture = QPixmap(kMissingCoverSide, kMissingCoverSide);
        picture.fill(Qt::gray);
    }
    QPixmap scaled = picture.scaled(target, Qt::KeepAspectRatio, mode);
    if (scaled.isNull() || scaled.size().isEmpty()) {
        scaled = QPixmap(target);
        scaled.fill(Qt::gray);
    }
    QPixmap out(scaled.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, scaled);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.fillRect(out.rect(), QColor(0, 0, 0, 128));
    p.end();
    return out;
}

CTabWidget*& g_effectQueueTable()
{
    static CTabWidget* grid = nullptr;
    return grid;
}

// ---------------------------------------------------------------------------
// Cell

CTabWidgetItem::CTabWidgetItem(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("Ctab_item"));
    setMinimumSize(70, 70);
    setPixmap(QPixmap());
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    setProperty("queueCell", true);
    setProperty("queueSelected", false);

    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("vridLayout_5"));
    m_layout->setSpacing(2);
    m_layout->setContentsMargins(2, 2, 0, 2);
    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("lineEdit"));
    m_editor->hide();
    m_title = new QLabel(QStringLiteral("Effect"), this);
    m_title->setObjectName(QStringLiteral("queueCellTitle"));
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title->setProperty("queueSelected", false);
    m_title->hide();
    m_layout->addStretch();
    m_layout->addWidget(m_title);
    m_layout->addStretch();

    m_index = new QLabel(this);
    m_index->setObjectName(QStringLiteral("queueCellIndex"));
    m_index->setFixedSize(24, 18);
    m_index->move(4, 4);
    m_index->setAlignment(Qt::AlignCenter);
    m_index->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_index->raise();

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("queueContextMenu"));
    QAction* remove = m_menu->addAction(removeText());
    connect(remove, &QAction::triggered, this, &CTabWidgetItem::removeTriggered);
    connect(m_menu, &QMenu::aboutToShow, this, [this, remove] {
        remove->setText(removeText());
        remove->setVisible(!owner || owner->is_play() == 0);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this] {
        const QueueCell* cell = owner ? owner->model()->cellAt(index()) : nullptr;
        if (cell && cell->active)
            m_menu->popup(QCursor::pos());
    });
    connect(m_editor, &QLineEdit::editingFinished, this, &CTabWidgetItem::finishRename);
}

CTabWidgetItem::~CTabWidgetItem()
{
    delete tableItem;
}

int CTabWidgetItem::index() const
{
    return row * EffectQueueModel::kColumns + column;
}

void CTabWidgetItem::updateIndexLabel()
{
    const int columns = owner && owner->columnCount() > 0 ? owner->columnCount() : EffectQueueModel::kColumns;
    m_index->setText(QString::number(columns * row + column + 1));
    m_index->raise();
}

void CTabWidgetItem::refresh()
{
    const QueueCell* cell = owner ? owner->model()->cellAt(index()) : nullptr;
    if (!cell)
        return;
    const bool filled = owner->model()->showsFilled(index());
    setPixmap(filled ? translucentCover(cell->cover, size(), Qt::SmoothTransformation) : QPixmap());
    m_title->setText(filled ? cell->title : QStringLiteral("Effect"));
    m_title->setVisible(filled && m_editor->isHidden());
    emit activeChanged(filled);
    emit changeSetOn_off(cell->on);
}

bool CTabWidgetItem::addEffect(IEffect* prototype, IEffect* settingsSource)
{
    if (!prototype || !owner)
        return false;
    IQueueStack* stack = owner->model()->ensureStack(index(), prototype->effectTitle(), prototype->coverPixmap());
    MapRender* layers = stack ? stack->mapRender() : nullptr;
    if (!layers)
        return false;
    IEffect* copy = prototype->cloneNewObj();
    if (!copy)
        return false;
    (settingsSource ? settingsSource : prototype)->copyCommonSettingsTo(copy);
    if (!layers->AddRender(copy)) {
        delete copy;
        return false;
    }
    emit owner->tableChanged();
    return true;
}

void CTabWidgetItem::removeTriggered()
{
    if (!owner)
        return;
    if (owner->is_play() != 0) {
        const bool zh = !topLevel() || topLevel()->language == 1;
        owner->showWarning(this, zh ? QStringLiteral("移除失败") : QStringLiteral("Remove the failure"),
                           zh ? QStringLiteral("请先停止播放列表") : QStringLiteral("Please stop the playlist first"));
        return;
    }
    if (owner->model()->removeCell(index()))
        restoreBackground(tableItem);
}

void CTabWidgetItem::startRename()
{
    if (m_title->isHidden())
        return;
    m_editor->setText(m_title->text());
    m_layout->replaceWidget(m_title, m_editor);
    m_title->hide();
    m_editor->show();
    m_editor->setFocus();
}

void CTabWidgetItem::finishRename()
{
    if (m_editor->isHidden())
        return;
    m_layout->replaceWidget(m_editor, m_title);
    m_editor->hide();
    m_title->show();
    if (owner)
        owner->model()->setTitle(index(), m_editor->text());
}

void CTabWidgetItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    startRename();
    QLabel::mouseDoubleClickEvent(event);
}

void CTabWidgetItem::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Effect))
        || event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Cell)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CTabWidgetItem::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Effect))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Cell))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CTabWidgetItem::dropEvent(QDropEvent* event)
{
    const bool effect = event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Effect));
    if (owner && owner->dropOnCell(index(), event->mimeData())) {
        event->setDropAction(effect ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------------------
// Grid

CTabWidget::CTabWidget(QWidget* parent, QueueStackFactory factory)
    : QTableWidget(parent)
    , m_model(std::move(factory))
{
    setObjectName(QStringLiteral("queueTable"));
    setRowCount(EffectQueueModel::kRows);
    setColumnCount(EffectQueueModel::kColumns);
    resize(width(), 380);
    setMinimumHeight(210);
    setAcceptDrops(true);
    setAutoScrollMargin(10);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setIconSize(QSize(70, 70));
    setGridStyle(Qt::SolidLine);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setDefaultSectionSize(70);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(true);
    horizontalHeader()->setMaximumHeight(22);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(70);

    showWarning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };

    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            auto* item = new QTableWidgetItem(QString());
            setItem(r, c, item);
            item->setData(Qt::UserRole, item->data(Qt::BackgroundRole));
            auto* cell = new CTabWidgetItem();
            cell->owner = this;
            cell->tableItem = item;
            cell->row = r;
            cell->column = c;
            cell->updateIndexLabel();
            setCellWidget(r, c, cell);
        }
    }

    // The cell's stack is made live before the others hear of the click
    // (the music timeline stops on it): the show hands over in one step and
    // the output is never left empty in between.
    connect(this, &QTableWidget::itemSelectionChanged, this, [this] {
        refreshSelectionMarks();
        followSelection();
        emit currentActived();
    });
    connect(this, &QTableWidget::cellPressed, this, [this] {
        refreshSelectionMarks();
        // A press on the selected cell while another show plays (the
        // timeline) brings that cell back.
        const int index = currentRow() * columnCount() + currentColumn();
        if (currentRow() >= 0 && currentColumn() >= 0 && m_model.stackAt(index))
            followSelection();
        emit currentActived();
    });
    connect(&m_model, &EffectQueueModel::playStateChanged, this, &CTabWidget::playStateChanged);
    connect(&m_model, &EffectQueueModel::tableChanged, this, &CTabWidget::tableChanged);
    connect(&m_model, &EffectQueueModel::cellChanged, this, [this](int index) {
        if (CTabWidgetItem* cell = cellAtIndex(index))
            cell->refresh();
        followLayers(index);
    });
    connect(&m_model, &EffectQueueModel::currentCellRequested, this, [this](int index) {
        const int row = index / EffectQueueModel::kColumns;
        const int column = index % EffectQueueModel::kColumns;
        const bool already = currentRow() == row && currentColumn() == column && !selectedItems().isEmpty();
        setCurrentCell(row, column);
        // The cell asked for (the schedule's row) is the selected one: no
        // selection change tells the others, so it hands over as a press on
        // it does: live first, then the timeline stops and the inspector
        // follows.
        if (already) {
            followSelection();
            emit currentActived();
        }
    });
    connect(&m_model, &EffectQueueModel::cellPlayed, this, &CTabWidget::showHighlight);
}

// A cell's layers are closed in the inspector, not through the queue: the
// cell shows what its stack holds after each change of the stack.
void CTabWidget::followLayers(int index)
{
    IQueueStack* stack = m_model.stackAt(index);
    MapRender* layers = stack ? stack->mapRender() : nullptr;
    if (!layers || m_followedStacks.contains(layers))
        return;
    m_followedStacks.insert(layers);
    connect(layers, &QObject::destroyed, this, [this, layers] { m_followedStacks.remove(layers); });
    connect(layers, &MapRender::layerStackChanged, this, [this, layers] {
        for (int i = 0; i < cellCount(); ++i) {
            IQueueStack* s = m_model.stackAt(i);
            if (s && s->mapRender() == layers) {
                if (CTabWidgetItem* cell = cellAtIndex(i))
                    cell->refresh();
                return;
            }
        }
    });
}

CTabWidget::~CTabWidget()
{
    releaseScratchStack();
    if (g_effectQueueTable() == this)
        g_effectQueueTable() = nullptr;
    // The items go with the table's own model; a cell destroyed after it
    // must not free its item a second time.
    for (int i = 0; i < cellCount(); ++i) {
        if (CTabWidgetItem* cell = cellAtIndex(i))
            cell->tableItem = nullptr;
    }
    // The model frees its stacks after this body, when the set of followed
    // stacks is gone already: their signals must not reach this table then.
    for (const QObject* layers : qAsConst(m_followedStacks))
        disconnect(layers, nullptr, this, nullptr);
    m_followedStacks.clear();
}

CTabWidgetItem* CTabWidget::cellAtIndex(int index) const
{
    if (index < 0 || columnCount() == 0 || index / columnCount() >= rowCount())
        return nullptr;
    return qobject_cast<CTabWidgetItem*>(cellWidget(index / columnCount(), index % columnCount()));
}

bool CTabWidget::playPosition(int position, int seconds, bool autoAdvance)
{
    return m_model.playPosition(position, seconds, autoAdvance);
}

void CTabWidget::stopPlayback()
{
    m_model.stopPlayback();
}

bool CTabWidget::clearAllCells(QJsonArray* report)
{
    // The scratch stack goes after the live render is unset, never before.
    return m_model.clearAllCells(report, [this] { releaseScratchStack(); });
}

void CTabWidget::showHighlight(int index, int seconds)
{
    CTabWidgetItem* cell = cellAtIndex(index);
    if (!cell || !cell->tableItem)
        return;
    cell->tableItem->setBackground(QBrush(QColor(255, 122, 26)));
    QTableWidgetItem* item = cell->tableItem;
    QTimer::singleShot(seconds * 1000 > 0 ? seconds * 1000 : 1000, cell, [item] { restoreBackground(item); });
}

void CTabWidget::refreshSelectionMarks()
{
    for (int i = 0; i < cellCount(); ++i) {
        CTabWidgetItem* cell = cellAtIndex(i);
        if (!cell)
            continue;
        const bool selected = cell->row == currentRow() && cell->column == currentColumn();
        for (QWidget* w : {static_cast<QWidget*>(cell), static_cast<QWidget*>(cell->titleLabel())}) {
            w->setProperty("queueSelected", selected);
            w->style()->unpolish(w);
            w->style()->polish(w);
            w->update();
        }
    }
}

void CTabWidget::followSelection()
{
    IQueueRenderHost* host = m_model.renderHost();
    if (!host)
        return;
    const int index = currentRow() * columnCount() + currentColumn();
    // The queue self-test switches its deferred cells itself.
    if (currentRow() >= 0 && currentColumn() >= 0 && m_model.hasDeferredFill(index)
        && qEnvironmentVariableIsSet(queue_automation::DeviceEffectsQueueVar))
        return;
    IQueueStack* stack = currentRow() >= 0 && currentColumn() >= 0 ? m_model.stackAt(index) : nullptr;
    if (stack && host->liveStack() != stack)
        host->requestStackSwitch(stack);
    else if (!stack && host->liveStack())
        host->requestStackSwitch(nullptr);
}

bool CTabWidget::dropOnCell(int index, const QMimeData* data)
{
    CTabWidgetItem* target = cellAtIndex(index);
    if (!target || !data)
        return false;
    if (data->hasFormat(QString::fromLatin1(QueueMime::Effect))) {
        auto* effectData = qobject_cast<const CuMimeData*>(data);
        IEffect* effect = effectData ? effectData->cus_data() : nullptr;
        if (!effect || !target->addEffect(effect, effect))
            return false;
        setCurrentCell(target->row, target->column);
        if (IQueueStack* stack = m_model.stackAt(index)) {
            emit currentActived();
            if (m_model.renderHost() && m_model.renderHost()->liveStack() != stack)
                m_model.renderHost()->requestStackSwitch(stack);
        }
        return true;
    }
    int row = 0, column = 0;
    if (!cellOf(data, &row, &column) || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return false;
    const int source = row * columnCount() + column;
    if (source == index)
        return true;
    return m_model.swapCells(source, index);
}

QMimeData* CTabWidget::cellMimeData(int index) const
{
    const QueueCell* cell = m_model.cellAt(index);
    if (!cell || !cell->active || m_model.playState() != 0)
        return nullptr;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QPoint(index / columnCount(), index % columnCount());
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(QueueMime::Cell), bytes);
    return data;
}

void CTabWidget::startDrag(Qt::DropActions)
{
    const int index = currentRow() * columnCount() + currentColumn();
    QMimeData* data = currentRow() >= 0 ? cellMimeData(index) : nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (CTabWidgetItem* cell = cellAtIndex(index)) {
        const QPixmap picture = cell->pixmap(Qt::ReturnByValue);
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    drag->exec(Qt::MoveAction);
}

void CTabWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Cell)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CTabWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(QueueMime::Cell))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CTabWidget::dropEvent(QDropEvent* event)
{
    event->ignore(); // outside a cell: nothing to do
}

void CTabWidget::WriteInProp(QXmlStreamWriter* xml_writer)
{
    m_model.writeSection(xml_writer);
}

void CTabWidget::ReadOutProp(QXmlStreamReader* xml_reader)
{
    m_model.readSection(xml_reader);
}
