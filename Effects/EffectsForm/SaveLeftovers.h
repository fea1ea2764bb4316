#pragma once

// What a killed save leaves behind. A project file is written through
// QSaveFile, which writes the whole document to a temporary beside the file
// and renames it over the file at the end; killed between the two, the
// complete temporary "<file name>.XXXXXX" (six letters or digits) stays
// there. Each save notes in the settings that it has started and, when it
// ends, that it has ended; the next save of a file whose earlier save never
// ended removes that save's temporaries.
//
// GUI thread only.

#include <QString>
#include <QStringList>

namespace saveleftovers {

// True when candidate is a name QSaveFile gives the temporary of a file
// called fileName (names only, no folders).
bool isTemporaryName(const QString& fileName, const QString& candidate);

// Notes that a save of path starts. Returns when an earlier save of path
// started (ms since the epoch) if that save never ended, else -1.
qint64 beginSave(const QString& path);
// Notes that the save of path has ended (written or not).
void endSave(const QString& path);

// Removes the temporaries of path that a save started at sinceMs or later
// left: regular files with a temporary's name beside path that hold a
// project document. Returns the removed paths (each logged).
QStringList removeLeftovers(const QString& path, qint64 sinceMs);

} // namespace saveleftovers
