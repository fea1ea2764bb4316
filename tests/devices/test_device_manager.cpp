// The device manager window against simulated controllers on loopback:
// discovery fills the list, Start, Stop and Delete change what the frame
// sender puts on the wire (read by loopback receivers), output stays held
// while a list changes, the DMX viewer shows what was sent, the sACN list,
// the self-test hooks and the window's texts in both languages.

#include "ArtNetPackets.h"
#include "DeviceManager.h"
#include "LogCapture.h"
#include "DmxViewInformation.h"
#include "MapLayout.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "ReplyDispatcher.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "ThemeManager.h"
#include "Udp.h"
#include "UdpSendThread.h"

#include "../network/NetworkTestSupport.h"
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QUdpSocket>
#include <QWriteLocker>

#include <cstring>

using namespace device_test;
using net_test::LoopbackReceiver;

namespace {

// ---------------------------------------------------------------------------
// A pixel map with one RGB fixture in universes 1 and 2, a frame sender
// writing to loopback receivers for controllers 127.0.0.1 and 127.0.0.2, and
// a device manager over the test's own outputs.

struct ArtDmxSeen
{
    int universe = -1;
    QByteArray data;
};

QList<ArtDmxSeen> artDmxOf(const QList<LoopbackReceiver::Datagram>& got)
{
    QList<ArtDmxSeen> out;
    for (const auto& g : got) {
        const QByteArray& d = g.data;
        if (d.size() < 18 || !d.startsWith(QByteArray("Art-Net\0", 8)) || quint8(d[9]) != 0x50)
            continue;
        const int length = (quint8(d[16]) << 8) | quint8(d[17]);
        out.append({((quint8(d[15]) & 0x7F) << 8 | quint8(d[14])) + 1, d.mid(18, length)});
    }
    return out;
}

QList<int> universesOf(const QList<LoopbackReceiver::Datagram>& got)
{
    QList<int> out;
    for (const ArtDmxSeen& s : artDmxOf(got)) {
        if (!out.contains(s.universe))
            out.append(s.universe);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Rig
{
public:
    Rig()
    {
        layout = std::make_unique<MapLayout>();
        layout->overlapAllowed = true;
        layout->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
        layout->createLampItem(2, 1, 1, 2, 1, LampRGB, 2, LampPlain, nullptr, 0, false);
        layout->rebuildPatchTable(false);
        {
            QWriteLocker lock(&layout->patchLock);
            for (int universe : {1, 2}) {
                int** row = layout->patchTable[universe];
                row[0][PatchRed] = 0x10 * universe;
                row[0][PatchGreen] = 0x0A;
                row[0][PatchBlue] = 0xFF;
            }
        }
        controllers = net_test::receiversOnOnePort({"127.0.0.1", "127.0.0.2"});

        UdpSendThread::Dependencies d;
        MapLayout* map = layout.get();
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
        d.artNetPort = controllers.empty() ? 9 : controllers[0]->port();
        d.sacnPort = 9;
        d.sendThroughMainSocket = [](const QByteArray&, const QString&, quint16) {};
        d.loopbackOnly = 1;
        sender = std::make_unique<UdpSendThread>(d);
        sender->stopSendThread();
    }
    ~Rig()
    {
        manager.reset();
        sender->stopSendThread();
    }

    bool ok() const { return controllers.size() == 2; }
    LoopbackReceiver& a() { return *controllers[0]; }
    LoopbackReceiver& b() { return *controllers[1]; }

    DeviceOutputContext context()
    {
        DeviceOutputContext c;
        c.root = &root;
        c.routing = &routing;
        c.sacn = &sacn;
        c.sender = sender.get();
        c.udp = udp;
        return c;
    }

    DeviceManager* makeManager()
    {
        DeviceManager::Environment env;
        env.processWide = false;
        env.outputs = context();
        env.clockMs = [this] { return clockMs; };
        env.environment = [this](const char* name) { return environment.value(QByteArray(name)); };
        env.askSacnDevices = [this](QWidget*, QList<SacnDevice>* out) {
            *out = sacnAnswer;
            return !sacnAnswer.isEmpty();
        };
        manager = std::make_unique<DeviceManager>(env);
        return manager.get();
    }

    static ArtNetDevice device(const char* name, const char* ip, const char* universe, const char* mac)
    {
        ArtNetDevice d;
        d.name = QString::fromLatin1(name);
        d.count = QStringLiteral("1");
        d.universes = QString::fromLatin1(universe);
        d.ip = QString::fromLatin1(ip);
        d.mac = QString::fromLatin1(mac);
        return d;
    }
    void listTwoControllers()
    {
        ArtNetDevice holder;
        holder.devices = {device("Left", "127.0.0.1", "1", "00:00:00:00:00:0a"),
            device("Right", "127.0.0.2", "2", "00:00:00:00:00:0b")};
        manager->replaceArtNetRows(holder);
    }
    void selectRows(const QList<int>& rows)
    {
        QTreeView* tree = manager->artNetTree();
        tree->clearSelection();
        for (int r : rows)
            tree->selectionModel()->select(manager->artNetItemModel()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sends one frame and collects what each controller got.
    void sendFrame()
    {
        a().drain();
        b().drain();
        const int handled = sender->requestsHandled();
        sender->requestFrame();
        waitFor([&] { return sender->requestsHandled() > handled || sender->stopMode(); }, 2000);
        gotA = a().receive(0, 100);
        gotB = b().receive(0, 50);
    }

    std::unique_ptr<MapLayout> layout;
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    SenderPool pool;
    ArtDmxSequencer sequencer;
    std::vector<std::unique_ptr<LoopbackReceiver>> controllers;
    std::unique_ptr<UdpSendThread> sender;
    UDP* udp = nullptr;
    qint64 clockMs = 0;
    QHash<QByteArray, QByteArray> environment;
    QList<SacnDevice> sacnAnswer;
    std::unique_ptr<DeviceManager> manager;
    QList<LoopbackReceiver::Datagram> gotA;
    QList<LoopbackReceiver::Datagram> gotB;
};

struct IntervalScope
{
    IntervalScope()
        : saved(g_frameIntervalMs.load())
    {
    }
    ~IntervalScope() { g_frameIntervalMs = saved; }
    int saved;
};

class DeviceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_outputSuspendDepth() = 0;
        ASSERT_TRUE(rig.ok());
        rig.makeManager();
        g_frameIntervalMs = 1;
    }
    IntervalScope interval;
    Rig rig;
};

} // namespace

// ---------------------------------------------------------------------------
// What leaves the sender

TEST_F(DeviceManagerTest, StartStopAndDeleteChangeWhatTheSenderSends)
{
    DeviceManager* m = rig.manager.get();
    rig.listTwoControllers();
    int modified = 0;
    QObject::connect(m, &DeviceManager::deviceStateModified, [&] { ++modified; });

    // Start the left controller only.
    rig.selectRows({0});
    EXPECT_TRUE(m->startButton()->isEnabled());
    EXPECT_EQ(m->startButtonState(), QStringLiteral("EnabledDevice"));
    m->on_pushButton_Start_clicked();
    EXPECT_EQ(m->outputDeviceCount(), 1);
    EXPECT_EQ(modified, 1);
    EXPECT_FALSE(rig.sender->stopMode());
    EXPECT_TRUE(m->artNetItemModel()->index(0, 0).data(DeviceEnabledRole).toBool());
    rig.sendFrame();
    EXPECT_EQ(universesOf(rig.gotA), QList<int>{1});
    EXPECT_TRUE(rig.gotB.isEmpty());
    const QList<ArtDmxSeen> seen = artDmxOf(rig.gotA);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().data.left(3), QByteArray::fromHex("100aff"));

    // Start the right one as well: two selected rows, one already an output.
    rig.selectRows({1});
    m->on_pushButton_Start_clicked();
    EXPECT_EQ(m->outputDeviceCount(), 2);
    rig.selectRows({0, 1});
    EXPECT_EQ(m->startButtonState(), QStringLiteral("StopDevice"));
    EXPECT_EQ(m->startButton()->text(), QStringLiteral("停止设备"));
    rig.sendFrame();
    EXPECT_EQ(universesOf(rig.gotA), QList<int>{1});
    EXPECT_EQ(universesOf(rig.gotB), QList<int>{2});

    // Delete the left row: its device goes, the row goes.
    rig.selectRows({0});
    m->on_pushButton_Delete_clicked();
    EXPECT_EQ(m->deviceRowCount(), 1);
    EXPECT_EQ(m->outputDeviceCount(), 1);
    EXPECT_FALSE(rig.sender->stopMode()) << "an output remains, so the sender runs again";
    rig.sendFrame();
    EXPECT_TRUE(rig.gotA.isEmpty());
    EXPECT_EQ(universesOf(rig.gotB), QList<int>{2});

    // Stop the right one: the row stays, inactive, and the sender stops.
    rig.selectRows({0});
    ASSERT_EQ(m->startButtonState(), QStringLiteral("StopDevice"));
    m->on_pushButton_Start_clicked();
    EXPECT_EQ(m->deviceRowCount(), 1);
    EXPECT_EQ(m->outputDeviceCount(), 0);
    EXPECT_FALSE(m->artNetItemModel()->index(0, 0).data(DeviceEnabledRole).toBool());
    EXPECT_TRUE(rig.sender->stopMode());
    rig.sendFrame();
    EXPECT_TRUE(rig.gotA.isEmpty());
    EXPECT_TRUE(rig.gotB.isEmpty());
    EXPECT_EQ(rig.routing.snapshot().universes, QList<int>{});
}

TEST_F(DeviceManagerTest, DeleteHoldsOutputAndLeavesAnotherEditsPauseSet)
{
    DeviceManager* m = rig.manager.get();
    rig.listTwoControllers();
    rig.selectRows({0, 1});
    m->on_pushButton_Start_clicked();
    ASSERT_EQ(m->outputDeviceCount(), 2);

    // Another edit (a bulk layout change) holds output while we delete.
    rig.root.pauseFlag() = true;
    rig.selectRows({1});
    m->on_pushButton_Delete_clicked();
    EXPECT_TRUE(rig.root.pauseFlag().load()) << "the flag belongs to the other edit";
    rig.sendFrame();
    EXPECT_TRUE(rig.gotA.isEmpty()) << "nothing leaves while output is paused";
    EXPECT_TRUE(rig.gotB.isEmpty());

    rig.root.pauseFlag() = false;
    rig.sendFrame();
    EXPECT_EQ(universesOf(rig.gotA), QList<int>{1});
    EXPECT_TRUE(rig.gotB.isEmpty()) << "the deleted controller gets nothing";

    // Delete with nothing selected still says the state changed.
    int modified = 0;
    QObject::connect(m, &DeviceManager::deviceStateModified, [&] { ++modified; });
    m->artNetTree()->clearSelection();
    m->on_pushButton_Delete_clicked();
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(m->deviceRowCount(), 1);
}

TEST_F(DeviceManagerTest, ViewerShowsTheBytesLastSentForItsUniverse)
{
    DeviceManager* m = rig.manager.get();
    qint64 viewerClock = 1000;
    DmxViewInformation viewer(rig.sender.get(), [&] { return viewerClock; });
    viewer.universeBox()->setValue(2);
    rig.listTwoControllers();
    rig.selectRows({0, 1});
    m->on_pushButton_Start_clicked();
    rig.sendFrame();
    ASSERT_TRUE(waitFor([&] { return !viewer.heldFrame().isEmpty(); }, 2000));
    viewer.handleTimeout();
    EXPECT_EQ(viewer.cellText(0, 0), QStringLiteral("20"));
    EXPECT_EQ(viewer.cellText(0, 1), QStringLiteral("0A"));
    EXPECT_EQ(viewer.cellText(0, 2), QStringLiteral("FF"));
    EXPECT_EQ(viewer.cellText(0, 3), QStringLiteral("0")) << "cells beyond the data keep their text";
}

// ---------------------------------------------------------------------------
// Discovery against simulated controllers

namespace {

// An ArtPollReply: short name at 26, NumPorts at 173, Net 18, Sub 19,
// SwOut 190.., MAC 201..
QByteArray pollReply(const char* name, int net, int sub, const QList<int>& swOut, const QByteArray& mac)
{
    QByteArray d(239, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[8] = 0x00;
    d[9] = 0x21;
    std::memcpy(d.data() + 26, name, std::strlen(name));
    d[18] = char(net);
    d[19] = char(sub);
    d[173] = char(swOut.size());
    for (int i = 0; i < swOut.size(); ++i)
        d[190 + i] = char(swOut[i]);
    std::memcpy(d.data() + 201, mac.constData(), 6);
    return d;
}

// Controllers on 127.0.0.1, .2 and .3 sharing one port; the first hears the
// poll (simulator mode polls 127.0.0.1 only) and all three answer it.
class ControllerSimulator : public QObject
{
public:
    bool listen()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            sockets.clear();
            auto first = std::make_unique<QUdpSocket>();
            if (!first->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
                continue;
            port = first->localPort();
            sockets.push_back(std::move(first));
            bool all = true;
            for (const char* a : {"127.0.0.2", "127.0.0.3"}) {
                auto s = std::make_unique<QUdpSocket>();
                all = all && s->bind(QHostAddress(QString::fromLatin1(a)), port);
                sockets.push_back(std::move(s));
            }
            if (!all)
                continue;
            QObject::connect(sockets[0].get(), &QUdpSocket::readyRead, this, [this] { answer(); });
            return true;
        }
        return false;
    }
    void answer()
    {
        QUdpSocket* s = sockets[0].get();
        while (s->hasPendingDatagrams()) {
            QByteArray d(int(s->pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            s->readDatagram(d.data(), d.size(), &from, &fromPort);
            if (!d.startsWith(QByteArray("Art-Net\0", 8)) || quint8(d[9]) != 0x20)
                continue;
            ++polls;
            sockets[0]->writeDatagram(pollReply("Stage Left", 0, 0, {0, 1, 2, 3}, QByteArray::fromHex("0a0000000001")), from, fromPort);
            sockets[1]->writeDatagram(pollReply("Stage Right", 0, 0, {4, 5}, QByteArray::fromHex("0a0000000002")), from, fromPort);
            sockets[2]->writeDatagram(pollReply("Truss", 0, 1, {0}, QByteArray::fromHex("0a0000000003")), from, fromPort);
        }
    }
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    quint16 port = 0;
    int polls = 0;
};

std::unique_ptr<UDP> simulatorUdp(quint16 artNetPort)
{
    LocalInterface lo;
    lo.index = 1;
    lo.loopback = true;
    lo.addresses = {{QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(), 8}};
    UDP::Environment env;
    env.interfaces = [lo] { return QList<LocalInterface>{lo}; };
    env.bindList = [] { return QStringList(); };
    env.simulator = 1;
    env.artNetPort = artNetPort;
    env.sacnPort = artNetPort == 65535 ? 65534 : quint16(artNetPort + 1);
    auto udp = std::make_unique<UDP>(env);
    udp->applyBindSettings();
    return udp;
}

QStringList rowTexts(QStandardItemModel* model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 5; ++c)
            cells << model->index(r, c).data().toString();
        out << cells.join(QLatin1Char('|'));
    }
    out.sort();
    return out;
}

} // namespace

TEST_F(DeviceManagerTest, SearchListsEverySimulatedControllerOncePerUniverse)
{
    ControllerSimulator controllers;
    ASSERT_TRUE(controllers.listen());
    auto udp = simulatorUdp(controllers.port);
    rig.udp = udp.get();
    DeviceManager* m = rig.makeManager();
    int modified = 0;
    QObject::connect(m, &DeviceManager::deviceStateModified, [&] { ++modified; });

    m->on_Seek_clicked();
    EXPECT_TRUE(m->searchActive());
    EXPECT_TRUE(m->searchProgressVisible());
    m->on_Seek_clicked(); // a search while one runs does nothing
    ASSERT_TRUE(waitFor([&] { return m->deviceRowCount() >= 7; }, 5000)) << m->deviceRowCount();

    // The second poll goes out once, at the first tick at or after 3 s.
    const int pollsBefore = controllers.polls;
    rig.clockMs = 2999;
    m->onSearchTick();
    rig.clockMs = 3000;
    m->onSearchTick();
    m->onSearchTick();
    EXPECT_NEAR(m->searchProgress(), 0.5, 1e-9);
    ASSERT_TRUE(waitFor([&] { return controllers.polls > pollsBefore; }, 3000));
    waitFor([&] { return false; }, 600); // replies to the second poll merge
    rig.clockMs = 6000;
    m->onSearchTick();
    EXPECT_FALSE(m->searchActive());
    EXPECT_FALSE(m->searchProgressVisible());

    const QStringList expected = {
        "Stage Left|1|1|127.0.0.1|0A:00:00:00:00:01",
        "Stage Left|1|2|127.0.0.1|0A:00:00:00:00:01",
        "Stage Left|1|3|127.0.0.1|0A:00:00:00:00:01",
        "Stage Left|1|4|127.0.0.1|0A:00:00:00:00:01",
        "Stage Right|1|5|127.0.0.2|0A:00:00:00:00:02",
        "Stage Right|1|6|127.0.0.2|0A:00:00:00:00:02",
        "Truss|1|17|127.0.0.3|0A:00:00:00:00:03",
    };
    EXPECT_EQ(rowTexts(m->artNetItemModel()), expected) << "answers to both polls are listed once";
    EXPECT_GE(modified, 1);
    EXPECT_EQ(m->outputDeviceCount(), 0) << "found controllers are not outputs until started";

    // Optional screenshot for a human look (REVUDAZEDE_DEVICE_SCREENSHOT).
    const QString shot = qEnvironmentVariable("REVUDAZEDE_DEVICE_SCREENSHOT");
    if (!shot.isEmpty()) {
        ThemeManager::applyTheme(QStringLiteral("dark"), false);
        m->applyThemeStyle();
        m->artNetTree()->sortByColumn(2, Qt::AscendingOrder);
        rig.selectRows({0, 1, 2, 3});
        m->on_pushButton_Start_clicked();
        rig.selectRows({4});
        m->show();
        QCoreApplication::processEvents();
        m->grab().save(shot);
    }
}

TEST_F(DeviceManagerTest, MergeAddsOnlyNewUniversesAndEmptyListsAsUniverseOne)
{
    DeviceManager* m = rig.manager.get();
    ArtNetDevice holder;
    holder.devices = {Rig::device("PX", "192.168.1.50", "1", "aa")};
    m->replaceArtNetRows(holder);
    int modified = 0;
    QObject::connect(m, &DeviceManager::deviceStateModified, [&] { ++modified; });

    ArtNetDevice found = Rig::device("PX", "192.168.1.50", "1,2", "aa");
    ArtNetDevice empty = Rig::device("Bare", "192.168.1.51", "", "bb");
    ArtNetDevice unusable = Rig::device("Zero", "0.0.0.0", "1", "cc");
    m->pendingDiscoveredDevices().devices = {found, empty, unusable};
    m->mergeDiscoveredDevices();
    EXPECT_EQ(rowTexts(m->artNetItemModel()),
        (QStringList{"Bare|1|1|192.168.1.51|bb", "PX|1|1|192.168.1.50|aa", "PX|1|2|192.168.1.50|aa"}));
    EXPECT_EQ(modified, 0) << "replies nobody asked for leave the project unmodified";
    m->mergeDiscoveredDevices();
    EXPECT_EQ(modified, 0);
}

// Replies from thousands of senders, merged as the dispatcher hands them over
// (at most 1024 per merge): the table stops at its bound however many merges
// come, each merge that drops rows says so in one line, and unsolicited rows
// never mark the project modified. Rows a search the user started finds do.
TEST_F(DeviceManagerTest, DiscoveryFloodStopsAtTheTableBound)
{
    struct Case
    {
        const char* name;
        bool userSearch;
        int senders;
        int rows;
        int dropLines;
    };
    const Case cases[] = {
        {"UnsolicitedFlood", false, 5000, DeviceManager::kMaxDiscoveredRows, 3},
        {"UnderTheBound", false, 1000, 1001, 0},
        {"SearchTheUserStarted", true, 1000, 1001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceManager* m = rig.makeManager();
        ArtNetDevice holder;
        holder.devices = {Rig::device("Own", "192.168.1.50", "1", "aa")};
        m->replaceArtNetRows(holder);
        int modified = 0;
        QObject::connect(m, &DeviceManager::deviceStateModified, [&] { ++modified; });
        if (c.userSearch)
            m->on_Seek_clicked();
        testing_env::LogCapture log;
        for (int first = 0; first < c.senders; first += 1000) {
            QList<ArtNetDevice>& pending = m->pendingDiscoveredDevices().devices;
            for (int i = first; i < qMin(c.senders, first + 1000); ++i) {
                const QByteArray ip = "127." + QByteArray::number(1 + i / 250) + ".0." + QByteArray::number(1 + i % 250);
                pending.append(Rig::device("Flood", ip.constData(), "1", "ff"));
            }
            m->mergeDiscoveredDevices();
        }
        if (c.userSearch) {
            rig.clockMs += DeviceManager::kSearchMs;
            m->onSearchTick();
            EXPECT_FALSE(m->searchActive());
        }
        EXPECT_EQ(m->deviceRowCount(), c.rows);
        int dropLines = 0;
        for (const QString& line : log.lines)
            dropLines += line.contains(QStringLiteral("found by discovery were not added")) ? 1 : 0;
        EXPECT_EQ(dropLines, c.dropLines);
        EXPECT_EQ(modified > 0, c.userSearch);
        // The user's own row is never pushed out.
        EXPECT_EQ(m->artNetItemModel()->index(0, 0).data().toString(), QStringLiteral("Own"));
    }
}

// Merges that follow each other during a flood lay the shown list out at
// most once per frame interval, and a merge that adds nothing (the table at
// its bound, or only listed controllers) leaves the list's view alone: a
// relayout of thousands of rows at every merge held the window thread, and
// with it the output, for seconds.
TEST_F(DeviceManagerTest, FloodMergesLayTheShownListOutOncePerFrameInterval)
{
    DeviceManager* m = rig.manager.get();
    m->showFrameInterval(40);
    m->show();
    QTreeView* tree = m->artNetTree();
    EXPECT_TRUE(tree->uniformRowHeights());
    QAbstractItemModel* model = m->artNetItemModel();
    auto viewKnowsLastRow = [&] {
        const int last = model->rowCount() - 1;
        return last > 0 && tree->indexBelow(model->index(last - 1, 0)) == model->index(last, 0);
    };
    int next = 0;
    auto mergeSenders = [&](int count) {
        QList<ArtNetDevice>& pending = m->pendingDiscoveredDevices().devices;
        for (int i = 0; i < count; ++i, ++next) {
            const QByteArray ip = "127." + QByteArray::number(1 + next / 250) + ".0." + QByteArray::number(1 + next % 250);
            pending.append(Rig::device("Flood", ip.constData(), "1", "ff"));
        }
        m->mergeDiscoveredDevices();
    };
    mergeSenders(1000);
    mergeSenders(1000);
    EXPECT_EQ(m->deviceRowCount(), 2000);
    // Both merges wait for one refresh; the view catches up within it.
    EXPECT_FALSE(tree->updatesEnabled());
    ASSERT_TRUE(waitFor([&] { return tree->updatesEnabled(); }, 2000));
    EXPECT_TRUE(viewKnowsLastRow());
    // Past the bound nothing is added and nothing is laid out again.
    mergeSenders(1000);
    EXPECT_EQ(m->deviceRowCount(), DeviceManager::kMaxDiscoveredRows);
    ASSERT_TRUE(waitFor([&] { return tree->updatesEnabled(); }, 2000));
    EXPECT_TRUE(viewKnowsLastRow());
    mergeSenders(1000);
    EXPECT_TRUE(tree->updatesEnabled());
    m->hide();
}

TEST_F(DeviceManagerTest, ReplacementDuringUiTransitionIsKeptAndAppliedLater)
{
    DeviceManager* m = rig.manager.get();
    ArtNetDevice holder;
    holder.devices = {Rig::device("A", "10.0.0.1", "1", "aa"), Rig::device("A", "10.0.0.1", "1", "aa"),
        Rig::device("B", "10.0.0.2", "2", "bb")};
    ThemeManager::beginUiTransition();
    m->replaceArtNetRows(holder);
    EXPECT_EQ(m->deviceRowCount(), 0);
    ThemeManager::endUiTransition();
    ASSERT_TRUE(waitFor([&] { return m->deviceRowCount() == 2; }, 2000)) << "duplicates dropped, nothing lost";
}

// ---------------------------------------------------------------------------
// sACN list

TEST_F(DeviceManagerTest, SacnAddNamesEnablesAndDeletes)
{
    DeviceManager* m = rig.manager.get();
    SacnDevice existing;
    existing.name = QStringLiteral("sACN 0001");
    existing.universe = 1;
    rig.sacn.appendDevice(existing);
    existing.name = QStringLiteral("sACN 0007");
    existing.universe = 0;
    rig.sacn.appendDevice(existing);
    m->rebuildSacnRows();

    m->tabWidget()->setCurrentIndex(1);
    EXPECT_EQ(m->seekButton()->text(), QStringLiteral("添加"));
    EXPECT_FALSE(m->artSyncButton()->isVisibleTo(m));
    EXPECT_FALSE(m->startButton()->isEnabled());

    SacnDevice answer;
    answer.universe = 5;
    answer.mode = 1;
    answer.destination = QStringLiteral("127.0.0.1");
    answer.enabled = true;
    rig.sacnAnswer = {answer, answer};
    rig.sacnAnswer[1].universe = 6;
    m->on_Seek_clicked();
    const QList<SacnDevice> list = rig.sacn.devicesSnapshot();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[2].name, QStringLiteral("sACN 0008"));
    EXPECT_EQ(list[3].name, QStringLiteral("sACN 0009"));
    EXPECT_FALSE(list[2].enabled);
    EXPECT_EQ(m->sacnItemModel()->rowCount(), 4);
    EXPECT_EQ(m->sacnItemModel()->index(2, 3).data().toString(), QStringLiteral("单播"));
    EXPECT_EQ(m->sacnItemModel()->index(0, 4).data().toString(), QStringLiteral("239.255.0.1"));

    // Enabling a universe-0 output does not start the sender.
    m->sacnTree()->selectionModel()->select(
        m->sacnItemModel()->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(m->startButton()->isEnabled());
    m->on_pushButton_Start_clicked();
    EXPECT_TRUE(rig.sacn.devicesSnapshot()[1].enabled);
    EXPECT_TRUE(rig.sender->stopMode());

    m->sacnTree()->selectionModel()->select(
        m->sacnItemModel()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(m->startButtonState(), QStringLiteral("EnabledDevice"));
    m->on_pushButton_Start_clicked();
    EXPECT_FALSE(rig.sender->stopMode()) << "an enabled output with a universe starts the sender";
    EXPECT_TRUE(m->sacnItemModel()->index(2, 0).data(DeviceEnabledRole).toBool());

    m->sacnTree()->selectionModel()->select(
        m->sacnItemModel()->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m->on_pushButton_Delete_clicked();
    EXPECT_EQ(rig.sacn.deviceCount(), 3);
    EXPECT_TRUE(rig.sender->stopMode()) << "no output remains";
    EXPECT_EQ(m->findChild<QLabel*>(QStringLiteral("label_DeviceCount"))->text(), QStringLiteral("3"));
}

TEST_F(DeviceManagerTest, StoppingTheLastArtNetOutputKeepsEnabledSacnRunning)
{
    DeviceManager* m = rig.manager.get();
    SacnDevice sacnOut;
    sacnOut.name = QStringLiteral("sACN 0001");
    sacnOut.universe = 2;
    sacnOut.mode = 1;
    sacnOut.destination = QStringLiteral("127.0.0.1");
    sacnOut.enabled = true;
    rig.sacn.appendDevice(sacnOut);
    rig.listTwoControllers();
    rig.selectRows({0});
    m->on_pushButton_Start_clicked();
    ASSERT_FALSE(rig.sender->stopMode());
    rig.selectRows({0});
    ASSERT_EQ(m->startButtonState(), QStringLiteral("StopDevice"));
    m->on_pushButton_Start_clicked();
    EXPECT_EQ(m->outputDeviceCount(), 0);
    EXPECT_FALSE(rig.sender->stopMode()) << "the sACN output still needs the sender";
}

// ---------------------------------------------------------------------------
// Details, interval, sorting, painting

TEST_F(DeviceManagerTest, DetailsFrameIntervalAndFpsHint)
{
    DeviceManager* m = rig.manager.get();
    rig.listTwoControllers();
    auto* name = m->findChild<QLabel*>(QStringLiteral("label_DeviceName"));
    auto* fps = m->findChild<QLabel*>(QStringLiteral("label_FpsHint"));
    EXPECT_EQ(name->text(), QStringLiteral("-"));
    EXPECT_EQ(fps->text(), QStringLiteral(" 30 fps"));
    rig.selectRows({1});
    EXPECT_EQ(name->text(), QStringLiteral("Right"));
    EXPECT_EQ(m->findChild<QLabel*>(QStringLiteral("label_DeviceIP"))->text(), QStringLiteral("127.0.0.2"));
    m->frameIntervalSpinBox()->setValue(40);
    EXPECT_EQ(g_frameIntervalMs.load(), 40);
    EXPECT_EQ(fps->text(), QStringLiteral(" 25 fps"));
    m->frameIntervalSpinBox()->setValue(5000);
    EXPECT_EQ(g_frameIntervalMs.load(), 1000) << "the spin box stops at 1000 ms";
    EXPECT_EQ(fps->text(), QStringLiteral(" 1 fps"));
    m->artNetTree()->clearSelection();
    EXPECT_EQ(name->text(), QStringLiteral("-"));
}

TEST(DeviceSortKeys, NumbersAndAddressesSortByValue)
{
    EXPECT_LT(ipv4SortValue(QStringLiteral("192.168.1.9")), ipv4SortValue(QStringLiteral("192.168.1.10")));
    EXPECT_EQ(ipv4SortValue(QStringLiteral("not an address")), 0u);
    EXPECT_EQ(ipv4SortValue(QStringLiteral("::1")), 0u);
    QStandardItem item;
    setDeviceSortKey(&item, 2, QStringLiteral(" 10 "));
    EXPECT_EQ(item.data(DeviceSortRole).toInt(), 10);
    setDeviceSortKey(&item, 1, QStringLiteral("x"));
    EXPECT_EQ(item.data(DeviceSortRole).toInt(), 0);
    EXPECT_EQ(splitUniverseList(QStringLiteral(" 1, ,2,,3 ")), (QStringList{"1", "2", "3"}));
}

TEST_F(DeviceManagerTest, UniverseColumnSortsNumerically)
{
    DeviceManager* m = rig.manager.get();
    ArtNetDevice holder;
    holder.devices = {Rig::device("A", "10.0.0.10", "10", "a"), Rig::device("A", "10.0.0.9", "2", "a")};
    m->replaceArtNetRows(holder);
    m->artNetTree()->sortByColumn(2, Qt::AscendingOrder);
    EXPECT_EQ(m->artNetItemModel()->index(0, 2).data().toString(), QStringLiteral("2"));
    m->artNetTree()->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(m->artNetItemModel()->index(0, 3).data().toString(), QStringLiteral("10.0.0.9"));
}

// Every row state in every theme: an active row is the accent's deep
// shade, a selected one the accent with its bar, an idle one the panel; the
// text reads at 4.5 : 1 on each, at rest and under the mouse (the light
// theme once drew its dark text on the deep shade at 2.87 : 1).
TEST(DeviceTreeDelegateColours, ActiveSelectedAndIdleRowsReadInEveryTheme)
{
    const QString before = ThemeManager::currentThemeId();
    for (const QString& theme : ThemeManager::themeIds()) {
        SCOPED_TRACE(theme.toStdString());
        ASSERT_TRUE(ThemeManager::applyTheme(theme, false));
        const QColor accent(ThemeManager::accentColor());
        const auto active = DeviceTreeDelegate::coloursFor(true, false, false);
        EXPECT_EQ(active.background.red(), accent.red() * 155 / 255);
        EXPECT_FALSE(active.bar);
        for (bool enabled : {true, false}) {
            const auto selected = DeviceTreeDelegate::coloursFor(enabled, true, false);
            EXPECT_EQ(selected.background, accent);
            EXPECT_TRUE(selected.bar);
        }
        const auto idle = DeviceTreeDelegate::coloursFor(false, false, false);
        EXPECT_EQ(idle.background, QColor(ThemeManager::panelBackgroundColor()));
        EXPECT_EQ(idle.text, QColor(ThemeManager::mutedTextColor()));
        for (bool enabled : {true, false})
            for (bool selected : {true, false})
                for (bool hover : {false, true}) {
                    const auto c = DeviceTreeDelegate::coloursFor(enabled, selected, hover);
                    EXPECT_GE(ThemeManager::contrastRatio(c.text, c.background), 4.5)
                        << enabled << selected << hover << ' ' << c.text.name().toStdString() << " on "
                        << c.background.name().toStdString();
                    // The mouse changes the row's shade, never its text.
                    EXPECT_EQ(c.text, DeviceTreeDelegate::coloursFor(enabled, selected, false).text);
                    if (hover) {
                        EXPECT_NE(c.background, DeviceTreeDelegate::coloursFor(enabled, selected, false).background);
                    }
                }
    }
    ThemeManager::applyTheme(before, false);
}

// ---------------------------------------------------------------------------
// Self-test hooks

TEST_F(DeviceManagerTest, HooksAddTestDevicesOnlyWithoutControllers)
{
    DeviceManager* m = rig.manager.get();
    EXPECT_FALSE(m->selectAllDevices()) << "an empty list selects nothing";

    rig.environment.insert("REVUDAZEDE_AUTOMATION_REAL_EXTERNAL", "1");
    EXPECT_FALSE(m->automationWaitForDevice(120));
    EXPECT_EQ(m->deviceRowCount(), 0);
    rig.environment.clear();

    // A caller that wants answering controllers only gets none.
    EXPECT_FALSE(m->automationWaitForDevice(120, false));
    EXPECT_EQ(m->deviceRowCount(), 0);

    EXPECT_TRUE(m->automationWaitForDevice(120));
    ASSERT_EQ(m->deviceRowCount(), 1);
    EXPECT_EQ(m->artNetItemModel()->index(0, 0).data().toString(), QStringLiteral("Automation ArtNet Device"));
    EXPECT_EQ(m->artNetItemModel()->index(0, 3).data().toString(), QStringLiteral("127.0.0.1"));

    // At least the minimum: exactly ten rows pass a minimum of ten.
    int searches = -1;
    EXPECT_TRUE(m->automationEnsureDevices(10, 5000, 600000, &searches));
    EXPECT_EQ(searches, 1);
    ASSERT_EQ(m->deviceRowCount(), 10);
    QStringList names, macs;
    for (int r = 0; r < 10; ++r) {
        names << m->artNetItemModel()->index(r, 0).data().toString();
        macs << m->artNetItemModel()->index(r, 4).data().toString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Automation ArtNet Device 10")));
    EXPECT_FALSE(names.contains(QStringLiteral("Automation ArtNet Device 11")));
    EXPECT_TRUE(macs.contains(QStringLiteral("00:00:00:00:00:09")));
    EXPECT_TRUE(macs.contains(QStringLiteral("00:00:00:00:00:00")));
    EXPECT_TRUE(m->automationEnsureDevices(10, 5000, 600000, &searches));
    EXPECT_EQ(m->deviceRowCount(), 10) << "a list that holds the minimum gets no more";
    EXPECT_FALSE(m->automationEnsureDevices(0, 5000, 600000, &searches));
    EXPECT_TRUE(m->selectAllDevices());
    EXPECT_TRUE(m->startButton()->isEnabled());
    m->finishDeviceSearch();
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(DeviceManagerTest, EveryTextInBothLanguages)
{
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        DeviceManager* m = rig.makeManager();
        const bool zh = language == 1;
        EXPECT_EQ(m->windowTitle(), zh ? QStringLiteral("设备管理器") : QStringLiteral("Device Manager"));
        QStringList headers;
        for (int c = 0; c < 5; ++c)
            headers << m->artNetItemModel()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers, zh ? QStringList({"设备", "设备数量", "空间", "IP地址", "MAC地址"})
                              : QStringList({"Device", "Device Number", "Universe", "IP Address", "Mac Address"}));
        QStringList sacn;
        for (int c = 0; c < 5; ++c)
            sacn << m->sacnItemModel()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(sacn, zh ? QStringList({"设备名称", "空间", "Priority", "Mode", "IP地址"})
                           : QStringList({"Device Name", "Universe", "Priority", "Mode", "IP Address"}));
        // Every header reads whole: no column is narrower than its title
        // with the theme's padding and the sort mark.
        for (const char* name : {"treeView", "treeViewSacn"}) {
            QHeaderView* header = m->findChild<QTreeView*>(QLatin1String(name))->header();
            for (int c = 0; c < header->count() - 1; ++c)
                EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << name << ' ' << c;
        }
        EXPECT_EQ(m->seekButton()->text(), zh ? QStringLiteral("搜索设备") : QStringLiteral("Search Devices"));
        EXPECT_EQ(m->startButton()->text(), zh ? QStringLiteral("启用设备") : QStringLiteral("Enable Device"));
        EXPECT_EQ(m->findChild<QGroupBox*>(QStringLiteral("groupBox_Settings"))->title(),
            zh ? QStringLiteral("设置") : QStringLiteral("Settings"));

        // A language change re-applies everything.
        scope.get()->language = zh ? 2 : 1;
        m->LanguageChange(scope.get()->language);
        EXPECT_EQ(m->windowTitle(), zh ? QStringLiteral("Device Manager") : QStringLiteral("设备管理器"));
        QHeaderView* artNet = m->findChild<QTreeView*>(QStringLiteral("treeView"))->header();
        for (int c = 0; c < artNet->count() - 1; ++c)
            EXPECT_GE(artNet->sectionSize(c), artNet->sectionSizeHint(c)) << "after the switch, column " << c;
        EXPECT_EQ(m->deleteButton()->text(), zh ? QStringLiteral("Delete") : QStringLiteral("删除"));
    }
}

TEST_F(DeviceManagerTest, ClosingDuringSearchEndsItAndHides)
{
    DeviceManager* m = rig.manager.get();
    bool closed = false;
    QObject::connect(m, static_cast<void (DeviceManager::*)()>(&DeviceManager::closeEvent), [&] { closed = true; });
    m->show();
    m->on_Seek_clicked();
    m->pendingDiscoveredDevices().devices = {Rig::device("Late", "10.0.0.5", "3", "cc")};
    m->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(m->searchActive());
    EXPECT_EQ(m->deviceRowCount(), 1) << "what was found so far is listed";
    EXPECT_FALSE(m->isVisible());
}
