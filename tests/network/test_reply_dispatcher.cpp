// The reply dispatcher fed through a fake receive layer (and once through
// real sockets on 127.0.0.1): which signal each crafted datagram gives, with
// which sender, the per-pass limit, duplicates, short and long ArtPollReply,
// and the datagrams it must not take.

#include "FakeReceiveSockets.h"

#include "ReplyDispatcher.h"
#include "TestEnv.h"
#include "Udp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace fake_net;

namespace {

QByteArray artNet(quint8 family, quint8 sub, int size)
{
    QByteArray d(size, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[8] = char(family);
    d[9] = char(sub);
    return d;
}

void put(QByteArray& d, int offset, const QByteArray& bytes)
{
    std::memcpy(d.data() + offset, bytes.constData(), size_t(bytes.size()));
}

// A settings reply: address 10..13, run mode + 1 at 45, a name.
QByteArray settingsReply(const char* claimedIp, int runModePlusOne, int size = 110, const char* name = "LC-8")
{
    QByteArray d = artNet(0xA0, 0x08, size);
    const QStringList parts = QString(claimedIp).split('.');
    for (int i = 0; i < 4; ++i)
        d[10 + i] = char(parts.at(i).toInt());
    d[45] = char(runModePlusOne);
    d[47] = 2;
    d[62] = 1;
    d[63] = 23;
    put(d, 82, QByteArray(name));
    return d;
}

// An ArtPollReply (OpPollReply 0x2100, opcode low byte first).
QByteArray pollReply(int size = 239, int numPorts = 2, const char* ipField = "0.0.0.0")
{
    QByteArray d = artNet(0x00, 0x21, size);
    const QStringList parts = QString(ipField).split('.');
    for (int i = 0; i < 4; ++i)
        d[10 + i] = char(parts.at(i).toInt());
    if (size > 26)
        put(d, 26, QByteArray("PX-4").left(qMax(0, size - 26)));
    if (size > 173)
        d[173] = char(numPorts);
    for (int i = 0; i < 4 && 190 + i < size; ++i)
        d[190 + i] = char(i);
    if (size >= 207)
        put(d, 201, QByteArray::fromHex("0a1b2c3d4e5f"));
    return d;
}

QString text(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Every signal as one line of text.
struct Recorder
{
    explicit Recorder(ReplyDispatcher& r)
    {
        using R = ReplyDispatcher;
        QObject::connect(&r, &R::RdmDiscoveryDataReceived, [this](const QString& s, const RDMDC& b) {
            lines << QStringLiteral("Discovery(%1,%2)").arg(s).arg(b.replies.size());
            batches << b;
        });
        QObject::connect(&r, &R::SingalRefreshData, [this](const QString& s, const RDMDC& b) {
            lines << QStringLiteral("Refresh(%1,%2)").arg(s).arg(b.replies.size());
        });
        QObject::connect(&r, &R::RdmStateChanged,
            [this](const QString& s, int c) { lines << QStringLiteral("State(%1,%2)").arg(s).arg(c); });
        QObject::connect(&r, &R::ControllerUpgradeDeviceFound,
            [this](const QString& s, const QString& ip, const QString& model, const QString& mac) {
                lines << QStringLiteral("Found(%1,%2,%3,%4)").arg(s, ip, model, mac);
            });
        QObject::connect(&r, &R::ControllerUpgradeStartTransfer,
            [this](const QString& s, int f) { lines << QStringLiteral("Start(%1,%2)").arg(s).arg(f, 0, 16); });
        QObject::connect(&r, &R::ControllerUpgradeContinueTransfer,
            [this](const QString& s, int f) { lines << QStringLiteral("Continue(%1,%2)").arg(s).arg(f, 0, 16); });
        QObject::connect(&r, &R::ControllerUpgradeJumpResult,
            [this](const QString& s, int c, int f) {
                lines << QStringLiteral("Jump(%1,%2,%3)").arg(s).arg(c).arg(f, 0, 16);
            });
        QObject::connect(&r, &R::ControllerUpgradeFinished,
            [this](const QString& s, int f) { lines << QStringLiteral("Finished(%1,%2)").arg(s).arg(f, 0, 16); });
        QObject::connect(&r, &R::ControllerUpgradeError,
            [this](const QString& s, int c, int f) {
                lines << QStringLiteral("Error(%1,%2,%3)").arg(s).arg(c).arg(f, 0, 16);
            });
        QObject::connect(&r, &R::ControllerRecordReply, [this](const QString& s, int sub, int e) {
            lines << QStringLiteral("Record(%1,%2,%3)").arg(s).arg(sub).arg(e);
        });
        QObject::connect(&r, &R::ControllerAsciiRecordReply, [this](const QString& s, bool ok) {
            lines << QStringLiteral("AsciiRecord(%1,%2)").arg(s, text(ok));
        });
        QObject::connect(&r, &R::ControllerAsciiSdPlayReply, [this](const QString& s, bool f, bool p, bool l) {
            lines << QStringLiteral("SdPlay(%1,%2%3%4)").arg(s, text(f), text(p), text(l));
        });
        QObject::connect(
            &r, &R::SendFirstFrame, [this](const QString& s) { lines << QStringLiteral("FirstFrame(%1)").arg(s); });
        QObject::connect(
            &r, &R::ContinueSend, [this](const QString& s) { lines << QStringLiteral("ContinueSend(%1)").arg(s); });
    }
    QStringList lines;
    QList<RDMDC> batches;
};

// A network object over fake sockets, its dispatcher and a recorder.
struct Rig
{
    explicit Rig(bool simulator = false, QStringList binds = {})
        : net(simulator, std::move(binds))
        , dispatcher(net.udp.get())
        , recorder(dispatcher)
    {
        net.udp->applyBindSettings();
        dispatcher.connectReceiveSockets();
        dispatcher.setTraceFilePath(QString());
        controllerRunModes().clear();
    }
    // Queues datagrams on the main socket and runs one pass.
    QStringList feed(const QList<QByteArray>& datagrams, const QString& sender = "192.168.1.50", int ifIndex = 2)
    {
        for (const QByteArray& d : datagrams)
            net.main()->deliver(d, sender, ifIndex);
        recorder.lines.clear();
        dispatcher.Udpread();
        return recorder.lines;
    }
    QStringList feed(const QByteArray& d, const QString& sender = "192.168.1.50", int ifIndex = 2)
    {
        return feed(QList<QByteArray>{d}, sender, ifIndex);
    }

    FakeUdp net;
    ReplyDispatcher dispatcher;
    Recorder recorder;
};

} // namespace

// ---------------------------------------------------------------------------
// Classification

TEST(ReplyDispatch, AsciiReplies)
{
    struct Case
    {
        QByteArray datagram;
        const char* expected;
    };
    const Case cases[] = {
        {"file:ok;record:ok;", "AsciiRecord(192.168.1.50,true)"},
        {"file:ok;record:no;", "AsciiRecord(192.168.1.50,false)"},
        {"file:ok;", "AsciiRecord(192.168.1.50,false)"},
        {"file:ok;fps:ok;", "SdPlay(192.168.1.50,truetruefalse)"},
        {"file:no;fps:ok;lum:ok;", "SdPlay(192.168.1.50,falsetruetrue)"},
        {"file:ok", ""}, // seven bytes: not an ASCII reply
    };
    for (const Case& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.feed(c.datagram).join(' '), QString(c.expected)) << c.datagram.constData();
    }
}

TEST(ReplyDispatch, FirmwareReplies)
{
    struct Case
    {
        quint8 family;
        quint8 sub;
        int size;
        int status;
        const char* expected;
    };
    const Case cases[] = {
        {0xBA, 0x0B, 12, 9, "Start(192.168.1.50,ba)"}, // too short for a status: 0
        {0xBA, 0x0B, 13, 4, "Error(192.168.1.50,4,ba)"},
        {0xBB, 0x0D, 13, 5, "Jump(192.168.1.50,5,bb)"},
        {0xBA, 0x1B, 13, 0, "Continue(192.168.1.50,ba)"},
        {0xBA, 0x1B, 13, 2, "Error(192.168.1.50,2,ba)"},
        {0xBB, 0xEB, 13, 0, "Finished(192.168.1.50,bb)"},
        {0xBB, 0xEB, 13, 7, "Error(192.168.1.50,7,bb)"},
        {0xBA, 0x42, 13, 0, ""},
        {0xBA, 0x0B, 9, 0, ""}, // below ten bytes: no firmware reply
    };
    for (const Case& c : cases) {
        Rig rig;
        QByteArray d = artNet(c.family, c.sub, qMax(c.size, 10)).left(c.size);
        if (c.size >= 13)
            d[12] = char(c.status);
        else if (c.size == 12)
            d[11] = char(c.status);
        EXPECT_EQ(rig.feed(d).join(' '), QString(c.expected)) << int(c.sub) << " size " << c.size;
    }
}

TEST(ReplyDispatch, StateRecordAndFrameRequestRepliesNameTheirSender)
{
    Rig rig;
    QByteArray state = artNet(0xA0, 0x18, 13);
    state[12] = 3;
    QByteArray record = artNet(0xC0, 0x16, 13);
    record[12] = 1;
    QByteArray first = artNet(0x00, 0xFD, 11);
    QByteArray next = QByteArray(11, '\0');
    next[9] = char(0xFB);
    EXPECT_EQ(rig.feed(QList<QByteArray>{state, record, first, next}, "10.0.0.7", 2),
        (QStringList{"State(10.0.0.7,3)", "Record(10.0.0.7,22,1)", "FirstFrame(10.0.0.7)", "ContinueSend(10.0.0.7)"}));
    // An IPv4-mapped sender is named in its IPv4 form, so receivers can
    // compare it with the address they wrote to.
    EXPECT_EQ(rig.feed(state, "::ffff:10.0.0.7"), QStringList{"State(10.0.0.7,3)"});
}

TEST(ReplyDispatch, OwnPollAndUnknownDatagramsAreIgnored)
{
    Rig rig;
    EXPECT_TRUE(rig.feed(QList<QByteArray>{QByteArray::fromHex("4172742d4e6574000020000e0210"), QByteArray("hello world"),
                             artNet(0xA0, 0x80, 15), artNet(0x00, 0x80, 25), QByteArray()})
                    .isEmpty());
}

// ---------------------------------------------------------------------------
// Settings replies

TEST(ReplyDispatchSettings, MinimumSizeAndRunModeKeyedBySender)
{
    Rig rig;
    rig.dispatcher.setRefreshAccepted([] { return true; });
    // 109 bytes: too short, and byte 9 is not a legacy marker.
    EXPECT_TRUE(rig.feed(settingsReply("10.9.9.9", 2, 109)).isEmpty());
    EXPECT_TRUE(controllerRunModes().isEmpty());

    // The reply claims another address than the host it came from; the run
    // mode is recorded for the host that answered.
    EXPECT_EQ(rig.feed(settingsReply("10.9.9.9", 2, 110)),
        (QStringList{"Discovery(192.168.1.50,1)", "Refresh(192.168.1.50,1)"}));
    EXPECT_EQ(controllerRunModes(), (QHash<QString, int>{{"192.168.1.50", 1}}));
    const RDMDC& reply = rig.recorder.batches.last().replies.first();
    EXPECT_EQ(reply.ipText, "10.9.9.9");
    EXPECT_EQ(reply.senderIp, "192.168.1.50");
    EXPECT_TRUE(controllerReplyBatch().replies.isEmpty());
}

TEST(ReplyDispatchSettings, RefreshOnlyWhileTheSettingsWindowTakesIt)
{
    Rig rig;
    EXPECT_EQ(rig.feed(settingsReply("10.9.9.9", 1)), QStringList{"Discovery(192.168.1.50,1)"});
}

TEST(ReplyDispatchSettings, OneBatchPerPassWithEveryController)
{
    Rig rig;
    rig.dispatcher.setRefreshAccepted([] { return true; });
    const QByteArray a = settingsReply("192.168.1.50", 1);
    const QByteArray b = settingsReply("192.168.1.51", 2, 110, "LC-16");
    const QByteArray c = settingsReply("192.168.1.52", 1, 110, "LC-32");
    rig.net.main()->deliver(a, "192.168.1.50");
    rig.net.search()->deliver(b, "192.168.1.51"); // another socket, same pass
    rig.net.main()->deliver(c, "192.168.1.52");
    // What the receivers find in the shared batch while they handle it.
    int seenInShared = -1;
    QObject::connect(&rig.dispatcher, &ReplyDispatcher::RdmDiscoveryDataReceived, &rig.dispatcher,
                     [&seenInShared] { seenInShared = controllerReplyBatch().replies.size(); });
    rig.recorder.lines.clear();
    rig.dispatcher.Udpread();

    // Several senders: the argument names none; every record names its own.
    EXPECT_EQ(rig.recorder.lines, (QStringList{"Discovery(,3)", "Refresh(,3)"}));
    ASSERT_EQ(rig.recorder.batches.size(), 1);
    QStringList senders;
    for (const RDMDC& r : rig.recorder.batches.first().replies)
        senders << r.senderIp + "=" + r.ipText;
    EXPECT_EQ(senders, (QStringList{"192.168.1.50=192.168.1.50", "192.168.1.52=192.168.1.52",
                                    "192.168.1.51=192.168.1.51"}));
    EXPECT_EQ(seenInShared, 3);
    EXPECT_TRUE(controllerReplyBatch().replies.isEmpty());
    EXPECT_EQ(controllerRunModes(),
              (QHash<QString, int>{{"192.168.1.50", 0}, {"192.168.1.51", 1}, {"192.168.1.52", 0}}));

    // The next pass starts a batch of its own.
    EXPECT_EQ(rig.feed(b, "192.168.1.51"), (QStringList{"Discovery(192.168.1.51,1)", "Refresh(192.168.1.51,1)"}));
}

TEST(ReplyDispatchSettings, DuplicatesAcrossThePassFirstOneWins)
{
    Rig rig;
    const QByteArray a = settingsReply("192.168.1.50", 1);
    QByteArray aAgain = a;
    aAgain[65] = 99; // other brightness, same identity key
    const QByteArray b = settingsReply("192.168.1.51", 1, 110, "LC-16");
    rig.net.main()->deliver(a, "192.168.1.50");
    rig.net.search()->deliver(a, "192.168.1.50"); // the same reply on a second socket
    rig.net.main()->deliver(aAgain, "192.168.1.50");
    rig.net.main()->deliver(b, "192.168.1.51");
    // A second sender repeating the first controller's reply is dropped too;
    // the record kept is the first one, with its own sender.
    rig.net.main()->deliver(a, "192.168.1.66");
    rig.recorder.lines.clear();
    rig.dispatcher.Udpread();
    EXPECT_EQ(rig.recorder.lines, QStringList{"Discovery(,2)"});
    ASSERT_EQ(rig.recorder.batches.size(), 1);
    const QList<RDMDC>& replies = rig.recorder.batches.first().replies;
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies.at(0).raw, a);
    EXPECT_EQ(replies.at(0).senderIp, "192.168.1.50");
    EXPECT_EQ(replies.at(1).senderIp, "192.168.1.51");
}

