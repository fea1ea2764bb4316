// Resize borders of frameless chrome windows: the band a point falls in,
// the geometry a drag gives, and which windows take borders at all.
#include "ChromeTestSupport.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <private/qobject_p.h>

#include <memory>
#include <vector>

namespace {

using chrome_test::sendToWindow;
using chrome_test::settle;
using Zone = WindowChrome::ResizeZone;

const char* zoneName(Zone z)
{
    switch (z) {
    case Zone::None: return "None";
    case Zone::TopLeft: return "TopLeft";
    case Zone::TopRight: return "TopRight";
    case Zone::BottomLeft: return "BottomLeft";
    case Zone::BottomRight: return "BottomRight";
    case Zone::Left: return "Left";
    case Zone::Right: return "Right";
    case Zone::Top: return "Top";
    case Zone::Bottom: return "Bottom";
    }
    return "?";
}

TEST(ResizeBands, BorderIsAtLeastTenPixels)
{
    const struct { int metric; int border; } cases[] = {{0, 10}, {8, 10}, {10, 10}, {14, 14}, {-3, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(WindowChrome::resizeBorder(c.metric), c.border) << c.metric;
}

TEST(ResizeBands, PointsFallInTheBandTheyTouchCornersFirst)
{
    const QRect window(100, 100, 800, 600); // right edge 900, bottom 700 (exclusive)
    const QRect flat(100, 100, 800, 15);    // top and bottom bands overlap
    const QRect narrow(100, 100, 15, 400);  // left and right bands overlap
    const int border = WindowChrome::resizeBorder(8);
    const struct { QRect rect; QPoint p; Zone zone; } cases[] = {
        {window, {105, 105}, Zone::TopLeft},
        {window, {895, 105}, Zone::TopRight},
        {window, {105, 695}, Zone::BottomLeft},
        {window, {895, 695}, Zone::BottomRight},
        {window, {105, 300}, Zone::Left},
        {window, {895, 300}, Zone::Right},
        {window, {400, 105}, Zone::Top},
        {window, {400, 695}, Zone::Bottom},
        {window, {400, 300}, Zone::None},
        // Band edges: inclusive inside, exclusive at the far side.
        {window, {100, 300}, Zone::Left},
        {window, {109, 300}, Zone::Left},
        {window, {110, 300}, Zone::None},
        {window, {890, 300}, Zone::Right},
        {window, {889, 300}, Zone::None},
        {window, {899, 300}, Zone::Right},
        {window, {900, 300}, Zone::None},
        {window, {400, 700}, Zone::None},
        {window, {99, 300}, Zone::None},
        {window, {400, 99}, Zone::None},
        // Top is tested before bottom, left before right.
        {flat, {102, 107}, Zone::TopLeft},
        {flat, {400, 107}, Zone::Top},
        {flat, {400, 112}, Zone::Bottom},
        {narrow, {107, 300}, Zone::Left},
        {narrow, {112, 300}, Zone::Right},
    };
    for (const auto& c : cases) {
        const Zone z = WindowChrome::resizeZoneAt(c.rect, c.p, border);
        EXPECT_EQ(z, c.zone) << "(" << c.p.x() << ", " << c.p.y() << ") gave " << zoneName(z) << ", wanted "
                             << zoneName(c.zone);
    }
}

TEST(ResizeBands, ZonesMapToTheEdgesTheWindowManagerMoves)
{
    const struct { Zone zone; Qt::Edges edges; } cases[] = {
        {Zone::TopLeft, Qt::TopEdge | Qt::LeftEdge},
        {Zone::TopRight, Qt::TopEdge | Qt::RightEdge},
        {Zone::BottomLeft, Qt::BottomEdge | Qt::LeftEdge},
        {Zone::BottomRight, Qt::BottomEdge | Qt::RightEdge},
        {Zone::Left, Qt::LeftEdge},
        {Zone::Right, Qt::RightEdge},
        {Zone::Top, Qt::TopEdge},
        {Zone::Bottom, Qt::BottomEdge},
        {Zone::None, Qt::Edges()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowChrome::edgesForZone(c.zone), c.edges) << zoneName(c.zone);
}

TEST(ResizeBands, DraggingABandKeepsTheOppositeEdgesAndTheLimits)
{
    const QRect start(100, 100, 400, 300);
    const QSize minimum(200, 150);
    const QSize maximum(600, 500);
    const struct { Zone zone; QPoint delta; QRect expected; } cases[] = {
        {Zone::Right, {50, 7}, {100, 100, 450, 300}},
        {Zone::Left, {-20, 0}, {80, 100, 420, 300}},
        {Zone::Left, {30, 0}, {130, 100, 370, 300}},
        {Zone::Bottom, {0, 40}, {100, 100, 400, 340}},
        {Zone::Top, {0, -10}, {100, 90, 400, 310}},
        {Zone::TopLeft, {-10, -20}, {90, 80, 410, 320}},
        {Zone::BottomRight, {20, 10}, {100, 100, 420, 310}},
        {Zone::TopRight, {15, 25}, {100, 125, 415, 275}},
        {Zone::BottomLeft, {-5, -5}, {95, 100, 405, 295}},
        // Limits: the moving edge stops, the opposite one stays.
        {Zone::Left, {350, 0}, {300, 100, 200, 300}},
        {Zone::Right, {-350, 0}, {100, 100, 200, 300}},
        {Zone::Top, {0, 500}, {100, 250, 400, 150}},
        {Zone::Bottom, {0, 900}, {100, 100, 400, 500}},
        {Zone::Left, {-900, 0}, {-100, 100, 600, 300}},
        {Zone::None, {40, 40}, start},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowChrome::resizedGeometry(start, c.zone, c.delta, minimum, maximum), c.expected)
            << zoneName(c.zone) << " by (" << c.delta.x() << ", " << c.delta.y() << ")";
}

// A shown chrome window at a known place on the (offscreen) screen.
std::unique_ptr<QWidget> shownChromeWindow(const WindowChrome::Options& options = {})
{
    auto window = std::make_unique<QWidget>();
    window->setMinimumSize(200, 150);
    WindowChrome::install(window.get(), options);
    window->setGeometry(100, 100, 400, 300);
    window->show();
    settle();
    return window;
}

TEST(ResizeBands, OnlyRegisteredResizableNormalWindowsTakeBorders)
{
    WindowChrome::Options fixed;
    fixed.resizable = false;
    WindowChrome::Options noNative;
    noNative.nativeResize = false;

    auto normal = shownChromeWindow();
    EXPECT_TRUE(WindowChrome::acceptsResizeBorders(normal.get()));

    auto maximised = shownChromeWindow();
    maximised->showMaximized();
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(maximised.get()));

    auto fullScreen = shownChromeWindow();
    fullScreen->showFullScreen();
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(fullScreen.get()));

    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(shownChromeWindow(fixed).get()));
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(shownChromeWindow(noNative).get()));

