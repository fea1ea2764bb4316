#include "ArtNetUdpSniffer.h"
#include "OutputFlags.h"

#include "BindSettings.h"
#include "RecordingManager.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace capture_text {

QString accessDenied()
{
    return QString::fromUtf8("拒绝访问（抓包需要 CAP_NET_RAW 权限）");
}

QString capabilityNeeded()
{
    return QString::fromUtf8(
        "抓包需要 CAP_NET_RAW 权限。请以 root 身份运行 Revudazede，或为其授予 CAP_NET_RAW（setcap cap_net_raw+ep）。");
}

QString errnoText(int code)
{
    if (code == EPERM || code == EACCES)
        return accessDenied();
    if (code == EADDRNOTAVAIL || code == ENODEV)
        return QString::fromUtf8("绑定地址在本机不可用");
    return QString::fromUtf8("套接字错误 %1").arg(code);
}

} // namespace capture_text

namespace capture_detail {

std::atomic<bool>& captureActiveFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// An AF_PACKET socket on one interface, datagram mode (link header removed,
// so the IPv4 header comes first) for IPv4 only; an eventfd wakes poll().
class PacketCaptureSocket final : public CaptureSocket
{
public:
    ~PacketCaptureSocket() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    bool open(const QString& ipv4, QString* error) override
    {
        // The socket comes first: without the capability that is what the
        // user has to hear about, whatever the address.
        m_fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (m_fd < 0) {
            const int code = errno;
            *error = (code == EPERM || code == EACCES)
                ? capture_text::capabilityNeeded()
                : QString::fromUtf8("创建原始套接字失败：%1").arg(capture_text::errnoText(code));
            return false;
        }
        QHostAddress address;
        if (!address.setAddress(ipv4) || address.protocol() != QAbstractSocket::IPv4Protocol
            || address.toIPv4Address() == 0 || address.toIPv4Address() == 0xFFFFFFFFu) {
            *error = QString::fromUtf8("无效的绑定 IPv4：%1").arg(ipv4);
            return false;
        }
        int ifindex = 0;
        bool loopback = false;
        for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry& entry : iface.addressEntries())
                if (entry.ip() == address && ifindex == 0) {
                    ifindex = iface.index();
                    loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
                }
        if (ifindex == 0) {
            *error = QString::fromUtf8("原始套接字绑定 %1 失败：%2").arg(ipv4, capture_text::errnoText(EADDRNOTAVAIL));
            return false;
        }
        // Room for a few frames of a large installation between two reads.
        const int bytes = 32 * 1024 * 1024;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
        sockaddr_ll where {};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_IP);
        where.sll_ifindex = ifindex;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
            *error = QString::fromUtf8("原始套接字绑定 %1 失败：%2").arg(ipv4, capture_text::errnoText(errno));
            return false;
        }
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_wake < 0) {
            *error = QString::fromUtf8("创建原始套接字失败：%1").arg(capture_text::errnoText(errno));
            return false;
        }
        m_loopback = loopback;
        return true;
    }

    int receive(char* buffer, int size) override
    {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            return errno == EINTR ? 0 : -1;
        if (fds[1].revents != 0)
            return -1;
        sockaddr_ll from {};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, size_t(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
            &fromLength);
        if (n <= 0)
            return 0;
        // On loopback every datagram passes twice: as sent and as received.
        if (m_loopback && from.sll_pkttype == PACKET_OUTGOING)
            return 0;
        return int(n);
    }

    quint64 takeDropCount() override
    {
        tpacket_stats stats {};
        socklen_t length = sizeof stats;
        if (m_fd < 0 || ::getsockopt(m_fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0)
            return 0;
        return stats.tp_drops;
    }

    void wake() override
    {
        const quint64 one = 1;
        if (m_wake >= 0)
            (void)!::write(m_wake, &one, sizeof one);
    }

private:
    int m_fd = -1;
    int m_wake = -1;
    bool m_loopback = false;
};

inline int be16(const char* p)
{
    return (quint8(p[0]) << 8) | quint8(p[1]);
}

} // namespace capture_detail

std::unique_ptr<CaptureSocket> createPacketCaptureSocket()
{
    return std::unique_ptr<CaptureSocket>(new capture_detail::PacketCaptureSocket);
}

// ---------------------------------------------------------------------------
// Frame logic

void CaptureFrameState::closeFrame()
{
    if (!frameOpen)
        return;
    RecordingManager::instance().endFrame();
    lastUniverse.clear();
    received = 0;
    frameOpen = false;
}

void CaptureFrameState::onPacket(int artNetUniverse, const QByteArray& payload, const QString& targetIp)
{
    RecordingManager& document = RecordingManager::instance();
    if (!active.load() || payload.isEmpty() || !document.isRecording() || document.isPaused())
        return;
    const int start = startUniverse.load();
    const int count = universeCount.load();
    if (count > 0 && (artNetUniverse < start || artNetUniverse > start + count - 1))
        return;
    const QString ip = targetIp.trimmed();
    const int last = lastUniverse.value(ip, -1);
    if (artNetUniverse <= last)
        closeFrame();
    if (!frameOpen) {
        document.beginFrame();
        frameOpen = true;
    }
    document.addUniversePayload(artNetUniverse + 1, payload, targetIp);
    lastUniverse.insert(ip, artNetUniverse);
    ++received;
    if (count > 0 && received >= count)
        closeFrame();
}

// ---------------------------------------------------------------------------
// Sniffer

ArtNetUdpSniffer::ArtNetUdpSniffer(QObject* parent)
    : QObject(parent)
    , m_state(std::make_shared<CaptureFrameState>())
{
}

