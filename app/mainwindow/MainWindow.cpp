#include "ControllerFileManagerDialog.h"
#include "RdmUpgrade.h"
#include "rdm.h"
#include "ControllerRecordDialog.h"
#include "RgbSdUploadDialog.h"
#include "UdpRecordingBatchDialog.h"
#include "RecordPanel.h"
#include "RecordingManager.h"
#include "ScheduleRecorder.h"
#include "MainWindow.h"
#include "WorkspaceColumnFit.h"
#include "AiEffectDialog.h"

#include "AppContext.h"
#include "AudioEngine.h"
#include "AudioFeatureStore.h"
#include "CL_ShowWindow.h"
#include "EngineAudioSettings.h"
#include "PreviewBenchmarkDialog.h"
#include "PreviewBenchmarkRunner.h"
#include "PreviewStrips.h"
#include "ArtNetDevice.h"
#include "AtomicFileWriter.h"
#include "BusyStep.h"
#include "BuiltinEffectPlugins.h"
#include "ShaderLibrary.h"
#include "SaveLeftovers.h"
#include "ShaderToyGl.h"
#include "BuiltinFeaturePlugins.h"
#include "CTabWidget.h"
#include "DataRoot.h"
#include "OpenGlAvailability.h"
#include "EffectScheduleListWidget.h"
#include "AboutDialog.h"
#include "AppSettingsDialog.h"
#include "DeviceManager.h"
#include "Dxf.h"
#include "DmxViewInformation.h"
#include "EffectSendManager.h"
#include "NetworkConfigDialog.h"
#include "MapRender.h"
#include "ReadableFile.h"
#include "Effectsform.h"
#include "effectSet.h"
#include "FeatureRegistry.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "GroupControlPanel.h"
#include "MapLayout.h"
#include "MapLayoutWindowFactory.h"
#include "Music.h"
#include "MusicTrackTabs.h"
#include "MusicWindowFactory.h"
#include "VqzCustomPlot.h"
#include "PluginHost.h"
#include "ProjectSections.h"
#include "RenderOutput.h"
#include "ThemeManager.h"
#include "ThemeSteps.h"
#include "WheelGuard.h"
#include "TopLevel.h"
#include "Udp.h"
#include "UdpSendThread.h"
#include "Version.h"
#include "UpdateSettings.h"
#include "UpdateWindow.h"
#include "UpgradeHandOver.h"
#include "WindowChrome.h"

#include <QAction>
#include <QToolTip>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QCursor>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QPointer>
#include <QWheelEvent>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QTabBar>
#include <QHeaderView>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <deque>
#include <functional>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

const char* const kProjectSections[6] = {"EffectForm",      "CTableItems",     "EffectSchedules",
                                         "Music_Effect",    "Layout_Property", "Device_Property"};

namespace {

bool chinese()
{
    return !topLevel() || topLevel()->language != 2;
}

QString tx(const char* zh, const char* en)
{
    return chinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// How long output may stay without a rendered frame while playing before the
// watchdog says so in the log.
constexpr qint64 kRenderStallMs = 5000;

// The part of a screen windows may take. A desktop whose window manager
// reports no panel (the free area is the whole screen) may still have one
// the manager does not report; a 40-pixel strip at the bottom stays free.
QRect freeScreenArea(const QScreen* screen)
{
    QRect area = screen->availableGeometry();
    if (area == screen->geometry())
        area.setHeight(area.height() - 40);
    return area;
}

// Whether a window is one a user moves and sizes (not a menu or a tip).
bool isUserWindow(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen
           && type != Qt::Desktop;
}

// Set on a window once its content sits in a scroll area of its own.
const char* const kScreenFitWrapped = "revudazedeScreenFitScroll";

// Sizes a hidden window's widgets took since it was last shown (new texts
// after a language switch) wait in layout requests that only a shown window
// handles, so its layout still answers the old least size. Its layouts are
// brought up to date, innermost first (each tells the one around it), so the
// fit below sees the size the window is about to take.
void settleLayouts(QWidget* window)
{
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // Parents come before their children in the list: walked backwards,
    // every widget's layout settles before its parent's.
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        if (QLayout* layout = (*it)->layout())
            layout->activate();
    }
    if (QLayout* layout = window->layout())
        layout->activate();
}

// Moves a window whose frame is not wholly inside area into it.
void moveInside(QWidget* window, const QRect& area)
{
    const QRect frame = window->frameGeometry();
    if (!area.contains(frame)) {
        const int x = qBound(area.left(), frame.left(), qMax(area.left(), area.right() + 1 - frame.width()));
        const int y = qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() + 1 - frame.height()));
        window->move(x, y);
    }
}

// A window larger than the screen's free area gets its content in a scroll
// area, so every control stays reachable, and a size and place that fit.
void fitWindowToScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    settleLayouts(window);
    const QRect area = freeScreenArea(screen);
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
    const char* const wrapped = kScreenFitWrapped;
    if ((least.width() > area.width() || least.height() > area.height()) && !window->property(wrapped).toBool()) {
        auto makeScroll = [](QWidget* content, QWidget* parent) {
            auto* scroll = new QScrollArea(parent);
            scroll->setObjectName(QStringLiteral("screenFitScroll"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(content);
            content->show(); // taking a central widget hides it
            return scroll;
        };
        QWidget* scroll = nullptr;
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            if (QWidget* central = main->takeCentralWidget()) {
                scroll = makeScroll(central, main);
                main->setCentralWidget(scroll);
            }
        } else if (QLayout* layout = window->layout()) {
            // The layout moves to an inner page with its widgets; the chrome's
            // title bar stays on top, outside the scrolled part.
            QWidget* bar = nullptr;
            for (int i = 0; i < layout->count() && !bar; ++i) {
                QWidget* item = layout->itemAt(i)->widget();
                if (item && item->property("RevudazedeChromeTitleBar").toBool())
                    bar = item;
            }
            if (bar)
                layout->removeWidget(bar);
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("screenFitPage"));
            page->setLayout(layout);
            auto* column = new QVBoxLayout(window);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            if (bar)
                column->addWidget(bar);
            scroll = makeScroll(page, window);
            column->addWidget(scroll, 1);
        }
        // Made while the window shows: shown now, not on the next turn.
        if (scroll && window->isVisible())
            scroll->show();
        window->setProperty(wrapped, true);
    }
    window->setMinimumSize(window->minimumSize().boundedTo(area.size()));
    // As large as its content asks where the screen has room, never larger
    // than the screen.
    const QSize fitted = window->size().expandedTo(least.boundedTo(area.size())).boundedTo(area.size());
    if (fitted != window->size() && window->maximumSize().expandedTo(fitted) == window->maximumSize())
        window->resize(fitted);
    moveInside(window, area);
}

// A window the program sized (a message box) kept within the screen's free
// area: narrowed to it when wider, moved inside it.
void keepInsideScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = freeScreenArea(screen);
    const QSize chrome = window->frameGeometry().size() - window->size();
    const QSize room = (area.size() - chrome).expandedTo(QSize(1, 1));
    if (window->width() > room.width() || window->height() > room.height()) {
        const QSize fitted = window->size().boundedTo(room);
        window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        window->setMaximumSize(window->maximumSize().boundedTo(fitted));
        window->resize(fitted);
    }
    moveInside(window, area);
}

// Fits every window the program shows to the screen it opens on.
class ScreenFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && isUserWindow(widget)) {
            fitWindowToScreen(widget);
        } else if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
                   && widget->isVisible() && isUserWindow(widget) && !m_fitting.contains(widget)
                   && outgrewScreen(widget)) {
            // A shown window whose content no longer fits the screen (new
            // texts after a language switch): fitted in the same turn,
            // before it is painted at that size.
            m_fitting.insert(widget);
            fitWindowToScreen(widget);
            m_fitting.remove(widget);
        } else if (event->type() == QEvent::Resize && widget->isVisible() && qobject_cast<QMessageBox*>(widget)
                   && !m_fitting.contains(widget)) {
            // A message box sizes itself to its text in its own show event,
            // after it was placed: one that grew past the screen's edge is
            // brought back inside (it cannot be moved without a window
            // manager, and its buttons would be out of reach).
            m_fitting.insert(widget);
            keepInsideScreen(widget);
            m_fitting.remove(widget);
        }
        return false;
    }

private:
    // Whether a window not yet given a scroll area asks for more room than
    // the screen's free area has.
    static bool outgrewScreen(const QWidget* window)
    {
        if (window->property(kScreenFitWrapped).toBool())
            return false;
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return false;
        const QSize area = freeScreenArea(screen).size();
        const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint());
        return least.width() > area.width() || least.height() > area.height();
    }

    QSet<const QWidget*> m_fitting;
};


// Runs fit after each style change of the object it watches (once the
// change's own layout is done).
class RefitOnStyleChange : public QObject
{
public:
    RefitOnStyleChange(QObject* parent, std::function<void()> fit)
        : QObject(parent)
        , m_fit(std::move(fit))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange)
            QTimer::singleShot(0, this, m_fit);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_fit;
};
// A theme switch the user asked for (the theme button, the settings), one
// step per event-loop turn: frames are asked for on this thread, and telling
// every window and restyling every panel in one go held a playing show's
// output for seconds. Each step tells one top-level window of the theme, or
// restyles one of the panels the main window looks after; the frame loop's
// work runs between them. The theme itself is in from the start, so a
// window made meanwhile takes it. A newer request drops the steps left.
class ThemeSwitchSteps : public QObject
{
public:
    explicit ThemeSwitchSteps(QObject* window)
        : QObject(window)
    {
        setObjectName(QStringLiteral("themeSwitchSteps"));
    }

    // The switch in progress of window, if any.
    static ThemeSwitchSteps* of(QObject* window)
    {
        auto* steps = window->findChild<ThemeSwitchSteps*>(QStringLiteral("themeSwitchSteps"),
                                                           Qt::FindDirectChildrenOnly);
        return steps && !steps->m_done ? steps : nullptr;
    }

