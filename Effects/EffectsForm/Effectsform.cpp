#include "Effectsform.h"

#include "ArtNetDevice.h"
#include "BuiltinEffectPlugins.h"
#include "CListWidget.h"
#include "CSliderSpinbox.h"
#include "CTabWidget.h"
#include "DataRoot.h"
#include "EffectCatalogue.h"
#include "EffectRegistry.h"
#include "EffectSendManager.h"
#include "EffectsAudioSettings.h"
#include "EffectsFormXml.h"
#include "IEffect.h"
#include "LanguageNotifier.h"
#include "LayerEditWatch.h"
#include "LayoutFlags.h"
#include "MapLayout.h"
#include "PatchGeneration.h"
#include "MapRender.h"
#include "OutputFlags.h"
#include "ReadCuts.h"
#include "SkippedElements.h"
#include "RenderOutput.h"
#include "SdkFlags.h"
#include "StackXml.h"
#include "UdpSendThread.h"
#include "effectSet.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <QToolBox>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Requests for the same stack closer together than this are one request.
constexpr qint64 kMergeMs = 150;
// The window fast clicks are counted in, and how many it takes to be told.
constexpr qint64 kClickWindowMs = 500;
constexpr int kFastClicks = 3;
// How long suspendRendering waits for a switch, and setRender(nullptr) for
// the old stack to stop and to become idle.
constexpr int kSuspendSwitchWaitMs = 5000;
constexpr int kClearStopMs = 1500; // stopAndWait waits twice this
constexpr int kClearIdleMs = 3000;

std::function<void(Effectsform*, CListWidget*)>& fillerFor(Effectsform::FilledList kind)
{
    static std::function<void(Effectsform*, CListWidget*)> fillers[4];
    return fillers[int(kind)];
}

QString tr2(const char* chinese, const char* english)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

IEffect* effectOfItem(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<IEffect*>() : nullptr;
}

void disposePrototype(IEffect* effect)
{
    if (!effect)
        return;
    effect->detachMapPreviewUi();
    effect->freeMyObject();
    delete effect;
}

void lowerOutputSuspension()
{
    // Never below 0, also when a benchmark reset the counter meanwhile.
    int value = g_outputSuspendDepth().load();
    while (value > 0 && !g_outputSuspendDepth().compare_exchange_weak(value, value - 1)) {
    }
}

} // namespace

Effectsform*& g_effectsform()
{
    static Effectsform* panel = nullptr;
    return panel;
}

MapRenderPreview*& g_showWindow()
{
    static MapRenderPreview* preview = nullptr;
    return preview;
}

void Effectsform::setListFiller(FilledList list, ListFiller filler)
{
    fillerFor(list) = std::move(filler);
}

// ---------------------------------------------------------------------------
// Construction

Effectsform::Effectsform(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EftsForm"));
    // The video list's items carry their effect as this named type.
    qRegisterMetaType<IEffect*>("IEffect*");
    QElapsedTimer* monotonic = new QElapsedTimer;
    monotonic->start();
    m_clock = [monotonic] { return monotonic->elapsed(); };
    connect(this, &QObject::destroyed, [monotonic] { delete monotonic; });

    m_darkAtFrame = outputFramesWritten();
    m_manager = new EffectSendManager(outputDeviceRoot());
    g_effectSendManager() = m_manager;
    connect(m_manager, &EffectSendManager::FinishedRend, this, &Effectsform::onFrameFinished);

    buildUi();
    setMapLayout(g_mapLayout());
    buildCatalogue();
    RefreshVodovaVoziroList();
    for (FilledList kind : {FilledList::Video, FilledList::Ai, FilledList::Model3D, FilledList::Shader}) {
        if (fillerFor(kind))
            refreshFilledList(kind, kind == FilledList::Video     ? VideoWidget
                                    : kind == FilledList::Ai      ? AiWidget
                                    : kind == FilledList::Model3D ? Model3DWidget
                                                                  : ShaderWidget);
    }

    m_editWatch = new LayerEditWatch(this);
    m_editWatch->shownStack = [this]() -> MapRender* { return m_inspector ? m_inspector->render() : nullptr; };
    m_editWatch->isWatched = [this](QObject* object) { return isInInspector(object); };
    connect(m_editWatch, &LayerEditWatch::edited, this, &Effectsform::reportStackEdit);

    setLayoutRenderingHooks([this] { suspendRendering(); }, [this] { resumeRendering(); });
    connect(lumensdk::LanguageNotifier::instance(), &lumensdk::LanguageNotifier::languageChanged, this,
            &Effectsform::retranslateUi);
    retranslateUi();
}