    QWidget plain;
    plain.show();
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(&plain));
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(nullptr));

    // Embedded again: no longer a window of its own.
    QWidget container;
    auto embedded = shownChromeWindow();
    embedded->setParent(&container);
    EXPECT_FALSE(WindowChrome::acceptsResizeBorders(embedded.get()));
}

TEST(ResizeBands, DraggingABorderResizesTheWindowWhenTheWindowManagerCannot)
{
    // The offscreen platform has no window manager to hand the drag to, so
    // the chrome resizes the window itself.
    const struct { QPoint press; QPoint release; QRect expected; } cases[] = {
        {{104, 250}, {84, 250}, {80, 100, 420, 300}},
        {{495, 395}, {515, 405}, {100, 100, 420, 310}},
        {{300, 102}, {300, 92}, {100, 90, 400, 310}},
        {{495, 250}, {200, 250}, {100, 100, 200, 300}}, // stops at the minimum width
    };
    for (const auto& c : cases) {
        auto window = shownChromeWindow();
        ASSERT_EQ(window->geometry(), QRect(100, 100, 400, 300));
        sendToWindow(window.get(), QEvent::MouseButtonPress, c.press);
        sendToWindow(window.get(), QEvent::MouseMove, c.release, Qt::NoButton, Qt::LeftButton);
        sendToWindow(window.get(), QEvent::MouseButtonRelease, c.release, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(window->geometry(), c.expected) << c.press.x() << "," << c.press.y();
    }
}

TEST(ResizeBands, PressesOutsideTheBandsOrOnMaximisedWindowsResizeNothing)
{
    auto window = shownChromeWindow();
    sendToWindow(window.get(), QEvent::MouseButtonPress, {300, 250}, Qt::LeftButton, Qt::LeftButton);
    sendToWindow(window.get(), QEvent::MouseMove, {200, 200}, Qt::NoButton, Qt::LeftButton);
    sendToWindow(window.get(), QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->geometry(), QRect(100, 100, 400, 300));

    window->showMaximized();
    settle();
    const QRect maximised = window->geometry();
    const QPoint edge(maximised.left() + 2, maximised.center().y());
    sendToWindow(window.get(), QEvent::MouseButtonPress, edge);
    sendToWindow(window.get(), QEvent::MouseMove, edge + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    sendToWindow(window.get(), QEvent::MouseButtonRelease, edge + QPoint(50, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window->geometry(), maximised);
}

TEST(ResizeBands, HoveringABandShowsTheMatchingResizeCursor)
{
    auto window = shownChromeWindow();
    const struct { QPoint p; Qt::CursorShape shape; } cases[] = {
        {{104, 250}, Qt::SizeHorCursor},
        {{495, 250}, Qt::SizeHorCursor},
        {{300, 104}, Qt::SizeVerCursor},
        {{104, 104}, Qt::SizeFDiagCursor},
        {{495, 104}, Qt::SizeBDiagCursor},
    };
    for (const auto& c : cases) {
        sendToWindow(window.get(), QEvent::MouseMove, c.p, Qt::NoButton, Qt::NoButton);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), c.shape) << c.p.x() << "," << c.p.y();
    }
    sendToWindow(window.get(), QEvent::MouseMove, {300, 250}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    sendToWindow(window.get(), QEvent::MouseMove, {104, 250}, Qt::NoButton, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window->windowHandle(), &leave);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Closed for good while showing a resize cursor.
    sendToWindow(window.get(), QEvent::MouseMove, {104, 250}, Qt::NoButton, Qt::NoButton);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    window.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// How many guards (QPointer, QWeakPointer) still name an object: read from
// the count block the guards share, which a guard keeps alive.
int guardsOf(QtSharedPointer::ExternalRefCountData* block)
{
    return block->weakref.loadRelaxed() - (block->strongref.loadRelaxed() != 0 ? 1 : 0);
}

TEST(ResizeBands, AWindowGoneWithItsOwnerLeavesNoGuardAndTheOthersKeepTheirBorders)
{
    // A secondary chrome window that is a child of a main chrome window goes
    // inside the owner's destructor, as the program's dialogs do; some go
    // while they show a resize cursor.
    const struct { const char* name; bool hovered; } cases[] = {{"quiet", false}, {"hovered", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = shownChromeWindow();
        auto* dialog = new QDialog(owner.get());
        dialog->setMinimumSize(200, 150);
        WindowChrome::install(dialog, {});
        dialog->setGeometry(150, 150, 400, 300);
        dialog->show();
        settle();
        ASSERT_TRUE(WindowChrome::acceptsResizeBorders(dialog));
        if (c.hovered) {
            sendToWindow(dialog, QEvent::MouseMove, {154, 300}, Qt::NoButton, Qt::NoButton);
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        }

        QPointer<QWidget> ours(dialog);
        QtSharedPointer::ExternalRefCountData* block = QObjectPrivate::get(dialog)->sharedRefcount.loadRelaxed();
        ASSERT_NE(block, nullptr);
        owner.reset();
        settle();
        EXPECT_TRUE(ours.isNull());
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // The filter goes on serving the windows that live.
        auto next = shownChromeWindow();
        EXPECT_TRUE(WindowChrome::acceptsResizeBorders(next.get()));
        sendToWindow(next.get(), QEvent::MouseMove, {104, 250}, Qt::NoButton, Qt::NoButton);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        sendToWindow(next.get(), QEvent::MouseMove, {300, 250}, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        settle();
        EXPECT_EQ(guardsOf(block), 1) << "only this test's guard still names the gone window";
    }

    // Many windows come and go: each leaves nothing behind.
    std::vector<QPointer<QWidget>> gone;
    std::vector<QtSharedPointer::ExternalRefCountData*> blocks;
    for (int i = 0; i < 20; ++i) {
        auto window = shownChromeWindow();
        gone.emplace_back(window.get());
        blocks.push_back(QObjectPrivate::get(window.get())->sharedRefcount.loadRelaxed());
    }
    int leftBehind = 0;
    for (auto* block : blocks)
        leftBehind += guardsOf(block) - 1;
    EXPECT_EQ(leftBehind, 0);
}

} // namespace
