#include "PulsePlugin.h"

#include "FireEnergyEffects.h"

QString PulsePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.pulse.dll");
}

QString PulsePlugin::displayName() const
{
    return QStringLiteral("Pulse (DLL)");
}

QString PulsePlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap PulsePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* PulsePlugin::create()
{
    return static_cast<IEffect*>(new PulseEffect);
}

int PulsePlugin::legacyRType() const
{
    return 14;
}
