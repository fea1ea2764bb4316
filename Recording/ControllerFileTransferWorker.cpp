#include "ControllerFileTransferWorker.h"

#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>
#include <QUdpSocket>

#include <memory>

namespace ztp = ControllerFileProtocol;

namespace ztp_worker_detail {

// A bound QUdpSocket owned by the adapter.
class OwnedZtpSocket final : public ZtpSocket
{
public:
    OwnedZtpSocket()
        : m_adapter(m_socket)
    {
    }
    QUdpSocket& socket() { return m_socket; }
    qint64 writeDatagram(const QByteArray& d, const QHostAddress& t, quint16 p) override
    {
        return m_adapter.writeDatagram(d, t, p);
    }
    bool waitForReadyRead(int ms) override { return m_adapter.waitForReadyRead(ms); }
    bool hasPendingDatagrams() override { return m_adapter.hasPendingDatagrams(); }
    QByteArray readDatagram(QHostAddress* s, quint16* p) override { return m_adapter.readDatagram(s, p); }
    QString errorString() const override { return m_adapter.errorString(); }

private:
    QUdpSocket m_socket;
    QtZtpSocket m_adapter;
};

inline double rateKiBps(qint64 bytes, qint64 sinceMs)
{
    const double seconds = qMax(0.001, double(sinceMs) / 1000.0);
    return double(bytes) / 1024.0 / seconds;
}

inline QString orText(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

} // namespace ztp_worker_detail

std::unique_ptr<ZtpSocket> openBoundZtpSocket(QString* error)
{
    auto socket = std::make_unique<ztp_worker_detail::OwnedZtpSocket>();
    if (!ztp::bindSocket(socket->socket(), error))
        return nullptr;
    return socket;
}

// ===========================================================================
// Upload

ControllerFileTransferWorker::ControllerFileTransferWorker(const Config& config, QObject* parent)
    : QObject(parent)
    , m_controllerIp(config.controllerIp)
    , m_port(config.port)
    , m_jobs(config.jobs)
{
}

void ControllerFileTransferWorker::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
}

bool ControllerFileTransferWorker::isStopRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

QString ControllerFileTransferWorker::targetIpFor(const UploadJob& job) const
{
    const QString own = job.controllerIp.trimmed();
    return own.isEmpty() ? m_controllerIp.trimmed() : own;
}

void ControllerFileTransferWorker::endRun(bool ok, const QString& message)
{
    emit finished(ok, message);
}

bool ControllerFileTransferWorker::confirmFilePageExit(const QString& target)
{
    const QHostAddress address(target);
    const QByteArray request = ztp::buildPacket(ZtpList, 0, 0, 0);
    ztp::drainSocket(m_socket);
    for (int i = 0; i < 4; ++i) {
        ztp::sendBurst(m_socket, *m_clock, address, m_usedPort, request);
        if (ztp::waitReply(*m_socket, *m_clock, address, m_usedPort, 0x81, nullptr, nullptr, nullptr, nullptr, 300))
            return true;
    }
    ztp::sendBurst(m_socket, *m_clock, address, m_usedPort, request);
    return false;
}

