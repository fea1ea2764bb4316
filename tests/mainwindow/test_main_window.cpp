#include "MainWindowTestSupport.h"
#include "ArtNetDevice.h"
#include "AtomicFileWriter.h"
#include "CListWidget.h"
#include "ChooserAnswer.h"
#include "ChooserFolder.h"
#include "DrawableText.h"
#include "ColorList.h"
#include "ControllerFileManagerDialog.h"
#include "CTabWidget.h"
#include "DeviceManager.h"
#include "DeviceSection.h"
#include "DmxViewInformation.h"
#include "EngineTestSupport.h"
#include "HostileInput.h"
#include "LogCapture.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "Dxf.h"
#include "DxfImportData.h"
#include "FixtureGroup.h"
#include "GroupControlPanel.h"
#include "Music.h"
#include "MusicGrid.h"
#include "MusicWindowFactory.h"
#include "QueueStack.h"
#include "EffectQueueModel.h"
#include "MusicTrackTabs.h"
#include "EffectPalyThread.h"
#include "EffectScheduleListWidget.h"
#include "ScheduleModel.h"
#include "EffectsAudioSettings.h"
#include "RenderOutput.h"
#include "SaveLeftovers.h"
#include "SaverSetting.h"
#include "ui_Music.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "LampRecord.h"
#include "RecordPanel.h"
#include "RdmUpgrade.h"
#include "RgbSdUploadDialog.h"
#include "TamroLib.h"
#include "ThemeManager.h"
#include "RecordingManager.h"
#include "UdpRecordingBatchDialog.h"
#include "LayoutFlags.h"
#include "UserSettings.h"
#include "AiServiceSettings.h"
#include "AppSettingsDialog.h"
#include "LaterCommitQueues.h"
#include "LibraryData.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "PreviewBenchmarkDialog.h"
#include "PreviewStrips.h"
#include "ReadableFile.h"
#include "SmallDisk.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "UpdateFlow.h"
#include "UpdateSettings.h"
#include "UpdateWindow.h"
#include "Version.h"
#include "VideoList.h"
#include "XmlData.h"
#include "effectSet.h"
#include "EffectSendManager.h"
#include "ThemeManager.h"
#include "XmlTokenBounds.h"

#include <QMessageBox>
#include <new>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QSet>
#include <QGroupBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QDateTime>
#include <QThread>
#include <QLockFile>
#include <QSpinBox>
#include <QTabBar>
#include <QToolBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>
#include <private/qobject_p.h>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mainwindow_test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The top-level elements below the root, in file order.
QStringList sectionsOf(const QByteArray& document)
{
    QStringList names;
    QXmlStreamReader reader(document);
    int depth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth == 1)
                names << reader.name().toString();
            ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return names;
}

void placeBlock(MapLayout* layout, int x, int y)
{
    LibraryData block;
    block.QuantityX = x;
    block.QuantityY = y;
    XmlData plain;
    plain.pixel_count_x = plain.pixel_count_y = plain.pixel_count_z = 1;
    plain.dmx_channel_count = 3;
    plain.color_depth = 3;
    layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, plain, LampPlain, 0);
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (!topLevel())
            topLevel() = new TopLevel(qApp);
        topLevel()->setLanguage(1);
        effectsAppClosing() = false;
    }

    void TearDown() override
    {
        m_window.reset();
        // The closing flag is a process state; the next test starts a new
        // "process".
        effectsAppClosing() = false;
    }

    MainWindow* window()
    {
        if (!m_window) {
            MainWindow::Options options = quietOptions();
            options.recoveryFolder = recoveryFolder();
            m_window = std::make_unique<MainWindow>(options);
            m_window->showMessage = [this](const QString& title, const QString& text) {
                m_messages << title + QStringLiteral(": ") + text;
            };
            m_window->askSaveChanges = [this] { return m_saveAnswer; };
            m_window->askSaveRecordings = [](const QString&) { return MainWindow::SaveAnswer::Discard; };
        }
        return m_window.get();
    }

    // Something in every section (the layout, the panel's stack, a queue
    // cell, two schedule rows, a music item with its song, a device),
    // saved as base.LW; the layout's fixture count in *fixtures.
    void fillEverySection(int* fixtures)
    {
        MainWindow* w = window();
        ASSERT_NE(ensureMusicWindow(), nullptr);
        CTabWidget* queue = g_effectQueueTable();
        EffectScheduleListWidget* schedule = g_effectScheduleList();
        ASSERT_NE(queue, nullptr);
        ASSERT_NE(schedule, nullptr);
        ASSERT_GE(g_effectsform()->ensureDefaultRender()->removeAllLayersSynchronously(true), 0);
        queue->model()->clearAllCells();
        schedule->model()->clearRows();
        ASSERT_TRUE(placePlainBlock(g_mapLayout(), 6, 4));
        *fixtures = g_mapLayout()->fixtureCount();
        MapRender* stack = g_effectsform()->ensureDefaultRender();
        ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
        ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFFFF0000u)));
        IQueueStack* cell = queue->model()->ensureStack(3, QStringLiteral("cell"), QPixmap());
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->mapRender()->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
        schedule->model()->addRow();
        schedule->model()->addRow();
        {
            auto* item = new MapRender(nullptr);
            ASSERT_TRUE(item->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            musicTracks()->value(2)->items->append(new MusicEffectItem{1500, item});
            musicTracks()->value(2)->musicPath = path("song.mp3");
        }
        ArtNetDeviceRow row;
        row.name = QStringLiteral("Stage left");
        row.count = QStringLiteral("1");
        row.space = QStringLiteral("1");
        row.ip = QStringLiteral("127.0.0.2");
        row.mac = QStringLiteral("02:00:00:00:00:02");
        row.enabled = true;
        applyLoadedArtNetDevices(deviceManager(), {row});
        ASSERT_TRUE(w->saveProject(path("base.LW")));
    }

    QString recoveryFolder() const { return m_dir.path() + QStringLiteral("/autosave"); }
    QString path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    QStringList m_messages;
    MainWindow::SaveAnswer m_saveAnswer = MainWindow::SaveAnswer::Cancel;
};

} // namespace

TEST_F(MainWindowTest, BuildsThePanelsTheThemesAndSelfTestsAddress)
{
    MainWindow* w = window();
    EXPECT_EQ(w->objectName(), QStringLiteral("mainWindow"));
    for (const char* name : {"appRoot", "workspacePanel", "queuePanel", "toolButton_MapLayout", "themeToggleButton", "CTable"})
        EXPECT_NE(w->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    for (const char* name : {"action_DxfLayout", "action_MusicEffects", "action_UserManual"}) {
        auto* action = w->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_FALSE(action->isVisible()) << name;
    }
    EXPECT_EQ(g_mainWindow(), w);
    EXPECT_NE(g_mapLayout(), nullptr);
    EXPECT_EQ(g_effectQueueTable(), w->findChild<CTabWidget*>(QStringLiteral("CTable")));
    EXPECT_FALSE(w->windowTitle().isEmpty());
    EXPECT_NE(w->deviceManagerWindow.data(), static_cast<QWidget*>(w));
}

TEST_F(MainWindowTest, LanguageSwitchesBothWaysAndPendingRequestsCoalesce)
{
    MainWindow* w = window();
    auto* file = w->findChild<QMenu*>(QStringLiteral("menu_File"));
    ASSERT_NE(file, nullptr);
    w->LanguageEnglish();
    EXPECT_EQ(topLevel()->language, 2);
    EXPECT_EQ(file->title(), QStringLiteral("File"));
    EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("Untitled")));
    w->LanguageChinese();
    EXPECT_EQ(topLevel()->language, 1);
    EXPECT_EQ(file->title(), QStringLiteral("文件"));

    // Requests from the settings dialog: the newest one wins, applied once on
    // the next loop turn.
    w->requestLanguage(2);
    w->requestLanguage(1);
    w->requestLanguage(2);
    EXPECT_EQ(topLevel()->language, 1);
    (void)QTest::qWaitFor([] { return topLevel()->language == 2; }, 5000);
    EXPECT_EQ(topLevel()->language, 2);
    w->LanguageChinese();
}

// Where the AI messages send the user for a missing key is a path the menus
// really have, in both languages: a menu, its entry, and the group of the
// window that entry opens.
TEST_F(MainWindowTest, TheAiKeysPlaceNamesTheMenusAsTheyAre)
{
    MainWindow* w = window();
    for (int language : {1, 2}) {
        SCOPED_TRACE(language);
        if (language == 1)
            w->LanguageChinese();
        else
            w->LanguageEnglish();
        const QStringList steps = AiServiceSettings::settingsPlace().split(QStringLiteral(" › "));
        ASSERT_EQ(steps.size(), 3) << AiServiceSettings::settingsPlace().toStdString();
        QAction* entry = nullptr;
        for (QAction* top : w->findChild<QMenuBar*>()->actions()) {
            if (!top->menu() || top->menu()->title().remove(QLatin1Char('&')) != steps[0])
                continue;
            for (QAction* a : top->menu()->actions())
                if (a->text().remove(QLatin1Char('&')) == steps[1])
                    entry = a;
        }
        ASSERT_NE(entry, nullptr) << "no menu entry " << steps.mid(0, 2).join(QStringLiteral(" › ")).toStdString();
        entry->trigger();
        QWidget* opened = w->appSettingsDialog;
        ASSERT_NE(opened, nullptr);
        bool found = false;
        for (QGroupBox* group : opened->findChildren<QGroupBox*>())
            found = found || group->title().remove(QLatin1Char('&')) == steps[2];
        EXPECT_TRUE(found) << "no group " << steps[2].toStdString();
        opened->hide();
    }
    w->LanguageChinese();
}

// A theme switch the user asks for (the theme button, the settings' request)
// while a show plays goes step by step: the layer stack's frame requests go
// on between the steps, and once it has ended no widget keeps a colour of
// the old theme that a switch made at once leaves behind.
TEST_F(MainWindowTest, AThemeSwitchTheUserAsksForLetsFramesGoOnAndLeavesNothingInTheOldTheme)
{
    MainWindow* w = window();
    w->openInitialProject(QString());
    w->show();
    // Windows the switch must reach beside the main window.
    w->on_action_DeviceManager_triggered();
    ASSERT_NE(ensureMusicWindow(), nullptr);
    MapRender* stack = g_effectsform()->ensureDefaultRender();
    ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
    ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFFFF0000u)));
    g_effectsform()->restoreDefaultRender();
    QSignalSpy frames(g_effectSendManager(), &EffectSendManager::FinishedRend);
    ASSERT_TRUE(frames.wait(5000)) << "the show does not play";

    // Every widget's own sheet, by widget.
    auto sheets = [] {
        QHash<QWidget*, QString> all;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            all.insert(top, top->styleSheet());
            for (QWidget* child : top->findChildren<QWidget*>())
                all.insert(child, child->styleSheet());
        }
        return all;
    };
    auto* button = w->findChild<QAbstractButton*>(QStringLiteral("themeToggleButton"));
    ASSERT_NE(button, nullptr);
    const QStringList ids = ThemeManager::themeIds();
    ASSERT_GE(ids.size(), 2);
    const struct
    {
        const char* way;
        std::function<void(const QString&)> ask;
    } ways[] = {
        {"the theme button", [button](const QString&) { button->click(); }},
        {"the settings", [w](const QString& id) { w->requestTheme(id); }},
    };
    QStringList windowsAfterASwitch;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        const QString from = ThemeManager::currentThemeId();
        const QString to = ids.value((ids.indexOf(from) + 1) % ids.size());
        way.ask(to);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ThemeManager::currentThemeId() == to; }, 5000));
        // The steps are under way: frames are asked for before they end.
        QObject* steps = w->findChild<QObject*>(QStringLiteral("themeSwitchSteps"));
        ASSERT_NE(steps, nullptr) << "the switch was made in one go";
        const int before = frames.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->findChild<QObject*>(QStringLiteral("themeSwitchSteps")); },
                                    10000));
        EXPECT_GT(frames.count(), before) << "no frame was asked for while the windows were restyled";
        QTest::qWait(50);
        const QHash<QWidget*, QString> stepped = sheets();
        EXPECT_EQ(w->styleSheet(), ThemeManager::currentStyleSheet());

        // The same theme made at once, from the other one.
        ASSERT_TRUE(ThemeManager::applyTheme(from, false));
        ASSERT_TRUE(ThemeManager::applyTheme(to, false));
        QTest::qWait(50);
        const QHash<QWidget*, QString> atOnce = sheets();
        // The colours only the old theme has: a widget whose own sheet
        // still names one was left in the old theme.
        QStringList oldOnly;
        {
            const ThemePalette a = ThemeManager::paletteFor(from);
            const ThemePalette b = ThemeManager::paletteFor(to);
            const QStringList mine = {a.accent, a.windowBackground, a.panelBackground, a.elevatedPanel, a.border,
                                      a.text, a.mutedText, a.hover};
            // With the colours the new theme derives (text on its accent, its
            // dividers): the old theme's background may be the new one's
            // text on the accent.
            const QStringList theirs = {b.accent, b.windowBackground, b.panelBackground, b.elevatedPanel, b.border,
                                        b.text, b.mutedText, b.hover, ThemeManager::accentForegroundColor(),
                                        ThemeManager::accentTextColor(), ThemeManager::childDividerColor(),
                                        ThemeManager::hoverColor()};
            for (const QString& colour : mine) {
                if (!colour.isEmpty() && !theirs.contains(colour, Qt::CaseInsensitive))
                    oldOnly << colour.toLower();
            }
        }
        auto stale = [&oldOnly](const QHash<QWidget*, QString>& all) {
            QSet<QWidget*> left;
            for (auto it = all.cbegin(); it != all.cend(); ++it) {
                for (const QString& colour : oldOnly) {
                    if (it.value().toLower().contains(colour))
                        left.insert(it.key());
                }
            }
            return left;
        };
        const QSet<QWidget*> leftAtOnce = stale(atOnce);
        // A colour the new theme itself puts on a widget it styles fully (a
        // divider or a gradient stop the palette's list does not name) is no
        // old one, whichever window's restyle came last.
        for (auto it = atOnce.cbegin(); it != atOnce.cend(); ++it) {
            if (leftAtOnce.contains(it.key()))
                continue;
            const QString sheet = it.value().toLower();
            oldOnly.erase(std::remove_if(oldOnly.begin(), oldOnly.end(),
                                         [&sheet](const QString& colour) { return sheet.contains(colour); }),
                          oldOnly.end());
        }
        QStringList differ;
        for (QWidget* widget : stale(stepped)) {
            // Only widgets still there (a switch may delete some, as the
            // sub-menus of a menu made again).
            if (!atOnce.contains(widget))
                continue;
            if (!leftAtOnce.contains(widget))
                differ << QStringLiteral("%1 %2 in %3 (old colours %4: %5)")
                              .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
                                   QString::fromLatin1(widget->window()->metaObject()->className()),
                                   oldOnly.join(QLatin1Char(' ')), stepped.value(widget));
        }
        EXPECT_TRUE(differ.isEmpty()) << "kept the old theme's colours: "
                                      << differ.join(QLatin1Char('\n')).toStdString();

        // A switch leaves no windows behind (a menu or popup made again for
        // the new theme without the old one going).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList now;
        for (QWidget* top : QApplication::topLevelWidgets())
            now << QStringLiteral("%1 %2").arg(QString::fromLatin1(top->metaObject()->className()), top->objectName());
        now.sort();
        if (!windowsAfterASwitch.isEmpty()) {
            QStringList added = now;
            for (const QString& before : windowsAfterASwitch)
                added.removeOne(before);
            EXPECT_EQ(now.size(), windowsAfterASwitch.size())
                << "windows made by the switch: " << added.join(QLatin1String(", ")).toStdString();
        }
        windowsAfterASwitch = now;
    }
    ThemeManager::applyTheme(ThemeManager::defaultThemeId(), false);
}

