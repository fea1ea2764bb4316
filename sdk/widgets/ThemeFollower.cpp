#include "ThemeFollower.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

class ThemeChangeFilter : public QObject
{
public:
    ThemeChangeFilter(QWidget* widget, QObject* guard, std::function<void()> restyle)
        : QObject(widget)
        , m_guard(guard)
        , m_restyle(std::move(restyle))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ThemeChange && watched == parent() && m_guard && m_restyle)
            m_restyle();
        return false;
    }

private:
    QPointer<QObject> m_guard;
    std::function<void()> m_restyle;
};

} // namespace

namespace lumensdk {

void followThemeChanges(QWidget* widget, QObject* guard, std::function<void()> restyle)
{
    if (!widget || !guard)
        return;
    widget->installEventFilter(new ThemeChangeFilter(widget, guard, std::move(restyle)));
}

} // namespace lumensdk
