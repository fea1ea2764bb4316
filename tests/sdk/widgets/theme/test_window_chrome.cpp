// Installing the chrome, placing the title bar, window flags, masks, owners
// and the stay-on-top scope.
#include "ChromeTestSupport.h"

#include <QBitmap>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using chrome_test::settle;
using theme_test::ThemeStateTest;

QWidget* childBar(QWidget* window)
{
    return window->findChild<QWidget*>(QStringLiteral("childTitleBar"));
}

QToolButton* button(QWidget* window, const char* name)
{
    return window->findChild<QToolButton*>(QLatin1String(name));
}

QIcon sampleIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor("#6366f1"));
    return QIcon(pixmap);
}

TEST_F(ThemeStateTest, InstallMarksAChildWindowAndGivesItTheSmallTitleBar)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Settings"));
    window.setWindowFlags(window.windowFlags() | Qt::WindowContextHelpButtonHint);

    EXPECT_EQ(WindowChrome::install(&window, {}), nullptr);

    EXPECT_EQ(window.objectName(), "chromeWindow");
    EXPECT_TRUE(window.property("RevudazedeWindowChromeInstalled").toBool());
    EXPECT_TRUE(window.property("RevudazedeChromeWindow").toBool());
    EXPECT_TRUE(window.property("RevudazedeChildChromeWindow").toBool());
    EXPECT_TRUE(window.property("RevudazedeWindowChromeResizable").toBool());
    const QVariant mask = window.property("RevudazedeWindowChromeRoundedMask");
    EXPECT_TRUE(mask.isValid() && !mask.toBool());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::Window);
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    // Opaque child window painted in the theme's child-window colour.
    EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.palette().color(QPalette::Active, QPalette::Window), QColor("#111827"));
    EXPECT_EQ(window.palette().color(QPalette::Inactive, QPalette::Window), QColor("#111827"));

    QWidget* bar = childBar(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->property("RevudazedeChromeTitleBar").toBool());
    EXPECT_EQ(bar->height(), 28);
    auto* column = qobject_cast<QVBoxLayout*>(window.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->itemAt(0)->widget(), bar);
    EXPECT_EQ(window.findChild<QLabel*>("childTitleTextLabel")->text(), "Settings");
    for (const char* name : {"childTitleIconLabel", "childTitleTextLabel", "childTitleDragSpace",
                             "childTitleBarBottomLine", "childTitleButtonMinimize", "childTitleButtonMaximize",
                             "childTitleButtonClose"})
        EXPECT_NE(bar->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST(WindowChromeInstall, OptionsDecideButtonsHintsAndResizeBorders)
{
    struct Case {
        const char* label;
        bool minimize, maximize, close, resizable, nativeResize;
    };
    const Case cases[] = {
        {"defaults", true, true, true, true, true},
        {"fixed dialog", false, false, true, false, true},
        {"no close", true, false, false, true, true},
        {"no native resize", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        QWidget window;
        WindowChrome::Options options;
        options.showMinimize = c.minimize;
        options.showMaximize = c.maximize;
        options.showClose = c.close;
        options.resizable = c.resizable;
        options.nativeResize = c.nativeResize;
        WindowChrome::install(&window, options);
        EXPECT_EQ(bool(window.windowFlags() & Qt::WindowMinimizeButtonHint), c.minimize) << c.label;
        EXPECT_EQ(bool(window.windowFlags() & Qt::WindowMaximizeButtonHint), c.maximize) << c.label;
        EXPECT_EQ(window.property("RevudazedeWindowChromeResizable").toBool(), c.resizable && c.nativeResize)
            << c.label;
        EXPECT_EQ(!button(&window, "childTitleButtonMinimize")->isHidden(), c.minimize) << c.label;
        EXPECT_EQ(!button(&window, "childTitleButtonMaximize")->isHidden(), c.maximize) << c.label;
        EXPECT_EQ(!button(&window, "childTitleButtonClose")->isHidden(), c.close) << c.label;
    }
}

TEST(WindowChromeInstall, ASecondInstallOnlyRefreshesTheMarkers)
{
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("MatrixSet"));
    EXPECT_EQ(WindowChrome::install(&dialog, {}), nullptr);
    dialog.setProperty("RevudazedeChromeWindow", false);
    EXPECT_EQ(WindowChrome::install(&dialog, {}), nullptr);
    EXPECT_EQ(dialog.findChildren<QWidget*>(QStringLiteral("childTitleBar")).size(), 1);
    EXPECT_TRUE(dialog.property("RevudazedeChromeWindow").toBool());
    EXPECT_EQ(dialog.objectName(), "MatrixSet");

    QMainWindow main;
    WindowChrome::Options options;
    options.menuBar = main.menuBar();
    CustomTitleBar* first = WindowChrome::install(&main, options);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WindowChrome::install(&main, options), first);
    EXPECT_EQ(main.findChildren<CustomTitleBar*>().size(), 1);
}