TEST_F(MainWindowTest, DmxViewerFromTheMenuShowsLiveDataAtItsFirstTickAgainAfterReopening)
{
    MainWindow* w = window();
    auto* action = w->findChild<QAction*>(QStringLiteral("action_DmxViewer"));
    ASSERT_NE(action, nullptr);
    DmxViewInformation* viewer = dmxViewInformation();
    ASSERT_NE(viewer, nullptr);

    // Frames of universe 1 arrive as the sender posts them, every 20 ms;
    // the byte pattern says which phase of the test sent them.
    int phase = 0x11;
    QTimer stream;
    QObject::connect(&stream, &QTimer::timeout, viewer, [viewer, &phase] {
        QByteArray frame(512, '\0');
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = char((i + phase) & 0xFF);
        QMetaObject::invokeMethod(viewer, "enqueueFrame", Qt::QueuedConnection, Q_ARG(QByteArray, frame),
                                  Q_ARG(int, 1));
    });
    stream.start(20);

    struct Opening
    {
        int language;
        int phase;
        const char* button;
    };
    for (const Opening& o : {Opening{1, 0x11, "停止刷新"}, Opening{2, 0x42, "Stop Refresh"}}) {
        SCOPED_TRACE(o.language);
        topLevel()->setLanguage(o.language);
        phase = o.phase;
        action->trigger();
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_FALSE(viewer->refreshStopped());
        EXPECT_TRUE(viewer->refreshTimer()->isActive());
        EXPECT_EQ(viewer->startStopButton()->text(), QString::fromUtf8(o.button));

        // The table is cleared on opening; the first tick shows the frames
        // that arrived since.
        QSignalSpy ticks(viewer->refreshTimer(), &QTimer::timeout);
        ASSERT_TRUE(ticks.wait(3000)) << "the viewer does not refresh";
        const QString first = QStringLiteral("%1").arg(o.phase, 2, 16, QLatin1Char('0')).toUpper();
        const QString second = QStringLiteral("%1").arg(o.phase + 1, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_EQ(viewer->cellText(0, 0), first);
        EXPECT_EQ(viewer->cellText(0, 1), second);

        viewer->close();
        EXPECT_FALSE(viewer->isVisible());
        EXPECT_FALSE(viewer->refreshTimer()->isActive());
    }
    topLevel()->setLanguage(1);
}

TEST_F(MainWindowTest, SaveOpenSaveIsByteIdenticalAndInSectionOrder)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(24, 12, 2));
    placeBlock(layout, 6, 4);
    layout->RefreshNextAddress();
    // Every section with content: panel settings and a layer (its type has
    // no plug-in here, so it is kept as written), a device of each kind.
    g_effectsform()->setGlobalBrightness(200);
    const int layersBefore = g_effectsform()->defaultRender()->layerCount();
    ASSERT_TRUE(g_effectsform()->defaultRender()->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
    ArtNetDeviceRow row;
    row.name = QStringLiteral("Stage left");
    row.count = QStringLiteral("2");
    row.space = QStringLiteral("1,2");
    row.ip = QStringLiteral("127.0.0.2");
    row.mac = QStringLiteral("02:00:00:00:00:02");
    row.enabled = true;
    applyLoadedArtNetDevices(deviceManager(), {row});
    (void)QTest::qWaitFor([&] { return g_effectsform()->defaultRender()->layerCount() == layersBefore + 1; }, 5000);

    ASSERT_TRUE(w->saveProject(path("a.LW")));
    const QByteArray first = readAll(path("a.LW"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Sections appear in the project's fixed order (those present).
    const QStringList sections = sectionsOf(first);
    for (const char* name : {"EffectForm", "CTableItems", "EffectSchedules", "Layout_Property", "Device_Property"})
        EXPECT_TRUE(sections.contains(QLatin1String(name))) << name;
    EXPECT_TRUE(first.contains("RType=\"3\""));
    EXPECT_TRUE(first.contains("127.0.0.2"));
    int last = -1;
    for (const QString& name : sections) {
        int at = -1;
        for (int i = 0; i < 6; ++i)
            if (name == QLatin1String(kProjectSections[i]))
                at = i;
        ASSERT_GE(at, 0) << name.toStdString();
        EXPECT_GT(at, last) << name.toStdString();
        last = at;
    }

    layout->removeAllFixtures();
    g_effectsform()->setGlobalBrightness(255);
    applyLoadedArtNetDevices(deviceManager(), {});
    QStringList notices;
    ASSERT_TRUE(w->loadProject(path("a.LW"), &notices));
    EXPECT_EQ(layout->fixtureCount(), 24);
    EXPECT_EQ(g_effectsform()->globalBrightness(), 200);
    EXPECT_EQ(outputDeviceRoot()->deviceCount(), 1);
    EXPECT_FALSE(w->isDirty());
    ASSERT_TRUE(w->saveProject(path("b.LW")));
    EXPECT_EQ(readAll(path("b.LW")), first);
}

TEST_F(MainWindowTest, MusicTimelineSavesOpensAndSavesIdenticallyAndTheOutputKeepsRunning)
{
    MainWindow* w = window();
    // The timeline window is made on first use, and connected to the tile
    // whoever makes it.
    EXPECT_EQ(g_musicWindow(), nullptr);
    Music* music = ensureMusicWindow();
    ASSERT_NE(music, nullptr);
    auto* tile = w->findChild<CustomLabelMusic*>(QStringLiteral("musicLabel"));
    EXPECT_EQ(music->musicLabel, tile);
    EXPECT_EQ(music->trackTabs->count(), 50);
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(8, 4, 1));
    placeBlock(layout, 4, 2);
    layout->RefreshNextAddress();
    QTest::qWait(50);
    // A timeline on track 2: two items, the second of two linked layers.
    auto* first = new MapRender(nullptr);
    ASSERT_TRUE(first->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
    auto* second = new MapRender(nullptr);
    ASSERT_TRUE(second->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
    ASSERT_TRUE(second->AddRender(new engine_test::FakeEffect(3, 0xFFFF0000u)));
    second->setLayerLinked(1, true);
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(2)->items->append(new MusicEffectItem{1500, first});
        musicTracks()->value(2)->items->append(new MusicEffectItem{2500, second});
        musicTracks()->value(2)->volume = 66;
    }
    ASSERT_TRUE(w->saveProject(path("timeline.LW")));
    const QByteArray saved = readAll(path("timeline.LW"));
    EXPECT_TRUE(sectionsOf(saved).contains(QStringLiteral("Music_Effect")));
    EXPECT_TRUE(saved.contains("<Music_Render Serial=\"2\" Volume=\"66\" MusicPath=\"\">"));

    // The preview on: the window's own Open would blank the panel's output;
    // a project open does not, nor does it start the timeline.
    music->ui->radioButton_Preview->setChecked(true);
    music->ClearAllTracks(false);
    MapRender* live = activeMapRender.load();
    ASSERT_NE(live, nullptr);
    QStringList notices;
    ASSERT_TRUE(w->loadProject(path("timeline.LW"), &notices));
    EXPECT_NE(activeMapRender.load(), nullptr);
    EXPECT_EQ(activeMapRender.load(), g_effectsform()->defaultRender());
    EXPECT_EQ(music->playThread->playState.load(), 0);
    ASSERT_EQ(musicTracks()->value(2)->items->size(), 2);
    EXPECT_EQ(musicTracks()->value(2)->items->at(1)->playTime, 2500);
    EXPECT_TRUE(musicTracks()->value(2)->items->at(1)->stack()->isLayerLinked(1));
    EXPECT_FALSE(w->isDirty());
    ASSERT_TRUE(w->saveProject(path("timeline2.LW")));
    EXPECT_EQ(readAll(path("timeline2.LW")), saved);

    // Which track is shown is no edit: tabs clicked leave the project
    // unchanged, so Open and Exit have nothing to ask.
    music->ui->radioButton_Preview->setChecked(false);
    music->show();
    QTabBar* tabs = music->trackTabs->tabBar();
    for (int tab : {2, 5, 0, 2}) {
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(music->trackTabs->currentIndex(), 2);
    EXPECT_FALSE(w->isDirty()) << w->dirtyReasons().join(QLatin1Char(',')).toStdString();
    music->hide();

    // A timeline change marks the project.
    music->SetTrackVolume(2, 10);
    EXPECT_TRUE(w->isDirty());

    // A project with a timeline, opened while the window was never made,
    // makes it and fills its tracks.
    delete music;
    ASSERT_EQ(g_musicWindow(), nullptr);
    ASSERT_TRUE(w->loadProject(path("timeline.LW"), &notices));
    music = g_musicWindow();
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->musicLabel, tile);
    ASSERT_EQ(musicTracks()->value(2)->items->size(), 2);
    EXPECT_EQ(musicTracks()->value(2)->volume, 66);
    ASSERT_TRUE(w->saveProject(path("timeline3.LW")));
    EXPECT_EQ(readAll(path("timeline3.LW")), saved);
}

// Opening a project replaces the open one whole: what the file leaves out
// or holds empty is what a new project holds, whichever way the file comes
// in (an open, an open cancelled back to the project before it, recovery).
// Saved again, the file is unchanged.
TEST_F(MainWindowTest, OpeningAProjectLeavesNothingOfTheOneBefore)
{
    MainWindow* w = window();
    ASSERT_NE(ensureMusicWindow(), nullptr);
    CTabWidget* queue = g_effectQueueTable();
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(schedule, nullptr);
    EffectsAudioSettings* audio = effectsAudioSettings();
    // What earlier tests of this process left goes first.
    audio->restoreDefaults();
    g_effectsform()->setGlobalBrightness(255);
    ASSERT_GE(g_effectsform()->ensureDefaultRender()->removeAllLayersSynchronously(true), 0);
    queue->model()->clearAllCells();
    schedule->model()->clearRows();
    applyLoadedArtNetDevices(deviceManager(), {});

    // B: one queue cell and nothing else, as this program writes it.
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 6, 4));
    IQueueStack* cell = queue->model()->ensureStack(3, QStringLiteral("B cell"), QPixmap());
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->mapRender()->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
    ASSERT_TRUE(w->saveProject(path("b.LW")));
    const QByteArray b = readAll(path("b.LW"));

    // A: every section set.
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 8, 8));
    ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(path("stage.png")));
    g_mapLayout()->BackgroundImage = path("stage.png");
    g_mapLayout()->BackgroundOpacity = 0.55;
    audio->setOutputVolume(40);
    audio->setOutputMuted(true);
    audio->setInputGain(30);
    audio->setAgcEnabled(true);
    g_effectsform()->setGlobalBrightness(201);
    MapRender* stack = g_effectsform()->ensureDefaultRender();
    ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
    ASSERT_TRUE(stack->AddRender(new engine_test::FakeEffect(3, 0xFFFF0000u)));
    queue->model()->setTitle(3, QStringLiteral("A cell"));
    for (int index : {4, 25}) {
        IQueueStack* more = queue->model()->ensureStack(index, QStringLiteral("A more"), QPixmap());
        ASSERT_NE(more, nullptr);
        ASSERT_TRUE(more->mapRender()->AddRender(new engine_test::FakeEffect(3, 0xFF00FFFFu)));
    }
    ASSERT_TRUE(queue->model()->playIndex(25, 42, false)); // its play time
    queue->model()->stopPlayback();
    schedule->model()->addRow();
    schedule->model()->addRow();
    {
        auto* item = new MapRender(nullptr);
        ASSERT_TRUE(item->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(2)->items->append(new MusicEffectItem{1500, item});
        musicTracks()->value(2)->volume = 66;
        musicTracks()->value(2)->musicPath = path("song.mp3");
    }
    ArtNetDeviceRow row;
    row.name = QStringLiteral("Stage left");
    row.count = QStringLiteral("1");
    row.space = QStringLiteral("1");
    row.ip = QStringLiteral("127.0.0.2");
    row.mac = QStringLiteral("02:00:00:00:00:02");
    row.enabled = true;
    applyLoadedArtNetDevices(deviceManager(), {row});
    ASSERT_TRUE(w->saveProject(path("a.LW")));
    const QByteArray a = readAll(path("a.LW"));
    for (const char* part : {"<GlobalBrightness>201<", "<MRender Num=\"2\"", "Pos=\"1,5\"", "Volume=\"66\"", "127.0.0.2",
                             "stage.png\"", "BackgroundOpacity=\"0.55\""})
        ASSERT_TRUE(a.contains(part)) << part;

    // A file with no section at all but a queue section without cells.
    ASSERT_TRUE(writeAll(path("bare.LW"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n    <CTableItems/>\n</Effect>\n"));

    enum class Way { Open, OpenCancelledAt90, OpenCancelledAt100, Recovery, BareFile };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"Open", Way::Open},
        {"AnOpenCancelledAfterTheEffectDocument", Way::OpenCancelledAt90},
        {"AnOpenCancelledAtItsEnd", Way::OpenCancelledAt100},
        {"AFileWithoutSections", Way::BareFile},
        {"Recovery", Way::Recovery},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w = window();
        QStringList notices;
        ASSERT_TRUE(w->loadProject(path("a.LW"), &notices));
        ASSERT_EQ(g_effectsform()->globalBrightness(), 201);
        ASSERT_EQ(schedule->model()->rowCount(), 2);
        switch (c.way) {
        case Way::Open:
            ASSERT_TRUE(w->loadProject(path("b.LW"), &notices));
            break;
        case Way::OpenCancelledAt90:
        case Way::OpenCancelledAt100: {
            ASSERT_TRUE(w->loadProject(path("b.LW"), &notices));
            const int at = c.way == Way::OpenCancelledAt90 ? 90 : 100;
            w->projectOpenProgress = [at](int percent) { return percent < at; };
            EXPECT_FALSE(w->loadProject(path("a.LW"), &notices));
            w->projectOpenProgress = {};
            break;
        }
        case Way::Recovery: {
            // The run with A open ends; a copy of B is what the crashed run
            // autosaved. The next start takes it.
            m_window.reset();
            effectsAppClosing() = false;
            ASSERT_TRUE(writeAll(ProjectRecovery(recoveryFolder()).autosavePath(), b));
            ASSERT_TRUE(ProjectRecovery(recoveryFolder()).markAutosaved(path("b.LW"), 3));
            MainWindow::Options options = quietOptions();
            options.recoveryFolder = recoveryFolder();
            m_window = std::make_unique<MainWindow>(options);
            silence(*m_window);
            m_window->askRecover = [](const ProjectRecovery::State&) { return true; };
            m_window->openInitialProject(QString());
            w = m_window.get();
            ASSERT_EQ(w->projectPath(), path("b.LW"));
            queue = g_effectQueueTable();
            schedule = g_effectScheduleList();
            break;
        }
        case Way::BareFile:
            ASSERT_TRUE(w->loadProject(path("bare.LW"), &notices));
            break;
        }

        EXPECT_EQ(g_effectsform()->globalBrightness(), 255);
        ASSERT_NE(g_effectsform()->defaultRender(), nullptr);
        EXPECT_EQ(g_effectsform()->defaultRender()->layerCount(), 0);
        EXPECT_EQ(schedule->model()->rowCount(), 0);
        EXPECT_EQ(queue->model()->cellAt(4)->active, false);
        EXPECT_EQ(queue->model()->cellAt(25)->active, false);
        EXPECT_EQ(queue->model()->cellAt(25)->playTime, QueueCell().playTime);
        EXPECT_EQ(queue->model()->playableCount(), c.way == Way::BareFile ? 0 : 1);
        if (MusicTrackMap* tracks = musicTracks()) {
            EXPECT_TRUE(tracks->value(2)->items->isEmpty());
            EXPECT_EQ(tracks->value(2)->volume, 100);
            EXPECT_TRUE(tracks->value(2)->musicPath.isEmpty());
        }
        if (c.way == Way::BareFile) {
            EXPECT_EQ(audio->outputVolume(), 80);
            EXPECT_FALSE(audio->outputMuted());
            EXPECT_EQ(audio->inputGain(), 100);
            EXPECT_FALSE(audio->agcEnabled());
            // No layout section: no background, not A's.
            ASSERT_TRUE(w->saveProject(path("bare-again.LW")));
            const QByteArray bare = readAll(path("bare-again.LW"));
            EXPECT_TRUE(bare.contains("BackgroundImage=\"\"")) << bare.constData();
            EXPECT_TRUE(bare.contains("BackgroundOpacity=\"0.38\"")) << bare.constData();
            continue;
        }
        EXPECT_EQ(queue->model()->cellAt(3)->title, QStringLiteral("B cell"));
        EXPECT_EQ(outputDeviceRoot()->deviceCount(), 0);
        ASSERT_TRUE(w->saveProject(path("b-again.LW")));
        EXPECT_EQ(readAll(path("b-again.LW")), b);
    }
}

namespace {

using GridEntries = QList<QPair<MapRender*, QString>>;

// The effects the music window's grid offers, in grid order, with their
// captions; a filled cell after an empty one is reported as a hole.
GridEntries musicGridOf(Music* music)
{
    GridEntries out;
    bool hole = false;
    CustomTabWidget* grid = music->effectGrid;
    for (int n = 0; n < grid->rowCount() * grid->columnCount(); ++n) {
        CItemLabel* label = grid->cellLabel(n / grid->columnCount(), n % grid->columnCount());
        if (!label || !label->hasEffect) {
            hole = true;
            continue;
        }
        out.append({hole ? nullptr : label->render.data(), label->titleLabel.text()});
    }
    return out;
}

// The queue's occupied cells row by row, with the titles it shows.
GridEntries queueEntriesOf(CTabWidget* queue)
{
    GridEntries out;
    for (int index = 0; index < queue->cellCount(); ++index) {
        IQueueStack* stack = queue->model()->stackAt(index);
        if (MapRender* render = stack ? stack->mapRender() : nullptr)
            out.append({render, queue->cellAtIndex(index)->titleLabel()->text()});
    }
    return out;
}

} // namespace

// The music window's effect grid holds the queue's effects in the queue's
// order, however the queue came to be and whenever the window was made:
// before the change (it follows) or after it (made when first needed, it
// reads the queue as it stands).
TEST_F(MainWindowTest, TheMusicGridHoldsTheQueueWhetherTheWindowWasMadeBeforeOrAfter)
{
    MainWindow* w = window();
    CTabWidget* queue = g_effectQueueTable();
    ASSERT_NE(queue, nullptr);
    engine_test::FakeEffect prototype(3, 0xFF0000FFu);
    const auto fillQueue = [&](const QList<QPair<int, const char*>>& cells) {
        queue->model()->clearAllCells();
        for (const auto& c : cells) {
            ASSERT_TRUE(queue->cellAtIndex(c.first)->addEffect(&prototype, nullptr));
            queue->model()->setTitle(c.first, QString::fromUtf8(c.second));
        }
    };
    // Three cells with a timeline (opening it makes the window), the same
    // without, and two other cells to start each case from.
    fillQueue({{0, "first"}, {4, "second"}, {25, "third"}});
    ASSERT_TRUE(w->saveProject(path("cells.LW")));
    {
        ASSERT_NE(ensureMusicWindow(), nullptr);
        auto* item = new MapRender(nullptr);
        ASSERT_TRUE(item->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(1)->items->append(new MusicEffectItem{1500, item});
    }
    ASSERT_TRUE(w->saveProject(path("cells-timeline.LW")));
    delete g_musicWindow();
    fillQueue({{2, "other"}, {7, "more"}});
    ASSERT_TRUE(w->saveProject(path("start.LW")));

    enum class Way { OpenWithTimeline, OpenWithoutTimeline, New, QueueEdit, LanguageSwitch };
    const struct {
        const char* name;
        Way way;
    } ways[] = {
        {"a project with a timeline opened", Way::OpenWithTimeline},
        {"a project without a timeline opened", Way::OpenWithoutTimeline},
        {"a new project (the shipped template)", Way::New},
        {"the queue edited", Way::QueueEdit},
        {"the language switched", Way::LanguageSwitch},
    };
    for (const auto& c : ways) {
        for (const bool madeBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (madeBefore ? ", window made before" : ", window made after"));
            QStringList notices;
            ASSERT_TRUE(w->loadProject(path("start.LW"), &notices));
            ASSERT_EQ(queueEntriesOf(queue).size(), 2);
            if (madeBefore) {
                Music* music = ensureMusicWindow();
                ASSERT_NE(music, nullptr);
                ASSERT_EQ(musicGridOf(music), queueEntriesOf(queue));
            } else {
                delete g_musicWindow();
                ASSERT_EQ(g_musicWindow(), nullptr);
            }
            switch (c.way) {
            case Way::OpenWithTimeline:
                ASSERT_TRUE(w->loadProject(path("cells-timeline.LW"), &notices));
                ASSERT_NE(g_musicWindow(), nullptr);
                break;
            case Way::OpenWithoutTimeline:
                ASSERT_TRUE(w->loadProject(path("cells.LW"), &notices));
                break;
            case Way::New:
                ASSERT_TRUE(w->loadProject(QStringLiteral(DEFAULT_PROJECT), &notices));
                break;
            case Way::QueueEdit:
                ASSERT_TRUE(queue->cellAtIndex(10)->addEffect(&prototype, nullptr));
                queue->model()->setTitle(10, QStringLiteral("added"));
                queue->model()->setTitle(7, QStringLiteral("renamed"));
                ASSERT_TRUE(queue->model()->removeCell(2));
                break;
            case Way::LanguageSwitch:
                w->LanguageEnglish();
                break;
            }
            Music* music = g_musicWindow() ? g_musicWindow() : ensureMusicWindow();
            ASSERT_NE(music, nullptr);
            const GridEntries expected = queueEntriesOf(queue);
            EXPECT_EQ(expected.isEmpty(), c.way == Way::New);
            EXPECT_EQ(musicGridOf(music), expected);
            if (c.way == Way::LanguageSwitch)
                w->LanguageChinese();
        }
    }
}

// The master brightness popup sets the layer that was current when it
// opened: a queue cell switched by itself meanwhile (the schedule, a run)
// keeps its own brightness, and the popup goes on showing its layer's.
TEST_F(MainWindowTest, TheMasterBrightnessPopupSetsTheLayerItOpenedFor)
{
    MainWindow* w = window();
    CTabWidget* queue = g_effectQueueTable();
    Effectsform* effects = g_effectsform();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(effects, nullptr);
    queue->model()->clearAllCells();
    engine_test::FakeEffect prototype(3, 0xFF0000FFu);
    QList<MapRender*> cells;
    for (int index : {0, 1}) {
        ASSERT_TRUE(queue->cellAtIndex(index)->addEffect(&prototype, nullptr));
        cells << queue->model()->stackAt(index)->mapRender();
    }
    IEffect* first = cells[0]->currentEffect();
    IEffect* second = cells[1]->currentEffect();
    ASSERT_TRUE(first && second);
    const int secondBefore = second->outputBrightness();
    ASSERT_TRUE(effects->setRender(cells[0]));

    CurrentEffectBrightnessStrip* strip = w->currentEffectBrightnessStrip();
    ASSERT_NE(strip, nullptr);
    w->refreshPreviewStrips();
    strip->masterButton()->click();
    ASSERT_TRUE(strip->popup()->isVisible());
    strip->slider()->setValue(120);
    EXPECT_EQ(first->outputBrightness(), 120);

    // The queue moves on by itself while the popup is open.
    ASSERT_TRUE(effects->setRender(cells[1]));
    w->refreshPreviewStrips();
    EXPECT_EQ(strip->slider()->value(), 120);
    QTest::keyClick(strip->slider(), Qt::Key_Down);
    strip->slider()->setValue(60);
    EXPECT_EQ(first->outputBrightness(), 60);
    EXPECT_EQ(second->outputBrightness(), secondBefore);

    // Opened again, it is the cell shown now that it sets.
    strip->popup()->hide();
    QTest::qWait(200);
    w->refreshPreviewStrips();
    strip->masterButton()->click();
    ASSERT_TRUE(strip->popup()->isVisible());
    strip->slider()->setValue(30);
    EXPECT_EQ(second->outputBrightness(), 30);
    EXPECT_EQ(first->outputBrightness(), 60);
    strip->popup()->hide();
    effects->restoreDefaultRender();
    queue->model()->clearAllCells();
}

// Windows and tables that are not shown at start are built when first
// shown or used, and then look as they always did.
TEST_F(MainWindowTest, WindowsNotShownAtStartAreBuiltOnFirstUse)
{
    MainWindow* w = window();
    EXPECT_EQ(g_musicWindow(), nullptr);
    EXPECT_TRUE(w->dxfWindow.isNull());
    EXPECT_EQ(w->findChild<GroupControlPanel*>(), nullptr);
    EXPECT_FALSE(dxfImportData().hasLampTable());

    // The group control tab: selecting it puts the panel in the tab's place.
    QTabWidget* tabs = w->workspaceTabs();
    ASSERT_NE(tabs, nullptr);
    const int at = tabs->indexOf(w->findChild<QWidget*>(QStringLiteral("groupControlPage")));
    ASSERT_GE(at, 0);
    const int pages = tabs->count();
    const QString title = tabs->tabText(at);
    tabs->setCurrentIndex(at);
    auto* groups = w->findChild<GroupControlPanel*>();
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(tabs->widget(at)->isAncestorOf(groups));
    EXPECT_EQ(tabs->currentIndex(), at);
    EXPECT_EQ(tabs->tabText(at), title);
    EXPECT_EQ(tabs->count(), pages);
    EXPECT_EQ(w->ensureGroupControlPanel(), groups);
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("groupControlPage")), nullptr);
    w->LanguageEnglish();
    EXPECT_EQ(tabs->tabText(at), QStringLiteral("Group Control"));
    w->LanguageChinese();

    // The DXF window: the button builds and shows it; the lamp table waits
    // for an import to analyse.
    auto* dxfButton = w->findChild<QToolButton*>(QStringLiteral("toolButton_DxfLayout"));
    ASSERT_NE(dxfButton, nullptr);
    dxfButton->click();
    ASSERT_NE(g_dxfLayout(), nullptr);
    EXPECT_EQ(w->dxfWindow.data(), static_cast<QWidget*>(g_dxfLayout()));
    EXPECT_TRUE(g_dxfLayout()->isVisible());
    EXPECT_TRUE(dxfButton->isChecked());
    EXPECT_EQ(w->ensureDxfWindow(), g_dxfLayout());
    EXPECT_FALSE(dxfImportData().hasLampTable());
    g_dxfLayout()->close();
    EXPECT_FALSE(dxfButton->isChecked());

    // A project without a timeline neither needs nor makes the music window,
    // and is saved as it would be with an empty one.
    ASSERT_TRUE(w->saveProject(path("plain.LW")));
    QStringList notices;
    ASSERT_TRUE(w->loadProject(path("plain.LW"), &notices));
    EXPECT_EQ(g_musicWindow(), nullptr);
    ASSERT_TRUE(w->saveProject(path("no-window.LW")));
    ASSERT_NE(ensureMusicWindow(), nullptr);
    ASSERT_TRUE(w->saveProject(path("empty-window.LW")));
    const QByteArray withWindow = readAll(path("empty-window.LW"));
    EXPECT_TRUE(withWindow.contains("<Music_Effect"));
    EXPECT_EQ(readAll(path("no-window.LW")), withWindow);
}

