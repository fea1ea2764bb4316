#include "MusicRhythmPlugin.h"

#include "MusicRhythmEffect.h"

IEffectBase* MusicRhythmPlugin::create()
{
    return new MusicRhythmEffect;
}
