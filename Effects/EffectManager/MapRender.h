#pragma once

// MapRender: one effect layer stack. Up to ten effects (layers, slot 0 at the
// bottom) render every frame in parallel on the global thread pool, each into
// its own frame buffer of the pixel map's size; the task that finishes last
// blends the layers (FrameCompose) into the fixtures' colours of the DMX
// patch table and the preview. The stack is also the tab widget showing one
// tab per layer with that layer's settings panel.
//
// Reading a frame from start to socket: RendFrame() -> MapRenderFrameState::
// runTask() (one per layer) -> composeUnderLocks() -> frame_compose::
// composeFrame() -> patch table -> EffectSendManager::FinishedRend -> the
// frame sender.
//
// Threads. Every public function is for the GUI thread. Render tasks read
// the layers and buffers while a frame is in flight, so structural changes
// (add, remove, move, resize, clear) are applied at once only when no frame
// is in flight, otherwise recorded as the single pending operation and
// applied between frames on the GUI thread. Link flags are written under
// renderOutputMutex(). The stack's task-side state is shared with its tasks
// (MapRenderFrameState), so destroying a stack never frees memory a task
// still uses; the destructor waits (bounded) for the tasks and, when the
// bound expires, leaves the effects and buffers alive and logs it.
//
// Ownership. An effect given to AddRender belongs to the stack when the call
// returns true (also when the add was queued and later fails: the stack then
// deletes it); on false the caller keeps it. The stack deletes its effects
// (detachMapPreviewUi, freeMyObject, delete) when they stop being layers,
// except where a function below says it keeps them alive.

#include "EffectSendManager.h"
#include "IEffect.h"
#include "MapRenderState.h"
#include "PluginInterfaces.h"
#include "RenderOutput.h"

#include <QPixmap>
#include <QStringList>
#include <QPointer>
#include <QTabWidget>
#include <QVector3D>

class CSliderSpinbox;
class MapLayout;
class QDialog;
class QPushButton;
class QXmlStreamReader;
class QXmlStreamWriter;

class MapRender : public QTabWidget, public IMapPreviewHost
{
    Q_OBJECT
public:
    static constexpr int maxLayer = MapRenderFrameState::kMaxLayer;

    // Operating_Status: the stack's state and its single pending operation.
    enum MRCOT : int {
        NeverStarted = -1,
        Idle = 0,        // running or idle, nothing pending
        OpAdd = 1,       // operand: the pending effect
        OpRemove = 2,    // operand: the pending effect
        OpMove = 3,      // operands: move from, move to
        OpResize = 6,    // operand: the stored resize
        OpClearBuffer = 7, // operand: the buffer to clear
        Exited = 8,      // stopped, no frame runs
        Restart = 9,
    };

    // Binds the process-wide pixel map, preview and EffectSendManager
    // (allocating the frame buffers when the matrix size is known).
    explicit MapRender(QWidget* parent = nullptr);
    // Waits (bounded) until no render task of the stack runs, also while the
    // application closes; then frees the layers and buffers (not while the
    // application closes). When the wait expires, the effects and buffers
    // are left alive and the fact is logged.
    ~MapRender() override;

    // ------------------------------------------------------------------
    // Bindings
    // ------------------------------------------------------------------
    // Follows the layout's MatrixSizeChanged with resizeMatrix (connected once).
    void setMapLayout(MapLayout* layout);
    // Ignores null. Hands the fixture grid to the preview when both exist.
    void setShowWindow(MapRenderPreview* preview);
    // Ignores null. The first manager bound drives the loop (its delay and
    // run state); allocates the frame buffers when they do not exist yet.
    void setEffectManager(EffectSendManager* manager);
    MapLayout* mapLayout() const { return m_mapLayout; }
    EffectSendManager* effectManager() const { return m_manager; }
    MapRenderPreview* showWindow() const { return m_preview; }

