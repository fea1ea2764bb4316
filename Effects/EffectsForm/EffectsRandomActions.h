#pragma once

// A simulated user poking at the interface while the queue's layout phases
// switch cells: the table of actions possible right now, drawn from one
// seeded generator so a run can be repeated. GUI thread only.

#include <QList>
#include <QString>

#include <functional>

class Effectsform;
class QAbstractSlider;
class QDoubleSpinBox;
class QJsonArray;
class QRandomGenerator;
class QSpinBox;

struct AutomationRandomAction
{
    QString name;
    std::function<bool()> run;
};

namespace queue_random {

// The process-wide generator, made at the first call: seeded with
// "REVUDAZEDE_AUTOMATION_QUEUE_RANDOM_SEED" when it is an integer, else with
// the clock's milliseconds.
QRandomGenerator& processGenerator();

// The actions the interface offers right now, in table order; the actions
// draw from random when they run.
QList<AutomationRandomAction> actionTable(Effectsform* panel, QRandomGenerator& random);

// count actions drawn from the table built once for the call, each recorded in
// steps and the heartbeat; the number that succeeded.
int runActions(Effectsform* panel, QRandomGenerator& random, int count, QJsonArray* steps);

// The parameter nudges: a slider rises by a tenth of its range (1 for a
// range of 19 or less), an integer spin box by 1, a decimal one by its step,
// each within its range. False for a disabled control.
bool nudgeSlider(QAbstractSlider* slider);
bool nudgeSpinBox(QSpinBox* box);
bool nudgeDoubleSpinBox(QDoubleSpinBox* box);

} // namespace queue_random
