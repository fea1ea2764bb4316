// The layer stack: construction, bindings, structural operations, the
// pending-operation scheduler, link flags and the map-offset dialog. The
// frame loop is in MapRenderLoop.cpp, buffers and resizing in
// MapRenderBuffers.cpp, the file form in MapRenderFiles.cpp.

#include "MapRender.h"

#include "CSliderSpinbox.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "LayoutFlags.h"
#include "MapForm.h"
#include "MapLayout.h"
#include "MapRenderSupport.h"
#include "PreservedLayerEffect.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "WindowChrome.h"
#include "WindowOwner.h"

#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

using namespace map_render_detail;

// ---------------------------------------------------------------------------
// Support

int map_render_detail::frameDelayForTargetFps(const QByteArray& value)
{
    bool ok = false;
    const int fps = value.trimmed().toInt(&ok);
    if (!ok || fps <= 0)
        return kDefaultFrameDelayMs;
    return std::max(1, 1000 / fps);
}

bool map_render_detail::isVideoLayer(IEffect* effect)
{
    return effect && effect->getRType() == kVideoRType && !dynamic_cast<PreservedLayerEffect*>(effect);
}

QSet<MapRender*>& map_render_detail::liveStacks()
{
    static QSet<MapRender*> stacks;
    return stacks;
}

QString map_render_detail::uiText(const char* chinese, const char* english)
{
    const TopLevel* top = topLevel();
    return (!top || top->language == 1) ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// ---------------------------------------------------------------------------
// Construction and destruction

MapRender::MapRender(QWidget* parent)
    : QTabWidget(parent)
    , d(std::make_shared<MapRenderFrameState>(this))
{
    d->owner = this;
    d->frameDelayMs = frameDelayForTargetFps(qgetenv(kEnvTargetFps));
    d->videoProfile = envEquals(kEnvVideoProfile, "1");

    setMovable(true);
    setTabsClosable(true);
    // Layer names stay whole: more tabs than fit scroll (an elided tab of
    // four reads "…").
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);

    connect(this, &MapRender::nextFrame, this, &MapRender::RendFrame);
    // Queued: the task that ends a frame only posts; the GUI thread applies
    // the pending operation between frames.
    connect(this, &MapRender::sigScheduler, this, &MapRender::onPendingOperation, Qt::QueuedConnection);
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (removeLayerAtSynchronously(index, true, true, true))
            emit layerClosedByTab();
    });
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { m_currentMapEffect = layerAt(index); });
    connect(tabBar(), &QTabBar::tabMoved, this, [this](int from, int to) {
        if (m_ignoreNextTabMove) {
            m_ignoreNextTabMove = false;
            return;
        }
        if (exchangeLayerSeq(from, to) && from != to)
            emit layerMovedByTab();
    });

    m_mapButton = new QPushButton(this);
    setCornerWidget(m_mapButton, Qt::TopRightCorner);
    connect(m_mapButton, &QPushButton::clicked, this, [this] {
        designMapSetUI();
        m_currentMapEffect = currentEffect();
        if (!m_mapDialog || !m_currentMapEffect)
            return;
        const QVector3D pos = m_currentMapEffect->mapPosition();
        const QVector3D size = m_currentMapEffect->layoutMatrix();
        for (int axis = 0; axis < 3; ++axis) {
            m_offset[axis] = pos[axis];
            CSliderSpinbox* slider = m_offsetSlider[axis];
            const QSignalBlocker block(slider);
            slider->setMinVal(-double(size[axis]));
            slider->setMaxVal(double(size[axis]));
            slider->setVal(double(pos[axis]));
        }
        WindowChrome::activateForeground(m_mapDialog);
        m_mapDialog->setFocus();
    });
    // The notifier exists before any TopLevel; layer tabs show effect titles,
    // which follow it.
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
            [this](int) { retranslateMapUi(); });
    retranslateMapUi();

    liveStacks().insert(this);
    setMapLayout(g_mapLayout());
    setShowWindow(g_renderPreview());
    setEffectManager(g_effectSendManager());
}

