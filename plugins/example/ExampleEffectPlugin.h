#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// The SDK's example plug-in: offers ExampleEffect. Its metadata is a whole
// plug-in manifest.
class ExampleEffectPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "example.json")
    Q_INTERFACES(IEffectPlugin)

public:
    ExampleEffectPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;
};