void ControllerFileTransferWorker::run()
{
    if (m_jobs.isEmpty()) {
        endRun(false, QString::fromUtf8("未选择本地文件"));
        return;
    }
    QString error;
    std::unique_ptr<ZtpSocket> socket =
        m_transport.openSocket ? m_transport.openSocket(&error) : openBoundZtpSocket(&error);
    if (!socket) {
        endRun(false, error);
        return;
    }
    m_socket = socket.get();
    m_clock = m_transport.clock ? m_transport.clock : &systemZtpClock();
    m_usedPort = m_port == 0 ? ztp::kDefaultPort : m_port;

    QStringList targets;
    for (const UploadJob& job : m_jobs) {
        const QString t = targetIpFor(job);
        if (!t.isEmpty() && !targets.contains(t))
            targets.append(t);
    }
    if (targets.isEmpty() && !m_controllerIp.trimmed().isEmpty())
        targets.append(m_controllerIp.trimmed());
    if (targets.isEmpty()) {
        endRun(false, QString::fromUtf8("未选择控制器"));
        return;
    }
    const QByteArray list = ztp::buildPacket(ZtpList, 0, 0, 0);
    for (const QString& t : targets) {
        ztp::exchange(*m_socket, *m_clock, t, m_usedPort, list, 0x81, nullptr, nullptr, nullptr, nullptr, 2500, 500);
        ztp::drainSocket(m_socket);
    }

    QString previous;
    for (int i = 0; i < m_jobs.size(); ++i) {
        const UploadJob& job = m_jobs.at(i);
        const QString target = targetIpFor(job);
        if (!previous.isEmpty() && previous != target) {
            m_clock->sleepMs(500);
            m_socket->writeDatagram(list, QHostAddress(previous), m_usedPort);
            ztp::drainSocket(m_socket);
        }
        previous = target;
        QFile file(job.localPath);
        if (!file.open(QIODevice::ReadOnly)) {
            endRun(false, file.errorString());
            return;
        }
        if (job.slot < 1 || job.slot > 32) {
            endRun(false, QString::fromUtf8("无效的目标槽位"));
            return;
        }
        QString message;
        bool stored = false;
        for (int attempt = 1; attempt <= 3 && !stored; ++attempt) {
            quint32 packets = 0, bytes = 0;
            const Attempt result = uploadAttempt(i, job, file, target, attempt, &message, &packets, &bytes);
            if (result == Attempt::Ended)
                return;
            if (result == Attempt::Stored) {
                stored = true;
                break;
            }
            message = ztp_worker_detail::orText(message, QString::fromUtf8("上传失败"));
            m_socket->writeDatagram(ztp::buildPacket(ZtpUploadClose, quint8(job.slot), packets, bytes),
                QHostAddress(target), m_usedPort);
            ztp::drainSocket(m_socket);
            if (attempt < 3) {
                m_clock->sleepMs(300);
                ztp::drainSocket(m_socket);
            }
        }
        if (!stored) {
            confirmFilePageExit(target);
            endRun(false, QString::fromUtf8("文件 %1 重试失败: %2").arg(job.fileName, message));
            return;
        }
    }
    m_clock->sleepMs(1000);
    bool allLeft = true;
    for (const QString& t : targets)
        allLeft = confirmFilePageExit(t) && allLeft;
    endRun(true, allLeft ? QString::fromUtf8("上传完成") : QString::fromUtf8("上传完成，但未确认控制器已退出文件页"));
}

