#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class GeneralVideoCpPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "generalvideo.json")
    Q_INTERFACES(IEffectPlugin)

public:
    GeneralVideoCpPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.generalvideo.dll"); }
    QString displayName() const override { return QStringLiteral("General Video (DLL)"); }
    QString category() const override { return QStringLiteral("video"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 99; }
};
