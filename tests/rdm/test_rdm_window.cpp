// The controller settings window offscreen: rows built from settings
// replies, the constraints of ports, universes and LED/pixel choices, the
// merge of refresh batches, the refresh cycle, and the settings write as a
// controller on a loopback address of the test's own receives it.
#include "ControllerSimulator.h"
#include "DeviceManager.h"
#include "RdmSdModePage.h"
#include "RdmTimerClock.h"
#include "ReplyDispatcher.h"
#include "TopLevel.h"
#include "Udp.h"
#include "rdm.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

struct ControllerSpec
{
    QString address = QStringLiteral("127.0.0.2");
    QString name = QStringLiteral("Sim Controller");
    bool tables = false;
    int ports = 4;
    int universeChoice = 1; // byte 47
    int ledChoice = 1;      // byte 52
    int startUniverse = 1;
    int brightness = 100;
};

QByteArray replyOf(const ControllerSpec& s)
{
    controller_sim::ControllerOptions o;
    o.address = s.address;
    o.deviceName = s.name;
    o.optionTables = s.tables;
    o.runMode = 1;
    QByteArray d = controller_sim::settingsReply(o);
    d[64] = char(s.ports);
    d[47] = char(s.universeChoice);
    d[52] = char(s.ledChoice);
    d[54] = char(s.startUniverse >> 8);
    d[55] = char(s.startUniverse & 0xFF);
    d[65] = char(s.brightness);
    return d;
}

RDMDC batchOf(const QList<ControllerSpec>& specs)
{
    RDMDC batch;
    for (const ControllerSpec& s : specs) {
        RDMDC r = parseControllerSettingsReply(replyOf(s));
        r.senderIp = s.address;
        batch.replies.append(r);
    }
    return batch;
}

struct WindowRig
{
    // Declared first: the window's timers run on it until the end.
    ManualTimerClock clock;
    RDM window;
    QStringList messages;

    WindowRig()
    {
        window.setTimerClock(&clock);
        if (!topLevel())
            topLevel() = new TopLevel(qApp);
        topLevel()->language = 2;
        window.setMessageHook([this](const QString& title, const QString& text) {
            messages.append(title + QStringLiteral(": ") + text);
            return true;
        });
        window.show();
        QCoreApplication::processEvents();
    }
    void deliver(const QList<ControllerSpec>& specs)
    {
        window.RefreshRDMData(QString(), batchOf(specs));
        QCoreApplication::processEvents();
    }
    RDMDataList* row(int i) const { return window.rows().value(i); }
};

// A controller's Art-Net port on a loopback address of its own.
struct ControllerPort
{
    QUdpSocket socket;
    explicit ControllerPort(const QString& address = QStringLiteral("127.0.0.2"))
    {
        EXPECT_TRUE(socket.bind(QHostAddress(address), 6454)) << socket.errorString().toStdString();
    }
    QList<QByteArray> receive(int count, int ms)
    {
        QList<QByteArray> out;
        QElapsedTimer t;
        t.start();
        while (out.size() < count && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            socket.waitForReadyRead(10);
            while (socket.hasPendingDatagrams()) {
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size());
                // Only settings writes; discovery requests pass here too.
                const int code = d.size() > 9 ? quint8(d.at(9)) : 0;
                if (code == 0x81 || code == 0x84 || code == 0x85 || code == 0x83)
                    out.append(d);
            }
        }
        return out;
    }
};

} // namespace

