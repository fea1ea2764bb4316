#include "Udp.h"

#include "ArtNetPackets.h"
#include "AsciiCommands.h"
#include "BindSettings.h"
#include "OutputFlags.h"
#include "ReplyDispatcher.h"
#include "UdpSendThread.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);

bool isValidIpv4Text(const QString& text)
{
    QHostAddress a;
    return a.setAddress(text.trimmed()) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

// IPv4 text -> address; AnyIPv4 for text that is not an IPv4 address.
QHostAddress ipv4OrAny(const QString& text)
{
    QHostAddress a;
    if (a.setAddress(text.trimmed()) && a.protocol() == QAbstractSocket::IPv4Protocol)
        return a;
    return QHostAddress(QHostAddress::AnyIPv4);
}

bool isLoopbackAddress(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return (v4 >> 24) == 127;
    return address.isLoopback();
}

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

quint32 prefixMask(int prefixLength)
{
    if (prefixLength <= 0)
        return 0;
    if (prefixLength >= 32)
        return 0xFFFFFFFFu;
    return 0xFFFFFFFFu << (32 - prefixLength);
}

std::atomic<UDP*> g_instance{nullptr};

} // namespace

QList<LocalInterface> systemLocalInterfaces()
{
    QList<LocalInterface> out;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : all) {
        LocalInterface li;
        li.index = i.index();
        li.valid = i.isValid();
        li.up = i.flags().testFlag(QNetworkInterface::IsUp);
        li.running = i.flags().testFlag(QNetworkInterface::IsRunning);
        li.loopback = i.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& e : i.addressEntries())
            li.addresses.append({e.ip(), e.broadcast(), e.prefixLength()});
        out.append(li);
    }
    return out;
}

bool isAutomationSimulator()
{
    return outputLoopbackOnly();
}