    // ------------------------------------------------------------------
    // Layers
    // ------------------------------------------------------------------
    int layerCount() const override;
    // Null when index is not a layer.
    IEffect* layerAt(int index) const override;
    QString layerTitleAt(int index) const;
    // The effect of the current tab's layer; null when none.
    IEffect* currentEffect() const;
    // Frame buffer index of a layer; -1 when index is not a layer.
    int layerBufferIndex(int index) const;

    bool isLayerLinked(int index) const;
    // True when index has an occupied layer below it.
    bool canLinkLayer(int index) const;
    // Ignored for a free slot, and when linking index 0 or a layer whose
    // lower neighbour is free. Emits layerStackChanged.
    void setLayerLinked(int index, bool linked);

    // The reaction to a tab dragged from one index to another (the tab has
    // already moved): moves the layer now, or records the move; a refused
    // move puts the tab back and returns false.
    bool exchangeLayerSeq(int from, int to);
    // Moves a layer as if its tab had been dragged (moves the tab too).
    void moveLayer(int from, int to);

    // Stops the stack and replaces every layer by effect; the stack stays
    // stopped. False (nothing changed, the caller keeps effect) while the
    // application closes, for null, or when the stack does not stop in time.
    bool replaceAllLayers(IEffect* effect);
    // Stops the stack and deletes every layer; the buffers stay.
    void releaseAllLayers();

    // Records a pending operation (Algorithms of the layer stack): 8 and 9
    // are always taken; others only when nothing else is pending.
    bool switchOperat(int op);
    int operatingStatus() const;
    // A frame is in flight (busy).
    bool isFrameInFlight() const;

    // ------------------------------------------------------------------
    // Frame loop
    // ------------------------------------------------------------------
    // Renders and composes one frame on the calling thread; false without
    // layers or matrix, or while a frame is in flight.
    bool renderFrameSynchronously();
    // (Re)starts a stopped stack; 1 resets every layer's animation first.
    void StartMapRender(int resetAnimation);
    // 0: stops the stack and pauses its layers (a later start resumes them).
    // 1: stops it, deletes every layer and frees the buffers.
    void PauseMapRender(int mode);
    // Asks every layer to stop, stops the stack and waits; true when no
    // frame is in flight afterwards.
    bool stopAndWait(int timeoutMs);
    // Stops the stack and waits up to 2·timeoutMs for the frame in flight;
    // returns whether the stack was running.
    bool exitAndWait(int timeoutMs);
    // Waits for the frame in flight; true when none is in flight.
    bool waitUntilIdle(int timeoutMs);
    void startInactiveLayers();
    void stopAllLayers();
    int frameDelay() const;
    // Sets the frame delay in ms until the bound manager announces another.
    void setFrameDelay(int ms);

    // Counters for tests and diagnostics: frames this stack composed and
    // render tasks it ran.
    quint64 composedFrameCount() const;
    quint64 renderTaskCount() const;

    // ------------------------------------------------------------------
    // Composition
    // ------------------------------------------------------------------
    // The compose step of one frame (called by the last render task and by
    // renderFrameSynchronously): writes output only when this stack is the
    // active one or none is set.
    void composeFrame();
    // The blended pixel of one cell over all layers (frame_compose::blendVoxel).
    quint32 blendVoxel(int x, int y, int z) const;

    // ------------------------------------------------------------------
    // Frame buffers and matrix resize
    // ------------------------------------------------------------------
    // Records a resize (operation 6); applied at once when possible, at the
    // next start on a stopped stack.
    void requestMatrixResize(const QVector3D& size, int*** table, int rows, MapLayout* layout);
    // Deletes the ten buffers (only while no frame is in flight).
    void freeFrameBuffers();
    QVector3D matrixSize() const;
    int*** frameBuffer(int index) const;
    bool buffersAllocated() const { return m_buffersAllocated; }
    bool deferredResize() const { return m_deferredResize; }
    // The grid the compose step uses when no manager is bound.
    int**** outputGrid() const;