TEST(RdmWindow, RowsFromRepliesWithAndWithoutOptionTables)
{
    WindowRig rig;
    ControllerSpec plain;
    ControllerSpec tables;
    tables.address = QStringLiteral("127.0.0.3");
    tables.tables = true;
    ControllerSpec third;
    third.address = QStringLiteral("127.0.0.4");
    third.name.clear();
    rig.deliver({plain, tables, third});
    ASSERT_EQ(rig.window.rows().size(), 3);
    QListWidget* list = rig.window.form()->listWidget_RDM;
    EXPECT_EQ(list->currentRow(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.row(i)->rowNumber, i + 1);
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), i % 2 == 0 ? 2 : 1);
    }
    EXPECT_EQ(rig.row(0)->universesPerPortCombo->QComboBox::count(), 6);
    EXPECT_EQ(rig.row(0)->ledPixelCombo->QComboBox::count(), 4);
    EXPECT_EQ(rig.row(0)->icTypeCombo->count(), 22);
    EXPECT_EQ(rig.row(0)->rgbOrderCombo->count(), 16);
    EXPECT_EQ(rig.row(1)->universesPerPortCombo->QComboBox::count(), 4);
    EXPECT_EQ(rig.row(1)->ledPixelCombo->QComboBox::count(), 3);
    EXPECT_EQ(rig.row(1)->icTypeCombo->count(), 2);
    EXPECT_EQ(rig.row(1)->icTypeCombo->itemText(1), "SK6812");
    EXPECT_EQ(rig.row(1)->rgbOrderCombo->count(), 1);
    EXPECT_EQ(rig.row(2)->rowNameLabel->text(), "Controller");
    EXPECT_EQ(rig.row(2)->titleLabel->text(), QStringLiteral("【3】Controller (127.0.0.4)"));
    EXPECT_EQ(RDM::ListedDeviceIps(), (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    int universes = 0;
    bool four = true;
    ASSERT_TRUE(RDM::LookupDeviceUniverses("127.0.0.2", &universes, &four));
    EXPECT_EQ(universes, 4);
    EXPECT_FALSE(four);
    // Selecting a row shows its page; the SD page follows the selection.
    list->setCurrentRow(1);
    EXPECT_EQ(rig.window.form()->stackedWidget_RDMDetail->currentWidget(), rig.row(1)->detailPage.data());
    EXPECT_EQ(rig.window.sdPage()->controllerIp(), "127.0.0.3");
    // The buttons are mounted one turn later.
    EXPECT_EQ(rig.row(0)->okButton->parentWidget(), rig.row(0)->actionArea.data());
}

TEST(RdmWindow, PortsUniversesAndLedPixelConstraints)
{
    struct Case
    {
        int ports, universeChoice, ledChoice, start;
        int maximum;
        QString range;
        int selectedLed;
    };
    const Case cases[] = {
        {4, 2, 1, 8190, 8185, "8185-8185", 0},
        {4, 2, 1, 1, 8185, "1-8", 0},
        {0, 1, 1, 8192, 8192, "8192-8192", 0},
        {4, 3, 2, 1, 8181, "1-12", 0}, // universe choice 3 allows LED/pixel choice 1 only
        {2, 2, 2, 5, 8189, "5-8", 1},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        ControllerSpec s;
        s.ports = c.ports;
        s.universeChoice = c.universeChoice;
        s.ledChoice = c.ledChoice;
        s.startUniverse = c.start;
        rig.deliver({s});
        RDMDataList* row = rig.row(0);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->startUniverseSpin->maximum(), c.maximum) << c.ports << "/" << c.universeChoice;
        EXPECT_EQ(row->universeRangeEdit->text(), c.range);
        EXPECT_EQ(row->ledPixelCombo->currentIndex(), c.selectedLed);
        EXPECT_FALSE(row->edited);
    }
    // LED/pixel choice 3 greys universe choices 2 and above; choice 1 frees them.
    WindowRig rig;
    rig.deliver({ControllerSpec()});
    RDMDataList* row = rig.row(0);
    row->ledPixelCombo->setCurrentIndex(2);
    auto enabled = [row](int i) {
        return bool(qobject_cast<QStandardItemModel*>(row->universesPerPortCombo->model())->item(i)->flags()
                    & Qt::ItemIsEnabled);
    };
    EXPECT_TRUE(enabled(0));
    EXPECT_FALSE(enabled(1));
    row->ledPixelCombo->setCurrentIndex(0);
    EXPECT_TRUE(enabled(5));
    EXPECT_TRUE(row->edited);
}

