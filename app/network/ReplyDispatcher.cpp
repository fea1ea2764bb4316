#include "ReplyDispatcher.h"

#include "DataRoot.h"
#include "LogMessageHandler.h"
#include "Udp.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTime>

namespace {

// The program's own ArtPoll ("Art-Net", NUL, OpPoll, protocol 14, flags
// 0x02, priority 0x10) heard back on the loopback interface.
const QByteArray& ownArtPoll()
{
    static const QByteArray poll = QByteArray::fromHex("4172742d4e6574000020000e0210");
    return poll;
}

bool startsWithArtNet(const QByteArray& d)
{
    return d.startsWith("Art-Net");
}

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

QString normalizedSender(const QString& text)
{
    const QString t = text.trimmed();
    QHostAddress a;
    if (a.setAddress(t))
        return replySenderText(a);
    return t;
}

bool sameSettingsTexts(const RDMDC& a, const RDMDC& b)
{
    return a.ipText == b.ipText && a.portUniversesText == b.portUniversesText
        && a.startUniverseText == b.startUniverseText && a.portCountText == b.portCountText
        && a.startDmxText == b.startDmxText && a.icTypeText == b.icTypeText && a.colourOrderText == b.colourOrderText
        && a.ledsPerPixelText == b.ledsPerPixelText && a.discardPixelsText == b.discardPixelsText;
}

bool isDuplicate(const RDMDC& a, const RDMDC& b)
{
    if (!a.dedupKey.isEmpty() && a.dedupKey == b.dedupKey)
        return true;
    if (!a.raw.isEmpty() && a.raw == b.raw)
        return true;
    return sameSettingsTexts(a, b);
}

} // namespace

QHash<QString, int>& controllerRunModes()
{
    static QHash<QString, int>* modes = new QHash<QString, int>;
    return *modes;
}

RDMDC& controllerReplyBatch()
{
    static RDMDC* batch = new RDMDC;
    return *batch;
}

void dropDuplicateControllerReplies(QList<RDMDC>& replies)
{
    for (int i = 0; i < replies.size(); ++i) {
        for (int j = i + 1; j < replies.size();) {
            if (isDuplicate(replies.at(i), replies.at(j)))
                replies.removeAt(j);
            else
                ++j;
        }
    }
}

// ---------------------------------------------------------------------------

ReplyPeerGuard::ReplyPeerGuard(std::function<qint64()> clockMs)
    : m_clock(clockMs ? std::move(clockMs) : std::function<qint64()>(&monotonicMs))
{
}

void ReplyPeerGuard::expect(const QStringList& senders, const QString& identityKey, int timeoutMs)
{
    m_senders.clear();
    for (const QString& s : senders) {
        const QString n = normalizedSender(s);
        if (!n.isEmpty())
            m_senders.insert(n);
    }
    m_identityKey = identityKey;
    m_active = true;
    m_deadline = timeoutMs < 0 ? -1 : m_clock() + timeoutMs;
}

void ReplyPeerGuard::clear()
{
    m_senders.clear();
    m_identityKey.clear();
    m_active = false;
    m_deadline = -1;
}

bool ReplyPeerGuard::isWaiting() const
{
    return m_active && (m_deadline < 0 || m_clock() < m_deadline);
}

bool ReplyPeerGuard::accepts(const QString& senderIp, const QString& identityKey) const
{
    if (!isWaiting())
        return false;
    if (m_senders.contains(normalizedSender(senderIp)))
        return true;
    return !m_identityKey.isEmpty() && identityKey == m_identityKey;
}

// ---------------------------------------------------------------------------

ReplyDispatcher::ReplyDispatcher(UDP* udp, QObject* parent)
    : QObject(parent)
    , m_udp(udp)
    , m_tracePath(lumensdk::logFolder() + QStringLiteral("/rdm-packet-trace.txt"))
{
    qRegisterMetaType<RDMDC>("RDMDC");
    m_discoveryMergeTimer.setSingleShot(true);
}

