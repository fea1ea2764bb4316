#pragma once

// FFmpeg video frames as ARGB images of a requested size at requested play
// times. Decodes on the caller's thread by default, or fills a small ring of
// frames ahead on a thread of its own when asynchronous decoding is on.
// Several layers playing one file share a source through acquireShared.

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

struct AVFormatContext;
struct AVCodecContext;
struct AVBufferRef;
struct AVPacket;
struct AVFrame;
struct AVStream;
struct SwsContext;

class GpuVideoFrameSource
{
public:
    struct ProfileStats
    {
        quint32 frameAtCalls = 0;
        quint32 cacheHits = 0;
        quint32 ringHits = 0;
        quint32 skippedConverts = 0;
        quint32 syncFallbacks = 0;
        quint32 seeks = 0; // decoder seeks (av_seek_frame calls)
        qint64 frameAtP50 = 0;
        qint64 frameAtP99 = 0;
        qint64 frameAtMax = 0;
    };

    GpuVideoFrameSource();
    ~GpuVideoFrameSource();
    GpuVideoFrameSource(const GpuVideoFrameSource&) = delete;
    GpuVideoFrameSource& operator=(const GpuVideoFrameSource&) = delete;

    bool open(const QString& path);
    void close();
    bool isOpen() const;
    qint64 durationMs() const;
    double frameRate() const;
    bool rangeRestarted() const;
    QString decoderName() const;
    // The picture as the file means it to be shown: the display matrix's
    // quarter turn (0/90/180/270, counter-clockwise as FFmpeg states it) and
    // whether it mirrors the picture; frames and covers come out turned. The
    // size is the stored size with the sides swapped for a quarter turn.
    int rotationDegrees() const { return m_rotation.load(); }
    bool mirrored() const { return m_mirrored.load(); }
    int displayWidth() const { return m_displayWidth.load(); }
    int displayHeight() const { return m_displayHeight.load(); }
    // Frames carry no times (a raw elementary stream): their times come
    // from the stream's rate, counted from the first frame.
    bool timesFromRate() const { return m_timesFromRate.load(); }

    void setPrefetchTarget(qint64 timeMs, int width, int height, bool loop, qint64 rangeStartMs, qint64 rangeEndMs);
    bool frameAt(qint64 timeMs, int width, int height, bool loop, QImage* out);
    void seek(qint64 ms);

    void startDecodeWorker();
    void stopDecodeWorker();
    bool workerRunning() const { return m_workerRunning.load(); }
    // Whether the decode thread has the frame due at timeMs ready at that
    // size (for tests and diagnostics; the player just asks frameAt).
    bool ringHolds(qint64 timeMs, int width, int height) const;

    static bool asyncDecodeEnabled();
    static GpuVideoFrameSource* acquireShared(const QString& path);
    static void releaseShared(const QString& path, GpuVideoFrameSource* source);
    static int sharedUseCount(const QString& path);
    static void resetProfileStats();
    static ProfileStats profileStats();
    // Test hook: record one frameAt timing as if a call had taken it.
    static void recordFrameAtTiming(qint64 micros);

    // A path FFmpeg may open: an existing regular local file, named without a
    // URL scheme. Anything else (URLs, "concat:", "subfile,") is refused.
    static bool isAcceptableLocalPath(const QString& path, QString* why = nullptr);
    // Upper bound of the synchronous path's forward decode per call.
    static constexpr int kSyncDecodeBudgetMs = 80;
    static constexpr int kWorkerStaggerCapMs = 200;
    // How far behind the target the worker's newest frame may be served.
    static constexpr int kRingLagMs = 300;
    // The span end of a stream's last frame.
    static constexpr qint64 kUntilEnd = std::numeric_limits<qint64>::max();

    int pixelFormatForHardware() const { return m_hwPixFmt; }

private:
    struct RingEntry
    {
        qint64 time = 0;
        // The entry is the frame due over [from, next): from its own time
        // (the seek target for the first frame after a seek, when earlier) up
        // to the next frame's; next is -1 while that frame is not decoded
        // yet, kUntilEnd for the last frame of the stream.
        qint64 from = 0;
        qint64 next = -1;
        QImage image;
        int width = 0;
        int height = 0;
    };