    void append(std::function<void()> step) { m_steps.push_back(std::move(step)); }
    // Steps a running step asks for go right after it, in their order.
    void insertNext(std::function<void()> step) { m_steps.insert(m_steps.begin() + m_inserted++, std::move(step)); }
    // True while a step of this switch runs (its restyles may be split).
    bool inStep() const { return m_inStep; }

    // Starts a switch of window to themeId in steps.
    static void switchTheme(QWidget* window, const QString& themeId);

    void start() { QMetaObject::invokeMethod(this, [this] { runNext(); }, Qt::QueuedConnection); }

    void finish()
    {
        m_done = true;
        m_steps.clear();
        setObjectName(QString());
        deleteLater();
    }

private:
    void runNext()
    {
        if (m_done)
            return;
        if (m_steps.empty()) {
            finish();
            return;
        }
        std::function<void()> step = std::move(m_steps.front());
        m_steps.pop_front();
        m_inserted = 0;
        m_inStep = true;
        step();
        m_inStep = false;
        if (!m_done)
            start();
    }

    std::deque<std::function<void()>> m_steps;
    size_t m_inserted = 0;
    bool m_inStep = false;
    bool m_done = false;
};

void ThemeSwitchSteps::switchTheme(QWidget* window, const QString& themeId)
{
    if (ThemeSwitchSteps* running = of(window))
        running->finish(); // the new switch tells every window again
    QList<QPointer<QWidget>> windows;
    if (!lumensdk::startThemeSwitch(themeId, true, &windows))
        return;
    // In the order a switch at once tells them (the main window's panels
    // right after it): where windows restyle each other's parts (the title
    // bars), the last one to do so wins.
    auto* steps = new ThemeSwitchSteps(window);
    for (const QPointer<QWidget>& target : windows) {
        steps->append([target] {
            if (target)
                lumensdk::announceTheme(target);
        });
    }
    steps->start();
}

} // namespace

MainWindow*& g_mainWindow()
{
    static MainWindow* window = nullptr;
    return window;
}

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(Options(), parent)
{
}