TEST(ReplyDispatchSettings, DuplicateRule)
{
    auto reply = [](const char* sender, const char* key, const QByteArray& raw, const char* universes) {
        RDMDC r;
        r.senderIp = sender;
        r.dedupKey = key;
        r.raw = raw;
        r.ipText = "10.0.0.1";
        r.portUniversesText = universes;
        return r;
    };
    QList<RDMDC> list{
        reply("s1", "k1", "r1", "1"),
        reply("s1", "k1", "r2", "2"), // same key
        reply("s1", "", "r1", "3"),   // same raw bytes
        reply("s1", "k3", "r3", "1"), // same address and texts
        reply("s1", "k4", "r4", "4"),
        reply("s2", "k1", "r5", "5"), // another sender, same key
        reply("s3", "", "r4", "6"),   // another sender, same raw bytes
        reply("s2", "k6", "r6", "6"),
        reply("s3", "", "r7", ""),    // no key: compared by bytes and texts only
        reply("s4", "", "r8", ""),    // same address and (empty) texts as the one above
    };
    dropDuplicateControllerReplies(list);
    QStringList kept;
    for (const RDMDC& r : list)
        kept << r.senderIp + ":" + r.raw;
    EXPECT_EQ(kept, (QStringList{"s1:r1", "s1:r4", "s2:r6", "s3:r7"}));
}

