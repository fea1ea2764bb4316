// One frame of 1024 universes leaving as ArtDmx or sACN to 127.0.0.1,
// against a bare loop that writes the same prebuilt datagrams with sendmmsg.

#include "BenchMain.h"
#include "ArtNetDevice.h"
#include "DatagramSocket.h"
#include "FullOutputLayout.h"
#include "MapLayout.h"
#include "OutputRouting.h"
#include "SacnPackets.h"
#include "SenderPool.h"
#include "UdpSendThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>
#include <QWriteLocker>

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using full_output_layout::allUniverses;
using full_output_layout::fullLayout;
using full_output_layout::kFixturesPerUniverse;
using full_output_layout::kUniverses;

// A bound, never-read socket on 127.0.0.1 that the frames go to; drained
// between iterations outside the timing.
class Sink
{
public:
    Sink()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int big = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Sink() { ::close(m_fd); }
    quint16 port() const { return m_port; }
    void drain()
    {
        char buffer[2048];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int m_fd;
    quint16 m_port;
};

struct SenderRig
{
    explicit SenderRig(bool sacnOutputs)
    {
        if (sacnOutputs) {
            QList<SacnDevice> list;
            for (int u = 1; u <= kUniverses; ++u) {
                SacnDevice d;
                d.enabled = true;
                d.universe = u;
                d.mode = 1;
                d.destination = QStringLiteral("127.0.0.1");
                list.append(d);
            }
            sacn.setDevices(list);
        } else {
            ArtNetDevice device;
            device.ip = QStringLiteral("127.0.0.1");
            device.universes = allUniverses();
            root.setDevices({device});
            routing.replace(buildOutputRouting(root.devicesSnapshot(), {}));
        }
        UdpSendThread::Dependencies d;
        MapLayout* map = &fullLayout();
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
        sender = std::make_unique<UdpSendThread>(d);
    }

    Sink sink;
    OutputDeviceRoot root;
    OutputRouting routing;
    SacnOutputConfig sacn;
    SenderPool pool;
    ArtDmxSequencer sequencer;
    std::unique_ptr<UdpSendThread> sender;
};

void runFrames(benchmark::State& state, bool sacnOutputs)
{
    SenderRig rig(sacnOutputs);
    rig.sender->SendData(); // sockets and workers made once
    for (auto _ : state) {
        state.PauseTiming();
        rig.sink.drain();
        state.ResumeTiming();
        rig.sender->SendData();
    }
    state.counters["datagrams"] = kUniverses;
}

void BM_ArtDmxFrame(benchmark::State& state)
{
    runFrames(state, false);
}

void BM_SacnFrame(benchmark::State& state)
{
    runFrames(state, true);
}

// The bare loop's frame: every universe's datagram built beforehand, to be
// written with sendmmsg through one socket to the sink.
struct BareFrame
{
    BareFrame(bool sacnOutputs, quint16 port)
    {
        MapLayout& map = fullLayout();
        const QByteArray cid(16, '\x11');
        for (int u = 1; u <= kUniverses; ++u) {
            const QByteArray data =
                buildUniversePayload(u, map.patchTable[u], kFixturesPerUniverse, kFixturesPerUniverse, LampRGBW);
            datagrams.push_back(sacnOutputs ? buildSacnDataPacket(u, 1, data, cid, QStringLiteral("Revudazede"), 100)
                                            : buildArtDmx(1, quint8(u), u, data));
        }
        const sockaddr_in to = ipv4SocketAddress(INADDR_LOOPBACK, port);
        for (const QByteArray& d : datagrams)
            batch.push_back({d.constData(), int(d.size()), to});
        socket = posixDatagramSockets().open(DatagramSocketOptions(), nullptr);
    }
    int send() { return socket->sendBatch(batch.data(), int(batch.size())); }

    std::vector<QByteArray> datagrams;
    std::vector<OutgoingDatagram> batch;
    std::unique_ptr<DatagramSocket> socket;
};

// The floor: the same datagrams, built beforehand, written with sendmmsg
// through one socket.
void runBare(benchmark::State& state, bool sacnOutputs)
{
    Sink sink;
    BareFrame bare(sacnOutputs, sink.port());
    for (auto _ : state) {
        state.PauseTiming();
        sink.drain();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bare.send());
    }
    state.counters["datagrams"] = kUniverses;
}

void BM_ArtDmxBareSendmmsg(benchmark::State& state)
{
    runBare(state, false);
}

void BM_SacnBareSendmmsg(benchmark::State& state)
{
    runBare(state, true);
}

// A frame and the bare loop taken in turn, iteration by iteration, so that
// both meet the same load on a shared machine: the medians of each and
// their ratio.
void runFrameAgainstBare(benchmark::State& state, bool sacnOutputs)
{
    SenderRig rig(sacnOutputs);
    rig.sender->SendData();
    Sink sink;
    BareFrame bareFrame(sacnOutputs, sink.port());
    std::vector<double> frames, bares;
    for (auto _ : state) {
        rig.sink.drain();
        auto t0 = std::chrono::steady_clock::now();
        rig.sender->SendData();
        auto t1 = std::chrono::steady_clock::now();
        sink.drain();
        auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bareFrame.send());
        auto t3 = std::chrono::steady_clock::now();
        const double frame = std::chrono::duration<double>(t1 - t0).count();
        frames.push_back(frame);
        bares.push_back(std::chrono::duration<double>(t3 - t2).count());
        state.SetIterationTime(frame);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double frame = median(frames);
    const double bare = median(bares);
    state.counters["frame_ms"] = frame * 1e3;
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["ratio"] = bare > 0 ? frame / bare : 0.0;
}

void BM_ArtDmxFrameAgainstBare(benchmark::State& state)
{
    runFrameAgainstBare(state, false);
}

void BM_SacnFrameAgainstBare(benchmark::State& state)
{
    runFrameAgainstBare(state, true);
}

// Building the DMX data of every universe from the patch table alone.
void BM_UniversePayloads(benchmark::State& state)
{
    MapLayout& map = fullLayout();
    std::vector<char> out(size_t(kUniverses + 1) * 512);
    for (auto _ : state) {
        for (int u = 1; u <= kUniverses; ++u)
            benchmark::DoNotOptimize(writeUniversePayload(out.data() + size_t(u) * 512, map.patchTable[u],
                kFixturesPerUniverse, kFixturesPerUniverse, LampRGBW));
    }
}

BENCHMARK(BM_UniversePayloads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtDmxFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArtDmxBareSendmmsg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SacnFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SacnBareSendmmsg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArtDmxFrameAgainstBare)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SacnFrameAgainstBare)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return benchmain::run(argc, argv);
}
