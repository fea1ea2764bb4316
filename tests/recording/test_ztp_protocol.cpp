// The ZTP1 protocol: datagrams byte for byte, reply matching, the exchange's
// resends and time-outs on a simulated clock, listing and deleting slots.

#include "ControllerFileProtocol.h"
#include "FakeZtp.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

using namespace recording_test;
namespace ztp = ControllerFileProtocol;

TEST(ZtpPacket, BuildsTheHeaderLittleEndian)
{
    struct Case
    {
        const char* name;
        QByteArray packet;
        QByteArray expected;
    };
    const QVector<Case> cases = {
        // magic, command, arg, seq, value, length, payload
        {"List", ztp::buildPacket(0x01, 0, 0, 0), hex("5a545031" "01" "00" "00000000" "00000000" "0000")},
        {"DeleteSlot 7", ztp::buildPacket(0x03, 7, 0, 0), hex("5a545031" "03" "07" "00000000" "00000000" "0000")},
        {"UploadBegin", ztp::buildPacket(0x10, 32, 0x526428C4, 2500),
            hex("5a545031" "10" "20" "c4286452" "c4090000" "0000")},
        {"UploadData", ztp::buildPacket(0x11, 1, 2, 2048, hex("aabbcc")),
            hex("5a545031" "11" "01" "02000000" "00080000" "0300" "aabbcc")},
        {"DownloadRead", ztp::buildPacket(0x21, 3, 0x01020304, 0xFFFFFFFF),
            hex("5a545031" "21" "03" "04030201" "ffffffff" "0000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.packet, c.expected);
    }
    EXPECT_EQ(ztp::buildPacket(0x11, 1, 0, 0, QByteArray(1024, 'x')).mid(14, 2), hex("0004"));
}

TEST(ZtpPacket, ParsesOnlyWholeDatagrams)
{
    const QByteArray good = hex("5a545031" "81" "00" "05000000" "09000000" "0200" "abcd");
    quint8 command = 0, arg = 9;
    quint32 seq = 0, value = 0;
    QByteArray payload;
    ASSERT_TRUE(ztp::parsePacket(good + hex("eeee"), &command, &arg, &seq, &value, &payload));
    EXPECT_EQ(command, 0x81);
    EXPECT_EQ(arg, 0);
    EXPECT_EQ(seq, 5u);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(payload, hex("abcd")); // extra bytes ignored
    EXPECT_FALSE(ztp::parsePacket(good.left(15), &command, &arg, &seq, &value, &payload));
    EXPECT_FALSE(ztp::parsePacket(good.left(17), &command, &arg, &seq, &value, &payload));
    EXPECT_FALSE(ztp::parsePacket(hex("5a545032") + good.mid(4), &command, &arg, &seq, &value, &payload));
    EXPECT_EQ(ztp::readLe32(hex("010203"), 0), 0u);
}

TEST(ZtpPacket, FatTimestamp)
{
    const quint32 t = ztp::fatTimestamp(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8)));
    EXPECT_EQ(t >> 16, 0x5264u);
    EXPECT_EQ(t & 0xFFFF, 0x28C4u);
    EXPECT_EQ(ztp::fatTimestamp(QDateTime(QDate(1979, 12, 31), QTime(23, 59))), 0u);
    EXPECT_EQ(ztp::fatTimestamp(QDateTime()), 0u);
}

