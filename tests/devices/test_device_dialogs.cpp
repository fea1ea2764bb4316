// The sACN device dialog, the DMX viewer and the network configuration
// dialog, offscreen, with injected answers instead of modal boxes.

#include "AtomicFileWriter.h"
#include "BindSettings.h"
#include "DmxViewInformation.h"
#include "NetworkConfigDialog.h"
#include "SacnAddDialog.h"

#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

using namespace device_test;

// ---------------------------------------------------------------------------
// sACN device dialog

namespace {

struct SacnDialogRig
{
    explicit SacnDialogRig(const QString& bind = QString())
        : dialog(nullptr, {QStringLiteral("192.168.1.10"), QStringLiteral("10.0.0.5")}, bind)
    {
        dialog.setWarningSink([this](QWidget*, const QString& title, const QString& text) {
            warnings << title + QLatin1Char('|') + text;
        });
    }
    SacnAddDialog dialog;
    QStringList warnings;
};

} // namespace

TEST(SacnAddDialog, RangeLimitsAndTheOutputsUniverses)
{
    struct Case
    {
        int start, count;
        bool accepted;
        bool outputRange; // refused because the output never sends it
    };
    const Case cases[] = {
        {1, 1, true, false},
        {1020, 5, true, false},
        {1024, 1, true, false},
        {1024, 2, false, true},
        {1025, 1, false, true},
        {63999, 1, false, true},
        {63999, 2, false, false},
        {63489, 512, false, false},
        {63488, 512, false, true},
    };
    for (const Case& c : cases) {
        SacnDialogRig rig;
        rig.dialog.startUniverseBox()->setValue(c.start);
        rig.dialog.countBox()->setValue(c.count);
        rig.dialog.onAccept();
        EXPECT_EQ(rig.dialog.result() == QDialog::Accepted, c.accepted) << c.start << "+" << c.count;
        if (c.accepted) {
            EXPECT_EQ(rig.dialog.devices().size(), c.count);
            continue;
        }
        ASSERT_EQ(rig.warnings.size(), 1) << c.start << "+" << c.count;
        EXPECT_TRUE(rig.dialog.devices().isEmpty());
        const QString expected = c.outputRange ? SacnAddDialog::outputRangeText() : SacnAddDialog::limitText();
        EXPECT_TRUE(rig.warnings[0].endsWith(expected)) << rig.warnings[0].toStdString();
    }
}

TEST(SacnAddDialog, OutputRangeRefusalExplainsInBothLanguages)
{
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        SacnDialogRig rig;
        rig.dialog.startUniverseBox()->setValue(2000);
        rig.dialog.onAccept();
        ASSERT_EQ(rig.warnings.size(), 1);
        if (language == 1) {
            EXPECT_TRUE(rig.warnings[0].contains(QStringLiteral("1 到 1024"))) << rig.warnings[0].toStdString();
            EXPECT_TRUE(rig.warnings[0].startsWith(QStringLiteral("参数错误")));
            EXPECT_EQ(rig.dialog.windowTitle(), QStringLiteral("添加 sACN 设备"));
        } else {
            EXPECT_TRUE(rig.warnings[0].contains(QStringLiteral("universes 1 to 1024 only")));
            EXPECT_EQ(rig.dialog.windowTitle(), QStringLiteral("Add sACN Device"));
        }
    }
}

TEST(SacnAddDialog, AcceptsARangeAsDisabledUnnamedRecords)
{
    SacnDialogRig rig(QStringLiteral("10.0.0.5"));
    EXPECT_EQ(rig.dialog.localAddressBox()->currentText(), QStringLiteral("10.0.0.5"));
    rig.dialog.startUniverseBox()->setValue(5);
    rig.dialog.countBox()->setValue(3);
    EXPECT_EQ(rig.dialog.rangeLabel()->text(), QStringLiteral("5-7"));
    rig.dialog.priorityBox()->setValue(150);
    rig.dialog.onAccept();
    ASSERT_EQ(rig.dialog.result(), QDialog::Accepted);
    const QList<SacnDevice> d = rig.dialog.devices();
    ASSERT_EQ(d.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d[i].universe, 5 + i);
        EXPECT_TRUE(d[i].name.isEmpty());
        EXPECT_FALSE(d[i].enabled);
        EXPECT_EQ(d[i].localIp, QStringLiteral("10.0.0.5"));
        EXPECT_EQ(d[i].priority, 150);
        EXPECT_EQ(d[i].mode, 0);
    }
}