MainWindow::MainWindow(const Options& options, QWidget* parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_recovery(options.recoveryFolder)
{
    automationMarkLaunchTime();
    setObjectName(QStringLiteral("mainWindow"));
    g_mainWindow() = this;
    if (!topLevel()) {
        topLevel() = new TopLevel(qApp);
        topLevel()->switchLanguage(topLevel()->savedLanguage());
    }
    connect(topLevel(), &TopLevel::LanguageChange, this, [this](int) { retranslate(); });

    ensureBuiltinEffectsRegistered();
    aidialogs::installEffectDialogHooks();
    shaderlist::install();
    // A layer whose effect no installed plug-in plays is kept; the user is
    // told which one.
    setStackReadNotice([this](const QString& text) {
        if (m_stackReadNotices)
            *m_stackReadNotices << text;
        else
            report(tx("图层", "Layers"), {text});
    });
    const int accepted = ensureEffectDllsScanned();
    qInfo().noquote() << QStringLiteral("[effects] accepted %1 effect plug-in libraries").arg(accepted);

    m_autosave = new AutosaveScheduler([this] { return writeAutosave(); }, this);
    // The timer's copy never holds the window thread for the disk's sync.
    m_autosave->setLaterWriter([this](std::function<void(bool)> done) { writeAutosaveLater(std::move(done)); });

    buildMenus();
    buildFeaturePlugins();
    buildPanels();

    // The network object follows the saved bind list before the first frame.
    udpInstance()->applyBindSettings();
    udpInstance()->startSendThread();

    // The one preview benchmark runner; its texts go to the preview's
    // heads-up line, which goes away when a run ends.
    m_benchmarkRunner = new PreviewBenchmarkRunner(g_mapLayout(), g_effectsform(), g_effectSendManager(), m_preview,
        udpSendThreadInstance(), this);
    connect(m_benchmarkRunner, &PreviewBenchmarkRunner::hudUpdate, this, &MainWindow::showPreviewHud);
    connect(m_benchmarkRunner, &PreviewBenchmarkRunner::finished, this, [this] {
        if (m_hud)
            m_hud->setHudVisible(false);
    });
    previewBenchmarkHooks = previewBenchmarkHooksFor(m_benchmarkRunner);

    auto* watcher = new ScreenChangeWatcher(this);
    connect(watcher, &ScreenChangeWatcher::displayTransition, this, [] { WindowChrome::refreshAllChrome(); });

    // A stalled render pool shows up in the log instead of silently freezing
    // the output.
    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(2000);
    connect(m_watchdog, &QTimer::timeout, this, [] {
        static bool reported = false;
        const qint64 last = lastRenderFrameMSecs();
        EffectSendManager* sender = g_effectSendManager();
        const bool playing = sender && sender->runStata() != 0;
        const bool stalled = playing && last != 0 && QDateTime::currentMSecsSinceEpoch() - last > kRenderStallMs;
        if (stalled && !reported)
            qWarning().noquote() << QStringLiteral("[effects] no frame rendered for %1 ms")
                                        .arg(QDateTime::currentMSecsSinceEpoch() - last);
        reported = stalled;
    });
    m_watchdog->start();

    if (m_options.startUpdateCheck) {
        m_updateChecker = new UpdateChecker(this);
        connect(m_updateChecker, &UpdateChecker::checkFinished, this, &MainWindow::onUpdateChecked);
        QTimer::singleShot(0, m_updateChecker, [this] { m_updateChecker->check(); });
    }

    WindowChrome::Options chrome;
    chrome.menuBar = menuBar();
    chrome.useIcon = true;
    chrome.nativeResize = false;
    chrome.titleBarHeight = 50;
    WindowChrome::install(this, chrome);
    // The start size where the screen has room for it; on a smaller screen
    // the window takes the screen's free area.
    QSize start(1400, 860);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        start = start.boundedTo(freeScreenArea(screen).size());
    resize(start);
    qApp->installEventFilter(new ScreenFitter(this));
    // The theme's sheet goes on once the tree is whole: one polish of every
    // widget (set earlier, each later re-parenting would polish again).
    setStyleSheet(ThemeManager::currentStyleSheet());
    m_styledTheme = ThemeManager::currentThemeId();
    retranslate();
    // What the previous run left is taken before this run marks itself;
    // with nothing of its own on offer, a copy kept at an earlier start
    // (its question closed without an answer) is offered.
    m_recovery.restoreKeptOffer();
    m_previousRun = m_recovery.read();
    m_offerRecovery = m_recovery.shouldOfferRecovery();
    // This run marks itself, and what runs killed in the middle of a save or
    // an open left (their own temporaries and copies, by the identity they
    // noted) goes, on the writers' thread: the window is built and shown
    // meanwhile, never waiting for the disk. Every later read or write of
    // the recovery state, and every waiting save, comes after the mark.
    const ProjectRecovery recovery = m_recovery;
    const QString projectPath = m_projectPath;
    lumensdk::runAfterLaterCommits([recovery, projectPath] {
        ProjectRecovery(recovery).markRunning(projectPath);
        saveleftovers::removeLeftoversOfEndedRuns();
    });

    if (m_options.armSelfTests)
        armSelfTests();
}

MainWindow::~MainWindow()
{
    if (!m_closing)
        shutdownOnClose();
    // Tearing the panels down waits for their stacks and lets events run;
    // no timer of this window may fire into a panel already gone.
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // The marks handed to the writers' thread land while their folder is
    // still the one this window was given.
    lumensdk::waitForLaterCommits();
    setStackReadNotice({});
    lumensdk::setBusyStepNoticeSink({});
    m_startupStep.reset();
    // The host shuts the feature plug-ins down in reverse order.
    m_host.reset();
    if (effectsAudioSettings() == m_audioSettings.get())
        setEffectsAudioSettings(nullptr);
    // The inspector lets go of the stack it shows before the panel deletes
    // its stacks.
    if (Effectsform* effects = findChild<Effectsform*>()) {
        if (effectSet* inspector = effects->inspector())
            inspector->setRender(nullptr);
        effects->setInspector(nullptr);
    }
    // The panels go with this window; their accessors must not outlive them.
    if (g_effectQueueTable() && g_effectQueueTable()->window() == this)
        g_effectQueueTable() = nullptr;
    if (g_effectScheduleList() && g_effectScheduleList()->window() == this)
        g_effectScheduleList() = nullptr;
    if (g_effectsform() && g_effectsform()->window() == this)
        g_effectsform() = nullptr;
    if (g_effectSet() && g_effectSet()->window() == this)
        g_effectSet() = nullptr;
    // The music window has no parent; it goes with this window, before the
    // panels its stacks are bound to.
    setMusicWindowCreatedHook({});
    if (Music* music = g_musicWindow())
        delete music;
    if (g_mainWindow() == this)
        g_mainWindow() = nullptr;
}

void MainWindow::buildFeaturePlugins()
{
    // The pixel map window and the device manager are the widgets of their
    // feature plug-ins; each is made once per process.
    installMapLayoutWindowFactory();
    installDeviceManagerFeature();
    installDxfViewFeature();
    installMusicWindowFactory();
    installRdmFeature();
    setFeatureWidgetFactory(QStringLiteral("core.recording"), []() -> QWidget* { return new RecordPanel; });
    registerBuiltinFeaturePlugins();
    m_host = std::make_unique<PluginHost>(appContext());
    for (const FeatureRegistry::Entry& entry : featureRegistry().entries())
        m_host->registerPlugin(entry.plugin);
    QStringList problems;
    const int count = m_host->initializeRegistered(&problems);
    qInfo().noquote() << QStringLiteral("[plugins] initialized %1 feature plug-ins; problems: %2")
                             .arg(count)
                             .arg(problems.join(QLatin1Char(',')));

    auto widgetOf = [this](const char* id) -> QWidget* {
        IFeaturePlugin* plugin = featureRegistry().pluginById(QLatin1String(id));
        return plugin ? plugin->createWidget(m_host.get()) : nullptr;
    };
    deviceManagerWindow = widgetOf("core.devicemanager");
    if (auto* devices = qobject_cast<DeviceManager*>(deviceManagerWindow.data())) {
        deviceManager() = devices;
        devices->setWindowModality(Qt::NonModal);
        connect(devices, qOverload<>(&DeviceManager::closeEvent), this, &MainWindow::DeviceManageClose);
        connect(devices, &DeviceManager::deviceStateModified, this, [this] { markDirty(QStringLiteral("device")); });
    }
    // The DXF window is fetched when first opened (ensureDxfWindow): most
    // sessions never show it.
    rdmWindow = widgetOf("core.rdm");
    if (auto* rdm = qobject_cast<RDM*>(rdmWindow.data())) {
        rdm->hide();
        connect(rdm, qOverload<>(&RDM::closeEvent), this, &MainWindow::RdmClose);
    }
    auto* layout = qobject_cast<MapLayout*>(widgetOf("core.maplayout"));
    if (layout) {
        g_mapLayout() = layout;
        layout->setWindowModality(Qt::NonModal);
        connectMapLayout(layout);
    }
}

GroupControlPanel* MainWindow::ensureGroupControlPanel()
{
    if (m_groupControl || !m_tabs)
        return m_groupControl;
    // Takes the place of its page; the tab keeps its place, title and, when
    // it was the current one, stays current.
    // The panel scrolls in its page: its faders and action column are taller
    // than the page on a low screen, and as the tab widget's least height
    // they would make the whole column scroll, every other page's rows of
    // buttons then lying below the window's edge.
    auto* scroll = new QScrollArea(m_tabs);
    scroll->setObjectName(QStringLiteral("groupControlPageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* panel = new GroupControlPanel(g_mapLayout(), scroll);
    panel->setObjectName(QStringLiteral("groupControlPanel"));
    scroll->setWidget(panel);
    m_groupControl = panel;
    QWidget* page = m_groupControlPage;
    m_groupControlPage = nullptr;
    const int at = page ? m_tabs->indexOf(page) : -1;
    if (at >= 0) {
        const bool current = m_tabs->currentIndex() == at;
        m_tabs->insertTab(at, scroll, m_tabs->tabText(at));
        m_tabs->removeTab(at + 1);
        if (current)
            m_tabs->setCurrentIndex(at);
    } else {
        m_tabs->addTab(scroll, tx("分组控制", "Group Control"));
    }
    delete page;
    return panel;
}

DXF* MainWindow::ensureDxfWindow()
{
    if (!dxfWindow) {
        IFeaturePlugin* plugin = featureRegistry().pluginById(QStringLiteral("core.dxfview"));
        dxfWindow = plugin && m_host ? plugin->createWidget(m_host.get()) : nullptr;
        if (auto* dxf = qobject_cast<DXF*>(dxfWindow.data())) {
            g_dxfLayout() = dxf;
            connect(dxf, qOverload<>(&DXF::closeEvent), this, &MainWindow::DxfLayoutClose, Qt::UniqueConnection);
        }
    }
    return qobject_cast<DXF*>(dxfWindow.data());
}

void MainWindow::connectMapLayout(MapLayout* layout)
{
    connect(layout, &MapLayout::layoutModified, this, [this] { markDirty(QStringLiteral("layout")); });
    connect(layout, &MapLayout::groupControlModified, this, [this] { markDirty(QStringLiteral("group-control")); });
    connect(layout, qOverload<>(&MapLayout::closeEvent), this, &MainWindow::MapLayoutClose, Qt::UniqueConnection);
    connectPreviewToLayout(layout);
}

void MainWindow::connectPreviewToLayout(MapLayout* layout)
{
    if (!layout || !m_preview || layout->property("revudazedePreviewRelay").toBool())
        return;
    layout->setProperty("revudazedePreviewRelay", true);
    CL_ShowWindow* preview = m_preview;
    connect(layout, &MapLayout::OnOff, preview, [preview](int state) { preview->setPreviewActive(state == 1); });
}

void MainWindow::buildPreview(QWidget* column)
{
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    m_previewContainer = new QWidget(column);
    m_previewContainer->setObjectName(QStringLiteral("previewContainer"));
    auto* containerLayout = new QVBoxLayout(m_previewContainer);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    // A window holding an OpenGL widget composes every repaint through
    // OpenGL, and without OpenGL each of those fails (and logs). The preview
    // then lives in a hidden window of its own, keeping its colour model for
    // the panels, and its place says why it is empty.
    const bool openGl = lumensdk::openGlAvailable();
    QWidget* previewParent = m_previewContainer;
    if (!openGl) {
        previewParent = new QWidget(this, Qt::Window);
        previewParent->setObjectName(QStringLiteral("previewHolder"));
    }
    m_preview = new CL_ShowWindow(previewParent);
    m_preview->setObjectName(QStringLiteral("previewWindow"));
    m_preview->setMinimumSize(100, 320);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (openGl) {
        containerLayout->addWidget(m_preview);
    } else {
        m_previewNotice = new QLabel(m_previewContainer);
        m_previewNotice->setObjectName(QStringLiteral("previewGlNotice"));
        m_previewNotice->setAlignment(Qt::AlignCenter);
        m_previewNotice->setWordWrap(true);
        m_previewNotice->setMinimumSize(100, 320);
        m_previewNotice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        containerLayout->addWidget(m_previewNotice);
    }
    m_hud = new PreviewHudOverlay(m_previewContainer);
    m_hud->raise();
    columnLayout->addWidget(m_previewContainer, 1);
    m_controlStrip = new PreviewControlStrip(column);
    columnLayout->addWidget(m_controlStrip);

    // The program's audio engine keeps the panel's saved audio settings. No
    // capture device opens here: the microphone opens on first use.
    AudioEngine* engine = AudioEngine::instance();
    m_audioSettings = std::make_unique<EngineAudioSettings>(engine);
    setEffectsAudioSettings(m_audioSettings.get());
    connect(engine, &AudioEngine::stateChanged, this, &MainWindow::pushAudioStateToStrip);
    pushAudioStateToStrip();

    auto dirty = [this](const char* key) {
        if (!m_loading)
            markDirty(QString::fromLatin1(key));
    };
    connect(m_controlStrip, &PreviewControlStrip::globalBrightnessChanged, this, [this, dirty](int value) {
        if (Effectsform* panel = g_effectsform())
            panel->setGlobalBrightness(value);
        else
            setGlobalOutputBrightness(value);
        dirty("preview_global_output_brightness");
    });
    connect(m_controlStrip, &PreviewControlStrip::audioOutputVolumeChanged, this, [dirty](int value) {
        AudioEngine::instance()->setOutputVolume(value);
        dirty("preview_audio_output_volume");
    });
    connect(m_controlStrip, &PreviewControlStrip::audioOutputMuteToggled, this, [dirty](bool muted) {
        AudioEngine::instance()->setOutputMuted(muted);
        dirty("preview_audio_output_mute");
    });
    connect(m_controlStrip, &PreviewControlStrip::audioInputGainChanged, this, [dirty](int value) {
        AudioEngine::instance()->ensureInputActive();
        AudioEngine::instance()->setInputGain(value);
        dirty("preview_audio_input_gain");
    });
    connect(m_controlStrip, &PreviewControlStrip::audioInputMuteToggled, this, [dirty](bool muted) {
        AudioEngine::instance()->ensureInputActive();
        AudioEngine::instance()->setInputMuted(muted);
        dirty("preview_audio_input_mute");
    });
    connect(m_controlStrip, &PreviewControlStrip::agcToggled, this, [dirty](bool enabled) {
        AudioEngine::instance()->ensureInputActive();
        AudioEngine::instance()->setAgcEnabled(enabled);
        dirty("preview_audio_input_agc");
    });
}

void MainWindow::pushAudioStateToStrip()
{
    if (!m_controlStrip)
        return;
    AudioEngine* engine = AudioEngine::instance();
    m_controlStrip->setAudioOutputVolume(engine->outputVolume());
    m_controlStrip->setAudioOutputMuted(engine->outputMuted());
    m_controlStrip->setAudioInputGain(engine->inputGain());
    m_controlStrip->setAudioInputMuted(engine->inputMuted());
    m_controlStrip->setAgcEnabled(engine->agcEnabled());
    m_controlStrip->enableAudioOutputControls();
    m_controlStrip->enableAudioInputControls();
}

PreviewControlStrip* MainWindow::previewControlStrip() const
{
    return m_controlStrip;
}

CurrentEffectBrightnessStrip* MainWindow::currentEffectBrightnessStrip() const
{
    return m_masterStrip;
}

void MainWindow::refreshPreviewStrips()
{
    if (m_controlStrip) {
        m_controlStrip->enableAudioOutputControls();
        m_controlStrip->enableAudioInputControls();
        if (!m_controlStrip->isBlackout() && globalOutputBrightness() != m_controlStrip->globalBrightness())
            m_controlStrip->setGlobalBrightness(globalOutputBrightness());
        float level = 0.0f;
        qint64 age = 0;
        const bool published = audioFeatureStore()->readSnapshot(nullptr, 0, nullptr, &level, nullptr, nullptr, 0,
                                                                 nullptr, nullptr, nullptr, &age);
        const int mode = AudioEngine::instance()->sourceMode();
        const bool live = mode == AudioEngine::SourceMicrophone || mode == AudioEngine::SourceLoopback;
        m_controlStrip->setInputLevel(published && live && age < 500 ? level : 0.0f);
    }
    if (m_masterStrip) {
        m_masterStrip->enableControls();
        if (IEffect* effect = masterStripTarget())
            m_masterStrip->setBrightness(effect->outputBrightness());
    }
}

IEffect* MainWindow::masterStripTarget() const
{
    if (m_masterStrip && m_masterStrip->popup()->isVisible())
        return m_masterTargetAlive ? m_masterTarget : nullptr;
    MapRender* stack = activeMapRender.load();
    return stack ? stack->currentEffect() : nullptr;
}

void MainWindow::showPreviewHud(const QString& left, const QString& centre, const QString& right)
{
    if (!m_hud)
        return;
    m_hud->setHudTexts(left, centre, right);
    if (left.isEmpty() && centre.isEmpty() && right.isEmpty()) {
        m_hud->setHudVisible(false);
        return;
    }
    if (m_previewContainer)
        m_hud->setGeometry(0, 0, m_previewContainer->width(), m_hud->height());
    m_hud->setHudVisible(true);
}

void MainWindow::buildMenus()
{
    QMenuBar* bar = menuBar();
    m_fileMenu = bar->addMenu(QString());
    m_fileMenu->setObjectName(QStringLiteral("menu_File"));
    m_openAction = m_fileMenu->addAction(QString(), this, &MainWindow::on_action_Open_triggered);
    m_openAction->setObjectName(QStringLiteral("action_Open"));
    m_openAction->setShortcut(QKeySequence::Open);
    m_saveAction = m_fileMenu->addAction(QString(), this, &MainWindow::on_action_Save_triggered);
    m_saveAction->setObjectName(QStringLiteral("action_Save"));
    m_saveAction->setShortcut(QKeySequence::Save);
    m_saveAsAction = m_fileMenu->addAction(QString(), this, &MainWindow::on_action_SaveAs_triggered);
    m_saveAsAction->setObjectName(QStringLiteral("action_SaveAs"));
    // Not every platform's key scheme binds Save As: the usual keys here.
    m_saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_fileMenu->addSeparator();
    m_exitAction = m_fileMenu->addAction(QString(), this, &QWidget::close);
    m_exitAction->setObjectName(QStringLiteral("action_Exit"));

    m_windowMenu = bar->addMenu(QString());
    m_mapLayoutAction = m_windowMenu->addAction(QString(), this, &MainWindow::on_action_MapLayout_triggered);
    m_mapLayoutAction->setObjectName(QStringLiteral("action_MapLayout"));
    m_deviceManagerAction = m_windowMenu->addAction(QString(), this, &MainWindow::on_action_DeviceManager_triggered);
    m_deviceManagerAction->setObjectName(QStringLiteral("action_DeviceManager"));
    m_dmxViewerAction = m_windowMenu->addAction(QString(), this, &MainWindow::on_action_DmxViewer_triggered);
    m_dmxViewerAction->setObjectName(QStringLiteral("action_DmxViewer"));
    m_previewBenchmarkAction = m_windowMenu->addAction(QString(), this, &MainWindow::on_action_PreviewBenchmark_triggered);
    m_previewBenchmarkAction->setObjectName(QStringLiteral("action_PreviewBenchmark"));
    // Actions the self-tests look up by name; their features are not offered
    // in this build's menus.
    for (const char* name : {"action_DxfLayout", "action_MusicEffects", "action_UserManual"}) {
        QAction* hidden = m_windowMenu->addAction(QString::fromLatin1(name));
        hidden->setObjectName(QString::fromLatin1(name));
        hidden->setVisible(false);
        if (qstrcmp(name, "action_DxfLayout") == 0)
            connect(hidden, &QAction::triggered, this, &MainWindow::on_action_DxfLayout_triggered);
        else if (qstrcmp(name, "action_MusicEffects") == 0)
            connect(hidden, &QAction::triggered, this, &MainWindow::on_action_MusicEffects_triggered);
    }

    m_controllerMenu = bar->addMenu(QString());
    m_controllerMenu->setObjectName(QStringLiteral("menu_Controller"));
    m_configControlAction = m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_ConfigControl_triggered);
    m_configControlAction->setObjectName(QStringLiteral("action_ConfigControl"));
    m_controllerUpgradeAction =
        m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_ControllerUpgrade_triggered);
    m_controllerUpgradeAction->setObjectName(QStringLiteral("action_ControllerUpgrade"));
    m_controllerFileManagerAction =
        m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_ControllerFileManager_triggered);
    m_controllerFileManagerAction->setObjectName(QStringLiteral("action_ControllerFileManager"));
    m_controllerRecordAction =
        m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_ControllerRecord_triggered);
    m_controllerRecordAction->setObjectName(QStringLiteral("action_ControllerRecord"));
    m_rgbUploadAction = m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_RgbUploadToSd_triggered);
    m_rgbUploadAction->setObjectName(QStringLiteral("action_RgbUploadToSd"));
    m_effectRecordingAction =
        m_controllerMenu->addAction(QString(), this, &MainWindow::on_action_UdpRecordingBatch_triggered);
    m_effectRecordingAction->setObjectName(QStringLiteral("action_UdpRecordingBatch"));

    m_settingsMenu = bar->addMenu(QString());
    m_networkAction = m_settingsMenu->addAction(QString(), this, &MainWindow::on_action_NetworkConfig_triggered);
    m_networkAction->setObjectName(QStringLiteral("action_NetworkConfig"));
    m_appSettingsAction = m_settingsMenu->addAction(QString(), this, &MainWindow::on_action_AppSettings_triggered);
    m_appSettingsAction->setObjectName(QStringLiteral("action_AppSettings"));
    m_languageMenu = m_settingsMenu->addMenu(QString());
    m_chineseAction = m_languageMenu->addAction(QStringLiteral("中文"), this, &MainWindow::LanguageChinese);
    m_chineseAction->setObjectName(QStringLiteral("action_Chinese"));
    m_englishAction = m_languageMenu->addAction(QStringLiteral("English"), this, &MainWindow::LanguageEnglish);
    m_englishAction->setObjectName(QStringLiteral("action_English"));

    m_helpMenu = bar->addMenu(QString());
    m_versionsAction = m_helpMenu->addAction(QString(), this, &MainWindow::on_action_versions_triggered);
    m_versionsAction->setObjectName(QStringLiteral("action_versions"));
}

