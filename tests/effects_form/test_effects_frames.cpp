// The effects panel in a host window with real layer stacks and the real
// frame sender: composed frames reach a loopback controller; a switch stops
// the old stack before the new one starts; suspensions nest and no frame
// leaves while one is open; the frame-finished handler's gates; an output
// left empty sends one dark frame per universe, then nothing.

#include "ArtNetDevice.h"
#include "ArtNetPackets.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "NetworkTestSupport.h"
#include "OutputRouting.h"
#include "FrameTimelineWidget.h"
#include "RecordPanel.h"
#include "RecordingManager.h"
#include "RenderOutput.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"
#include "effectSet.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUdpSocket>
#include <QScrollArea>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace form_test;
using engine_test::FakeEffect;
using engine_test::pumpUntil;

namespace {

// What happened to which layer, in order (GUI thread).
struct EventLog
{
    std::mutex mutex;
    QStringList events;
    void add(const QString& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events << e;
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList out = events;
        events.clear();
        return out;
    }
};

// A layer that logs its starts and pauses, and whether the stack it names
// still had a frame in flight when it started.
class LoggedEffect : public FakeEffect
{
public:
    LoggedEffect(const char* name, quint32 colour, EventLog* log)
        : FakeEffect(3, colour)
        , m_name(QString::fromLatin1(name))
        , m_log(log)
    {
    }
    MapRender* watched = nullptr;
    void StartContinue(int mode) override
    {
        QString e = QStringLiteral("start ") + m_name;
        if (watched && watched->isFrameInFlight())
            e += QStringLiteral(" while the other renders");
        m_log->add(e);
        FakeEffect::StartContinue(mode);
    }
    void StopPause(int mode) override
    {
        if (mode == 1)
            m_log->add(QStringLiteral("pause ") + m_name);
        FakeEffect::StopPause(mode);
    }

private:
    QString m_name;
    EventLog* m_log;
};

class CountingPreview : public MapRenderPreview
{
public:
    ~CountingPreview() override { detachFromStacks(); }
    void setOutputGrid(int****, float, float, float) override {}
    float*** rebuildColorBuffers(const QVector3D&, int***, int, MapLayout*) override { return nullptr; }
    float*** backColorBuffer() override { return nullptr; }
    QVector3D colorBufferSize() override { return QVector3D(); }
    void swapColorBuffers() override {}
    void requestRepaint() override { ++repaints; }
    void resetColorsToBlack() override { ++blackouts; }
    int repaints = 0;
    int blackouts = 0;
};

struct FrameIntervalScope
{
    explicit FrameIntervalScope(int ms)
        : saved(g_frameIntervalMs.load())
    {
        g_frameIntervalMs = ms;
    }
    ~FrameIntervalScope() { g_frameIntervalMs = saved; }
    int saved;
};

// The data of universe 1 in the ArtDmx datagrams received (others ignored).
QList<QByteArray> universeOneData(const QList<net_test::LoopbackReceiver::Datagram>& got)
{
    QList<QByteArray> out;
    for (const auto& d : got) {
        const QByteArray& b = d.data;
        if (b.size() < 18 || !b.startsWith(QByteArray("Art-Net\0", 8)) || quint8(b[9]) != 0x50)
            continue;
        if (quint8(b[14]) != 0 || quint8(b[15]) != 0)
            continue;
        out << b.mid(18, 6);
    }
    return out;
}

class PanelFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage(2);
        receiver = std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0);
        ASSERT_TRUE(receiver->ok());
        // Two RGB fixtures in universe 1 (channels 1-3 and 4-6), one in
        // universe 2 (channels 1-3).
        rig = std::make_unique<LayoutRig>(4, 2, 1, QVector<engine_test::Fx>{{1, 1, 1, 1, 1, LampRGB},
                                                                             {2, 1, 1, 1, 4, LampRGB},
                                                                             {3, 1, 1, 2, 1, LampRGB}});
        ArtNetDevice controller;
        controller.ip = QStringLiteral("127.0.0.1");
        controller.universes = QStringLiteral("1,2");
        root.setDevices({controller});
        routing.replace(buildOutputRouting({controller}, {}));

        UdpSendThread::Dependencies d;
        MapLayout* map = rig->layout.get();
        d.layout = [map] { return map; };
        d.deviceRoot = &root;
        d.routing = &routing;
        d.sacn = &sacn;
        d.pool = &pool;
        d.sequencer = &sequencer;
        d.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
        d.udpBindList = [] { return QStringList(); };
        d.poolSettings = [](const QStringList&) {
            SenderPoolSettings s;
            s.shardCount = 1;
            s.groups = QStringList{QStringLiteral("127.0.0.1"), QString()};
            return s;
        };
        d.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
        d.artNetPort = receiver->port();
        d.loopbackOnly = 1;
        sender = std::make_unique<UdpSendThread>(d);

        host = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(host.get());
        panel = new Effectsform(host.get());
        g_effectsform() = panel;
        inspector = new effectSet(host.get());
        g_effectSet() = inspector;
        row->addWidget(panel);
        row->addWidget(inspector);
        panel->setInspector(inspector);
        panel->setFrameSender(sender.get());
        host->show();

        panel->setCL_SW(&preview);
        stackA = panel->MAP_REND;
        ASSERT_NE(stackA, nullptr);
        layerA = new LoggedEffect("A", 0xFF112233u, &log);
        ASSERT_TRUE(stackA->AddRender(layerA));

        stackB = std::make_unique<MapRender>();
        layerB = new LoggedEffect("B", 0xFF445566u, &log);
        ASSERT_TRUE(stackB->AddRender(layerB));
        layerB->watched = stackA;
        layerA->watched = stackB.get();
    }
    void TearDown() override
    {
        if (panel)
            g_effectSendManager()->setRunStata(0);
        sender->stopSendThread();
        stackB.reset();
        g_effectSet() = nullptr;
        g_effectsform() = nullptr;
        host.reset();
        sender.reset();
        rig.reset();
        setLanguage(1);
    }

    // Waits until universe 1 carries the colour, frame after frame.
    bool seesColour(const QByteArray& rgbRgb, int frames = 3)
    {
        int seen = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const QByteArray& data : universeOneData(receiver->receive(0, 5))) {
                if (data == rgbRgb) {
                    if (++seen >= frames)
                        return true;
                } else {
                    seen = 0;
                }
            }
        }
        return false;
    }

    std::unique_ptr<net_test::LoopbackReceiver> receiver;
    std::unique_ptr<LayoutRig> rig;
    FrameIntervalScope interval{1};
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    SenderPool pool;
    ArtDmxSequencer sequencer;
    std::unique_ptr<UdpSendThread> sender;
    CountingPreview preview;
    std::unique_ptr<QWidget> host;
    Effectsform* panel = nullptr;
    effectSet* inspector = nullptr;
    MapRender* stackA = nullptr;
    std::unique_ptr<MapRender> stackB;
    LoggedEffect* layerA = nullptr;
    LoggedEffect* layerB = nullptr;
    EventLog log;
};

