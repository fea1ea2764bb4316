// The pool of sender threads that writes a frame's Art-Net datagrams.

#include "ArtNetPackets.h"
#include "SenderPool.h"

#include "NetworkTestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace net_test;

namespace {

// Scoped environment value.
class EnvValue
{
public:
    EnvValue(const char* name, const char* value)
        : m_name(name)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvValue() { qunsetenv(m_name); }

private:
    const char* m_name;
};

TEST(SenderPoolSettings, EnvironmentValues)
{
    struct Case
    {
        const char* shards;
        const char* sndbuf;
        int expectedShards;
        int expectedSndbuf;
    } cases[] = {
        {nullptr, nullptr, 4, 0x400000},
        {"0", "-3", 1, 1},
        {"-3", "abc", 1, 0x400000},
        {"abc", "65536", 4, 65536},
        {" 8 ", "", 8, 0x400000},
        {"100000", nullptr, 256, 0x400000}, // beyond any useful count
    };
    for (const Case& c : cases) {
        EnvValue shards("REVUDAZEDE_WINSOCK_SHARDS", c.shards);
        EnvValue sndbuf("REVUDAZEDE_WINSOCK_SNDBUF", c.sndbuf);
        const SenderPoolSettings s = senderPoolSettingsFromEnvironment({});
        EXPECT_EQ(s.shardCount, c.expectedShards) << (c.shards ? c.shards : "unset");
        EXPECT_EQ(s.sendBufferBytes, c.expectedSndbuf) << (c.sndbuf ? c.sndbuf : "unset");
    }
}

TEST(SenderPoolSettings, AddressGroups)
{
    struct Case
    {
        const char* name;
        const char* env;
        QStringList bindList;
        QStringList groups;
    } cases[] = {
        {"NothingSet", nullptr, {}, {""}},
        {"EnvironmentTrimmedEmptyPartsDropped", " 10.0.0.5 , ,10.0.1.5 ", {"192.168.1.2"},
            {"10.0.0.5", "10.0.1.5", ""}},
        {"BindListWhenEnvironmentEmpty", "  ", {"192.168.1.2", "192.168.2.2"}, {"192.168.1.2", "192.168.2.2", ""}},
        {"UnboundGroupNotDoubled", nullptr, {"", "10.0.0.5"}, {"", "10.0.0.5"}},
    };
    for (const Case& c : cases) {
        EnvValue bind("REVUDAZEDE_WINSOCK_BIND_IPS", c.env);
        EXPECT_EQ(senderPoolSettingsFromEnvironment(c.bindList).groups, c.groups) << c.name;
    }
}

SenderPoolSettings settings(int shards, const QStringList& groups)
{
    SenderPoolSettings s;
    s.shardCount = shards;
    s.groups = groups;
    return s;
}

PendingControllerPackets controller(const char* ip, const char* localIp, int packets)
{
    PendingControllerPackets c;
    c.controllerIp = QString::fromLatin1(ip);
    c.localIp = QString::fromLatin1(localIp);
    parseIpv4Address(c.controllerIp, artnet::kPort, &c.destination);
    for (int i = 0; i < packets; ++i)
        c.packets.append({buildArtDmx(quint8(i + 1), quint8(i), i + 1, QByteArray(2, char(i))), c.destination});
    return c;
}

QMap<QString, QList<Sent>> byDestination(const QList<Sent>& sent)
{
    QMap<QString, QList<Sent>> out;
    for (const Sent& s : sent)
        out[s.to].append(s);
    return out;
}

TEST(SenderPoolDispatch, ControllersAreDealtToWorkersAndKeepTheirOrder)
{
    FakeSockets sockets;
    SenderPool pool(&sockets);
    // Groups in socket creation order: 10.0.0.1 (ids 0, 1), unbound (2, 3).
    const SenderPoolSettings s = settings(2, {"10.0.0.1", ""});
    const QVector<PendingControllerPackets> frame = {
        controller("10.0.0.10", "10.0.0.1", 3),  // entry 0 -> worker 0
        controller("10.0.0.11", "10.0.0.1", 2),  // entry 1 -> worker 1
        controller("10.0.0.12", "", 4),          // entry 2 -> worker 0, unbound group
        controller("10.0.0.13", "192.168.1.2", 1), // entry 3 -> worker 1, not a group: unbound
    };
    ASSERT_TRUE(pool.send(frame, false, s));
    EXPECT_EQ(pool.socketCount(), 4);
    EXPECT_EQ(pool.workerCount(), 2);

    const QMap<QString, QList<Sent>> got = byDestination(sockets.sent());
    const struct
    {
        const char* ip;
        int socketId;
    } expected[] = {{"10.0.0.10", 0}, {"10.0.0.11", 1}, {"10.0.0.12", 2}, {"10.0.0.13", 3}};
    for (int i = 0; i < 4; ++i) {
        const QList<Sent> list = got.value(QString::fromLatin1(expected[i].ip));
        ASSERT_EQ(list.size(), frame[i].packets.size()) << expected[i].ip;
        for (int p = 0; p < list.size(); ++p) {
            EXPECT_EQ(list[p].socketId, expected[i].socketId) << expected[i].ip;
            EXPECT_EQ(list[p].data, frame[i].packets[p].datagram) << expected[i].ip << " packet " << p;
            EXPECT_EQ(list[p].port, artnet::kPort);
        }
    }
}

TEST(SenderPoolDispatch, ArtSyncFollowsEachControllersPackets)
{
    for (bool artSync : {true, false}) {
        FakeSockets sockets;
        SenderPool pool(&sockets);
        const QVector<PendingControllerPackets> frame = {controller("10.0.0.10", "", 2), controller("10.0.0.11", "", 1)};
        ASSERT_TRUE(pool.send(frame, artSync, settings(3, {""})));
        const QMap<QString, QList<Sent>> got = byDestination(sockets.sent());
        for (const PendingControllerPackets& c : frame) {
            const QList<Sent> list = got.value(c.controllerIp);
            ASSERT_EQ(list.size(), c.packets.size() + (artSync ? 1 : 0)) << c.controllerIp.toStdString();
            for (int p = 0; p < c.packets.size(); ++p)
                EXPECT_EQ(list[p].data, c.packets[p].datagram);
            if (artSync) {
                EXPECT_EQ(list.last().data, buildArtSync());
                EXPECT_EQ(list.last().port, artnet::kPort);
                EXPECT_EQ(list.last().socketId, list.first().socketId) << "same socket as its frame";
            }
        }
    }
}

TEST(SenderPoolDispatch, OnlySharesWithAControllerAreWoken)
{
    FakeSockets sockets;
    SenderPool pool(&sockets);
    const QVector<PendingControllerPackets> two = {controller("10.0.0.10", "", 1), controller("10.0.0.11", "", 1)};
    const QVector<PendingControllerPackets> five = {controller("10.0.0.10", "", 1), controller("10.0.0.11", "", 1),
        controller("10.0.0.12", "", 1), controller("10.0.0.13", "", 1), controller("10.0.0.14", "", 1)};
    ASSERT_TRUE(pool.send(two, false, settings(4, {""})));
    ASSERT_TRUE(pool.send(two, false, settings(4, {""})));
    EXPECT_EQ(pool.wakeCounts(), (QVector<int>{2, 2, 0, 0}));
    // A worker left out of one frame still takes part in the next.
    ASSERT_TRUE(pool.send(five, false, settings(4, {""})));
    EXPECT_EQ(pool.wakeCounts(), (QVector<int>{3, 3, 1, 1}));
    EXPECT_EQ(sockets.sent().size(), 9);
}

TEST(SenderPoolItems, EveryItemRunsOnceAndSendsStillWorkAfterwards)
{
    FakeSockets sockets;
    SenderPool pool(&sockets);
    for (int round = 0; round < 50; ++round) {
        const int items = 1 + round * 7;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(items));
        const std::function<void(int)> work = [&](int item) { runs[size_t(item)].fetch_add(1); };
        pool.runItems(4, items, work);
        for (int i = 0; i < items; ++i)
            ASSERT_EQ(runs[size_t(i)].load(), 1) << "round " << round << " item " << i;
        // Send jobs in between: workers that woke late for the items must
        // neither run a stale item nor mistake the job.
        const QVector<PendingControllerPackets> frame = {controller("10.0.0.10", "", 1), controller("10.0.0.11", "", 1)};
        ASSERT_TRUE(pool.send(frame, false, settings(4, {""})));
    }
    EXPECT_EQ(sockets.sent().size(), 100);
    EXPECT_EQ(pool.workerCount(), 4) << "the workers were kept";
}