TEST(ReplyDispatchSettings, LegacyReply)
{
    Rig rig;
    QByteArray d(41, '\0');
    d[9] = char(0x81);
    d[28] = 10, d[29] = 0, d[30] = 0, d[31] = 9;
    d[35] = 2, d[36] = 1;
    EXPECT_EQ(rig.feed(d), QStringList{"Discovery(192.168.1.50,1)"});
    const RDMDC& r = rig.recorder.batches.last().replies.first();
    EXPECT_EQ(r.ipText, "10.0.0.9");
    EXPECT_EQ(r.startDmxText, "513");
    EXPECT_TRUE(r.raw.isEmpty());
    EXPECT_TRUE(controllerRunModes().isEmpty());
}

TEST(ReplyDispatchSettings, TraceBlock)
{
    Rig rig;
    const QString path = testing_env::tempRoot() + "/trace/rdm-packet-trace.txt";
    rig.dispatcher.setTraceFilePath(path);
    QByteArray d = settingsReply("10.0.0.9", 2);
    d[64] = 4;
    rig.feed(d);
    rig.feed(QByteArray("file:ok;record:ok;"));
    rig.feed(d);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 11); // two blocks of five lines and the final break
    EXPECT_EQ(lines.at(1), "hex=" + QString::fromLatin1(d.toHex()));
    EXPECT_EQ(lines.at(2), "current ip=10.0.0.9 pixel=2 startUniverse=0 portCount=4 dmx=0 ic=1 channels=1 "
                           "ledPixel=1 givePixel=0 brightness=0 playMode=1");
    EXPECT_EQ(lines.at(3), "legacy  ip=0.0.0.0 pixel=0 startUniverse=0 portCount=0 dmx=0 ic=0 channels=0 "
                           "ledPixel=0 givePixel=0");
    EXPECT_TRUE(lines.at(4).isEmpty());
}

