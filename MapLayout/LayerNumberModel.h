#pragma once

// The layer numbers "1".."n" of the layer selector as a model that holds only
// n: a matrix of 65,536 layers costs one row count, not 65,536 combo items.

#include <QAbstractListModel>

class LayerNumberModel : public QAbstractListModel
{
public:
    explicit LayerNumberModel(QObject* parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_count; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_count)
            return QVariant();
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::number(index.row() + 1);
        return QVariant();
    }

    void setCount(int count)
    {
        count = qMax(0, count);
        if (count > m_count) {
            beginInsertRows(QModelIndex(), m_count, count - 1);
            m_count = count;
            endInsertRows();
        } else if (count < m_count) {
            beginRemoveRows(QModelIndex(), count, m_count - 1);
            m_count = count;
            endRemoveRows();
        }
    }

private:
    int m_count = 0;
};
