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
// The same in the language given.
LUMENKIT_EXPORT QString fileFilterText(const QString& filter, bool chinese);

// The name a save dialog answered, as the program writes it: when the file
// name ends in none of the filter's suffixes, the suffix of the chosen
// entry (selectedFilter, else the filter's first entry; its first pattern
// "*.ext") is added, so that the file is listed again by the filter; an
// entry with no suffix of its own ("All Files (*)") gives the first one of
// the filter that has one. A name with a suffix of the filter, an empty
// path, or a filter without any suffix stays as given. Suffixes compare
// without regard to case; applied twice, it changes nothing the second time.
LUMENKIT_EXPORT QString withFilterSuffix(const QString& path, const QString& filter,
                                         const QString& selectedFilter = QString());

} // namespace lumensdk
