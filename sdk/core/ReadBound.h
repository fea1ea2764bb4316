#pragma once

#include "lumenkit_global.h"

#include <QString>

namespace lumensdk {

// Whether a document of `bytes` bytes is one its reader, which takes at most
// maxBytes, reads back. A writer refuses anything larger (its file would be
// refused at the next read); `why` then says so in the interface's language.
LUMENKIT_EXPORT bool fitsReadBound(qint64 bytes, qint64 maxBytes, QString* why);

} // namespace lumensdk