void ReplyDispatcher::connectReceiveSockets()
{
    if (!m_udp)
        return;
    m_udp->refreshSockets();
    for (ReceiveSocket* s : m_udp->receiveSockets())
        connect(s, &ReceiveSocket::readyRead, this, &ReplyDispatcher::Udpread, Qt::UniqueConnection);
}

void ReplyDispatcher::queuePass()
{
    if (m_passQueued)
        return;
    m_passQueued = true;
    QMetaObject::invokeMethod(this, "Udpread", Qt::QueuedConnection);
}

bool ReplyDispatcher::hasPendingDatagrams() const
{
    if (!m_udp)
        return false;
    for (ReceiveSocket* s : m_udp->receiveSockets()) {
        if (s && s->hasPendingDatagrams())
            return true;
    }
    return false;
}

void ReplyDispatcher::Udpread()
{
    m_passQueued = false;
    // A receiver that spins the event loop while it handles a signal must
    // not start a second pass inside this one.
    if (m_inPass) {
        m_rerun = true;
        return;
    }
    m_inPass = true;
    ++m_passes;

    QList<QPointer<ReceiveSocket>> sockets;
    if (m_udp) {
        for (ReceiveSocket* s : m_udp->receiveSockets())
            sockets.append(s);
    }
    Pass pass;
    int read = 0;
    bool limited = false;
    for (const QPointer<ReceiveSocket>& socket : sockets) {
        while (socket && socket->hasPendingDatagrams()) {
            if (read >= kMaxDatagramsPerPass) {
                limited = true;
                break;
            }
            ++read;
            ReceivedDatagram d;
            if (!socket->readDatagram(&d))
                break;
            if (!m_udp || !m_udp->admitsDatagram(d)) {
                ++m_dropped;
                continue;
            }
            handle(d, pass);
        }
        if (limited)
            break;
    }
    endPass(pass);
    m_inPass = false;
    if (limited || m_rerun) {
        m_rerun = false;
        queuePass();
    }
}

void ReplyDispatcher::handle(const ReceivedDatagram& datagram, Pass& pass)
{
    const QByteArray& d = datagram.data;
    const QString sender = replySenderText(datagram.sender);

    if (d.size() >= 8 && d.startsWith("file:")) {
        handleAscii(d, sender);
        return;
    }
    if (d.size() >= 10 && startsWithArtNet(d) && (byteAt(d, 8) == 0xBA || byteAt(d, 8) == 0xBB)) {
        handleFirmware(datagram, sender);
        return;
    }
    if (d.size() >= 13 && startsWithArtNet(d)) {
        const int family = byteAt(d, 8);
        const int sub = byteAt(d, 9);
        if (family == 0xA0 && sub == 0x08 && d.size() >= controller_reply::kSettingsReplyMinSize) {
            handleSettings(datagram, sender, pass);
            return;
        }
        if (family == 0xA0 && sub == 0x18) {
            emit RdmStateChanged(sender, byteAt(d, 12));
            return;
        }
        if (family == 0xC0 && (sub == 0x06 || sub == 0x16)) {
            emit ControllerRecordReply(sender, sub, byteAt(d, 12));
            return;
        }
        if (family == 0x00 && sub == 0x21) {
            handleArtPollReply(datagram, sender, pass);
            return;
        }
    }
    if (d == ownArtPoll())
        return;
    handleLegacy(d, sender, pass);
}

void ReplyDispatcher::handleAscii(const QByteArray& d, const QString& sender)
{
    const bool fileOk = d.contains("file:ok;");
    if (!d.contains("fps:") && !d.contains("lum:")) {
        emit ControllerAsciiRecordReply(sender, fileOk && d.contains("record:ok;"));
        return;
    }
    emit ControllerAsciiSdPlayReply(sender, fileOk, d.contains("fps:ok;"), d.contains("lum:ok;"));
}

