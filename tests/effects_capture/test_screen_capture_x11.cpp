// The real desktop grab on an X server: a window of known colours reaches
// the layer, and the region selector's picture for looking at.

#include "EffectFamilyTestSupport.h"
#include "EngineTestSupport.h"
#include "ScreenCaptureEffect.h"
#include "ScreenGrabber.h"
#include "ScreenRegionSelector.h"

#include <QDir>
#include <QPainter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <thread>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;
using effecttest::Owned;

namespace {
// Left half red, right half blue.
class TwoColours : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};
} // namespace

TEST(CaptureOnX11, AWindowReachesTheLayerThroughTheRealGrab)
{
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || !screengrab::desktopGrabAvailable())
        GTEST_SKIP() << "no X11 desktop";
    TwoColours window;
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));

    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    e->setCaptureRegion(QRect(origin, QSize(200, 100)));
    LayerBuffer layer(8, 4, 1);
    layer.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.colour(1, 2) & 0xFFFFFF, 0xFF0000);
    EXPECT_EQ(layer.colour(6, 1) & 0xFFFFFF, 0x0000FF);
}

TEST(CaptureOnX11, SelectorPicture)
{
    ScreenRegionSelector s;
    QImage desk(s.desktopRect().size(), QImage::Format_ARGB32);
    desk.fill(QColor(40, 120, 200));
    s.setBackdrop(desk);
    s.prepare(QRect(200, 150, 400, 300));
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    s.grab().save(QStringLiteral(SCREENSHOT_DIR "/screen_region_selector.png"));
    const QImage shot = s.grab().toImage();
    // Outside dimmed, inside undimmed.
    EXPECT_LT(qBlue(shot.pixel(50, 500)), qBlue(shot.pixel(400, 300)));
}

// A layer on a part of the desktop that no window covers, the desktop being
// one solid colour: the colour reaches the layer from its first frame, the
// frames running on a pool thread as the layer engine runs them. (The root
// colour lasts only while some client is connected: Xvfb resets, and drops
// it, when its last client leaves. Here this test program is that client; a
// root set before any program connects is black again when it grabs.)
TEST(CaptureOnX11, ANewLayerShowsTheSolidDesktopAtOnce)
{
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || !screengrab::desktopGrabAvailable())
        GTEST_SKIP() << "no X11 desktop";
    if (QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty())
        GTEST_SKIP() << "xsetroot (x11-xserver-utils) is needed";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#FF8000")}), 0);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    e->setCaptureRegion(QRect(screen.right() - 80, screen.bottom() - 60, 64, 48));
    LayerBuffer layer(8, 6, 1);
    QElapsedTimer clock;
    clock.start();
    layer.bind(e.get());
    qint64 firstColourMs = -1;
    int frames = 0;
    while (clock.elapsed() < 3000 && firstColourMs < 0) {
        std::thread frame([&] { e->RenderFrame(); });
        frame.join();
        ++frames;
        if ((layer.colour(4, 3) & 0xFFFFFF) == 0xFF8000)
            firstColourMs = clock.elapsed();
        QTest::qWait(40);
    }
    EXPECT_GE(firstColourMs, 0) << "never saw the desktop colour";
    EXPECT_LE(firstColourMs, 1000);
    EXPECT_EQ(frames, 1) << "the first frame should already show the desktop";
    EXPECT_EQ(layer.colour(0, 0) & 0xFFFFFF, 0xFF8000u);
}

namespace {
// The fixture's colour in the first composed frame (read in the compose
// step, which holds the patch table's write lock).
struct FirstFrame
{
    std::atomic<int*> slot{nullptr};
    std::atomic<int> frames{0};
    std::atomic<int> rgb{-1};
};

FirstFrame& firstFrame()
{
    static FirstFrame f;
    return f;
}

void onComposed()
{
    FirstFrame& f = firstFrame();
    int* slot = f.slot.load();
    if (slot && f.frames.fetch_add(1) == 0)
        f.rgb = (slot[PatchRed] << 16) | (slot[PatchGreen] << 8) | slot[PatchBlue];
}
} // namespace

// The same through a running layer stack: the first frame the stack composes
// after the capture layer is added already sends the desktop's colour.
TEST(CaptureOnX11, TheFirstFrameOfAStackWithACaptureLayerSendsTheDesktopColour)
{
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || !screengrab::desktopGrabAvailable())
        GTEST_SKIP() << "no X11 desktop";
    if (QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty())
        GTEST_SKIP() << "xsetroot (x11-xserver-utils) is needed";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#FF8000")}), 0);

    engine_test::Rig rig(8, 6, 1, QVector<engine_test::Fx>{{4, 3, 1, 1, 1, LampRGB}});
    rig.manager->setDelay(0);
    rig.manager->setRunStata(1);
    FirstFrame& first = firstFrame();
    first.frames = 0;
    first.rgb = -1;
    first.slot = rig.slotAt(4, 3, 1);
    ASSERT_NE(first.slot.load(), nullptr);
    setOutputFrameCapture(&onComposed);
    {
        auto stack = std::make_unique<MapRender>();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto* e = new ScreenCaptureEffect;
        e->setCaptureRegion(QRect(screen.right() - 80, screen.bottom() - 60, 64, 48));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(stack->AddRender(e));
        stack->StartMapRender(0);
        EXPECT_TRUE(engine_test::pumpUntil([&] { return first.frames.load() >= 1; }, 5000));
        EXPECT_LE(clock.elapsed(), 1000);
        EXPECT_EQ(first.rgb.load(), 0xFF8000) << std::hex << first.rgb.load();
        rig.manager->setRunStata(0);
        EXPECT_TRUE(stack->waitUntilIdle(5000));
        QCoreApplication::processEvents();
    }
    setOutputFrameCapture(nullptr);
    first.slot = nullptr;
}
