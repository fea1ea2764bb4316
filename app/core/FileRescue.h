#pragma once

#include <QString>

namespace filerescue {

// Moves a damaged file out of the way so a fresh one can take its place
// without losing what the user had: "<path>.corrupt", or "<path>.corrupt.N"
// when that name is taken. Returns the new path, or an empty string (with
// error set) when the file could not be moved.
QString moveAside(const QString& path, QString* error = nullptr);

// Where the program keeps a file of its own (a log, a state file), something
// that is no regular file (a FIFO, a device, a folder) would block or fail
// every open. It is renamed out of the way, never opened or copied:
// "<path>.not-a-file", or "<path>.not-a-file.N" when that name is taken.
// Returns the new path (what it was in `what`, English); an empty string
// when path is missing or a regular file, or, with error set, when it could
// not be moved.
QString moveAsideIfNotRegular(const QString& path, QString* what = nullptr, QString* error = nullptr,
                              bool linkToo = false);

// QLockFile opens an existing lock file to read its owner, so a FIFO there
// would stop the caller for good. Something that is no regular file at
// lockPath is moved aside as above. False when such a thing is still there
// (the caller must go on without the lock); note then, or when something was
// moved, says what for the log ("<path> is a FIFO; moved to <new path>").
bool makeRoomForLockFile(const QString& lockPath, QString* note);

// text with its control characters written escaped (\n, \r, \t, \xNN, and
// the C1 and line/paragraph separators), so that a log message stays one
// line whatever a path in it holds; shared by the program's and the
// Upgrade's logs.
QString escapedLogText(const QString& text);

} // namespace filerescue
