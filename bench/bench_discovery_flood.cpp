// 20,000 ArtPollReplies from distinct loopback senders reach the reply
// dispatcher (over a fake socket layer, in passes as the socket would hand
// them over) while the frame sender sends 16 universes to a loopback sink at
// its interval, each frame asked for by a GUI-thread timer as the render
// loop asks for it. Target: p99 gap between frames at most interval + 5 ms.

#include "ArtNetDevice.h"
#include "BenchMain.h"
#include "FakeReceiveSockets.h"
#include "MapLayout.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "ReplyDispatcher.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QWriteLocker>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kUniverses = 16;
constexpr int kReplies = 20000;
constexpr int kIntervalMs = 25;

// Records when each frame's first universe arrives.
class FrameSink
{
public:
    FrameSink()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval tv{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FrameSink()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    std::vector<qint64> arrivalsNs()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_arrivals;
    }

private:
    void run()
    {
        char buffer[2048];
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // ArtDmx: the port address (bytes 14..15) of universe 1 marks a frame.
            if (n >= 18 && buffer[14] == 0 && buffer[15] == 0)
                m_arrivals.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start).count());
        }
    }

    int m_fd;
    quint16 m_port;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<qint64> m_arrivals;
};

MapLayout& smallLayout()
{
    static MapLayout* layout = [] {
        auto* l = new MapLayout;
        QWriteLocker lock(&l->patchLock);
        for (int u = 1; u <= kUniverses; ++u) {
            l->patchByUniverse[u].patchedFixtures = QVector<LampRecord>(170);
            int** row = l->patchTable[u];
            for (int s = 0; s < 170; ++s) {
                row[s][PatchChannel] = 1 + 3 * s;
                row[s][PatchColorType] = LampRGB;
                row[s][PatchRed] = s & 0xFF;
            }
            row[kPatchCountSlot][0] = 170;
        }
        return l;
    }();
    return *layout;
}

QByteArray pollReplyFrom(int i)
{
    QByteArray d(239, '\0');
    std::memcpy(d.data(), "Art-Net", 7);
    d[9] = char(0x21);
    d[10] = 127;
    d[11] = char(1 + i / 250);
    d[12] = 0;
    d[13] = char(1 + i % 250);
    std::memcpy(d.data() + 26, "PX-4", 4);
    d[173] = 1;
    return d;
}

void BM_FramesDuringADiscoveryFlood(benchmark::State& state)
{
    const bool flood = state.range(0) != 0;
    for (auto _ : state) {
        FrameSink sink;
        OutputDeviceRoot root;
        OutputRouting routing;
        SacnOutputConfig sacn;
        SenderPool pool;
        ArtDmxSequencer sequencer;
        QStringList universes;
        for (int u = 1; u <= kUniverses; ++u)
            universes << QString::number(u);
        ArtNetDevice device;
        device.ip = QStringLiteral("127.0.0.1");
        device.universes = universes.join(QLatin1Char(','));
        root.setDevices({device});
        routing.replace(buildOutputRouting(root.devicesSnapshot(), {}));
        UdpSendThread::Dependencies d;
        MapLayout* map = &smallLayout();
        d.layout = [map] { return map; };
        d.deviceRoot = &root;
        d.routing = &routing;
        d.sacn = &sacn;
        d.pool = &pool;
        d.sequencer = &sequencer;
        d.localIpv4ForTarget = [](const QString&) { return QString(); };
        d.udpBindList = [] { return QStringList(); };
        d.artNetPort = sink.port();
        d.sacnPort = sink.port();
        d.loopbackOnly = 1;
        g_frameIntervalMs = kIntervalMs;
        UdpSendThread sender(d);
        sender.startSendThread();

        fake_net::FakeUdp net;
        net.udp->applyBindSettings();
        ReplyDispatcher dispatcher(net.udp.get());
        dispatcher.connectReceiveSockets();
        dispatcher.setTraceFilePath(QString());

        QTimer frames;
        frames.setInterval(kIntervalMs);
        QObject::connect(&frames, &QTimer::timeout, [&] { sender.requestFrame(); });
        frames.start();

        int delivered = 0;
        qint64 longestPassNs = 0;
        QTimer passes;
        passes.setInterval(0);
        QObject::connect(&passes, &QTimer::timeout, [&] {
            if (!flood || delivered >= kReplies)
                return;
            for (int k = 0; k < ReplyDispatcher::kMaxDatagramsPerPass && delivered < kReplies; ++k)
                net.main()->deliver(pollReplyFrom(delivered++), QStringLiteral("127.0.0.1"));
            QElapsedTimer t;
            t.start();
            dispatcher.Udpread();
            // The device list takes the waiting controllers, as its merge does.
            if (dispatcher.pendingDiscoveredDevices().devices.size() >= ReplyDispatcher::kMaxPendingDevices)
                dispatcher.pendingDiscoveredDevices().devices.clear();
            longestPassNs = qMax(longestPassNs, t.nsecsElapsed());
        });
        passes.start();

        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 3000 || (flood && delivered < kReplies))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        frames.stop();
        passes.stop();
        sender.stopSendThread();

        std::vector<qint64> at = sink.arrivalsNs();
        std::vector<double> gaps;
        for (size_t i = 1; i < at.size(); ++i)
            gaps.push_back(double(at[i] - at[i - 1]) / 1e6);
        std::sort(gaps.begin(), gaps.end());
        if (gaps.size() < 20) {
            state.SkipWithError("too few frames arrived");
            break;
        }
        state.counters["frames"] = double(at.size());
        state.counters["p99_gap_ms"] = gaps[size_t(double(gaps.size() - 1) * 0.99)];
        state.counters["max_gap_ms"] = gaps.back();
        state.counters["longest_pass_ms"] = double(longestPassNs) / 1e6;
        state.counters["replies"] = delivered;
    }
}
BENCHMARK(BM_FramesDuringADiscoveryFlood)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
