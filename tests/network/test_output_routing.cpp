// Output routing from the device list, and the plain-text controller
// commands with their send paths.

#include "AsciiCommands.h"
#include "OutputFlags.h"
#include "OutputRouting.h"

#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <QHostAddress>

using namespace net_test;

namespace {

// ---------------------------------------------------------------------------
// Routing
// ---------------------------------------------------------------------------

ArtNetDevice device(const char* ip, const char* universes, const char* localIp = "")
{
    ArtNetDevice d;
    d.ip = QString::fromLatin1(ip);
    d.universes = QString::fromLatin1(universes);
    d.localIp = QString::fromLatin1(localIp);
    return d;
}

struct RoutingCase
{
    const char* name;
    QList<ArtNetDevice> devices;
    QList<int> universes;
    // universe -> targets in the order the sender walks them
    QMap<int, QStringList> targets;
    QHash<QString, QString> local;
};

class Routing : public ::testing::TestWithParam<RoutingCase>
{
};

TEST_P(Routing, TableFromDevices)
{
    const RoutingCase& c = GetParam();
    // Only 10.0.0.0/24 is reachable from a local address.
    const auto localFor = [](const QString& ip) {
        return ip.startsWith(QLatin1String("10.0.0.")) ? QStringLiteral("10.0.0.1") : QString();
    };
    const OutputRoutingTable t = buildOutputRouting(c.devices, localFor);
    EXPECT_EQ(t.universes, c.universes);
    for (auto it = c.targets.cbegin(); it != c.targets.cend(); ++it)
        EXPECT_EQ(QStringList(t.universeTargets.values(it.key())), it.value()) << "universe " << it.key();
    EXPECT_EQ(t.universeTargets.size(), [&] {
        int n = 0;
        for (const QStringList& l : c.targets)
            n += l.size();
        return n;
    }());
    EXPECT_EQ(t.localAddresses, c.local);
}

INSTANTIATE_TEST_SUITE_P(Devices, Routing,
    ::testing::Values(
        RoutingCase{"EmptyPartSkipped", {device("10.0.0.9", "1,2,,3")}, {1, 2, 3},
            {{1, {"10.0.0.9"}}, {2, {"10.0.0.9"}}, {3, {"10.0.0.9"}}}, {{"10.0.0.9", "10.0.0.1"}}},
        RoutingCase{"SharedUniverseLatestDeviceFirst", {device("10.0.0.9", "5"), device("10.0.0.8", "5")}, {5},
            {{5, {"10.0.0.8", "10.0.0.9"}}}, {{"10.0.0.9", "10.0.0.1"}, {"10.0.0.8", "10.0.0.1"}}},
        RoutingCase{"SameAddressFirstLocalWins",
            {device("10.0.0.9", "1", "10.0.0.50"), device("10.0.0.9", "2", "10.0.0.60")}, {1, 2},
            {{1, {"10.0.0.9"}}, {2, {"10.0.0.9"}}}, {{"10.0.0.9", "10.0.0.50"}}},
        RoutingCase{"UnreachableGetsEmptyLocal", {device("192.168.7.7", "4")}, {4}, {{4, {"192.168.7.7"}}},
            {{"192.168.7.7", ""}}},
        RoutingCase{"LocalTrimmed", {device("192.168.7.7", "4", "  10.1.1.1 ")}, {4}, {{4, {"192.168.7.7"}}},
            {{"192.168.7.7", "10.1.1.1"}}},
        RoutingCase{"NonNumberIsUniverse0", {device("10.0.0.9", "x,2")}, {0, 2},
            {{0, {"10.0.0.9"}}, {2, {"10.0.0.9"}}}, {{"10.0.0.9", "10.0.0.1"}}},
        RoutingCase{"TwiceByOneDevice", {device("10.0.0.9", "3,3")}, {3}, {{3, {"10.0.0.9", "10.0.0.9"}}},
            {{"10.0.0.9", "10.0.0.1"}}},
        RoutingCase{"Ascending", {device("10.0.0.9", "9,1,4")}, {1, 4, 9},
            {{1, {"10.0.0.9"}}, {4, {"10.0.0.9"}}, {9, {"10.0.0.9"}}}, {{"10.0.0.9", "10.0.0.1"}}}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

TEST(RoutingSnapshot, ReplacingTheTableLeavesATakenCopyIntact)
{
    OutputRouting routing;
    routing.replace(buildOutputRouting({device("10.0.0.9", "1,2")}, {}));
    const OutputRoutingTable taken = routing.snapshot();
    routing.replace(buildOutputRouting({}, {}));
    EXPECT_EQ(taken.universes, (QList<int>{1, 2}));
    EXPECT_TRUE(routing.universes().isEmpty());
    EXPECT_TRUE(routing.targetsOf(1).isEmpty());
}

// ---------------------------------------------------------------------------
// Plain-text commands
// ---------------------------------------------------------------------------

TEST(AsciiCommandText, RecordAndPlayTexts)
{
    struct Case
    {
        QByteArray built;
        QByteArray expected;
    } cases[] = {
        {buildControllerRecordCommand(3, true), "record   file:03 start"},
        {buildControllerRecordCommand(32, false), "record   file:32 stop"},
        {buildControllerRecordCommand(0, true), ""},
        {buildControllerRecordCommand(33, false), ""},
        {buildSdPlayCommand(7, 25, 80), "play file:07fps:25lum:080"},
        {buildSdPlayCommand(1, -1, 100), "play file:01fps:00lum:100"},
        {buildSdPlayCommand(32, 75, 5), "play file:32fps:50lum:005"},
        {buildSdPlayCommand(12, 3, -7), "play file:12fps:03lum:000"},
        {buildSdPlayCommand(0, 25, 80), ""},
        {buildSdPlayCommand(33, 25, 80), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected);
    EXPECT_EQ(buildControllerRecordCommand(3, true).size(), 22);
    EXPECT_EQ(buildControllerRecordCommand(32, false).size(), 21);
    EXPECT_EQ(buildSdPlayCommand(7, 25, 80).size(), 25);

    EXPECT_EQ(controllerRecordTag(4, false), QStringLiteral("Controller record stop slot 4"));
    EXPECT_EQ(sdPlayTag(2, 99, 140), QStringLiteral("SD play file 2 fps 50 lum 100"));
    EXPECT_EQ(controllerCommandPort(1), 5568);
    for (int mode : {-1, 0, 2, 3})
        EXPECT_EQ(controllerCommandPort(mode), 6454) << mode;
}

// A sender whose network object is simulated by the test.
struct AsciiRig
{
    FakeSockets native;
    QList<std::tuple<QByteArray, QHostAddress, quint16>> emitted;
    QHash<QString, int> runModes;
    QString local;
    bool mainReady = true;

    AsciiCommandSender sender()
    {
        AsciiCommandSender::Hooks h;
        h.mainSocketReady = [this] { return mainReady; };
        h.runModeOf = [this](const QString& ip) { return runModes.value(ip, -1); };
        h.localIpv4ForTarget = [this](const QString&) { return local; };
        h.emitUdpData = [this](const QByteArray& d, const QHostAddress& a, quint16 p) { emitted.append({d, a, p}); };
        h.mainSocketLocalAddress = [] { return QStringLiteral("0.0.0.0"); };
        h.nativeSockets = &native;
        return AsciiCommandSender(h);
    }
};

TEST(AsciiCommandSend, NativePathUsesTheDestinationPortAsSourcePort)
{
    AsciiRig rig;
    rig.runModes.insert(QStringLiteral("10.0.0.5"), 1);
    rig.local = QStringLiteral("10.0.0.1");
    AsciiCommandSender sender = rig.sender();

    EXPECT_TRUE(sender.sendControllerRecordCommand(QStringLiteral(" 10.0.0.5 "), 3, true));
    EXPECT_TRUE(sender.sendSdPlayCommand(QStringLiteral("10.0.0.6"), 7, 25, 80));

    const QList<DatagramSocketOptions> opened = rig.native.opened();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].localPort, 5568); // run mode 1
    EXPECT_EQ(opened[1].localPort, 6454);
    EXPECT_EQ(opened[0].localAddress, QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(opened[0].reuseAddress);
    EXPECT_TRUE(opened[0].broadcast);
    const QList<Sent> sent = rig.native.sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].data, QByteArray("record   file:03 start"));
    EXPECT_EQ(sent[0].to, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(sent[0].port, 5568);
    EXPECT_EQ(sent[1].data, QByteArray("play file:07fps:25lum:080"));
    EXPECT_EQ(sent[1].port, 6454);
    EXPECT_TRUE(rig.emitted.isEmpty());
}

TEST(AsciiCommandSend, RefusalsSendNothing)
{
    struct Case
    {
        const char* name;
        bool mainReady;
        const char* target;
        int slot;
    } cases[] = {
        {"InvalidSlotLow", true, "10.0.0.5", 0},
        {"InvalidSlotHigh", true, "10.0.0.5", 33},
        {"HostName", true, "controller.local", 3},
        {"EmptyTarget", true, "", 3},
        {"NoMainSocket", false, "10.0.0.5", 3},
    };
    for (const Case& c : cases) {
        AsciiRig rig;
        rig.mainReady = c.mainReady;
        AsciiCommandSender sender = rig.sender();
        EXPECT_FALSE(sender.sendControllerRecordCommand(QString::fromLatin1(c.target), c.slot, true)) << c.name;
        EXPECT_EQ(rig.native.openCount(), 0) << c.name;
        EXPECT_TRUE(rig.emitted.isEmpty()) << c.name;
    }
    AsciiRig rig;
    AsciiCommandSender sender = rig.sender();
    EXPECT_FALSE(sender.sendSdPlayCommand(QStringLiteral("10.0.0.5"), 33, 25, 80));
    EXPECT_EQ(rig.native.openCount(), 0);
}

TEST(AsciiCommandSend, WithoutLocalAddressAFailingNativeSocketFallsBackToTheCommandPath)
{
    AsciiRig rig;
    rig.native.failBind.insert(QString()); // the native bind fails
    AsciiCommandSender sender = rig.sender();
    EXPECT_TRUE(sender.sendControllerRecordCommand(QStringLiteral("10.0.0.5"), 12, false));
    ASSERT_EQ(rig.emitted.size(), 1);
    EXPECT_EQ(std::get<0>(rig.emitted[0]), QByteArray("record   file:12 stop"));
    EXPECT_EQ(std::get<1>(rig.emitted[0]), QHostAddress(QStringLiteral("10.0.0.5")));
    EXPECT_EQ(std::get<2>(rig.emitted[0]), 6454);
}

TEST(AsciiCommandSend, SimulatorModeRefusesOtherTargets)
{
    AsciiRig rig;
    AsciiCommandSender sender = rig.sender();
    sender.hooks().loopbackOnly = 1;
    EXPECT_FALSE(sender.sendControllerRecordCommand(QStringLiteral("10.0.0.5"), 1, true));
    EXPECT_EQ(rig.native.openCount(), 0);
    EXPECT_TRUE(rig.emitted.isEmpty());
    // Loopback targets get the command through the ordinary path, whose
    // sockets the reply reader drains.
    EXPECT_TRUE(sender.sendControllerRecordCommand(QStringLiteral("127.0.0.2"), 1, true));
    EXPECT_EQ(rig.native.openCount(), 0);
    ASSERT_EQ(rig.emitted.size(), 1);
    EXPECT_EQ(std::get<1>(rig.emitted[0]), QHostAddress(QStringLiteral("127.0.0.2")));
}

TEST(OutputFlagsSimulator, OnlyTheExactValue1MeansLoopbackOnly)
{
    const struct
    {
        const char* value;
        bool loopbackOnly;
    } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"", false}};
    for (const auto& c : cases) {
        if (c.value)
            qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", c.value);
        else
            qunsetenv("REVUDAZEDE_AUTOMATION_SIMULATOR");
        EXPECT_EQ(outputLoopbackOnly(), c.loopbackOnly) << (c.value ? c.value : "unset");
    }
    qunsetenv("REVUDAZEDE_AUTOMATION_SIMULATOR");
}

