// The frame loop of a layer stack, GUI-thread side: starting frames,
// starting, pausing and stopping the stack, bounded waits, the synchronous
// frame and the end-of-frame step. The render tasks are in MapRenderState.cpp.

#include "MapRender.h"

#include "IEffect.h"
#include "MapRenderSupport.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QThread>

using namespace map_render_detail;

bool MapRender::RendFrame()
{
    for (;;) {
        const int status = operatingStatus();
        if (status == Exited)
            return false;
        if (isFrameInFlight())
            return false; // a pending operation waits for the end of that frame
        if (status == Idle)
            break;
        scheduler();
        if (operatingStatus() != Idle)
            return false;
    }
    if (layerCount() < 1)
        return false; // a running stack without layers waits for a layer
    d->busy.store(1, std::memory_order_release);
    d->firstTaskOfFrame = true;
    d->submitTask();
    return true;
}

void MapRender::syncWithPostingTask() const
{
    // The task posted this call while holding ownerLock; taking it here orders
    // everything the task did before posting (the posted event included)
    // before this handler, in a way ThreadSanitizer can see.
    std::lock_guard<std::mutex> lock(d->ownerLock);
}

void MapRender::deliverPendingOperation()
{
    syncWithPostingTask();
    emit sigScheduler();
}

void MapRender::deliverFrameEnd()
{
    syncWithPostingTask();
    emit rendEnd();
}

void MapRender::onFrameEnded()
{
    syncWithPostingTask();
    EffectSendManager* manager = m_manager;
    if (!manager || manager->runStata() == 0)
        return;
    emit manager->FinishedRend();
    RendFrame();
}

void MapRender::onPendingOperation()
{
    syncWithPostingTask();
    if (isFrameInFlight())
        return; // a newer frame is running; its end posts again
    const int status = operatingStatus();
    if (status != Idle && status != Exited)
        scheduler();
}

void MapRender::composeFrame()
{
    // Called by renderFrameSynchronously and by tests; a frame of the pool
    // composes from its last task.
    if (isFrameInFlight() && !m_syncFrame)
        return;
    d->composeUnderLocks();
}

quint32 MapRender::blendVoxel(int x, int y, int z) const
{
    if (x < 0 || y < 0 || z < 0 || x >= d->matX || y >= d->matY || z >= d->matZ)
        return 0;
    frame_compose::Layer layers[maxLayer];
    const int n = d->gatherLayers(layers);
    return frame_compose::blendVoxel(layers, n, x, y, z);
}

bool MapRender::renderFrameSynchronously()
{
    if (layerCount() < 1 || isFrameInFlight() || d->matX < 1 || d->matY < 1 || d->matZ < 1)
        return false;
    const bool queueMode = envSet(kEnvDeviceEffectsQueue);
    if (!queueMode)
        startInactiveLayers();

    m_syncFrame = true;
    d->busy.store(1, std::memory_order_release);
    const int n = layerCount();
    for (int i = 0; i < n; ++i) {
        IEffect* effect = d->layerSlots[i].effect;
        if (!effect)
            continue;
        const bool video = isVideoLayer(effect);
        if ((!queueMode || video) && !effect->isActive())
            effect->StartContinue(1);
        d->renderLayer(i);
        if (queueMode && video)
            releaseVideoLayer(effect);
    }
    d->composeUnderLocks();
    d->doneLayerCount = 0;
    d->nextLayerIndex = 0;
    d->busy.store(0, std::memory_order_release);
    m_syncFrame = false;

    if (EffectSendManager* manager = g_effectSendManager()) {
        if (!envEquals(kEnvDisableSyncUdp, "1"))
            emit manager->FinishedRend();
    }
    return true;
}

