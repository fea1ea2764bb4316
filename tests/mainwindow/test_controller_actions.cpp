// The controller windows reached through the main window's actions, against
// LED controllers on loopback: the simulator program for the self-tests and
// their failure reports, an in-process simulator where the test reads what
// the controllers received. Runs in a network namespace of its own (see
// CMakeLists.txt), so ports 6454 and 6455 are ours; simulator mode.
#include "BindSettings.h"
#include "ControllerDiscovery.h"
#include "ControllerFileManagerDialog.h"
#include "ControllerRecordDialog.h"
#include "ControllerSimulator.h"
#include "ControllerWindowsSupport.h"
#include "MainWindowTestSupport.h"
#include "RdmSdModePage.h"
#include "DataRoot.h"
#include "RdmUpgrade.h"
#include "rdm.h"
#include "RgbSdUploadDialog.h"
#include "SelfTestProcessSupport.h"
#include "UdpRecordingBatchDialog.h"

#include <QAction>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace mainwindow_test;
namespace cd = controller_discovery;

namespace {

// The simulator program, started with options and stopped at the end.
class SimulatorProgram : public selftest_process::SimulatorProgram
{
public:
    explicit SimulatorProgram(const QStringList& arguments)
        : selftest_process::SimulatorProgram(QStringLiteral(SIMULATOR_PATH), arguments)
    {
    }
};

// Port 6454 on loopback is free: we are in a namespace of our own.
bool artNetPortFree()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::LocalHost), 6454);
}

// A veth pair in our namespace, 10.77.0.1 and 10.77.0.2; false when none
// can be made here.
bool ensureVethPair()
{
    // Only inside the namespace in_netns.sh made: never on the host.
    if (qgetenv("REVUDAZEDE_TEST_NETNS") != "1")
        return false;
    auto ip = [](const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; };
    if (QProcess::execute(QStringLiteral("ip"), {"link", "show", "rdzv0"}) == 0)
        return true;
    return ip({"link", "add", "rdzv0", "type", "veth", "peer", "name", "rdzv1"})
        && ip({"addr", "add", "10.77.0.1/24", "dev", "rdzv0"}) && ip({"addr", "add", "10.77.0.2/24", "dev", "rdzv1"})
        && ip({"link", "set", "rdzv0", "up"}) && ip({"link", "set", "rdzv1", "up"});
}

class ControllerActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!artNetPortFree())
            GTEST_SKIP() << "port 6454 on loopback is taken (no network namespace here)";
        ensureTopLevel();
        topLevel()->language = 2;
        MainWindow::Options options = quietOptions();
        options.recoveryFolder = m_dir.path();
        m_window = std::make_unique<MainWindow>(options);
        silence(*m_window);
    }
    void trigger(const char* name)
    {
        QAction* action = m_window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace

TEST_F(ControllerActions, FileManagerSelfTestAndItsFailureReports)
{
    trigger("action_ControllerFileManager");
    ControllerFileManagerDialog* dialog = m_window->controllerFileManagerDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    trigger("action_ControllerFileManager");
    EXPECT_EQ(m_window->controllerFileManagerDialog(), dialog); // created once

    struct Case
    {
        QStringList arguments;
        const char* report; // the start of the report
        bool ok;
    };
    const Case cases[] = {
        {{}, "ip=127.0.0.1 bytes=1500", true},
        {{QStringLiteral("--keep-file-page")},
            "upload failed: Copy finished, but the controller may still be on the FILE page.", false},
        {{QStringLiteral("--slot1-delta"), QStringLiteral("-1")}, "list after upload missing slot 1 size=1499", false},
        {{QStringLiteral("--silent")}, "search failed", false},
    };
    for (const Case& c : cases) {
        SimulatorProgram simulator(c.arguments);
        ASSERT_TRUE(simulator.ready()) << c.arguments.join(' ').toStdString();
        QString report;
        const bool ok = dialog->runAutomationSelfTest(m_dir.path() + QStringLiteral("/controller-files"), &report);
        EXPECT_EQ(ok, c.ok) << report.toStdString();
        EXPECT_TRUE(report.startsWith(QString::fromLatin1(c.report))) << report.toStdString();
        if (c.ok) {
            EXPECT_EQ(dialog->controllerCount(), 1);
        }
    }
}

TEST_F(ControllerActions, RecordingDialogSelfTest)
{
    SimulatorProgram simulator({});
    ASSERT_TRUE(simulator.ready());
    trigger("action_ControllerRecord");
    ControllerRecordDialog* dialog = m_window->controllerRecordDialog();
    ASSERT_NE(dialog, nullptr);
    QString report;
    EXPECT_TRUE(dialog->runAutomationSelfTest(&report)) << report.toStdString();
    EXPECT_EQ(report, QStringLiteral("devices=1 ascii=1 ip=127.0.0.1"));
}

TEST_F(ControllerActions, RgbUploadSelfTestWithTheTestsWorker)
{
    SimulatorProgram simulator({});
    ASSERT_TRUE(simulator.ready());
    trigger("action_RgbUploadToSd");
    RgbSdUploadDialog* dialog = m_window->rgbUploadDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setWorkerFactory([](const RgbSdUploadConfig& s) -> QObject* { return new ScriptedRgbWorker(s); });
    QString report;
    EXPECT_TRUE(dialog->runAutomationSelfTest(m_dir.path() + QStringLiteral("/rgb-sd-upload"), &report))
        << report.toStdString();
    EXPECT_EQ(report, QStringLiteral("ip=127.0.0.1 frames=2"));
}

TEST_F(ControllerActions, RgbUploadSelfTestWithTheProgramsWorkerStoresTheFile)
{
    controller_sim::ControllerSimulator controllers({controller_sim::ControllerOptions{}});
    ASSERT_TRUE(controllers.ok()) << controllers.bindError().toStdString();
    trigger("action_RgbUploadToSd");
    RgbSdUploadDialog* dialog = m_window->rgbUploadDialog();
    ASSERT_NE(dialog, nullptr);
    QString report;
    EXPECT_TRUE(dialog->runAutomationSelfTest(m_dir.path() + QStringLiteral("/rgb-sd-real"), &report))
        << report.toStdString();
    EXPECT_EQ(report, QStringLiteral("ip=127.0.0.1 frames=2"));
    cd::pumpEvents(5000, [&] { return controllers.sdFiles(0).value(1).endCommands >= 3; });
    const QMap<int, controller_sim::SdUpload> files = controllers.sdFiles(0);
    ASSERT_TRUE(files.contains(1));
    EXPECT_EQ(files.value(1).bytes, QByteArray::fromHex("ff000000ff00"));
    EXPECT_EQ(files.value(1).dataPackets, 2);
    EXPECT_EQ(files.value(1).endCommands, 3); // the fast profile
}

TEST_F(ControllerActions, CommandsAndDiscoveryPairOnTheWire)
{
    controller_sim::ControllerSimulator controllers({controller_sim::ControllerOptions{}});
    ASSERT_TRUE(controllers.ok()) << controllers.bindError().toStdString();

    // The SD page: slot 5 at speed 20 and brightness 100.
    RdmSdModePage page;
    page.setController(QStringLiteral("127.0.0.1"), 1, 20, 100, true);
    page.onSlotButtonClicked(5);
    // The recording dialog: Record All with record file 7.
    trigger("action_ControllerRecord");
    ControllerRecordDialog* dialog = m_window->controllerRecordDialog();
    RDMDC batch;
    controller_sim::ControllerOptions o;
    RDMDC record = parseControllerSettingsReply(controller_sim::settingsReply(o));
    record.senderIp = QStringLiteral("127.0.0.1");
    dialog->mergeDiscoveredDevice(record);
    dialog->slotSpin()->setValue(7);
    dialog->setDeviceRecording(0, true);
    // The batch dialog's pair, to one address.
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
    cd::sendDiscoveryPair(&socket, QHostAddress::LocalHost);

    QVector<QByteArray> got;
    cd::pumpEvents(3000, [&] {
        got = controllers.received(0);
        return got.size() >= 4;
    });
    EXPECT_TRUE(got.contains(QByteArray("play file:05fps:20lum:100")));
    EXPECT_TRUE(got.contains(QByteArray("record   file:07 start")));
    const int poll = got.indexOf(cd::discoveryPollPacket());
    ASSERT_GE(poll, 0);
    ASSERT_LT(poll + 1, got.size());
    EXPECT_EQ(got.at(poll + 1), cd::todRequestPacket());
    EXPECT_EQ(got.size(), 4);
}

TEST_F(ControllerActions, SelfTestsNeverReachAControllerOffLoopback)
{
    // A veth pair in our namespace; the second controller answers from the
    // peer's address.
    if (!ensureVethPair())
        GTEST_SKIP() << "cannot make a veth pair here";

    controller_sim::ControllerOptions local;
    controller_sim::ControllerOptions remote;
    remote.address = QStringLiteral("10.77.0.2");
    remote.deviceName = QStringLiteral("Real Controller");
    controller_sim::ControllerSimulator controllers({local, remote});
    ASSERT_TRUE(controllers.ok()) << controllers.bindError().toStdString();

    trigger("action_ControllerFileManager");
    QString report;
    EXPECT_TRUE(m_window->controllerFileManagerDialog()->runAutomationSelfTest(m_dir.path() + QStringLiteral("/f"), &report))
        << report.toStdString();
    EXPECT_EQ(m_window->controllerFileManagerDialog()->controllerCount(), 1);
    trigger("action_ControllerRecord");
    EXPECT_TRUE(m_window->controllerRecordDialog()->runAutomationSelfTest(&report)) << report.toStdString();
    EXPECT_EQ(report, QStringLiteral("devices=1 ascii=1 ip=127.0.0.1"));
    trigger("action_RgbUploadToSd");
    m_window->rgbUploadDialog()->setWorkerFactory(
        [](const RgbSdUploadConfig& s) -> QObject* { return new ScriptedRgbWorker(s); });
    EXPECT_TRUE(m_window->rgbUploadDialog()->runAutomationSelfTest(m_dir.path() + QStringLiteral("/r"), &report))
        << report.toStdString();
    EXPECT_EQ(report, QStringLiteral("ip=127.0.0.1 frames=2"));

    // The controller on the veth peer answered every poll but was never
    // sent a datagram.
    EXPECT_TRUE(controllers.received(1).isEmpty()) << controllers.received(1).size() << " datagrams";
    EXPECT_FALSE(controllers.received(0).isEmpty());
}

TEST_F(ControllerActions, ScreenshotsInBothLanguages)
{
    SimulatorProgram simulator({});
    ASSERT_TRUE(simulator.ready());
    QTemporaryDir dir;
    const QString rgb = dir.filePath(QStringLiteral("001.rgb"));
    {
        QFile f(rgb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1020, '\x10'));
    }
    trigger("action_ControllerFileManager");
    trigger("action_ControllerRecord");
    trigger("action_RgbUploadToSd");
    ControllerFileManagerDialog* files = m_window->controllerFileManagerDialog();
    ControllerRecordDialog* record = m_window->controllerRecordDialog();
    RgbSdUploadDialog* upload = m_window->rgbUploadDialog();
    // Filled as after a search: one controller.
    ASSERT_TRUE(files->waitForControllers(3000));
    QMetaObject::invokeMethod(files, "finishDeviceSearch");
    QMetaObject::invokeMethod(record, "startDeviceSearch");
    cd::pumpEvents(3000, [&] { return !record->devices().isEmpty(); });
    upload->addDiscoveredDevice(QStringLiteral("127.0.0.1"));
    upload->setSelectedFiles({{rgb, 1}});
    RdmSdModePage page;
    page.setController(QStringLiteral("127.0.0.1"), 5, 20, 80, true);

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {2, 1}) {
        if (language == 1)
            m_window->LanguageChinese();
        else
            m_window->LanguageEnglish();
        page.retranslateUi();
        page.setController(QStringLiteral("127.0.0.1"), 5, 20, 80, true);
        const QString suffix = language == 1 ? QStringLiteral("zh") : QStringLiteral("en");
        const std::pair<QWidget*, const char*> shots[] = {
            {files, "controller_file_manager"}, {record, "controller_recording"}, {upload, "rgb_sd_upload"},
            {&page, "sd_playback_page"}};
        for (const auto& shot : shots) {
            shot.first->resize(shot.first->minimumSizeHint().expandedTo(shot.first->minimumSize()).expandedTo(QSize(640, 420)));
            cd::pumpEvents(50);
            const QString path = QStringLiteral("%1/%2_%3.png").arg(folder, QString::fromLatin1(shot.second), suffix);
            EXPECT_TRUE(shot.first->grab().save(path)) << path.toStdString();
        }
    }
    EXPECT_EQ(files->windowTitle(), QString::fromUtf8("控制器文件管理器"));
    EXPECT_EQ(upload->windowTitle(), QString::fromUtf8("上传 RGB 到控制器SD"));
    m_window->LanguageEnglish();
}

