#pragma once

#include "ControllerFileProtocol.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFile;

// How a transfer worker gets its socket and clock. Null members take a bound
// QUdpSocket (ControllerFileProtocol::bindSocket) and the system clock.
struct ZtpTransport
{
    // Returns the bound socket, or null with the bind error in *error.
    std::function<std::unique_ptr<ZtpSocket>(QString* error)> openSocket;
    ZtpClock* clock = nullptr;
};
// The real socket of a worker: a QUdpSocket bound as the protocol says.
std::unique_ptr<ZtpSocket> openBoundZtpSocket(QString* error);

// Uploads local files into SD slots of one or more controllers (ZTP1).
// run() blocks its thread; requestStop() may be called from any thread.
class ControllerFileTransferWorker : public QObject
{
    Q_OBJECT

public:
    struct UploadJob
    {
        QString localPath;
        QString fileName;
        int slot = 0;
        int size = 0;
        QString controllerIp;
    };
    struct Config
    {
        QString controllerIp;
        quint16 port = 0;
        QList<UploadJob> jobs;
    };

    explicit ControllerFileTransferWorker(const Config& config, QObject* parent = nullptr);
    void setTransport(const ZtpTransport& transport) { m_transport = transport; }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, qint64 bytesSent, qint64 totalBytes,
        double kbps);
    void finished(bool ok, QString message);

public slots:
    void run();
    void requestStop();

private:
    enum class Attempt { Stored, Failed, Ended };
    bool isStopRequested() const;
    QString targetIpFor(const UploadJob& job) const;
    Attempt uploadAttempt(int index, const UploadJob& job, QFile& file, const QString& target, int attempt,
        QString* message, quint32* packets, quint32* bytes);
    bool confirmFilePageExit(const QString& target);
    void endRun(bool ok, const QString& message);

    QString m_controllerIp;
    quint16 m_port = 0;
    QList<UploadJob> m_jobs;
    mutable QMutex m_mutex;
    // Guarded by m_mutex; atomic as well, so the sanitizer (Qt is not
    // instrumented) sees the hand-over.
    std::atomic<bool> m_stop{false};
    ZtpTransport m_transport;
    // Valid during run().
    ZtpSocket* m_socket = nullptr;
    ZtpClock* m_clock = nullptr;
    quint16 m_usedPort = ControllerFileProtocol::kDefaultPort;
};

// Exports SD slots of one controller into local files (ZTP1).
class ControllerFileDownloadWorker : public QObject
{
    Q_OBJECT

public:
    struct DownloadJob
    {
        int slot = 0;
        QString localPath;
    };
    struct Config
    {
        QString controllerIp;
        quint16 port = 0;
        QList<DownloadJob> jobs;
    };

    explicit ControllerFileDownloadWorker(const Config& config, QObject* parent = nullptr);
    void setTransport(const ZtpTransport& transport) { m_transport = transport; }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, qint64 bytesReceived,
        qint64 totalBytes, double kbps);
    void finished(bool ok, QString message);

public slots:
    void run();
    void requestStop();

private:
    enum class Attempt { Done, Retry, Final, Ended };
    bool isStopRequested() const;
    bool recoverController();
    bool probeList();
    Attempt downloadAttempt(int index, const DownloadJob& job, const QString& name, int attempt, QString* message);

    QString m_controllerIp;
    quint16 m_port = 0;
    QList<DownloadJob> m_jobs;
    mutable QMutex m_mutex;
    // Guarded by m_mutex; atomic as well, so the sanitizer (Qt is not
    // instrumented) sees the hand-over.
    std::atomic<bool> m_stop{false};
    ZtpTransport m_transport;
    ZtpSocket* m_socket = nullptr;
    ZtpClock* m_clock = nullptr;
    QString m_target;
    quint16 m_usedPort = ControllerFileProtocol::kDefaultPort;
};

// One upload of the transfer worker as the effect recording dialog fills it.
using ControllerFileJob = ControllerFileTransferWorker::UploadJob;
