#include "MainWindow.h"

#include "AppContext.h"
#include "ArtNetDevice.h"
#include "BuiltinEffectPlugins.h"
#include "ShaderLibrary.h"
#include "ShaderToyGl.h"
#include "BuiltinFeaturePlugins.h"
#include "CTabWidget.h"
#include "DataRoot.h"
#include "EffectScheduleListWidget.h"
#include "AppSettingsDialog.h"
#include "DeviceManager.h"
#include "DmxViewInformation.h"
#include "EffectSendManager.h"
#include "NetworkConfigDialog.h"
#include "MapRender.h"
#include "Effectsform.h"
#include "effectSet.h"
#include "FeatureRegistry.h"
#include "IEffect.h"
#include "MainWindowAutomation.h"
#include "GroupControlPanel.h"
#include "MapLayout.h"
#include "MapLayoutWindowFactory.h"
#include "PluginHost.h"
#include "ProjectSections.h"
#include "RenderOutput.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "Udp.h"
#include "UdpSendThread.h"
#include "Version.h"
#include "WindowChrome.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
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
    shaderlist::install();
    const int accepted = ensureEffectDllsScanned();
    qInfo().noquote() << QStringLiteral("[effects] accepted %1 effect plug-in libraries").arg(accepted);

    m_autosave = new AutosaveScheduler([this] { return writeAutosave(); }, this);

    buildMenus();
    buildFeaturePlugins();
    buildPanels();

    // The network object follows the saved bind list before the first frame.
    udpInstance()->applyBindSettings();
    udpInstance()->startSendThread();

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
    resize(1400, 860);
    setStyleSheet(ThemeManager::currentStyleSheet());
    retranslate();
    // What the previous run left is taken before this run marks itself.
    m_previousRun = m_recovery.read();
    m_offerRecovery = m_recovery.shouldOfferRecovery();
    m_recovery.markRunning(m_projectPath);

    if (m_options.armSelfTests)
        armSelfTests();
}

MainWindow::~MainWindow()
{
    if (!m_closing)
        shutdownOnClose();
    // The host shuts the feature plug-ins down in reverse order.
    m_host.reset();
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
    if (g_mainWindow() == this)
        g_mainWindow() = nullptr;
}

void MainWindow::buildFeaturePlugins()
{
    // The pixel map window and the device manager are the widgets of their
    // feature plug-ins; each is made once per process.
    installMapLayoutWindowFactory();
    installDeviceManagerFeature();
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
    dxfWindow = widgetOf("core.dxfview");
    rdmWindow = widgetOf("core.rdm");
    auto* layout = qobject_cast<MapLayout*>(widgetOf("core.maplayout"));
    if (layout) {
        g_mapLayout() = layout;
        layout->setWindowModality(Qt::NonModal);
        connectMapLayout(layout);
    }
}

void MainWindow::connectMapLayout(MapLayout* layout)
{
    connect(layout, &MapLayout::layoutModified, this, [this] { markDirty(QStringLiteral("layout")); });
    connect(layout, &MapLayout::groupControlModified, this, [this] { markDirty(QStringLiteral("group-control")); });
    connect(layout, qOverload<>(&MapLayout::closeEvent), this, &MainWindow::MapLayoutClose, Qt::UniqueConnection);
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
    toolRow->addStretch(1);
    m_statusLabel = new QLabel(root);
    m_statusLabel->setObjectName(QStringLiteral("statusNotice"));
    toolRow->addWidget(m_statusLabel);
    m_themeButton = new QToolButton(root);
    m_themeButton->setObjectName(QStringLiteral("themeToggleButton"));
    connect(m_themeButton, &QToolButton::clicked, this, [this] {
        // Steps through the themes in their listed order.
        const QStringList ids = ThemeManager::themeIds();
        const int at = ids.indexOf(ThemeManager::currentThemeId());
        requestTheme(ids.value((at + 1) % qMax(1, ids.size())));
    });
    toolRow->addWidget(m_themeButton);
    rootLayout->addLayout(toolRow);

    // Effects panel | preview over the queue and schedule | layer inspector.
    auto* columns = new QSplitter(Qt::Horizontal, root);
    columns->setObjectName(QStringLiteral("mainColumns"));
    auto* effects = new Effectsform(columns);
    g_effectsform() = effects;
    columns->addWidget(effects);

    auto* splitter = new QSplitter(Qt::Vertical, columns);
    splitter->setObjectName(QStringLiteral("workspacePanel"));
    auto* preview = new QLabel(splitter);
    preview->setObjectName(QStringLiteral("previewPlaceholder"));
    preview->setMinimumSize(100, 320);
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    preview->setAlignment(Qt::AlignCenter);
    splitter->addWidget(preview);

    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("queuePanel"));
    auto* queue = new CTabWidget(m_tabs);
    queue->setObjectName(QStringLiteral("CTable"));
    g_effectQueueTable() = queue;
    connect(queue, &CTabWidget::tableChanged, this, [this] { markDirty(QStringLiteral("effect-queue")); });
    m_tabs->addTab(queue, QString());
    auto* schedule = new EffectScheduleListWidget(m_tabs);
    g_effectScheduleList() = schedule;
    schedule->setQueueTable(queue);
    connect(schedule, &EffectScheduleListWidget::scheduleChanged, this,
            [this] { markDirty(QStringLiteral("effect-schedule-list")); });
    m_tabs->addTab(schedule, QString());
    // The group control panel follows the layout; it binds again whenever
    // its tab is shown, as the layout may have been replaced.
    m_groupControl = new GroupControlPanel(g_mapLayout(), m_tabs);
    m_groupControl->setObjectName(QStringLiteral("groupControlPanel"));
    m_tabs->addTab(m_groupControl, QString());
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_tabs->widget(index) == m_groupControl)
            m_groupControl->setMapLayout(g_mapLayout());
    });
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    columns->addWidget(splitter);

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
    // The one DMX viewer; a window of its own that lives with this one.
    auto* viewer = new DmxViewInformation(this);
    viewer->setWindowFlag(Qt::Window);
    dmxViewInformation() = viewer;

    // The 3-D preview comes with its own window later; the default stack
    // plays and sends without it.
    effects->setCL_SW(nullptr);
    rootLayout->addWidget(columns, 1);
    setCentralWidget(root);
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
    m_networkAction->setText(tx("网络配置", "Network Configuration"));
    m_appSettingsAction->setText(tx("应用设置", "Application Settings"));
    m_settingsMenu->setTitle(tx("设置", "Settings"));
    m_languageMenu->setTitle(tx("语言", "Language"));
    m_helpMenu->setTitle(tx("帮助", "Help"));
    m_versionsAction->setText(tx("关于", "About"));
    m_mapLayoutButton->setText(tx("地图布局", "Map Layout"));
    m_themeButton->setText(tx("主题", "Theme"));
    m_themeButton->setToolTip(tx("切换主题", "Switch theme"));
    if (auto* preview = findChild<QLabel*>(QStringLiteral("previewPlaceholder")))
        preview->setText(tx("预览", "Preview"));
    if (m_tabs) {
        m_tabs->setTabText(0, tx("特效队列", "Effect Queue"));
        m_tabs->setTabText(1, tx("定时播放", "Schedule"));
        m_tabs->setTabText(2, tx("分组控制", "Group Control"));
    }
    if (g_effectScheduleList())
        g_effectScheduleList()->retranslateUi();
    updateTitle();
}

