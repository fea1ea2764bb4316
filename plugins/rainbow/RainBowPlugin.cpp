#include "RainBowPlugin.h"

#include "RainBow.h"

IEffectBase* RainBowPlugin::create()
{
    return new RainBow(nullptr);
}