void MainWindow::buildPanels()
{
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("appRoot"));
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(6, 6, 6, 6);
    rootLayout->setSpacing(6);

    auto* toolRow = new QHBoxLayout();
    m_mapLayoutButton = new QToolButton(root);
    m_mapLayoutButton->setObjectName(QStringLiteral("toolButton_MapLayout"));
    m_mapLayoutButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_mapLayoutButton, &QToolButton::clicked, this, &MainWindow::on_action_MapLayout_triggered);
    toolRow->addWidget(m_mapLayoutButton);
    auto* deviceButton = new QToolButton(root);
    deviceButton->setObjectName(QStringLiteral("toolButton_DeviceManager"));
    deviceButton->setDefaultAction(m_deviceManagerAction);
    toolRow->addWidget(deviceButton);
    m_dxfLayoutButton = new QToolButton(root);
    m_dxfLayoutButton->setObjectName(QStringLiteral("toolButton_DxfLayout"));
    m_dxfLayoutButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_dxfLayoutButton->setCheckable(true);
    connect(m_dxfLayoutButton, &QToolButton::clicked, this, &MainWindow::on_action_DxfLayout_triggered);
    toolRow->addWidget(m_dxfLayoutButton);
    // The music tile: the timeline's animation, its spectrum while music plays.
    m_musicLabel = new CustomLabelMusic(root);
    m_musicLabel->setObjectName(QStringLiteral("musicLabel"));
    m_musicLabel->setMinimumWidth(260);
    m_musicLabel->setMaximumWidth(16777215);
    m_musicLabel->setMaximumHeight(40);
    m_musicLabel->setScaledContents(true);
    toolRow->addWidget(m_musicLabel);
    toolRow->addStretch(1);
    m_statusLabel = new QLabel(root);
    m_statusLabel->setObjectName(QStringLiteral("statusNotice"));
    toolRow->addWidget(m_statusLabel);
    // Why a command waits or was refused while an open or another long step
    // runs; it goes again after a few seconds.
    m_busyNotice = new QLabel(root);
    m_busyNotice->setObjectName(QStringLiteral("busyStepNotice"));
    m_busyNotice->setWordWrap(true);
    m_busyNotice->hide();
    toolRow->addWidget(m_busyNotice);
    m_busyNoticeTimer = new QTimer(this);
    m_busyNoticeTimer->setSingleShot(true);
    m_busyNoticeTimer->setInterval(6000);
    connect(m_busyNoticeTimer, &QTimer::timeout, m_busyNotice, &QWidget::hide);
    lumensdk::setBusyStepNoticeSink([this](const QString& text) { showBusyNotice(text); });
    m_themeButton = new QToolButton(root);
    m_themeButton->setObjectName(QStringLiteral("themeToggleButton"));
    connect(m_themeButton, &QToolButton::clicked, this, [this] {
        // Steps through the themes in their listed order.
        const QStringList ids = ThemeManager::themeIds();
        const int at = ids.indexOf(ThemeManager::currentThemeId());
        requestTheme(ids.value((at + 1) % qMax(1, ids.size())));
    });
    toolRow->addWidget(m_themeButton);
    // A theme chosen while a project is read restyles it once it is open
    // (applyPendingUiRequests waits): the click is taken, not refused.
    lumensdk::letInputPassDuringBusyStep(m_themeButton);
    rootLayout->addLayout(toolRow);

    // Effects panel | preview over the queue and schedule | layer inspector.
    auto* columns = new QSplitter(Qt::Horizontal, root);
    columns->setObjectName(QStringLiteral("mainColumns"));
    auto* effects = new Effectsform(columns);
    g_effectsform() = effects;
    columns->addWidget(effects);

    auto* splitter = new QSplitter(Qt::Vertical, columns);
    splitter->setObjectName(QStringLiteral("workspacePanel"));
    auto* previewColumn = new QWidget(splitter);
    previewColumn->setObjectName(QStringLiteral("previewColumn"));
    buildPreview(previewColumn);
    splitter->addWidget(previewColumn);

    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("queuePanel"));
    auto* queue = new CTabWidget(m_tabs);
    queue->setObjectName(QStringLiteral("CTable"));
    // On a low window the grid scrolls inside its page (the preview keeps
    // its height): its header and one row of cells stay in sight.
    queue->setMinimumHeight(queue->horizontalHeader()->maximumHeight() + queue->verticalHeader()->defaultSectionSize()
                            + 2 * queue->frameWidth());
    g_effectQueueTable() = queue;
    connect(queue, &CTabWidget::tableChanged, this, [this] { markDirty(QStringLiteral("effect-queue")); });
    m_tabs->addTab(queue, QString());
    // The schedule page scrolls on its own: its table and rows of buttons
    // never widen the column (which would push the strip under the preview
    // past the column's edge), and every button stays reachable.
    auto* scheduleScroll = new QScrollArea(m_tabs);
    scheduleScroll->setObjectName(QStringLiteral("schedulePanelScroll"));
    scheduleScroll->setWidgetResizable(true);
    scheduleScroll->setFrameShape(QFrame::NoFrame);
    auto* schedule = new EffectScheduleListWidget(scheduleScroll);
    g_effectScheduleList() = schedule;
    schedule->setQueueTable(queue);
    connect(schedule, &EffectScheduleListWidget::scheduleChanged, this,
            [this] { markDirty(QStringLiteral("effect-schedule-list")); });
    scheduleScroll->setWidget(schedule);
    m_tabs->addTab(scheduleScroll, QString());
    // The group control panel follows the layout; it binds again whenever
    // its tab is shown, as the layout may have been replaced. Its page is
    // built when the tab is first shown (ensureGroupControlPanel).
    m_groupControlPage = new QWidget(m_tabs);
    m_groupControlPage->setObjectName(QStringLiteral("groupControlPage"));
    m_tabs->addTab(m_groupControlPage, QString());
    // The recording: its panel is a page here, and the compose step and the
    // schedule's record switch feed its document.
    // Its page scrolls, so the recording's controls never set the height of
    // the whole column.
    auto* recordScroll = new QScrollArea(m_tabs);
    recordScroll->setObjectName(QStringLiteral("recordPanelScroll"));
    recordScroll->setWidgetResizable(true);
    recordScroll->setFrameShape(QFrame::NoFrame);
    m_recordPanel = new RecordPanel(recordScroll);
    m_recordPanel->setObjectName(QStringLiteral("recordPanel"));
    recordScroll->setWidget(m_recordPanel);
    m_tabs->addTab(recordScroll, QString());
    RecordingManager::installProducers();
    // The schedule's record switch asks before it replaces a take kept
    // nowhere, ends only its own take, and follows a take ended elsewhere.
    new ScheduleRecorder(schedule->model(),
        [schedule](const QString& title, const QString& text) { return schedule->askYesNo(title, text); }, schedule);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_groupControlPage && m_tabs->widget(index) == m_groupControlPage)
            ensureGroupControlPanel();
        else if (m_groupControl && m_tabs->widget(index) && m_tabs->widget(index)->isAncestorOf(m_groupControl))
            m_groupControl->setMapLayout(g_mapLayout());
    });
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    // Preview and queue together are taller than a small screen; the column
    // then scrolls instead of the window growing past the screen.
    auto* workspaceScroll = new QScrollArea(columns);
    workspaceScroll->setObjectName(QStringLiteral("workspaceScroll"));
    workspaceScroll->setWidgetResizable(true);
    workspaceScroll->setFrameShape(QFrame::NoFrame);
    // Its pages keep their width to themselves (they scroll); should the
    // content still grow wider, a bar shows rather than a cut.
    workspaceScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    workspaceScroll->setWidget(splitter);
    workspaceScroll->setMinimumWidth(splitter->minimumSizeHint().width());
    // The wheel over an unfocused control scrolls the column (and every
    // other window's scrolled area) instead of changing the control.
    lumensdk::installWheelGuard();
    columns->addWidget(workspaceScroll);
    // The preview keeps its height where the window has room; on a low
    // window the fader strip and the pages yield first. The split the user
    // chooses comes back at the next start.
    WorkspaceColumnFit::Parts fitParts;
    fitParts.column = workspaceScroll;
    fitParts.splitter = splitter;
    fitParts.preview = {m_preview};
    if (m_previewNotice)
        fitParts.preview << m_previewNotice;
    fitParts.strip = m_controlStrip;
    fitParts.pages = m_tabs;
    fitParts.wholePages = {scheduleScroll};
    fitParts.settingsKey = QStringLiteral("MainWindow/workspacePagesHeight");
    new WorkspaceColumnFit(fitParts, this);

    auto* inspector = new effectSet(columns);
    g_effectSet() = inspector;
    columns->addWidget(inspector);
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 1);
    columns->setStretchFactor(2, 0);
    effects->setMinimumWidth(280);
    inspector->setMinimumWidth(500);
    columns->setSizes({290, 600, 520});

    effects->setInspector(inspector);
    effects->setQueueTable(queue);
    effects->setMapLayout(g_mapLayout());
    connect(effects, &Effectsform::globalBrightnessChanged, this,
            [this] { markDirty(QStringLiteral("preview_global_output_brightness")); });
    connect(effects, &Effectsform::stackEdited, this, &MainWindow::markDirty);
    // The one DMX viewer; a window of its own that lives with this one.
    auto* viewer = new DmxViewInformation(this);
    viewer->setWindowFlag(Qt::Window);
    dmxViewInformation() = viewer;

    effects->setCL_SW(m_preview);
    m_masterStrip = new CurrentEffectBrightnessStrip(inspector);
    inspector->insertBrightnessStrip(m_masterStrip);
    connect(m_masterStrip->masterButton(), &QToolButton::toggled, this, [this] {
        MapRender* stack = activeMapRender.load();
        m_masterTarget = stack ? stack->currentEffect() : nullptr;
        m_masterTargetAlive = m_masterTarget ? m_masterTarget->lifetimeGuard() : nullptr;
    });
    connect(m_masterStrip, &CurrentEffectBrightnessStrip::brightnessChanged, this, [this](int value) {
        if (IEffect* effect = masterStripTarget())
            effect->setOutputBrightness(qBound(0, value, 255));
        if (!m_loading)
            markDirty(QStringLiteral("current_effect_output_brightness"));
    });
    if (MapLayout* layout = g_mapLayout())
        connectPreviewToLayout(layout);
    m_stripTimer = new QTimer(this);
    m_stripTimer->setInterval(100);
    connect(m_stripTimer, &QTimer::timeout, this, &MainWindow::refreshPreviewStrips);
    m_stripTimer->start();
    rootLayout->addWidget(columns, 1);
    setCentralWidget(root);
    buildMusic();
}