Effectsform::~Effectsform()
{
    delete m_editWatch; // no edit is watched while the panel goes
    m_editWatch = nullptr;
    setLayoutRenderingHooks(nullptr, nullptr);
    if (m_queue && m_queue->model()->renderHost() == this)
        m_queue->setRenderHost(nullptr);
    setActiveMapRender(nullptr);
    if (MAP_REND) {
        if (m_inspector)
            m_inspector->releaseRender(MAP_REND);
        delete MAP_REND;
        MAP_REND = nullptr;
    }
    for (QListWidget* list : {static_cast<QListWidget*>(listWidget), static_cast<QListWidget*>(VideoWidget),
                              static_cast<QListWidget*>(AiWidget), static_cast<QListWidget*>(Model3DWidget),
                              static_cast<QListWidget*>(ShaderWidget),
                              static_cast<QListWidget*>(VodovaVoziroWidget)})
        clearList(list);
    if (m_outputSuspended) {
        lowerOutputSuspension();
        m_outputSuspended = false;
    }
    if (g_showWindow() == CL_SW)
        g_showWindow() = nullptr;
    delete m_manager; // clears g_effectSendManager()
    m_manager = nullptr;
    if (g_effectsform() == this)
        g_effectsform() = nullptr;
}

void Effectsform::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* host = new QWidget(this);
    host->setObjectName(QStringLiteral("effectLibraryHost"));
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    toolBox = new QToolBox(host);
    toolBox->setObjectName(QStringLiteral("toolBox"));
    hostLayout->addWidget(toolBox);

    auto makeList = [this](const char* name) {
        auto* list = new CListWidget(toolBox);
        list->setObjectName(QString::fromLatin1(name));
        list->setViewMode(QListView::IconMode);
        list->setIconSize(QSize(100, 67));
        list->setResizeMode(QListView::Adjust);
        list->setMovement(QListView::Static);
        list->setDragEnabled(true);
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this](QListWidgetItem* item) { addEffectToLiveStack(effectOfItem(item)); });
        toolBox->addItem(list, QString());
        return list;
    };
    listWidget = makeList("listWidget");
    VideoWidget = makeList("VideoWidget");
    AiWidget = makeList("AiWidget");
    Model3DWidget = makeList("Model3DWidget");
    ShaderWidget = makeList("ShaderWidget");
    VodovaVoziroWidget = makeList("VodovaVoziroWidget");
    layout->addWidget(host, 3);

    auto* caption = new QLabel(this);
    caption->setObjectName(QStringLiteral("layerStackCaption"));
    layout->addWidget(caption);
    layerStackList = new QListWidget(this);
    layerStackList->setObjectName(QStringLiteral("layerStackList"));
    connect(layerStackList, &QListWidget::currentRowChanged, this, [this](int row) {
        MapRender* stack = activeRender;
        if (stack && row >= 0 && row < stack->count() && stack->currentIndex() != row)
            stack->setCurrentIndex(row);
    });
    layout->addWidget(layerStackList, 1);

    m_brightness = new CSliderSpinbox(CSliderSpinbox::IntSpin, this);
    m_brightness->setObjectName(QStringLiteral("globalBrightness"));
    m_brightness->setMinVal(0);
    m_brightness->setMaxVal(255);
    m_brightness->setVal(globalOutputBrightness());
    // The caption keeps its whole text (the control sees to it); in the
    // narrow panel the slider is what gives way.
    if (auto* slider = m_brightness->findChild<QSlider*>())
        slider->setMinimumWidth(60);
    connect(m_brightness, &CSliderSpinbox::CSliderSpinboxChanged, this,
            [this](double v) { setGlobalBrightness(int(v)); });
    layout->addWidget(m_brightness);

    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("switchNotice"));
    m_noticeLabel->hide();
    layout->addWidget(m_noticeLabel);
}

void Effectsform::retranslateUi()
{
    const char* const titles[][2] = {
        {"效果", "Effects"}, {"视频", "Video"},   {"AI 效果", "AI Effects"},
        {"3D 模型", "3D Models"}, {"着色器", "Shaders"}, {"Vududo Zev", "Vududo Zev"},
    };
    for (int i = 0; i < toolBox->count() && i < 6; ++i)
        toolBox->setItemText(i, tr2(titles[i][0], titles[i][1]));
    if (auto* caption = findChild<QLabel*>(QStringLiteral("layerStackCaption")))
        caption->setText(tr2("图层", "Layers"));
    m_brightness->setTextLabel(tr2("全局亮度", "Global Brightness"), 0);
    // Tiles and layer rows carry effect titles, which follow the language.
    for (QListWidget* list : {static_cast<QListWidget*>(listWidget), static_cast<QListWidget*>(VideoWidget),
                              static_cast<QListWidget*>(AiWidget), static_cast<QListWidget*>(Model3DWidget),
                              static_cast<QListWidget*>(ShaderWidget),
                              static_cast<QListWidget*>(VodovaVoziroWidget)}) {
        for (int i = 0; list && i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (IEffect* effect = effectOfItem(item))
                item->setText(effect->effectTitle());
        }
    }
    refreshLayerList();
}

