#pragma once

#include "ArtNetPackets.h"
#include "DatagramSocket.h"
#include "SenderPool.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MapLayout;
class OutputDeviceRoot;
class OutputRouting;
class SacnOutputConfig;

// The DMX data of one universe from its patch-table row: for each fixture in
// channel order its red, green and blue (and white when its colour type
// equals whiteColorType), from its start channel on (channel 1 is byte 0),
// zeros where no fixture sits, ending with the last fixture's channels.
// Walks min(listLength, the row's count, 170) slots and never yields more
// than 512 bytes. The universe number does not change the result.
QByteArray buildUniversePayload(int universe, int* const* row, int listLength, int fixtureCount, int whiteColorType);
// The same into out (at least 512 bytes); returns the length.
int writeUniversePayload(char* out, int* const* row, int listLength, int fixtureCount, int whiteColorType);

// Monotonic time and the pacing wait of the frame sender; tests put a
// controllable clock in its place.
class SenderClock
{
public:
    virtual ~SenderClock() = default;
    virtual qint64 nowNs() = 0;
    // Waits on the condition (the lock held by the caller) until woken or
    // until ns have passed. The sender re-checks quit and the time
    // afterwards, so an early return is harmless.
    virtual void waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, qint64 ns) = 0;
};
SenderClock& systemSenderClock();

// The frame sender: once per composed frame it builds one ArtDmx per routed
// universe and target controller and one sACN packet per enabled sACN output
// from the patch table, keeps the project's frame interval, and hands the
// Art-Net datagrams to the sender pool. Runs on its own thread at the highest
// priority.
//
// Threads: requestFrame, requestQuit, ensureRunning, setArtSyncEnabled,
// startSendThread, stopSendThread, sendFinalFrame, the playback hold and
// setFrameViewer are called on the GUI thread. Quit, frame pending, ArtSync
// and the playback hold are guarded by the mutex (a leaf). The patch table is read under its read lock for the
// whole building of a frame and never while sending; under it the sender
// takes only the sender pool's locks and, through the local-address lookup,
// the network object's interface-cache mutex. Device lists and the routing
// are read as copies taken once per frame.
//
// A frame: requestFrame (GUI) -> run() wakes, waits out the interval ->
// SendData(): universes built from the patch table, ArtDmx and sACN packets
// written into frame storage -> lock released -> sACN written, ArtDmx handed
// to the sender pool (each controller's packets, then its ArtSync).
class UdpSendThread : public QThread
{
    Q_OBJECT

public:
    // What the sender reads and writes through. Null members take the
    // process-wide objects.
    struct Dependencies
    {
        std::function<MapLayout*()> layout;            // g_mapLayout()
        OutputDeviceRoot* deviceRoot = nullptr;         // outputDeviceRoot()
        OutputRouting* routing = nullptr;               // outputRouting()
        SacnOutputConfig* sacn = nullptr;               // sacnOutputConfig()
        SenderPool* pool = nullptr;                     // senderPool()
        DatagramSocketFactory* sockets = nullptr;       // real sockets (sACN, final frame fallback)
        SenderClock* clock = nullptr;                   // systemSenderClock()
        ArtDmxSequencer* sequencer = nullptr;           // artDmxSequencer()
        // Network object services; empty = outputNetwork()'s.
        std::function<QString(const QString&)> localIpv4ForTarget;
        std::function<QStringList()> udpBindList;
        std::function<void(const QByteArray&, const QString&, quint16)> sendThroughMainSocket;
        // Pool settings for a frame; empty = from the environment.
        std::function<SenderPoolSettings(const QStringList& bindList)> poolSettings;
        quint16 artNetPort = artnet::kPort;
        quint16 sacnPort = 5568;
        // How long stopping waits for the thread to end.
        int stopWaitMs = 3000;
        // Send only to loopback addresses: -1 = the simulator setting
        // (outputLoopbackOnly()), 0 no, 1 yes.
        int loopbackOnly = -1;
    };

    UdpSendThread();
    explicit UdpSendThread(const Dependencies& dependencies);
    ~UdpSendThread() override;

