#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class TextFiledsPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "textfileds.json")
    Q_INTERFACES(IEffectPlugin)

public:
    TextFiledsPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.textfileds.dll"); }
    QString displayName() const override { return QStringLiteral("Text Fields (DLL)"); }
    QString category() const override { return QStringLiteral("common"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 4; }
};
