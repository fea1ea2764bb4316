#include "DatagramSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

QString DatagramSocketError::text() const
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool parseIpv4Address(const QString& text, quint16 port, sockaddr_in* out)
{
    const QByteArray latin = text.toLatin1();
    const in_addr_t address = inet_addr(latin.constData());
    if (address == INADDR_NONE)
        return false;
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    out->sin_addr.s_addr = address;
    return true;
}

sockaddr_in ipv4SocketAddress(quint32 hostOrderAddress, quint16 port)
{
    sockaddr_in out;
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(hostOrderAddress);
    return out;
}

QString socketAddressText(const sockaddr_in& address)
{
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

quint16 socketAddressPort(const sockaddr_in& address)
{
    return ntohs(address.sin_port);
}

namespace {

class PosixDatagramSocket final : public DatagramSocket
{
public:
    explicit PosixDatagramSocket(int fd)
        : m_fd(fd)
    {
    }
    ~PosixDatagramSocket() override { ::close(m_fd); }

    int sendBatch(const OutgoingDatagram* items, int count) override
    {
        // sendmmsg takes at most this many messages per call.
        constexpr int kChunk = 1024;
        int failures = 0;
        m_lastError = 0;
        // Kept between calls: a socket is written by one thread at a time.
        std::vector<mmsghdr>& headers = m_headers;
        std::vector<iovec>& vectors = m_vectors;
        if (headers.size() < size_t(qMin(count, kChunk))) {
            headers.resize(size_t(qMin(count, kChunk)));
            vectors.resize(headers.size());
        }
        int done = 0;
        while (done < count) {
            const int n = qMin(count - done, kChunk);
            for (int i = 0; i < n; ++i) {
                const OutgoingDatagram& d = items[done + i];
                vectors[size_t(i)].iov_base = const_cast<char*>(d.data);
                vectors[size_t(i)].iov_len = size_t(d.size);
                msghdr& m = headers[size_t(i)].msg_hdr;
                std::memset(&m, 0, sizeof m);
                m.msg_name = const_cast<sockaddr_in*>(&d.to);
                m.msg_namelen = sizeof(sockaddr_in);
                m.msg_iov = &vectors[size_t(i)];
                m.msg_iovlen = 1;
                headers[size_t(i)].msg_len = 0;
            }
            int sent = ::sendmmsg(m_fd, headers.data(), unsigned(n), 0);
            if (sent < 0) {
                if (errno == EINTR)
                    continue;
                // The first message of the chunk failed: count it, go on
                // with the rest.
                m_lastError = errno;
                ++failures;
                ++done;
                continue;
            }
            for (int i = 0; i < sent; ++i)
                if (int(headers[size_t(i)].msg_len) != items[done + i].size)
                    ++failures;
            done += sent;
        }
        return failures;
    }

    QString localAddress() const override
    {
        sockaddr_in a;
        socklen_t len = sizeof a;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return QString();
        return socketAddressText(a);
    }

    quint16 localPort() const override
    {
        sockaddr_in a;
        socklen_t len = sizeof a;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        return socketAddressPort(a);
    }

    int lastError() const override { return m_lastError; }

private:
    int m_fd;
    int m_lastError = 0;
    std::vector<mmsghdr> m_headers;
    std::vector<iovec> m_vectors;
};

class PosixDatagramSocketFactory final : public DatagramSocketFactory
{
public:
    std::unique_ptr<DatagramSocket> open(const DatagramSocketOptions& o, DatagramSocketError* error) override
    {
        DatagramSocketError ignored;
        DatagramSocketError& e = error ? *error : ignored;
        e = DatagramSocketError();
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            e.stage = DatagramSocketError::Create;
            e.code = errno;
            return nullptr;
        }
        const int one = 1;
        if (o.sendBufferBytes > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &o.sendBufferBytes, sizeof o.sendBufferBytes);
        if (o.reuseAddress)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (o.broadcast)
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in local = ipv4SocketAddress(INADDR_ANY, o.localPort);
        const QString address = o.localAddress.trimmed();
        if (!address.isEmpty() && !parseIpv4Address(address, o.localPort, &local)) {
            ::close(fd);
            e.stage = DatagramSocketError::Address;
            e.code = EINVAL;
            return nullptr;
        }
        if ((!address.isEmpty() || o.localPort != 0)
            && ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            e.stage = DatagramSocketError::Bind;
            e.code = errno;
            ::close(fd);
            return nullptr;
        }
        if (o.multicastFromLocalAddress && !address.isEmpty()) {
            in_addr interfaceAddress = local.sin_addr;
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress);
        }
        return std::make_unique<PosixDatagramSocket>(fd);
    }
};

} // namespace

DatagramSocketFactory& posixDatagramSockets()
{
    static PosixDatagramSocketFactory* factory = new PosixDatagramSocketFactory;
    return *factory;
}