TEST_F(MainWindowTest, AWindowOpenedFromTheMenuGoesWithTheMainWindowWithoutReleasingAGuardTwice)
{
    // The benchmark dialog is a child of the main window, so it goes inside
    // the main window's teardown; whoever watched it must not release its
    // guard a second time then, or the guards left on it point at freed
    // memory (seen as heap corruption at exit).
    MainWindow* w = window();
    auto* action = w->findChild<QAction*>(QStringLiteral("action_PreviewBenchmark"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    PreviewBenchmarkDialog* dialog = w->previewBenchmarkDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->close();

    // Two guards of this test: the count block they share stays allocated
    // even when the count falls one short.
    auto first = std::make_unique<QPointer<QWidget>>(dialog);
    auto second = std::make_unique<QPointer<QWidget>>(dialog);
    QtSharedPointer::ExternalRefCountData* block = QObjectPrivate::get(dialog)->sharedRefcount.loadRelaxed();
    ASSERT_NE(block, nullptr);
    m_window.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(first->isNull());
    EXPECT_EQ(block->strongref.loadRelaxed(), 0);
    const int guards = block->weakref.loadRelaxed();
    EXPECT_EQ(guards, 2) << "the test's two guards, and nothing else, still name the gone dialog";
    if (guards < 2)
        (void)second.release(); // a count already short: leak the guard rather than free the block under it
}

// Every list and text the project file holds, by its reader: what the
// program writes, at the longest a text may be, reads back whole and asks
// nothing at the next save; what a reader cannot take (an element it does
// not know, a text past its bound, a section that does not parse, a second
// cell at one position, a fixture on a universe the layout keeps no list
// for) is passed over alone and told once however often it comes, and the
// project counts as read in part: the next save over the file asks first.
TEST_F(MainWindowTest, EveryReaderOfTheProjectTellsOnceWhatItCannotTakeAndTheNextSaveAsks)
{
    MainWindow* w = window();
    int fixtures = 0;
    ASSERT_NO_FATAL_FAILURE(fillEverySection(&fixtures));
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    const QByteArray base = readAll(path("base.LW"));
    // A new row's note is the default one in the window's language.
    const QByteArray defaultNote = base.contains("&quot;description&quot;:&quot;Color&quot;")
                                       ? QByteArray("&quot;description&quot;:&quot;Color&quot;")
                                       : QStringLiteral("&quot;description&quot;:&quot;颜色&quot;").toUtf8();

    const int maxText = lumensdk::kMaxDisplayTextChars;
    const auto replaced = [](QByteArray bytes, const QByteArray& from, const QByteArray& to) {
        const int at = bytes.indexOf(from);
        EXPECT_GE(at, 0) << from.toStdString();
        return at < 0 ? bytes : bytes.replace(at, from.size(), to);
    };
    // The first value of an attribute set to text.
    const auto attribute = [&](QByteArray bytes, const QByteArray& name, const QByteArray& text) {
        const int at = bytes.indexOf(" " + name + "=\"");
        EXPECT_GE(at, 0) << name.toStdString();
        if (at < 0)
            return bytes;
        const int start = at + name.size() + 3;
        return bytes.replace(start, bytes.indexOf('"', start) - start, text);
    };
    const auto after = [&](QByteArray bytes, const QByteArray& tag, const QByteArray& text) {
        const int at = bytes.indexOf(tag);
        EXPECT_GE(at, 0) << tag.toStdString();
        return at < 0 ? bytes : bytes.insert(at + tag.size(), text);
    };
    const QByteArray note(maxText, 'n');
    const QByteArray unknown = QByteArray("<Future/>").repeated(1000);
    QByteArray longest = attribute(base, "name", note);                      // device
    longest = attribute(longest, "DN", note);                               // fixture
    longest = replaced(longest, "<Title>cell</Title>", "<Title>" + note + "</Title>");
    longest = replaced(longest, defaultNote,
                       "&quot;description&quot;:&quot;" + note + "&quot;");
    QByteArray everywhere = after(base, "<EffectForm>", unknown);
    everywhere = after(everywhere, "<CTableItems>", unknown);
    everywhere = after(everywhere, "<EffectSchedules>", unknown);
    everywhere = after(everywhere, "<Device_Property>", unknown);
    everywhere = after(everywhere, "</RItem>", unknown); // amid the default stack's layers
    everywhere = after(everywhere, "<Music_Effect version=\"0x01000000\">", unknown);
    QByteArray everywhereOnce = base;
    QByteArray musicItemWithContent = base;
    {
        const int item = musicItemWithContent.indexOf("<MEffect ");
        const int end = musicItemWithContent.indexOf("/>", item);
        EXPECT_TRUE(item >= 0 && end > item);
        if (item >= 0 && end > item)
            musicItemWithContent.replace(end, 2, "><Fade ms=\"5\"/></MEffect>");
    }
    for (const char* tag : {"<EffectForm>", "<CTableItems>", "<EffectSchedules>", "<Device_Property>", "</RItem>",
                            "<Music_Effect version=\"0x01000000\">"})
        everywhereOnce = after(everywhereOnce, tag, "<Future/>");
    // Inside the layout section, before its first fixture.
    const auto inLayout = [&](const QByteArray& text) {
        QByteArray bytes = base;
        const int at = bytes.indexOf('>', bytes.indexOf("<Layout_Property"));
        EXPECT_GE(at, 0);
        return at < 0 ? bytes : bytes.insert(at + 1, text);
    };
    const QByteArray pastEveryBound(int(xmltokens::kMaxTokenChars) + 10, 't');
    const QString tokensCut = QStringLiteral("longer than a reader keeps (names %1 characters, texts %2 characters")
                                  .arg(xmltokens::kMaxNameChars)
                                  .arg(xmltokens::kMaxTokenChars);
    const int cellAt = base.indexOf("<MRender Pos=");
    const QByteArray cellElement = base.mid(cellAt, base.indexOf("</MRender>", cellAt) + 10 - cellAt);
    // A schedule the program writes whose list, every row within its
    // bounds (each note at its longest), is one text longer than any other
    // text a reader keeps: only the schedule's reader takes it.
    const int longRows = int(xmltokens::kMaxTokenChars / maxText) + 100;
    ASSERT_LE(longRows, ScheduleModel::kMaxRows);
    QByteArray longSchedule;
    {
        QJsonArray rows;
        QJsonObject row;
        row.insert(QStringLiteral("description"), QString(maxText, QLatin1Char('n')));
        for (int i = 0; i < longRows; ++i)
            rows.append(row);
        schedule->model()->loadRows(rows);
        ASSERT_EQ(schedule->model()->rowCount(), longRows);
        ASSERT_TRUE(w->saveProject(path("long-schedule.LW")));
        longSchedule = readAll(path("long-schedule.LW"));
    }

    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList told; // each told exactly once; none: read whole
        int fixtures;
        int scheduleRows; // a list that cannot be read leaves what opening cleared
    };
    const Case cases[] = {
        {"as written", base, {}, fixtures, 2},
        {"every text at its longest", longest, {}, fixtures, 2},
        {"a device name one past", attribute(base, "name", note + "n"), {"1 device name was longer than 4096"}, fixtures, 2},
        {"a fixture name one past", attribute(base, "DN", note + "n"),
         {"Layout: 1 fixture name longer than 4096 characters was cut"}, fixtures, 2},
        {"a group name and a preset name one past",
         inLayout("<Group ID=\"7\" Name=\"" + note + "n\"/><GroupControl SelectedSlot=\"1\"><Preset Slot=\"2\" Name=\""
                  + note + "n\"/></GroupControl>"),
         {"Layout: 1 group name longer than 4096", "Layout: 1 preset name longer than 4096"}, fixtures, 2},
        {"a cell title one past", replaced(base, "<Title>cell</Title>", "<Title>" + note + "n</Title>"),
         {"title of 1 queue cell was too long"}, fixtures, 2},
        {"a schedule note one past",
         replaced(base, defaultNote, "&quot;description&quot;:&quot;" + note + "n&quot;"),
         {"The note of 1 row was longer than 4096"}, fixtures, 2},
        {"a fixture name past what any reader keeps", attribute(base, "DN", pastEveryBound),
         {"1 fixture name longer than 4096 characters was cut", tokensCut}, fixtures, 2},
        {"a text past what any reader keeps in the layout section", inLayout(pastEveryBound), {tokensCut}, fixtures, 2},
        {"an element name the XML reader cannot take in the layout section",
         inLayout("<" + QByteArray(5000, 'n') + "><Item ID=\"77\"/></" + QByteArray(5000, 'n') + ">"),
         {"Layout: 1 element it does not read was skipped (\"nnnnnnnnnn", tokensCut}, fixtures, 2},
        {"a fixture on universe 1025", attribute(base, "DS", "1025"),
         {"Layout: 1 fixture on a universe outside 0 to 1024 (on 1025) was left out"},
         fixtures - 1, 2},
        {"a schedule that does not parse", replaced(base, "<Rows>{", "<Rows>{{"), {"The schedule list of the project"},
         fixtures, 0},
        {"a music path no file can have", attribute(base, "MusicPath", QByteArray(5000, 'p')),
         {"characters long, which names no file"}, fixtures, 2},
        {"a second cell at one position", after(base, "<CTableItems>", cellElement.repeated(3)),
         {"3 queue cells name a position an earlier cell holds"}, fixtures, 2},
        {"unknown elements in every section",
         everywhere,
         {"1000 unknown elements in the effects panel section", "1000 unknown elements in the effect queue",
          "1000 unknown elements in the schedule section", "1000 unknown elements in the device section",
          "1000 unknown elements amid the layers", "1000 unknown elements in the music timeline"},
         fixtures, 2},
        {"one unknown element in every section",
         everywhereOnce,
         {"1 unknown element in the effects panel section (\"Future\") was skipped",
          "1 unknown element in the effect queue (\"Future\") was skipped",
          "1 unknown element in the schedule section (\"Future\") was skipped",
          "1 unknown element in the device section (\"Future\") was skipped",
          "1 unknown element amid the layers (\"Future\") was skipped; the layers after it",
          "1 unknown element in the music timeline (\"Future\") was skipped"},
         fixtures, 2},
        // In a layer of a kind the program plays (a picture): a layer no
        // plug-in plays is kept whole, unknown elements and all.
        {"an unknown element inside a layer's settings",
         after(replaced(base, "<RItem RType=\"3\"", "<RItem RType=\"" + QByteArray::number(ImageEffect::kRType) + "\""),
               "</Alpha>", "<Future/>"),
         {"1 unknown element in a layer's settings (\"Future\") is not used by the layer"}, fixtures, 2},
        {"a second schedule section",
         after(base, "</EffectSchedules>", "<EffectSchedules><Rows>[]</Rows></EffectSchedules>"),
         {"1 further schedule section of the project was not read"}, fixtures, 2},
        {"a second device section", after(base, "</Device_Property>", "<Device_Property/>"),
         {"1 further device section of the project was not read"}, fixtures, 2},
        {"a schedule list longer than any other text a reader keeps", longSchedule, {}, fixtures, longRows},
        // From a newer version: what this one does not read is told, and a
        // save over the file asks before it drops it. A section's own
        // elements are never taken for another's (the fixture in it).
        {"a section this version does not know, between two it knows",
         after(base, "</EffectSchedules>",
               "<Future_Section><Item ID=\"900\" RX=\"9\" RY=\"9\" AZ=\"1\" DS=\"1\" DC=\"400\"/></Future_Section>"),
         {"1 section of the project is one this version does not know (\"Future_Section\") and was not read"},
         fixtures, 2},
        {"sections this version does not know after the last one",
         after(base, "</Device_Property>",
               "<Future_A/><Future_B><Item ID=\"901\" RX=\"9\" RY=\"9\" AZ=\"1\" DS=\"1\" DC=\"400\"/></Future_B>"),
         {"2 sections of the project are ones this version does not know (such as \"Future_A\") and were not read"},
         fixtures, 2},
        {"attributes this version does not know on elements it knows",
         QByteArray(base).replace("<Item ", "<Item Future=\"1\" ").replace("<Device_Property", "<Device_Property Later=\"x\""),
         {QStringLiteral("%1 attributes in the project are ones this version does not know (\"Future\" of \"Item\", "
                         "\"Later\" of \"Device_Property\") and were not read")
              .arg(fixtures + 1)},
         fixtures, 2},
        {"an attribute this version does not know on the root", replaced(base, "<Effect>", "<Effect format=\"2\">"),
         {"1 attribute in the project is one this version does not know (\"format\" of \"Effect\")"}, fixtures, 2},
        // A layer's settings are its plug-in's, but the ones every layer
        // shares carry no attributes: one there is lost at the next save.
        {"an attribute on a layer's shared setting", replaced(base, "<Alpha>", "<Alpha unit=\"pct\">"),
         {"1 attribute in the project is one this version does not know (\"unit\" of \"Alpha\")"}, fixtures, 2},
        // Nothing of ours goes inside a timeline item's tag.
        {"content inside a timeline item's tag", musicItemWithContent,
         {"1 unknown element in the music timeline (\"Fade\") was skipped"}, fixtures, 2},
        {"a second layout section",
         after(base, "</Layout_Property>",
               "<Layout_Property LengthX=\"5\" WidthY=\"5\" HeightZ=\"1\"><Item ID=\"900\" RX=\"5\" RY=\"5\" AZ=\"1\" "
               "DS=\"1\" DC=\"400\"/><GroupControl SelectedSlot=\"9\"/></Layout_Property>"),
         {"Layout: 1 further layout section was not read (only the first is read)"}, fixtures, 2},
    };
    const int lengthX = g_mapLayout()->LengthX;
    const int selectedSlot = g_mapLayout()->groupControlDocument().selectedSlot;
    topLevel()->setLanguage(2);
    const QString file = QFileInfo(path("part.LW")).absoluteFilePath();
    int asked = 0;
    w->askOverwritePartlyReadFile = [&](const QString&) {
        ++asked;
        return MainWindow::ChangedOnDiskAnswer::Cancel;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(file, c.bytes));
        QStringList notices;
        ASSERT_TRUE(w->loadProject(file, &notices));
        // The layout's cuts are in the project's notice itself: its hint
        // hides after a few seconds, and a long open may outlast it.
        const QString all = notices.join(QLatin1Char('\n'));
        for (const QString& told : c.told)
            EXPECT_EQ(all.count(told), 1) << told.toStdString() << "\n" << all.left(2000).toStdString();
        const bool whole = c.told.isEmpty();
        EXPECT_EQ(w->readInPart(), !whole) << all.left(2000).toStdString();
        EXPECT_EQ(g_mapLayout()->fixtureCount(), c.fixtures);
        EXPECT_EQ(g_mapLayout()->LengthX, lengthX);
        EXPECT_EQ(g_mapLayout()->groupControlDocument().selectedSlot, selectedSlot);
        EXPECT_EQ(g_effectsform()->ensureDefaultRender()->layerCount(), 2) << "a layer after an unknown element is read";
        EXPECT_EQ(schedule->model()->rowCount(), c.scheduleRows);
        asked = 0;
        if (whole) {
            // Saved again, the file is what it was.
            EXPECT_TRUE(w->saveProject(file));
            EXPECT_EQ(readAll(file), c.bytes);
        } else {
            EXPECT_FALSE(w->on_action_Save_triggered());
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(readAll(file), c.bytes);
        }
    }
    // The layout's lines in the other language, a long name quoted short.
    topLevel()->setLanguage(1);
    ASSERT_TRUE(writeAll(file, inLayout("<" + QByteArray(900, 'n') + "/>" + "<Group ID=\"7\" Name=\"" + note + "n\"/>")));
    QStringList notices;
    ASSERT_TRUE(w->loadProject(file, &notices));
    const QString all = notices.join(QLatin1Char('\n'));
    EXPECT_EQ(all.count(QStringLiteral("布局：1 个分组名称超过 4096 个字符，已截断")), 1) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("布局：已跳过 1 个无法读取的元素（例如“") + QString(60, QLatin1Char('n'))
                        + QChar(0x2026) + QStringLiteral("”）")),
              1)
        << all.toStdString();
    // A long unknown name in every section is quoted short in each line, so
    // that the notice stays within its box.
    const QByteArray longUnknown = "<" + QByteArray(900, 'n') + "/>";
    QByteArray longEverywhere = inLayout(longUnknown);
    for (const QByteArray& tag : {QByteArray("<EffectForm>"), QByteArray("<CTableItems>"), QByteArray("<EffectSchedules>"),
                                 QByteArray("<Device_Property>"), QByteArray("</RItem>"),
                                 QByteArray("<Music_Effect version=\"0x01000000\">")})
        longEverywhere = after(longEverywhere, tag, longUnknown);
    ASSERT_TRUE(writeAll(file, longEverywhere));
    notices.clear();
    ASSERT_TRUE(w->loadProject(file, &notices));
    const QString shortened = QString(60, QLatin1Char('n')) + QChar(0x2026);
    EXPECT_EQ(notices.join(QLatin1Char('\n')).count(shortened), 7) << notices.join(QLatin1Char('\n')).toStdString();
    for (const QString& line : notices) {
        EXPECT_FALSE(line.contains(QString(61, QLatin1Char('n')))) << line.toStdString();
    }
}

// One byte that is no UTF-8 in a name, late in a section: every section
// before it is read whole, the one it lies in up to it; the notice names
// the line and exactly the sections that were not read, and a save over
// the file asks first. (The XML reader refuses a buffer with such a byte
// whole, or a piece of 8 KiB around it.)
TEST_F(MainWindowTest, ADamagedNameLateInAProjectLeavesEverySectionBeforeItRead)
{
    MainWindow* w = window();
    int fixtures = 0;
    ASSERT_NO_FATAL_FAILURE(fillEverySection(&fixtures));
    CTabWidget* queue = g_effectQueueTable();
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    const QByteArray base = readAll(path("base.LW"));

    // The byte goes right after `anchor` (its last place when `last`).
    const auto damaged = [&](const QByteArray& anchor, bool last, int* line) {
        const int at = last ? base.lastIndexOf(anchor) : base.indexOf(anchor);
        EXPECT_GE(at, 0) << anchor.toStdString();
        QByteArray bytes = base;
        bytes.insert(at + anchor.size(), "\xff");
        *line = 1 + int(bytes.left(at).count('\n'));
        return bytes;
    };
    struct Case
    {
        const char* where;
        QByteArray anchor;
        bool last;
        int scheduleRows;
        int musicItems;
        int fixtures; // -1: the layout is not read (a new project's default block)
        const char* notRead;
    };
    const Case cases[] = {
        {"a schedule note", "&quot;description&quot;:&quot;", false, 0, 0, -1,
         "the schedule list from that line on, the music timeline, the layout, the devices"},
        {"a music path", "MusicPath=\"", false, 2, 0, -1,
         "the music timeline from that line on, the layout, the devices"},
        {"the last fixture's name", " DN=\"", true, 2, 1, fixtures - 1, "the layout from that line on, the devices"},
        {"a device name", "\"Stage", false, 2, 1, fixtures, "the devices from that line on"},
    };
    topLevel()->setLanguage(2);
    const QString file = QFileInfo(path("damaged.LW")).absoluteFilePath();
    int asked = 0;
    w->askOverwritePartlyReadFile = [&](const QString&) {
        ++asked;
        return MainWindow::ChangedOnDiskAnswer::Cancel;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        int line = 0;
        const QByteArray bytes = damaged(c.anchor, c.last, &line);
        ASSERT_TRUE(writeAll(file, bytes));
        QStringList notices;
        ASSERT_TRUE(w->loadProject(file, &notices));
        const QString all = notices.join(QLatin1Char('\n'));
        EXPECT_EQ(all.count(QStringLiteral("The project file is damaged at line %1 (bytes that are not UTF-8). Not "
                                           "read: %2; everything before it was read")
                                .arg(line)
                                .arg(QLatin1String(c.notRead))),
                  1)
            << all.left(3000).toStdString();
        // Every section before the damage, read whole.
        EXPECT_EQ(g_effectsform()->ensureDefaultRender()->layerCount(), 2);
        ASSERT_NE(queue->model()->stackAt(3), nullptr);
        EXPECT_EQ(queue->model()->stackAt(3)->mapRender()->layerCount(), 1);
        EXPECT_EQ(schedule->model()->rowCount(), c.scheduleRows);
        EXPECT_EQ(musicTracks()->value(2)->items->size(), c.musicItems);
        if (c.fixtures >= 0) {
            EXPECT_EQ(g_mapLayout()->fixtureCount(), c.fixtures);
        }
        EXPECT_TRUE(w->readInPart());
        asked = 0;
        EXPECT_FALSE(w->on_action_Save_triggered());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readAll(file), bytes);
    }
}

