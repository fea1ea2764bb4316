#include "PlasmaFieldPlugin.h"

#include "HeavyDynamicsEffects.h"

QString PlasmaFieldPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.plasmafield.dll");
}

QString PlasmaFieldPlugin::displayName() const
{
    return QStringLiteral("Plasma Field (DLL)");
}

QString PlasmaFieldPlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap PlasmaFieldPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* PlasmaFieldPlugin::create()
{
    return static_cast<IEffect*>(new PlasmaFieldEffect);
}

int PlasmaFieldPlugin::legacyRType() const
{
    return 25;
}
