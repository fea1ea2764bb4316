#pragma once

#include <QString>

namespace filerescue {

// Moves a damaged file out of the way so a fresh one can take its place
// without losing what the user had: "<path>.corrupt", or "<path>.corrupt.N"
// when that name is taken. Returns the new path, or an empty string (with
// error set) when the file could not be moved.
QString moveAside(const QString& path, QString* error = nullptr);

} // namespace filerescue
