#include "VortexPlugin.h"

#include "WaveAndFieldEffects.h"

QString VortexPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.vortex.dll");
}

QString VortexPlugin::displayName() const
{
    return QStringLiteral("Vortex (DLL)");
}

QString VortexPlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap VortexPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* VortexPlugin::create()
{
    return static_cast<IEffect*>(new VortexEffect);
}

int VortexPlugin::legacyRType() const
{
    return 18;
}
