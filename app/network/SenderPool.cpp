#include "SenderPool.h"

#include "ArtNetPackets.h"

#include <QDebug>

#include <climits>

namespace {

// Sockets and threads per group are made from an environment value; past
// this many the process would only run out of descriptors or threads.
constexpr int kMaxShards = 256;

int positiveFromEnvironment(const char* name, int fallback, int ceiling)
{
    const QByteArray raw = qgetenv(name).trimmed();
    bool ok = false;
    const int value = raw.toInt(&ok);
    if (raw.isEmpty() || !ok)
        return fallback;
    return qBound(1, value, ceiling);
}

} // namespace

SenderPoolSettings senderPoolSettingsFromEnvironment(const QStringList& udpBindList)
{
    SenderPoolSettings s;
    s.shardCount = positiveFromEnvironment("REVUDAZEDE_WINSOCK_SHARDS", 4, kMaxShards);
    s.sendBufferBytes = positiveFromEnvironment("REVUDAZEDE_WINSOCK_SNDBUF", 0x400000, INT_MAX);
    const QString bindIps = QString::fromLocal8Bit(qgetenv("REVUDAZEDE_WINSOCK_BIND_IPS")).trimmed();
    if (bindIps.isEmpty()) {
        s.groups = udpBindList;
    } else {
        for (const QString& part : bindIps.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString ip = part.trimmed();
            if (!ip.isEmpty())
                s.groups.append(ip);
        }
    }
    if (!s.groups.contains(QString()))
        s.groups.append(QString());
    return s;
}

SenderPool::SenderPool(DatagramSocketFactory* sockets)
    : m_factory(sockets ? sockets : &posixDatagramSockets())
{
}

SenderPool::~SenderPool()
{
    closeSockets();
}

int SenderPool::socketCount() const
{
    int n = 0;
    for (const auto& group : m_sockets)
        n += int(group.second.size());
    return n;
}

QVector<int> SenderPool::wakeCounts() const
{
    QVector<int> out;
    for (int k = 0; k < m_workerCount; ++k)
        out.append(m_wakes[size_t(k)].load());
    return out;
}

bool SenderPool::ensureSockets(const SenderPoolSettings& settings)
{
    if (m_shardCount > 0 && !m_sockets.empty() && settings == m_settings)
        return true;
    closeSockets();
    m_settings = settings;
    m_shardCount = settings.shardCount;
    for (const QString& group : settings.groups) {
        std::vector<std::unique_ptr<DatagramSocket>>& list = m_sockets[group];
        for (int i = 0; i < settings.shardCount; ++i) {
            DatagramSocketOptions options;
            options.localAddress = group;
            options.sendBufferBytes = settings.sendBufferBytes;
            DatagramSocketError error;
            std::unique_ptr<DatagramSocket> socket = m_factory->open(options, &error);
            if (!socket) {
                if (error.stage == DatagramSocketError::Create)
                    qWarning() << "UDP socket() failed: errno" << error.code << error.text();
                else
                    qWarning() << "UDP bind() failed:" << group << "errno" << error.code << error.text();
                closeSockets();
                return false;
            }
            list.push_back(std::move(socket));
        }
    }
    return true;
}

void SenderPool::ensureWorkers(int count)
{
    // Share 0 is written by the dispatching thread itself; shares 1.. by
    // worker threads.
    if (count == m_workerCount && int(m_workers.size()) == count - 1)
        return;
    stopWorkers();
    m_wakes.reset(new std::atomic<int>[size_t(count)]);
    for (int k = 0; k < count; ++k)
        m_wakes[size_t(k)].store(0);
    m_batches.assign(size_t(count), std::vector<OutgoingDatagram>());
    m_workerCount = count;
    for (int k = 1; k < count; ++k)
        m_workers.emplace_back([this, k] { worker(k); });
}

void SenderPool::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_stop = true;
    }
    m_workCondition.notify_all();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    m_workerCount = 0;
    m_jobWorkers = 0;
    m_itemJob = ItemJob();
    m_stop = false;
    m_generation = 0;
    m_pending = 0;
}

void SenderPool::closeSockets()
{
    stopWorkers();
    m_sockets.clear();
    m_shardCount = 0;
}

const std::vector<std::unique_ptr<DatagramSocket>>* SenderPool::groupFor(const QString& localIp) const
{
    if (!localIp.isEmpty()) {
        auto it = m_sockets.find(localIp);
        if (it != m_sockets.end() && !it->second.empty())
            return &it->second;
    }
    auto unbound = m_sockets.find(QString());
    if (unbound != m_sockets.end() && !unbound->second.empty())
        return &unbound->second;
    return nullptr;
}

