#pragma once

#include "CommonFxSettings.h"
#include "lumenkit_global.h"

#include <QtGlobal>

namespace lumensdk {

// True when any common effect is on or any map-transform value differs from
// its default. Comparisons are exact, so a NaN counts as a change. Blend mode,
// opacity and output brightness are not part of the test.
LUMENKIT_EXPORT bool hasCommonFx(const CommonFxSettings& s);

// Reshapes one rendered layer picture in place: map transform (position,
// size, rotation, mirror, tiles) and the common effects (axis order, mirror,
// half-turn shift, kaleidoscope, blur/sharpen/style, colour correction, swap,
// mask, quantize).
//
// `buffer` holds z planes of y rows of 2·x words: the first x words of a row
// are ARGB colours, the last x the lamp marks. Only cells with a lamp mark are
// computed and written; marks are never changed. `epochMs` is the wall clock
// in milliseconds since the epoch, read once by the caller; it drives the
// axes whose rotation runs in Loop mode.
LUMENKIT_EXPORT void applyCommonPostProcess(int*** buffer, int x, int y, int z,
                                            const CommonFxSettings& s, qint64 epochMs);

} // namespace lumensdk
