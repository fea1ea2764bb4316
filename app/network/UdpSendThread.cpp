#include "UdpSendThread.h"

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
#include <QMutexLocker>
#include <QReadLocker>

#include <algorithm>
#include <cstring>
#include <vector>

QByteArray buildUniversePayload(int universe, int* const* row, int listLength, int fixtureCount, int whiteColorType)
{
    Q_UNUSED(universe);
    QByteArray out;
    if (!row)
        return out;
    const int n = qBound(0, qMin(listLength, fixtureCount), kMaxPatchedPerUniverse);
    out.reserve(kDmxChannels);
    auto appendZeros = [&out](int count) {
        const int room = kDmxChannels - out.size();
        if (count > 0 && room > 0)
            out.append(qMin(count, room), '\0');
    };
    auto appendValue = [&out](int value) {
        if (out.size() < kDmxChannels)
            out.append(char(qBound(0, value, 255)));
    };
    int nextFree = 1; // first channel after the previous fixture
    for (int i = 0; i < n; ++i) {
        const int* slot = row[i];
        const int start = slot[PatchChannel];
        const bool white = slot[PatchColorType] == whiteColorType;
        appendZeros(i == 0 ? start - 1 : start - nextFree);
        nextFree = start + (white ? 4 : 3);
        // A fixture is taken only when it starts within the universe.
        if (out.size() > kDmxChannels - 3)
            continue;
        appendValue(slot[PatchRed]);
        appendValue(slot[PatchGreen]);
        appendValue(slot[PatchBlue]);
        if (white)
            appendValue(slot[PatchWhite]);
    }
    return out;
}

namespace {

class SystemSenderClock final : public SenderClock
{
public:
    SystemSenderClock() { m_timer.start(); }
    qint64 nowNs() override { return m_timer.nsecsElapsed(); }
    void waitFor(QWaitCondition& condition, QMutex& mutex, qint64 ns) override
    {
        QDeadlineTimer deadline(Qt::PreciseTimer);
        deadline.setPreciseRemainingTime(0, ns, Qt::PreciseTimer);
        condition.wait(&mutex, deadline);
    }

private:
    QElapsedTimer m_timer;
};

constexpr qint64 kNsPerMs = 1000000;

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
    std::memset(m_packet, 0, sizeof m_packet);
    // Queued viewer calls run on the GUI thread through this object.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

UdpSendThread::~UdpSendThread()
{
    requestQuit();
    wait();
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
        QMutexLocker lock(&m_mutex);
        m_framePending = true;
        m_wake.wakeOne();
    }
}

void UdpSendThread::requestQuit()
{
    QMutexLocker lock(&m_mutex);
    m_quit = true;
    m_framePending = false;
    m_wake.wakeAll();
}

void UdpSendThread::ensureRunning()
{
    bool leaving = false;
    {
        QMutexLocker lock(&m_mutex);
        m_quit = false;
        leaving = m_leaving;
    }
    // A body past its loop only cleans up; let it finish before restarting.
    if (leaving && isRunning())
        wait();
    if (!isRunning()) {
        {
            QMutexLocker lock(&m_mutex);
            m_leaving = false;
        }
        start(QThread::HighestPriority);
    }
}

void UdpSendThread::setArtSyncEnabled(bool enabled)
{
    QMutexLocker lock(&m_mutex);
    m_artSync = enabled;
}

bool UdpSendThread::artSyncEnabled() const
{
    QMutexLocker lock(&m_mutex);
    return m_artSync;
}

void UdpSendThread::startSendThread()
{
    m_stopMode = false;
    ensureRunning();
}

bool UdpSendThread::waitUntilStopped()
{
    if (wait(QDeadlineTimer(m_deps.stopWaitMs)))
        return true;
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
            if (!parseIpv4Address(device.ip, m_deps.artNetPort, &to))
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

void UdpSendThread::postFrameToViewer(const QByteArray& data, int universe)
{
    if (m_viewerUniverse.load() <= 0)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, data, universe] {
            if (QObject* viewer = m_viewer.data())
                QMetaObject::invokeMethod(viewer, "enqueueFrame", Qt::DirectConnection, Q_ARG(QByteArray, data),
                    Q_ARG(int, universe));
        },
        Qt::QueuedConnection);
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
    QMutexLocker lock(&m_mutex);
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

