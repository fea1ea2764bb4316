#include "RenderOutput.h"

#include "IEffect.h"
#include "LampRecord.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PatchLock.h"

#include <QMutexLocker>

std::atomic<MapRender*> activeMapRender{nullptr};

namespace {

std::atomic<qint64> g_lastRenderFrameMSecs{0};
std::atomic<quint64> g_outputFramesWritten{0};
std::atomic<OutputFrameCapture> g_outputFrameCapture{nullptr};
std::atomic<OutputFrameCapture> g_outputFrameCaptureAfterLocks{nullptr};
std::atomic<VideoLayerRelease> g_videoLayerRelease{nullptr};

StackReadNotice& stackReadNotice()
{
    static StackReadNotice notice;
    return notice;
}

} // namespace

QMutex& renderOutputMutex()
{
    static QMutex mutex;
    return mutex;
}

void setActiveMapRender(MapRender* stack)
{
    QMutexLocker lock(&renderOutputMutex());
    activeMapRender.store(stack);
}

qint64 lastRenderFrameMSecs()
{
    return g_lastRenderFrameMSecs.load();
}

void render_output_detail::setLastRenderFrameMSecs(qint64 ms)
{
    g_lastRenderFrameMSecs.store(ms);
}

quint64 outputFramesWritten()
{
    return g_outputFramesWritten.load();
}

void render_output_detail::noteOutputFrameWritten()
{
    g_outputFramesWritten.fetch_add(1);
}

void darkenPatchedColours(MapLayout* layout)
{
    if (!layout)
        return;
    QMutexLocker outputLock(&renderOutputMutex());
    PatchWriteLocker patchLock(&layout->patchLock);
    if (!layout->patchTable)
        return;
    const int rows = qMin(layout->patchByUniverse.size(), kPatchRows);
    for (int universe = 1; universe < rows; ++universe) {
        int** row = layout->patchTable[universe];
        if (!row)
            continue;
        const int n = qBound(0, qMin(layout->patchByUniverse.at(universe).patchedFixtures.size(),
                                    row[kPatchCountSlot][0]), kMaxPatchedPerUniverse);
        for (int i = 0; i < n; ++i) {
            int* slot = row[i];
            slot[PatchRed] = 0;
            slot[PatchGreen] = 0;
            slot[PatchBlue] = 0;
            slot[PatchWhite] = 0;
        }
    }
}

MapRenderPreview::~MapRenderPreview()
{
    detachFromStacks();
}

void MapRenderPreview::detachFromStacks()
{
    MapRender::forgetPreview(this);
    if (g_renderPreview() == this)
        g_renderPreview() = nullptr;
}

MapRenderPreview*& g_renderPreview()
{
    static MapRenderPreview* preview = nullptr;
    return preview;
}

void setOutputFrameCapture(OutputFrameCapture capture, OutputFrameCapture afterLocks)
{
    g_outputFrameCaptureAfterLocks.store(afterLocks);
    g_outputFrameCapture.store(capture);
}

OutputFrameCapture outputFrameCapture()
{
    return g_outputFrameCapture.load();
}

OutputFrameCapture outputFrameCaptureAfterLocks()
{
    return g_outputFrameCaptureAfterLocks.load();
}

void setVideoLayerRelease(VideoLayerRelease release)
{
    g_videoLayerRelease.store(release);
}

void releaseVideoLayer(IEffect* effect)
{
    if (!effect)
        return;
    if (VideoLayerRelease release = g_videoLayerRelease.load())
        release(effect);
    else
        effect->StopPause(0);
}

void setStackReadNotice(StackReadNotice notice)
{
    stackReadNotice() = std::move(notice);
}

StackReadNotice currentStackReadNotice()
{
    return stackReadNotice();
}

void showStackReadNotice(const QString& text)
{
    if (stackReadNotice() && !text.isEmpty())
        stackReadNotice()(text);
}
