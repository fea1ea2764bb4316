#pragma once

// Internal to Lumenkit: the library walk shared by the effect and feature
// registries.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QPluginLoader;

namespace lumensdk {
namespace detail {

struct ScannedPlugin
{
    QPluginLoader* loader = nullptr; // handed to the caller, who owns it
    QObject* instance = nullptr;     // the library's root object (Qt keeps it)
    QString absolutePath;
};

// Loads every library of dir (name filters "*.dll", "*.so", "*.dylib", any
// case; regular, non-hidden files; plain name order) as a Qt plug-in and
// returns those that declare the host ABI and implement the interface iid, in
// file order. A rejected file leaves one line in problems (when given):
//   "<file>: <loader error>", "<file>: not an <interfaceName>",
//   "<file>: sdkAbi <n> != host <kHostSdkAbi>".
// The ABI and the interface id are read from the metadata before the
// library is loaded, so a library built for another ABI or interface never
// runs any code in this process; the instance is still asked for iid.
QList<ScannedPlugin> scanPluginDirectory(const QString& dir, const char* iid,
                                         const QString& interfaceName, QStringList* problems);

// scanPluginDirectory for one interface: the loaders go to loaders (the
// registry owns them), and record is called with each plug-in and its
// library path in file order. Returns the number of plug-ins found.
template <typename Interface, typename Record>
int scanPluginsInto(const QString& dir, const char* iid, const QString& interfaceName, QStringList* problems,
                    QList<QPluginLoader*>& loaders, Record record)
{
    const QList<ScannedPlugin> found = scanPluginDirectory(dir, iid, interfaceName, problems);
    for (const ScannedPlugin& scanned : found) {
        loaders.append(scanned.loader);
        record(qobject_cast<Interface*>(scanned.instance), scanned.absolutePath);
    }
    return found.size();
}

// The plug-in of the first entry with that id; null when none has it.
template <typename Entry>
auto pluginWithId(const QList<Entry>& entries, const QString& id) -> decltype(Entry::plugin)
{
    for (const Entry& entry : entries) {
        if (entry.id == id)
            return entry.plugin;
    }
    return nullptr;
}

} // namespace detail
} // namespace lumensdk
