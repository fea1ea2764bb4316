#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>
#include <mutex>
#include <vector>

// One universe of a recorded frame.
struct UniversePayload
{
    int spaceId = 0;    // Art-Net port address + 1
    QByteArray payload; // DMX data, channel 1 first
    QString targetIp;   // controller the data went to; may be empty
    bool operator==(const UniversePayload& o) const
    {
        return spaceId == o.spaceId && payload == o.payload && targetIp == o.targetIp;
    }
    bool operator!=(const UniversePayload& o) const { return !(*this == o); }
};

// A recorded frame: its time since the recording started and its universes
// in the order they were added.
struct RecordedFrame
{
    qint64 timeMs = 0;
    QVector<UniversePayload> universes;
    bool operator==(const RecordedFrame& o) const { return timeMs == o.timeMs && universes == o.universes; }
    bool operator!=(const RecordedFrame& o) const { return !(*this == o); }
};

// The last frame's time, 0 for an empty list.
qint64 recordingDurationMs(const QVector<RecordedFrame>& frames);

class UdpSendThread;

// The process's one recording. Two producers feed it: the compose step
// (captureOutputFrame, once per composed frame, with the patch table's write
// lock held) and the Art-Net capture (beginFrame / addUniversePayload /
// endFrame on its thread). The GUI thread edits, previews and plays it.
//
// Lock order: renderOutputMutex -> MapLayout::patchLock -> {m_mutex,
// m_storageMutex}. Nothing here takes the first two while holding m_mutex,
// and m_mutex and m_storageMutex are never held together; signals leave only
// after m_mutex is released (queued to the GUI thread when a producer emits).
class RecordingManager : public QObject
{
    Q_OBJECT

public:
    static RecordingManager& instance();

    // --- state (any thread) ---
    bool isRecording() const;
    bool isPaused() const;
    int frameCount() const;
    qint64 durationMs() const;
    int frameBytes() const;
    QVector<RecordedFrame> frames() const;
    // Counts every change of the frame list (recorded frames, edits, a new
    // document): an undo restores only onto the document it was made on.
    quint64 documentRevision() const;
    // Counts the takes: startRecording and setFrames begin a new one. A
    // window that started a capture stores only the take it started.
    quint64 takeNumber() const;
    // The current take ended by itself at the cap (not by a stop).
    bool stoppedAtLimit() const;
    // What the document's frames cost in memory (frameMemoryBytes summed).
    qint64 documentMemoryBytes() const;
    RecordedFrame frameAt(int index) const;
    // A new document from a file (a load, an import) or none: its frames
    // are those kept, so it holds nothing unsaved.
    void setFrames(const QVector<RecordedFrame>& frames);
    // The same take's frames as they were before an edit (an undo, or a
    // redo): the take stays unsaved unless they are the frames last saved
    // or loaded. Refused while a take is recorded or paused.
    bool restoreFrames(const QVector<RecordedFrame>& frames);

    // The compose step's frame (installed as the output frame capture). It
    // runs under the patch table's write lock, so it only copies the
    // universes into storage made ready beforehand.
    void captureOutputFrame();
    static void captureOutputFrameHook();
    // Readies that storage for the next frame: each universe's payload at
    // the size it had in the last frame, allocated and its memory touched,
    // and room in the frame list. The compose step calls it once its locks
    // are released; startRecording calls it for the first frame.
    void prepareCaptureStorage();
    static void prepareCaptureStorageHook();
    // Makes the compose step and the schedule's record switch reach this
    // document. Called once at start-up; harmless to repeat.
    static void installProducers();

    // Shows a frame on the pixel map and the 3-D preview (GUI thread).
    bool previewFrame(int index);
    QImage framePreviewImage(int index, const QSize& size);

    static QByteArray flattenFrame(const RecordedFrame& frame);
    // flattenFrame's size, without building it.
    static int frameByteCount(const RecordedFrame& frame);
    // What the frame costs in memory: its place in the list, its universe
    // list, and each universe's entry, payload block and address block, as
    // the allocator hands them out. A take of short payloads costs many
    // times its payload bytes; the capture's cap counts this.
    static qint64 frameMemoryBytes(const RecordedFrame& frame);
    static QByteArray frameRgbBytes(const RecordedFrame& frame);

