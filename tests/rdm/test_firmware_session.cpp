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

    QString selectedControllerIp() const override { return kTarget; }
    QString confirmedModelOfSelectedController() const override { return confirmed; }
    QStringList selectedControllerMacs() const override { return macs; }
    int upgradeState() const override { return state; }
    void setUpgradeState(int s, const QString& text) override
    {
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
    FakeWindow window;
    qint64 now = 1000;
    FirmwareTransferSession session{&window, [this] { return now; }};
    SessionRig()
    {
        session.setIdentityStorePath(dir.filePath("identity.ini"));
        window.confirmed = "VEX-4PT";
    }
    // Through the intro and the boot wait to the first block.
    void startTransfer(const ParsedFwxPackage& p)
    {
        ASSERT_TRUE(session.beginUpgradeSession(p, "本地固件"));
        session.onUpgradeJumpResult(kTarget, 0);
        session.onUpgradeStartTransfer(kTarget);
        session.startFirstBlock();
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
    rig.session.onUpgradeJumpResult("127.0.0.2", 0);
    EXPECT_FALSE(rig.session.isAwaitingBoot());
    rig.session.onUpgradeJumpResult(kTarget, 0);
    EXPECT_TRUE(rig.session.isAwaitingBoot());
    EXPECT_EQ(rig.session.introTimer()->interval(), 400);
    rig.session.onUpgradeStartTransfer("127.0.0.2");
    EXPECT_FALSE(rig.session.isTransferStarted());
    rig.session.onUpgradeStartTransfer(kTarget);
    EXPECT_TRUE(rig.session.isTransferStarted());
    // Before the first block nothing is in flight: an ack is ignored.
    rig.session.onUpgradeContinueTransfer(kTarget);
    EXPECT_EQ(rig.session.acknowledgements(), 0);
    rig.window.sent.clear();
    rig.session.startFirstBlock();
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
    rig.session.onAckTimeout();
    ASSERT_EQ(rig.window.sent.size(), 2);
    EXPECT_EQ(rig.window.sent.at(1), first);
    rig.session.onUpgradeContinueTransfer(kTarget);
    ASSERT_EQ(rig.window.sent.size(), 3);
    const QByteArray second = rig.window.sent.at(2);
    ASSERT_EQ(second.size(), 19 + 16);
    EXPECT_EQ(second.at(14), 50);
    EXPECT_EQ(rig.window.state, 5);
    // A success before the last block's ack is no success.
    rig.session.onUpgradeFinished(kTarget);
    EXPECT_EQ(rig.window.state, 5);
    rig.session.onUpgradeContinueTransfer(kTarget);
    ASSERT_EQ(rig.window.sent.size(), 4);
    const QByteArray finalize = rig.window.sent.at(3);
    ASSERT_EQ(finalize.size(), 52);
    EXPECT_EQ(quint8(finalize.at(9)), 0xBE);
    EXPECT_EQ(finalize.mid(20, 32), p.payloadMd5Hex);
    // A duplicate ack after the finalize is ignored; a stranger's 0xEB too.
    rig.session.onUpgradeContinueTransfer(kTarget);
    rig.session.onUpgradeFinished("127.0.0.2");
    EXPECT_EQ(rig.window.state, 5);
    rig.session.onUpgradeFinished(kTarget);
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
        rig.session.onUpgradeError("127.0.0.2", c.first);
        EXPECT_EQ(rig.window.state, 4);
        rig.session.onUpgradeError(kTarget, c.first);
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, QString::fromUtf8(c.second));
        EXPECT_TRUE(rig.window.statusError);
    }
    {
        // No answer to the intro: retries every 1500 ms, failure after 45 s.
        SessionRig rig;
        ASSERT_TRUE(rig.session.beginUpgradeSession(packageOf(512), "本地固件"));
        rig.now += 1500;
        rig.session.onIntroRetryTimeout();
        EXPECT_EQ(rig.window.sent.size(), 2);
        EXPECT_EQ(rig.session.introTimer()->interval(), 1500);
        rig.session.onUpgradeJumpResult(kTarget, 0);
        rig.now += 5000;
        rig.session.onIntroRetryTimeout();
        EXPECT_EQ(rig.session.introTimer()->interval(), 1200);
        rig.now += 40000;
        rig.session.onIntroRetryTimeout();
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, "等待控制器进入升级模式超时（45 秒）。请确认设备在线后重试。");
    }
    {
        // Block 1 unanswered three times ends the session.
        SessionRig rig;
        rig.startTransfer(packageOf(1024));
        rig.session.onAckTimeout();
        rig.session.onAckTimeout();
        EXPECT_EQ(rig.window.state, 4);
        rig.session.onAckTimeout();
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, "控制器未确认第 1 块数据，升级已中止。请确认设备在线后重试。");
        EXPECT_EQ(rig.window.sent.size(), 4) << "intro, block 1 and its two resends";
    }
    {
        // No finalize result within 30 s.
        SessionRig rig;
        rig.startTransfer(packageOf(512));
        rig.session.onUpgradeContinueTransfer(kTarget);
        ASSERT_TRUE(rig.session.isFinalizing());
        rig.now += 2000;
        rig.session.onFinalizeRetryTimeout();
        EXPECT_EQ(rig.window.state, 5);
        rig.now += 29000;
        rig.session.onFinalizeRetryTimeout();
        EXPECT_EQ(rig.window.state, 0);
        EXPECT_EQ(rig.window.status, "控制器未回传校验结果，升级已中止。请确认设备在线后重试。");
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
    rig.session.onUpgradeStartTransfer(kTarget);
    EXPECT_EQ(rig.window.state, 0);
    EXPECT_EQ(rig.window.status, "已记录控制器型号 VEX-4PT，请重新选择对应固件后再升级。");
    EXPECT_EQ(rig.window.sent.size(), 1) << "no data after the intro";
    QSettings store(rig.dir.filePath("identity.ini"), QSettings::IniFormat);
    EXPECT_EQ(store.value("identity/02005E000001/model").toString(), "VEX-4PT");
    EXPECT_EQ(store.value("identity/02005E000001/source").toString(), "user-confirmed");
}
