// The network object over a fake socket layer: which sockets bind where,
// where broadcasts and commands go and from which source, which local
// address reaches a controller, and which datagrams the reader may take.

#include "FakeReceiveSockets.h"

#include "ArtNetPackets.h"
#include "BindSettings.h"
#include "HeldSettingsSync.h"
#include "ReplyDispatcher.h"
#include "Udp.h"

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fake_net;

namespace {

QStringList bindTexts(const FakeSocket* s)
{
    QStringList out;
    for (const Bind& b : s->binds)
        out.append(QStringLiteral("%1:%2%3").arg(b.address).arg(b.port).arg(b.ok ? "" : " failed"));
    return out;
}

QString lastBound(const FakeSocket* s)
{
    return s->isBound() ? QStringLiteral("%1:%2").arg(s->localAddress().toString()).arg(s->binds.last().port)
                        : QStringLiteral("unbound");
}

QStringList destinations(const FakeSocket* s)
{
    QStringList out;
    for (const Write& w : s->writes)
        out.append(QStringLiteral("%1:%2%3").arg(w.to).arg(w.port).arg(w.source.isEmpty() ? "" : " from " + w.source));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Binding

TEST(UdpBinding, SocketsOfAMachineWithoutBindList)
{
    FakeUdp f;
    f.udp->applyBindSettings();
    // Receivers of broadcast replies sit on the wildcard address.
    EXPECT_EQ(lastBound(f.main()), "0.0.0.0:6454");
    EXPECT_EQ(lastBound(f.sacn()), "0.0.0.0:5568");
    EXPECT_EQ(lastBound(f.search()), "0.0.0.0:0");
    EXPECT_EQ(lastBound(f.control()), "0.0.0.0:0");
    // One sender per up, non-loopback IPv4 address.
    EXPECT_EQ(f.udp->interfaceSockets().keys(), (QStringList{"10.0.0.5", "192.168.1.10"}));
    for (ReceiveSocket* s : f.udp->receiveSockets())
        EXPECT_EQ(fake(s)->receiveBuffer, UDP::kReceiveBufferBytes);
    EXPECT_EQ(f.udp->receiveSockets().size(), 6);
}

TEST(UdpBinding, BindListKeepsReceiversOnWildcardAndRestrictsSenders)
{
    struct Case
    {
        QStringList binds;
        QString control;
        QStringList interfaceSockets;
    };
    const Case cases[] = {
        {{"192.168.1.10"}, "192.168.1.10:0", {"192.168.1.10"}},
        {{"10.0.0.5", "192.168.1.10"}, "10.0.0.5:0", {"10.0.0.5", "192.168.1.10"}},
        // An address the machine does not have: senders fall back to any.
        {{"172.31.0.1"}, "0.0.0.0:0", {}},
    };
    for (const Case& c : cases) {
        FakeUdp f;
        f.net.failBinds.insert("172.31.0.1");
        f.bindList = c.binds;
        f.udp->applyBindSettings();
        SCOPED_TRACE(c.binds.join(','));
        EXPECT_EQ(lastBound(f.main()), "0.0.0.0:6454");
        EXPECT_EQ(lastBound(f.sacn()), "0.0.0.0:5568");
        EXPECT_EQ(lastBound(f.control()), c.control);
        EXPECT_EQ(f.udp->interfaceSockets().keys(), c.interfaceSockets);
    }
}

TEST(UdpBinding, InvalidBindAddressIsReportedAndMainStaysOnWildcard)
{
    FakeUdp f;
    f.bindList = QStringList{"192.168.1.300"};
    LogCapture log;
    f.udp->applyBindSettings();
    EXPECT_TRUE(log.contains("UDP bind: invalid IPv4"));
    EXPECT_EQ(lastBound(f.main()), "0.0.0.0:6454");
    EXPECT_EQ(lastBound(f.control()), "0.0.0.0:0");
}

TEST(UdpBinding, FallbacksWhenBindsFail)
{
    {
        // The search socket falls back to loopback.
        FakeUdp f;
        f.net.failBinds.insert("0.0.0.0:0");
        f.search()->abortAndClose();
        f.udp->ensureSearchSocket();
        EXPECT_EQ(bindTexts(f.search()).mid(1), (QStringList{"0.0.0.0:0 failed", "127.0.0.1:0"}));
    }
    {
        // The control socket falls back to any address.
        FakeUdp f;
        f.net.failBinds.insert("192.168.1.10:0");
        EXPECT_TRUE(f.udp->ensureControlSocket(QHostAddress("192.168.1.77")));
        EXPECT_EQ(bindTexts(f.control()).mid(1), (QStringList{"192.168.1.10:0 failed", "0.0.0.0:0"}));
    }
    {
        // The main socket cannot bind at all: warned, the object keeps working.
        FakeUdp f;
        f.net.failBinds.insert("0.0.0.0:6454");
        LogCapture log;
        f.udp->applyBindSettings();
        EXPECT_TRUE(log.contains("UDP bind failed completely:"));
        EXPECT_FALSE(f.main()->isBound());
    }
}

TEST(UdpBinding, ControlSocketIsReusedForTheSameRoute)
{
    FakeUdp f;
    ASSERT_TRUE(f.udp->ensureControlSocket(QHostAddress("192.168.1.77")));
    const int binds = f.control()->binds.size();
    ASSERT_TRUE(f.udp->ensureControlSocket(QHostAddress("192.168.1.78")));
    EXPECT_EQ(f.control()->binds.size(), binds);
    ASSERT_TRUE(f.udp->ensureControlSocket(QHostAddress("10.1.2.3")));
    EXPECT_EQ(lastBound(f.control()), "10.0.0.5:0");
}

TEST(UdpBinding, SimulatorKeepsEverySocketOnLoopback)
{
    FakeUdp f(true);
    EXPECT_FALSE(f.main()->isBound()); // until the bind settings are applied
    EXPECT_EQ(lastBound(f.search()), "127.0.0.1:0");
    EXPECT_EQ(lastBound(f.control()), "127.0.0.1:0");
    EXPECT_EQ(f.udp->sacnControlSocket(), nullptr);
    // Loopback counts as an interface in simulator mode.
    EXPECT_TRUE(f.udp->interfaceSockets().contains("127.0.0.1"));

    QList<int> before;
    for (const auto& s : f.net.sockets)
        before.append(s->binds.size());
    f.bindList = QStringList{"192.168.1.10"};
    f.udp->applyBindSettings();
    EXPECT_EQ(lastBound(f.main()), "127.0.0.1:0");
    for (int i = 0; i < before.size(); ++i) {
        if (f.net.sockets.at(i) != f.main()) {
            EXPECT_EQ(f.net.sockets.at(i)->binds.size(), before.at(i)) << "socket " << i << " was re-bound";
        }
    }
}

TEST(UdpBinding, SavedSettingsApply)
{
    // The real settings store behind the object's bind list.
    saveUdpBindIpv4List({"10.0.0.5"});
    UDP::Environment env;
    FakeNet net;
    env.sockets = &net;
    env.interfaces = [] { return testMachine(); };
    env.simulator = 0;
    UDP udp(env);
    udp.applyBindSettings();
    EXPECT_EQ(lastBound(fake(udp.controlSocket())), "10.0.0.5:0");
    EXPECT_EQ(udp.interfaceSockets().keys(), QStringList{"10.0.0.5"});

    saveUdpBindIpv4List({});
    udp.applyBindSettings();
    EXPECT_EQ(lastBound(fake(udp.controlSocket())), "0.0.0.0:0");
    EXPECT_EQ(udp.interfaceSockets().keys(), (QStringList{"10.0.0.5", "192.168.1.10"}));
}

// ---------------------------------------------------------------------------
// Broadcasting

TEST(UdpBroadcast, EverySenderReachesLoopbackFirstThenEveryBroadcastAddress)
{
    FakeUdp f;
    f.clearWrites();
    f.udp->BroadcastArtPoll();
    const QStringList expected{
        "127.0.0.1:6454", "255.255.255.255:6454", "192.168.1.255:6454", "10.255.255.255:6454"};
    for (FakeSocket* s : {f.search(), f.main(), f.iface("10.0.0.5"), f.iface("192.168.1.10")}) {
        EXPECT_EQ(destinations(s), expected) << "socket " << s->id;
        for (const Write& w : s->writes)
            EXPECT_EQ(w.data, buildArtPoll());
    }
    EXPECT_TRUE(f.sacn()->writes.isEmpty());
    EXPECT_TRUE(f.control()->writes.isEmpty());
}

TEST(UdpBroadcast, SacnPortGoesThroughTheSacnSocketInsteadOfMain)
{
    FakeUdp f;
    f.clearWrites();
    f.udp->broadcastDatagram("x", 5568);
    EXPECT_EQ(f.sacn()->writes.size(), 4);
    EXPECT_TRUE(f.main()->writes.isEmpty());
}

TEST(UdpBroadcast, SimulatorSendsOnlyToLoopback)
{
    FakeUdp f(true);
    f.udp->applyBindSettings();
    f.clearWrites();
    f.udp->SeekRDMDevices();
    int total = 0;
    for (const auto& s : f.net.sockets) {
        for (const Write& w : s->writes) {
            EXPECT_EQ(w.to, "127.0.0.1");
            ++total;
        }
    }
    EXPECT_GT(total, 0);
}

TEST(UdpBroadcast, WildcardReceiversSendFromTheChosenAddress)
{
    FakeUdp f(false, {"192.168.1.10"});
    f.udp->applyBindSettings();
    f.clearWrites();
    f.udp->SeekRDMDevices();
    // Only the listed network is broadcast to, and the wildcard main and sACN
    // sockets send from the chosen address as a bound socket would.
    const QStringList main{"127.0.0.1:6454", "255.255.255.255:6454 from 192.168.1.10",
        "192.168.1.255:6454 from 192.168.1.10"};
    EXPECT_EQ(destinations(f.main()), main + main);
    const QStringList sacn{"127.0.0.1:5568", "255.255.255.255:5568 from 192.168.1.10",
        "192.168.1.255:5568 from 192.168.1.10"};
    EXPECT_EQ(destinations(f.sacn()), sacn + sacn);
    // Discovery order: first request, second request, on 6454 then on 5568.
    QList<QByteArray> order;
    for (const Write& w : f.search()->writes) {
        if (w.to == "127.0.0.1")
            order.append(w.data + QByteArray::number(w.port));
    }
    const QByteArray a = buildControllerDiscoveryRequest(), b = buildSettingsDiscoveryRequest();
    EXPECT_EQ(order, (QList<QByteArray>{a + "6454", b + "6454", a + "5568", b + "5568"}));
}

// ---------------------------------------------------------------------------
// Commands

TEST(UdpEmit, RoutesByTarget)
{
    struct Case
    {
        const char* target;
        const char* socket; // which socket writes
        bool shortControlWrite;
    };
    const Case cases[] = {
        {"192.168.1.77", "control", false},
        {"192.168.1.77", "control+main", true}, // the control write came up short
        {"255.255.255.255", "main", false},
        {"192.168.1.255", "main", false}, // a directed broadcast
        {"239.255.0.1", "main", false},
    };
    for (const Case& c : cases) {
        FakeUdp f;
        f.control()->shortWrites = c.shortControlWrite;
        const int controlBinds = f.control()->binds.size();
        f.clearWrites();
        LogCapture log;
        f.udp->EmitUdpData("abc", 3, QHostAddress(c.target), 6454);
        SCOPED_TRACE(c.target);
        QString used;
        if (!f.control()->writes.isEmpty())
            used = "control";
        if (!f.main()->writes.isEmpty())
            used += used.isEmpty() ? "main" : "+main";
        EXPECT_EQ(used, c.socket);
        if (used == "main") {
            EXPECT_EQ(f.control()->binds.size(), controlBinds) << "the control socket was touched";
        }
        EXPECT_EQ(log.contains("UDP control emit failed"), c.shortControlWrite);
    }
}

TEST(UdpEmit, RefusesWhatItCannotSend)
{
    FakeUdp f;
    f.clearWrites();
    LogCapture log;
    f.udp->EmitUdpData(nullptr, 3, QHostAddress("192.168.1.77"), 6454);
    f.udp->EmitUdpData("abc", 0, QHostAddress("192.168.1.77"), 6454);
    EXPECT_EQ(log.lines.filter("UDP emit skipped: socket or data is not ready").size(), 2);
    for (const auto& s : f.net.sockets)
        EXPECT_TRUE(s->writes.isEmpty());
}

TEST(UdpEmit, SimulatorSendsOnlyToLoopbackTargets)
{
    FakeUdp f(true);
    f.udp->applyBindSettings();
    f.clearWrites();
    f.udp->EmitUdpData("abc", 3, QHostAddress("192.168.1.77"), 6454);
    f.udp->SeekRDMUpdate("192.168.1.77", QByteArray(20, 'x'));
    EXPECT_EQ(f.udp->sendThroughMainSocket("abc", QHostAddress("10.0.0.9"), 6454), -1);
    for (const auto& s : f.net.sockets)
        EXPECT_TRUE(s->writes.isEmpty());
    f.udp->EmitUdpData("abc", 3, QHostAddress("127.0.0.2"), 6454);
    EXPECT_EQ(destinations(f.control()), QStringList{"127.0.0.2:6454"});
}

TEST(UdpEmit, SettingsUpdateFraming)
{
    struct Case
    {
        QByteArray payload;
        int runMode; // -1: none recorded
        bool wrapped;
        quint16 port;
    };
    const QByteArray ten = QByteArray("Art-Net") + QByteArray(3, '\x01');
    const QByteArray nine = QByteArray("Art-Net") + QByteArray(2, '\x01');
    const Case cases[] = {
        {ten, -1, false, 6454},
        {nine, -1, true, 6454},
        {QByteArray(40, '\x05'), 1, true, 5568},
        {QByteArray(40, '\x05'), 2, true, 6454},
    };
    for (const Case& c : cases) {
        FakeUdp f;
        controllerRunModes().clear();
        if (c.runMode >= 0)
            controllerRunModes().insert("192.168.1.77", c.runMode);
        f.clearWrites();
        f.udp->SeekRDMUpdate(" 192.168.1.77 ", c.payload);
        ASSERT_EQ(f.main()->writes.size(), 1);
        const Write& w = f.main()->writes.first();
        EXPECT_EQ(w.to, "192.168.1.77");
        EXPECT_EQ(w.port, c.port);
        EXPECT_EQ(w.data, c.wrapped ? buildControllerCommand("192.168.1.77", c.payload) : c.payload);
    }
    controllerRunModes().clear();
}

// ---------------------------------------------------------------------------
// Addresses

TEST(UdpAddresses, LocalAddressForTarget)
{
    auto entry = [](const char* ip, int prefix) {
        LocalInterface::Address a{QHostAddress(ip), QHostAddress(), prefix};
        return a;
    };
    LocalInterface a;
    a.index = 2;
    a.addresses = {entry("192.168.1.10", 24), entry("192.168.1.11", 24), entry("192.168.0.1", 16)};
    LocalInterface b;
    b.index = 3;
    b.addresses = {entry("10.0.0.5", 8), entry("10.1.0.5", 16), entry("0.0.0.9", 0)};
    const QList<Ipv4InterfaceEntry> all = collectIpv4InterfaceEntries({a, b}, false, {}, false);

    struct Case
    {
        const char* target;
        QStringList binds;
        const char* expected;
    };
    const Case cases[] = {
        {"192.168.1.50", {}, "192.168.1.10"}, // two equal prefixes: the first
        {"192.168.7.1", {}, "192.168.0.1"},
        {"10.1.9.9", {}, "10.1.0.5"},          // the longest prefix
        {"10.9.9.9", {}, "10.0.0.5"},
        {"172.16.0.1", {}, ""},                // no match; prefix 0 never matches
        {"172.16.0.1", {"10.0.0.5"}, "10.0.0.5"}, // the only bind entry
        {"172.16.0.1", {"10.0.0.5", "192.168.1.10"}, ""},
        {"not an address", {"10.0.0.5"}, ""},
        {"fe80::1", {"10.0.0.5"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickLocalIpv4(all, c.target, c.binds), QString(c.expected)) << c.target;
}

TEST(UdpAddresses, InterfaceEntries)
{
    const QList<Ipv4InterfaceEntry> normal = collectIpv4InterfaceEntries(testMachine(), false, {}, false);
    ASSERT_EQ(normal.size(), 2);
    EXPECT_EQ(normal.at(0).ip, "192.168.1.10");
    EXPECT_EQ(normal.at(0).mask, 0xFFFFFF00u);
    EXPECT_EQ(normal.at(0).network, 0xC0A80100u);
    EXPECT_EQ(normal.at(0).interfaceIndex, 2);
    EXPECT_EQ(normal.at(1).broadcast, QHostAddress("10.255.255.255"));

    const QList<Ipv4InterfaceEntry> simulator = collectIpv4InterfaceEntries(testMachine(), false, {}, true);
    ASSERT_EQ(simulator.size(), 3);
    EXPECT_EQ(simulator.at(0).ip, "127.0.0.1");

    const QList<Ipv4InterfaceEntry> listed =
        collectIpv4InterfaceEntries(testMachine(), true, {"10.0.0.5", "172.16.0.9"}, false);
    ASSERT_EQ(listed.size(), 1); // 172.16.0.9 is down
    EXPECT_EQ(listed.at(0).ip, "10.0.0.5");

    LocalInterface wide;
    wide.addresses = {{QHostAddress("10.2.3.4"), QHostAddress(), 40}};
    EXPECT_EQ(collectIpv4InterfaceEntries({wide}, false, {}, false).at(0).mask, 0xFFFFFFFFu);
}

TEST(UdpAddresses, InterfaceListIsCachedForThreeSeconds)
{
    FakeUdp f;
    f.udp->localIpv4For("10.1.1.1");
    const int scans = f.interfaceScans;
    f.nowMs += 3000;
    f.udp->localIpv4For("10.1.1.1");
    EXPECT_EQ(f.interfaceScans, scans);
    f.nowMs += 1;
    f.udp->localIpv4For("10.1.1.1");
    EXPECT_EQ(f.interfaceScans, scans + 1);

    // A new bind list takes effect with the next apply, not three seconds later.
    f.bindList = QStringList{"192.168.1.10"};
    f.udp->applyBindSettings();
    EXPECT_EQ(f.udp->localIpv4For("172.16.1.1"), "192.168.1.10");
}

// ---------------------------------------------------------------------------
// What the reader may take

TEST(UdpAdmission, ArrivalInterfaceAndSimulator)
{
    struct Case
    {
        bool simulator;
        QStringList binds;
        const char* sender;
        int interfaceIndex;
        bool admitted;
    };
    const Case cases[] = {
        {false, {}, "203.0.113.9", 7, true},              // no bind list: any interface
        {false, {"192.168.1.10"}, "192.168.1.50", 2, true},
        {false, {"192.168.1.10"}, "10.0.0.7", 3, false},  // another interface
        {false, {"192.168.1.10"}, "192.168.1.50", 0, false}, // arrival unknown
        {false, {"192.168.1.10"}, "127.0.0.1", 1, false},
        {false, {"192.168.1.10", "10.0.0.5"}, "10.0.0.7", 3, true},
        {false, {"172.31.0.1"}, "192.168.1.50", 2, false}, // no such local address
        {true, {}, "127.0.0.1", 1, true},
        {true, {}, "127.0.0.3", 1, true},
        {true, {}, "192.168.1.50", 2, false},
        {true, {"192.168.1.10"}, "192.168.1.50", 2, false},
        {true, {}, "::ffff:127.0.0.1", 1, true},
    };
    for (const Case& c : cases) {
        FakeUdp f(c.simulator, c.binds);
        ReceivedDatagram d;
        d.data = "x";
        d.sender = QHostAddress(c.sender);
        d.interfaceIndex = c.interfaceIndex;
        EXPECT_EQ(f.udp->admitsDatagram(d), c.admitted)
            << c.sender << " on " << c.interfaceIndex << " binds " << c.binds.join(',').toStdString();
    }
}

// A datagram is judged by the bind list kept in memory: with the writers'
// thread held in a sync of the settings file (a slow disk), datagrams are
// still admitted or dropped by the saved list, without waiting.
TEST(UdpAdmission, DatagramsAreJudgedWhileTheWritersThreadHoldsTheSettingsFile)
{
    saveUdpBindIpv4List({"192.168.1.10"});
    UDP::Environment env;
    FakeNet net;
    env.sockets = &net;
    env.interfaces = [] { return testMachine(); };
    env.simulator = 0;
    UDP udp(env);
    udp.applyBindSettings();
    testing_env::HeldSettingsSync sync;
    ASSERT_TRUE(sync.held());
    bool listed = false;
    bool other = true;
    EXPECT_TRUE(sync.endsMeanwhile([&] {
        ReceivedDatagram d;
        d.data = "x";
        d.sender = QHostAddress("192.168.1.50");
        d.interfaceIndex = 2;
        listed = udp.admitsDatagram(d);
        d.sender = QHostAddress("10.0.0.7");
        d.interfaceIndex = 3;
        other = udp.admitsDatagram(d);
        // What the settings dialog and the senders read meanwhile.
        loadUdpBindIpv4();
        loadAiBindIpv4();
    }));
    EXPECT_TRUE(listed);
    EXPECT_FALSE(other);
    sync.release();
    saveUdpBindIpv4List({});
}
