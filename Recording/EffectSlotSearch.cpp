// The effect recording dialog's own controller search: the discovery pair
// from a socket of its own, the settings replies that tell each controller's
// raw frame size, and the bounded wait the download uses.

#include "UdpRecordingBatchDialog.h"

#include "BindSettings.h"
#include "ControllerDiscovery.h"
#include "RecordingTransfer.h"
#include "ReplyDispatcher.h"
#include "Udp.h"
#include "rdm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>

namespace cd = controller_discovery;

namespace {

constexpr int kSearchWindowMs = 1800;
constexpr int kWaitSliceMs = 50;

// In simulator mode nothing but loopback is talked to or taken from.
bool allowedPeer(const QHostAddress& address)
{
    return !cd::simulatorMode() || address.isLoopback();
}

} // namespace

bool UdpRecordingBatchDialog::ensureDiscoverySocket(QString* error)
{
    if (m_socket)
        return true;
    m_socket = cd::openDiscoverySocket(this, "udp recording", error, [this] { readDiscoveryReplies(); });
    return m_socket != nullptr;
}

QByteArray UdpRecordingBatchDialog::todRequestPacket()
{
    return cd::todRequestPacket();
}

void UdpRecordingBatchDialog::sendTodRequest(const QHostAddress& address)
{
    if (!m_socket || address.isNull() || !allowedPeer(address))
        return;
    m_socket->writeDatagram(todRequestPacket(), address, cd::kArtNetPort);
}

void UdpRecordingBatchDialog::sendDiscoveryBurst()
{
    if (!m_socket)
        return;
    const bool simulator = cd::simulatorMode();
    const QList<LocalInterface> interfaces = simulator ? QList<LocalInterface>() : systemLocalInterfaces();
    for (const QHostAddress& target : effect_slots::burstPairTargets(interfaces, loadUdpBindIpv4List(), simulator))
        cd::sendDiscoveryPair(m_socket, target);
    for (const QHostAddress& target : effect_slots::todTargets(selectedDeviceIp(), m_capturedIps, simulator))
        sendTodRequest(target);
}

void UdpRecordingBatchDialog::addDeviceIp(const QString& ip)
{
    const QString text = ip.trimmed();
    if (text.isEmpty() || m_deviceCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    if (cd::simulatorMode() && !QHostAddress(text).isLoopback())
        return;
    m_deviceCombo->addItem(text);
    if (m_deviceCombo->count() == 1)
        m_deviceCombo->setCurrentIndex(0);
}

void UdpRecordingBatchDialog::addListedDeviceIps()
{
    for (const QString& ip : RDM::ListedDeviceIps())
        addDeviceIp(ip);
}

QStringList UdpRecordingBatchDialog::deviceIps() const
{
    QStringList out;
    for (int i = 0; i < m_deviceCombo->count(); ++i)
        out.append(m_deviceCombo->itemText(i));
    return out;
}

QString UdpRecordingBatchDialog::selectedDeviceIp() const
{
    const QString text = m_deviceCombo->currentText().trimmed();
    QHostAddress address;
    return address.setAddress(text) ? text : QString();
}

void UdpRecordingBatchDialog::startDeviceSearch()
{
    if (isBusy())
        return;
    QString error;
    if (!ensureDiscoverySocket(&error)) {
        m_prompts.warning(cd::uiText("Device Search"), RecordingTransfer::localizeMessage(error));
        return;
    }
    addListedDeviceIps();
    sendDiscoveryBurst();
    udpInstance()->SeekRDMDevices();
    for (int delay : {180, 600}) {
        QTimer::singleShot(delay, this, [this] {
            if (m_socket)
                sendDiscoveryBurst();
            udpInstance()->SeekRDMDevices();
        });
    }
    setStatus([=] { return QString(cd::uiText("Searching devices...")); }, false);
    m_searchTimer->start(kSearchWindowMs);
}

void UdpRecordingBatchDialog::readDiscoveryReplies()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        QByteArray d;
        QHostAddress sender;
        if (!cd::readPendingDatagram(m_socket, &d, &sender))
            continue;
        // Drained unread while a capture or a transfer runs.
        if (captureActive() || m_thread)
            continue;
        if (d.size() <= 13 || !d.startsWith(QByteArray("Art-Net\0", 8)))
            continue;
        // The controller is the datagram's sender: the address a reply
        // claims would let any host aim downloads anywhere.
        const QString from = senderIpv4Text(sender);
        const bool settings = quint8(d.at(8)) == 0xA0 && quint8(d.at(9)) == 0x08;
        if (settings) {
            if (d.size() >= controller_reply::kSettingsReplyMinSize)
                takeSettingsReply(from, d);
            continue;
        }
        if (quint8(d.at(9)) == 0x21 && !from.isEmpty()) {
            addDeviceIp(from);
            if (!m_replies.contains(from))
                sendTodRequest(QHostAddress(from));
        }
    }
}

