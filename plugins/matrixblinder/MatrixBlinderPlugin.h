#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// Offers the Matrix Blinder effect of the stage lighting family.
class MatrixBlinderPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "matrixblinder.json")
    Q_INTERFACES(IEffectPlugin)

public:
    MatrixBlinderPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
