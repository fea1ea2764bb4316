// The frame sender against a pixel map and simulated controllers on
// loopback: payloads, sequence and Physical numbering, ArtSync order, the
// frame interval on a test clock, and when no frame may leave.

#include "ArtNetDevice.h"
#include "ArtNetPackets.h"
#include "BindSettings.h"
#include "HeldSettingsSync.h"
#include "MapLayout.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "SacnPackets.h"
#include "UdpSendThread.h"

#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <future>
#include <memory>

using namespace net_test;

// Stands in for the DMX viewer: records what the sender queues to it.
class TestViewer : public QObject
{
    Q_OBJECT
public slots:
    void enqueueFrame(QByteArray data, int universe) { frames.append({data, universe}); }

public:
    QList<QPair<QByteArray, int>> frames;
};

namespace {

using Bytes = std::vector<quint8>;

Bytes bytesOf(const QByteArray& a)
{
    return Bytes(reinterpret_cast<const quint8*>(a.constData()), reinterpret_cast<const quint8*>(a.constData()) + a.size());
}

Bytes zeros(int n)
{
    return Bytes(size_t(n), 0);
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ArtDmx as a receiver reads it, by the standard's offsets.
struct ArtDmxSeen
{
    int universe = -1; // from Net and SubUni, one-based
    int sequence = -1;
    int physical = -1;
    Bytes data;        // Length bytes
    bool valid = false;
};

ArtDmxSeen readArtDmx(const QByteArray& d)
{
    ArtDmxSeen s;
    if (d.size() < 18 || !d.startsWith(QByteArray("Art-Net\0", 8)) || quint8(d[8]) != 0x00 || quint8(d[9]) != 0x50)
        return s;
    const int length = (quint8(d[16]) << 8) | quint8(d[17]);
    if (d.size() != 18 + length)
        return s;
    s.sequence = quint8(d[12]);
    s.physical = quint8(d[13]);
    s.universe = ((quint8(d[15]) & 0x7F) << 8 | quint8(d[14])) + 1;
    s.data = bytesOf(d.mid(18));
    s.valid = true;
    return s;
}

bool isArtSync(const QByteArray& d)
{
    return bytesOf(d) == Bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0x00, 0x0E, 0x00, 0x00};
}

// A test clock: time moves only when the sender waits or the test moves it.
class TestClock : public SenderClock
{
public:
    qint64 nowNs() override { return now.load(); }
    void waitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock, qint64 ns) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waits.push_back(ns / 1000000);
        }
        if (onWait)
            onWait();
        if (gate) {
            lock.unlock();
            gate->pass();
            lock.lock();
        }
        now += ns;
    }
    std::vector<qint64> waitsMs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    void advanceMs(qint64 ms) { now += ms * 1000000; }

    std::atomic<qint64> now{0};
    std::function<void()> onWait;
    Gate* gate = nullptr;

private:
    std::mutex m_mutex;
    std::vector<qint64> m_waits;
};

// Keeps a process-wide value for the test and puts it back.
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

// Pixel map: RGB universes 1, 2, 256 and 257 (at the last channel), an RGBW
// universe 4, and universe 3 routed but empty. Colours as the compose step
// writes them.
class Rig
{
public:
    Rig()
    {
        layout = std::make_unique<MapLayout>();
        layout->overlapAllowed = true;
        int id = 1;
        int x = 1;
        for (const Fixture& f : fixtures())
            layout->createLampItem(x++, 1, 1, f.universe, f.channel, f.type, id++, LampPlain, nullptr, 0, false);
        layout->rebuildPatchTable(false);
        paint();
    }

    struct Fixture
    {
        int universe, channel, type;
        quint8 r, g, b, w;
    };
    static std::vector<Fixture> fixtures()
    {
        return {
            {1, 1, LampRGB, 0x11, 0x12, 0x13, 0},
            {1, 7, LampRGB, 0x21, 0x22, 0x23, 0},
            {2, 4, LampRGB, 0x31, 0x32, 0x33, 0},
            {4, 1, LampRGBW, 0x61, 0x62, 0x63, 0x64},
            {4, 9, LampRGBW, 0x71, 0x72, 0x73, 0x74},
            {256, 1, LampRGB, 0x41, 0x42, 0x43, 0},
            {257, 510, LampRGB, 0x51, 0x52, 0x53, 0},
        };
    }
    // What each universe must carry, channel 1 first.
    static QMap<int, Bytes> expectedData()
    {
        return {
            {1, {0x11, 0x12, 0x13, 0, 0, 0, 0x21, 0x22, 0x23}},
            {2, {0, 0, 0, 0x31, 0x32, 0x33}},
            {4, {0x61, 0x62, 0x63, 0x64, 0, 0, 0, 0, 0x71, 0x72, 0x73, 0x74}},
            {256, {0x41, 0x42, 0x43}},
            {257, concat(zeros(509), {0x51, 0x52, 0x53})},
        };
    }

    void paint()
    {
        QWriteLocker lock(&layout->patchLock);
        for (const Fixture& f : fixtures()) {
            int** row = layout->patchTable[f.universe];
            for (int s = 0; s < row[kPatchCountSlot][0]; ++s) {
                if (row[s][PatchChannel] != f.channel)
                    continue;
                row[s][PatchRed] = f.r;
                row[s][PatchGreen] = f.g;
                row[s][PatchBlue] = f.b;
                row[s][PatchWhite] = f.w;
            }
        }
    }

