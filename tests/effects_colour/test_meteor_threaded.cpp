// The meteor's frame step and its worker run on pool threads while the GUI
// thread changes every setting that touches the particle list and the images.

#include "ColourTestSupport.h"

#include "SnowDropEffect.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <thread>

using namespace colourtest;

namespace {

TEST(MeteorThreaded, SettingsChangeWhileFramesRender)
{
    auto* e = new SnowDropEffect;
    e->setRandomSeed(5);
    LampGrid grid(12, 10, 2, someHoles);
    grid.bind(e);

    std::atomic<bool> stop{false};
    std::atomic<int> shown{0};
    std::thread render([&] {
        while (!stop.load()) {
            if (e->RenderFrame())
                ++shown;
            std::this_thread::yield();
        }
    });

    // Quantity grows, shrinks and grows past the list; resets, speed, drift,
    // trail, density, repeat mode and background all change under the frames.
    const int quantities[] = {80, 5, 200, 1, 40, 300, 2};
    for (int round = 0; round < 60; ++round) {
        e->setPointCount(quantities[round % 7]);
        if (round % 5 == 0)
            e->AnimateReset();
        e->setSpeed(0.2 + (round % 9));
        e->setDriftStep((round % 3) - 1.0);
        e->setTrailLength(1 + round % 6);
        e->setDensity(1 + round % 50);
        if (round % 4 == 0)
            e->setRepeatMode(round % 8 == 0);
        e->setBackgroundClear(round % 2 == 0);
        for (int k = 0; k < 200 && !stop.load(); ++k)
            std::this_thread::yield();
    }
    // Let it run until at least a few frames were shown.
    waitFor([&] { return shown.load() >= 5; });
    stop = true;
    render.join();
    EXPECT_GE(shown.load(), 5);
    EXPECT_EQ(grid.touchedHoles(), 0);
    delete e; // waits for the worker
    QThreadPool::globalInstance()->waitForDone();
}

TEST(MeteorThreaded, DestroyedWhileItsWorkerIsQueued)
{
    for (int round = 0; round < 20; ++round) {
        auto* e = new SnowDropEffect;
        LampGrid grid(30, 20, 3);
        grid.bind(e);
        e->RenderFrame(); // starts the worker
        delete e;
    }
    QThreadPool::globalInstance()->waitForDone();
    SUCCEED();
}

} // namespace

#include "TextFiledsEffect.h"

namespace {

// The picture of live text is freed while a frame may be sampling it.
TEST(LiveTextThreaded, FreedWhileFramesRender)
{
    for (int round = 0; round < 20; ++round) {
        TextFiledsEffect e;
        e.setSpeed(0.05);
        LampGrid grid(40, 12, 2, someHoles);
        grid.bind(&e);
        std::atomic<bool> stop{false};
        std::thread render([&] {
            while (!stop.load()) {
                e.RenderFrame();
                std::this_thread::yield();
            }
        });
        for (int k = 0; k < 50 * (round % 4); ++k)
            std::this_thread::yield();
        e.freeMyObject();
        stop = true;
        render.join();
        EXPECT_FALSE(e.RenderFrame());
        EXPECT_EQ(grid.touchedHoles(), 0);
    }
}

} // namespace

#include "ColorList.h"
#include "GradualChange.h"
#include "RainBow.h"

#include <QColor>

namespace {

// Colour lists edited in the colour-table window while frames render: a
// frame sees the old or the new list whole.
TEST(PaletteThreaded, ColourTableEditsWhileFramesRender)
{
    RainBow rainbow(nullptr);
    GradualChange scroll;
    LampGrid a(30, 10, 1, someHoles);
    LampGrid b(30, 10, 1, someHoles);
    a.bind(&rainbow);
    b.bind(&scroll);
    std::atomic<bool> stop{false};
    std::thread render([&] {
        while (!stop.load()) {
            rainbow.RenderFrame();
            scroll.RenderFrame();
        }
    });
    for (int round = 0; round < 60; ++round) {
        rainbow.colourTable()->AddColorToList(QColor(round * 4, 255 - round * 4, 7));
        if (round % 3 == 0)
            rainbow.colourTable()->RemoveColorByRowIndex(0);
        QVector<unsigned int> pal;
        for (int i = 0; i <= round % 7; ++i)
            pal.append(0xFF000000u | unsigned(i * 0x112233));
        scroll.setVectorColor(&pal);
        scroll.colourTable()->AddColorToList(QColor(1, 2, 3));
        rainbow.setSpeed(100 + round * 50);
    }
    stop = true;
    render.join();
    EXPECT_EQ(a.touchedHoles(), 0);
    EXPECT_EQ(b.touchedHoles(), 0);
}

} // namespace
