#include "PluginHost.h"

#include "AppContext.h"
#include "FeatureRegistry.h"

PluginHost::PluginHost(AppContext* context)
    : m_context(context)
    , m_registry(new FeatureRegistry)
{
}

PluginHost::~PluginHost()
{
    for (int i = m_initialized.size() - 1; i >= 0; --i)
        m_initialized.at(i)->shutdown();
    m_initialized.clear();
    delete m_registry;
    m_workspaces.clear();
}

void PluginHost::registerPlugin(IFeaturePlugin* plugin)
{
    m_registry->registerPlugin(plugin);
}

int PluginHost::initializeAll(const QList<IFeaturePlugin*>& sorted)
{
    for (IFeaturePlugin* plugin : sorted) {
        plugin->initialize(this);
        m_initialized.append(plugin);
    }
    return m_initialized.size();
}

int PluginHost::initializeRegistered(QStringList* problems)
{
    QStringList blocked;
    const QList<IFeaturePlugin*> sorted = m_registry->sortedPlugins(&blocked);
    if (blocked.isEmpty())
        return initializeAll(sorted);
    if (problems)
        *problems = blocked;
    return 0;
}

int PluginHost::loadFeaturePlugins(const QString& dir, QStringList* problems)
{
    m_registry->scanDirectory(dir, problems);
    QStringList blocked;
    const QList<IFeaturePlugin*> sorted = m_registry->sortedPlugins(&blocked);
    if (blocked.isEmpty())
        return initializeAll(sorted);
    if (problems)
        problems->append(QStringLiteral("dependency cycle: ") + blocked.join(QLatin1Char(',')));
    return 0;
}

AppContext* PluginHost::context() const
{
    return m_context;
}

EventBus* PluginHost::eventBus() const
{
    return m_context ? m_context->eventBus() : nullptr;
}

void PluginHost::registerWorkspace(QWidget* widget)
{
    if (widget)
        m_workspaces.append(widget);
}

const QList<IFeaturePlugin*>& PluginHost::initializedPlugins() const
{
    return m_initialized;
}

QList<QWidget*> PluginHost::workspaces() const
{
    QList<QWidget*> alive;
    for (const QPointer<QWidget>& widget : m_workspaces) {
        if (widget)
            alive.append(widget);
    }
    return alive;
}
