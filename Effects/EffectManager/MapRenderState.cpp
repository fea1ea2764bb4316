// The render tasks of a layer stack and its compose step: everything here
// runs on workers of the global thread pool (or on the caller's thread for a
// synchronous frame).

#include "PatchLock.h"
#include "PatchGeneration.h"
#include "MapRenderState.h"

#include "EffectSendManager.h"
#include "FrameBuffers.h"
#include "IEffect.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "RenderOutput.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QWriteLocker>

namespace {

// One render task. It holds the stack's frame state, so the state outlives
// any task; the pointer is handed over through an atomic so the worker sees
// everything the submitter wrote before submitting.
class RenderTask : public QRunnable
{
public:
    explicit RenderTask(MapRenderFrameStatePtr state)
        : m_keep(std::move(state))
    {
        setAutoDelete(true);
        m_state.store(m_keep.get(), std::memory_order_release);
    }

    void run() override { m_state.load(std::memory_order_acquire)->runTask(); }

private:
    MapRenderFrameStatePtr m_keep;
    std::atomic<MapRenderFrameState*> m_state{nullptr};
};

constexpr int kStatusExited = MapRender::Exited;

} // namespace

MapRenderFrameState::MapRenderFrameState(const MapRender* stack)
    : identity(stack)
{
    frameTimer.start();
}

MapRenderFrameState::~MapRenderFrameState()
{
    if (!leaveAlive)
        freeBuffers();
}

void MapRenderFrameState::freeBuffers()
{
    for (int b = 0; b < kMaxLayer; ++b) {
        frame_buffers::freeLayerBuffer(f_buffer[b]);
        f_buffer[b] = nullptr;
    }
}

void MapRenderFrameState::submitTask()
{
    auto* task = new RenderTask(shared_from_this());
    tasksInFlight.fetch_add(1, std::memory_order_acq_rel);
    QThreadPool::globalInstance()->start(task, 0);
}

void MapRenderFrameState::runTask()
{
    // Pairs with the submitter's increment: the layers, buffers and settings
    // it wrote before submitting are visible from here on.
    tasksInFlight.load(std::memory_order_acquire);
    tasksRun.fetch_add(1, std::memory_order_relaxed);
    // Leaving is the last thing a task does with the state's counters; the
    // GUI thread treats a frame as abandoned only once this reaches 0.
    struct Leave
    {
        MapRenderFrameState* state;
        ~Leave() { state->tasksInFlight.fetch_sub(1, std::memory_order_acq_rel); }
    } leave{this};

    if (operatingStatus.load() == kStatusExited)
        return;

    if (firstTaskOfFrame.exchange(false)) {
        // Only this task exists while it waits: the fan-out starts after it.
        // A stop ends the wait, so whoever stops the stack (the timeline
        // handing the output to the next item) is not held for the rest of
        // a frame that will never be composed.
        const qint64 remaining = qint64(frameDelayMs.load()) - frameTimer.elapsed();
        if (remaining > 0) {
            QElapsedTimer wait;
            wait.start();
            for (qint64 left = remaining; left > 0; left = remaining - wait.elapsed()) {
                if (operatingStatus.load() == kStatusExited)
                    return;
                if (left < 3)
                    QThread::yieldCurrentThread();
                else
                    QThread::msleep(unsigned(qMin<qint64>(left - 1, 2)));
            }
        }
        // The frame starts now, and the next one a frame delay later. Timed
        // from before this wait, every other frame would find its delay used
        // up by the wait before it and follow at once: the output ran at
        // nearly twice its rate, in uneven steps.
        frameTimer.restart();
    }

    const int index = nextLayerIndex.fetch_add(1);
    const int layers = targetNum.load();
    if (index + 1 < layers) {
        if (operatingStatus.load() == kStatusExited)
            return;
        submitTask();
    }
    if (operatingStatus.load() == kStatusExited)
        return;
    // The layers never change while a frame is in flight, so exactly one
    // task per layer gets here with index < layers, and the one that
    // finishes last composes.
    if (index >= layers)
        return;
    renderLayer(index);
    if (doneLayerCount.fetch_add(1, std::memory_order_acq_rel) + 1 == layers)
        endFrame();
}

void MapRenderFrameState::renderLayer(int index)
{
    IEffect* effect = layerSlots[index].effect;
    if (!effect)
        return;
    {
        // The effect draws in map-local coordinates; the transform copy of
        // the position goes back to the map position for the post-processing.
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->mapPosTransform = QVector3D(0.0f, 0.0f, 0.0f);
    }
    effect->RenderFrame();
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->mapPosTransform = effect->mapPos;
    }
    effect->applyCommonPostProcess();
}

