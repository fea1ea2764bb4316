#pragma once

// A controller's ZTP1 side for tests: 32 SD slots in memory and the replies
// the protocol expects. ZtpControllerModel answers datagrams directly (for a
// fake socket on a simulated clock); ZtpControllerSimulator serves it on a
// loopback UDP port from a thread of its own and can lose, duplicate,
// reorder and delay replies, answer busy, fail commands and answer from a
// stray port.

#include "ControllerFileProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>
#include <QUdpSocket>
#include <QVector>

#include <atomic>
#include <functional>
#include <mutex>

namespace ztp_sim {

struct Faults
{
    int lossPercent = 0;      // requests and replies dropped
    int duplicatePercent = 0; // replies sent twice
    int reorderPercent = 0;   // replies held back and sent after the next
    int busyPercent = 0;      // requests answered busy (status 1) instead
    int strayPercent = 0;     // replies also sent from another port
    int badOffsetPercent = 0; // download blocks also answered with a wrong offset
    // Every request of this command is answered with an error reply.
    int failCommand = -1;
    quint32 failCode = 0;
    quint32 failDetail = 0;
    // An UploadCommit / DownloadEnd reply value in place of the right one.
    qint64 commitValue = -1;
    qint64 endValue = -1;
    bool silent = false; // answers nothing at all
    quint32 seed = 1;
};

class ZtpControllerModel
{
public:
    QMap<int, QByteArray> files;
    QVector<QByteArray> received; // every request datagram, in order

    // The replies to one request datagram.
    QVector<QByteArray> handle(const QByteArray& datagram, const Faults& faults, QRandomGenerator& random)
    {
        namespace ztp = ControllerFileProtocol;
        received.append(datagram);
        quint8 command = 0, arg = 0;
        quint32 seq = 0, value = 0;
        QByteArray payload;
        if (faults.silent || !ztp::parsePacket(datagram, &command, &arg, &seq, &value, &payload))
            return {};
        if (int(command) == faults.failCommand)
            return {ztp::buildPacket(0xE0, 0, faults.failDetail, faults.failCode)};
        if (faults.busyPercent > 0 && int(random.bounded(100)) < faults.busyPercent)
            return {ztp::buildPacket(0xE0, 0, 0, 1)};
        switch (command) {
        case 0x01: {
            QByteArray entries;
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                QByteArray e(12, '\0');
                e[0] = char(it.key());
                e[1] = 1;
                QByteArray size;
                ztp::appendLe32(size, quint32(it.value().size()));
                e.replace(4, 4, size);
                entries.append(e);
            }
            return {ztp::buildPacket(0x81, 0, 0, 0, entries)};
        }
        case 0x03:
            return {ztp::buildPacket(0x83, 0, 0, files.remove(arg) > 0 ? 0 : 3)};
        case 0x10:
            m_committedSlot = 0;
            m_uploadSlot = arg;
            m_upload = QByteArray(int(value), '\0');
            m_uploadGot.clear();
            m_uploadActive = true;
            return {ztp::buildPacket(0x90, 0, 0, 0)};
        case 0x11: {
            if (!m_uploadActive || arg != m_uploadSlot)
                return {ztp::buildPacket(0xE0, 0, 0, 6)};
            if (qint64(value) + payload.size() > m_upload.size())
                return {ztp::buildPacket(0xE0, 0, 0, 5)};
            if (!m_uploadGot.contains(seq)) {
                m_upload.replace(int(value), payload.size(), payload);
                m_uploadGot.insert(seq, payload.size());
            }
            quint32 total = 0;
            for (int n : m_uploadGot)
                total += quint32(n);
            return {ztp::buildPacket(0x90, 0, seq, total)};
        }
        case 0x12: {
            // A repeated commit (its reply was lost) finds the file stored.
            if (!m_uploadActive && arg == m_committedSlot && files.contains(arg))
                return {ztp::buildPacket(0x92, 0, 0, quint32(files.value(arg).size()))};
            if (!m_uploadActive)
                return {ztp::buildPacket(0x92, 0, 0, 6)};
            quint32 total = 0;
            for (int n : m_uploadGot)
                total += quint32(n);
            if (total != quint32(m_upload.size()))
                return {ztp::buildPacket(0x92, 0, 0, 7)};
            files[m_uploadSlot] = m_upload;
            m_committedSlot = m_uploadSlot;
            m_uploadActive = false;
            const quint32 reply = faults.commitValue >= 0 ? quint32(faults.commitValue) : quint32(m_upload.size());
            return {ztp::buildPacket(0x92, 0, 0, reply)};
        }
        case 0x13:
            m_uploadActive = false;
            return {};
        case 0x20:
            if (!files.contains(arg))
                return {ztp::buildPacket(0xE0, 0, 0, 3)};
            m_downloadSlot = arg;
            return {ztp::buildPacket(0xA0, 0, 0, quint32(files.value(arg).size()))};
        case 0x21: {
            const QByteArray file = files.value(m_downloadSlot);
            const QByteArray block = file.mid(int(seq) * 1024, 1024);
            QVector<QByteArray> replies;
            if (faults.badOffsetPercent > 0 && int(random.bounded(100)) < faults.badOffsetPercent)
                replies.append(ztp::buildPacket(0xA1, 0, seq, seq * 1024 + 7, QByteArray(block.size(), 'X')));
            replies.append(ztp::buildPacket(0xA1, 0, seq, seq * 1024, block));
            return replies;
        }
        case 0x22: {
            const quint32 size = quint32(files.value(m_downloadSlot).size());
            return {ztp::buildPacket(0xA2, 0, 0, faults.endValue >= 0 ? quint32(faults.endValue) : size)};
        }
        default:
            return {};
        }
    }

private:
    int m_uploadSlot = 0;
    QByteArray m_upload;
    QMap<quint32, int> m_uploadGot;
    bool m_uploadActive = false;
    int m_downloadSlot = 0;
    int m_committedSlot = 0;
};

