#include "UdpSendThread.h"

#include <QMetaMethod>

#include "PatchLock.h"
#include "ArtNetDevice.h"
#include "MapLayout.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "PatchGeneration.h"
#include "SacnPackets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QReadLocker>
#include <QSet>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

int writeUniversePayload(char* out, int* const* row, int listLength, int fixtureCount, int whiteColorType)
{
    if (!row)
        return 0;
    const int n = qBound(0, qMin(listLength, fixtureCount), kMaxPatchedPerUniverse);
    int size = 0;
    int nextFree = 1; // first channel after the previous fixture
    for (int i = 0; i < n; ++i) {
        const int* slot = row[i];
        const int start = slot[PatchChannel];
        const bool white = slot[PatchColorType] == whiteColorType;
        const int width = white ? 4 : 3;
        int gap = start - nextFree; // nextFree is 1 before the first fixture
        if (gap > 0) {
            gap = qMin(gap, kDmxChannels - size);
            std::memset(out + size, 0, size_t(gap));
            size += gap;
        }
        nextFree = start + width;
        // A fixture is taken only when it starts within the universe.
        if (size > kDmxChannels - 3)
            continue;
        // The compose step writes 0..255; each int is taken as its low byte.
        out[size] = char(slot[PatchRed]);
        out[size + 1] = char(slot[PatchGreen]);
        out[size + 2] = char(slot[PatchBlue]);
        size += 3;
        // Never past channel 512.
        if (white && size < kDmxChannels)
            out[size++] = char(slot[PatchWhite]);
    }
    return size;
}

QByteArray buildUniversePayload(int universe, int* const* row, int listLength, int fixtureCount, int whiteColorType)
{
    Q_UNUSED(universe);
    char out[kDmxChannels];
    const int size = writeUniversePayload(out, row, listLength, fixtureCount, whiteColorType);
    return QByteArray(out, size);
}

namespace {

class SystemSenderClock final : public SenderClock
{
public:
    SystemSenderClock() { m_timer.start(); }
    qint64 nowNs() override { return m_timer.nsecsElapsed(); }
    void waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, qint64 ns) override
    {
        condition.wait_for(lock, std::chrono::nanoseconds(ns));
    }

private:
    QElapsedTimer m_timer;
};

constexpr qint64 kNsPerMs = 1000000;
const char kZeroData[kDmxChannels] = {};
// How often an owed dark frame looks whether output may leave again.
constexpr int kDarkRetryMs = 5;

bool isLoopback(const sockaddr_in& address)
{
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

bool parseUnicastIpv4(const QString& text, quint16 port, sockaddr_in* out)
{
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    *out = ipv4SocketAddress(address.toIPv4Address(), port);
    return true;
}

} // namespace

SenderClock& systemSenderClock()
{
    static SystemSenderClock* clock = new SystemSenderClock;
    return *clock;
}

UdpSendThread::UdpSendThread()
    : UdpSendThread(Dependencies())
{
}

UdpSendThread::UdpSendThread(const Dependencies& dependencies)
    : m_deps(dependencies)
{
    if (!m_deps.layout)
        m_deps.layout = [] { return g_mapLayout(); };
    if (!m_deps.deviceRoot)
        m_deps.deviceRoot = outputDeviceRoot();
    if (!m_deps.routing)
        m_deps.routing = &outputRouting();
    if (!m_deps.sacn)
        m_deps.sacn = &sacnOutputConfig();
    if (!m_deps.pool)
        m_deps.pool = &senderPool();
    if (!m_deps.sockets)
        m_deps.sockets = &posixDatagramSockets();
    if (!m_deps.clock)
        m_deps.clock = &systemSenderClock();
    if (!m_deps.sequencer)
        m_deps.sequencer = &artDmxSequencer();
    // Queued viewer calls run on the GUI thread through this object.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

UdpSendThread::~UdpSendThread()
{
    requestQuit();
    wait();
    m_runEnded.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------
// Control (GUI thread)
// ---------------------------------------------------------------------------

void UdpSendThread::requestFrame(quint64 patchGeneration)
{
    if (g_outputSuspendDepth() > 0 || playbackHeld())
        return;
    if (m_deps.deviceRoot->deviceCount() > 0 || anyEnabledSacnDevice(*m_deps.sacn) || !m_stopMode) {
        ensureRunning();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_framePending = true;
        m_frameGeneration = patchGeneration;
        m_wake.notify_one();
    }
}

void UdpSendThread::requestDarkFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_darkOwed = true;
        m_wake.notify_one();
    }
    // Started even while output may not leave: the thread waits for it.
    // A hold keeps the thread stopped; its release starts it.
    if (m_deps.deviceRoot->deviceCount() > 0 || anyEnabledSacnDevice(*m_deps.sacn) || !m_stopMode)
        ensureRunning();
}

bool UdpSendThread::darkFramePending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_darkOwed;
}

void UdpSendThread::requestQuit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    m_framePending = false;
    m_wake.notify_all();
}

