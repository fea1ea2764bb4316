#pragma once

#include "DatagramSocket.h"
#include "ReceiveSocket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// One local IPv4 address.
struct Ipv4InterfaceEntry
{
    QString ip;             // dotted text
    QHostAddress broadcast; // directed broadcast of the entry; may be null
    quint32 network = 0;    // ip AND mask
    quint32 mask = 0;       // prefix mask: 0 for length 0, all ones for 32 and more
    int prefixLength = 0;
    int interfaceIndex = 0; // the system's index of the interface that holds it
};

// What the network object sees of one local interface (the parts of
// QNetworkInterface it uses, so tests can describe a machine).
struct LocalInterface
{
    struct Address
    {
        QHostAddress ip;
        QHostAddress broadcast;
        int prefixLength = 0;
    };
    int index = 0;
    bool valid = true;
    bool up = true;
    bool running = true;
    bool loopback = false;
    QList<Address> addresses;
};

// The machine's interfaces as QNetworkInterface reports them.
QList<LocalInterface> systemLocalInterfaces();

// Simulator mode or a confined self-test process (outputLoopbackOnly()): all
// controller traffic stays on the loopback interface.
bool isAutomationSimulator();

// The entries of the interfaces: up, running and valid ones, loopback only in
// simulator mode; with bindListOnly and a non-empty bind list only the listed
// addresses.
QList<Ipv4InterfaceEntry> collectIpv4InterfaceEntries(
    const QList<LocalInterface>& interfaces, bool bindListOnly, const QStringList& bindList, bool simulator);
// The local address for a target among the entries: the longest matching
// prefix (the first found on a tie); without a match the bind list's only
// entry; else empty.
QString pickLocalIpv4(const QList<Ipv4InterfaceEntry>& entries, const QString& target, const QStringList& bindList);

// The program's network object: every socket through which it talks to LED
// controllers (discovery, controller commands, the sACN control port), bound
// to the interfaces of the network bind settings. It reads no replies: the
// reply dispatcher drains its sockets (receiveSockets) and asks it whether a
// datagram may be taken (admitsDatagram).
//
// Binding. The sockets that must hear broadcast replies (the main socket on
// the Art-Net port, the sACN control socket on the sACN port) are bound to
// the wildcard address, since a socket bound to one unicast address never
// sees a broadcast. With a bind list, the dispatcher then drops datagrams
// that did not arrive on a listed address's interface, and these two sockets
// still send from the address the settings choose (the packet's source is
// set per write). Send and unicast sockets (search, control, interface
// sockets) are bound to their chosen address as before. In simulator mode
// every socket binds 127.0.0.1, datagrams go only to loopback addresses and
// only loopback senders are taken.
//
// Threads: sockets are used on the GUI thread only. localIpv4For,
// ipv4InterfaceEntries and admitsDatagram may be called from any thread: the
// interface cache is guarded by its own mutex, which is never held while the
// bind settings are read.
class UDP : public QObject
{
    Q_OBJECT

public:
    // What the object is made with. Empty members take the real ones.
    struct Environment
    {
        ReceiveSocketFactory* sockets = nullptr;               // qtReceiveSockets()
        std::function<QList<LocalInterface>()> interfaces;     // systemLocalInterfaces()
        std::function<QStringList()> bindList;                 // loadUdpBindIpv4List()
        std::function<qint64()> clockMs;                       // monotonic milliseconds
        int simulator = -1;                                    // -1: isAutomationSimulator()
        quint16 artNetPort = 6454;
        quint16 sacnPort = 5568;
    };

    static constexpr int kReceiveBufferBytes = 0x200000;
    static constexpr qint64 kInterfaceCacheMs = 3000;

    UDP();
    explicit UDP(const Environment& environment);
    ~UDP() override;

    // --- binding (GUI thread) ---
    void applyBindSettings();
    void ensureSearchSocket();
    bool ensureControlSocket(const QHostAddress& target);
    bool ensureSacnControlSocket();
    void ensureInterfaceSockets();
    void refreshSockets();
    // Distinct non-null sockets: main, search, control, sACN control, then the
    // interface sockets in address order.
    QList<ReceiveSocket*> receiveSockets() const;

    // --- sending (GUI thread) ---
    void broadcastDatagram(const QByteArray& datagram, quint16 port);
    void BroadcastArtPoll();
    void SeekRDMDevices();
    void SeekRDMUpdate(QString ip, QByteArray payload);
    void EmitUdpData(const char* data, qint64 length, const QHostAddress& target, quint16 port);
    // The frame sender's final frame and other writes that must leave from
    // the main socket.
    qint64 sendThroughMainSocket(const QByteArray& datagram, const QHostAddress& target, quint16 port);

