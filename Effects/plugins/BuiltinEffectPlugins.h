#pragma once

#include "PluginInterfaces.h"

#include <QString>
#include <QStringList>

#include <functional>

class EffectRegistry;

// The program's hidden 3-D model effect plug-in. The program compiles in
// only hidden plug-ins (this one and the shader one below); every other
// effect comes from a library in the "effects" folder. Not a QObject, so it
// offers no presets.
class Model3DHiddenPlugin : public IEffectPlugin
{
public:
    using Factory = std::function<IEffectBase*()>;

    QString id() const override;          // "com.revudazede.internal.model3d"
    QString displayName() const override; // "3D Model (internal)"
    QString category() const override;    // "ai"
    QPixmap icon() const override;        // empty
    // A new 3-D model effect owned by the caller, made by the installed
    // factory; null while no factory is installed.
    IEffectBase* create() override;
    int legacyRType() const override; // 97

    // The 3-D model effect installs its constructor here.
    static void setFactory(Factory factory);
};

// The program's hidden image layer plug-in (RType 77), so that image layers
// of a project come back when it opens.
class ImageHiddenPlugin : public IEffectPlugin
{
public:
    QString id() const override;          // "com.revudazede.internal.image"
    QString displayName() const override; // "Image (internal)"
    QString category() const override;    // "ai"
    QPixmap icon() const override;        // empty
    IEffectBase* create() override;       // an ImageEffect without a picture
    int legacyRType() const override;     // 77
};

// Re-creates saved shader layers (RType 75) when a project opens; hidden
// like the 3-D model plug-in, since shaders come from the shader list.
class ShaderHiddenPlugin : public IEffectPlugin
{
public:
    QString id() const override;          // "com.revudazede.internal.shader"
    QString displayName() const override; // "Shader (internal)"
    QString category() const override;    // "shader"
    QPixmap icon() const override;        // empty
    IEffectBase* create() override;       // an empty shader effect
    int legacyRType() const override;     // 75
};

// Registers the hidden plug-ins in effectRegistry() once per process; later
// calls do nothing.
void ensureBuiltinEffectsRegistered();

// Scans programDir() + "/effects" into effectRegistry() on the first call and
// returns the number of accepted libraries; later calls return that number
// without scanning again.
int ensureEffectDllsScanned();

// One scan of dir into registry; every problem line is logged as a warning
// "[effects] DLL scan: <line>". Returns the number of accepted libraries.
int scanEffectLibraries(EffectRegistry& registry, const QString& dir);

// File names of the effect libraries the build puts into the program's
// "effects" folder; the program fills it before main, other programs (tests)
// leave it empty.
QStringList& shippedEffectLibraries();
// Those of them that load but, by design, offer no effect to a list (the
// SDK's example).
QStringList& shippedEffectLibrariesWithoutEffects();
// The shipped libraries that effectRegistry() holds no loaded plug-in from,
// by file name, in shipped order.
QStringList shippedEffectLibrariesNotLoaded();