const QByteArray kColourA("\x11\x22\x33\x11\x22\x33", 6);
const QByteArray kColourB("\x44\x55\x66\x44\x55\x66", 6);

} // namespace

TEST_F(PanelFrames, FramesOfTheLiveStackReachTheControllerAndThePreviewRepaints)
{
    EXPECT_EQ(panel->curRender, stackA);
    EXPECT_EQ(activeMapRender.load(), stackA);
    EXPECT_EQ(inspector->scrollArea()->widget(), stackA);
    EXPECT_EQ(g_showWindow(), &preview);
    ASSERT_TRUE(seesColour(kColourA));
    EXPECT_GT(preview.repaints, 0);
    EXPECT_GT(sender->framesSent(), 0);
}

TEST_F(PanelFrames, ASwitchStopsTheOldStackBeforeTheNewOneStarts)
{
    ASSERT_TRUE(seesColour(kColourA));
    log.take();
    ASSERT_TRUE(panel->setRender(stackB.get()));
    EXPECT_EQ(log.take(), (QStringList{"pause A", "start B"}));
    EXPECT_EQ(panel->curRender, stackB.get());
    EXPECT_EQ(inspector->scrollArea()->widget(), stackB.get());
    EXPECT_EQ(inspector->currentEffect(), layerB);
    const quint64 framesOfA = stackA->composedFrameCount();
    ASSERT_TRUE(seesColour(kColourB));
    EXPECT_EQ(stackA->composedFrameCount(), framesOfA) << "the old stack composes nothing after the switch";

    // Switching back through the debounced request.
    panel->requestRenderSwitch(stackA);
    ASSERT_TRUE(panel->waitRenderSwitch(5000));
    EXPECT_EQ(log.take(), (QStringList{"pause B", "start A"}));
    ASSERT_TRUE(seesColour(kColourA));

    // Clearing the output: the live stack stops, the preview goes black.
    ASSERT_TRUE(panel->setRender(nullptr));
    EXPECT_EQ(panel->curRender, nullptr);
    EXPECT_EQ(activeMapRender.load(), nullptr);
    EXPECT_EQ(preview.blackouts, 1);
    EXPECT_EQ(inspector->scrollArea()->widget(), inspector->fallbackPanel());
    const quint64 framesNow = stackA->composedFrameCount();
    receiver->receive(0, 50);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(stackA->composedFrameCount(), framesNow);
}

