#pragma once

#include "RecordingManager.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

struct LocalInterface;
struct RDMDC;

// How an effect slot's recording maps onto raw RGB frames.
struct EffectSlotLayout
{
    int startUniverse = 0;         // first Art-Net universe (0-based)
    int universeCount = 1;         // universes per raw frame
    int capturedUniverseCount = 0; // universes the capture itself spans
    bool fourChannel = false;      // 512 bytes per universe instead of 510
    bool fromController = false;   // count and width from the controller's reply
    bool valid = false;
};

// Who stands at a path (never followed): a slot file replaced, rewritten or
// removed behind the window's back differs in one of these.
struct SlotFileIdentity
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const SlotFileIdentity& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const SlotFileIdentity& o) const { return !(*this == o); }
};

// What reading a slot document found: every frame when their memory stayed
// within what the reader was allowed to hold, else only the first frames
// (where the slot's addresses and layout are read) with the count, duration
// and memory of the whole.
struct EffectSlotScan
{
    bool ok = false;
    bool held = false;
    int frameCount = 0;
    qint64 durationMs = 0;
    qint64 memoryBytes = 0; // RecordingManager::frameMemoryBytes summed
    QVector<RecordingFrame> frames;
    QString error;
    SlotFileIdentity identity; // the file as it stood before it was read
};

// The rules of the effect slots that need no window: what a recording says
// about its controllers and its frame, the texts of times, and where the
// discovery pair goes.
namespace effect_slots {

constexpr int kSlotCount = 32;
inline bool isSlot(int slot)
{
    return slot >= 1 && slot <= kSlotCount;
}

// Frames a slot's addresses and layout are read from (80 and 90 of them).
constexpr int kHeadFrames = 90;

// Reads a slot document frame by frame (every frame checked), keeping all
// of them while their memory stays within holdBytes, else only the first
// kHeadFrames. stop, when set, ends the read between frames.
EffectSlotScan scanSlotDocument(const QString& path, qint64 holdBytes, const std::atomic<bool>* stop);
SlotFileIdentity slotFileIdentity(const QString& path);

// "slot-%1.lwrec" with the slot in two digits.
QString slotDocumentName(int slot);
// "%1.rgb" / "%1_%2.rgb" (three-digit slot, address with '_' for '.').
QString exportFileName(int slot, const QString& ip);

// The lowest/highest universe and the widest frame of the first 90 frames.
EffectSlotLayout capturedLayout(const QVector<RecordingFrame>& frames);
// Up to 8 distinct addresses that pass usable, from the first 80 frames, in
// order of appearance.
QStringList capturedIps(const QVector<RecordingFrame>& frames, const std::function<bool(const QString&)>& usable);
// The frames with only the payloads sent to ip (frames left empty dropped);
// an empty ip keeps everything.
QVector<RecordingFrame> filterFramesByTarget(const QVector<RecordingFrame>& frames, const QString& ip);
// The raw frame a settings reply describes: ports x universes per port
// (each at least 1, at most 64 in all) and a four-channel colour order.
void frameFromReply(const RDMDC& reply, int* universeCount, bool* fourChannel);

// How a slot's frames are walked, one after the other, without holding
// them all: from the frames in memory or from the slot's document. Each
// frame goes to visit; visit returning false stops the walk (false).
using SlotFrameWalk =
    std::function<bool(const RecordingManager::FrameVisitor& visit, QString* error)>;
SlotFrameWalk walkFrames(const QVector<RecordingFrame>& frames);
SlotFrameWalk walkDocument(const QString& path);

// What an export of a slot to one target needs to know before it writes:
// the frames exported are those with payloads to target (only those
// payloads) when there are any, else all of them; an empty target exports
// all. any: a payload to export exists; lowest/highest: its universes;
// layout: capturedLayout of the first of those frames.
struct SlotExportScan
{
    bool ok = false;
    QString error;
    bool onlyTarget = false; // frames to target exist: only their payloads to it go
    bool any = false;
    int lowest = 0;
    int highest = 0;
    EffectSlotLayout layout;
};
// Walks the frames once. stop, when set, ends the walk between frames;
// progress (optional) hears the frames walked so far.
SlotExportScan scanForExport(const SlotFrameWalk& walk, const QString& target, const std::atomic<bool>* stop,
    const std::function<void(qint64 frames)>& progress);
// Writes the raw RGB frame file of what scanForExport chose, as
// exportRgbFrames writes it from those frames in memory (byte for byte),
// while walking the frames a second time: the frames are never all held.
// first: the first universe of a raw frame (lowest of the scan already
// applied). The file is replaced only when every byte is written; a stop,
// a read or write failure leaves what was at path as it was. written: the
// raw frames written. mayReplace (optional) is asked once every byte is on
// disk, just before the rename: false drops the export there (a Cancel),
// true makes the rename the point of no return.
bool exportSlotFrames(const SlotFrameWalk& walk, const QString& target, bool onlyTarget, int first,
    int universeCount, bool fourChannel, const QString& path, const std::atomic<bool>* stop,
    const std::function<void(qint64 frames)>& progress, qint64* written, QString* error,
    const std::function<bool()>& mayReplace = {});

// "HH:MM:SS.mmm".
QString formatClock(qint64 ms);
// "0:00", "M:SS" or "H:MM:SS".
QString formatSlotDuration(qint64 ms);
// "上传" -> "下载", "Upload" -> "Download", "upload" -> "download".
QString downloadWording(const QString& message);
// At least one raw frame, 510 bytes, and a frame per full second recorded.
bool exportSizePlausible(int frames, qint64 bytes, qint64 durationMs);

// Where the discovery pair goes: each running, non-loopback interface
// address's directed broadcast (only the bind list's addresses when it has
// any), then 255.255.255.255. In simulator mode 127.0.0.1 alone: nothing
// leaves loopback.
QList<QHostAddress> burstPairTargets(
    const QList<LocalInterface>& interfaces, const QStringList& bindList, bool simulator);
// Where the TOD request goes by itself: the selected controller, then every
// captured address of the slots in slot order, without repeats; in
// simulator mode loopback ones only.
QList<QHostAddress> todTargets(const QString& selected, const QMap<int, QStringList>& captured, bool simulator);

} // namespace effect_slots

// Writes slot documents off the GUI thread, one write per slot at a time: a
// save while one runs waits (a newer save replaces a waiting one), a remove
// drops the waiting save and deletes the document once the running write has
// ended, so a deleted slot never comes back. The outcome of the newest save
// of a slot returns on the writer's thread as written(); outcomes that a
// later save or remove made stale are dropped.
class EffectSlotWriter : public QObject
{
    Q_OBJECT

public:
    using WriteFunction =
        std::function<bool(const QString& path, const QVector<RecordingFrame>& frames, QString* error)>;

    explicit EffectSlotWriter(QObject* parent = nullptr);
    ~EffectSlotWriter() override;

    // Default: the folder made, then writeRecordingFile.
    void setWriteFunction(WriteFunction write);
    void save(int slot, const QString& path, const QVector<RecordingFrame>& frames);
    void remove(int slot, const QString& path);
    // No write runs or waits (tests).
    bool isIdle() const;
    // A write of slot runs or waits.
    bool isWriting(int slot) const;

signals:
    void written(int slot, bool ok, QString error);

public:
    struct Shared; // the slots' state, shared with the writing tasks

private slots:
    // Emits written() for the results the writing tasks left in Shared.
    void deliverResults();

private:
    std::shared_ptr<Shared> m_shared;
};