MapRender::~MapRender()
{
    // Tearing the layers down removes their tabs; listeners of these signals
    // would read layer slots that point at effects already freed.
    disconnect(this, &QTabWidget::currentChanged, nullptr, nullptr);
    disconnect(this, &MapRender::layerStackChanged, nullptr, nullptr);
    {
        QMutexLocker lock(&renderOutputMutex());
        if (activeMapRender.load() == this)
            activeMapRender.store(nullptr);
    }
    liveStacks().remove(this);

    // Render tasks may still be rendering this stack's layers; wait for them
    // (bounded) also while the application closes.
    const int waitMs = destroyWaitMs();
    stopAndWait(waitMs);
    const bool idle = !isFrameInFlight();
    const bool closing = effectsAppClosing();

    if (!idle) {
        // The tasks share the frame state, so they keep running on live
        // memory; the layers and buffers they use are left alive.
        qWarning().nospace() << "[effects] MapRender destroyed while a frame is still rendering after "
                             << 2 * waitMs << " ms: " << layerCount()
                             << " layer(s) and the frame buffers are left alive";
        for (int i = count() - 1; i >= 0; --i) {
            if (QWidget* page = widget(i)) {
                removeTab(i);
                page->setParent(nullptr);
            }
        }
        d->leaveAlive = true;
    } else if (!closing) {
        for (int i = 0; i < maxLayer; ++i) {
            MapRenderLayerSlot& slot = d->layerSlots[i];
            if (slot.effect)
                disposeEffect(slot.effect);
            delete slot.ownPage;
            slot = MapRenderLayerSlot();
        }
        d->targetNum = 0;
        qDebug() << "release var_user";
        freeFrameBuffers();
        if (m_mapDialog) {
            m_mapDialog->close();
            m_mapDialog->deleteLater();
        }
    }
    {
        // A task still running composes nowhere from now on.
        QMutexLocker lock(&renderOutputMutex());
        d->manager = nullptr;
        d->preview = nullptr;
        d->outputGrid = nullptr;
        d->outputLayout = nullptr;
        d->previewBuffer = nullptr;
    }
    // A queued add that never became a layer belongs to the stack.
    if (m_pendingEffect && slotOf(m_pendingEffect) < 0 && idle && !closing)
        disposeEffect(m_pendingEffect);
    m_pendingEffect = nullptr;

    std::lock_guard<std::mutex> lock(d->ownerLock);
    d->owner = nullptr;
}

namespace {
int g_destroyWaitMs = 3000;
}

void MapRender::setDestroyWaitMs(int ms)
{
    g_destroyWaitMs = std::max(0, ms);
}

int MapRender::destroyWaitMs()
{
    return g_destroyWaitMs;
}

// ---------------------------------------------------------------------------
// Bindings

void MapRender::setMapLayout(MapLayout* layout)
{
    if (!layout) {
        qDebug() << "bind sig: MatrixSizeChanged faild!";
        return;
    }
    m_mapLayout = layout;
    if (m_layoutConnected)
        return;
    m_layoutConnected = true;
    connect(layout, &MapLayout::MatrixSizeChanged, this, &MapRender::resizeMatrix);
    connect(layout, &QObject::destroyed, this, [this](QObject* gone) {
        // The buffers' marks and the grid come from the layout's patch table.
        if (static_cast<QObject*>(m_mapLayout) == gone) {
            m_mapLayout = nullptr;
            m_patchTable = nullptr;
            m_universeRowCount = 0;
        }
        QMutexLocker lock(&renderOutputMutex());
        if (static_cast<QObject*>(d->outputLayout) == gone) {
            d->outputLayout = nullptr;
            d->outputGrid = nullptr;
        }
    });
}

void MapRender::setShowWindow(MapRenderPreview* preview)
{
    if (!preview)
        return;
    m_preview = preview;
    QMutexLocker lock(&renderOutputMutex());
    d->preview = preview;
    if (int**** grid = d->outputGrid; grid && m_manager)
        preview->setOutputGrid(grid, float(m_manager->gridX()), float(m_manager->gridY()), float(m_manager->gridZ()));
}