    // ------------------------------------------------------------------
    // Persistence, cloning, cover
    // ------------------------------------------------------------------
    // A new stack with copies of the layers (links not copied); not started.
    // Owned by the caller.
    MapRender* clone();
    // A new pixmap (owned by the caller): the bottom layer's cover, or an
    // empty one without layers.
    QPixmap* coverPixmap();

    // Seconds the effect queue plays this stack (the queue's own field).
    int playTime = 5;

    // How long a stack being destroyed waits for its frame in flight (the
    // wait is 2·ms at most; default 3000). Self-test runs and tests shorten it.
    static void setDestroyWaitMs(int ms);
    static int destroyWaitMs();

    // The manager or preview is going away: every stack drops it.
    static void forgetEffectManager(EffectSendManager* manager);
    static void forgetPreview(MapRenderPreview* preview);
    // The send manager is about to free grid, with renderOutputMutex() held:
    // stacks drop it, and so do their previews and the process-wide one (a
    // stack without a preview, or none at all, may be the one that frees it).
    static void forgetOutputGrid(int**** grid);

signals:
    void nextFrame();
    void rendEnd();
    void sigScheduler();
    void layerStackChanged();
    // A layer's tab was closed, or dragged to another place, and the stack
    // took the change (now or as its pending operation).
    void layerClosedByTab();
    void layerMovedByTab();

public slots:
    // Removes the effect's layer (now, or as the pending operation); the
    // effect is deleted when it is removed. False for null or when refused.
    bool RemoveRender(IEffect* ef);
    // Stops the stack (3 s) and removes one layer. releaseEffect false keeps
    // the effect alive (the caller takes it). False when index is not a
    // layer or the stack does not stop in time.
    bool removeLayerAtSynchronously(int index, bool restartAfterRemove = false, bool notifyAfterRemove = true,
                                    bool releaseEffect = true);
    // Stops the stack (3 s) and removes every layer; their pages are detached.
    // Returns the former layer count, -1 when the stack does not stop in time.
    // With releaseEffects false the effects stay alive and belong to the caller.
    // Emits layerStackChanged.
    int removeAllLayersSynchronously(bool releaseEffects = false);
    // Starts one frame; false when stopped, busy, without layers or while an
    // operation stays pending.
    bool RendFrame() override;
    // Adds a layer (see Ownership above). False: matrix unset, null effect,
    // already a layer, no free slot or buffer on a stopped stack, or busy.
    bool AddRender(IEffect* effect);
    // Writes the layer count, link flags and one RItem per layer into the
    // MRender element the caller has opened; nothing for an empty stack.
    void WriteOutProp(QXmlStreamWriter* xml_writer);
    // Reads the layers of the MRender element the reader is on (start
    // element): the run of RItem children that follows the start tag. Stops
    // on the first token it does not own, without consuming it: the start of
    // another child (the owner's, e.g. TabProp) or the MRender end element,
    // so the owner reads on from there. Never reads past the element.
    // A layer whose effect type has no plug-in is kept verbatim (written
    // back unchanged at the next save); a layer the stack refuses is
    // skipped; both are logged and told to the user (setStackReadNotice).
    // Link flags follow each RItem's position in the file. An element
    // without layers reads as an empty stack (true). False only when the
    // XML breaks off inside the element; the layers read so far stay.
    bool ReadInProp(QXmlStreamReader* xml_reader);
    // The same from the reader's current token on: the run of RItem
    // elements there (a document whose layers are siblings of their owner,
    // such as the music timeline's). links: the owner's link flags by file
    // position. Stops, without consuming it, at the first other start
    // element or at an end element. tellMissingPlugins false: a layer whose
    // type has no plug-in at all is kept without telling (the caller told
    // it when it read the layers, see KeptLayerRun).
    bool ReadLayerRun(QXmlStreamReader* xml_reader, const QStringList& links, bool tellMissingPlugins = true);
    // Follows a new matrix size of the pixel map: stops the stack, rebuilds
    // the buffers, grid and preview buffers, and restarts it when it ran.
    void resizeMatrix(int x, int y, int z);

private slots:
    void scheduler();
    void designMapSetUI();

private:
    friend class MapRenderFrameState;

