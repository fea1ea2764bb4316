#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Shock Shatter effect of the heavy-dynamics family.
class ShockShatterPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "shockshatter.json")
    Q_INTERFACES(IEffectPlugin)

public:
    ShockShatterPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
