#pragma once

// The part of a layer stack that its render tasks use (internal to the layer
// engine). It is shared between the stack and every task in flight, so a
// stack that is destroyed while a task still runs (a stuck effect, a bounded
// wait that expired) leaves this state, the frame buffers and the layer
// effects alive instead of freeing them under the task.
//
// Who writes what:
// - layerSlots (effect, bufferIndex), targetNum, f_buffer and the matrix
//   size: the GUI thread, and only while no frame is in flight (busy == 0);
//   render tasks read them during a frame.
// - layerSlots[].linked, manager, preview, outputGrid, previewBuffer,
//   whiteLevel: under renderOutputMutex() (the compose step reads them there).
// - the counters and flags below: atomics; busy is set by the GUI thread when
//   it starts a frame and cleared by the task that composes it (or by the GUI
//   thread once every task of an abandoned frame has left).
// Ordering: the GUI thread publishes its writes with the acquire/release
// counter tasksInFlight when it submits a task; a task publishes its layer
// with doneLayerCount; the composer releases the frame with busy.

#include "FrameCompose.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <mutex>

class EffectSendManager;
class IEffect;
class MapLayout;
class MapRender;
class MapRenderPreview;
class QWidget;

// An atomic value that copies like a plain one (slots are moved as a whole
// between frames). Used for what the GUI thread may change during a frame:
// the lock those writes take is Qt's, which ThreadSanitizer cannot see
// through, so the values themselves are atomic.
template <typename T>
class SharedValue
{
public:
    SharedValue(T v = T())
        : m_v(v)
    {
    }
    SharedValue(const SharedValue& o)
        : m_v(o.m_v.load())
    {
    }
    SharedValue& operator=(const SharedValue& o)
    {
        m_v.store(o.m_v.load());
        return *this;
    }
    SharedValue& operator=(T v)
    {
        m_v.store(v);
        return *this;
    }
    operator T() const { return m_v.load(); }
    T operator->() const { return m_v.load(); }

private:
    std::atomic<T> m_v;
};

struct MapRenderLayerSlot
{
    int bufferIndex = -1;     // -1: free slot, else the frame buffer bound to the layer
    IEffect* effect = nullptr; // owned by the stack while it is a layer
    SharedValue<bool> linked = false; // linked to the layer below (written under renderOutputMutex)
    QWidget* ownPage = nullptr; // tab page the stack made for an effect without one (GUI only)
};

class MapRenderFrameState : public std::enable_shared_from_this<MapRenderFrameState>
{
public:
    static constexpr int kMaxLayer = frame_compose::kMaxLayers;

    explicit MapRenderFrameState(const MapRender* identity);
    ~MapRenderFrameState();
    MapRenderFrameState(const MapRenderFrameState&) = delete;
    MapRenderFrameState& operator=(const MapRenderFrameState&) = delete;

    // --- identity and the way back to the stack --------------------------
    const void* const identity; // compared with activeMapRender, never dereferenced
    std::mutex ownerLock;       // guards owner; held while a task posts to it
    MapRender* owner = nullptr; // null once the stack is gone

    // --- layers and buffers ------------------------------------------------
    MapRenderLayerSlot layerSlots[kMaxLayer];
    std::atomic<int> targetNum{0};
    int*** f_buffer[kMaxLayer] = {};
    int matX = 0;
    int matY = 0;
    int matZ = 0;

    // --- frame control ------------------------------------------------------
    std::atomic<int> operatingStatus{-1};
    std::atomic<int> busy{0};
    std::atomic<int> nextLayerIndex{0};
    std::atomic<int> doneLayerCount{0};
    // Tasks submitted to the pool and not finished (counted at submission, so
    // a task still waiting in the pool's queue counts too).
    std::atomic<int> tasksInFlight{0};
    std::atomic<bool> firstTaskOfFrame{true};
    std::atomic<int> frameDelayMs{25};
    QElapsedTimer frameTimer; // used by the first task and the composer of a frame
    bool videoProfile = false;

    // --- output (written under renderOutputMutex) ----------------------------
    SharedValue<EffectSendManager*> manager = nullptr;
    SharedValue<MapRenderPreview*> preview = nullptr;
    SharedValue<int****> outputGrid = nullptr;    // owned by the manager that built it
    SharedValue<MapLayout*> outputLayout = nullptr; // layout outputGrid points into
    SharedValue<float***> previewBuffer = nullptr;
    int whiteLevel = 255;

    // Set when the stack went away while a task still rendered: the buffers
    // (and the effects, which the stack did not delete) stay allocated.
    bool leaveAlive = false;

    // --- diagnostics ----------------------------------------------------------
    std::atomic<quint64> tasksRun{0};
    std::atomic<quint64> framesComposed{0};

    // Submits one render task to the global pool.
    void submitTask();
    // One render task (run by the pool).
    void runTask();
    // The compose step under the output locks, then the capture's step
    // after them; returns whether the bound manager's run state lets the
    // loop go on.
    bool composeUnderLocks();
    // The locked part; *captured tells whether the frame capture ran.
    bool composeLocked(bool* captured);
    // The layers as the compose step takes them (effect settings read now).
    int gatherLayers(frame_compose::Layer* out) const;
    // Frees the frame buffers (no task may be in flight).
    void freeBuffers();
    // Renders one layer's effect into its buffer and post-processes it.
    void renderLayer(int index);

private:
    void endFrame();
};

using MapRenderFrameStatePtr = std::shared_ptr<MapRenderFrameState>;