    // --- files (any thread; touch only the list given) ---
    // Called now and then while an ".rgb" file is read: bytes read so far
    // and the file's size; false stops the import ("import cancelled").
    using ReadProgress = std::function<bool(qint64 done, qint64 total)>;
    // The whole ".lwrec" image in memory (the download sends it); empty when
    // the list is one the reader would refuse or the image cannot be held.
    static QByteArray serializeRecording(const QVector<RecordedFrame>& frames);
    // Streams the ".lwrec" image to device; false (error says why) when the
    // list is one the reader would refuse or a write fails.
    static bool writeRecording(QIODevice* device, const QVector<RecordedFrame>& frames, QString* error);
    // True when the reader takes a file of these frames; else error says why.
    static bool fitsTheReader(const QVector<RecordedFrame>& frames, QString* error);
    // programsOwnFile: a path the program names itself (a slot's
    // document): a link there is replaced, never written through.
    static bool saveRecordingFile(const QString& path, const QVector<RecordedFrame>& frames, QString* error,
                                  bool programsOwnFile = false);
    static bool loadRecordingFile(const QString& path, QVector<RecordedFrame>* frames, QString* error);
    // The reader over bytes already in memory (the file reader uses it).
    static bool parseRecording(QIODevice* device, QVector<RecordedFrame>* frames, QString* error);
    // The same reader, frame by frame: each frame, checked as a load checks
    // it, goes to visit and is not kept. visit returning false stops the
    // read (false, "read stopped"). A file too large to hold can be walked.
    using FrameVisitor = std::function<bool(const RecordedFrame& frame)>;
    static bool visitRecordingFile(const QString& path, const FrameVisitor& visit, QString* error);
    static bool readRecordingFrames(QIODevice* device, const std::function<void(qint32 frameCount)>& begin,
        const FrameVisitor& visit, QString* error);
    static bool importRgbFile(const QString& path, int frameBytes, int fps, QVector<RecordedFrame>* frames,
        QString* error, const ReadProgress& progress = ReadProgress());
    static bool exportRgbFile(const QVector<RecordedFrame>& frames, int startUniverse, int universeCount, bool rgbw,
        const QString& path, QString* error);
    static bool writeRawRgb(const QString& path, const QVector<RecordedFrame>& frames, QString* error);

    // Largest unpacked size a document may reach in total: the reader's cap
    // and what the writer refuses past. The capture stops where its frames'
    // memory (frameMemoryBytes, never less than their payload) would pass it.
    static constexpr qint64 kMaxDocumentBytes = qint64(1) << 30;
    // The cap in force: kMaxDocumentBytes unless a test set a smaller one
    // (a bytes value <= 0 restores it).
    static qint64 documentByteLimit();
    static void setDocumentByteLimit(qint64 bytes);
    // What one frame can hold: the patch table's 1024 universes of 512
    // bytes. A payload is at most that (an imported ".rgb" frame sits whole
    // in one payload), and a frame's payloads together at most that or 512
    // bytes for each universe record it has, whichever is more.
    static constexpr int kMaxFrameUniverses = 1024;
    static constexpr int kMaxFrameBytes = kMaxFrameUniverses * 512;
    // Frames an .rgb import may build: what the document cap holds in frames
    // of one RGB universe. Every frame costs a record of its own (about a
    // hundred bytes) beside its payload, so a file of tiny frames is bounded
    // by their number, not only by its size.
    static constexpr qint64 kMaxImportFrames = kMaxDocumentBytes / 510;

    // Where played frames go; empty = the network object (udpInstance()).
    // Tests put a socket of their own here.
    using DatagramSink = std::function<void(const QByteArray& datagram, const QHostAddress& target, quint16 port)>;
    void setDatagramSink(DatagramSink sink);
    // A playback run begins: the next oversized payload is logged once more.
    void beginPlayback();

    // Who began the current take: the windows that start takes say so, so
    // the others can name it and leave it alone.
    enum class TakeOwner { Other, Panel, Schedule, EffectRecording };
    // startRecording on behalf of owner.
    void startTake(TakeOwner owner);
    TakeOwner takeOwner() const;
    // The window's name for an owner ("The Recording panel", ...), in the
    // UI's language.
    static QString takeOwnerName(TakeOwner owner);
    // A take is recorded or paused, or the document's frames differ from
    // those last saved or loaded (a file, an effect slot). Edits, undos and
    // redos count by what they leave, never by themselves.
    bool hasUnsavedTake() const;
    // The take (takeNumber) is kept now as saved, the frames that were
    // written; ignored when another take began since, or while it is still
    // recorded.
    void markTakeSaved(quint64 take, const QVector<RecordedFrame>& saved);
    // What a step that replaces or drops the document would lose, as a
    // question for the user (in the UI's language); empty when nothing
    // unsaved would go.
    QString dropTakeQuestion() const;

