#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Plasma Field effect of the heavy-dynamics family.
class PlasmaFieldPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "plasmafield.json")
    Q_INTERFACES(IEffectPlugin)

public:
    PlasmaFieldPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