TEST(AsciiCommandSend, QtPathSendsFromTheLocalInterfaceOnLoopback)
{
    // The simulated controller listens on 127.0.0.2; the interface that
    // reaches it is 127.0.0.1. The native path is made to fail.
    LoopbackReceiver controller("127.0.0.2", 0);
    ASSERT_TRUE(controller.ok());
    AsciiRig rig;
    rig.local = QStringLiteral("127.0.0.1");
    rig.native.failBind.insert(rig.local);
    AsciiCommandSender sender = rig.sender();
    sender.hooks().artNetPort = controller.port();

    EXPECT_TRUE(sender.sendSdPlayCommand(QStringLiteral("127.0.0.2"), 2, 30, 50));
    const QList<LoopbackReceiver::Datagram> got = controller.receive(1, 3000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, QByteArray("play file:02fps:30lum:050"));
    EXPECT_EQ(got[0].from, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(got[0].fromPort, controller.port()) << "source port = destination port";
    EXPECT_TRUE(rig.emitted.isEmpty());
}

TEST(AsciiCommandSend, NativePathOnLoopback)
{
    LoopbackReceiver controller("127.0.0.2", 0);
    ASSERT_TRUE(controller.ok());
    AsciiRig rig;
    AsciiCommandSender::Hooks h = rig.sender().hooks();
    h.nativeSockets = nullptr; // the real sockets
    h.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
    h.artNetPort = controller.port();
    AsciiCommandSender sender(h);

    EXPECT_TRUE(sender.sendControllerRecordCommand(QStringLiteral("127.0.0.2"), 5, true));
    const QList<LoopbackReceiver::Datagram> got = controller.receive(1, 3000);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].data, QByteArray("record   file:05 start"));
    EXPECT_EQ(got[0].fromPort, controller.port());
}

} // namespace