// A layer whose settings cannot be written for want of memory (a huge text
// under a memory limit) fails the save: the user hears why, the file on
// the disk stays as it was, and the program goes on.
TEST_F(MainWindowTest, ASaveThatRunsOutOfMemoryIsAFailedSaveAndKeepsTheFile)
{
    struct OutOfMemoryEffect : engine_test::FakeEffect
    {
        QString* WriteSettingOut(QXmlStreamWriter*) override { throw std::bad_alloc(); }
    };
    MainWindow* w = window();
    MapRender* stack = g_effectsform()->ensureDefaultRender();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    ASSERT_TRUE(w->saveProject(path("kept.LW")));
    const QByteArray kept = readAll(path("kept.LW"));
    ASSERT_TRUE(stack->AddRender(new OutOfMemoryEffect));
    QString why;
    EXPECT_FALSE(w->saveProject(path("kept.LW"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readAll(path("kept.LW")), kept);
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    EXPECT_TRUE(w->saveProject(path("kept.LW")));
}

TEST_F(MainWindowTest, DamagedProjectOpensWhatItCanTellsAndNeverRewritesTheFile)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
    placeBlock(layout, 3, 3);
    ASSERT_TRUE(w->saveProject(path("good.LW")));
    const QByteArray good = readAll(path("good.LW"));

    // A file read only in part counts as changed (saving it writes less
    // than it holds); a refused one leaves the open project as it was.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool readInPart;
    };
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2), true},
        {"not xml", QByteArray("this is not a project\n"), false},
        {"empty", QByteArray(), false},
        {"wrong root", QByteArray("<?xml version=\"1.0\"?><Other><Layout_Property/></Other>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w->loadProject(path("good.LW")));
        ASSERT_FALSE(w->isDirty());
        const QString file = path("damaged.LW");
        ASSERT_TRUE(writeAll(file, c.bytes));
        QStringList notices;
        w->loadProject(file, &notices);
        EXPECT_FALSE(notices.isEmpty());
        EXPECT_EQ(w->isDirty(), c.readInPart);
        EXPECT_EQ(w->readInPart(), c.readInPart);
        QTest::qWait(10);
        EXPECT_EQ(readAll(file), c.bytes); // untouched until the user saves
    }
    // A missing file, a link that points at itself and a name whose bytes
    // are not UTF-8 (they come in with replacement characters: the name
    // names no file) open nothing: each is told and logged with its reason,
    // and changes no state.
    const QByteArray rawName = QFile::encodeName(m_dir.path()) + "/\xff\xfe.LW";
    {
        const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, good.constData(), size_t(good.size())), good.size());
        ::close(fd);
    }
    ASSERT_EQ(::symlink("loop.LW", QFile::encodeName(path("loop.LW")).constData()), 0);
    const struct
    {
        QString path;
        const char* reason;
    } refused[] = {
        {path("missing.LW"), "does not exist"},
        {path("loop.LW"), "is a loop of symbolic links"},
        {QString::fromUtf8(rawName), "its name is not valid UTF-8"},
        {m_dir.path(), "is a folder"},
    };
    const bool dirty = w->isDirty();
    const QString open = w->projectPath();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reason);
        testing_env::LogCapture log;
        QStringList notices;
        EXPECT_FALSE(w->loadProject(c.path, &notices));
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(c.path)) << notices.first().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[project] %1 not opened: %2").arg(c.path, QLatin1String(c.reason))))
            << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w->isDirty(), dirty);
        EXPECT_EQ(w->projectPath(), open);
    }
}

// A project read only in part (a damaged line; a layer too large to read)
// counts as changed and says so, and a save over its file asks first: Cancel
// leaves the file byte for byte, Save As writes the new file and leaves it,
// Overwrite replaces it. A project read whole saves without a question.
TEST_F(MainWindowTest, AProjectReadOnlyInPartAsksBeforeItIsSavedOverItsFile)
{
    topLevel()->setLanguage(2);
    MainWindow* w = window();
    const QByteArray shipped = readAll(QStringLiteral(DEFAULT_PROJECT));
    ASSERT_FALSE(shipped.isEmpty());
    // A repeated attribute in the middle of the fixtures.
    QByteArray damaged = shipped;
    int item = -1;
    for (int i = 0; i < 50; ++i)
        item = damaged.indexOf("<Item ", item + 1);
    ASSERT_GE(item, 0);
    damaged.insert(item + 6, "Dup=\"1\" Dup=\"2\" ");
    // Before the shipped layer, one of more XML items than a layer may hold.
    QByteArray large = shipped;
    const int stack = large.indexOf("<RItem ");
    ASSERT_GE(stack, 0);
    QByteArray layer = "<RItem RType=\"6\">";
    for (int i = 0; i < 20000; ++i)
        layer += "<Pad/>";
    large.insert(stack, layer + "</RItem>");

    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* told;
    } cases[] = {
        {"damaged line", damaged, "damaged at line"},
        {"layer too large", large, "too large"},
    };
    const QString file = QFileInfo(path("part.LW")).absoluteFilePath();
    const QString other = QFileInfo(path("whole.LW")).absoluteFilePath();
    int asked = 0;
    MainWindow::ChangedOnDiskAnswer answer = MainWindow::ChangedOnDiskAnswer::Cancel;
    w->askOverwritePartlyReadFile = [&](const QString& at) {
        ++asked;
        EXPECT_EQ(at, file);
        return answer;
    };
    QString chosen;
    w->askProjectPath = [&](bool) { return chosen; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        QFile::remove(other);
        ASSERT_TRUE(writeAll(file, c.bytes));
        QStringList notices;
        ASSERT_TRUE(w->loadProject(file, &notices));
        const QString told = notices.join(QLatin1Char('\n'));
        EXPECT_TRUE(told.contains(QLatin1String(c.told))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("saving writes only what was read"))) << told.toStdString();
        EXPECT_TRUE(w->readInPart());
        EXPECT_TRUE(w->isDirty());
        // A crash now: the copy it leaves is recovered as read in part.
        ASSERT_TRUE(w->writeAutosave());
        EXPECT_TRUE(w->recovery().read().readInPart);

        answer = MainWindow::ChangedOnDiskAnswer::Cancel;
        EXPECT_FALSE(w->on_action_Save_triggered());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(readAll(file), c.bytes);
        // Save As onto that very file is a save over it.
        chosen = file;
        EXPECT_FALSE(w->on_action_SaveAs_triggered());
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(readAll(file), c.bytes);
        EXPECT_TRUE(w->isDirty());

        answer = MainWindow::ChangedOnDiskAnswer::SaveAs;
        chosen = other;
        EXPECT_TRUE(w->on_action_Save_triggered());
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(readAll(file), c.bytes);
        EXPECT_TRUE(readAll(other).contains("</Effect>"));
        EXPECT_EQ(w->projectPath(), other);
        EXPECT_FALSE(w->readInPart());
        // The new file holds all the project has: its saves ask nothing.
        w->markDirty(QStringLiteral("layout"));
        EXPECT_TRUE(w->on_action_Save_triggered());
        EXPECT_EQ(asked, 3);

        ASSERT_TRUE(w->loadProject(file));
        answer = MainWindow::ChangedOnDiskAnswer::Overwrite;
        EXPECT_TRUE(w->on_action_Save_triggered());
        EXPECT_EQ(asked, 4);
        EXPECT_NE(readAll(file), c.bytes);
        EXPECT_FALSE(w->isDirty());
    }
    // Read whole: nothing changed, nothing asked.
    asked = 0;
    ASSERT_TRUE(writeAll(file, shipped));
    ASSERT_TRUE(w->loadProject(file));
    EXPECT_FALSE(w->readInPart());
    EXPECT_FALSE(w->isDirty());
    EXPECT_TRUE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 0);
}

// Projects a fuzz campaign made, through the whole open. Each ends within
// seconds; one that is refused leaves the open project as it was, and what
// a read leaves out is told after loading, never in a box of its own.
TEST_F(MainWindowTest, SweepOfHostileProjects)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
    placeBlock(layout, 3, 3);
    ASSERT_TRUE(w->saveProject(path("good.LW")));
    const QByteArray good = readAll(path("good.LW"));
    const int fixtures = layout->fixtureCount();

    // Counts past every cap: a queue cell of 10,000 layers with an 8 M
    // character title, 10,002 schedule rows, 10,000 timeline items.
    QString text = QString::fromUtf8(good);
    text.replace(QRegularExpression(QStringLiteral("<(CTableItems|EffectSchedules|Music_Effect)\\b.*?(/>|</\\1>)"),
                     QRegularExpression::DotMatchesEverythingOption),
        QString());
    QByteArray huge = text.toUtf8();
    QByteArray extra = "<CTableItems><MRender Pos=\"0,1\" Num=\"10000\">";
    for (int i = 0; i < 10000; ++i)
        extra += "<RItem RType=\"3\"/>";
    extra += "<TabProp><OnOff>1</OnOff><Title>" + QByteArray(8 << 20, 'T') + "</Title><PTime>1</PTime></TabProp>";
    extra += "</MRender></CTableItems><EffectSchedules><Rows>[";
    for (int i = 0; i < 10002; ++i)
        extra += QByteArray(i ? "," : "") + "{\"description\":\"r\"}";
    extra += "]</Rows></EffectSchedules><Music_Effect><Music_Render Serial=\"1\" Volume=\"1\" MusicPath=\"\">";
    for (int i = 0; i < 10000; ++i)
        extra += "<MEffect PlayTime=\"40\" Num=\"1\" Link=\"0\"/><RItem RType=\"3\"/>";
    extra += "</Music_Render></Music_Effect>";
    huge.replace("</Effect>", extra + "</Effect>");
    // Every number of the layout's items NaN or infinite (the matrix itself
    // is another check's).
    text = QString::fromUtf8(good);
    text.replace(QRegularExpression(QStringLiteral("\\b(RX|RY|AZ|DS|DC|Brightness|PTime)=\"[^\"]*\"")),
        QStringLiteral("\\1=\"nan\""));
    text.replace(QRegularExpression(QStringLiteral("\\b(ID|RT)=\"[^\"]*\"")), QStringLiteral("\\1=\"-inf\""));
    const QByteArray nan = text.toUtf8();

    hostile_input::SweepCases cases;
    cases.truncated = good.left(good.size() / 2);
    cases.hugeCounts = huge;
    cases.nanInf = nan;
    const auto read = [&](const QString& file) {
        QStringList notices;
        QElapsedTimer clock;
        clock.start();
        const bool ok = w->loadProject(file, &notices);
        const qint64 ms = clock.elapsed();
        const int now = layout->fixtureCount();
        const QString path = w->projectPath();
        QString outcome = ok ? QStringLiteral("read (%1 fixtures)").arg(now) : QStringLiteral("refused");
        outcome += QStringLiteral(" in %1 ms").arg(ms);
        if (!ok && (now != fixtures || path != this->path("good.LW")))
            outcome = QStringLiteral("PROJECT CHANGED");
        if (!notices.isEmpty())
            outcome += QStringLiteral("; told: ") + notices.join(QStringLiteral(" / ")).left(120);
        // The next case starts from the same open project.
        QStringList ignored;
        EXPECT_TRUE(w->loadProject(this->path("good.LW"), &ignored));
        return outcome;
    };
    for (const hostile_input::SweepRow& row :
        hostile_input::sweepReader(QStringLiteral("project (.LW)"), m_dir.path(), QStringLiteral("s.LW"), cases, read)) {
        SCOPED_TRACE(row.kase.toStdString());
        // With the previous project opened again. The huge-counts file reads
        // four sections up to their caps, about 2.3 s of CPU time on a quiet
        // core; beside four other window tests and two builds the same read
        // took 5.5-5.9 s of CPU time (shared caches and a busy virtual
        // machine's page faults count as this thread's time). A reader that
        // went quadratic in any count would take minutes.
        EXPECT_LT(row.ms, 15000);
        EXPECT_LT(row.peakMb, 1024);
        EXPECT_FALSE(row.blocked);
        EXPECT_FALSE(row.outcome.contains(QStringLiteral("CHANGED"))) << row.outcome.toStdString();
    }
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(QLatin1Char('\n')).left(400).toStdString();
}

TEST_F(MainWindowTest, ShippedDefaultProjectOpens)
{
    MainWindow* w = window();
    QStringList notices;
    ASSERT_TRUE(w->loadProject(QStringLiteral(DEFAULT_PROJECT), &notices));
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 100);
    EXPECT_EQ(g_mapLayout()->LengthX, 100);
    ASSERT_EQ(outputDeviceRoot()->deviceCount(), 1);
    EXPECT_EQ(outputDeviceRoot()->devicesSnapshot().value(0).ip, QStringLiteral("127.0.0.1"));
    // Its layer survives even where its plug-in is missing, and the whole
    // document writes back unchanged.
    EXPECT_FALSE(w->readInPart()) << notices.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(w->saveProject(path("copy.LW")));
    EXPECT_EQ(readAll(path("copy.LW")), readAll(QStringLiteral(DEFAULT_PROJECT)));
}

// The window's save dialogs (the project's Save As, the music timeline's
// Save, the schedule list's export) write a name typed without a suffix
// under their filter's, so that their Open lists it again.
TEST_F(MainWindowTest, SaveDialogsOfTheWindowAddTheirFiltersSuffixToABareName)
{
    MainWindow* w = window();
    int fixtures = 0;
    ASSERT_NO_FATAL_FAILURE(fillEverySection(&fixtures));
    w->askProjectPath = [this](bool) { return path("bare project"); };
    ASSERT_TRUE(w->on_action_SaveAs_triggered());
    EXPECT_TRUE(QFileInfo(path("bare project.LW")).isFile());
    EXPECT_FALSE(QFileInfo::exists(path("bare project")));
    EXPECT_EQ(QFileInfo(w->projectPath()).fileName(), QStringLiteral("bare project.LW"));

    Music* music = ensureMusicWindow();
    ASSERT_NE(music, nullptr);
    music->chooseSaveFile = [this] { return path("timeline 2024.03"); };
    music->on_pushButton_Save_clicked();
    EXPECT_TRUE(QFileInfo(path("timeline 2024.03.madsm")).isFile());

    EffectScheduleListWidget* schedule = g_effectScheduleList();
    schedule->askSaveFile = [this](const QString&, const QString&) { return path("list"); };
    schedule->exportList();
    EXPECT_TRUE(QFileInfo(path("list.json")).isFile());
}

// No button, tab, label, box title, list entry or menu entry of the
// program's windows shows a character that the installed fonts cannot draw
// (it shows as an empty box), in either language. The symbol buttons
// (undo and redo of the layout, the colour editor's, the benchmark's
// notice) are among what is looked at.
TEST_F(MainWindowTest, EveryTextOfTheWindowsIsDrawableByTheInstalledFonts)
{
    MainWindow* w = window();
    w->show();
    ASSERT_NE(ensureMusicWindow(), nullptr);
    ASSERT_NE(w->ensureGroupControlPanel(), nullptr);
    ASSERT_NE(w->ensureDxfWindow(), nullptr);
    ASSERT_NE(w->ensureRdmUpgradeWindow(), nullptr);
    w->on_action_UdpRecordingBatch_triggered();
    w->on_action_ControllerFileManager_triggered();
    w->findChild<QAction*>(QStringLiteral("action_PreviewBenchmark"))->trigger();
    ColorList colours(w);
    const QString symbols = QString::fromUtf8("↶↷⚠≋❐▲▼");
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        english ? w->LanguageEnglish() : w->LanguageChinese();
        QCoreApplication::processEvents();
        QSet<uint> seen;
        auto check = [&seen](const QWidget* widget, const QFont& font, const QString& text) {
            for (uint code : text.toUcs4())
                seen.insert(code);
            const QString missing = drawable_text::undrawable(font, text);
            EXPECT_TRUE(missing.isEmpty()) << qPrintable(widget->metaObject()->className() + QStringLiteral(" ")
                                                          + widget->objectName() + QStringLiteral(": \"") + text
                                                          + QStringLiteral("\" cannot show ") + missing);
        };
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget))
                check(widget, widget->font(), button->text());
            else if (auto* label = qobject_cast<QLabel*>(widget))
                check(widget, widget->font(), label->text());
            else if (auto* box = qobject_cast<QGroupBox*>(widget))
                check(widget, widget->font(), box->title());
            else if (auto* tabs = qobject_cast<QTabBar*>(widget))
                for (int i = 0; i < tabs->count(); ++i)
                    check(widget, widget->font(), tabs->tabText(i));
            else if (auto* list = qobject_cast<QListWidget*>(widget))
                for (int i = 0; i < list->count(); ++i)
                    check(widget, list->item(i)->font(), list->item(i)->text());
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i)
                    check(widget, widget->font(), combo->itemText(i));
            else if (auto* menu = qobject_cast<QMenu*>(widget))
                for (const QAction* action : menu->actions())
                    check(widget, widget->font(), action->text());
        }
        for (uint code : symbols.toUcs4())
            EXPECT_TRUE(seen.contains(code)) << qPrintable(QString::fromUcs4(&code, 1)) << " was not looked at";
    }
    w->LanguageChinese();
}

// Every file chooser of the program's windows, opened as the user opens
// it from a program started in its own folder: it starts in the user's
// home folder, and after a file (or folder) was picked in it, in the
// folder of that pick - never in the program's or the working folder. The
// recording panel's choosers share one last folder; a chooser beside a
// field starts at the field's path.
TEST_F(MainWindowTest, FileChoosersStartInTheLastFolderOfTheirKindElseHome)
{
    MainWindow* w = window();
    m_saveAnswer = MainWindow::SaveAnswer::Discard;
    const QString program = QCoreApplication::applicationDirPath();
    const QString home = QDir::homePath();
    ASSERT_NE(QDir(home).canonicalPath(), QDir(program).canonicalPath());
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(program));
    lumensdk::chooserFolders().clear();

    RecordPanel* record = w->recordPanel();
    ASSERT_NE(record, nullptr);
    RecordPanel::Prompts quiet;
    quiet.warning = [](const QString&, const QString&) {};
    quiet.question = [](const QString&, const QString&) { return true; };
    record->setPrompts(quiet);
    auto click = [](QWidget* window, const char* name) {
        return [window, name] {
            auto* button = window->findChild<QAbstractButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            button->setEnabled(true);
            button->click();
        };
    };
    auto invoke = [](QObject* object, const char* slot) {
        return [object, slot] { ASSERT_TRUE(QMetaObject::invokeMethod(object, slot)); };
    };
    MapLayout* layout = g_mapLayout();
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    GroupControlPanel* groups = w->ensureGroupControlPanel();
    DXF* dxf = w->ensureDxfWindow();
    RdmUpgrade* rdm = w->ensureRdmUpgradeWindow();
    ASSERT_TRUE(layout && schedule && groups && dxf && rdm);
    groups->fileChooser = nullptr;
    dxf->fileChooser = nullptr;
    layout->backgroundFilePicker = nullptr;
    w->askProjectPath = nullptr;
    w->on_action_UdpRecordingBatch_triggered();
    UdpRecordingBatchDialog* batch = w->effectRecordingDialog();
    ASSERT_NE(batch, nullptr);
    batch->setExportDirectory(QString());
    ControllerFileManagerDialog files(w);
    RgbSdUploadDialog upload(w);
    ColorList colours;
    TamroLib library(nullptr);
    CListWidget videos;
    videolist::fillVideoList(g_effectsform(), &videos);

    struct Row
    {
        const char* name;
        const char* picked; // the file picked in the row's folder; "" picks the folder
        bool saving; // else the picked file is made first: an open chooser takes only a file that is there
        std::function<void()> open;
        QString firstStart;
    };
    const Row rows[] = {
        {"project, Save As", "show.LW", true, [w] { w->on_action_SaveAs_triggered(); }, home},
        {"project, Open", "old.LW", false, [w] { w->on_action_Open_triggered(); }, home},
        {"layout, Save", "hall.mpx", true, [layout] { layout->on_pushButton_Save_clicked(); }, home},
        {"layout, Import", "hall.mpz", false, [layout] { layout->on_pushButton_Import_clicked(); }, home},
        {"layout, background picture", "floor.png", false, [layout] { layout->chooseBackgroundImage(); }, home},
        {"fixture library, picture", "lamp.png", false, [&library] { library.choosePicture(1); }, home},
        {"group control, Export", "stage.gctl.json", true, invoke(groups, "exportPresets"), home},
        {"group control, Import", "other.gctl.json", false, invoke(groups, "importPresets"), home},
        {"DXF, Import", "plan.dxf", false, [dxf] { dxf->on_pushButton_ImportDXF_clicked(); }, home},
        {"schedule, Export List", "list.json", true, [schedule] { schedule->exportList(); }, home},
        {"schedule, Import List", "old list.json", false, [schedule] { schedule->importList(); }, home},
        {"colour table, Save", "warm.xml", true, [&colours] { colours.saveColorTable(); }, home},
        {"colour table, Import", "cold.xml", false, [&colours] { colours.importColorTable(); }, home},
        {"recording, Save", "take.lwrec", true, click(record, "btnRecordSave"), home},
        {"recording, Load", "old take.lwrec", false, click(record, "btnRecordLoad"), path("recording, Save")},
        {"recording, Import RGB", "frames.rgb", false, click(record, "btnRecordImportRgb"), path("recording, Load")},
        {"controller files, Browse", "001.rgb", false, invoke(&files, "browseFile"), home},
        {"SD upload, Browse", "002.rgb", false, invoke(&upload, "browseFiles"), home},
        {"batch recording, export folder", "", false, click(batch, "btnBatchBrowseExportDir"), home},
        {"controller firmware, Browse", "new.fwx", false, [rdm] { rdm->on_pushButton_Browse_clicked(); }, home},
        {"video list, Add video", "clip.mp4", false,
         [&videos] { emit videos.customContextMenuRequested(QPoint(1, 1)); }, home},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = path(row.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString picked = row.picked[0] ? QDir(folder).filePath(QString::fromUtf8(row.picked)) : folder;
        // What an opened file holds does not matter (the window may refuse it).
        if (row.picked[0] && !row.saving) {
            ASSERT_TRUE(writeAll(picked, QByteArray("not what it says\n")));
        }
        // Each row's kind starts with nothing picked; the recording panel's
        // choosers share one last folder.
        lumensdk::chooserFolders().clear();
        struct Step
        {
            const char* name;
            QString pick;
            QString opens;
        };
        const Step steps[] = {
            {"first open, cancelled", QString(), row.firstStart},
            {"a pick", picked, row.firstStart},
            {"the next open", QString(), folder},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            chooser_test::ChooserAnswer answer;
            answer.pick = step.pick;
            answer.run(row.open);
            EXPECT_EQ(answer.opened.toStdString(), step.opens.toStdString());
            EXPECT_NE(answer.opened.toStdString(), program.toStdString());
        }
    }
    // A folder the user put in the batch dialog's field is where its
    // chooser starts.
    const QString field = path("field folder");
    ASSERT_TRUE(QDir().mkpath(field));
    batch->setExportDirectory(QDir::toNativeSeparators(field));
    chooser_test::ChooserAnswer answer;
    answer.run(click(batch, "btnBatchBrowseExportDir"));
    EXPECT_EQ(answer.opened, field);
    lumensdk::chooserFolders().clear();
    ASSERT_TRUE(QDir::setCurrent(started));
}