// Datagrams written by an item job while the frame is already being sent:
// each leaves once its item is done, in build order, for every controller,
// with one helper or none (then the sending threads write them themselves).
TEST(SenderPoolItems, DatagramsWrittenByItemsLeaveInOrderOnceWritten)
{
    struct Case
    {
        int shards, helpers, controllers, packets;
    } cases[] = {{1, 1, 1, 300}, {4, 1, 1, 300}, {4, 0, 3, 100}, {4, -1, 6, 40}, {2, 1, 5, 25}};
    for (const Case& c : cases) {
        FakeSockets sockets;
        SenderPool pool(&sockets);
        for (int round = 0; round < 5; ++round) {
            QVector<PendingControllerPackets> frame;
            for (int k = 0; k < c.controllers; ++k)
                frame.append(controller(qPrintable(QStringLiteral("10.0.0.%1").arg(10 + k)), "", 0));
            // Item i writes packet i of every controller.
            const int items = c.packets;
            std::vector<QByteArray> bytes(size_t(items * c.controllers));
            std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[size_t(items)]);
            for (int i = 0; i < items; ++i) {
                ready[size_t(i)].store(false);
                for (PendingControllerPackets& entry : frame)
                    entry.packets.append(PendingPacket{QByteArray(), entry.destination, &ready[size_t(i)]});
            }
            // The entries are not touched as a whole from here on: the
            // items write into their packets while the pool reads the ones
            // already written.
            std::vector<PendingPacket*> packetOf;
            for (PendingControllerPackets& entry : frame)
                packetOf.push_back(entry.packets.data());
            const std::function<void(int)> write = [&](int i) {
                for (int k = 0; k < c.controllers; ++k) {
                    QByteArray& b = bytes[size_t(i * c.controllers + k)];
                    b = QByteArray::number(round) + '/' + QByteArray::number(k) + '/' + QByteArray::number(i);
                    packetOf[size_t(k)][i].datagram = b;
                }
                ready[size_t(i)].store(true, std::memory_order_release);
            };
            ASSERT_TRUE(pool.prepare(settings(c.shards, {""})));
            const SenderPool::ItemJob job = pool.startItems(c.shards, items, write, c.helpers);
            ASSERT_TRUE(pool.send(frame, false, settings(c.shards, {""}), &job));
            pool.finishItems(job);
        }
        const QMap<QString, QList<Sent>> sent = byDestination(sockets.sent());
        ASSERT_EQ(sent.size(), c.controllers) << c.shards << " " << c.helpers;
        for (int k = 0; k < c.controllers; ++k) {
            const QList<Sent>& got = sent.value(QStringLiteral("10.0.0.%1").arg(10 + k));
            ASSERT_EQ(got.size(), 5 * c.packets) << "controller " << k;
            for (int n = 0; n < got.size(); ++n)
                ASSERT_EQ(got[n].data, QByteArray::number(n / c.packets) + '/' + QByteArray::number(k) + '/'
                        + QByteArray::number(n % c.packets))
                    << "shards " << c.shards << " helpers " << c.helpers << " controller " << k << " datagram " << n;
        }
    }
}

