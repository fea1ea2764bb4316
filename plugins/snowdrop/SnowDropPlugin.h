#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class SnowDropPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "snowdrop.json")
    Q_INTERFACES(IEffectPlugin)

public:
    SnowDropPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.snowdrop.dll"); }
    QString displayName() const override { return QStringLiteral("Snow Drop (DLL)"); }
    QString category() const override { return QStringLiteral("particle"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 3; }
};