void UdpSendThread::ensureRunning()
{
    // After the final frame only startSendThread opens the output again.
    if (m_closed)
        return;
    bool leaving = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_playbackHolds > 0)
            return;
        m_quit = false;
        leaving = m_leaving;
    }
    // A body past its loop only cleans up; let it finish before restarting.
    if (leaving && isRunning())
        wait();
    if (!isRunning()) {
        m_runEnded.load(std::memory_order_acquire);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_leaving = false;
        }
        m_runEnded.store(false, std::memory_order_relaxed);
        start(QThread::HighestPriority);
    }
}

void UdpSendThread::holdForPlayback()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_playbackHolds;
}

void UdpSendThread::releasePlaybackHold(bool restart)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_playbackHolds == 0)
            return;
        if (--m_playbackHolds > 0)
            return;
    }
    if (restart || darkFramePending())
        ensureRunning();
}

bool UdpSendThread::playbackHeld() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playbackHolds > 0;
}

void UdpSendThread::setArtSyncEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_artSync = enabled;
}

bool UdpSendThread::artSyncEnabled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_artSync;
}

void UdpSendThread::startSendThread()
{
    m_stopMode = false;
    m_closed = false;
    ensureRunning();
}

bool UdpSendThread::waitUntilStopped()
{
    if (wait(QDeadlineTimer(m_deps.stopWaitMs))) {
        m_runEnded.load(std::memory_order_acquire);
        return true;
    }
    qWarning() << "UDP send thread did not end within" << m_deps.stopWaitMs
               << "ms; its sockets and frame data stay alive";
    return false;
}

bool UdpSendThread::stopSendThread()
{
    m_stopMode = true;
    requestQuit();
    return waitUntilStopped();
}

bool UdpSendThread::sendFinalFrame(const QList<QByteArray>& frames)
{
    requestQuit();
    const bool stopped = waitUntilStopped();
    // sACN receivers hold their last frame as well: each sACN stream that
    // carried light gets zeros, once the thread (whose record and sequence
    // numbers these are) has ended.
    if (stopped) {
        takePlayedStreams();
        std::map<QString, std::unique_ptr<DatagramSocket>> sockets;
        QByteArray cid;
        QByteArray name;
        std::vector<char> packet(static_cast<size_t>(kSacnMaxPacketSize));
        for (Stream& stream : m_streams) {
            if (!stream.sacn || !stream.lit || stream.length <= 0)
                continue;
            std::unique_ptr<DatagramSocket>& socket = sockets[stream.localIp];
            if (!socket) {
                DatagramSocketOptions options;
                options.localAddress = stream.localIp;
                options.reuseAddress = true;
                options.multicastFromLocalAddress = true;
                socket = m_deps.sockets->open(options, nullptr);
            }
            if (!socket)
                continue;
            if (cid.isEmpty()) {
                cid = sacnComponentId(*m_deps.sacn);
                name = m_deps.sacn->sourceName.toUtf8();
            }
            const int size = writeSacnDataPacket(packet.data(), stream.universe, m_deps.sacn->nextSequence(stream.universe),
                kZeroData, qMin(stream.length, kDmxChannels), cid, name, stream.priority);
            const OutgoingDatagram d{packet.data(), size, stream.to};
            if (socket->sendBatch(&d, 1) == 0)
                stream.lit = false;
        }
    }
    // Whatever asks for frames or a dark frame from here on (stacks and the
    // timeline stopping behind the close) leaves the wire as it is now.
    m_closed = true;
    const QList<ArtNetDevice> devices = m_deps.deviceRoot->devicesSnapshot();
    if (devices.isEmpty())
        return true;

    std::unique_ptr<DatagramSocket> fallback;
    const bool loopbackOnly = m_deps.loopbackOnly < 0 ? outputLoopbackOnly() : m_deps.loopbackOnly > 0;
    int sent = 0;
    for (const ArtNetDevice& device : devices) {
        const QStringList parts = device.universes.split(QLatin1Char(','), Qt::KeepEmptyParts);
        for (int a = 0; a < parts.size() && a < frames.size(); ++a) {
            bool ok = false;
            const int universe = parts.at(a).toInt(&ok, 10);
            if (!ok || universe < 1 || universe > frames.size())
                continue;
            const QByteArray& data = frames.at(universe - 1);
            const QByteArray packet = buildArtDmx(m_deps.sequencer->next(universe), quint8(sent), universe, data);
            ++sent;
            // The receivers hold this frame now (the record is the thread's,
            // which has ended).
            if (stopped) {
                const bool lit = std::any_of(data.cbegin(), data.cend(), [](char c) { return c != 0; });
                for (Stream& stream : m_streams) {
                    if (!stream.sacn && stream.universe == universe && stream.target == device.ip) {
                        stream.lit = lit;
                        stream.length = qMin(int(data.size()), kDmxChannels);
                    }
                }
            }
            auto mainSocket = m_deps.sendThroughMainSocket ? m_deps.sendThroughMainSocket
                                                           : outputNetwork().sendThroughMainSocket;
            if (mainSocket) {
                mainSocket(packet, device.ip, m_deps.artNetPort);
                continue;
            }
            // Without the network object the packet still goes out, from an
            // unbound socket of our own.
            sockaddr_in to;
            if (!parseIpv4Address(device.ip, m_deps.artNetPort, &to) || (loopbackOnly && !isLoopback(to)))
                continue;
            if (!fallback)
                fallback = m_deps.sockets->open(DatagramSocketOptions(), nullptr);
            if (fallback) {
                const OutgoingDatagram d{packet.constData(), int(packet.size()), to};
                fallback->sendBatch(&d, 1);
            }
        }
    }
    return true;
}