TEST_F(PanelFrames, ASwitchArrivingDuringASwitchRunsAfterIt)
{
    ASSERT_TRUE(seesColour(kColourA));
    log.take();
    // Hold A's frame, so clearing the output waits for it (processing
    // events meanwhile), and let the queue ask for B during that wait.
    engine_test::Gate gate;
    gate.close();
    layerA->setGate(&gate);
    ASSERT_TRUE(pumpUntil([&] { return gate.held(); }));
    bool asked = false;
    QTimer::singleShot(0, panel, [&] {
        asked = true;
        EXPECT_TRUE(panel->renderSwitchInProgress());
        EXPECT_FALSE(panel->setRender(stackB.get())) << "refused and remembered";
    });
    QTimer::singleShot(30, panel, [&] { gate.open(); });
    ASSERT_TRUE(panel->setRender(nullptr));
    layerA->setGate(nullptr);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(panel->waitRenderSwitch(5000));
    EXPECT_EQ(panel->curRender, stackB.get()) << "the remembered switch ran";
    ASSERT_TRUE(seesColour(kColourB));
}

TEST_F(PanelFrames, RepeatedRequestsMergeAndFastClickingIsTold)
{
    qint64 now = 1000;
    panel->setSwitchClock([&] { return now; });
    QStringList notices;
    panel->showNotice = [&](const QString& text) { notices << text; };
    QSignalSpy switched(panel, &Effectsform::renderSwitched);

    panel->requestRenderSwitch(stackB.get());
    now += 100;
    panel->requestRenderSwitch(stackB.get()); // same cell within 150 ms: merged
    EXPECT_EQ(switched.count(), 1);
    now += 10;
    panel->requestRenderSwitch(stackA);
    now += 10;
    panel->requestRenderSwitch(stackB.get()); // fourth request in 500 ms
    EXPECT_EQ(switched.count(), 3);
    EXPECT_EQ(notices, QStringList{"Clicking too fast"});
    EXPECT_EQ(panel->curRender, stackB.get());
    now += 600;
    panel->requestRenderSwitch(stackA); // a new window
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(panel->curRender, stackA);
}

TEST_F(PanelFrames, SuspensionsNestAndNoFrameLeavesWhileOneIsOpen)
{
    ASSERT_TRUE(seesColour(kColourA));
    const int depthBefore = g_outputSuspendDepth().load();
    panel->suspendRendering();
    panel->suspendRendering();
    EXPECT_EQ(panel->suspendDepth(), 2);
    EXPECT_EQ(g_outputSuspendDepth().load(), depthBefore + 1);
    EXPECT_EQ(panel->curRender, nullptr);
    EXPECT_FALSE(stackA->isFrameInFlight());

    const int sentBefore = sender->framesSent();
    const int handledBefore = sender->requestsHandled();
    receiver->receive(0, 50); // whatever left before the suspension
    panel->onFrameFinished(); // a late frame end asks for nothing
    panel->resumeRendering(); // inner: still suspended
    EXPECT_EQ(panel->suspendDepth(), 1);
    EXPECT_EQ(panel->curRender, nullptr);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(universeOneData(receiver->receive(0, 20)).isEmpty());
    EXPECT_EQ(sender->framesSent(), sentBefore);
    EXPECT_EQ(sender->requestsHandled(), handledBefore);

    // The layout's size is announced again when the last one closes.
    QSignalSpy sizes(rig->layout.get(), &MapLayout::MatrixSizeChanged);
    panel->resumeRendering();
    EXPECT_EQ(panel->suspendDepth(), 0);
    EXPECT_EQ(g_outputSuspendDepth().load(), depthBefore);
    EXPECT_EQ(panel->curRender, stackA) << "the remembered stack is live again";
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0).at(0).toInt(), 4);
    ASSERT_TRUE(seesColour(kColourA));

    panel->resumeRendering(); // an extra resume changes nothing
    EXPECT_EQ(g_outputSuspendDepth().load(), depthBefore);
}