    // Edits (delete, move, trim) are refused while a take is recorded or
    // paused: the views show an older document, and indexes from it would
    // cut the live take.
    bool editsAllowed() const;

public slots:
    void startRecording();
    void pauseRecording();
    void resumeRecording();
    void stopRecording();
    void clear();
    bool deleteFrame(int index);
    bool deleteFrameRange(int first, int last);
    bool moveFrame(int from, int to);
    bool moveFrameRange(int first, int last, int to);
    bool trimToRange(int first, int last);
    void beginFrame();
    void addUniversePayload(int spaceId, QByteArray payload, QString targetIp = QString());
    void endFrame();
    // With a frame sender given, every packet sent is noted with it: the
    // streams the playback lights are then the sender's to darken.
    bool sendFrameToUdp(int index, UdpSendThread* sender = nullptr);

signals:
    void statsChanged(int frameCount, qlonglong durationMs, bool recording, bool paused);
    void documentChanged();
    // A recording ended by itself: its next frame would have taken the
    // document past limitBytes. The frames before it are kept.
    void recordingLimitReached(qlonglong limitBytes);

private:
    RecordingManager();
    // The figures statsChanged carries, read together under the mutex.
    struct Stats
    {
        int count;
        qint64 durationMs;
        bool recording;
        bool paused;
    };
    Stats readStats() const;
    void retimeLocked();
    // m_takeUnsaved from the frames against m_savedFrames.
    void refreshUnsavedLocked();
    static qint64 memoryBytes(const QVector<RecordedFrame>& frames);
    void releaseCaptureStorage();
    void emitStats();
    void postStats(bool documentToo);

    // A standard mutex, so ThreadSanitizer sees the capture thread and the
    // GUI thread order their accesses through it (QMutex's waits run inside
    // the uninstrumented QtCore).
    mutable std::recursive_mutex m_mutex;
    QVector<RecordedFrame> m_frames;
    RecordedFrame m_current;
    QSet<QString> m_currentKeys;
    QElapsedTimer m_clock;
    QElapsedTimer m_statsThrottle;
    bool m_recording = false;
    bool m_paused = false;
    bool m_frameOpen = false;
    int m_largestFrameBytes = 0;
    qint64 m_documentBytes = 0; // memory of m_frames (frameMemoryBytes)
    quint64 m_revision = 0;
    quint64 m_take = 0;
    bool m_stoppedAtLimit = false;
    bool m_takeUnsaved = false;
    // The frames last saved or loaded (shared with the document while they
    // are the same, so comparing them costs nothing then).
    QVector<RecordedFrame> m_savedFrames;
    TakeOwner m_owner = TakeOwner::Other;
    DatagramSink m_sink;
    bool m_oversizeLogged = false;

    // The capture's storage for its next frame (see prepareCaptureStorage):
    // a universe list whose payloads are allocated at the sizes in
    // m_lastSizes, the sizes of the last captured frame in build order.
    std::mutex m_storageMutex;
    QVector<UniversePayload> m_readyUniverses;
    bool m_storageReady = false;
    std::vector<int> m_lastSizes;
};

// The names the effect recording dialog knows these by.
using RecordingFrame = RecordedFrame;
using RecordingUniverse = UniversePayload;
inline QByteArray serializeRecording(const QVector<RecordingFrame>& frames)
{
    return RecordingManager::serializeRecording(frames);
}
// A slot's document, at a path of the program's own.
inline bool writeRecordingFile(const QString& path, const QVector<RecordingFrame>& frames, QString* error)
{
    return RecordingManager::saveRecordingFile(path, frames, error, true);
}
inline bool readRecordingFile(const QString& path, QVector<RecordingFrame>* frames, QString* error)
{
    return RecordingManager::loadRecordingFile(path, frames, error);
}
inline bool exportRgbFrames(const QVector<RecordingFrame>& frames, int startUniverse, int universeCount,
    bool fourChannel, const QString& path, QString* error)
{
    return RecordingManager::exportRgbFile(frames, startUniverse, universeCount, fourChannel, path, error);
}
