#include "EffectsAutomationSupport.h"

#include "CListWidget.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "IEffect.h"
#include "MapLayout.h"
#include "MainWindowAutomation.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

QList<IEffect*> automationCollectPrototypes(QListWidget* list, int maxCount)
{
    QList<IEffect*> out;
    if (!list)
        return out;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        IEffect* effect = item ? item->data(Qt::UserRole).value<IEffect*>() : nullptr;
        if (!effect)
            continue;
        QString text = item->text();
        if (text.isEmpty())
            text = effect->effectTitle();
        if (automationIsMusicRhythmText(text))
            continue;
        out << effect;
        if (maxCount > 0 && out.size() >= maxCount)
            break;
    }
    return out;
}

void automationCollectUniquePrototypes(QList<IEffect*>* out, QListWidget* list)
{
    if (!out)
        return;
    for (IEffect* effect : automationCollectPrototypes(list, 0))
        if (!out->contains(effect))
            out->append(effect);
}

bool automationIsMusicRhythmText(const QString& text)
{
    return text.contains(QStringLiteral("音乐律动")) || text.contains(QLatin1String("Music Rhythm"), Qt::CaseInsensitive);
}

void automationAppendFailure(QJsonArray* failures, const QString& scope, const QString& message)
{
    if (failures)
        failures->append(QJsonObject{{QStringLiteral("scope"), scope}, {QStringLiteral("message"), message}});
}

void automationAppendLayoutStep(QJsonArray* steps, QJsonArray* failures, const QString& label, const QString& action,
                                bool ok, const QString& message)
{
    MapLayout* layout = g_mapLayout();
    QJsonObject step{{QStringLiteral("action"), action},
                     {QStringLiteral("ok"), ok},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("matrixX"), layout ? layout->LengthX : -1},
                     {QStringLiteral("matrixY"), layout ? layout->WidthY : -1},
                     {QStringLiteral("matrixZ"), layout ? layout->HeightZ : -1},
                     {QStringLiteral("lampItems"), layout ? layout->itemsById.size() : -1}};
    if (steps)
        steps->append(step);
    if (!ok)
        automationAppendFailure(failures, label, QStringLiteral("%1 failed: %2").arg(action, message));
}

QString automationObjectLabel(QObject* object)
{
    if (!object)
        return QString();
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
}

int automationForegroundTimeoutMs()
{
    return automationEnvIntBounded("REVUDAZEDE_AUTOMATION_FOREGROUND_TIMEOUT_MS", 10000, 1000, INT_MAX);
}

bool automationWindowInFront(QWidget* target)
{
    if (!target)
        return false;
    QWidget* window = target->window();
    QWidget* active = QApplication::activeWindow();
    if (active && (active == window || window->isAncestorOf(active)))
        return true;
    QWindow* focus = QGuiApplication::focusWindow();
    return focus && window->windowHandle() == focus;
}

namespace effects_automation_support {

// Shown normal, raised and activated: what a user's click on the window
// does. No top-most toggling, which re-creates an X11 window.
void pushToFront(QWidget* window)
{
    if (window->isMinimized())
        window->showNormal();
    else if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
}

} // namespace effects_automation_support

bool automationBringToForeground(QWidget* target, const QString& label, QStringList* steps)
{
    if (!automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS"))
        return true;
    if (!target || !target->window()) {
        if (steps)
            steps->append(QStringLiteral("foreground/%1 target-null").arg(label));
        return false;
    }
    QWidget* window = target->window();
    QElapsedTimer clock;
    clock.start();
    const int timeout = automationForegroundTimeoutMs();
    for (;;) {
        effects_automation_support::pushToFront(window);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (automationWindowInFront(window)) {
            if (steps)
                steps->append(QStringLiteral("foreground/%1 ok").arg(label));
            return true;
        }
        if (clock.elapsed() >= timeout)
            break;
        QThread::msleep(50);
    }
    if (steps)
        steps->append(QStringLiteral("foreground-timeout/%1").arg(label));
    return false;
}

bool automationWaitForeground(QJsonArray* failures, bool* foregroundLost, QWidget* target, const QString& label)
{
    if (!automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS"))
        return true;
    if (!target) {
        automationAppendFailure(failures, label, QStringLiteral("foreground target is null"));
        return false;
    }
    QWidget* window = target->window();
    QElapsedTimer clock;
    clock.start();
    const int timeout = automationForegroundTimeoutMs();
    while (!automationWindowInFront(window)) {
        if (clock.elapsed() >= timeout) {
            const QString name = window->objectName().isEmpty() ? window->windowTitle() : window->objectName();
            automationAppendFailure(failures, label, QStringLiteral("foreground-timeout: %1").arg(name));
            if (foregroundLost)
                *foregroundLost = true;
            return false;
        }
        effects_automation_support::pushToFront(window);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (automationWindowInFront(window))
            break;
        QThread::msleep(50);
    }
    return true;
}

void automationCloseStrayWindows()
{
    if (!automationSwitchOn("REVUDAZEDE_AUTOMATION_EFFECTS"))
        return;
    QWidget* active = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w || w == active || !w->isVisible())
            continue;
        const QString name = w->objectName();
        const QString title = w->windowTitle();
        const bool stray = name == QLatin1String("MapForm") || name == QLatin1String("AiEffectDialog")
            || title.contains(QStringLiteral("颜色表")) || title.contains(QStringLiteral("渐变盒"))
            || title.contains(QLatin1String("Color"), Qt::CaseInsensitive) || qobject_cast<QDialog*>(w);
        if (!stray)
            continue;
        w->close();
        if (w->isVisible())
            w->hide();
    }
    QCoreApplication::processEvents();
}

namespace effects_automation_support {

// Every action of a menu and of its sub-menus, in menu order; other objects
// give their child actions.
void collectMenuActions(QObject* menu, QList<QAction*>* out)
{
    if (auto* m = qobject_cast<QMenu*>(menu)) {
        for (QAction* action : m->actions()) {
            if (action->menu())
                collectMenuActions(action->menu(), out);
            else if (!out->contains(action))
                out->append(action);
        }
        return;
    }
    for (QAction* action : menu->findChildren<QAction*>())
        if (!out->contains(action))
            out->append(action);
}

} // namespace effects_automation_support

bool automationTriggerMenuActions(QStringList* steps, int* count, QObject* menu, const QString& prefix,
                                  const std::function<bool(const QString&)>& gate)
{
    if (!menu)
        return true;
    QList<QAction*> actions;
    effects_automation_support::collectMenuActions(menu, &actions);
    for (const QPointer<QAction>& action : QList<QPointer<QAction>>(actions.begin(), actions.end())) {
        if (!action || action->menu() || action->isSeparator() || !action->isEnabled())
            continue;
        const QString text = action->text();
        // Each action re-renders the layer: a pause is taken before every
        // one, not only once the whole menu is through.
        if (gate && !gate(prefix + QLatin1Char('/') + text))
            return false;
        if (!action)
            continue;
        action->trigger();
        if (steps)
            steps->append(prefix + QLatin1Char('/') + text);
        if (count)
            ++*count;
        QCoreApplication::processEvents();
    }
    return true;
}