TEST_F(PanelFrames, FrameFinishedGates)
{
    // Stop the loop; drive the handler by hand.
    g_effectSendManager()->setRunStata(0);
    ASSERT_TRUE(stackA->waitUntilIdle(5000));
    QCoreApplication::processEvents();
    sender->stopSendThread();
    sender->startSendThread();

    struct Case
    {
        const char* name;
        bool benchmark;
        bool benchmarkUdp;
        int suspend;
        bool requests;
    };
    const Case cases[] = {
        {"normal", false, true, 0, true},
        {"benchmark with network output", true, true, 0, true},
        {"benchmark without network output", true, false, 0, false},
        {"output suspended", false, true, 1, false},
    };
    for (const Case& c : cases) {
        g_previewBenchmarkActive() = c.benchmark;
        g_previewBenchmarkUdpOutput() = c.benchmarkUdp;
        g_outputSuspendDepth() = c.suspend;
        const int handled = sender->requestsHandled();
        const int repaints = preview.repaints;
        panel->onFrameFinished();
        EXPECT_EQ(preview.repaints, repaints + 1) << c.name << ": the preview always repaints";
        if (c.requests)
            EXPECT_TRUE(pumpUntil([&] { return sender->requestsHandled() > handled; })) << c.name;
        else
            EXPECT_EQ(sender->requestsHandled(), handled) << c.name;
    }
    g_previewBenchmarkActive() = false;
    g_previewBenchmarkUdpOutput() = true;
    g_outputSuspendDepth() = 0;
}

namespace {

// One DMX packet as received: Art-Net or sACN, its universe, sequence
// number and data.
struct Dmx
{
    bool sacn;
    int universe;
    quint8 sequence;
    QByteArray data;
};

QList<Dmx> artDmx(const QList<net_test::LoopbackReceiver::Datagram>& got)
{
    QList<Dmx> out;
    for (const auto& d : got) {
        const QByteArray& b = d.data;
        if (b.size() < 18 || !b.startsWith(QByteArray("Art-Net\0", 8)) || quint8(b[9]) != 0x50)
            continue;
        const int length = (quint8(b[16]) << 8) | quint8(b[17]);
        const int universe = ((quint8(b[15]) & 0x7F) << 8 | quint8(b[14])) + 1;
        out << Dmx{false, universe, quint8(b[12]), b.mid(18, length)};
    }
    return out;
}

// The data packets of an E1.31 stream.
QList<Dmx> sacnData(const QList<net_test::LoopbackReceiver::Datagram>& got)
{
    QList<Dmx> out;
    for (const auto& d : got) {
        const QByteArray& b = d.data;
        if (b.size() < 126)
            continue;
        const int universe = (quint8(b[113]) << 8) | quint8(b[114]);
        const int values = (quint8(b[123]) << 8) | quint8(b[124]);
        out << Dmx{true, universe, quint8(b[111]), b.mid(126, values - 1)};
    }
    return out;
}

bool allZero(const QByteArray& data)
{
    return !data.isEmpty() && data.count('\0') == data.size();
}

// What holds the sender when the output is left empty, from just before
// until a moment after.
struct SenderState
{
    const char* name;
    std::function<void()> apply;
    std::function<void()> release;
};

// A way the output is left with nothing to show. show makes the stack
// (with one coloured layer) the output; empty leaves the output with
// nothing; restore puts back what empty took beyond the stack.
struct EmptyingWay
{
    const char* name;
    std::function<MapRender*()> stack; // null: a new stack
    std::function<void(MapRender* live)> show;
    std::function<void(MapRender* live)> empty;
    std::function<void()> restore;
};

} // namespace

