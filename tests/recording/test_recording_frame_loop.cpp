// The real frame loop: a stack composes a frame, the compose step records it
// through the installed capture, and the frame sender sends the same frame
// to a loopback controller; what was recorded is what was sent.

#include "ArtNetDevice.h"
#include "EngineTestSupport.h"
#include "LoopbackSenderRig.h"
#include "OutputRouting.h"
#include "RecordingManager.h"
#include "UdpSendThread.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <gtest/gtest.h>

using engine_test::argb;
using engine_test::FakeEffect;
using engine_test::Rig;

TEST(RecordingFrameLoop, RecordsWhatTheSenderSends)
{
    Rig rig(4, 2, 1, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 7, LampRGB}, {1, 2, 1, 3, 1, LampRGBW},
                         {2, 2, 1, 3, 5, LampRGBW}});
    QUdpSocket controller;
    ASSERT_TRUE(controller.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    ArtNetDevice device;
    device.ip = QStringLiteral("127.0.0.1");
    device.universes = QStringLiteral("1,3");
    const QList<ArtNetDevice> devices{device};
    outputRouting().replace(buildOutputRouting(devices, {}));

    RecordingManager& doc = RecordingManager::instance();
    RecordingManager::installProducers();
    doc.startRecording();
    MapRender stack;
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    ASSERT_TRUE(stack.AddRender(new FakeEffect(3, argb(255, 200, 100, 50))));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    doc.stopRecording();
    setOutputFrameCapture(nullptr);

    // The sender builds its frame from the same patch table.
    LoopbackSenderRig sending(rig.layout.get(), devices, 1, controller.localPort());
    UdpSendThread sender(sending.deps);
    sender.SendData();

    QMap<int, QByteArray> sent; // universe -> data as sent (pad byte removed)
    for (int i = 0; i < 100 && sent.size() < 2; ++i) {
        controller.waitForReadyRead(20);
        while (controller.hasPendingDatagrams()) {
            QByteArray datagram(int(controller.pendingDatagramSize()), '\0');
            controller.readDatagram(datagram.data(), datagram.size());
            const int universe = (quint8(datagram[14]) | (quint8(datagram[15]) << 8)) + 1;
            sent[universe] = datagram.mid(18);
        }
    }
    ASSERT_EQ(sent.size(), 2);

    ASSERT_EQ(doc.frameCount(), 1);
    const RecordedFrame frame = doc.frameAt(0);
    ASSERT_EQ(frame.universes.size(), 2);
    for (const UniversePayload& u : frame.universes) {
        SCOPED_TRACE(u.spaceId);
        EXPECT_EQ(u.targetIp, QStringLiteral("127.0.0.1"));
        QByteArray expected = u.payload;
        if (expected.size() % 2)
            expected.append('\0');
        EXPECT_EQ(sent.value(u.spaceId), expected);
    }
    EXPECT_EQ(frame.universes[0].payload, QByteArray::fromHex("c86432" "000000" "c86432"));
    doc.setFrames({});
    outputRouting().replace(OutputRoutingTable());
}
