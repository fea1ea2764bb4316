#pragma once

#include "DatagramSocket.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One datagram of a frame and where it goes. The bytes may refer to the
// frame sender's frame storage; they stay valid until the dispatch returns.
struct PendingPacket
{
    QByteArray datagram;
    sockaddr_in destination{};
};

// The Art-Net datagrams of one frame for one controller, in build order.
struct PendingControllerPackets
{
    QString controllerIp;
    QString localIp;         // local IPv4 text to send from; may be empty
    sockaddr_in destination{}; // the controller, Art-Net port
    QVector<PendingPacket> packets;
};

// What the pool's sockets and workers are made for. Read from the
// environment on every frame that has Art-Net datagrams.
struct SenderPoolSettings
{
    int shardCount = 4;              // workers, and sockets per address group
    int sendBufferBytes = 0x400000;  // SO_SNDBUF of every pool socket
    // Local address groups; always holds the unbound group (empty text).
    QStringList groups;

    bool operator==(const SenderPoolSettings& o) const
    {
        return shardCount == o.shardCount && sendBufferBytes == o.sendBufferBytes && groups == o.groups;
    }
};

// Reads "REVUDAZEDE_WINSOCK_SHARDS", "REVUDAZEDE_WINSOCK_SNDBUF" and
// "REVUDAZEDE_WINSOCK_BIND_IPS". An unset or non-integer value gives the
// default, an integer below 1 gives 1. Without bind addresses in the
// environment the UDP bind list is used; the unbound group is appended
// unless present.
SenderPoolSettings senderPoolSettingsFromEnvironment(const QStringList& udpBindList);

// A pool of worker threads that writes the Art-Net datagrams of a frame.
// Controller i of a frame belongs to share i modulo the share count, and
// share k writes through socket k of the controller's address group, so a
// controller's packets leave one socket in build order and no two threads
// share a socket. Share 0 is written by the dispatching thread itself,
// shares 1.. by worker threads, and only shares that hold a controller are
// woken, so a frame for one controller costs no thread hand-over. Sockets and
// workers are reused while the settings stay the same. Used by the frame
// sender thread only (one dispatch at a time).
class SenderPool
{
public:
    // The factory is not owned; null = the real sockets.
    explicit SenderPool(DatagramSocketFactory* sockets = nullptr);
    ~SenderPool();
    SenderPool(const SenderPool&) = delete;
    SenderPool& operator=(const SenderPool&) = delete;

    // Writes every datagram of the frame (and, with ArtSync, one ArtSync to
    // each controller after its packets) and returns when all are written.
    // False when the frame was given up (sockets could not be made); the
    // next call tries again.
    bool send(const QVector<PendingControllerPackets>& packets, bool artSync, const SenderPoolSettings& settings);

    // Runs work(item) once for every item 0..items-1 and returns when all
    // are done. The calling thread works through the items and the pool's
    // idle workers join in as they wake; a worker that wakes late finds
    // nothing left, so the call never waits for a sleeping thread. The frame
    // sender builds a frame's universes this way.
    void runItems(int workerCount, int items, const std::function<void(int item)>& work);

    // Ends the workers (joined).
    void stopWorkers();
    // Ends the workers and closes every socket; the next send rebuilds them.
    void closeSockets();

    // State for tests.
    int workerCount() const { return m_workerCount; }
    int socketCount() const;
    QStringList socketGroups() const { return m_settings.groups; }
    int lastFailureCount() const { return m_lastFailures; }
    // How many jobs each share has served (share 0: the dispatcher).
    QVector<int> wakeCounts() const;

private:
    bool ensureSockets(const SenderPoolSettings& settings);
    void ensureWorkers(int count);
    void worker(int k);
    struct ItemJob
    {
        quint32 number = 0;
        int count = 0;
        const std::function<void(int)>* work = nullptr; // null: no item job
    };
    void serve(int k);
    void dispatch(int shares);
    void helpWithItems(const ItemJob& job);
    const std::vector<std::unique_ptr<DatagramSocket>>* groupFor(const QString& localIp) const;

    DatagramSocketFactory* m_factory;

    // Sockets by local address group; the empty text is the unbound group.
    SenderPoolSettings m_settings;
    int m_shardCount = 0; // 0 = no sockets
    std::map<QString, std::vector<std::unique_ptr<DatagramSocket>>> m_sockets;

    // Workers. Lock order: m_workMutex and m_doneMutex are leaves, never
    // held together.
    std::mutex m_workMutex;
    std::condition_variable m_workCondition;
    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_generation{0};
    std::atomic<int> m_pending{0};
    int m_workerCount = 0; // shares of a job (the stride of the partition)
    int m_jobWorkers = 0;  // shares taking part in the current job (under m_workMutex)
    std::vector<std::thread> m_workers;
    std::unique_ptr<std::atomic<int>[]> m_wakes;
    // Each worker's batch, kept between frames.
    std::vector<std::vector<OutgoingDatagram>> m_batches;

    // The job of one dispatch; set before the generation moves on and
    // cleared after the last worker finished.
    const QVector<PendingControllerPackets>* m_jobPackets = nullptr;
    // The current item job (under m_workMutex); claims pack the job's
    // number (high 32 bits) with the next item (low 32 bits).
    ItemJob m_itemJob;
    quint32 m_itemJobNumber = 0;
    std::atomic<quint64> m_itemClaim{0};
    std::atomic<int> m_itemsDone{0};
    std::atomic<int> m_jobFailures{0};
    QByteArray m_artSync;
    bool m_artSyncEnabled = false;
    int m_lastFailures = 0;
};

// The process-wide pool the frame sender uses.
SenderPool& senderPool();
