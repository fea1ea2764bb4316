#pragma once

// Fakes for the transfer workers: a virtual clock that sleeps and waits by
// moving its own time, a socket factory that keeps every datagram with the
// virtual time it left at and can fail opens and writes with chosen errno
// values, and a stand-in for the device manager's acknowledgement signal.

#include "DatagramSocket.h"
#include "RecordingManager.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace transfer_test {

inline UniversePayload universe(int spaceId, const QByteArray& payload, const QString& ip)
{
    UniversePayload u;
    u.spaceId = spaceId;
    u.payload = payload;
    u.targetIp = ip;
    return u;
}

// zlib's CRC-32, the reference for the transfer packets.
inline quint32 zlibCrc(const QByteArray& d)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(d.constData()), uInt(d.size())));
}

class VirtualClock
{
public:
    qint64 now() const { return m_now.load(); }
    void sleep(int ms) { advance(ms); }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable&, int ms)
    {
        lock.unlock();
        advance(ms);
        lock.lock();
    }
    // Runs after every step of time, on the thread that slept (unlocked).
    std::function<void(qint64 now)> onAdvance;
    std::deque<int> sleeps; // every sleep and wait, in order

private:
    void advance(int ms)
    {
        sleeps.push_back(ms);
        m_now += ms;
        if (onAdvance)
            onAdvance(m_now.load());
    }
    std::atomic<qint64> m_now{0};
};

struct Packet
{
    qint64 at = 0; // virtual time
    QByteArray data;
    QString to;
    quint16 port = 0;
};

class Sockets : public DatagramSocketFactory
{
public:
    explicit Sockets(VirtualClock* clock = nullptr)
        : m_clock(clock)
    {
    }
    std::unique_ptr<DatagramSocket> open(const DatagramSocketOptions& options, DatagramSocketError* error) override;

    QList<Packet> packets() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_packets;
    }
    QList<DatagramSocketOptions> opened() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_opened;
    }

    // Bind failures by local address (errno).
    QMap<QString, int> failBind;
    int failCreate = 0; // errno of a failed socket creation; 0: none
    // The outcome of the next write attempts: an errno, or 0 for a datagram
    // that leaves short. Consumed one per attempt; empty: success.
    std::deque<int> writeFailures;
    // Keep only the first bytes of every datagram (large transfers).
    int keepBytes = -1;
    // Called (unlocked) after every datagram that left.
    std::function<void(const Packet&)> onSent;

private:
    friend class Socket;
    VirtualClock* m_clock;
    mutable std::mutex m_lock;
    QList<Packet> m_packets;
    QList<DatagramSocketOptions> m_opened;
};

class Socket : public DatagramSocket
{
public:
    explicit Socket(Sockets* owner)
        : m_owner(owner)
    {
    }
    int sendBatch(const OutgoingDatagram* items, int count) override
    {
        int failures = 0;
        m_lastError = 0;
        for (int i = 0; i < count; ++i) {
            Packet p;
            {
                std::lock_guard<std::mutex> lock(m_owner->m_lock);
                if (!m_owner->writeFailures.empty()) {
                    m_lastError = m_owner->writeFailures.front();
                    m_owner->writeFailures.pop_front();
                    ++failures;
                    continue;
                }
                p.at = m_owner->m_clock ? m_owner->m_clock->now() : 0;
                const int keep = m_owner->keepBytes < 0 ? items[i].size : qMin(items[i].size, m_owner->keepBytes);
                p.data = QByteArray(items[i].data, keep);
                p.to = socketAddressText(items[i].to);
                p.port = socketAddressPort(items[i].to);
                m_owner->m_packets.append(p);
            }
            if (m_owner->onSent)
                m_owner->onSent(p);
        }
        return failures;
    }
    QString localAddress() const override { return QString(); }
    quint16 localPort() const override { return 0; }
    int lastError() const override { return m_lastError; }

private:
    Sockets* m_owner;
    int m_lastError = 0;
};

inline std::unique_ptr<DatagramSocket> Sockets::open(const DatagramSocketOptions& options, DatagramSocketError* error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_opened.append(options);
    if (failCreate != 0) {
        error->stage = DatagramSocketError::Create;
        error->code = failCreate;
        return nullptr;
    }
    if (failBind.contains(options.localAddress)) {
        error->stage = DatagramSocketError::Bind;
        error->code = failBind.value(options.localAddress);
        return nullptr;
    }
    return std::make_unique<Socket>(this);
}

// Emits what the device manager emits for an SD acknowledgement.
class ReplySource : public QObject
{
    Q_OBJECT

public:
    void reply(const QString& sender, int subCommand, int status) { emit ControllerRecordReply(sender, subCommand, status); }

signals:
    void ControllerRecordReply(const QString& senderIp, int subCommand, int errorCode);
};

} // namespace transfer_test
