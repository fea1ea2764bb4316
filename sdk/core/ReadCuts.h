#pragma once

// How often a reader left part of a document out. A reader that drops or
// shortens what it reads (a layer too large, layers past the cap, a palette
// past its bound, an element it skipped) counts it here beside its notice.
// The owner of a whole read compares the count before and after it: a
// document read only in part counts as changed and is not saved over its
// file unasked.

#include "lumenkit_global.h"

#include <QtGlobal>

namespace lumensdk {

LUMENKIT_EXPORT void noteReadCut();
LUMENKIT_EXPORT quint64 readCutCount();

} // namespace lumensdk
