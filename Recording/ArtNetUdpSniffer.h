#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

// The packet source of the capture: IPv4 datagrams as they pass one local
// interface, both directions, IP header first. The Linux layer is an
// AF_PACKET socket (needs CAP_NET_RAW); tests put a scripted one in its place.
class CaptureSocket
{
public:
    virtual ~CaptureSocket() = default;
    // Opens on the interface that holds the IPv4 address. Returns false with
    // the user's message (start's texts) on failure.
    virtual bool open(const QString& ipv4, QString* error) = 0;
    // Waits for the next datagram; returns its length, 0 for one to ignore
    // (an error, our own copy on loopback), -1 once wake() was called.
    virtual int receive(char* buffer, int size) = 0;
    // Ends a waiting receive and every later one. Any thread.
    virtual void wake() = 0;
    // Datagrams the kernel dropped since the last call (full buffer).
    virtual quint64 takeDropCount() { return 0; }
};
using CaptureSocketFactory = std::function<std::unique_ptr<CaptureSocket>()>;
// The AF_PACKET socket.
std::unique_ptr<CaptureSocket> createPacketCaptureSocket();

// The capture's frame logic: ArtDmx universes become frames of the recording
// document. Lives apart from the sniffer so a capture thread that could not
// be joined keeps what it reads.
struct CaptureFrameState
{
    std::atomic<bool> active{false};
    std::atomic<int> startUniverse{0};
    std::atomic<int> universeCount{0};
    QHash<QString, int> lastUniverse;
    int received = 0;
    bool frameOpen = false;
    // Set last by the capture thread. QThread's join is inside Qt, where
    // ThreadSanitizer cannot see it; reading this after the join orders the
    // thread's frame fields before the stopping thread's own use of them.
    std::atomic<bool> threadEnded{false};

    void onPacket(int artNetUniverse, const QByteArray& payload, const QString& targetIp);
    void closeFrame();
};

// Records the ArtDmx traffic that really passes a local adapter, whoever
// sends it, into the recording document; while it runs the compose step's
// own recording stands aside.
class ArtNetUdpSniffer : public QObject
{
    Q_OBJECT

public:
    explicit ArtNetUdpSniffer(QObject* parent = nullptr);
    ~ArtNetUdpSniffer() override;

    void setUniverseRange(int start, int count);
    // The same window: universes [start, start + count), count 0 = all.
    void setUniverseWindow(int start, int count) { setUniverseRange(start, count); }
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return m_running; }
    // Datagrams the capture socket dropped since the last call.
    quint64 takeDropCount() { return m_socket ? m_socket->takeDropCount() : 0; }

    static bool isCaptureActive();

    // Which local address to capture on: the bind setting, else the first
    // usable adapter (the bind list's when one is set); 127.0.0.1 in
    // simulator mode.
    static QString pickCaptureIpv4();

    // Tests: the socket to open (null: the AF_PACKET one), the address to
    // capture on (empty: pickCaptureIpv4()) and how long stop waits.
    void setSocketFactory(CaptureSocketFactory factory) { m_factory = std::move(factory); }
    void setCaptureAddress(const QString& ipv4) { m_address = ipv4; }
    void setStopWaitMs(int ms) { m_stopWaitMs = ms; }

    // Reads one captured IPv4 datagram; true with the ArtDmx's fields when it
    // is an ArtDmx to or from UDP port 6454.
    static bool parseCapturedDatagram(const char* data, int size, int* artNetUniverse, QByteArray* payload,
        QString* targetIp);

signals:
    void artDmxCaptured(int artNetUniverse, QByteArray dmxPayload, QString targetIp);

private slots:
    void onArtDmxPacket(int artNetUniverse, QByteArray dmxPayload, QString targetIp);

private:
    std::shared_ptr<CaptureFrameState> m_state;
    std::shared_ptr<CaptureSocket> m_socket;
    std::shared_ptr<std::atomic<bool>> m_stopRequested;
    QThread* m_thread = nullptr;
    bool m_running = false;
    CaptureSocketFactory m_factory;
    QString m_address;
    int m_stopWaitMs = 800;
};

// Texts of the capture's failures (the user sees them localised).
namespace capture_text {
QString accessDenied();
QString capabilityNeeded();
QString errnoText(int code);
} // namespace capture_text
