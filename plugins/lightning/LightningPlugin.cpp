#include "LightningPlugin.h"

#include "FireEnergyEffects.h"

QString LightningPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.lightning.dll");
}

QString LightningPlugin::displayName() const
{
    return QStringLiteral("Lightning (DLL)");
}

QString LightningPlugin::category() const
{
    return QStringLiteral("particle");
}

QPixmap LightningPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* LightningPlugin::create()
{
    return static_cast<IEffect*>(new LightningEffect);
}

int LightningPlugin::legacyRType() const
{
    return 16;
}