void MapRender::setEffectManager(EffectSendManager* manager)
{
    if (!manager)
        return;
    if (!m_manager) {
        connect(manager, &EffectSendManager::delayChanged, this, [this](int delay) { d->frameDelayMs = delay; });
        connect(this, &MapRender::rendEnd, this, &MapRender::onFrameEnded, Qt::QueuedConnection);
    }
    if (!m_buffersAllocated) {
        QVector3D size = manager->CurMat;
        MapLayout* layout = m_mapLayout ? m_mapLayout : g_mapLayout();
        if ((size.x() <= 0 || size.y() <= 0 || size.z() <= 0) && layout && layout->LengthX > 0
            && layout->WidthY > 0 && layout->HeightZ > 0) {
            size = QVector3D(float(layout->LengthX), float(layout->WidthY), float(layout->HeightZ));
            manager->CurMat = size;
        }
        if (size.x() > 0 && size.y() > 0 && size.z() > 0 && layout && layout->patchTable) {
            const int rows = std::max(2, int(layout->patchByUniverse.size()));
            allocateBuffers(int(size.x()), int(size.y()), int(size.z()), layout, layout->patchTable, rows);
            if (m_buffersAllocated) {
                d->operatingStatus = Exited;
                m_pendingResize = {size, layout->patchTable, rows, layout};
                m_deferredResize = true;
            }
        } else {
            qDebug() << "MapRender::setEffectManager skipped matrix init. CurMat=" << size.x() << size.y()
                     << size.z();
        }
    }
    m_manager = manager;
    QMutexLocker lock(&renderOutputMutex());
    d->manager = manager;
}

void MapRender::forgetEffectManager(EffectSendManager* manager)
{
    for (MapRender* stack : qAsConst(liveStacks())) {
        if (stack->m_manager != manager)
            continue;
        stack->m_manager = nullptr;
        QMutexLocker lock(&renderOutputMutex());
        stack->d->manager = nullptr;
        stack->d->outputGrid = nullptr;
    }
}

void MapRender::forgetPreview(MapRenderPreview* preview)
{
    for (MapRender* stack : qAsConst(liveStacks())) {
        if (stack->m_preview != preview)
            continue;
        stack->m_preview = nullptr;
        QMutexLocker lock(&renderOutputMutex());
        stack->d->preview = nullptr;
        stack->d->previewBuffer = nullptr;
    }
}

void MapRender::forgetOutputGrid(int**** grid)
{
    if (!grid)
        return;
    QSet<MapRenderPreview*> previews;
    if (MapRenderPreview* preview = g_renderPreview())
        previews.insert(preview);
    for (MapRender* stack : qAsConst(liveStacks())) {
        if (stack->d->outputGrid == grid)
            stack->d->outputGrid = nullptr;
        if (MapRenderPreview* preview = stack->m_preview)
            previews.insert(preview);
    }
    for (MapRenderPreview* preview : qAsConst(previews))
        preview->releaseOutputGrid(grid);
}

// ---------------------------------------------------------------------------
// Layers

int MapRender::layerCount() const
{
    return d->targetNum.load();
}

IEffect* MapRender::layerAt(int index) const
{
    if (index < 0 || index >= layerCount() || index >= maxLayer)
        return nullptr;
    return d->layerSlots[index].effect;
}

QString MapRender::layerTitleAt(int index) const
{
    IEffect* effect = layerAt(index);
    return effect ? effect->effectTitle() : QString();
}

IEffect* MapRender::currentEffect() const
{
    return layerAt(currentIndex());
}

int MapRender::layerBufferIndex(int index) const
{
    if (index < 0 || index >= layerCount() || index >= maxLayer)
        return -1;
    return d->layerSlots[index].bufferIndex;
}

int MapRender::operatingStatus() const
{
    return d->operatingStatus.load();
}

bool MapRender::isFrameInFlight() const
{
    reapAbandonedFrame();
    return d->busy.load(std::memory_order_acquire) != 0;
}

void MapRender::reapAbandonedFrame() const
{
    // A frame still marked busy with no task left was abandoned by a stop:
    // nobody will compose it, so it leaves no trace. A synchronous frame runs
    // on this thread without tasks and is not abandoned.
    if (m_syncFrame || d->busy.load(std::memory_order_acquire) == 0)
        return;
    if (d->tasksInFlight.load(std::memory_order_acquire) != 0)
        return;
    d->doneLayerCount = 0;
    d->nextLayerIndex = 0;
    d->busy.store(0, std::memory_order_release);
}

bool MapRender::canApplyNow() const
{
    const int status = operatingStatus();
    return (status == Exited || status == Idle) && !isFrameInFlight();
}

int MapRender::slotOf(const IEffect* effect) const
{
    if (!effect)
        return -1;
    for (int i = 0; i < maxLayer; ++i) {
        if (d->layerSlots[i].bufferIndex >= 0 && d->layerSlots[i].effect == effect)
            return i;
    }
    return -1;
}