    // Controllers A (127.0.0.1) and B (127.0.0.2) on one port, and a device
    // whose address does not parse.
    bool listen()
    {
        controllers = receiversOnOnePort({"127.0.0.1", "127.0.0.2"});
        sacnReceiver = std::make_unique<LoopbackReceiver>("127.0.0.1", 0);
        return controllers.size() == 2 && sacnReceiver->ok();
    }
    LoopbackReceiver& a() { return *controllers[0]; }
    LoopbackReceiver& b() { return *controllers[1]; }

    void setDevices(const QList<ArtNetDevice>& devices)
    {
        root.setDevices(devices);
        routing.replace(buildOutputRouting(devices, {}));
    }
    static ArtNetDevice device(const char* ip, const char* universes)
    {
        ArtNetDevice d;
        d.ip = QString::fromLatin1(ip);
        d.universes = QString::fromLatin1(universes);
        return d;
    }
    void standardDevices()
    {
        setDevices({device("127.0.0.1", "1,2,3,257"), device("127.0.0.2", "2,256,4"), device("no.such.host", "1")});
    }

    UdpSendThread::Dependencies deps()
    {
        UdpSendThread::Dependencies d;
        MapLayout* map = layout.get();
        d.layout = [map] { return map; };
        d.deviceRoot = &root;
        d.routing = &routing;
        d.sacn = &sacn;
        d.pool = &pool;
        d.sockets = socketFactory;
        d.clock = &clock;
        d.sequencer = &sequencer;
        d.localIpv4ForTarget = [this](const QString& ip) {
            if (onLocalAddress)
                onLocalAddress();
            return ip.startsWith(QLatin1String("127.")) ? QStringLiteral("127.0.0.1") : QString();
        };
        d.udpBindList = [] { return QStringList(); };
        d.poolSettings = [](const QStringList&) {
            SenderPoolSettings s;
            s.shardCount = 2;
            s.groups = QStringList{QStringLiteral("127.0.0.1"), QString()};
            return s;
        };
        d.artNetPort = controllers.empty() ? 9 : controllers[0]->port();
        d.sacnPort = sacnReceiver ? sacnReceiver->port() : 9;
        d.sendThroughMainSocket = [this](const QByteArray& data, const QString& ip, quint16 port) {
            mainSocketSent.append({data, ip, port});
        };
        return d;
    }

    std::unique_ptr<MapLayout> layout;
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    SenderPool pool;
    TestClock clock;
    ArtDmxSequencer sequencer;
    DatagramSocketFactory* socketFactory = nullptr;
    std::function<void()> onLocalAddress;
    std::vector<std::unique_ptr<LoopbackReceiver>> controllers;
    std::unique_ptr<LoopbackReceiver> sacnReceiver;
    struct MainSent
    {
        QByteArray data;
        QString ip;
        quint16 port;
    };
    QList<MainSent> mainSocketSent;
};

class FrameSender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_outputSuspendDepth() = 0;
        ASSERT_TRUE(rig.listen());
    }
    void TearDown() override { g_outputSuspendDepth() = 0; }

    FrameIntervalScope interval{33};
    Rig rig;
};

struct Expect
{
    int universe, sequence, physical;
};

void expectArtDmx(const QList<LoopbackReceiver::Datagram>& got, const std::vector<Expect>& expected, bool artSync,
    const char* who)
{
    const QMap<int, Bytes> data = Rig::expectedData();
    ASSERT_EQ(got.size(), int(expected.size()) + (artSync ? 1 : 0)) << who;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ArtDmxSeen s = readArtDmx(got[int(i)].data);
        ASSERT_TRUE(s.valid) << who << " packet " << i;
        EXPECT_EQ(s.universe, expected[i].universe) << who << " packet " << i;
        EXPECT_EQ(s.sequence, expected[i].sequence) << who << " packet " << i;
        EXPECT_EQ(s.physical, expected[i].physical) << who << " packet " << i;
        Bytes want = data.value(expected[i].universe);
        if (want.size() % 2)
            want.push_back(0); // Art-Net's even Length
        EXPECT_EQ(s.data, want) << who << " universe " << expected[i].universe;
        EXPECT_EQ(got[int(i)].from, QStringLiteral("127.0.0.1")) << "sent from the local address of the routing";
    }
    if (artSync) {
        EXPECT_TRUE(isArtSync(got.last().data)) << who << ": ArtSync comes last";
    }
}

// ---------------------------------------------------------------------------
// Frames on the wire
// ---------------------------------------------------------------------------

TEST_F(FrameSender, EveryUniverseReachesItsControllersWithArtSyncLast)
{
    rig.standardDevices();
    UdpSendThread sender(rig.deps());
    sender.setArtSyncEnabled(true);
    sender.requestFrame();

    // Walk order: universes ascending, each universe's devices latest first:
    // 1 -> bad host (dropped, Physical 0), A; 2 -> B, A; 3 empty; 4 -> B;
    // 256 -> B; 257 -> A.
    expectArtDmx(rig.a().receive(4, 5000), {{1, 2, 1}, {2, 2, 3}, {257, 1, 6}}, true, "A");
    expectArtDmx(rig.b().receive(4, 5000), {{2, 1, 2}, {4, 1, 4}, {256, 1, 5}}, true, "B");

    // The next frame continues every universe's own sequence.
    ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() == 1; }));
    rig.clock.advanceMs(100);
    sender.requestFrame();
    expectArtDmx(rig.a().receive(4, 5000), {{1, 4, 1}, {2, 4, 3}, {257, 2, 6}}, true, "A, frame 2");
    expectArtDmx(rig.b().receive(4, 5000), {{2, 3, 2}, {4, 2, 4}, {256, 2, 5}}, true, "B, frame 2");
    EXPECT_TRUE(sender.stopSendThread());
    EXPECT_FALSE(sender.isRunning());
}

