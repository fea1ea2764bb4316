#include "EffectRegistry.h"

#include "PluginDirectoryScan.h"

#include <QPluginLoader>

#include <algorithm>

EffectRegistry::EffectRegistry() = default;

EffectRegistry::~EffectRegistry()
{
    qDeleteAll(m_loaders);
}

int EffectRegistry::scanDirectory(const QString& dir, QStringList* problems)
{
    const QList<lumensdk::detail::ScannedPlugin> found = lumensdk::detail::scanPluginDirectory(
        dir, IEffectPlugin_iid, QStringLiteral("IEffectPlugin"), problems);
    for (const lumensdk::detail::ScannedPlugin& scanned : found) {
        IEffectPlugin* plugin = qobject_cast<IEffectPlugin*>(scanned.instance);
        m_loaders.append(scanned.loader);
        Entry entry;
        entry.id = plugin->id();
        entry.displayName = plugin->displayName();
        entry.category = plugin->category();
        entry.path = scanned.absolutePath;
        entry.plugin = plugin;
        entry.loaded = true;
        entry.legacyRType = plugin->legacyRType();
        m_entries.append(entry);
    }
    return found.size();
}

void EffectRegistry::registerPlugin(IEffectPlugin* plugin)
{
    if (!plugin)
        return;
    const QString id = plugin->id();
    if (pluginById(id))
        return;
    Entry entry;
    entry.id = id;
    entry.displayName = plugin->displayName();
    entry.category = plugin->category();
    entry.path = QStringLiteral("(in-process)");
    entry.plugin = plugin;
    entry.loaded = true;
    entry.legacyRType = plugin->legacyRType();
    m_entries.append(entry);
}

IEffectPlugin* EffectRegistry::pluginById(const QString& id) const
{
    for (const Entry& entry : m_entries) {
        if (entry.id == id)
            return entry.plugin;
    }
    return nullptr;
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
