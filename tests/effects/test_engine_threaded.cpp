// A running layer stack: frames fan out over the thread pool while the GUI
// thread adds, removes, moves and links layers. Checks one render task per
// layer and one compose per frame, the pending-operation path, the run
// state, and that a stack never frees what a render task still uses.
// Run under ThreadSanitizer.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QTabBar>
#include <QThreadPool>
#include <QTimer>

#include <thread>

using namespace engine_test;

namespace {

// What the compose hook sees, frame by frame.
struct FrameLog
{
    std::atomic<MapRender*> stack{nullptr};
    std::atomic<int> frames{0};
    std::atomic<quint64> expectedTasks{0};
    std::atomic<int> badFrames{0}; // a layer not rendered exactly once
};

FrameLog& frameLog()
{
    static FrameLog log;
    return log;
}

// Runs inside the compose step of each frame (on the composing worker).
// The stack's layers cannot change while its frame is in flight, so they can
// be read here.
void onFrameComposed()
{
    FrameLog& log = frameLog();
    MapRender* stack = log.stack.load();
    if (!stack)
        return;
    const int n = stack->layerCount();
    log.expectedTasks += quint64(n);
    for (int i = 0; i < n; ++i) {
        auto* fake = dynamic_cast<FakeEffect*>(stack->layerAt(i));
        if (fake && fake->takeRenders() != 1)
            ++log.badFrames;
    }
    ++log.frames;
}

class RunningStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerFakePlugins();
        effectsAppClosing() = false;
        rig = std::make_unique<Rig>(16, 8, 2,
            QVector<Fx>{{1, 1, 1, 1, 1, LampRGB}, {16, 8, 2, 1, 4, LampRGB}, {5, 3, 1, 2, 1, LampRGBW}});
        rig->manager->setDelay(0);
        rig->manager->setRunStata(1);
        stack = std::make_unique<MapRender>();
        FrameLog& log = frameLog();
        log.frames = 0;
        log.expectedTasks = 0;
        log.badFrames = 0;
        log.stack = stack.get();
        setOutputFrameCapture(&onFrameComposed);
    }
    void TearDown() override
    {
        rig->manager->setRunStata(0);
        stack.reset();
        setOutputFrameCapture(nullptr);
        frameLog().stack = nullptr;
        rig.reset();
        MapRender::setDestroyWaitMs(3000);
        effectsAppClosing() = false;
        EXPECT_EQ(liveFakes().load(), leftAlive) << "an effect leaked or was kept by a stack";
        liveFakes() -= leftAlive;
    }
    FakeEffect* add(quint32 colour = 0xFF102030u)
    {
        auto* e = new FakeEffect(3, colour);
        EXPECT_TRUE(stack->AddRender(e));
        return e;
    }
    bool waitFrames(int more, int ms = 5000)
    {
        const int target = frameLog().frames.load() + more;
        return pumpUntil([&] { return frameLog().frames.load() >= target; }, ms);
    }
    // Stops the loop through the run state and lets the last frame end.
    void stopLoop()
    {
        rig->manager->setRunStata(0);
        ASSERT_TRUE(stack->waitUntilIdle(5000));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<MapRender> stack;
    int leftAlive = 0; // effects a test leaves allocated on purpose
};

