// The firmware transfer session against a window stand-in that records what
// it is told and what would be sent, with a clock the test moves; replies
// are fed as the device manager would deliver them.
#include "AesCipher.h"
#include "FirmwareTransferSession.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kTarget = QStringLiteral("127.0.0.1");
// Reply families: application image, boot loader image.
constexpr int kApp = 0xBA;
constexpr int kBoot = 0xBB;

struct FakeWindow : FirmwareTransferSession::Host
{
    int state = 0;
    QString status;
    bool statusError = false;
    int progress = 0;
    QString confirmed;
    QStringList macs;
    bool flashAnswer = true;
    QString flashQuestion;
    QString modelAnswer;
    QList<QByteArray> sent;
    // When each datagram went out and when the state last changed.
    const ManualTimerClock* clock = nullptr;
    QList<qint64> sentAt;
    qint64 stateAt = -1;

    QString selectedControllerIp() const override { return kTarget; }
    QString confirmedModelOfSelectedController() const override { return confirmed; }
    QStringList selectedControllerMacs() const override { return macs; }
    int upgradeState() const override { return state; }
    void setUpgradeState(int s, const QString& text) override
    {
        stateAt = clock ? clock->nowMs() : -1;
        state = s;
        status = text;
    }
    void showStatus(const QString& text, bool error) override
    {
        status = text;
        statusError = error;
    }
    void resetProgressBar() override { progress = 0; }
    void setProgressValue(int v) override { progress = v; }
    void markSelectedControllerBootMode(bool) override {}
    void refreshModelLabels() override {}
    bool confirmControllerModel(QString& model) override
    {
        model = modelAnswer;
        return !model.isEmpty();
    }
    bool matchCatalogueToController(bool) override { return false; }
    bool confirmFlash(const QString& question) override
    {
        flashQuestion = question;
        return flashAnswer;
    }
    void sendDatagram(const QByteArray& d, const QString& ip) override
    {
        EXPECT_EQ(ip, kTarget);
        sent.append(d);
        sentAt.append(clock ? clock->nowMs() : -1);
    }
};

ParsedFwxPackage packageOf(int size, int type = 0, const QByteArray& name = "VEX-4PT")
{
    ParsedFwxPackage p;
    p.ok = true;
    for (int i = 0; i < size; ++i)
        p.payload.append(char(i * 7 + 3));
    p.payloadMd5Hex = QCryptographicHash::hash(p.payload, QCryptographicHash::Md5).toHex();
    p.header.replace(0, 3, "FWX");
    p.header[5] = char(type);
    p.header.replace(6, name.size(), name);
    p.header.replace(26, 4, QByteArray("\x01\x17\x02\x05", 4));
    p.header.replace(30, 2, "V4");
    p.header.replace(39, 32, p.payloadMd5Hex);
    p.typeName = type == 1 ? "Bootloader" : "App";
    return p;
}

struct SessionRig
{
    QTemporaryDir dir;
    ManualTimerClock clock{0};
    FakeWindow window;
    FirmwareTransferSession session{&window, &clock};
    SessionRig()
    {
        window.clock = &clock;
        session.setIdentityStorePath(dir.filePath("identity.ini"));
        window.confirmed = "VEX-4PT";
    }
    // Through the intro and the boot wait to the first block.
    void startTransfer(const ParsedFwxPackage& p)
    {
        ASSERT_TRUE(session.beginUpgradeSession(p, "本地固件"));
        session.onUpgradeJumpResult(kTarget, 0, kApp);
        session.onUpgradeStartTransfer(kTarget, kApp);
        clock.advance(1500); // the first block goes 1.5 s after the go
    }
};

} // namespace

