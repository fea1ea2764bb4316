#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Noise Flicker effect of the fire-and-energy family.
class NoiseFlickerPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "noiseflicker.json")
    Q_INTERFACES(IEffectPlugin)

public:
    NoiseFlickerPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