TEST_F(RunningStack, OneTaskPerLayerAndOneComposePerFrameWhileLayersChange)
{
    std::vector<FakeEffect*> fx;
    for (int i = 0; i < 3; ++i)
        fx.push_back(add(argb(255, quint32(40 * i), 0, 0)));
    stack->StartMapRender(0);
    ASSERT_TRUE(waitFrames(3));

    // A script of changes while frames run; each lands on whatever the
    // stack is doing at that moment (between frames or during one). None of
    // them stops the stack, so every frame started is composed.
    std::vector<std::function<void()>> script = {
        [&] { add(argb(255, 1, 2, 3)); },
        [&] { stack->setLayerLinked(1, true); },
        [&] { stack->moveLayer(0, 2); },
        [&] { add(argb(128, 9, 9, 9)); },
        [&] { stack->RemoveRender(stack->layerAt(1)); },
        [&] { stack->setLayerLinked(2, true); },
        [&] { stack->moveLayer(3, 1); },
        [&] { stack->setLayerLinked(1, false); },
        [&] { stack->RemoveRender(stack->layerAt(0)); },
        [&] { add(); },
        [&] { stack->moveLayer(2, 0); },
        [&] { stack->RemoveRender(stack->layerAt(stack->layerCount() - 1)); },
        [&] { add(); },
    };
    for (int round = 0; round < 3; ++round) {
        for (auto& step : script) {
            // A change may also be refused while another still waits; the
            // counts below hold either way.
            step();
            ASSERT_TRUE(waitFrames(2));
            ASSERT_LE(stack->layerCount(), MapRender::maxLayer);
        }
    }
    stopLoop();

    EXPECT_GT(frameLog().frames.load(), 60);
    EXPECT_EQ(frameLog().badFrames.load(), 0);
    EXPECT_EQ(stack->renderTaskCount(), frameLog().expectedTasks.load());
    EXPECT_EQ(stack->composedFrameCount(), quint64(frameLog().frames.load()));
    // Tabs still follow the layers.
    ASSERT_EQ(stack->count(), stack->layerCount());
    for (int i = 0; i < stack->count(); ++i)
        EXPECT_EQ(stack->tabText(i), QStringLiteral(" ") + stack->layerTitleAt(i));
}

TEST_F(RunningStack, RunStateZeroEndsTheLoopAfterTheCurrentFrame)
{
    add();
    add();
    QSignalSpy finished(rig->manager.get(), &EffectSendManager::FinishedRend);
    stack->StartMapRender(0);
    ASSERT_TRUE(waitFrames(5));

    stopLoop();
    const int frames = frameLog().frames.load();
    const int finishedCount = finished.count();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(frameLog().frames.load(), frames);
    EXPECT_EQ(finished.count(), finishedCount);
    EXPECT_EQ(stack->operatingStatus(), MapRender::Idle); // the stack itself still counts as running

    // Running again: the next RendFrame resumes the loop.
    rig->manager->setRunStata(1);
    ASSERT_TRUE(stack->RendFrame());
    ASSERT_TRUE(waitFrames(3));
    stopLoop();
}

// A playing stack that has been emptied plays again once filled: every way
// of emptying it leaves it waiting for a layer, not stopped, so the next
// layer, whichever way it comes, renders frames that the program sends.
// Reading layers into a playing stack keeps all of them.
TEST_F(RunningStack, AnEmptiedStackPlaysAgainWhenFilled)
{
    auto fileOf = [](int layers) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter w(&buffer);
        w.writeStartElement(QStringLiteral("MRender"));
        w.writeAttribute(QStringLiteral("Num"), QString::number(layers));
        for (int i = 0; i < layers; ++i) {
            FakeEffect layer(3, argb(255, quint32(10 * i), 0, 0));
            delete layer.WriteSettingOut(&w);
        }
        w.writeEndElement();
        return out;
    };
    auto read = [](MapRender& s, const QByteArray& xml) {
        QXmlStreamReader r(xml);
        while (!r.atEnd() && !r.isStartElement())
            r.readNext();
        return s.ReadInProp(&r);
    };
    QStringList notices;
    setStackReadNotice([&notices](const QString& text) { notices << text; });
    // Each way leaves the stack without a layer.
    const std::vector<std::pair<const char*, std::function<void(MapRender&)>>> empties = {
        {"last tab closed",
         [](MapRender& s) {
             while (s.count() > 0)
                 emit s.tabCloseRequested(s.count() - 1);
         }},
        {"last layer removed while playing",
         [](MapRender& s) {
             while (s.layerCount() > 0) {
                 s.RemoveRender(s.layerAt(0));
                 pumpUntil([] { return false; }, 30);
             }
         }},
        {"last layer removed while playing, then the map changed (the layout's Delete All)",
         [this](MapRender& s) {
             while (s.layerCount() > 0) {
                 s.RemoveRender(s.layerAt(0));
                 pumpUntil([] { return false; }, 30);
             }
             emit rig->layout->MatrixSizeChanged(16, 8, 2);
         }},
        {"tabs closed, then a file without layers opened",
         [&](MapRender& s) {
             while (s.count() > 0)
                 emit s.tabCloseRequested(0);
             EXPECT_TRUE(read(s, fileOf(0)));
         }},
    };
    // Each way gives it layers again; returns how many.
    const std::vector<std::pair<const char*, std::function<int(MapRender&)>>> fills = {
        {"an effect added", [](MapRender& s) { return s.AddRender(new FakeEffect(5)) ? 1 : 0; }},
        {"a project with three layers opened",
         [&](MapRender& s) { return read(s, fileOf(3)) ? 3 : 0; }},
    };
    for (const auto& empty : empties) {
        for (const auto& fill : fills) {
            SCOPED_TRACE(std::string(empty.first) + ", then " + fill.first);
            notices.clear();
            stack.reset();
            stack = std::make_unique<MapRender>();
            frameLog().stack = stack.get();
            add();
            add();
            stack->StartMapRender(0);
            ASSERT_TRUE(waitFrames(2));

            empty.second(*stack);
            ASSERT_EQ(stack->layerCount(), 0);
            QSignalSpy finished(rig->manager.get(), &EffectSendManager::FinishedRend);
            const int wanted = fill.second(*stack);
            ASSERT_GT(wanted, 0);
            EXPECT_TRUE(waitFrames(3)) << "no frame after the stack was filled again";
            EXPECT_GE(finished.count(), 2) << "frames were not handed on to be sent";
            EXPECT_TRUE(pumpUntil([&] { return stack->layerCount() == wanted; }, 2000))
                << stack->layerCount() << " of " << wanted << " layers";
            EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
        }
    }
    setStackReadNotice({});
    stopLoop();
}

