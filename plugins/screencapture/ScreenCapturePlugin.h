#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class ScreenCapturePlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "screencapture.json")
    Q_INTERFACES(IEffectPlugin)

public:
    ScreenCapturePlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.screencapture.dll"); }
    QString displayName() const override { return QStringLiteral("Screen Capture (DLL)"); }
    QString category() const override { return QStringLiteral("capture"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 36; }
};