// Every path and text the program writes into a project comes back as it
// was written, blanks before, after and between included, and is written
// again byte for byte.
TEST_F(MainWindowTest, EveryPathAndTextOfAProjectComesBackAsWritten)
{
    MainWindow* w = window();
    int fixtures = 0;
    ASSERT_NO_FATAL_FAILURE(fillEverySection(&fixtures));
    MapLayout* layout = g_mapLayout();
    CTabWidget* queue = g_effectQueueTable();
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    const QString values[] = {QStringLiteral("Show  2024/clip 1.mp4"), QStringLiteral(" lead"), QStringLiteral("trail "),
                              QStringLiteral("tab\there  and\t\ttwo")};
    // A group holding a fixture, as the Create Group command makes it (the
    // layout writes only groups that hold fixtures).
    layout->clearLayoutSelection();
    layout->selectFixturesByIds({1});
    layout->createGroupAnswer = [](QString* name, QColor*, int* id) {
        *name = QStringLiteral("g");
        *id = 7;
        return true;
    };
    layout->createGroupFromSelection();
    layout->createGroupAnswer = nullptr;
    ASSERT_TRUE(layout->fixtureGroups.contains(7));
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        ArtNetDeviceRow row;
        row.name = v;
        row.count = QStringLiteral("1");
        row.space = QStringLiteral("1");
        row.ip = QStringLiteral("127.0.0.2");
        row.mac = QStringLiteral("02:00:00:00:00:02");
        row.enabled = true;
        applyLoadedArtNetDevices(deviceManager(), {row});
        queue->model()->clearAllCells();
        IQueueStack* cell = queue->model()->ensureStack(3, v, QPixmap());
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->mapRender()->AddRender(new engine_test::FakeEffect(3, 0xFF0000FFu)));
        QJsonObject note;
        note.insert(QStringLiteral("description"), v);
        schedule->model()->loadRows(QJsonArray{note});
        const QString media = m_dir.path() + QLatin1Char('/') + v;
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            musicTracks()->value(2)->musicPath = media;
        }
        layout->BackgroundImage = media;
        layout->fixtureGroups[7].name = v;
        GroupControlDocument control = layout->groupControlDocument();
        GroupControlPreset preset;
        preset.slot = 2;
        preset.name = v;
        control.presets.insert(2, preset);
        layout->applyGroupControlDocument(control, false, false);

        ASSERT_TRUE(w->saveProject(path("texts.LW")));
        const QByteArray written = readAll(path("texts.LW"));
        QStringList notices;
        ASSERT_TRUE(w->loadProject(path("texts.LW"), &notices));
        EXPECT_FALSE(w->readInPart()) << notices.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(collectArtNetDeviceRows(deviceManager()).value(0).name, v);
        const QueueCell* shown = queue->model()->cellAt(3);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->title, v);
        ASSERT_EQ(schedule->model()->rowCount(), 1);
        EXPECT_EQ(schedule->model()->row(0).description, v);
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            EXPECT_EQ(musicTracks()->value(2)->musicPath, media);
        }
        EXPECT_EQ(layout->BackgroundImage, media);
        EXPECT_EQ(layout->groupControlDocument().presets.value(2).name, v);
        EXPECT_EQ(layout->fixtureGroups.value(7).name, v);
        ASSERT_TRUE(w->saveProject(path("again.LW")));
        EXPECT_EQ(readAll(path("again.LW")), written);
    }
}

TEST_F(MainWindowTest, FailedSaveKeepsTheOldFileAndTellsWhy)
{
    MainWindow* w = window();
    ASSERT_TRUE(w->saveProject(path("p.LW")));
    const QByteArray before = readAll(path("p.LW"));
    w->markDirty(QStringLiteral("test"));
    // A file in place of the folder: nothing can be written there.
    ASSERT_TRUE(writeAll(path("blocker"), "x"));
    QString error;
    EXPECT_FALSE(w->saveProject(path("blocker/p.LW"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(w->isDirty());
    EXPECT_EQ(w->projectPath(), QFileInfo(path("p.LW")).absoluteFilePath());
    EXPECT_EQ(readAll(path("p.LW")), before);
}

TEST_F(MainWindowTest, DirtyStateRevisionsAndAutosave)
{
    MainWindow* w = window();
    w->autosaver()->setDelayMs(20);
    EXPECT_FALSE(w->isDirty());
    w->markDirty(QStringLiteral("layout"));
    w->markDirty(QStringLiteral("effect-queue"));
    w->markDirty(QStringLiteral("layout"));
    EXPECT_TRUE(w->isDirty());
    EXPECT_EQ(w->revision(), 3);
    EXPECT_EQ(w->dirtyReasons(), (QStringList{QStringLiteral("layout"), QStringLiteral("effect-queue")}));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" *")));

    QSignalSpy autosaved(w->autosaver(), &AutosaveScheduler::autosaved);
    ASSERT_TRUE(autosaved.wait(2000));
    EXPECT_TRUE(autosaved.at(0).at(0).toBool());
    EXPECT_TRUE(w->recovery().read().autosavePending);
    EXPECT_EQ(w->recovery().read().revision, 3);
    // The copy is the same document a save writes.
    ASSERT_TRUE(w->saveProject(path("same.LW")));
    EXPECT_EQ(readAll(w->recovery().autosavePath()), readAll(path("same.LW")));
    w->markDirty(QStringLiteral("layout"));

    // A save clears the dirty state and the pending copy.
    ASSERT_TRUE(w->saveProject(path("saved.LW")));
    EXPECT_FALSE(w->isDirty());
    EXPECT_FALSE(w->recovery().read().autosavePending);
    EXPECT_FALSE(w->windowTitle().endsWith(QStringLiteral(" *")));
}

// A settings write waits on the settings file's lock (another program
// holds it, a slow disk): a Save with a copy pending, its recovery marks and
// a read of the recovery state never wait behind it.
TEST_F(MainWindowTest, ASaveNeverWaitsForASettingsWriteHeldOnItsLock)
{
    MainWindow* w = window();
    w->autosaver()->setDelayMs(20);
    w->markDirty(QStringLiteral("layout"));
    QSignalSpy autosaved(w->autosaver(), &AutosaveScheduler::autosaved);
    ASSERT_TRUE(autosaved.wait(2000));
    lumensdk::waitForLaterCommits();

    QString file;
    {
        QSettings settings;
        file = settings.fileName();
    }
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    ASSERT_TRUE(lock.tryLock(1000));
    ASSERT_TRUE(lumensdk::setUserSetting(QStringLiteral("test/heldBySave"), QDateTime::currentMSecsSinceEpoch()));
    QThread::msleep(100); // the settings' writer is in its sync now
    ASSERT_TRUE(lumensdk::laterSettingsWritesPending());

    w->markDirty(QStringLiteral("layout"));
    QElapsedTimer took;
    took.start();
    const bool saved = w->saveProject(path("held.LW"));
    const bool pendingAfterSave = w->recovery().read().autosavePending;
    const qint64 ms = took.elapsed();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    QTest::qWait(200);
    const bool stillHeld = lumensdk::laterSettingsWritesPending();
    lock.unlock();
    lumensdk::waitForLaterCommits();

    EXPECT_TRUE(saved);
    EXPECT_FALSE(pendingAfterSave);
    EXPECT_LT(ms, 2000);
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(stillHeld); // the write was still waiting all along
    EXPECT_EQ(readAll(path("held.LW")).isEmpty(), false);
}

TEST_F(MainWindowTest, ClosingAsksAboutUnsavedChanges)
{
    MainWindow* w = window();
    w->show();
    w->markDirty(QStringLiteral("layout"));

    m_saveAnswer = MainWindow::SaveAnswer::Cancel;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(effectsAppClosing().load());

    // Save without a path asks for one and writes it.
    m_saveAnswer = MainWindow::SaveAnswer::Save;
    w->askProjectPath = [this](bool forSave) { return forSave ? path("closing") : QString(); };
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(QFile::exists(path("closing.LW")));
    EXPECT_TRUE(effectsAppClosing().load());
    EXPECT_TRUE(w->recovery().read().cleanExit);
}

// Closing while recordings are kept nowhere asks Save / Discard / Cancel,
// like unsaved project edits: a take being recorded in the Recording panel,
// and an effect slot whose file could not be written (a full disk). Cancel
// keeps the program and the take; Save ends the take, saves it where the
// user says, and writes the slot's file.
TEST_F(MainWindowTest, ClosingAsksAboutRecordingsKeptNowhere)
{
    RecordingManager& m = RecordingManager::instance();
    m.stopRecording();
    m.setFrames({});
    MainWindow* w = window();
    w->show();
    QStringList asked;
    MainWindow::SaveAnswer answer = MainWindow::SaveAnswer::Cancel;
    w->askSaveRecordings = [&](const QString& text) {
        asked << text;
        return answer;
    };
    auto recordFrames = [&m](int n) {
        for (int i = 0; i < n; ++i) {
            m.beginFrame();
            m.addUniversePayload(1, QByteArray(510, char(i + 1)), QStringLiteral("10.0.0.2"));
            m.endFrame();
        }
    };
    m.startTake(RecordingManager::TakeOwner::Panel);
    recordFrames(2);
    EXPECT_FALSE(w->close());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(QString::fromUtf8("正在录制的内容（2 帧）"))) << asked.first().toStdString();
    EXPECT_TRUE(asked.first().startsWith(QString::fromUtf8("这段录制尚未保存"))) << asked.first().toStdString();
    // One take is spoken of as one in English too; a take and a slot below
    // as several.
    topLevel()->switchLanguage(2);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("This recording is not saved and is lost"))
        && asked.last().endsWith(QStringLiteral("Save it?")))
        << asked.last().toStdString();
    topLevel()->switchLanguage(1);
    asked.removeLast();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(m.isRecording());

    // An effect slot whose file write failed.
    QMetaObject::invokeMethod(w, "on_action_UdpRecordingBatch_triggered");
    UdpRecordingBatchDialog* effectSlots = w->effectRecordingDialog();
    ASSERT_NE(effectSlots, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !effectSlots->isRestoring(); }, 5000));
    effectSlots->slotWriter()->setWriteFunction([](const QString&, const QVector<RecordingFrame>&, QString* error) {
        *error = QStringLiteral("No space left on device");
        return false;
    });
    QVector<RecordingFrame> slotTake(3);
    for (RecordingFrame& f : slotTake)
        f.universes.append(UniversePayload{1, QByteArray(510, 's'), QStringLiteral("10.0.0.3")});
    effectSlots->storeCapture(3, slotTake);
    ASSERT_TRUE(QTest::qWaitFor([&] { return effectSlots->slotWriter()->isIdle(); }, 5000));
    QCoreApplication::processEvents();
    ASSERT_EQ(effectSlots->unsavedSlots(), QList<int>{3});
    QFile::remove(effectSlots->slotDocumentPath(3));
    // One slot is named as one, in either language.
    topLevel()->switchLanguage(2);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(asked.last().contains(QStringLiteral("\nEffect slot 3 (its file was not written)\n")))
        << asked.last().toStdString();
    EXPECT_TRUE(asked.last().startsWith(QStringLiteral("These recordings are not saved")) && asked.last().endsWith(QStringLiteral("Save them?")))
        << asked.last().toStdString();
    topLevel()->switchLanguage(1);
    asked.removeLast();

    RecordPanel::Prompts p;
    p.saveFile = [this](const QString&, const QString&) { return path("take.lwrec"); };
    w->recordPanel()->setPrompts(p);
    answer = MainWindow::SaveAnswer::Save;
    EXPECT_TRUE(w->close());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.last().contains(QString::fromUtf8("效果位 3 的录制（其文件未写入）")))
        << asked.last().toStdString();
    EXPECT_FALSE(m.isRecording());
    QVector<RecordingFrame> saved;
    ASSERT_TRUE(readRecordingFile(path("take.lwrec"), &saved, nullptr));
    EXPECT_EQ(saved.size(), 2);
    ASSERT_TRUE(readRecordingFile(effectSlots->slotDocumentPath(3), &saved, nullptr));
    EXPECT_EQ(saved.size(), 3);
    EXPECT_FALSE(m.hasUnsavedTake());
}

// Every kind of take the document can hold at close - stopped and never
// saved, paused, recorded by the schedule - is asked about; Cancel keeps
// the program open and the take exactly as it was.
TEST_F(MainWindowTest, ClosingAsksAboutEveryTakeKeptNowhere)
{
    RecordingManager& m = RecordingManager::instance();
    MainWindow* w = window();
    w->show();
    QStringList asked;
    w->askSaveRecordings = [&asked](const QString& text) {
        asked << text;
        return MainWindow::SaveAnswer::Cancel;
    };
    struct Row
    {
        const char* name;
        RecordingManager::TakeOwner owner;
        bool pause;
        bool stop;
        const char* line; // how the question names the take
    };
    const Row rows[] = {
        {"the panel's take, stopped and never saved", RecordingManager::TakeOwner::Panel, false, true,
            "录制面板中未保存的录制（2 帧）"},
        {"the panel's take, paused", RecordingManager::TakeOwner::Panel, true, false, "正在录制的内容（2 帧）"},
        {"the schedule's take", RecordingManager::TakeOwner::Schedule, false, false, "正在录制的内容（2 帧）"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m.stopRecording();
        m.setFrames({});
        asked.clear();
        m.startTake(row.owner);
        for (int i = 0; i < 2; ++i) {
            m.beginFrame();
            m.addUniversePayload(1, QByteArray(510, char(i + 1)), QStringLiteral("10.0.0.2"));
            m.endFrame();
        }
        if (row.pause)
            m.pauseRecording();
        if (row.stop)
            m.stopRecording();
        const quint64 take = m.takeNumber();
        EXPECT_FALSE(w->close());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_TRUE(asked.first().contains(QString::fromUtf8(row.line))) << asked.first().toStdString();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(m.takeNumber(), take);
        EXPECT_EQ(m.frameCount(), 2);
        EXPECT_EQ(m.isRecording(), !row.stop);
        EXPECT_EQ(m.isPaused(), row.pause);
        EXPECT_TRUE(m.hasUnsavedTake());
    }
    m.stopRecording();
    m.setFrames({});
    w->askSaveRecordings = [](const QString&) { return MainWindow::SaveAnswer::Discard; };
}

TEST_F(MainWindowTest, DiscardedChangesCloseWithoutWriting)
{
    MainWindow* w = window();
    w->show();
    w->markDirty(QStringLiteral("layout"));
    m_saveAnswer = MainWindow::SaveAnswer::Discard;
    int asked = 0;
    w->askProjectPath = [&](bool) {
        ++asked;
        return QString();
    };
    EXPECT_TRUE(w->close());
    EXPECT_EQ(asked, 0);
}

// A project whose layout asks for more than the memory can hold, or with an
// element crowded with attributes, is refused before anything is cleared: the
// open project (its path, its fixtures) stays and the notice says why.
TEST_F(MainWindowTest, ProjectTooLargeForMemoryKeepsTheOpenProject)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
    placeBlock(layout, 3, 3);
    ASSERT_TRUE(w->saveProject(path("open.LW")));
    const QString openPath = w->projectPath();
    QByteArray crowded = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<EffectForm";
    for (int i = 0; i < 100000; ++i)
        crowded += " a" + QByteArray::number(i) + "=\"x\ty\"";
    crowded += "/>\n</Effect>\n";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* told;
    } cases[] = {
        {"SizeBeyondMemory",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Layout_Property LengthX=\"32\" WidthY=\"8\" "
            "HeightZ=\"1e308\"/>\n</Effect>\n",
            "32 x 8 x 65536"},
        {"ElementWith100000Attributes", crowded, "第 3 行"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(path("hostile.LW"), c.bytes));
        setAvailableMemoryProbe([] { return quint64(2) << 30; });
        QStringList notices;
        EXPECT_FALSE(w->loadProject(path("hostile.LW"), &notices));
        setAvailableMemoryProbe({});
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(QString::fromUtf8(c.told))) << notices.first().toStdString();
        EXPECT_EQ(w->projectPath(), openPath);
        EXPECT_EQ(layout->fixtureCount(), 9);
        EXPECT_EQ(layout->LengthX, 10);
    }
}

// An open can be cancelled at any point of its read; the open project then
// comes back as it was (file, content, unsaved changes) and the user is told.
// Read to the end, the bar has gone up to 100 and the new project is open.
TEST_F(MainWindowTest, CancelledOpenKeepsTheOpenProject)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(64, 64, 1));
    placeBlock(layout, 64, 64); // enough fixtures for the reader to look at its progress
    g_effectsform()->setGlobalBrightness(120);
    ASSERT_TRUE(w->saveProject(path("large.LW")));

    const struct {
        const char* name;
        int cancelAt; // first percent answered with false; -1 never
    } cases[] = {
        {"InsideTheLayout", 0},
        {"AfterTheLayout", 80},
        {"AtTheEnd", 100},
        {"NotCancelled", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layout->removeAllFixtures();
        ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
        placeBlock(layout, 3, 3);
        g_effectsform()->setGlobalBrightness(200);
        ASSERT_TRUE(w->saveProject(path("open.LW")));
        g_effectsform()->setGlobalBrightness(201);
        ASSERT_TRUE(w->isDirty());
        const qint64 revision = w->revision();
        const QStringList reasons = w->dirtyReasons();

        QList<int> heard;
        w->projectOpenProgress = [&](int percent) {
            heard << percent;
            return c.cancelAt < 0 || percent < c.cancelAt;
        };
        QStringList notices;
        const bool opened = w->loadProject(path("large.LW"), &notices);
        w->projectOpenProgress = {};
        ASSERT_FALSE(heard.isEmpty());
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
        if (c.cancelAt < 0) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(heard.last(), 100);
            EXPECT_EQ(layout->fixtureCount(), 64 * 64);
            EXPECT_EQ(g_effectsform()->globalBrightness(), 120);
            EXPECT_EQ(w->projectPath(), QFileInfo(path("large.LW")).absoluteFilePath());
            EXPECT_FALSE(w->isDirty());
            continue;
        }
        EXPECT_FALSE(opened);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices.first().contains(QStringLiteral("已取消"))) << notices.first().toStdString();
        EXPECT_EQ(w->projectPath(), QFileInfo(path("open.LW")).absoluteFilePath());
        EXPECT_EQ(layout->fixtureCount(), 9);
        EXPECT_EQ(layout->LengthX, 10);
        EXPECT_EQ(g_effectsform()->globalBrightness(), 201);
        EXPECT_TRUE(w->isDirty());
        EXPECT_EQ(w->revision(), revision);
        EXPECT_EQ(w->dirtyReasons(), reasons);
    }
}

// A close that arrives while a placement or a load lets events run waits for
// the step: the step finishes whole, then the window closes, the program is
// told to end (even with no last-window rule firing) and the run is marked
// as cleanly ended.
TEST_F(MainWindowTest, CloseDuringALongStepWaitsForItThenEnds)
{
    const char* const steps[] = {"placement", "load"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        m_window.reset();
        effectsAppClosing() = false;
        MainWindow* w = window();
        w->show();
        MapLayout* layout = g_mapLayout();
        layout->removeAllFixtures();
        ASSERT_TRUE(layout->ResizeMatrix(20, 20, 1));
        placeBlock(layout, 2, 2);
        ASSERT_TRUE(w->saveProject(path("before.LW")));
        layout->removeAllFixtures();
        m_saveAnswer = MainWindow::SaveAnswer::Discard;

        QSignalSpy closed(w, &MainWindow::closed);
        bool posted = false;
        bool visibleAfterRequest = false;
        QTimer::singleShot(0, w, [&] {
            posted = true;
            w->close();
            visibleAfterRequest = w->isVisible();
        });
        if (QByteArray(step) == "placement") {
            placeBlock(layout, 4, 4);
            EXPECT_EQ(layout->fixtureCount(), 16);
        } else {
            QStringList notices;
            EXPECT_TRUE(w->loadProject(path("before.LW"), &notices));
            EXPECT_EQ(layout->fixtureCount(), 4);
        }
        ASSERT_TRUE(posted) << "the step let no events run";
        EXPECT_TRUE(visibleAfterRequest);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_FALSE(effectsAppClosing().load());

        EXPECT_TRUE(closed.wait(2000));
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(effectsAppClosing().load());
        EXPECT_TRUE(w->recovery().read().cleanExit);
    }
}

