#pragma once

// A fake of the network object's socket layer, a machine description and a
// log capture, shared by the tests of the network object and the reply
// dispatcher.

#include "LogCapture.h"
#include "ReceiveSocket.h"
#include "Udp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace fake_net {

struct Write
{
    QByteArray data;
    QString to;
    quint16 port;
    QString source; // empty: the system chooses
};

struct Bind
{
    QString address;
    quint16 port;
    bool ok;
};

class FakeNet;

class FakeSocket : public ReceiveSocket
{
    Q_OBJECT

public:
    FakeSocket(FakeNet* net, int id, QObject* parent);

    bool bind(const QHostAddress& address, quint16 port) override;
    void abortAndClose() override
    {
        m_bound = false;
        m_address = QHostAddress();
        m_port = 0;
        ++closes;
    }
    bool isBound() const override { return m_bound; }
    QHostAddress localAddress() const override { return m_address; }
    quint16 localPort() const override { return m_port; }
    QString errorString() const override { return QStringLiteral("fake error"); }
    void setReceiveBufferSize(int bytes) override { receiveBuffer = bytes; }
    qint64 writeDatagram(const QByteArray& data, const QHostAddress& to, quint16 port,
        const QHostAddress& source = QHostAddress()) override;
    bool hasPendingDatagrams() const override { return !m_queue.isEmpty(); }
    bool readDatagram(ReceivedDatagram* out) override
    {
        if (m_queue.isEmpty())
            return false;
        *out = m_queue.takeFirst();
        return true;
    }

    // Queues a datagram; with notify the socket signals readyRead.
    void deliver(const QByteArray& data, const QString& sender, int interfaceIndex = 2, bool notify = false)
    {
        ReceivedDatagram d;
        d.data = data;
        d.sender = QHostAddress(sender);
        d.senderPort = 6454;
        d.interfaceIndex = interfaceIndex;
        m_queue.append(d);
        if (notify)
            emit readyRead();
    }
    int pending() const { return m_queue.size(); }

    const int id;
    QList<Bind> binds;
    QList<Write> writes;
    int closes = 0;
    int receiveBuffer = 0;
    // Writes of this socket come up one byte short.
    bool shortWrites = false;

private:
    FakeNet* m_net;
    bool m_bound = false;
    QHostAddress m_address;
    quint16 m_port = 0;
    QList<ReceivedDatagram> m_queue;
};

class FakeNet : public ReceiveSocketFactory
{
public:
    ReceiveSocket* create(QObject* parent) override
    {
        auto* s = new FakeSocket(this, int(sockets.size()), parent);
        sockets.append(s);
        return s;
    }

    // Binds to these "address:port" texts (port 0 for any ephemeral port, or
    // just the address for every port) fail.
    QSet<QString> failBinds;
    QList<QPointer<FakeSocket>> sockets;
    quint16 nextEphemeral = 40000;
};

inline FakeSocket::FakeSocket(FakeNet* net, int socketId, QObject* parent)
    : ReceiveSocket(parent)
    , id(socketId)
    , m_net(net)
{
}

inline bool FakeSocket::bind(const QHostAddress& address, quint16 port)
{
    const QString text = address.toString();
    const bool fail = m_net->failBinds.contains(text) || m_net->failBinds.contains(text + ':' + QString::number(port));
    binds.append({text, port, !fail});
    if (fail)
        return false;
    m_bound = true;
    m_address = address;
    m_port = port ? port : m_net->nextEphemeral++;
    return true;
}

inline qint64 FakeSocket::writeDatagram(
    const QByteArray& data, const QHostAddress& to, quint16 port, const QHostAddress& source)
{
    writes.append({data, to.toString(), port, source.isNull() ? QString() : source.toString()});
    return shortWrites ? data.size() - 1 : data.size();
}

inline FakeSocket* fake(ReceiveSocket* s)
{
    return qobject_cast<FakeSocket*>(s);
}

// A machine with a loopback interface (index 1), two lighting networks
// (index 2: 192.168.1.10/24, index 3: 10.0.0.5/8) and an interface that is
// down (index 4).
inline QList<LocalInterface> testMachine()
{
    LocalInterface lo;
    lo.index = 1;
    lo.loopback = true;
    lo.addresses = {{QHostAddress("127.0.0.1"), QHostAddress(), 8}};
    LocalInterface eth0;
    eth0.index = 2;
    eth0.addresses = {{QHostAddress("192.168.1.10"), QHostAddress("192.168.1.255"), 24},
        {QHostAddress("fe80::1"), QHostAddress(), 64}};
    LocalInterface eth1;
    eth1.index = 3;
    eth1.addresses = {{QHostAddress("10.0.0.5"), QHostAddress("10.255.255.255"), 8}};
    LocalInterface down;
    down.index = 4;
    down.up = false;
    down.addresses = {{QHostAddress("172.16.0.9"), QHostAddress("172.16.255.255"), 16}};
    return {lo, eth0, eth1, down};
}

// The network object over fake sockets, with a settable bind list and clock.
struct FakeUdp
{
    explicit FakeUdp(bool simulator = false, QStringList binds = {}, QList<LocalInterface> machine = testMachine())
        : bindList(std::move(binds))
        , interfaces(std::move(machine))
    {
        UDP::Environment env;
        env.sockets = &net;
        env.interfaces = [this] {
            ++interfaceScans;
            return interfaces;
        };
        env.bindList = [this] { return bindList; };
        env.clockMs = [this] { return nowMs; };
        env.simulator = simulator ? 1 : 0;
        udp.reset(new UDP(env));
    }

    FakeSocket* main() const { return fake(udp->mainSocket()); }
    FakeSocket* search() const { return fake(udp->searchSocket()); }
    FakeSocket* control() const { return fake(udp->controlSocket()); }
    FakeSocket* sacn() const { return fake(udp->sacnControlSocket()); }
    FakeSocket* iface(const QString& ip) const { return fake(udp->interfaceSockets().value(ip)); }
    void clearWrites()
    {
        for (const auto& s : net.sockets) {
            if (s)
                s->writes.clear();
        }
    }

    FakeNet net;
    QStringList bindList;
    QList<LocalInterface> interfaces;
    qint64 nowMs = 1000;
    int interfaceScans = 0;
    std::unique_ptr<UDP> udp;
};

using LogCapture = testing_env::LogCapture;

// Runs the event loop until the predicate holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace fake_net
