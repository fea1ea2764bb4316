#include "TunnelScannerPlugin.h"

#include "StageLightingEffects.h"

QString TunnelScannerPlugin::id() const
{
    return QStringLiteral("com.revudazede.effects.tunnelscanner.dll");
}

QString TunnelScannerPlugin::displayName() const
{
    return QStringLiteral("Tunnel Scanner (DLL)");
}

QString TunnelScannerPlugin::category() const
{
    return QStringLiteral("stage");
}

QPixmap TunnelScannerPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* TunnelScannerPlugin::create()
{
    return static_cast<IEffect*>(new TunnelScannerEffect);
}

int TunnelScannerPlugin::legacyRType() const
{
    return 34;
}