TEST(RdmWindow, MergeRefreshesChangedValuesAndKeepsWhatTheUserTypes)
{
    WindowRig rig;
    ControllerSpec s;
    rig.deliver({s});
    ASSERT_EQ(rig.window.rows().size(), 1);
    // The same controller with a changed value: the row follows, although
    // its identity (address, name, versions) is unchanged.
    s.brightness = 40;
    rig.deliver({s});
    ASSERT_EQ(rig.window.rows().size(), 1);
    EXPECT_EQ(rig.row(0)->brightnessSpin->value(), 40);
    EXPECT_FALSE(rig.row(0)->edited);
    // While the user edits, only the read-only fields follow.
    rig.row(0)->ipEdit->setText("127.0.0.9");
    rig.row(0)->edited = true;
    s.brightness = 10;
    s.name = QStringLiteral("Renamed");
    rig.deliver({s});
    EXPECT_EQ(rig.row(0)->brightnessSpin->value(), 40);
    EXPECT_EQ(rig.row(0)->ipEdit->text(), "127.0.0.9");
    EXPECT_EQ(rig.row(0)->nameEdit->text(), "Renamed");
    // Four controllers in one batch, then three batches without the first:
    // the list resets and starts afresh.
    WindowRig many;
    QList<ControllerSpec> four;
    for (int i = 0; i < 4; ++i) {
        ControllerSpec c;
        c.address = QStringLiteral("127.0.0.%1").arg(2 + i);
        four.append(c);
    }
    many.deliver(four);
    ASSERT_EQ(many.window.rows().size(), 4);
    QList<ControllerSpec> rest = four.mid(1);
    rest[0].brightness = 1;
    many.deliver(rest);
    rest[0].brightness = 2;
    many.deliver(rest);
    EXPECT_EQ(many.window.rows().size(), 4);
    rest[0].brightness = 3;
    many.deliver(rest);
    EXPECT_EQ(many.window.rows().size(), 0);
    EXPECT_TRUE(many.window.emptyOverlay()->isVisible());
}

