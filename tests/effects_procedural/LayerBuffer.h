#pragma once

// The layer buffer lives with the other helpers shared by the effect family
// tests; this header keeps the name for tests that include only the buffer.
#include "EffectFamilyTestSupport.h"

using effecttest::LayerBuffer;