// The child side of the crash tests: started as a separate process by the
// tests below, with the mode in REVUDAZEDE_TEST_CHILD.
TEST_F(MainWindowTest, ChildProcess)
{
    const QString mode = qEnvironmentVariable("REVUDAZEDE_TEST_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of a crash test";
    const QString target = qEnvironmentVariable("REVUDAZEDE_TEST_TARGET");
    const auto say = [](const QByteArray& line) {
        std::fputs((line + '\n').constData(), stdout);
        std::fflush(stdout);
    };
    // Modes that play another copy of the program share the parent's
    // settings file, as two copies of one user do.
    if (mode == QLatin1String("hold-temporary") || mode == QLatin1String("link-then-die")
        || mode == QLatin1String("open-then-die")) {
        const QString config = qEnvironmentVariable("REVUDAZEDE_TEST_PARENT_CONFIG");
        ASSERT_FALSE(config.isEmpty());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    }
    if (mode == QLatin1String("hold-temporary")) {
        // A save in progress with a named temporary (a file system without
        // unnamed ones): noted, then held until the parent ends this process.
        const QString temporary = target + QStringLiteral(".Tm12Ab");
        const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(::fstat(fd, &st), 0);
        saveleftovers::beginSave(target, {temporary, quint64(st.st_dev), quint64(st.st_ino), 0});
        say("holding");
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return;
    }
    if (mode == QLatin1String("link-then-die")) {
        // A save killed once its temporary was named for the rename (by the
        // writer, under a name it noted first) and noted with its change
        // time, before the rename over the target.
        ASSERT_NE(SaverSetting::SaveProperty(target, false), nullptr);
        SaverSetting::namedForTests() = [&](const QString& name) {
            const QList<saveleftovers::Temporary> noted = saveleftovers::unfinished(target);
            ASSERT_EQ(noted.size(), 1);
            ASSERT_EQ(noted.first().path, name);
            say("left " + QFile::encodeName(name));
            std::raise(SIGKILL);
        };
        SaverSetting::CloseProperty();
        FAIL() << "the temporary was never named for its rename";
    }
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = qEnvironmentVariable("REVUDAZEDE_TEST_RECOVERY");
    MainWindow w(options);
    MapLayout* layout = g_mapLayout();
    layout->removeAllFixtures();
    ASSERT_TRUE(layout->ResizeMatrix(40, 40, 1));
    if (mode == QLatin1String("edit-then-die")) {
        placeBlock(layout, 5, 5);
        w.markDirty(QStringLiteral("layout"));
        ASSERT_TRUE(w.autosaver()->flush());
        std::raise(SIGKILL);
    }
    if (mode == QLatin1String("open-edit-then-die")) {
        ASSERT_TRUE(w.loadProject(qEnvironmentVariable("REVUDAZEDE_TEST_TARGET")));
        layout->removeAllFixtures();
        placeBlock(layout, 4, 4);
        w.markDirty(QStringLiteral("layout"));
        ASSERT_TRUE(w.autosaver()->flush());
        std::raise(SIGKILL);
    }
    if (mode == QLatin1String("open-edit-save-then-die")) {
        // An autosaved edit, then a save of a later edit killed right
        // before or right after its rename.
        ASSERT_TRUE(w.loadProject(target));
        layout->removeAllFixtures();
        placeBlock(layout, 4, 4);
        w.markDirty(QStringLiteral("layout"));
        ASSERT_TRUE(w.autosaver()->flush());
        layout->removeAllFixtures();
        placeBlock(layout, 5, 5);
        w.markDirty(QStringLiteral("layout"));
        if (qgetenv("REVUDAZEDE_TEST_ANSWER") == "before-rename")
            SaverSetting::beforeCommitForTests() = [] { std::raise(SIGKILL); };
        ASSERT_TRUE(w.saveProject(target));
        std::raise(SIGKILL);
    }
    if (mode == QLatin1String("start-with-path")) {
        // Started as a double-click starts it; the recovery question is
        // answered by REVUDAZEDE_TEST_ANSWER, or not at all: "close" ends
        // the program while it asks, "kill" kills it there.
        const QByteArray answer = qgetenv("REVUDAZEDE_TEST_ANSWER");
        silence(w);
        w.askRecover = [&](const ProjectRecovery::State&) {
            say("asked");
            if (answer == "kill")
                std::raise(SIGKILL);
            if (answer == "close")
                w.close();
            return answer == "yes";
        };
        w.openInitialProject(target);
        say(QStringLiteral("open %1 %2 %3")
                .arg(layout->fixtureCount())
                .arg(w.isDirty() ? QStringLiteral("dirty") : QStringLiteral("clean"), w.projectPath())
                .toUtf8());
        return;
    }
    if (mode == QLatin1String("open-then-die")) {
        // Killed in the middle of opening a project: the open project's
        // copy kept aside for a cancel is whole in the temporary folder.
        placeBlock(layout, 3, 3);
        w.markDirty(QStringLiteral("layout"));
        w.projectOpenProgress = [](int) -> bool {
            std::raise(SIGKILL);
            return false;
        };
        w.loadProject(target);
        FAIL() << "the open ended without asking for progress";
    }
    if (mode == QLatin1String("save-once")) {
        placeBlock(layout, 3, 3);
        ASSERT_TRUE(w.saveProject(qEnvironmentVariable("REVUDAZEDE_TEST_TARGET")));
        return;
    }
    if (mode == QLatin1String("save-forever")) {
        placeBlock(layout, 40, 40);
        const QString target = qEnvironmentVariable("REVUDAZEDE_TEST_TARGET");
        for (;;) {
            ASSERT_TRUE(w.saveProject(target));
            fputs("saved\n", stdout);
            fflush(stdout);
        }
    }
}

namespace {

QProcess* startChild(const QString& mode, const QString& recovery, const QString& target = QString(),
                     const QString& answer = QString(), const QString& tmpdir = QString())
{
    auto* child = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REVUDAZEDE_TEST_CHILD"), mode);
    env.insert(QStringLiteral("REVUDAZEDE_TEST_RECOVERY"), recovery);
    env.insert(QStringLiteral("REVUDAZEDE_TEST_TARGET"), target);
    env.insert(QStringLiteral("REVUDAZEDE_TEST_ANSWER"), answer);
    env.insert(QStringLiteral("REVUDAZEDE_TEST_PARENT_CONFIG"), qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (!tmpdir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmpdir);
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=MainWindowTest.ChildProcess")});
    return child;
}

} // namespace

TEST_F(MainWindowTest, KilledAfterAnEditTheNextStartOffersTheCopy)
{
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("edit-then-die"), recoveryFolder()));
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);

    ProjectRecovery::State offered;
    int asked = 0;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = recoveryFolder();
    m_window = std::make_unique<MainWindow>(options);
    m_window->askRecover = [&](const ProjectRecovery::State& state) {
        ++asked;
        offered = state;
        return true;
    };
    m_window->showMessage = [](const QString&, const QString&) {};
    m_window->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    m_window->openInitialProject(QString());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(offered.cleanExit);
    EXPECT_EQ(g_mapLayout()->LengthX, 40);
    EXPECT_EQ(g_mapLayout()->WidthY, 40);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 25);
    EXPECT_TRUE(m_window->isDirty()); // recovered work is unsaved work

    // A clean exit after that: the next start offers nothing.
    m_window->close();
    m_window.reset();
    effectsAppClosing() = false;
    m_window = std::make_unique<MainWindow>(options);
    m_window->askRecover = [&](const ProjectRecovery::State&) {
        ++asked;
        return true;
    };
    m_window->showMessage = [](const QString&, const QString&) {};
    m_window->openInitialProject(QString());
    EXPECT_EQ(asked, 1);
}

// A run crashes with an autosaved edit of a project; another copy of the
// program saves the same file meanwhile. Recovered at the next start, the
// project's save asks before it overwrites that file; with nobody else
// saving it, the save asks nothing.
TEST_F(MainWindowTest, ARecoveredProjectSavedElsewhereMeanwhileAsksBeforeItIsOverwritten)
{
    for (const bool savedElsewhere : {true, false}) {
        SCOPED_TRACE(savedElsewhere ? "SavedElsewhere" : "NotTouched");
        m_window.reset();
        effectsAppClosing() = false;
        ASSERT_TRUE(QDir(recoveryFolder()).removeRecursively());
        // The project as both copies open it.
        MainWindow* first = window();
        ASSERT_TRUE(placePlainBlock(g_mapLayout(), 5, 5));
        ASSERT_TRUE(first->saveProject(path("shared.LW")));
        m_window.reset();
        effectsAppClosing() = false;

        std::unique_ptr<QProcess> crashed(
            startChild(QStringLiteral("open-edit-then-die"), recoveryFolder(), path("shared.LW")));
        ASSERT_TRUE(crashed->waitForFinished(60000));
        ASSERT_EQ(crashed->exitStatus(), QProcess::CrashExit);
        if (savedElsewhere) {
            const QByteArray before = readAll(path("shared.LW"));
            std::unique_ptr<QProcess> other(
                startChild(QStringLiteral("save-once"), path("other-autosave"), path("shared.LW")));
            ASSERT_TRUE(other->waitForFinished(60000));
            ASSERT_EQ(other->exitCode(), 0) << other->readAll().toStdString();
            ASSERT_NE(readAll(path("shared.LW")), before);
        }
        const QByteArray onDisk = readAll(path("shared.LW"));

        MainWindow::Options options = quietOptions();
        options.recoveryFolder = recoveryFolder();
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
        m_window->askRecover = [](const ProjectRecovery::State&) { return true; };
        int asked = 0;
        m_window->askOverwriteChangedFile = [&](const QString&) {
            ++asked;
            return MainWindow::ChangedOnDiskAnswer::Cancel;
        };
        m_window->openInitialProject(QString());
        ASSERT_EQ(m_window->projectPath(), path("shared.LW"));
        EXPECT_EQ(g_mapLayout()->fixtureCount(), 16); // the crashed run's edit
        ASSERT_TRUE(m_window->isDirty());

        const bool saved = m_window->on_action_Save_triggered();
        EXPECT_EQ(asked, savedElsewhere ? 1 : 0);
        EXPECT_EQ(saved, !savedElsewhere);
        if (savedElsewhere) {
            EXPECT_EQ(readAll(path("shared.LW")), onDisk);
        }
    }
}

// A save killed right after its rename leaves the autosaved copy it
// superseded: the next start offers no such older copy, opens the saved
// file, and a save then asks nothing (it is the user's own save, no other
// program's). Killed before the rename, the copy is the newer state and
// is offered as such.
TEST_F(MainWindowTest, ASaveKilledAfterItsRenameOffersNoOlderCopy)
{
    struct Case
    {
        const char* name;
        const char* killAt;
        bool offered;
        int fixtures;
    };
    const Case cases[] = {{"killed after the rename", "after-rename", false, 25},
                          {"killed before the rename", "before-rename", true, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.reset();
        effectsAppClosing() = false;
        ASSERT_TRUE(QDir(recoveryFolder()).removeRecursively());
        MainWindow* first = window();
        ASSERT_TRUE(placePlainBlock(g_mapLayout(), 3, 3));
        ASSERT_TRUE(first->saveProject(path("kept.LW")));
        m_window.reset();
        effectsAppClosing() = false;

        std::unique_ptr<QProcess> crashed(startChild(QStringLiteral("open-edit-save-then-die"), recoveryFolder(),
                                                     path("kept.LW"), QString::fromLatin1(c.killAt)));
        ASSERT_TRUE(crashed->waitForFinished(60000));
        ASSERT_EQ(crashed->exitStatus(), QProcess::CrashExit) << crashed->readAll().toStdString();

        MainWindow::Options options = quietOptions();
        options.recoveryFolder = recoveryFolder();
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
        int asked = 0;
        ProjectRecovery::State seen;
        m_window->askRecover = [&](const ProjectRecovery::State& state) {
            ++asked;
            seen = state;
            return true;
        };
        int changedOnDisk = 0;
        m_window->askOverwriteChangedFile = [&](const QString&) {
            ++changedOnDisk;
            return MainWindow::ChangedOnDiskAnswer::Cancel;
        };
        m_window->openInitialProject(path("kept.LW"));
        EXPECT_EQ(asked, c.offered ? 1 : 0);
        if (c.offered) {
            ASSERT_TRUE(seen.copyTime.isValid());
            ASSERT_TRUE(seen.fileTime.isValid());
            EXPECT_GE(seen.copyTime, seen.fileTime) << "offered as the newer state";
        }
        EXPECT_EQ(g_mapLayout()->fixtureCount(), c.fixtures);
        EXPECT_EQ(m_window->projectPath(), path("kept.LW"));
        m_window->markDirty(QStringLiteral("layout"));
        EXPECT_TRUE(m_window->on_action_Save_triggered());
        EXPECT_EQ(changedOnDisk, 0);
    }
}

// Closing the recovery question's window, or Escape, is no answer: the
// program goes on as after No, and the offer is kept, as a kill keeps it.
// This run's autosaves never overwrite the copy on offer, and the next
// start offers it again, unchanged. The question says when the copy was
// made.
TEST_F(MainWindowTest, ClosingTheRecoveryQuestionKeepsTheOffer)
{
    std::unique_ptr<QProcess> child(startChild(QStringLiteral("edit-then-die"), recoveryFolder()));
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitStatus(), QProcess::CrashExit);
    const QByteArray offeredCopy = readAll(ProjectRecovery(recoveryFolder()).autosavePath());
    ASSERT_FALSE(offeredCopy.isEmpty());
    const auto start = [&] {
        m_window.reset();
        effectsAppClosing() = false;
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = recoveryFolder();
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
    };
    for (const char* how : {"window closed", "Escape"}) {
        SCOPED_TRACE(how);
        start();
        m_window->askRecover = nullptr;
        QStringList texts;
        QPointer<QMessageBox> last;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QMessageBox* box : m_window->findChildren<QMessageBox*>(QStringLiteral("ExitMessageBox"))) {
                if (!box->isVisible() || box == last)
                    continue;
                last = box;
                texts << box->text();
                if (QByteArray(how) == "Escape")
                    QTest::keyClick(box, Qt::Key_Escape);
                else
                    box->close();
            }
        });
        answer.start();
        m_window->openInitialProject(QString());
        answer.stop();
        ASSERT_EQ(texts.size(), 1) << "asked once, then the program goes on";
        EXPECT_TRUE(texts.first().contains(QStringLiteral("自动保存的副本：")) || texts.first().contains(QStringLiteral("Autosaved copy:")))
            << texts.first().toStdString();
        EXPECT_NE(g_mapLayout()->fixtureCount(), 25) << "not taken";

        // This run's own work is autosaved meanwhile, never over the copy
        // on offer.
        g_mapLayout()->removeAllFixtures();
        ASSERT_TRUE(placePlainBlock(g_mapLayout(), 2, 3));
        m_window->markDirty(QStringLiteral("layout"));
        ASSERT_TRUE(m_window->autosaver()->flush());
        lumensdk::waitForLaterCommits();
        EXPECT_NE(readAll(ProjectRecovery(recoveryFolder()).autosavePath()), offeredCopy);

        // The next start offers the crashed run's copy, as it was.
        m_window.reset();
        effectsAppClosing() = false;
        ProjectRecovery next(recoveryFolder());
        next.restoreKeptOffer();
        EXPECT_TRUE(next.shouldOfferRecovery());
        EXPECT_EQ(readAll(next.autosavePath()), offeredCopy);
    }

    // Answered at last: the crashed run's edit.
    start();
    int asked = 0;
    m_window->askRecover = [&](const ProjectRecovery::State&) {
        ++asked;
        return true;
    };
    m_window->openInitialProject(QString());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 25);
    const QStringList left = QDir(recoveryFolder()).entryList({QStringLiteral("*kept*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// A crashed run's work is offered however the program starts: with the
// project's path as its argument (what a double-click on the file does) the
// question comes first. A run that ends while it asks (closed or killed)
// leaves the copy on offer; No clears it and opens the file; Yes opens the
// copy as that project.
TEST_F(MainWindowTest, StartedWithTheProjectsPathAfterACrashTheRecoveryQuestionComes)
{
    const QString project = QFileInfo(path("show.LW")).absoluteFilePath();
    MainWindow* first = window();
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 5, 5));
    ASSERT_TRUE(first->saveProject(project));
    m_window.reset();
    effectsAppClosing() = false;
    const QByteArray saved = readAll(project);
    const auto crash = [&] {
        m_window.reset(); // this copy of the program has ended
        effectsAppClosing() = false;
        std::unique_ptr<QProcess> crashed(startChild(QStringLiteral("open-edit-then-die"), recoveryFolder(), project));
        ASSERT_TRUE(crashed->waitForFinished(60000));
        ASSERT_EQ(crashed->exitStatus(), QProcess::CrashExit);
        ASSERT_TRUE(ProjectRecovery(recoveryFolder()).shouldOfferRecovery());
    };
    crash();

    const struct
    {
        const char* answer;
        QProcess::ExitStatus status;
    } unanswered[] = {{"close", QProcess::NormalExit}, {"kill", QProcess::CrashExit}};
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.answer);
        std::unique_ptr<QProcess> started(
            startChild(QStringLiteral("start-with-path"), recoveryFolder(), project, QLatin1String(c.answer)));
        ASSERT_TRUE(started->waitForFinished(60000));
        const QByteArray out = started->readAllStandardOutput();
        EXPECT_EQ(started->exitStatus(), c.status);
        EXPECT_EQ(out.count("asked\n"), 1) << out.toStdString();
        const ProjectRecovery recovery(recoveryFolder());
        EXPECT_TRUE(recovery.shouldOfferRecovery());
        EXPECT_EQ(recovery.read().projectPath, project);
        EXPECT_EQ(readAll(project), saved);
    }

    // Answered at last, in this process as the program's start does it.
    const auto start = [&](bool take) {
        m_window.reset();
        effectsAppClosing() = false;
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = recoveryFolder();
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
        int asked = 0;
        m_window->askRecover = [&](const ProjectRecovery::State& state) {
            ++asked;
            EXPECT_EQ(state.projectPath, project);
            return take;
        };
        m_window->openInitialProject(project);
        return asked;
    };
    EXPECT_EQ(start(false), 1);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 25); // the file as saved
    EXPECT_FALSE(m_window->isDirty());
    EXPECT_FALSE(ProjectRecovery(recoveryFolder()).shouldOfferRecovery());
    EXPECT_EQ(start(false), 0) << "a declined copy is not offered again";

    crash();
    EXPECT_EQ(start(true), 1);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 16); // the crashed run's edit
    EXPECT_EQ(m_window->projectPath(), project);
    EXPECT_TRUE(m_window->isDirty());
    EXPECT_EQ(readAll(project), saved);
}

// Two copies of the program share one settings file. A save in progress in
// one of them, with a named temporary, is never taken for a killed save's
// leftover by the other's save or start; once its maker is gone it is.
// A save killed after the writer named its temporary for the rename leaves
// that name, which the next start removes by the name, identity and change
// time noted; a user's file of a like name stays.
TEST_F(MainWindowTest, ASaveOfAnotherRunningCopyKeepsItsTemporary)
{
    const QString target = QFileInfo(path("show.LW")).absoluteFilePath();
    MainWindow* w = window();
    ASSERT_TRUE(w->saveProject(target));

    std::unique_ptr<QProcess> other(startChild(QStringLiteral("hold-temporary"), path("other-autosave"), target));
    QByteArray said;
    while (!said.contains("holding\n") && other->waitForReadyRead(60000))
        said += other->readAllStandardOutput();
    ASSERT_TRUE(said.contains("holding\n")) << said.toStdString();
    const QString theirs = target + QStringLiteral(".Tm12Ab");
    ASSERT_TRUE(QFile::exists(theirs));
    w->markDirty(QStringLiteral("layout"));
    ASSERT_TRUE(w->saveProject(target));
    EXPECT_TRUE(QFile::exists(theirs)) << "removed while its save runs";
    m_window.reset();
    effectsAppClosing() = false;
    w = window(); // a start of this copy
    lumensdk::waitForLaterCommits(); // its clean-up runs beside the window's build
    EXPECT_TRUE(QFile::exists(theirs)) << "removed at a start while its save runs";

    other->kill();
    ASSERT_TRUE(other->waitForFinished(60000));
    ASSERT_TRUE(w->saveProject(target));
    EXPECT_FALSE(QFile::exists(theirs)) << "its maker is gone: a leftover";

    // Killed between the link and the rename.
    ASSERT_TRUE(writeAll(target + QStringLiteral(".Ab12Cd"), "the user's copy"));
    std::unique_ptr<QProcess> linked(startChild(QStringLiteral("link-then-die"), path("other-autosave"), target));
    ASSERT_TRUE(linked->waitForFinished(60000));
    const QByteArray out = linked->readAllStandardOutput();
    ASSERT_EQ(linked->exitStatus(), QProcess::CrashExit) << out.toStdString();
    const int at = out.indexOf("left ");
    ASSERT_GE(at, 0) << out.toStdString();
    const QString leftover = QFile::decodeName(out.mid(at + 5, out.indexOf('\n', at) - at - 5));
    ASSERT_TRUE(QFile::exists(leftover)) << leftover.toStdString();
    m_window.reset();
    effectsAppClosing() = false;
    window();
    lumensdk::waitForLaterCommits();
    QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("show.LW*")}, QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("show.LW"), QStringLiteral("show.LW.Ab12Cd")}));
    EXPECT_EQ(readAll(target + QStringLiteral(".Ab12Cd")), QByteArray("the user's copy"));
}

