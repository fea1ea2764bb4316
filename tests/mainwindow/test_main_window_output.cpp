// The whole program path from a project file to the wire: a project whose
// only device is 127.0.0.1 makes the default layer stack's frames arrive as
// ArtDmx at the project's frame interval. Runs in a network namespace of its
// own when one can be made (see CMakeLists.txt), so port 6454 is ours.
#include "MainWindowTestSupport.h"
#include "ArtNetDevice.h"
#include "DeviceSection.h"
#include "EngineTestSupport.h"
#include "Effectsform.h"
#include "MapRender.h"
#include "IEffect.h"
#include "MainWindow.h"
#include "TopLevel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mainwindow_test;

namespace {

QByteArray deviceSection(int frameIntervalMs)
{
    DeviceSectionData data;
    ArtNetDeviceRow row;
    row.name = QStringLiteral("Loopback controller");
    row.count = QStringLiteral("1");
    row.space = QStringLiteral("1");
    row.ip = QStringLiteral("127.0.0.1");
    row.mac = QStringLiteral("00:00:00:00:00:01");
    row.enabled = true;
    data.artNet << row;
    data.frameIntervalMs = frameIntervalMs;
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writeDeviceSection(writer, data);
    return bytes;
}

} // namespace

TEST(MainWindowOutput, ProjectWithALoopbackDeviceSendsArtDmxAtItsInterval)
{
    QUdpSocket receiver;
    // Shared, as Art-Net receivers on one host bind: the program's own
    // receiver of controller replies binds the same port on every address.
    if (!receiver.bind(QHostAddress::LocalHost, 6454, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        GTEST_SKIP() << "port 6454 on loopback is taken (no network namespace here)";

    ensureTopLevel();
    QTemporaryDir dir;
    MainWindow::Options options = quietOptions();
    options.recoveryFolder = dir.path();
    MainWindow window(options);
    silence(window);
    window.openInitialProject(QString()); // the default layout

    // The project: what the program writes, with a device section naming
    // only the loopback controller and a 50 ms frame interval.
    const QString path = dir.path() + QStringLiteral("/loopback.LW");
    ASSERT_TRUE(window.saveProject(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray document = file.readAll();
    file.close();
    const int from = document.indexOf("<Device_Property");
    ASSERT_GE(from, 0);
    int to = document.indexOf("</Device_Property>", from);
    to = to < 0 ? document.indexOf("/>", from) + 2 : to + int(strlen("</Device_Property>"));
    document.replace(from, to - from, deviceSection(50));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();

    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(outputDeviceRoot()->deviceCount(), 1);
    // A stack without layers waits for one: give the default stack a layer.
    ASSERT_NE(g_effectsform(), nullptr);
    ASSERT_TRUE(g_effectsform()->defaultRender()->AddRender(new engine_test::FakeEffect(3, 0xFF2040FFu)));
    // Collect ArtDmx of universe 1 (port address 0) for a while.
    QVector<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500 && arrivals.size() < 30) {
        QTest::qWait(5);
        while (receiver.hasPendingDatagrams()) {
            QByteArray datagram(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(datagram.data(), datagram.size());
            if (datagram.size() >= 18 && datagram.startsWith(QByteArray("Art-Net\0", 8))
                && quint8(datagram[8]) == 0x00 && quint8(datagram[9]) == 0x50 && quint8(datagram[14]) == 0 && quint8(datagram[15]) == 0)
                arrivals << clock.elapsed();
        }
    }
    ASSERT_GE(arrivals.size(), 10) << "ArtDmx frames seen: " << arrivals.size();
    QVector<qint64> gaps;
    for (int i = 1; i < arrivals.size(); ++i)
        gaps << arrivals[i] - arrivals[i - 1];
    std::sort(gaps.begin(), gaps.end());
    const qint64 median = gaps[gaps.size() / 2];
    // The interval is kept: not faster than asked, and not far slower.
    EXPECT_GE(median, 45);
    EXPECT_LE(median, 90);
    // Closing sends one dark frame to every controller after the last one.
    while (receiver.hasPendingDatagrams())
        receiver.receiveDatagram();
    window.close();
    // Everything is on its way once close returns; the last ArtDmx counts.
    QByteArray last;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 300) {
        QTest::qWait(10);
        while (receiver.hasPendingDatagrams()) {
            const QByteArray datagram = receiver.receiveDatagram().data();
            if (datagram.size() >= 18 && quint8(datagram[9]) == 0x50 && quint8(datagram[14]) == 0)
                last = datagram;
        }
    }
    ASSERT_FALSE(last.isEmpty()) << "no final frame";
    EXPECT_EQ(last.mid(18), QByteArray(last.size() - 18, '\0'));
    effectsAppClosing() = false;
}