// Every way the live output is left with nothing to show, whatever holds the
// sender at that moment (paused, held for a playback, which stops and later
// restarts it, busy with a frame): the controllers (which hold their last frame)
// get one frame of zeros on each stream (universe and protocol) that was
// being sent, its sequence number following the last coloured one, and then
// nothing, even when the output is emptied once more; a stack with layers
// lights them again.
TEST_F(PanelFrames, AnEmptiedOutputSendsOneDarkFrameThenNothing)
{
    auto sacnReceiver = std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0);
    ASSERT_TRUE(sacnReceiver->ok());
    // The sender of the fixture again, now also sending universes 1 and 2
    // as sACN, unicast to the loopback.
    sender->stopSendThread();
    UdpSendThread::Dependencies d;
    MapLayout* map = rig->layout.get();
    d.layout = [map] { return map; };
    d.deviceRoot = &root;
    d.routing = &routing;
    d.sacn = &sacn;
    d.pool = &pool;
    d.sequencer = &sequencer;
    d.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
    d.udpBindList = [] { return QStringList(); };
    d.poolSettings = [](const QStringList&) {
        SenderPoolSettings s;
        s.shardCount = 1;
        s.groups = QStringList{QStringLiteral("127.0.0.1"), QString()};
        return s;
    };
    d.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
    d.artNetPort = receiver->port();
    d.sacnPort = sacnReceiver->port();
    d.loopbackOnly = 1;
    UdpSendThread wire(d);
    panel->setFrameSender(&wire);
    // The panel never keeps a sender that is gone.
    struct SenderBack
    {
        Effectsform* panel;
        UdpSendThread* sender;
        ~SenderBack() { panel->setFrameSender(sender); }
    } senderBack{panel, sender.get()};

    QList<SacnDevice> sacnOutputs;
    for (int universe : {1, 2}) {
        SacnDevice out;
        out.universe = universe;
        out.mode = 1;
        out.destination = QStringLiteral("127.0.0.1");
        out.enabled = true;
        sacnOutputs << out;
    }
    sacn.setDevices(sacnOutputs);
    const QVector<engine_test::Fx> fixtures{{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 2, 1, LampRGB}};

    // The fixtures anew, on their own universes or all on another one.
    auto placeFixtures = [&](int universe) {
        rig->layout->removeAllFixtures();
        int id = 1;
        for (const engine_test::Fx& f : fixtures) {
            rig->layout->createLampItem(f.x, f.y, f.z, universe > 0 ? universe : f.universe,
                universe > 0 ? 3 * id - 2 : f.channel, f.type, id, LampPlain, nullptr, 0, false);
            ++id;
        }
        rig->layout->rebuildPatchTable(false);
        // As the layout announces a change of its fixtures: the stacks
        // take the new fixture grid.
        emit rig->layout->MatrixSizeChanged(rig->layout->LengthX, rig->layout->WidthY, rig->layout->HeightZ);
    };
    std::unique_ptr<MapRender> emptyStack = std::make_unique<MapRender>();
    auto setRender = [this](MapRender* live) { ASSERT_TRUE(panel->setRender(live)); };
    MapRender* musicShown = nullptr;
    const EmptyingWay ways[] = {
        {"closing the last layer's tab", nullptr, setRender, [](MapRender* live) { emit live->tabCloseRequested(0); },
         nullptr},
        {"closing the last of two layers", nullptr,
         [&](MapRender* live) {
             ASSERT_TRUE(live->AddRender(new LoggedEffect("second", 0xFF112233u, &log)));
             setRender(live);
         },
         [](MapRender* live) {
             emit live->tabCloseRequested(0);
             EXPECT_EQ(live->layerCount(), 1);
             emit live->tabCloseRequested(0);
         },
         nullptr},
        {"removing every layer", nullptr, setRender,
         [](MapRender* live) { EXPECT_EQ(live->removeAllLayersSynchronously(true), 1); }, nullptr},
        {"releasing every layer", nullptr, setRender, [](MapRender* live) { live->releaseAllLayers(); }, nullptr},
        {"selecting an empty queue cell", nullptr, setRender,
         [this](MapRender*) {
             panel->requestRenderSwitch(nullptr);
             EXPECT_TRUE(panel->waitRenderSwitch(5000));
         },
         nullptr},
        {"removing the live queue cell", nullptr, setRender,
         [this](MapRender* live) {
             live->PauseMapRender(1);
             EXPECT_TRUE(panel->setRender(nullptr));
         },
         nullptr},
        {"making an empty stack live", nullptr, setRender,
         [&](MapRender*) { EXPECT_TRUE(panel->setRender(emptyStack.get())); }, nullptr},
        // The queue stops, and in the same turn the layout is read (which
        // suspends the output and rebuilds the patch table).
        {"opening a project whose effects panel is empty", nullptr, setRender,
         [this](MapRender*) {
             EXPECT_TRUE(panel->setRender(nullptr));
             panel->suspendRendering();
             rig->layout->rebuildPatchTable(false);
             panel->resumeRendering();
         },
         nullptr},
        // The default stack is live: New empties it, and the layout is
        // made anew.
        {"New", [this] { return stackA; }, setRender,
         [this](MapRender*) {
             panel->clearProjectSettings(nullptr);
             panel->suspendRendering();
             rig->layout->rebuildPatchTable(false);
             panel->resumeRendering();
         },
         [this] {
             layerA = new LoggedEffect("A", 0xFF112233u, &log);
             ASSERT_TRUE(stackA->AddRender(layerA));
         }},
        // The timeline's item is the output (the panel has no live stack);
        // Preview off stops it as the music window does.
        {"the music preview turned off", nullptr,
         [this](MapRender* live) {
             ASSERT_TRUE(panel->setRender(nullptr));
             panel->setMusicRender(live);
             live->StartMapRender(0);
         },
         [this](MapRender* live) {
             panel->setMusicRender(nullptr);
             live->PauseMapRender(0);
         },
         nullptr},
        {"Delete All in the pixel map", nullptr, setRender, [this](MapRender*) { rig->layout->deleteAllFixtures(); },
         [&] { placeFixtures(0); }},
        // The layout stops every stack while it changes: the timeline's
        // item goes on, and its frames find no fixtures.
        {"Delete All while the timeline's item shows", nullptr,
         [&](MapRender* live) {
             ASSERT_TRUE(panel->setRender(nullptr));
             panel->setMusicRender(live);
             live->StartMapRender(0);
             musicShown = live;
         },
         [this](MapRender*) { rig->layout->deleteAllFixtures(); },
         [&] {
             panel->setMusicRender(nullptr);
             musicShown->PauseMapRender(0);
             placeFixtures(0);
         }},
        // The fixtures are moved to universe 3, which no output sends,
        // while the show plays.
        {"a patch change", nullptr, setRender, [&](MapRender*) { placeFixtures(3); }, [&] { placeFixtures(0); }},
    };
    const SenderState states[] = {
        {"running", [] {}, [] {}},
        {"paused", [this] { root.pauseFlag() = true; }, [this] { root.pauseFlag() = false; }},
        // As a recording's playback holds it, ending without a restart.
        {"held",
         [&] {
             wire.holdForPlayback();
             wire.requestQuit();
             EXPECT_TRUE(wire.wait(3000));
         },
         [&] { wire.releasePlaybackHold(false); }},
        // Waiting out a long frame interval with a frame asked for.
        {"busy",
         [] {
             g_frameIntervalMs = 150;
             QThread::msleep(20);
         },
         [] { g_frameIntervalMs = 1; }},
    };

    const QByteArray colour[2][2] = {{QByteArray("\x11\x22\x33\x11\x22\x33", 6), QByteArray("\x11\x22\x33", 3)},
                                     {QByteArray("\x11\x22\x33\x11\x22\x33", 6), QByteArray("\x11\x22\x33", 3)}};
    const int darkLength[2][2] = {{6, 4}, {6, 3}}; // Art-Net data is padded to an even length
    QList<Dmx> got;
    auto take = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            got << artDmx(receiver->receive(0, 2)) << sacnData(sacnReceiver->receive(0, 2));
        } while (t.elapsed() < ms);
    };
    auto streamOf = [&](bool sacnStream, int universe) {
        QList<Dmx> of;
        for (const Dmx& p : got)
            if (p.sacn == sacnStream && p.universe == universe)
                of << p;
        return of;
    };
    auto everyStream = [&](const std::function<bool(const QList<Dmx>&)>& test) {
        for (bool s : {false, true})
            for (int universe : {1, 2})
                if (!test(streamOf(s, universe)))
                    return false;
        return true;
    };

    for (const EmptyingWay& way : ways) {
        for (const SenderState& state : states) {
            SCOPED_TRACE(std::string(way.name) + ", sender " + state.name);
            std::unique_ptr<MapRender> owned;
            MapRender* live = way.stack ? way.stack() : nullptr;
            if (!live) {
                owned = std::make_unique<MapRender>();
                ASSERT_TRUE(owned->AddRender(new LoggedEffect("live", 0xFF112233u, &log)));
                live = owned.get();
            }
            way.show(live);
            ASSERT_TRUE(seesColour(colour[0][0]));
            // Coloured frames on every stream, the last ones before the
            // output is left empty.
            receiver->drain();
            sacnReceiver->drain();
            got.clear();
            QElapsedTimer t;
            t.start();
            while (!everyStream([](const QList<Dmx>& of) { return of.size() >= 2; }) && t.elapsed() < 3000)
                take(5);

            state.apply();
            way.empty(live);
            take(30);
            state.release();
            // What left until the output fell silent.
            t.restart();
            while (!everyStream([](const QList<Dmx>& of) { return !of.isEmpty() && allZero(of.last().data); })
                   && t.elapsed() < 3000)
                take(5);
            take(60);

            for (bool s : {false, true}) {
                for (int universe : {1, 2}) {
                    SCOPED_TRACE(std::string(s ? "sACN" : "Art-Net") + " universe " + std::to_string(universe));
                    const QList<Dmx> of = streamOf(s, universe);
                    ASSERT_GE(of.size(), 2);
                    EXPECT_EQ(of.first().data.left(colour[s][universe - 1].size()), colour[s][universe - 1]);
                    const Dmx& last = of.last();
                    EXPECT_TRUE(allZero(last.data)) << "no dark frame at the end: " << last.data.toHex().toStdString();
                    EXPECT_EQ(last.data.size(), darkLength[s][universe - 1]) << "as long as the coloured frames";
                    int dark = 0;
                    for (int i = 0; i < of.size(); ++i) {
                        if (allZero(of.at(i).data))
                            ++dark;
                        else
                            EXPECT_EQ(of.at(i).data.left(colour[s][universe - 1].size()), colour[s][universe - 1]);
                        if (i > 0) {
                            EXPECT_EQ(of.at(i).sequence, quint8(of.at(i - 1).sequence % 255 + 1))
                                << "sequence broken at " << i;
                        }
                    }
                    EXPECT_EQ(dark, 1);
                }
            }
            EXPECT_FALSE(wire.darkFramePending());

            // Emptied again: nothing more goes out.
            EXPECT_TRUE(panel->setRender(nullptr));
            EXPECT_TRUE(panel->setRender(emptyStack.get()));
            got.clear();
            take(60);
            EXPECT_TRUE(got.isEmpty()) << got.size() << " packets after the dark frame";

            if (way.restore)
                way.restore();
            // Filled again: the colours come back.
            ASSERT_TRUE(panel->setRender(stackB.get()));
            ASSERT_TRUE(seesColour(kColourB));
            ASSERT_TRUE(panel->setRender(stackA));
            live = nullptr;
            owned.reset();
        }
    }
    wire.stopSendThread();
    sacn.setDevices({});
}