// A run killed while it opens a project leaves the open project's copy (kept
// aside for a cancel) whole in the temporary folder; the next start removes
// it by the identity noted when it was made, and nothing else there.
TEST_F(MainWindowTest, ACopyKeptAsideByAKilledOpenGoesAtTheNextStart)
{
    const QString scratch = path("tmp");
    ASSERT_TRUE(QDir().mkpath(scratch));
    MainWindow* w = window();
    ASSERT_TRUE(w->saveProject(path("next.LW")));
    m_window.reset();
    effectsAppClosing() = false;
    ASSERT_TRUE(writeAll(scratch + QStringLiteral("/Revudazede-open-user01.LW"), "the user's file"));

    std::unique_ptr<QProcess> child(
        startChild(QStringLiteral("open-then-die"), path("other-autosave"), path("next.LW"), QString(), scratch));
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << child->readAll().toStdString();
    const QStringList pattern{QStringLiteral("Revudazede-open-*")};
    ASSERT_EQ(QDir(scratch).entryList(pattern, QDir::Files).size(), 2);

    window();
    lumensdk::waitForLaterCommits(); // the clean-up runs beside the window's build
    EXPECT_EQ(QDir(scratch).entryList(pattern, QDir::Files), QStringList{QStringLiteral("Revudazede-open-user01.LW")});
}

TEST_F(MainWindowTest, KilledDuringASaveLeavesAWholeFile)
{
    // An old project at the target, then a child that saves over it without
    // pause until it is killed.
    MainWindow* w = window();
    ASSERT_TRUE(w->saveProject(path("target.LW")));
    const QByteArray old = readAll(path("target.LW"));
    m_window.reset();
    effectsAppClosing() = false;

    std::unique_ptr<QProcess> child(startChild(QStringLiteral("save-forever"), recoveryFolder(), path("target.LW")));
    ASSERT_TRUE(child->waitForStarted());
    // Kill it in the middle of its saves.
    int saves = 0;
    while (saves < 3 && child->waitForReadyRead(60000))
        saves += child->readAll().count("saved");
    ASSERT_GE(saves, 3);
    QTest::qWait(7);
    child->kill();
    child->waitForFinished();

    const QByteArray now = readAll(path("target.LW"));
    QXmlStreamReader reader(now);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_NE(now, old); // the child's saves replaced it whole
    // No temporary file of an interrupted save is mistaken for the project.
    EXPECT_TRUE(now.trimmed().endsWith("</Effect>"));

    // The next save of the project takes away what the killed one left.
    MainWindow* next = window();
    ASSERT_TRUE(next->saveProject(path("target.LW")));
    const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("target.LW.*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST_F(MainWindowTest, TheUpdateNoticeOpensTheUpdateWindowAndTheHandOverAsksToSaveOnce)
{
    MainWindow* w = window();
    w->show();
    UpdateFlowOptions captured;
    w->adjustUpdateOptions = [&](UpdateFlowOptions& options) { captured = options; };

    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::UpdateAvailable;
    VersionNumber::parse("9.1.0", &result.release.version);
    result.release.packageUrl = QUrl("http://127.0.0.1:1/Revudazede-9.1.0.7z");
    w->onUpdateChecked(result);
    auto* notice = w->findChild<QLabel*>(QStringLiteral("statusNotice"));
    ASSERT_TRUE(notice);
    // The test program's folder can be written, so the notice is a link.
    EXPECT_TRUE(notice->text().contains(QStringLiteral("<a href")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("9.1.0")));
    // The notice follows a language switch made after the check.
    EXPECT_TRUE(notice->text().contains(QString::fromUtf8("有新版本可用")));
    topLevel()->setLanguage(2);
    EXPECT_EQ(notice->text(), QStringLiteral("<a href=\"update\">A new version is available: 9.1.0</a>"));
    topLevel()->setLanguage(1);
    ASSERT_FALSE(w->updateWindow());
    ASSERT_TRUE(QMetaObject::invokeMethod(notice, "linkActivated", Q_ARG(QString, QStringLiteral("update"))));
    ASSERT_TRUE(w->updateWindow());
    EXPECT_TRUE(w->updateWindow()->isVisible());
    EXPECT_EQ(w->updateWindow()->flow()->release().version.toString(), QStringLiteral("9.1.0"));
    EXPECT_EQ(captured.programFolder, QCoreApplication::applicationDirPath());
    EXPECT_EQ(captured.exeName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(captured.stagingFolder, updateStagingFolder());

    // The hand-over: the save prompt once, then the normal close.
    w->markDirty(QStringLiteral("layout"));
    int asked = 0;
    w->askSaveChanges = [&] {
        ++asked;
        return MainWindow::SaveAnswer::Discard;
    };
    ASSERT_TRUE(captured.prepareClose && captured.closeProgram);
    EXPECT_TRUE(captured.prepareClose());
    captured.closeProgram();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(effectsAppClosing().load());
}

// ---------------------------------------------------------------------------
// Layer-stack edits

namespace {

// A layer whose settings panel a user edits: opacity, output brightness and
// the effect's own colour, a spin box each.
class PanelEffect : public engine_test::FakeEffect
{
public:
    explicit PanelEffect(quint32 colour = 0xFF000060u)
        : FakeEffect(3, colour)
    {
        IRender::designerUi();
        addSpin("opacitySpin", Opacity(), [this](int v) { setOpacity(v); });
        addSpin("brightnessSpin", outputBrightness(), [this](int v) { setOutputBrightness(v); });
        addSpin("colourSpin", int(colour & 0xFF), [this](int v) { setColour(0xFF000000u | quint32(v)); });
    }
    IEffect* cloneNewObj() override { return new PanelEffect(colour()); }

private:
    void addSpin(const char* name, int value, const std::function<void(int)>& apply)
    {
        auto* spin = new QSpinBox(settingsPanel);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(0, 255);
        spin->setValue(value);
        QObject::connect(spin, qOverload<int>(&QSpinBox::valueChanged), lifetimeGuard(), apply);
        panelLayout->addWidget(spin);
    }
};

QSpinBox* panelSpin(MapRender* stack, const char* name)
{
    IEffect* effect = stack->currentEffect();
    return effect && effect->settingsPanel ? effect->settingsPanel->findChild<QSpinBox*>(QLatin1String(name)) : nullptr;
}

// Drags a tab of the stack onto another, as a hand on the mouse does.
void dragTab(MapRender* stack, int from, int to)
{
    QTabBar* bar = stack->tabBar();
    const QPoint start = bar->tabRect(from).center();
    const QPoint end = bar->tabRect(to).center() + QPoint(to > from ? bar->tabRect(to).width() / 3 : 0, 0);
    QTest::mousePress(bar, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = start + (end - start) * step / 10;
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
}

// Opens the blend menu with the inspector's button and picks an entry.
void chooseBlendByHand(effectSet* inspector, int entry)
{
    QMenu* menu = inspector->blendModeMenu();
    QTimer::singleShot(100, menu, [menu, entry] {
        QAction* action = menu->actions().value(entry);
        if (action)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        else
            menu->close();
    });
    QTest::mouseClick(inspector->blendModeButton(), Qt::LeftButton);
}

} // namespace

// Each kind of change a user makes to a layer stack marks the project: the
// reason names it, the title shows it, the autosave writes it and a close
// asks about it.
TEST_F(MainWindowTest, EveryKindOfLayerStackEditMarksTheProject)
{
    MainWindow* w = window();
    w->resize(1400, 900);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->autosaver()->setDelayMs(20);
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 8, 8));
    Effectsform* panel = g_effectsform();
    effectSet* inspector = panel->inspector();
    ASSERT_NE(inspector, nullptr);
    panel->AddIRender(new PanelEffect(0xFF000011u));
    QListWidgetItem* tile = panel->listWidget->item(panel->listWidget->count() - 1);

    struct Case
    {
        const char* name;
        const char* reason;
        std::function<void(MapRender* stack)> edit;
    };
    const QVector<Case> cases = {
        {"a tile double-clicked", "layer-add",
         [&](MapRender*) {
             panel->toolBox->setCurrentWidget(panel->listWidget);
             panel->listWidget->scrollToItem(tile);
             // The icon view lays its items out late.
             (void)QTest::qWaitFor(
                 [&] {
                     return panel->listWidget->viewport()->rect().contains(
                         panel->listWidget->visualItemRect(tile).center());
                 },
                 5000);
             const QRect rect = panel->listWidget->visualItemRect(tile);
             ASSERT_TRUE(panel->listWidget->viewport()->rect().contains(rect.center()))
                 << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
             // Press and release, then the second press as the double click.
             QWidget* view = panel->listWidget->viewport();
             QTest::mousePress(view, Qt::LeftButton, {}, rect.center());
             QTest::mouseRelease(view, Qt::LeftButton, {}, rect.center());
             QTest::mouseDClick(view, Qt::LeftButton, {}, rect.center());
         }},
        {"a tab closed", "layer-remove",
         [](MapRender* stack) {
             QWidget* close = stack->tabBar()->tabButton(0, QTabBar::RightSide);
             if (!close)
                 close = stack->tabBar()->tabButton(0, QTabBar::LeftSide);
             ASSERT_NE(close, nullptr);
             QTest::mouseClick(close, Qt::LeftButton);
         }},
        {"a tab dragged", "layer-order", [](MapRender* stack) { dragTab(stack, 0, 1); }},
        {"a blend mode chosen", "layer-blend", [&](MapRender*) { chooseBlendByHand(inspector, 3); }},
        {"the opacity turned", "layer-opacity",
         [](MapRender* stack) { QTest::keyClick(panelSpin(stack, "opacitySpin"), Qt::Key_Down); }},
        {"the brightness turned", "layer-brightness",
         [](MapRender* stack) { QTest::keyClick(panelSpin(stack, "brightnessSpin"), Qt::Key_Down); }},
        {"an effect setting changed", "effect-settings",
         [](MapRender* stack) { QTest::keyClick(panelSpin(stack, "colourSpin"), Qt::Key_Up); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A saved project with two layers on the default stack.
        MapRender* stack = panel->ensureDefaultRender();
        ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
        ASSERT_TRUE(stack->AddRender(new PanelEffect(0xFF000022u)));
        ASSERT_TRUE(stack->AddRender(new PanelEffect(0xFF000033u)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 2; }, 3000));
        ASSERT_EQ(inspector->render(), stack);
        ASSERT_TRUE(w->saveProject(path("edits.LW")));
        QTest::qWait(30);
        ASSERT_FALSE(w->isDirty()) << w->dirtyReasons().join(QLatin1Char(',')).toStdString();
        QSignalSpy autosaved(w->autosaver(), &AutosaveScheduler::autosaved);

        c.edit(stack);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isDirty(); }, 2000));
        EXPECT_TRUE(w->dirtyReasons().contains(QLatin1String(c.reason)))
            << w->dirtyReasons().join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" *")));
        ASSERT_TRUE(autosaved.count() > 0 || autosaved.wait(2000));
        EXPECT_TRUE(autosaved.last().at(0).toBool());
        EXPECT_TRUE(w->recovery().read().autosavePending);

        int asked = 0;
        w->askSaveChanges = [&asked] {
            ++asked;
            return MainWindow::SaveAnswer::Cancel;
        };
        EXPECT_FALSE(w->close());
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(w->isVisible());
        w->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    }
}

// Reading a project, playing it, and a self-test run change the stacks
// without any of it counting as the user's work.
TEST_F(MainWindowTest, LoadingPlayingAndASelfTestRunLeaveTheProjectUnchanged)
{
    MainWindow* w = window();
    w->show();
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 10, 10));
    Effectsform* panel = g_effectsform();
    MapRender* stack = panel->ensureDefaultRender();
    ASSERT_TRUE(stack->AddRender(new PanelEffect(0xFF000044u)));
    ASSERT_TRUE(stack->AddRender(new PanelEffect(0xFF000055u)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->layerCount() == 2; }, 3000));
    ASSERT_TRUE(w->saveProject(path("plain.LW")));

    ASSERT_TRUE(w->loadProject(path("plain.LW")));
    QTest::qWait(300); // frames play meanwhile
    EXPECT_FALSE(w->isDirty()) << w->dirtyReasons().join(QLatin1Char(',')).toStdString();

    // The layout-preview run replaces the fixtures and adds, moves and
    // removes layers of its own.
    QList<QListWidgetItem*> catalogue;
    while (panel->listWidget->count() > 0)
        catalogue << panel->listWidget->takeItem(0);
    panel->AddIRender(new engine_test::FakeEffect(3, 0xFF00FF00u));
    EXPECT_TRUE(panel->runLayoutPreviewRegression(path("layout-preview.json")));
    QTest::qWait(100);
    EXPECT_FALSE(w->isDirty()) << w->dirtyReasons().join(QLatin1Char(',')).toStdString();
    panel->listWidget->clear();
    for (QListWidgetItem* item : catalogue)
        panel->listWidget->addItem(item);
}

// A save over a project file that changed on disk since this window opened
// or saved it asks first; each answer does what it says.
TEST_F(MainWindowTest, SavingOverAProjectChangedOnDiskAsks)
{
    MainWindow* w = window();
    ASSERT_TRUE(w->saveProject(path("shared.LW")));
    int asked = 0;
    MainWindow::ChangedOnDiskAnswer answer = MainWindow::ChangedOnDiskAnswer::Cancel;
    w->askOverwriteChangedFile = [&](const QString& file) {
        ++asked;
        EXPECT_EQ(file, QFileInfo(path("shared.LW")).absoluteFilePath());
        return answer;
    };

    // Unchanged on disk: saved without a question.
    w->markDirty(QStringLiteral("layout"));
    ASSERT_TRUE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 0);

    // Another copy of the program (a data root of its own) saves the file.
    std::unique_ptr<QProcess> other(startChild(QStringLiteral("save-once"), path("other-autosave"), path("shared.LW")));
    ASSERT_TRUE(other->waitForFinished(60000));
    ASSERT_EQ(other->exitCode(), 0) << other->readAll().toStdString();
    const QByteArray theirs = readAll(path("shared.LW"));
    ASSERT_TRUE(theirs.contains("Layout_Property"));

    w->markDirty(QStringLiteral("layout"));
    answer = MainWindow::ChangedOnDiskAnswer::Cancel;
    EXPECT_FALSE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readAll(path("shared.LW")), theirs);
    EXPECT_TRUE(w->isDirty());

    answer = MainWindow::ChangedOnDiskAnswer::SaveAs;
    w->askProjectPath = [this](bool forSave) { return forSave ? path("mine.LW") : QString(); };
    EXPECT_TRUE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readAll(path("shared.LW")), theirs);
    EXPECT_TRUE(QFile::exists(path("mine.LW")));
    EXPECT_EQ(w->projectPath(), QFileInfo(path("mine.LW")).absoluteFilePath());

    // Back on the shared file: opened again, changed outside, overwritten.
    ASSERT_TRUE(w->loadProject(path("shared.LW")));
    QTest::qWait(20);
    ASSERT_TRUE(writeAll(path("shared.LW"), theirs + "\n"));
    w->markDirty(QStringLiteral("layout"));
    answer = MainWindow::ChangedOnDiskAnswer::Overwrite;
    EXPECT_TRUE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 3);
    EXPECT_NE(readAll(path("shared.LW")), theirs + "\n");
    EXPECT_FALSE(w->isDirty());
    // Its own save is remembered: the next save asks nothing.
    w->markDirty(QStringLiteral("layout"));
    EXPECT_TRUE(w->on_action_Save_triggered());
    EXPECT_EQ(asked, 3);
}

// The program's own fixed paths: a link standing at one (put there by hand,
// by a restore, or by another program) points at a user's file; the
// program's write replaces the link and never writes through it. Each row
// names the path and the write that lands there.
TEST_F(MainWindowTest, ALinkAtTheProgramsOwnPathsNeverReachesTheUsersFile)
{
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = path("own-paths/autosave");
    ASSERT_TRUE(QDir().mkpath(options.recoveryFolder));
    m_window = std::make_unique<MainWindow>(options);
    MainWindow* w = m_window.get();
    w->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 10, 10));
    const QString autosave = options.recoveryFolder + QStringLiteral("/project-autosave.LW");
    const QString recovery = options.recoveryFolder + QStringLiteral("/recovery.ini");
    const QString slotDocument = UdpRecordingBatchDialog().slotDocumentPath(3);
    struct Row
    {
        const char* name;
        QString at;
        std::function<bool()> write;
    };
    const Row rows[] = {
        {"autosave, waited for", autosave,
         [w] {
             w->markDirty(QStringLiteral("layout"));
             return w->writeAutosave();
         }},
        {"autosave on the writers' thread", autosave,
         [w] {
             w->markDirty(QStringLiteral("layout"));
             bool told = false, fine = false;
             w->writeAutosaveLater([&](bool ok) {
                 told = true;
                 fine = ok;
             });
             return QTest::qWaitFor([&] { return told; }, 10000) && fine;
         }},
        {"recovery state", recovery,
         [w] {
             w->markDirty(QStringLiteral("layout"));
             return w->writeAutosave();
         }},
        {"update settings", updateSettingsPath(),
         [] {
             QString why;
             return saveUpdateSettings(UpdateSettings(), &why);
         }},
        {"an effect slot's document", slotDocument,
         [slotDocument] {
             QString why;
             return writeRecordingFile(slotDocument, {}, &why);
         }},
        {"the video list", videolist::demoListPath(),
         [] {
             QString why;
             return videolist::writeDemoList(videolist::demoListPath(), {QStringLiteral("/videos/a.mp4")}, &why);
         }},
        {"language in the program's config", topLevel()->configPath(),
         [] {
             topLevel()->setLanguage(topLevel()->language == 2 ? 1 : 2);
             lumensdk::waitForLaterCommits();
             return true;
         }},
    };
    const QString users = path("own-paths/show.LW");
    QByteArray usersBytes("<Effect>the user's own show</Effect>\n");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(row.at);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(row.at).absolutePath()));
        usersBytes += row.name;
        {
            QFile f(users);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(usersBytes), usersBytes.size());
        }
        ASSERT_TRUE(QFile::link(users, row.at));
        EXPECT_TRUE(row.write());
        lumensdk::waitForLaterCommits();
        const QFileInfo landed(row.at);
        EXPECT_FALSE(landed.isSymLink()) << "the link is replaced";
        EXPECT_TRUE(landed.isFile());
        QFile f(users);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), usersBytes) << "the user's file stays byte for byte";
    }
    topLevel()->setLanguage(1);
}

// An autosave onto a full disk: the user is told once, not at every
// attempt, and told again when an autosave works.
TEST_F(MainWindowTest, AFailingAutosaveIsToldOnceAndItsRecoveryToo)
{
    testing_env::SmallDisk disk(path("small-disk"), 1024 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = disk.path() + QStringLiteral("/autosave");
    m_window = std::make_unique<MainWindow>(options);
    MainWindow* w = m_window.get();
    w->showMessage = [this](const QString& title, const QString& text) { m_messages << title + QStringLiteral(": ") + text; };
    w->askSaveChanges = [] { return MainWindow::SaveAnswer::Discard; };
    ASSERT_TRUE(placePlainBlock(g_mapLayout(), 10, 10));
    ASSERT_TRUE(disk.fill());

    for (int attempt = 0; attempt < 2; ++attempt) {
        w->markDirty(QStringLiteral("layout"));
        EXPECT_FALSE(w->writeAutosave());
    }
    ASSERT_EQ(m_messages.size(), 1) << m_messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("自动保存: 自动保存失败"))) << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << m_messages[0].toStdString();

    disk.unfill();
    topLevel()->setLanguage(2);
    w->markDirty(QStringLiteral("layout"));
    EXPECT_TRUE(w->writeAutosave());
    w->markDirty(QStringLiteral("layout"));
    EXPECT_TRUE(w->writeAutosave());
    ASSERT_EQ(m_messages.size(), 2) << m_messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_messages[1], QStringLiteral("Autosave: The autosave works again."));
    topLevel()->setLanguage(1);
}

