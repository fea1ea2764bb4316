// Byte layouts of the Art-Net and sACN datagrams the output sends, and the
// universe payload they carry.

#include "ArtNetPackets.h"
#include "SacnPackets.h"
#include "UdpSendThread.h"

#include "LampRecord.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<quint8>;

Bytes bytesOf(const QByteArray& a)
{
    return Bytes(reinterpret_cast<const quint8*>(a.constData()), reinterpret_cast<const quint8*>(a.constData()) + a.size());
}

QByteArray dataOf(const Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------
// ArtDmx
// ---------------------------------------------------------------------------

struct ArtDmxCase
{
    const char* name;
    quint8 sequence;
    quint8 physical;
    int universe;
    Bytes data;
    Bytes expected;
};

class ArtDmxLayout : public ::testing::TestWithParam<ArtDmxCase>
{
};

TEST_P(ArtDmxLayout, MatchesTheStandard)
{
    const ArtDmxCase& c = GetParam();
    EXPECT_EQ(bytesOf(buildArtDmx(c.sequence, c.physical, c.universe, dataOf(c.data))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Universes, ArtDmxLayout,
    ::testing::Values(
        ArtDmxCase{"Universe1", 1, 0, 1, {10, 20},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode OpDmx, low byte first
                0x00, 0x0E,                           // protocol version 14
                0x01,                                 // sequence
                0x00,                                 // physical
                0x00,                                 // SubUni
                0x00,                                 // Net
                0x00, 0x02,                           // length
                10, 20,                               // channels 1, 2
            }},
        ArtDmxCase{"Universe256", 7, 3, 256, {1, 2},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode
                0x00, 0x0E,                           // protocol version
                0x07,                                 // sequence
                0x03,                                 // physical
                0xFF,                                 // SubUni: port address 255
                0x00,                                 // Net
                0x00, 0x02,                           // length
                1, 2,                                 // data
            }},
        ArtDmxCase{"Universe257", 255, 0xFF, 257, {1, 2},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode
                0x00, 0x0E,                           // protocol version
                0xFF,                                 // sequence
                0xFF,                                 // physical
                0x00,                                 // SubUni: port address 256
                0x01,                                 // Net 1, not universe 1 again
                0x00, 0x02,                           // length
                1, 2,                                 // data
            }},
        ArtDmxCase{"Universe1024", 9, 1, 1024, {0xAA, 0xBB, 0xCC, 0xDD},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode
                0x00, 0x0E,                           // protocol version
                0x09,                                 // sequence
                0x01,                                 // physical
                0xFF,                                 // SubUni: port address 1023
                0x03,                                 // Net
                0x00, 0x04,                           // length
                0xAA, 0xBB, 0xCC, 0xDD,               // data
            }},
        ArtDmxCase{"OddLengthPadded", 2, 0, 1, {1, 2, 3},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode
                0x00, 0x0E,                           // protocol version
                0x02,                                 // sequence
                0x00,                                 // physical
                0x00,                                 // SubUni
                0x00,                                 // Net
                0x00, 0x04,                           // length: even
                1, 2, 3,                              // data
                0,                                    // pad byte
            }},
        ArtDmxCase{"EmptyUniverse", 1, 0, 5, {},
            {
                'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
                0x00, 0x50,                           // OpCode
                0x00, 0x0E,                           // protocol version
                0x01,                                 // sequence
                0x00,                                 // physical
                0x04,                                 // SubUni
                0x00,                                 // Net
                0x00, 0x00,                           // length
            }}),
    [](const ::testing::TestParamInfo<ArtDmxCase>& info) { return std::string(info.param.name); });

