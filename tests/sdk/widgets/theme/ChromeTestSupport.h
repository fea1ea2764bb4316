#pragma once

#include "ThemeTestSupport.h"
#include "WindowChrome.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace chrome_test {

// Sends a mouse event to a widget as if the pointer were at globalPos.
inline bool sendMouse(QWidget* target, QEvent::Type type, const QPoint& globalPos,
                      Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF local = target->mapFromGlobal(globalPos);
    QMouseEvent event(type, local, local, QPointF(globalPos), button, buttons, Qt::NoModifier);
    return QCoreApplication::sendEvent(target, &event);
}

// Sends a mouse event to the native window of a top-level widget, where the
// window manager's border handling sits.
inline bool sendToWindow(QWidget* window, QEvent::Type type, const QPoint& globalPos,
                         Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QWindow* handle = window->windowHandle();
    if (!handle)
        return false;
    const QPointF local = QPointF(globalPos - window->geometry().topLeft());
    QMouseEvent event(type, local, local, QPointF(globalPos), button, buttons, Qt::NoModifier);
    return QCoreApplication::sendEvent(handle, &event);
}

inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace chrome_test
