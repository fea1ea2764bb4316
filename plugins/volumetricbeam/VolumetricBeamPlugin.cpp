#include "VolumetricBeamPlugin.h"

#include "StageLightingEffects.h"

QString VolumetricBeamPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.volumetricbeam.dll");
}

QString VolumetricBeamPlugin::displayName() const
{
    return QStringLiteral("Volumetric Beam (DLL)");
}

QString VolumetricBeamPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap VolumetricBeamPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* VolumetricBeamPlugin::create()
{
    return static_cast<IEffect*>(new VolumetricBeamEffect);
}

int VolumetricBeamPlugin::legacyRType() const
{
    return 29;
}
