#include "ScanLinePlugin.h"

#include "WaveAndFieldEffects.h"

QString ScanLinePlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.scanline.dll");
}

QString ScanLinePlugin::displayName() const
{
    return QStringLiteral("Scan Line (DLL)");
}

QString ScanLinePlugin::category() const
{
    return QStringLiteral("dynamics");
}

QPixmap ScanLinePlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ScanLinePlugin::create()
{
    return static_cast<IEffect*>(new ScanLineEffect);
}

int ScanLinePlugin::legacyRType() const
{
    return 22;
}
