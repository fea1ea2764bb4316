#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class GradualChangePlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "gradualchange.json")
    Q_INTERFACES(IEffectPlugin)

public:
    GradualChangePlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.gradualchange.dll"); }
    QString displayName() const override { return QStringLiteral("Gradual Change (DLL)"); }
    QString category() const override { return QStringLiteral("dynamics"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 1; }
};
