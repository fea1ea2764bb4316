#include "FluidFlamePlugin.h"

#include "HeavyDynamicsEffects.h"

QString FluidFlamePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.fluidflame.dll");
}

QString FluidFlamePlugin::displayName() const
{
    return QStringLiteral("Fluid Flame (DLL)");
}

QString FluidFlamePlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap FluidFlamePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* FluidFlamePlugin::create()
{
    return static_cast<IEffect*>(new FluidFlameEffect);
}

int FluidFlamePlugin::legacyRType() const
{
    return 26;
}