void MainWindow::buildMusic()
{
    connect(m_musicLabel, &CustomLabelMusic::clicked, this, &MainWindow::on_action_MusicEffects_triggered);
    m_musicLabel->movie->start();
    // The timeline window is made when it is first opened or a project
    // brings a timeline; whoever makes it, the tile is connected then.
    setMusicWindowCreatedHook([this](Music* music) { wireMusicWindow(music); });
    if (Music* music = g_musicWindow())
        wireMusicWindow(music);
}

void MainWindow::wireMusicWindow(Music* music)
{
    if (!music || musicWindow == music)
        return;
    musicWindow = music; // the device effects run's stress mode plays it
    music->musicLabel = m_musicLabel;
    connect(music, &Music::updateFrequencySpectrum, this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
    if (VqzCustomPlot* plot = currentMusicPlot())
        connect(plot, &VqzCustomPlot::Refresh, m_musicLabel, qOverload<>(&QWidget::update));
    connect(music, &Music::musicModified, this, [this] { markDirty(QStringLiteral("music")); });
    music->ResetTrackTabs();
    music->ApplyThemeStyles();
}

void MainWindow::retranslate()
{
    m_fileMenu->setTitle(tx("文件", "File"));
    m_openAction->setText(tx("打开工程...", "Open Project..."));
    m_saveAction->setText(tx("保存工程", "Save Project"));
    m_saveAsAction->setText(tx("工程另存为...", "Save Project As..."));
    m_exitAction->setText(tx("退出", "Exit"));
    m_windowMenu->setTitle(tx("窗口", "Window"));
    m_mapLayoutAction->setText(tx("地图布局", "Map Layout"));
    m_deviceManagerAction->setText(tx("设备管理", "Device Manager"));
    m_dmxViewerAction->setText(tx("DMX 数据查看", "DMX Viewer"));
    m_previewBenchmarkAction->setText(tx("预览基准测试", "Preview Benchmark"));
    m_networkAction->setText(tx("网络配置", "Network Configuration"));
    m_appSettingsAction->setText(tx("应用设置", "Application Settings"));
    m_settingsMenu->setTitle(tx("设置", "Settings"));
    m_controllerMenu->setTitle(tx("控制器", "Controllers"));
    m_configControlAction->setText(tx("控制器配置", "Controller Settings"));
    m_controllerUpgradeAction->setText(tx("控制器升级", "Controller Update"));
    m_controllerFileManagerAction->setText(tx("控制器文件管理器", "Controller File Manager"));
    m_controllerRecordAction->setText(tx("控制器录制", "Controller Recording"));
    m_rgbUploadAction->setText(tx("上传 RGB 到控制器SD", "Upload RGB to Controller SD"));
    m_effectRecordingAction->setText(tx("效果录制", "Effect Recording"));
    m_languageMenu->setTitle(tx("语言", "Language"));
    m_helpMenu->setTitle(tx("帮助", "Help"));
    m_versionsAction->setText(tx("关于", "About"));
    m_mapLayoutButton->setText(tx("地图布局", "Map Layout"));
    m_dxfLayoutButton->setText(tx("DXF布局", "DXF Layout"));
    m_themeButton->setText(tx("主题", "Theme"));
    m_themeButton->setToolTip(tx("切换主题", "Switch theme"));
    if (m_previewNotice)
        m_previewNotice->setText(tx("没有 OpenGL，无法显示三维预览；特效和输出照常运行。",
                                    "Without OpenGL the 3-D preview cannot be shown; effects and output run as usual."));
    if (m_tabs) {
        m_tabs->setTabText(0, tx("特效队列", "Effect Queue"));
        m_tabs->setTabText(1, tx("定时播放", "Schedule"));
        m_tabs->setTabText(2, tx("分组控制", "Group Control"));
        m_tabs->setTabText(3, tx("录制", "Recording"));
    }
    if (m_recordPanel)
        m_recordPanel->retranslateUi();
    if (g_effectScheduleList())
        g_effectScheduleList()->retranslateUi();
    if (m_groupControl)
        m_groupControl->retranslateTexts();
    showUpdateNotice();
    updateTitle();
}

void MainWindow::updateTitle()
{
    // While an open reads, the title names what is coming, not the project
    // being cleared away.
    if (!m_openingPath.isEmpty()) {
        setWindowTitle(QStringLiteral("Revudazede - %1")
                           .arg(tx("正在打开 %1……", "Opening %1...").arg(QFileInfo(m_openingPath).fileName())));
        WindowChrome::updateTitle(this);
        return;
    }
    const QString name = m_projectPath.isEmpty() ? tx("未命名", "Untitled") : QFileInfo(m_projectPath).fileName();
    setWindowTitle(QStringLiteral("Revudazede - %1%2").arg(name, isDirty() ? QStringLiteral(" *") : QString()));
    WindowChrome::updateTitle(this);
}

// --- language and theme ---

void MainWindow::switchLanguage(int language)
{
    topLevel()->switchLanguage(language);
    // LanguageChange re-translates this window; the held windows follow
    // their own LanguageChange connections.
}

void MainWindow::LanguageChinese()
{
    switchLanguage(1);
}

void MainWindow::LanguageEnglish()
{
    switchLanguage(2);
}

void MainWindow::requestLanguage(int language)
{
    m_pendingLanguage = language;
    if (!m_uiRequestScheduled) {
        m_uiRequestScheduled = true;
        QTimer::singleShot(0, this, &MainWindow::applyPendingUiRequests);
    }
}

void MainWindow::requestTheme(const QString& themeId)
{
    m_pendingTheme = themeId;
    if (!m_uiRequestScheduled) {
        m_uiRequestScheduled = true;
        QTimer::singleShot(0, this, &MainWindow::applyPendingUiRequests);
    }
}

void MainWindow::applyPendingUiRequests()
{
    // A theme or language asked for while a project is read restyles the
    // panels of the project once it is open, not the half-read ones.
    if (lumensdk::busyStepRunning()) {
        lumensdk::afterBusyStep(this, [this] { applyPendingUiRequests(); });
        return;
    }
    const int language = m_pendingLanguage;
    const QString theme = m_pendingTheme;
    m_pendingLanguage = 0;
    m_pendingTheme.clear();
    m_uiRequestScheduled = false;
    ThemeManager::beginUiTransition();
    if ((language == 1 || language == 2) && language != topLevel()->language) {
        switchLanguage(language);
        if (appSettingsDialog && appSettingsDialog->isVisible()) {
            QEvent change(QEvent::LanguageChange);
            QCoreApplication::sendEvent(appSettingsDialog, &change);
        }
    }
    ThemeManager::endUiTransition();
    if (!theme.isEmpty() && theme != ThemeManager::currentThemeId())
        ThemeSwitchSteps::switchTheme(this, theme);
}

void MainWindow::applyTheme(const QString& themeId)
{
    if (!ThemeManager::applyTheme(themeId, true))
        return;
    restyleForTheme();
}

void MainWindow::restyleForTheme()
{
    // Once per theme, whichever way it came (the theme button, the settings,
    // the theme manager's announcement): a panel styled for the theme before
    // would show its texts in the new theme's colours on the old background.
    const QString theme = ThemeManager::currentThemeId();
    if (theme == m_styledTheme)
        return;
    m_styledTheme = theme;
    // Each panel by itself; inside a step of a switch in steps each is a
    // step of its own, at once otherwise.
    ThemeSwitchSteps* steps = ThemeSwitchSteps::of(this);
    if (steps && !steps->inStep())
        steps = nullptr;
    const QPointer<MainWindow> self(this);
    auto restyle = [steps, self](std::function<void()> step) {
        if (!steps) {
            step();
            return;
        }
        steps->insertNext([self, step = std::move(step)] {
            if (self)
                step();
        });
    };
    restyle([] {
        if (g_effectScheduleList())
            g_effectScheduleList()->applyThemeStyle();
    });
    // The layer panels one by one: each is a whole plug-in form.
    if (!steps) {
        if (g_effectSet())
            g_effectSet()->applyThemeStyles();
    } else {
        restyle([] {
            if (g_effectSet())
                g_effectSet()->applyOwnThemeStyle();
        });
        const int layers = g_effectSet() && g_effectSet()->render() ? g_effectSet()->render()->layerCount() : 0;
        for (int i = 0; i < layers; ++i) {
            restyle([i] {
                if (g_effectSet())
                    g_effectSet()->applyLayerThemeStyle(i);
            });
        }
    }
    restyle([this] {
        if (m_hud)
            m_hud->applyTheme();
    });
    restyle([this] {
        if (m_benchmarkDialog)
            m_benchmarkDialog->applyTheme();
    });
    restyle([this] {
        if (m_aboutDialog)
            m_aboutDialog->applyTheme();
    });
    restyle([] {
        if (deviceManager())
            deviceManager()->applyThemeStyle();
    });
    restyle([] {
        if (g_dxfLayout())
            g_dxfLayout()->applyTheme();
    });
    restyle([] {
        if (dmxViewInformation())
            dmxViewInformation()->applyThemeStyle();
    });
    restyle([this] {
        if (appSettingsDialog)
            appSettingsDialog->applyThemeStyle();
    });
    restyle([this] {
        if (m_recordPanel)
            m_recordPanel->applyTheme();
    });
    restyle([this] {
        if (m_groupControl)
            m_groupControl->refreshThemeStyle();
    });
    restyle([this] {
        if (m_controllerFileManager)
            m_controllerFileManager->applyTheme();
    });
    restyle([this] {
        if (m_controllerRecord)
            m_controllerRecord->applyTheme();
    });
    restyle([this] {
        if (m_rgbUpload)
            m_rgbUpload->applyTheme();
    });
    restyle([this] {
        if (m_effectRecording)
            m_effectRecording->applyTheme();
    });
    restyle([] {
        if (Music* music = g_musicWindow())
            music->ApplyThemeStyles();
    });
    restyle([this] {
        if (auto* rdm = qobject_cast<RDM*>(rdmWindow.data()))
            rdm->ApplyTheme();
    });
    restyle([this] {
        if (m_rdmUpgrade)
            m_rdmUpgrade->applyTheme();
    });
    restyle([] { WindowChrome::refreshAllChrome(); });
}

// --- windows ---

PreviewBenchmarkDialog* MainWindow::previewBenchmarkDialog() const
{
    return m_benchmarkDialog.data();
}

void MainWindow::on_action_PreviewBenchmark_triggered()
{
    if (!m_benchmarkRunner)
        return;
    // The guarded pointer clears itself. No destroyed() handler here: the
    // dialog is a child, so it goes inside this window's ~QWidget, after the
    // members died; writing to the dead pointer then would release its guard
    // a second time and leave other guards of the dialog on freed memory.
    if (!m_benchmarkDialog)
        m_benchmarkDialog = new PreviewBenchmarkDialog(m_benchmarkRunner, this);
    WindowChrome::prepareTopLevel(m_benchmarkDialog, false);
    m_benchmarkDialog->applyTheme();
    m_benchmarkDialog->show();
    m_benchmarkDialog->raise();
    m_benchmarkDialog->activateWindow();
}

void MainWindow::on_action_MapLayout_triggered()
{
    MapLayout* layout = g_mapLayout();
    if (!layout)
        return;
    WindowChrome::prepareTopLevel(layout, false);
    layout->show();
    WindowChrome::activateForeground(layout);
}

void MainWindow::on_actionee_Map_triggered()
{
    if (MapLayout* layout = g_mapLayout()) {
        layout->show();
        WindowChrome::activateForeground(layout);
    }
}

void MainWindow::DxfLayoutClose()
{
    if (m_dxfLayoutButton)
        m_dxfLayoutButton->setChecked(false);
}

void MainWindow::on_action_MusicEffects_triggered()
{
    Music* music = ensureMusicWindow();
    if (!music)
        return;
    music->ApplyThemeStyles();
    WindowChrome::prepareTopLevel(music, false);
    music->show();
    WindowChrome::activateForeground(music);
}

void MainWindow::on_action_DxfLayout_triggered()
{
    ensureDxfWindow();
    if (m_dxfLayoutButton)
        m_dxfLayoutButton->setChecked(dxfWindow != nullptr);
    if (dxfWindow) {
        if (g_dxfLayout())
            g_dxfLayout()->applyTheme();
        WindowChrome::prepareTopLevel(dxfWindow, false);
        dxfWindow->show();
        WindowChrome::activateForeground(dxfWindow);
    }
}

void MainWindow::on_action_DeviceManager_triggered()
{
    if (!deviceManagerWindow)
        return;
    WindowChrome::prepareTopLevel(deviceManagerWindow, false);
    deviceManagerWindow->show();
    WindowChrome::activateForeground(deviceManagerWindow);
}

void MainWindow::on_action_DmxViewer_triggered()
{
    // Opening always starts refreshing at the current rate, from a cleared
    // table, also after the window was closed.
    if (DmxViewInformation* viewer = dmxViewInformation())
        viewer->openFromMenu();
}

void MainWindow::on_action_NetworkConfig_triggered()
{
    if (!networkConfigDialog) {
        networkConfigDialog = new NetworkConfigDialog(this);
        connect(networkConfigDialog, &NetworkConfigDialog::bindSettingsChanged, this,
                [] { udpInstance()->applyBindSettings(); });
    }
    WindowChrome::prepareTopLevel(networkConfigDialog, false);
    networkConfigDialog->setModal(false);
    networkConfigDialog->show();
    networkConfigDialog->raise();
    networkConfigDialog->activateWindow();
}

ControllerFileManagerDialog* MainWindow::controllerFileManagerDialog() const
{
    return m_controllerFileManager;
}

ControllerRecordDialog* MainWindow::controllerRecordDialog() const
{
    return m_controllerRecord;
}

RgbSdUploadDialog* MainWindow::rgbUploadDialog() const
{
    return m_rgbUpload;
}

void MainWindow::on_action_ControllerFileManager_triggered()
{
    if (!m_controllerFileManager) {
        m_controllerFileManager = new ControllerFileManagerDialog(this);
        m_controllerFileManager->setWindowModality(Qt::NonModal);
    }
    m_controllerFileManager->applyTheme();
    WindowChrome::prepareTopLevel(m_controllerFileManager, false);
    m_controllerFileManager->show();
    m_controllerFileManager->raise();
    m_controllerFileManager->activateWindow();
}

void MainWindow::on_action_ControllerRecord_triggered()
{
    if (!m_controllerRecord) {
        m_controllerRecord = new ControllerRecordDialog(this);
        m_controllerRecord->setWindowModality(Qt::NonModal);
    }
    m_controllerRecord->applyTheme();
    WindowChrome::prepareTopLevel(m_controllerRecord, false);
    m_controllerRecord->show();
    m_controllerRecord->raise();
    m_controllerRecord->activateWindow();
}

void MainWindow::on_action_RgbUploadToSd_triggered()
{
    if (!m_rgbUpload) {
        m_rgbUpload = new RgbSdUploadDialog(this);
        m_rgbUpload->setWindowModality(Qt::NonModal);
    }
    m_rgbUpload->applyTheme();
    WindowChrome::prepareTopLevel(m_rgbUpload, false);
    m_rgbUpload->show();
    m_rgbUpload->raise();
    m_rgbUpload->activateWindow();
}

UdpRecordingBatchDialog* MainWindow::effectRecordingDialog() const
{
    return m_effectRecording;
}

void MainWindow::on_action_UdpRecordingBatch_triggered()
{
    if (!m_effectRecording) {
        m_effectRecording = new UdpRecordingBatchDialog(this);
        m_effectRecording->setWindowModality(Qt::NonModal);
    }
    m_effectRecording->applyTheme();
    WindowChrome::prepareTopLevel(m_effectRecording, false);
    m_effectRecording->show();
    m_effectRecording->raise();
    m_effectRecording->activateWindow();
}

void MainWindow::on_action_AppSettings_triggered()
{
    if (!appSettingsDialog) {
        appSettingsDialog = new AppSettingsDialog(this);
        connect(appSettingsDialog, &AppSettingsDialog::languageRequested, this, &MainWindow::requestLanguage);
        connect(appSettingsDialog, &AppSettingsDialog::themeRequested, this, &MainWindow::requestTheme);
    }
    WindowChrome::prepareTopLevel(appSettingsDialog, false);
    appSettingsDialog->applyThemeStyle();
    appSettingsDialog->setModal(false);
    appSettingsDialog->show();
    appSettingsDialog->raise();
    appSettingsDialog->activateWindow();
}

void MainWindow::on_action_versions_triggered()
{
    if (!m_aboutDialog)
        m_aboutDialog = new AboutDialog(this);
    m_aboutDialog->applyTheme();
    WindowChrome::prepareTopLevel(m_aboutDialog, false);
    m_aboutDialog->show();
    m_aboutDialog->raise();
    m_aboutDialog->activateWindow();
}

AboutDialog* MainWindow::aboutDialog() const
{
    return m_aboutDialog;
}

void MainWindow::MapLayoutClose()
{
    if (MapLayout* layout = g_mapLayout())
        layout->hide();
}

void MainWindow::DeviceManageClose()
{
}

void MainWindow::RdmClose()
{
}

RdmUpgrade* MainWindow::rdmUpgradeWindow() const
{
    return m_rdmUpgrade;
}

RdmUpgrade* MainWindow::ensureRdmUpgradeWindow()
{
    if (!m_rdmUpgrade) {
        m_rdmUpgrade = new RdmUpgrade(nullptr);
        m_rdmUpgrade->setWindowModality(Qt::NonModal);
    }
    return m_rdmUpgrade;
}

void MainWindow::on_action_ControllerUpgrade_triggered()
{
    RdmUpgrade* w = ensureRdmUpgradeWindow();
    WindowChrome::activateForeground(w);
    w->applyTheme();
    WindowChrome::prepareTopLevel(w, false);
    w->show();
}

void MainWindow::on_action_ConfigControl_triggered()
{
    if (auto* rdm = qobject_cast<RDM*>(rdmWindow.data()))
        rdm->openWindow();
}

void MainWindow::onUpdateChecked(const UpdateCheckResult& result)
{
    if (result.outcome != UpdateCheckResult::UpdateAvailable)
        return;
    qInfo().noquote() << QStringLiteral("[update] version %1 available").arg(result.release.version.toString());
    m_offeredRelease.reset(new UpdateRelease(result.release));
    showUpdateNotice();
}

void MainWindow::showUpdateNotice()
{
    if (!m_offeredRelease)
        return;
    const QString text =
        tx("有新版本可用：%1", "A new version is available: %1").arg(m_offeredRelease->version.toString());
    // An installed, read-only program is updated by the system instead: the
    // notice then only tells.
    if (!updateFlowAvailable(QCoreApplication::applicationDirPath())) {
        m_statusLabel->setText(text);
        return;
    }
    m_statusLabel->setText(QStringLiteral("<a href=\"update\">%1</a>").arg(text.toHtmlEscaped()));
    m_statusLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_statusLabel, &QLabel::linkActivated, this, &MainWindow::openUpdateWindow, Qt::UniqueConnection);
}

