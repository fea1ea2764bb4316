// Screenshots of the controller settings window with three controllers in
// both languages and of the firmware upgrade window ready and in the middle
// of a transfer, on a real X server. The pictures land in
// <build>/tests/screenshots/rdm_*.png for a person to judge; the test rules
// out cut captions and button texts.
#include "ControllerSimulator.h"
#include "FirmwareTransferSession.h"
#include "RdmUpgrade.h"
#include "TopLevel.h"
#include "rdm.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

RDMDC threeControllers()
{
    RDMDC batch;
    const char* const names[] = {"Stage Left", "Stage Right", "Balcony Strip"};
    for (int i = 0; i < 3; ++i) {
        controller_sim::ControllerOptions o;
        o.address = QStringLiteral("127.0.0.%1").arg(i + 2);
        o.deviceName = QString::fromLatin1(names[i]);
        o.optionTables = i == 1;
        o.runMode = 1;
        RDMDC r = parseControllerSettingsReply(controller_sim::settingsReply(o));
        r.senderIp = o.address;
        batch.replies.append(r);
    }
    return batch;
}

QString shotPath(const QString& name)
{
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/rdm_%1.png").arg(name);
}

// Every visible caption and button of the widget shows its whole text.
void expectNoCutTexts(QWidget* root, const char* where)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()
            || Qt::mightBeRichText(label->text()))
            continue;
        const int need = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LE(need, label->contentsRect().width()) << where << ": caption cut: " << label->text().toStdString();
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        // The size hint holds the styled text with its padding.
        EXPECT_LE(button->sizeHint().width(), button->width()) << where << ": button text cut: " << button->text().toStdString();
    }
}

// Every event already posted (layout requests, queued calls) handled: what
// a user sees once the window is idle, whatever the machine's speed.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(RdmScreens, SettingsWindowWithThreeControllersInBothLanguages)
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    RDM window(nullptr);
    window.setMessageHook([](const QString&, const QString&) { return true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int language : {2, 1}) {
        SCOPED_TRACE(language);
        topLevel()->language = language;
        QMetaObject::invokeMethod(&window, "LanguageChange", Q_ARG(int, language));
        window.RefreshRDMData(QString(), threeControllers());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().size() == 3; }, 5000)) << window.rows().size();
        window.form()->listWidget_RDM->setCurrentRow(1);
        settle();
        const QImage shot = window.grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(language == 1 ? "settings_zh" : "settings_en")));
        expectNoCutTexts(&window, language == 1 ? "settings zh" : "settings en");
    }
    window.autoRefreshTimerObject()->stop();
}

TEST(RdmScreens, UpgradeWindowReadyAndMidTransfer)
{
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    topLevel()->language = 1;
    RdmUpgrade window;
    window.setFlashConfirmation([](const QString&) { return true; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.onControllerUpgradeDeviceFound("127.0.0.1", "127.0.0.1", "VEX-4PT", "");
    window.onControllerUpgradeDeviceFound("127.0.0.3", "127.0.0.3", "NIMBUS-1", "");
    settle();
    EXPECT_TRUE(window.grab().toImage().save(shotPath("upgrade_ready")));
    expectNoCutTexts(&window, "upgrade ready");

    // 128 blocks; the controller acknowledges the first 63.
    ParsedFwxPackage p;
    p.ok = true;
    p.payload = QByteArray(128 * 512, '\x5A');
    p.payloadMd5Hex = QCryptographicHash::hash(p.payload, QCryptographicHash::Md5).toHex();
    p.header.replace(0, 3, "FWX");
    p.header.replace(6, 7, "VEX-4PT");
    p.header.replace(39, 32, p.payloadMd5Hex);
    window.session()->storeConfirmedModel("VEX-4PT", "test");
    ASSERT_TRUE(window.session()->beginUpgradeSession(p, "本地固件"));
    window.session()->onUpgradeStartTransfer("127.0.0.1", 0xBA);
    QTRY_COMPARE_WITH_TIMEOUT(window.session()->blocksSentCount(), 1, 5000);
    for (int i = 0; i < 63; ++i)
        window.session()->onUpgradeContinueTransfer("127.0.0.1", 0xBA);
    ASSERT_EQ(window.session()->blocksSentCount(), 64);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return window.form()->label_Tip->text() == QStringLiteral("正在传输固件 64/128 块...")
                && window.findChild<QProgressBar*>()->value() == 50;
        },
        5000));
    EXPECT_EQ(window.form()->label_Tip->text(), "正在传输固件 64/128 块...");
    EXPECT_EQ(window.findChild<QProgressBar*>()->value(), 50);
    settle();
    EXPECT_TRUE(window.grab().toImage().save(shotPath("upgrade_transfer")));
    window.session()->endUpgradeSession(false, QStringLiteral("stopped"));
}
