// The recording download: its packets against zlib's CRC, the split by
// controller read back with the recording reader, ports by run mode, the
// 16-bit sequence, failed sends, and what a packet dissector makes of the
// transfer packets.

#include "RecordingDownloadWorker.h"
#include "RecordingManager.h"
#include "RecordingTransfer.h"
#include "RgbSdUploadWorker.h"
#include "TransferTestSupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using transfer_test::Packet;
using transfer_test::universe;
using transfer_test::zlibCrc;

namespace {

quint32 be32(const QByteArray& d, int at)
{
    return (quint32(quint8(d.at(at))) << 24) | (quint32(quint8(d.at(at + 1))) << 16)
        | (quint32(quint8(d.at(at + 2))) << 8) | quint32(quint8(d.at(at + 3)));
}

quint16 be16(const QByteArray& d, int at)
{
    return quint16((quint8(d.at(at)) << 8) | quint8(d.at(at + 1)));
}

RecordedFrame frame(qint64 time, QVector<UniversePayload> universes)
{
    RecordedFrame f;
    f.timeMs = time;
    f.universes = std::move(universes);
    return f;
}

class Download : public ::testing::Test
{
protected:
    RecordingTransfer::Environment environment()
    {
        RecordingTransfer::Environment e;
        e.sockets = &sockets;
        e.sleepMs = [this](int ms) { clock.sleep(ms); };
        e.bindAddress = [] { return QString(); };
        e.simulator = 0;
        return e;
    }

    transfer_test::VirtualClock clock;
    transfer_test::Sockets sockets{&clock};
};

} // namespace

TEST(RecordingTransferPackets, StartDataEndAgainstZlib)
{
    QByteArray payload(1025, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7) % 256);
    const quint32 crc = zlibCrc(payload);
    const QByteArray start = RecordingTransfer::buildStartPacket(1025, crc, 2);
    ASSERT_EQ(start.size(), 20);
    EXPECT_EQ(start.left(10), QByteArray("Art-Net\0\0\xF8", 10));
    EXPECT_EQ(quint8(start.at(10)), 1);
    EXPECT_EQ(be32(start, 11), 1025u);
    EXPECT_EQ(be32(start, 15), crc);
    EXPECT_EQ(quint8(start.at(19)), 2);

    const QByteArray data = RecordingTransfer::buildDataPacket(0xABCD, 1024, payload.mid(1024));
    ASSERT_EQ(data.size(), 19);
    EXPECT_EQ(data.left(10), QByteArray("Art-Net\0\0\xF9", 10));
    EXPECT_EQ(be16(data, 10), 0xABCD);
    EXPECT_EQ(be32(data, 12), 1024u);
    EXPECT_EQ(be16(data, 16), 1);
    EXPECT_EQ(RecordingTransfer::buildDataPacket(1, 0, payload.left(512)).size(), 18 + 512);

    const QByteArray end = RecordingTransfer::buildEndPacket(crc);
    ASSERT_EQ(end.size(), 15);
    EXPECT_EQ(end.left(11), QByteArray("Art-Net\0\0\xF8\x02", 11));
    EXPECT_EQ(be32(end, 11), crc);
}

TEST(RecordingTransferPackets, AddressesAndPorts)
{
    quint32 a = 0;
    EXPECT_TRUE(RecordingTransfer::parseDeviceAddress(QStringLiteral(" 10.1.2.3 "), &a));
    EXPECT_EQ(a, 0x0A010203u);
    for (const char* bad : {"10.0.0", "10.0.0.256", "host", "", "1.2.3.4.5", "::1"})
        EXPECT_FALSE(RecordingTransfer::parseDeviceAddress(QString::fromLatin1(bad), &a)) << bad;
    EXPECT_EQ(RecordingTransfer::portForRunMode(1), 5568);
    EXPECT_EQ(RecordingTransfer::portForRunMode(0), 6454);
    EXPECT_EQ(RecordingTransfer::portForRunMode(-1), 6454);
}

