// Frame buffers of a layer stack: allocation, fixture marks, matrix resize
// (pending operation 6) and clearing one buffer (pending operation 7).

#include "MapRender.h"

#include "FrameBuffers.h"
#include "IEffect.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "MapRenderSupport.h"

#include <QDebug>
#include <QMutexLocker>
#include <QTimer>

using namespace map_render_detail;

void MapRender::allocateBuffers(int x, int y, int z, MapLayout* layout, int*** table, int rows)
{
    d->freeBuffers();
    m_buffersAllocated = false;
    d->matX = x;
    d->matY = y;
    d->matZ = z;
    for (int b = 0; b < maxLayer; ++b) {
        d->f_buffer[b] = frame_buffers::allocateLayerBuffer(x, y, z);
        if (!d->f_buffer[b]) {
            qWarning() << "[effects] MapRender: no memory for the frame buffers of" << x << y << z;
            d->freeBuffers();
            return;
        }
    }
    markAllOccupancy(layout, table, rows);
    m_buffersAllocated = true;
}

void MapRender::markAllOccupancy(MapLayout* layout, int*** table, int rows)
{
    for (int b = 0; b < maxLayer; ++b)
        frame_buffers::markOccupancy(d->f_buffer[b], d->matX, d->matY, d->matZ, layout, table, rows);
}

void MapRender::ensureBuffers()
{
    if (m_buffersAllocated || d->matX < 1 || d->matY < 1 || d->matZ < 1)
        return;
    MapLayout* layout = m_mapLayout ? m_mapLayout : g_mapLayout();
    int*** table = m_patchTable ? m_patchTable : (layout ? layout->patchTable : nullptr);
    const int rows = m_universeRowCount > 0 ? m_universeRowCount
                                            : (layout ? std::max(2, int(layout->patchByUniverse.size())) : 0);
    allocateBuffers(d->matX, d->matY, d->matZ, layout, table, rows);
    rebindLayers();
}

void MapRender::rebindLayers()
{
    for (int i = 0; i < layerCount(); ++i) {
        const MapRenderLayerSlot& slot = d->layerSlots[i];
        if (slot.effect && slot.bufferIndex >= 0)
            slot.effect->setTmpShape(d->f_buffer[slot.bufferIndex], d->matX, d->matY, d->matZ);
    }
}

void MapRender::freeFrameBuffers()
{
    if (isFrameInFlight()) {
        qWarning() << "[effects] MapRender: frame buffers kept, a frame is still rendering";
        return;
    }
    d->freeBuffers();
    m_buffersAllocated = false;
}

QVector3D MapRender::matrixSize() const
{
    return QVector3D(float(d->matX), float(d->matY), float(d->matZ));
}

int*** MapRender::frameBuffer(int index) const
{
    return index >= 0 && index < maxLayer ? d->f_buffer[index] : nullptr;
}

int**** MapRender::outputGrid() const
{
    QMutexLocker lock(&renderOutputMutex());
    return d->outputGrid;
}

void MapRender::requestMatrixResize(const QVector3D& size, int*** table, int rows, MapLayout* layout)
{
    if (int(size.x()) <= 0 || int(size.y()) <= 0 || int(size.z()) <= 0 || rows <= 0 || !table || !layout)
        return;
    const int status = operatingStatus();
    if (status == Exited || status == NeverStarted) {
        m_pendingResize = {size, table, rows, layout};
        m_deferredResize = true;
        return;
    }
    if (switchOperat(OpResize)) {
        m_pendingResize = {size, table, rows, layout};
        if (!isFrameInFlight())
            scheduler();
    }
}

