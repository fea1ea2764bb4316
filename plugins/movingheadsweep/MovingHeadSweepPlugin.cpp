#include "MovingHeadSweepPlugin.h"

#include "StageLightingEffects.h"

QString MovingHeadSweepPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.movingheadsweep.dll");
}

QString MovingHeadSweepPlugin::displayName() const
{
    return QStringLiteral("Moving Head Sweep (DLL)");
}

QString MovingHeadSweepPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap MovingHeadSweepPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* MovingHeadSweepPlugin::create()
{
    return static_cast<IEffect*>(new MovingHeadSweepEffect);
}

int MovingHeadSweepPlugin::legacyRType() const
{
    return 32;
}
