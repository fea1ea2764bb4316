#include "MagicEllipsoidPlugin.h"

#include "MagicEllipsoid.h"

IEffectBase* MagicEllipsoidPlugin::create()
{
    return new MagicEllipsoid;
}
