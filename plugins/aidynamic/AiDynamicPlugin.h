#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class AiDynamicPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "aidynamic.json")
    Q_INTERFACES(IEffectPlugin)

public:
    AiDynamicPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.aidynamic.dll"); }
    QString displayName() const override { return QStringLiteral("AI Dynamic (DLL)"); }
    QString category() const override { return QStringLiteral("ai"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 35; }
};