void ReplyDispatcher::handleFirmware(const ReceivedDatagram& datagram, const QString& sender)
{
    const QByteArray& d = datagram.data;
    const int family = byteAt(d, 8);
    const int sub = byteAt(d, 9);
    const int status = d.size() >= 13 ? byteAt(d, 12) : 0;
    QString ip = senderIpv4Text(datagram.sender);
    if (ip.isEmpty())
        ip = ipv4TextAt(d, 10);
    qDebug().noquote() << QStringLiteral("[upgrade] rx ip=%1 family=0x%2 sub=0x%3 status=%4 size=%5")
                              .arg(ip)
                              .arg(family, 2, 16, QLatin1Char('0'))
                              .arg(sub, 2, 16, QLatin1Char('0'))
                              .arg(status)
                              .arg(d.size());
    switch (sub) {
    case 0x0B:
        if (status == 0)
            emit ControllerUpgradeStartTransfer(sender, family);
        else
            emit ControllerUpgradeError(sender, status, family);
        break;
    case 0x0D:
        emit ControllerUpgradeJumpResult(sender, status, family);
        break;
    case 0x1B:
        if (status == 0)
            emit ControllerUpgradeContinueTransfer(sender, family);
        else
            emit ControllerUpgradeError(sender, status, family);
        break;
    case 0xEB:
        if (status == 0)
            emit ControllerUpgradeFinished(sender, family);
        else
            emit ControllerUpgradeError(sender, status, family);
        break;
    default:
        break;
    }
}

void ReplyDispatcher::handleSettings(const ReceivedDatagram& datagram, const QString& sender, Pass& pass)
{
    RDMDC r = parseControllerSettingsReply(datagram.data);
    r.senderIp = sender;
    // The run mode belongs to the host that answered, not to whatever
    // address the reply claims: commands go to the sender.
    const QString senderV4 = senderIpv4Text(datagram.sender);
    if (isUsableIpv4Text(senderV4))
        controllerRunModes()[senderV4] = r.runMode;
    appendTrace(datagram.data, r);
    controllerReplyBatch().replies.append(r);
    pass.settingsReplies = true;
}

void ReplyDispatcher::handleArtPollReply(const ReceivedDatagram& datagram, const QString& sender, Pass& pass)
{
    const QByteArray& d = datagram.data;
    const QString senderV4 = senderIpv4Text(datagram.sender);
    QString address = senderV4;
    if (address.isEmpty() || address == QLatin1String("0.0.0.0"))
        address = ipv4TextAt(d, 10);
    if (!address.isEmpty() && address != QLatin1String("0.0.0.0"))
        emit ControllerUpgradeDeviceFound(sender, address, latin1FieldAt(d, 26, 18), artPollReplyMacText(d));

    if (d.size() < 174)
        return;
    QString ip;
    QStringList candidates{senderV4, ipv4TextAt(d, 10)};
    if (d.size() >= 211)
        candidates.append(ipv4TextAt(d, 207));
    for (const QString& c : candidates) {
        if (isUsableIpv4Text(c)) {
            ip = c.trimmed();
            break;
        }
    }
    if (ip.isEmpty())
        return;

    ArtNetDevice device;
    device.name = latin1FieldAt(d, 26, 18);
    const int ports = qBound(1, byteAt(d, 173), 4);
    device.count = QString::number(ports);
    QStringList universes;
    for (int i = 0; i < ports; ++i) {
        const int portAddress =
            ((byteAt(d, 18) << 8) & 0x7F00) | ((byteAt(d, 19) << 4) & 0xFF) | (byteAt(d, 190 + i) & 0x0F);
        universes.append(QString::number(portAddress + 1));
    }
    device.universes = universes.join(QLatin1Char(','));
    device.mac = artPollReplyMacText(d);
    device.ip = ip;
    device.localIp = m_udp ? m_udp->localIpv4For(ip) : QString();
    device.flag = false;

    // One record per controller until the merge: a controller that answers
    // again replaces its record (and does not postpone the merge), and a
    // flood of new addresses stops at the cap.
    QList<ArtNetDevice>& pending = m_pendingDiscoveredDevices.devices;
    for (ArtNetDevice& existing : pending) {
        if (existing.ip == device.ip) {
            existing = device;
            return;
        }
    }
    if (pending.size() >= kMaxPendingDevices) {
        // Said once until the list takes the waiting ones, not per datagram.
        if (!m_pendingCapLogged) {
            m_pendingCapLogged = true;
            qWarning().noquote() << "UDP discovery: more than" << kMaxPendingDevices
                                 << "controllers waiting for the device list; further ones ignored until it takes them";
        }
        return;
    }
    m_pendingCapLogged = false;
    pending.append(device);
    pass.deviceAdded = true;
}