TEST(RdmWindow, FourthSilentTickResetsTheList)
{
    WindowRig rig;
    rig.deliver({ControllerSpec()});
    ASSERT_EQ(rig.window.rows().size(), 1);
    ClockTimer* timer = rig.window.autoRefreshTimerObject();
    timer->start();
    // Ticks every 2 s, each a discovery nobody answers; the fourth empties
    // the list, and the cycle goes on.
    for (int tick = 1; tick <= 3; ++tick) {
        rig.clock.advance(1999);
        EXPECT_EQ(rig.window.unansweredRefreshes(), tick - 1);
        rig.clock.advance(1);
        EXPECT_EQ(rig.window.unansweredRefreshes(), tick);
        EXPECT_EQ(rig.window.rows().size(), 1);
    }
    rig.clock.advance(2000);
    EXPECT_EQ(rig.window.rows().size(), 0);
    EXPECT_EQ(rig.window.unansweredRefreshes(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 1000);
    rig.clock.advance(2000);
    EXPECT_EQ(rig.window.unansweredRefreshes(), 1);
    timer->stop();
}

TEST(RdmWindow, SaveWritesTheStoredFormAndRepeatsIt)
{
    ControllerPort controller;
    WindowRig rig;
    rig.deliver({ControllerSpec()});
    RDMDataList* row = rig.row(0);
    ASSERT_TRUE(row);
    const QByteArray reply = row->rawReply;
    row->brightnessSpin->setValue(55);
    row->startUniverseSpin->setValue(300);
    rig.window.RequestUpdateAcknowledge(0, 1, 0, 0, 0);
    QList<QByteArray> sent = controller.receive(1, 2000);
    ASSERT_EQ(sent.size(), 1);
    // The stored form goes again at exactly 2000 ms.
    rig.clock.advance(1999);
    EXPECT_TRUE(controller.receive(1, 200).isEmpty());
    rig.clock.advance(1);
    sent += controller.receive(1, 2000);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0), sent.at(1));
    QByteArray expected = reply;
    expected[9] = char(0x81);
    expected[58] = 1; // start DMX 0 is shown (and written) as 1
    expected[54] = char(300 >> 8);
    expected[55] = char(300 & 0xFF);
    expected[65] = 55;
    expected[67] = 4;
    expected[66] = 1;
    expected[50] = 1; // play effect at least 1
    EXPECT_EQ(sent.at(0).toHex(), expected.toHex());
    EXPECT_EQ(rig.window.commandStateValue(), 1);
    EXPECT_EQ(rig.window.rows().size(), 1);

    // A state reply from anyone else is not the controller's answer.
    QMetaObject::invokeMethod(&rig.window, "HandleRdmStateChanged", Q_ARG(QString, "127.0.0.7"), Q_ARG(int, 0));
    EXPECT_TRUE(rig.messages.isEmpty());
    EXPECT_EQ(rig.window.commandStateValue(), 1);
    QMetaObject::invokeMethod(&rig.window, "HandleRdmStateChanged", Q_ARG(QString, "127.0.0.2"), Q_ARG(int, 0));
    EXPECT_EQ(rig.messages, QStringList{"RDM Status: Controller settings saved."});
    EXPECT_EQ(rig.window.commandStateValue(), 2);
    EXPECT_EQ(rig.window.awaitedNewIp(), "127.0.0.2");
    // Rediscovery starts 1 s after the acknowledgement.
    rig.clock.advance(999);
    EXPECT_FALSE(rig.window.rediscoveryTimerObject()->isActive());
    rig.clock.advance(1);
    EXPECT_TRUE(rig.window.rediscoveryTimerObject()->isActive());
    // The controller answers discovery again: the command ends.
    ControllerSpec back;
    back.brightness = 55;
    back.startUniverse = 300;
    rig.deliver({back});
    EXPECT_EQ(rig.window.commandStateValue(), 0);
    EXPECT_FALSE(rig.window.isAwaitingTarget());
}

TEST(RdmWindow, FailedSaveShortFormResetAndReboot)
{
    {
        ControllerPort controller;
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.RequestUpdateAcknowledge(0, 1, 0, 0, 0);
        controller.receive(1, 2000);
        QMetaObject::invokeMethod(&rig.window, "HandleRdmStateChanged", Q_ARG(QString, "127.0.0.2"), Q_ARG(int, 5));
        EXPECT_EQ(rig.messages, QStringList{"RDM Status: parameter save failed, controller returned error code: 5"});
        EXPECT_EQ(rig.window.commandStateValue(), 0);
    }
    {
        // A row without a usable stored reply: the 21-byte short form, whose
        // start universe has one byte.
        ControllerPort controller;
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        RDMDataList* row = rig.row(0);
        row->rawReply = row->rawReply.left(70);
        row->startUniverseSpin->setValue(256);
        rig.window.RequestUpdateAcknowledge(0, 1, 0, 0, 0);
        EXPECT_EQ(rig.messages.size(), 1);
        EXPECT_TRUE(controller.receive(1, 300).isEmpty());
        row->startUniverseSpin->setValue(200);
        rig.window.RequestUpdateAcknowledge(0, 1, 0, 0, 0);
        rig.clock.advance(3000);
        const QList<QByteArray> sent = controller.receive(2, 600);
        ASSERT_EQ(sent.size(), 1) << "the short form is not repeated";
        ASSERT_EQ(sent.at(0).size(), 23 + 21);
        const QByteArray body = sent.at(0).mid(23);
        EXPECT_EQ(body.left(4).toHex(), "7f000002");
        EXPECT_EQ(quint8(body.at(5)), 200);
        EXPECT_EQ(body.at(17), 1);
    }
    struct Case
    {
        int kind;
        quint8 code;
        int rowsAfter;
        QString awaited;
    };
    for (const Case& c : {Case{3, 0x85, 0, "2.0.0.6"}, Case{4, 0x84, 1, "127.0.0.2"}}) {
        ControllerPort controller;
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        const QByteArray reply = rig.row(0)->rawReply;
        if (c.kind == 3)
            QMetaObject::invokeMethod(&rig.window, "RequestFactoryReset", Q_ARG(int, 0));
        else
            QMetaObject::invokeMethod(&rig.window, "RequestControllerReboot", Q_ARG(int, 0));
        const QList<QByteArray> sent = controller.receive(1, 2000);
        ASSERT_EQ(sent.size(), 1);
        QByteArray expected = reply;
        expected[9] = char(c.code);
        EXPECT_EQ(sent.at(0).toHex(), expected.toHex());
        EXPECT_EQ(rig.window.rows().size(), c.rowsAfter);
        EXPECT_EQ(rig.window.commandStateValue(), 2);
        EXPECT_EQ(rig.window.awaitedNewIp(), c.awaited);
        EXPECT_EQ(rig.window.awaitedOldIp(), "127.0.0.2");
    }
}

