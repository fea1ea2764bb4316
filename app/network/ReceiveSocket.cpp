#include "ReceiveSocket.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

qint64 sendDatagramFrom(int fd, const char* data, int size, quint32 target, quint16 port, quint32 source, int flags)
{
    // A dual-stack socket takes an IPv4-mapped destination and IPv6 packet
    // information; an IPv4 socket the plain forms.
    sockaddr_storage bound;
    socklen_t boundLength = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0)
        return -1;
    const bool ipv6Socket = bound.ss_family == AF_INET6;

    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    socklen_t length = 0;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))];
    std::memset(control, 0, sizeof control);
    msghdr message;
    std::memset(&message, 0, sizeof message);
    cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
    if (ipv6Socket) {
        sockaddr_in6 a;
        std::memset(&a, 0, sizeof a);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        const Q_IPV6ADDR mapped = QHostAddress(target).toIPv6Address();
        std::memcpy(&a.sin6_addr, &mapped, sizeof a.sin6_addr);
        std::memcpy(&storage, &a, sizeof a);
        length = sizeof a;
        if (source != 0) {
            in6_pktinfo info;
            std::memset(&info, 0, sizeof info);
            const Q_IPV6ADDR from = QHostAddress(source).toIPv6Address();
            std::memcpy(&info.ipi6_addr, &from, sizeof info.ipi6_addr);
            header->cmsg_level = IPPROTO_IPV6;
            header->cmsg_type = IPV6_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        }
    } else {
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(target);
        std::memcpy(&storage, &a, sizeof a);
        length = sizeof a;
        if (source != 0) {
            in_pktinfo info;
            std::memset(&info, 0, sizeof info);
            info.ipi_spec_dst.s_addr = htonl(source);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        }
    }
    if (message.msg_controllen > 0)
        message.msg_control = control;
    iovec vector;
    vector.iov_base = const_cast<char*>(data);
    vector.iov_len = size_t(qMax(0, size));
    message.msg_name = &storage;
    message.msg_namelen = length;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;

    ssize_t sent;
    do {
        sent = ::sendmsg(fd, &message, flags);
    } while (sent < 0 && errno == EINTR);
    return qint64(sent);
}

SharedSendPath::~SharedSendPath()
{
    detach();
}

void SharedSendPath::attach(int socketDescriptor)
{
    const int copy = socketDescriptor >= 0 ? ::fcntl(socketDescriptor, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = copy;
}

void SharedSendPath::detach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool SharedSendPath::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fd >= 0;
}

quint16 SharedSendPath::localPort() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0)
        return 0;
    sockaddr_storage bound;
    socklen_t length = sizeof bound;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return 0;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

qint64 SharedSendPath::send(const char* data, int size, const sockaddr_in& to, quint32 source, int* error) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_fd < 0) {
        if (error)
            *error = ENOTCONN;
        return -1;
    }
    // Never blocks: the owner's thread reads this socket, and a writer
    // waiting here would hold the owner's close.
    const qint64 sent = sendDatagramFrom(
        m_fd, data, size, ntohl(to.sin_addr.s_addr), ntohs(to.sin_port), source, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (error)
        *error = sent < 0 ? errno : 0;
    return sent;
}

QtReceiveSocket::QtReceiveSocket(QObject* parent)
    : ReceiveSocket(parent)
    , m_sendPath(std::make_shared<SharedSendPath>())
{
    replaceSocket();
}

QtReceiveSocket::~QtReceiveSocket()
{
    m_sendPath->detach();
}

// Every bind starts from a fresh Qt socket: after a failed bind Qt keeps its
// half-made socket, and a dual-stack one left over from a wildcard attempt
// would take a later IPv4 wildcard bind as IPv6-only and hear no IPv4 reply.
void QtReceiveSocket::replaceSocket()
{
    m_sendPath->detach();
    m_held = false;
    m_heldDatagram = ReceivedDatagram();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &QtReceiveSocket::onSocketReadyRead);
}

