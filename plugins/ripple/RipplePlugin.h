#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Ripple effect of the wave field family.
class RipplePlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "ripple.json")
    Q_INTERFACES(IEffectPlugin)

public:
    RipplePlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
