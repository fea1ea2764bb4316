#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class SingleColorPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "singlecolor.json")
    Q_INTERFACES(IEffectPlugin)

public:
    SingleColorPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.singlecolor.dll"); }
    QString displayName() const override { return QStringLiteral("Single Color (DLL)"); }
    QString category() const override { return QStringLiteral("common"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 2; }
};