TEST(FirmwareSession, PacketsOfTheWholeFlow)
{
    SessionRig rig;
    const ParsedFwxPackage p = packageOf(528);
    ASSERT_TRUE(rig.session.beginUpgradeSession(p, "本地固件"));
    EXPECT_TRUE(rig.window.flashQuestion.contains(kTarget));
    EXPECT_TRUE(rig.window.flashQuestion.contains(QString::fromLatin1(p.payloadMd5Hex)));
    EXPECT_TRUE(rig.window.flashQuestion.contains("1.2.3"));
    EXPECT_EQ(rig.window.state, 4);
    ASSERT_EQ(rig.window.sent.size(), 1);
    const QByteArray intro = rig.window.sent.at(0);
    ASSERT_EQ(intro.size(), 47);
    EXPECT_EQ(intro.left(8), QByteArray("Art-Net\0", 8));
    EXPECT_EQ(quint8(intro.at(8)), 0xBA);
    EXPECT_EQ(quint8(intro.at(9)), 0xB0);
    EXPECT_EQ(intro.mid(10, 4).toHex(), "7f000001");
    EXPECT_EQ(intro.mid(14, 2), p.header.mid(28, 2));
    EXPECT_EQ(intro.mid(16, 2), p.header.mid(26, 2));
    EXPECT_EQ(intro.mid(18, 20), p.header.mid(6, 20));
    EXPECT_EQ(intro.mid(38, 8), p.header.mid(30, 8));

    // Replies from anyone but the target change nothing.
    rig.session.onUpgradeJumpResult("127.0.0.2", 0, kApp);
    EXPECT_FALSE(rig.session.isAwaitingBoot());
    rig.session.onUpgradeJumpResult(kTarget, 0, kApp);
    EXPECT_TRUE(rig.session.isAwaitingBoot());
    EXPECT_EQ(rig.session.introTimer()->interval(), 400);
    rig.session.onUpgradeStartTransfer("127.0.0.2", kApp);
    EXPECT_FALSE(rig.session.isTransferStarted());
    rig.session.onUpgradeStartTransfer(kTarget, kApp);
    EXPECT_TRUE(rig.session.isTransferStarted());
    // Before the first block nothing is in flight: an ack is ignored.
    rig.session.onUpgradeContinueTransfer(kTarget, kApp);
    EXPECT_EQ(rig.session.acknowledgements(), 0);
    rig.window.sent.clear();
    rig.clock.advance(1499);
    EXPECT_TRUE(rig.window.sent.isEmpty()) << "the first block waits 1.5 s";
    rig.clock.advance(1);
    ASSERT_EQ(rig.window.sent.size(), 1);
    EXPECT_EQ(rig.session.totalBlockCount(), 2);
    const QByteArray first = rig.window.sent.at(0);
    ASSERT_EQ(first.size(), 19 + 512);
    EXPECT_EQ(quint8(first.at(9)), 0xB1);
    EXPECT_EQ(first.at(14), 0);
    EXPECT_EQ(first.mid(15, 2).toHex(), "0200");
    EXPECT_EQ(first.mid(17, 2).toHex(), "0002");
    uint8_t cipher[16];
    AesCipher::encrypt256(kFirmwarePacketKey, 32, reinterpret_cast<const uint8_t*>(p.payload.constData()), cipher);
    EXPECT_EQ(first.mid(19, 16), QByteArray(reinterpret_cast<const char*>(cipher), 16));
    EXPECT_EQ(first.mid(35), p.payload.mid(16, 496));
    EXPECT_EQ(rig.session.ackTimerObject()->interval(), 8000);

    // A lost ack: the same bytes again.
    rig.clock.advance(8000);
    ASSERT_EQ(rig.window.sent.size(), 2);
    EXPECT_EQ(rig.window.sent.at(1), first);
    rig.session.onUpgradeContinueTransfer(kTarget, kApp);
    ASSERT_EQ(rig.window.sent.size(), 3);
    const QByteArray second = rig.window.sent.at(2);
    ASSERT_EQ(second.size(), 19 + 16);
    EXPECT_EQ(second.at(14), 50);
    EXPECT_EQ(rig.window.state, 5);
    // A success before the last block's ack is no success.
    rig.session.onUpgradeFinished(kTarget, kApp);
    EXPECT_EQ(rig.window.state, 5);
    rig.session.onUpgradeContinueTransfer(kTarget, kApp);
    ASSERT_EQ(rig.window.sent.size(), 4);
    const QByteArray finalize = rig.window.sent.at(3);
    ASSERT_EQ(finalize.size(), 52);
    EXPECT_EQ(quint8(finalize.at(9)), 0xBE);
    EXPECT_EQ(finalize.mid(20, 32), p.payloadMd5Hex);
    // A duplicate ack after the finalize is ignored; a stranger's 0xEB too.
    rig.session.onUpgradeContinueTransfer(kTarget, kApp);
    rig.session.onUpgradeFinished("127.0.0.2", kApp);
    EXPECT_EQ(rig.window.state, 5);
    rig.session.onUpgradeFinished(kTarget, kApp);
    EXPECT_EQ(rig.window.state, 0);
    EXPECT_EQ(rig.window.status, "控制器升级完成。");
    EXPECT_FALSE(rig.window.statusError);
    EXPECT_EQ(rig.window.progress, 100);
}

