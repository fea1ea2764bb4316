// The Art-Net capture: datagram filters, the frame logic, start and stop
// through a scripted packet socket.

#include "ArtNetUdpSniffer.h"
#include "RecordingManager.h"
#include "RecordingTestSupport.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace recording_test;

namespace {

// An IPv4/UDP datagram as the packet socket hands it over.
QByteArray ipUdp(const QByteArray& udpPayload, quint16 sourcePort = 6454, quint16 destinationPort = 6454,
    const char* destination = "0a000005", int protocol = 17, int headerWords = 5)
{
    QByteArray ip = hex("45000000" "00000000" "4000" "0000" "0a000001") + hex(destination);
    ip[0] = char(0x40 | headerWords);
    ip[9] = char(protocol);
    ip.append(QByteArray((headerWords - 5) * 4, '\0'));
    QByteArray udp(8, '\0');
    udp[0] = char(sourcePort >> 8);
    udp[1] = char(sourcePort);
    udp[2] = char(destinationPort >> 8);
    udp[3] = char(destinationPort);
    return ip + udp + udpPayload;
}

QByteArray artDmx(int universe, const QByteArray& data, int lengthField = -1)
{
    const int length = lengthField < 0 ? data.size() : lengthField;
    QByteArray d = QByteArray("Art-Net", 8) + hex("0050" "000e" "01" "00");
    d.append(char(universe & 0xFF));
    d.append(char(universe >> 8));
    d.append(char(length >> 8));
    d.append(char(length & 0xFF));
    return d + data;
}

// Datagrams queued by the test; wake() ends the receive loop.
class ScriptedSocket final : public CaptureSocket
{
public:
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<QByteArray> queue;
        bool woken = false;
        bool idle = false; // the capture thread waits for the next datagram
        bool failOpen = false;
        QString openedOn;
    };
    explicit ScriptedSocket(std::shared_ptr<Shared> shared)
        : m_shared(std::move(shared))
    {
    }
    bool open(const QString& ipv4, QString* error) override
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->openedOn = ipv4;
        if (m_shared->failOpen)
            *error = capture_text::capabilityNeeded();
        return !m_shared->failOpen;
    }
    int receive(char* buffer, int size) override
    {
        std::unique_lock<std::mutex> lock(m_shared->lock);
        // Back here, the previous datagram has been handled.
        m_shared->idle = true;
        m_shared->changed.notify_all();
        m_shared->changed.wait(lock, [&] { return m_shared->woken || !m_shared->queue.empty(); });
        m_shared->idle = false;
        if (m_shared->woken)
            return -1;
        const QByteArray d = m_shared->queue.front();
        m_shared->queue.pop_front();
        const int n = qMin(size, d.size());
        memcpy(buffer, d.constData(), size_t(n));
        m_shared->changed.notify_all();
        return n;
    }
    void wake() override
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->woken = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

class Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        doc().setFrames({});
        doc().startRecording();
        shared = std::make_shared<ScriptedSocket::Shared>();
        sniffer.setCaptureAddress(QStringLiteral("127.0.0.1"));
        auto s = shared;
        sniffer.setSocketFactory([s] { return std::unique_ptr<CaptureSocket>(new ScriptedSocket(s)); });
    }
    void TearDown() override
    {
        sniffer.stop();
        doc().stopRecording();
        doc().setFrames({});
    }
    static RecordingManager& doc() { return RecordingManager::instance(); }

    void push(const QVector<QByteArray>& datagrams)
    {
        std::unique_lock<std::mutex> lock(shared->lock);
        for (const QByteArray& d : datagrams)
            shared->queue.push_back(d);
        shared->changed.notify_all();
        // Wait until the capture thread took them all.
        shared->changed.wait_for(lock, std::chrono::seconds(5), [&] { return shared->queue.empty() && shared->idle; });
    }
    void packet(int universe, const QByteArray& data, const QString& ip)
    {
        QMetaObject::invokeMethod(&sniffer, "onArtDmxPacket", Qt::DirectConnection, Q_ARG(int, universe),
            Q_ARG(QByteArray, data), Q_ARG(QString, ip));
    }
    // Frames as "universe list per frame", spaceIds.
    static QVector<QVector<int>> frameShape()
    {
        QVector<QVector<int>> shape;
        for (const RecordedFrame& f : doc().frames()) {
            QVector<int> ids;
            for (const UniversePayload& u : f.universes)
                ids.append(u.spaceId);
            shape.append(ids);
        }
        return shape;
    }

    std::shared_ptr<ScriptedSocket::Shared> shared;
    ArtNetUdpSniffer sniffer;
};

} // namespace

