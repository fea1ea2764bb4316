#pragma once

// Fakes and loopback helpers shared by the output tests.

#include "DatagramSocket.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace net_test {

// One datagram a fake socket was asked to write.
struct Sent
{
    int socketId;
    QString localAddress;
    QByteArray data;
    QString to;
    quint16 port;
};

// Records every open and every datagram; can refuse opens and fail or hold
// writes. Thread-safe: pool workers write concurrently.
class FakeSockets : public DatagramSocketFactory
{
public:
    std::unique_ptr<DatagramSocket> open(const DatagramSocketOptions& options, DatagramSocketError* error) override;

    QList<Sent> sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    QList<DatagramSocketOptions> opened() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened;
    }
    int openCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opened.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.clear();
        m_opened.clear();
    }

    // Opens for these local addresses fail at the bind.
    QSet<QString> failBind;
    // Every write of a datagram of this size comes up short.
    int shortWriteSize = -1;
    // Called (unlocked) before each batch is written; may block.
    std::function<void()> beforeWrite;

private:
    friend class FakeSocket;
    void record(const Sent& s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent.append(s);
    }

    mutable std::mutex m_mutex; // std, so thread checkers see it
    QList<Sent> m_sent;
    QList<DatagramSocketOptions> m_opened;
    int m_nextId = 0;
};

class FakeSocket : public DatagramSocket
{
public:
    FakeSocket(FakeSockets* owner, int id, QString local)
        : m_owner(owner)
        , m_id(id)
        , m_local(std::move(local))
    {
    }
    int sendBatch(const OutgoingDatagram* items, int count) override
    {
        if (m_owner->beforeWrite)
            m_owner->beforeWrite();
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            if (items[i].size == m_owner->shortWriteSize) {
                ++failures;
                continue;
            }
            m_owner->record({m_id, m_local, QByteArray(items[i].data, items[i].size), socketAddressText(items[i].to),
                socketAddressPort(items[i].to)});
        }
        return failures;
    }
    QString localAddress() const override { return m_local; }
    quint16 localPort() const override { return 0; }
    int lastError() const override { return 0; }

private:
    FakeSockets* m_owner;
    int m_id;
    QString m_local;
};

inline std::unique_ptr<DatagramSocket> FakeSockets::open(const DatagramSocketOptions& options, DatagramSocketError* error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.append(options);
    if (failBind.contains(options.localAddress)) {
        if (error) {
            error->stage = DatagramSocketError::Bind;
            error->code = EADDRNOTAVAIL;
        }
        return nullptr;
    }
    return std::make_unique<FakeSocket>(this, m_nextId++, options.localAddress);
}

// A UDP receiver on a loopback address: the test's controller simulator.
class LoopbackReceiver
{
public:
    // Binds address:port (port 0 = ephemeral). Check ok().
    LoopbackReceiver(const char* address, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int big = 8 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~LoopbackReceiver() { ::close(m_fd); }
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

    struct Datagram
    {
        QByteArray data;
        QString from;
        quint16 fromPort;
    };

    // Everything queued now, without waiting.
    QList<Datagram> drain() { return receive(0, 0); }

    // Waits up to timeoutMs for at least `count` datagrams (fewer when the
    // time runs out), then takes whatever else is queued.
    QList<Datagram> receive(int count, int timeoutMs)
    {
        QList<Datagram> out;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int left = out.size() >= count ? 0 : int(qMax<qint64>(0, timeoutMs - timer.elapsed()));
            if (::poll(&p, 1, left) <= 0)
                break;
            char buffer[2048];
            sockaddr_in from;
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                break;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            out.append({QByteArray(buffer, int(n)), QString::fromLatin1(text), ntohs(from.sin_port)});
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    quint16 m_port = 0;
};

// Binds one receiver per loopback address, all on the same port (so one
// destination port reaches every simulated controller).
inline std::vector<std::unique_ptr<LoopbackReceiver>> receiversOnOnePort(const QStringList& addresses)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::vector<std::unique_ptr<LoopbackReceiver>> out;
        out.push_back(std::make_unique<LoopbackReceiver>(addresses.first().toLatin1().constData(), 0));
        const quint16 port = out.front()->port();
        bool all = out.front()->ok();
        for (int i = 1; i < addresses.size() && all; ++i) {
            out.push_back(std::make_unique<LoopbackReceiver>(addresses.at(i).toLatin1().constData(), port));
            all = out.back()->ok();
        }
        if (all)
            return out;
    }
    return {};
}

// Runs the event loop until the predicate holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(1000);
    }
    return true;
}

// A gate threads can wait at until the test opens it.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_waiting++;
        m_condition.notify_all();
        m_condition.wait(lock, [&] { return m_open; });
    }
    bool waitForArrival(int count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
    int m_waiting = 0;
};

} // namespace net_test
