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
