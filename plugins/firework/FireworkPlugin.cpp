#include "FireworkPlugin.h"

#include "ParticleBurstEffects.h"

QString FireworkPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.firework.dll");
}

QString FireworkPlugin::displayName() const
{
    return QStringLiteral("Firework (DLL)");
}

QString FireworkPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap FireworkPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* FireworkPlugin::create()
{
    return static_cast<IEffect*>(new FireworkEffect);
}

int FireworkPlugin::legacyRType() const
{
    return 10;
}
