// Both title bars: sizes, icons, window buttons, moving by the drag area,
// theme and language changes.
#include "ChromeTestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

using chrome_test::sendMouse;
using chrome_test::settle;
using theme_test::ThemeStateTest;

QIcon sampleIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor("#a855f7"));
    return QIcon(pixmap);
}

TEST(CustomTitleBarLayout, SizesFollowTheBarHeight)
{
    const struct { int requested; int height; int iconSide; QSize button; } cases[] = {
        {50, 50, 28, {30, 24}},
        {0, 32, 26, {30, 24}},
        {-4, 32, 26, {30, 24}},
        {32, 32, 26, {30, 24}},
        {20, 20, 14, {30, 12}},
        {5, 5, 0, {30, 0}},
    };
    for (const auto& c : cases) {
        QWidget host;
        auto* bar = new CustomTitleBar(&host, c.requested, &host);
        EXPECT_EQ(bar->height(), c.height) << c.requested;
        EXPECT_EQ(bar->minimumHeight(), c.height) << c.requested;
        EXPECT_EQ(bar->maximumHeight(), c.height) << c.requested;
        EXPECT_EQ(bar->findChild<QLabel*>("titleIconLabel")->minimumSize(), QSize(c.iconSide, c.iconSide))
            << c.requested;
        for (const char* name : {"titleButtonMinimize", "titleButtonMaximize", "titleButtonClose"}) {
            auto* b = bar->findChild<QToolButton*>(QLatin1String(name));
            EXPECT_EQ(b->minimumSize(), c.button) << c.requested << " " << name;
            EXPECT_EQ(b->maximumSize(), c.button) << c.requested << " " << name;
            EXPECT_TRUE(b->autoRaise());
        }
    }
}

TEST(CustomTitleBarLayout, IconChangesMarginsAndSize)
{
    QWidget host;
    auto* bar = new CustomTitleBar(&host, 40, &host);
    auto* row = qobject_cast<QHBoxLayout*>(bar->layout());
    auto* icon = bar->findChild<QLabel*>("titleIconLabel");

    bar->setIcon(QIcon());
    EXPECT_TRUE(icon->isHidden());
    EXPECT_EQ(icon->maximumWidth(), 0);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 8, 0));
    EXPECT_EQ(row->spacing(), 4);

    bar->setIcon(sampleIcon());
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(icon->minimumSize(), QSize(28, 28));
    EXPECT_EQ(icon->maximumSize(), QSize(28, 28));
    EXPECT_EQ(row->contentsMargins(), QMargins(8, 0, 8, 0));
    EXPECT_EQ(row->spacing(), 6);
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).size(), QSize(28, 28));
}