    // Structural helpers (GUI thread, no frame in flight).
    bool canApplyNow() const;
    void reapAbandonedFrame() const;
    int slotOf(const IEffect* effect) const;
    int firstFreeSlot() const;
    int firstFreeBuffer() const;
    void placeLayer(int slot, int buffer, IEffect* effect);
    void addLayerTab(int slot, IEffect* effect);
    void removeLayerTab(int index, bool detachPage);
    void compactSlots(int from, const char* logText);
    void moveSlot(int from, int to);
    void disposeEffect(IEffect* effect);
    // Takes the layer of slot out for good (effect disposed, slots above
    // moved down, logText in the log) and announces the change.
    void discardLayer(int slot, IEffect* effect, const char* logText);
    // StopPause(1) of every layer.
    void pauseAllLayers();
    // Empties every slot from the top down with signals blocked: tab removed
    // (its page detached or not), effect stopped with stopMode and disposed,
    // own page deleted; no current effect afterwards.
    void disposeAllLayers(bool detachPages, int stopMode);
    void refreshCurrentEffect();
    void applyAdd();
    void applyRemove();
    void applyMove();
    void applyResize();
    void applyClearBuffer();
    void applyRestart();
    void settleStashedOperation();
    void setStopRequest(bool on);

    // Buffers and resize.
    void allocateBuffers(int x, int y, int z, MapLayout* layout, int*** table, int rows);
    void markAllOccupancy(MapLayout* layout, int*** table, int rows);
    // Buffers freed by PauseMapRender(1) come back for a new layer.
    void ensureBuffers();
    void rebindLayers();
    void armResizeTimer(int ms);

    // Frame loop, GUI side.
    void onFrameEnded();
    void onPendingOperation();
    void syncWithPostingTask() const;
    // Called queued by the last render task of a frame (by name, so that
    // QtCore carries the call): emit sigScheduler and rendEnd on this thread.
    Q_INVOKABLE void deliverPendingOperation();
    Q_INVOKABLE void deliverFrameEnd();
    void renderLayerNow(int index);

    // Map-offset dialog.
    void onOffsetChanged(int axis, double value);
    void retranslateMapUi();

    MapRenderFrameStatePtr d;

    // GUI-only state.
    IEffect* m_pendingEffect = nullptr;
    int m_stashedOp = 0; // a pending operation displaced by a stop
    int m_moveFrom = 0;
    int m_moveTo = 0;
    struct PendingResize
    {
        QVector3D size;
        int*** table = nullptr;
        int rows = 0;
        MapLayout* layout = nullptr;
    } m_pendingResize;
    QVector3D m_lastResizeRequest;
    bool m_resizeTimerArmed = false;
    bool m_resizeInProgress = false;
    MapLayout* m_mapLayout = nullptr;
    bool m_layoutConnected = false;
    int*** m_patchTable = nullptr;
    int m_universeRowCount = 0;
    int m_bufferToClear = -1;
    bool m_ignoreNextTabMove = false;
    bool m_deferredResize = false;
    bool m_buffersAllocated = false;
    bool m_syncFrame = false; // a synchronous frame runs on this thread
    int m_restartMode = 0;
    EffectSendManager* m_manager = nullptr;
    MapRenderPreview* m_preview = nullptr;
    IEffect* m_currentMapEffect = nullptr;

    // Map-offset dialog.
    QPushButton* m_mapButton = nullptr;
    QPointer<QDialog> m_mapDialog;
    CSliderSpinbox* m_offsetSlider[3] = {nullptr, nullptr, nullptr};
    QPushButton* m_offsetReset[3] = {nullptr, nullptr, nullptr};
    float m_offset[3] = {0, 0, 0};
};
