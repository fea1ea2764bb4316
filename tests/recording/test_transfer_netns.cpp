// The transfer workers on real sockets, in a network namespace of the
// test's own (tests/mainwindow/in_netns.sh): acknowledgements sent to this
// host's Art-Net port reach the upload through the reply dispatcher; a
// download without a route fails; and, in simulator mode (a child process),
// uploads and downloads reach the tests' controller simulator.

#include "ControllerSimulator.h"
#include "RecordPanel.h"
#include "RecordingDownloadWorker.h"
#include "RecordingManager.h"
#include "ReplyDispatcher.h"
#include "RgbSdUploadWorker.h"
#include "TransferTestSupport.h"
#include "Udp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

using transfer_test::universe;
using transfer_test::zlibCrc;

namespace {

bool inNamespace()
{
    return qEnvironmentVariable("REVUDAZEDE_TEST_NETNS") == QLatin1String("1");
}

bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

void pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

struct Outcome
{
    bool ended = false;
    bool ok = false;
    QString message;
};

// Runs the worker on a thread of its own while this (GUI) thread reads
// the sockets, as the upload dialog does.
Outcome runOnThread(QObject* worker)
{
    auto outcome = std::make_shared<Outcome>();
    QThread thread;
    worker->moveToThread(&thread);
    QObject::connect(&thread, SIGNAL(started()), worker, SLOT(run()));
    QObject::connect(worker, SIGNAL(finished(bool, QString)), &thread, SLOT(quit()), Qt::DirectConnection);
    QObject context;
    if (auto* upload = qobject_cast<RgbSdUploadWorker*>(worker)) {
        QObject::connect(upload, &RgbSdUploadWorker::finished, &context, [outcome](bool ok, const QString& m) {
            *outcome = {true, ok, m};
        });
    } else if (auto* download = qobject_cast<RecordingDownloadWorker*>(worker)) {
        QObject::connect(download, &RecordingDownloadWorker::finished, &context, [outcome](bool ok, const QString& m) {
            *outcome = {true, ok, m};
        });
    }
    thread.start();
    pumpUntil([&] { return outcome->ended; }, 60000);
    thread.wait(10000);
    QCoreApplication::processEvents();
    delete worker;
    return *outcome;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// Outside simulator mode

TEST(TransferNetns, UploadAcknowledgementsToThisHostsArtNetPortReachTheWorker)
{
    if (!inNamespace() || qEnvironmentVariable("REVUDAZEDE_AUTOMATION_SIMULATOR") == QLatin1String("1"))
        GTEST_SKIP() << "needs a network namespace of its own";
    // This host's chosen address, on the namespace's loopback interface.
    ASSERT_TRUE(runIp({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.1/32"),
        QStringLiteral("dev"), QStringLiteral("lo")}));

    UDP* udp = udpInstance();
    ASSERT_FALSE(udp->simulatorMode());
    udp->applyBindSettings();
    ASSERT_TRUE(udp->mainSocket()->isBound());
    ASSERT_EQ(udp->mainSocket()->localPort(), 6454);
    ReplyDispatcher dispatcher(udp);
    dispatcher.connectReceiveSockets();
    int acks = 0;
    QObject::connect(&dispatcher, &ReplyDispatcher::ControllerRecordReply, [&](const QString& from, int sub, int) {
        if (from == QLatin1String("127.0.0.2") && sub == 0x16)
            ++acks;
    });

    controller_sim::ControllerOptions o;
    o.address = QStringLiteral("127.0.0.2");
    o.shareArtNetPort = true; // beside the dispatcher's wildcard socket
    controller_sim::ControllerSimulator controllers({o});
    ASSERT_TRUE(controllers.ok()) << controllers.bindError().toStdString();

    QTemporaryDir dir;
    RgbSdUploadConfig config;
    config.deviceIp = QStringLiteral("127.0.0.2");
    config.frameSize = 3;
    config.pacingProfile = RgbSdPacingBalanced;
    config.files = {{writeFile(dir, QStringLiteral("001.rgb"), QByteArray::fromHex("ff00000000ff00ff00")), 1}};
    RgbSdUploadWorker::Environment e;
    e.replySource = &dispatcher;
    e.simulator = 0;
    e.bindAddress = [] { return QStringLiteral("192.0.2.1"); };

    // Through the dispatcher's own socket: every packet leaves from
    // 192.0.2.1:6454 and the three acknowledgements reach the worker.
    Outcome sent = runOnThread(new RgbSdUploadWorker(config, e));
    ASSERT_TRUE(sent.ended);
    EXPECT_TRUE(sent.ok) << sent.message.toStdString();
    EXPECT_EQ(sent.message, QStringLiteral("RGB files uploaded to controller SD successfully"));
    EXPECT_EQ(acks, 3);
    pumpUntil([&] { return controllers.senders(0).size() >= 6; }, 5000);
    const QStringList senders = controllers.senders(0);
    EXPECT_EQ(senders.size(), 1 + 3 + 2);
    for (const QString& s : senders)
        EXPECT_EQ(s, QStringLiteral("192.0.2.1:6454"));
    EXPECT_EQ(controllers.sdFiles(0).value(1).bytes, QByteArray::fromHex("ff00000000ff00ff00"));

    // The same run from a socket of its own on 192.0.2.1:6454: the
    // acknowledgements go to that socket, not to the dispatcher.
    acks = 0;
    e.sockets = &posixDatagramSockets();
    Outcome own = runOnThread(new RgbSdUploadWorker(config, e));
    EXPECT_TRUE(own.ok);
    EXPECT_EQ(own.message,
        QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, balanced profile)"));
    EXPECT_EQ(acks, 0);
}

TEST(TransferNetns, ADownloadWithoutARouteFails)
{
    if (!inNamespace() || qEnvironmentVariable("REVUDAZEDE_AUTOMATION_SIMULATOR") == QLatin1String("1"))
        GTEST_SKIP() << "needs a network namespace of its own";
    RecordingTransfer::Environment e;
    e.simulator = 0;
    e.bindAddress = [] { return QString(); };
    RecordedFrame f;
    f.universes = {universe(1, "x", QStringLiteral("10.9.9.9"))};
    Outcome outcome = runOnThread(new RecordingDownloadWorker({f}, e));
    ASSERT_TRUE(outcome.ended);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, QStringLiteral("UDP send failed: %1 (%2)")
                                   .arg(QString::fromLocal8Bit(std::strerror(ENETUNREACH)))
                                   .arg(ENETUNREACH));
}

// ---------------------------------------------------------------------------
// Simulator mode: a child process, since the network object is made once.

TEST(TransferNetns, SimulatorModeRunsInAChild)
{
    if (!inNamespace() || qEnvironmentVariable("REVUDAZEDE_AUTOMATION_SIMULATOR") == QLatin1String("1"))
        GTEST_SKIP() << "needs a network namespace of its own";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REVUDAZEDE_AUTOMATION_SIMULATOR"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TransferSimulator.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
}

namespace {

class TransferSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inNamespace() || qEnvironmentVariable("REVUDAZEDE_AUTOMATION_SIMULATOR") != QLatin1String("1"))
            GTEST_SKIP() << "runs as the child of TransferNetns.SimulatorModeRunsInAChild";
        udp = udpInstance();
        ASSERT_TRUE(udp->simulatorMode());
        udp->applyBindSettings();
        ASSERT_TRUE(udp->mainSocket()->isBound());
        dispatcher = std::make_unique<ReplyDispatcher>(udp);
        dispatcher->connectReceiveSockets();
        controller_sim::ControllerOptions two;
        two.address = QStringLiteral("127.0.0.2");
        // The parent process holds the wildcard Art-Net port in this namespace.
        two.shareArtNetPort = true;
        controller_sim::ControllerOptions three = two;
        three.address = QStringLiteral("127.0.0.3");
        controllers = std::make_unique<controller_sim::ControllerSimulator>(QList<controller_sim::ControllerOptions>{two, three});
        ASSERT_TRUE(controllers->ok()) << controllers->bindError().toStdString();
    }

    RgbSdUploadWorker::Environment environment()
    {
        RgbSdUploadWorker::Environment e;
        e.replySource = dispatcher.get();
        return e;
    }

    UDP* udp = nullptr;
    std::unique_ptr<ReplyDispatcher> dispatcher;
    std::unique_ptr<controller_sim::ControllerSimulator> controllers;
    QTemporaryDir dir;
};

} // namespace

