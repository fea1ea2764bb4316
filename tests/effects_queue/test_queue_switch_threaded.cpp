// The queue grid switching its live stack while frames render on the thread
// pool: selecting and playing cells, removing the live cell, clearing the
// grid with the self-test's scratch stack live, and a switch request that
// is still waiting when its stack is released. Nothing may reach a stack
// after it was released. Run under ThreadSanitizer and AddressSanitizer.

#include "CTabWidget.h"
#include "Effectsform.h"
#include "FormTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace form_test;
using engine_test::FakeEffect;
using engine_test::liveFakes;
using engine_test::pumpUntil;

namespace {

// A layer that runs a hook (once) when the GUI thread pauses it, the moment
// the effects panel is inside a switch.
class PauseHookEffect : public FakeEffect
{
public:
    explicit PauseHookEffect(std::function<void()>* hook)
        : FakeEffect(3, 0xFF203040u)
        , m_hook(hook)
    {
    }
    IEffect* cloneNewObj() override { return new PauseHookEffect(m_hook); }
    void StopPause(int mode) override
    {
        FakeEffect::StopPause(mode);
        if (m_hook && *m_hook) {
            std::function<void()> run;
            std::swap(run, *m_hook);
            run();
        }
    }

private:
    std::function<void()>* m_hook;
};

class QueueSwitchWhileRendering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakesBefore = liveFakes().load();
        rig = std::make_unique<LayoutRig>(8, 4, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, LampRGB},
                                                                             {8, 4, 1, 1, 4, LampRGB}});
        // Frames compose but never leave for the network.
        g_outputSuspendDepth() = 1;
        panel = std::make_unique<Effectsform>();
        g_effectsform() = panel.get();
        panel->showNotice = [](const QString&) {};
        // Every request is far enough from the last one not to be merged.
        panel->setSwitchClock([t = qint64(0)]() mutable { return t += 1000; });
        panel->setMapLayout(rig->layout.get());
        grid = std::make_unique<CTabWidget>();
        g_effectQueueTable() = grid.get();
        panel->setQueueTable(grid.get());
        g_effectSendManager()->setDelay(1);
        g_effectSendManager()->setRunStata(1);
        prototype = std::make_unique<FakeEffect>(3, 0xFF102030u);
        hooked = std::make_unique<PauseHookEffect>(&pauseHook);
    }
    void TearDown() override
    {
        pauseHook = nullptr;
        if (g_effectSendManager())
            g_effectSendManager()->setRunStata(0);
        g_effectQueueTable() = nullptr;
        grid.reset();
        g_effectsform() = nullptr;
        panel.reset();
        prototype.reset();
        hooked.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.reset();
        g_outputSuspendDepth() = 0;
        EXPECT_EQ(liveFakes().load(), fakesBefore) << "a layer leaked or was freed twice";
    }

    MapRender* stackAt(int index) const
    {
        IQueueStack* s = grid->model()->stackAt(index);
        return s ? s->mapRender() : nullptr;
    }
    void fill(int index, int layers, IEffect* from)
    {
        for (int i = 0; i < layers; ++i)
            ASSERT_TRUE(grid->cellAtIndex(index)->addEffect(from, nullptr));
    }
    // Waits until the live stack has composed more frames.
    bool framesOfLiveStack(int more)
    {
        QPointer<MapRender> live = panel->curRender;
        if (!live)
            return false;
        const quint64 target = live->composedFrameCount() + quint64(more);
        return pumpUntil([&] { return !live || live->composedFrameCount() >= target; }, 5000) && !live.isNull();
    }
    // Lets the event loop and the render tasks run for a while.
    static void pumpFor(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }

    int fakesBefore = 0;
    std::unique_ptr<LayoutRig> rig;
    std::unique_ptr<Effectsform> panel;
    std::unique_ptr<CTabWidget> grid;
    std::unique_ptr<FakeEffect> prototype;
    std::function<void()> pauseHook;
    std::unique_ptr<PauseHookEffect> hooked;
};

} // namespace