void MapRender::applyResize()
{
    const PendingResize pending = m_pendingResize;
    if (pending.rows == 0)
        return;
    m_universeRowCount = pending.rows;
    m_patchTable = pending.table;
    m_mapLayout = pending.layout;
    const int x = int(pending.size.x());
    const int y = int(pending.size.y());
    const int z = int(pending.size.z());

    if (x != d->matX || y != d->matY || z != d->matZ || !m_buffersAllocated) {
        allocateBuffers(x, y, z, pending.layout, pending.table, pending.rows);
        rebindLayers();
    } else {
        for (int b = 0; b < maxLayer; ++b)
            frame_buffers::clearLayerBuffer(d->f_buffer[b], x, y, z);
        markAllOccupancy(pending.layout, pending.table, pending.rows);
    }

    MapRenderPreview* preview = m_preview;
    {
        QMutexLocker lock(&renderOutputMutex());
        if (m_manager) {
            d->outputGrid = m_manager->SetXYZ_Row(pending.size, pending.table, pending.rows, pending.layout);
            d->outputLayout = pending.layout;
        }
        if (preview) {
            if (d->outputGrid && m_manager)
                preview->setOutputGrid(d->outputGrid, float(m_manager->gridX()), float(m_manager->gridY()),
                                       float(m_manager->gridZ()));
            else
                preview->setOutputGrid(nullptr, 0.0f, 0.0f, 0.0f);
            preview->rebuildColorBuffers(pending.size, pending.table, pending.rows, pending.layout);
            if (float*** back = preview->backColorBuffer())
                d->previewBuffer = back;
        }
    }
    if (preview)
        preview->requestRepaint();
    m_pendingResize = PendingResize();
}

void MapRender::applyClearBuffer()
{
    const int b = m_bufferToClear;
    if (b < 0 || b >= maxLayer)
        return;
    frame_buffers::clearLayerBuffer(d->f_buffer[b], d->matX, d->matY, d->matZ);
    frame_buffers::markOccupancy(d->f_buffer[b], d->matX, d->matY, d->matZ, m_mapLayout, m_patchTable,
                                 m_universeRowCount);
    m_bufferToClear = -1;
}

void MapRender::armResizeTimer(int ms)
{
    m_resizeTimerArmed = true;
    QTimer::singleShot(ms, this, [this] {
        m_resizeTimerArmed = false;
        const QVector3D last = m_lastResizeRequest;
        if (last.x() > 0 && last.y() > 0 && last.z() > 0)
            resizeMatrix(int(last.x()), int(last.y()), int(last.z()));
    });
}

void MapRender::resizeMatrix(int x, int y, int z)
{
    if (effectsAppClosing())
        return;
    MapLayout* layout = m_mapLayout ? m_mapLayout : g_mapLayout();
    if (g_layoutQuietRebuild() || g_layoutClearing() || !layout || x <= 0 || y <= 0 || z <= 0
        || !layout->patchTable)
        return;
    m_lastResizeRequest = QVector3D(float(x), float(y), float(z));

    if (m_resizeInProgress) {
        // Re-entered while this stack waits for its frame: the newest size
        // is applied once, a little later.
        if (!m_resizeTimerArmed)
            armResizeTimer(60);
        return;
    }
    m_resizeInProgress = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_resizeInProgress};

    const int rows = std::max(2, int(layout->patchByUniverse.size()));
    const bool hasLayers = layerCount() > 0;
    const int wait = hasLayers ? 3000 : 100;
    // An empty stack that plays keeps playing, so its next layer starts.
    const bool running = isRunningStatus(operatingStatus());

    stopAndWait(wait);
    requestMatrixResize(QVector3D(float(x), float(y), float(z)), layout->patchTable, rows, layout);
    if (m_deferredResize && operatingStatus() == NeverStarted)
        d->operatingStatus = Exited;

    if (isFrameInFlight()) {
        // Never touch buffers a task may still use: try again shortly.
        if (!m_resizeTimerArmed)
            armResizeTimer(50);
        return;
    }
    if (m_deferredResize) {
        d->operatingStatus = OpResize;
        scheduler();
        m_deferredResize = false;
    } else if (operatingStatus() == OpResize) {
        scheduler();
        m_deferredResize = false;
    }

    if (running) {
        d->operatingStatus = Exited;
        StartMapRender(0);
    } else {
        d->operatingStatus = Exited;
    }
    if (m_preview)
        m_preview->requestRepaint();
}