TEST(FirmwareSession, PayloadSizesAndRefusals)
{
    struct Case
    {
        int size;
        bool accepted;
        int blocks;
    };
    for (const Case& c : {Case{16, true, 1}, Case{512, true, 1}, Case{528, true, 2}, Case{1, false, 0},
                          Case{513, false, 0}, Case{65536 * 512, false, 0}}) {
        SessionRig rig;
        EXPECT_EQ(rig.session.beginUpgradeSession(packageOf(c.size), "本地固件"), c.accepted) << c.size;
        if (c.accepted) {
            EXPECT_EQ(rig.session.totalBlockCount(), c.blocks);
        } else {
            EXPECT_TRUE(rig.window.sent.isEmpty());
            EXPECT_TRUE(rig.window.statusError);
            EXPECT_TRUE(rig.window.flashQuestion.isEmpty()) << "refused before the question";
        }
    }
    // Declining the confirmation sends nothing.
    SessionRig declined;
    declined.window.flashAnswer = false;
    EXPECT_FALSE(declined.session.beginUpgradeSession(packageOf(512), "服务器固件"));
    EXPECT_TRUE(declined.window.sent.isEmpty());
    EXPECT_EQ(declined.window.state, 0);
    // A package for another model is refused before the intro.
    SessionRig other;
    other.window.confirmed = "VEX-8PT";
    EXPECT_FALSE(other.session.beginUpgradeSession(packageOf(512), "本地固件"));
    EXPECT_EQ(other.window.status, "固件包型号 VEX-4PT 与控制器型号 VEX-8PT 不一致，已阻止写入。");
}

TEST(FirmwareSession, StatusCodesAndTimeLimits)
{
    const std::pair<int, const char*> codes[] = {{1, "产品型号不匹配。"},       {2, "硬件版本不匹配。"},
                                                 {3, "产品型号和硬件版本都不匹配。"}, {4, "设备拒绝升级请求。"},
                                                 {5, "固件文件无效。"},         {9, "控制器返回错误码 9。"}};
    for (const auto& c : codes) {
        SessionRig rig;
        rig.startTransfer(packageOf(1024));
        rig.session.onUpgradeError("127.0.0.2", c.first, kApp);
        EXPECT_EQ(rig.window.state, 4);
        rig.session.onUpgradeError(kTarget, c.first, kApp);
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, QString::fromUtf8(c.second));
        EXPECT_TRUE(rig.window.statusError);
    }
}

TEST(FirmwareSession, BootloaderWithoutKnownModelIsBlocked)
{
    SessionRig rig;
    rig.window.confirmed.clear();
    rig.window.modelAnswer = "VEX-4PT";
    rig.window.macs = QStringList{"02:00:5E:00:00:01"};
    ASSERT_TRUE(rig.session.beginUpgradeSession(packageOf(512, 1, "none"), "本地固件"));
    EXPECT_EQ(quint8(rig.window.sent.at(0).at(8)), 0xBB);
    rig.session.onUpgradeStartTransfer(kTarget, kBoot);
    EXPECT_EQ(rig.window.state, 0);
    EXPECT_EQ(rig.window.status, "已记录控制器型号 VEX-4PT，请重新选择对应固件后再升级。");
    EXPECT_EQ(rig.window.sent.size(), 1) << "no data after the intro";
    QSettings store(rig.dir.filePath("identity.ini"), QSettings::IniFormat);
    EXPECT_EQ(store.value("identity/02005E000001/model").toString(), "VEX-4PT");
    EXPECT_EQ(store.value("identity/02005E000001/source").toString(), "user-confirmed");
}

TEST(FirmwareSession, RepliesOfTheOtherFamilyChangeNothing)
{
    // The target answers, but for the other image kind: none of it may
    // move the session (a boot loader package is written as family 0xBB).
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        SessionRig rig;
        const int own = type == 1 ? kBoot : kApp;
        const int other = type == 1 ? kApp : kBoot;
        ASSERT_TRUE(rig.session.beginUpgradeSession(packageOf(1024, type), "本地固件"));
        EXPECT_EQ(rig.session.family(), own);
        rig.session.onUpgradeJumpResult(kTarget, 0, other);
        EXPECT_FALSE(rig.session.isAwaitingBoot());
        rig.session.onUpgradeJumpResult(kTarget, 3, other);
        rig.session.onUpgradeError(kTarget, 5, other);
        EXPECT_EQ(rig.window.state, 4);
        rig.session.onUpgradeStartTransfer(kTarget, other);
        EXPECT_FALSE(rig.session.isTransferStarted());
        rig.session.onUpgradeStartTransfer(kTarget, own);
        ASSERT_TRUE(rig.session.isTransferStarted());
        rig.clock.advance(1500);
        rig.session.onUpgradeContinueTransfer(kTarget, other);
        EXPECT_EQ(rig.session.acknowledgements(), 0);
        rig.session.onUpgradeContinueTransfer(kTarget, own);
        rig.session.onUpgradeContinueTransfer(kTarget, own);
        ASSERT_TRUE(rig.session.isFinalizing());
        rig.session.onUpgradeFinished(kTarget, other);
        EXPECT_EQ(rig.window.state, 5);
        rig.session.onUpgradeFinished(kTarget, own);
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, "控制器升级完成。");
    }
}

