#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Particle Fountain effect of the particle burst family.
class ParticleFountainPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "particlefountain.json")
    Q_INTERFACES(IEffectPlugin)

public:
    ParticleFountainPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
