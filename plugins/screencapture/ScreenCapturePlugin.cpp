#include "ScreenCapturePlugin.h"

#include "ScreenCaptureEffect.h"

IEffectBase* ScreenCapturePlugin::create()
{
    return new ScreenCaptureEffect;
}
