// The controller windows' shared rules: discovery packets and addresses,
// the reply readers, and the formatting and file-name tables.
#include "ControllerDiscovery.h"
#include "ControllerReply.h"
#include "ControllerSimulator.h"

#include <QHostAddress>

#include <gtest/gtest.h>

namespace cd = controller_discovery;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(ControllerDiscoveryPackets, ArePinnedByteForByte)
{
    // "Art-Net" 0, OpPoll low byte first, protocol 14, flags, priority.
    EXPECT_EQ(cd::artPollPacket(), hex("41 72 74 2D 4E 65 74 00 00 20 00 0E 02 10"));
    // The same, seven zero bytes, then 64 00 00 54.
    EXPECT_EQ(cd::discoveryPollPacket(), hex("41 72 74 2D 4E 65 74 00 00 20 00 0E 02 10 00 00 00 00 00 00 00 64 00 00 54"));
    // OpTodRequest, protocol 14, six zero bytes, 64 00 00 54.
    EXPECT_EQ(cd::todRequestPacket(), hex("41 72 74 2D 4E 65 74 00 00 80 00 0E 00 00 00 00 00 00 64 00 00 54"));
}

TEST(ControllerDiscoveryPackets, ReadBigEndianUInt32KeepsTheBytesThatExist)
{
    const QByteArray four = hex("01 02 03 04");
    struct Case
    {
        QByteArray bytes;
        int offset;
        quint32 expected;
    };
    const Case cases[] = {
        {four, 0, 0x01020304u},
        {four, 2, 0x03040000u},
        {four, 3, 0x04000000u},
        {four, 4, 0u},
        {four, 40, 0u},
        {hex("FF 00 00 01"), 0, 0xFF000001u},
        {QByteArray(), 0, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cd::readBigEndianUInt32(c.bytes, c.offset), c.expected) << c.bytes.toHex().data() << " @" << c.offset;
}

TEST(ControllerDiscoveryPackets, ArtPollReplyAddressNeedsIdAndOpCode)
{
    controller_sim::ControllerOptions o;
    o.address = QStringLiteral("192.168.1.50");
    const QByteArray reply = controller_sim::artPollReply(o);
    EXPECT_EQ(cd::artPollReplyAddress(reply), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(cd::artPollReplyAddress(reply.left(14)), QStringLiteral("192.168.1.50"));
    EXPECT_TRUE(cd::artPollReplyAddress(reply.left(13)).isEmpty());
    QByteArray poll = reply;
    poll[9] = 0x20;
    EXPECT_TRUE(cd::artPollReplyAddress(poll).isEmpty());
    QByteArray noId = reply;
    noId[7] = 'X';
    EXPECT_TRUE(cd::artPollReplyAddress(noId).isEmpty());
}

TEST(ControllerDiscoveryAddresses, UsableControllerAddressTable)
{
    const QList<QHostAddress> local{QHostAddress(QStringLiteral("192.168.1.10")), QHostAddress::LocalHost};
    struct Case
    {
        const char* text;
        bool simulator;
        bool usable;
    };
    const Case cases[] = {
        {"192.168.1.50", false, true},
        {" 10.0.0.7 ", false, true},
        {"", false, false},
        {"-", false, false},
        {"not an address", false, false},
        {"::1", false, false},
        {"0.0.0.0", false, false},
        {"255.255.255.255", false, false},
        {"2.255.255.255", false, false},
        {"239.1.2.3", false, false},
        {"127.0.0.1", false, false},
        {"192.168.1.10", false, false}, // a local interface address
        // Simulator mode: loopback only, so a self-test never reaches a
        // real controller.
        {"127.0.0.1", true, true},
        {"127.0.0.3", true, true},
        {"192.168.1.50", true, false},
        {"10.77.0.2", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cd::isUsableControllerAddress(QString::fromLatin1(c.text), c.simulator, local), c.usable)
            << c.text << " simulator=" << c.simulator;
}

TEST(ControllerDiscoveryAddresses, UnusableClaimFallsBackToTheSender)
{
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "0");
    EXPECT_EQ(cd::controllerAddressOf(QStringLiteral("0.0.0.0"), QHostAddress(QStringLiteral("::ffff:192.168.1.50"))),
        QStringLiteral("192.168.1.50"));
    EXPECT_EQ(cd::controllerAddressOf(QStringLiteral("2.255.255.255"), QHostAddress(QStringLiteral("10.1.2.3"))),
        QStringLiteral("10.1.2.3"));
    EXPECT_EQ(cd::controllerAddressOf(QStringLiteral("10.9.9.9"), QHostAddress(QStringLiteral("10.1.2.3"))),
        QStringLiteral("10.9.9.9"));
    EXPECT_TRUE(cd::controllerAddressOf(QStringLiteral("0.0.0.0"), QHostAddress(QStringLiteral("0.0.0.0"))).isEmpty());
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
    // In simulator mode a non-loopback claim or sender is dropped.
    EXPECT_TRUE(
        cd::controllerAddressOf(QStringLiteral("10.77.0.2"), QHostAddress(QStringLiteral("10.77.0.2"))).isEmpty());
    EXPECT_EQ(cd::controllerAddressOf(QStringLiteral("10.77.0.2"), QHostAddress(QStringLiteral("127.0.0.1"))),
        QStringLiteral("127.0.0.1"));
    qunsetenv("REVUDAZEDE_AUTOMATION_SIMULATOR");
}

TEST(ControllerDiscoveryAddresses, PollWritesPerInterfaceAndFinalBroadcast)
{
    Ipv4InterfaceEntry a;
    a.ip = QStringLiteral("192.168.1.10");
    a.broadcast = QHostAddress(QStringLiteral("192.168.1.255"));
    Ipv4InterfaceEntry b;
    b.ip = QStringLiteral("10.0.0.5"); // no directed broadcast (point-to-point)
    const QList<cd::PollWrite> writes = cd::pollWrites({a, b}, false);
    const QHostAddress limited(QHostAddress::Broadcast);
    ASSERT_EQ(writes.size(), 4);
    EXPECT_EQ(writes[0].source, QHostAddress(a.ip));
    EXPECT_EQ(writes[0].target, a.broadcast);
    EXPECT_EQ(writes[1].source, QHostAddress(a.ip));
    EXPECT_EQ(writes[1].target, limited);
    EXPECT_EQ(writes[2].source, QHostAddress(b.ip));
    EXPECT_EQ(writes[2].target, limited);
    EXPECT_TRUE(writes[3].source.isNull());
    EXPECT_EQ(writes[3].target, limited);
    // A bind list narrows the entries before they get here; the final
    // broadcast is written regardless.
    EXPECT_EQ(cd::pollWrites({}, false).size(), 1);
    const QList<cd::PollWrite> simulator = cd::pollWrites({a, b}, true);
    ASSERT_EQ(simulator.size(), 1);
    EXPECT_EQ(simulator[0].target, QHostAddress(QHostAddress::LocalHost));
}

TEST(ControllerFormatting, SizesTimesNamesAndProgress)
{
    const std::pair<quint32, const char*> sizes[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1500, "1.5 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.00 MB"}, {4294967295u, "4096.00 MB"}};
    for (const auto& s : sizes)
        EXPECT_EQ(cd::formatSize(s.first), QString::fromLatin1(s.second)) << s.first;

    ControllerSlotEntry e;
    EXPECT_EQ(cd::formatFatDateTime(e), QStringLiteral("Unknown"));
    e.fatDate = quint16((45 << 9) | (1 << 5) | 1);
    e.fatTime = quint16((13 << 11) | (25 << 5) | 15);
    EXPECT_EQ(cd::formatFatDateTime(e), QStringLiteral("2025-01-01 13:25:30"));

    EXPECT_EQ(cd::slotFileName(7), QStringLiteral("007.rgb"));
    EXPECT_EQ(cd::slotFileName(32), QStringLiteral("032.rgb"));

    struct P
    {
        qint64 bytes, total;
        int index, files, expected;
    };
    const P progress[] = {
        {50, 100, 2, 4, 37},   // file 2 of 4, half sent
        {100, 100, 4, 4, 100},
        {0, 0, 1, 1, 0},       // nothing known yet
        {10, 100, 1, 0, 10},   // no file count: the file's own percentage
        {500, 100, 1, 1, 100}, // clamped
        {50, 100, 9, 4, 100},  // a wrong index cannot pass 100
    };
    for (const P& p : progress)
        EXPECT_EQ(cd::overallProgress(p.bytes, p.total, p.index, p.files), p.expected)
            << p.bytes << "/" << p.total << " file " << p.index << " of " << p.files;
}

TEST(ControllerFormatting, FileNameRulesOfBothDialogs)
{
    struct Case
    {
        const char* name;
        int fileManager;
        int rgbUpload;
    };
    const Case cases[] = {
        {"001.rgb", 1, 1},
        {"032.rgb", 32, 32},
        {"003.RGB", 3, 3},
        {"012.RGB", 12, 12},
        {"003-final.rgb", 3, 0},
        {"005 stage.rgb", 5, 0},
        {"01.rgb", 0, 0}, // six characters
        {"000.rgb", 0, 0},
        {"033.rgb", 0, 0},
        {"abc.rgb", 0, 0},
        {"7.rgb", 0, 0},
        {"0001.rgb", 0, 0},
        {"001.bin", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cd::fileManagerSlotFromName(QString::fromLatin1(c.name)), c.fileManager) << c.name;
        EXPECT_EQ(cd::rgbUploadSlotFromName(QString::fromLatin1(c.name)), c.rgbUpload) << c.name;
    }
}

TEST(ControllerSettingsReply, RecordFileNumberAndRecordingByte)
{
    controller_sim::ControllerOptions o;
    o.recordFileNumber = 7;
    o.recordingByte = 1;
    RDMDC plain = parseControllerSettingsReply(controller_sim::settingsReply(o));
    EXPECT_EQ(plain.recordFileNumber, 7);
    EXPECT_FALSE(plain.hasCatalogue);
    o.optionTables = true;
    RDMDC tables = parseControllerSettingsReply(controller_sim::settingsReply(o));
    // Byte 111 is the option tables' version there, not a file number.
    EXPECT_EQ(tables.recordFileNumber, 0);
    EXPECT_TRUE(tables.hasCatalogue);
    EXPECT_EQ(tables.icTypeNames, QStringList({QStringLiteral("WS2811"), QStringLiteral("SK6812")}));
    EXPECT_EQ(parseControllerSettingsReply(controller_sim::settingsReply(o).left(110)).recordFileNumber, 0);
}