TEST_F(Download, PayloadOf1025BytesAndAnEmptyOne)
{
    RecordingTransfer transfer(environment());
    QList<QPair<int, int>> progress;
    QObject::connect(&transfer, &RecordingTransfer::progressChanged,
        [&](int sent, int total) { progress.append({sent, total}); });
    QByteArray payload(1025, 'p');
    payload[1024] = 'q';
    transfer_test::Sockets* s = &sockets;
    std::unique_ptr<DatagramSocket> socket;
    QString error;
    ASSERT_TRUE(transfer.bindUdpSocket(&socket, &error));
    ASSERT_TRUE(transfer.sendPayload(payload, QStringLiteral("127.0.0.2"), 1, socket.get(), &error)) << error.toStdString();
    QList<Packet> packets = s->packets();
    ASSERT_EQ(packets.size(), 5);
    EXPECT_EQ(packets[0].data, RecordingTransfer::buildStartPacket(1025, zlibCrc(payload), 1));
    const int offsets[] = {0, 512, 1024};
    const int lengths[] = {512, 512, 1};
    for (int i = 0; i < 3; ++i) {
        const QByteArray& d = packets[1 + i].data;
        EXPECT_EQ(be16(d, 10), i + 1);
        EXPECT_EQ(be32(d, 12), quint32(offsets[i]));
        EXPECT_EQ(be16(d, 16), lengths[i]);
        EXPECT_EQ(d.mid(18), payload.mid(offsets[i], lengths[i]));
        EXPECT_EQ(packets[1 + i].at, 2 * i); // 2 ms apart
    }
    EXPECT_EQ(packets[4].data, RecordingTransfer::buildEndPacket(zlibCrc(payload)));
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{512, 1025}, {1024, 1025}, {1025, 1025}}));

    // Empty: size 0, CRC 0, no data packet, end with CRC 0.
    transfer_test::Sockets emptySockets;
    RecordingTransfer::Environment e = environment();
    e.sockets = &emptySockets;
    RecordingTransfer empty(e);
    std::unique_ptr<DatagramSocket> emptySocket;
    ASSERT_TRUE(empty.bindUdpSocket(&emptySocket, &error));
    ASSERT_TRUE(empty.sendPayload(QByteArray(), QStringLiteral("127.0.0.2"), 2, emptySocket.get(), &error));
    packets = emptySockets.packets();
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(packets[0].data, RecordingTransfer::buildStartPacket(0, 0, 2));
    EXPECT_EQ(packets[1].data, RecordingTransfer::buildEndPacket(0));
}

TEST_F(Download, SplitByControllerReadsBackWithTheRecordingReader)
{
    const QString a = QStringLiteral("127.0.0.2");
    const QString b = QStringLiteral("127.0.0.3");
    const QVector<RecordedFrame> recording = {
        frame(0, {universe(1, "a0", a), universe(2, "b0", QStringLiteral(" 127.0.0.3 ")), universe(3, "a1", a)}),
        frame(40, {universe(1, "b1", b)}),
        frame(80, {universe(5, "--", QString()), universe(6, "a2", a)}),
    };
    RecordingTransfer::Environment e = environment();
    e.runModes.insert(b, 1); // run mode 1: the sACN port
    RecordingTransfer transfer(e);
    QString error;
    ASSERT_TRUE(transfer.sendRecording(recording, &error)) << error.toStdString();

    // Two transfers, the first-seen controller first.
    QMap<QString, QByteArray> payloads;
    QMap<QString, quint16> ports;
    QList<QString> order;
    for (const Packet& p : sockets.packets()) {
        ports[p.to] = p.port;
        if (quint8(p.data.at(9)) == 0xF8 && p.data.at(10) == 1)
            order.append(p.to);
        if (quint8(p.data.at(9)) == 0xF9)
            payloads[p.to] += p.data.mid(18);
    }
    EXPECT_EQ(order, (QList<QString>{a, b}));
    EXPECT_EQ(ports.value(a), 6454);
    EXPECT_EQ(ports.value(b), 5568);

    auto read = [](const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QVector<RecordedFrame> frames;
        QString error;
        EXPECT_TRUE(RecordingManager::parseRecording(&buffer, &frames, &error)) << error.toStdString();
        return frames;
    };
    const QVector<RecordedFrame> forA = read(payloads.value(a));
    ASSERT_EQ(forA.size(), 2);
    EXPECT_EQ(forA[0].timeMs, 0);
    ASSERT_EQ(forA[0].universes.size(), 2);
    EXPECT_EQ(forA[0].universes[0].payload, QByteArray("a0"));
    EXPECT_EQ(forA[0].universes[1].spaceId, 3);
    EXPECT_EQ(forA[1].timeMs, 80);
    EXPECT_EQ(forA[1].universes[0].payload, QByteArray("a2"));
    const QVector<RecordedFrame> forB = read(payloads.value(b));
    ASSERT_EQ(forB.size(), 2);
    EXPECT_EQ(forB[0].universes[0].payload, QByteArray("b0"));
    EXPECT_EQ(forB[1].timeMs, 40);
    // The payload sent is exactly the serialised share.
    EXPECT_EQ(payloads.value(b), RecordingManager::serializeRecording(forB));
}

