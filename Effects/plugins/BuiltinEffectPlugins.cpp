#include "BuiltinEffectPlugins.h"

#include "AiEffectLibrary.h"

#include "DataRoot.h"
#include "EffectRegistry.h"
#include "ShaderEffect.h"
#include "ImageEffect.h"
#include "Model3DEffect.h"
#include "VideoList.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {

const int kModel3DRType = 97;

Model3DHiddenPlugin::Factory& model3DFactory()
{
    static Model3DHiddenPlugin::Factory factory;
    return factory;
}

} // namespace

QString Model3DHiddenPlugin::id() const
{
    return QStringLiteral("com.revudazede.internal.model3d");
}

QString Model3DHiddenPlugin::displayName() const
{
    return QStringLiteral("3D Model (internal)");
}

QString Model3DHiddenPlugin::category() const
{
    return QStringLiteral("ai");
}

QPixmap Model3DHiddenPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* Model3DHiddenPlugin::create()
{
    // The 3-D model effect is not part of the program yet; until it installs
    // its factory, saved model layers cannot be re-created (callers already
    // treat a null effect as "no such effect").
    const Factory& factory = model3DFactory();
    return factory ? factory() : nullptr;
}

int Model3DHiddenPlugin::legacyRType() const
{
    return kModel3DRType;
}

void Model3DHiddenPlugin::setFactory(Factory factory)
{
    model3DFactory() = std::move(factory);
}

QString ShaderHiddenPlugin::id() const
{
    return QStringLiteral("com.revudazede.internal.shader");
}

QString ShaderHiddenPlugin::displayName() const
{
    return QStringLiteral("Shader (internal)");
}

QString ShaderHiddenPlugin::category() const
{
    return QStringLiteral("shader");
}

QPixmap ShaderHiddenPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ShaderHiddenPlugin::create()
{
    // The project reader fills title, source and parameters.
    return new ShaderEffect(QString(), QString());
}

int ShaderHiddenPlugin::legacyRType() const
{
    return ShaderEffect::kRType;
}

QString ImageHiddenPlugin::id() const
{
    return QStringLiteral("com.revudazede.internal.image");
}

QString ImageHiddenPlugin::displayName() const
{
    return QStringLiteral("Image (internal)");
}

QString ImageHiddenPlugin::category() const
{
    return QStringLiteral("ai");
}

QPixmap ImageHiddenPlugin::icon() const
{
    return QPixmap();
}

IEffectBase* ImageHiddenPlugin::create()
{
    return new ImageEffect;
}

int ImageHiddenPlugin::legacyRType() const
{
    return ImageEffect::kRType;
}

void ensureBuiltinEffectsRegistered()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // A static object of the program: the registry does not own it.
    static Model3DHiddenPlugin model3D;
    effectRegistry().registerPlugin(&model3D);
    static ShaderHiddenPlugin shader;
    effectRegistry().registerPlugin(&shader);
    static ImageHiddenPlugin image;
    effectRegistry().registerPlugin(&image);
    videolist::install();
    model3dlist::install();
    ailist::install();
}

int scanEffectLibraries(EffectRegistry& registry, const QString& dir)
{
    QStringList problems;
    const int accepted = registry.scanDirectory(dir, &problems);
    for (const QString& line : qAsConst(problems))
        qWarning().noquote() << QStringLiteral("[effects] DLL scan: ") + line;
    return accepted;
}

int ensureEffectDllsScanned()
{
    static int accepted = -1;
    if (accepted < 0)
        accepted = scanEffectLibraries(effectRegistry(), lumensdk::programDir() + QStringLiteral("/effects"));
    return accepted;
}

QStringList& shippedEffectLibraries()
{
    static QStringList names;
    return names;
}

QStringList& shippedEffectLibrariesWithoutEffects()
{
    static QStringList names;
    return names;
}

QStringList shippedEffectLibrariesNotLoaded()
{
    QSet<QString> loaded;
    for (const EffectRegistry::Entry& entry : effectRegistry().entries())
        if (entry.loaded)
            loaded.insert(QFileInfo(entry.path).fileName());
    QStringList missing;
    for (const QString& name : qAsConst(shippedEffectLibraries()))
        if (!loaded.contains(name))
            missing << name;
    return missing;
}
