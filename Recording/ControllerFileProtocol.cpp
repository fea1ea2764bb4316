#include "ControllerFileProtocol.h"
#include "OutputFlags.h"

#include "BindSettings.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>

namespace ztp_detail {

class SystemZtpClock final : public ZtpClock
{
public:
    SystemZtpClock() { m_timer.start(); }
    qint64 nowMs() override { return m_timer.elapsed(); }
    void sleepMs(int ms) override
    {
        if (ms > 0)
            QThread::msleep(ulong(ms));
    }
    QDateTime localNow() override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer m_timer;
};

} // namespace ztp_detail

ZtpClock& systemZtpClock()
{
    static ztp_detail::SystemZtpClock* clock = new ztp_detail::SystemZtpClock;
    return *clock;
}

qint64 QtZtpSocket::writeDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port)
{
    return m_socket.writeDatagram(datagram, target, port);
}

bool QtZtpSocket::waitForReadyRead(int ms)
{
    return m_socket.hasPendingDatagrams() || m_socket.waitForReadyRead(ms);
}

bool QtZtpSocket::hasPendingDatagrams()
{
    return m_socket.hasPendingDatagrams();
}

QByteArray QtZtpSocket::readDatagram(QHostAddress* sender, quint16* senderPort)
{
    const QNetworkDatagram d = m_socket.receiveDatagram();
    if (sender)
        *sender = d.senderAddress();
    if (senderPort)
        *senderPort = quint16(d.senderPort() < 0 ? 0 : d.senderPort());
    return d.data();
}

QString QtZtpSocket::errorString() const
{
    return m_socket.errorString();
}

namespace ztp_detail {
inline void setText(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

// A controller address: a full dotted quad (Qt alone would also take
// "10.0.0" as 10.0.0.0) or an IPv6 address; null otherwise.
inline QHostAddress controllerAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(QLatin1Char(':'))) {
        const QStringList parts = trimmed.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return QHostAddress();
        for (const QString& part : parts) {
            bool ok = false;
            const int v = part.toInt(&ok);
            if (!ok || part.isEmpty() || v < 0 || v > 255 || !part.at(0).isDigit())
                return QHostAddress();
        }
    }
    return QHostAddress(trimmed);
}
} // namespace ztp_detail

