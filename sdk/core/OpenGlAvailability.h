#pragma once

#include "lumenkit_global.h"

#include <QString>

namespace lumensdk {

// Whether this process can make an OpenGL context current. The first call
// probes (a context, and on the GUI thread an offscreen surface it is made
// current on); later calls answer from that probe, so a machine without
// OpenGL costs one failed attempt instead of one per frame or per worker.
//
// When the answer is "no", the log gets one line saying so and what falls
// back (the 3-D preview, shader layers and GLSL presets); every caller then
// stays quiet about it.
LUMENKIT_EXPORT bool openGlAvailable();

// For a new layer that needs OpenGL: probes again when the last answer was
// "no" and is at least a few seconds old (a display may have come back),
// otherwise answers as above. The log hears only of a change.
LUMENKIT_EXPORT bool recheckOpenGl();

// The line logged when OpenGL is missing (without the "[gl] " tag).
LUMENKIT_EXPORT QString openGlFallbackNotice();

// Tests: 1 or 0 fixes the answer without probing; -1 forgets it, so the
// next call probes (and may log) again.
LUMENKIT_EXPORT void setOpenGlAvailabilityForTesting(int state);

} // namespace lumensdk