int MapRender::firstFreeSlot() const
{
    for (int i = 0; i < maxLayer; ++i) {
        if (d->layerSlots[i].bufferIndex < 0)
            return i;
    }
    return -1;
}

int MapRender::firstFreeBuffer() const
{
    for (int b = 0; b < maxLayer; ++b) {
        bool used = false;
        for (int i = 0; i < maxLayer && !used; ++i)
            used = d->layerSlots[i].bufferIndex == b;
        if (!used)
            return b;
    }
    return -1;
}

void MapRender::disposeEffect(IEffect* effect)
{
    if (!effect)
        return;
    if (effect == m_currentMapEffect)
        m_currentMapEffect = nullptr;
    effect->detachMapPreviewUi();
    effect->freeMyObject();
    delete effect;
}

void MapRender::refreshCurrentEffect()
{
    m_currentMapEffect = currentEffect();
}

void MapRender::addLayerTab(int slot, IEffect* effect)
{
    if (envEquals(kEnvLightweightClone, "1"))
        return;
    QWidget* page = effect->TabWidgetUI();
    if (!page) {
        // A tab needs a page; keep tab index and layer index equal.
        page = new QWidget;
        d->layerSlots[slot].ownPage = page;
    }
    const QString title = effect->effectTitle();
    const int index = insertTab(slot, page, QStringLiteral(" ") + title);
    if (envSet(kEnvDeviceEffects))
        qDebug() << "MapRender::AddRender checkpoint after addTab title=" << title << "tab=" << index;
    setCurrentIndex(index);
    setTabToolTip(index, title);
}

void MapRender::removeLayerTab(int index, bool detachPage)
{
    if (index < 0 || index >= count())
        return;
    QWidget* page = widget(index);
    removeTab(index);
    if (detachPage && page)
        page->setParent(nullptr);
}

void MapRender::placeLayer(int slot, int buffer, IEffect* effect)
{
    MapRenderLayerSlot& s = d->layerSlots[slot];
    s.bufferIndex = buffer;
    s.effect = effect;
    s.linked = false;
    s.ownPage = nullptr;
    d->targetNum = d->targetNum.load() + 1;
    addLayerTab(slot, effect);
}

void MapRender::compactSlots(int from, const char* logText)
{
    for (int j = from; j + 1 < maxLayer && d->layerSlots[j + 1].bufferIndex >= 0; ++j) {
        d->layerSlots[j] = d->layerSlots[j + 1];
        d->layerSlots[j + 1] = MapRenderLayerSlot();
        qDebug() << logText;
    }
}

void MapRender::moveSlot(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= maxLayer || to >= maxLayer)
        return;
    const MapRenderLayerSlot saved = d->layerSlots[from];
    if (from < to) {
        for (int j = from; j < to; ++j)
            d->layerSlots[j] = d->layerSlots[j + 1];
    } else {
        for (int j = from; j > to; --j)
            d->layerSlots[j] = d->layerSlots[j - 1];
    }
    d->layerSlots[to] = saved;
}

void MapRender::setStopRequest(bool on)
{
    for (int i = 0; i < layerCount(); ++i) {
        if (IEffect* effect = d->layerSlots[i].effect) {
            IEffect::SettingsLock lock = effect->lockSettings();
            effect->spareFlag = on;
        }
    }
}

