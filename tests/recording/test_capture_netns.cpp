// The capture on a real packet socket, inside a network namespace of the
// test's own (root only): the frame sender's output to 127.0.0.1 comes back
// as frames, and without CAP_NET_RAW start names the capability.

#include "ArtNetUdpSniffer.h"
#include "LoopbackSenderRig.h"
#include "RecordingLayoutRig.h"
#include "RecordingManager.h"
#include "RecordingTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <utility>

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

using namespace recording_test;

TEST(CaptureNoCapability, StartNamesTheCapability)
{
    if (qEnvironmentVariable("REVUDAZEDE_TEST_WITHOUT_NET_RAW") != QLatin1String("1"))
        GTEST_SKIP() << "runs as the child of WithoutCapNetRawStartFails";
    // The capability is named before anything about the address.
    for (const char* address : {"127.0.0.1", "0.0.0.0", "not an address"}) {
        SCOPED_TRACE(address);
        ArtNetUdpSniffer sniffer;
        sniffer.setCaptureAddress(QLatin1String(address));
        QString error;
        EXPECT_FALSE(sniffer.start(&error));
        EXPECT_EQ(error, capture_text::capabilityNeeded());
        EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
    }
}

TEST(CaptureAsRoot, WithoutCapNetRawStartFails)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("REVUDAZEDE_TEST_WITHOUT_NET_RAW"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(setpriv, {QStringLiteral("--inh-caps=-net_raw"), QStringLiteral("--bounding-set=-net_raw"),
                             QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                             QStringLiteral("--gtest_filter=CaptureNoCapability.*")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(CaptureAsRoot, FrameSenderOutputOnLoopbackBecomesFrames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace";
    // This thread (and the threads it starts) now live in a namespace with
    // nothing but its own loopback interface.
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0);
    ASSERT_TRUE(bringLoopbackUp());

    // With the capability the address is checked next, then whether this
    // machine holds it.
    const std::pair<const char*, const char*> refused[] = {
        {"0.0.0.0", "无效的绑定 IPv4：0.0.0.0"},
        {"10.9.9.9", "原始套接字绑定 10.9.9.9 失败：绑定地址在本机不可用"},
    };
    for (const auto& [address, expected] : refused) {
        ArtNetUdpSniffer sniffer;
        sniffer.setCaptureAddress(QLatin1String(address));
        QString error;
        EXPECT_FALSE(sniffer.start(&error));
        EXPECT_EQ(error, QString::fromUtf8(expected));
    }

    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 10, 20, 30, 0}, {2, 1, 1, 1, 7, LampRGB, 11, 21, 31, 0},
        {1, 2, 1, 2, 4, LampRGB, 12, 22, 32, 0}});
    ArtNetDevice device;
    device.ip = QStringLiteral("127.0.0.1");
    device.universes = QStringLiteral("1,2");
    LoopbackSenderRig sending(rig.layout.get(), {device});
    UdpSendThread sender(sending.deps);

    RecordingManager& doc = RecordingManager::instance();
    doc.startRecording();
    ArtNetUdpSniffer sniffer;
    sniffer.setCaptureAddress(QStringLiteral("127.0.0.1"));
    // A join bound far above any wake-up: a stop that had to wait for it
    // (the thread left blocked in its receive) is told apart from a woken one
    // on any machine, sanitizer builds included.
    sniffer.setStopWaitMs(10000);
    QString error;
    ASSERT_TRUE(sniffer.start(&error)) << error.toStdString();
    for (int i = 0; i < 5; ++i) {
        sender.SendData();
        QThread::msleep(20);
    }
    QThread::msleep(50);
    QElapsedTimer timer;
    timer.start();
    sniffer.stop();
    EXPECT_LT(timer.elapsed(), 2000) << "the capture thread was not woken by the stop";
    doc.stopRecording();

    const QVector<RecordedFrame> frames = doc.frames();
    // Each datagram once (the loopback's outgoing copies are dropped), so
    // each sent frame is one recorded frame of both universes.
    ASSERT_EQ(frames.size(), 5);
    for (const RecordedFrame& f : frames) {
        ASSERT_EQ(f.universes.size(), 2);
        EXPECT_EQ(f.universes[0].spaceId, 1);
        EXPECT_EQ(f.universes[0].targetIp, QStringLiteral("127.0.0.1"));
        // The sender pads an odd length with one zero byte.
        EXPECT_EQ(f.universes[0].payload, hex("0a141e" "000000" "0b151f" "00"));
        EXPECT_EQ(f.universes[1].spaceId, 2);
        EXPECT_EQ(f.universes[1].payload, hex("000000" "0c1620"));
    }
    doc.setFrames({});
}
