#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class RainBowPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "rainbow.json")
    Q_INTERFACES(IEffectPlugin)

public:
    RainBowPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.rainbow.dll"); }
    QString displayName() const override { return QStringLiteral("Rainbow (DLL)"); }
    QString category() const override { return QStringLiteral("common"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 6; }
};