TEST_F(FrameSender, WithoutArtSyncOnlyFramePacketsLeave)
{
    rig.setDevices({Rig::device("127.0.0.2", "4")});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    expectArtDmx(rig.b().receive(1, 5000), {{4, 1, 0}}, false, "B");
    EXPECT_TRUE(rig.a().drain().isEmpty());
}

// The frame path reads the bind list from memory, never from the settings
// file: with the writers' thread held in a sync of that file (a slow disk),
// frames still leave.
TEST_F(FrameSender, FramesLeaveWhileTheWritersThreadHoldsTheSettingsFile)
{
    saveUdpBindIpv4List({});
    rig.setDevices({Rig::device("127.0.0.2", "4")});
    UdpSendThread::Dependencies deps = rig.deps();
    deps.udpBindList = [] { return loadUdpBindIpv4List(); };
    testing_env::HeldSettingsSync sync;
    ASSERT_TRUE(sync.held());
    UdpSendThread sender(deps);
    sender.requestFrame();
    EXPECT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }, 3000));
    EXPECT_TRUE(sync.held()) << "the frame waited for the sync";
    sync.release();
    expectArtDmx(rig.b().receive(1, 5000), {{4, 1, 0}}, false, "B");
    EXPECT_TRUE(sender.stopSendThread());
}

TEST_F(FrameSender, UniversesWithoutFixturesOrOutsideTheTableSendNothing)
{
    rig.setDevices({Rig::device("127.0.0.1", "0,3,1025,99999,x")});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() == 1; }));
    ASSERT_TRUE(sender.stopSendThread());
    EXPECT_EQ(sender.framesSent(), 0);
    EXPECT_TRUE(rig.a().drain().isEmpty());
}

TEST_F(FrameSender, ViewerGetsTheUnpaddedDataOfItsUniverseForEveryPacket)
{
    rig.setDevices({Rig::device("127.0.0.1", "256,1"), Rig::device("127.0.0.2", "256")});
    UdpSendThread sender(rig.deps());
    TestViewer viewer;
    sender.setFrameViewer(&viewer, 256);
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return viewer.frames.size() == 2; }));
    for (const auto& f : viewer.frames) {
        EXPECT_EQ(bytesOf(f.first), (Bytes{0x41, 0x42, 0x43})) << "three channels, no pad byte";
        EXPECT_EQ(f.second, 256);
    }
    // On the wire the same universe is padded to an even Length.
    EXPECT_EQ(readArtDmx(rig.b().receive(1, 5000).value(0).data).data, (Bytes{0x41, 0x42, 0x43, 0}));

    // A viewer that is gone before its queued frames arrive gets nothing
    // and nothing breaks.
    {
        TestViewer shortLived;
        sender.setFrameViewer(&shortLived, 256);
        sender.postFrameToViewer("abc", 256);
    }
    QCoreApplication::processEvents();
    sender.setFrameViewer(nullptr, 0);
    rig.clock.advanceMs(100);
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.frames.size(), 2);
}

// ---------------------------------------------------------------------------
// Frame interval
// ---------------------------------------------------------------------------

TEST_F(FrameSender, KeepsTheIntervalFromTheEndOfTheLastFrame)
{
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    UdpSendThread sender(rig.deps());
    struct Step
    {
        int intervalMs;
        int advanceMs;           // time the test lets pass before requesting
        std::vector<qint64> waits; // all waits so far
    } steps[] = {
        {33, 0, {33}},              // the first frame waits a whole interval after start
        {33, 10, {33, 23}},         // 10 ms passed: the rest of the interval
        {33, 50, {33, 23}},         // more than the interval passed: no wait
        {0, 0, {33, 23, 1}},        // 0 acts as 1 ms
        {-5, 0, {33, 23, 1, 1}},    // so does a negative interval
        {1000, 400, {33, 23, 1, 1, 600}},
    };
    int frames = 0;
    for (const Step& s : steps) {
        g_frameIntervalMs = s.intervalMs;
        rig.clock.advanceMs(s.advanceMs);
        sender.requestFrame();
        ++frames;
        // Handled: the end of this frame is recorded before the test moves
        // the clock again.
        ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() == frames; })) << s.intervalMs;
        EXPECT_EQ(sender.framesSent(), frames);
        EXPECT_EQ(rig.clock.waitsMs(), s.waits) << "after the frame with interval " << s.intervalMs;
    }
    EXPECT_EQ(rig.a().receive(frames, 5000).size(), frames);
}

TEST_F(FrameSender, RequestsDuringTheWaitCoalesceIntoOneFrame)
{
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    Gate gate;
    rig.clock.gate = &gate;
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(gate.waitForArrival(1, 5000)) << "the sender is waiting out the interval";
    for (int i = 0; i < 5; ++i)
        sender.requestFrame();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() == 2; }));
    ASSERT_TRUE(sender.stopSendThread());
    EXPECT_EQ(sender.requestsHandled(), 2);
    EXPECT_EQ(sender.framesSent(), 2);
    EXPECT_EQ(rig.a().receive(2, 5000).size(), 2);
}

