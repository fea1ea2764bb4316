#include "ScheduleTableModel.h"

#include "ReadableFile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

ScheduleTableModel::ScheduleTableModel(ScheduleModel* rows, std::function<bool()> chinese, QObject* parent)
    : QAbstractTableModel(parent)
    , m_rows(rows)
    , m_chinese(std::move(chinese))
{
    connect(m_rows, &ScheduleModel::rowsReset, this, &ScheduleTableModel::resetFromRows);
    connect(m_rows, &ScheduleModel::rowChanged, this, &ScheduleTableModel::rowUpdated);
    resetFromRows();
}

int ScheduleTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows->rowCount();
}

int ScheduleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ScheduleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows->rowCount())
        return QVariant();
    const int r = index.row();
    const ScheduleRow& row = m_rows->row(r);
    if (role == Qt::TextAlignmentRole)
        return index.column() == NoteColumn ? QVariant() : QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const bool edit = role == Qt::EditRole;
    switch (index.column()) {
    case NumberColumn:
        return r + 1;
    case NoteColumn:
        return row.description;
    case DateColumn:
        if (m_shownDates.size() != m_rows->rowCount()) {
            m_shownDates.resize(m_rows->rowCount());
            m_dateTexts.resize(m_rows->rowCount());
        }
        if (const bool zh = m_chinese && m_chinese(); zh != m_datesChinese) {
            // The language changed: every Date cell is shown anew in it.
            m_datesChinese = zh;
            m_dateTexts.fill(QString());
        }
        if (m_dateTexts.at(r).isNull() || m_shownDates.at(r) != row.date) {
            m_shownDates[r] = row.date;
            m_dateTexts[r] = row.date.displayText(m_datesChinese);
        }
        return m_dateTexts.at(r);
    case DurationColumn:
        return edit ? QVariant(row.duration) : QVariant(QStringLiteral("%1 s").arg(row.duration));
    case PositionColumn:
        return row.position;
    case FadeColumn:
        return row.fade;
    case FadeTimeColumn:
        return edit ? QVariant(row.fadeTime) : QVariant(QStringLiteral("%1 s").arg(row.fadeTime));
    default:
        return QVariant();
    }
}

bool ScheduleTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_rows->rowCount())
        return false;
    ScheduleRow row = m_rows->row(index.row());
    switch (index.column()) {
    case NoteColumn:
        // A note keeps what a project read takes back.
        row.description = lumensdk::cappedDisplayText(value.toString());
        break;
    case DurationColumn:
        row.duration = qBound(1, value.toInt(), int(ScheduleModel::kMaxSeconds));
        break;
    case PositionColumn:
        row.position = qBound(1, value.toInt(), qMax(1, m_rows->queueCellCount()));
        break;
    case FadeColumn:
        if (!ScheduleModel::fadeNames().contains(value.toString()))
            return false;
        row.fade = value.toString();
        break;
    case FadeTimeColumn:
        row.fadeTime = qBound(0, value.toInt(), int(ScheduleModel::kMaxSeconds));
        break;
    default:
        return false;
    }
    if (row == m_rows->row(index.row()))
        return true;
    m_rows->setRow(index.row(), row); // rowChanged tells the view
    return true;
}

Qt::ItemFlags ScheduleTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() != NumberColumn && index.column() != DateColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ScheduleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ScheduleTableModel::setHeaderLabels(const QStringList& labels)
{
    m_headers = labels;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // New labels come with a language switch: the Date cells follow it.
    if (m_rows->rowCount() > 0)
        emit dataChanged(index(0, DateColumn), index(m_rows->rowCount() - 1, DateColumn));
}

void ScheduleTableModel::resetFromRows()
{
    beginResetModel();
    m_shownDates.clear();
    m_dateTexts.clear();
    endResetModel();
}

void ScheduleTableModel::rowUpdated(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// ---------------------------------------------------------------------------

ScheduleCellDelegate::ScheduleCellDelegate(ScheduleModel* rows, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
{
}

QWidget* ScheduleCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    switch (index.column()) {
    case ScheduleTableModel::DurationColumn:
    case ScheduleTableModel::FadeTimeColumn: {
        auto* box = new QSpinBox(parent);
        box->setRange(index.column() == ScheduleTableModel::DurationColumn ? 1 : 0, ScheduleModel::kMaxSeconds);
        box->setSuffix(QStringLiteral(" s"));
        return box;
    }
    case ScheduleTableModel::PositionColumn: {
        auto* box = new QSpinBox(parent);
        box->setRange(1, qMax(1, m_rows->queueCellCount()));
        return box;
    }
    case ScheduleTableModel::FadeColumn: {
        auto* box = new QComboBox(parent);
        box->addItems(ScheduleModel::fadeNames());
        return box;
    }
    default: {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The note's editor stops at what a project read keeps.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(lumensdk::kMaxDisplayTextChars);
        return editor;
    }
    }
}

void ScheduleCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        box->setValue(value.toInt());
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        box->setCurrentIndex(qMax(0, box->findText(value.toString())));
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void ScheduleCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        box->interpretText();
        model->setData(index, box->value(), Qt::EditRole);
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentText(), Qt::EditRole);
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}