TEST(SenderPoolLifecycle, SocketsAreReusedUntilTheSettingsChange)
{
    FakeSockets sockets;
    SenderPool pool(&sockets);
    const QVector<PendingControllerPackets> frame = {controller("10.0.0.10", "", 1)};
    ASSERT_TRUE(pool.send(frame, false, settings(2, {""})));
    ASSERT_TRUE(pool.send(frame, false, settings(2, {""})));
    EXPECT_EQ(sockets.openCount(), 2);

    SenderPoolSettings bigger = settings(2, {""});
    bigger.sendBufferBytes = 1 << 16;
    ASSERT_TRUE(pool.send(frame, false, bigger));
    EXPECT_EQ(sockets.openCount(), 4);
    EXPECT_EQ(sockets.opened().last().sendBufferBytes, 1 << 16);

    ASSERT_TRUE(pool.send(frame, false, settings(3, {"10.0.0.1", ""})));
    EXPECT_EQ(sockets.openCount(), 10);
    EXPECT_EQ(pool.workerCount(), 3);
    EXPECT_EQ(pool.socketCount(), 6);

    pool.closeSockets();
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_EQ(pool.socketCount(), 0);
    ASSERT_TRUE(pool.send(frame, false, settings(3, {"10.0.0.1", ""})));
    EXPECT_EQ(sockets.openCount(), 16) << "rebuilt after closing";
}