// ---------------------------------------------------------------------------
// When no frame may leave
// ---------------------------------------------------------------------------

struct BlockCase
{
    const char* name;
    enum When { BeforeRequest, DuringWait, WhileBuilding } when;
    bool pause; // else the suspension counter
};

void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameSenderBlocked : public FrameSender, public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(FrameSenderBlocked, NothingLeaves)
{
    const BlockCase& c = GetParam();
    rig.standardDevices();
    SacnDevice sacnOut;
    sacnOut.enabled = true;
    sacnOut.universe = 1;
    sacnOut.mode = 1;
    sacnOut.destination = QStringLiteral("127.0.0.1");
    rig.sacn.setDevices({sacnOut});

    auto block = [&] {
        if (c.pause)
            rig.root.pauseFlag() = true;
        else
            g_outputSuspendDepth() = 1;
    };
    if (c.when == BlockCase::DuringWait)
        rig.clock.onWait = block;
    if (c.when == BlockCase::WhileBuilding)
        rig.onLocalAddress = block;

    UdpSendThread sender(rig.deps());
    sender.setArtSyncEnabled(true);
    if (c.when == BlockCase::BeforeRequest)
        block();
    sender.requestFrame();
    if (c.when == BlockCase::BeforeRequest && !c.pause) {
        EXPECT_FALSE(sender.isRunning()) << "a suspended request does not even start the sender";
    } else {
        ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() == 1; }));
    }
    ASSERT_TRUE(sender.stopSendThread());
    EXPECT_EQ(sender.framesSent(), 0);
    EXPECT_TRUE(rig.a().drain().isEmpty());
    EXPECT_TRUE(rig.b().drain().isEmpty());
    EXPECT_TRUE(rig.sacnReceiver->drain().isEmpty());

    // The numbers the dropped frame took are not lost: the first frame that
    // leaves carries what a first frame carries.
    rig.clock.onWait = nullptr;
    rig.onLocalAddress = nullptr;
    rig.root.pauseFlag() = false;
    g_outputSuspendDepth() = 0;
    sender.startSendThread();
    rig.clock.advanceMs(100);
    sender.requestFrame();
    expectArtDmx(rig.a().receive(4, 5000), {{1, 2, 1}, {2, 2, 3}, {257, 1, 6}}, true, "A");
    expectArtDmx(rig.b().receive(4, 5000), {{2, 1, 2}, {4, 1, 4}, {256, 1, 5}}, true, "B");
    const QList<LoopbackReceiver::Datagram> sacnGot = rig.sacnReceiver->receive(1, 5000);
    ASSERT_EQ(sacnGot.size(), 1);
    EXPECT_EQ(quint8(sacnGot.first().data.at(111)), 1) << "the sACN sequence starts at 1";
    EXPECT_TRUE(sender.stopSendThread());
}

INSTANTIATE_TEST_SUITE_P(Flags, FrameSenderBlocked,
    ::testing::Values(BlockCase{"PausedBeforeRequest", BlockCase::BeforeRequest, true},
        BlockCase{"SuspendedBeforeRequest", BlockCase::BeforeRequest, false},
        BlockCase{"PausedDuringWait", BlockCase::DuringWait, true},
        BlockCase{"SuspendedDuringWait", BlockCase::DuringWait, false},
        BlockCase{"PausedWhileBuilding", BlockCase::WhileBuilding, true},
        BlockCase{"SuspendedWhileBuilding", BlockCase::WhileBuilding, false}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Stopping
// ---------------------------------------------------------------------------

TEST_F(FrameSender, AQuitDuringTheWaitEndsItWithoutSending)
{
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    Gate gate;
    rig.clock.gate = &gate;
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(gate.waitForArrival(1, 5000));
    sender.requestQuit();
    gate.open();
    ASSERT_TRUE(sender.wait(5000));
    EXPECT_EQ(sender.framesSent(), 0);
    EXPECT_TRUE(rig.a().drain().isEmpty());
}

// The system clock's wait is woken by a quit.
class ProbeClock : public SenderClock
{
public:
    qint64 nowNs() override { return systemSenderClock().nowNs(); }
    void waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, qint64 ns) override
    {
        waiting = true;
        systemSenderClock().waitFor(condition, lock, ns);
    }
    std::atomic<bool> waiting{false};
};

TEST_F(FrameSender, StoppingWakesTheSystemClocksWait)
{
    FrameIntervalScope longInterval(1000);
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    ProbeClock clock;
    UdpSendThread::Dependencies d = rig.deps();
    d.clock = &clock;
    d.stopWaitMs = 800; // less than the interval the sender waits out
    UdpSendThread sender(d);
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return clock.waiting.load(); }));
    EXPECT_TRUE(sender.stopSendThread());
    EXPECT_FALSE(sender.isRunning());
    EXPECT_EQ(sender.framesSent(), 0);
}