ArtNetUdpSniffer::~ArtNetUdpSniffer()
{
    stop();
}

bool ArtNetUdpSniffer::isCaptureActive()
{
    return capture_detail::captureActiveFlag().load(std::memory_order_seq_cst);
}

void ArtNetUdpSniffer::setUniverseRange(int start, int count)
{
    m_state->startUniverse.store(qMax(0, start));
    m_state->universeCount.store(qMax(0, count));
}

QString ArtNetUdpSniffer::pickCaptureIpv4()
{
    if (outputLoopbackOnly())
        return QStringLiteral("127.0.0.1");
    const QString bind = loadUdpBindIpv4().trimmed();
    QHostAddress parsed;
    if (!bind.isEmpty() && parsed.setAddress(bind) && parsed.protocol() == QAbstractSocket::IPv4Protocol)
        return bind;
    const QStringList list = loadUdpBindIpv4List();
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!iface.isValid() || !flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            if (list.isEmpty() || list.contains(ip.toString()))
                return ip.toString();
        }
    }
    return QString();
}

bool ArtNetUdpSniffer::parseCapturedDatagram(const char* data, int n, int* artNetUniverse, QByteArray* payload,
    QString* targetIp)
{
    using capture_detail::be16;
    if (n < 28)
        return false;
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    if ((bytes[0] >> 4) != 4 || bytes[9] != 17) // IPv4, UDP
        return false;
    const int h = 4 * (bytes[0] & 0x0F);
    if (h < 20 || h + 7 >= n)
        return false;
    if (be16(data + h) != 6454 && be16(data + h + 2) != 6454)
        return false;
    if (h + 25 >= n || memcmp(data + h + 8, "Art-Net", 7) != 0 || bytes[h + 15] != 0 || bytes[h + 16] != 0x00
        || bytes[h + 17] != 0x50)
        return false;
    const int length = be16(data + h + 24);
    if (length < 1 || length > 512 || n < h + 26 + length)
        return false;
    *artNetUniverse = bytes[h + 22] + 256 * bytes[h + 23];
    *payload = QByteArray(data + h + 26, length);
    *targetIp = QStringLiteral("%1.%2.%3.%4").arg(bytes[16]).arg(bytes[17]).arg(bytes[18]).arg(bytes[19]);
    return true;
}

void ArtNetUdpSniffer::onArtDmxPacket(int artNetUniverse, QByteArray dmxPayload, QString targetIp)
{
    m_state->onPacket(artNetUniverse, dmxPayload, targetIp);
}

bool ArtNetUdpSniffer::start(QString* error)
{
    if (m_running)
        return true;
    const QString ip = m_address.isEmpty() ? pickCaptureIpv4() : m_address;
    QString message;
    if (ip.isEmpty()) {
        message = QString::fromUtf8("未找到可用的 IPv4 网卡，请在网络设置中选择网卡。");
        if (error)
            *error = message;
        return false;
    }
    std::unique_ptr<CaptureSocket> socket = m_factory ? m_factory() : createPacketCaptureSocket();
    if (!socket || !socket->open(ip, &message)) {
        if (error)
            *error = message;
        return false;
    }
    // A fresh state per run: a thread of an earlier run that could not be
    // joined keeps its own.
    auto state = std::make_shared<CaptureFrameState>();
    state->startUniverse.store(m_state->startUniverse.load());
    state->universeCount.store(m_state->universeCount.load());
    m_state = state;
    m_socket = std::shared_ptr<CaptureSocket>(std::move(socket));
    m_stopRequested = std::make_shared<std::atomic<bool>>(false);
    state->active.store(true);
    capture_detail::captureActiveFlag().store(true, std::memory_order_seq_cst);
    m_running = true;

    std::shared_ptr<CaptureSocket> captureSocket = m_socket;
    std::shared_ptr<std::atomic<bool>> stopRequested = m_stopRequested;
    m_thread = QThread::create([captureSocket, stopRequested, state]() {
        // One buffer for the whole capture; a datagram is copied only when
        // it passes every filter.
        QByteArray buffer(65535, Qt::Uninitialized);
        while (!stopRequested->load()) {
            const int n = captureSocket->receive(buffer.data(), buffer.size());
            if (stopRequested->load() || n < 0)
                break;
            int universe = 0;
            QByteArray payload;
            QString target;
            if (parseCapturedDatagram(buffer.constData(), n, &universe, &payload, &target))
                state->onPacket(universe, payload, target);
        }
        state->threadEnded.store(true, std::memory_order_release);
    });
    m_thread->setObjectName(QStringLiteral("ArtNetUdpSnifferThread"));
    m_thread->start(QThread::TimeCriticalPriority);
    return true;
}

void ArtNetUdpSniffer::stop()
{
    m_state->active.store(false);
    if (!m_running && !m_thread) {
        m_state->closeFrame();
        capture_detail::captureActiveFlag().store(false, std::memory_order_seq_cst);
        return;
    }
    if (m_stopRequested)
        m_stopRequested->store(true);
    capture_detail::captureActiveFlag().store(false, std::memory_order_seq_cst);
    if (m_socket)
        m_socket->wake();
    if (m_thread) {
        if (m_thread->wait(ulong(m_stopWaitMs))) {
            delete m_thread;
            (void)m_state->threadEnded.load(std::memory_order_acquire);
            m_state->closeFrame();
        } else {
            // Never terminated: the thread keeps its socket and frame state
            // (shared with it) and is left to end on its own.
            qWarning().noquote() << "[recording] capture thread did not end in time; left running";
            m_state = std::make_shared<CaptureFrameState>();
        }
        m_thread = nullptr;
    }
    m_socket.reset();
    m_running = false;
}
