#include "StarFieldPlugin.h"

#include "ParticleBurstEffects.h"

QString StarFieldPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.starfield.dll");
}

QString StarFieldPlugin::displayName() const
{
    return QStringLiteral("Star Field (DLL)");
}

QString StarFieldPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap StarFieldPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* StarFieldPlugin::create()
{
    return static_cast<IEffect*>(new StarFieldEffect);
}

int StarFieldPlugin::legacyRType() const
{
    return 19;
}
