#pragma once

// Small pieces the effects-panel self-tests share: effect prototypes of a
// list, failure and layout-step records, object labels, bringing a window to
// the front, closing stray windows and triggering every action of a menu.
// Foreground handling and stray-window closing act only while the switch
// "REVUDAZEDE_AUTOMATION_EFFECTS" is "1". GUI thread.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IEffect;
class QListWidget;
class QObject;
class QWidget;

// Prototypes of the list's items in list order; items without an effect and
// the music rhythm effect are left out. maxCount > 0 stops there.
QList<IEffect*> automationCollectPrototypes(QListWidget* list, int maxCount);
// Appends the list's prototypes not yet in out.
void automationCollectUniquePrototypes(QList<IEffect*>* out, QListWidget* list);
// True for the music rhythm effect's item text.
bool automationIsMusicRhythmText(const QString& text);

void automationAppendFailure(QJsonArray* failures, const QString& scope, const QString& message);
// {action, ok, message, matrixX/Y/Z, lampItems} read from the current layout
// (-1 without one); a failed step also appends {label, "%1 failed: %2"}.
void automationAppendLayoutStep(QJsonArray* steps, QJsonArray* failures, const QString& label, const QString& action,
                                bool ok, const QString& message);

// The object's name, or its class name when the name is empty.
QString automationObjectLabel(QObject* object);

// The foreground time-out: "REVUDAZEDE_AUTOMATION_FOREGROUND_TIMEOUT_MS",
// default 10000, at least 1000.
int automationForegroundTimeoutMs();
// Whether the target's window is in front (active or holding focus).
bool automationWindowInFront(QWidget* target);
// Brings the target's window to the front; records "foreground/%1 ok",
// "foreground/%1 target-null" or "foreground-timeout/%1".
bool automationBringToForeground(QWidget* target, const QString& label, QStringList* steps);
// The run's foreground wait: a failure appends {label, "foreground target is
// null"} or {label, "foreground-timeout: %1"} and sets *foregroundLost.
bool automationWaitForeground(QJsonArray* failures, bool* foregroundLost, QWidget* target, const QString& label);
// Closes the map, AI, colour-table and gradient windows and dialogs other
// than the active window.
void automationCloseStrayWindows();
// Triggers every enabled action of the menu (recursive, no separators or
// sub-menus), recording prefix + "/" + text and counting each. The gate,
// when given, is asked before each action with prefix + "/" + text; false
// (a stop) ends the walk and the call returns false.
bool automationTriggerMenuActions(QStringList* steps, int* count, QObject* menu, const QString& prefix,
                                  const std::function<bool(const QString&)>& gate = {});
