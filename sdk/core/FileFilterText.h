#pragma once

#include "lumenkit_global.h"

#include <QString>

namespace lumensdk {

// A file chooser's filter ("Project (*.LW);;All Files (*)") in the UI
// language: each description the program writes is shown translated, the
// patterns stay exactly as given (they decide which files are listed and,
// in a save dialog, the suffix). A description without a translation is
// kept as written.
LUMENKIT_EXPORT QString fileFilterText(const QString& filter);

} // namespace lumensdk
