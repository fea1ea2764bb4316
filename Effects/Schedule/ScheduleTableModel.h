#pragma once

// The schedule rows as an item model for the panel's table view: cells are
// drawn from the rows on demand and an editor exists only while a cell is
// edited, so ten thousand rows cost what their data costs, not a widget each.

#include "ScheduleModel.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QVector>

#include <functional>

class ScheduleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NumberColumn, NoteColumn, DateColumn, DurationColumn, PositionColumn, FadeColumn, FadeTimeColumn, ColumnCount };

    ScheduleTableModel(ScheduleModel* rows, std::function<bool()> chinese, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setHeaderLabels(const QStringList& labels);

private:
    void resetFromRows();
    void rowUpdated(int row);

    ScheduleModel* m_rows;
    std::function<bool()> m_chinese;
    QStringList m_headers;
    // A Date cell's text is made again when its date or the language changes.
    mutable QVector<ScheduleDate> m_shownDates;
    mutable QVector<QString> m_dateTexts;
    mutable bool m_datesChinese = false;
};

// Editors of the table: spin boxes for the seconds and the queue position, a
// box of fade names for the fade; the note edits as text.
class ScheduleCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ScheduleCellDelegate(ScheduleModel* rows, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    ScheduleModel* m_rows;
};