// A notice's long lines wrap inside the box, which fits the screen: every
// word of each line can be read (the scroll area shows the rest of a long
// notice) and the icon stays beside the text, never over it.
TEST_F(MainWindowTest, NoticeLinesWrapInsideABoxThatFitsTheScreen)
{
    MainWindow* w = window();
    w->showMessage = nullptr;
    const QString folder = QStringLiteral("/media/show-drive/") + QStringLiteral("season-2026/").repeated(12);
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("Layer %1: could not load \"%2picture-%1.png\"").arg(i).arg(folder);
    struct Case
    {
        const char* title;
        QStringList lines;
        QString lastWords;
    };
    const Case cases[] = {
        {"Project",
         {QStringLiteral("The project was read only in part: saving writes only what was read, so a save over its "
                         "file asks first; Save As keeps the file as it is.")},
         QStringLiteral("Save As keeps the file as it is.")},
        {"Autosave",
         {QStringLiteral("The autosave failed: The project file %1project-autosave.LW cannot be written: No space "
                         "left on device\nUntil an autosave works again, unsaved changes are only in memory; save "
                         "the project.")
              .arg(folder)},
         QStringLiteral("save the project.")},
        {"Layers", many, QStringLiteral("picture-29.png\"")},
    };
    // The window near the screen's right edge: a box placed over it before
    // it grew to its lines would run past that edge.
    const QRect screenRoom = w->screen()->availableGeometry();
    const QPoint windowWasAt = w->pos();
    w->move(screenRoom.right() - 150, screenRoom.top() + 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        showStackReadNotice(c.lines.join(QLatin1Char('\n')));
        QMessageBox* box = nullptr;
        for (QMessageBox* b : w->findChildren<QMessageBox*>()) {
            if (b->isVisible())
                box = b;
        }
        ASSERT_NE(box, nullptr);
        QCoreApplication::processEvents();
        auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("reportScrollArea"));
        auto* text = box->findChild<QLabel*>(QStringLiteral("reportText"));
        ASSERT_NE(scroll, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->wordWrap());
        EXPECT_TRUE(text->text().endsWith(c.lastWords));
        // As shown, and after its style changes (the theme's sheet is put on
        // every message box as it shows; the box then lays itself out anew
        // around its own hidden label and, with no window manager to size
        // it again, stays a hand's width).
        for (const bool restyled : {false, true}) {
            SCOPED_TRACE(restyled ? "restyled" : "as shown");
            if (restyled) {
                // Half past the right edge, as a box placed before it grew.
                box->move(screenRoom.right() - box->width() / 2, screenRoom.top());
                box->setStyleSheet(QStringLiteral("QMessageBox { background-color: #181818; }"));
                QCoreApplication::processEvents();
            }
            EXPECT_GE(box->layout()->indexOf(scroll), 0) << "the lines are in the box's layout";
            const QRect room = box->screen()->availableGeometry();
            EXPECT_LE(box->frameGeometry().width(), room.width());
            EXPECT_LE(box->frameGeometry().height(), room.height());
            EXPECT_TRUE(room.contains(box->frameGeometry()))
                << box->frameGeometry().x() << "," << box->frameGeometry().y() << " " << box->frameGeometry().width()
                << "x" << box->frameGeometry().height() << " on " << room.width() << "x" << room.height();
            // Nothing cut on the right; below, the scroll area reaches the end.
            EXPECT_GE(scroll->width(), scroll->minimumWidth());
            EXPECT_LE(text->width(), scroll->viewport()->width());
            EXPECT_GE(text->height(), text->heightForWidth(text->width()));
            EXPECT_LE(scroll->geometry().right(), box->contentsRect().right());
            if (auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")); icon && icon->isVisible()) {
                EXPECT_FALSE(icon->geometry().intersects(scroll->geometry()));
            }
            EXPECT_TRUE(box->button(QMessageBox::Ok)->isVisible());
        }
        box->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    w->move(windowWasAt);
}

// Every message box (a question too, not only the notice) sizes itself to
// its text after it was placed over its window: one that grew past the
// screen's edge comes back inside, its buttons in reach without a window
// manager.
TEST_F(MainWindowTest, AMessageBoxThatGrowsPastTheScreensEdgeComesBackInside)
{
    MainWindow* w = window();
    const QRect screenRoom = w->screen()->availableGeometry();
    const QPoint windowWasAt = w->pos();
    w->move(screenRoom.right() - 150, screenRoom.top() + 20);
    const QString words = QStringLiteral("The project file was read only in part and overwriting it writes only "
                                         "what was read; the rest is lost. ")
                              .repeated(6);
    for (const QMessageBox::Icon icon : {QMessageBox::Warning, QMessageBox::Question}) {
        SCOPED_TRACE(int(icon));
        auto* box = new QMessageBox(icon, QStringLiteral("Revudazede"), words, QMessageBox::NoButton, w);
        box->addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
        box->addButton(QStringLiteral("Save As..."), QMessageBox::AcceptRole);
        box->addButton(QMessageBox::Cancel);
        box->setModal(false);
        box->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(screenRoom.contains(box->frameGeometry()))
            << box->frameGeometry().x() << "," << box->frameGeometry().y() << " " << box->frameGeometry().width()
            << "x" << box->frameGeometry().height();
        delete box;
    }
    w->move(windowWasAt);
}

// Notices that come while a show plays (an item's layer that cannot load its
// file at the item's start) go into one box that grows, not a box each; a
// line already in it is not repeated. Once the box is closed, the next
// notice opens a new one.
TEST_F(MainWindowTest, PlayTimeNoticesGatherInOneBox)
{
    MainWindow* w = window();
    w->showMessage = nullptr;
    const auto openBoxes = [w] {
        QList<QMessageBox*> boxes;
        for (QMessageBox* box : w->findChildren<QMessageBox*>()) {
            if (box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    for (int i = 0; i < 200; ++i) {
        const QString line = QStringLiteral("Layer 1: could not load \"/gone/%1.png\"").arg(i);
        showStackReadNotice(line);
        showStackReadNotice(line);
    }
    QList<QMessageBox*> boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    const QString text = boxes.first()->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Layer 1: could not load \"/gone/0.png\"\nLayer 1: could not load \"/gone/1.png\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/gone/39.png")));
    EXPECT_FALSE(text.contains(QStringLiteral("/gone/40.png")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("……另有 160 条，见日志。"))) << text.toStdString();
    // The lines scroll inside a box that fits the screen, its OK button in reach.
    {
        QMessageBox* box = boxes.first();
        auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("reportScrollArea"));
        ASSERT_NE(scroll, nullptr);
        QCoreApplication::processEvents();
        const QRect room = box->screen()->availableGeometry();
        EXPECT_LE(box->frameGeometry().height(), room.height());
        EXPECT_LE(box->frameGeometry().width(), room.width());
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(box->button(QMessageBox::Ok)->isVisible());
    }

    boxes.first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    showStackReadNotice(QStringLiteral("later"));
    boxes = openBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->text(), QStringLiteral("later"));
    boxes.first()->close();
}

namespace {

// The line that tells why a command waits or was refused; empty when hidden.
QString busyNoticeOf(MainWindow* w)
{
    auto* notice = w->findChild<QLabel*>(QStringLiteral("busyStepNotice"));
    return notice && !notice->isHidden() ? notice->text() : QString();
}

void clearBusyNotice(MainWindow* w)
{
    if (auto* notice = w->findChild<QLabel*>(QStringLiteral("busyStepNotice")))
        notice->hide();
}

QPushButton* schedulePlayButton(EffectScheduleListWidget* schedule)
{
    for (QPushButton* button : schedule->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("播放") || button->text() == QStringLiteral("Play"))
            return button;
    }
    return nullptr;
}

void showActive(QWidget* w)
{
    w->show();
    QApplication::setActiveWindow(w);
    w->activateWindow();
    QTest::qWait(20);
}

} // namespace

// An open is one step. A command that arrives while a large project is read
// (in the first event turn of the read, at the progress box's middle step,
// at its last) leaves the previous project's file and the opened project as
// they were: it waits for the end of the open and acts on the project then
// open, or it is refused and the window says why.
TEST_F(MainWindowTest, ACommandDuringAnOpenWaitsForItOrIsRefusedAndTheOpenStaysOneStep)
{
    MainWindow* w = window();
    showActive(w);
    Music* music = ensureMusicWindow();
    ASSERT_NE(music, nullptr);
    CTabWidget* queue = g_effectQueueTable();
    EffectScheduleListWidget* schedule = g_effectScheduleList();
    MapLayout* layout = g_mapLayout();
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(schedule, nullptr);
    engine_test::FakeEffect prototype(3, 0xFF0000FFu);

    // The previous show: a small layout, a cell, a schedule row.
    const auto buildPrevious = [&] {
        queue->model()->clearAllCells();
        schedule->model()->clearRows();
        ASSERT_TRUE(placePlainBlock(layout, 5, 5));
        ASSERT_TRUE(queue->cellAtIndex(3)->addEffect(&prototype, nullptr));
        schedule->model()->addRow();
        ASSERT_TRUE(w->saveProject(path("previous.LW")));
    };
    buildPrevious();
    const QByteArray previous = readAll(path("previous.LW"));
    // The show opened: a large layout, cells, two schedule rows and a long
    // timeline item on track 2.
    queue->model()->clearAllCells();
    schedule->model()->clearRows();
    ASSERT_TRUE(placePlainBlock(layout, 64, 64));
    ASSERT_TRUE(queue->cellAtIndex(3)->addEffect(&prototype, nullptr));
    ASSERT_TRUE(queue->cellAtIndex(5)->addEffect(&prototype, nullptr));
    schedule->model()->addRow();
    schedule->model()->addRow();
    {
        auto* item = new MapRender(nullptr);
        ASSERT_TRUE(item->AddRender(new engine_test::FakeEffect(3, 0xFF00FF00u)));
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(2)->items->append(new MusicEffectItem{60000, item});
    }
    ASSERT_TRUE(w->saveProject(path("show.LW")));
    const QByteArray show = readAll(path("show.LW"));
    const QString showPath = QFileInfo(path("show.LW")).absoluteFilePath();

    ASSERT_NE(schedulePlayButton(schedule), nullptr);
    // Outside an open the keys do what they say (the rows below are no
    // shortcut that never arrives).
    QStringList notices;
    ASSERT_TRUE(w->loadProject(path("previous.LW"), &notices));
    {
        showActive(w);
        QSignalSpy saved(w, &MainWindow::projectSaved);
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(saved.count(), 1) << "Ctrl+S does not reach the window";
        ASSERT_EQ(readAll(path("previous.LW")), previous);
    }

    enum class Command { Save, SaveAs, Open, Exit, QueueCell, TrackTab, SchedulePlay, Theme };
    enum class When { FirstEventTurn, ProgressMiddle, ProgressEnd };
    const struct {
        const char* name;
        Command command;
    } commands[] = {
        {"Ctrl+S", Command::Save},          {"Ctrl+Shift+S", Command::SaveAs},
        {"Ctrl+O", Command::Open},          {"a queue cell", Command::QueueCell},
        {"a track tab", Command::TrackTab}, {"schedule Play", Command::SchedulePlay},
        {"the theme", Command::Theme},      {"Exit", Command::Exit},
    };
    const struct {
        const char* name;
        When when;
    } moments[] = {
        {"in the read's first event turn", When::FirstEventTurn},
        {"at the progress box's middle step", When::ProgressMiddle},
        {"at the progress box's last step", When::ProgressEnd},
    };
    for (const auto& m : moments) {
        for (const auto& c : commands) {
            SCOPED_TRACE(std::string(c.name) + " " + m.name);
            w = window();
            showActive(w);
            music = ensureMusicWindow();
            queue = g_effectQueueTable();
            schedule = g_effectScheduleList();
            layout = g_mapLayout();
            ASSERT_TRUE(w->loadProject(path("previous.LW"), &notices));
            ASSERT_EQ(w->projectPath(), QFileInfo(path("previous.LW")).absoluteFilePath());
            music->ui->radioButton_Preview->setChecked(c.command == Command::TrackTab);
            music->trackTabs->setCurrentIndex(0);
            if (c.command == Command::TrackTab)
                music->show();
            clearBusyNotice(w);
            const QString themeBefore = ThemeManager::currentThemeId();
            const QStringList themes = ThemeManager::themeIds();
            const QString themeAsked = themes.value((themes.indexOf(themeBefore) + 1) % qMax(1, themes.size()));
            QString themeAtTheOpensEnd;
            const QMetaObject::Connection heardEnd = QObject::connect(
                w, &MainWindow::projectLoaded, w, [&] { themeAtTheOpensEnd = ThemeManager::currentThemeId(); });

            int opensAsked = 0;
            int savesAsked = 0;
            w->askProjectPath = [&](bool forSave) {
                (forSave ? savesAsked : opensAsked)++;
                return forSave ? path("previous.LW") : path("show.LW");
            };
            QSignalSpy closed(w, &MainWindow::closed);
            bool fired = false;
            QString titleWhenFired;
            const auto fire = [&] {
                if (fired)
                    return;
                fired = true;
                titleWhenFired = w->windowTitle();
                // The keys go to the main window as the user's would (a
                // placement's box may have held the activation).
                QApplication::setActiveWindow(w);
                switch (c.command) {
                case Command::Save:
                    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
                    break;
                case Command::SaveAs:
                    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
                    break;
                case Command::Open:
                    QTest::keyClick(w, Qt::Key_O, Qt::ControlModifier);
                    break;
                case Command::Exit:
                    w->findChild<QAction*>(QStringLiteral("action_Exit"))->trigger();
                    break;
                case Command::QueueCell:
                    QTest::mouseClick(queue->viewport(), Qt::LeftButton, {},
                                      queue->visualItemRect(queue->item(0, 3)).center());
                    break;
                case Command::TrackTab: {
                    QTabBar* tabs = music->trackTabs->tabBar();
                    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
                    break;
                }
                case Command::SchedulePlay:
                    QTest::mouseClick(schedulePlayButton(schedule), Qt::LeftButton);
                    break;
                case Command::Theme:
                    QTest::mouseClick(w->findChild<QToolButton*>(QStringLiteral("themeToggleButton")), Qt::LeftButton);
                    break;
                }
            };
            if (m.when == When::FirstEventTurn) {
                QTimer::singleShot(0, w, fire);
                w->projectOpenProgress = [](int) { return true; };
            } else {
                const int at = m.when == When::ProgressMiddle ? 40 : 100;
                w->projectOpenProgress = [&, at](int percent) {
                    if (percent >= at)
                        fire();
                    return true;
                };
            }
            w->findChild<QAction*>(QStringLiteral("action_Open"))->trigger();
            w->projectOpenProgress = {};
            ASSERT_TRUE(fired) << "the open let no events run";
            const QString notice = busyNoticeOf(w);

            // One step: the previous show untouched, the title on the show
            // coming, the opened show whole.
            EXPECT_EQ(readAll(path("previous.LW")), previous);
            EXPECT_EQ(readAll(path("show.LW")), show);
            EXPECT_TRUE(titleWhenFired.contains(QStringLiteral("show.LW"))) << titleWhenFired.toStdString();
            EXPECT_EQ(opensAsked, 1);
            EXPECT_EQ(savesAsked, 0);
            EXPECT_EQ(w->projectPath(), showPath);
            EXPECT_EQ(layout->fixtureCount(), 64 * 64);
            EXPECT_EQ(schedule->model()->rowCount(), 2);
            EXPECT_TRUE(queue->model()->cellAt(5)->active);
            if (c.command != Command::Exit) {
                ASSERT_TRUE(w->saveProject(path("check.LW")));
                EXPECT_EQ(readAll(path("check.LW")), show);
            }
            EXPECT_EQ(themeAtTheOpensEnd, themeBefore);

            // Afterwards: done on the opened show, or refused with its reason.
            switch (c.command) {
            case Command::Save:
            case Command::SaveAs:
            case Command::Open:
            case Command::QueueCell:
            case Command::SchedulePlay:
                EXPECT_TRUE(notice.contains(QStringLiteral("正在打开工程"))) << notice.toStdString();
                QTest::qWait(50);
                EXPECT_EQ(activeMapRender.load(), g_effectsform()->defaultRender());
                EXPECT_FALSE(schedule->model()->isPlaying());
                EXPECT_EQ(opensAsked, 1);
                EXPECT_EQ(savesAsked, 0);
                break;
            case Command::Exit:
                EXPECT_EQ(closed.count(), 0);
                EXPECT_TRUE(closed.wait(3000));
                EXPECT_FALSE(w->isVisible());
                m_window.reset();
                effectsAppClosing() = false;
                break;
            case Command::TrackTab: {
                // The track plays once the open has ended, on the wire, not
                // the opened show's panel.
                QElapsedTimer waited;
                waited.start();
                while (!g_effectsform()->musicRender && waited.elapsed() < 4000)
                    QTest::qWait(20);
                EXPECT_EQ(music->trackTabs->currentIndex(), 2);
                EXPECT_EQ(music->playThread->playState.load(), 1);
                EXPECT_NE(g_effectsform()->musicRender.data(), nullptr);
                EXPECT_NE(activeMapRender.load(), g_effectsform()->defaultRender());
                music->ui->radioButton_Preview->setChecked(false);
                music->MusicPreviewStop();
                music->hide();
                break;
            }
            case Command::Theme:
                QTest::qWait(50);
                EXPECT_EQ(ThemeManager::currentThemeId(), themeAsked);
                w->applyTheme(themeBefore);
                break;
            }
            if (m_window)
                QObject::disconnect(heardEnd);
        }
    }
}

// At start-up with a project given, the window shows before the open runs:
// the title names the project coming and Ctrl+S offers no Save As onto it,
// in either language; then the open runs and the title names it.
TEST_F(MainWindowTest, BeforeTheStartUpsOpenTheTitleNamesItAndSaveWaitsForIt)
{
    MainWindow* w = window();
    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, 20, 20));
    ASSERT_TRUE(w->saveProject(path("given.LW")));
    const QByteArray given = readAll(path("given.LW"));
    m_window.reset();
    effectsAppClosing() = false;

    for (const int language : {1, 2}) {
        SCOPED_TRACE(language);
        topLevel()->setLanguage(language);
        w = window();
        int savesAsked = 0;
        w->askProjectPath = [&](bool) {
            ++savesAsked;
            return path("given.LW");
        };
        w->expectInitialProject(path("given.LW"));
        showActive(w);
        EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("given.LW"))) << w->windowTitle().toStdString();
        EXPECT_TRUE(w->windowTitle().contains(language == 1 ? QStringLiteral("正在打开") : QStringLiteral("Opening")))
            << w->windowTitle().toStdString();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(busyNoticeOf(w).contains(language == 1 ? QStringLiteral("完成之前无法执行“工程另存为”")
                                                            : QStringLiteral("Save Project As is not possible until")))
            << busyNoticeOf(w).toStdString();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(savesAsked, 0);
        EXPECT_TRUE(busyNoticeOf(w).contains(language == 1 ? QStringLiteral("正在打开工程：完成之前无法执行“保存工程”")
                                                            : QStringLiteral("A project is being opened: Save Project is "
                                                                             "not possible until it has finished")))
            << busyNoticeOf(w).toStdString();
        EXPECT_EQ(readAll(path("given.LW")), given);

        w->openInitialProject(path("given.LW"));
        EXPECT_EQ(w->projectPath(), QFileInfo(path("given.LW")).absoluteFilePath());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Revudazede - given.LW"));
        EXPECT_EQ(g_mapLayout()->fixtureCount(), 400);
        QSignalSpy saved(w, &MainWindow::projectSaved);
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(saved.count(), 1);
        EXPECT_EQ(savesAsked, 0);
        m_window.reset();
        effectsAppClosing() = false;
    }
    topLevel()->setLanguage(1);
}

// The other steps that empty something and let events run before they fill
// it again (a batch add, a patch import, a DXF layout, a layout read) are
// one step as well: Save in the middle writes nothing and says why, a click
// on a queue cell is not taken.
TEST_F(MainWindowTest, ACommandDuringALayoutStepIsRefusedAndSaveWritesNothing)
{
    MainWindow* w = window();
    showActive(w);
    MapLayout* layout = g_mapLayout();
    CTabWidget* queue = g_effectQueueTable();
    engine_test::FakeEffect prototype(3, 0xFF0000FFu);
    ASSERT_TRUE(placePlainBlock(layout, 30, 30));
    ASSERT_TRUE(layout->WriteMpxFile(path("patch.mpx")));
    ASSERT_TRUE(placePlainBlock(layout, 4, 4));
    ASSERT_TRUE(queue->cellAtIndex(3)->addEffect(&prototype, nullptr));
    ASSERT_TRUE(w->saveProject(path("open.LW")));
    const QByteArray before = readAll(path("open.LW"));

    enum class Step { BatchAdd, PatchImport, DxfLayout };
    const struct {
        const char* name;
        Step step;
    } steps[] = {
        {"a batch add", Step::BatchAdd},
        {"a patch import", Step::PatchImport},
        {"a DXF layout", Step::DxfLayout},
    };
    for (const auto& s : steps) {
        for (const bool click : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (click ? ", a queue cell" : ", Ctrl+S"));
            QStringList notices;
            ASSERT_TRUE(w->loadProject(path("open.LW"), &notices));
            clearBusyNotice(w);
            const int currentBefore = queue->currentRow() * EffectQueueModel::kColumns + queue->currentColumn();
            if (s.step == Step::BatchAdd) {
                layout->removeAllFixtures();
                ASSERT_TRUE(layout->ResizeMatrix(64, 64, 1));
                QTest::qWait(20);
            }
            bool fired = false;
            QTimer::singleShot(0, w, [&] {
                fired = true;
                if (click)
                    QTest::mouseClick(queue->viewport(), Qt::LeftButton, {},
                                      queue->visualItemRect(queue->item(0, 3)).center());
                else
                    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
            });
            switch (s.step) {
            case Step::BatchAdd: {
                LibraryData block;
                block.QuantityX = 40;
                block.QuantityY = 40;
                layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, XmlData::singlePixel(3), LampPlain, 0);
                break;
            }
            case Step::PatchImport:
                layout->readMpxFile(path("patch.mpx"));
                break;
            case Step::DxfLayout:
                layout->readerSettleMs = 20;
                layout->DrawDxfLayout(8, 8, LampRGB);
                break;
            }
            ASSERT_TRUE(fired) << "the step let no events run";
            EXPECT_EQ(readAll(path("open.LW")), before);
            const QString notice = busyNoticeOf(w);
            EXPECT_FALSE(notice.isEmpty());
            EXPECT_TRUE(notice.contains(QStringLiteral("完成之前"))) << notice.toStdString();
            EXPECT_EQ(queue->currentRow() * EffectQueueModel::kColumns + queue->currentColumn(), currentBefore);
            QTest::qWait(20);
        }
    }
}