UpdateWindow* MainWindow::updateWindow() const
{
    return m_updateWindow.data();
}

void MainWindow::openUpdateWindow()
{
    if (!m_offeredRelease)
        return;
    if (!m_updateWindow) {
        UpdateFlowOptions options;
        options.programFolder = QCoreApplication::applicationDirPath();
        options.exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        options.language = topLevel() ? topLevel()->language : 1;
        options.workFolder = updateWorkFolder();
        options.stagingFolder = updateStagingFolder();
        options.transferTimeoutMs = loadUpdateSettings().transferTimeoutMs;
        options.prepareClose = [this] { return maybeSave() && maybeSaveRecordings(); };
        options.closeProgram = [this] {
            // The save prompt has been answered for this close.
            m_skipSavePrompt = true;
            close();
        };
        if (adjustUpdateOptions)
            adjustUpdateOptions(options);
        m_updateWindow = new UpdateWindow(*m_offeredRelease, options, this);
    }
    WindowChrome::prepareTopLevel(m_updateWindow, false);
    m_updateWindow->show();
    m_updateWindow->raise();
    m_updateWindow->activateWindow();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The theme manager announces a new theme with StyleChange; the window
    // takes the sheet (setting it sends StyleChange again, hence the check).
    if (event->type() == QEvent::StyleChange) {
        const QString sheet = ThemeManager::currentStyleSheet();
        if (styleSheet() != sheet) {
            setStyleSheet(sheet);
            restyleForTheme();
        }
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        QTimer::singleShot(0, this, [this] {
            if (m_preview && m_preview->width() >= 2 && m_preview->height() >= 2)
                m_preview->resetView();
        });
    }
    m_shownOnce = true;
}

