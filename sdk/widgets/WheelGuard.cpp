#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>

namespace lumensdk {

bool isWheelValueControl(const QObject* o)
{
    if (!o || qobject_cast<const QScrollBar*>(o))
        return false;
    return qobject_cast<const QAbstractSlider*>(o) || qobject_cast<const QComboBox*>(o)
           || qobject_cast<const QAbstractSpinBox*>(o) || qobject_cast<const QTabBar*>(o);
}

namespace {

// A wheel from the window system gives the focus to a control that asks for
// it on a wheel (combo boxes, spin and date boxes, dials) before any filter
// sees the step, so that control would take the very step that focused it.
// Value controls are focused by a click or a tab only.
void dropWheelFocus(QObject* o)
{
    if (!isWheelValueControl(o))
        return;
    auto* control = static_cast<QWidget*>(o);
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

// Watches every event of the application; it looks only at Polish, Show and
// Wheel, so the cost of any other event is a comparison.
class WheelGuardFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
        case QEvent::Show:
            dropWheelFocus(watched);
            return false;
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
        if (!isWheelValueControl(watched))
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus())
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        const bool vertical = std::abs(delta.y()) >= std::abs(delta.x());
        const int step = vertical ? delta.y() : delta.x();
        // The nearest scrolled area around the control that can still move
        // that way takes the step; where none can, the step is dropped.
        for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(w);
            if (!area)
                continue;
            QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
            const bool canMove = bar && bar->maximum() > bar->minimum()
                                 && (step > 0 ? bar->value() > bar->minimum() : bar->value() < bar->maximum());
            if (canMove) {
                QCoreApplication::sendEvent(bar, event);
                break;
            }
        }
        return true;
    }
};

} // namespace

void installWheelGuard()
{
    static QPointer<WheelGuardFilter> guard;
    if (!qApp || guard)
        return;
    guard = new WheelGuardFilter(qApp);
    qApp->installEventFilter(guard);
    for (QWidget* w : QApplication::allWidgets())
        dropWheelFocus(w);
}

} // namespace lumensdk
