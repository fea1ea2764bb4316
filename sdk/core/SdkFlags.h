#pragma once

#include "lumenkit_global.h"

#include <atomic>

// True while a preview benchmark runs. The runner sets and clears it on the
// GUI thread; effects read it on render worker threads to leave out work that
// would disturb the measurement, hence atomic. Reads and assignments through
// the reference work as with a plain bool.
LUMENKIT_EXPORT std::atomic<bool>& g_previewBenchmarkActive();