void UdpSendThread::run()
{
    // The default sACN socket: the first bind address, else any address.
    {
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

    m_lastFrameEndNs = m_deps.clock->nowNs();
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            while (!m_quit && !m_framePending)
                m_wake.wait(&m_mutex);
            if (m_quit)
                break;
            m_framePending = false;
        }
        m_requestsHandled.fetch_add(1);
        if (outputBlocked())
            continue;

        // Keep the interval from the end of the last frame; a quit ends the
        // wait at once, further requests only coalesce.
        const int intervalMs = g_frameIntervalMs.load() > 0 ? g_frameIntervalMs.load() : 1;
        const qint64 intervalNs = qint64(intervalMs) * kNsPerMs;
        bool quit = false;
        {
            QMutexLocker lock(&m_mutex);
            for (;;) {
                if (m_quit) {
                    quit = true;
                    break;
                }
                const qint64 remaining = intervalNs - (m_deps.clock->nowNs() - m_lastFrameEndNs);
                if (remaining <= 0)
                    break;
                m_deps.clock->waitFor(m_wake, m_mutex, remaining);
            }
        }
        if (quit)
            break;
        if (!outputBlocked())
            SendData();
        m_lastFrameEndNs = m_deps.clock->nowNs();
    }

    {
        QMutexLocker lock(&m_mutex);
        m_leaving = true;
    }
    m_sacnSockets.clear();
    m_defaultSacnSocket.reset();
    m_deps.pool->closeSockets();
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

    QVector<PendingControllerPackets> pending;
    QHash<QString, int> entryOf;
    // sACN datagrams by socket, written after the lock is released.
    std::vector<std::pair<DatagramSocket*, std::vector<PendingPacket>>> sacnOut;

    {
        QReadLocker lock(&map->patchLock);
        if (m_deps.deviceRoot->pauseFlag().load())
            return;
        const int rows = qMin(map->patchByUniverse.size(), kPatchRows);
        // Each universe is built at most once per frame.
        QVector<QByteArray> universeData(rows);
        auto dataOf = [&](int universe) -> const QByteArray& {
            QByteArray& data = universeData[universe];
            if (data.isEmpty())
                data = buildUniversePayload(universe, map->patchTable[universe],
                    map->patchByUniverse.at(universe).patchedFixtures.size(),
                    map->patchTable[universe][kPatchCountSlot][0], LampRGBW);
            return data;
        };
        auto hasFixtures = [&](int universe) {
            return !map->patchByUniverse.at(universe).patchedFixtures.isEmpty()
                && map->patchTable[universe][kPatchCountSlot][0] > 0;
        };
        const int viewerUniverse = m_viewerUniverse.load();

        // Art-Net.
        quint8 physical = 0;
        for (int universe : routing.universes) {
            if (universe <= 0 || universe >= rows || !hasFixtures(universe))
                continue;
            const QByteArray& data = dataOf(universe);
            const QList<QString> targets = routing.universeTargets.values(universe);
            for (const QString& target : targets) {
                const int size = writeArtDmx(m_packet, m_deps.sequencer->next(universe), physical++, universe,
                    data.constData(), data.size());
                int index = entryOf.value(target, -1);
                if (index < 0) {
                    PendingControllerPackets entry;
                    if (!parseIpv4Address(target, m_deps.artNetPort, &entry.destination))
                        continue; // its sequence number and Physical index stay used
                    entry.controllerIp = target;
                    entry.localIp = routing.localAddresses.value(target);
                    if (entry.localIp.isEmpty())
                        entry.localIp = localAddressFor(target);
                    pending.append(entry);
                    index = pending.size() - 1;
                    entryOf.insert(target, index);
                }
                PendingControllerPackets& entry = pending[index];
                entry.packets.append(PendingPacket{QByteArray(m_packet, size), entry.destination});
                if (universe == viewerUniverse)
                    postFrameToViewer(data.left(artnet::kMaxDmxData), universe);
            }
        }

        // sACN.
        if (!sacnDevices.isEmpty()) {
            const QByteArray cid = sacnComponentId(*m_deps.sacn);
            for (const SacnDevice& device : sacnDevices) {
                const int universe = device.universe;
                if (!device.enabled || universe <= 0 || universe >= rows)
                    continue;
                DatagramSocket* socket = sacnSocketFor(device.localIp);
                if (!socket)
                    continue;
                if (!hasFixtures(universe))
                    continue;
                const QByteArray& data = dataOf(universe);
                const quint8 sequence = m_deps.sacn->nextSequence(universe);
                PendingPacket packet;
                if (device.isMulticast())
                    packet.destination = ipv4SocketAddress(sacnMulticastIpv4(universe), m_deps.sacnPort);
                else if (!parseUnicastIpv4(device.destination.trimmed(), m_deps.sacnPort, &packet.destination))
                    continue;
                packet.datagram = buildSacnDataPacket(universe, sequence, data, cid, m_deps.sacn->sourceName,
                    device.priority);
                auto it = std::find_if(sacnOut.begin(), sacnOut.end(), [socket](const auto& p) { return p.first == socket; });
                if (it == sacnOut.end()) {
                    sacnOut.emplace_back(socket, std::vector<PendingPacket>());
                    it = sacnOut.end() - 1;
                }
                it->second.push_back(std::move(packet));
            }
        }
    }

    // Nothing leaves once output was paused or suspended, or a quit came,
    // while the frame was built.
    if (outputBlocked() || quitRequested())
        return;

    bool sentAny = false;
    std::vector<OutgoingDatagram> batch;
    for (const auto& out : sacnOut) {
        batch.clear();
        for (const PendingPacket& p : out.second)
            batch.push_back({p.datagram.constData(), int(p.datagram.size()), p.destination});
        out.first->sendBatch(batch.data(), int(batch.size()));
        sentAny = true;
    }

    bool artSync = false;
    {
        QMutexLocker lock(&m_mutex);
        artSync = m_artSync;
    }
    if (!pending.isEmpty()) {
        const QStringList binds = bindList();
        const SenderPoolSettings settings =
            m_deps.poolSettings ? m_deps.poolSettings(binds) : senderPoolSettingsFromEnvironment(binds);
        m_deps.pool->send(pending, artSync, settings);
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
