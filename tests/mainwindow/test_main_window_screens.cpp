// Screenshots of the main window in every theme and both languages, taken on
// a real X server (Xvfb) so the window manager-less chrome is what a user
// sees. The pictures land in <build>/tests/screenshots/ for a person to judge;
// the test itself only rules out blank or unstyled windows.
#include "MainWindowTestSupport.h"
#include "Dxf.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "ThemeManager.h"
#include "TopLevel.h"
#include "UpdateWindow.h"
#include "EffectScheduleListWidget.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

// The main window with the default project, shown on the X server.
bool showQuietly(MainWindow& window)
{
    silence(window);
    window.openInitialProject(QString());
    window.resize(1400, 860);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

TEST(MainWindowScreens, EveryThemeInBothLanguages)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QSet<QRgb> backgrounds;
    for (const QString& theme : ThemeManager::themeIds()) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(theme.toStdString() + (language == 1 ? " zh" : " en"));
            ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
            topLevel()->switchLanguage(language);
            QTest::qWait(150);
            const QImage shot = window.grab().toImage();
            ASSERT_FALSE(shot.isNull());
            const QString file = folder + QStringLiteral("/main_%1_%2.png").arg(theme, language == 1 ? "zh" : "en");
            EXPECT_TRUE(shot.save(file));
            // A finished window has text, frames and panels: many colours.
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 3)
                for (int x = 0; x < shot.width(); x += 3)
                    colours.insert(shot.pixel(x, y));
            EXPECT_GT(colours.size(), 20);
            backgrounds.insert(shot.pixel(shot.width() / 2, shot.height() - 40));
        }
    }
    // The themes differ where the panels are.
    EXPECT_GT(backgrounds.size(), 1);
    topLevel()->switchLanguage(1);
    window.close();
    effectsAppClosing() = false;
}

TEST(MainWindowScreens, UpdateWindowInBothLanguages)
{
    ensureTopLevel();
    UpdateRelease release;
    VersionNumber::parse("2.0.0", &release.version);
    release.notes = QStringLiteral("Faster output; new effects.");
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {1, 2}) {
        for (bool verified : {true, false}) {
            topLevel()->switchLanguage(language);
            release.sha256 = verified ? QByteArray(64, 'a') : QByteArray();
            UpdateWindow window(release, UpdateFlowOptions());
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::qWait(100);
            const QImage shot = window.grab().toImage();
            ASSERT_FALSE(shot.isNull());
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/update_%1_%2.png")
                                              .arg(language == 1 ? "zh" : "en", verified ? "verified" : "unverified")));
            // Every text fits: the window is at least as large as it asks for.
            EXPECT_GE(window.width(), window.sizeHint().width());
        }
    }
    topLevel()->switchLanguage(1);
}

// The tool-row button opens the DXF window; an import fills the pixel map.
TEST(MainWindowScreens, DxfButtonOpensTheWindowAndAnImportFillsTheLayout)
{
    ensureTopLevel();
    MainWindow window(quietOptions());
    ASSERT_TRUE(showQuietly(window));
    auto* button = window.findChild<QToolButton*>(QStringLiteral("toolButton_DxfLayout"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_NE(g_dxfLayout(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(g_dxfLayout()));
    EXPECT_TRUE(g_dxfLayout()->isVisible());
    EXPECT_TRUE(button->isChecked());

    g_dxfLayout()->ui->comboBox_Ratio->setCurrentIndex(9); // 1：10
    ASSERT_TRUE(g_dxfLayout()->importDxfFileForAutomation(QStringLiteral(DXF_TEST_DATA "/six_lamps_r2000.dxf"), true));
    QTest::qWait(200);
    ASSERT_NE(g_mapLayout(), nullptr);
    EXPECT_EQ(g_mapLayout()->fixtureCount(), 6);
    EXPECT_EQ(g_mapLayout()->LengthX, 3);

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    g_dxfLayout()->resize(1026, 684);
    QTest::qWait(150);
    const QImage shot = g_dxfLayout()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/dxf_window.png")));
    g_dxfLayout()->close();
    EXPECT_FALSE(button->isChecked());
    window.close();
    effectsAppClosing() = false;
}

namespace {

// The part of the screen a window may take: the whole screen less a 40-pixel
// panel along its bottom edge.
QRect usableScreen()
{
    QRect area = QGuiApplication::primaryScreen()->geometry();
    area.setHeight(area.height() - 40);
    return area;
}

// Whether a window fits: its least size (its minimum, or for a fixed window
// its size, plus the frame the window manager adds) within the screen less a
// panel, and the window as shown within that area too.
void expectFits(QWidget* window, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    const QRect area = usableScreen();
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint()) + frame;
    EXPECT_LE(least.width(), area.width());
    EXPECT_LE(least.height(), area.height());
    EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().x() << ','
        << window->frameGeometry().y() << ' ' << window->frameGeometry().width() << 'x'
        << window->frameGeometry().height();
}

// Every action under a menu, sub-menus included.
void collectActions(QMenu* menu, QList<QAction*>* out)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu())
            collectActions(sub, out);
        else if (!action->isSeparator())
            *out << action;
    }
}

} // namespace

// On a 1366 x 768 screen with a panel, the main window and whatever its menus
// open fit and can be reached whole. The test runs on that screen; run on
// a larger one (xvfb-run -s "-screen 0 1920x1080x24") it leaves pictures
// of that size too.
TEST(MainWindowScreens, WindowsFitASmallScreen)
{
    ensureTopLevel();
    for (int language : {1, 2}) {
        topLevel()->switchLanguage(language);
        MainWindow window(quietOptions());
        silence(window);
        window.openInitialProject(QString());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(100);
        expectFits(&window, QStringLiteral("main window"));
        // Pictures for a person to judge, named by screen size and language.
        const QString folder = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(folder);
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString stem = folder + QStringLiteral("/fit_%1x%2_%3_").arg(screen.width()).arg(screen.height())
                                          .arg(language == 1 ? "zh" : "en");
        EXPECT_TRUE(window.grab().save(stem + QStringLiteral("main.png")));
        // A modal box that an action might raise is closed, so the walk goes on.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(200);

        QList<QAction*> actions;
        for (QAction* top : window.findChild<QMenuBar*>()->actions())
            if (QMenu* menu = top->menu())
                collectActions(menu, &actions);
        const QStringList skipped = {QStringLiteral("action_Open"), QStringLiteral("action_Save"),
            QStringLiteral("action_SaveAs"), QStringLiteral("action_Exit"), QStringLiteral("action_Chinese"),
            QStringLiteral("action_English")};
        for (QAction* action : actions) {
            if (!action->isVisible() || !action->isEnabled() || skipped.contains(action->objectName()))
                continue;
            action->trigger();
            QTest::qWait(150);
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                if (shown == &window || !shown->isVisible() || shown->windowType() == Qt::Popup
                    || shown->windowType() == Qt::ToolTip)
                    continue;
                expectFits(shown, action->objectName() + QLatin1Char(' ') + QString::fromLatin1(shown->metaObject()->className()));
                shown->grab().save(stem + action->objectName() + QStringLiteral(".png"));
                shown->hide();
            }
        }
        closer.stop();
        window.close();
        effectsAppClosing() = false;
    }
    topLevel()->switchLanguage(1);
}