    // The frame sender thread.
    void startSendThread();
    void stopSendThread();
    // Plain-text controller commands.
    bool sendAsciiDatagramToTarget(const QString& target, const QByteArray& payload, const QString& tag);
    bool SendControllerRecordCommand(const QString& target, int slot, bool start);
    bool SendSdPlayCommand(const QString& target, int file, int fps, int brightness);

    // --- addresses (any thread) ---
    QString localIpv4For(const QString& target) const;
    QList<Ipv4InterfaceEntry> ipv4InterfaceEntries(bool bindListOnly) const;
    // Whether a datagram read from one of the sockets may be taken: in
    // simulator mode only from a loopback sender; otherwise, with a bind
    // list, only when it arrived on the interface of a listed address.
    bool admitsDatagram(const ReceivedDatagram& datagram) const;

    // --- state ---
    bool simulatorMode() const { return m_simulator; }
    quint16 artNetPort() const { return m_artNetPort; }
    quint16 sacnPort() const { return m_sacnPort; }
    ReceiveSocket* mainSocket() const { return m_main; }
    // The main socket's send path for other threads: set once when the
    // object is made, open while the main socket is bound (any thread).
    std::shared_ptr<SharedSendPath> mainSendPath() const { return m_mainSendPath; }
    ReceiveSocket* searchSocket() const { return m_search; }
    ReceiveSocket* controlSocket() const { return m_control; }
    ReceiveSocket* sacnControlSocket() const { return m_sacnControl; }
    QMap<QString, ReceiveSocket*> interfaceSockets() const;

private:
    struct InterfaceSnapshot
    {
        QStringList bindList;
        QList<Ipv4InterfaceEntry> all;
        QList<Ipv4InterfaceEntry> listed;
        QSet<int> listedInterfaces; // interface indexes of the listed addresses
        QSet<QString> localAddresses;
    };

    InterfaceSnapshot snapshot() const;
    QStringList currentBindList() const;
    ReceiveSocket* makeSocket();
    void logBind(const char* what, ReceiveSocket* socket, bool ok, const QString& wanted = QString()) const;
    // The source a wildcard socket writes from: the address the bind
    // settings would have bound it to, when it is a local address.
    QHostAddress mainSource(const InterfaceSnapshot& s) const;
    QHostAddress sacnSource(const InterfaceSnapshot& s) const;
    qint64 writeFrom(ReceiveSocket* socket, const QByteArray& datagram, const QHostAddress& target, quint16 port,
        const QHostAddress& source);
    bool isBroadcastTarget(const QHostAddress& target, const InterfaceSnapshot& s) const;
    bool loopbackOnlyRefuses(const QHostAddress& target, const char* what) const;

    Environment m_env;
    ReceiveSocketFactory* m_sockets;
    bool m_simulator;
    quint16 m_artNetPort;
    quint16 m_sacnPort;

    ReceiveSocket* m_main = nullptr;
    std::shared_ptr<SharedSendPath> m_mainSendPath;
    ReceiveSocket* m_search = nullptr;
    ReceiveSocket* m_control = nullptr;
    ReceiveSocket* m_sacnControl = nullptr;
    QMap<QString, ReceiveSocket*> m_interfaceSockets;

    // Interface cache; a leaf lock.
    mutable QMutex m_cacheMutex;
    mutable InterfaceSnapshot m_cache;
    mutable bool m_cacheBuilt = false;
    mutable bool m_cacheStale = false;
    mutable qint64 m_cacheBuiltAt = 0;
    mutable QStringList m_warnedBindList;
    quint64 m_cacheGeneration = 0;
};

// The process-wide network object, created on first use on the GUI thread
// and never destroyed. Creating it connects the frame output and the
// plain-text command sender to it.
UDP* udpInstance();
// The object when it exists, else null (safe from any thread).
UDP* udpInstanceIfCreated();

// Sockets that send through the network object's main socket
// (mainSendPath), so that a controller's answers to the sender's port reach
// the reply dispatcher, the one reader of that port. The requested local
// port is ignored: it is the main socket's. A requested local address is the
// source of every datagram (a Bind failure when it is no address of this
// machine). Fails with stage Create while the network object or its bound
// main socket does not exist; the caller then opens a socket of its own.
DatagramSocketFactory& replyPortDatagramSockets();

// The local IPv4 address that reaches a target, empty when none. Uses the
// network object's cache when it exists (any thread).
QString localIpv4ForTarget(const QString& target);
QList<Ipv4InterfaceEntry> ipv4InterfaceEntries(bool bindListOnly);
