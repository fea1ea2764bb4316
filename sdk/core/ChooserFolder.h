#pragma once

#include "lumenkit_global.h"

#include <QHash>
#include <QString>

namespace lumensdk {

// Where a file chooser opens. A chooser given no folder (or a bare file
// name) opens in the working folder, which is "/" for a program started
// from the desktop and the program's folder when started from there; it
// opens instead in the folder of the last file picked for the same kind of
// file in this run, while that folder is still there, else in the user's
// home folder. One table for the whole program: the library, the program
// and the plug-ins share it.
LUMENKIT_EXPORT QString chooserStartFolder(const QString& lastUsed);

// The last folder per kind of file ("project", "layout", ...), for this run.
LUMENKIT_EXPORT QHash<QString, QString>& chooserFolders();

LUMENKIT_EXPORT QString chooserFolder(const QString& kind);

// A save chooser's start: the proposed file name in the kind's folder.
LUMENKIT_EXPORT QString chooserPath(const QString& kind, const QString& fileName);

// A chooser beside a field that holds a path the user chose: the field's
// folder (the path itself when it is a folder) while it is there, else the
// kind's folder. A relative or empty field says nothing.
LUMENKIT_EXPORT QString chooserFolderFor(const QString& kind, const QString& shownPath);

// Remembers the folder of a picked file (or a picked folder itself); an
// empty pick (cancelled) changes nothing.
LUMENKIT_EXPORT void rememberChooserFolder(const QString& kind, const QString& picked);

} // namespace lumensdk
