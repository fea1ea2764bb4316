#include "AiDynamicPlugin.h"

#include "AiDynamicEffect.h"

IEffectBase* AiDynamicPlugin::create()
{
    const AiEffectSpec spec = AiEffectSpec::defaultSpec();
    return new AiDynamicEffect(spec, QString(), QString());
}
