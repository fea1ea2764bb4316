#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Rain Drop effect of the particle burst family.
class RainDropPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "raindrop.json")
    Q_INTERFACES(IEffectPlugin)

public:
    RainDropPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
