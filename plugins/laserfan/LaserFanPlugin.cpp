#include "LaserFanPlugin.h"

#include "StageLightingEffects.h"

QString LaserFanPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.laserfan.dll");
}

QString LaserFanPlugin::displayName() const
{
    return QStringLiteral("Laser Fan (DLL)");
}

QString LaserFanPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap LaserFanPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* LaserFanPlugin::create()
{
    return static_cast<IEffect*>(new LaserFanEffect);
}

int LaserFanPlugin::legacyRType() const
{
    return 30;
}
