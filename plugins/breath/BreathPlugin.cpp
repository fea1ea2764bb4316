#include "BreathPlugin.h"

#include "FireEnergyEffects.h"

QString BreathPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.breath.dll");
}

QString BreathPlugin::displayName() const
{
    return QStringLiteral("Breath (DLL)");
}

QString BreathPlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap BreathPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* BreathPlugin::create()
{
    return static_cast<IEffect*>(new BreathEffect);
}

int BreathPlugin::legacyRType() const
{
    return 15;
}
