#include "GradualChangePlugin.h"

#include "GradualChange.h"

IEffectBase* GradualChangePlugin::create()
{
    return new GradualChange;
}