ControllerFileTransferWorker::Attempt ControllerFileTransferWorker::uploadAttempt(int index, const UploadJob& job,
    QFile& file, const QString& target, int attempt, QString* message, quint32* packets, quint32* bytes)
{
    const QHostAddress address(target);
    const int jobs = m_jobs.size();
    const quint8 slot = quint8(job.slot);
    const qint64 size = file.size();
    *packets = 0;
    *bytes = 0;
    message->clear();
    // The fatal ends: close the controller's session, check it left its file
    // page and end the run without a retry.
    auto endFatal = [&](const QString& text, quint32 sentPackets, quint32 sentBytes) {
        m_socket->writeDatagram(ztp::buildPacket(ZtpUploadClose, slot, sentPackets, sentBytes), address, m_usedPort);
        ztp::drainSocket(m_socket);
        confirmFilePageExit(target);
        endRun(false, text);
        return Attempt::Ended;
    };

    if (isStopRequested()) {
        confirmFilePageExit(target);
        endRun(false, QString::fromUtf8("上传已由用户停止"));
        return Attempt::Ended;
    }
    if (!file.seek(0)) {
        endRun(false, QString::fromUtf8("无法重定位源文件"));
        return Attempt::Ended;
    }
    const quint32 stamp = ztp::fatTimestamp(m_clock->localNow());
    if (attempt > 1)
        emit progressChanged(job.fileName, index + 1, jobs, 0, size, 0);

    const QByteArray begin = ztp::buildPacket(ZtpUploadBegin, slot, stamp, quint32(size));
    ztp::drainSocket(m_socket);
    quint32 value = 0, seq = 0;
    QString error;
    if (!ztp::exchange(*m_socket, *m_clock, target, m_usedPort, begin, 0x90, nullptr, &value, &seq, &error, 15000,
            1500)) {
        *message = ztp_worker_detail::orText(error, ztp::timeoutText(target));
        return Attempt::Failed;
    }
    if (value != 0 || seq != 0) {
        *message = QString::fromUtf8("上传开始应答无效: value=%1 seq=%2").arg(value).arg(seq);
        return Attempt::Failed;
    }
    const qint64 started = m_clock->nowMs();
    qint64 progressAt = started;
    emit progressChanged(job.fileName, index + 1, jobs, 0, size, 0);

    struct Outstanding
    {
        QByteArray datagram;
        bool acked = false;
    };
    QMap<quint32, Outstanding> outstanding;
    quint32 base = 0, nextSeq = 0;
    qint64 offset = 0;
    qint64 bytesAcked = 0;
    int pacing = 0;
    quint32 windowPackets = 0;
    qint64 lastResend = m_clock->nowMs() - 5;
    auto rate = [&]() { return ztp_worker_detail::rateKiBps(bytesAcked, m_clock->nowMs() - started); };
    auto resendUnacked = [&]() {
        for (const Outstanding& o : outstanding)
            if (!o.acked)
                m_socket->writeDatagram(o.datagram, address, m_usedPort);
    };
    auto failed = [&](const QString& text) {
        *message = text;
        *packets = windowPackets;
        *bytes = quint32(bytesAcked);
        return Attempt::Failed;
    };

    for (;;) {
        const bool atEnd = offset >= size;
        if (atEnd && outstanding.isEmpty())
            break;
        if (isStopRequested())
            return endFatal(QString::fromUtf8("上传已由用户停止"), windowPackets, quint32(bytesAcked));
        const int window = base == 0 ? 1 : 16;
        if (pacing > 0 && base > 0 && outstanding.isEmpty() && !atEnd)
            m_clock->sleepMs(pacing);
        while (outstanding.size() < window && offset < size) {
            const QByteArray chunk = file.read(ztp::kChunkSize);
            if (chunk.isEmpty())
                return endFatal(ztp_worker_detail::orText(file.errorString(), QString::fromUtf8("读取源文件失败")),
                    windowPackets, quint32(bytesAcked));
            const QByteArray packet = ztp::buildPacket(ZtpUploadData, slot, nextSeq, quint32(offset), chunk);
            if (m_socket->writeDatagram(packet, address, m_usedPort) < packet.size())
                return failed(ztp_worker_detail::orText(m_socket->errorString(), QString::fromUtf8("发送数据失败")));
            offset += chunk.size();
            outstanding.insert(nextSeq, Outstanding{packet, false});
            ++nextSeq;
        }
        qint64 ackStart = m_clock->nowMs();
        int lastCount = outstanding.size();
        bool busyWindow = false;
        while (!outstanding.isEmpty()) {
            if (m_clock->nowMs() - ackStart >= 5000)
                return failed(ztp::timeoutText(target));
            if (isStopRequested())
                return endFatal(QString::fromUtf8("上传已由用户停止"), windowPackets, quint32(bytesAcked));
            const bool arrived = m_socket->waitForReadyRead(5);
            if (!arrived && m_clock->nowMs() - lastResend > 4) {
                resendUnacked();
                lastResend = m_clock->nowMs();
            }
            bool batchBusy = false;
            while (m_socket->hasPendingDatagrams()) {
                QHostAddress sender;
                quint16 senderPort = 0;
                const QByteArray d = m_socket->readDatagram(&sender, &senderPort);
                quint8 command = 0;
                quint32 rSeq = 0, rValue = 0;
                if (!ztp::sameEndpoint(sender, senderPort, address, m_usedPort)
                    || !ztp::parsePacket(d, &command, nullptr, &rSeq, &rValue, nullptr))
                    continue;
                if (command == ZtpError) {
                    if (rValue == 1) {
                        batchBusy = true;
                        continue;
                    }
                    return failed(ztp_worker_detail::orText(ztp::errorReplyText(rValue, rSeq),
                        QString::fromUtf8("控制器返回错误")));
                }
                if (command != 0x90 || rSeq < base)
                    continue;
                if (rSeq >= nextSeq)
                    return failed(QString::fromUtf8("控制器确认了意外的数据块"));
                auto it = outstanding.find(rSeq);
                if (it != outstanding.end())
                    it->acked = true;
                while (outstanding.contains(base) && outstanding.value(base).acked) {
                    outstanding.remove(base);
                    ++base;
                }
                bytesAcked = qMax(bytesAcked, qint64(rValue));
            }
            if (outstanding.size() < lastCount) {
                ackStart = m_clock->nowMs();
                lastCount = outstanding.size();
            }
            if (batchBusy) {
                m_clock->sleepMs(2);
                resendUnacked();
                ackStart = m_clock->nowMs();
                busyWindow = true;
            }
        }
        pacing = busyWindow ? qMin(pacing + 2, 8) : qMax(pacing - 1, 0);
        windowPackets = nextSeq;
        if (m_clock->nowMs() - progressAt > 99 || bytesAcked >= size) {
            progressAt = m_clock->nowMs();
            emit progressChanged(job.fileName, index + 1, jobs, bytesAcked, size, rate());
        }
    }
    if (bytesAcked != size)
        return failed(QString::fromUtf8("上传字节数不完整: %1 / %2").arg(bytesAcked).arg(size));

    const QByteArray commit = ztp::buildPacket(ZtpUploadCommit, slot, windowPackets, quint32(size));
    QString lastError;
    for (int i = 0; i < 3; ++i) {
        emit progressChanged(job.fileName, index + 1, jobs, qMax<qint64>(size - 1, 0), size, rate());
        quint32 stored = 0;
        lastError.clear();
        if (!ztp::exchange(*m_socket, *m_clock, target, m_usedPort, commit, 0x92, nullptr, &stored, nullptr,
                &lastError, 5000, 400))
            continue;
        if (stored != 0 && stored != quint32(size))
            return failed(ztp::statusText(stored));
        emit progressChanged(job.fileName, index + 1, jobs, size, size, rate());
        if (index + 1 < jobs)
            m_clock->sleepMs(200);
        return Attempt::Stored;
    }
    return failed(ztp_worker_detail::orText(lastError, ztp::timeoutText(target)));
}

