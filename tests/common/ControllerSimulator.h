#pragma once

// LED controllers for tests and for runs of the real program in simulator
// mode: each controller has an Art-Net socket (6454) and a ZTP1 socket
// (6455) on an address of its own. A poll or settings discovery that reaches
// the first controller is answered by every controller of the group, each
// from its own socket and to the datagram's sender, as controllers on one
// network all answer one broadcast. Unicast commands (the ASCII record and
// SD play commands, ZTP1) reach each controller at its own address.
//
// Everything runs on one thread of the simulator's own; the options can be
// changed while it runs.

#include "ZtpControllerSimulator.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUdpSocket>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

namespace controller_sim {

struct ControllerOptions
{
    QString address = QStringLiteral("127.0.0.1");
    QString claimedIp;        // the address the replies carry; empty: address
    QString shortName = QStringLiteral("VEX-4PT");
    QString deviceName = QStringLiteral("Sim Controller");
    bool silent = false;      // answers nothing on either port
    bool answerPoll = true;   // ArtPollReply to a poll
    bool answerSettings = true;
    bool optionTables = false; // the settings reply carries option tables (byte 110 = 0xC1)
    int recordingByte = 0;    // byte 110 without option tables
    int recordFileNumber = 1; // byte 111 without option tables
    int runMode = 3;          // byte 45 (one-based: 3 = SD card)
    bool recordOk = true;     // the ASCII record reply
    bool sdPlayFileOk = true;
    bool sdPlayFpsOk = true;
    bool sdPlayLumOk = true;
    bool keepFilePage = false; // after a commit, List requests go unanswered
    int slotOneSizeDelta = 0;  // slot 1 is listed with this many bytes more
    ztp_sim::Faults ztpFaults;
    // Firmware family (0xBA application, 0xBB boot loader): the running
    // application answers the first intro with 0x0D and restarts into its
    // boot loader, which answers the next intro with 0x0B, each block with
    // 0x1B and the digest with 0xEB.
    bool answerFirmware = true;
    int firmwareIntroStatus = 0;  // status of 0x0D (non-zero: refused)
    int firmwareFinalStatus = 0;  // status of 0xEB
    bool firmwareBootLoader = false; // already in the boot loader: 0x0B at once
    // The raw frame the settings reply describes: byte 47 (port count plus
    // one), byte 64 (universes per port), byte 49 (colour order plus one;
    // 7..16 are the four-channel orders).
    int portsByte = 1;
    int universesPerPort = 4;
    int colourOrderByte = 1;
    // SD upload family (0xC0): begin 0x60 (slot), data 0x61, end 0x62. A
    // 0x16 acknowledgement with sdAckStatus goes to the sender after every
    // sdAckEvery data packets (0: never).
    int sdAckEvery = 1;
    int sdAckStatus = 0;
    // Bind the Art-Net port with address sharing, beside a program's
    // wildcard socket on the same port (which must share it too).
    bool shareArtNetPort = false;
    // Settings writes (family 0xA0): a save (0x81) is answered with a state
    // reply (0x18) of this status from the current address; on success the
    // controller takes the written values and moves to the address in bytes
    // 10..13. A reboot (0x84) moves it to rebootAddress (empty: stays) and
    // leaves it deaf to discovery until finishRestart.
    int writeStatus = 0;
    QString rebootAddress;
};

// What the simulator kept of one SD upload or recording transfer.
struct SdUpload
{
    int slot = 0;
    QByteArray bytes;       // the data payloads in arrival order
    int dataPackets = 0;
    int endCommands = 0;
};
struct RecordingReceipt
{
    int kind = 0;
    quint32 size = 0;
    quint32 crc = 0;        // from the start packet
    quint32 endCrc = 0;     // from the end packet
    QByteArray payload;     // placed by offset
    QVector<quint16> sequences;
    bool complete = false;  // the end packet came
};

// Requests a controller answers with its settings reply: the settings
// request (0xA0 0x80) and a TOD request (OpTodRequest, 0x00 0x80).
inline bool asksForSettings(const QByteArray& d)
{
    return (quint8(d.at(8)) == 0xA0 || quint8(d.at(8)) == 0x00) && quint8(d.at(9)) == 0x80;
}

// A firmware-family reply: "Art-Net", family, code, status in byte 12.
inline QByteArray firmwareReply(int family, int code, int status)
{
    QByteArray d(13, '\0');
    d.replace(0, 8, QByteArray("Art-Net\0", 8));
    d[8] = char(family);
    d[9] = char(code);
    d[12] = char(status);
    return d;
}

// The state reply to a settings write: status in byte 12.
inline QByteArray settingsStateReply(int status)
{
    return firmwareReply(0xA0, 0x18, status);
}

// The settings reply of a controller (family 0xA0, sub-code 0x08).
inline QByteArray settingsReply(const ControllerOptions& o)
{
    QByteArray d(112, '\0');
    d.replace(0, 8, QByteArray("Art-Net\0", 8));
    d[8] = char(0xA0);
    d[9] = 0x08;
    const QString ip = o.claimedIp.isEmpty() ? o.address : o.claimedIp;
    const quint32 v = QHostAddress(ip).toIPv4Address();
    for (int i = 0; i < 4; ++i)
        d[10 + i] = char((v >> (24 - 8 * i)) & 0xFF);
    d[14] = char(255);
    d[15] = char(255);
    d[16] = char(255);
    d[45] = char(o.runMode);
    d[46] = 1;
    d[47] = char(o.portsByte);
    d[49] = char(o.colourOrderByte);
    d[52] = 1;
    d[60] = 1;
    d[61] = 23;
    d[62] = 2;
    d[63] = 5;
    d[64] = char(o.universesPerPort);
    d[65] = 100;
    d[66] = 1;
    const QByteArray name = o.deviceName.toLatin1().left(20);
    d.replace(82, name.size(), name);
    if (!o.optionTables) {
        d[110] = char(o.recordingByte);
        d[111] = char(o.recordFileNumber);
        return d;
    }
    d[110] = char(0xC1);
    d[111] = 0x01;
    d.append(QByteArray(6, '\0'));
    d[112] = 2; // IC types
    d[113] = 4; // max universes per port
    d[114] = 3; // max LEDs per pixel
    d[115] = 1; // colour orders
    const char* entries[3] = {"WS2811", "SK6812", "GRB"};
    const int ids[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        QByteArray e(12, '\0');
        e[0] = char(ids[i]);
        e.replace(1, int(qstrlen(entries[i])), entries[i]);
        d.append(e);
    }
    return d;
}

// An ArtPollReply of a controller (239 bytes).
inline QByteArray artPollReply(const ControllerOptions& o)
{
    QByteArray d(239, '\0');
    d.replace(0, 8, QByteArray("Art-Net\0", 8));
    d[8] = 0x00;
    d[9] = 0x21;
    const QString ip = o.claimedIp.isEmpty() ? o.address : o.claimedIp;
    const quint32 v = QHostAddress(ip).toIPv4Address();
    for (int i = 0; i < 4; ++i)
        d[10 + i] = char((v >> (24 - 8 * i)) & 0xFF);
    d[14] = 0x36; // port 6454, low byte first
    d[15] = 0x19;
    const QByteArray name = o.shortName.toLatin1().left(17);
    d.replace(26, name.size(), name);
    const QByteArray mac = QByteArray::fromHex("02005e000001");
    d.replace(201, 6, mac);
    return d;
}

class ControllerSimulator
{
public:
    explicit ControllerSimulator(const QList<ControllerOptions>& controllers, quint16 artNetPort = 6454,
        quint16 ztpPort = 6455)
        : m_artNetPort(artNetPort)
        , m_ztpPort(ztpPort)
    {
        for (const ControllerOptions& o : controllers) {
            auto c = std::make_unique<Controller>();
            c->options = o;
            m_controllers.push_back(std::move(c));
        }
        m_thread = QThread::create([this] { serve(); });
        m_thread->start();
        while (!m_ready.load())
            QThread::msleep(1);
    }
    ~ControllerSimulator()
    {
        m_quit.store(true);
        m_thread->wait();
        delete m_thread;
    }

