#include "UserHold.h"

#include "IEffect.h"
#include "MapRender.h"
#include "WindowOwner.h"

#include <QApplication>
#include <QSet>
#include <QWindow>
#include <QWidget>

namespace user_hold {

bool holds(const QWidget* root)
{
    if (!root)
        return false;
    if (root->isVisible())
        return true;
    // What belongs to the tree: the tree itself (its panels are inside it)
    // and, for a layer stack, each layer (windows recorded as a layer's).
    QSet<const QObject*> own{root};
    if (auto* stack = qobject_cast<MapRender*>(const_cast<QWidget*>(root))) {
        for (int i = 0; i < stack->layerCount(); ++i) {
            if (IEffect* layer = stack->layerAt(i))
                own.insert(layer->lifetimeGuard());
        }
    }
    const auto ours = [&own](const QObject* o) { return own.contains(o); };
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
        if (lumensdk::belongsTo(lumensdk::ownerStep(window), ours))
            return true;
    }
    return false;
}

QWidget* modalOrPopup()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activePopupWidget();
}

bool ofUnknownOrigin(const QWidget* window)
{
    return window && !window->parentWidget() && !lumensdk::windowOwnerRecorded(window);
}

void watchWindows()
{
    lumensdk::watchWindowsOpened();
}

} // namespace user_hold
