#include "SelfTestGuided.h"

#include "Effectsform.h"
#include "MainWindow.h"
#include "MainWindowAutomation.h"
#include "MapLayout.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QFileInfo>
#include <QSet>

namespace guided_flow {

void pumpOnce()
{
    QCoreApplication::processEvents();
}

// The widget the Tab key would move to from `from`: the next one in the
// window's focus chain that takes focus by Tab, is shown and enabled.
QWidget* nextTabStop(QWidget* window, QWidget* from)
{
    QWidget* w = from ? from : window;
    for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain()) {
        if (next != window && window->isAncestorOf(next) && next->window() == window
            && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(window) && next->isEnabled())
            return next;
    }
    return nullptr;
}

// Focus on the central widget (or the window), then six Tab steps. The
// check needs focus to have reached at least two widgets: a walk that never
// moves proves nothing about the window's keyboard use.
bool walkFocus(QMainWindow* window, QString* message)
{
    QSet<QWidget*> reached;
    if (QWidget* central = window->centralWidget()) {
        central->setFocus(Qt::OtherFocusReason);
        pumpOnce();
    }
    if (QWidget* focus = window->focusWidget())
        reached.insert(focus);
    for (int i = 0; i < 6; ++i) {
        QWidget* next = nextTabStop(window, window->focusWidget());
        if (next)
            next->setFocus(Qt::TabFocusReason);
        pumpOnce();
        if (QWidget* focus = window->focusWidget())
            reached.insert(focus);
    }
    const bool ok = reached.size() >= 2;
    if (!ok)
        *message = QStringLiteral("focus reached %1 widget(s)").arg(reached.size());
    return ok;
}

// Maximised after showMaximized, and back to normal after showNormal.
bool checkWindowState(QMainWindow* window, QString* message)
{
    window->showMaximized();
    pumpOnce();
    const bool maximised = window->isMaximized();
    window->showNormal();
    pumpOnce();
    const bool normal = window->isVisible() && !window->isMaximized() && !window->isMinimized()
        && !window->isFullScreen();
    if (!maximised)
        *message = QStringLiteral("not maximised after showMaximized");
    else if (!normal)
        *message = QStringLiteral("not normal after showNormal");
    return maximised && normal;
}

} // namespace guided_flow

QJsonObject runGuidedFlowChecks(QMainWindow* window)
{
    using namespace guided_flow;
    QJsonArray steps;
    bool success = true;
    automationWaitStartupSettle();
    pumpOnce();

    appendCheck(&steps, &success, QStringLiteral("startup_visible"),
                window && window->isVisible() && !window->windowTitle().isEmpty(),
                window ? window->windowTitle() : QString());

    QString message;
    appendCheck(&steps, &success, QStringLiteral("focus_traversal"), window && walkFocus(window, &message), message);

    Effectsform* panel = g_effectsform();
    const bool panelOk = panel && (panel->isVisible() || panel->isEnabled());
    if (panel) {
        panel->setFocus(Qt::OtherFocusReason);
        pumpOnce();
    }
    appendCheck(&steps, &success, QStringLiteral("effects_panel"), panelOk,
                panelOk ? QString() : QStringLiteral("EftsForm missing"));

    automationInvokeSlot(window, "on_action_MapLayout_triggered");
    pumpOnce();
    MapLayout* layout = g_mapLayout();
    appendCheck(&steps, &success, QStringLiteral("map_layout_shortcut"), layout && layout->isVisible(), QString());
    if (layout) {
        layout->close();
        pumpOnce();
    }

    automationInvokeSlot(window, "LanguageEnglish");
    pumpOnce();
    const bool english = topLevel() && topLevel()->language == 2;
    automationInvokeSlot(window, "LanguageChinese");
    pumpOnce();
    const bool chinese = topLevel() && topLevel()->language == 1;
    appendCheck(&steps, &success, QStringLiteral("language_switch"), english && chinese, QString());

    message.clear();
    appendCheck(&steps, &success, QStringLiteral("window_state"), window && checkWindowState(window, &message),
                message);

    return QJsonObject{{QStringLiteral("steps"), steps}, {QStringLiteral("success"), success}};
}

bool writeGuidedFlowReport(const QString& path, const QJsonObject& report)
{
    const QString run = QStringLiteral("guided flow automation");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        automationLogReportNotWritten(run, path, QStringLiteral("the folder %1 does not exist").arg(folder));
        return false;
    }
    return automationWriteReport(path, report, run);
}

bool MainWindow::runGuidedFlowAutomation(const QString& reportPath)
{
    const QJsonObject report = runGuidedFlowChecks(this);
    return writeGuidedFlowReport(reportPath, report) && report.value(QStringLiteral("success")).toBool();
}