// A recording played back through the live sender's hold, ended by running
// out or by the user. With nothing live in the panel, the rig goes dark
// after it: one frame of zeros on each stream the playback lit (as long as
// its last packet, its sequence number following), then nothing, also when
// the output is emptied again. With a cell live, the cell's frames follow
// the played ones with no frame of zeros on any stream (Art-Net and sACN).
// A take recorded from a live cell and played after the cell was emptied
// plays whole, from its first frame, its progress shown frame by frame.
TEST_F(PanelFrames, APlaybackEndingHandsTheRigBackOrLeavesItDark)
{
    auto sacnReceiver = std::make_unique<net_test::LoopbackReceiver>("127.0.0.1", 0);
    ASSERT_TRUE(sacnReceiver->ok());
    sender->stopSendThread();
    UdpSendThread::Dependencies d;
    MapLayout* map = rig->layout.get();
    d.layout = [map] { return map; };
    d.deviceRoot = &root;
    d.routing = &routing;
    d.sacn = &sacn;
    d.pool = &pool;
    // The playback numbers its packets on the program's counter.
    d.sequencer = &artDmxSequencer();
    d.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
    d.udpBindList = [] { return QStringList(); };
    d.poolSettings = [](const QStringList&) {
        SenderPoolSettings s;
        s.shardCount = 1;
        s.groups = QStringList{QStringLiteral("127.0.0.1"), QString()};
        return s;
    };
    d.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
    d.artNetPort = receiver->port();
    d.sacnPort = sacnReceiver->port();
    d.loopbackOnly = 1;
    UdpSendThread wire(d);
    panel->setFrameSender(&wire);
    QList<SacnDevice> sacnOutputs;
    for (int universe : {1, 2}) {
        SacnDevice out;
        out.universe = universe;
        out.mode = 1;
        out.destination = QStringLiteral("127.0.0.1");
        out.enabled = true;
        sacnOutputs << out;
    }
    sacn.setDevices(sacnOutputs);

    // The played frames reach the test's receiver from a socket of their own.
    QUdpSocket playbackOut;
    ASSERT_TRUE(playbackOut.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 artNetPort = receiver->port();
    RecordingManager::instance().setDatagramSink([&](const QByteArray& datagram, const QHostAddress& to, quint16) {
        playbackOut.writeDatagram(datagram, to, artNetPort);
    });
    QVector<RecordedFrame> frames;
    for (int i = 0; i < 6; ++i) {
        RecordedFrame f;
        f.timeMs = 25 * i;
        for (int universe : {1, 2}) {
            UniversePayload u;
            u.spaceId = universe;
            u.payload = universe == 1 ? QByteArray(6, char(0x60 + i)) : QByteArray(3, char(0x70 + i));
            u.targetIp = QStringLiteral("127.0.0.1");
            f.universes << u;
        }
        frames << f;
    }
    RecordingManager::instance().setFrames(frames);
    struct Restore
    {
        Effectsform* panel;
        UdpSendThread* sender;
        UdpSendThread* wire;
        SacnOutputConfig* sacn;
        ~Restore()
        {
            RecordingManager::instance().setDatagramSink(nullptr);
            RecordingManager::instance().setFrames({});
            wire->stopSendThread();
            panel->setFrameSender(sender);
            sacn->setDevices({});
        }
    } restore{panel, sender.get(), &wire, &sacn};

    RecordPanel recordPanel;
    recordPanel.setLiveSender(&wire);
    QPushButton* playback = recordPanel.findChild<QPushButton*>(QStringLiteral("btnRecordPlayback"));
    ASSERT_NE(playback, nullptr);

    QList<Dmx> got;
    auto take = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            got << artDmx(receiver->receive(0, 2)) << sacnData(sacnReceiver->receive(0, 2));
        } while (t.elapsed() < ms);
    };
    auto streamOf = [&](bool sacnStream, int universe) {
        QList<Dmx> of;
        for (const Dmx& p : got)
            if (p.sacn == sacnStream && p.universe == universe)
                of << p;
        return of;
    };

    // The frames the timeline showed while the playback ran, in order.
    QVector<int> shown;
    auto play = [&](int ms) {
        QElapsedTimer t;
        t.start();
        do {
            take(2);
            const int at = recordPanel.timeline()->selectedIndex();
            if (recordPanel.isPlaying() && (shown.isEmpty() || shown.last() != at))
                shown << at;
        } while (recordPanel.isPlaying() && t.elapsed() < ms);
    };

    const struct Ending
    {
        const char* name;
        bool cellLive;
        bool byTheUser;
        // The take is recorded from the live cell just before, the cell
        // then emptied and the take played as the timeline lists it.
        bool recordedFirst;
    } endings[] = {
        {"runs out, nothing live", false, false, false},
        {"stopped by the user, nothing live", false, true, false},
        {"runs out into a live cell", true, false, false},
        {"stopped by the user into a live cell", true, true, false},
        {"recorded, played straight after, runs out, nothing live", false, false, true},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        if (e.recordedFirst) {
            // Where a playback of the take before left the selection.
            recordPanel.timeline()->setSelectedIndex(RecordingManager::instance().frameCount() - 1);
            ASSERT_TRUE(panel->setRender(stackB.get()));
            ASSERT_TRUE(seesColour(kColourB));
            // The composed frames are recorded with the universes the output
            // sends, as in the program.
            const OutputRoutingTable before = outputRouting().snapshot();
            outputRouting().replace(routing.snapshot());
            RecordingManager::installProducers();
            RecordingManager::instance().startTake(RecordingManager::TakeOwner::Panel);
            QElapsedTimer t;
            t.start();
            while (RecordingManager::instance().frameCount() < 8 && t.elapsed() < 5000)
                take(5);
            RecordingManager::instance().stopRecording();
            setOutputFrameCapture(nullptr);
            outputRouting().replace(before);
            ASSERT_GE(RecordingManager::instance().frameCount(), 8);
        }
        ASSERT_TRUE(panel->setRender(e.cellLive ? stackB.get() : nullptr));
        if (e.cellLive) {
            ASSERT_TRUE(seesColour(kColourB));
        }
        // What the show before left on the wire is through.
        take(100);
        got.clear();
        shown.clear();
        if (!e.recordedFirst)
            recordPanel.timeline()->setSelectedIndex(0);
        const int played = RecordingManager::instance().frameCount();
        playback->click();
        ASSERT_TRUE(recordPanel.isPlaying());
        if (e.byTheUser) {
            play(60);
            playback->click();
        }
        play(5000);
        ASSERT_FALSE(recordPanel.isPlaying());
        // The take shows its progress from its first frame on.
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), 0) << "played from frame " << shown.first();
        if (!e.byTheUser) {
            EXPECT_EQ(shown.last(), played - 1);
        }
        take(200);

        for (bool s : {false, true}) {
            for (int universe : {1, 2}) {
                SCOPED_TRACE(std::string(s ? "sACN" : "Art-Net") + " universe " + std::to_string(universe));
                const QList<Dmx> of = streamOf(s, universe);
                int dark = 0;
                for (int i = 0; i < of.size(); ++i) {
                    if (allZero(of.at(i).data))
                        ++dark;
                    if (i > 0 && !s) {
                        EXPECT_EQ(of.at(i).sequence, quint8(of.at(i - 1).sequence % 255 + 1)) << "sequence broken at " << i;
                    }
                }
                if (e.cellLive) {
                    EXPECT_EQ(dark, 0) << "a frame of zeros between the playback and the cell";
                    ASSERT_FALSE(of.isEmpty());
                    const QByteArray colour = universe == 1 ? kColourB : kColourB.left(3);
                    EXPECT_EQ(of.last().data.left(colour.size()), colour) << "the cell does not take the rig back";
                } else if (s) {
                    EXPECT_TRUE(of.isEmpty()) << "the playback sends no sACN; the stream was dark before it";
                } else {
                    ASSERT_FALSE(of.isEmpty());
                    if (!e.byTheUser) {
                        EXPECT_EQ(of.size() - dark, played) << "every frame of the take on the wire";
                    }
                    EXPECT_EQ(dark, 1);
                    EXPECT_TRUE(allZero(of.last().data)) << "the playback's last frame stays on the rig";
                    EXPECT_EQ(of.last().data.size(), universe == 1 ? 6 : 4) << "as long as the played frames";
                }
            }
        }
        if (!e.cellLive) {
            // Emptied again (an empty cell clicked): nothing more.
            got.clear();
            EXPECT_TRUE(panel->setRender(nullptr));
            take(80);
            EXPECT_TRUE(got.isEmpty()) << got.size() << " packets after the dark frame";
        }
    }
    ASSERT_TRUE(panel->setRender(stackA));
}