// Qt tells of a datagram once and then waits for a read before it tells of
// the next. A pass started by another socket may already have taken this
// socket's datagram when the notice arrives; without a read now the socket
// would stay silent for good. The read re-arms the notice; a datagram that
// arrived meanwhile is kept and handed out first.
void QtReceiveSocket::onSocketReadyRead()
{
    if (!m_held && !m_socket->hasPendingDatagrams()) {
        ReceivedDatagram d;
        if (readFromSocket(kMaxDatagramSize, &d)) {
            m_heldDatagram = d;
            m_held = true;
        }
    }
    emit readyRead();
}

bool QtReceiveSocket::bind(const QHostAddress& address, quint16 port)
{
    m_lastError.clear();
    replaceSocket();
    const bool ok = m_socket->bind(address, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    if (ok)
        m_sendPath->attach(int(m_socket->socketDescriptor()));
    return ok;
}

void QtReceiveSocket::abortAndClose()
{
    m_sendPath->detach();
    m_held = false;
    m_heldDatagram = ReceivedDatagram();
    m_socket->abort();
    m_socket->close();
}

bool QtReceiveSocket::isBound() const
{
    return m_socket->state() == QAbstractSocket::BoundState;
}

QHostAddress QtReceiveSocket::localAddress() const
{
    return m_socket->localAddress();
}

quint16 QtReceiveSocket::localPort() const
{
    return m_socket->localPort();
}

QString QtReceiveSocket::errorString() const
{
    return m_lastError.isEmpty() ? m_socket->errorString() : m_lastError;
}

void QtReceiveSocket::setReceiveBufferSize(int bytes)
{
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
}

qint64 QtReceiveSocket::writeDatagram(
    const QByteArray& data, const QHostAddress& to, quint16 port, const QHostAddress& source)
{
    if (!source.isNull() && source.protocol() == QAbstractSocket::IPv4Protocol && isBound())
        return writeFromSource(data, to, port, source);
    return m_socket->writeDatagram(data, to, port);
}

// Qt's own sender address on a write fills a field Linux ignores, so the
// source address goes into the packet information here.
qint64 QtReceiveSocket::writeFromSource(
    const QByteArray& data, const QHostAddress& to, quint16 port, const QHostAddress& source)
{
    bool ok = false;
    const quint32 target = to.toIPv4Address(&ok);
    if (!ok)
        return m_socket->writeDatagram(data, to, port);
    const int fd = int(m_socket->socketDescriptor());
    if (fd < 0)
        return -1;
    const qint64 sent = sendDatagramFrom(fd, data.constData(), data.size(), target, port, source.toIPv4Address(),
        MSG_NOSIGNAL);
    if (sent < 0)
        m_lastError = QString::fromLocal8Bit(std::strerror(errno));
    return sent;
}

bool QtReceiveSocket::hasPendingDatagrams() const
{
    return m_held || m_socket->hasPendingDatagrams();
}

bool QtReceiveSocket::readDatagram(ReceivedDatagram* out)
{
    if (m_held) {
        *out = m_heldDatagram;
        m_heldDatagram = ReceivedDatagram();
        m_held = false;
        return true;
    }
    const qint64 size = m_socket->pendingDatagramSize();
    if (size < 0)
        return false;
    return readFromSocket(qMin(size, kMaxDatagramSize), out);
}

bool QtReceiveSocket::readFromSocket(qint64 maxSize, ReceivedDatagram* out)
{
    // Qt turns on the packet information of UDP sockets, so the datagram
    // carries its destination and arrival interface.
    const QNetworkDatagram d = m_socket->receiveDatagram(qMax<qint64>(maxSize, 1));
    if (!d.isValid())
        return false;
    out->data = d.data();
    out->sender = d.senderAddress();
    out->senderPort = quint16(qMax(0, d.senderPort()));
    out->destination = d.destinationAddress();
    out->interfaceIndex = int(d.interfaceIndex());
    return true;
}

namespace {

class QtReceiveSocketFactory : public ReceiveSocketFactory
{
public:
    ReceiveSocket* create(QObject* parent) override { return new QtReceiveSocket(parent); }
};

} // namespace

ReceiveSocketFactory& qtReceiveSockets()
{
    static QtReceiveSocketFactory factory;
    return factory;
}
