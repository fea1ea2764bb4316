#include "FeatureRegistry.h"

#include "PluginDirectoryScan.h"

#include <QHash>
#include <QPluginLoader>
#include <QVector>

namespace Dependency {

bool sort(const QList<Spec>& specs, QList<QString>* order, QStringList* blocked)
{
    if (!order)
        return false;
    order->clear();

    const int count = specs.size();
    QHash<QString, int> positionOf;
    for (int i = 0; i < count; ++i)
        positionOf.insert(specs.at(i).id, i); // a later duplicate wins

    QVector<QVector<int>> dependants(count);
    QVector<int> unmet(count, 0);
    for (int i = 0; i < count; ++i) {
        for (const QString& dependency : specs.at(i).dependencies) {
            const auto it = positionOf.constFind(dependency);
            if (it == positionOf.constEnd())
                continue; // nobody provides it: counts as met
            dependants[it.value()].append(i);
            ++unmet[i];
        }
    }

    QVector<int> queue;
    queue.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (unmet.at(i) == 0)
            queue.append(i);
    }
    QList<QString> result;
    for (int head = 0; head < queue.size(); ++head) {
        const int p = queue.at(head);
        result.append(specs.at(p).id);
        for (int dependant : qAsConst(dependants[p])) {
            if (--unmet[dependant] == 0)
                queue.append(dependant);
        }
    }

    if (result.size() == count) {
        *order = result;
        return true;
    }
    if (blocked) {
        blocked->clear();
        for (int i = 0; i < count; ++i) {
            if (unmet.at(i) > 0)
                blocked->append(specs.at(i).id);
        }
    }
    return false;
}

} // namespace Dependency

FeatureRegistry::FeatureRegistry() = default;

FeatureRegistry::~FeatureRegistry()
{
    qDeleteAll(m_loaders);
}

namespace {

FeatureRegistry::Entry entryFor(IFeaturePlugin* plugin, const QString& path)
{
    FeatureRegistry::Entry entry;
    entry.id = plugin->id();
    entry.name = plugin->name();
    entry.dependencies = plugin->dependencies();
    entry.path = path;
    entry.plugin = plugin;
    entry.loaded = true;
    return entry;
}

} // namespace

int FeatureRegistry::scanDirectory(const QString& dir, QStringList* problems)
{
    return lumensdk::detail::scanPluginsInto<IFeaturePlugin>(
        dir, IFeaturePlugin_iid, QStringLiteral("IFeaturePlugin"), problems, m_loaders,
        [this](IFeaturePlugin* plugin, const QString& path) { m_entries.append(entryFor(plugin, path)); });
}

void FeatureRegistry::registerPlugin(IFeaturePlugin* plugin)
{
    if (!plugin || pluginById(plugin->id()))
        return;
    m_entries.append(entryFor(plugin, QStringLiteral("(in-process)")));
}

IFeaturePlugin* FeatureRegistry::pluginById(const QString& id) const
{
    return lumensdk::detail::pluginWithId(m_entries, id);
}

QList<IFeaturePlugin*> FeatureRegistry::sortedPlugins(QStringList* blocked) const
{
    QList<Dependency::Spec> specs;
    QHash<QString, IFeaturePlugin*> pluginOf;
    for (const Entry& entry : m_entries) {
        specs.append(Dependency::Spec{entry.id, entry.dependencies});
        pluginOf.insert(entry.id, entry.plugin); // a later entry wins
    }

    QList<QString> order;
    QStringList localBlocked;
    QList<IFeaturePlugin*> result;
    if (!Dependency::sort(specs, &order, &localBlocked)) {
        if (blocked)
            *blocked = localBlocked;
        return result;
    }
    for (const QString& id : qAsConst(order))
        result.append(pluginOf.value(id));
    return result;
}

const QList<FeatureRegistry::Entry>& FeatureRegistry::entries() const
{
    return m_entries;
}

FeatureRegistry& featureRegistry()
{
    static FeatureRegistry registry;
    return registry;
}
