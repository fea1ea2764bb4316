#include "UdpSendThread.h"

#include <QMetaMethod>

#include "PatchLock.h"
#include "ArtNetDevice.h"
#include "MapLayout.h"
#include "OutputFlags.h"
#include "OutputRouting.h"
#include "SacnPackets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMetaObject>
#include <QReadLocker>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

void UdpSendThread::requestFrame()
{
    if (g_outputSuspendDepth() > 0)
        return;
    if (m_deps.deviceRoot->deviceCount() > 0 || anyEnabledSacnDevice(*m_deps.sacn) || !m_stopMode) {
        ensureRunning();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_framePending = true;
        m_wake.notify_one();
    }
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
    bool leaving = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
    waitUntilStopped();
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
            const QByteArray packet = buildArtDmx(m_deps.sequencer->next(universe), quint8(sent), universe,
                frames.at(universe - 1));
            ++sent;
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
            m_wake.wait(lock, [this] { return m_quit || m_framePending; });
            if (m_quit)
                break;
            m_framePending = false;
        }
        if (outputBlocked()) {
            // The request is dropped, not kept for later.
            m_requestsHandled.fetch_add(1);
            continue;
        }

        // Keep the interval from the end of the last frame; a quit ends the
        // wait at once, further requests only coalesce.
        const int intervalMs = g_frameIntervalMs.load() > 0 ? g_frameIntervalMs.load() : 1;
        const qint64 intervalNs = qint64(intervalMs) * kNsPerMs;
        bool quit = false;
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
        }
        if (quit)
            break;
        if (!outputBlocked())
            SendData();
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

