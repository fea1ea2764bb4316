#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class MagicEllipsoidPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "magicellipsoid.json")
    Q_INTERFACES(IEffectPlugin)

public:
    MagicEllipsoidPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.magicellipsoid.dll"); }
    QString displayName() const override { return QStringLiteral("Magic Ellipsoid (DLL)"); }
    QString category() const override { return QStringLiteral("dynamics"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 5; }
};