// ---------------------------------------------------------------------------
// Effect lists

void Effectsform::AddIRender(IEffect* eft, CListWidget* list)
{
    if (!eft) {
        qDebug() << "AddIRender(IEffect *eft) 'eft' is nullptr";
        return;
    }
    CListWidget* target = list ? list : listWidget;
    const QPixmap cover = eft->coverPixmap();
    auto* item = new QListWidgetItem(QIcon(cover), eft->effectTitle());
    item->setData(Qt::UserRole, QVariant::fromValue<IEffect*>(eft));
    item->setData(Qt::UserRole + 1, cover);
    target->addItem(item);
}

void Effectsform::buildCatalogue()
{
    ensureBuiltinEffectsRegistered();
    for (IEffect* prototype : effect_catalogue::createPrototypes(effectRegistry()))
        AddIRender(prototype, listWidget);
}

void Effectsform::clearList(QListWidget* list)
{
    if (!list)
        return;
    QList<IEffect*> effects = effectPrototypesFromList(list);
    list->clear();
    for (IEffect* e : effects)
        disposePrototype(e);
}

QList<IEffect*> Effectsform::effectPrototypesFromList(QListWidget* list)
{
    QList<IEffect*> out;
    if (!list)
        return out;
    for (int i = 0; i < list->count(); ++i) {
        if (IEffect* e = effectOfItem(list->item(i)))
            out << e;
    }
    return out;
}

void Effectsform::refreshFilledList(FilledList kind, CListWidget* list)
{
    clearList(list);
    if (const ListFiller& filler = fillerFor(kind))
        filler(this, list);
}

void Effectsform::RefreshVideoList()
{
    refreshFilledList(FilledList::Video, VideoWidget);
}

void Effectsform::RefreshAiEffectList()
{
    refreshFilledList(FilledList::Ai, AiWidget);
}

void Effectsform::RefreshModel3DAssetList()
{
    refreshFilledList(FilledList::Model3D, Model3DWidget);
}

void Effectsform::RefreshShaderList()
{
    refreshFilledList(FilledList::Shader, ShaderWidget);
}

void Effectsform::RefreshVodovaVoziroList()
{
    clearList(VodovaVoziroWidget);
    const bool thumbs = QDir(lumensdk::dataRoot() + QStringLiteral("/effects/vududozev/thumbs")).exists();
    bool found = false;
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        auto* object = dynamic_cast<QObject*>(entry.plugin);
        auto* presets = object ? qobject_cast<IEffectPresetPlugin*>(object) : nullptr;
        if (!presets)
            continue;
        found = true;
        for (int i = 0; i < presets->presetCount(); ++i) {
            const QString id = presets->presetId(i);
            if (id.isEmpty())
                continue; // createPreset gives nothing for it
            IEffectBase* made = presets->createPreset(i);
            auto* effect = dynamic_cast<IEffect*>(made);
            if (!effect) {
                delete made;
                continue;
            }
            auto* item = new QListWidgetItem(effect->effectTitle());
            item->setData(Qt::UserRole, QVariant::fromValue<IEffect*>(effect));
            item->setData(Qt::UserRole + 2, id);
            item->setData(Qt::UserRole + 3, presets->presetCategory(i));
            item->setToolTip(presets->presetCategory(i));
            if (thumbs) {
                const QPixmap cover = effect->coverPixmap();
                if (!cover.isNull()) {
                    item->setIcon(QIcon(cover));
                    item->setData(Qt::UserRole + 1, cover);
                }
            }
            VodovaVoziroWidget->addItem(item);
        }
    }
    if (!found)
        qDebug() << "[aurora] IEffectPresetPlugin not found (effects/revudazede_effect_vududozev.dll)";
}

bool Effectsform::addEffectToLiveStack(IEffect* prototype)
{
    if (!prototype)
        return false;
    MapRender* stack = curRender;
    if (!stack) {
        stack = ensureDefaultRender();
        if (!setRender(stack))
            return false;
    }
    IEffect* copy = prototype->cloneNewObj();
    if (!copy)
        return false;
    prototype->copyCommonSettingsTo(copy);
    if (!stack->AddRender(copy)) {
        disposePrototype(copy);
        return false;
    }
    reportStackEdit(QStringLiteral("layer-add"));
    return true;
}

// ---------------------------------------------------------------------------
// User edits

Effectsform::EditReportHold::EditReportHold(Effectsform* panel, bool selfTest)
    : m_panel(panel)
    , m_selfTest(selfTest)
{
    if (m_panel) {
        ++m_panel->m_editHolds;
        m_panel->m_selfTestRuns += m_selfTest ? 1 : 0;
    }
}