TEST_F(FrameSender, StopReturnsOnlyAfterTheThreadHasEnded)
{
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    FakeSockets sockets;
    Gate gate;
    sockets.beforeWrite = [&] { gate.pass(); };
    SenderPool blockingPool(&sockets);
    UdpSendThread::Dependencies d = rig.deps();
    d.pool = &blockingPool;
    UdpSendThread sender(d);
    sender.requestFrame();
    ASSERT_TRUE(gate.waitForArrival(1, 5000)) << "a pool worker is writing";

    std::future<bool> stopped = std::async(std::launch::async, [&] { return sender.stopSendThread(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "stop must not return while the frame is still being written";
    gate.open();
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(sender.isRunning());
    EXPECT_EQ(sockets.sent().size(), 1) << "the frame in flight was finished";
    EXPECT_EQ(blockingPool.workerCount(), 0) << "the pool was closed by the ending thread";
}

TEST_F(FrameSender, StopModeDecidesWhetherARequestRestartsTheSender)
{
    UdpSendThread sender(rig.deps());
    EXPECT_TRUE(sender.stopSendThread());
    EXPECT_TRUE(sender.stopMode());
    sender.requestFrame();
    EXPECT_FALSE(sender.isRunning()) << "stop mode and no output device";

    SacnDevice sacnOut;
    sacnOut.enabled = true;
    sacnOut.universe = 4;
    sacnOut.mode = 1;
    sacnOut.destination = QStringLiteral("127.0.0.1");
    rig.sacn.setDevices({sacnOut});
    sender.requestFrame();
    EXPECT_TRUE(sender.isRunning()) << "an enabled sACN output restarts it";
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    EXPECT_EQ(rig.sacnReceiver->receive(1, 5000).size(), 1);

    EXPECT_TRUE(sender.stopSendThread());
    rig.sacn.clearDevices();
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    rig.clock.advanceMs(100);
    sender.requestFrame();
    EXPECT_TRUE(sender.isRunning()) << "an Art-Net device restarts it";
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 2; }));
    EXPECT_EQ(rig.a().receive(1, 5000).size(), 1);

    EXPECT_TRUE(sender.stopSendThread());
    sender.startSendThread();
    EXPECT_FALSE(sender.stopMode());
    EXPECT_TRUE(sender.isRunning());
}

TEST_F(FrameSender, PlaybackHoldKeepsEveryRestartOutUntilReleased)
{
    rig.setDevices({Rig::device("127.0.0.1", "1")});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    ASSERT_EQ(rig.a().receive(1, 5000).size(), 1);

    // Two panels playing: holds nest. Playback stops the thread itself.
    sender.holdForPlayback();
    sender.holdForPlayback();
    sender.requestQuit();
    ASSERT_TRUE(sender.wait(5000));
    const struct
    {
        const char* who;
        std::function<void()> call;
    } restarts[] = {
        {"the compose loop's request", [&] { sender.requestFrame(); }},
        {"ensureRunning", [&] { sender.ensureRunning(); }},
        {"a device edit's restart", [&] { sender.startSendThread(); }},
        {"a suspension that ends", [&] {
             beginOutputSuspend();
             endOutputSuspend();
             sender.requestFrame();
         }},
        {"a benchmark's suspension reset", [&] {
             discardOutputSuspensions(false);
             sender.requestFrame();
         }},
    };
    for (const auto& r : restarts) {
        r.call();
        EXPECT_FALSE(sender.isRunning()) << r.who;
    }
    sender.releasePlaybackHold(true);
    EXPECT_TRUE(sender.playbackHeld()) << "one hold is still open";
    EXPECT_FALSE(sender.isRunning());

    // Released without a restart, the next request starts the sender, and
    // the universe's sequence goes on from the last live frame.
    sender.releasePlaybackHold(false);
    EXPECT_FALSE(sender.playbackHeld());
    EXPECT_FALSE(sender.isRunning());
    rig.clock.advanceMs(100);
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 2; }));
    const QList<LoopbackReceiver::Datagram> got = rig.a().receive(1, 5000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(readArtDmx(got[0].data).sequence, 2);

    // The user's stop releases with a restart: running at once.
    sender.holdForPlayback();
    sender.requestQuit();
    ASSERT_TRUE(sender.wait(5000));
    sender.releasePlaybackHold(true);
    EXPECT_TRUE(sender.isRunning());
    sender.releasePlaybackHold(true); // no hold open: nothing
    EXPECT_FALSE(sender.playbackHeld());
}

// ---------------------------------------------------------------------------
// Final frame
// ---------------------------------------------------------------------------