TEST_F(TransferSimulator, TwoFilesAcknowledgedThroughTheDispatcherAndStored)
{
    RgbSdUploadConfig config;
    config.deviceIp = QStringLiteral("127.0.0.2");
    config.frameSize = 1020;
    config.universeCount = 2;
    config.pacingProfile = RgbSdPacingConservative;
    QByteArray first(2040, '\0');
    for (int i = 0; i < first.size(); ++i)
        first[i] = char(i % 241);
    const QByteArray second(1020, '\x5a');
    controller_sim::ControllerOptions o;
    o.address = config.deviceIp;
    o.shareArtNetPort = true;
    o.sdAckEvery = 2; // one acknowledgement per frame
    controllers->setOptions(0, o);
    config.files = {{writeFile(dir, QStringLiteral("001.rgb"), first), 1},
        {writeFile(dir, QStringLiteral("007.rgb"), second), 7}};
    const Outcome outcome = runOnThread(new RgbSdUploadWorker(config, environment()));
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    // Acknowledged: never blind.
    EXPECT_EQ(outcome.message, QStringLiteral("RGB files uploaded to controller SD successfully"));
    pumpUntil([&] { return controllers->sdFiles(0).value(7).endCommands > 0; }, 5000);
    const QMap<int, controller_sim::SdUpload> files = controllers->sdFiles(0);
    EXPECT_EQ(files.value(1).bytes, first);
    EXPECT_EQ(files.value(7).bytes, second);
    EXPECT_EQ(files.value(7).endCommands, 1);
    // Sent from the dispatcher's socket on loopback.
    const QString main = QStringLiteral("127.0.0.1:%1").arg(udp->mainSocket()->localPort());
    for (const QString& s : controllers->senders(0))
        EXPECT_EQ(s, main);
    EXPECT_TRUE(controllers->received(1).isEmpty());
}

