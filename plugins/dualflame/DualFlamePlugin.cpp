#include "DualFlamePlugin.h"

#include "FireEnergyEffects.h"

QString DualFlamePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.dualflame.dll");
}

QString DualFlamePlugin::displayName() const
{
    return QStringLiteral("Dual Flame (DLL)");
}

QString DualFlamePlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap DualFlamePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* DualFlamePlugin::create()
{
    return static_cast<IEffect*>(new DualFlameEffect);
}

int DualFlamePlugin::legacyRType() const
{
    return 9;
}
