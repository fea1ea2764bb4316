#include "CollisionWavePlugin.h"

#include "WaveAndFieldEffects.h"

QString CollisionWavePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.collisionwave.dll");
}

QString CollisionWavePlugin::displayName() const
{
    return QStringLiteral("Collision Wave (DLL)");
}

QString CollisionWavePlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap CollisionWavePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* CollisionWavePlugin::create()
{
    return static_cast<IEffect*>(new CollisionWaveEffect);
}

int CollisionWavePlugin::legacyRType() const
{
    return 12;
}