TEST_F(TransferSimulator, StatusThreeEndsTheRun)
{
    controller_sim::ControllerOptions o;
    o.address = QStringLiteral("127.0.0.2");
    o.shareArtNetPort = true;
    o.sdAckStatus = 3;
    controllers->setOptions(0, o);
    RgbSdUploadConfig config;
    config.deviceIp = o.address;
    config.frameSize = 3;
    config.pacingProfile = RgbSdPacingBalanced;
    config.files = {{writeFile(dir, QStringLiteral("001.rgb"), QByteArray(6, '\1')), 1}};
    const Outcome outcome = runOnThread(new RgbSdUploadWorker(config, environment()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, QStringLiteral("001.rgb: Controller returned error code 3"));
}

TEST_F(TransferSimulator, TheRecordPanelDownloadsToEachController)
{
    RecordedFrame a;
    a.timeMs = 0;
    a.universes = {universe(1, QByteArray(510, 'a'), QStringLiteral("127.0.0.2")),
        universe(2, QByteArray(510, 'b'), QStringLiteral("127.0.0.3"))};
    RecordedFrame b;
    b.timeMs = 40;
    b.universes = {universe(1, QByteArray(510, 'c'), QStringLiteral("127.0.0.2"))};
    RecordingManager::instance().setFrames({a, b});

    RecordPanel panel;
    QPushButton* download = panel.findChild<QPushButton*>(QStringLiteral("btnRecordDownload"));
    ASSERT_NE(download, nullptr);
    download->click();
    ASSERT_TRUE(panel.isDownloading());
    pumpUntil([&] { return !panel.isDownloading(); }, 60000);
    ASSERT_FALSE(panel.isDownloading());
    EXPECT_TRUE(download->isEnabled());
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("recordStatusLabel"))->text(), QStringLiteral("Download sent"));

    // Sent is not yet read: the simulator takes its datagrams on its own thread.
    auto complete = [&](int i) {
        const QVector<controller_sim::RecordingReceipt> got = controllers->recordings(i);
        return !got.isEmpty() && got.last().complete;
    };
    pumpUntil([&] { return complete(0) && complete(1); }, 10000);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QVector<controller_sim::RecordingReceipt> got = controllers->recordings(i);
        ASSERT_EQ(got.size(), 1);
        EXPECT_TRUE(got[0].complete);
        EXPECT_EQ(got[0].kind, 2);
        EXPECT_EQ(got[0].crc, zlibCrc(got[0].payload));
        EXPECT_EQ(got[0].endCrc, got[0].crc);
        const QVector<RecordedFrame> share = RecordingTransfer::splitByController({a, b}).at(i).second;
        EXPECT_EQ(got[0].payload, RecordingManager::serializeRecording(share));
    }
}