void MapRender::applyRestart()
{
    d->operatingStatus = Idle;
    if (m_deferredResize) {
        switchOperat(OpResize);
        scheduler();
        m_deferredResize = false;
    }
    const bool queueMode = envSet(kEnvDeviceEffectsQueue);
    for (int i = 0; i < layerCount(); ++i) {
        IEffect* effect = d->layerSlots[i].effect;
        if (!effect)
            continue;
        if (m_restartMode == 1)
            effect->AnimateReset();
        {
            IEffect::SettingsLock lock = effect->lockSettings();
            effect->spareFlag = false;
        }
        if (!queueMode)
            effect->StartContinue(1);
    }
    if (!queueMode)
        RendFrame();
}

void MapRender::StartMapRender(int resetAnimation)
{
    if (m_deferredResize && operatingStatus() == NeverStarted)
        d->operatingStatus = Exited;
    if (operatingStatus() != Exited)
        return;
    if (isFrameInFlight()) {
        qDebug() << "MapRender::StartMapRender: a stopped frame is still rendering; not started";
        return;
    }
    settleStashedOperation();
    m_restartMode = resetAnimation;
    switchOperat(Restart);
    scheduler();
}

bool MapRender::exitAndWait(int timeoutMs)
{
    const bool wasRunning = layerCount() > 0 && (operatingStatus() == Idle || isFrameInFlight());
    switchOperat(Exited);
    if (isFrameInFlight()) {
        // Tasks that start from now on leave at once; the one rendering
        // finishes its layer. Events keep flowing meanwhile.
        QElapsedTimer timer;
        timer.start();
        const qint64 limit = 2 * qint64(std::max(0, timeoutMs));
        while (isFrameInFlight() && timer.elapsed() < limit) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
            QThread::msleep(1);
        }
    }
    settleStashedOperation();
    return wasRunning;
}

bool MapRender::stopAndWait(int timeoutMs)
{
    setStopRequest(true);
    exitAndWait(timeoutMs);
    return !isFrameInFlight();
}

bool MapRender::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (isFrameInFlight() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return !isFrameInFlight();
}

void MapRender::startInactiveLayers()
{
    const bool queueMode = envSet(kEnvDeviceEffectsQueue);
    for (int i = 0; i < layerCount(); ++i) {
        IEffect* effect = d->layerSlots[i].effect;
        if (!effect || effect->isActive())
            continue;
        if (queueMode && isVideoLayer(effect))
            continue;
        effect->StartContinue(1);
    }
}

void MapRender::stopAllLayers()
{
    for (int i = 0; i < layerCount(); ++i) {
        IEffect* effect = d->layerSlots[i].effect;
        if (!effect)
            continue;
        if (isVideoLayer(effect))
            releaseVideoLayer(effect);
        else
            effect->StopPause(0);
    }
}

void MapRender::PauseMapRender(int mode)
{
    if (effectsAppClosing()) {
        d->operatingStatus = Exited;
        return;
    }
    EffectSendManager* manager = g_effectSendManager();
    QScrollArea* area = manager ? manager->inspectorArea : nullptr;
    auto takeOut = [this, area] {
        if (area && area->widget() == this)
            area->takeWidget();
    };

    if (mode == 1) {
        stopAndWait(3000);
    } else {
        stopAndWait(1500);
        if (layerCount() == 0) {
            takeOut();
            return;
        }
    }
    pauseAllLayers();
    takeOut();
    if (mode != 1) {
        emit layerStackChanged();
        return;
    }
    if (isFrameInFlight()) {
        qDebug() << "MapRender::PauseMapRender: render still busy, layers and buffers kept";
        return;
    }
    disposeAllLayers(false, 0);
    emit layerStackChanged();
    qDebug() << "release var_user";
    freeFrameBuffers();
    if (m_mapDialog) {
        m_mapDialog->close();
        m_mapDialog->deleteLater();
        m_mapDialog = nullptr;
    }
}

int MapRender::frameDelay() const
{
    return d->frameDelayMs.load();
}

void MapRender::setFrameDelay(int ms)
{
    d->frameDelayMs = qMax(0, ms);
}

quint64 MapRender::composedFrameCount() const
{
    return d->framesComposed.load();
}

quint64 MapRender::renderTaskCount() const
{
    return d->tasksRun.load();
}