// ===========================================================================
// Download

ControllerFileDownloadWorker::ControllerFileDownloadWorker(const Config& config, QObject* parent)
    : QObject(parent)
    , m_controllerIp(config.controllerIp)
    , m_port(config.port)
    , m_jobs(config.jobs)
{
}

void ControllerFileDownloadWorker::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_stop = true;
}

bool ControllerFileDownloadWorker::isStopRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

bool ControllerFileDownloadWorker::probeList()
{
    for (int i = 0; i < 3; ++i) {
        if (ztp::exchange(*m_socket, *m_clock, m_target, m_usedPort, ztp::buildPacket(ZtpList, 0, 0, 0), 0x81, nullptr,
                nullptr, nullptr, nullptr, 2500, 500))
            return true;
        if (i < 2)
            m_clock->sleepMs(200);
    }
    return false;
}

bool ControllerFileDownloadWorker::recoverController()
{
    ztp::drainSocket(m_socket);
    return probeList();
}

void ControllerFileDownloadWorker::run()
{
    if (m_jobs.isEmpty()) {
        emit finished(false, QString::fromUtf8("未选择控制器文件"));
        return;
    }
    QString error;
    std::unique_ptr<ZtpSocket> socket =
        m_transport.openSocket ? m_transport.openSocket(&error) : openBoundZtpSocket(&error);
    if (!socket) {
        emit finished(false, error);
        return;
    }
    m_socket = socket.get();
    m_clock = m_transport.clock ? m_transport.clock : &systemZtpClock();
    m_target = m_controllerIp.trimmed();
    m_usedPort = m_port == 0 ? ztp::kDefaultPort : m_port;

    recoverController();
    for (int i = 0; i < m_jobs.size(); ++i) {
        const DownloadJob& job = m_jobs.at(i);
        const QString name = QFileInfo(job.localPath).fileName();
        if (job.slot < 1 || job.slot > 32) {
            emit finished(false, QString::fromUtf8("无效的目标槽位"));
            return;
        }
        QString message;
        bool done = false;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            const Attempt result = downloadAttempt(i + 1, job, name, attempt, &message);
            if (result == Attempt::Ended)
                return;
            if (result == Attempt::Done) {
                done = true;
                break;
            }
            if (result == Attempt::Final)
                break;
        }
        if (!done) {
            emit finished(false, QString::fromUtf8("文件 %1 导出失败: %2").arg(name, message));
            return;
        }
    }
    recoverController();
    emit finished(true, QString::fromUtf8("导出完成"));
}

