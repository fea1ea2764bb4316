#pragma once

#include "lumenkit_global.h"

class QObject;

// The wheel rule of every window of the program: a wheel step over a value
// control that has no focus (a slider or dial, a combo box, a spin, date or
// time box, a tab bar) scrolls the nearest scrolled area around it that can
// still move that way, and is dropped where none can; the control's value
// stays and it does not take the focus. Once the user focused it (a click,
// Tab / Backtab, a shortcut) the control takes the wheel as usual; focus a
// window gives on opening or activation, or that code sets, does not count.
namespace lumensdk {

// Whether a wheel step changes o's value (scroll bars scroll; they are not
// value controls).
LUMENKIT_EXPORT bool isWheelValueControl(const QObject* o);

// Installs the rule on the application once (later calls do nothing) and
// applies it to the controls that exist already. Needs a QApplication.
LUMENKIT_EXPORT void installWheelGuard();

} // namespace lumensdk
