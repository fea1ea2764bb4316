#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

class QUdpSocket;

// One slot of a controller's SD card as its List reply describes it.
struct ControllerSlotEntry
{
    int slot = 0;
    bool occupied = false;
    quint32 size = 0;
    quint16 fatDate = 0;
    quint16 fatTime = 0;
};

enum ControllerFileCommand : quint8 {
    ZtpList = 0x01,
    ZtpDeleteSlot = 0x03,
    ZtpUploadBegin = 0x10,
    ZtpUploadData = 0x11,
    ZtpUploadCommit = 0x12,
    ZtpUploadClose = 0x13,
    ZtpDownloadBegin = 0x20,
    ZtpDownloadRead = 0x21,
    ZtpDownloadEnd = 0x22,
    ZtpDownloadLeave = 0x23,
    ZtpError = 0xE0,
};

// The datagram socket and the clock the protocol runs on. The real ones are
// a QUdpSocket and the monotonic clock; tests put their own in place so they
// see exact bytes and advance time without waiting.
class ZtpSocket
{
public:
    virtual ~ZtpSocket() = default;
    virtual qint64 writeDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port) = 0;
    // Waits up to ms for a datagram; true when one is pending.
    virtual bool waitForReadyRead(int ms) = 0;
    virtual bool hasPendingDatagrams() = 0;
    virtual QByteArray readDatagram(QHostAddress* sender, quint16* senderPort) = 0;
    virtual QString errorString() const = 0;
};

class ZtpClock
{
public:
    virtual ~ZtpClock() = default;
    virtual qint64 nowMs() = 0;
    virtual void sleepMs(int ms) = 0;
    // The local date and time (for the upload's FAT timestamp).
    virtual QDateTime localNow() = 0;
};
ZtpClock& systemZtpClock();

// A QUdpSocket seen through ZtpSocket.
class QtZtpSocket final : public ZtpSocket
{
public:
    explicit QtZtpSocket(QUdpSocket& socket)
        : m_socket(socket)
    {
    }
    qint64 writeDatagram(const QByteArray& datagram, const QHostAddress& target, quint16 port) override;
    bool waitForReadyRead(int ms) override;
    bool hasPendingDatagrams() override;
    QByteArray readDatagram(QHostAddress* sender, quint16* senderPort) override;
    QString errorString() const override;

private:
    QUdpSocket& m_socket;
};

// The ZTP1 file-transfer protocol of the controllers (UDP 6455): datagrams,
// request/reply exchanges, listing and deleting slots. Blocking; no state
// between calls.
namespace ControllerFileProtocol {

constexpr quint16 kDefaultPort = 6455;
constexpr int kHeaderSize = 16;
constexpr int kChunkSize = 1024;

QByteArray buildPacket(quint8 command, quint8 arg, quint32 seq, quint32 value, const QByteArray& payload = QByteArray());
bool parsePacket(const QByteArray& datagram, quint8* command, quint8* arg, quint32* seq, quint32* value,
    QByteArray* payload);
quint32 readLe32(const QByteArray& data, int pos);
void appendLe32(QByteArray& data, quint32 value);

// FAT-packed local time (date high, time low); 0 before 1980 or invalid.
quint32 fatTimestamp(const QDateTime& local);
QList<ControllerSlotEntry> parseSlotEntries(const QByteArray& payload);

bool bindSocket(QUdpSocket& socket, QString* error);
void drainSocket(QUdpSocket* socket);
void drainSocket(ZtpSocket* socket);
void sendBurst(QUdpSocket* socket, const QHostAddress& target, quint16 port, const QByteArray& datagram);
void sendBurst(ZtpSocket* socket, ZtpClock& clock, const QHostAddress& target, quint16 port, const QByteArray& datagram);
bool sameEndpoint(const QHostAddress& sender, quint16 senderPort, const QHostAddress& target, quint16 targetPort);

bool waitReply(QUdpSocket& socket, const QHostAddress& target, quint16 port, quint8 expectedCommand, QByteArray* payload,
    quint32* value, quint32* seq, QString* error, int timeoutMs);
bool waitReply(ZtpSocket& socket, ZtpClock& clock, const QHostAddress& target, quint16 port, quint8 expectedCommand,
    QByteArray* payload, quint32* value, quint32* seq, QString* error, int timeoutMs);
bool exchange(QUdpSocket& socket, const QString& controllerIp, quint16 port, const QByteArray& request,
    quint8 expectedCommand, QByteArray* payload, quint32* value, quint32* seq, QString* error, int totalTimeoutMs,
    int resendIntervalMs);
bool exchange(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port, const QByteArray& request,
    quint8 expectedCommand, QByteArray* payload, quint32* value, quint32* seq, QString* error, int totalTimeoutMs,
    int resendIntervalMs);

QString statusText(quint32 code);
QString errorReplyText(quint32 code, quint32 detail);
QString timeoutText(const QString& controllerIp);

QList<ControllerSlotEntry> listSlots(const QString& controllerIp, quint16 port, QString* error);
bool deleteSlot(const QString& controllerIp, quint16 port, int slot, QString* error);
// The same over a socket and clock of the caller's.
QList<ControllerSlotEntry> listSlots(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port,
    QString* error);
bool deleteSlot(ZtpSocket& socket, ZtpClock& clock, const QString& controllerIp, quint16 port, int slot,
    QString* error);

} // namespace ControllerFileProtocol
