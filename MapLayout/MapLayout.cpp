#include "MapLayout.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLayoutItem>
#include <QPalette>
#include <QWidget>

MapLayout*& g_mapLayout()
{
    static MapLayout* layout = nullptr;
    return layout;
}

int itemCellX(const QGraphicsItem* item)
{
    if (!item)
        return 0;
    return sceneToCell(item->mapToScene(item->boundingRect().center()).x());
}

int itemCellY(const QGraphicsItem* item)
{
    if (!item)
        return 0;
    return sceneToCell(item->mapToScene(item->boundingRect().center()).y());
}

bool lessByChannel(const QGraphicsItem* a, const QGraphicsItem* b)
{
    return a->data(RoleChannel).toInt() < b->data(RoleChannel).toInt();
}

void removeOccupancyOfFixture(QHash<quint64, int>& index, int id)
{
    for (auto it = index.begin(); it != index.end();) {
        if (it.value() == id)
            it = index.erase(it);
        else
            ++it;
    }
}

void clearLayoutWidgets(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
        }
        if (QLayout* child = item->layout())
            clearLayoutWidgets(child);
        delete item;
    }
}

void setWidgetBackground(QWidget* widget, const QString& colorName)
{
    if (!widget)
        return;
    QPalette pal = widget->palette();
    const QColor color(colorName);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setBrush(group, QPalette::Window, color);
        pal.setBrush(group, QPalette::Base, color);
    }
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

bool containsAnyOf(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