TEST_F(FrameSender, FinalFrameContinuesTheSequenceOfEachUniverse)
{
    rig.standardDevices();
    // Universe 1 also as sACN, unicast to the loopback.
    SacnDevice sacnOut;
    sacnOut.enabled = true;
    sacnOut.universe = 1;
    sacnOut.mode = 1;
    sacnOut.destination = QStringLiteral("127.0.0.1");
    rig.sacn.setDevices({sacnOut});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    ASSERT_EQ(rig.sacnReceiver->receive(1, 5000).size(), 1);
    // The live frame used: universe 1 -> 1, 2; universe 2 -> 1, 2; sACN
    // universe 1 -> 1.

    rig.setDevices({Rig::device("127.0.0.1", "1,,3,9"), Rig::device("127.0.0.2", "2,1,1,1")});
    const QList<QByteArray> frames = {QByteArray(510, '\0'), QByteArray(3, '\x7F'), QByteArray("\x01\x02", 2)};
    EXPECT_TRUE(sender.sendFinalFrame(frames));
    EXPECT_FALSE(sender.isRunning());

    const struct
    {
        const char* ip;
        int universe, sequence, physical;
        Bytes data;
    } expected[] = {
        {"127.0.0.1", 1, 3, 0, zeros(510)},
        {"127.0.0.1", 3, 1, 1, {1, 2}},
        // "9" is beyond the frames; B's fourth part is past the frame count.
        {"127.0.0.2", 2, 3, 2, {0x7F, 0x7F, 0x7F, 0}},
        {"127.0.0.2", 1, 4, 3, zeros(510)},
        {"127.0.0.2", 1, 5, 4, zeros(510)},
    };
    ASSERT_EQ(rig.mainSocketSent.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const ArtDmxSeen s = readArtDmx(rig.mainSocketSent[i].data);
        ASSERT_TRUE(s.valid) << i;
        EXPECT_EQ(rig.mainSocketSent[i].ip, QLatin1String(expected[i].ip)) << i;
        EXPECT_EQ(rig.mainSocketSent[i].port, rig.a().port()) << i;
        EXPECT_EQ(s.universe, expected[i].universe) << i;
        EXPECT_EQ(s.sequence, expected[i].sequence) << i;
        EXPECT_EQ(s.physical, expected[i].physical) << i;
        EXPECT_EQ(s.data, expected[i].data) << i;
    }
    // The sACN receiver gets zeros as long as the live data, numbered on.
    const QList<LoopbackReceiver::Datagram> sacnGot = rig.sacnReceiver->receive(1, 5000);
    ASSERT_EQ(sacnGot.size(), 1);
    const QByteArray& packet = sacnGot.first().data;
    ASSERT_GE(packet.size(), 126);
    EXPECT_EQ(quint8(packet.at(111)), 2);
    const int values = (quint8(packet.at(123)) << 8) | quint8(packet.at(124));
    EXPECT_EQ(packet.mid(126, values - 1), QByteArray(9, '\0'));
    EXPECT_TRUE(rig.sacnReceiver->receive(1, 100).isEmpty());
}

// The close sends the final frame and stops the sender: whatever stops
// behind it (a stack, the timeline, a playback's hold, a suspension) asks
// for a frame or a dark frame, and nothing more leaves on any stream; only
// the output opened again (startSendThread) starts it.
TEST_F(FrameSender, AfterTheFinalFrameNothingStartsTheSenderAgain)
{
    rig.setDevices({Rig::device("127.0.0.1", "1,2")});
    SacnDevice sacnOut;
    sacnOut.enabled = true;
    sacnOut.universe = 1;
    sacnOut.mode = 1;
    sacnOut.destination = QStringLiteral("127.0.0.1");
    rig.sacn.setDevices({sacnOut});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    ASSERT_EQ(rig.a().receive(2, 5000).size(), 2);
    ASSERT_EQ(rig.sacnReceiver->receive(1, 5000).size(), 1);

    sender.requestQuit();
    EXPECT_TRUE(sender.sendFinalFrame({QByteArray(510, '\0'), QByteArray(510, '\0')}));
    EXPECT_TRUE(sender.stopSendThread());
    EXPECT_TRUE(sender.finalFrameSent());
    ASSERT_EQ(rig.mainSocketSent.size(), 2) << "one final frame per Art-Net universe";
    ASSERT_EQ(rig.sacnReceiver->receive(1, 5000).size(), 1) << "one zero frame on the sACN stream";

    const struct
    {
        const char* who;
        std::function<void()> call;
    } afterTheClose[] = {
        {"a composed frame's request", [&] { sender.requestFrame(); }},
        {"an emptied output's dark frame", [&] { sender.requestDarkFrame(); }},
        {"ensureRunning", [&] { sender.ensureRunning(); }},
        {"a playback's hold released with a restart", [&] {
             sender.holdForPlayback();
             sender.releasePlaybackHold(true);
         }},
        {"a suspension that ends", [&] {
             beginOutputSuspend();
             endOutputSuspend();
             sender.requestFrame();
         }},
    };
    for (const auto& r : afterTheClose) {
        rig.clock.advanceMs(100);
        r.call();
        EXPECT_FALSE(sender.isRunning()) << r.who;
    }
    EXPECT_TRUE(rig.a().receive(1, 150).isEmpty());
    EXPECT_TRUE(rig.sacnReceiver->receive(1, 50).isEmpty());
    EXPECT_EQ(rig.mainSocketSent.size(), 2);
    EXPECT_EQ(sender.framesSent(), 1);

    // The output opened again on purpose.
    sender.startSendThread();
    EXPECT_TRUE(sender.isRunning());
    EXPECT_FALSE(sender.finalFrameSent());
}

