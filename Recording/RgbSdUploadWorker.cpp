#include "RgbSdUploadWorker.h"

#include "BindSettings.h"
#include "DatagramSocket.h"
#include "DeviceManager.h"
#include "ReadableFile.h"
#include "RecordingManager.h"
#include "RecordingTransfer.h"
#include "Udp.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <chrono>
#include <thread>

namespace {

constexpr int kFrameAck = 0x16;
constexpr int kBeginFile = 0x60;
constexpr int kEndFile = 0x62;

// The IPv4 address a text names (dotted quad or IPv4-mapped IPv6).
bool ipv4Of(const QString& text, quint32* out)
{
    bool ok = false;
    const QHostAddress address(text.trimmed());
    *out = address.toIPv4Address(&ok);
    return ok;
}

} // namespace

RgbSdPacing RgbSdPacing::forProfile(int profile)
{
    RgbSdPacing p;
    if (profile == RgbSdPacingFast) {
        p = {false, 180, 0, 0, 25, 3, 12, 80, "fast"};
    } else if (profile == RgbSdPacingBalanced) {
        p = {true, 430, 250, 12, 12, 2, 18, 80, "balanced"};
    } else {
        p = {true, 520, 450, 20, 20, 1, 25, 80, "conservative"};
    }
    return p;
}

void RgbSdUploadWorker::ReplySlot::store(const QString& senderIp, int subCommand, int errorCode)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        sender = senderIp;
        code = subCommand;
        status = errorCode;
    }
    changed.notify_all();
}

RgbSdUploadWorker::RgbSdUploadWorker(const RgbSdUploadConfig& config, QObject* parent)
    : RgbSdUploadWorker(config, Environment(), parent)
{
}

RgbSdUploadWorker::RgbSdUploadWorker(const RgbSdUploadConfig& config, const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_env(environment)
    , m_reply(std::make_shared<ReplySlot>())
{
    if (!m_env.clockMs) {
        m_env.clockMs = [] {
            using namespace std::chrono;
            return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    }
    if (!m_env.sleepMs)
        m_env.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (!m_env.waitMs) {
        m_env.waitMs = [](std::unique_lock<std::mutex>& lock, std::condition_variable& condition, int ms) {
            condition.wait_for(lock, std::chrono::milliseconds(ms));
        };
    }
    if (!m_env.bindAddress)
        m_env.bindAddress = &loadUdpBindIpv4;
    if (!m_env.communicationReady) {
        const bool injected = m_env.replySource != nullptr;
        m_env.communicationReady = [injected] { return injected || deviceManager() != nullptr; };
    }
    if (m_env.simulator < 0)
        m_env.simulator = isAutomationSimulator() ? 1 : 0;

    // The acknowledgements arrive on the thread that emits them (the GUI
    // thread), also while run() is busy on the worker thread: a receiver of
    // that thread takes them into the shared reply slot.
    QObject* source = m_env.replySource ? m_env.replySource : static_cast<QObject*>(deviceManager());
    if (source) {
        auto* receiver = new RgbSdReplyReceiver(m_reply);
        receiver->moveToThread(source->thread());
        connect(source, SIGNAL(ControllerRecordReply(QString, int, int)), receiver,
            SLOT(onControllerReply(QString, int, int)), Qt::DirectConnection);
        m_receiver = receiver;
    }
}

RgbSdUploadWorker::~RgbSdUploadWorker()
{
    if (m_receiver)
        m_receiver->deleteLater();
}

// ---------------------------------------------------------------------------
// Packets

QByteArray RgbSdUploadWorker::buildCommand(int command, int argument)
{
    QByteArray d(15, '\0');
    d.replace(0, 8, QByteArray("Art-Net\0", 8));
    d[8] = char(0xC0);
    d[9] = char(command);
    d[10] = char(argument);
    return d;
}

QByteArray RgbSdUploadWorker::buildDataPacket(int universe, bool last, int percent, const QByteArray& payload)
{
    const int n = qMin(payload.size(), 512);
    QByteArray d(18, '\0');
    d.replace(0, 6, QByteArray("Art-Ne"));
    d[6] = char(last ? 1 : 0);
    d[7] = char(qBound(0, percent, 100));
    d[8] = char(0xC0);
    d[9] = char(0x61);
    d[14] = char(universe & 0xFF);
    d[15] = char((universe >> 8) & 0xFF);
    d[16] = char((n >> 8) & 0xFF);
    d[17] = char(n & 0xFF);
    d.append(payload.constData(), n);
    return d;
}

QList<QByteArray> RgbSdUploadWorker::frameSlices(const QByteArray& frame, int universeCount, int bytesPerUniverse)
{
    QList<QByteArray> slices;
    for (int j = 0; j < universeCount; ++j) {
        const qint64 from = qint64(j) * bytesPerUniverse;
        slices.append(from < frame.size() ? frame.mid(int(from), bytesPerUniverse) : QByteArray());
    }
    return slices;
}

// ---------------------------------------------------------------------------
// Control

void RgbSdUploadWorker::requestPause(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(m_controlLock);
        m_paused = paused;
    }
    m_pauseChanged.notify_all();
    emit pauseStateChanged(paused);
}

void RgbSdUploadWorker::requestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_controlLock);
        m_paused = false;
        m_stopRequested = true;
    }
    m_pauseChanged.notify_all();
    {
        // Taken so the wake cannot fall between a waiter's check and its wait.
        std::lock_guard<std::mutex> lock(m_reply->lock);
    }
    m_reply->changed.notify_all();
    emit pauseStateChanged(false);
}

