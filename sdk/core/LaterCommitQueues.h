#pragma once

// The two writers' threads behind lumensdk::runAfterLaterCommits: files
// (project saves, their notes, the recovery state) on one, the per-user
// settings file on the other, so a settings sync waiting on that file's
// lock (another program holds it, a slow disk) never holds a save whose
// window thread waits for the files' thread.

#include "lumenkit_global.h"

#include <functional>

namespace lumensdk {

// Runs work on the settings' writers' thread after what was handed there
// before.
LUMENKIT_EXPORT void runAfterLaterSettingsWrites(std::function<void()> work);
LUMENKIT_EXPORT bool laterSettingsWritesPending();
// Like waitForLaterCommits, for the files' thread alone: what the window
// thread waits for before it reads or writes a file handed over there.
LUMENKIT_EXPORT void waitForLaterFileCommits();

} // namespace lumensdk