TEST(RdmWindow, RediscoveryAfterACommandAndTheNoticeWhenNobodyAnswers)
{
    // From the save's acknowledgement, or from the send of a reboot or a
    // factory reset: discovery at the first tick, then every 1.5 s; when
    // nobody answered, the notice once at the given time.
    struct Case
    {
        const char* request; // null: a save
        qint64 firstTickMs;
        qint64 noticeMs;
        const char* what;
    };
    for (const Case& c : {Case{nullptr, 1000, 7000, "parameter save"}, Case{"RequestControllerReboot", 1500, 9000, "controller reboot"},
                          Case{"RequestFactoryReset", 1500, 13500, "factory reset"}}) {
        SCOPED_TRACE(c.what);
        ControllerPort controller;
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.autoRefreshTimerObject()->start();
        if (c.request) {
            QMetaObject::invokeMethod(&rig.window, c.request, Q_ARG(int, 0));
        } else {
            rig.window.RequestUpdateAcknowledge(0, 1, 0, 0, 0);
            ASSERT_EQ(controller.receive(1, 2000).size(), 1);
            EXPECT_FALSE(rig.window.autoRefreshTimerObject()->isActive()) << "no refresh while a command is tracked";
            QMetaObject::invokeMethod(&rig.window, "HandleRdmStateChanged", Q_ARG(QString, "127.0.0.2"), Q_ARG(int, 0));
        }
        ASSERT_EQ(rig.window.commandStateValue(), 2);
        // An answer to a poll sent before the command, heard late: the
        // controller has not come back from it.
        rig.deliver({ControllerSpec()});
        EXPECT_EQ(rig.window.commandStateValue(), 2) << "a reply from before the first rediscovery ended the command";
        rig.messages.clear();
        rig.clock.advance(c.firstTickMs - 1);
        EXPECT_FALSE(rig.window.rediscoveryTimerObject()->isActive());
        rig.clock.advance(1);
        EXPECT_TRUE(rig.window.rediscoveryTimerObject()->isActive());
        EXPECT_EQ(rig.window.rediscoveryTimerObject()->interval(), 1500);
        rig.clock.advance(c.noticeMs - c.firstTickMs - 1);
        EXPECT_TRUE(rig.messages.isEmpty());
        EXPECT_EQ(rig.window.commandStateValue(), 2);
        rig.clock.advance(1);
        EXPECT_EQ(rig.messages, QStringList{QStringLiteral("RDM Status: The %1 command was sent, but the controller has "
                                                           "not been rediscovered yet.")
                                                .arg(QLatin1String(c.what))});
        EXPECT_EQ(rig.window.commandStateValue(), 0);
        EXPECT_FALSE(rig.window.rediscoveryTimerObject()->isActive());
        EXPECT_TRUE(rig.window.isAwaitingTarget()) << "the target is kept for a late answer";
        EXPECT_TRUE(rig.window.autoRefreshTimerObject()->isActive());
        rig.clock.advance(20000);
        EXPECT_EQ(rig.messages.size(), 1);
    }
}