bool MapRender::AddRender(IEffect* effect)
{
    const int status = operatingStatus();
    if (d->matX < 1 || d->matY < 1 || d->matZ < 1 || !effect) {
        qDebug() << "MapRender::AddRender failed. matrix=" << d->matX << d->matY << d->matZ
                 << ", effect_null=" << (effect ? "false" : "true") << ", targetNum=" << layerCount()
                 << ", Operating_Status=" << status;
        return false;
    }

    // A change a stop displaced comes first: an add taken now must not
    // fill the slot that change was promised.
    settleStashedOperation();
    if (canApplyNow()) {
        if (slotOf(effect) >= 0) {
            if (effect->getRType() > kMaxPlainRType)
                qDebug() << "MapRender::AddRender rejected duplicated video render. rtype=" << effect->getRType();
            return false;
        }
        ensureBuffers();
        const int slot = firstFreeSlot();
        const int buffer = firstFreeBuffer();
        if (slot < 0 || buffer < 0 || !d->f_buffer[buffer]) {
            if (slot >= 0)
                qDebug() << "MapRender::AddRender failed: no free f_buffer. targetNum=" << layerCount()
                         << ", matrix=" << d->matX << d->matY << d->matZ;
            qDebug() << "MapRender::AddRender failed: no empty layer slot. targetNum=" << layerCount()
                     << ", maxLayer=" << maxLayer;
            return false;
        }
        const bool trace = envSet(kEnvDeviceEffects);
        if (trace)
            qDebug() << "MapRender::AddRender checkpoint before setTmpShape title=" << effect->effectTitle()
                     << "slot=" << slot << "fbuff=" << buffer;
        effect->setTmpShape(d->f_buffer[buffer], d->matX, d->matY, d->matZ);
        if (trace)
            qDebug() << "MapRender::AddRender checkpoint before addTab title=" << effect->effectTitle()
                     << "widget=" << effect->TabWidgetUI();
        placeLayer(slot, buffer, effect);
        if (operatingStatus() == Idle && !envSet(kEnvDeviceEffectsQueue)) {
            // A running stack starts every layer it takes, as a queued add
            // does (a video opens its clip); one that had no layer renders
            // again.
            effect->StartContinue(1);
            if (layerCount() == 1)
                RendFrame();
        }
        emit layerStackChanged();
        return true;
    }

    // Taken only with a slot free for it: an add the stack says yes to is
    // never dropped later for want of room.
    // (An add still waiting is applied first and takes a slot of its own.)
    int freeSlots = 0;
    for (int i = 0; i < maxLayer; ++i)
        freeSlots += d->layerSlots[i].bufferIndex < 0 ? 1 : 0;
    const bool addWaiting = m_pendingEffect && (operatingStatus() == OpAdd || m_stashedOp == OpAdd);
    if (freeSlots <= (addWaiting ? 1 : 0)) {
        qDebug() << "MapRender::AddRender failed: no empty layer slot. targetNum=" << layerCount()
                 << ", maxLayer=" << maxLayer;
        return false;
    }
    if (!switchOperat(OpAdd)) {
        qDebug() << "MapRender::AddRender failed: engine busy. matrix=" << d->matX << d->matY << d->matZ
                 << ", targetNum=" << layerCount() << ", Operating_Status=" << operatingStatus();
        return false;
    }
    m_pendingEffect = effect;
    if (!isFrameInFlight())
        scheduler();
    return true;
}

bool MapRender::RemoveRender(IEffect* effect)
{
    if (!effect)
        return false;
    const int slot = slotOf(effect);
    if (operatingStatus() == Exited && !isFrameInFlight() && slot >= 0) {
        discardLayer(slot, effect, "finished removed");
        return true;
    }
    if (!switchOperat(OpRemove))
        return false;
    m_pendingEffect = effect;
    if (!isFrameInFlight())
        scheduler();
    return true;
}

bool MapRender::exchangeLayerSeq(int from, int to)
{
    if (from < 0 || to < 0)
        return false;
    if (operatingStatus() == Exited && from != to && !isFrameInFlight()) {
        moveSlot(from, to);
        emit layerStackChanged();
        return true;
    }
    if (switchOperat(OpMove)) {
        m_moveFrom = from;
        m_moveTo = to;
        if (!isFrameInFlight())
            scheduler();
        return true;
    }
    if (from != to) {
        m_ignoreNextTabMove = true;
        tabBar()->moveTab(to, from);
    }
    qDebug() << "busy ,move faild!";
    return false;
}

void MapRender::moveLayer(int from, int to)
{
    const int n = layerCount();
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    if (std::max(from, to) < count())
        tabBar()->moveTab(from, to); // tabMoved -> exchangeLayerSeq
    else
        exchangeLayerSeq(from, to);
}