    void releaseAllLocked();
    bool decodeNextFrame(AVFrame** result, qint64* timeMs);
    // The frame decoded ahead (kept back by decodeSync), else the next one
    // decoded; from as in RingEntry.
    bool takeNextFrame(AVFrame** result, qint64* timeMs, qint64* fromMs);
    void keepAhead(AVFrame* frame, qint64 timeMs, qint64 fromMs);
    // The span of the newest frame (current image, ring tail) ends here.
    void closeTail(qint64 nextMs);
    bool convertFrame(AVFrame* frame, int width, int height, QImage* out);
    void readOrientation(const AVStream* stream);
    void measureUntimedStream();
    qint64 firstFrameTimeMs();
    void keepCurrentFrame(AVFrame* frame, qint64 from, qint64 next);
    void seekTo(qint64 ms);
    bool decodeSync(qint64 t, int width, int height, bool loop, QImage* out, int restartDepth = 0);
    void clearRing();
    void workerLoop(int delayMs);
    bool keyframeAtOrBefore(qint64 ms, qint64* keyMs) const;
    qint64 framePeriodMs() const;
    bool setupHardware(const void* codec);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVBufferRef* m_hwDevice = nullptr;
    int m_hwPixFmt = -1;
    int m_streamIndex = -1;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_transfer = nullptr;
    AVFrame* m_held = nullptr; // newest frame decoded past without converting
    SwsContext* m_scaler = nullptr;
    std::atomic<qint64> m_durationMs{0};
    std::atomic<double> m_frameRate{25.0};
    qint64 m_lastDecodedMs = -1; // clip time, like every time below
    qint64 m_lastFromMs = -1; // where the newest decoded frame's span starts
    bool m_drained = false;   // the decoder gave its last frame since the last seek
    // A frame decoded past the target and not shown yet: the next one.
    AVFrame* m_ahead = nullptr;
    AVFrame* m_aheadOut = nullptr;
    bool m_aheadValid = false;
    qint64 m_aheadMs = -1;
    qint64 m_aheadFromMs = -1;
    // The current image is the frame due over [from, next), like a ring
    // entry; tail: it is the newest decoded frame, its next still unknown.
    qint64 m_currentTimeMs = -1;
    qint64 m_currentFromMs = -1;
    qint64 m_currentNextMs = -1;
    bool m_currentIsTail = false;
    AVFrame* m_currentFrame = nullptr; // the decoded frame of the current image
    // Display matrix as a quarter-turn count and mirror flags on the stored
    // picture: transpose swaps the axes, then flipX/flipY mirror.
    bool m_transpose = false;
    bool m_flipX = false;
    bool m_flipY = false;
    std::atomic<int> m_rotation{0};
    std::atomic<bool> m_mirrored{false};
    std::atomic<int> m_displayWidth{0};
    std::atomic<int> m_displayHeight{0};
    std::atomic<bool> m_timesFromRate{false};
    qint64 m_frameIndex = 0; // frames decoded since the last seek (untimed streams)
    // What the cached scaler was set up for; its colour details follow the
    // frame's matrix and range.
    struct ScalerKey
    {
        int srcW = -1, srcH = -1, srcFormat = -1, dstW = -1, dstH = -1, matrix = -1, fullRange = -1;
        bool operator==(const ScalerKey& o) const
        {
            return srcW == o.srcW && srcH == o.srcH && srcFormat == o.srcFormat && dstW == o.dstW && dstH == o.dstH
                   && matrix == o.matrix && fullRange == o.fullRange;
        }
    } m_scalerKey;
    qint64 m_workerLastTarget = -1;
    // The stream's start time in ms: clip time 0. Frame times have it
    // subtracted, seek targets added.
    qint64 m_originMs = 0;
    QImage m_currentImage;
    int m_currentWidth = -1;
    int m_currentHeight = -1;
    bool m_endOfStream = false;
    std::atomic<bool> m_rangeRestarted{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_isOpen{false};
    QString m_decoderName;
    // Where the last seek landed, so that a target inside the same group of
    // pictures is reached by decoding forward instead of seeking back again.
    qint64 m_seekTargetMs = -1;
    qint64 m_seekLandedMs = -1;
    // std mutexes: the thread sanitizer sees them (Qt's are uninstrumented).
    mutable std::recursive_mutex m_decodeLock;
    std::deque<RingEntry> m_ring;
    bool m_ringTailOpen = false; // the ring's newest entry is the newest decoded frame (ring lock)
    mutable std::mutex m_ringLock;
    std::thread m_worker;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_workerRunning{false};
    std::atomic<qint64> m_targetTime{0};
    std::atomic<int> m_targetWidth{0};
    std::atomic<int> m_targetHeight{0};
    std::atomic<bool> m_targetLoop{false};
    std::atomic<qint64> m_targetRangeStart{0};
    std::atomic<qint64> m_targetRangeEnd{-1};
    std::atomic<qint64> m_pendingSeek{-1};
    // Serialises starting and stopping the worker (shared sources are driven
    // from several threads).
    std::recursive_mutex m_workerControl;
};
