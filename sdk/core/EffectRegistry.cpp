#include "EffectRegistry.h"

#include "PluginDirectoryScan.h"

#include <QPluginLoader>

#include <algorithm>

EffectRegistry::EffectRegistry() = default;

EffectRegistry::~EffectRegistry()
{
    qDeleteAll(m_loaders);
}

namespace {

EffectRegistry::Entry entryFor(IEffectPlugin* plugin, const QString& path)
{
    EffectRegistry::Entry entry;
    entry.id = plugin->id();
    entry.displayName = plugin->displayName();
    entry.category = plugin->category();
    entry.path = path;
    entry.plugin = plugin;
    entry.loaded = true;
    entry.legacyRType = plugin->legacyRType();
    return entry;
}

} // namespace

int EffectRegistry::scanDirectory(const QString& dir, QStringList* problems)
{
    return lumensdk::detail::scanPluginsInto<IEffectPlugin>(
        dir, IEffectPlugin_iid, QStringLiteral("IEffectPlugin"), problems, m_loaders,
        [this](IEffectPlugin* plugin, const QString& path) { m_entries.append(entryFor(plugin, path)); });
}

void EffectRegistry::registerPlugin(IEffectPlugin* plugin)
{
    if (!plugin || pluginById(plugin->id()))
        return;
    m_entries.append(entryFor(plugin, QStringLiteral("(in-process)")));
}

IEffectPlugin* EffectRegistry::pluginById(const QString& id) const
{
    return lumensdk::detail::pluginWithId(m_entries, id);
}

IEffectPlugin* EffectRegistry::pluginByLegacyRType(int rtype) const
{
    if (rtype == 0)
        return nullptr;
    for (const Entry& entry : m_entries) {
        if (entry.legacyRType == rtype)
            return entry.plugin;
    }
    return nullptr;
}

QStringList EffectRegistry::categories() const
{
    QStringList result;
    for (const Entry& entry : m_entries) {
        if (!result.contains(entry.category))
            result.append(entry.category);
    }
    std::sort(result.begin(), result.end());
    return result;
}

QList<IEffectPlugin*> EffectRegistry::pluginsInCategory(const QString& category) const
{
    QList<IEffectPlugin*> result;
    for (const Entry& entry : m_entries) {
        if (entry.category == category)
            result.append(entry.plugin);
    }
    return result;
}

const QList<EffectRegistry::Entry>& EffectRegistry::entries() const
{
    return m_entries;
}

EffectRegistry& effectRegistry()
{
    static EffectRegistry registry;
    return registry;
}