TEST(RdmWindow, RefreshButtonCloseAndLanguageChange)
{
    {
        // The button while the timer runs: the list empties at once and the
        // timer comes back through the queued resume.
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.autoRefreshTimerObject()->start();
        rig.window.form()->pushButton_RefreshList->click();
        EXPECT_EQ(rig.window.rows().size(), 0);
        EXPECT_TRUE(rig.window.emptyOverlay()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(rig.window.autoRefreshTimerObject()->isActive(), 1000);
    }
    {
        // While a command is tracked the timer is stopped: the button ends
        // the command and leaves the timer stopped.
        ControllerPort controller;
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.autoRefreshTimerObject()->start();
        QMetaObject::invokeMethod(&rig.window, "RequestControllerReboot", Q_ARG(int, 0));
        ASSERT_EQ(rig.window.commandStateValue(), 2);
        rig.messages.clear(); // the question asked before the reboot
        rig.window.form()->pushButton_RefreshList->click();
        EXPECT_EQ(rig.window.commandStateValue(), 0);
        EXPECT_FALSE(rig.window.isAwaitingTarget());
        QCoreApplication::processEvents();
        EXPECT_FALSE(rig.window.autoRefreshTimerObject()->isActive());
        rig.clock.advance(10000);
        EXPECT_TRUE(rig.messages.isEmpty()) << "no rediscovery notice for an ended command";
    }
    {
        // Closing empties the list and stops the timer; opening starts it.
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.autoRefreshTimerObject()->start();
        rig.window.close();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.window.rows().size(), 0);
        EXPECT_FALSE(rig.window.autoRefreshTimerObject()->isActive());
        rig.window.openWindow();
        EXPECT_TRUE(rig.window.autoRefreshTimerObject()->isActive());
        rig.deliver({ControllerSpec()});
        EXPECT_EQ(rig.window.rows().size(), 1);
    }
    {
        // A language change empties the list (it is rebuilt in the new
        // language from the next answers) and the timer goes on.
        WindowRig rig;
        rig.deliver({ControllerSpec()});
        rig.window.autoRefreshTimerObject()->start();
        topLevel()->language = 1;
        QMetaObject::invokeMethod(&rig.window, "LanguageChange", Q_ARG(int, 1));
        EXPECT_EQ(rig.window.rows().size(), 0);
        const QString chineseTitle = rig.window.emptyOverlayTitle()->text();
        QTRY_VERIFY_WITH_TIMEOUT(rig.window.autoRefreshTimerObject()->isActive(), 1000);
        topLevel()->language = 2;
        QMetaObject::invokeMethod(&rig.window, "LanguageChange", Q_ARG(int, 2));
        EXPECT_NE(rig.window.emptyOverlayTitle()->text(), chineseTitle);
        rig.deliver({ControllerSpec()});
        EXPECT_EQ(rig.window.rows().size(), 1);
    }
}

TEST(RdmWindow, AFocusedEditorKeepsItsRowFromTheMerge)
{
    WindowRig rig;
    ControllerSpec s;
    rig.deliver({s});
    RDMDataList* row = rig.row(0);
    ASSERT_TRUE(row);
    // Focus entering one of the row's editors holds the row's values.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(row->brightnessSpin, &in);
    s.brightness = 30;
    rig.deliver({s});
    EXPECT_EQ(row->brightnessSpin->value(), 100);
    // An object of no row is passed over.
    QLineEdit stranger;
    EXPECT_FALSE(static_cast<QObject&>(rig.window).eventFilter(&stranger, &in));
    // Once the focus has left every editor of the row, the next batch shows.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus(); // whatever editor the shown window gave the focus to
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(row->brightnessSpin, &out);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row->editorHasFocus);
    EXPECT_FALSE(row->edited);
    rig.deliver({s});
    EXPECT_EQ(row->brightnessSpin->value(), 30);
}

