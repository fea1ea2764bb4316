#pragma once

#include "lumenkit_global.h"

#include <functional>

class QObject;
class QWidget;

namespace lumensdk {

// Runs restyle each time the widget is told that the theme changed (a
// QEvent::ThemeChange: the program sends one to every layer's panel on a
// theme switch), while guard lives. For panels that set their own style
// sheets from the theme's colours.
LUMENKIT_EXPORT void followThemeChanges(QWidget* widget, QObject* guard, std::function<void()> restyle);

} // namespace lumensdk