namespace {

QStringList g_warnings;

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
}

} // namespace

TEST(SenderPoolFailures, ABindFailureSendsNothingAndIsRetriedNextFrame)
{
    FakeSockets sockets;
    sockets.failBind.insert(QStringLiteral("10.9.9.9"));
    SenderPool pool(&sockets);
    const QVector<PendingControllerPackets> frame = {controller("10.0.0.10", "", 1)};
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    EXPECT_FALSE(pool.send(frame, false, settings(2, {"10.9.9.9", ""})));
    qInstallMessageHandler(previous);
    // The warning names the POSIX call and its errno, as this layer has them.
    ASSERT_EQ(g_warnings.size(), 1);
    EXPECT_TRUE(g_warnings.first().startsWith(QStringLiteral("UDP bind() failed: \"10.9.9.9\" errno 99")))
        << g_warnings.first().toStdString();
    EXPECT_FALSE(g_warnings.first().contains(QStringLiteral("WinSock")));
    EXPECT_TRUE(sockets.sent().isEmpty());
    EXPECT_EQ(pool.socketCount(), 0);
    EXPECT_EQ(pool.workerCount(), 0);
    const int opens = sockets.openCount();
    EXPECT_FALSE(pool.send(frame, false, settings(2, {"10.9.9.9", ""})));
    EXPECT_GT(sockets.openCount(), opens);

    sockets.failBind.clear();
    EXPECT_TRUE(pool.send(frame, false, settings(2, {"10.9.9.9", ""})));
    EXPECT_EQ(sockets.sent().size(), 1);
}

TEST(SenderPoolFailures, ShortWritesAreCountedAndTheRestStillLeaves)
{
    FakeSockets sockets;
    SenderPool pool(&sockets);
    PendingControllerPackets c = controller("10.0.0.10", "", 0);
    c.packets.append({QByteArray(20, 'a'), c.destination});
    c.packets.append({QByteArray(21, 'b'), c.destination}); // comes up short
    c.packets.append({QByteArray(22, 'c'), c.destination});
    sockets.shortWriteSize = 21;
    ASSERT_TRUE(pool.send({c}, false, settings(1, {""})));
    EXPECT_EQ(pool.lastFailureCount(), 1);
    const QList<Sent> sent = sockets.sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].data.size(), 20);
    EXPECT_EQ(sent[1].data.size(), 22);
}

TEST(SenderPoolLoopback, RealSocketsDeliverEveryDatagramInOrder)
{
    auto receivers = receiversOnOnePort({"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    ASSERT_EQ(receivers.size(), 3u);
    const quint16 port = receivers[0]->port();
    SenderPool pool;
    QVector<PendingControllerPackets> frame;
    for (int i = 0; i < 3; ++i) {
        PendingControllerPackets c;
        c.controllerIp = QStringLiteral("127.0.0.%1").arg(i + 1);
        parseIpv4Address(c.controllerIp, port, &c.destination);
        for (int p = 0; p < 50; ++p)
            c.packets.append({buildArtDmx(quint8(p + 1), quint8(p), 1 + p, QByteArray(512, char(i))), c.destination});
        frame.append(c);
    }
    ASSERT_TRUE(pool.send(frame, true, settings(2, {""})));
    EXPECT_EQ(pool.lastFailureCount(), 0);
    for (int i = 0; i < 3; ++i) {
        const QList<LoopbackReceiver::Datagram> got = receivers[size_t(i)]->receive(51, 3000);
        ASSERT_EQ(got.size(), 51) << i;
        for (int p = 0; p < 50; ++p)
            EXPECT_EQ(got[p].data, frame[i].packets[p].datagram) << i << "/" << p;
        EXPECT_EQ(got.last().data, buildArtSync());
    }
}

} // namespace
