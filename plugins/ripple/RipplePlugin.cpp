#include "RipplePlugin.h"

#include "WaveAndFieldEffects.h"

QString RipplePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.ripple.dll");
}

QString RipplePlugin::displayName() const
{
    return QStringLiteral("Ripple (DLL)");
}

QString RipplePlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap RipplePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* RipplePlugin::create()
{
    return static_cast<IEffect*>(new RippleEffect);
}

int RipplePlugin::legacyRType() const
{
    return 17;
}