void MapRenderFrameState::endFrame()
{
    if (videoProfile) {
        // From the frame's start; the timer itself paces the next frame.
        qDebug().nospace() << "[video-profile] MapRender composite ms=" << frameTimer.elapsed()
                           << " layers=" << targetNum.load() << " delay=" << frameDelayMs.load();
    }
    const bool loopOn = composeUnderLocks();
    render_output_detail::setLastRenderFrameMSecs(QDateTime::currentMSecsSinceEpoch());

    const int status = operatingStatus.load();
    doneLayerCount.store(0);
    nextLayerIndex.store(0);
    // From here the GUI thread may change the layers again.
    busy.store(0, std::memory_order_release);

    std::lock_guard<std::mutex> lock(ownerLock);
    if (!owner)
        return;
    // Both are queued to the GUI thread and handled in this order: the
    // pending operation first, then the end-of-frame step. They are emitted
    // there, not here: the GUI thread blocks the stack's signals while it
    // takes a layer out, and a signal emitted from this thread in that moment
    // would be dropped and stop the loop for good.
    // Looked up once: this runs at the end of every frame.
    static const QMetaMethod pending = MapRender::staticMetaObject.method(
        MapRender::staticMetaObject.indexOfMethod("deliverPendingOperation()"));
    static const QMetaMethod ended =
        MapRender::staticMetaObject.method(MapRender::staticMetaObject.indexOfMethod("deliverFrameEnd()"));
    if (status != MapRender::Idle && status != kStatusExited)
        pending.invoke(owner, Qt::QueuedConnection);
    if (status != kStatusExited && loopOn)
        ended.invoke(owner, Qt::QueuedConnection);
}

int MapRenderFrameState::gatherLayers(frame_compose::Layer* out) const
{
    const int n = std::min(targetNum.load(), kMaxLayer);
    for (int i = 0; i < n; ++i) {
        const MapRenderLayerSlot& slot = layerSlots[i];
        frame_compose::Layer& layer = out[i];
        layer = frame_compose::Layer();
        if (slot.bufferIndex >= 0 && slot.bufferIndex < kMaxLayer)
            layer.buffer = f_buffer[slot.bufferIndex];
        layer.linked = slot.linked;
        if (IEffect* effect = slot.effect) {
            layer.brightness = effect->outputBrightness();
            IEffect::SettingsLock lock = effect->lockSettings();
            layer.mode = effect->LayerBlendMode;
        }
    }
    return n;
}

bool MapRenderFrameState::composeUnderLocks()
{
    bool captured = false;
    const bool loopOn = composeLocked(&captured);
    if (captured)
        if (OutputFrameCapture after = outputFrameCaptureAfterLocks())
            after();
    return loopOn;
}

bool MapRenderFrameState::composeLocked(bool* captured)
{
    framesComposed.fetch_add(1, std::memory_order_relaxed);
    QMutexLocker outputLock(&renderOutputMutex());
    EffectSendManager* const boundManager = manager;
    MapRenderPreview* const boundPreview = preview;
    const bool loopOn = boundManager && boundManager->runStata() != 0;

    MapRender* active = activeMapRender.load();
    if (active && static_cast<const void*>(active) != identity)
        return loopOn;

    int**** grid = outputGrid;
    MapLayout* layout = outputLayout;
    if (boundManager) {
        if (boundManager->gridX() != matX || boundManager->gridY() != matY || boundManager->gridZ() != matZ)
            return loopOn; // the next resize rebuilds the grid
        grid = boundManager->fixtureGrid();
        layout = boundManager->gridLayout();
    }
    if (!grid || !layout || matX < 1 || matY < 1 || matZ < 1)
        return loopOn;

    frame_compose::Layer layers[kMaxLayer];
    const int count = gatherLayers(layers);

    frame_compose::Target target;
    target.grid = grid;
    // Another stack may have sized the shared preview for another matrix.
    if (boundPreview && boundPreview->colorBufferSize() == QVector3D(float(matX), float(matY), float(matZ)))
        target.colours = boundPreview->backColorBuffer();
    target.x = matX;
    target.y = matY;
    target.z = matZ;
    target.globalBrightness = globalOutputBrightness();
    target.whiteLevel = whiteLevel;

    {
        PatchWriteLocker patchLock(&layout->patchLock);
        frame_compose::composeFrame(layers, count, target);
        composedPatchGeneration().store(patchTableGeneration().load());
        render_output_detail::noteOutputFrameWritten();
        if (OutputFrameCapture capture = outputFrameCapture()) {
            capture();
            *captured = true;
        }
        if (target.colours) {
            boundPreview->swapColorBuffers();
            if (float*** back = boundPreview->backColorBuffer())
                previewBuffer = back;
        }
    }
    return loopOn;
}