bool MapRender::removeLayerAtSynchronously(int index, bool restartAfterRemove, bool notifyAfterRemove,
                                           bool releaseEffect)
{
    if (index < 0 || index >= layerCount() || !d->layerSlots[index].effect)
        return false;
    // A stack that played goes on playing once emptied: the next layer the
    // user adds starts at once and reaches the wire.
    const bool wasRunning = isRunningStatus(operatingStatus());
    if (!stopAndWait(3000)) {
        qDebug() << "MapRender::removeLayerAtSynchronously failed: render still busy. index=" << index
                 << ", targetNum=" << layerCount();
        return false;
    }
    {
        const QSignalBlocker block(this);
        IEffect* effect = d->layerSlots[index].effect;
        if (m_currentMapEffect == effect)
            m_currentMapEffect = nullptr;
        // A kept effect goes to the caller with its settings page, no longer
        // tied to this stack's map preview.
        removeLayerTab(index, !releaseEffect);
        delete d->layerSlots[index].ownPage;
        if (releaseEffect)
            disposeEffect(effect);
        else
            effect->detachMapPreviewUi();
        d->layerSlots[index] = MapRenderLayerSlot();
        d->targetNum = d->targetNum.load() - 1;
        compactSlots(index, "finished moved");
    }
    if (notifyAfterRemove) {
        refreshCurrentEffect();
        emit layerStackChanged();
    } else if (layerCount() == 0) {
        m_currentMapEffect = nullptr;
        return true;
    }
    if (restartAfterRemove && (layerCount() > 0 || wasRunning))
        StartMapRender(0);
    return true;
}

int MapRender::removeAllLayersSynchronously(bool releaseEffects)
{
    if (!stopAndWait(3000))
        return -1;
    const int former = layerCount();
    {
        const QSignalBlocker block(this);
        for (int i = count() - 1; i >= 0; --i)
            removeLayerTab(i, true);
        for (int i = 0; i < maxLayer; ++i) {
            MapRenderLayerSlot& slot = d->layerSlots[i];
            if (slot.effect) {
                if (releaseEffects)
                    disposeEffect(slot.effect);
                else
                    slot.effect->detachMapPreviewUi();
            }
            delete slot.ownPage;
            slot = MapRenderLayerSlot();
        }
        d->targetNum = 0;
        m_currentMapEffect = nullptr;
    }
    // The map preview and the effects panel follow every change of the layers.
    emit layerStackChanged();
    return former;
}

bool MapRender::replaceAllLayers(IEffect* effect)
{
    if (effectsAppClosing() || !effect)
        return false;
    if (!stopAndWait(3000)) {
        qDebug() << "MapRender::replaceAllLayers: render still busy, layers kept";
        return false;
    }
    disposeAllLayers(true, 1);
    return AddRender(effect);
}

void MapRender::releaseAllLayers()
{
    if (effectsAppClosing()) {
        d->operatingStatus = Exited;
        return;
    }
    if (!stopAndWait(3000)) {
        qDebug() << "MapRender::releaseAllLayers: render still busy, layers kept";
        return;
    }
    pauseAllLayers();
    if (EffectSendManager* manager = g_effectSendManager()) {
        if (manager->inspectorArea && manager->inspectorArea->widget() == this)
            manager->inspectorArea->takeWidget();
    }
    disposeAllLayers(false, 0);
    emit layerStackChanged();
}

void MapRender::pauseAllLayers()
{
    for (int i = 0; i < layerCount(); ++i) {
        if (IEffect* effect = d->layerSlots[i].effect)
            effect->StopPause(1);
    }
}

void MapRender::disposeAllLayers(bool detachPages, int stopMode)
{
    {
        const QSignalBlocker block(this);
        for (int i = layerCount() - 1; i >= 0; --i) {
            MapRenderLayerSlot& slot = d->layerSlots[i];
            removeLayerTab(i, detachPages);
            if (slot.effect) {
                slot.effect->StopPause(stopMode);
                disposeEffect(slot.effect);
            }
            delete slot.ownPage;
            slot = MapRenderLayerSlot();
        }
    }
    d->targetNum = 0;
    m_currentMapEffect = nullptr;
}

// ---------------------------------------------------------------------------
// Pending operations

namespace {
bool isStructuralOp(int op)
{
    return op == MapRender::OpAdd || op == MapRender::OpRemove || op == MapRender::OpMove
           || op == MapRender::OpResize || op == MapRender::OpClearBuffer;
}
} // namespace

bool MapRender::switchOperat(int op)
{
    const int current = operatingStatus();
    if (op == Exited || op == Restart || current == Idle) {
        if ((op == Exited || op == Restart) && isStructuralOp(current)) {
            // A stop must not lose a recorded change: apply it now, or keep
            // it for when the frame in flight has ended.
            if (!isFrameInFlight())
                scheduler();
            else
                m_stashedOp = current;
        }
        d->operatingStatus = op;
        return true;
    }
    if (current == Exited) {
        qDebug() << " it's Exited!";
        return false;
    }
    if (!isFrameInFlight()) {
        scheduler();
        if (operatingStatus() == Idle) {
            d->operatingStatus = op;
            return true;
        }
        return false;
    }
    qDebug() << "busy.";
    return false;
}