TEST(ChildTitleBarLayout, IconChangesMarginsAndSize)
{
    const struct { bool useIcon; QMargins margins; bool iconShown; } cases[] = {
        {false, {6, 0, 6, 0}, false},
        {true, {8, 0, 6, 0}, true},
    };
    for (const auto& c : cases) {
        QWidget window;
        WindowChrome::Options options;
        options.useIcon = c.useIcon;
        options.icon = sampleIcon();
        WindowChrome::install(&window, options);
        QWidget* bar = window.findChild<QWidget*>("childTitleBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->layout()->contentsMargins(), c.margins) << c.useIcon;
        auto* icon = bar->findChild<QLabel*>("childTitleIconLabel");
        EXPECT_EQ(!icon->isHidden(), c.iconShown) << c.useIcon;
        if (c.iconShown) {
            EXPECT_EQ(icon->minimumSize(), QSize(18, 18));
        }
        for (const char* name : {"childTitleButtonMinimize", "childTitleButtonMaximize", "childTitleButtonClose"})
            EXPECT_EQ(bar->findChild<QToolButton*>(QLatin1String(name))->minimumSize(), QSize(28, 22)) << name;
    }
}

// The two kinds of chrome window, so each behaviour is checked on both bars.
struct ChromeKind
{
    const char* label;
    std::function<std::unique_ptr<QWidget>(WindowChrome::Options)> make;
    const char* dragSpace;
    const char* minimize;
    const char* maximize;
    const char* close;
};

std::unique_ptr<QWidget> makeMainWindow(WindowChrome::Options options)
{
    auto main = std::make_unique<QMainWindow>();
    options.menuBar = main->menuBar();
    options.menuBar->addMenu(QStringLiteral("File"));
    WindowChrome::install(main.get(), options);
    return main;
}

std::unique_ptr<QWidget> makeChildWindow(WindowChrome::Options options)
{
    auto window = std::make_unique<QWidget>();
    WindowChrome::install(window.get(), options);
    return window;
}

const ChromeKind kKinds[] = {
    {"main window", makeMainWindow, "titleDragSpace", "titleButtonMinimize", "titleButtonMaximize",
     "titleButtonClose"},
    {"child window", makeChildWindow, "childTitleDragSpace", "childTitleButtonMinimize", "childTitleButtonMaximize",
     "childTitleButtonClose"},
};

std::unique_ptr<QWidget> shown(const ChromeKind& kind, WindowChrome::Options options = {})
{
    auto window = kind.make(options);
    window->setWindowTitle(QStringLiteral("Window"));
    window->setGeometry(120, 80, 500, 360);
    window->show();
    settle();
    return window;
}

QToolButton* find(QWidget* window, const char* name)
{
    return window->findChild<QToolButton*>(QLatin1String(name));
}

TEST(TitleBarButtons, MaximiseTogglesTheWindowAndTheGlyph)
{
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        QToolButton* maximize = find(window.get(), kind.maximize);
        EXPECT_EQ(maximize->text(), QString(QChar(0x25A1))) << kind.label;

        maximize->click();
        settle();
        EXPECT_TRUE(window->isMaximized()) << kind.label;
        EXPECT_EQ(maximize->text(), QString(QChar(0x2750))) << kind.label;

        maximize->click();
        settle();
        EXPECT_FALSE(window->isMaximized()) << kind.label;
        EXPECT_EQ(maximize->text(), QString(QChar(0x25A1))) << kind.label;
    }
}

TEST(TitleBarButtons, MinimiseAndCloseActOnTheWindow)
{
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        EXPECT_EQ(find(window.get(), kind.close)->text(), QString(QChar(0x00D7))) << kind.label;
        EXPECT_EQ(find(window.get(), kind.minimize)->text(), "-") << kind.label;
        find(window.get(), kind.minimize)->click();
        settle();
        EXPECT_TRUE(window->isMinimized()) << kind.label;
        window->showNormal();
        settle();
        find(window.get(), kind.close)->click();
        settle();
        EXPECT_FALSE(window->isVisible()) << kind.label;
    }
}

TEST(TitleBarDragArea, DoubleClickTogglesMaximisedOnlyWithAMaximiseButton)
{
    for (const ChromeKind& kind : kKinds) {
        for (bool withMaximize : {true, false}) {
            WindowChrome::Options options;
            options.showMaximize = withMaximize;
            auto window = shown(kind, options);
            QWidget* drag = window->findChild<QWidget*>(QLatin1String(kind.dragSpace));
            ASSERT_NE(drag, nullptr) << kind.label;
            const QPoint at = drag->mapToGlobal(drag->rect().center());
            sendMouse(drag, QEvent::MouseButtonDblClick, at);
            settle();
            EXPECT_EQ(window->isMaximized(), withMaximize) << kind.label << " maximise " << withMaximize;
            if (withMaximize) {
                sendMouse(drag, QEvent::MouseButtonDblClick, drag->mapToGlobal(drag->rect().center()));
                settle();
                EXPECT_FALSE(window->isMaximized()) << kind.label;
            }
        }
    }
}

