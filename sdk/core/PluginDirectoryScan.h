#pragma once

// Internal to Lumenkit: the library walk shared by the effect and feature
// registries.

#include <QList>
#include <QString>
#include <QStringList>

class QObject;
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
// The ABI is read from the metadata before the library is loaded, so a
// library built for another ABI never runs any code in this process.
QList<ScannedPlugin> scanPluginDirectory(const QString& dir, const char* iid,
                                         const QString& interfaceName, QStringList* problems);

} // namespace detail
} // namespace lumensdk
