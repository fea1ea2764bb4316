#pragma once

#include "lumenkit_global.h"

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace lumensdk {

// A step the user waits for that lets events run while it holds half-made
// state (a project being read, a layout emptied for an import, a patch
// being placed). While one is held, the user's clicks, keys, shortcuts and
// drops reach only a modal box (the step's own progress box or question)
// and widgets let through with letInputPassDuringBusyStep; everything else
// is refused with a notice saying why. Commands reached another way check
// busyStepRunning() themselves and either refuse or run afterBusyStep.
// Window thread only; steps nest, the outermost one names what runs.
class LUMENKIT_EXPORT BusyStep
{
public:
    // zhWhat / enWhat: what runs, as a sentence start ("A project is being opened").
    BusyStep(const char* zhWhat, const char* enWhat);
    ~BusyStep();
    BusyStep(const BusyStep&) = delete;
    BusyStep& operator=(const BusyStep&) = delete;

private:
    bool m_counted = false;
};

LUMENKIT_EXPORT bool busyStepRunning();

// The refusal of a command (its name in both languages) while a step runs,
// in the UI language.
LUMENKIT_EXPORT QString busyStepRefusal(const QString& zhCommand, const QString& enCommand);

// True when a step runs: the command is refused and the user told why
// (through the notice sink). False: go ahead.
LUMENKIT_EXPORT bool refuseWhileBusy(const QString& zhCommand, const QString& enCommand);

// Runs action now when no step runs; otherwise once the last step has ended
// and the code that held it has returned to the event loop (in the order
// asked). Dropped when context is gone by then.
LUMENKIT_EXPORT void afterBusyStep(QObject* context, std::function<void()> action);

// Where refusals are shown (the main window's notice line); without one
// they go to the log only.
LUMENKIT_EXPORT void setBusyStepNoticeSink(std::function<void(const QString& text)> sink);

// Input to widget and its children passes during a step: its handlers
// defer what they do with afterBusyStep.
LUMENKIT_EXPORT void letInputPassDuringBusyStep(QWidget* widget);

} // namespace lumensdk
