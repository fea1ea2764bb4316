#pragma once

#include "PluginInterfaces.h"

#include <QObject>

class MusicRhythmPlugin : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IEffectPlugin_iid FILE "musicrhythm.json")
    Q_INTERFACES(IEffectPlugin)

public:
    MusicRhythmPlugin() = default;

    QString id() const override { return QStringLiteral("com.revudazede.effects.musicrhythm.dll"); }
    QString displayName() const override { return QStringLiteral("Music Rhythm (DLL)"); }
    QString category() const override { return QStringLiteral("music"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override;
    int legacyRType() const override { return 37; }
};
