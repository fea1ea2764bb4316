#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class DatagramSocket;
class DatagramSocketFactory;

// One selected ".rgb" file and the SD slot its name gives ("001.rgb" = 1).
struct RgbSdUploadFile
{
    QString path;
    int slot = 0;
};

enum RgbSdPacingProfile
{
    RgbSdPacingFast = 0,
    RgbSdPacingBalanced = 1,
    RgbSdPacingConservative = 2,
};

// What the RGB upload dialog hands to the worker.
struct RgbSdUploadConfig
{
    QString deviceIp;
    quint16 port = 6454;
    QList<RgbSdUploadFile> files; // in upload order
    int frameSize = 0;            // bytes per frame
    int startUniverse = 1;        // counted from 1
    int universeCount = 1;
    int pixelCount = 0; // 0: no pixel check
    int colorMode = 0;  // 0 RGB, 1 RGBW
    int pacingProfile = RgbSdPacingFast;
};

// The timing of one pacing profile, in milliseconds.
struct RgbSdPacing
{
    bool waitsForAcks = false;
    int settleMs = 0;
    int ackTimeoutMs = 0;
    int blindDelayMs = 0; // after a frame sent blind, and after a missed ack
    int endDelayMs = 0;
    int endCommands = 1;
    int endGapMs = 0;
    int fileGapMs = 80;
    const char* name = "";

    // Any value but fast and balanced is conservative.
    static RgbSdPacing forProfile(int profile);
};

// Streams ".rgb" files to a controller's SD card in Art-Net framing: a begin
// command per file, one data packet per universe of every frame, end
// commands. Profiles other than fast wait for the controller's per-frame
// acknowledgement (read by the reply dispatcher and passed on by the device
// manager) and go blind for the rest of the run after the first that does
// not come. Runs on a thread of its own; run() ends with exactly one
// finished(). Messages are the English keys of the transfer message table.
class RgbSdUploadWorker : public QObject
{
    Q_OBJECT

public:
    // What the worker is made with; empty members take the real ones.
    struct Environment
    {
        // Null: the reply dispatcher's socket when it is bound, else a socket
        // of the worker's own.
        DatagramSocketFactory* sockets = nullptr;
        std::function<qint64()> clockMs;      // monotonic milliseconds
        std::function<void(int)> sleepMs;     // a plain sleep
        // Waits on the reply condition for at most the given time with the
        // lock held on entry and on return.
        std::function<void(std::unique_lock<std::mutex>&, std::condition_variable&, int)> waitMs;
        // The object whose ControllerRecordReply(QString,int,int) signal
        // carries the acknowledgements; null: the device manager, when it
        // exists at construction.
        QObject* replySource = nullptr;
        // Whether the controller communication objects exist when the run
        // starts; empty: the device manager exists (or replySource is set).
        std::function<bool()> communicationReady;
        int simulator = -1;                  // -1: REVUDAZEDE_AUTOMATION_SIMULATOR
        std::function<QString()> bindAddress; // loadUdpBindIpv4()
    };

    static constexpr int kSendBufferBytes = 4 * 1024 * 1024;

    explicit RgbSdUploadWorker(const RgbSdUploadConfig& config, QObject* parent = nullptr);
    RgbSdUploadWorker(const RgbSdUploadConfig& config, const Environment& environment, QObject* parent = nullptr);
    ~RgbSdUploadWorker() override;

    // The 15-byte command packet (0x60 begin with the slot, 0x62 end).
    static QByteArray buildCommand(int command, int argument);
    // One data packet: universe 0-based, payload at most 512 bytes.
    static QByteArray buildDataPacket(int universe, bool last, int percent, const QByteArray& payload);
    // The C slices of a frame, P bytes each at most; empty once the frame is
    // used up.
    static QList<QByteArray> frameSlices(const QByteArray& frame, int universeCount, int bytesPerUniverse);
    static int bytesPerUniverse(int colorMode) { return colorMode == 1 ? 512 : 510; }

    static QString stopMessage() { return QStringLiteral("Upload stopped by user"); }

signals:
    void progressChanged(QString fileName, int currentFileIndex, int totalFiles, int currentFrame, int totalFrames,
        int filePercent);
    void pauseStateChanged(bool paused);
    void finished(bool ok, QString message);

public slots:
    void run();
    void requestPause(bool paused);
    void requestStop();

private slots:
    void onControllerReply(QString senderIp, int subCommand, int errorCode);

public:
    // The reply slot: one acknowledgement, a newer one overwrites it. Shared
    // with the receiver on the GUI thread, so a late signal never reaches a
    // deleted worker.
    struct ReplySlot
    {
        std::mutex lock;
        std::condition_variable changed;
        QString sender;
        int code = -1;
        int status = 0;
        void store(const QString& senderIp, int subCommand, int errorCode);
    };

private:
    bool runUpload(QString* message);
    bool checkConfig(QString* error) const;
    bool openSocket(QString* error);
    bool openWith(DatagramSocketFactory& factory, bool simulator, QString* error, bool* noPath);
    bool sendDatagram(const QByteArray& packet, QString* error);
    bool waitWhilePaused(QString* error);
    bool sleepInterruptible(int milliseconds, QString* error);
    bool waitForReply(int expectedCode, int timeoutMs, QString* error);
    void clearReply();
    bool uploadFile(int index, const RgbSdPacing& pacing, bool* blind, QString* error);

    RgbSdUploadConfig m_config;
    Environment m_env;
    std::unique_ptr<DatagramSocket> m_socket;

    std::mutex m_controlLock;
    std::condition_variable m_pauseChanged;
    bool m_paused = false;
    bool m_stopRequested = false;

    std::shared_ptr<ReplySlot> m_reply;
    // Lives on the creating (GUI) thread and takes the device manager's
    // signal there.
    QPointer<QObject> m_receiver;
};

// Takes ControllerRecordReply(QString,int,int) into a worker's reply slot.
class RgbSdReplyReceiver : public QObject
{
    Q_OBJECT

public:
    explicit RgbSdReplyReceiver(std::shared_ptr<RgbSdUploadWorker::ReplySlot> slot)
        : m_slot(std::move(slot))
    {
    }

public slots:
    void onControllerReply(QString senderIp, int subCommand, int errorCode)
    {
        m_slot->store(senderIp, subCommand, errorCode);
    }

private:
    std::shared_ptr<RgbSdUploadWorker::ReplySlot> m_slot;
};
