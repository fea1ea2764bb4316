#pragma once

#include "FwxPackage.h"
#include "RdmTimerClock.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>


// Upgrade states of the firmware upgrade window.
namespace UpgradeStates {
enum : int
{
    Idle = 0,
    FetchingCatalogue = 1,
    Downloading = 2,
    CheckingPackage = 3,
    Transferring = 4,
    Verifying = 5,
};
} // namespace UpgradeStates
using UpgradeState = int;

// The key the block cipher of the transfer uses, the same for every
// controller of the family; "firmwarePacketKey" in update.json overrides it.
extern const char* const kFirmwarePacketKey;
// The packet key in force: the override of the update settings, else the
// built-in one.
QByteArray firmwarePacketKey();

// The 19 bytes every firmware packet starts with.
QByteArray buildFirmwarePacket(int family, int subCommand, const QString& ip);
// The text of a controller status code.
QString upgradeErrorText(int code);
// Why a payload cannot be written correctly, or empty: a last block of 1 to
// 15 bytes cannot be enciphered so that a controller can read it, and more
// than 65535 blocks do not fit the block count field.
QString firmwarePayloadProblem(int payloadSize);

// One firmware transfer into one controller: intro, boot wait, 512-byte
// blocks each acknowledged before the next, finalize. Runs on the GUI
// thread, driven by the controller's replies and its timers; timers and
// elapsed times run on the clock it is given, so tests can move them.
class FirmwareTransferSession : public QObject
{
    Q_OBJECT

public:
    // What the session needs of its window.
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual QString selectedControllerIp() const = 0;
        virtual QString confirmedModelOfSelectedController() const = 0;
        virtual QStringList selectedControllerMacs() const = 0;
        virtual int upgradeState() const = 0;
        virtual void setUpgradeState(int state, const QString& status) = 0;
        virtual void showStatus(const QString& text, bool error) = 0;
        virtual void resetProgressBar() = 0;
        virtual void setProgressValue(int value) = 0;
        virtual void markSelectedControllerBootMode(bool bootMode) = 0;
        virtual void refreshModelLabels() = 0;
        virtual bool confirmControllerModel(QString& model) = 0;
        virtual bool matchCatalogueToController(bool reportErrors) = 0;
        // Asked before anything is written; false: nothing is sent.
        virtual bool confirmFlash(const QString& question) = 0;
        virtual void sendDatagram(const QByteArray& datagram, const QString& ip) = 0;
    };

    static constexpr int kBlockBytes = 512;
    static constexpr int kIntroLimitMs = 45000;
    static constexpr int kFinalizeLimitMs = 30000;

    // clock null: the event loop's; a given clock must outlive the session.
    explicit FirmwareTransferSession(Host* host, TimerClock* clock = nullptr, QObject* parent = nullptr);

    // Where the identity store lives; empty: the default file.
    void setIdentityStorePath(const QString& path) { m_identityStore = path; }
    void setPacketKey(const QByteArray& key) { m_packetKey = key; }

    bool beginUpgradeSession(const ParsedFwxPackage& package, const QString& sourceLabel);
    void endUpgradeSession(bool success, const QString& message);
    void storeConfirmedModel(const QString& model, const QString& source);
    QString modelForIp(const QString& ip) const { return sessionModelByIp.value(ip); }

    // Replies; each counts only from the address the session writes to and
    // in the family (0xBA/0xBB) of the image it writes.
    void onUpgradeStartTransfer(const QString& senderIp, int replyFamily);
    void onUpgradeJumpResult(const QString& senderIp, int code, int replyFamily);
    void onUpgradeContinueTransfer(const QString& senderIp, int replyFamily);
    void onUpgradeFinished(const QString& senderIp, int replyFamily);
    void onUpgradeError(const QString& senderIp, int code, int replyFamily);
    // The family byte this session writes and expects.
    int family() const;

    // Timers (public so that tests drive them with the injected clock).
    void onIntroRetryTimeout();
    void onAckTimeout();
    void onFinalizeRetryTimeout();
    void startFirstBlock();

    // Read access.
    int totalBlockCount() const { return totalBlocks; }
    int blocksSentCount() const { return blocksSent; }
    int acknowledgements() const { return ackCount; }
    bool isFinalizing() const { return finalizing; }
    bool isTransferStarted() const { return transferStarted; }
    bool isAwaitingBoot() const { return awaitingBoot; }
    ClockTimer* introTimer() const { return introRetryTimer; }
    ClockTimer* ackTimerObject() const { return ackTimer; }
    ClockTimer* finalizeTimerObject() const { return finalizeRetryTimer; }
    QString targetIp() const { return m_target; }

private:
    void sendIntroPacket();
    void sendDataBlock(int offset, int percent, int blockCount);
    void sendFinalizePacket();
    void sendNextBlock();
    void enterFinalize();
    void blockUnconfirmedBootloader();
    bool fromTarget(const QString& senderIp, int replyFamily, const char* what) const;
    QString packageModel() const;
    qint64 elapsed(qint64 start) const { return start < 0 ? 0 : m_clock->nowMs() - start; }
    void logUpgrade(const QString& text) const;

    Host* m_host;
    TimerClock* m_clock;
    QString m_identityStore;
    QByteArray m_packetKey;
    QString m_target;

    ParsedFwxPackage sessionPackage;
    QByteArray transferData;
    int totalBlocks = 0;
    int blocksSent = 0;
    int nextOffset = 0;
    int inFlightOffset = -1;
    int inFlightLength = 0;
    int blockRetries = 0;
    int ackCount = 0;
    int totalRetries = 0;
    int finalizeAttempts = 0;
    int introAttempts = 0;
    bool finalizing = false;
    bool awaitingBoot = false;
    bool transferStarted = false;
    qint64 sessionStart = -1;
    qint64 bootWaitStart = -1;
    qint64 finalizeStart = -1;
    ClockTimer* introRetryTimer = nullptr;
    ClockTimer* ackTimer = nullptr;
    ClockTimer* finalizeRetryTimer = nullptr;
    ClockTimer* firstBlockTimer = nullptr;
    QHash<QString, QString> sessionModelByIp;
};