void UdpSendThread::SendData()
{
    MapLayout* map = m_deps.layout ? m_deps.layout() : nullptr;
    if (!map || !map->patchTable || map->patchByUniverse.isEmpty() || m_deps.deviceRoot->pauseFlag().load())
        return;

    const OutputRoutingTable routing = m_deps.routing->snapshot();
    const QList<SacnDevice> sacnDevices = m_deps.sacn->devicesSnapshot();
    const bool loopbackOnly = m_deps.loopbackOnly < 0 ? outputLoopbackOnly() : m_deps.loopbackOnly > 0;
    const QStringList binds = bindList();
    const SenderPoolSettings poolSettings =
        m_deps.poolSettings ? m_deps.poolSettings(binds) : senderPoolSettingsFromEnvironment(binds);

    // Frame storage is kept from frame to frame: every datagram of a frame
    // is written once into it, and the pending lists refer to it until the
    // frame has been sent.
    const size_t arenaBytes = size_t(routing.universeTargets.size()) * artnet::kMaxArtDmxSize
        + size_t(sacnDevices.size()) * kSacnMaxPacketSize;
    if (m_frameArena.size() < arenaBytes)
        m_frameArena.resize(arenaBytes);
    char* arena = m_frameArena.data();
    size_t used = 0;

    QVector<PendingControllerPackets> pending;
    QHash<QString, int> entryOf;
    // sACN datagrams by socket, written after the lock is released.
    std::vector<std::pair<DatagramSocket*, std::vector<OutgoingDatagram>>> sacnOut;
    // Viewer copies, posted after the lock is released.
    QList<QPair<QByteArray, int>> viewerFrames;

    {
        PatchReadLocker lock(&map->patchLock);
        if (m_deps.deviceRoot->pauseFlag().load())
            return;
        const int rows = qMin(map->patchByUniverse.size(), kPatchRows);

        // The universes this frame may send, each built once: -1 not
        // wanted, -2 without fixtures, else the length of its data.
        if (int(m_universeSize.size()) < rows) {
            m_universeSize.resize(size_t(rows));
            m_universeBytes.resize(size_t(rows) * kDmxChannels);
        }
        std::fill(m_universeSize.begin(), m_universeSize.begin() + rows, -1);
        m_wantedUniverses.clear();
        auto want = [&](int universe) {
            if (universe > 0 && universe < rows && m_universeSize[size_t(universe)] == -1) {
                m_universeSize[size_t(universe)] = -2;
                m_wantedUniverses.push_back(universe);
            }
        };
        for (int universe : routing.universes)
            want(universe);
        for (const SacnDevice& device : sacnDevices)
            if (device.enabled)
                want(device.universe);
        // Built with the help of the sender pool's threads, which are idle
        // until the frame is sent; the read lock held here covers their
        // reads.
        const std::function<void(int)> build = [&](int item) {
            const int universe = m_wantedUniverses[size_t(item)];
            int** row = map->patchTable[universe];
            const int listLength = map->patchByUniverse.at(universe).patchedFixtures.size();
            const int count = row[kPatchCountSlot][0];
            if (listLength <= 0 || count <= 0)
                return;
            m_universeSize[size_t(universe)] = writeUniversePayload(
                m_universeBytes.data() + size_t(universe) * kDmxChannels, row, listLength, count, LampRGBW);
        };
        m_deps.pool->runItems(poolSettings.shardCount, int(m_wantedUniverses.size()), build);
        auto dataOf = [&](int universe) { return m_universeBytes.data() + size_t(universe) * kDmxChannels; };
        const int viewerUniverse = m_viewerUniverse.load();

        // Art-Net. The targets are walked in the table's order: universes
        // ascending, each universe's latest added target first.
        quint8 physical = 0;
        for (auto it = routing.universeTargets.cbegin(); it != routing.universeTargets.cend(); ++it) {
            const int universe = it.key();
            if (universe <= 0 || universe >= rows || m_universeSize[size_t(universe)] < 0)
                continue;
            const char* data = dataOf(universe);
            const int size = m_universeSize[size_t(universe)];
            const QString& target = it.value();
            char* packet = arena + used;
            const int length =
                writeArtDmx(packet, m_deps.sequencer->next(universe), physical++, universe, data, size);
            int index = entryOf.value(target, -1);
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
            used += size_t(length);
            PendingControllerPackets& entry = pending[index];
            entry.packets.append(PendingPacket{QByteArray::fromRawData(packet, length), entry.destination});
            if (universe == viewerUniverse)
                viewerFrames.append({QByteArray(data, size), universe});
        }

        // sACN.
        if (!sacnDevices.isEmpty()) {
            // A frame sent outside the thread body (benchmarks) opens it here.
            if (!m_defaultSacnSocket)
                openDefaultSacnSocket();
            const QByteArray cid = sacnComponentId(*m_deps.sacn);
            const QByteArray name = m_deps.sacn->sourceName.toUtf8();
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
                char* packet = arena + used;
                const int length = writeSacnDataPacket(packet, universe, sequence, dataOf(universe),
                    m_universeSize[size_t(universe)], cid, name, device.priority);
                used += size_t(length);
                auto out = std::find_if(sacnOut.begin(), sacnOut.end(), [socket](const auto& p) { return p.first == socket; });
                if (out == sacnOut.end()) {
                    sacnOut.emplace_back(socket, std::vector<OutgoingDatagram>());
                    out = sacnOut.end() - 1;
                }
                out->second.push_back({packet, length, to});
            }
        }
    }

    for (const auto& frame : viewerFrames)
        postFrameToViewer(frame.first, frame.second);

    // Nothing leaves once output was paused or suspended, or a quit came,
    // while the frame was built.
    if (outputBlocked() || quitRequested())
        return;

    bool sentAny = false;
    for (const auto& out : sacnOut) {
        out.first->sendBatch(out.second.data(), int(out.second.size()));
        sentAny = true;
    }

    bool artSync = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        artSync = m_artSync;
    }
    if (!pending.isEmpty()) {
        m_deps.pool->send(pending, artSync, poolSettings);
        sentAny = true;
    }
    if (sentAny)
        m_framesSent.fetch_add(1);
}

UdpSendThread* udpSendThreadInstance()
{
    static UdpSendThread* thread = new UdpSendThread;
    return thread;
}