TEST_F(QueueSwitchWhileRendering, SelectingPlayingRemovingAndClearingCells)
{
    for (int index = 0; index < 4; ++index)
        fill(index, 2 + index % 2, prototype.get());

    // Selection goes through the panel's debounced switch, playing by
    // position switches at once; an empty cell switches to no render.
    for (int round = 0; round < 3; ++round) {
        for (int column = 0; column < 4; ++column) {
            grid->setCurrentCell(2, 10); // nothing live: switches nothing
            grid->setCurrentCell(0, column);
            ASSERT_TRUE(panel->waitRenderSwitch(5000));
            ASSERT_EQ(panel->curRender.data(), stackAt(column));
            ASSERT_TRUE(framesOfLiveStack(2));
            ASSERT_TRUE(grid->playPosition(4 - column, 0, false));
            ASSERT_EQ(panel->curRender.data(), stackAt(3 - column));
            ASSERT_TRUE(framesOfLiveStack(2));
            grid->stopPlayback();
        }
        grid->setCurrentCell(2, 10);
        ASSERT_TRUE(panel->waitRenderSwitch(5000));
        EXPECT_EQ(panel->curRender.data(), nullptr);
    }

    // Removing the cell that renders live.
    grid->setCurrentCell(0, 1);
    ASSERT_TRUE(panel->waitRenderSwitch(5000));
    ASSERT_EQ(panel->curRender.data(), stackAt(1));
    ASSERT_TRUE(framesOfLiveStack(2));
    ASSERT_TRUE(grid->model()->removeCell(1));
    EXPECT_EQ(panel->curRender.data(), nullptr);
    EXPECT_EQ(activeMapRender.load(), nullptr);

    // Clearing while a cell renders live and is played.
    ASSERT_TRUE(grid->playPosition(3, 0, false));
    ASSERT_TRUE(framesOfLiveStack(2));
    QJsonArray report;
    ASSERT_TRUE(grid->clearAllCells(&report));
    EXPECT_EQ(grid->is_play(), 0);
    EXPECT_EQ(panel->curRender.data(), nullptr);
    EXPECT_EQ(activeMapRender.load(), nullptr);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(grid->model()->stackAt(index), nullptr);
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report.at(0).toObject().value(QStringLiteral("clearedCells")).toInt(), 3);
}

TEST_F(QueueSwitchWhileRendering, ClearingWhileTheScratchStackRendersLive)
{
    fill(0, 2, prototype.get());
    ASSERT_TRUE(grid->cellAtIndex(5)->setDeferredFill({prototype.get()}, 3));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(grid->ensureScratchStack());
        ASSERT_TRUE(grid->loadScratchStack(grid->cellAtIndex(5)));
        ASSERT_TRUE(panel->setRender(grid->scratchStack()));
        ASSERT_TRUE(framesOfLiveStack(3));
        // The cell's own stack renders in between, then the scratch again.
        ASSERT_TRUE(grid->playPosition(1, 0, false));
        ASSERT_TRUE(framesOfLiveStack(2));
        ASSERT_TRUE(panel->setRender(grid->scratchStack()));
        ASSERT_TRUE(framesOfLiveStack(2));

        ASSERT_TRUE(grid->clearAllCells(nullptr));
        EXPECT_EQ(grid->scratchStack(), nullptr);
        EXPECT_EQ(panel->curRender.data(), nullptr);
        EXPECT_EQ(activeMapRender.load(), nullptr);
        pumpFor(30);
        EXPECT_EQ(panel->curRender.data(), nullptr) << "a released stack came back";
        if (round < 2) {
            fill(0, 2, prototype.get());
            ASSERT_TRUE(grid->cellAtIndex(5)->setDeferredFill({prototype.get()}, 3));
        }
    }
}

TEST_F(QueueSwitchWhileRendering, ASwitchWaitingForAReleasedStackNeverMakesItLive)
{
    fill(0, 1, hooked.get());
    fill(1, 2, prototype.get());
    ASSERT_TRUE(grid->playPosition(1, 0, false));
    ASSERT_TRUE(framesOfLiveStack(2));

    // While the clear stops the live stack, a selection asks for cell 2's
    // stack: the panel is inside its switch, so the request waits.
    QPointer<MapRender> requested = stackAt(1);
    pauseHook = [this, requested] { panel->requestRenderSwitch(requested.data()); };
    ASSERT_TRUE(grid->clearAllCells(nullptr));
    EXPECT_FALSE(pauseHook) << "the request was not made inside the switch";
    EXPECT_FALSE(panel->renderSwitchInProgress());
    pumpFor(50);
    EXPECT_EQ(panel->curRender.data(), nullptr);
    EXPECT_EQ(activeMapRender.load(), nullptr);
    if (requested) {
        EXPECT_FALSE(requested->isFrameInFlight());
    }
}
