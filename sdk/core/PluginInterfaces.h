#pragma once

// Contracts between the program and its plug-ins. The order of the virtual
// functions is part of the binary contract with plug-in libraries: append,
// never reorder.

#include "lumenkit_global.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtPlugin>

class IEffectBase;
class IEffect;
class AppContext;
class EventBus;
class QAction;
class QWidget;

namespace lumensdk {
// The plug-in ABI this host accepts ("sdkAbi" in a library's "MetaData").
constexpr int kHostSdkAbi = 1;
} // namespace lumensdk

// An effect kind offered by a plug-in library or compiled into the program.
// Declared wholly here (no code in Lumenkit), so that a library can offer an
// effect without linking Lumenkit.
class IEffectPlugin
{
public:
    virtual ~IEffectPlugin() = default;

    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    virtual QString category() const = 0;
    virtual QPixmap icon() const = 0;
    // A new effect owned by the caller; the host keeps it only when it is an IEffect.
    virtual IEffectBase* create() = 0;
    // The legacy effect type whose saved layers this plug-in re-creates; 0 for none.
    virtual int legacyRType() const = 0;
};

// Numbered presets, offered by the same QObject that implements IEffectPlugin.
class LUMENKIT_EXPORT IEffectPresetPlugin
{
public:
    virtual ~IEffectPresetPlugin();

    virtual int presetCount() const = 0;
    // Empty when index is out of range.
    virtual QString presetId(int index) const = 0;
    // In the current UI language; empty when index is out of range.
    virtual QString presetName(int index) const = 0;
    virtual QString presetCategory(int index) const = 0;
    // A new effect owned by the caller; null when the preset id is empty.
    virtual IEffectBase* createPreset(int index) = 0;
};

class IPluginHost;

// A feature that contributes whole windows to the program.
class LUMENKIT_EXPORT IFeaturePlugin
{
public:
    virtual ~IFeaturePlugin();

    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QIcon icon() const = 0;
    // Feature ids that must be initialised first.
    virtual QStringList dependencies() const = 0;
    // Called once by the host, in dependency order.
    virtual void initialize(IPluginHost* host) = 0;
    // A new window of the feature, owned by the caller.
    virtual QWidget* createWidget(IPluginHost* host) = 0;
    // Extra actions a feature may offer for menus; nothing asks for them yet.
    virtual QList<QAction*> auxiliaryList() const = 0;
    // Called by the host when it is destroyed, in reverse order of initialisation.
    virtual void shutdown() = 0;
};

// What a feature plug-in is given by the host.
class LUMENKIT_EXPORT IPluginHost
{
public:
    virtual ~IPluginHost();

    virtual AppContext* context() const = 0;
    // The context's bus, or null when the host has no context.
    virtual EventBus* eventBus() const = 0;
    // Remembers a workspace widget (not owned); null is ignored.
    virtual void registerWorkspace(QWidget* widget) = 0;
};

// A layer stack as the map-settings preview sees it.
class LUMENKIT_EXPORT IMapPreviewHost
{
public:
    virtual ~IMapPreviewHost();

    // Number of occupied layers.
    virtual int layerCount() const = 0;
    // Null when index is out of range.
    virtual IEffect* layerAt(int index) const = 0;
    // Starts one frame of the stack now; false when the stack cannot render.
    virtual bool RendFrame() = 0;
};

#define IEffectPlugin_iid "com.revudazede.IEffectPlugin/1.0"
#define IEffectPresetPlugin_iid "com.revudazede.IEffectPresetPlugin/1.0"
#define IFeaturePlugin_iid "com.revudazede.IFeaturePlugin/1.0"

Q_DECLARE_INTERFACE(IEffectPlugin, IEffectPlugin_iid)
Q_DECLARE_INTERFACE(IEffectPresetPlugin, IEffectPresetPlugin_iid)
Q_DECLARE_INTERFACE(IFeaturePlugin, IFeaturePlugin_iid)