Effectsform::EditReportHold::~EditReportHold()
{
    if (m_panel) {
        --m_panel->m_editHolds;
        m_panel->m_selfTestRuns -= m_selfTest ? 1 : 0;
    }
}

void Effectsform::reportStackEdit(const QString& reason)
{
    if (m_editHolds > 0 || effectsAppClosing())
        return;
    emit stackEdited(reason);
}

bool Effectsform::isInInspector(QObject* object) const
{
    effectSet* inspector = m_inspector;
    if (!inspector || m_editHolds > 0)
        return false;
    // The inspector's own widgets and menus are its children; a layer's map
    // dialog may be a window of its own.
    MapRender* stack = inspector->render();
    for (QObject* o = object; o; o = o->parent()) {
        if (o == inspector)
            return true;
        if (stack && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
            for (int i = 0; i < stack->layerCount(); ++i) {
                const IEffect* effect = stack->layerAt(i);
                if (effect && (o == effect->mapDialog || o == effect->settingsPanel))
                    return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Layer stacks

MapRender* Effectsform::defaultRender()
{
    return ensureDefaultRender();
}

MapRender* Effectsform::ensureDefaultRender()
{
    if (MAP_REND)
        return MAP_REND;
    if (m_layout && X > 0 && Y > 0 && Z > 0)
        m_manager->CurMat = QVector3D(float(X), float(Y), float(Z));
    // A new stack binds to the pixel map, the preview and the manager.
    MAP_REND = new MapRender(nullptr);
    MAP_REND->setObjectName(QStringLiteral("defaultLayerStack"));
    if (m_layout)
        MAP_REND->setMapLayout(m_layout);
    if (CL_SW)
        MAP_REND->setShowWindow(CL_SW);
    MAP_REND->setEffectManager(m_manager);
    setActiveMapRender(MAP_REND);
    return MAP_REND;
}

void Effectsform::setCL_SW(MapRenderPreview* preview, QSlider* slider)
{
    CL_SW = preview;
    m_previewSlider = slider;
    g_showWindow() = preview;
    g_renderPreview() = preview;
    MapRender* stack = ensureDefaultRender();
    if (preview)
        stack->setShowWindow(preview);
    setRender(stack);
}

void Effectsform::attachRenderView(MapRender* stack)
{
    if (activeRender && activeRender != stack)
        disconnect(activeRender, nullptr, this, nullptr);
    setActiveMapRender(stack);
    activeRender = stack;
    if (m_inspector && !musicRender)
        m_inspector->setRender(stack);
    if (stack) {
        connect(stack, &MapRender::layerStackChanged, this, &Effectsform::refreshLayerList, Qt::UniqueConnection);
        connect(stack, &MapRender::layerStackChanged, this, &Effectsform::darkenEmptiedOutput, Qt::UniqueConnection);
        connect(stack, &QTabWidget::currentChanged, this, &Effectsform::refreshLayerList, Qt::UniqueConnection);
    }
    refreshLayerList();
    darkenEmptiedOutput();
}

void Effectsform::refreshLayerList()
{
    const QSignalBlocker block(layerStackList);
    layerStackList->clear();
    MapRender* stack = activeRender;
    if (!stack)
        return;
    for (int i = 0; i < stack->layerCount(); ++i)
        layerStackList->addItem(stack->layerTitleAt(i));
    layerStackList->setCurrentRow(stack->currentIndex());
}

void Effectsform::pauseStack(MapRender* stack)
{
    if (stack)
        stack->PauseMapRender(0);
}

bool Effectsform::setRender(MapRender* render)
{
    if (m_switchBusy) {
        // Reached from the events a running switch processes while it waits.
        qWarning() << "[effects] setRender refused: a render switch is in progress; the request waits";
        m_pendingRender = render;
        m_pendingIsNull = !render;
        m_hasPending = true;
        return false;
    }
    m_switchBusy = true;
    QPointer<MapRender> target = render;
    MapRender* previous = curRender;
    if (!previous) {
        MapRender* active = activeMapRender.load();
        if (active && active != musicRender)
            previous = active;
    }

    bool done = true;
    if (render) {
        // The old stack is stopped before the new one starts.
        if (previous && previous != render)
            pauseStack(previous);
        if (target) {
            curRender = target.data();
            target->StartMapRender(0);
            attachRenderView(target);
        } else {
            done = false; // destroyed while the old one stopped
        }
    } else {
        bool idle = true;
        if (previous) {
            previous->stopAndWait(kClearStopMs);
            pauseStack(previous);
            idle = previous->waitUntilIdle(kClearIdleMs);
        }
        if (idle) {
            curRender = nullptr;
            if (MAP_REND && MAP_REND != previous)
                pauseStack(MAP_REND);
            if (activeRender)
                disconnect(activeRender, nullptr, this, nullptr);
            activeRender = nullptr;
            setActiveMapRender(nullptr);
            if (CL_SW)
                CL_SW->resetColorsToBlack();
            if (m_inspector && !musicRender)
                m_inspector->setRender(nullptr);
            refreshLayerList();
            qDebug() << "clear render";
        } else {
            qWarning() << "[effects] clear render: the live stack did not become idle; it stays live";
            done = false;
        }
    }
    m_switchBusy = false;
    darkenEmptiedOutput();
    emit renderSwitched(curRender);
    if (m_hasPending)
        schedulePendingSwitch();
    return done;
}

void Effectsform::setSwitchClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void Effectsform::requestRenderSwitch(MapRender* render)
{
    const qint64 now = m_clock();
    // Every request counts as a click, merged ones too.
    if (now - m_clickWindowStart >= kClickWindowMs) {
        m_clickWindowStart = now;
        m_clickCount = 0;
    }
    if (++m_clickCount > kFastClicks)
        showSwitchNotice(tr2("点击过快", "Clicking too fast"));

    const bool same = m_lastRequestValid
                      && (render ? (m_lastRequest.data() == render) : m_lastRequestNull);
    if (same && now - m_lastRequestMs < kMergeMs)
        return;
    m_lastRequestValid = true;
    m_lastRequest = render;
    m_lastRequestNull = !render;
    m_lastRequestMs = now;

    if (m_switchBusy) {
        m_pendingRender = render;
        m_pendingIsNull = !render;
        m_hasPending = true;
        schedulePendingSwitch();
        return;
    }
    setRender(render);
}

void Effectsform::schedulePendingSwitch()
{
    if (m_pendingTimerArmed)
        return;
    m_pendingTimerArmed = true;
    QTimer::singleShot(0, this, &Effectsform::runPendingSwitch);
}

void Effectsform::runPendingSwitch()
{
    m_pendingTimerArmed = false;
    if (!m_hasPending || m_switchBusy)
        return; // the running switch schedules again when it ends
    m_hasPending = false;
    MapRender* render = m_pendingRender;
    if (!render && !m_pendingIsNull) {
        // The stack asked for is gone: the output may have nothing now.
        darkenEmptiedOutput();
        return;
    }
    setRender(render);
}

bool Effectsform::waitRenderSwitch(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (renderSwitchInProgress() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (renderSwitchInProgress())
            QThread::msleep(10);
    }
    return !renderSwitchInProgress();
}

void Effectsform::showSwitchNotice(const QString& text)
{
    if (showNotice) {
        showNotice(text);
        return;
    }
    m_noticeLabel->setText(text);
    m_noticeLabel->show();
    QTimer::singleShot(1500, m_noticeLabel, &QWidget::hide);
}

QList<MapRender*> Effectsform::queueStacks() const
{
    QList<MapRender*> out;
    CTabWidget* table = m_queue ? m_queue.data() : g_effectQueueTable();
    if (!table)
        return out;
    for (int i = 0; i < EffectQueueModel::kCellCount; ++i) {
        IQueueStack* s = table->model()->stackAt(i);
        if (MapRender* r = s ? s->mapRender() : nullptr)
            out << r;
    }
    return out;
}

void Effectsform::suspendRendering()
{
    if (m_suspendDepth++ > 0)
        return;
    ++g_outputSuspendDepth();
    m_outputSuspended = true;
    // The stack to bring back is the one live after a pending switch.
    waitRenderSwitch(kSuspendSwitchWaitMs);
    m_suspendedRender = curRender;
    m_suspendedMusic = musicRender.data();
    curRender = nullptr;
    setActiveMapRender(nullptr);
    QList<MapRender*> stacks;
    stacks << m_suspendedRender.data() << MAP_REND << musicRender.data() << queueStacks();
    QList<MapRender*> paused;
    for (MapRender* s : stacks) {
        if (s && !paused.contains(s)) {
            paused << s;
            pauseStack(s);
        }
    }
}

void Effectsform::resumeRendering()
{
    if (m_suspendDepth == 0)
        return;
    if (--m_suspendDepth > 0)
        return;
    if (m_outputSuspended) {
        lowerOutputSuspension();
        m_outputSuspended = false;
    }
    if (MapRender* stack = m_suspendedRender) {
        curRender = stack;
        stack->StartMapRender(0);
        attachRenderView(stack);
    }
    m_suspendedRender = nullptr;
    // The timeline's item on show goes on too (it stays stopped otherwise
    // until the next item starts: the rig kept the picture from before the
    // layout changed, or got no dark frame for a layout left empty).
    MapRender* music = m_suspendedMusic;
    m_suspendedMusic = nullptr;
    if (music && music == musicRender && music != curRender) {
        music->StartMapRender(0);
        if (m_inspector)
            m_inspector->setRender(music);
    }
    darkenEmptiedOutput();
    if (MapLayout* layout = m_layout)
        emit layout->MatrixSizeChanged(layout->LengthX, layout->WidthY, layout->HeightZ);
}

void Effectsform::restoreDefaultRender()
{
    m_hasPending = false;
    m_pendingRender = nullptr;
    m_lastRequestValid = false;
    m_clickCount = 0;
    musicRender = nullptr;
    MapRender* stack = ensureDefaultRender();
    MapRender* previous = curRender;
    if (previous && previous != stack)
        pauseStack(previous);
    curRender = stack;
    stack->StartMapRender(0);
    attachRenderView(stack);
}

void Effectsform::setMusicRender(MapRender* render)
{
    musicRender = render;
    if (render && !activeMapRender.load())
        m_musicOnPreview = true;
    if (m_inspector) {
        if (render) {
            m_inspector->setRender(render);
            m_inspector->setCurrentEffect(render->currentEffect());
        } else {
            m_inspector->setRender(activeRender);
        }
    }
    // The timeline's item stopped with nothing after it (Preview off, the
    // play over): the lights go dark as for an emptied stack.
    darkenEmptiedOutput();
}

Effectsform::OutputHandOver::OutputHandOver(Effectsform* panel)
    : m_panel(panel)
{
    if (m_panel)
        ++m_panel->m_handOvers;
}

Effectsform::OutputHandOver::~OutputHandOver()
{
    if (!m_panel)
        return;
    if (--m_panel->m_handOvers == 0)
        m_panel->darkenEmptiedOutput();
}

// ---------------------------------------------------------------------------
// Neighbours

effectSet* Effectsform::inspector() const
{
    return m_inspector.data();
}

void Effectsform::setInspector(effectSet* inspector)
{
    m_inspector = inspector;
    if (inspector)
        inspector->setRender(musicRender ? musicRender.data() : activeRender.data());
}

void Effectsform::setQueueTable(CTabWidget* table)
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = table;
    if (!table)
        return;
    table->setRenderHost(this);
    connect(table, &CTabWidget::currentActived, this, &Effectsform::currentActived);
}

void Effectsform::setMapLayout(MapLayout* layout)
{
    if (m_layout == layout)
        return;
    if (m_layout)
        disconnect(m_layout, nullptr, this, nullptr);
    m_layout = layout;
    if (!layout)
        return;
    connect(layout, &MapLayout::MatrixSizeChanged, this, &Effectsform::onMatrixSizeChanged);
    onMatrixSizeChanged(layout->LengthX, layout->WidthY, layout->HeightZ);
}

void Effectsform::onMatrixSizeChanged(int x, int y, int z)
{
    X = x;
    Y = y;
    Z = z;
    if (x > 0 && y > 0 && z > 0)
        m_manager->CurMat = QVector3D(float(x), float(y), float(z));
}

bool Effectsform::outputGoesToTheWire() const
{
    return (!g_previewBenchmarkActive() || g_previewBenchmarkUdpOutput()) && g_outputSuspendDepth() < 1;
}

void Effectsform::onFrameFinished()
{
    if (outputGoesToTheWire()) {
        // Once the output went dark, only a stack with layers that wrote
        // colours again sends: the end of an emptied stack's last frame (it
        // can come after the dark frame) would repeat the dark frame. Nor
        // does a stack without layers send while a show hands over to the
        // next (an open, the timeline starting): its frame is all zeros,
        // and the dark frame goes only if nothing follows.
        const bool fresh = outputFramesWritten() != m_darkAtFrame;
        // A frame composed into a patch table rebuilt since (a layout read,
        // an undo) has no colours there yet: the next compose asks.
        const quint64 composed = composedPatchGeneration().load();
        if (composed == patchTableGeneration().load() && outputHasLayers() && (!m_outputDark || fresh)) {
            m_outputDark = false;
            UdpSendThread* sender = m_sender ? m_sender : udpSendThreadInstance();
            sender->requestFrame(composed);
        }
    }
    if (CL_SW)
        CL_SW->requestRepaint();
}

bool Effectsform::showsOnTheWire() const
{
    return !m_outputDark && outputGoesToTheWire() && outputHasLayers();
}

bool Effectsform::outputHasLayers() const
{
    if (MapRender* active = activeMapRender.load())
        return active->layerCount() > 0;
    // With no live stack of the panel every stack that composes writes the
    // output: the music timeline's.
    return musicRender && musicRender->layerCount() > 0;
}

void Effectsform::darkenEmptiedOutput()
{
    // A switch in progress checks again when it ends; a suspended output
    // (a project being opened) when it is resumed.
    // A stack handing over to the next checks when the hand-over ends, and a
    // switch that waits to run when it has run.
    if (m_outputDark || m_switchBusy || m_hasPending || m_handOvers > 0 || !outputGoesToTheWire()
        || outputHasLayers())
        return;
    // Controllers hold the last frame they were sent: an output left with
    // nothing to show gets one frame of zeros on every universe it was
    // sending, then nothing until a stack with layers composes again. The
    // sender keeps the request until the frame has left, whatever holds
    // the output meanwhile; the patch table is darkened too, so that a
    // frame asked for before cannot bring the colours back.
    MapLayout* layout = m_manager && m_manager->gridLayout() ? m_manager->gridLayout() : g_mapLayout();
    darkenPatchedColours(layout);
    m_outputDark = true;
    m_darkAtFrame = outputFramesWritten();
    UdpSendThread* sender = m_sender ? m_sender : udpSendThreadInstance();
    sender->requestDarkFrame();
    // A cleared output has reset the preview already, but not what a music
    // stack showed after; an emptied live stack would leave its last frame.
    if (CL_SW && (activeMapRender.load() || m_musicOnPreview))
        CL_SW->resetColorsToBlack();
    m_musicOnPreview = false;
    qDebug() << "[effects] the output has nothing left to show; the controllers get a dark frame";
}

// ---------------------------------------------------------------------------
// Global brightness

void Effectsform::setGlobalBrightness(int value)
{
    const int v = std::clamp(value, 0, 255);
    const bool changed = v != globalOutputBrightness();
    setGlobalOutputBrightness(v);
    if (int(m_brightness->val()) != v) {
        const QSignalBlocker block(m_brightness);
        m_brightness->setVal(v);
    }
    if (changed)
        emit globalBrightnessChanged(v);
}

int Effectsform::globalBrightness() const
{
    return globalOutputBrightness();
}

// ---------------------------------------------------------------------------
// Project file

void Effectsform::WriteInProp(QXmlStreamWriter* w)
{
    if (!w)
        return;
    using namespace EffectsFormXml;
    EffectsAudioSettings* audio = effectsAudioSettings();
    w->writeStartElement(Section);
    w->writeTextElement(AudioOutputVolume, QString::number(audio->outputVolume()));
    w->writeTextElement(AudioOutputMuted, QString::number(audio->outputMuted() ? 1 : 0));
    w->writeTextElement(AudioInputGain, QString::number(audio->inputGain()));
    w->writeTextElement(AudioInputMuted, QString::number(audio->inputMuted() ? 1 : 0));
    w->writeTextElement(AudioAgcEnabled, QString::number(audio->agcEnabled() ? 1 : 0));
    w->writeTextElement(GlobalBrightness, QString::number(globalOutputBrightness()));
    if (MAP_REND && MAP_REND->layerCount() > 0) {
        w->writeStartElement(DefaultStack);
        MAP_REND->WriteOutProp(w);
        w->writeEndElement();
    }
    w->writeEndElement();
}

bool Effectsform::ReadOutProp(QXmlStreamReader* r, QStringList* notices)
{
    using namespace EffectsFormXml;
    if (!r)
        return false;
    const EditReportHold reading(this); // a read is no edit
    while (!r->atEnd() && !(r->isStartElement() && r->name() == Section)) {
        if (r->isEndElement() && r->name() == Root)
            return true; // the document has no panel section
        r->readNext();
    }
    if (r->atEnd())
        return !r->hasError();

    EffectsAudioSettings* audio = effectsAudioSettings();
    // Told once, however many there are.
    lumensdk::SkippedElements unknown("[effects] EffectForm:", "unknown element");
    const auto tellUnknown = [&] {
        if (unknown.count() == 0)
            return;
        unknown.logTotal();
        if (notices)
            *notices << tr2("效果面板中有 %1 个未知元素（第一个是“%2”），已跳过。",
                            unknown.count() == 1 ? "%1 unknown element in the effects panel section (\"%2\") was skipped."
                                 : "%1 unknown elements in the effects panel section (the first: \"%2\") were skipped.")
                            .arg(unknown.count())
                            .arg(unknown.first());
    };
    for (;;) {
        r->readNext();
        if (r->atEnd() || r->hasError())
            break;
        if (r->isEndElement() && r->name() == Section) {
            tellUnknown();
            return true;
        }
        if (!r->isStartElement())
            continue;
        const QStringRef name = r->name();
        if (name == DefaultStack) {
            if (!readDefaultStack(r, notices))
                break;
            continue;
        }
        const bool known = name == AudioOutputVolume || name == AudioOutputMuted || name == AudioInputGain
                           || name == AudioInputMuted || name == AudioAgcEnabled || name == GlobalBrightness;
        if (!known) {
            unknown.add(name.toString());
            r->skipCurrentElement();
            continue;
        }
        const QString element = name.toString();
        const int value = r->readElementText(QXmlStreamReader::SkipChildElements).toInt(nullptr, 10);
        if (r->hasError())
            break;
        if (element == AudioOutputVolume)
            audio->setOutputVolume(value);
        else if (element == AudioOutputMuted)
            audio->setOutputMuted(value != 0);
        else if (element == AudioInputGain)
            audio->setInputGain(value);
        else if (element == AudioInputMuted)
            audio->setInputMuted(value != 0);
        else if (element == AudioAgcEnabled)
            audio->setAgcEnabled(value != 0);
        else
            setGlobalBrightness(value);
    }
    tellUnknown();
    qWarning() << "[effects] EffectForm read broke off:" << r->errorString();
    if (notices)
        *notices << tr2("效果面板的设置读取中断：%1。已读取的设置保留。",
                        "The effects panel settings could not be read to their end: %1. The settings read "
                        "before are kept.")
                        .arg(r->errorString());
    return false;
}

void Effectsform::clearProjectSettings(QStringList* notices)
{
    const EditReportHold clearing(this); // part of a read, no edit
    effectsAudioSettings()->restoreDefaults();
    setGlobalBrightness(255);
    MapRender* stack = MAP_REND;
    if (!stack || stack->layerCount() == 0)
        return;
    const bool live = curRender == stack;
    if (stack->removeAllLayersSynchronously(true) < 0) {
        qWarning() << "[effects] EffectForm: the default layer stack did not stop; its layers are kept";
        if (notices)
            *notices << tr2("默认图层未能停止，其图层保留。", "The default layer stack did not stop; its layers were kept.");
        return;
    }
    if (live)
        stack->StartMapRender(0);
}

bool Effectsform::readDefaultStack(QXmlStreamReader* r, QStringList* notices)
{
    MapRender* stack = ensureDefaultRender();
    const bool live = curRender == stack;
    if (stack->layerCount() > 0 && stack->removeAllLayersSynchronously(true) < 0) {
        qWarning() << "[effects] EffectForm: the default layer stack did not stop; its layers in the file are skipped";
        lumensdk::noteReadCut();
        if (notices)
            *notices << tr2("默认图层未能停止，文件中的图层已跳过。",
                            "The default layer stack did not stop; its layers in the file were skipped.");
        r->skipCurrentElement();
        return !r->hasError();
    }
    if (!stack->ReadInProp(r))
        return false;
    // The stack stops at the first child it does not own.
    while (!(r->isEndElement() && r->name() == EffectsFormXml::DefaultStack)) {
        if (r->atEnd() || r->hasError())
            return false;
        if (r->isStartElement()) {
            qWarning().noquote() << "[effects] EffectForm: element" << r->name().toString()
                                 << "of another owner in the default stack skipped";
            lumensdk::noteReadCut();
            r->skipCurrentElement();
        }
        r->readNext();
    }
    if (live)
        stack->StartMapRender(0);
    return true;
}

// ---------------------------------------------------------------------------
// IQueueRenderHost

IQueueStack* Effectsform::queueStackOf(MapRender* render) const
{
    CTabWidget* table = m_queue ? m_queue.data() : g_effectQueueTable();
    if (!table || !render)
        return nullptr;
    for (int i = 0; i < EffectQueueModel::kCellCount; ++i) {
        IQueueStack* s = table->model()->stackAt(i);
        if (s && s->mapRender() == render)
            return s;
    }
    return nullptr;
}

IQueueStack* Effectsform::liveStack() const
{
    return queueStackOf(curRender);
}

void Effectsform::setLiveStack(IQueueStack* stack)
{
    MapRender* render = stack ? stack->mapRender() : nullptr;
    if (stack && !render)
        return;
    setRender(render);
}

void Effectsform::requestStackSwitch(IQueueStack* stack)
{
    MapRender* render = stack ? stack->mapRender() : nullptr;
    if (stack && !render)
        return;
    requestRenderSwitch(render);
}

void Effectsform::restoreDefaultStack()
{
    restoreDefaultRender();
}

void Effectsform::forgetStack(IQueueStack* stack)
{
    if (stack)
        forgetRender(stack->mapRender());
}

void Effectsform::forgetRender(MapRender* render)
{
    if (!render)
        return;
    if (m_hasPending && m_pendingRender.data() == render) {
        m_hasPending = false;
        m_pendingRender = nullptr;
    }
    // A later request for the same address is a new stack, never merged.
    if (m_lastRequest.data() == render)
        m_lastRequestValid = false;
    if (m_suspendedRender.data() == render)
        m_suspendedRender = nullptr;
}
