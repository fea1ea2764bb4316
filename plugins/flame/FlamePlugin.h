#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Flame effect of the fire-and-energy family.
class FlamePlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "flame.json")
    Q_INTERFACES(IEffectPlugin)

public:
    FlamePlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