TEST(SacnAddDialog, UnicastNeedsAnIpv4AndMulticastClearsTheField)
{
    SacnDialogRig rig(QStringLiteral("172.16.0.1"));
    EXPECT_EQ(rig.dialog.localAddressBox()->currentIndex(), 0) << "an unknown bind address leaves the first";
    EXPECT_FALSE(rig.dialog.destinationField()->isEnabled());
    rig.dialog.countBox()->setValue(1);
    EXPECT_EQ(rig.dialog.rangeLabel()->text(), QStringLiteral("1"));
    rig.dialog.modeBox()->setCurrentIndex(1);
    EXPECT_TRUE(rig.dialog.destinationField()->isEnabled());
    for (const char* bad : {"", "::1", "10.0.0", "host.example"}) {
        rig.warnings.clear();
        rig.dialog.destinationField()->setText(QString::fromLatin1(bad));
        rig.dialog.onAccept();
        ASSERT_EQ(rig.warnings.size(), 1) << bad;
        EXPECT_TRUE(rig.warnings[0].endsWith(SacnAddDialog::unicastText())) << bad;
    }
    rig.dialog.modeBox()->setCurrentIndex(0);
    EXPECT_TRUE(rig.dialog.destinationField()->text().isEmpty());
    rig.dialog.modeBox()->setCurrentIndex(1);
    rig.dialog.destinationField()->setText(QStringLiteral(" 10.0.0.9 "));
    rig.dialog.onAccept();
    ASSERT_EQ(rig.dialog.devices().size(), 1);
    EXPECT_EQ(rig.dialog.devices()[0].destination, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(rig.dialog.devices()[0].mode, 1);
}

// ---------------------------------------------------------------------------
// DMX viewer

TEST(DmxViewer, AcceptsOneFramePerHundredMillisecondsOfItsUniverse)
{
    qint64 now = 1000;
    DmxViewInformation viewer(nullptr, [&] { return now; });
    viewer.enqueueFrame(QByteArray("\x01\x02", 2), 2);
    EXPECT_TRUE(viewer.heldFrame().isEmpty()) << "other universes never change the table";
    viewer.enqueueFrame(QByteArray("\x01\x02", 2), 1);
    now += 50;
    viewer.enqueueFrame(QByteArray("\x03", 1), 1);
    EXPECT_EQ(viewer.heldFrame(), QByteArray("\x01\x02", 2)) << "50 ms later: dropped";
    now += 50;
    viewer.enqueueFrame(QByteArray("\x0A", 1), 1);
    EXPECT_EQ(viewer.heldFrame(), QByteArray("\x0A", 1)) << "100 ms later: stored";
    viewer.handleTimeout();
    EXPECT_EQ(viewer.cellText(0, 0), QStringLiteral("0A"));
    EXPECT_EQ(viewer.cellText(0, 1), QStringLiteral("0"));
}

TEST(DmxViewer, A510ByteFrameLeavesTheLastTwoCells)
{
    qint64 now = 0;
    DmxViewInformation viewer(nullptr, [&] { return now; });
    QByteArray data(510, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i & 0xFF);
    viewer.enqueueFrame(data, 1);
    viewer.handleTimeout();
    EXPECT_EQ(viewer.cellText(30, 15), QStringLiteral("EF"));
    EXPECT_EQ(viewer.cellText(31, 13), QStringLiteral("FD"));
    EXPECT_EQ(viewer.cellText(31, 14), QStringLiteral("0"));
    EXPECT_EQ(viewer.cellText(31, 15), QStringLiteral("0"));

    viewer.universeBox()->setValue(3);
    EXPECT_EQ(viewer.cellText(0, 1), QStringLiteral("0")) << "a new universe clears the table";
    viewer.handleTimeout();
    EXPECT_EQ(viewer.cellText(0, 1), QStringLiteral("0"));
}

TEST(DmxViewer, RatesStartStopAndReopening)
{
    for (int language : {1, 2}) {
        LanguageScope scope(language);
        DmxViewInformation viewer(nullptr, {});
        EXPECT_FALSE(viewer.rate1HzButton()->isEnabled());
        viewer.on_pushButton_RefreshRate50Hz_clicked();
        EXPECT_EQ(viewer.refreshIntervalMs(), 20);
        EXPECT_FALSE(viewer.rate50HzButton()->isEnabled());
        EXPECT_TRUE(viewer.rate1HzButton()->isEnabled());
        EXPECT_TRUE(viewer.rate10HzButton()->isEnabled());

        EXPECT_TRUE(viewer.refreshStopped());
        viewer.openFromMenu();
        EXPECT_FALSE(viewer.refreshStopped());
        EXPECT_TRUE(viewer.refreshTimer()->isActive());
        EXPECT_EQ(viewer.refreshTimer()->interval(), 20);
        EXPECT_EQ(viewer.startStopButton()->text(),
            language == 1 ? QStringLiteral("停止刷新") : QStringLiteral("Stop Refresh"));
        viewer.on_pushButton_clicked();
        EXPECT_EQ(viewer.startStopButton()->text(),
            language == 1 ? QStringLiteral("开始刷新") : QStringLiteral("Start Refresh"));
        viewer.close();
        EXPECT_FALSE(viewer.refreshTimer()->isActive());
        viewer.openFromMenu();
        EXPECT_TRUE(viewer.refreshTimer()->isActive()) << "reopening starts refreshing again";
        EXPECT_EQ(viewer.windowTitle(), language == 1 ? QStringLiteral("DMX查看器") : QStringLiteral("DMX Viewer"));
        viewer.close();
    }
}

// ---------------------------------------------------------------------------
// Network configuration dialog

namespace {

QList<NetworkInterfaceDescription> machine()
{
    NetworkInterfaceDescription lo;
    lo.name = QStringLiteral("lo");
    lo.loopback = true;
    lo.addresses = {{QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(), 8}};
    NetworkInterfaceDescription eth;
    eth.humanName = QStringLiteral("Ethernet");
    eth.name = QStringLiteral("eth0");
    eth.addresses = {{QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("192.168.1.255")), 24},
        {QHostAddress(QStringLiteral("fe80::1")), QHostAddress(), 64}};
    NetworkInterfaceDescription wifi;
    wifi.name = QStringLiteral("wlan0");
    wifi.addresses = {{QHostAddress(QStringLiteral("10.0.0.5")), QHostAddress(), 8}};
    NetworkInterfaceDescription down;
    down.name = QStringLiteral("eth1");
    down.up = false;
    down.addresses = {{QHostAddress(QStringLiteral("172.16.0.2")), QHostAddress(), 16}};
    return {lo, eth, wifi, down};
}

void clearNetworkSettings()
{
    lumensdk::waitForLaterCommits(); // the last saves have landed
    QSettings s;
    s.remove(QStringLiteral("Network"));
    s.sync();
    reloadBindSettings(); // the kept values follow the file changed here
}

} // namespace

