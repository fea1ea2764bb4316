#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Fluid Flame effect of the heavy-dynamics family.
class FluidFlamePlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "fluidflame.json")
    Q_INTERFACES(IEffectPlugin)

public:
    FluidFlamePlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