// Frames follow one another at the frame delay. Each frame is timed from
// the start of the one before; timed from before that one's own wait, every
// other frame found its delay used up and followed at once (the output at
// nearly twice its rate, in uneven steps).
TEST_F(RunningStack, FramesFollowOneAnotherAtTheFrameDelay)
{
    add();
    add();
    for (int delay : {20, 50}) {
        SCOPED_TRACE(delay);
        stack->setFrameDelay(delay);
        stack->StartMapRender(0);
        ASSERT_TRUE(waitFrames(2));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(waitFrames(10));
        // Ten frames after the one seen: at least nine delays (that one may
        // have been seen late).
        EXPECT_GE(clock.elapsed(), 9 * delay);
        ASSERT_TRUE(stack->stopAndWait(3000));
    }
}

// A stop while a frame waits out the frame delay ends that wait: whoever
// stops the stack (the timeline handing the output to its next item) is not
// held for the rest of a frame that will never be composed, and nothing of
// the stack is left to a task still waiting.
TEST_F(RunningStack, AStopEndsTheWaitOfAFrameForItsDelay)
{
    const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<MapRender>&)>>> stops = {
        {"pause", [](std::unique_ptr<MapRender>& s) { s->PauseMapRender(0); }},
        {"pause and free", [](std::unique_ptr<MapRender>& s) { s->PauseMapRender(1); }},
        {"stop and wait", [](std::unique_ptr<MapRender>& s) { s->stopAndWait(3000); }},
        {"release every layer", [](std::unique_ptr<MapRender>& s) { s->releaseAllLayers(); }},
        {"destroy", [](std::unique_ptr<MapRender>& s) { s.reset(); }},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.first);
        const int fakesBefore = liveFakes().load();
        auto waiting = std::make_unique<MapRender>();
        ASSERT_TRUE(waiting->AddRender(new FakeEffect(3)));
        ASSERT_TRUE(waiting->AddRender(new FakeEffect(3)));
        // Its first frame waits a minute from the stack's making.
        waiting->setFrameDelay(60000);
        waiting->StartMapRender(0);
        ASSERT_TRUE(waiting->isFrameInFlight());
        // Its first task runs: it waits.
        ASSERT_TRUE(pumpUntil([&] { return waiting->renderTaskCount() >= 1; }));
        stop.second(waiting);
        if (waiting) {
            EXPECT_FALSE(waiting->isFrameInFlight());
            EXPECT_EQ(waiting->composedFrameCount(), 0u);
            waiting.reset();
        }
        // Destroyed with no task left, the stack freed its layers.
        EXPECT_EQ(liveFakes().load(), fakesBefore);
    }
}