void UdpSendThread::notePlayedPacket(int universe, const QString& targetIp, const QByteArray& data)
{
    if (universe <= 0 || universe >= kPatchRows)
        return;
    Stream stream;
    stream.universe = universe;
    stream.target = targetIp.trimmed();
    if (!parseIpv4Address(stream.target, m_deps.artNetPort, &stream.to))
        return;
    const bool loopbackOnly = m_deps.loopbackOnly < 0 ? outputLoopbackOnly() : m_deps.loopbackOnly > 0;
    if (loopbackOnly && !isLoopback(stream.to))
        return;
    stream.length = qMin(int(data.size()), kDmxChannels);
    stream.lit = std::any_of(data.cbegin(), data.cbegin() + stream.length, [](char c) { return c != 0; });
    stream.played = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Stream& known : m_playedStreams) {
        if (known.sameStream(stream)) {
            known = stream;
            return;
        }
    }
    m_playedStreams.push_back(stream);
}

void UdpSendThread::takePlayedStreams()
{
    std::vector<Stream> played;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        played.swap(m_playedStreams);
    }
    for (Stream& stream : played) {
        auto known = std::find_if(m_streams.begin(), m_streams.end(),
            [&stream](const Stream& s) { return s.sameStream(stream); });
        if (known != m_streams.end()) {
            known->length = stream.length;
            known->lit = stream.lit;
            known->played = true;
            continue;
        }
        stream.localIp = localAddressFor(stream.target);
        m_streams.push_back(stream);
    }
}

void UdpSendThread::setFrameViewer(QObject* viewer, int universe)
{
    m_viewer = viewer;
    m_viewerUniverse = viewer ? universe : 0;
}

namespace {

// Held while a frame is posted to the viewer and taken first by its
// delivery: it orders the frame for ThreadSanitizer, which cannot see the
// lock of Qt's posted-event queue.
std::mutex& viewerPostLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void UdpSendThread::postFrameToViewer(const QByteArray& data, int universe)
{
    if (m_viewerUniverse.load() <= 0)
        return;
    // Looked up once: the viewed universe posts every frame.
    static const QMetaMethod deliver = UdpSendThread::staticMetaObject.method(
        UdpSendThread::staticMetaObject.indexOfMethod("deliverFrameToViewer(QByteArray,int)"));
    std::lock_guard<std::mutex> lock(viewerPostLock());
    deliver.invoke(this, Qt::QueuedConnection, Q_ARG(QByteArray, data), Q_ARG(int, universe));
}

void UdpSendThread::deliverFrameToViewer(const QByteArray& data, int universe)
{
    {
        std::lock_guard<std::mutex> lock(viewerPostLock());
    }
    if (QObject* viewer = m_viewer.data())
        QMetaObject::invokeMethod(viewer, "enqueueFrame", Qt::DirectConnection, Q_ARG(QByteArray, data),
            Q_ARG(int, universe));
}

// ---------------------------------------------------------------------------
// Sender thread
// ---------------------------------------------------------------------------

bool UdpSendThread::outputBlocked() const
{
    return m_deps.deviceRoot->pauseFlag().load() || g_outputSuspendDepth() > 0;
}

bool UdpSendThread::quitRequested()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_quit;
}

QString UdpSendThread::localAddressFor(const QString& target) const
{
    const auto& resolve = m_deps.localIpv4ForTarget ? m_deps.localIpv4ForTarget : outputNetwork().localIpv4ForTarget;
    return resolve ? resolve(target) : QString();
}

QStringList UdpSendThread::bindList() const
{
    const auto& list = m_deps.udpBindList ? m_deps.udpBindList : outputNetwork().udpBindIpv4List;
    return list ? list() : QStringList();
}

void UdpSendThread::openDefaultSacnSocket()
{
    // The first bind address, else any address; ephemeral port.
    DatagramSocketOptions options;
    const QStringList binds = bindList();
    options.localAddress = binds.isEmpty() ? QString() : binds.first().trimmed();
    options.reuseAddress = true;
    options.multicastFromLocalAddress = true;
    DatagramSocketError error;
    m_defaultSacnSocket = m_deps.sockets->open(options, &error);
    if (!m_defaultSacnSocket) {
        qWarning() << "UDP send socket bind failed:" << options.localAddress << error.text()
                   << "falling back to ephemeral port";
        m_defaultSacnSocket = m_deps.sockets->open(options, &error);
    }
}

