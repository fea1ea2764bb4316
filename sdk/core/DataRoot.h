#pragma once

#include "lumenkit_global.h"

#include <QString>

namespace lumensdk {

// Folder for everything the program writes or keeps as user data (Config, Log,
// libraries, databases, reports). REVUDAZEDE_DATA_ROOT wins when set (tests
// always set it); else the program folder when writable (a build tree); else
// $XDG_DATA_HOME/Revudazede.
LUMENKIT_EXPORT QString dataRoot();
// The same answer for a given program folder, usable before the application
// object exists (dataRoot() takes the program folder from it).
LUMENKIT_EXPORT QString dataRootFor(const QString& programFolder);

// Folder of the program's log, traces and default self-test reports:
// REVUDAZEDE_LOG_FOLDER when set (a self-test process keeps them beside its
// working copy, which goes when the run ends), else dataRoot() + "/Log".
LUMENKIT_EXPORT QString logFolder();

// Per-user data folder (autosave, crash recovery): REVUDAZEDE_DATA_ROOT when
// set, else $XDG_DATA_HOME/Revudazede.
LUMENKIT_EXPORT QString userDataRoot();

// The folder the program runs from (plug-in scan, Upgrade, shipped content).
LUMENKIT_EXPORT QString programDir();

// Looks a shipped read-only file up first below the data root, then below the
// program folder and the installed data folder. relativePath starts with '/'
// or not; returns the first existing path, or the data-root path when none exists.
LUMENKIT_EXPORT QString findShippedFile(const QString& relativePath);

} // namespace lumensdk
