#include "DiffusionRingPlugin.h"

#include "WaveAndFieldEffects.h"

QString DiffusionRingPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.diffusionring.dll");
}

QString DiffusionRingPlugin::displayName() const
{
    return QStringLiteral("Diffusion Ring (DLL)");
}

QString DiffusionRingPlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap DiffusionRingPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* DiffusionRingPlugin::create()
{
    return static_cast<IEffect*>(new DiffusionRingEffect);
}

int DiffusionRingPlugin::legacyRType() const
{
    return 13;
}