namespace {

// The times (from the first packet of the kind) at which packets of one
// sub-command went out.
QList<qint64> sendTimes(const FakeWindow& w, int subCommand)
{
    QList<qint64> times;
    for (int i = 0; i < w.sent.size(); ++i) {
        if (quint8(w.sent.at(i).at(9)) == subCommand)
            times << w.sentAt.at(i);
    }
    for (int i = times.size() - 1; i >= 0; --i)
        times[i] -= times.first();
    return times;
}

QList<qint64> steps(qint64 from, qint64 to, qint64 step)
{
    QList<qint64> out;
    for (qint64 t = from; t <= to; t += step)
        out << t;
    return out;
}

} // namespace

TEST(FirmwareSession, TimersOnTheMovedClock)
{
    {
        // No answer to the intro: every 1.5 s; the failure at the first
        // retry past 45 s since the begin.
        SessionRig rig;
        ASSERT_TRUE(rig.session.beginUpgradeSession(packageOf(512), "本地固件"));
        rig.clock.advance(60000);
        EXPECT_EQ(sendTimes(rig.window, 0xB0), steps(0, 45000, 1500));
        EXPECT_EQ(rig.window.stateAt, 46500);
        EXPECT_EQ(rig.window.status, "等待控制器进入升级模式超时（45 秒）。请确认设备在线后重试。");
        EXPECT_FALSE(rig.session.introTimer()->isActive());
    }
    {
        // Accepted at once: every 400 ms for the first 5 s, then every
        // 1.2 s, still within 45 s from the begin.
        SessionRig rig;
        ASSERT_TRUE(rig.session.beginUpgradeSession(packageOf(512), "本地固件"));
        rig.session.onUpgradeJumpResult(kTarget, 0, kApp);
        rig.clock.advance(60000);
        EXPECT_EQ(sendTimes(rig.window, 0xB0), QList<qint64>{0} + steps(400, 5200, 400) + steps(6400, 44800, 1200));
        EXPECT_EQ(rig.window.stateAt, 46000);
    }
    {
        // Block 1 unanswered: resent after 8 s and 3 s, failure 3 s later.
        SessionRig rig;
        rig.startTransfer(packageOf(1024));
        rig.clock.advance(20000);
        EXPECT_EQ(sendTimes(rig.window, 0xB1), (QList<qint64>{0, 8000, 11000}));
        EXPECT_EQ(rig.window.stateAt - rig.window.sentAt.at(1), 14000);
        EXPECT_EQ(rig.window.status, "控制器未确认第 1 块数据，升级已中止。请确认设备在线后重试。");
    }
    {
        // Block 2 waits 3 s for its ack.
        SessionRig rig;
        rig.startTransfer(packageOf(1024));
        rig.clock.advance(100);
        rig.session.onUpgradeContinueTransfer(kTarget, kApp);
        rig.clock.advance(20000);
        EXPECT_EQ(sendTimes(rig.window, 0xB1), (QList<qint64>{0, 100, 3100, 6100}));
        EXPECT_EQ(rig.window.status, "控制器未确认第 2 块数据，升级已中止。请确认设备在线后重试。");
    }
    {
        // No finalize result: the digest every 2 s, failure past 30 s.
        SessionRig rig;
        rig.startTransfer(packageOf(512));
        rig.session.onUpgradeContinueTransfer(kTarget, kApp);
        ASSERT_TRUE(rig.session.isFinalizing());
        const qint64 finalizeAt = rig.clock.nowMs();
        rig.clock.advance(40000);
        EXPECT_EQ(sendTimes(rig.window, 0xBE), steps(0, 30000, 2000));
        EXPECT_EQ(rig.window.stateAt - finalizeAt, 32000);
        EXPECT_EQ(rig.window.status, "控制器未回传校验结果，升级已中止。请确认设备在线后重试。");
        EXPECT_FALSE(rig.session.finalizeTimerObject()->isActive());
    }
}