TEST(WindowChromeInstall, ATitleGivenOnlyInTheOptionsStaysShown)
{
    QWidget window;
    WindowChrome::Options options;
    options.title = QStringLiteral("Map settings");
    WindowChrome::install(&window, options);
    window.resize(300, 200);
    window.show();
    settle();
    EXPECT_EQ(window.findChild<QLabel*>("childTitleTextLabel")->text(), "Map settings");

    window.setWindowTitle(QStringLiteral("Renamed"));
    EXPECT_EQ(window.findChild<QLabel*>("childTitleTextLabel")->text(), "Renamed");
}

TEST(WindowChromeInstall, AMainWindowCarriesItsMenuBarInTheTitleBar)
{
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Project"));
    QPointer<QMenuBar> menuBar = main.menuBar();
    menuBar->addMenu(QStringLiteral("File"));
    WindowChrome::Options options;
    options.menuBar = menuBar;
    options.useIcon = true;
    options.icon = sampleIcon();
    options.titleBarHeight = 50;
    options.nativeResize = false;

    CustomTitleBar* bar = WindowChrome::install(&main, options);
    // Whatever the window had as its menu widget is cleaned up later; the
    // menu bar must not go with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(menuBar.isNull());
    EXPECT_EQ(main.menuWidget(), bar);
    EXPECT_EQ(menuBar->parentWidget(), bar);
    EXPECT_EQ(menuBar->objectName(), "menuBar");
    EXPECT_FALSE(menuBar->isNativeMenuBar());
    EXPECT_EQ(bar->objectName(), "customTitleBar");
    EXPECT_TRUE(bar->property("RevudazedeChromeTitleBar").toBool());
    EXPECT_EQ(bar->height(), 50);
    auto* row = qobject_cast<QHBoxLayout*>(bar->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->itemAt(2)->widget(), menuBar.data());
    EXPECT_TRUE(bar->findChild<QLabel*>("titleTextLabel")->isHidden());
    EXPECT_FALSE(bar->findChild<QLabel*>("titleIconLabel")->isHidden());
    EXPECT_EQ(bar->findChild<QLabel*>("titleAppNameLabel")->text(), "Revudazede");
    EXPECT_FALSE(main.property("RevudazedeChildChromeWindow").toBool());
    EXPECT_FALSE(main.property("RevudazedeWindowChromeResizable").toBool());
    EXPECT_TRUE(main.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(WindowChromeInstall, ABarLaidOverAnotherLayoutMakesRoomOnce)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(4, 6, 4, 4);
    grid->addWidget(new QLabel(QStringLiteral("cell")), 0, 0);
    window.setMinimumHeight(100);
    window.setMaximumHeight(500);
    window.resize(300, 300);

    WindowChrome::install(&window, {});
    QWidget* bar = childBar(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(grid->contentsMargins().top(), 6 + 28);
    EXPECT_EQ(window.minimumHeight(), 128);
    EXPECT_EQ(window.maximumHeight(), 528);
    EXPECT_EQ(window.height(), 328);
    EXPECT_TRUE(window.property("RevudazedeWindowChromeOverlay").toBool());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 300, 28));

    WindowChrome::prepareTopLevel(&window, false);
    WindowChrome::refreshChrome(&window);
    settle();
    EXPECT_EQ(grid->contentsMargins().top(), 6 + 28);
    EXPECT_EQ(window.minimumHeight(), 128);
    EXPECT_EQ(window.maximumHeight(), 528);

    window.show();
    window.resize(420, 328);
    settle();
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 420, 28));
}

TEST(WindowChromeInstall, AWindowWithoutLayoutGetsAColumnWithTheBarOnTop)
{
    QWidget window;
    WindowChrome::install(&window, {});
    auto* column = qobject_cast<QVBoxLayout*>(window.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(column->spacing(), 0);
    EXPECT_EQ(column->itemAt(0)->widget(), childBar(&window));

    // The bar stays at the top of a taller window.
    window.resize(300, 400);
    window.show();
    settle();
    EXPECT_EQ(childBar(&window)->geometry(), QRect(0, 0, 300, 28));
}

TEST(WindowChromeMask, ChildWindowsGetARoundedMaskOnlyWhenTheyAskForIt)
{
    QWidget asked;
    asked.setProperty("RevudazedeWindowChromeRoundedMask", true);
    WindowChrome::install(&asked, {});
    asked.resize(300, 200);
    asked.show();
    settle();
    EXPECT_TRUE(asked.testAttribute(Qt::WA_TranslucentBackground));
    const QRegion mask = asked.mask();
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(299, 199)));
    EXPECT_TRUE(mask.contains(QPoint(150, 100)));
    EXPECT_TRUE(mask.contains(QPoint(0, 100)));

    asked.showMaximized();
    settle();
    EXPECT_TRUE(asked.mask().isEmpty());
    asked.showNormal();
    settle();
    EXPECT_FALSE(asked.mask().isEmpty());

    QWidget plain;
    WindowChrome::install(&plain, {});
    plain.resize(300, 200);
    plain.show();
    settle();
    EXPECT_TRUE(plain.mask().isEmpty());
}

