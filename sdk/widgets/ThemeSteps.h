#pragma once

#include "lumenkit_global.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QString;

namespace lumensdk {

// A theme switch spread over event-loop turns, for a switch the user asks
// for while a show may play: frames are asked for on the window thread, and
// restyling every window in one go held them back for seconds.
// startThemeSwitch puts the theme in at once (the application properties
// every window reads, a window made from then on takes it, and with save the
// user's choice) without telling the windows, and gives the top-level
// windows to tell; the caller tells each with announceTheme, one per turn.
// False, with nothing changed, when the theme's sheet came out empty.
// ThemeManager::applyTheme does the same in one go.
LUMENKIT_EXPORT bool startThemeSwitch(const QString& id, bool save, QList<QPointer<QWidget>>* windows);
// Tells one window of the applied theme as ThemeManager::applyTheme does
// (isApplyingTheme and isUiTransitionActive are true meanwhile).
LUMENKIT_EXPORT void announceTheme(QWidget* window);

} // namespace lumensdk