void MainWindow::updateTitle()
{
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
    if (!theme.isEmpty() && theme != ThemeManager::currentThemeId())
        applyTheme(theme);
    ThemeManager::endUiTransition();
}

void MainWindow::applyTheme(const QString& themeId)
{
    if (!ThemeManager::applyTheme(themeId, true))
        return;
    if (g_effectScheduleList())
        g_effectScheduleList()->applyThemeStyle();
    if (g_effectSet())
        g_effectSet()->applyThemeStyles();
    if (deviceManager())
        deviceManager()->applyThemeStyle();
    if (dmxViewInformation())
        dmxViewInformation()->applyThemeStyle();
    if (appSettingsDialog)
        appSettingsDialog->applyThemeStyle();
    WindowChrome::refreshAllChrome();
}

// --- windows ---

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

void MainWindow::on_action_MusicEffects_triggered()
{
    // The music timeline arrives with its own window later.
}

void MainWindow::on_action_DxfLayout_triggered()
{
    if (dxfWindow) {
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
    DmxViewInformation* viewer = dmxViewInformation();
    if (!viewer)
        return;
    WindowChrome::prepareTopLevel(viewer, false);
    viewer->applyThemeStyle();
    viewer->show();
    WindowChrome::activateForeground(viewer);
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
    const QString text = QStringLiteral("Revudazede %1").arg(QCoreApplication::applicationVersion());
    if (showMessage)
        showMessage(tx("关于", "About"), text);
    else
        QMessageBox::about(this, tx("关于", "About"), text);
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

void MainWindow::onUpdateChecked(const UpdateCheckResult& result)
{
    if (result.outcome == UpdateCheckResult::UpdateAvailable) {
        m_statusLabel->setText(tx("有新版本可用：%1", "A new version is available: %1").arg(result.release.version.toString()));
        qInfo().noquote() << QStringLiteral("[update] version %1 available").arg(result.release.version.toString());
    }
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The theme manager announces a new theme with StyleChange; the window
    // takes the sheet (setting it sends StyleChange again, hence the check).
    if (event->type() == QEvent::StyleChange) {
        const QString sheet = ThemeManager::currentStyleSheet();
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_shownOnce = true;
}

// --- closing ---

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    shutdownOnClose();
    event->accept();
    QMainWindow::closeEvent(event);
    if (dmxViewInformation())
        dmxViewInformation()->close();
    // The feature windows have no parent: the program ends with this window.
    for (QWidget* w : {static_cast<QWidget*>(g_mapLayout()), deviceManagerWindow.data(), dxfWindow.data(), rdmWindow.data()}) {
        if (w)
            w->hide();
    }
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
    // on the last picture.
    if (UdpSendThread* thread = udpSendThreadInstance()) {
        thread->requestQuit();
        if (outputDeviceRoot()->deviceCount() > 0) {
            QList<QByteArray> frames;
            frames.reserve(512);
            for (int i = 0; i < 512; ++i)
                frames.append(QByteArray(510, '\0'));
            thread->sendFinalFrame(frames);
        }
        if (!thread->stopSendThread())
            qWarning().noquote() << QStringLiteral("[network] the frame sender did not stop in time; its data stays alive");
    }
    // Shader workers that overran get a bounded last chance to finish.
    ShaderToyGl::settleAbandonedWorkers(1000);
    m_recovery.markCleanExit();
}

void MainWindow::report(const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const QString text = lines.join(QLatin1Char('\n'));
    if (showMessage) {
        showMessage(title, text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
