#include "SnowDropPlugin.h"

#include "SnowDropEffect.h"

IEffectBase* SnowDropPlugin::create()
{
    return new SnowDropEffect;
}
