#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Moving Head Sweep effect of the stage lighting family.
class MovingHeadSweepPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "movingheadsweep.json")
    Q_INTERFACES(IEffectPlugin)

public:
    MovingHeadSweepPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