void UdpSendThread::run()
{
    openDefaultSacnSocket();

    m_lastFrameEndNs = m_deps.clock->nowNs();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                if (m_quit || m_framePending)
                    break;
                if (m_darkOwed) {
                    if (!outputBlocked())
                        break;
                    // A pause or a suspension ends without a word to the
                    // sender: an owed dark frame looks again a little later.
                    m_wake.wait_for(lock, std::chrono::milliseconds(kDarkRetryMs));
                    continue;
                }
                m_wake.wait(lock);
            }
            if (m_quit)
                break;
            m_framePending = false;
        }
        if (outputBlocked()) {
            // The request is dropped, not kept for later (an owed dark frame
            // is kept).
            m_requestsHandled.fetch_add(1);
            continue;
        }

        // Keep the interval from the end of the last frame; a quit ends the
        // wait at once, further requests only coalesce.
        const int intervalMs = g_frameIntervalMs.load() > 0 ? g_frameIntervalMs.load() : 1;
        const qint64 intervalNs = qint64(intervalMs) * kNsPerMs;
        bool quit = false;
        bool dark = false;
        quint64 generation = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (;;) {
                if (m_quit) {
                    quit = true;
                    break;
                }
                const qint64 remaining = intervalNs - (m_deps.clock->nowNs() - m_lastFrameEndNs);
                if (remaining <= 0)
                    break;
                m_deps.clock->waitFor(m_wake, lock, remaining);
            }
            dark = m_darkOwed;
            generation = m_frameGeneration;
        }
        if (quit)
            break;
        if (!outputBlocked()) {
            // An owed dark frame goes first, in place of the frame asked
            // for: the patch table was darkened with it.
            const FrameResult result = sendFrame(dark, dark ? 0 : generation);
            if (dark && result != FrameResult::Dropped) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_darkOwed = false;
                m_framePending = false; // asked for before the dark frame
            }
        }
        m_lastFrameEndNs = m_deps.clock->nowNs();
        m_requestsHandled.fetch_add(1);
    }

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_leaving = true;
    }
    m_sacnSockets.clear();
    m_defaultSacnSocket.reset();
    m_deps.pool->closeSockets();
    m_runEnded.store(true, std::memory_order_release);
}

DatagramSocket* UdpSendThread::sacnSocketFor(const QString& localIp)
{
    const QString address = localIp.trimmed();
    if (address.isEmpty())
        return m_defaultSacnSocket.get();
    auto it = m_sacnSockets.find(address);
    if (it != m_sacnSockets.end())
        return it->second.get();
    DatagramSocketOptions options;
    options.localAddress = address;
    options.reuseAddress = true;
    options.multicastFromLocalAddress = true;
    DatagramSocketError error;
    std::unique_ptr<DatagramSocket> socket = m_deps.sockets->open(options, &error);
    if (!socket) {
        // Tried again (and warned again) on the next frame.
        qWarning() << "sACN socket bind failed for" << address << error.text();
        return m_defaultSacnSocket.get();
    }
    DatagramSocket* raw = socket.get();
    m_sacnSockets.emplace(address, std::move(socket));
    return raw;
}

bool UdpSendThread::Stream::sameStream(const Stream& o) const
{
    return sacn == o.sacn && universe == o.universe && to.sin_addr.s_addr == o.to.sin_addr.s_addr
        && to.sin_port == o.to.sin_port && (!sacn || localIp == o.localIp);
}

namespace {

QByteArray streamKey(bool sacn, int universe, const sockaddr_in& to, const QString& localIp)
{
    QByteArray key;
    key.reserve(16 + localIp.size());
    key.append(sacn ? 's' : 'a');
    key.append(reinterpret_cast<const char*>(&universe), sizeof universe);
    key.append(reinterpret_cast<const char*>(&to.sin_addr.s_addr), sizeof to.sin_addr.s_addr);
    key.append(reinterpret_cast<const char*>(&to.sin_port), sizeof to.sin_port);
    if (sacn)
        key.append(localIp.toUtf8());
    return key;
}

} // namespace

void UdpSendThread::SendData()
{
    sendFrame(false);
}

