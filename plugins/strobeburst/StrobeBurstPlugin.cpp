#include "StrobeBurstPlugin.h"

#include "StageLightingEffects.h"

QString StrobeBurstPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.strobeburst.dll");
}

QString StrobeBurstPlugin::displayName() const
{
    return QStringLiteral("Strobe Burst (DLL)");
}

QString StrobeBurstPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap StrobeBurstPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* StrobeBurstPlugin::create()
{
    return static_cast<IEffect*>(new StrobeBurstEffect);
}

int StrobeBurstPlugin::legacyRType() const
{
    return 31;
}
