#pragma once

// The map-settings dialog of an effect layer: where the layer's picture sits
// on the pixel map and how large it is, its rotation and its tiling, in
// percent of the layer buffer or in pixels, around a live preview of the
// layer stack.
//
// Every effect's map button opens it: Lumenkit installs the opener into
// IEffect when the library is loaded, so the main program and every plug-in
// get it without doing anything. installMapSettingsDialog() does the same
// explicitly (for a program that replaced the opener and wants it back).

#include "lumenkit_global.h"

#include <QString>

class IEffect;

namespace lumensdk {

// Makes the map-settings dialog the opener of every effect's map button and
// its style sheet the one IEffect::ApplyMapFormThemeStyles applies.
LUMENKIT_EXPORT void installMapSettingsDialog();

// Builds the dialog of the effect when it has none (the build ends by showing
// it through the map button); shows an existing one again otherwise.
LUMENKIT_EXPORT void openMapSettingsDialog(IEffect* effect);

// The dialog's style sheet filled from the current theme's colours.
LUMENKIT_EXPORT QString mapFormStyleSheet();

} // namespace lumensdk
