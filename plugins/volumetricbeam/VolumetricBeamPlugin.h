#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Volumetric Beam effect of the stage lighting family.
class VolumetricBeamPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "volumetricbeam.json")
    Q_INTERFACES(IEffectPlugin)

public:
    VolumetricBeamPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
