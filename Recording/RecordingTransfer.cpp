#include "RecordingTransfer.h"

#include "BindSettings.h"
#include "DatagramSocket.h"
#include "RecordingCodec.h"
#include "Udp.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

QByteArray packetHeader(int operation)
{
    QByteArray d("Art-Net\0\0", 9);
    d.append(char(operation));
    return d;
}

void appendBe32(QByteArray& d, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        d.append(char((v >> shift) & 0xFF));
}

void appendBe16(QByteArray& d, quint16 v)
{
    d.append(char((v >> 8) & 0xFF));
    d.append(char(v & 0xFF));
}

} // namespace

RecordingTransfer::RecordingTransfer(QObject* parent)
    : RecordingTransfer(Environment(), parent)
{
}

RecordingTransfer::RecordingTransfer(const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_env(environment)
{
    if (!m_env.sockets)
        m_env.sockets = &posixDatagramSockets();
    if (!m_env.sleepMs)
        m_env.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (!m_env.bindAddress)
        m_env.bindAddress = &loadUdpBindIpv4;
    if (m_env.simulator < 0)
        m_env.simulator = isAutomationSimulator() ? 1 : 0;
}

RecordingTransfer::~RecordingTransfer() = default;

// ---------------------------------------------------------------------------
// Packets

QByteArray RecordingTransfer::buildStartPacket(quint32 size, quint32 crc, int kind)
{
    QByteArray d = packetHeader(0xF8);
    d.append(char(0x01));
    appendBe32(d, size);
    appendBe32(d, crc);
    d.append(char(kind));
    return d;
}

QByteArray RecordingTransfer::buildDataPacket(quint16 sequence, quint32 offset, const QByteArray& chunk)
{
    QByteArray d = packetHeader(0xF9);
    appendBe16(d, sequence);
    appendBe32(d, offset);
    appendBe16(d, quint16(chunk.size()));
    d.append(chunk);
    return d;
}

QByteArray RecordingTransfer::buildEndPacket(quint32 crc)
{
    QByteArray d = packetHeader(0xF8);
    d.append(char(0x02));
    appendBe32(d, crc);
    return d;
}

quint16 RecordingTransfer::portForRunMode(int runMode)
{
    return runMode == 1 ? 5568 : 6454;
}

bool RecordingTransfer::parseDeviceAddress(const QString& text, quint32* hostOrder)
{
    static const QRegularExpression quad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = quad.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    quint32 value = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        if (part > 255)
            return false;
        value = (value << 8) | quint32(part);
    }
    *hostOrder = value;
    return true;
}

QString RecordingTransfer::socketErrorText(int code)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(code))).arg(code);
}

bool RecordingTransfer::sendWhole(DatagramSocket& socket, const OutgoingDatagram& datagram,
    const std::function<void(int)>& sleepMs, QString* error)
{
    for (int attempt = 1;; ++attempt) {
        if (socket.sendBatch(&datagram, 1) == 0)
            return true;
        const int code = socket.lastError();
        if (code == 0) {
            *error = QStringLiteral("UDP datagram was not sent completely");
            return false;
        }
        if (code != ENOBUFS && code != EAGAIN && code != EWOULDBLOCK) {
            *error = QStringLiteral("UDP send failed: %1").arg(socketErrorText(code));
            return false;
        }
        if (attempt >= kSendAttempts) {
            *error = QStringLiteral("UDP send failed: %1").arg(socketErrorText(ENOBUFS));
            return false;
        }
        sleepMs(attempt <= 4 ? 1 : 2);
    }
}

// ---------------------------------------------------------------------------
// Sending

bool RecordingTransfer::bindUdpSocket(std::unique_ptr<DatagramSocket>* socket, QString* error)
{
    DatagramSocketOptions options;
    options.reuseAddress = true;
    options.localAddress = m_env.bindAddress().trimmed();
    DatagramSocketError e;
    if (!options.localAddress.isEmpty())
        *socket = m_env.sockets->open(options, &e);
    if (!*socket) {
        options.localAddress.clear();
        *socket = m_env.sockets->open(options, &e);
    }
    if (*socket)
        return true;
    *error = e.text();
    return false;
}