// Controller Settings' device page of a discovered controller speaks the
// window's language: every caption and button in Chinese in the Chinese
// interface (a Han character in each), none in the English one.
TEST_F(ControllerActions, DevicePageSpeaksTheLanguageOfTheWindow)
{
    RDM rdm(nullptr);
    rdm.setMessageHook([](const QString&, const QString&) { return true; });
    rdm.show();
    controller_sim::ControllerOptions o;
    RDMDC record = parseControllerSettingsReply(controller_sim::settingsReply(o));
    record.senderIp = QStringLiteral("127.0.0.1");
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "Chinese" : "English");
        if (language == 1)
            m_window->LanguageChinese();
        else
            m_window->LanguageEnglish();
        QMetaObject::invokeMethod(&rdm, "LanguageChange", Q_ARG(int, language));
        // A discovery reply as the window gets it; its rows are built a turn later.
        RDMDC batch;
        batch.replies.append(record);
        rdm.RefreshRDMData(QString(), batch);
        cd::pumpEvents(100);
        ASSERT_FALSE(rdm.rows().isEmpty());
        QWidget* page = rdm.rows().last()->detailPage;
        ASSERT_NE(page, nullptr);
        QStringList texts;
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->text().endsWith(QChar(0xff1a)))
                texts << label->text();
        int buttons = 0;
        for (QToolButton* button : page->findChildren<QToolButton*>()) {
            texts << button->text();
            ++buttons;
        }
        EXPECT_EQ(texts.size(), 18 + 3) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(buttons, 3);
        for (const QString& text : texts) {
            EXPECT_EQ(text.contains(han), language == 1) << text.toStdString();
        }
    }
    m_window->LanguageEnglish();
}