// What a recording's playback sends itself counts as the sender's own
// streams: with nothing live after it, each stream it lit gets one frame of
// zeros as long as its last packet; a live frame after it leaves alone the
// streams it carries and darkens those it does not; a receiver taken out
// of the device lists meanwhile gets nothing.
TEST_F(FrameSender, StreamsAPlaybackLitGetTheirZerosLikeTheSendersOwn)
{
    struct Played
    {
        int universe;
        const char* to;
        QByteArray data;
    };
    // Universe 3 is routed to A but has no fixture: no live frame carries it.
    const QList<Played> played = {{1, "127.0.0.1", QByteArray("\x09\x08\x07", 3)},
                                  {3, "127.0.0.1", QByteArray("\x00\x05\x00\x00\x00", 5)},
                                  {2, "127.0.0.2", QByteArray("\x01\x02\x03\x04", 4)},
                                  // A stream the playback left dark.
                                  {257, "127.0.0.1", QByteArray(6, '\0')}};
    struct Want
    {
        int controller; // 0 = A, 1 = B
        int universe;
        Bytes data;
    };
    const struct Case
    {
        const char* name;
        bool liveFrameAfter;
        bool dropB;
        std::vector<Want> want;
    } cases[] = {
        {"nothing live after it", false, false, {{0, 1, zeros(4)}, {0, 3, zeros(6)}, {1, 2, zeros(4)}}},
        {"a live frame after it", true, false,
         {{0, 1, {0x11, 0x12, 0x13, 0, 0, 0, 0x21, 0x22, 0x23, 0}}, {0, 257, concat(zeros(509), {0x51, 0x52, 0x53})},
          {1, 2, {0, 0, 0, 0x31, 0x32, 0x33}}, {0, 3, zeros(6)}}},
        {"B out of the lists", false, true, {{0, 1, zeros(4)}, {0, 3, zeros(6)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.setDevices({Rig::device("127.0.0.1", "1,3,257"), Rig::device("127.0.0.2", "2")});
        UdpSendThread sender(rig.deps());
        sender.holdForPlayback();
        for (const Played& p : played)
            sender.notePlayedPacket(p.universe, QString::fromLatin1(p.to), p.data);
        if (c.dropB)
            rig.setDevices({Rig::device("127.0.0.1", "1,3,257")});
        if (c.liveFrameAfter) {
            sender.releasePlaybackHold(true);
            sender.requestFrame();
        } else {
            sender.requestDarkFrame();
            sender.releasePlaybackHold(false);
        }
        ASSERT_TRUE(waitUntil([&] { return sender.requestsHandled() >= 1 && !sender.darkFramePending(); }));
        rig.clock.advanceMs(100);
        std::vector<std::vector<ArtDmxSeen>> got(2);
        for (int k = 0; k < 2; ++k)
            for (const auto& d : rig.controllers[size_t(k)]->receive(10, 300))
                got[size_t(k)].push_back(readArtDmx(d.data));
        size_t wanted[2] = {0, 0};
        for (const Want& w : c.want) {
            ++wanted[w.controller];
            const auto& of = got[size_t(w.controller)];
            const auto it = std::find_if(of.begin(), of.end(), [&](const ArtDmxSeen& s) { return s.universe == w.universe; });
            ASSERT_NE(it, of.end()) << "no packet of universe " << w.universe;
            EXPECT_EQ(it->data, w.data) << "universe " << w.universe;
        }
        EXPECT_EQ(got[0].size(), wanted[0]) << "one packet per stream, no more";
        EXPECT_EQ(got[1].size(), wanted[1]);
        sender.stopSendThread();
    }
}

TEST_F(FrameSender, FinalFrameWithoutTheNetworkObjectStillLeaves)
{
    rig.setDevices({Rig::device("127.0.0.1", "2")});
    UdpSendThread::Dependencies d = rig.deps();
    d.sendThroughMainSocket = nullptr;
    ASSERT_FALSE(outputNetwork().sendThroughMainSocket) << "this test runs without a network object";
    UdpSendThread sender(d);
    EXPECT_TRUE(sender.sendFinalFrame({QByteArray(2, '\x05'), QByteArray(2, '\x06')}));
    const QList<LoopbackReceiver::Datagram> got = rig.a().receive(1, 5000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(readArtDmx(got[0].data).data, (Bytes{6, 6}));
}

// ---------------------------------------------------------------------------
// sACN
// ---------------------------------------------------------------------------

TEST_F(FrameSender, SacnUnicastCarriesTheUniverseWithPerUniverseSequence)
{
    SacnDevice one;
    one.enabled = true;
    one.universe = 4;
    one.mode = 1;
    one.destination = QStringLiteral(" 127.0.0.1 ");
    one.priority = 150;
    SacnDevice two = one;
    two.priority = 260;
    rig.sacn.setDevices({one, two});
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    const QList<LoopbackReceiver::Datagram> got = rig.sacnReceiver->receive(2, 5000);
    ASSERT_EQ(got.size(), 2);
    const Bytes data = Rig::expectedData().value(4);
    for (int i = 0; i < 2; ++i) {
        const QByteArray& p = got[i].data;
        ASSERT_EQ(p.size(), 126 + int(data.size())) << "no pad byte in sACN";
        EXPECT_EQ(p.mid(4, 12), QByteArray("ASC-E1.17\0\0\0", 12));
        EXPECT_EQ(bytesOf(p.mid(113, 2)), (Bytes{0x00, 0x04})) << "universe";
        EXPECT_EQ(quint8(p[111]), i + 1) << "sequence";
        EXPECT_EQ(quint8(p[108]), i == 0 ? 150 : 200) << "priority";
        EXPECT_EQ(p.mid(44, 11), QByteArray("Revudazede\0", 11));
        EXPECT_EQ(bytesOf(p.mid(126)), data);
        EXPECT_EQ(p.mid(22, 16), got[0].data.mid(22, 16)) << "one CID";
    }
}

TEST_F(FrameSender, SacnDestinationsAndSockets)
{
    FakeSockets sockets;
    sockets.failBind.insert(QStringLiteral("10.9.9.9"));
    rig.socketFactory = &sockets;
    auto out = [](int universe, int mode, const char* destination, const char* local, bool enabled = true) {
        SacnDevice d;
        d.enabled = enabled;
        d.universe = universe;
        d.mode = mode;
        d.destination = QString::fromLatin1(destination);
        d.localIp = QString::fromLatin1(local);
        return d;
    };
    rig.sacn.setDevices({
        out(256, 0, "", ""),                   // multicast 239.255.1.0
        out(257, 0, "", "127.0.0.1"),          // multicast from a bound local address
        out(1, 1, "not-an-address", ""),       // nothing
        out(2, 1, "", ""),                     // nothing
        out(2, 1, "127.0.0.1", "", false),     // disabled
        out(0, 1, "127.0.0.1", ""),            // universe 0
        out(3, 1, "127.0.0.1", ""),            // no fixtures
        out(4, 1, "127.0.0.1", "10.9.9.9"),    // bind fails: default socket
    });
    UdpSendThread sender(rig.deps());
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    ASSERT_TRUE(sender.stopSendThread());

    const QList<Sent> sent = sockets.sent();
    ASSERT_EQ(sent.size(), 3);
    const quint16 port = rig.sacnReceiver->port();
    EXPECT_EQ(sent[0].to, QStringLiteral("239.255.1.0"));
    EXPECT_EQ(sent[0].port, port);
    EXPECT_EQ(sent[0].localAddress, QString()) << "the default socket";
    EXPECT_EQ(sent[1].to, QStringLiteral("127.0.0.1")) << "the failed local bind fell back to the default socket";
    EXPECT_EQ(sent[1].localAddress, QString());
    EXPECT_EQ(sent[2].to, QStringLiteral("239.255.1.1"));
    EXPECT_EQ(sent[2].localAddress, QStringLiteral("127.0.0.1"));
    // A multicast packet carries its universe like a unicast one.
    const struct
    {
        int index;
        Bytes universe;
        Bytes data;
    } packets[] = {
        {0, {0x01, 0x00}, Rig::expectedData().value(256)},
        {1, {0x00, 0x04}, Rig::expectedData().value(4)},
        {2, {0x01, 0x01}, Rig::expectedData().value(257)},
    };
    for (const auto& p : packets) {
        const QByteArray& d = sent[p.index].data;
        EXPECT_EQ(bytesOf(d.mid(113, 2)), p.universe) << p.index;
        EXPECT_EQ(quint8(d[111]), 1) << "first packet of its universe";
        EXPECT_EQ(bytesOf(d.mid(126)), p.data) << p.index;
    }

    bool boundMulticast = false;
    int failedBinds = 0;
    for (const DatagramSocketOptions& o : sockets.opened()) {
        if (o.localAddress == QStringLiteral("127.0.0.1"))
            boundMulticast = o.multicastFromLocalAddress;
        if (o.localAddress == QStringLiteral("10.9.9.9"))
            ++failedBinds;
    }
    EXPECT_TRUE(boundMulticast) << "multicast leaves through the bound interface";
    EXPECT_EQ(failedBinds, 1);
}

// ---------------------------------------------------------------------------
// Simulator mode
// ---------------------------------------------------------------------------

TEST_F(FrameSender, SimulatorModeSendsOnlyToLoopback)
{
    // Every socket is a fake: nothing here may reach a real address.
    FakeSockets artNet;
    FakeSockets sacnSockets;
    SenderPool fakePool(&artNet);
    rig.socketFactory = &sacnSockets;
    rig.setDevices({Rig::device("127.0.0.1", "1"), Rig::device("10.0.0.5", "2")});
    auto out = [](int mode, const char* destination) {
        SacnDevice d;
        d.enabled = true;
        d.universe = 1;
        d.mode = mode;
        d.destination = QString::fromLatin1(destination);
        return d;
    };
    rig.sacn.setDevices({out(0, ""), out(1, "10.0.0.7"), out(1, "127.0.0.1")});
    UdpSendThread::Dependencies d = rig.deps();
    d.pool = &fakePool;
    d.loopbackOnly = 1;
    d.sendThroughMainSocket = nullptr;
    UdpSendThread sender(d);
    sender.requestFrame();
    ASSERT_TRUE(waitUntil([&] { return sender.framesSent() == 1; }));
    ASSERT_TRUE(sender.stopSendThread());

    QStringList artNetTargets;
    for (const Sent& s : artNet.sent())
        artNetTargets << s.to;
    EXPECT_EQ(artNetTargets, QStringList{QStringLiteral("127.0.0.1")});
    QStringList sacnTargets;
    for (const Sent& s : sacnSockets.sent())
        sacnTargets << s.to;
    EXPECT_EQ(sacnTargets, QStringList{QStringLiteral("127.0.0.1")});

    // The final frame keeps to loopback as well.
    sacnSockets.clear();
    EXPECT_TRUE(sender.sendFinalFrame({QByteArray(2, '\0'), QByteArray(2, '\0')}));
    sacnTargets.clear();
    for (const Sent& s : sacnSockets.sent())
        sacnTargets << s.to;
    // The Art-Net device's frame (from a socket of its own without the
    // network object) and the lit sACN output's zeros.
    EXPECT_EQ(sacnTargets, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}));
}

} // namespace

#include "test_frame_sender.moc"
