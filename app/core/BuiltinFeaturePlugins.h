#pragma once

#include "PluginInterfaces.h"

#include <QString>

#include <functional>

// The feature plug-ins compiled into the program. Each makes one kind of
// window; the windows are built by a factory per feature id, which the code of
// that window installs (setFeatureWidgetFactory). Until a factory is
// installed, createWidget returns null.
using FeatureWidgetFactory = std::function<QWidget*()>;

class BuiltinFeaturePlugin : public IFeaturePlugin
{
public:
    BuiltinFeaturePlugin(const QString& id, const QString& name);

    QString id() const override;
    QString name() const override;
    QIcon icon() const override;
    QStringList dependencies() const override;
    void initialize(IPluginHost* host) override;
    // A new parentless window from the factory of this id; null without one.
    QWidget* createWidget(IPluginHost* host) override;
    QList<QAction*> auxiliaryList() const override;
    void shutdown() override;

private:
    QString m_id;
    QString m_name;
};

class DxfViewFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    DxfViewFeaturePlugin();
};

class PreviewFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    PreviewFeaturePlugin();
};

class MapLayoutFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    MapLayoutFeaturePlugin();
};

class MusicFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    MusicFeaturePlugin();
};

class RdmFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    RdmFeaturePlugin();
};

class DeviceManagerFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    DeviceManagerFeaturePlugin();
};

class RecordingFeaturePlugin : public BuiltinFeaturePlugin
{
public:
    RecordingFeaturePlugin();
};

// Installs (or, with an empty factory, removes) the window factory of a
// built-in feature id such as "core.maplayout".
void setFeatureWidgetFactory(const QString& id, FeatureWidgetFactory factory);

// Registers the seven built-in feature plug-ins in featureRegistry(), once per
// process, in the order DXF view, preview, map layout, music, RDM, device
// manager, recording; later calls do nothing.
void registerBuiltinFeaturePlugins();