// The model on 127.0.0.1:<port>, served from its own thread.
class ZtpControllerSimulator
{
public:
    ZtpControllerSimulator()
    {
        m_thread = QThread::create([this] { serve(); });
        m_thread->start();
        while (!m_ready.load())
            QThread::msleep(1);
    }
    ~ZtpControllerSimulator()
    {
        m_quit.store(true);
        m_thread->wait();
        delete m_thread;
    }
    quint16 port() const { return m_port.load(); }
    void setFaults(const Faults& faults)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_faults = faults;
        m_random.seed(faults.seed);
    }
    QMap<int, QByteArray> files()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_model.files;
    }
    void setFile(int slot, const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_model.files[slot] = bytes;
    }
    int requestCount()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_model.received.size();
    }

private:
    void serve()
    {
        QUdpSocket socket;
        QUdpSocket stray;
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        stray.bind(QHostAddress(QHostAddress::LocalHost), 0);
        m_port.store(socket.localPort());
        m_ready.store(true);
        QVector<QByteArray> held;
        while (!m_quit.load()) {
            if (!socket.waitForReadyRead(10))
                continue;
            while (socket.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 fromPort = 0;
                QByteArray d(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(d.data(), d.size(), &from, &fromPort);
                QVector<QByteArray> out;
                Faults faults;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    faults = m_faults;
                    if (faults.lossPercent > 0 && int(m_random.bounded(100)) < faults.lossPercent)
                        continue;
                    for (const QByteArray& r : m_model.handle(d, faults, m_random)) {
                        if (faults.lossPercent > 0 && int(m_random.bounded(100)) < faults.lossPercent)
                            continue;
                        if (faults.reorderPercent > 0 && int(m_random.bounded(100)) < faults.reorderPercent) {
                            held.append(r);
                            continue;
                        }
                        out.append(r);
                        if (faults.duplicatePercent > 0 && int(m_random.bounded(100)) < faults.duplicatePercent)
                            out.append(r);
                        if (faults.strayPercent > 0 && int(m_random.bounded(100)) < faults.strayPercent)
                            stray.writeDatagram(ControllerFileProtocol::buildPacket(0xE0, 0, 0, 5), from, fromPort);
                    }
                }
                for (const QByteArray& r : out)
                    socket.writeDatagram(r, from, fromPort);
                for (const QByteArray& r : held)
                    socket.writeDatagram(r, from, fromPort);
                held.clear();
            }
        }
    }

    QThread* m_thread = nullptr;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_ready{false};
    std::atomic<quint16> m_port{0};
    // A standard mutex, so the sanitizer sees it (Qt is not instrumented).
    std::mutex m_lock;
    Faults m_faults;
    QRandomGenerator m_random{1};
    ZtpControllerModel m_model;
};

} // namespace ztp_sim