void SenderPool::worker(int k)
{
    int seen = 0;
    for (;;) {
        bool items = false;
        ItemJob job;
        {
            std::unique_lock<std::mutex> lock(m_workMutex);
            // Item jobs take every worker that comes; send jobs only the
            // shares that hold a controller.
            m_workCondition.wait(lock, [&] {
                return m_stop.load() || (m_generation.load() != seen && (m_itemJob.work || k < m_jobWorkers));
            });
            if (m_stop.load())
                return;
            seen = m_generation.load();
            items = m_itemJob.work != nullptr;
            job = m_itemJob;
        }
        if (items) {
            helpWithItems(job);
            continue;
        }
        m_wakes[size_t(k)].fetch_add(1);
        serve(k);
        if (m_pending.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(m_doneMutex);
            m_doneCondition.notify_all();
        }
    }
}

void SenderPool::helpWithItems(const ItemJob& job)
{
    // An item is claimed together with its job's number, so a worker that
    // comes late never runs an item of a finished job: the job's function
    // is called only while the job still has unclaimed items, and the job
    // cannot end before every claimed item is done.
    // Items are claimed a few at a time to keep the claims cheap.
    constexpr quint32 kBatch = 8;
    for (;;) {
        quint64 claim = m_itemClaim.load();
        const quint32 first = quint32(claim);
        if (quint32(claim >> 32) != job.number || first >= quint32(job.count))
            return;
        const quint32 last = qMin(first + kBatch, quint32(job.count));
        if (!m_itemClaim.compare_exchange_weak(claim, claim + (last - first)))
            continue;
        for (quint32 i = first; i < last; ++i)
            (*job.work)(int(i));
        m_itemsDone.fetch_add(int(last - first), std::memory_order_release);
    }
}

void SenderPool::serve(int k)
{
    const QVector<PendingControllerPackets>& list = *m_jobPackets;
    std::vector<OutgoingDatagram>& batch = m_batches[size_t(k)];
    int failures = 0;
    for (int i = k; i < list.size(); i += m_workerCount) {
        const PendingControllerPackets& entry = list.at(i);
        const auto* group = groupFor(entry.localIp);
        if (!group)
            continue;
        DatagramSocket* socket = (*group)[size_t(k) % group->size()].get();
        batch.clear();
        batch.reserve(size_t(entry.packets.size()) + 1);
        for (const PendingPacket& p : entry.packets)
            batch.push_back({p.datagram.constData(), int(p.datagram.size()), p.destination});
        // The ArtSync goes in the same batch, so it leaves after the
        // controller's last ArtDmx.
        if (m_artSyncEnabled && !m_artSync.isEmpty())
            batch.push_back({m_artSync.constData(), int(m_artSync.size()), entry.destination});
        failures += socket->sendBatch(batch.data(), int(batch.size()));
    }
    if (failures)
        m_jobFailures.fetch_add(failures);
}

void SenderPool::dispatch(int shares)
{
    // Share 0 runs on the calling thread; the others are woken.
    m_pending = qMax(0, shares - 1);
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_jobWorkers = shares;
        if (shares > 1)
            ++m_generation;
    }
    if (shares > 1)
        m_workCondition.notify_all();
    if (shares > 0) {
        m_wakes[0].fetch_add(1);
        serve(0);
    }
    if (shares > 1) {
        std::unique_lock<std::mutex> lock(m_doneMutex);
        m_doneCondition.wait(lock, [&] { return m_pending.load() == 0; });
    }
    // No worker may take a later wake-up for this job.
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_jobWorkers = 0;
}

void SenderPool::runItems(int workerCount, int items, const std::function<void(int item)>& work)
{
    if (items <= 0)
        return;
    ensureWorkers(qMax(1, workerCount));
    ItemJob job;
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        job.number = ++m_itemJobNumber;
        job.count = items;
        job.work = &work;
        m_itemsDone.store(0);
        m_itemClaim.store(quint64(job.number) << 32);
        m_itemJob = job;
        if (items > 1 && !m_workers.empty())
            ++m_generation;
    }
    if (items > 1 && !m_workers.empty())
        m_workCondition.notify_all();
    // The caller works too, so the job never waits for a worker to wake.
    helpWithItems(job);
    while (m_itemsDone.load(std::memory_order_acquire) < items)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(m_workMutex);
    m_itemJob = ItemJob();
}

bool SenderPool::send(const QVector<PendingControllerPackets>& packets, bool artSync, const SenderPoolSettings& settings)
{
    if (!ensureSockets(settings))
        return false;
    ensureWorkers(settings.shardCount);

    m_jobPackets = &packets;
    m_jobFailures = 0;
    m_artSyncEnabled = artSync;
    m_artSync = artSync ? buildArtSync() : QByteArray();

    // Controller i belongs to share i modulo the worker count; shares
    // without a controller are not woken.
    dispatch(qMin(m_workerCount, packets.size()));

    m_jobPackets = nullptr;
    m_lastFailures = m_jobFailures.load();
    if (m_lastFailures > 0)
        qWarning() << "UDP sendmmsg failures:" << m_lastFailures;
    return true;
}

SenderPool& senderPool()
{
    // Never freed: its workers must not be torn down by static destruction
    // while the process ends.
    static SenderPool* pool = new SenderPool;
    return *pool;
}
