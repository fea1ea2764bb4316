#pragma once

#include <QString>
#include <QtGlobal>

#include <netinet/in.h>

#include <memory>

// A thin send-only UDP socket interface over POSIX sockets. The sender pool,
// the sACN part of the frame sender and the direct path of the plain-text
// controller commands write through it; tests put a recording fake in its
// place to see every datagram without the network.

// One datagram to write. The bytes stay owned by the caller.
struct OutgoingDatagram
{
    const char* data = nullptr;
    int size = 0;
    sockaddr_in to{};
};

// How to open a socket.
struct DatagramSocketOptions
{
    QString localAddress;    // IPv4 text to bind; empty = any address
    quint16 localPort = 0;   // 0 = ephemeral
    int sendBufferBytes = 0; // SO_SNDBUF; 0 leaves the system default
    bool reuseAddress = false;
    bool broadcast = false;
    // Send multicast out of the bound address's interface (only when an
    // address is given).
    bool multicastFromLocalAddress = false;
};

// Why an open failed; callers log it with their own wording.
struct DatagramSocketError
{
    enum Stage { None, Create, Address, Bind };
    Stage stage = None;
    int code = 0; // errno
    QString text() const;
};

class DatagramSocket
{
public:
    virtual ~DatagramSocket() = default;
    // Writes the datagrams in order and returns how many did not leave whole.
    virtual int sendBatch(const OutgoingDatagram* items, int count) = 0;
    // The bound address and port as the system reports them.
    virtual QString localAddress() const = 0;
    virtual quint16 localPort() const = 0;
    // errno of the last failed write, 0 when none failed.
    virtual int lastError() const = 0;
};

class DatagramSocketFactory
{
public:
    virtual ~DatagramSocketFactory() = default;
    // Null (with the reason) when the socket cannot be created or bound.
    virtual std::unique_ptr<DatagramSocket> open(const DatagramSocketOptions& options, DatagramSocketError* error) = 0;
};

// The real sockets (sendmmsg under the batch).
DatagramSocketFactory& posixDatagramSockets();

// Parses dotted IPv4 text as inet_addr does; false for text that does not
// parse and for 255.255.255.255 (which inet_addr cannot tell from a failure).
bool parseIpv4Address(const QString& text, quint16 port, sockaddr_in* out);
sockaddr_in ipv4SocketAddress(quint32 hostOrderAddress, quint16 port);
QString socketAddressText(const sockaddr_in& address);
quint16 socketAddressPort(const sockaddr_in& address);
