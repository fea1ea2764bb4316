#pragma once

#include "PluginInterfaces.h"

#include <QObject>

// The Vududo Zev library's one plug-in object: the effect kind of RType 76
// and the numbered presets of the preset registry.
class VududoZevPlugin : public QObject, public IEffectPlugin, public IEffectPresetPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "vududozev.json")
    Q_INTERFACES(IEffectPlugin IEffectPresetPlugin)

public:
    VududoZevPlugin() = default;

    QString id() const override;
    QString displayName() const override;
    QString category() const override;
    QPixmap icon() const override;
    IEffectBase* create() override;
    int legacyRType() const override;

    int presetCount() const override;
    QString presetId(int index) const override;
    QString presetName(int index) const override;
    QString presetCategory(int index) const override;
    IEffectBase* createPreset(int index) override;
};