TEST(NetworkConfig, LabelsOfUsableIpv4Addresses)
{
    const QList<NetworkInterfaceEntry> e = networkInterfaceEntries(machine());
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].label, QStringLiteral("Ethernet — 192.168.1.20 /24  broadcast 192.168.1.255"));
    EXPECT_EQ(e[1].label, QStringLiteral("wlan0 — 10.0.0.5 /8  broadcast -"));
}

TEST(NetworkConfig, OkStoresTheChoiceAndAsksForRebinding)
{
    clearNetworkSettings();
    saveUdpBindIpv4List({QStringLiteral("10.0.0.5"), QStringLiteral("172.16.9.9")});
    saveAiBindIpv4(QStringLiteral("10.0.0.5"));
    NetworkConfigDialog dialog([] { return machine(); }, nullptr);
    QSignalSpy rebind(&dialog, &NetworkConfigDialog::bindSettingsChanged);
    QListWidget* list = dialog.interfaceList();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.aiCombo()->currentData().toString(), QStringLiteral("10.0.0.5"));

    list->item(0)->setCheckState(Qt::Checked);
    dialog.aiCombo()->setCurrentIndex(0);
    dialog.onAcceptClicked();
    EXPECT_EQ(rebind.count(), 1);
    EXPECT_EQ(loadUdpBindIpv4List(), (QStringList{"192.168.1.20", "10.0.0.5"})) << "a vanished address is dropped";
    EXPECT_TRUE(loadAiBindIpv4().isEmpty());
    lumensdk::waitForLaterCommits(); // the file is written on the writers' thread
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Network/bindIpv4Ai")));
}

TEST(NetworkConfig, CancelKeepsTicksUntilRefresh)
{
    clearNetworkSettings();
    NetworkConfigDialog dialog([] { return machine(); }, nullptr);
    dialog.interfaceList()->item(0)->setCheckState(Qt::Checked);
    dialog.reject();
    EXPECT_TRUE(loadUdpBindIpv4List().isEmpty());
    EXPECT_EQ(dialog.interfaceList()->item(0)->checkState(), Qt::Checked);
    dialog.refreshButton()->click();
    EXPECT_EQ(dialog.interfaceList()->item(0)->checkState(), Qt::Unchecked);
}

TEST(NetworkConfig, NoAddressItemAndLanguageChange)
{
    clearNetworkSettings();
    LanguageScope scope(1);
    NetworkConfigDialog dialog([] { return QList<NetworkInterfaceDescription>(); }, nullptr);
    ASSERT_EQ(dialog.interfaceList()->count(), 1);
    EXPECT_EQ(dialog.interfaceList()->item(0)->text(), QStringLiteral("未检测到可用 IPv4 网卡"));
    EXPECT_FALSE(dialog.interfaceList()->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(dialog.aiCombo()->count(), 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("网络配置"));

    scope.get()->language = 2;
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&dialog, &change);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Network Config"));
    EXPECT_EQ(dialog.interfaceList()->item(0)->text(), QStringLiteral("No usable IPv4 NIC detected"));
    EXPECT_EQ(dialog.aiCombo()->itemText(0), QStringLiteral("System Default (any NIC)"));
    EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Ok)->text(), QStringLiteral("OK"));

    dialog.onAcceptClicked();
    EXPECT_TRUE(loadUdpBindIpv4List().isEmpty());
}
