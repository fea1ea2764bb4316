#include "BuiltinFeaturePlugins.h"

#include "FeatureRegistry.h"

#include <QHash>

namespace {

QHash<QString, FeatureWidgetFactory>& factories()
{
    static QHash<QString, FeatureWidgetFactory> map;
    return map;
}

} // namespace

BuiltinFeaturePlugin::BuiltinFeaturePlugin(const QString& id, const QString& name)
    : m_id(id)
    , m_name(name)
{
}

QString BuiltinFeaturePlugin::id() const
{
    return m_id;
}

QString BuiltinFeaturePlugin::name() const
{
    return m_name;
}

QIcon BuiltinFeaturePlugin::icon() const
{
    return QIcon();
}

QStringList BuiltinFeaturePlugin::dependencies() const
{
    return QStringList();
}

void BuiltinFeaturePlugin::initialize(IPluginHost*)
{
}

QWidget* BuiltinFeaturePlugin::createWidget(IPluginHost*)
{
    const FeatureWidgetFactory factory = factories().value(m_id);
    return factory ? factory() : nullptr;
}

QList<QAction*> BuiltinFeaturePlugin::auxiliaryList() const
{
    return QList<QAction*>();
}

void BuiltinFeaturePlugin::shutdown()
{
}

DxfViewFeaturePlugin::DxfViewFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.dxfview"), QStringLiteral("DXF View"))
{
}

PreviewFeaturePlugin::PreviewFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.preview"), QStringLiteral("Preview HUD"))
{
}

MapLayoutFeaturePlugin::MapLayoutFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.maplayout"), QStringLiteral("Map Layout"))
{
}

MusicFeaturePlugin::MusicFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.music"), QStringLiteral("Music"))
{
}

RdmFeaturePlugin::RdmFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.rdm"), QStringLiteral("RDM"))
{
}

DeviceManagerFeaturePlugin::DeviceManagerFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.devicemanager"), QStringLiteral("Device Manager"))
{
}

RecordingFeaturePlugin::RecordingFeaturePlugin()
    : BuiltinFeaturePlugin(QStringLiteral("core.recording"), QStringLiteral("Recording"))
{
}

void setFeatureWidgetFactory(const QString& id, FeatureWidgetFactory factory)
{
    if (factory)
        factories().insert(id, std::move(factory));
    else
        factories().remove(id);
}

void registerBuiltinFeaturePlugins()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Static objects of the program: the registry does not own its plug-ins.
    static DxfViewFeaturePlugin dxfView;
    static PreviewFeaturePlugin preview;
    static MapLayoutFeaturePlugin mapLayout;
    static MusicFeaturePlugin music;
    static RdmFeaturePlugin rdm;
    static DeviceManagerFeaturePlugin deviceManager;
    static RecordingFeaturePlugin recording;
    FeatureRegistry& registry = featureRegistry();
    for (IFeaturePlugin* plugin : std::initializer_list<IFeaturePlugin*>{
             &dxfView, &preview, &mapLayout, &music, &rdm, &deviceManager, &recording})
        registry.registerPlugin(plugin);
}
