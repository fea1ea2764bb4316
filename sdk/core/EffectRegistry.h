#pragma once

#include "lumenkit_global.h"
#include "PluginInterfaces.h"

#include <QList>
#include <QString>
#include <QStringList>

class QPluginLoader;

// Effect plug-ins known to the program: libraries found by a directory scan
// and plug-ins compiled into the program. GUI thread only.
class LUMENKIT_EXPORT EffectRegistry
{
public:
    // One registered plug-in. The texts are copied at registration and never
    // re-read (a plug-in whose name follows the UI language is asked again by
    // callers that need the current text).
    struct Entry
    {
        QString id;
        QString displayName;
        QString category;
        QString path;                    // absolute library path, or "(in-process)"
        IEffectPlugin* plugin = nullptr; // not owned
        bool loaded = false;
        int legacyRType = 0;
    };

    EffectRegistry();
    ~EffectRegistry();
    EffectRegistry(const EffectRegistry&) = delete;
    EffectRegistry& operator=(const EffectRegistry&) = delete;

    // Loads every plug-in library of dir and records those that implement
    // IEffectPlugin with the host ABI; one line per rejected file goes to
    // problems when given. Ids are not compared: a library whose id is already
    // known is recorded again (lookups find the earlier entry). Returns the
    // number of libraries recorded by this call.
    int scanDirectory(const QString& dir, QStringList* problems = nullptr);

    // Records an in-process plug-in; null and already known ids are ignored.
    void registerPlugin(IEffectPlugin* plugin);

    IEffectPlugin* pluginById(const QString& id) const;
    // First entry with that legacy type; 0 never matches.
    IEffectPlugin* pluginByLegacyRType(int rtype) const;
    // Distinct categories in code-unit order (upper case before lower case).
    QStringList categories() const;
    QList<IEffectPlugin*> pluginsInCategory(const QString& category) const;
    const QList<Entry>& entries() const;

private:
    QList<Entry> m_entries;
    QList<QPluginLoader*> m_loaders; // owned; deleting one leaves its library loaded
};

// The program's process-wide effect registry (one for the program and every
// plug-in library), empty until filled.
LUMENKIT_EXPORT EffectRegistry& effectRegistry();
