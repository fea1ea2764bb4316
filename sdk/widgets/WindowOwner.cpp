#include "WindowOwner.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace lumensdk {

namespace {

struct OwnerRecord
{
    QPointer<QObject> owner;
    bool recorded = false; // by the code that opened the window
};

QHash<const QObject*, OwnerRecord>& records()
{
    // Never freed: a window torn down among the static destructors still
    // takes its record out.
    static auto* table = new QHash<const QObject*, OwnerRecord>;
    return *table;
}

void keep(QWidget* window, QObject* owner, bool recorded)
{
    QHash<const QObject*, OwnerRecord>& table = records();
    auto it = table.find(window);
    if (it == table.end()) {
        // The window's record goes with it (its address may be reused).
        QObject::connect(window, &QObject::destroyed, [](QObject* gone) { records().remove(gone); });
        it = table.insert(window, OwnerRecord());
    }
    it->owner = owner;
    it->recorded = recorded;
}

bool ownedKind(const QWidget* w)
{
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Popup:
    case Qt::Tool:
        return true;
    default:
        return false; // tool tips, splash screens, the desktop
    }
}

class OpenedWindowWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window->parentWidget() || !ownedKind(window) || windowOwnerRecorded(window))
            return false;
        // Shown, not yet active: focus and the active window are still
        // where the user was when they opened it.
        QWidget* origin = QApplication::focusWidget();
        if (!origin || origin->window() == window)
            origin = QApplication::activeWindow();
        if (origin == window || (origin && origin->window() == window))
            origin = nullptr;
        keep(window, origin, false);
        return false;
    }
};

} // namespace

void setWindowOwner(QWidget* window, QObject* owner)
{
    if (!window)
        return;
    if (!owner) {
        records().remove(window);
        return;
    }
    keep(window, owner, true);
}

QObject* windowOwner(const QWidget* window)
{
    const auto it = records().constFind(window);
    return it == records().cend() ? nullptr : it->owner.data();
}

bool windowOwnerRecorded(const QWidget* window)
{
    const auto it = records().constFind(window);
    return it != records().cend() && it->recorded && it->owner;
}

QObject* ownerStep(const QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const auto* widget = static_cast<const QWidget*>(object);
    if (QObject* owner = windowOwner(widget))
        return owner;
    return widget->parentWidget();
}

bool belongsTo(const QObject* object, const std::function<bool(const QObject*)>& match)
{
    // Bounded: owners recorded by hand could make a ring.
    for (int steps = 0; object && steps < 256; ++steps) {
        if (match(object))
            return true;
        object = ownerStep(object);
    }
    return false;
}

void watchWindowsOpened()
{
    static QPointer<OpenedWindowWatch> watch;
    if (watch || !qApp)
        return;
    watch = new OpenedWindowWatch(qApp);
    qApp->installEventFilter(watch);
}

} // namespace lumensdk
