#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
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

// The value control a focus widget belongs to: itself, or the box whose
// focus goes to its editor (spin, date and editable combo boxes).
QWidget* valueControlOf(QWidget* w)
{
    for (QWidget* c = w; c; c = c->parentWidget()) {
        if (isWheelValueControl(c))
            return c;
        QWidget* parent = c->parentWidget();
        if (!parent || (parent->focusProxy() != c && !isWheelValueControl(parent)))
            return nullptr;
    }
    return nullptr;
}

// Focus the user gave: a click, Tab / Backtab, a shortcut. Focus a window
// gives its first control on opening or activation, or that code sets,
// does not count: a wheel step over such a control (a dialog's first box)
// would change a value the user never chose to touch.
bool userFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
           || reason == Qt::ShortcutFocusReason;
}

// Watches every event of the application; it looks only at Polish, Show,
// FocusIn, MouseButtonPress and Wheel, so the cost of any other event is a
// comparison.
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
        case QEvent::FocusIn:
            noteFocus(watched, static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            noteClick(watched);
            return false;
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
        if (!isWheelValueControl(watched))
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus() && m_userFocus && m_userFocus == QApplication::focusWidget())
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

private:
    void noteFocus(QObject* watched, Qt::FocusReason reason)
    {
        if (!watched->isWidgetType())
            return;
        auto* w = static_cast<QWidget*>(watched);
        // A dialog opening sends its first control a made-up Tab focus
        // event before the control has the focus: not the user's.
        if (!w->hasFocus())
            return;
        // Back from its own list or from another window, a control the
        // user had focused stays the user's; so does one whose click
        // brought its window forward (the window gives it the focus only
        // once active); any other focus is not.
        const bool clickedIntoWindow = reason == Qt::ActiveWindowFocusReason && m_pressed
                                       && valueControlOf(w) == m_pressed;
        if (userFocusReason(reason) || clickedIntoWindow)
            m_userFocus = w;
        else if (m_userFocus != w)
            m_userFocus = nullptr;
        m_pressed = nullptr;
    }

    // A click on a control that already has the focus (given by its
    // window) makes it the user's.
    void noteClick(QObject* watched)
    {
        if (!watched->isWidgetType())
            return;
        if (QWidget* pressed = valueControlOf(static_cast<QWidget*>(watched)))
            m_pressed = pressed;
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return;
        QWidget* control = valueControlOf(focus);
        auto* w = static_cast<QWidget*>(watched);
        if (control && (w == focus || w == control || control->isAncestorOf(w)))
            m_userFocus = focus;
    }

    QPointer<QWidget> m_userFocus;
    // The value control last pressed, until the next focus change.
    QPointer<QWidget> m_pressed;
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
