#pragma once

#include "lumenkit_global.h"

#include <QString>

class QFile;

namespace lumensdk {

// Opens file (its fileName()) read-only only when what opens is a regular
// file of at most maxBytes (-1: any size). The open itself never waits: a
// FIFO put at the path after it was looked at would otherwise hold the
// opening thread until some writer came. The reason a file was refused goes
// to `why` (English, for the log).
LUMENKIT_EXPORT bool openRegularFile(QFile* file, qint64 maxBytes, QString* why = nullptr);

} // namespace lumensdk