TEST(TitleBarDragArea, DraggingMovesANormalWindowButNotAMaximisedOne)
{
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        QWidget* drag = window->findChild<QWidget*>(QLatin1String(kind.dragSpace));
        const QPoint start = drag->mapToGlobal(drag->rect().center());
        const QPoint before = window->frameGeometry().topLeft();

        sendMouse(drag, QEvent::MouseButtonPress, start);
        sendMouse(drag, QEvent::MouseMove, start + QPoint(30, 12), Qt::NoButton);
        sendMouse(drag, QEvent::MouseMove, start + QPoint(45, 20), Qt::NoButton);
        sendMouse(drag, QEvent::MouseButtonRelease, start + QPoint(45, 20), Qt::LeftButton, Qt::NoButton);
        settle();
        EXPECT_EQ(window->frameGeometry().topLeft(), before + QPoint(45, 20)) << kind.label;

        // A move with the button already released does nothing.
        sendMouse(drag, QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton);
        EXPECT_EQ(window->frameGeometry().topLeft(), before + QPoint(45, 20)) << kind.label;

        window->showMaximized();
        settle();
        const QRect maximised = window->geometry();
        const QPoint grab = drag->mapToGlobal(drag->rect().center());
        sendMouse(drag, QEvent::MouseButtonPress, grab);
        sendMouse(drag, QEvent::MouseMove, grab + QPoint(60, 60), Qt::NoButton);
        sendMouse(drag, QEvent::MouseButtonRelease, grab + QPoint(60, 60), Qt::LeftButton, Qt::NoButton);
        settle();
        EXPECT_EQ(window->geometry(), maximised) << kind.label;
    }
}

TEST(TitleBarSync, TitleFollowsTheWindowAndEmbeddedHostsHideTheBar)
{
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        const bool child = QString::fromLatin1(kind.label) == QLatin1String("child window");
        auto* title = window->findChild<QLabel*>(child ? "childTitleTextLabel" : "titleTextLabel");
        window->setWindowTitle(QStringLiteral("Renamed"));
        EXPECT_EQ(title->text(), "Renamed") << kind.label;

        QWidget* bar = window->findChild<QWidget*>(child ? "childTitleBar" : "customTitleBar");
        EXPECT_TRUE(bar->isVisible()) << kind.label;
        QWidget container;
        window->setParent(&container);
        container.show();
        window->show();
        settle();
        EXPECT_TRUE(bar->isHidden()) << kind.label;
        window->setParent(nullptr);
    }
}

TEST_F(ThemeStateTest, TitleBarsRestyleWhenTheThemeChanges)
{
    ASSERT_TRUE(ThemeManager::applyTheme("dark", false));
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        const bool child = QString::fromLatin1(kind.label) == QLatin1String("child window");
        QWidget* bar = window->findChild<QWidget*>(child ? "childTitleBar" : "customTitleBar");
        const QString darkSheet = bar->styleSheet();
        EXPECT_TRUE(darkSheet.contains("color:#edf5ff;")) << kind.label;

        ASSERT_TRUE(ThemeManager::applyTheme("light", false));
        EXPECT_NE(bar->styleSheet(), darkSheet) << kind.label;
        EXPECT_TRUE(bar->styleSheet().contains("color:#15202b;")) << kind.label;
        EXPECT_TRUE(bar->styleSheet().contains(child ? "background-color:#f8fafc;" : "background:#ffffff;"))
            << kind.label;
        EXPECT_TRUE(bar->testAttribute(Qt::WA_StyledBackground)) << kind.label;
        ASSERT_TRUE(ThemeManager::applyTheme("dark", false));
    }
}

TEST_F(ThemeStateTest, ButtonTipsFollowTheUiLanguage)
{
    const struct { int language; const char* minimize; const char* maximize; const char* restore; const char* close; }
        cases[] = {
            {2, "Minimize", "Maximize", "Restore", "Close"},
            {1, "最小化", "最大化", "还原", "关闭"},
        };
    for (const ChromeKind& kind : kKinds) {
        auto window = shown(kind);
        for (const auto& c : cases) {
            lumensdk::LanguageNotifier::instance()->setLanguage(c.language);
            EXPECT_EQ(find(window.get(), kind.minimize)->toolTip(), QString::fromUtf8(c.minimize)) << kind.label;
            EXPECT_EQ(find(window.get(), kind.maximize)->toolTip(), QString::fromUtf8(c.maximize)) << kind.label;
            EXPECT_EQ(find(window.get(), kind.close)->toolTip(), QString::fromUtf8(c.close)) << kind.label;
            window->showMaximized();
            settle();
            EXPECT_EQ(find(window.get(), kind.maximize)->toolTip(), QString::fromUtf8(c.restore)) << kind.label;
            window->showNormal();
            settle();
        }
    }
}

} // namespace