void MapRender::settleStashedOperation()
{
    if (!m_stashedOp || isFrameInFlight())
        return;
    const int keep = operatingStatus();
    d->operatingStatus = m_stashedOp;
    m_stashedOp = 0;
    scheduler();
    d->operatingStatus = keep;
}

void MapRender::scheduler()
{
    const int op = operatingStatus();
    if (op == Exited)
        return;
    // Layers and buffers change only between frames.
    if (isStructuralOp(op) && isFrameInFlight())
        return;
    switch (op) {
    case OpAdd:
        applyAdd();
        break;
    case OpRemove:
        applyRemove();
        break;
    case OpMove:
        applyMove();
        break;
    case OpResize:
        applyResize();
        break;
    case OpClearBuffer:
        applyClearBuffer();
        break;
    case Restart:
        applyRestart();
        return;
    default:
        break;
    }
    d->operatingStatus = Idle;
}

void MapRender::applyAdd()
{
    IEffect* effect = m_pendingEffect;
    m_pendingEffect = nullptr;
    if (!effect) {
        emit layerStackChanged();
        return;
    }
    if (slotOf(effect) >= 0) {
        // Already a layer: the duplicate is dropped, the layer stays.
        if (effect->getRType() <= kMaxPlainRType)
            emit layerStackChanged();
        return;
    }
    ensureBuffers();
    const int slot = firstFreeSlot();
    const int buffer = firstFreeBuffer();
    if (slot < 0 || buffer < 0 || !d->f_buffer[buffer]) {
        if (slot >= 0)
            qDebug() << "no free f_buffer.";
        // AddRender said yes, so the effect is the stack's: it is deleted,
        // never left behind.
        qDebug() << "MapRender: queued layer dropped, stack full. targetNum=" << layerCount();
        disposeEffect(effect);
        emit layerStackChanged();
        return;
    }
    effect->setTmpShape(d->f_buffer[buffer], d->matX, d->matY, d->matZ);
    placeLayer(slot, buffer, effect);
    if (!envSet(kEnvDeviceEffectsQueue))
        effect->StartContinue(1);
    emit layerStackChanged();
}

void MapRender::applyRemove()
{
    IEffect* effect = m_pendingEffect;
    m_pendingEffect = nullptr;
    const int slot = slotOf(effect);
    if (!effect || layerCount() == 0 || slot < 0) {
        emit layerStackChanged();
        return;
    }
    discardLayer(slot, effect, "finished moved");
}

void MapRender::discardLayer(int slot, IEffect* effect, const char* logText)
{
    {
        const QSignalBlocker block(this);
        if (m_currentMapEffect == effect)
            m_currentMapEffect = nullptr;
        removeLayerTab(slot, false);
        delete d->layerSlots[slot].ownPage;
        disposeEffect(effect);
        d->layerSlots[slot] = MapRenderLayerSlot();
        d->targetNum = d->targetNum.load() - 1;
        compactSlots(slot, logText);
    }
    refreshCurrentEffect();
    emit layerStackChanged();
}

void MapRender::applyMove()
{
    if (m_moveFrom != m_moveTo)
        moveSlot(m_moveFrom, m_moveTo);
    m_moveFrom = 0;
    m_moveTo = 0;
    emit layerStackChanged();
}

// ---------------------------------------------------------------------------
// Links

bool MapRender::isLayerLinked(int index) const
{
    if (index < 0 || index >= layerCount() || index >= maxLayer || d->layerSlots[index].bufferIndex < 0)
        return false;
    return d->layerSlots[index].linked;
}

bool MapRender::canLinkLayer(int index) const
{
    return index > 0 && index < layerCount() && index < maxLayer && d->layerSlots[index].bufferIndex >= 0
           && d->layerSlots[index - 1].bufferIndex >= 0;
}

void MapRender::setLayerLinked(int index, bool linked)
{
    if (index < 0 || index >= layerCount() || index > maxLayer - 1 || d->layerSlots[index].bufferIndex < 0)
        return;
    if (linked && (index == 0 || d->layerSlots[index - 1].bufferIndex < 0))
        return;
    {
        QMutexLocker lock(&renderOutputMutex());
        d->layerSlots[index].linked = linked;
    }
    emit layerStackChanged();
}

