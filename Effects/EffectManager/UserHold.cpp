#include "UserHold.h"

#include <QApplication>
#include <QWidget>

namespace user_hold {

bool holds(const QWidget* root)
{
    if (!root)
        return false;
    if (root->isVisible())
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        if (window == root || !window->isVisible())
            continue;
        for (const QWidget* w = window->parentWidget(); w; w = w->parentWidget()) {
            if (w == root)
                return true;
        }
    }
    return false;
}

QWidget* modalOrPopup()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activePopupWidget();
}

} // namespace user_hold