// A flood of settings replies no longer grows the trace without bound: it
// rotates at its cap, one old file kept, and the last reply is in it.
TEST(ReplyDispatchSettings, TraceFloodStaysWithinItsCap)
{
    Rig rig;
    const QString dir = testing_env::tempRoot() + "/trace-flood";
    QDir(dir).removeRecursively();
    const QString path = dir + "/rdm-packet-trace.txt";
    rig.dispatcher.setTraceFilePath(path);
    QByteArray d = settingsReply("10.0.0.9", 2);
    for (int i = 0; i < 20000; ++i) {
        d[64] = char(i & 0x7F);
        rig.net.main()->deliver(d, "192.168.1.50", 2);
        if (i % 50 == 49)
            rig.dispatcher.Udpread();
    }
    rig.dispatcher.Udpread();
    const QStringList files = QDir(dir).entryList(QDir::Files);
    EXPECT_EQ(files, QStringList({"rdm-packet-trace.txt", "rdm-packet-trace.txt.1"}));
    for (const QString& f : files)
        EXPECT_LE(QFileInfo(dir + '/' + f).size(), ReplyDispatcher::kTraceCapBytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("hex=" + d.toHex()));
}

// ---------------------------------------------------------------------------
// ArtPollReply

// Replies from more controllers than may wait for the device list: the ones
// past the cap are dropped with one log line until the list takes the
// waiting ones, never one line per datagram.
TEST(ReplyDispatchPoll, FloodOfSendersIsCappedWithOneLogLine)
{
    Rig rig;
    testing_env::LogCapture log;
    auto capLines = [&log] {
        int n = 0;
        for (const QString& l : log.lines)
            n += l.contains(QStringLiteral("controllers waiting for the device list")) ? 1 : 0;
        return n;
    };
    auto flood = [&rig](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            rig.net.main()->deliver(pollReply(),
                QStringLiteral("127.%1.0.%2").arg(1 + i / 250).arg(1 + i % 250));
        }
        while (rig.net.main()->hasPendingDatagrams())
            rig.dispatcher.Udpread();
    };
    flood(0, 5000);
    EXPECT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.size(), ReplyDispatcher::kMaxPendingDevices);
    EXPECT_EQ(capLines(), 1);
    // The list takes them; the next flood is said once again.
    rig.dispatcher.pendingDiscoveredDevices().devices.clear();
    flood(5000, 2000);
    EXPECT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.size(), ReplyDispatcher::kMaxPendingDevices);
    EXPECT_EQ(capLines(), 2);
}

