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
    // Null: the datagram is written. Else it is set, and the datagram
    // written, by an item of the pool's current item job, which raises this
    // flag (release) once it has; the dispatch waits for the flag, helping
    // with the job meanwhile.
    const std::atomic<bool>* ready = nullptr;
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
    // With packets still being written, `building` is the item job that
    // writes them (see PendingPacket::ready).
    struct ItemJob;
    bool send(const QVector<PendingControllerPackets>& packets, bool artSync, const SenderPoolSettings& settings,
        const ItemJob* building = nullptr);
    // Makes the sockets and workers of these settings now (what send does
    // first), so that an item job started before the send is not torn down
    // by it. False when a socket could not be made (warned).
    bool prepare(const SenderPoolSettings& settings);

    // Runs work(item) once for every item 0..items-1 and returns when all
    // are done. The calling thread works through the items and the pool's
    // idle workers join in as they wake; a worker that wakes late finds
    // nothing left, so the call never waits for a sleeping thread.
    void runItems(int workerCount, int items, const std::function<void(int item)>& work);

    // The same in parts: startItems hands the items to at most `helpers`
    // idle workers (all of them when negative) and returns at once;
    // helpUntil works through items until the flag is raised; finishItems
    // works through what is left and returns when every item is done. Items
    // are claimed in ascending order. The work must not block and must
    // outlive finishItems. The frame sender builds a frame's universes
    // this way while the first of them are already being sent.
    struct ItemJob
    {
        quint32 number = 0;
        int count = 0;
        int helpers = -1;
        const std::function<void(int)>* work = nullptr; // null: no item job
    };
    // Wakes up to `helpers` workers ahead of an item job, to be awake when
    // it starts (waking a thread takes long); they wait, yielding, until
    // the next startItems.
    void callHelpers(int workerCount, int helpers);
    ItemJob startItems(int workerCount, int items, const std::function<void(int item)>& work, int helpers = -1);
    void helpUntil(const ItemJob& job, const std::atomic<bool>& flag);
    void finishItems(const ItemJob& job);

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
    void serve(int k);
    void dispatch(int shares);
    void wakeWorkers(int last);
    void helpWithItems(const ItemJob& job);
    bool helpOnce(const ItemJob& job);
    const std::vector<std::unique_ptr<DatagramSocket>>* groupFor(const QString& localIp) const;

    DatagramSocketFactory* m_factory;

    // Sockets by local address group; the empty text is the unbound group.
    SenderPoolSettings m_settings;
    int m_shardCount = 0; // 0 = no sockets
    std::map<QString, std::vector<std::unique_ptr<DatagramSocket>>> m_sockets;

    // Workers. Lock order: m_workMutex and m_doneMutex are leaves, never
    // held together.
    std::mutex m_workMutex;
    std::unique_ptr<std::condition_variable[]> m_workerWake; // by worker
    std::mutex m_doneMutex;
    std::condition_variable m_doneCondition;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_generation{0}; // send jobs
    std::atomic<int> m_standBy{0};    // workers 1..m_standBy called ahead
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
    const ItemJob* m_jobBuilding = nullptr;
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