    // --- GUI thread ---
    // Asks for one frame; requests coalesce. Nothing while output is
    // suspended or held for playback; in stop mode only when some output
    // device exists.
    void requestFrame(quint64 patchGeneration = 0);
    // Asks for one frame of zeros on every stream (universe and receiver,
    // still in the device lists) whose last packet carried light: what an
    // output left with nothing to show sends, each time it is left so. The request is kept until the
    // frame has left: a pause, a suspension, a hold, a quit or a restart in
    // between only delays it (the sender sends it as soon as output may
    // leave again), and frames asked for before it do not follow it.
    void requestDarkFrame();
    // A dark frame is asked for and has not left yet.
    bool darkFramePending() const;
    void requestQuit();
    // Clears the quit flag and starts the thread when it is not running;
    // nothing while held for playback.
    void ensureRunning();

    // A recording playing back owns the wire: while a hold is open the
    // composed frames' requests and every restart (ensureRunning,
    // startSendThread) leave the sender as it is, so no live frame goes out
    // between the played ones. The caller stops the thread itself after
    // taking the hold. Holds nest; releasing the last one with restart
    // starts the sender at once, without restart the next request does
    // (or at once when a dark frame is owed).
    void holdForPlayback();
    void releasePlaybackHold(bool restart);
    bool playbackHeld() const;
    void setArtSyncEnabled(bool enabled);
    bool artSyncEnabled() const;
    // Clears stop mode and makes sure the thread runs.
    void startSendThread();
    // Sets stop mode, asks the thread to quit and waits until it has ended.
    // False when the wait expired; the thread's data then stays alive and
    // the caller must not change the output lists.
    bool stopSendThread();
    bool stopMode() const { return m_stopMode; }
    // Sends the given frames (index = universe - 1) once to every Art-Net
    // device through the network object's main socket, after stopping the
    // thread, and zeros to every sACN stream whose last packet carried
    // light. Always true. It is the last word: afterwards nothing but
    // startSendThread starts the sender again (a stack or the timeline
    // stopping behind it would send a second dark frame).
    bool sendFinalFrame(const QList<QByteArray>& frames);
    bool finalFrameSent() const { return m_closed; }

    // A recording playing back sent this universe's data to the Art-Net
    // receiver at targetIp itself (GUI thread, while held). The sender
    // counts the stream as its own: a stream the playback lit gets its
    // zeros when a dark frame goes, or when the next live frame leaves it
    // out, like any stream the sender lit.
    void notePlayedPacket(int universe, const QString& targetIp, const QByteArray& data);

    // The DMX viewer: an object with the slot enqueueFrame(QByteArray, int)
    // that receives the data of every sent packet of the universe it shows.
    // Null detaches. Called again when the viewer shows another universe.
    void setFrameViewer(QObject* viewer, int universe);
    // Queues one frame to the viewer on the GUI thread; the queued call does
    // nothing when the viewer is gone.
    void postFrameToViewer(const QByteArray& data, int universe);

    // One frame, built and sent on the calling thread. The sender thread
    // calls it; benchmarks and tests call it while the thread is stopped.
    // Besides the patch table's universes, every stream that carried light
    // in the last frame sent and has no packet in this one although its
    // receiver still gets the universe (its fixtures are gone) gets one
    // packet of zeros. A receiver taken out of the device lists gets
    // nothing more.
    void SendData();

    // Counters for tests and diagnostics: frames that sent something, and
    // requests the thread has finished with (sent, skipped or dropped; the
    // interval for the next frame already counts from then).
    int framesSent() const { return m_framesSent.load(); }
    int requestsHandled() const { return m_requestsHandled.load(); }

protected:
    void run() override;

private:
    // The GUI-thread end of postFrameToViewer, called by name.
    Q_INVOKABLE void deliverFrameToViewer(const QByteArray& data, int universe);
    bool outputBlocked() const;
    bool quitRequested();
    enum class FrameResult { Sent, NothingToSend, Dropped };
    // darkOnly: no universe of the patch table, only the zeros of the
    // streams that carried light.
    FrameResult sendFrame(bool darkOnly, quint64 patchGeneration = 0);
    void openDefaultSacnSocket();
    DatagramSocket* sacnSocketFor(const QString& localIp);
    bool waitUntilStopped();
    QString localAddressFor(const QString& target) const;
    QStringList bindList() const;