TEST(ReplyDispatchPoll, DevicesFromShortAndLongReplies)
{
    struct Case
    {
        const char* name;
        QByteArray datagram;
        const char* sender;
        const char* found;     // signal, "" for none
        const char* universes; // device added, "" for none
        const char* ip;
    };
    QByteArray net = pollReply(239, 4);
    net[18] = 1;
    net[19] = 2;
    net[190] = 0x13;
    QByteArray bindIp = pollReply(214, 1);
    put(bindIp, 207, QByteArray::fromHex("0a000063"));
    const Case cases[] = {
        {"full", pollReply(239, 2), "192.168.1.60", "Found(192.168.1.60,192.168.1.60,PX-4,0A:1B:2C:3D:4E:5F)",
            "1,2", "192.168.1.60"},
        {"longer than the standard", pollReply(600, 2), "192.168.1.60",
            "Found(192.168.1.60,192.168.1.60,PX-4,0A:1B:2C:3D:4E:5F)", "1,2", "192.168.1.60"},
        {"no MAC yet", pollReply(200, 1), "192.168.1.60", "Found(192.168.1.60,192.168.1.60,PX-4,)", "1",
            "192.168.1.60"},
        {"173 bytes", pollReply(173, 1), "192.168.1.60", "Found(192.168.1.60,192.168.1.60,PX-4,)", "", ""},
        {"13 bytes", pollReply(13, 1), "192.168.1.60", "Found(192.168.1.60,192.168.1.60,,)", "", ""},
        {"no ports", pollReply(239, 0), "192.168.1.60", nullptr, "1", "192.168.1.60"},
        {"seven ports", pollReply(239, 7), "192.168.1.60", nullptr, "1,2,3,4", "192.168.1.60"},
        {"net and sub-net", net, "192.168.1.60", nullptr, "292,290,291,292", "192.168.1.60"},
        {"sender 0.0.0.0, address field", pollReply(239, 1, "10.0.0.42"), "0.0.0.0",
            "Found(0.0.0.0,10.0.0.42,PX-4,0A:1B:2C:3D:4E:5F)", "1", "10.0.0.42"},
        {"no address at all", pollReply(239, 1), "0.0.0.0", "", "", ""},
        {"only the bind address", bindIp, "0.0.0.0", "", "1", "10.0.0.99"},
    };
    for (const Case& c : cases) {
        Rig rig;
        const QStringList lines = rig.feed(c.datagram, c.sender);
        SCOPED_TRACE(c.name);
        if (c.found) {
            EXPECT_EQ(lines.join(' '), QString(c.found));
        }
        const QList<ArtNetDevice>& devices = rig.dispatcher.pendingDiscoveredDevices().devices;
        if (!*c.universes) {
            EXPECT_TRUE(devices.isEmpty());
            EXPECT_FALSE(rig.dispatcher.discoveryMergeTimer().isActive());
            continue;
        }
        ASSERT_EQ(devices.size(), 1);
        EXPECT_EQ(devices.first().universes, QString(c.universes));
        EXPECT_EQ(devices.first().count, QString::number(QString(c.universes).split(',').size()));
        EXPECT_EQ(devices.first().ip, QString(c.ip));
        EXPECT_EQ(devices.first().name, "PX-4");
        EXPECT_TRUE(rig.dispatcher.discoveryMergeTimer().isActive());
    }
}

TEST(ReplyDispatchPoll, LocalAddressAndMergeDelay)
{
    Rig rig;
    rig.feed(pollReply(), "10.20.30.40");
    ASSERT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.size(), 1);
    EXPECT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.first().localIp, "10.0.0.5");
    EXPECT_EQ(rig.dispatcher.discoveryMergeTimer().interval(), ReplyDispatcher::kMergeDelayMs);
    rig.dispatcher.setSearchActive(true);
    rig.feed(pollReply(), "10.20.30.41");
    EXPECT_EQ(rig.dispatcher.discoveryMergeTimer().interval(), ReplyDispatcher::kMergeDelaySearchMs);
}