TEST(WindowChromeMask, RefreshRepairsALostMaskOnTheNextTurn)
{
    QMainWindow main;
    WindowChrome::Options options;
    options.menuBar = main.menuBar();
    WindowChrome::install(&main, options);
    main.resize(400, 300);
    main.show();
    settle();
    ASSERT_FALSE(main.mask().isEmpty());

    main.clearMask();
    WindowChrome::refreshAllChrome();
    settle();
    EXPECT_FALSE(main.mask().isEmpty());
    EXPECT_FALSE(main.mask().contains(QPoint(0, 0)));
}

TEST(WindowChromeOwners, ShownChildWindowsStandOnTheirOwnUnlessModalOrOnTop)
{
    QWidget owner;
    owner.show();
    settle();
    ASSERT_NE(owner.windowHandle(), nullptr);

    struct Case {
        const char* label;
        bool modal;
        bool onTop;
        bool keepsOwner;
    };
    const Case cases[] = {
        {"plain child window", false, false, false},
        {"modal dialog", true, false, true},
        {"stay-on-top window", false, true, true},
    };
    for (const Case& c : cases) {
        QDialog dialog(&owner);
        if (c.modal)
            dialog.setModal(true);
        WindowChrome::install(&dialog, {});
        if (c.onTop)
            dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
        dialog.show();
        settle();
        ASSERT_NE(dialog.windowHandle(), nullptr) << c.label;
        EXPECT_EQ(dialog.windowHandle()->transientParent() != nullptr, c.keepsOwner) << c.label;
        EXPECT_FALSE(dialog.property("RevudazedeDetachingZOrder").toBool()) << c.label;
        dialog.hide();
    }
}

TEST(WindowChromeFlags, StayOnTopComesAndGoesWhileTheWindowStaysOnScreen)
{
    QWidget window;
    WindowChrome::install(&window, {});
    window.show();
    settle();

    WindowChrome::prepareTopLevel(&window, true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.isVisible());

    WindowChrome::prepareTopLevel(&window, false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());

    // A window without a chrome title bar keeps the system frame.
    QWidget plain;
    plain.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowContextHelpButtonHint);
    WindowChrome::prepareTopLevel(&plain, false);
    EXPECT_FALSE(plain.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(plain.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(plain.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(plain.isVisible());

    WindowChrome::prepareTopLevel(nullptr, true);
}

TEST(WindowChromeFlags, RefreshAllTouchesOnlyChromeWindows)
{
    QWidget chrome;
    WindowChrome::install(&chrome, {});
    WindowChrome::prepareTopLevel(&chrome, true);
    chrome.show();
    QWidget plain;
    plain.setWindowFlags(plain.windowFlags() | Qt::WindowStaysOnTopHint);
    plain.show();
    settle();

    WindowChrome::refreshAllChrome();
    settle();
    EXPECT_FALSE(chrome.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(chrome.isVisible());
    EXPECT_TRUE(plain.windowFlags() & Qt::WindowStaysOnTopHint);
}

std::unique_ptr<QWidget> onTopWindow(const QString& name)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName(name);
    WindowChrome::install(window.get(), {});
    WindowChrome::prepareTopLevel(window.get(), true);
    window->show();
    return window;
}

TEST(StayOnTopScope, LowersOtherOnTopWindowsAndRestoresThoseThatStillExist)
{
    auto kept = onTopWindow(QStringLiteral("kept"));
    auto closing = onTopWindow(QStringLiteral("closing"));
    auto exempt = onTopWindow(QStringLiteral("exempt"));
    auto hidden = onTopWindow(QStringLiteral("hidden"));
    hidden->hide();
    QWidget normal;
    normal.show();
    settle();

    {
        WindowChrome::StayOnTopScope scope(exempt.get());
        EXPECT_FALSE(kept->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(closing->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(kept->isVisible());
        EXPECT_TRUE(exempt->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(hidden->windowFlags() & Qt::WindowStaysOnTopHint);

        // A lowered window closes for good while the scope lives.
        closing.reset();
        settle();
    }

    EXPECT_TRUE(kept->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(kept->isVisible());
    EXPECT_TRUE(exempt->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(normal.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(StayOnTopScope, AWindowDeletedLaterInTheEventLoopIsSkippedToo)
{
    auto kept = onTopWindow(QStringLiteral("kept"));
    QWidget* dropped = onTopWindow(QStringLiteral("dropped")).release();
    dropped->setAttribute(Qt::WA_DeleteOnClose);
    settle();
    {
        WindowChrome::StayOnTopScope scope(nullptr);
        dropped->close();
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(kept->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(WindowChromeForeground, BringsAMinimisedWindowBackFromAnyOfItsWidgets)
{
    QWidget window;
    auto* inner = new QLabel(QStringLiteral("inside"), &window);
    WindowChrome::install(&window, {});
    window.showMinimized();
    settle();
    ASSERT_TRUE(window.isMinimized());

    WindowChrome::activateForeground(inner);
    settle();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    WindowChrome::activateForeground(nullptr);
    WindowChrome::updateTitle(nullptr);
    WindowChrome::refreshChrome(nullptr);
    EXPECT_EQ(WindowChrome::install(nullptr, {}), nullptr);
}

} // namespace