namespace ControllerFileProtocol {

using ztp_detail::setText;

quint32 readLe32(const QByteArray& data, int pos)
{
    if (pos < 0 || pos + 4 > data.size())
        return 0;
    const auto* p = reinterpret_cast<const quint8*>(data.constData() + pos);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void appendLe32(QByteArray& data, quint32 value)
{
    data.append(char(value & 0xFF));
    data.append(char((value >> 8) & 0xFF));
    data.append(char((value >> 16) & 0xFF));
    data.append(char((value >> 24) & 0xFF));
}

QByteArray buildPacket(quint8 command, quint8 arg, quint32 seq, quint32 value, const QByteArray& payload)
{
    QByteArray d;
    d.reserve(kHeaderSize + payload.size());
    d.append("ZTP1", 4);
    d.append(char(command));
    d.append(char(arg));
    appendLe32(d, seq);
    appendLe32(d, value);
    const quint16 length = quint16(payload.size() & 0xFFFF);
    d.append(char(length & 0xFF));
    d.append(char(length >> 8));
    d.append(payload);
    return d;
}

bool parsePacket(const QByteArray& datagram, quint8* command, quint8* arg, quint32* seq, quint32* value,
    QByteArray* payload)
{
    if (datagram.size() < kHeaderSize || !datagram.startsWith("ZTP1"))
        return false;
    const int length = quint8(datagram.at(14)) | (quint8(datagram.at(15)) << 8);
    if (datagram.size() < kHeaderSize + length)
        return false;
    if (command)
        *command = quint8(datagram.at(4));
    if (arg)
        *arg = quint8(datagram.at(5));
    if (seq)
        *seq = readLe32(datagram, 6);
    if (value)
        *value = readLe32(datagram, 10);
    if (payload)
        *payload = datagram.mid(kHeaderSize, length);
    return true;
}

quint32 fatTimestamp(const QDateTime& local)
{
    if (!local.isValid())
        return 0;
    const QDate date = local.date();
    const QTime time = local.time();
    if (date.year() < 1980)
        return 0;
    return (quint32(date.year() - 1980) << 25) | (quint32(date.month()) << 21) | (quint32(date.day()) << 16)
        | (quint32(time.hour()) << 11) | (quint32(time.minute()) << 5) | quint32(time.second() / 2);
}

QList<ControllerSlotEntry> parseSlotEntries(const QByteArray& payload)
{
    QList<ControllerSlotEntry> entries;
    for (int pos = 0; pos + 12 <= payload.size(); pos += 12) {
        ControllerSlotEntry e;
        e.slot = quint8(payload.at(pos));
        e.occupied = (quint8(payload.at(pos + 1)) & 1) != 0;
        e.size = readLe32(payload, pos + 4);
        e.fatDate = quint16(quint8(payload.at(pos + 8)) | (quint8(payload.at(pos + 9)) << 8));
        e.fatTime = quint16(quint8(payload.at(pos + 10)) | (quint8(payload.at(pos + 11)) << 8));
        entries.append(e);
    }
    std::sort(entries.begin(), entries.end(),
        [](const ControllerSlotEntry& a, const ControllerSlotEntry& b) { return a.slot < b.slot; });
    return entries;
}

bool bindSocket(QUdpSocket& socket, QString* error)
{
    const auto flags = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    bool ok = false;
    if (outputLoopbackOnly()) {
        ok = socket.bind(QHostAddress(QHostAddress::LocalHost), 0, flags);
    } else {
        const QString bind = loadUdpBindIpv4().trimmed();
        if (!bind.isEmpty())
            ok = socket.bind(QHostAddress(bind), 0, flags);
    }
    if (!ok)
        ok = socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0, flags);
    if (!ok)
        setText(error, socket.errorString());
    return ok;
}

void drainSocket(ZtpSocket* socket)
{
    if (!socket)
        return;
    while (socket->hasPendingDatagrams())
        socket->readDatagram(nullptr, nullptr);
}

void drainSocket(QUdpSocket* socket)
{
    if (!socket)
        return;
    QtZtpSocket s(*socket);
    drainSocket(&s);
}

void sendBurst(ZtpSocket* socket, ZtpClock& clock, const QHostAddress& target, quint16 port, const QByteArray& datagram)
{
    if (!socket)
        return;
    socket->writeDatagram(datagram, target, port);
    for (int i = 0; i < 3; ++i) {
        clock.sleepMs(20);
        socket->writeDatagram(datagram, target, port);
    }
}

void sendBurst(QUdpSocket* socket, const QHostAddress& target, quint16 port, const QByteArray& datagram)
{
    if (!socket)
        return;
    QtZtpSocket s(*socket);
    sendBurst(&s, systemZtpClock(), target, port, datagram);
}

bool sameEndpoint(const QHostAddress& sender, quint16 senderPort, const QHostAddress& target, quint16 targetPort)
{
    if (senderPort != targetPort)
        return false;
    return sender == target || sender.isEqual(target, QHostAddress::TolerantConversion);
}

QString statusText(quint32 code)
{
    switch (code) {
    case 0: return QString::fromUtf8("成功");
    case 1: return QString::fromUtf8("控制器正忙");
    case 2: return QString::fromUtf8("无效的文件槽位");
    case 3: return QString::fromUtf8("文件不存在");
    case 4: return QString::fromUtf8("控制器文件系统错误");
    case 5: return QString::fromUtf8("协议错误");
    case 6: return QString::fromUtf8("上传会话未激活");
    case 7: return QString::fromUtf8("上传文件大小不匹配");
    case 8: return QString::fromUtf8("控制器拒绝了该操作");
    default: return QString::fromUtf8("未知控制器错误 (%1)").arg(code);
    }
}

QString errorReplyText(quint32 code, quint32 detail)
{
    QString text = QStringLiteral("%1 [%2]").arg(statusText(code)).arg(code);
    if (detail != 0)
        text += code == 4 ? QStringLiteral(" (FatFs %1)").arg(detail) : QStringLiteral(" (detail %1)").arg(detail);
    return text;
}

QString timeoutText(const QString& controllerIp)
{
    const QString ip = controllerIp.trimmed();
    if (ip.isEmpty())
        return QString::fromUtf8("等待控制器响应超时");
    return QString::fromUtf8("等待控制器响应超时（目标 %1）").arg(ip);
}

bool waitReply(ZtpSocket& socket, ZtpClock& clock, const QHostAddress& target, quint16 port, quint8 expectedCommand,
    QByteArray* payload, quint32* value, quint32* seq, QString* error, int timeoutMs)
{
    const qint64 start = clock.nowMs();
    for (;;) {
        const qint64 elapsed = clock.nowMs() - start;
        if (elapsed >= timeoutMs) {
            setText(error, QString::fromUtf8("等待控制器响应超时"));
            return false;
        }
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - elapsed))))
            continue;
        while (socket.hasPendingDatagrams()) {
            QHostAddress sender;
            quint16 senderPort = 0;
            const QByteArray datagram = socket.readDatagram(&sender, &senderPort);
            quint8 command = 0;
            quint32 replySeq = 0, replyValue = 0;
            QByteArray replyPayload;
            if (!sameEndpoint(sender, senderPort, target, port)
                || !parsePacket(datagram, &command, nullptr, &replySeq, &replyValue, &replyPayload))
                continue;
            if (command == ZtpError) {
                if (replyValue == 1)
                    continue;
                setText(error, errorReplyText(replyValue, replySeq));
                return false;
            }
            if (command != expectedCommand)
                continue;
            if (payload)
                *payload = replyPayload;
            if (value)
                *value = replyValue;
            if (seq)
                *seq = replySeq;
            return true;
        }
    }
}

