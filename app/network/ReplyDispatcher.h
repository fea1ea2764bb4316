#pragma once

#include "ArtNetDevice.h"
#include "ControllerReply.h"
#include "ReceiveSocket.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class UDP;

// Controller address (trimmed IPv4 text of the reply's sender) -> run mode
// (0 Art-Net, 1 sACN, 2 SD card, 3 DMX512). Written from every settings
// reply, saved with the project; run mode 1 takes commands on the sACN port.
// GUI thread only.
QHash<QString, int>& controllerRunModes();

// The settings replies of the current receive pass; empty between passes.
RDMDC& controllerReplyBatch();

// Drops every later reply that repeats an earlier one of the pass, whoever
// sent it: same identity key, same raw bytes, or same claimed address and
// settings texts. The first reply of a controller in a pass wins; the kept
// record still names its own sender.
void dropDuplicateControllerReplies(QList<RDMDC>& replies);

// What a window that sent a unicast request to one controller accepts as the
// answer: a reply from the address it wrote to (after a settings save that
// changes the address, the old or the new one), or, where the address is not
// known in advance (after a factory reset), a reply whose identity key the
// window recognises. Nothing is accepted while nothing is expected or after
// the wait expired.
class ReplyPeerGuard
{
public:
    // clockMs: monotonic milliseconds; empty = the system clock.
    explicit ReplyPeerGuard(std::function<qint64()> clockMs = {});

    // Starts waiting. timeoutMs < 0 waits until clear().
    void expect(const QStringList& senders, const QString& identityKey = QString(), int timeoutMs = -1);
    void clear();
    bool isWaiting() const;
    bool accepts(const QString& senderIp, const QString& identityKey = QString()) const;

private:
    std::function<qint64()> m_clock;
    QSet<QString> m_senders;
    QString m_identityKey;
    bool m_active = false;
    qint64 m_deadline = -1;
};

// The single reader of every reply controllers send to the network object's
// sockets. It tells each datagram's kind from its first bytes, keeps the
// discovered controllers and the run modes, and hands everything else to the
// waiting windows by signal. The device manager window owns it and forwards
// its signals.
//
// Every signal names the sender first, as replySenderText gives it, so a
// receiver can tell whether the reply comes from the controller it asked
// (see ReplyPeerGuard). The settings batch is emitted once per pass and holds
// the replies of every controller heard in it; each record names its own
// sender (RDMDC::senderIp), and the batch signals' first argument is that
// sender only when all records share it (empty otherwise), so a receiver
// that expects one controller checks the records, not the argument.
//
// GUI thread only.
class ReplyDispatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxDatagramsPerPass = 80;
    // Controllers found by discovery and kept for the next merge: one
    // record per address, at most this many distinct addresses (a repeat
    // replaces its record). Further addresses before the merge are dropped
    // with a log line, so a flood of forged replies cannot grow the list.
    static constexpr int kMaxPendingDevices = 1024;
    // "rdm-packet-trace.txt" rotates at 4 MB, one old file kept: about ten
    // thousand replies, enough to look back at a session's settings traffic.
    static constexpr qint64 kTraceCapBytes = qint64(4) << 20;
    static constexpr int kTraceKeptFiles = 1;
    static constexpr int kMergeDelaySearchMs = 400;
    static constexpr int kMergeDelayMs = 150;

    // Reads the sockets of the given network object (the program passes
    // udpInstance(); null: nothing to read).
    explicit ReplyDispatcher(UDP* udp, QObject* parent = nullptr);

    // Refreshes the network object's sockets and connects each one's
    // readyRead to Udpread once.
    void connectReceiveSockets();

    // Controllers found by discovery since the last merge.
    ArtNetDevice& pendingDiscoveredDevices() { return m_pendingDiscoveredDevices; }
    // Single-shot; its timeout is when the device list merges them.
    QTimer& discoveryMergeTimer() { return m_discoveryMergeTimer; }
    void setSearchActive(bool active) { m_searchActive = active; }
    bool searchActive() const { return m_searchActive; }
    // Whether the controller settings window takes refreshes now; without
    // one SingalRefreshData is not emitted.
    void setRefreshAccepted(std::function<bool()> accepted) { m_refreshAccepted = std::move(accepted); }
    // The trace of settings replies; default logFolder() + "/rdm-packet-trace.txt".
    void setTraceFilePath(const QString& path) { m_tracePath = path; }
    QString traceFilePath() const { return m_tracePath; }

    // Datagrams dropped because of the interface filter or simulator mode.
    int droppedDatagrams() const { return m_dropped; }
    int passCount() const { return m_passes; }
    // Whether a socket holds datagrams not read yet.
    bool hasPendingDatagrams() const;

public slots:
    // One pass over every socket, at most kMaxDatagramsPerPass datagrams;
    // the rest is left for a queued pass.
    void Udpread();

signals:
    void SingalRefreshData(const QString& senderIp, RDMDC Rdm);
    void RdmDiscoveryDataReceived(const QString& senderIp, RDMDC Rdm);
    void RdmStateChanged(const QString& senderIp, int code);
    // ip is the controller's address: the sender's, or the reply's own
    // address field when the sender reads 0.0.0.0.
    void ControllerUpgradeDeviceFound(const QString& senderIp, const QString& ip, const QString& model, const QString& mac);
    // The firmware replies end with the reply's family (byte 8: 0xBA
    // application, 0xBB boot loader), so a session counts only the family it
    // writes.
    void ControllerUpgradeStartTransfer(const QString& senderIp, int family);
    void ControllerUpgradeContinueTransfer(const QString& senderIp, int family);
    void ControllerUpgradeJumpResult(const QString& senderIp, int code, int family);
    void ControllerUpgradeFinished(const QString& senderIp, int family);
    void ControllerUpgradeError(const QString& senderIp, int code, int family);
    void ControllerRecordReply(const QString& senderIp, int subCommand, int errorCode);
    void ControllerAsciiRecordReply(const QString& senderIp, bool ok);
    void ControllerAsciiSdPlayReply(const QString& senderIp, bool fileOk, bool fpsOk, bool lumOk);
    void SendFirstFrame(const QString& senderIp);
    void ContinueSend(const QString& senderIp);

private:
    struct Pass
    {
        bool deviceAdded = false;
        bool settingsReplies = false;
    };

    void handle(const ReceivedDatagram& d, Pass& pass);
    void handleAscii(const QByteArray& d, const QString& sender);
    void handleFirmware(const ReceivedDatagram& d, const QString& sender);
    void handleSettings(const ReceivedDatagram& d, const QString& sender, Pass& pass);
    void handleArtPollReply(const ReceivedDatagram& d, const QString& sender, Pass& pass);
    bool handleLegacy(const QByteArray& d, const QString& sender, Pass& pass);
    void endPass(const Pass& pass);
    void appendTrace(const QByteArray& d, const RDMDC& r) const;
    void queuePass();

    QPointer<UDP> m_udp;
    ArtNetDevice m_pendingDiscoveredDevices;
    QTimer m_discoveryMergeTimer;
    bool m_searchActive = false;
    bool m_pendingCapLogged = false;
    std::function<bool()> m_refreshAccepted;
    QString m_tracePath;

    bool m_inPass = false;
    bool m_rerun = false;
    bool m_passQueued = false;
    int m_dropped = 0;
    int m_passes = 0;
};
