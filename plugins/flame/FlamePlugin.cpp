#include "FlamePlugin.h"

#include "FireEnergyEffects.h"

QString FlamePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.flame.dll");
}

QString FlamePlugin::displayName() const
{
    return QStringLiteral("Flame (DLL)");
}

QString FlamePlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap FlamePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* FlamePlugin::create()
{
    return static_cast<IEffect*>(new FlameEffect);
}

int FlamePlugin::legacyRType() const
{
    return 8;
}
