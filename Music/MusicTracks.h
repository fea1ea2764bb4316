#pragma once

// The music timeline's process-wide records: the 50 tracks, the record of
// the current audio file and the one music window.

#include "KeptLayerRun.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <mutex>

class MapRender;
class Music;

// One timeline item: a layer stack that plays for playTime milliseconds.
// An item read from a file keeps its layers as data until it plays
// (stack()): building every item's effects and their widgets while a file
// opens took minutes and gigabytes for a timeline of thousands. An item
// that has played goes back to its kept form (release()), so a show played
// through holds the built layers of the few items around the play position
// only (about 4.5 MB an item of ten heavy layers).
struct MusicEffectItem
{
    int playTime = 0;
    // The built layer stack; null while the item holds only kept layers.
    MapRender* render = nullptr;
    // The layers as data: as read, or as the stack was when last released.
    // Kept beside a built stack, so a release of an unchanged stack gives
    // back the very text that was read.
    KeptLayerRun kept{};
    // The stack's written form right after its build (a digest): a release
    // keeps the text above unless the layers changed since.
    QByteArray builtPrint{};

    // The layer stack, built from the kept layers on first use (window
    // thread: building makes each effect's settings widgets). Never null.
    MapRender* stack();
    // Frees the built stack and keeps the layers as data (window thread,
    // the stack stopped). A stack the user changed, or one that was never
    // read from a file, is written to its kept form first.
    void release();
    // The same in short steps, so that none holds the window thread for
    // long: each call writes one layer of the built stack out into *written
    // (empty at first) and returns null; once every layer is written, the
    // item goes back to its kept form (the written layers kept when the
    // stack changed since its build) and the call returns the stack, no
    // longer the item's, whose layers the caller frees (freeLayerStep).
    MapRender* releaseStep(KeptLayerRun* written);
    // Frees the top layer of a stack an item gave up (stopped, as a release
    // frees each), or the stack itself once it has none: true when the
    // stack is gone.
    static bool freeLayerStep(MapRender* stack);
    bool isBuilt() const { return render != nullptr; }
    // Takes a stack built from the kept layers elsewhere (in steps) as the
    // item's built stack. print: its printOf when the build took it (a layer
    // a step), otherwise taken now.
    void adoptBuilt(MapRender* stack, const QByteArray& print = QByteArray());

    // A digest of what the stack writes (its layers, links and settings),
    // as a KeptLayerRun taking it layer by layer has it.
    static QByteArray printOf(MapRender* stack);
};

// One track: its items in play order, its music file and volume. The track
// owns the list, the item records and each item's layer stack.
class EffectDataManager : public QObject
{
    Q_OBJECT
public:
    explicit EffectDataManager(QObject* parent = nullptr);
    ~EffectDataManager() override;

    static constexpr int kDefaultVolume = 100;

    QList<MusicEffectItem*>* items;
    QString musicPath;
    int volume = kDefaultVolume;

signals:
    void MusicValueChange();
};

using MusicTrackMap = QMap<int, EffectDataManager*>;

// The 50 tracks (keys 0 to 49); null until the music window makes them.
MusicTrackMap*& musicTracks();

// Guards the item lists and play times against the timeline thread: the
// GUI thread takes it to change a list or a play time, the thread to read
// them. Nothing else is taken while it is held. A standard mutex, so the
// thread sanitizer sees it (Qt's own is not instrumented).
std::mutex& musicTracksMutex();

constexpr int kMusicTrackCount = 50;

namespace musicfile {
// Whether a music path names something that exists but is no regular file
// of a sane size (a FIFO, a device, a folder): such a path is never handed
// to the media player or the decoder, which would wait on it for good. The
// refusal is logged. A path that does not exist is not refused here.
bool refusedMedia(const QString& path);
} // namespace musicfile

// What a timeline file may bring: the items past these are skipped with a
// notice. Items are kept as data when read and built when first played,
// so these bound the kept text, the bars and a play-through's builds.
constexpr int kMaxMusicItemsPerTrack = 1000;
constexpr int kMaxMusicItemsPerFile = 2000;

// Image of a WAV header at its file offsets (little-endian integers).
struct MusicWaveHeader
{
    unsigned char bytes[64] = {};

    quint32 u32(int offset) const;
    quint16 u16(int offset) const;
    void setU32(int offset, quint32 value);
    void setU16(int offset, quint16 value);

    quint32 riffSize() const { return u32(4); }
    quint16 channels() const { return u16(22); }
    quint32 sampleRate() const { return u32(24); }
    quint32 byteRate() const { return u32(28); }
    quint16 blockAlign() const { return u16(32); }
    quint16 bitsPerSample() const { return u16(34); }
};

// The current audio file of the timeline.
struct MusicAnalysisState
{
    MusicWaveHeader header;
    const uchar* mappedData = nullptr;
    int fileSize = 0;
    int pointsPerSecond = 0;
    // Where the samples begin in the file and how many bytes they take
    // (the data chunk as the header names it, limited to the file).
    qint64 dataOffset = 44;
    qint64 dataBytes = 0;
};

MusicAnalysisState*& musicAnalysisState();

// The music window of the process; null before the main window builds it.
Music*& g_musicWindow();