TEST(RdmWindow, ControllersThatMoveOnASaveAndOnARebootAreFoundAgain)
{
    // The program's network object and reply reader, with simulated
    // controllers: the first (127.0.0.1) answers discovery for the group.
    controller_sim::ControllerOptions first;
    first.deviceName = QStringLiteral("First");
    first.runMode = 1;
    controller_sim::ControllerOptions moving;
    moving.address = QStringLiteral("127.0.0.2");
    moving.deviceName = QStringLiteral("Moving");
    moving.runMode = 1;
    moving.rebootAddress = QStringLiteral("127.0.0.3");
    controller_sim::ControllerSimulator sim({first, moving});
    ASSERT_TRUE(sim.ok()) << sim.bindError().toStdString();
    DeviceManager devices;
    deviceManager() = &devices; // the window connects to it when built
    {
        WindowRig rig;
        const auto rowAt = [&rig](const QString& ip) -> RDMDataList* {
            for (RDMDataList* r : rig.window.rows()) {
                if (r->ipAddress == ip)
                    return r;
            }
            return nullptr;
        };
        rig.window.openWindow();
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.rows().size(), 2, 5000);
        ASSERT_TRUE(rowAt("127.0.0.2"));

        // Reboot: the controller misses the discovery at 1.5 s and answers
        // the one at 3.0 s from its new address with the same signature.
        QMetaObject::invokeMethod(&rig.window, "RequestControllerReboot",
                                  Q_ARG(int, rig.window.rows().indexOf(rowAt("127.0.0.2"))));
        QTRY_COMPARE_WITH_TIMEOUT(sim.address(1), QStringLiteral("127.0.0.3"), 3000);
        // The discovery at 1.5 s: the first controller's answer is heard and
        // the rebooting one is still awaited.
        QSignalSpy heard(&devices, &DeviceManager::SingalRefreshData);
        rig.clock.advance(1500);
        QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 3000);
        EXPECT_EQ(rig.window.commandStateValue(), 2);
        sim.finishRestart(1);
        rig.clock.advance(1500);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.commandStateValue(), 0, 3000);
        EXPECT_FALSE(rig.window.isAwaitingTarget());
        QTRY_VERIFY_WITH_TIMEOUT(rowAt("127.0.0.3"), 3000);
        EXPECT_TRUE(rig.messages.size() == 1) << rig.messages.join('\n').toStdString(); // the question only

        // A save to a new address: acknowledged from the old one, found at
        // the new one by the discovery at 1.0 s.
        rig.messages.clear();
        RDMDataList* row = rowAt("127.0.0.3");
        row->ipEdit->setText(QStringLiteral("127.0.0.4"));
        rig.window.RequestUpdateAcknowledge(rig.window.rows().indexOf(row), 1, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.messages, QStringList{"RDM Status: Controller settings saved."}, 3000);
        EXPECT_EQ(sim.address(1), QStringLiteral("127.0.0.4"));
        ASSERT_EQ(rig.window.commandStateValue(), 2);
        rig.clock.advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.commandStateValue(), 0, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(rowAt("127.0.0.4"), 3000);

        // A save the controller refuses: the failure text with its code.
        controller_sim::ControllerOptions refusing = moving;
        refusing.address = QStringLiteral("127.0.0.4");
        refusing.writeStatus = 5;
        sim.setOptions(1, refusing);
        rig.messages.clear();
        rig.window.RequestUpdateAcknowledge(rig.window.rows().indexOf(rowAt("127.0.0.4")), 1, 0, 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.messages, QStringList{"RDM Status: parameter save failed, controller returned error code: 5"}, 3000);
        EXPECT_EQ(rig.window.commandStateValue(), 0);
        rig.window.close();
    }
}
