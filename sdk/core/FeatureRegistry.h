#pragma once

#include "lumenkit_global.h"
#include "PluginInterfaces.h"

#include <QList>
#include <QString>
#include <QStringList>

class QPluginLoader;

// Topological order of ids with a first-in first-out queue: among specs that
// become ready together the one listed first comes first, and a spec freed by
// an earlier one's completion is queued behind everything already waiting.
namespace Dependency {

struct Spec
{
    QString id;
    QStringList dependencies; // ids this one needs first
};

// Fills order with the ids in dependency order and returns true. A dependency
// no spec has counts as met; when two specs share an id, dependants wait on the
// later one. On a cycle order stays empty, blocked (when given) receives every
// id that cannot be placed (cycle members and what waits on them, in list
// order) and false is returned. A null order gives false and touches nothing.
LUMENKIT_EXPORT bool sort(const QList<Spec>& specs, QList<QString>* order, QStringList* blocked = nullptr);

} // namespace Dependency

// Feature plug-ins known to the program. GUI thread only.
class LUMENKIT_EXPORT FeatureRegistry
{
public:
    // One registered plug-in; texts copied at registration.
    struct Entry
    {
        QString id;
        QString name;
        QStringList dependencies;
        QString path;                     // absolute library path, or "(in-process)"
        IFeaturePlugin* plugin = nullptr; // not owned
        bool loaded = false;
    };

    FeatureRegistry();
    ~FeatureRegistry();
    FeatureRegistry(const FeatureRegistry&) = delete;
    FeatureRegistry& operator=(const FeatureRegistry&) = delete;

    // As EffectRegistry::scanDirectory, for IFeaturePlugin libraries.
    int scanDirectory(const QString& dir, QStringList* problems = nullptr);
    // Null and already known ids are ignored.
    void registerPlugin(IFeaturePlugin* plugin);
    IFeaturePlugin* pluginById(const QString& id) const;
    // The plug-ins in dependency order (an id registered twice resolves to the
    // later plug-in at both places); empty on a cycle, whose ids then go to
    // blocked when given.
    QList<IFeaturePlugin*> sortedPlugins(QStringList* blocked = nullptr) const;
    const QList<Entry>& entries() const;

private:
    QList<Entry> m_entries;
    QList<QPluginLoader*> m_loaders; // owned; deleting one leaves its library loaded
};

// The program's process-wide feature registry, empty until filled.
LUMENKIT_EXPORT FeatureRegistry& featureRegistry();