void RgbSdUploadWorker::onControllerReply(QString senderIp, int subCommand, int errorCode)
{
    m_reply->store(senderIp, subCommand, errorCode);
}

void RgbSdUploadWorker::clearReply()
{
    std::lock_guard<std::mutex> lock(m_reply->lock);
    m_reply->sender.clear();
    m_reply->code = -1;
    m_reply->status = 0;
}

bool RgbSdUploadWorker::waitWhilePaused(QString* error)
{
    std::unique_lock<std::mutex> lock(m_controlLock);
    for (;;) {
        if (m_stopRequested) {
            *error = stopMessage();
            return false;
        }
        if (!m_paused)
            return true;
        lock.unlock();
        emit pauseStateChanged(true);
        lock.lock();
        m_pauseChanged.wait(lock, [this] { return !m_paused || m_stopRequested; });
        if (m_stopRequested) {
            *error = stopMessage();
            return false;
        }
        lock.unlock();
        emit pauseStateChanged(false);
        lock.lock();
    }
}

bool RgbSdUploadWorker::sleepInterruptible(int milliseconds, QString* error)
{
    int remaining = milliseconds;
    while (remaining > 0) {
        if (!waitWhilePaused(error))
            return false;
        if (remaining <= 9) {
            m_env.sleepMs(remaining);
            return true;
        }
        m_env.sleepMs(10);
        remaining -= 10;
    }
    return true;
}

bool RgbSdUploadWorker::waitForReply(int expectedCode, int timeoutMs, QString* error)
{
    const qint64 start = m_env.clockMs();
    quint32 device = 0;
    const bool deviceKnown = ipv4Of(m_config.deviceIp, &device);
    ReplySlot& slot = *m_reply;
    std::unique_lock<std::mutex> lock(slot.lock);
    for (;;) {
        const qint64 elapsed = m_env.clockMs() - start;
        if (elapsed >= timeoutMs) {
            *error = QStringLiteral("Timed out waiting for controller reply 0x%1")
                         .arg(expectedCode, 2, 16, QLatin1Char('0'));
            return false;
        }
        lock.unlock();
        if (!waitWhilePaused(error))
            return false;
        lock.lock();
        quint32 sender = 0;
        if (slot.code == expectedCode && deviceKnown && ipv4Of(slot.sender, &sender) && sender == device) {
            const int status = slot.status;
            slot.sender.clear();
            slot.code = -1;
            slot.status = 0;
            if (status == 0)
                return true;
            *error = QStringLiteral("Controller returned error code %1").arg(status);
            return false;
        }
        if (slot.code != -1) {
            slot.sender.clear();
            slot.code = -1;
            slot.status = 0;
        }
        const qint64 left = timeoutMs - (m_env.clockMs() - start);
        m_env.waitMs(lock, slot.changed, int(qMax<qint64>(1, qMin<qint64>(20, left))));
    }
}

// ---------------------------------------------------------------------------
// Socket