TEST(ReplyDispatchPoll, RepeatedRepliesKeepOneRecordAndTheListIsBounded)
{
    Rig rig;
    QByteArray renamed = pollReply();
    put(renamed, 26, QByteArray("PX-8"));
    rig.feed(QList<QByteArray>{pollReply(), renamed}, "192.168.1.60");
    ASSERT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.size(), 1);
    EXPECT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.first().name, "PX-8");

    // A flood of made-up senders stops at the cap.
    LogCapture quiet;
    rig.dispatcher.pendingDiscoveredDevices().devices.clear();
    for (int i = 0; i < ReplyDispatcher::kMaxPendingDevices + 40; ++i)
        rig.net.main()->deliver(pollReply(), QStringLiteral("10.%1.%2.1").arg(i / 250).arg(i % 250));
    while (rig.net.main()->pending() > 0)
        rig.dispatcher.Udpread();
    EXPECT_EQ(rig.dispatcher.pendingDiscoveredDevices().devices.size(), ReplyDispatcher::kMaxPendingDevices);
}

// ---------------------------------------------------------------------------
// Passes

TEST(ReplyDispatchPass, EightyDatagramsPerPassTheRestInAQueuedPass)
{
    Rig rig;
    for (int i = 0; i < 81; ++i)
        rig.net.main()->deliver("file:ok;record:ok;", "192.168.1.50");
    QByteArray settings = settingsReply("192.168.1.50", 1);
    rig.net.search()->deliver(settings, "192.168.1.50"); // on the next socket
    rig.dispatcher.Udpread();
    EXPECT_EQ(rig.recorder.lines.size(), 80);
    EXPECT_EQ(rig.net.main()->pending(), 1);
    EXPECT_EQ(rig.net.search()->pending(), 1);

    ASSERT_TRUE(waitUntil([&] { return rig.recorder.lines.size() == 82; }, 2000));
    EXPECT_EQ(rig.recorder.lines.last(), "Discovery(192.168.1.50,1)");
    EXPECT_EQ(rig.dispatcher.passCount(), 2);
}

TEST(ReplyDispatchPass, ReadyReadDrivesAPassOverEverySocket)
{
    Rig rig;
    rig.net.search()->deliver("file:ok;fps:ok;lum:ok;", "192.168.1.50");
    rig.net.iface("10.0.0.5")->deliver("file:ok;record:ok;", "10.0.0.7", 3, true);
    EXPECT_EQ(rig.recorder.lines,
        (QStringList{"SdPlay(192.168.1.50,truetruetrue)", "AsciiRecord(10.0.0.7,true)"}));
}

TEST(ReplyDispatchPass, NoPassInsideAPass)
{
    Rig rig;
    int nested = 0;
    QObject::connect(&rig.dispatcher, &ReplyDispatcher::ControllerAsciiRecordReply, [&] {
        // A receiver that spins the event loop (or calls in directly).
        const int before = rig.dispatcher.passCount();
        rig.dispatcher.Udpread();
        nested += rig.dispatcher.passCount() - before;
    });
    rig.net.main()->deliver("file:ok;record:ok;", "192.168.1.50");
    rig.net.main()->deliver("file:ok;record:ok;", "192.168.1.50");
    rig.dispatcher.Udpread();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(rig.recorder.lines.size(), 2);
    // The re-run asked for inside the pass comes as one queued pass.
    ASSERT_TRUE(waitUntil([&] { return rig.dispatcher.passCount() == 2; }, 2000));
}

TEST(ReplyDispatchPass, WrongInterfaceAndNonLoopbackSimulatorSendersAreDropped)
{
    {
        Rig rig(false, {"192.168.1.10"});
        EXPECT_TRUE(rig.feed(settingsReply("10.0.0.7", 2), "10.0.0.7", 3).isEmpty());
        EXPECT_TRUE(controllerRunModes().isEmpty());
        EXPECT_EQ(rig.feed(QByteArray("file:ok;record:ok;"), "192.168.1.50", 2),
            QStringList{"AsciiRecord(192.168.1.50,true)"});
        EXPECT_EQ(rig.dispatcher.droppedDatagrams(), 1);
    }
    {
        Rig rig(true);
        EXPECT_TRUE(rig.feed(pollReply(), "192.168.1.60", 2).isEmpty());
        EXPECT_TRUE(rig.dispatcher.pendingDiscoveredDevices().devices.isEmpty());
        EXPECT_EQ(rig.feed(QByteArray("file:ok;"), "127.0.0.2", 1), QStringList{"AsciiRecord(127.0.0.2,false)"});
    }
}

// ---------------------------------------------------------------------------
// Waiting for one controller