// ---------------------------------------------------------------------------
// Map-offset dialog

namespace {

// The offset dialog wears the map dialogs' sheet in the colours of the theme
// applied now, made again at every theme switch (a switch sends each window
// a StyleChange). The sheet leaves spin boxes to the style, which would draw
// them white in a dark theme: they get a rule of their own.
class MapDialogTheme : public QObject
{
public:
    explicit MapDialogTheme(QDialog* dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        apply();
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::StyleChange && !m_applying)
            apply();
        return false;
    }

private:
    void apply()
    {
        m_applying = true;
        const QString sheet = lumensdk::mapFormStyleSheet()
                              + QStringLiteral("QDialog#MapForm QAbstractSpinBox{background-color:%1; color:%2; "
                                               "border:1px solid %3; border-radius:4px; padding:1px 3px; "
                                               "selection-background-color:%4; selection-color:%5;}")
                                    .arg(ThemeManager::elevatedPanelColor(), ThemeManager::textColor(),
                                         ThemeManager::inputBorderColor(), ThemeManager::accentColor(),
                                         ThemeManager::accentForegroundColor());
        if (m_dialog->styleSheet() != sheet)
            m_dialog->setStyleSheet(sheet);
        m_applying = false;
    }

    QDialog* m_dialog;
    bool m_applying = false;
};

} // namespace

void MapRender::designMapSetUI()
{
    if (m_mapDialog)
        return;
    auto* dialog = new QDialog(nullptr);
    lumensdk::setWindowOwner(dialog, this);
    dialog->setObjectName(QStringLiteral("MapForm"));
    dialog->setFixedHeight(400);
    dialog->setMaximumWidth(800);
    auto* outer = new QVBoxLayout(dialog);
    auto* panel = new QWidget(dialog);
    panel->setMinimumWidth(300);
    auto* rows = new QVBoxLayout(panel);
    for (int axis = 0; axis < 3; ++axis) {
        auto* row = new QHBoxLayout;
        auto* slider = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        auto* reset = new QPushButton(QStringLiteral("RS"), panel);
        reset->setFixedSize(30, 30);
        connect(reset, &QPushButton::clicked, slider, [slider] { slider->setVal(0); });
        connect(slider, &CSliderSpinbox::CSliderSpinboxChanged, this,
                [this, axis](double value) { onOffsetChanged(axis, value); });
        row->addWidget(slider);
        row->addWidget(reset);
        rows->addLayout(row);
        m_offsetSlider[axis] = slider;
        m_offsetReset[axis] = reset;
    }
    rows->addStretch();
    outer->addWidget(panel);
    connect(dialog, &QObject::destroyed, this, [this] {
        for (int axis = 0; axis < 3; ++axis) {
            m_offsetSlider[axis] = nullptr;
            m_offsetReset[axis] = nullptr;
        }
    });
    new MapDialogTheme(dialog);
    m_mapDialog = dialog;
    retranslateMapUi();
}

void MapRender::onOffsetChanged(int axis, double value)
{
    const int v = int(value);
    if (std::abs(v) >= 256 || !m_currentMapEffect)
        return;
    // The layer moves on the map: its old pixels must not stay behind.
    m_bufferToClear = layerBufferIndex(currentIndex());
    switchOperat(OpClearBuffer);
    m_offset[axis] = float(v);
    m_currentMapEffect->setPosition(int(m_offset[0]), int(m_offset[1]), int(m_offset[2]));
}

void MapRender::retranslateMapUi()
{
    if (m_mapButton)
        m_mapButton->setText(uiText("地图", "Map"));
    static const char* const zh[3] = {"偏移-X:", "偏移-Y:", "偏移-Z:"};
    static const char* const en[3] = {"Offset-X:", "Offset-Y:", "Offset-Z:"};
    for (int axis = 0; axis < 3; ++axis) {
        if (m_offsetSlider[axis])
            m_offsetSlider[axis]->setTextLabel(uiText(zh[axis], en[axis]), 0);
    }
    if (m_mapDialog)
        m_mapDialog->setWindowTitle(uiText("地图", "Map"));
    // Each layer's tab carries its effect's title in the language now set.
    for (int i = 0; i < count() && i < layerCount(); ++i) {
        if (IEffect* effect = layerAt(i)) {
            const QString title = effect->effectTitle();
            setTabText(i, QStringLiteral(" ") + title);
            setTabToolTip(i, title);
        }
    }
}