TEST_F(Download, FailuresEndTheDownload)
{
    const QVector<RecordedFrame> two = {
        frame(0, {universe(1, QByteArray(600, 'a'), QStringLiteral("127.0.0.2")),
                     universe(2, QByteArray(600, 'b'), QStringLiteral("127.0.0.3"))})};
    const QString full = QStringLiteral("UDP send failed: %1 (%2)")
                             .arg(QString::fromLocal8Bit(std::strerror(ENOBUFS)))
                             .arg(ENOBUFS);
    struct Case
    {
        const char* what;
        QVector<RecordedFrame> recording;
        std::deque<int> failures;
        int simulator;
        QString error;
    };
    const Case cases[] = {
        {"empty", {}, {}, 0, QStringLiteral("recording is empty")},
        {"no addresses", {frame(0, {universe(1, "x", QStringLiteral("  "))})}, {}, 0,
            QStringLiteral("no enabled device IPs")},
        {"short address", {frame(0, {universe(1, "x", QStringLiteral("10.0.0"))})}, {}, 0,
            QStringLiteral("invalid device IP")},
        {"off loopback in simulator mode", {frame(0, {universe(1, "x", QStringLiteral("10.0.0.2"))})}, {}, 1,
            QStringLiteral("invalid device IP")},
        {"a datagram that left short", two, {0}, 0, QStringLiteral("UDP datagram was not sent completely")},
        {"a full buffer eight times", two, std::deque<int>(8, ENOBUFS), 0, full},
        {"another error", two, {EHOSTUNREACH}, 0,
            QStringLiteral("UDP send failed: %1 (%2)")
                .arg(QString::fromLocal8Bit(std::strerror(EHOSTUNREACH)))
                .arg(EHOSTUNREACH)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transfer_test::Sockets fresh;
        fresh.writeFailures = c.failures;
        RecordingTransfer::Environment e = environment();
        e.sockets = &fresh;
        e.simulator = c.simulator;
        RecordingDownloadWorker worker(c.recording, e);
        QList<QPair<bool, QString>> finished;
        QObject::connect(&worker, &RecordingDownloadWorker::finished,
            [&](bool ok, const QString& error) { finished.append({ok, error}); });
        worker.run();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0].first);
        EXPECT_EQ(finished[0].second, c.error);
        // Nothing after the failed datagram: the second controller got nothing.
        for (const Packet& p : fresh.packets())
            EXPECT_NE(p.to, QStringLiteral("127.0.0.3"));
    }

    // A retried full buffer goes on; success carries no text.
    transfer_test::Sockets retried;
    retried.writeFailures = {ENOBUFS, EAGAIN};
    RecordingTransfer::Environment e = environment();
    e.sockets = &retried;
    RecordingDownloadWorker worker(two, e);
    QList<QPair<bool, QString>> finished;
    QObject::connect(&worker, &RecordingDownloadWorker::finished,
        [&](bool ok, const QString& error) { finished.append({ok, error}); });
    worker.run();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0].first);
    EXPECT_TRUE(finished[0].second.isEmpty());
}

TEST_F(Download, BindsTheChosenAddressThenAny)
{
    sockets.failBind.insert(QStringLiteral("192.0.2.1"), EADDRNOTAVAIL);
    RecordingTransfer::Environment e = environment();
    e.bindAddress = [] { return QStringLiteral(" 192.0.2.1 "); };
    RecordingTransfer transfer(e);
    std::unique_ptr<DatagramSocket> socket;
    QString error;
    EXPECT_TRUE(transfer.bindUdpSocket(&socket, &error));
    ASSERT_EQ(sockets.opened().size(), 2);
    EXPECT_EQ(sockets.opened()[0].localAddress, QStringLiteral("192.0.2.1"));
    EXPECT_EQ(sockets.opened()[0].localPort, 0);
    EXPECT_TRUE(sockets.opened()[0].reuseAddress);
    EXPECT_EQ(sockets.opened()[1].localAddress, QString());

    sockets.failBind.insert(QString(), EACCES);
    socket.reset();
    EXPECT_FALSE(transfer.bindUdpSocket(&socket, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EACCES)));
    EXPECT_FALSE(transfer.sendRecording({frame(0, {universe(1, "x", QStringLiteral("127.0.0.2"))})}, &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EACCES)));
}

TEST_F(Download, SequenceWrapsToZeroAfter65535Chunks)
{
    sockets.keepBytes = 18;
    RecordingTransfer transfer(environment());
    const QByteArray payload(65537 * 512, 'w');
    std::unique_ptr<DatagramSocket> socket;
    QString error;
    ASSERT_TRUE(transfer.bindUdpSocket(&socket, &error));
    ASSERT_TRUE(transfer.sendPayload(payload, QStringLiteral("127.0.0.2"), 2, socket.get(), &error));
    const QList<Packet> packets = sockets.packets();
    ASSERT_EQ(packets.size(), 65537 + 2);
    EXPECT_EQ(be16(packets[65535].data, 10), 65535);
    EXPECT_EQ(be16(packets[65536].data, 10), 0);
    EXPECT_EQ(be16(packets[65537].data, 10), 1);
    EXPECT_EQ(be32(packets[65537].data, 12), 65536u * 512);
}

