#include "TextFiledsPlugin.h"

#include "TextFiledsEffect.h"

IEffectBase* TextFiledsPlugin::create()
{
    return new TextFiledsEffect;
}