TEST(ArtDmxSize, LengthFieldAndDatagramSizeFollowTheData)
{
    struct Case
    {
        int dataBytes;
        int datagramBytes;
        quint8 lengthHi, lengthLo;
    } cases[] = {
        {300, 318, 0x01, 0x2C},
        {301, 320, 0x01, 0x2E}, // padded to 302
        {510, 528, 0x01, 0xFE},
        {512, 530, 0x02, 0x00},
        {513, 530, 0x02, 0x00}, // never more than 512 data bytes
        {600, 530, 0x02, 0x00},
    };
    for (const Case& c : cases) {
        const QByteArray data(c.dataBytes, char(0x5A));
        const QByteArray packet = buildArtDmx(1, 0, 1, data);
        EXPECT_EQ(packet.size(), c.datagramBytes) << c.dataBytes;
        EXPECT_EQ(quint8(packet[16]), c.lengthHi) << c.dataBytes;
        EXPECT_EQ(quint8(packet[17]), c.lengthLo) << c.dataBytes;
        EXPECT_EQ(packet.mid(18, qMin(c.dataBytes, 512)), data.left(512)) << c.dataBytes;
        EXPECT_EQ(data.size(), c.dataBytes) << "the caller's data keeps its length";
    }
}

TEST(ArtDmxSequence, OneCounterPerPortAddressFrom1To255)
{
    ArtDmxSequencer seq;
    EXPECT_EQ(seq.last(1), 0);
    EXPECT_EQ(seq.next(1), 1);
    EXPECT_EQ(seq.next(1), 2);
    // Other universes keep their own count.
    EXPECT_EQ(seq.next(2), 1);
    EXPECT_EQ(seq.next(257), 1);
    EXPECT_EQ(seq.next(1), 3);

    ArtDmxSequencer wrap;
    quint8 last = 0;
    for (int i = 0; i < 255; ++i)
        last = wrap.next(9);
    EXPECT_EQ(last, 255);
    EXPECT_EQ(wrap.next(9), 1) << "0 is never sent";
}

TEST(ArtDmxSequence, ConcurrentSendersNeverShareANumberWithinOneRound)
{
    ArtDmxSequencer seq;
    std::vector<quint8> seen[2];
    std::thread a([&] {
        for (int i = 0; i < 100; ++i)
            seen[0].push_back(seq.next(3));
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i)
            seen[1].push_back(seq.next(3));
    });
    a.join();
    b.join();
    std::multiset<int> all;
    for (const auto& list : seen)
        all.insert(list.begin(), list.end());
    // 200 steps from 0 stay below the wrap: every number once.
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), 200u);
    EXPECT_EQ(seq.last(3), 200);
}

// ---------------------------------------------------------------------------
// ArtSync, ArtPoll and the vendor packets
// ---------------------------------------------------------------------------

TEST(ArtNetControlPackets, ExactBytes)
{
    const Bytes sync = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
        0x00, 0x52,                           // OpCode OpSync
        0x00, 0x0E,                           // protocol version
        0x00,                                 // Aux1
        0x00,                                 // Aux2
    };
    EXPECT_EQ(bytesOf(buildArtSync()), sync);

    const Bytes poll = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
        0x00, 0x20,                           // OpCode OpPoll
        0x00, 0x0E,                           // protocol version
        0x02,                                 // flags: reply on change
        0x10,                                 // DiagPriority
    };
    EXPECT_EQ(bytesOf(buildArtPoll()), poll);

    const Bytes discovery = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
        0x00, 0x80,                           // OpCode 0x8000
        0x00, 0x0E,                           // protocol version
        0, 0, 0, 0, 0, 0, 0, 0, 0,            // nine zero bytes
        0x64,                                 // vendor marker
        0, 0,                                 // two zero bytes
        0x54,                                 // vendor marker
    };
    EXPECT_EQ(bytesOf(buildControllerDiscoveryRequest()), discovery);

    const Bytes settings = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
        0xA0,                                 // family
        0x80,                                 // sub-command
        0, 0, 0, 0, 0,                        // five zero bytes
    };
    EXPECT_EQ(bytesOf(buildSettingsDiscoveryRequest()), settings);
}

