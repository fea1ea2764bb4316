#include "ShockShatterPlugin.h"

#include "HeavyDynamicsEffects.h"

QString ShockShatterPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.shockshatter.dll");
}

QString ShockShatterPlugin::displayName() const
{
    return QStringLiteral("Shock Shatter (DLL)");
}

QString ShockShatterPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap ShockShatterPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ShockShatterPlugin::create()
{
    return static_cast<IEffect*>(new ShockShatterEffect);
}

int ShockShatterPlugin::legacyRType() const
{
    return 28;
}
