#include "UserHold.h"

#include <QApplication>
#include <QWindow>
#include <QWidget>

namespace user_hold {

bool holds(const QWidget* root)
{
    if (!root)
        return false;
    if (root->isVisible())
        return true;
    // The windows shown now, from the platform's few windows: the widgets'
    // own list of top-level widgets walks every widget of the program (every
    // layer panel of every built stack), and the timeline asks this for
    // each built item at each step.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (const QWindow* handle : windows) {
        if (!handle->isVisible())
            continue;
        const QWidget* window = QWidget::find(handle->winId());
        if (!window || window == root || !window->isVisible())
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