QList<Ipv4InterfaceEntry> collectIpv4InterfaceEntries(
    const QList<LocalInterface>& interfaces, bool bindListOnly, const QStringList& bindList, bool simulator)
{
    QList<Ipv4InterfaceEntry> out;
    for (const LocalInterface& i : interfaces) {
        if (!i.valid || !i.up || !i.running)
            continue;
        if (i.loopback && !simulator)
            continue;
        for (const LocalInterface::Address& a : i.addresses) {
            if (a.ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (a.ip.isLoopback() && !simulator)
                continue;
            const QString ip = a.ip.toString();
            if (bindListOnly && !bindList.isEmpty() && !bindList.contains(ip))
                continue;
            Ipv4InterfaceEntry e;
            e.ip = ip;
            e.broadcast = a.broadcast;
            e.prefixLength = a.prefixLength;
            e.mask = prefixMask(a.prefixLength);
            e.network = a.ip.toIPv4Address() & e.mask;
            e.interfaceIndex = i.index;
            out.append(e);
        }
    }
    return out;
}

QString pickLocalIpv4(const QList<Ipv4InterfaceEntry>& entries, const QString& target, const QStringList& bindList)
{
    QHostAddress address;
    if (!address.setAddress(target.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    const quint32 t = address.toIPv4Address();
    const Ipv4InterfaceEntry* best = nullptr;
    for (const Ipv4InterfaceEntry& e : entries) {
        if (e.mask == 0 || e.network != (t & e.mask))
            continue;
        if (!best || e.prefixLength > best->prefixLength)
            best = &e;
    }
    if (best)
        return best->ip;
    if (bindList.size() == 1)
        return bindList.first();
    return QString();
}

// ---------------------------------------------------------------------------
// Construction

UDP::UDP()
    : UDP(Environment())
{
}

UDP::UDP(const Environment& environment)
    : QObject(nullptr)
    , m_env(environment)
    , m_sockets(environment.sockets ? environment.sockets : &qtReceiveSockets())
    , m_simulator(environment.simulator < 0 ? isAutomationSimulator() : environment.simulator != 0)
    , m_artNetPort(environment.artNetPort)
    , m_sacnPort(environment.sacnPort)
{
    if (!m_env.interfaces)
        m_env.interfaces = &systemLocalInterfaces;
    if (!m_env.bindList)
        m_env.bindList = &loadUdpBindIpv4List;
    if (!m_env.clockMs)
        m_env.clockMs = &monotonicMs;

    m_main = makeSocket();
    m_mainSendPath = m_main->sendPath();
    if (!m_simulator) {
        const bool ok = m_main->bind(QHostAddress(QHostAddress::Any), m_artNetPort);
        logBind("UDP discovery bind", m_main, ok);
        if (ok)
            m_main->setReceiveBufferSize(kReceiveBufferBytes);
    }
    ensureSearchSocket();
    ensureControlSocket(QHostAddress());
    ensureSacnControlSocket();
    ensureInterfaceSockets();
}

UDP::~UDP()
{
    UDP* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

ReceiveSocket* UDP::makeSocket()
{
    return m_sockets->create(this);
}

QStringList UDP::currentBindList() const
{
    QStringList out;
    for (const QString& entry : m_env.bindList()) {
        const QString t = entry.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

void UDP::logBind(const char* what, ReceiveSocket* socket, bool ok, const QString& wanted) const
{
    if (wanted.isEmpty())
        qDebug().noquote() << what << socket->localAddress().toString() << socket->localPort() << "ok" << ok;
    else
        qDebug().noquote() << what << socket->localAddress().toString() << socket->localPort() << "want" << wanted
                           << "ok" << ok;
}

// ---------------------------------------------------------------------------
// Interface cache

UDP::InterfaceSnapshot UDP::snapshot() const
{
    const qint64 now = m_env.clockMs();
    quint64 generation;
    {
        QMutexLocker lock(&m_cacheMutex);
        if (m_cacheBuilt && !m_cacheStale && now - m_cacheBuiltAt <= kInterfaceCacheMs)
            return m_cache;
        generation = m_cacheGeneration;
    }
    // Built outside the cache lock: reading the bind settings takes their own
    // mutex, and enumerating interfaces is slow.
    InterfaceSnapshot s;
    s.bindList = currentBindList();
    const QList<LocalInterface> interfaces = m_env.interfaces();
    s.all = collectIpv4InterfaceEntries(interfaces, false, s.bindList, m_simulator);
    s.listed = collectIpv4InterfaceEntries(interfaces, true, s.bindList, m_simulator);
    for (const Ipv4InterfaceEntry& e : s.all)
        s.localAddresses.insert(e.ip);
    for (const Ipv4InterfaceEntry& e : s.listed)
        s.listedInterfaces.insert(e.interfaceIndex);
    const bool unusableList = !s.bindList.isEmpty() && s.listedInterfaces.isEmpty();
    bool warn = false;
    {
        QMutexLocker lock(&m_cacheMutex);
        // Said once per bind list, not at every rebuild of the cache.
        warn = unusableList && m_warnedBindList != s.bindList;
        m_warnedBindList = unusableList ? s.bindList : QStringList();
        m_cache = s;
        m_cacheBuilt = true;
        m_cacheBuiltAt = now;
        // A change of the settings while this one was built keeps the
        // cache stale, so the next caller builds again.
        if (generation == m_cacheGeneration)
            m_cacheStale = false;
    }
    if (warn)
        qWarning().noquote() << "UDP bind list" << s.bindList.join(QLatin1Char(','))
                             << "names no local interface: controller replies are dropped until it does";
    return s;
}

QList<Ipv4InterfaceEntry> UDP::ipv4InterfaceEntries(bool bindListOnly) const
{
    const InterfaceSnapshot s = snapshot();
    return bindListOnly ? s.listed : s.all;
}

QString UDP::localIpv4For(const QString& target) const
{
    const InterfaceSnapshot s = snapshot();
    return pickLocalIpv4(s.bindList.isEmpty() ? s.all : s.listed, target, s.bindList);
}

bool UDP::admitsDatagram(const ReceivedDatagram& datagram) const
{
    if (m_simulator)
        return isLoopbackAddress(datagram.sender);
    const InterfaceSnapshot s = snapshot();
    if (s.bindList.isEmpty())
        return true;
    return datagram.interfaceIndex > 0 && s.listedInterfaces.contains(datagram.interfaceIndex);
}

// ---------------------------------------------------------------------------
// Binding

void UDP::applyBindSettings()
{
    const QStringList binds = currentBindList();
    const QString bindAddress = binds.size() == 1 ? binds.first() : QString();

    m_main->abortAndClose();
    {
        QMutexLocker lock(&m_cacheMutex);
        m_cacheStale = true;
        ++m_cacheGeneration;
    }
    if (m_simulator) {
        const bool ok = m_main->bind(kLoopback, 0);
        qDebug().noquote() << "UDP simulator discovery bind" << m_main->localAddress().toString()
                           << m_main->localPort() << "ok" << ok;
        if (!ok)
            qWarning().noquote() << "UDP simulator bind failed:" << m_main->errorString();
        else
            m_main->setReceiveBufferSize(kReceiveBufferBytes);
        return;
    }

    if (!bindAddress.isEmpty() && !isValidIpv4Text(bindAddress))
        qWarning().noquote() << "UDP bind: invalid IPv4" << bindAddress;
    // Always the wildcard address: replies to a broadcast are often
    // broadcast themselves, and only a wildcard socket hears them. The bind
    // list is enforced on arrival (admitsDatagram) and on the source of
    // every write (mainSource).
    const bool ok = m_main->bind(QHostAddress(QHostAddress::AnyIPv4), m_artNetPort);
    logBind("UDP discovery bind", m_main, ok);
    if (!ok)
        qWarning().noquote() << "UDP bind failed completely:" << m_main->errorString();
    else
        m_main->setReceiveBufferSize(kReceiveBufferBytes);

    ensureSearchSocket();
    if (m_control)
        m_control->abortAndClose();
    ensureControlSocket(binds.isEmpty() ? QHostAddress() : ipv4OrAny(binds.first()));
    if (m_sacnControl)
        m_sacnControl->abortAndClose();
    ensureSacnControlSocket();
    ensureInterfaceSockets();
}

void UDP::ensureSearchSocket()
{
    if (!m_search)
        m_search = makeSocket();
    if (m_search->isBound() && m_search->localPort() != 0 && m_search->localPort() != m_artNetPort)
        return;
    m_search->abortAndClose();
    bool ok;
    if (m_simulator) {
        ok = m_search->bind(kLoopback, 0);
    } else {
        ok = m_search->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
        if (!ok)
            ok = m_search->bind(kLoopback, 0);
    }
    logBind("UDP search socket bind", m_search, ok);
    if (ok)
        m_search->setReceiveBufferSize(kReceiveBufferBytes);
    else
        qWarning().noquote() << "UDP search socket bind failed:" << m_search->errorString();
}

bool UDP::ensureControlSocket(const QHostAddress& target)
{
    if (!m_control)
        m_control = makeSocket();
    const QStringList binds = currentBindList();
    const QString firstBind = binds.isEmpty() ? QString() : binds.first();
    QHostAddress wanted(QHostAddress::AnyIPv4);
    if (m_simulator) {
        wanted = kLoopback;
    } else if (target.isNull() || target.protocol() != QAbstractSocket::IPv4Protocol
        || isBroadcastTarget(target, snapshot()) || isLoopbackAddress(target)) {
        if (!firstBind.isEmpty())
            wanted = ipv4OrAny(firstBind);
    } else {
        QString local = localIpv4For(target.toString());
        if (local.isEmpty())
            local = firstBind;
        if (!local.isEmpty())
            wanted = ipv4OrAny(local);
    }
    if (m_control->isBound() && m_control->localPort() != 0 && m_control->localPort() != m_artNetPort
        && m_control->localAddress() == wanted)
        return true;

    m_control->abortAndClose();
    bool ok = m_control->bind(wanted, 0);
    if (!ok && wanted != QHostAddress(QHostAddress::AnyIPv4))
        ok = m_control->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    logBind("UDP control socket bind", m_control, ok, wanted.toString());
    if (ok)
        m_control->setReceiveBufferSize(kReceiveBufferBytes);
    else
        qWarning().noquote() << "UDP control socket bind failed:" << m_control->errorString();
    return ok;
}

bool UDP::ensureSacnControlSocket()
{
    if (m_simulator) {
        if (m_sacnControl) {
            m_sacnControl->abortAndClose();
            m_sacnControl->deleteLater();
            m_sacnControl = nullptr;
        }
        return true;
    }
    if (!m_sacnControl)
        m_sacnControl = makeSocket();
    if (m_sacnControl->isBound() && m_sacnControl->localPort() == m_sacnPort)
        return true;
    m_sacnControl->abortAndClose();
    // The wildcard address, for the same reason as the main socket.
    const bool ok = m_sacnControl->bind(QHostAddress(QHostAddress::AnyIPv4), m_sacnPort);
    logBind("UDP sACN control socket bind", m_sacnControl, ok);
    if (ok)
        m_sacnControl->setReceiveBufferSize(kReceiveBufferBytes);
    else
        qWarning().noquote() << "UDP sACN control socket bind failed:" << m_sacnControl->errorString();
    return ok;
}

void UDP::ensureInterfaceSockets()
{
    const QStringList binds = currentBindList();
    const QList<Ipv4InterfaceEntry> entries = ipv4InterfaceEntries(!binds.isEmpty());
    QSet<QString> wanted;
    for (const Ipv4InterfaceEntry& e : entries)
        wanted.insert(e.ip);
    for (auto it = m_interfaceSockets.begin(); it != m_interfaceSockets.end();) {
        if (!wanted.contains(it.key())) {
            it.value()->abortAndClose();
            it.value()->deleteLater();
            it = m_interfaceSockets.erase(it);
        } else {
            ++it;
        }
    }
    for (const Ipv4InterfaceEntry& e : entries) {
        if (m_interfaceSockets.contains(e.ip))
            continue;
        ReceiveSocket* socket = makeSocket();
        if (socket->bind(QHostAddress(e.ip), 0)) {
            socket->setReceiveBufferSize(kReceiveBufferBytes);
            m_interfaceSockets.insert(e.ip, socket);
        } else {
            delete socket;
        }
    }
}

void UDP::refreshSockets()
{
    ensureSearchSocket();
    ensureControlSocket(QHostAddress());
    ensureSacnControlSocket();
    ensureInterfaceSockets();
    for (ReceiveSocket* s : receiveSockets())
        s->setReceiveBufferSize(kReceiveBufferBytes);
}

QList<ReceiveSocket*> UDP::receiveSockets() const
{
    QList<ReceiveSocket*> out;
    for (ReceiveSocket* s : {m_main, m_search, m_control, m_sacnControl}) {
        if (s && !out.contains(s))
            out.append(s);
    }
    for (ReceiveSocket* s : m_interfaceSockets) {
        if (s && !out.contains(s))
            out.append(s);
    }
    return out;
}

QMap<QString, ReceiveSocket*> UDP::interfaceSockets() const
{
    return m_interfaceSockets;
}

// ---------------------------------------------------------------------------
// Sending

QHostAddress UDP::mainSource(const InterfaceSnapshot& s) const
{
    if (m_simulator || s.bindList.size() != 1 || !s.localAddresses.contains(s.bindList.first()))
        return QHostAddress();
    return QHostAddress(s.bindList.first());
}

QHostAddress UDP::sacnSource(const InterfaceSnapshot& s) const
{
    if (m_simulator || s.bindList.isEmpty() || !s.localAddresses.contains(s.bindList.first()))
        return QHostAddress();
    return QHostAddress(s.bindList.first());
}

qint64 UDP::writeFrom(ReceiveSocket* socket, const QByteArray& datagram, const QHostAddress& target, quint16 port,
    const QHostAddress& source)
{
    qint64 n = socket->writeDatagram(datagram, target, port, source);
    // An address that left the machine since the cache was built: let the
    // system choose rather than lose the datagram.
    if (n < 0 && !source.isNull())
        n = socket->writeDatagram(datagram, target, port);
    return n;
}

bool UDP::isBroadcastTarget(const QHostAddress& target, const InterfaceSnapshot& s) const
{
    if (target.isBroadcast() || target.isMulticast())
        return true;
    for (const Ipv4InterfaceEntry& e : s.all) {
        if (!e.broadcast.isNull() && e.broadcast == target)
            return true;
    }
    return false;
}

bool UDP::loopbackOnlyRefuses(const QHostAddress& target, const char* what) const
{
    if (!m_simulator || isLoopbackAddress(target))
        return false;
    qWarning().noquote() << what << "skipped: simulator mode sends only to loopback, not to" << target.toString();
    return true;
}

void UDP::broadcastDatagram(const QByteArray& datagram, quint16 port)
{
    ensureSearchSocket();
    ReceiveSocket* second = (port == m_sacnPort && m_sacnControl) ? m_sacnControl : m_main;
    QList<ReceiveSocket*> senders{m_search};
    if (second && second != m_search)
        senders.append(second);
    for (ReceiveSocket* s : m_interfaceSockets) {
        if (s && !senders.contains(s))
            senders.append(s);
    }
    const InterfaceSnapshot snap = snapshot();
    const QList<Ipv4InterfaceEntry>& entries = snap.bindList.isEmpty() ? snap.all : snap.listed;
    for (ReceiveSocket* s : senders) {
        s->writeDatagram(datagram, kLoopback, port);
        if (m_simulator)
            continue;
        const QHostAddress source = s == m_main ? mainSource(snap) : s == m_sacnControl ? sacnSource(snap) : QHostAddress();
        writeFrom(s, datagram, QHostAddress(QHostAddress::Broadcast), port, source);
        for (const Ipv4InterfaceEntry& e : entries) {
            if (!e.broadcast.isNull())
                writeFrom(s, datagram, e.broadcast, port, source);
        }
    }
}

void UDP::BroadcastArtPoll()
{
    broadcastDatagram(buildArtPoll(), m_artNetPort);
}

void UDP::SeekRDMDevices()
{
    const QByteArray first = buildControllerDiscoveryRequest();
    const QByteArray second = buildSettingsDiscoveryRequest();
    broadcastDatagram(first, m_artNetPort);
    broadcastDatagram(second, m_artNetPort);
    broadcastDatagram(first, m_sacnPort);
    broadcastDatagram(second, m_sacnPort);
}

void UDP::SeekRDMUpdate(QString ip, QByteArray payload)
{
    const QString target = ip.trimmed();
    qDebug().noquote() << "UDP settings update to" << target;
    const quint16 port = controllerRunModes().value(target, 0) == 1 ? m_sacnPort : m_artNetPort;
    const QByteArray datagram = (payload.size() > 9 && payload.startsWith("Art-Net"))
        ? payload
        : buildControllerCommand(target, payload);
    qDebug().noquote() << "datagram=" + QString::fromLatin1(datagram.toHex());
    const QHostAddress address(target);
    if (!m_main || loopbackOnlyRefuses(address, "UDP settings update"))
        return;
    writeFrom(m_main, datagram, address, port, mainSource(snapshot()));
}

void UDP::EmitUdpData(const char* data, qint64 length, const QHostAddress& target, quint16 port)
{
    if (!data || length <= 0 || !m_main) {
        qWarning() << "UDP emit skipped: socket or data is not ready";
        return;
    }
    // A UDP datagram never holds more; a larger length is a caller's fault
    // and must not size a copy.
    if (length > 65507) {
        qWarning() << "UDP emit skipped: datagram too long" << length;
        return;
    }
    if (loopbackOnlyRefuses(target, "UDP emit"))
        return;
    const QByteArray datagram(data, int(length));
    const InterfaceSnapshot snap = snapshot();
    if (!target.isNull() && target.protocol() == QAbstractSocket::IPv4Protocol && !isBroadcastTarget(target, snap)
        && ensureControlSocket(target)) {
        const qint64 written = m_control->writeDatagram(datagram, target, port);
        if (written == length)
            return;
        qWarning().noquote() << "UDP control emit failed" << target.toString() << "from"
                             << m_control->localAddress().toString() << m_control->errorString()
                             << "falling back to 6454";
    }
    writeFrom(m_main, datagram, target, port, mainSource(snap));
}

qint64 UDP::sendThroughMainSocket(const QByteArray& datagram, const QHostAddress& target, quint16 port)
{
    if (!m_main || datagram.isEmpty() || loopbackOnlyRefuses(target, "UDP main socket write"))
        return -1;
    return writeFrom(m_main, datagram, target, port, mainSource(snapshot()));
}

void UDP::startSendThread()
{
    udpSendThreadInstance()->startSendThread();
}

void UDP::stopSendThread()
{
    udpSendThreadInstance()->stopSendThread();
}

bool UDP::sendAsciiDatagramToTarget(const QString& target, const QByteArray& payload, const QString& tag)
{
    return asciiCommandSender().sendAsciiDatagramToTarget(target, payload, tag);
}

bool UDP::SendControllerRecordCommand(const QString& target, int slot, bool start)
{
    return asciiCommandSender().sendControllerRecordCommand(target, slot, start);
}

bool UDP::SendSdPlayCommand(const QString& target, int file, int fps, int brightness)
{
    return asciiCommandSender().sendSdPlayCommand(target, file, fps, brightness);
}

// ---------------------------------------------------------------------------
// Process-wide object

namespace {

void connectOutputToNetwork(UDP* udp)
{
    OutputNetwork& output = outputNetwork();
    output.localIpv4ForTarget = [](const QString& target) { return localIpv4ForTarget(target); };
    output.udpBindIpv4List = [] { return loadUdpBindIpv4List(); };
    output.sendThroughMainSocket = [udp](const QByteArray& datagram, const QString& ip, quint16 port) {
        udp->sendThroughMainSocket(datagram, QHostAddress(ip.trimmed()), port);
    };

    AsciiCommandSender::Hooks& ascii = asciiCommandSender().hooks();
    ascii.mainSocketReady = [udp] { return udp->mainSocket() != nullptr; };
    ascii.runModeOf = [](const QString& ip) { return controllerRunModes().value(ip.trimmed(), -1); };
    ascii.localIpv4ForTarget = [](const QString& target) { return localIpv4ForTarget(target); };
    ascii.emitUdpData = [udp](const QByteArray& payload, const QHostAddress& target, quint16 port) {
        udp->EmitUdpData(payload.constData(), payload.size(), target, port);
    };
    ascii.mainSocketLocalAddress = [udp] {
        return udp->mainSocket() ? udp->mainSocket()->localAddress().toString() : QString();
    };
    ascii.artNetPort = udp->artNetPort();
    ascii.sacnPort = udp->sacnPort();
}

} // namespace

UDP* udpInstance()
{
    UDP* current = g_instance.load();
    if (current)
        return current;
    static UDP* instance = [] {
        UDP* created = new UDP;
        g_instance.store(created);
        connectOutputToNetwork(created);
        return created;
    }();
    return instance;
}

UDP* udpInstanceIfCreated()
{
    return g_instance.load();
}

namespace {

class ReplyPortDatagramSocket final : public DatagramSocket
{
public:
    ReplyPortDatagramSocket(std::shared_ptr<SharedSendPath> path, quint32 source)
        : m_path(std::move(path))
        , m_source(source)
    {
    }

    int sendBatch(const OutgoingDatagram* items, int count) override
    {
        int failures = 0;
        m_lastError = 0;
        for (int i = 0; i < count; ++i) {
            int error = 0;
            const qint64 sent = m_path->send(items[i].data, items[i].size, items[i].to, m_source, &error);
            if (sent != items[i].size) {
                ++failures;
                m_lastError = sent < 0 ? error : 0;
            }
        }
        return failures;
    }
    QString localAddress() const override { return QHostAddress(m_source).toString(); }
    quint16 localPort() const override { return m_path->localPort(); }
    int lastError() const override { return m_lastError; }

private:
    std::shared_ptr<SharedSendPath> m_path;
    quint32 m_source;
    int m_lastError = 0;
};

class ReplyPortDatagramSocketFactory final : public DatagramSocketFactory
{
public:
    std::unique_ptr<DatagramSocket> open(const DatagramSocketOptions& o, DatagramSocketError* error) override
    {
        DatagramSocketError ignored;
        DatagramSocketError& e = error ? *error : ignored;
        e = DatagramSocketError();
        UDP* udp = udpInstanceIfCreated();
        std::shared_ptr<SharedSendPath> path = udp ? udp->mainSendPath() : nullptr;
        if (!path || !path->isOpen()) {
            e.stage = DatagramSocketError::Create;
            e.code = ENOTCONN;
            return nullptr;
        }
        quint32 source = 0;
        const QString address = o.localAddress.trimmed();
        if (!address.isEmpty()) {
            sockaddr_in local;
            if (!parseIpv4Address(address, 0, &local)) {
                e.stage = DatagramSocketError::Address;
                e.code = EINVAL;
                return nullptr;
            }
            // The address must be this machine's, as a bind to it would
            // require: probe with a throwaway socket.
            const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
            const bool bound = probe >= 0 && ::bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
            const int code = errno;
            if (probe >= 0)
                ::close(probe);
            if (!bound) {
                e.stage = DatagramSocketError::Bind;
                e.code = code;
                return nullptr;
            }
            source = ntohl(local.sin_addr.s_addr);
        }
        return std::make_unique<ReplyPortDatagramSocket>(std::move(path), source);
    }
};

} // namespace

DatagramSocketFactory& replyPortDatagramSockets()
{
    static ReplyPortDatagramSocketFactory* factory = new ReplyPortDatagramSocketFactory;
    return *factory;
}

QString localIpv4ForTarget(const QString& target)
{
    if (UDP* udp = udpInstanceIfCreated())
        return udp->localIpv4For(target);
    const QStringList binds = loadUdpBindIpv4List();
    const bool simulator = isAutomationSimulator();
    const QList<LocalInterface> interfaces = systemLocalInterfaces();
    return pickLocalIpv4(collectIpv4InterfaceEntries(interfaces, !binds.isEmpty(), binds, simulator), target, binds);
}

QList<Ipv4InterfaceEntry> ipv4InterfaceEntries(bool bindListOnly)
{
    if (UDP* udp = udpInstanceIfCreated())
        return udp->ipv4InterfaceEntries(bindListOnly);
    return collectIpv4InterfaceEntries(
        systemLocalInterfaces(), bindListOnly, loadUdpBindIpv4List(), isAutomationSimulator());
}
