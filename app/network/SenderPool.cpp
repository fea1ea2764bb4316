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
    m_workerWake.reset(new std::condition_variable[size_t(count)]);
    m_workerCount = count;
    for (int k = 1; k < count; ++k)
        m_workers.emplace_back([this, k] { worker(k); });
}

void SenderPool::wakeWorkers(int last)
{
    // Each worker sleeps on a condition of its own: waking one costs a
    // processor switch (on a virtual machine, an exit), so only the workers
    // a job needs are woken.
    for (int k = 1; k <= last; ++k)
        m_workerWake[size_t(k)].notify_one();
}

void SenderPool::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_stop = true;
    }
    wakeWorkers(m_workerCount - 1);
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    m_workerCount = 0;
    m_jobWorkers = 0;
    m_itemJob = ItemJob();
    m_standBy = 0;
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
    int seenSend = 0;
    quint32 seenItems = 0;
    for (;;) {
        bool sendJob = false;
        ItemJob job;
        {
            std::unique_lock<std::mutex> lock(m_workMutex);
            // Send jobs take only the shares that hold a controller; item
            // jobs the workers up to their helper count.
            auto sendWaiting = [&] { return m_generation.load() != seenSend && k < m_jobWorkers; };
            auto itemsWaiting = [&] {
                return m_itemJob.work && m_itemJob.number != seenItems && (m_itemJob.helpers < 0 || k <= m_itemJob.helpers);
            };
            auto called = [&] { return k <= m_standBy.load(); };
            m_workerWake[size_t(k)].wait(lock, [&] {
                return m_stop.load() || sendWaiting() || itemsWaiting() || called();
            });
            if (m_stop.load())
                return;
            if (!sendWaiting() && !itemsWaiting()) {
                // Called ahead of an item job: stay awake for it.
                lock.unlock();
                while (k <= m_standBy.load() && !m_stop.load())
                    std::this_thread::yield();
                continue;
            }
            if (sendWaiting()) {
                seenSend = m_generation.load();
                sendJob = true;
            } else {
                seenItems = m_itemJob.number;
                job = m_itemJob;
            }
        }
        if (!sendJob) {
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
    while (helpOnce(job)) {
    }
}

bool SenderPool::helpOnce(const ItemJob& job)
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
        if (!job.work || quint32(claim >> 32) != job.number || first >= quint32(job.count))
            return false;
        const quint32 last = qMin(first + kBatch, quint32(job.count));
        if (!m_itemClaim.compare_exchange_weak(claim, claim + (last - first)))
            continue;
        for (quint32 i = first; i < last; ++i)
            (*job.work)(int(i));
        m_itemsDone.fetch_add(int(last - first), std::memory_order_release);
        return true;
    }
}

void SenderPool::helpUntil(const ItemJob& job, const std::atomic<bool>& flag)
{
    // Every claimed item is being run by a thread that does not block, so
    // the flag comes up even when no worker is free to help.
    while (!flag.load(std::memory_order_acquire)) {
        if (!helpOnce(job))
            std::this_thread::yield();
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
        for (const PendingPacket& p : entry.packets) {
            if (p.ready && !p.ready->load(std::memory_order_acquire)) {
                // What is written leaves now, while the rest is written.
                if (!batch.empty()) {
                    failures += socket->sendBatch(batch.data(), int(batch.size()));
                    batch.clear();
                }
                helpUntil(m_jobBuilding ? *m_jobBuilding : ItemJob(), *p.ready);
            }
            batch.push_back({p.datagram.constData(), int(p.datagram.size()), p.destination});
        }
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
        wakeWorkers(shares - 1);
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
    finishItems(startItems(workerCount, items, work));
}

void SenderPool::callHelpers(int workerCount, int helpers)
{
    ensureWorkers(qMax(1, workerCount));
    const int last = qMin(helpers, m_workerCount - 1);
    if (last <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_standBy = last;
    }
    wakeWorkers(last);
}

SenderPool::ItemJob SenderPool::startItems(int workerCount, int items, const std::function<void(int item)>& work,
    int helpers)
{
    ItemJob job;
    if (items <= 0) {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_standBy = 0;
        return job;
    }
    ensureWorkers(qMax(1, workerCount));
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        job.number = ++m_itemJobNumber;
        job.count = items;
        job.helpers = helpers;
        job.work = &work;
        m_itemsDone.store(0);
        m_itemClaim.store(quint64(job.number) << 32);
        m_itemJob = job;
        m_standBy = 0;
    }
    if (items > 1 && !m_workers.empty() && helpers != 0)
        wakeWorkers(helpers < 0 ? m_workerCount - 1 : qMin(helpers, m_workerCount - 1));
    return job;
}

void SenderPool::finishItems(const ItemJob& job)
{
    if (!job.work)
        return;
    // The caller works too, so the job never waits for a worker to wake.
    helpWithItems(job);
    while (m_itemsDone.load(std::memory_order_acquire) < job.count)
        std::this_thread::yield();
    std::lock_guard<std::mutex> lock(m_workMutex);
    if (m_itemJob.number == job.number)
        m_itemJob = ItemJob();
}

bool SenderPool::prepare(const SenderPoolSettings& settings)
{
    if (!ensureSockets(settings))
        return false;
    ensureWorkers(settings.shardCount);
    return true;
}

bool SenderPool::send(const QVector<PendingControllerPackets>& packets, bool artSync, const SenderPoolSettings& settings,
    const ItemJob* building)
{
    if (!prepare(settings))
        return false;

    m_jobPackets = &packets;
    m_jobBuilding = building;
    m_jobFailures = 0;
    m_artSyncEnabled = artSync;
    m_artSync = artSync ? buildArtSync() : QByteArray();

    // Controller i belongs to share i modulo the worker count; shares
    // without a controller are not woken.
    dispatch(qMin(m_workerCount, packets.size()));

    m_jobPackets = nullptr;
    m_jobBuilding = nullptr;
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