QVector<QPair<QString, QVector<RecordedFrame>>> RecordingTransfer::splitByController(
    const QVector<RecordedFrame>& recording)
{
    QVector<QPair<QString, QVector<RecordedFrame>>> shares;
    QHash<QString, int> index;
    for (const RecordedFrame& frame : recording) {
        QHash<QString, int> inThisFrame; // address -> frame index in its share
        for (const UniversePayload& u : frame.universes) {
            const QString address = u.targetIp.trimmed();
            if (address.isEmpty())
                continue;
            auto known = index.constFind(address);
            if (known == index.cend()) {
                known = index.insert(address, shares.size());
                shares.append({address, {}});
            }
            QVector<RecordedFrame>& frames = shares[known.value()].second;
            auto open = inThisFrame.constFind(address);
            if (open == inThisFrame.cend()) {
                RecordedFrame f;
                f.timeMs = frame.timeMs;
                frames.append(f);
                open = inThisFrame.insert(address, frames.size() - 1);
            }
            frames[open.value()].universes.append(u);
        }
    }
    return shares;
}

bool RecordingTransfer::sendRecording(const QVector<RecordedFrame>& recording, QString* error)
{
    if (recording.isEmpty()) {
        *error = QStringLiteral("recording is empty");
        return false;
    }
    std::unique_ptr<DatagramSocket> socket;
    if (!bindUdpSocket(&socket, error))
        return false;
    const auto shares = splitByController(recording);
    if (shares.isEmpty()) {
        *error = QStringLiteral("no enabled device IPs");
        return false;
    }
    for (const auto& share : shares) {
        if (share.second.isEmpty())
            continue;
        // A share past the document's cap is refused as too large; one that
        // fits but cannot be made into one image in memory says so. Neither
        // is ever sent short.
        if (!RecordingManager::fitsTheReader(share.second, nullptr)) {
            *error = QStringLiteral("recording is too large to send");
            return false;
        }
        const QByteArray image = RecordingManager::serializeRecording(share.second);
        if (image.isEmpty()) {
            *error = QStringLiteral("not enough memory to send the recording");
            return false;
        }
        if (!sendPayload(image, share.first, RecordingPayload, socket.get(), error))
            return false;
    }
    return true;
}

bool RecordingTransfer::sendPayload(
    const QByteArray& payload, const QString& deviceIp, int kind, DatagramSocket* socket, QString* error)
{
    const QString address = deviceIp.trimmed();
    quint32 device = 0;
    // In simulator mode only loopback is a target.
    if (!parseDeviceAddress(address, &device) || (m_env.simulator == 1 && (device >> 24) != 127)) {
        *error = QStringLiteral("invalid device IP");
        return false;
    }
    if (!socket) {
        *error = QStringLiteral("UDP socket is not ready");
        return false;
    }
    const quint16 port = portForRunMode(m_env.runModes.value(address, -1));
    const quint32 crc = recording_codec::recordingCrc32(payload);
    OutgoingDatagram d;
    d.to = ipv4SocketAddress(device, port);
    auto send = [&](const QByteArray& packet) {
        d.data = packet.constData();
        d.size = packet.size();
        return sendWhole(*socket, d, m_env.sleepMs, error);
    };

    if (!send(buildStartPacket(quint32(payload.size()), crc, kind)))
        return false;
    quint16 sequence = 0;
    int sent = 0;
    for (int offset = 0; offset < payload.size(); offset += kChunkBytes) {
        // A large take takes long at this pace: the user may end it.
        if (m_env.stopRequested && m_env.stopRequested->load()) {
            *error = QStringLiteral("download stopped by user");
            return false;
        }
        const QByteArray chunk = payload.mid(offset, kChunkBytes);
        ++sequence; // 16 bits: wraps to 0 after 65,535
        if (!send(buildDataPacket(sequence, quint32(offset), chunk)))
            return false;
        sent += chunk.size();
        reportProgress(sent, payload.size());
        m_env.sleepMs(kChunkGapMs);
    }
    return send(buildEndPacket(crc));
}

void RecordingTransfer::reportProgress(int sent, int total)
{
    if (QThread::currentThread() == thread()) {
        emit progressChanged(sent, total);
        return;
    }
    QMetaObject::invokeMethod(this, [this, sent, total] { emit progressChanged(sent, total); }, Qt::QueuedConnection);
}
