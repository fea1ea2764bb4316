#include "QueueStack.h"

#include "MapRender.h"
#include "MapLayout.h"

MapRenderQueueStack::MapRenderQueueStack()
    : m_stack(new MapRender(nullptr))
{
    if (MapLayout* layout = g_mapLayout())
        m_stack->setMapLayout(layout);
    if (EffectSendManager* manager = g_effectSendManager())
        m_stack->setEffectManager(manager);
}

MapRenderQueueStack::~MapRenderQueueStack()
{
    // The effects panel may still hold a queued switch to this stack; it
    // goes once the event loop has handled that.
    if (!effectsAppClosing())
        m_stack->PauseMapRender(1);
    m_stack->deleteLater();
}

int MapRenderQueueStack::layerCount() const
{
    return m_stack->layerCount();
}

void MapRenderQueueStack::writeLayers(QXmlStreamWriter* writer)
{
    m_stack->WriteOutProp(writer);
}

bool MapRenderQueueStack::readLayers(QXmlStreamReader* reader)
{
    return m_stack->ReadInProp(reader);
}

QPixmap MapRenderQueueStack::cover()
{
    QPixmap* picture = m_stack->coverPixmap();
    QPixmap copy = picture ? *picture : QPixmap();
    delete picture;
    return copy;
}

void MapRenderQueueStack::resizeMatrix(int x, int y, int z)
{
    m_stack->resizeMatrix(x, y, z);
}

void MapRenderQueueStack::stop()
{
    m_stack->PauseMapRender(1);
}

int MapRenderQueueStack::playTime() const
{
    return m_stack->playTime;
}

void MapRenderQueueStack::setPlayTime(int seconds)
{
    m_stack->playTime = seconds;
}

QueueStackFactory mapRenderQueueStackFactory()
{
    return [] { return new MapRenderQueueStack(); };
}