// --- closing ---

bool MainWindow::longStepRunning() const
{
    const MapLayout* layout = g_mapLayout();
    return m_loading || lumensdk::busyStepRunning() || (layout && layout->busySteps > 0);
}

void MainWindow::showBusyNotice(const QString& text)
{
    if (!m_busyNotice)
        return;
    m_busyNotice->setText(text);
    m_busyNotice->show();
    m_busyNoticeTimer->start();
    // Also where the user clicked or typed: the music window, a layer's own
    // window, are far from this line.
    if (isVisible())
        QToolTip::showText(QCursor::pos(), text);
}

bool MainWindow::refuseWhileBenchmarkHoldsProject(const char* zhCommand, const char* enCommand)
{
    if (!m_benchmarkRunner || (!m_benchmarkRunner->isRunning() && !m_benchmarkRunner->isRestorePending()))
        return false;
    const QString text = tx("预览基准测试正在显示它自己的布局与特效：在其“确认”恢复您的工程之前无法执行“%1”。",
                            "The Preview Benchmark shows its own layout and effects: %1 is not possible until its "
                            "OK has restored your project.")
                             .arg(tx(zhCommand, enCommand));
    qInfo().noquote() << QStringLiteral("[project] %1 refused: the preview benchmark holds the project").arg(QString::fromUtf8(enCommand));
    showBusyNotice(text);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // A load or a placement lets events run; closing under it would free
    // what it still works on. The close waits for the step to end.
    if (longStepRunning()) {
        event->ignore();
        automationNoteWindowClosing();
        if (!m_deferredClose) {
            qInfo().noquote() << QStringLiteral("[shell] close requested during a long step; it follows when the step ends");
            m_deferredClose = new QTimer(this);
            m_deferredClose->setInterval(50);
            connect(m_deferredClose, &QTimer::timeout, this, [this] {
                if (longStepRunning())
                    return;
                m_deferredClose->stop();
                m_deferredClose->deleteLater();
                m_deferredClose = nullptr;
                close();
            });
            m_deferredClose->start();
        }
        return;
    }
    if (!m_skipSavePrompt && (!maybeSave() || !maybeSaveRecordings())) {
        event->ignore();
        return;
    }
    automationNoteWindowClosing();
    shutdownOnClose();
    if (m_rdmUpgrade) {
        m_rdmUpgrade->clearControllerDirectory();
        m_rdmUpgrade->close();
    }
    event->accept();
    QMainWindow::closeEvent(event);
    if (dmxViewInformation())
        dmxViewInformation()->close();
    // The feature windows have no parent: the program ends with this window.
    for (QWidget* w : {static_cast<QWidget*>(g_mapLayout()), deviceManagerWindow.data(), dxfWindow.data(), rdmWindow.data()}) {
        if (w)
            w->hide();
    }
    // Hidden windows never count as closed, so the last-window rule may not
    // fire (a progress box that was up): the program is told to end here.
    emit closed();
}

