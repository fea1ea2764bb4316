#pragma once

#include <QtGlobal>

#include <atomic>

// Raised under a layout's patch write lock each time the addressing pass
// rebuilds its patch table: the fixtures' colours there are then not yet
// composed. The compose step notes the generation it wrote into; a frame
// asked for by a compose of an older generation would send the rebuilt
// table's zeros, not the show.
std::atomic<quint64>& patchTableGeneration();
std::atomic<quint64>& composedPatchGeneration();