bool RgbSdUploadWorker::openWith(DatagramSocketFactory& factory, bool simulator, QString* error, bool* noPath)
{
    DatagramSocketOptions first;
    first.sendBufferBytes = kSendBufferBytes;
    first.reuseAddress = true;
    if (simulator) {
        first.localAddress = QStringLiteral("127.0.0.1");
        first.localPort = 0;
    } else {
        first.localAddress = m_env.bindAddress().trimmed();
        first.localPort = 6454;
    }
    DatagramSocketOptions second = first;
    second.localAddress.clear();

    DatagramSocketError e;
    m_socket = factory.open(first, &e);
    if (!m_socket && e.stage != DatagramSocketError::Create)
        m_socket = factory.open(second, &e);
    if (m_socket)
        return true;
    if (e.stage == DatagramSocketError::Create) {
        if (noPath)
            *noPath = true;
        *error = QStringLiteral("UDP socket failed: %1").arg(RecordingTransfer::socketErrorText(e.code));
    } else {
        *error = QStringLiteral("UDP bind failed: %1").arg(RecordingTransfer::socketErrorText(e.code));
    }
    return false;
}

bool RgbSdUploadWorker::openSocket(QString* error)
{
    const bool simulator = m_env.simulator == 1;
    if (m_env.sockets)
        return openWith(*m_env.sockets, simulator, error, nullptr);
    // Through the reply dispatcher's own socket when it is bound: the
    // controller answers to the sender's port, and only there do the answers
    // reach the dispatcher (a second socket bound to a chosen address on
    // 6454 would take every unicast answer from it).
    bool noPath = false;
    if (openWith(replyPortDatagramSockets(), simulator, error, &noPath))
        return true;
    if (!noPath)
        return false;
    return openWith(posixDatagramSockets(), simulator, error, nullptr);
}

bool RgbSdUploadWorker::sendDatagram(const QByteArray& packet, QString* error)
{
    if (!m_socket) {
        *error = QStringLiteral("Send socket is not ready");
        return false;
    }
    OutgoingDatagram d;
    d.data = packet.constData();
    d.size = packet.size();
    if (m_config.deviceIp == QLatin1String("255.255.255.255")) {
        d.to = ipv4SocketAddress(0xFFFFFFFFu, m_config.port);
    } else if (!parseIpv4Address(m_config.deviceIp, m_config.port, &d.to)) {
        *error = QStringLiteral("Invalid device IP");
        return false;
    }
    return RecordingTransfer::sendWhole(*m_socket, d, m_env.sleepMs, error);
}

// ---------------------------------------------------------------------------
// The run

bool RgbSdUploadWorker::checkConfig(QString* error) const
{
    const RgbSdUploadConfig& c = m_config;
    const bool rgbw = c.colorMode == 1;
    quint32 device = 0;
    const QHostAddress deviceAddress(c.deviceIp.trimmed());
    if (!ipv4Of(c.deviceIp, &device) || deviceAddress.protocol() != QAbstractSocket::IPv4Protocol
        || (m_env.simulator == 1 && (device >> 24) != 127)) {
        // In simulator mode only loopback is a target.
        *error = QStringLiteral("Invalid device IP");
    } else if (c.files.isEmpty()) {
        *error = QStringLiteral("No RGB files selected");
    } else if (c.frameSize < 1) {
        *error = QStringLiteral("Frame size must be greater than zero");
    } else if (c.universeCount < 1) {
        *error = QStringLiteral("Universe count must be greater than zero");
    } else if (c.startUniverse < 1 || c.startUniverse > 8192) {
        *error = QStringLiteral("Start universe is out of range");
    } else if (c.pixelCount > 0 && qint64(c.frameSize) < qint64(c.pixelCount) * (rgbw ? 4 : 3)) {
        *error = QStringLiteral("Frame size is smaller than the required pixel payload");
    } else if (qint64(c.frameSize) > qint64(c.universeCount) * bytesPerUniverse(c.colorMode)) {
        *error = QStringLiteral("Frame size exceeds the configured universe range capacity");
    } else if (!m_env.communicationReady()) {
        *error = QStringLiteral("Controller communication objects are not ready");
    } else {
        return true;
    }
    return false;
}

void RgbSdUploadWorker::run()
{
    QString message;
    const bool ok = runUpload(&message);
    m_socket.reset();
    emit finished(ok, message);
}

