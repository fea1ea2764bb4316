#include "ExplosionDebrisPlugin.h"

#include "HeavyDynamicsEffects.h"

QString ExplosionDebrisPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.explosiondebris.dll");
}

QString ExplosionDebrisPlugin::displayName() const
{
    return QStringLiteral("Explosion Debris (DLL)");
}

QString ExplosionDebrisPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap ExplosionDebrisPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ExplosionDebrisPlugin::create()
{
    return static_cast<IEffect*>(new ExplosionDebrisEffect);
}

int ExplosionDebrisPlugin::legacyRType() const
{
    return 24;
}
