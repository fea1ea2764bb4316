#include "AppContext.h"

EventBus::EventBus(QObject* parent)
    : QObject(parent)
{
}

AppContext::AppContext(QObject* parent)
    : QObject(parent)
    , m_eventBus(new EventBus(this))
{
}

EventBus* AppContext::eventBus() const
{
    return m_eventBus;
}

AppContext* appContext()
{
    static AppContext context;
    return &context;
}