TEST_F(ControllerActions, EffectRecordingWindowMadeOnceInBothLanguages)
{
    trigger("action_UdpRecordingBatch");
    UdpRecordingBatchDialog* dialog = m_window->effectRecordingDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parent(), m_window.get());
    dialog->close();
    trigger("action_UdpRecordingBatch");
    EXPECT_EQ(m_window->effectRecordingDialog(), dialog); // made once, shown again
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->styleSheet().contains(QStringLiteral("QDialog#UdpRecordingBatchDialog")));

    RecordingUniverse u;
    u.spaceId = 1;
    u.payload = QByteArray(510, '\x20');
    u.targetIp = QStringLiteral("127.0.0.2");
    RecordingFrame first;
    first.universes = {u};
    RecordingFrame last = first;
    last.timeMs = 65250;
    dialog->storeCapture(3, {first, last});
    dialog->slotButton(7)->click();

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    for (int language : {2, 1}) {
        if (language == 1)
            m_window->LanguageChinese();
        else
            m_window->LanguageEnglish();
        EXPECT_EQ(dialog->windowTitle(), language == 1 ? QString::fromUtf8("效果录制") : QStringLiteral("Effect Recording"));
        EXPECT_EQ(dialog->downloadButton()->text(), language == 1 ? QString::fromUtf8("下载到设备") : QStringLiteral("Download"));
        cd::pumpEvents(50);
        const QString path =
            QStringLiteral("%1/effect_recording_%2.png").arg(folder, language == 1 ? QStringLiteral("zh") : QStringLiteral("en"));
        EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
    }
    m_window->LanguageEnglish();
    dialog->clearSlot(3);
}