class HeldFrame : public RunningStack
{
protected:
    // Starts the loop and holds the next frame inside the bottom layer.
    void holdAFrame()
    {
        held = add();
        second = add();
        stack->StartMapRender(0);
        ASSERT_TRUE(waitFrames(2));
        gate.close();
        held->setGate(&gate);
        ASSERT_TRUE(pumpUntil([this] { return gate.held(); }));
        ASSERT_TRUE(stack->isFrameInFlight());
    }
    void release()
    {
        held->setGate(nullptr);
        gate.open();
    }

    Gate gate;
    FakeEffect* held = nullptr;
    FakeEffect* second = nullptr;
};

TEST_F(HeldFrame, ChangesDuringAFrameWaitForItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    const int layers = stack->layerCount();

    // An add is recorded, not applied, while the frame renders.
    auto* late = new FakeEffect(5);
    ASSERT_TRUE(stack->AddRender(late));
    EXPECT_EQ(stack->operatingStatus(), MapRender::OpAdd);
    EXPECT_EQ(stack->layerCount(), layers);

    // Only one change can wait: the next one is refused, the caller keeps it.
    FakeEffect refused;
    EXPECT_FALSE(stack->AddRender(&refused));
    EXPECT_FALSE(stack->RemoveRender(stack->layerAt(0)));

    // A dragged tab that cannot be recorded goes back to where it was.
    const QString firstTab = stack->tabText(0);
    stack->tabBar()->moveTab(0, 1);
    EXPECT_EQ(stack->tabText(0), firstTab);
    EXPECT_EQ(stack->layerAt(0), held);

    release();
    ASSERT_TRUE(pumpUntil([&] { return stack->layerCount() == layers + 1; }));
    EXPECT_EQ(stack->layerAt(layers), late);
    ASSERT_TRUE(waitFrames(2));
    stopLoop();
    EXPECT_EQ(frameLog().badFrames.load(), 0);
}

// The GUI thread blocks the stack's own signals while it takes a layer out;
// a frame that ends meanwhile must still reach the end-of-frame step, or the
// loop stops for good.
TEST_F(HeldFrame, AFrameEndingWhileTheStackBlocksItsSignalsKeepsTheLoop)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    {
        const QSignalBlocker blocked(stack.get());
        release();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
        ASSERT_FALSE(stack->isFrameInFlight());
    }
    ASSERT_TRUE(waitFrames(3));
    stopLoop();
}

