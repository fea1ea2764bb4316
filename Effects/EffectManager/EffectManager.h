#pragma once

// The effect layer engine in one include: layer stacks (MapRender), the run
// state and fixture grid (EffectSendManager), the compose step and the
// process-wide output state and seams.

#include "EffectSendManager.h"
#include "FrameCompose.h"
#include "MapRender.h"
#include "RenderOutput.h"