TEST(ReplyPeerGuard, AcceptsOnlyTheAddressedController)
{
    qint64 now = 0;
    struct Case
    {
        const char* name;
        QStringList expected;
        const char* key;
        int timeoutMs;
        qint64 advanceMs;
        const char* sender;
        const char* replyKey;
        bool accepted;
    };
    const Case cases[] = {
        {"the addressed controller", {"10.0.0.7"}, "", -1, 0, "10.0.0.7", "", true},
        {"its IPv4-mapped form", {"10.0.0.7"}, "", -1, 0, "::ffff:10.0.0.7", "", true},
        {"wrong sender", {"10.0.0.7"}, "", -1, 0, "10.0.0.8", "", false},
        {"wrong sender with a claimed key", {"10.0.0.7"}, "", -1, 0, "10.0.0.8", "id-1", false},
        {"after a save: old address", {"10.0.0.7", "10.0.0.70"}, "", -1, 0, "10.0.0.7", "", true},
        {"after a save: new address", {"10.0.0.7", "10.0.0.70"}, "", -1, 0, "10.0.0.70", "", true},
        {"after a factory reset: its key", {}, "id-1", -1, 0, "2.0.0.6", "id-1", true},
        {"after a factory reset: wrong id", {}, "id-1", -1, 0, "2.0.0.6", "id-2", false},
        {"in time", {"10.0.0.7"}, "", 1000, 999, "10.0.0.7", "", true},
        {"timed out", {"10.0.0.7"}, "", 1000, 1000, "10.0.0.7", "", false},
    };
    for (const Case& c : cases) {
        ReplyPeerGuard guard([&now] { return now; });
        EXPECT_FALSE(guard.accepts(c.sender, c.replyKey)) << c.name << ": nothing expected yet";
        guard.expect(c.expected, c.key, c.timeoutMs);
        now += c.advanceMs;
        EXPECT_EQ(guard.accepts(c.sender, c.replyKey), c.accepted) << c.name;
        guard.clear();
        EXPECT_FALSE(guard.accepts(c.sender, c.replyKey)) << c.name << ": after clear";
    }
}

// ---------------------------------------------------------------------------
// Real sockets on the loopback interface

TEST(ReplyDispatchLoopback, RepliesThroughRealSockets)
{
    LocalInterface lo;
    lo.index = 1;
    lo.loopback = true;
    lo.addresses = {{QHostAddress("127.0.0.1"), QHostAddress(), 8}};
    UDP::Environment env;
    env.interfaces = [lo] { return QList<LocalInterface>{lo}; };
    env.bindList = [] { return QStringList(); };
    env.simulator = 1; // every socket on 127.0.0.1, ephemeral ports
    UDP udp(env);
    udp.applyBindSettings();
    ASSERT_TRUE(udp.mainSocket()->isBound());
    ASSERT_EQ(udp.mainSocket()->localAddress(), QHostAddress(QHostAddress::LocalHost));
    const quint16 port = udp.mainSocket()->localPort();
    ASSERT_NE(port, 0);

    ReplyDispatcher dispatcher(&udp);
    dispatcher.setTraceFilePath(QString());
    dispatcher.connectReceiveSockets();
    Recorder recorder(dispatcher);
    controllerRunModes().clear();

    QUdpSocket controller;
    ASSERT_TRUE(controller.bind(QHostAddress("127.0.0.2"), 0));
    controller.writeDatagram(settingsReply("10.9.9.9", 2), QHostAddress::LocalHost, port);
    controller.writeDatagram(pollReply(239, 1), QHostAddress::LocalHost, port);
    controller.writeDatagram(QByteArray("file:ok;record:ok;"), QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return recorder.lines.size() >= 3; }));
    EXPECT_TRUE(recorder.lines.contains("Discovery(127.0.0.2,1)"));
    EXPECT_TRUE(recorder.lines.contains("Found(127.0.0.2,127.0.0.2,PX-4,0A:1B:2C:3D:4E:5F)"));
    EXPECT_TRUE(recorder.lines.contains("AsciiRecord(127.0.0.2,true)"));
    EXPECT_EQ(controllerRunModes().value("127.0.0.2", -1), 1);
    controllerRunModes().clear();
}

TEST(ReplyDispatchLoopback, QtSocketsReportArrivalAndSendFromAChosenSource)
{
    QtReceiveSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    QtReceiveSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    QtReceiveSocket dualStack;
    ASSERT_TRUE(dualStack.bind(QHostAddress(QHostAddress::Any), 0));

    struct Case
    {
        QtReceiveSocket* from;
        const char* source;
        const char* seenSender;
    };
    const Case cases[] = {
        {&sender, "", "127.0.0.1"},
        {&sender, "127.0.0.3", "127.0.0.3"},
        {&dualStack, "127.0.0.4", "127.0.0.4"},
    };
    const int lo = QNetworkInterface::interfaceIndexFromName("lo");
    for (const Case& c : cases) {
        const QByteArray payload = QByteArray("probe ") + c.source;
        ASSERT_EQ(c.from->writeDatagram(payload, QHostAddress::LocalHost, receiver.localPort(),
                      *c.source ? QHostAddress(c.source) : QHostAddress()),
            payload.size());
        ASSERT_TRUE(waitUntil([&] { return receiver.hasPendingDatagrams(); }));
        ReceivedDatagram d;
        ASSERT_TRUE(receiver.readDatagram(&d));
        EXPECT_EQ(d.data, payload);
        EXPECT_EQ(senderIpv4Text(d.sender), QString(c.seenSender));
        EXPECT_EQ(d.destination, QHostAddress(QHostAddress::LocalHost));
        if (lo > 0) {
            EXPECT_EQ(d.interfaceIndex, lo);
        }
        EXPECT_GT(d.interfaceIndex, 0);
    }
}

