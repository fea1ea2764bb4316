#include "SingleColorPlugin.h"

#include "CSingleColor.h"

IEffectBase* SingleColorPlugin::create()
{
    return new CSingleColor;
}