TEST(CaptureDatagram, FiltersToArtDmxOnPort6454)
{
    struct Case
    {
        const char* name;
        QByteArray datagram;
        bool accepted;
        int universe;
    };
    const QByteArray data = hex("010203");
    const QVector<Case> cases = {
        {"to 6454", ipUdp(artDmx(0, data)), true, 0},
        {"from 6454 to another port", ipUdp(artDmx(0, data), 6454, 40000), true, 0},
        {"neither port 6454", ipUdp(artDmx(0, data), 40000, 6455), false, 0},
        {"Net 1, SubUni 44", ipUdp(artDmx(300, data)), true, 300},
        {"IP options", ipUdp(artDmx(2, data), 6454, 6454, "0a000005", 17, 6), true, 2},
        {"not UDP", ipUdp(artDmx(0, data), 6454, 6454, "0a000005", 6), false, 0},
        {"length 0", ipUdp(artDmx(0, data, 0)), false, 0},
        {"length above 512", ipUdp(artDmx(0, QByteArray(514, 'x'), 514)), false, 0},
        {"shorter than its length", ipUdp(artDmx(0, data, 4)), false, 0},
        {"other OpCode", ipUdp(artDmx(0, data).replace(8, 2, hex("0052"))), false, 0},
        {"other id", ipUdp(artDmx(0, data).replace(0, 3, "Bxt")), false, 0},
        {"cut header", ipUdp(artDmx(0, data)).left(27), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int universe = -1;
        QByteArray payload;
        QString target;
        EXPECT_EQ(ArtNetUdpSniffer::parseCapturedDatagram(c.datagram.constData(), c.datagram.size(), &universe,
                      &payload, &target),
            c.accepted);
        if (c.accepted) {
            EXPECT_EQ(universe, c.universe);
            EXPECT_EQ(payload, data);
            EXPECT_EQ(target, QStringLiteral("10.0.0.5"));
        }
    }
}

TEST_F(Capture, FrameLogicTable)
{
    struct Step
    {
        int universe;
        const char* ip;
    };
    struct Case
    {
        const char* name;
        int start, count;
        QVector<Step> steps;
        QVector<QVector<int>> frames; // after stop
    };
    const QVector<Case> cases = {
        {"window 3 count 2", 3, 2, {{3, "a"}, {4, "a"}, {5, "a"}, {3, "a"}}, {{4, 5}, {4}}},
        {"repeat begins a frame", 0, 0, {{0, "a"}, {1, "a"}, {2, "a"}, {0, "a"}}, {{1, 2, 3}, {1}}},
        {"two controllers interleave", 0, 0, {{0, "A"}, {0, "B"}, {1, "A"}, {1, "B"}, {0, "A"}},
            {{1, 1, 2, 2}, {1}}},
        {"Net 1 SubUni 44", 0, 0, {{300, "a"}}, {{301}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc().startRecording();
        sniffer.setUniverseRange(c.start, c.count);
        ASSERT_TRUE(sniffer.start());
        for (const Step& s : c.steps)
            packet(s.universe, hex("01"), QString::fromLatin1(s.ip));
        sniffer.stop();
        EXPECT_EQ(frameShape(), c.frames);
    }
}

TEST_F(Capture, PausedAndInactivePacketsChangeNothing)
{
    ASSERT_TRUE(sniffer.start());
    packet(0, hex("01"), "a");
    doc().pauseRecording();
    packet(1, hex("01"), "a");
    packet(0, hex("01"), "a"); // would close the frame if not paused
    doc().resumeRecording();
    packet(1, hex("02"), "a");
    packet(2, QByteArray(), "a"); // empty: ignored
    sniffer.stop();
    EXPECT_EQ(frameShape(), (QVector<QVector<int>>{{1, 2}}));
    packet(0, hex("01"), "a"); // stopped: inactive
    EXPECT_EQ(doc().frameCount(), 1);
}

TEST_F(Capture, CapturesThroughTheSocketAndStopsQuickly)
{
    EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
    sniffer.setUniverseRange(0, 2);
    ASSERT_TRUE(sniffer.start());
    EXPECT_TRUE(ArtNetUdpSniffer::isCaptureActive());
    EXPECT_TRUE(sniffer.start()); // already running: same socket
    EXPECT_EQ(shared->openedOn, QStringLiteral("127.0.0.1"));
    // The compose step stands aside while the capture feeds the document.
    doc().captureOutputFrame();
    push({ipUdp(artDmx(0, hex("0102"))), ipUdp(artDmx(1, hex("03"))), QByteArray("junk"),
        ipUdp(artDmx(0, hex("04"))), ipUdp(artDmx(1, hex("05")))});
    // Woken by the stop, not released by the join bound (800 ms): far below
    // it on any machine, sanitizer builds included.
    QElapsedTimer timer;
    timer.start();
    sniffer.stop();
    EXPECT_LT(timer.elapsed(), 600);
    EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
    ASSERT_EQ(doc().frameCount(), 2);
    EXPECT_EQ(doc().frameAt(0).universes[0].payload, hex("0102"));
    EXPECT_EQ(doc().frameAt(1).universes[1].targetIp, QStringLiteral("10.0.0.5"));
}

TEST_F(Capture, StartFailuresLeaveItStopped)
{
    shared->failOpen = true;
    QString error;
    EXPECT_FALSE(sniffer.start(&error));
    EXPECT_EQ(error, capture_text::capabilityNeeded());
    EXPECT_FALSE(sniffer.isRunning());
    EXPECT_FALSE(ArtNetUdpSniffer::isCaptureActive());
    sniffer.stop(); // harmless
}