ControllerFileDownloadWorker::Attempt ControllerFileDownloadWorker::downloadAttempt(int index, const DownloadJob& job,
    const QString& name, int attempt, QString* message)
{
    const QHostAddress address(m_target);
    const int jobs = m_jobs.size();
    const quint8 slot = quint8(job.slot);
    if (isStopRequested()) {
        recoverController();
        emit finished(false, QString::fromUtf8("导出已由用户停止"));
        return Attempt::Ended;
    }
    if (attempt > 1)
        emit progressChanged(name, index, jobs, 0, 0, 0);

    QString error;
    quint32 size = 0;
    quint32 nextBlock = 0;
    qint64 bytesWritten = 0;
    quint32 lastBlock = 0;
    // The blocks go into a temporary file beside the target, which replaces
    // the target only once every byte is written, flushed and confirmed by
    // the controller: a failed or stopped attempt leaves an existing file as
    // it was.
    std::unique_ptr<lumensdk::AtomicFileWriter> partial;
    const QByteArray begin = ztp::buildPacket(ZtpDownloadBegin, slot, 0, 0);
    ztp::drainSocket(m_socket);
    if (!ztp::exchange(*m_socket, *m_clock, m_target, m_usedPort, begin, 0xA0, nullptr, &size, nullptr, &error, 15000,
            1500))
        error = ztp_worker_detail::orText(error, ztp::timeoutText(m_target));
    if (error.isEmpty()) {
        partial.reset(new lumensdk::AtomicFileWriter(job.localPath));
        if (!partial->open()) {
            error = ztp_worker_detail::orText(partial->errorString(), QString::fromUtf8("写入本地文件失败"));
            partial.reset();
        }
    }
    lumensdk::AtomicFileWriter* const file = partial.get();
    qint64 started = m_clock->nowMs();
    auto rate = [&]() { return ztp_worker_detail::rateKiBps(bytesWritten, m_clock->nowMs() - started); };
    if (error.isEmpty()) {
        started = m_clock->nowMs();
        qint64 progressAt = started;
        qint64 activeAt = started;
        emit progressChanged(name, index, jobs, 0, size, 0);
        QMap<quint32, QByteArray> pending;
        auto sendRequest = [&](quint32 block) {
            const QByteArray request = ztp::buildPacket(ZtpDownloadRead, slot, block, block * ztp::kChunkSize);
            if (m_socket->writeDatagram(request, address, m_usedPort) < request.size()) {
                error = ztp_worker_detail::orText(m_socket->errorString(), QString::fromUtf8("发送数据请求失败"));
                return false;
            }
            pending.insert(block, request);
            return true;
        };
        auto resendPending = [&]() {
            for (const QByteArray& r : pending)
                m_socket->writeDatagram(r, address, m_usedPort);
        };
        if (size != 0 && sendRequest(0))
            nextBlock = 1;
        qint64 lastResend = m_clock->nowMs() - 120;
        while (size != 0 && error.isEmpty()) {
            if (isStopRequested()) {
                error = QString::fromUtf8("导出已由用户停止");
                break;
            }
            const qint64 idle = m_clock->nowMs() - activeAt;
            if (idle >= 15000) {
                error = ztp::timeoutText(m_target);
                break;
            }
            const bool arrived = m_socket->waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(20, 15000 - idle))));
            if (arrived) {
                bool busy = false;
                bool wrote = false;
                while (m_socket->hasPendingDatagrams() && error.isEmpty()) {
                    QHostAddress sender;
                    quint16 senderPort = 0;
                    const QByteArray d = m_socket->readDatagram(&sender, &senderPort);
                    quint8 command = 0;
                    quint32 rSeq = 0, rValue = 0;
                    QByteArray payload;
                    if (!ztp::sameEndpoint(sender, senderPort, address, m_usedPort)
                        || !ztp::parsePacket(d, &command, nullptr, &rSeq, &rValue, &payload))
                        continue;
                    if (command == ZtpError) {
                        if (rValue == 1)
                            busy = true;
                        else
                            error = ztp::errorReplyText(rValue, rSeq);
                        continue;
                    }
                    if (command != 0xA1 || !pending.contains(rSeq))
                        continue;
                    // A block is written only where it belongs and only as
                    // long as the file is: a reply naming another offset or
                    // length would put bytes at any place of the file.
                    const quint64 expectedOffset = quint64(rSeq) * ztp::kChunkSize;
                    const qint64 expectedLength =
                        expectedOffset < size ? qMin<qint64>(ztp::kChunkSize, qint64(size - expectedOffset)) : -1;
                    if (rValue != expectedOffset || payload.size() != expectedLength)
                        continue;
                    pending.remove(rSeq);
                    if (!payload.isEmpty()) {
                        if (!file->writeAt(qint64(rValue), payload)) {
                            error = ztp_worker_detail::orText(file->errorString(),
                                QString::fromUtf8("写入本地文件失败"));
                            break;
                        }
                    }
                    bytesWritten += payload.size();
                    lastBlock = rSeq;
                    wrote = true;
                }
                if (busy) {
                    m_clock->sleepMs(50);
                    resendPending();
                    activeAt = m_clock->nowMs();
                } else if (wrote) {
                    activeAt = m_clock->nowMs();
                }
            } else if (m_clock->nowMs() - lastResend >= 120) {
                resendPending();
                lastResend = m_clock->nowMs();
            }
            if (error.isEmpty()) {
                const int window = bytesWritten == 0 ? 1 : 4;
                while (pending.size() < window && qint64(nextBlock) * ztp::kChunkSize < qint64(size)) {
                    if (!sendRequest(nextBlock))
                        break;
                    ++nextBlock;
                }
            }
            if (m_clock->nowMs() - progressAt > 99 || bytesWritten >= qint64(size)) {
                progressAt = m_clock->nowMs();
                emit progressChanged(name, index, jobs, bytesWritten, size, rate());
            }
            if (bytesWritten >= qint64(size))
                break;
        }
    }
    // A write the disk refused (a full disk) fails the attempt here, before
    // the controller is told that all arrived.
    if (error.isEmpty() && !file->flush())
        error = ztp_worker_detail::orText(file->errorString(), QString::fromUtf8("写入本地文件失败"));
    if (error.isEmpty()) {
        const QByteArray end = ztp::buildPacket(ZtpDownloadEnd, slot, nextBlock, quint32(bytesWritten));
        QString lastError;
        bool ended = false;
        for (int i = 0; i < 3 && !ended && error.isEmpty(); ++i) {
            quint32 value = 0;
            lastError.clear();
            if (!ztp::exchange(*m_socket, *m_clock, m_target, m_usedPort, end, 0xA2, nullptr, &value, nullptr,
                    &lastError, 5000, 400))
                continue;
            if (value != size)
                error = ztp::statusText(value);
            else
                ended = true;
        }
        if (ended) {
            if (file->commit()) {
                emit progressChanged(name, index, jobs, size, size, rate());
                return Attempt::Done;
            }
            error = ztp_worker_detail::orText(file->errorString(), QString::fromUtf8("写入本地文件失败"));
        }
        if (error.isEmpty())
            error = ztp_worker_detail::orText(lastError, ztp::timeoutText(m_target));
    }

    *message = ztp_worker_detail::orText(error, QString::fromUtf8("导出失败"));
    const QByteArray leave = ztp::buildPacket(ZtpDownloadLeave, slot, lastBlock, quint32(bytesWritten));
    for (int i = 0; i < 3; ++i) {
        m_socket->writeDatagram(leave, address, m_usedPort);
        m_clock->sleepMs(100);
    }
    ztp::drainSocket(m_socket);
    const bool recovered = probeList();
    // Dropping the unfinished copy removes its temporary file; the target
    // was never touched.
    partial.reset();
    if (!recovered) {
        *message += QString::fromUtf8("；控制器未从下载状态恢复");
        return Attempt::Final;
    }
    if (!isStopRequested() && attempt < 3) {
        m_clock->sleepMs(300);
        ztp::drainSocket(m_socket);
        return Attempt::Retry;
    }
    return Attempt::Final;
}
