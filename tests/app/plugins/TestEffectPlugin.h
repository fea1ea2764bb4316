#pragma once

// A minimal effect plug-in library for the program's scan tests. Each library
// defines TEST_PLUGIN_ID and a metadata file of its own.
#include "PluginInterfaces.h"

#include <QObject>

class TestEffectPluginBase : public QObject, public IEffectPlugin
{
    Q_OBJECT
    Q_INTERFACES(IEffectPlugin)
public:
    QString id() const override { return QStringLiteral(TEST_PLUGIN_ID); }
    QString displayName() const override { return QStringLiteral("Scan Test (DLL)"); }
    QString category() const override { return QStringLiteral("common"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return nullptr; }
    int legacyRType() const override { return 0; }
};
