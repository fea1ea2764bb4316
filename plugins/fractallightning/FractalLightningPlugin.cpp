#include "FractalLightningPlugin.h"

#include "HeavyDynamicsEffects.h"

QString FractalLightningPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.fractallightning.dll");
}

QString FractalLightningPlugin::displayName() const
{
    return QStringLiteral("Fractal Lightning (DLL)");
}

QString FractalLightningPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap FractalLightningPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* FractalLightningPlugin::create()
{
    return static_cast<IEffect*>(new FractalLightningEffect);
}

int FractalLightningPlugin::legacyRType() const
{
    return 27;
}