TEST_F(ControllerActions, OutsideSimulatorModeThePollLeavesOnEveryInterface)
{
    if (!ensureVethPair())
        GTEST_SKIP() << "cannot make a veth pair here";
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "0");
    QUdpSocket listener;
    ASSERT_TRUE(listener.bind(QHostAddress(QHostAddress::AnyIPv4), 6454, QUdpSocket::ShareAddress));
    auto pollSenders = [&](const QStringList& bindList) {
        saveUdpBindIpv4List(bindList);
        ControllerFileManagerDialog dialog;
        QMetaObject::invokeMethod(&dialog, "startDeviceSearch");
        QMultiMap<QString, QHostAddress> senders;
        cd::pumpEvents(400, [&] {
            while (listener.hasPendingDatagrams()) {
                const QNetworkDatagram d = listener.receiveDatagram();
                if (d.data() == cd::artPollPacket())
                    senders.insert(d.senderAddress().toString(), d.destinationAddress());
            }
            return false;
        });
        return senders;
    };
    // Every interface address sends (its directed and the limited
    // broadcast), and the poll is repeated once.
    const QMultiMap<QString, QHostAddress> all = pollSenders({});
    EXPECT_GE(all.count(QStringLiteral("10.77.0.1")), 4);
    EXPECT_GE(all.count(QStringLiteral("10.77.0.2")), 4);
    // A bind list keeps the other interface silent.
    const QMultiMap<QString, QHostAddress> listed = pollSenders({QStringLiteral("10.77.0.1")});
    EXPECT_GE(listed.count(QStringLiteral("10.77.0.1")), 4);
    EXPECT_EQ(listed.count(QStringLiteral("10.77.0.2")), 0);
    saveUdpBindIpv4List({});
    qputenv("REVUDAZEDE_AUTOMATION_SIMULATOR", "1");
}

TEST_F(ControllerActions, FirmwareUpgradeSelfTestAgainstTheSimulator)
{
    struct Case
    {
        QStringList simulatorArguments;
        QByteArray model, confirmModel, type, expect, resetIdentity;
        const char* reportStart;
        const char* reportContains;
    };
    const Case cases[] = {
        // In the interface's language (English here).
        {{}, "", "", "", "", "", "ip=127.0.0.1 Controller upgrade complete.", ""},
        {{"--boot-loader"}, "none", "VEX-4PT", "boot", "blocked", "1", "blocked ip=127.0.0.1",
         "Recorded controller model"},
    };
    trigger("action_ControllerUpgrade");
    RdmUpgrade* window = m_window->rdmUpgradeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    for (const Case& c : cases) {
        SimulatorProgram simulator(c.simulatorArguments);
        ASSERT_TRUE(simulator.ready());
        auto setOrClear = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        setOrClear("REVUDAZEDE_AUTOMATION_UPGRADE_MODEL", c.model);
        setOrClear("REVUDAZEDE_AUTOMATION_UPGRADE_CONFIRM_MODEL", c.confirmModel);
        setOrClear("REVUDAZEDE_AUTOMATION_UPGRADE_TYPE", c.type);
        setOrClear("REVUDAZEDE_AUTOMATION_UPGRADE_EXPECT", c.expect);
        setOrClear("REVUDAZEDE_AUTOMATION_RESET_IDENTITY", c.resetIdentity);
        QString report;
        const bool ok = window->runAutomationUpgrade(m_dir.filePath("rdm-upgrade"), &report);
        EXPECT_TRUE(ok) << report.toStdString();
        EXPECT_TRUE(report.startsWith(QString::fromUtf8(c.reportStart))) << report.toStdString();
        EXPECT_TRUE(report.contains(QString::fromUtf8(c.reportContains))) << report.toStdString();
    }
    for (const char* name : {"REVUDAZEDE_AUTOMATION_UPGRADE_MODEL", "REVUDAZEDE_AUTOMATION_UPGRADE_CONFIRM_MODEL",
                             "REVUDAZEDE_AUTOMATION_UPGRADE_TYPE", "REVUDAZEDE_AUTOMATION_UPGRADE_EXPECT",
                             "REVUDAZEDE_AUTOMATION_RESET_IDENTITY"})
        qunsetenv(name);
    // The identity store holds the model the confirmation gave.
    QSettings store(lumensdk::dataRoot() + "/Config/controller_identity.ini", QSettings::IniFormat);
    EXPECT_EQ(store.value("identity/02005E000001/model").toString(), "VEX-4PT");
}