bool MainWindow::maybeSave()
{
    if (!isDirty())
        return true;
    SaveAnswer answer = SaveAnswer::Cancel;
    if (askSaveChanges) {
        answer = askSaveChanges();
    } else {
        WindowChrome::StayOnTopScope onTop(this);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Revudazede"),
                        tx("工程已修改，是否保存？", "The project has unsaved changes. Save them?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("ExitMessageBox"));
        const int r = box.exec();
        answer = r == QMessageBox::Save ? SaveAnswer::Save : r == QMessageBox::Discard ? SaveAnswer::Discard : SaveAnswer::Cancel;
    }
    if (answer == SaveAnswer::Cancel)
        return false;
    if (answer == SaveAnswer::Save)
        return on_action_Save_triggered();
    return true;
}

bool MainWindow::maybeSaveRecordings()
{
    // The effect recording window's own capture ends as closing that window
    // ends it: into its slot. Its file writes are waited for.
    UdpRecordingBatchDialog* effectSlots = m_effectRecording.data();
    if (effectSlots)
        effectSlots->finishForClose();
    const QList<int> unsavedSlots = effectSlots ? effectSlots->unsavedSlots() : QList<int>();
    RecordingManager& manager = RecordingManager::instance();
    const bool take = manager.hasUnsavedTake();
    if (unsavedSlots.isEmpty() && !take)
        return true;
    QStringList lines;
    if (take) {
        const bool active = manager.isRecording() || manager.isPaused();
        lines << (active ? tx("正在录制的内容（%1 帧）", "The take being recorded (%1 frames)")
                         : tx("录制面板中未保存的录制（%1 帧）", "The take in the Recording panel, not saved (%1 frames)"))
                               .arg(manager.frameCount());
    }
    if (!unsavedSlots.isEmpty()) {
        QStringList numbers;
        for (int slot : unsavedSlots)
            numbers << QString::number(slot);
        lines << (unsavedSlots.size() == 1
                      ? tx("效果位 %1 的录制（其文件未写入）", "Effect slot %1 (its file was not written)")
                      : tx("效果位 %1 的录制（其文件未写入）", "Effect slots %1 (their files were not written)"))
                     .arg(numbers.join(QStringLiteral(", ")));
    }
    // One take or one slot is spoken of as one.
    const bool one = (take ? 1 : 0) + unsavedSlots.size() == 1;
    const QString text = (one ? tx("这段录制尚未保存，关闭后将丢失：\n%1\n是否保存？",
                                   "This recording is not saved and is lost when the program closes:\n%1\nSave it?")
                              : tx("以下录制尚未保存，关闭后将丢失：\n%1\n是否保存？",
                                   "These recordings are not saved and are lost when the program closes:\n%1\nSave "
                                   "them?"))
                             .arg(lines.join(QLatin1Char('\n')));
    SaveAnswer answer = SaveAnswer::Cancel;
    if (askSaveRecordings) {
        answer = askSaveRecordings(text);
    } else {
        WindowChrome::StayOnTopScope onTop(this);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Revudazede"), text,
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setObjectName(QStringLiteral("ExitRecordingBox"));
        const int r = box.exec();
        answer = r == QMessageBox::Save ? SaveAnswer::Save : r == QMessageBox::Discard ? SaveAnswer::Discard : SaveAnswer::Cancel;
    }
    if (answer == SaveAnswer::Cancel)
        return false;
    if (answer == SaveAnswer::Discard)
        return true;
    if (!unsavedSlots.isEmpty()) {
        QString error;
        if (!effectSlots->saveUnsavedSlots(&error)) {
            report(tx("保存录制", "Save Recording"), {error});
            return false;
        }
    }
    // Save Rec: a cancelled choice or a failed save keeps the program open.
    if (take && !(m_recordPanel && m_recordPanel->saveTakeForClose()))
        return false;
    return true;
}

void MainWindow::shutdownOnClose()
{
    m_closing = true;
    effectsAppClosing() = true;
    m_autosave->cancel();
    if (m_watchdog)
        m_watchdog->stop();
    if (EffectSendManager* sender = g_effectSendManager())
        sender->setRunStata(0);
    // The controllers get one dark frame so the installation does not freeze
    // on the last picture (sACN receivers too, without an Art-Net device).
    if (UdpSendThread* thread = udpSendThreadInstance()) {
        thread->requestQuit();
        QList<QByteArray> frames;
        if (outputDeviceRoot()->deviceCount() > 0) {
            frames.reserve(512);
            for (int i = 0; i < 512; ++i)
                frames.append(QByteArray(510, '\0'));
        }
        thread->sendFinalFrame(frames);
        if (!thread->stopSendThread())
            qWarning().noquote() << QStringLiteral("[network] the frame sender did not stop in time; its data stays alive");
    }
    // The timeline thread ends before the tracks it reads.
    if (Music* music = g_musicWindow()) {
        music->stopMusic();
        music->shutdownPlayback();
    }
    // Shader workers that overran get a bounded last chance to finish.
    ShaderToyGl::settleAbandonedWorkers(1000);
    // Ending while the start-up still asks about a crashed run's copy is no
    // answer: the copy stays on offer for the next start.
    if (m_recoveryUnanswered) {
        qInfo().noquote() << QStringLiteral("[project] ending before the recovery question was answered; the copy stays on offer");
    } else {
        // On the writers' thread, after the marks handed over before it (a
        // close with a question saved just now): the window waits for no
        // sync of it; the program waits for it before it ends.
        const ProjectRecovery recovery = m_recovery;
        lumensdk::runAfterLaterCommits([recovery] { ProjectRecovery(recovery).markCleanExit(); });
    }
}

void MainWindow::report(const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const bool gather = !showMessage && m_reportBox && m_reportBox->isVisible() && m_reportTitle == title;
    QStringList all = gather ? m_reportLines : QStringList();
    all << lines.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    // The same problem met by many items (one missing picture) is said once.
    all.removeDuplicates();
    // A file can give thousands of notices; the box shows the first ones
    // (every line is in the log already) so it stays quick to lay out.
    constexpr int kShownLines = 40;
    QStringList shown = all.mid(0, kShownLines);
    if (all.size() > kShownLines)
        shown << tx("……另有 %1 条，见日志。", "… and %1 more; see the log.").arg(all.size() - kShownLines);
    for (QString& line : shown)
        line = lumensdk::cappedDisplayText(line);
    const QString text = shown.join(QLatin1Char('\n'));
    if (showMessage) {
        showMessage(title, text);
        return;
    }
    // The lines stay for the next notice of the same box (bounded).
    m_reportLines = all.size() > 10000 ? all.mid(0, 10000) : all;
    m_reportTitle = title;
    if (gather) {
        m_reportBox->setText(text);
        if (auto* shown = m_reportBox->findChild<QLabel*>(QStringLiteral("reportText")))
            shown->setText(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The lines wrap inside a box that fits the screen, and many of them
    // scroll there, the OK button in reach. The box's own label stays
    // hidden (it keeps the text): the box switches its wrapping off and on
    // as it sizes itself, which would cut long lines.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        auto* shown = new QLabel(text);
        shown->setObjectName(QStringLiteral("reportText"));
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* scroll = new QScrollArea(box);
        scroll->setObjectName(QStringLiteral("reportScrollArea"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(shown);
        if (QLayout* layout = box->layout())
            delete layout->replaceWidget(label, scroll);
        label->hide();
        // The widest the box makes itself: the screen less a margin, at
        // most 1000 pixels (the whole width on a small screen).
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const int boxLimit = room.width() <= 1024 ? room.width() : qMin(room.width() - 480, 1000);
        int natural = 0;
        const QFontMetrics metrics(shown->font());
        for (const QString& line : shown->text().split(QLatin1Char('\n')))
            natural = qMax(natural, metrics.horizontalAdvance(line));
        const int bar = scroll->verticalScrollBar()->sizeHint().width();
        int width = qMin(natural + bar + 2 * shown->margin() + 4, room.width() * 2 / 3);
        scroll->setMinimumWidth(width);
        // Whatever the icon and the margins take comes off the text's room.
        if (QLayout* layout = box->layout()) {
            layout->invalidate();
            const int over = layout->minimumSize().width() - boxLimit;
            if (over > 0) {
                width = qMax(120, width - over);
                scroll->setMinimumWidth(width);
            }
        }
        const int textHeight = shown->heightForWidth(width - bar) + 4;
        scroll->setMinimumHeight(qMin(textHeight, room.height() / 2));
        scroll->setMaximumHeight(room.height() / 2);
    }
    m_reportBox = box;
    box->show();
    // The box lays itself out anew when its style changes (the theme's
    // sheet is put on every message box as it is shown), which puts its own
    // label back in place of the lines and sizes the box to that hidden
    // label: a hand's width where no window manager sizes it again. Once
    // shown, the lines go back in place and the box is made as large as
    // they and the button need.
    const auto fit = [box] {
        QLayout* layout = box->layout();
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("reportScrollArea"));
        if (!layout || !label || !scroll)
            return;
        if (layout->indexOf(scroll) < 0) {
            delete layout->replaceWidget(label, scroll);
            label->hide();
            scroll->show();
        }
        layout->invalidate();
        layout->activate();
        QSize want = layout->totalMinimumSize();
        if (layout->hasHeightForWidth())
            want.setHeight(qMax(want.height(), layout->totalHeightForWidth(want.width())));
        if (box->width() < want.width() || box->height() < want.height())
            box->setFixedSize(want.expandedTo(box->size()));
        // The box, placed over the window before it grew, stays on the
        // screen: no wider or taller than the room there, and moved inside.
        const QScreen* screen = box->screen() ? box->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect room = screen->availableGeometry();
        const QSize frameExtra = box->frameGeometry().size() - box->size();
        const QSize most = room.size() - frameExtra;
        if (box->width() > most.width() || box->height() > most.height())
            box->setFixedSize(box->size().boundedTo(most));
        const QRect frame = box->frameGeometry();
        QPoint shift;
        if (frame.right() > room.right())
            shift.rx() = room.right() - frame.right();
        if (frame.left() + shift.x() < room.left())
            shift.rx() = room.left() - frame.left();
        if (frame.bottom() > room.bottom())
            shift.ry() = room.bottom() - frame.bottom();
        if (frame.top() + shift.y() < room.top())
            shift.ry() = room.top() - frame.top();
        if (!shift.isNull())
            box->move(box->pos() + shift);
    };
    fit();
    box->installEventFilter(new RefitOnStyleChange(box, fit));
}
