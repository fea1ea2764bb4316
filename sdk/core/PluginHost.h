#pragma once

#include "lumenkit_global.h"
#include "PluginInterfaces.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class FeatureRegistry;

// Initialises feature plug-ins in dependency order, is their IPluginHost and
// shuts them down in reverse order when destroyed. GUI thread only.
class LUMENKIT_EXPORT PluginHost : public IPluginHost
{
public:
    // context is not owned and may be null.
    explicit PluginHost(AppContext* context);
    ~PluginHost() override;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Registers in the host's own registry (null and known ids ignored).
    void registerPlugin(IFeaturePlugin* plugin);

    // Initialises every registered plug-in in dependency order and returns how
    // many plug-ins this host has initialised so far. On a dependency cycle
    // nothing is initialised, problems (when given) is replaced by the
    // blocked ids and 0 is returned.
    int initializeRegistered(QStringList* problems = nullptr);

    // Scans dir into the host's registry (the scan's lines go to problems),
    // then initialises as initializeRegistered does. On a cycle one line
    // "dependency cycle: <ids joined by ','>" is appended and 0 returned.
    int loadFeaturePlugins(const QString& dir, QStringList* problems = nullptr);

    AppContext* context() const override;
    EventBus* eventBus() const override;
    void registerWorkspace(QWidget* widget) override;

    // Plug-ins in the order they were initialised (repeats included).
    const QList<IFeaturePlugin*>& initializedPlugins() const;
    // Registered workspace widgets that still exist.
    QList<QWidget*> workspaces() const;

private:
    // Initialises sorted in order; the host's initialised count afterwards.
    int initializeAll(const QList<IFeaturePlugin*>& sorted);

    AppContext* m_context;
    FeatureRegistry* m_registry;
    QList<IFeaturePlugin*> m_initialized;
    QList<QPointer<QWidget>> m_workspaces; // not owned
};