// An add the stack says yes to always becomes a layer: with no slot left for
// it the add is refused and the effect stays the caller's. Two ways to find
// the stack full: every slot taken while a frame is in flight, and the last
// slot promised to an add still waiting when the frame has ended but the
// waiting add is not applied yet (the second add once applied the first and
// was then dropped for want of room, after saying yes).
TEST_F(HeldFrame, AnAddIsTakenOnlyWithASlotForIt)
{
    for (const int waiting : {0, 1}) {
        SCOPED_TRACE(waiting ? "the last slot promised to a waiting add" : "every slot taken");
        if (!stack) {
            rig->manager->setRunStata(1);
            stack = std::make_unique<MapRender>();
            frameLog().stack = stack.get();
        }
        ASSERT_NO_FATAL_FAILURE(holdAFrame());
        for (int i = stack->layerCount(); i < MapRender::maxLayer - waiting; ++i) {
            // Each add waits for its frame; hold the stack until it is full.
            auto* e = new FakeEffect;
            ASSERT_TRUE(stack->AddRender(e));
            release();
            ASSERT_TRUE(pumpUntil([&] { return stack->operatingStatus() != MapRender::OpAdd; }));
            gate.close();
            held->setGate(&gate);
            ASSERT_TRUE(pumpUntil([this] { return gate.held(); }));
        }
        ASSERT_EQ(stack->layerCount(), MapRender::maxLayer - waiting);
        if (waiting) {
            ASSERT_TRUE(stack->AddRender(new FakeEffect)); // queued: the frame is in flight
            release();
            // The frame ends; no event runs, so the waiting add is not applied.
            QElapsedTimer t;
            t.start();
            while (stack->isFrameInFlight() && t.elapsed() < 5000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_FALSE(stack->isFrameInFlight());
            ASSERT_EQ(stack->operatingStatus(), MapRender::OpAdd);
        }
        const int alive = liveFakes().load();
        auto* refused = new FakeEffect;
        EXPECT_FALSE(stack->AddRender(refused));
        if (!waiting)
            release();
        ASSERT_TRUE(pumpUntil([&] { return stack->operatingStatus() != MapRender::OpAdd; }));
        EXPECT_EQ(stack->layerCount(), MapRender::maxLayer);
        for (int i = 0; i < stack->layerCount(); ++i)
            EXPECT_NE(stack->layerAt(i), refused);
        EXPECT_EQ(liveFakes().load(), alive + 1) << "a layer was lost or the refused effect deleted";
        delete refused;
        stopLoop();
        frameLog().stack = nullptr;
        stack.reset();
    }
}

TEST_F(HeldFrame, AStopDoesNotLoseAQueuedAdd)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    auto* late = new FakeEffect(5);
    ASSERT_TRUE(stack->AddRender(late));
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release();
    });
    EXPECT_TRUE(stack->stopAndWait(3000));
    opener.join();
    EXPECT_EQ(stack->operatingStatus(), MapRender::Exited);
    EXPECT_GE(stack->layerCount(), 3);
    bool found = false;
    for (int i = 0; i < stack->layerCount(); ++i)
        found = found || stack->layerAt(i) == late;
    EXPECT_TRUE(found);
}

TEST_F(HeldFrame, SizeChangesDuringAResizeCollapseIntoOneLater)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    held->boundSizes.clear();
    // While the resize below waits for the held frame, the layout announces
    // three more sizes; then the frame is let go.
    QTimer::singleShot(20, rig->layout.get(), [this] {
        rig->layout->emitMatrixSizeChanged(5, 2, 1);
        rig->layout->emitMatrixSizeChanged(6, 2, 1);
        rig->layout->emitMatrixSizeChanged(7, 2, 1);
        release();
    });
    stack->resizeMatrix(8, 4, 2);
    EXPECT_EQ(stack->matrixSize(), QVector3D(8, 4, 2));
    EXPECT_EQ(stack->operatingStatus(), MapRender::Idle); // restarted
    ASSERT_TRUE(pumpUntil([&] { return stack->matrixSize() == QVector3D(7, 2, 1); }, 2000));
    // One further resize, to the newest size; the two before it never applied.
    EXPECT_EQ(held->boundSizes, (QVector<QVector3D>{QVector3D(8, 4, 2), QVector3D(7, 2, 1)}));
    stopLoop();
}

TEST_F(HeldFrame, DestroyingWhileClosingWaitsForTheTask)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    effectsAppClosing() = true;
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        release();
    });
    stack.reset();
    // The destructor came back only after the render had left the effect.
    EXPECT_FALSE(held->inRender());
    opener.join();
    // While closing, the layers are left to the end of the process; the test
    // frees them itself.
    effectsAppClosing() = false;
    delete held;
    delete second;
}

TEST_F(HeldFrame, ExpiredWaitLeavesTheLayersAlive)
{
    ASSERT_NO_FATAL_FAILURE(holdAFrame());
    MapRender::setDestroyWaitMs(50);
    const int alive = liveFakes().load();
    stack.reset(); // the bound expires with the render still held
    EXPECT_TRUE(held->inRender());
    EXPECT_EQ(liveFakes().load(), alive); // nothing freed under the task
    // The task finishes its frame on memory that is still there. Nothing
    // tells this thread when it has let go of the layers, so they stay
    // allocated, as the stack meant them to.
    release();
    ASSERT_TRUE(pumpUntil([&] { return !held->inRender(); }));
    leftAlive = 2;
}

} // namespace