    // Every socket was bound.
    bool ok() const { return m_bound.load(); }
    QString bindError() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_error;
    }
    // The controller is back from a reboot: it answers discovery again.
    void finishRestart(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_controllers.at(size_t(index))->restarting = false;
    }
    // Where the controller is now (it moves on a save or a reboot).
    QString address(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->options.address;
    }
    void setOptions(int index, const ControllerOptions& options)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_controllers.at(size_t(index))->options = options;
    }
    // Every datagram a controller received on either port, in order.
    QVector<QByteArray> received(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->received;
    }
    QMap<int, QByteArray> files(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->model.files;
    }
    void setFile(int index, int slot, const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_controllers.at(size_t(index))->model.files[slot] = bytes;
    }
    // SD uploads (0xC0) per slot, the last one of each slot.
    QMap<int, SdUpload> sdFiles(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->sdFiles;
    }
    // Recording transfers (0xF8/0xF9) in arrival order.
    QVector<RecordingReceipt> recordings(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->recordings;
    }
    // "address:port" of the sender of every datagram on the Art-Net port.
    QStringList senders(int index)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_controllers.at(size_t(index))->senders;
    }

private:
    struct Controller
    {
        ControllerOptions options;
        QUdpSocket* artNet = nullptr;
        QUdpSocket* ztp = nullptr;
        ztp_sim::ZtpControllerModel model;
        QRandomGenerator random{1};
        bool filePageOpen = false;
        bool bootLoader = false;
        bool restarting = false;
        QByteArray writtenSettings; // the values of the last save, as its reply
        QVector<QByteArray> received;
        QStringList senders;
        SdUpload sdOpen;
        bool sdOpenActive = false;
        int sdDataSinceAck = 0;
        QMap<int, SdUpload> sdFiles;
        QVector<RecordingReceipt> recordings;
    };

    static quint32 be32(const QByteArray& d, int at)
    {
        return (quint32(quint8(d.at(at))) << 24) | (quint32(quint8(d.at(at + 1))) << 16)
            | (quint32(quint8(d.at(at + 2))) << 8) | quint32(quint8(d.at(at + 3)));
    }

    // The SD upload family; true when the datagram was one of it.
    bool handleSdUpload(Controller& c, const QByteArray& d, std::vector<std::pair<QUdpSocket*, QByteArray>>* out)
    {
        if (d.size() < 10 || quint8(d.at(8)) != 0xC0)
            return false;
        const int code = quint8(d.at(9));
        const bool command = d.startsWith(QByteArray("Art-Net\0", 8)) && d.size() == 15;
        if (command && code == 0x60) {
            c.sdOpen = SdUpload();
            c.sdOpen.slot = quint8(d.at(10));
            c.sdOpenActive = true;
            c.sdDataSinceAck = 0;
            return true;
        }
        if (command && code == 0x62) {
            if (c.sdOpenActive) {
                c.sdOpenActive = false;
                c.sdFiles[c.sdOpen.slot] = c.sdOpen;
            }
            if (c.sdFiles.contains(c.sdOpen.slot))
                ++c.sdFiles[c.sdOpen.slot].endCommands;
            return true;
        }
        if (code == 0x61 && d.startsWith("Art-Ne") && d.size() >= 18) {
            const int n = (quint8(d.at(16)) << 8) | quint8(d.at(17));
            if (c.sdOpenActive) {
                c.sdOpen.bytes.append(d.mid(18, n));
                ++c.sdOpen.dataPackets;
            }
            if (!c.options.silent && c.options.sdAckEvery > 0 && ++c.sdDataSinceAck >= c.options.sdAckEvery) {
                c.sdDataSinceAck = 0;
                out->push_back({c.artNet, firmwareReply(0xC0, 0x16, c.options.sdAckStatus)});
            }
            return true;
        }
        return false;
    }

    // The recording transfer: 0xF8 start/end, 0xF9 data; nothing answered.
    static bool handleRecordingTransfer(Controller& c, const QByteArray& d)
    {
        if (d.size() < 11 || !d.startsWith(QByteArray("Art-Net\0\0", 9)))
            return false;
        const int op = quint8(d.at(9));
        if (op == 0xF8 && quint8(d.at(10)) == 0x01 && d.size() >= 20) {
            RecordingReceipt r;
            r.size = be32(d, 11);
            r.crc = be32(d, 15);
            r.kind = quint8(d.at(19));
            r.payload = QByteArray(int(qMin<quint32>(r.size, 64u << 20)), '\0');
            c.recordings.append(r);
            return true;
        }
        if (op == 0xF8 && quint8(d.at(10)) == 0x02 && d.size() >= 15 && !c.recordings.isEmpty()) {
            c.recordings.last().endCrc = be32(d, 11);
            c.recordings.last().complete = true;
            return true;
        }
        if (op == 0xF9 && d.size() >= 18 && !c.recordings.isEmpty()) {
            RecordingReceipt& r = c.recordings.last();
            const quint32 offset = be32(d, 12);
            const int n = (quint8(d.at(16)) << 8) | quint8(d.at(17));
            r.sequences.append(quint16((quint8(d.at(10)) << 8) | quint8(d.at(11))));
            if (qint64(offset) + n <= r.payload.size() && 18 + n <= d.size())
                r.payload.replace(int(offset), n, d.mid(18, n));
            return true;
        }
        return false;
    }

    static QByteArray readOne(QUdpSocket* s, QHostAddress* from, quint16* port)
    {
        QByteArray d(int(qMax<qint64>(0, s->pendingDatagramSize())), '\0');
        const qint64 n = s->readDatagram(d.data(), d.size(), from, port);
        d.truncate(int(qMax<qint64>(0, n)));
        return d;
    }

    void serve()
    {
        bool bound = true;
        for (auto& c : m_controllers) {
            c->artNet = new QUdpSocket();
            c->ztp = new QUdpSocket();
            const QHostAddress address(c->options.address);
            const QAbstractSocket::BindMode mode = c->options.shareArtNetPort
                ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                : QAbstractSocket::DefaultForPlatform;
            if (!c->artNet->bind(address, m_artNetPort, mode) || !c->ztp->bind(address, m_ztpPort)) {
                bound = false;
                std::lock_guard<std::mutex> lock(m_lock);
                m_error = c->options.address + QStringLiteral(": ") + c->artNet->errorString() + QStringLiteral(" / ")
                    + c->ztp->errorString();
            }
        }
        m_bound.store(bound);
        m_ready.store(true);
        while (!m_quit.load()) {
            bool any = false;
            for (auto& c : m_controllers) {
                while (c->artNet->hasPendingDatagrams()) {
                    any = true;
                    QHostAddress from;
                    quint16 port = 0;
                    const QByteArray d = readOne(c->artNet, &from, &port);
                    handleArtNet(*c, d, from, port);
                }
                while (c->ztp->hasPendingDatagrams()) {
                    any = true;
                    QHostAddress from;
                    quint16 port = 0;
                    const QByteArray d = readOne(c->ztp, &from, &port);
                    handleZtp(*c, d, from, port);
                }
            }
            if (!any && !m_controllers.empty())
                m_controllers.front()->artNet->waitForReadyRead(5);
        }
        for (auto& c : m_controllers) {
            delete c->artNet;
            delete c->ztp;
        }
    }

    void handleArtNet(Controller& c, const QByteArray& d, const QHostAddress& from, quint16 port)
    {
        std::vector<std::pair<QUdpSocket*, QByteArray>> out;
        QString move;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            c.received.append(d);
            c.senders.append(QStringLiteral("%1:%2").arg(QHostAddress(from.toIPv4Address()).toString()).arg(port));
            const bool first = &c == m_controllers.front().get();
            const bool artNet = d.startsWith(QByteArray("Art-Net\0", 8)) && d.size() >= 10;
            if (handleSdUpload(c, d, &out) || handleRecordingTransfer(c, d)) {
                // answered (or kept) above
            } else if (artNet && quint8(d.at(8)) == 0x00 && quint8(d.at(9)) == 0x20) {
                // A poll: the whole group answers when it reached the first.
                for (auto& other : m_controllers) {
                    if ((first || other.get() == &c) && !other->options.silent && other->options.answerPoll)
                        out.push_back({other->artNet, artPollReply(other->options)});
                }
            } else if (artNet && asksForSettings(d)) {
                for (auto& other : m_controllers) {
                    if ((first || other.get() == &c) && !other->options.silent && other->options.answerSettings
                        && !other->restarting)
                        out.push_back({other->artNet, other->writtenSettings.isEmpty() ? settingsReply(other->options)
                                                                                       : other->writtenSettings});
                }
            } else if (artNet && quint8(d.at(8)) == 0xA0 && quint8(d.at(9)) == 0x81 && d.size() >= 71
                       && !c.options.silent) {
                out.push_back({c.artNet, settingsStateReply(c.options.writeStatus)});
                if (c.options.writeStatus == 0) {
                    c.writtenSettings = d;
                    c.writtenSettings[9] = 0x08;
                    quint32 v = 0;
                    for (int i = 0; i < 4; ++i)
                        v = (v << 8) | quint8(d.at(10 + i));
                    move = QHostAddress(v).toString();
                }
            } else if (artNet && quint8(d.at(8)) == 0xA0 && quint8(d.at(9)) == 0x84 && !c.options.silent) {
                c.restarting = true;
                move = c.options.rebootAddress;
            } else if (artNet && !c.options.silent && c.options.answerFirmware
                       && (quint8(d.at(8)) == 0xBA || quint8(d.at(8)) == 0xBB)) {
                const int family = quint8(d.at(8));
                switch (quint8(d.at(9))) {
                case 0xB0:
                    if (!c.bootLoader && !c.options.firmwareBootLoader) {
                        out.push_back({c.artNet, firmwareReply(family, 0x0D, c.options.firmwareIntroStatus)});
                        c.bootLoader = c.options.firmwareIntroStatus == 0;
                    } else {
                        out.push_back({c.artNet, firmwareReply(family, 0x0B, 0)});
                    }
                    break;
                case 0xB1:
                    out.push_back({c.artNet, firmwareReply(family, 0x1B, 0)});
                    break;
                case 0xBE:
                    out.push_back({c.artNet, firmwareReply(family, 0xEB, c.options.firmwareFinalStatus)});
                    c.bootLoader = false;
                    break;
                default:
                    break;
                }
            } else if (!c.options.silent && d.startsWith("record ")) {
                out.push_back({c.artNet, c.options.recordOk ? QByteArray("file:ok;record:ok;")
                                                           : QByteArray("file:ok;record:err;")});
            } else if (!c.options.silent && d.startsWith("play file:")) {
                QByteArray reply = c.options.sdPlayFileOk ? "file:ok;" : "file:err;";
                reply += c.options.sdPlayFpsOk ? "fps:ok;" : "fps:err;";
                reply += c.options.sdPlayLumOk ? "lum:ok;" : "lum:err;";
                out.push_back({c.artNet, reply});
            }
        }
        for (const auto& o : out)
            o.first->writeDatagram(o.second, from, port);
        // Answered from the old address; from now on at the new one.
        if (!move.isEmpty() && move != c.options.address) {
            const QHostAddress address(move);
            c.artNet->close();
            c.ztp->close();
            c.artNet->bind(address, m_artNetPort);
            c.ztp->bind(address, m_ztpPort);
            std::lock_guard<std::mutex> lock(m_lock);
            c.options.address = move;
            c.options.claimedIp.clear();
        }
    }

    void handleZtp(Controller& c, const QByteArray& d, const QHostAddress& from, quint16 port)
    {
        namespace ztp = ControllerFileProtocol;
        QVector<QByteArray> replies;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            c.received.append(d);
            if (c.options.silent)
                return;
            quint8 command = 0, arg = 0;
            quint32 seq = 0, value = 0;
            QByteArray payload;
            const bool parsed = ztp::parsePacket(d, &command, &arg, &seq, &value, &payload);
            if (parsed && command == ZtpList && c.filePageOpen)
                return;
            replies = c.model.handle(d, c.options.ztpFaults, c.random);
            if (parsed && command == ZtpUploadCommit && c.options.keepFilePage)
                c.filePageOpen = true;
            if (parsed && command == ZtpList && c.options.slotOneSizeDelta != 0) {
                for (QByteArray& r : replies) {
                    quint8 rc = 0, ra = 0;
                    quint32 rs = 0, rv = 0;
                    QByteArray entries;
                    if (!ztp::parsePacket(r, &rc, &ra, &rs, &rv, &entries) || rc != 0x81)
                        continue;
                    for (int o = 0; o + 12 <= entries.size(); o += 12) {
                        if (quint8(entries.at(o)) != 1)
                            continue;
                        QByteArray size;
                        ztp::appendLe32(size, quint32(qint64(ztp::readLe32(entries, o + 4)) + c.options.slotOneSizeDelta));
                        entries.replace(o + 4, 4, size);
                    }
                    r = ztp::buildPacket(rc, ra, rs, rv, entries);
                }
            }
        }
        for (const QByteArray& r : replies)
            c.ztp->writeDatagram(r, from, port);
    }

    quint16 m_artNetPort;
    quint16 m_ztpPort;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_bound{false};
    mutable std::mutex m_lock;
    QString m_error;
};

} // namespace controller_sim
