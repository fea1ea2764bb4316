#pragma once

// Numbers and hooks of the queue self-test: the clamps its operations apply
// to their arguments, the settings it reads from the environment, and the
// random-action hook it calls between switches. The operations themselves
// are members of CTabWidget.

#include <QString>

class Effectsform;
class QJsonArray;

namespace queue_automation {

// Environment variables read by the self-test operations.
constexpr const char* LightweightCloneVar = "REVUDAZEDE_AUTOMATION_QUEUE_LIGHTWEIGHT_CLONE";
constexpr const char* RandomActionsVar = "REVUDAZEDE_AUTOMATION_QUEUE_RANDOM_ACTIONS";
constexpr const char* RandomPerCycleVar = "REVUDAZEDE_AUTOMATION_QUEUE_RANDOM_PER_CYCLE";
constexpr const char* RandomEverySwitchesVar = "REVUDAZEDE_AUTOMATION_QUEUE_RANDOM_EVERY_SWITCHES";
constexpr const char* DeviceEffectsQueueVar = "REVUDAZEDE_AUTOMATION_DEVICE_EFFECTS_QUEUE";

int clampItemsPerCell(int items);  // 1..10
int clampSwitchMs(int ms);         // at least 25
int clampIntervalMs(int ms);       // at least 100
int clampAtLeastOne(int n);        // cycles, switches before a layout operation

// Random actions at a cycle's end: unset or not a number 2, above 10 10,
// 0 or less none.
int randomActionsPerCycle();
// One random action every this many switches: unset or not a number 20,
// above 120 120, 0 or less none (0).
int randomActionsEverySwitches();

// "video" for an odd cell index, "common" for an even one.
QString cellLabel(int index);

} // namespace queue_automation

// Runs random user actions through the effects panel when the environment
// asks for them: label "cycle_end" runs randomActionsPerCycle() actions, any
// other label one action when switchIndex is a positive multiple of
// randomActionsEverySwitches(). Nothing without a panel.
void queueAutomationRandomActionHook(Effectsform* form, int switchIndex, const QString& label, QJsonArray* report);
