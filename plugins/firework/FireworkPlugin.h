#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Firework effect of the particle burst family.
class FireworkPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "firework.json")
    Q_INTERFACES(IEffectPlugin)

public:
    FireworkPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