bool RgbSdUploadWorker::runUpload(QString* message)
{
    if (!checkConfig(message))
        return false;
    const RgbSdPacing pacing = RgbSdPacing::forProfile(m_config.pacingProfile);
    if (!openSocket(message))
        return false;
    bool blind = !pacing.waitsForAcks;
    for (int i = 0; i < m_config.files.size(); ++i) {
        if (!uploadFile(i, pacing, &blind, message))
            return false;
    }
    *message = blind ? QStringLiteral("RGB files uploaded to controller SD successfully (blind transfer, %1 profile)")
                           .arg(QLatin1String(pacing.name))
                     : QStringLiteral("RGB files uploaded to controller SD successfully");
    return true;
}

bool RgbSdUploadWorker::uploadFile(int index, const RgbSdPacing& pacing, bool* blind, QString* error)
{
    const RgbSdUploadFile& file = m_config.files.at(index);
    const int fileCount = m_config.files.size();
    if (!waitWhilePaused(error))
        return false;
    QFile in(file.path);
    // The file is read whole: only a regular file within a recording's cap
    // (a FIFO would hold this worker for good, a file of gigabytes cannot be
    // held in one array).
    QString why;
    if (QFileInfo::exists(file.path)
        && !lumensdk::isReadableRegularFile(file.path, RecordingManager::kMaxDocumentBytes, &why)) {
        qWarning().noquote() << QStringLiteral("[recording] %1 not uploaded: %2").arg(file.path, why);
        *error = QFileInfo(file.path).isFile() ? QStringLiteral("%1 is too large").arg(QFileInfo(file.path).fileName())
                                               : QStringLiteral("not a regular file");
        return false;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    const QString name = QFileInfo(file.path).fileName();
    if (bytes.isEmpty()) {
        *error = QStringLiteral("%1 is empty").arg(name);
        return false;
    }
    if (bytes.size() % m_config.frameSize != 0) {
        *error = QStringLiteral("%1 size does not match the configured frame size").arg(name);
        return false;
    }
    const int frames = bytes.size() / m_config.frameSize;
    const int universes = m_config.universeCount;
    const int perUniverse = bytesPerUniverse(m_config.colorMode);
    emit progressChanged(name, index + 1, fileCount, 0, frames, 0);

    auto failed = [&](const QString& reason) {
        *error = QStringLiteral("%1: %2").arg(name, reason);
        return false;
    };
    QString reason;
    clearReply();
    if (!sendDatagram(buildCommand(kBeginFile, file.slot), &reason))
        return failed(reason);
    if (!sleepInterruptible(pacing.settleMs, error))
        return false;
    clearReply();

    const qint64 packetsInFile = qMax<qint64>(1, qint64(universes) * frames);
    for (int k = 0; k < frames; ++k) {
        if (!waitWhilePaused(error))
            return false;
        const QByteArray frame = bytes.mid(k * m_config.frameSize, m_config.frameSize);
        const QList<QByteArray> slices = frameSlices(frame, universes, perUniverse);
        for (int j = 0; j < universes; ++j) {
            if (!waitWhilePaused(error))
                return false;
            const bool last = k == frames - 1 && j == universes - 1;
            const int percent = int(qBound<qint64>(0, (qint64(k) * universes + j + 1) * 100 / packetsInFile, 100));
            const int universe = m_config.startUniverse - 1 + j;
            if (!sendDatagram(buildDataPacket(universe, last, percent, slices.at(j)), &reason))
                return failed(reason);
        }
        emit progressChanged(name, index + 1, fileCount, k + 1, frames, int(qMin<qint64>(100, qint64(k + 1) * 100 / frames)));

        if (*blind || !pacing.waitsForAcks) {
            if (!sleepInterruptible(pacing.blindDelayMs, error))
                return false;
            continue;
        }
        if (waitForReply(kFrameAck, pacing.ackTimeoutMs, &reason))
            continue;
        if (reason.startsWith(QLatin1String("Timed out waiting for controller reply"), Qt::CaseInsensitive)) {
            if (!sleepInterruptible(pacing.blindDelayMs, error))
                return false;
            *blind = true;
            continue;
        }
        if (reason == stopMessage()) {
            *error = reason;
            return false;
        }
        return failed(reason);
    }

    if (!sleepInterruptible(pacing.endDelayMs, error))
        return false;
    for (int e = 0; e < pacing.endCommands; ++e) {
        if (e > 0 && !sleepInterruptible(pacing.endGapMs, error))
            return false;
        if (!sendDatagram(buildCommand(kEndFile, 0), &reason))
            return failed(reason);
    }
    return sleepInterruptible(pacing.fileGapMs, error);
}
