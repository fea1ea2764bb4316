#include "RainDropPlugin.h"

#include "ParticleBurstEffects.h"

QString RainDropPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.raindrop.dll");
}

QString RainDropPlugin::displayName() const
{
    return QStringLiteral("Rain Drop (DLL)");
}

QString RainDropPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap RainDropPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* RainDropPlugin::create()
{
    return static_cast<IEffect*>(new RainDropEffect);
}

int RainDropPlugin::legacyRType() const
{
    return 23;
}
