// The controller reply record and the field readers: what each byte of a
// settings reply becomes, the optional catalogue, the legacy layout, and
// reads past the end of short datagrams.

#include "ControllerReply.h"

#include <QVariant>

#include "QtTestPrinters.h"

#include <gtest/gtest.h>

#include <cstring>

#include <functional>

namespace {

QByteArray settingsReply(int size = 110)
{
    QByteArray d(size, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[8] = char(0xA0);
    d[9] = 0x08;
    return d;
}

void put(QByteArray& d, int offset, const QByteArray& bytes)
{
    std::memcpy(d.data() + offset, bytes.constData(), size_t(bytes.size()));
}

// A catalogue block with a chip types and b colour orders.
QByteArray withCatalogue(int a, int b, int size, int maxUniverses = 8, int maxLeds = 3)
{
    QByteArray d = settingsReply(qMax(size, 118));
    d[110] = char(0xC1);
    d[111] = 0x01;
    d[112] = char(a);
    d[113] = char(maxUniverses);
    d[114] = char(maxLeds);
    d[115] = char(b);
    for (int i = 0; i < a + b && 118 + 12 * i + 12 <= d.size(); ++i) {
        d[118 + 12 * i] = char(i + 1);
        put(d, 119 + 12 * i, (i < a ? QByteArray("CHIP") : QByteArray("ORD")) + QByteArray::number(i));
    }
    return d.left(size);
}

} // namespace

TEST(ControllerReplyRecord, Defaults)
{
    const RDMDC r;
    EXPECT_EQ(r.maxPortUniverses, 6);
    EXPECT_EQ(r.maxLedsPerPixel, 4);
    EXPECT_FALSE(r.hasCatalogue);
    EXPECT_TRUE(r.raw.isEmpty() && r.ipText.isEmpty() && r.replies.isEmpty() && r.senderIp.isEmpty());
    EXPECT_EQ(r.runMode, 0);
}

TEST(ControllerReplyRecord, SettingsFields)
{
    struct Case
    {
        const char* name;
        int offset;
        QByteArray bytes;
        std::function<QString(const RDMDC&)> field;
        const char* expected;
    };
    const Case cases[] = {
        {"address", 10, QByteArray::fromHex("c0a80132"), [](const RDMDC& r) { return r.ipText; }, "192.168.1.50"},
        {"mask", 14, QByteArray::fromHex("ffffff00"), [](const RDMDC& r) { return r.subnetMaskText; },
            "255.255.255.0"},
        {"run mode 0 stays 0", 45, QByteArray::fromHex("00"),
            [](const RDMDC& r) { return QString::number(r.runMode) + "/" + r.runModeText; }, "0/0"},
        {"run mode byte 2 is sACN", 45, QByteArray::fromHex("02"),
            [](const RDMDC& r) { return QString::number(r.runMode) + "/" + r.runModeText; }, "1/1"},
        {"chip type", 46, QByteArray::fromHex("05"),
            [](const RDMDC& r) { return QString::number(r.icType) + "/" + r.icTypeText; }, "4/5"},
        {"universes per port", 47, QByteArray::fromHex("03"),
            [](const RDMDC& r) { return QString::number(r.portUniverses) + "/" + r.portUniversesText; }, "2/3"},
        {"hardware version", 60, QByteArray::fromHex("0207"), [](const RDMDC& r) { return r.hardwareVersion; },
            "2.0.7"},
        {"firmware version", 62, QByteArray::fromHex("0117"), [](const RDMDC& r) { return r.firmwareVersion; },
            "1.2.3"},
        {"start universe", 54, QByteArray::fromHex("012c"),
            [](const RDMDC& r) { return QString::number(r.startUniverse) + "/" + r.startUniverseText; }, "300/300"},
        {"start address", 57, QByteArray::fromHex("0201"), [](const RDMDC& r) { return r.startDmxText; }, "513"},
        {"play mode", 66, QByteArray::fromHex("03"),
            [](const RDMDC& r) { return QString::number(r.playMode) + "/" + r.playModeText; }, "2/2"},
        {"name cut at NUL", 82, QByteArray("  LC-8\0junk", 11), [](const RDMDC& r) { return r.deviceName; },
            "LC-8"},
        {"name of 20 bytes", 82, QByteArray(22, 'N'), [](const RDMDC& r) { return r.deviceName; },
            "NNNNNNNNNNNNNNNNNNNN"},
        {"capacity", 102, QByteArray::fromHex("0000ea600000012c"),
            [](const RDMDC& r) { return r.capacityFirstText + "/" + r.capacitySecondText; }, "60000/300"},
        {"received copies", 47, QByteArray::fromHex("03"),
            [](const RDMDC& r) { return r.receivedPortUniversesText + "|" + r.receivedPortCountText; }, "3|"},
        {"identity key", 10, QByteArray::fromHex("0a000001"), [](const RDMDC& r) { return r.dedupKey; },
            "10.0.0.1||0.0.0|0.0.0"},
    };
    for (const Case& c : cases) {
        QByteArray d = settingsReply();
        put(d, c.offset, c.bytes);
        const RDMDC r = parseControllerSettingsReply(d);
        EXPECT_EQ(c.field(r), QString(c.expected)) << c.name;
        EXPECT_EQ(r.raw, d);
    }
}

TEST(ControllerReplyRecord, Catalogue)
{
    struct Case
    {
        const char* name;
        QByteArray datagram;
        bool present;
        int maxUniverses;
    };
    QByteArray badMarker = withCatalogue(1, 1, 142);
    badMarker[110] = char(0xC2);
    const Case cases[] = {
        {"two chips and one order need 154 bytes", withCatalogue(2, 1, 154), true, 8},
        {"153 bytes", withCatalogue(2, 1, 153), false, 6},
        {"no colour orders", withCatalogue(2, 0, 200), false, 6},
        {"limit 0 reads as 1", withCatalogue(1, 1, 142, 0, 0), true, 1},
        {"wrong marker", badMarker, false, 6},
        {"plain 110-byte reply", settingsReply(), false, 6},
        {"255 entries each, complete", withCatalogue(255, 255, 118 + 12 * 510), true, 8},
        {"255 entries each, one byte short", withCatalogue(255, 255, 118 + 12 * 510 - 1), false, 6},
    };
    for (const Case& c : cases) {
        const RDMDC r = parseControllerSettingsReply(c.datagram);
        EXPECT_EQ(r.hasCatalogue, c.present) << c.name;
        EXPECT_EQ(r.maxPortUniverses, c.maxUniverses) << c.name;
        if (!c.present) {
            EXPECT_TRUE(r.icTypeIds.isEmpty() && r.colourOrderNames.isEmpty()) << c.name;
        }
    }
    const RDMDC r = parseControllerSettingsReply(withCatalogue(2, 1, 154));
    EXPECT_EQ(r.maxLedsPerPixel, 3);
    EXPECT_EQ(r.icTypeIds, (QList<int>{1, 2}));
    EXPECT_EQ(r.icTypeNames, (QStringList{"CHIP0", "CHIP1"}));
    EXPECT_EQ(r.colourOrderIds, QList<int>{3});
    EXPECT_EQ(r.colourOrderNames, QStringList{"ORD2"});
}

TEST(ControllerReplyRecord, LegacyLayout)
{
    QByteArray d(41, '\0');
    d[9] = char(0x81);
    put(d, 28, QByteArray::fromHex("0a000009"));
    put(d, 32, QByteArray::fromHex("0304050201060708ff"));
    RDMDC r = parseLegacyControllerSettingsReply(d);
    EXPECT_EQ(r.ipText, "10.0.0.9");
    EXPECT_EQ((QStringList{r.portUniversesText, r.startUniverseText, r.portCountText, r.startDmxText, r.icTypeText,
                  r.colourOrderText, r.ledsPerPixelText, r.discardPixelsText}),
        (QStringList{"3", "4", "5", "513", "6", "7", "8", "255"}));
    EXPECT_TRUE(r.raw.isEmpty() && r.firmwareVersion.isEmpty() && r.dedupKey.isEmpty());
    EXPECT_EQ(r.maxPortUniverses, 6);

    // Eleven bytes: everything past the end reads as 0.
    r = parseLegacyControllerSettingsReply(d.left(11));
    EXPECT_EQ(r.ipText, "0.0.0.0");
    EXPECT_EQ(r.startDmxText, "0");
}

TEST(ControllerReplyRecord, TravelsThroughQueuedSignals)
{
    RDMDC batch;
    RDMDC one = parseControllerSettingsReply(settingsReply());
    one.senderIp = "10.0.0.7";
    batch.replies << one;
    const QVariant v = QVariant::fromValue(batch);
    batch.replies.first().senderIp = "changed";
    const RDMDC back = v.value<RDMDC>();
    ASSERT_EQ(back.replies.size(), 1);
    EXPECT_EQ(back.replies.first().senderIp, "10.0.0.7");
}

TEST(ControllerReplyReaders, ReadsPastTheEnd)
{
    const QByteArray d = QByteArray::fromHex("0102030441424300444546");
    EXPECT_EQ(ipv4TextAt(d, 0), "1.2.3.4");
    EXPECT_EQ(ipv4TextAt(d, 9), "69.70.0.0");
    EXPECT_EQ(ipv4TextAt(d, -2), "0.0.1.2");
    EXPECT_EQ(readBigEndian32(d, 0), 0x01020304u);
    EXPECT_EQ(readBigEndian32(d, 9), 0x45460000u);
    EXPECT_EQ(readBigEndian32(d, 100), 0u);

    struct Case
    {
        int o;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {4, 3, "ABC"}, {4, 10, "ABC"}, // cut at NUL
        {8, 10, "DEF"},                // fewer bytes at the end
        {11, 1, ""}, {-1, 3, ""}, {4, 0, ""}, {4, -5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(latin1FieldAt(d, c.o, c.n), QString(c.expected)) << c.o << "," << c.n;

    EXPECT_EQ(formatVersionText(1, 23), "1.2.3");
    EXPECT_EQ(formatVersionText(0, 7), "0.0.7");

    QByteArray poll(207, '\0');
    put(poll, 201, QByteArray::fromHex("0a1b2c3d4e5f"));
    EXPECT_EQ(artPollReplyMacText(poll), "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(artPollReplyMacText(poll.left(206)), "");
}

TEST(ControllerReplyReaders, SenderTexts)
{
    struct Case
    {
        QHostAddress address;
        const char* ipv4;
        const char* reply;
    };
    const Case cases[] = {
        {QHostAddress("10.0.0.7"), "10.0.0.7", "10.0.0.7"},
        {QHostAddress("::ffff:10.0.0.7"), "10.0.0.7", "10.0.0.7"},
        {QHostAddress("fe80::1"), "", "fe80::1"},
        {QHostAddress(), "", ""},
        {QHostAddress("0.0.0.0"), "0.0.0.0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(senderIpv4Text(c.address), QString(c.ipv4)) << c.address.toString().toStdString();
        EXPECT_EQ(replySenderText(c.address), QString(c.reply));
    }
    EXPECT_TRUE(isUsableIpv4Text(" 10.0.0.7 "));
    EXPECT_FALSE(isUsableIpv4Text(" 0.0.0.0"));
    EXPECT_FALSE(isUsableIpv4Text("  "));
}
