#pragma once

// Process-wide state of the layer engine's output and the seams through which
// the compose step reaches windows and services of other parts of the
// program (3-D preview, recording, video layers, user notices).
//
// Lock order, outermost first: renderOutputMutex() -> MapLayout::patchLock ->
// {recording document, network caches}. The compose step holds the first two
// for its whole run; nothing reached from it takes them the other way, and no
// signal leaves through a direct or blocking connection while patchLock is held.

#include <QMutex>
#include <QString>
#include <QVector3D>

#include <atomic>
#include <functional>

class IEffect;
class MapLayout;
class MapRender;

// Guards activeMapRender, every compose step (they are serialised), each
// stack's output bindings (fixture grid, preview) and the layers' link flags.
QMutex& renderOutputMutex();

// The one stack whose frames reach the fixtures; null: every stack that
// composes writes output. Written under renderOutputMutex() (GUI thread),
// read by compose steps under it; atomic so a GUI-side check needs no lock.
extern std::atomic<MapRender*> activeMapRender;

// Takes renderOutputMutex() and sets activeMapRender.
void setActiveMapRender(MapRender* stack);

// Epoch milliseconds of the most recent end of a frame rendered on the
// thread pool by any stack; 0 until the first (the main window's watchdog).
qint64 lastRenderFrameMSecs();

// How many frames compose steps have written into the patch table's colours
// since the start. A frame the sender is asked for while this has not moved
// carries nothing new.
quint64 outputFramesWritten();

// Sets the colours of every patched fixture (red, green, blue, white) to 0,
// under renderOutputMutex() and the layout's patch write lock: what the
// controllers get when no stack has anything left to show. Takes both locks
// itself; call it with neither held. Nothing for a null layout.
void darkenPatchedColours(MapLayout* layout);

// ---------------------------------------------------------------------------
// The 3-D preview as the layer engine sees it. The preview window implements
// this; the effects panel stores it in g_renderPreview() before it creates
// stacks (every new stack binds to it).
//
// setOutputGrid and rebuildColorBuffers are called on the GUI thread with
// renderOutputMutex() held (they must not take it themselves), requestRepaint
// on the GUI thread without it; backColorBuffer, colorBufferSize and
// swapColorBuffers on a render worker (or the GUI thread for a synchronous
// frame), always under renderOutputMutex(), which the preview must also hold
// while it flips or reallocates its buffers elsewhere (painting).
class MapRenderPreview
{
public:
    MapRenderPreview() = default;
    MapRenderPreview(const MapRenderPreview&) = delete;
    MapRenderPreview& operator=(const MapRenderPreview&) = delete;
    // Detaches from every stack (and from g_renderPreview()).
    virtual ~MapRenderPreview();

    // Attaches the fixture grid ([z][y][x] patch slots) of the size given;
    // null detaches. While attached the preview may take each fixture's red,
    // green and blue from the slots.
    virtual void setOutputGrid(int**** grid, float x, float y, float z) = 0;
    // The send manager is about to free grid (renderOutputMutex() held): a
    // preview still attached to it detaches, so no paint reads freed memory.
    virtual void releaseOutputGrid(int**** /*grid*/) {}
    // (Re)allocates both colour buffers ([Z][Y][3·X] floats) filled with -1
    // and marks the fixtures' cells as present (0); returns the front buffer.
    virtual float*** rebuildColorBuffers(const QVector3D& size, int*** table, int rows, MapLayout* layout) = 0;
    // The colour buffer the compose step writes next, and the size (X, Y, Z
    // cells) both buffers have now; a stack of another size leaves them alone.
    virtual float*** backColorBuffer() = 0;
    virtual QVector3D colorBufferSize() = 0;
    // Presents the frame just written (flips front and back).
    virtual void swapColorBuffers() = 0;
    // Schedules a repaint.
    virtual void requestRepaint() = 0;
    // Lets the preview paint (an inactive one paints nothing); showing a
    // recorded frame switches it on. GUI thread.
    virtual void setPreviewActive(bool /*on*/) {}
    // Shows every fixture black: the effects panel cleared its output (no
    // stack of the panel is live). GUI thread, renderOutputMutex() not held.
    virtual void resetColorsToBlack() {}

protected:
    // Call first thing in the implementing class's destructor, so no compose
    // step reaches a half-destroyed preview.
    void detachFromStacks();
};

// The process-wide preview new stacks bind to (GUI thread; null = none).
MapRenderPreview*& g_renderPreview();

// ---------------------------------------------------------------------------
// Seams to services of other parts. All default to doing nothing.

// capture is called once per composed output frame with the patch table's
// write lock held (the recording's captureOutputFrame); it must not take
// renderOutputMutex or the patch lock, and must not emit signals through
// direct connections. afterLocks (may be null) follows on the same thread
// once the compose step has released both locks: the place for work the
// capture leaves out of the locked step (readying storage for the next
// frame).
using OutputFrameCapture = void (*)();
void setOutputFrameCapture(OutputFrameCapture capture, OutputFrameCapture afterLocks = nullptr);
OutputFrameCapture outputFrameCapture();
OutputFrameCapture outputFrameCaptureAfterLocks();

// Stops a video layer (RType 99) and releases its frame source; replaces
// StopPause(0) for video layers. The effect is any IEffect with that type:
// implementations cast with dynamic_cast and stop other objects themselves.
// Default: StopPause(0). GUI thread.
using VideoLayerRelease = void (*)(IEffect* effect);
void setVideoLayerRelease(VideoLayerRelease release);
void releaseVideoLayer(IEffect* effect);

// Tells the user what a stack reader skipped or kept (one text per read,
// lines separated by '\n'). Default: none (the log has it). GUI thread.
using StackReadNotice = std::function<void(const QString& text)>;
void setStackReadNotice(StackReadNotice notice);
StackReadNotice currentStackReadNotice();
void showStackReadNotice(const QString& text);

namespace render_output_detail {
void setLastRenderFrameMSecs(qint64 ms);
// Called by a compose step that wrote the patch table (locks held).
void noteOutputFrameWritten();
}