TEST(ZtpPacket, SlotEntriesAndTexts)
{
    const QByteArray entryA = hex("05" "01" "0000" "e8030000" "6452" "c428");
    const QByteArray entryB = hex("02" "fe" "0000" "00000000" "0000" "0000");
    const QList<ControllerSlotEntry> entries = ztp::parseSlotEntries(entryA + entryB + hex("010203040506"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].slot, 2);
    EXPECT_FALSE(entries[0].occupied); // only bit 0 counts
    EXPECT_EQ(entries[1].slot, 5);
    EXPECT_TRUE(entries[1].occupied);
    EXPECT_EQ(entries[1].size, 1000u);
    EXPECT_EQ(entries[1].fatDate, 0x5264);
    EXPECT_EQ(entries[1].fatTime, 0x28C4);
    EXPECT_TRUE(ztp::parseSlotEntries(entryA.left(11)).isEmpty());

    struct Text
    {
        QString text;
        const char* expected;
    };
    const QVector<Text> texts = {
        {ztp::errorReplyText(2, 0), "无效的文件槽位 [2]"},
        {ztp::errorReplyText(4, 3), "控制器文件系统错误 [4] (FatFs 3)"},
        {ztp::errorReplyText(5, 7), "协议错误 [5] (detail 7)"},
        {ztp::errorReplyText(12, 0), "未知控制器错误 (12) [12]"},
        {ztp::statusText(7), "上传文件大小不匹配"},
        {ztp::timeoutText(QStringLiteral(" 10.0.0.5 ")), "等待控制器响应超时（目标 10.0.0.5）"},
        {ztp::timeoutText(QString()), "等待控制器响应超时"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.text, QString::fromUtf8(t.expected));
}

namespace {

class Exchange : public ::testing::Test
{
protected:
    fake_ztp::Clock clock;
    fake_ztp::Socket socket{clock};
    const QByteArray request = ztp::buildPacket(0x01, 0, 0, 0);
    QString error;
    quint32 value = 0;
    QByteArray payload;

    bool run(int total = 2500, int resend = 1000)
    {
        return ztp::exchange(socket, clock, QStringLiteral("127.0.0.1"), 6455, request, 0x81, &payload, &value,
            nullptr, &error, total, resend);
    }
    QVector<qint64> sendTimes() const
    {
        QVector<qint64> t;
        for (const fake_ztp::Sent& s : socket.sent)
            t.append(s.atMs - 1000);
        return t;
    }
};

} // namespace

TEST_F(Exchange, StrayAndBusyRepliesDoNotEndTheWait)
{
    socket.responder = [this](const fake_ztp::Sent&) {
        if (socket.sent.size() > 1)
            return;
        socket.reply(ztp::buildPacket(0x81, 0, 0, 1), 5, "127.0.0.1", 6456); // another port
        socket.reply(ztp::buildPacket(0x81, 0, 0, 2), 6, "127.0.0.2", 6455); // another host
        socket.reply(hex("5a545031" "81"), 7);                               // malformed
        socket.reply(ztp::buildPacket(0x83, 0, 0, 3), 8);                    // other command
        socket.reply(ztp::buildPacket(0xE0, 0, 0, 1), 9);                    // busy
        socket.reply(ztp::buildPacket(0x81, 0, 0, 4, hex("aa")), 10);
    };
    ASSERT_TRUE(run());
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(payload, hex("aa"));
    EXPECT_EQ(socket.sent.size(), 1);
    EXPECT_EQ(socket.sent[0].datagram, request);
    EXPECT_EQ(socket.sent[0].port, 6455);
}

TEST_F(Exchange, ErrorRepliesEndWithTheirText)
{
    socket.responder = [this](const fake_ztp::Sent&) { socket.reply(ztp::buildPacket(0xE0, 0, 9, 4), 3); };
    EXPECT_FALSE(run());
    EXPECT_EQ(error, QString::fromUtf8("控制器文件系统错误 [4] (FatFs 9)"));
}

TEST_F(Exchange, ResendsEachIntervalUntilTheTotal)
{
    EXPECT_FALSE(run(2500, 1000));
    EXPECT_EQ(sendTimes(), (QVector<qint64>{0, 1000, 2000}));
    EXPECT_EQ(error, QString::fromUtf8("等待控制器响应超时（目标 127.0.0.1）"));

    // An interval below 50 ms becomes 50 ms.
    socket.sent.clear();
    EXPECT_FALSE(run(200, 10));
    EXPECT_EQ(sendTimes().size(), 4);
    for (int i = 1; i < socket.sent.size(); ++i)
        EXPECT_EQ(socket.sent[i].atMs - socket.sent[i - 1].atMs, 50);

    // A reply to the third copy still counts.
    socket.sent.clear();
    socket.responder = [this](const fake_ztp::Sent&) {
        if (socket.sent.size() == 3)
            socket.reply(ztp::buildPacket(0x81, 0, 0, 0), 2);
    };
    EXPECT_TRUE(run(5000, 400));
    EXPECT_EQ(socket.sent.size(), 3);
}

TEST_F(Exchange, BadAddressAndShortWriteFailAtOnce)
{
    for (const char* ip : {"", "10.0.0", "controller"}) {
        SCOPED_TRACE(ip);
        EXPECT_FALSE(ztp::exchange(socket, clock, QString::fromLatin1(ip), 6455, request, 0x81, nullptr, nullptr,
            nullptr, &error, 2500, 1000));
        EXPECT_EQ(error, QString::fromUtf8("无效的控制器 IP 地址"));
    }
    EXPECT_TRUE(socket.sent.isEmpty());
    socket.shortWrite = 0;
    EXPECT_FALSE(run());
    EXPECT_EQ(error, QStringLiteral("fake write error"));
}

TEST_F(Exchange, ListAndDelete)
{
    socket.responder = [this](const fake_ztp::Sent& s) {
        quint8 command = 0, arg = 0;
        ASSERT_TRUE(ztp::parsePacket(s.datagram, &command, &arg, nullptr, nullptr, nullptr));
        if (command == 0x01)
            socket.reply(ztp::buildPacket(0x81, 0, 0, 0,
                hex("09" "01" "0000" "10000000" "0000" "0000" "01" "00" "0000" "00000000" "0000" "0000" "ffff")));
        else if (command == 0x03)
            socket.reply(ztp::buildPacket(0x83, 0, 0, arg == 3 ? 3 : 0));
    };
    const QList<ControllerSlotEntry> entries = ztp::listSlots(socket, clock, QStringLiteral("127.0.0.1"), 0, &error);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].slot, 1);
    EXPECT_EQ(entries[1].size, 16u);
    EXPECT_EQ(socket.sent[0].port, 6455); // port 0 means 6455

    EXPECT_TRUE(ztp::deleteSlot(socket, clock, QStringLiteral("127.0.0.1"), 6455, 5, &error));
    EXPECT_EQ(socket.sent.last().datagram, ztp::buildPacket(0x03, 5, 0, 0));
    EXPECT_FALSE(ztp::deleteSlot(socket, clock, QStringLiteral("127.0.0.1"), 6455, 3, &error));
    EXPECT_EQ(error, QString::fromUtf8("文件不存在"));
    const int sent = socket.sent.size();
    for (int slot : {0, 33}) {
        EXPECT_FALSE(ztp::deleteSlot(socket, clock, QStringLiteral("127.0.0.1"), 6455, slot, &error));
        EXPECT_EQ(error, QString::fromUtf8("无效的目标槽位"));
    }
    EXPECT_EQ(socket.sent.size(), sent);
}