// ---------------------------------------------------------------------------
// A packet dissector's view: a pcap of raw IPv4 datagrams (link type 228).

namespace {

void appendLe32(QByteArray& d, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray ipv4Udp(const QByteArray& payload, quint16 dstPort)
{
    QByteArray udp;
    QDataStream u(&udp, QIODevice::WriteOnly);
    u << quint16(6454) << dstPort << quint16(8 + payload.size()) << quint16(0);
    udp.append(payload);
    QByteArray ip;
    QDataStream s(&ip, QIODevice::WriteOnly);
    s << quint8(0x45) << quint8(0) << quint16(20 + udp.size()) << quint16(1) << quint16(0) << quint8(64) << quint8(17)
      << quint16(0) << quint32(0x7F000001) << quint32(0x7F000002);
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += (quint8(ip.at(i)) << 8) | quint8(ip.at(i + 1));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    const quint16 check = quint16(~sum);
    ip[10] = char(check >> 8);
    ip[11] = char(check & 0xFF);
    return ip + udp;
}

QByteArray pcap(const QList<QByteArray>& datagrams)
{
    QByteArray f;
    appendLe32(f, 0xA1B2C3D4);
    f.append(char(2)).append(char(0)).append(char(4)).append(char(0));
    appendLe32(f, 0);
    appendLe32(f, 0);
    appendLe32(f, 65535);
    appendLe32(f, 228); // raw IPv4
    quint32 t = 0;
    for (const QByteArray& d : datagrams) {
        appendLe32(f, 1700000000);
        appendLe32(f, t++);
        appendLe32(f, quint32(d.size()));
        appendLe32(f, quint32(d.size()));
        f.append(d);
    }
    return f;
}

} // namespace

TEST(RecordingTransferPackets, TsharkReadsTheTransferPackets)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    const QByteArray payload(513, 'r');
    const QList<QByteArray> packets = {
        RecordingTransfer::buildStartPacket(513, zlibCrc(payload), 2),
        RecordingTransfer::buildDataPacket(1, 0, payload.left(512)),
        RecordingTransfer::buildDataPacket(2, 512, payload.mid(512)),
        RecordingTransfer::buildEndPacket(zlibCrc(payload)),
        RgbSdUploadWorker::buildCommand(0x60, 1),
        RgbSdUploadWorker::buildDataPacket(0, true, 100, QByteArray(510, 'd')),
        RgbSdUploadWorker::buildCommand(0x62, 0),
    };
    QList<QByteArray> datagrams;
    for (const QByteArray& p : packets)
        datagrams.append(ipv4Udp(p, 6454));
    const QString path = dir.filePath(QStringLiteral("transfer.pcap"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pcap(datagrams));
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tshark, {QStringLiteral("-n"), QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"),
                        QStringLiteral("-e"), QStringLiteral("frame.protocols"), QStringLiteral("-e"),
                        QStringLiteral("artnet.header.opcode"), QStringLiteral("-e"), QStringLiteral("_ws.col.Info")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList rows;
    for (const QString& l : lines)
        if (l.contains(QLatin1String("ip:udp")))
            rows.append(l);
    ASSERT_EQ(rows.size(), packets.size()) << lines.join(QLatin1Char('\n')).toStdString();
    // Art-Net reads its OpCode little-endian from bytes 8-9: 00 F8 is
    // 0xF800, OpIpProg, and 00 F9 is 0xF900, OpIpProgReply; the SD commands
    // are opcodes it does not know; an SD data packet ("Art-Ne") is not
    // Art-Net to it.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rows[i].contains(QLatin1String("artnet"))) << rows[i].toStdString();
    EXPECT_TRUE(rows[0].contains(QLatin1String("0xf800"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains(QLatin1String("ArtIpProgReply (0xf900)"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[3].contains(QLatin1String("0xf800"))) << rows[3].toStdString();
    EXPECT_TRUE(rows[4].contains(QLatin1String("0x60c0"))) << rows[4].toStdString();
    EXPECT_FALSE(rows[5].contains(QLatin1String("artnet"))) << rows[5].toStdString();
    EXPECT_TRUE(rows[6].contains(QLatin1String("0x62c0"))) << rows[6].toStdString();
}
