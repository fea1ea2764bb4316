#include "CometTrailPlugin.h"

#include "ParticleBurstEffects.h"

QString CometTrailPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.comettrail.dll");
}

QString CometTrailPlugin::displayName() const
{
    return QStringLiteral("Comet Trail (DLL)");
}

QString CometTrailPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap CometTrailPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* CometTrailPlugin::create()
{
    return static_cast<IEffect*>(new CometTrailEffect);
}

int CometTrailPlugin::legacyRType() const
{
    return 20;
}