UdpSendThread::FrameResult UdpSendThread::sendFrame(bool darkOnly, quint64 patchGeneration)
{
    if (m_deps.deviceRoot->pauseFlag().load())
        return FrameResult::Dropped;
    takePlayedStreams();
    MapLayout* map = m_deps.layout ? m_deps.layout() : nullptr;
    // Without a patch table no universe is built; the streams that carried
    // light still get their zeros.
    if (map && (!map->patchTable || map->patchByUniverse.isEmpty()))
        map = nullptr;
    if (!map && m_streams.empty())
        return FrameResult::NothingToSend;

    const OutputRoutingTable routing = m_deps.routing->snapshot();
    const QList<SacnDevice> sacnDevices = m_deps.sacn->devicesSnapshot();
    const bool loopbackOnly = m_deps.loopbackOnly < 0 ? outputLoopbackOnly() : m_deps.loopbackOnly > 0;
    const QStringList binds = bindList();
    const SenderPoolSettings poolSettings =
        m_deps.poolSettings ? m_deps.poolSettings(binds) : senderPoolSettingsFromEnvironment(binds);

    // Frame storage is kept from frame to frame: every datagram of a frame
    // has a place of its largest size in it, and the pending lists refer to
    // it until the frame has been sent.
    const size_t arenaBytes = size_t(routing.universeTargets.size()) * artnet::kMaxArtDmxSize
        + size_t(sacnDevices.size()) * kSacnMaxPacketSize;
    if (m_frameArena.size() < arenaBytes)
        m_frameArena.resize(arenaBytes);
    char* arena = m_frameArena.data();
    size_t used = 0;

    QVector<PendingControllerPackets> pending;
    QHash<QString, int> entryOf;
    // sACN datagrams by socket, with the universe of each.
    std::vector<std::pair<DatagramSocket*, std::vector<OutgoingDatagram>>> sacnOut;
    std::vector<std::vector<int>> sacnUniverses;
    // How many viewer copies the viewed universe gets (one per datagram).
    int viewerCopies = 0;
    const int viewerUniverse = m_viewerUniverse.load();

    // What is known before any DMX data is read (which universes go out,
    // to whom, with which sequence and Physical numbers, from which socket)
    // is settled first. The data of each universe is then built by the
    // pool's items, which write that universe's datagrams into their places
    // and raise its flag; the sockets send what is built while the rest is
    // built, on the other cores.
    std::optional<PatchReadLocker> lock;
    if (map)
        lock.emplace(&map->patchLock);
    if (m_deps.deviceRoot->pauseFlag().load())
        return FrameResult::Dropped;
    // Asked for by a compose into a table that has been rebuilt since: its
    // fixtures have no colours yet (zeros, not the show); the compose into
    // the new table asks again.
    if (map && patchGeneration != 0 && patchTableGeneration().load() != patchGeneration)
        return FrameResult::NothingToSend;
    // The worker that builds beside this thread is woken now, while the
    // frame is planned; startItems below sends it back to sleep when there
    // is nothing to build.
    m_deps.pool->callHelpers(poolSettings.shardCount, 1);
    const int rows = map ? qMin(map->patchByUniverse.size(), kPatchRows) : 0;
    if (int(m_universeSize.size()) < rows) {
        m_universeSize.resize(size_t(rows));
        m_universeBytes.resize(size_t(rows) * kDmxChannels);
        m_firstDatagram.resize(size_t(rows));
        m_universeLit.resize(size_t(rows));
        m_universeReady.reset(new std::atomic<bool>[size_t(rows)]);
    }
    // -1 not wanted, -2 without fixtures, 0 wanted (its length once built).
    std::fill(m_universeSize.begin(), m_universeSize.begin() + rows, -1);
    std::fill(m_firstDatagram.begin(), m_firstDatagram.begin() + rows, -1);
    m_wantedUniverses.clear();
    m_datagramJobs.clear();
    m_frameStreams.clear();
    auto want = [&](int universe) {
        if (universe > 0 && universe < rows && m_universeSize[size_t(universe)] == -1) {
            m_universeSize[size_t(universe)] = 0;
            m_wantedUniverses.push_back(universe);
        }
    };
    if (!darkOnly) {
        for (int universe : routing.universes)
            want(universe);
        for (const SacnDevice& device : sacnDevices)
            if (device.enabled)
                want(device.universe);
    }
    // Whether a universe has fixtures decides its datagrams. The rows'
    // counts and lists lie far apart in memory: they are fetched ahead, many
    // at a time, instead of one miss after another.
    for (int universe : m_wantedUniverses)
        __builtin_prefetch(&map->patchTable[universe][kPatchCountSlot]);
    for (int universe : m_wantedUniverses) {
        __builtin_prefetch(map->patchTable[universe][kPatchCountSlot]);
        // A QVector is its one data pointer; the size lies behind it.
        __builtin_prefetch(*reinterpret_cast<void* const*>(&map->patchByUniverse.at(universe).patchedFixtures));
    }
    size_t kept = 0;
    for (int universe : m_wantedUniverses) {
        const int listLength = map->patchByUniverse.at(universe).patchedFixtures.size();
        const int count = map->patchTable[universe][kPatchCountSlot][0];
        if (listLength <= 0 || count <= 0) {
            m_universeSize[size_t(universe)] = -2;
            continue;
        }
        m_universeReady[size_t(universe)].store(false, std::memory_order_relaxed);
        m_wantedUniverses[kept++] = universe;
    }
    m_wantedUniverses.resize(kept);
    auto addJob = [&](int universe, const DatagramJob& job) {
        m_datagramJobs.push_back(job);
        m_datagramJobs.back().next = m_firstDatagram[size_t(universe)];
        m_firstDatagram[size_t(universe)] = int(m_datagramJobs.size()) - 1;
    };

    // Every sequence number the frame takes, in order: a frame that never
    // leaves gives them back.
    struct Taken
    {
        bool sacn;
        int universe;
        quint8 sequence;
    };
    std::vector<Taken> taken;

    // Art-Net. The targets are walked in the table's order: universes
    // ascending, each universe's latest added target first.
    quint8 physical = 0;
    const QString* lastTarget = nullptr;
    int lastIndex = -1;
    const int packetsPerController =
        routing.universeTargets.size() / qMax(1, routing.localAddresses.size()) + 1;
    for (auto it = routing.universeTargets.cbegin(); it != routing.universeTargets.cend(); ++it) {
        const int universe = it.key();
        if (universe <= 0 || universe >= rows || m_universeSize[size_t(universe)] < 0)
            continue;
        const QString& target = it.value();
        const quint8 sequence = m_deps.sequencer->next(universe);
        taken.push_back({false, universe, sequence});
        const quint8 packetPhysical = physical++;
        // A controller's universes mostly follow one another, and its
        // address text is one shared string: compared by its data first.
        int index = lastTarget && target.isSharedWith(*lastTarget) ? lastIndex : entryOf.value(target, -1);
        if (index < 0) {
            PendingControllerPackets entry;
            if (!parseIpv4Address(target, m_deps.artNetPort, &entry.destination)
                || (loopbackOnly && !isLoopback(entry.destination)))
                continue; // its sequence number and Physical index stay used
            entry.controllerIp = target;
            entry.localIp = routing.localAddresses.value(target);
            if (entry.localIp.isEmpty())
                entry.localIp = localAddressFor(target);
            pending.append(entry);
            index = pending.size() - 1;
            entryOf.insert(target, index);
        }
        lastTarget = &target;
        lastIndex = index;
        PendingControllerPackets& entry = pending[index];
        if (entry.packets.isEmpty())
            entry.packets.reserve(packetsPerController);
        entry.packets.append(PendingPacket{QByteArray(), entry.destination, &m_universeReady[size_t(universe)]});
        DatagramJob job;
        job.at = arena + used;
        job.sequence = sequence;
        job.physical = packetPhysical;
        job.entry = index;
        job.item = entry.packets.size() - 1;
        addJob(universe, job);
        used += size_t(artnet::kMaxArtDmxSize);
        Stream stream;
        stream.universe = universe;
        stream.to = entry.destination;
        stream.target = target;
        stream.localIp = entry.localIp;
        m_frameStreams.push_back(stream);
        if (universe == viewerUniverse)
            ++viewerCopies;
    }

    // sACN.
    QByteArray cid;
    QByteArray name;
    if (!sacnDevices.isEmpty() && !darkOnly) {
        // A frame sent outside the thread body (benchmarks) opens it here.
        if (!m_defaultSacnSocket)
            openDefaultSacnSocket();
        cid = sacnComponentId(*m_deps.sacn);
        name = m_deps.sacn->sourceName.toUtf8();
        struct Destination
        {
            bool valid = false;
            sockaddr_in to{};
        };
        QHash<QString, Destination> destinations;
        for (const SacnDevice& device : sacnDevices) {
            const int universe = device.universe;
            if (!device.enabled || universe <= 0 || universe >= rows)
                continue;
            DatagramSocket* socket = sacnSocketFor(device.localIp);
            if (!socket || m_universeSize[size_t(universe)] < 0)
                continue;
            const quint8 sequence = m_deps.sacn->nextSequence(universe);
            taken.push_back({true, universe, sequence});
            sockaddr_in to;
            if (device.isMulticast()) {
                if (loopbackOnly)
                    continue; // a group address is never loopback
                to = ipv4SocketAddress(sacnMulticastIpv4(universe), m_deps.sacnPort);
            } else {
                // Parsed once per distinct text and frame.
                auto known = destinations.constFind(device.destination);
                if (known == destinations.cend()) {
                    Destination d;
                    d.valid = parseUnicastIpv4(device.destination.trimmed(), m_deps.sacnPort, &d.to)
                        && !(loopbackOnly && !isLoopback(d.to));
                    known = destinations.insert(device.destination, d);
                }
                if (!known->valid)
                    continue;
                to = known->to;
            }
            auto out = std::find_if(sacnOut.begin(), sacnOut.end(), [socket](const auto& p) { return p.first == socket; });
            if (out == sacnOut.end()) {
                sacnOut.emplace_back(socket, std::vector<OutgoingDatagram>());
                sacnUniverses.emplace_back();
                out = sacnOut.end() - 1;
            }
            const size_t list = size_t(out - sacnOut.begin());
            out->second.push_back({arena + used, 0, to});
            sacnUniverses[list].push_back(universe);
            DatagramJob job;
            job.at = arena + used;
            job.sacn = true;
            job.sequence = sequence;
            job.priority = device.priority;
            job.entry = int(list);
            job.item = int(out->second.size()) - 1;
            addJob(universe, job);
            used += size_t(kSacnMaxPacketSize);
            Stream stream;
            stream.sacn = true;
            stream.universe = universe;
            stream.to = to;
            stream.localIp = device.localIp.trimmed();
            stream.priority = device.priority;
            m_frameStreams.push_back(stream);
        }
    }

    // Streams that carried light in the last frame and have no packet in
    // this one although their receiver still gets the universe (its
    // fixtures are gone; all of them in a dark frame): one packet of zeros
    // each, as long as their last, with their next sequence number. Their data is written here; -1 in
    // the sACN universe lists marks such a datagram as ready.
    QList<QPair<QByteArray, int>> darkViewerFrames;
    {
        bool same = m_streams.size() == m_frameStreams.size();
        for (size_t i = 0; same && i < m_streams.size(); ++i)
            same = m_streams[i].sameStream(m_frameStreams[i]);
        std::vector<const Stream*> stale;
        if (!same) {
            QSet<QByteArray> fresh;
            fresh.reserve(int(m_frameStreams.size()));
            for (const Stream& f : m_frameStreams)
                fresh.insert(streamKey(f.sacn, f.universe, f.to, f.localIp));
            // Only a receiver still given the universe: one taken out of
            // the device list gets nothing more.
            const auto stillRouted = [&](const Stream& st) {
                if (!st.sacn && routing.universeTargets.contains(st.universe, st.target))
                    return true;
                if (!st.sacn && st.played) {
                    // A played universe the routing does not give this
                    // receiver: it still counts while the receiver is a
                    // device of the lists.
                    for (auto it = routing.universeTargets.cbegin(); it != routing.universeTargets.cend(); ++it)
                        if (it.value() == st.target)
                            return true;
                }
                if (!st.sacn)
                    return false;
                for (const SacnDevice& device : sacnDevices) {
                    if (!device.enabled || device.universe != st.universe || device.localIp.trimmed() != st.localIp)
                        continue;
                    sockaddr_in to;
                    if (device.isMulticast())
                        to = ipv4SocketAddress(sacnMulticastIpv4(st.universe), m_deps.sacnPort);
                    else if (!parseUnicastIpv4(device.destination.trimmed(), m_deps.sacnPort, &to))
                        continue;
                    if (to.sin_addr.s_addr == st.to.sin_addr.s_addr && to.sin_port == st.to.sin_port)
                        return true;
                }
                return false;
            };
            for (const Stream& old : m_streams) {
                if (old.lit && old.length > 0 && !fresh.contains(streamKey(old.sacn, old.universe, old.to, old.localIp))
                    && stillRouted(old))
                    stale.push_back(&old);
            }
        }
        constexpr size_t kDarkSlot = size_t(qMax(artnet::kMaxArtDmxSize, kSacnMaxPacketSize));
        if (m_darkArena.size() < stale.size() * kDarkSlot)
            m_darkArena.resize(stale.size() * kDarkSlot);
        for (size_t k = 0; k < stale.size(); ++k) {
            const Stream& st = *stale[k];
            char* at = m_darkArena.data() + k * kDarkSlot;
            const int length = qMin(st.length, kDmxChannels);
            if (!st.sacn) {
                const quint8 sequence = m_deps.sequencer->next(st.universe);
                taken.push_back({false, st.universe, sequence});
                const int size = writeArtDmx(at, sequence, physical++, st.universe, kZeroData, length);
                int index = entryOf.value(st.target, -1);
                if (index < 0) {
                    PendingControllerPackets entry;
                    entry.controllerIp = st.target;
                    entry.localIp = st.localIp;
                    entry.destination = st.to;
                    pending.append(entry);
                    index = pending.size() - 1;
                    entryOf.insert(st.target, index);
                }
                pending[index].packets.append(PendingPacket{QByteArray::fromRawData(at, size), st.to, nullptr});
            } else {
                if (!m_defaultSacnSocket)
                    openDefaultSacnSocket();
                DatagramSocket* socket = sacnSocketFor(st.localIp);
                if (!socket)
                    continue;
                if (cid.isEmpty()) {
                    cid = sacnComponentId(*m_deps.sacn);
                    name = m_deps.sacn->sourceName.toUtf8();
                }
                const quint8 sequence = m_deps.sacn->nextSequence(st.universe);
                taken.push_back({true, st.universe, sequence});
                const int size = writeSacnDataPacket(at, st.universe, sequence, kZeroData, length, cid, name, st.priority);
                auto out = std::find_if(sacnOut.begin(), sacnOut.end(), [socket](const auto& p) { return p.first == socket; });
                if (out == sacnOut.end()) {
                    sacnOut.emplace_back(socket, std::vector<OutgoingDatagram>());
                    sacnUniverses.emplace_back();
                    out = sacnOut.end() - 1;
                }
                out->second.push_back({at, size, st.to});
                sacnUniverses[size_t(out - sacnOut.begin())].push_back(-1);
            }
            if (st.universe == viewerUniverse)
                darkViewerFrames.append({QByteArray(length, '\0'), st.universe});
        }
    }

    // The places of the datagrams stay put from here on.
    for (DatagramJob& job : m_datagramJobs) {
        if (job.sacn)
            job.sacnDatagram = &sacnOut[size_t(job.entry)].second[size_t(job.item)];
        else
            job.artDmx = &pending[job.entry].packets[job.item];
    }

    const bool artNet = !pending.isEmpty();
    // The pool's sockets are made before its items start, so making them
    // never stops a worker in the middle of the job.
    const bool poolReady = artNet && m_deps.pool->prepare(poolSettings);

    const std::function<void(int)> build = [&](int item) {
        const int universe = m_wantedUniverses[size_t(item)];
        int** row = map->patchTable[universe];
        const int listLength = map->patchByUniverse.at(universe).patchedFixtures.size();
        const int count = row[kPatchCountSlot][0];
        char* data = m_universeBytes.data() + size_t(universe) * kDmxChannels;
        const int size = writeUniversePayload(data, row, listLength, count, LampRGBW);
        m_universeSize[size_t(universe)] = size;
        m_universeLit[size_t(universe)] = std::any_of(data, data + size, [](char c) { return c != 0; });
        for (int j = m_firstDatagram[size_t(universe)]; j >= 0; j = m_datagramJobs[size_t(j)].next) {
            const DatagramJob& job = m_datagramJobs[size_t(j)];
            if (job.sacn) {
                job.sacnDatagram->size =
                    writeSacnDataPacket(job.at, universe, job.sequence, data, size, cid, name, job.priority);
            } else {
                const int length = writeArtDmx(job.at, job.sequence, job.physical, universe, data, size);
                job.artDmx->datagram = QByteArray::fromRawData(job.at, length);
            }
        }
        m_universeReady[size_t(universe)].store(true, std::memory_order_release);
    };
    // One worker builds beside the sending thread (more only compete with
    // it for the cores); whoever waits for a universe helps.
    const SenderPool::ItemJob building =
        m_deps.pool->startItems(poolSettings.shardCount, int(m_wantedUniverses.size()), build, 1);

    // Nothing leaves once output was paused or suspended, or a quit came,
    // while the frame was prepared.
    bool sentAny = false;
    bool delivered = false;
    if (!outputBlocked() && !quitRequested()) {
        delivered = true;
        for (size_t list = 0; list < sacnOut.size(); ++list) {
            DatagramSocket* socket = sacnOut[list].first;
            const std::vector<OutgoingDatagram>& items = sacnOut[list].second;
            size_t from = 0;
            for (size_t i = 0; i < items.size(); ++i) {
                const int universe = sacnUniverses[list][i];
                if (universe < 0)
                    continue; // a dark packet, written already
                const std::atomic<bool>& ready = m_universeReady[size_t(universe)];
                if (ready.load(std::memory_order_acquire))
                    continue;
                if (i > from)
                    socket->sendBatch(items.data() + from, int(i - from));
                from = i;
                m_deps.pool->helpUntil(building, ready);
            }
            if (items.size() > from)
                socket->sendBatch(items.data() + from, int(items.size() - from));
            sentAny = true;
        }

        bool artSync = false;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            artSync = m_artSync;
        }
        if (artNet) {
            // A frame the pool gave up is sent again, dark packets included.
            if (!poolReady || !m_deps.pool->send(pending, artSync, poolSettings, &building))
                delivered = false;
            sentAny = true;
        }
    }
    m_deps.pool->finishItems(building);

    if (!sentAny && !delivered) {
        // Nothing left: the next frame carries the numbers this one took.
        for (auto t = taken.crbegin(); t != taken.crend(); ++t) {
            if (t->sacn)
                m_deps.sacn->giveBackSequence(t->universe, t->sequence);
            else
                m_deps.sequencer->giveBack(t->universe, t->sequence);
        }
    }
    if (delivered) {
        // What the receivers hold now.
        for (Stream& stream : m_frameStreams) {
            const size_t universe = size_t(stream.universe);
            stream.length = m_universeSize[universe];
            stream.lit = m_universeLit[universe] != 0;
        }
        m_streams.swap(m_frameStreams);
    }

    QList<QPair<QByteArray, int>> viewerFrames;
    if (viewerCopies > 0 && viewerUniverse < rows && m_universeSize[size_t(viewerUniverse)] >= 0) {
        const QByteArray copy(m_universeBytes.data() + size_t(viewerUniverse) * kDmxChannels,
            m_universeSize[size_t(viewerUniverse)]);
        for (int i = 0; i < viewerCopies; ++i)
            viewerFrames.append({copy, viewerUniverse});
    }
    lock.reset();

    if (delivered)
        viewerFrames.append(darkViewerFrames);
    for (const auto& frame : viewerFrames)
        postFrameToViewer(frame.first, frame.second);
    if (!delivered)
        return FrameResult::Dropped;
    if (!sentAny)
        return FrameResult::NothingToSend;
    m_framesSent.fetch_add(1);
    return FrameResult::Sent;
}

UdpSendThread* udpSendThreadInstance()
{
    static UdpSendThread* thread = new UdpSendThread;
    return thread;
}