    Dependencies m_deps;

    bool m_stopMode = false; // GUI thread only
    bool m_closed = false;   // GUI thread only: the final frame has left
    // std primitives, so thread checkers see the ordering they give.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_framePending = false;
    // The patch table generation the frame asked for was composed into
    // (0: any); a table rebuilt since holds no colours yet.
    quint64 m_frameGeneration = 0;
    bool m_artSync = false;
    int m_playbackHolds = 0;
    bool m_leaving = false; // run() has left its loop and is cleaning up
    bool m_darkOwed = false; // requestDarkFrame until the frame has left

    // Sender thread only.
    std::unique_ptr<DatagramSocket> m_defaultSacnSocket;
    std::map<QString, std::unique_ptr<DatagramSocket>> m_sacnSockets;
    qint64 m_lastFrameEndNs = 0;
    // Frame storage reused from frame to frame: the datagrams of a frame,
    // and the DMX data of each universe (512 bytes per row) with its length
    // (-1 = not built in this frame).
    std::vector<char> m_frameArena;
    std::vector<char> m_universeBytes;
    std::vector<int> m_universeSize;
    std::vector<int> m_wantedUniverses;
    // A datagram of the frame that the building of its universe writes:
    // an ArtDmx of pending entry `entry` (packet `item`) or an sACN packet
    // of socket list `entry` (datagram `item`).
    struct DatagramJob
    {
        char* at = nullptr;
        bool sacn = false;
        quint8 sequence = 0;
        quint8 physical = 0;
        int priority = 0;
        int entry = 0;
        int item = 0;
        int next = -1; // the universe's next datagram
        PendingPacket* artDmx = nullptr;
        OutgoingDatagram* sacnDatagram = nullptr;
    };
    std::vector<DatagramJob> m_datagramJobs;
    std::vector<int> m_firstDatagram; // by universe, -1 = none
    // Raised once a universe's data and datagrams are written.
    std::unique_ptr<std::atomic<bool>[]> m_universeReady;
    // By universe: the data built in this frame holds a byte that is not 0.
    std::vector<char> m_universeLit;

    // A stream is one universe to one receiver: an ArtDmx destination, or
    // an sACN destination from one local address. The streams of the last
    // frame that left, in their datagram order (sender thread only; kept
    // across restarts of the thread, which the join orders).
    struct Stream
    {
        bool sacn = false;
        int universe = 0;
        sockaddr_in to{};
        QString target;  // Art-Net: the controller's address text
        QString localIp; // the local address it leaves from
        int priority = 0;
        int length = 0;   // DMX bytes of its last packet
        bool lit = false; // its last packet carried a byte that is not 0
        bool played = false; // a recording's playback sent its last packet
        bool sameStream(const Stream& o) const;
    };
    std::vector<Stream> m_streams;
    std::vector<Stream> m_frameStreams; // this frame's, in job order
    // What playback sent since the sender last looked (under the mutex),
    // taken into m_streams by the sender before its next frame.
    std::vector<Stream> m_playedStreams;
    void takePlayedStreams();
    std::vector<char> m_darkArena;

    // Viewer: the pointer is used on the GUI thread only, the universe is
    // read by the sender.
    QPointer<QObject> m_viewer;
    std::atomic<int> m_viewerUniverse{0};

    // Set by run() as its last step; read after the thread was joined, so
    // what run() did is ordered before what the joiner does next.
    std::atomic<bool> m_runEnded{true};
    std::atomic<int> m_framesSent{0};
    std::atomic<int> m_requestsHandled{0};
};

// The process-wide frame sender, created on first use and never freed.
UdpSendThread* udpSendThreadInstance();
