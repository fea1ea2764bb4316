// The capture on a real packet socket, inside a network namespace of the
// test's own (root only): the frame sender's output to 127.0.0.1 comes back
// as frames, and without CAP_NET_RAW start names the capability.

#include "ArtNetDevice.h"
#include "ArtNetUdpSniffer.h"
#include "OutputRouting.h"
#include "RecordingLayoutRig.h"
#include "RecordingManager.h"
#include "RecordingTestSupport.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace recording_test;

namespace {

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(CaptureNoCapability, StartNamesTheCapability)
{
    if (qEnvironmentVariable("REVUDAZEDE_TEST_WITHOUT_NET_RAW") != QLatin1String("1"))
        GTEST_SKIP() << "runs as the child of WithoutCapNetRawStartFails";
    ArtNetUdpSniffer sniffer;
    sniffer.setCaptureAddress(QStringLiteral("127.0.0.1"));
    QString error;
    EXPECT_FALSE(sniffer.start(&error));
    EXPECT_EQ(error, capture_text::capabilityNeeded());
    EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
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

    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB, 10, 20, 30, 0}, {2, 1, 1, 1, 7, LampRGB, 11, 21, 31, 0},
        {1, 2, 1, 2, 4, LampRGB, 12, 22, 32, 0}});
    ArtNetDevice device;
    device.ip = QStringLiteral("127.0.0.1");
    device.universes = QStringLiteral("1,2");
    OutputDeviceRoot root;
    root.setDevices({device});
    OutputRouting routing;
    routing.replace(buildOutputRouting({device}, {}));
    SacnOutputConfig sacn;
    SenderPool pool;
    UdpSendThread::Dependencies d;
    MapLayout* map = rig.layout.get();
    d.layout = [map] { return map; };
    d.deviceRoot = &root;
    d.routing = &routing;
    d.sacn = &sacn;
    d.pool = &pool;
    d.localIpv4ForTarget = [](const QString&) { return QStringLiteral("127.0.0.1"); };
    d.udpBindList = [] { return QStringList(); };
    d.poolSettings = [](const QStringList&) {
        SenderPoolSettings s;
        s.shardCount = 1;
        s.groups = QStringList{QStringLiteral("127.0.0.1")};
        return s;
    };
    d.loopbackOnly = 1;
    UdpSendThread sender(d);

    RecordingManager& doc = RecordingManager::instance();
    doc.startRecording();
    ArtNetUdpSniffer sniffer;
    sniffer.setCaptureAddress(QStringLiteral("127.0.0.1"));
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
    EXPECT_LT(timer.elapsed(), 100);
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
