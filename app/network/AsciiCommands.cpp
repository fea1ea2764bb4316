#include "AsciiCommands.h"

#include "OutputFlags.h"

#include <QDebug>
#include <QUdpSocket>

namespace {

QByteArray digits(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

} // namespace

QByteArray buildControllerRecordCommand(int slot, bool start)
{
    if (slot < kAsciiFirstSlot || slot > kAsciiLastSlot)
        return QByteArray();
    return QByteArray("record   file:") + digits(slot, 2) + (start ? QByteArray(" start") : QByteArray(" stop"));
}

QByteArray buildSdPlayCommand(int file, int fps, int brightness)
{
    if (file < kAsciiFirstSlot || file > kAsciiLastSlot)
        return QByteArray();
    return QByteArray("play file:") + digits(file, 2) + "fps:" + digits(qBound(0, fps, 50), 2) + "lum:"
        + digits(qBound(0, brightness, 100), 3);
}

QString controllerRecordTag(int slot, bool start)
{
    return QStringLiteral("Controller record %1 slot %2")
        .arg(start ? QStringLiteral("start") : QStringLiteral("stop"))
        .arg(slot);
}

QString sdPlayTag(int file, int fps, int brightness)
{
    return QStringLiteral("SD play file %1 fps %2 lum %3").arg(file).arg(qBound(0, fps, 50)).arg(qBound(0, brightness, 100));
}

quint16 controllerCommandPort(int runMode)
{
    return runMode == 1 ? 5568 : 6454;
}

quint16 AsciiCommandSender::portFor(const QString& target) const
{
    const int mode = m_hooks.runModeOf ? m_hooks.runModeOf(target.trimmed()) : -1;
    return mode == 1 ? m_hooks.sacnPort : m_hooks.artNetPort;
}

bool AsciiCommandSender::sendAsciiDatagramToTarget(const QString& target, const QByteArray& payload, const QString& tag)
{
    if (!m_hooks.mainSocketReady || !m_hooks.mainSocketReady()) {
        qWarning().noquote() << tag << "skipped: socket is not ready";
        return false;
    }
    const QString trimmed = target.trimmed();
    const QHostAddress address(trimmed);
    if (address.isNull()) {
        qWarning().noquote() << tag << "skipped: invalid target ip" << target;
        return false;
    }
    const bool loopbackOnly = m_hooks.loopbackOnly < 0 ? outputLoopbackOnly() : m_hooks.loopbackOnly > 0;
    if (loopbackOnly && !address.isLoopback()) {
        qWarning().noquote() << tag << "skipped: simulator mode sends only to loopback" << target;
        return false;
    }
    const quint16 port = portFor(trimmed);
    if (loopbackOnly) {
        // The simulated controllers answer to the source port, and the reply
        // readers sit on loopback ports of their own: the command leaves
        // from one of them (the ordinary command path), else the answer
        // reaches nobody.
        if (m_hooks.emitUdpData)
            m_hooks.emitUdpData(payload, address, port);
        qDebug().noquote() << tag << "simulator" << "target" << trimmed << "payload" << payload << "bytes"
                           << payload.size();
        return true;
    }
    const QString local = m_hooks.localIpv4ForTarget ? m_hooks.localIpv4ForTarget(trimmed) : QString();
    const QString localText = local.isEmpty() ? QStringLiteral("0.0.0.0") : local;

    // Native path: source port = destination port, so the reply comes back
    // to the port the reply reader drains.
    sockaddr_in to;
    const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (ipv4) {
        to = ipv4SocketAddress(address.toIPv4Address(), port);
        DatagramSocketFactory* factory = m_hooks.nativeSockets ? m_hooks.nativeSockets : &posixDatagramSockets();
        DatagramSocketOptions options;
        options.localAddress = local;
        options.localPort = port;
        options.reuseAddress = true;
        options.broadcast = true;
        DatagramSocketError error;
        std::unique_ptr<DatagramSocket> socket = factory->open(options, &error);
        if (!socket && error.stage == DatagramSocketError::Create) {
            qWarning().noquote() << tag << "raw socket creation failed" << error.code;
        } else if (!socket) {
            qWarning().noquote() << tag << "raw bind failed" << localText << "port" << port << "error" << error.code;
        } else {
            const OutgoingDatagram d{payload.constData(), int(payload.size()), to};
            if (socket->sendBatch(&d, 1) == 0) {
                qDebug().noquote() << tag << "raw" << "target" << trimmed << "source" << localText << "sourcePort"
                                   << port << "payload" << payload << "bytes" << payload.size();
                return true;
            }
            qWarning().noquote() << tag << "raw send failed" << trimmed << "error" << socket->lastError();
        }
    }

    // Qt path, from the interface that reaches the controller.
    if (ipv4 && !local.isEmpty()) {
        QUdpSocket socket;
        const QHostAddress localAddress(local);
        const auto mode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
        bool bound = socket.bind(localAddress, port, mode);
        if (!bound)
            bound = socket.bind(localAddress, 0, mode);
        if (!bound) {
            qWarning().noquote() << tag << "route bind failed for" << local << socket.errorString();
        } else {
            const qint64 written = socket.writeDatagram(payload, address, port);
            qDebug().noquote() << tag << "target" << trimmed << "source" << local << "payload" << payload << "bytes"
                               << written;
            if (written == payload.size())
                return true;
        }
    }

    // The network object's ordinary command path.
    if (m_hooks.emitUdpData)
        m_hooks.emitUdpData(payload, address, port);
    qDebug().noquote() << tag << "fallback" << "target" << trimmed << "source"
                       << (m_hooks.mainSocketLocalAddress ? m_hooks.mainSocketLocalAddress() : QString()) << "payload"
                       << payload << "bytes" << payload.size();
    return true;
}

bool AsciiCommandSender::sendControllerRecordCommand(const QString& target, int slot, bool start)
{
    const QByteArray text = buildControllerRecordCommand(slot, start);
    if (text.isEmpty()) {
        qWarning() << "Controller record command skipped: invalid slot" << slot;
        return false;
    }
    return sendAsciiDatagramToTarget(target, text, controllerRecordTag(slot, start));
}

bool AsciiCommandSender::sendSdPlayCommand(const QString& target, int file, int fps, int brightness)
{
    const QByteArray text = buildSdPlayCommand(file, fps, brightness);
    if (text.isEmpty()) {
        qWarning() << "SD play command skipped: invalid file" << file;
        return false;
    }
    return sendAsciiDatagramToTarget(target, text, sdPlayTag(file, fps, brightness));
}

AsciiCommandSender& asciiCommandSender()
{
    static AsciiCommandSender* sender = new AsciiCommandSender;
    return *sender;
}