bool waitReply(QUdpSocket& socket, const QHostAddress& target, quint16 port, quint8 expectedCommand, QByteArray* payload,
    quint32* value, quint32* seq, QString* error, int timeoutMs)
{
    QtZtpSocket s(socket);
    return waitReply(s, systemZtpClock(), target, port, expectedCommand, payload, value, seq, error, timeoutMs);
}

bool exchange(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port, const QByteArray& request,
    quint8 expectedCommand, QByteArray* payload, quint32* value, quint32* seq, QString* error, int totalTimeoutMs,
    int resendIntervalMs)
{
    const QHostAddress target = ztp_detail::controllerAddress(controllerIp);
    if (target.isNull()) {
        setText(error, QString::fromUtf8("无效的控制器 IP 地址"));
        return false;
    }
    const int interval = qMax(resendIntervalMs, 50);
    const qint64 start = clock.nowMs();
    qint64 lastSend = 0;
    bool sent = false;
    for (;;) {
        const qint64 elapsed = clock.nowMs() - start;
        if (elapsed >= totalTimeoutMs) {
            setText(error, timeoutText(controllerIp));
            return false;
        }
        if (!sent || clock.nowMs() - lastSend >= interval) {
            if (socket.writeDatagram(request, target, port) < request.size()) {
                setText(error, socket.errorString());
                return false;
            }
            sent = true;
            lastSend = clock.nowMs();
        }
        const qint64 remaining = totalTimeoutMs - (clock.nowMs() - start);
        if (remaining <= 0) {
            setText(error, timeoutText(controllerIp));
            return false;
        }
        QString waitError;
        if (waitReply(socket, clock, target, port, expectedCommand, payload, value, seq, &waitError,
                int(qMin<qint64>(remaining, interval))))
            return true;
        if (waitError != QString::fromUtf8("等待控制器响应超时")) {
            setText(error, waitError);
            return false;
        }
    }
}

bool exchange(QUdpSocket& socket, const QString& controllerIp, quint16 port, const QByteArray& request,
    quint8 expectedCommand, QByteArray* payload, quint32* value, quint32* seq, QString* error, int totalTimeoutMs,
    int resendIntervalMs)
{
    QtZtpSocket s(socket);
    return exchange(s, systemZtpClock(), controllerIp, port, request, expectedCommand, payload, value, seq, error,
        totalTimeoutMs, resendIntervalMs);
}

QList<ControllerSlotEntry> listSlots(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port,
    QString* error)
{
    QByteArray payload;
    if (!exchange(socket, clock, controllerIp, port == 0 ? kDefaultPort : port, buildPacket(ZtpList, 0, 0, 0), 0x81,
            &payload, nullptr, nullptr, error, 2500, 1000))
        return {};
    return parseSlotEntries(payload);
}

bool deleteSlot(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port, int slot, QString* error)
{
    if (slot < 1 || slot > 32) {
        setText(error, QString::fromUtf8("无效的目标槽位"));
        return false;
    }
    quint32 value = 0;
    if (!exchange(socket, clock, controllerIp, port == 0 ? kDefaultPort : port,
            buildPacket(ZtpDeleteSlot, quint8(slot), 0, 0), 0x83, nullptr, &value, nullptr, error, 2500, 1000))
        return false;
    if (value != 0) {
        setText(error, statusText(value));
        return false;
    }
    return true;
}

QList<ControllerSlotEntry> listSlots(const QString& controllerIp, quint16 port, QString* error)
{
    QUdpSocket socket;
    if (!bindSocket(socket, error))
        return {};
    QtZtpSocket s(socket);
    return listSlots(s, systemZtpClock(), controllerIp, port, error);
}

bool deleteSlot(const QString& controllerIp, quint16 port, int slot, QString* error)
{
    if (slot < 1 || slot > 32) {
        setText(error, QString::fromUtf8("无效的目标槽位"));
        return false;
    }
    QUdpSocket socket;
    if (!bindSocket(socket, error))
        return false;
    QtZtpSocket s(socket);
    return deleteSlot(s, systemZtpClock(), controllerIp, port, slot, error);
}

} // namespace ControllerFileProtocol