TEST(ReplyDispatchLoopback, ABindAfterAFailedBindHearsIpv4)
{
    // A port held without address sharing makes the dual-stack bind fail.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const quint16 taken = ntohs(a.sin_port);

    QtReceiveSocket socket;
    EXPECT_FALSE(socket.bind(QHostAddress(QHostAddress::Any), taken));
    ::close(holder);
    ASSERT_TRUE(socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
    QUdpSocket controller;
    ASSERT_TRUE(controller.bind(QHostAddress("127.0.0.2"), 0));
    controller.writeDatagram(QByteArray("reply"), QHostAddress::LocalHost, socket.localPort());
    ASSERT_TRUE(waitUntil([&] { return socket.hasPendingDatagrams(); }));
    ReceivedDatagram d;
    ASSERT_TRUE(socket.readDatagram(&d));
    EXPECT_EQ(d.data, QByteArray("reply"));
}

TEST(ReplyDispatchLoopback, SharedSendPathFollowsItsSocket)
{
    QUdpSocket controller;
    ASSERT_TRUE(controller.bind(QHostAddress("127.0.0.2"), 0));
    sockaddr_in to;
    ASSERT_TRUE(parseIpv4Address(QStringLiteral("127.0.0.2"), controller.localPort(), &to));

    QtReceiveSocket socket;
    const std::shared_ptr<SharedSendPath> path = socket.sendPath();
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(path->isOpen());
    int error = 0;
    EXPECT_EQ(path->send("x", 1, to, 0, &error), -1);
    EXPECT_EQ(error, ENOTCONN);

    for (const char* source : {"", "127.0.0.5"}) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
        ASSERT_TRUE(path->isOpen());
        EXPECT_EQ(path->localPort(), socket.localPort());
        const quint32 from = *source ? QHostAddress(QString::fromLatin1(source)).toIPv4Address() : 0;
        EXPECT_EQ(path->send("probe", 5, to, from, &error), 5);
        ASSERT_TRUE(waitUntil([&] { return controller.hasPendingDatagrams(); }));
        QHostAddress sender;
        quint16 senderPort = 0;
        char buffer[16];
        EXPECT_EQ(controller.readDatagram(buffer, sizeof buffer, &sender, &senderPort), 5);
        // From the socket's own port, and from the chosen source.
        EXPECT_EQ(senderPort, socket.localPort());
        EXPECT_EQ(senderIpv4Text(sender), QString::fromLatin1(*source ? source : "127.0.0.1"));
        socket.abortAndClose();
        EXPECT_FALSE(path->isOpen());
        EXPECT_EQ(path->send("x", 1, to, 0, &error), -1);
        EXPECT_EQ(error, ENOTCONN);
    }
}

TEST(ReplyDispatchLoopback, ASocketEmptiedByAnotherSocketsPassStillTellsOfTheNext)
{
    // Like the dispatcher, one reader empties every socket whenever any of
    // them tells of a datagram. Datagrams for both sockets arrive before the
    // event loop runs, so one socket's notice comes after its datagram was
    // taken; later datagrams must still be told of.
    QtReceiveSocket a;
    QtReceiveSocket b;
    ASSERT_TRUE(a.bind(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(b.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QStringList heard;
    int notices = 0;
    const auto pass = [&] {
        ++notices;
        for (QtReceiveSocket* s : {&a, &b}) {
            ReceivedDatagram d;
            while (s->hasPendingDatagrams() && s->readDatagram(&d))
                heard << QString::fromLatin1(d.data);
        }
    };
    QObject::connect(&a, &ReceiveSocket::readyRead, pass);
    QObject::connect(&b, &ReceiveSocket::readyRead, pass);
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress(QHostAddress::LocalHost), 0));
    for (int round = 0; round < 3; ++round) {
        const QString n = QString::number(round);
        sender.writeDatagram(("a" + n).toLatin1(), QHostAddress::LocalHost, a.localPort());
        sender.writeDatagram(("b" + n).toLatin1(), QHostAddress::LocalHost, b.localPort());
        ASSERT_TRUE(waitUntil([&] { return heard.contains("a" + n) && heard.contains("b" + n); }))
            << "round " << round << ": " << heard.join(',').toStdString();
        // Then one socket at a time.
        sender.writeDatagram(("a-only" + n).toLatin1(), QHostAddress::LocalHost, a.localPort());
        EXPECT_TRUE(waitUntil([&] { return heard.contains("a-only" + n); })) << "a deaf after round " << round;
        sender.writeDatagram(("b-only" + n).toLatin1(), QHostAddress::LocalHost, b.localPort());
        EXPECT_TRUE(waitUntil([&] { return heard.contains("b-only" + n); })) << "b deaf after round " << round;
    }
    EXPECT_EQ(heard.size(), 12);
    EXPECT_GE(notices, 6);
}
