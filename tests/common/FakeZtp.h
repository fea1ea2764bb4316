#pragma once

// A scripted ZTP1 socket on a simulated clock: every wait advances the
// clock instead of sleeping, writes are recorded with their time, and a
// responder queues the controller's replies.

#include "ControllerFileProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QVector>

#include <deque>
#include <functional>

namespace fake_ztp {

class Clock final : public ZtpClock
{
public:
    qint64 nowMs() override { return now; }
    void sleepMs(int ms) override
    {
        sleeps.append(ms);
        if (onSleep)
            onSleep(ms);
        now += qMax(0, ms);
    }
    QDateTime localNow() override { return local; }

    qint64 now = 1000;
    QVector<int> sleeps;
    std::function<void(int)> onSleep;
    QDateTime local = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 8));
};

struct Sent
{
    qint64 atMs;
    QByteArray datagram;
    QHostAddress target;
    quint16 port;
};

struct Incoming
{
    qint64 atMs; // arrives at this simulated time
    QByteArray datagram;
    QHostAddress sender;
    quint16 port;
};

class Socket final : public ZtpSocket
{
public:
    explicit Socket(Clock& clock)
        : m_clock(clock)
    {
    }

    // Called for every written datagram; may queue replies.
    std::function<void(const Sent&)> responder;
    QVector<Sent> sent;
    std::deque<Incoming> incoming;
    int shortWrite = -1; // index of a write that writes nothing

    void reply(const QByteArray& datagram, qint64 delayMs = 1, const char* sender = "127.0.0.1", quint16 port = 6455)
    {
        incoming.push_back({m_clock.now + delayMs, datagram, QHostAddress(QString::fromLatin1(sender)), port});
    }

    qint64 writeDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port) override
    {
        if (shortWrite == sent.size()) {
            sent.append({m_clock.now, datagram, target, port});
            return -1;
        }
        sent.append({m_clock.now, datagram, target, port});
        if (responder)
            responder(sent.constLast());
        return datagram.size();
    }
    bool waitForReadyRead(int ms) override
    {
        if (hasPendingDatagrams())
            return true;
        qint64 next = -1;
        for (const Incoming& i : incoming)
            if (next < 0 || i.atMs < next)
                next = i.atMs;
        if (next >= 0 && next <= m_clock.now + ms) {
            m_clock.now = qMax(m_clock.now, next);
            return true;
        }
        m_clock.now += ms;
        return false;
    }
    bool hasPendingDatagrams() override
    {
        for (const Incoming& i : incoming)
            if (i.atMs <= m_clock.now)
                return true;
        return false;
    }
    QByteArray readDatagram(QHostAddress* sender, quint16* senderPort) override
    {
        for (auto it = incoming.begin(); it != incoming.end(); ++it)
            if (it->atMs <= m_clock.now) {
                const Incoming i = *it;
                incoming.erase(it);
                if (sender)
                    *sender = i.sender;
                if (senderPort)
                    *senderPort = i.port;
                return i.datagram;
            }
        return QByteArray();
    }
    QString errorString() const override { return QStringLiteral("fake write error"); }

private:
    Clock& m_clock;
};

} // namespace fake_ztp
