#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

#include <netinet/in.h>

class QUdpSocket;

// Writes one datagram through a socket descriptor, from a chosen local IPv4
// source (host order; 0 lets the routing table choose). Works on IPv4 and
// dual-stack sockets. Returns the bytes written, -1 with errno set.
qint64 sendDatagramFrom(int fd, const char* data, int size, quint32 target, quint16 port, quint32 source, int flags);

// A duplicate of a bound socket's descriptor that another thread may write
// through while the socket lives: the transfer workers send through the
// reply dispatcher's own socket this way, so answers sent to that socket's
// port reach the one reader of it. The owner detaches before it closes or
// rebinds, under the same lock, so no write ever reaches a closed or reused
// descriptor.
class SharedSendPath
{
public:
    SharedSendPath() = default;
    ~SharedSendPath();
    SharedSendPath(const SharedSendPath&) = delete;
    SharedSendPath& operator=(const SharedSendPath&) = delete;

    void attach(int socketDescriptor); // takes a duplicate
    void detach();
    bool isOpen() const;
    // The socket's port (0 when detached).
    quint16 localPort() const;
    // As sendDatagramFrom, without blocking; -1 with *error = ENOTCONN when
    // detached.
    qint64 send(const char* data, int size, const sockaddr_in& to, quint32 source, int* error) const;

private:
    mutable std::mutex m_lock;
    int m_fd = -1;
};

// The UDP sockets of the network object, behind a small interface so that
// tests can put a fake in their place: inject datagrams with any sender and
// arrival interface, see every bind and every write, make binds fail.

// One datagram as read, with where it came from and where it arrived.
struct ReceivedDatagram
{
    QByteArray data;
    QHostAddress sender;
    quint16 senderPort = 0;
    // The address the datagram was sent to (a broadcast address for a
    // broadcast) and the index of the interface it arrived on; null / 0 when
    // the system did not say.
    QHostAddress destination;
    int interfaceIndex = 0;
};

class ReceiveSocket : public QObject
{
    Q_OBJECT

public:
    // Largest datagram a reader takes; the read buffer is never sized by the
    // peer beyond this.
    static constexpr qint64 kMaxDatagramSize = 65536;

    using QObject::QObject;

    // Binds with address sharing and reuse (other sockets, and the test
    // controller simulator, may hold the same port).
    virtual bool bind(const QHostAddress& address, quint16 port) = 0;
    // Aborts and closes; the object stays usable for another bind.
    virtual void abortAndClose() = 0;
    virtual bool isBound() const = 0;
    virtual QHostAddress localAddress() const = 0;
    virtual quint16 localPort() const = 0;
    virtual QString errorString() const = 0;
    virtual void setReceiveBufferSize(int bytes) = 0;

    // Writes one datagram. A non-null source asks the system to send from
    // that local address (a socket bound to the wildcard address otherwise
    // leaves the choice to the routing table). Returns the bytes written, -1
    // on failure.
    virtual qint64 writeDatagram(
        const QByteArray& data, const QHostAddress& to, quint16 port, const QHostAddress& source = QHostAddress())
        = 0;

    virtual bool hasPendingDatagrams() const = 0;
    // Reads the next datagram; false when none could be read.
    virtual bool readDatagram(ReceivedDatagram* out) = 0;

    // A path other threads may send through while this socket is bound;
    // null when the socket kind has none.
    virtual std::shared_ptr<SharedSendPath> sendPath() const { return nullptr; }

signals:
    void readyRead();
};

class ReceiveSocketFactory
{
public:
    virtual ~ReceiveSocketFactory() = default;
    // A new unbound socket, child of parent. Never null.
    virtual ReceiveSocket* create(QObject* parent) = 0;
};

// Qt sockets. Arrival interface and destination come from the system's
// packet information (IP_PKTINFO); a chosen source address on a write is
// sent the same way.
class QtReceiveSocket : public ReceiveSocket
{
    Q_OBJECT

public:
    explicit QtReceiveSocket(QObject* parent = nullptr);
    ~QtReceiveSocket() override;

    bool bind(const QHostAddress& address, quint16 port) override;
    void abortAndClose() override;
    bool isBound() const override;
    QHostAddress localAddress() const override;
    quint16 localPort() const override;
    QString errorString() const override;
    void setReceiveBufferSize(int bytes) override;
    qint64 writeDatagram(const QByteArray& data, const QHostAddress& to, quint16 port,
        const QHostAddress& source = QHostAddress()) override;
    bool hasPendingDatagrams() const override;
    bool readDatagram(ReceivedDatagram* out) override;
    std::shared_ptr<SharedSendPath> sendPath() const override { return m_sendPath; }

private:
    qint64 writeFromSource(const QByteArray& data, const QHostAddress& to, quint16 port, const QHostAddress& source);
    void replaceSocket();
    void onSocketReadyRead();
    bool readFromSocket(qint64 maxSize, ReceivedDatagram* out);

    QUdpSocket* m_socket = nullptr;
    QString m_lastError;
    std::shared_ptr<SharedSendPath> m_sendPath;
    // A datagram the re-arming read took; handed out before the socket's.
    ReceivedDatagram m_heldDatagram;
    bool m_held = false;
};

ReceiveSocketFactory& qtReceiveSockets();