bool ReplyDispatcher::handleLegacy(const QByteArray& d, const QString& sender, Pass& pass)
{
    if (d.size() < controller_reply::kLegacyMinSize)
        return false;
    switch (byteAt(d, 9)) {
    case 0x81: {
        RDMDC r = parseLegacyControllerSettingsReply(d);
        r.senderIp = sender;
        controllerReplyBatch().replies.append(r);
        pass.settingsReplies = true;
        return true;
    }
    case 0xFD:
        emit SendFirstFrame(sender);
        return true;
    case 0xFB:
        emit ContinueSend(sender);
        return true;
    default:
        return false;
    }
}

void ReplyDispatcher::endPass(const Pass& pass)
{
    if (pass.deviceAdded)
        m_discoveryMergeTimer.start(m_searchActive ? kMergeDelaySearchMs : kMergeDelayMs);
    if (!pass.settingsReplies)
        return;

    // One batch for the whole pass, every controller heard in it; receivers
    // that read controllerReplyBatch() while handling the signal see it too.
    RDMDC& batch = controllerReplyBatch();
    dropDuplicateControllerReplies(batch.replies);
    QString sender;
    for (const RDMDC& r : qAsConst(batch.replies)) {
        if (sender.isEmpty()) {
            sender = r.senderIp;
        } else if (r.senderIp != sender) {
            sender.clear();
            break;
        }
    }
    emit RdmDiscoveryDataReceived(sender, batch);
    if (m_refreshAccepted && m_refreshAccepted())
        emit SingalRefreshData(sender, batch);
    QList<RDMDC> done;
    done.swap(controllerReplyBatch().replies);
}

void ReplyDispatcher::appendTrace(const QByteArray& d, const RDMDC& r) const
{
    if (m_tracePath.isEmpty())
        return;
    QString text;
    auto legacy = [&d](int o) { return o < d.size() ? QString::number(byteAt(d, o)) : QStringLiteral("-1"); };
    QTextStream out(&text);
    out << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) << '\n';
    out << "hex=" << QString::fromLatin1(d.toHex()) << '\n';
    out << "current ip=" << r.ipText << " pixel=" << r.portUniverses + 1 << " startUniverse=" << r.startUniverse
        << " portCount=" << r.portCount << " dmx=" << r.startDmx << " ic=" << r.icType + 1
        << " channels=" << r.colourOrder + 1 << " ledPixel=" << r.ledsPerPixel + 1 << " givePixel=" << r.discardPixels
        << " brightness=" << r.brightness << " playMode=" << r.playMode + 1 << '\n';
    out << "legacy  ip=" << (d.size() >= 32 ? ipv4TextAt(d, 28) : QStringLiteral("-")) << " pixel=" << legacy(32)
        << " startUniverse=" << legacy(33) << " portCount=" << legacy(34)
        << " dmx=" << (d.size() >= 37 ? QString::number(readBigEndian16(d, 35)) : QStringLiteral("-1"))
        << " ic=" << legacy(37) << " channels=" << legacy(38) << " ledPixel=" << legacy(39)
        << " givePixel=" << legacy(40) << "\n\n";
    out.flush();
    applog::appendWithRotation(m_tracePath, text.toUtf8(), kTraceCapBytes, kTraceKeptFiles);
}