void UdpRecordingBatchDialog::takeSettingsReply(const QString& sender, const QByteArray& datagram)
{
    const QString ip = sender.trimmed();
    if (ip.isEmpty() || !allowedPeer(QHostAddress(ip)))
        return;
    RDMDC record = parseControllerSettingsReply(datagram);
    record.senderIp = ip;
    m_replies.insert(ip, record);
    addDeviceIp(ip);
    const QString selected = selectedDeviceIp();
    if (selected.isEmpty() || selected == ip)
        reportSelectedDevice();
}

void UdpRecordingBatchDialog::onDeviceManagerReplies(const QString&, const RDMDC& reply)
{
    if (captureActive() || m_thread)
        return;
    bool stored = false;
    for (const RDMDC& r : reply.replies) {
        // Each record names its own sender; that, not its address field, is
        // the controller.
        const QString ip = r.senderIp.trimmed();
        if (ip.isEmpty() || !allowedPeer(QHostAddress(ip)))
            continue;
        m_replies.insert(ip, r);
        addDeviceIp(ip);
        stored = true;
    }
    if (stored)
        reportSelectedDevice();
}

void UdpRecordingBatchDialog::finishDeviceSearch()
{
    if (m_deviceCombo->count() > 0) {
        if (m_deviceCombo->currentIndex() < 0)
            m_deviceCombo->setCurrentIndex(0);
        reportSelectedDevice();
    } else {
        setStatus([=] { return QString(cd::uiText("No devices found.")); }, true);
    }
}

void UdpRecordingBatchDialog::reportSelectedDevice()
{
    const QString ip = selectedDeviceIp();
    if (ip.isEmpty()) {
        setStatus([=] { return QString(cd::uiText("No devices found.")); }, true);
        return;
    }
    int universes = 0;
    bool fourChannel = false;
    if (lookupControllerFrame(ip, &universes, &fourChannel))
        setStatus([=] { return QString(cd::uiText("Found %1, controller frame %2×%3.").arg(ip).arg(fourChannel ? 512 : 510).arg(universes)); },
            false);
    else
        setStatus([=] { return QString(cd::uiText("Found %1, but RDM is not ready yet. Download will retry.").arg(ip)); }, false);
}

bool UdpRecordingBatchDialog::lookupControllerFrame(const QString& ip, int* universeCount, bool* fourChannel)
{
    const QString wanted = ip.trimmed();
    if (wanted.isEmpty())
        return false;
    auto it = m_replies.constFind(wanted);
    if (it != m_replies.cend()) {
        effect_slots::frameFromReply(it.value(), universeCount, fourChannel);
        return true;
    }
    if (RDM::LookupDeviceUniverses(wanted, universeCount, fourChannel))
        return true;
    for (const RDMDC& r : controllerReplyBatch().replies) {
        if (r.senderIp.trimmed() == wanted) {
            effect_slots::frameFromReply(r, universeCount, fourChannel);
            return true;
        }
    }
    return false;
}

bool UdpRecordingBatchDialog::waitForControllerFrame(const QString& ip, int timeoutMs)
{
    const QString wanted = ip.trimmed();
    if (wanted.isEmpty())
        return false;
    if (lookupControllerFrame(wanted, nullptr, nullptr))
        return true;
    udpInstance()->SeekRDMDevices();
    if (ensureDiscoverySocket(nullptr)) {
        sendTodRequest(QHostAddress(wanted));
        sendDiscoveryBurst();
    }
    // Replies, timers and repaints run meanwhile; the caller has made the
    // window busy, so no control starts anything else.
    ++m_waitingForReplies;
    QTimer tick;
    tick.start(kWaitSliceMs);
    QElapsedTimer clock;
    clock.start();
    bool found = false;
    for (;;) {
        if (clock.elapsed() >= timeoutMs) {
            found = lookupControllerFrame(wanted, nullptr, nullptr);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, kWaitSliceMs);
        if (lookupControllerFrame(wanted, nullptr, nullptr)) {
            found = true;
            break;
        }
    }
    --m_waitingForReplies;
    return found;
}
