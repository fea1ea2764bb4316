#include "NoiseFlickerPlugin.h"

#include "FireEnergyEffects.h"

QString NoiseFlickerPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.noiseflicker.dll");
}

QString NoiseFlickerPlugin::displayName() const
{
    return QStringLiteral("Noise Flicker (DLL)");
}

QString NoiseFlickerPlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap NoiseFlickerPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* NoiseFlickerPlugin::create()
{
    return static_cast<IEffect*>(new NoiseFlickerEffect);
}

int NoiseFlickerPlugin::legacyRType() const
{
    return 21;
}