TEST(ArtNetControlPackets, ControllerCommandCarriesTheAddressAndPayload)
{
    const Bytes expected = {
        'A', 'r', 't', '-', 'N', 'e', 't', 0, // ID
        0x00, 0x83,                           // OpCode 0x8300
        0x00, 0x0E,                           // protocol version
        0x00,                                 // zero
        0xC0, 0xA8, 0x01, 0x14,               // 192.168.1.20
        0, 0, 0,                              // three zero bytes
        0x64,                                 // vendor marker
        0x00,                                 // zero
        0x54,                                 // vendor marker
        0xDE, 0xAD, 0xBE, 0xEF,               // payload
    };
    EXPECT_EQ(bytesOf(buildControllerCommand(QStringLiteral("192.168.1.20"), dataOf({0xDE, 0xAD, 0xBE, 0xEF}))),
        expected);

    struct Case
    {
        const char* ip;
        quint8 octets[4];
    } cases[] = {
        {"10.0.0.7", {10, 0, 0, 7}},
        {"1.2.3", {1, 2, 3, 0}},          // missing part
        {"a.b.c.d", {0, 0, 0, 0}},        // not numeric
        {"300.1.-1.8", {44, 1, 255, 8}},  // low 8 bits
        {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        quint8 out[4] = {9, 9, 9, 9};
        controllerAddressOctets(QString::fromLatin1(c.ip), out);
        EXPECT_EQ(Bytes(out, out + 4), Bytes(c.octets, c.octets + 4)) << c.ip;
    }
}

// ---------------------------------------------------------------------------
// sACN
// ---------------------------------------------------------------------------

Bytes cid16()
{
    Bytes c;
    for (int i = 0; i < 16; ++i)
        c.push_back(quint8(0xC0 + i));
    return c;
}

TEST(SacnPacket, ThreeByteUniverseExactBytes)
{
    Bytes name = {'R', 'e', 'v', 'u', 'd', 'a', 'z', 'e', 'd', 'e'};
    name.resize(64, 0);
    const Bytes expected = concat(concat(concat(
        Bytes{
            0x00, 0x10,                                         // preamble size
            0x00, 0x00,                                         // post-amble size
            'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0, // ACN packet identifier
            0x70, 0x71,                                         // root flags and length 113
            0x00, 0x00, 0x00, 0x04,                             // root vector
        },
        cid16()),                                               // CID
        concat(Bytes{
            0x70, 0x5B,                                         // framing flags and length 91
            0x00, 0x00, 0x00, 0x02,                             // framing vector
        }, name)),                                              // source name
        Bytes{
            100,                                                // priority
            0x00, 0x00,                                         // synchronization address
            0x2A,                                               // sequence
            0x00,                                               // options
            0x01, 0x2C,                                         // universe 300
            0x70, 0x0E,                                         // DMP flags and length 14
            0x02,                                               // DMP vector
            0xA1,                                               // address and data type
            0x00, 0x00,                                         // first property address
            0x00, 0x01,                                         // address increment
            0x00, 0x04,                                         // property value count
            0x00,                                               // DMX start code
            7, 8, 9,                                            // channels 1..3
        });
    const QByteArray packet =
        buildSacnDataPacket(300, 0x2A, dataOf({7, 8, 9}), dataOf(cid16()), QStringLiteral("Revudazede"), 100);
    ASSERT_EQ(packet.size(), 129);
    EXPECT_EQ(bytesOf(packet), expected);
}

TEST(SacnPacket, LengthsOfAFullUniverseAndLongerData)
{
    for (int size : {512, 600}) {
        const QByteArray packet = buildSacnDataPacket(1, 1, QByteArray(size, char(1)), dataOf(cid16()),
            QStringLiteral("Revudazede"), 100);
        EXPECT_EQ(packet.size(), 638) << size;
        EXPECT_EQ(bytesOf(packet.mid(16, 2)), (Bytes{0x72, 0x6E})) << "root";
        EXPECT_EQ(bytesOf(packet.mid(38, 2)), (Bytes{0x72, 0x58})) << "framing";
        EXPECT_EQ(bytesOf(packet.mid(115, 2)), (Bytes{0x72, 0x0B})) << "DMP";
        EXPECT_EQ(bytesOf(packet.mid(123, 2)), (Bytes{0x02, 0x01})) << "property value count";
    }
}

TEST(SacnPacket, PriorityCidAndSourceNameLimits)
{
    struct Case
    {
        int priority;
        quint8 sent;
    } cases[] = {{-5, 0}, {0, 0}, {100, 100}, {200, 200}, {250, 200}};
    for (const Case& c : cases)
        EXPECT_EQ(quint8(buildSacnDataPacket(1, 1, "x", dataOf(cid16()), "n", c.priority)[108]), c.sent) << c.priority;

    // A CID of the wrong size is sent as zeros.
    EXPECT_EQ(buildSacnDataPacket(1, 1, "x", QByteArray(15, 'c'), "n", 1).mid(22, 16), QByteArray(16, '\0'));

    // The name is cut to 63 bytes and always ends in a zero byte.
    const QByteArray named = buildSacnDataPacket(1, 1, "x", QByteArray(), QString(70, QLatin1Char('N')), 1);
    EXPECT_EQ(named.mid(44, 63), QByteArray(63, 'N'));
    EXPECT_EQ(named[44 + 63], '\0');
}

TEST(SacnSequence, PerUniverseFrom1AndNever0)
{
    SacnOutputConfig config;
    EXPECT_EQ(config.nextSequence(1), 1);
    EXPECT_EQ(config.nextSequence(1), 2);
    EXPECT_EQ(config.nextSequence(2), 1);
    for (int i = 3; i <= 255; ++i)
        config.nextSequence(1);
    EXPECT_EQ(config.sequences.value(1), 255);
    EXPECT_EQ(config.nextSequence(1), 1);
}

TEST(SacnAddresses, MulticastGroupOfAUniverse)
{
    struct Case
    {
        int universe;
        const char* text;
    } cases[] = {{1, "239.255.0.1"}, {300, "239.255.1.44"}, {63999, "239.255.249.255"}, {65536 + 2, "239.255.0.2"}};
    for (const Case& c : cases) {
        EXPECT_EQ(sacnMulticastText(c.universe), QLatin1String(c.text)) << c.universe;
        EXPECT_EQ(sacnMulticastAddress(c.universe), QHostAddress(QLatin1String(c.text))) << c.universe;
    }
}

TEST(SacnConfig, ComponentIdIsMadeOnceAndEnabledOutputsAreFound)
{
    SacnOutputConfig config;
    const QByteArray cid = sacnComponentId(config);
    EXPECT_EQ(cid.size(), 16);
    EXPECT_EQ(sacnComponentId(config), cid);

    EXPECT_FALSE(anyEnabledSacnDevice(config));
    SacnDevice off;
    off.universe = 1;
    SacnDevice noUniverse;
    noUniverse.enabled = true;
    config.setDevices({off, noUniverse});
    EXPECT_FALSE(anyEnabledSacnDevice(config));
    SacnDevice on;
    on.enabled = true;
    on.universe = 4;
    config.appendDevice(on);
    EXPECT_TRUE(anyEnabledSacnDevice(config));
    EXPECT_TRUE(config.removeDevice(2));
    EXPECT_FALSE(config.removeDevice(2));
    EXPECT_FALSE(anyEnabledSacnDevice(config));
}

// ---------------------------------------------------------------------------
// Universe payload
// ---------------------------------------------------------------------------

// A patch-table row of a test, as the addressing pass and compose step
// leave it.
class PatchRow
{
public:
    struct Fixture
    {
        int channel, type, r, g, b, w;
    };
    explicit PatchRow(const std::vector<Fixture>& fixtures)
        : m_ints(size_t(kPatchSlots) * kPatchInts, 0)
    {
        for (int s = 0; s < kPatchSlots; ++s)
            m_rows.push_back(&m_ints[size_t(s) * kPatchInts]);
        for (size_t i = 0; i < fixtures.size() && i < size_t(kMaxPatchedPerUniverse); ++i) {
            int* slot = m_rows[i];
            slot[PatchChannel] = fixtures[i].channel;
            slot[PatchColorType] = fixtures[i].type;
            slot[PatchRed] = fixtures[i].r;
            slot[PatchGreen] = fixtures[i].g;
            slot[PatchBlue] = fixtures[i].b;
            slot[PatchWhite] = fixtures[i].w;
        }
        m_rows[kPatchCountSlot][0] = int(qMin(fixtures.size(), size_t(kMaxPatchedPerUniverse)));
    }
    int* const* rows() const { return m_rows.data(); }
    int count() const { return m_rows[kPatchCountSlot][0]; }

private:
    std::vector<int> m_ints;
    std::vector<int*> m_rows;
};

struct PayloadCase
{
    const char* name;
    std::vector<PatchRow::Fixture> fixtures;
    int listLength; // -1: as many as fixtures
    Bytes expected;
};

class UniversePayload : public ::testing::TestWithParam<PayloadCase>
{
};

TEST_P(UniversePayload, BuildsChannelsFromTheRow)
{
    const PayloadCase& c = GetParam();
    PatchRow row(c.fixtures);
    const int list = c.listLength < 0 ? int(c.fixtures.size()) : c.listLength;
    EXPECT_EQ(bytesOf(buildUniversePayload(9, row.rows(), list, row.count(), LampRGBW)), c.expected);
}

Bytes zeros(int n)
{
    return Bytes(size_t(n), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, UniversePayload,
    ::testing::Values(
        PayloadCase{"OneRgbAtChannel1", {{1, LampRGB, 10, 20, 30, 99}}, -1, {10, 20, 30}},
        PayloadCase{"LeadingZerosBeforeTheFirstFixture", {{4, LampRGB, 1, 2, 3, 0}}, -1, {0, 0, 0, 1, 2, 3}},
        PayloadCase{"RgbThenRgbwWithAGap", {{1, LampRGB, 1, 2, 3, 0}, {7, LampRGBW, 4, 5, 6, 7}}, -1,
            {1, 2, 3, 0, 0, 0, 4, 5, 6, 7}},
        PayloadCase{"ListShorterThanCount", {{1, LampRGB, 1, 2, 3, 0}, {4, LampRGB, 4, 5, 6, 0}}, 1, {1, 2, 3}},
        PayloadCase{"NoList", {{1, LampRGB, 1, 2, 3, 0}}, 0, {}},
        PayloadCase{"RgbwEndingAt512", {{509, LampRGBW, 1, 2, 3, 4}}, -1, concat(zeros(508), {1, 2, 3, 4})},
        // A fixture past channel 512 (kept out of the table by the layout)
        // still never makes the universe longer than 512.
        PayloadCase{"RgbwPast512IsCut", {{510, LampRGBW, 1, 2, 3, 4}}, -1, concat(zeros(509), {1, 2, 3})},
        PayloadCase{"FixtureStartingPast512Left", {{1, LampRGB, 1, 2, 3, 0}, {600, LampRGB, 4, 5, 6, 0}}, -1,
            concat({1, 2, 3}, zeros(509))}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

TEST(UniversePayloadLimits, AFullRowOf170FixturesFills510Channels)
{
    std::vector<PatchRow::Fixture> fixtures;
    for (int i = 0; i < 200; ++i)
        fixtures.push_back({1 + 3 * i, LampRGB, i, i, i, 0});
    PatchRow row(fixtures);
    ASSERT_EQ(row.count(), 170);
    const QByteArray data = buildUniversePayload(1, row.rows(), 200, 5000, LampRGBW);
    ASSERT_EQ(data.size(), 510);
    EXPECT_EQ(quint8(data[507]), 169);
}

} // namespace
