#include "RecordingManager.h"

#include "ArtNetPackets.h"
#include "ArtNetUdpSniffer.h"
#include "LampRecord.h"
#include "MapLayout.h"
#include "OutputRouting.h"
#include "PatchLock.h"
#include "RenderOutput.h"
#include "Udp.h"
#include "UdpSendThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QPainter>
#include <QVarLengthArray>
#include <QVector3D>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

qint64 recordingDurationMs(const QVector<RecordedFrame>& frames)
{
    return frames.isEmpty() ? 0 : frames.constLast().timeMs;
}

namespace {

std::atomic<qint64>& documentLimit()
{
    static std::atomic<qint64> limit{RecordingManager::kMaxDocumentBytes};
    return limit;
}

} // namespace

qint64 RecordingManager::documentByteLimit()
{
    return documentLimit().load();
}

void RecordingManager::setDocumentByteLimit(qint64 bytes)
{
    documentLimit() = bytes > 0 ? qMin(bytes, kMaxDocumentBytes) : kMaxDocumentBytes;
}

qint64 RecordingManager::memoryBytes(const QVector<RecordedFrame>& frames)
{
    qint64 total = 0;
    for (const RecordedFrame& frame : frames)
        total += frameMemoryBytes(frame);
    return total;
}

namespace {

// A heap block as the allocator hands it out: a header word, 16-byte steps,
// 32 bytes at least.
inline qint64 heapBlock(qint64 bytes)
{
    return qMax<qint64>(32, (bytes + 8 + 15) & ~qint64(15));
}

} // namespace

qint64 RecordingManager::frameMemoryBytes(const RecordedFrame& frame)
{
    // Shared payloads and addresses are counted once per use: the cap errs
    // on the side of stopping early.
    qint64 total = qint64(sizeof(RecordedFrame))
        + heapBlock(qint64(sizeof(QArrayData)) + qint64(frame.universes.capacity()) * qint64(sizeof(UniversePayload)));
    for (const UniversePayload& u : frame.universes) {
        if (!u.payload.isEmpty())
            total += heapBlock(qint64(sizeof(QArrayData)) + u.payload.size() + 1);
        if (!u.targetIp.isEmpty())
            total += heapBlock(qint64(sizeof(QArrayData)) + 2 * (qint64(u.targetIp.size()) + 1));
    }
    return total;
}

RecordingManager& RecordingManager::instance()
{
    static RecordingManager manager;
    return manager;
}

RecordingManager::RecordingManager()
{
    // Queued statistics are delivered on the GUI thread, whoever made the
    // document first.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void RecordingManager::installProducers()
{
    setOutputFrameCapture(&RecordingManager::captureOutputFrameHook, &RecordingManager::prepareCaptureStorageHook);
}

void RecordingManager::captureOutputFrameHook()
{
    instance().captureOutputFrame();
}

void RecordingManager::prepareCaptureStorageHook()
{
    instance().prepareCaptureStorage();
}

// ---------------------------------------------------------------------------
// State

bool RecordingManager::isRecording() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_recording;
}

bool RecordingManager::isPaused() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_paused;
}

int RecordingManager::frameCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_frames.size();
}

qint64 RecordingManager::durationMs() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return recordingDurationMs(m_frames);
}

int RecordingManager::frameBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return qMax(1, m_largestFrameBytes);
}

QVector<RecordedFrame> RecordingManager::frames() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_frames;
}

quint64 RecordingManager::documentRevision() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_revision;
}

quint64 RecordingManager::takeNumber() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_take;
}

bool RecordingManager::stoppedAtLimit() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_stoppedAtLimit;
}

qint64 RecordingManager::documentMemoryBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_documentBytes;
}

bool RecordingManager::editsAllowed() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_recording && !m_paused;
}

RecordedFrame RecordingManager::frameAt(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (index < 0 || index >= m_frames.size())
        return RecordedFrame();
    return m_frames.at(index);
}

void RecordingManager::setFrames(const QVector<RecordedFrame>& frames)
{
    int count = 0;
    qint64 duration = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_frames = frames;
        m_frameOpen = false;
        m_recording = false;
        m_paused = false;
        m_current = RecordedFrame();
        m_currentKeys.clear();
        m_largestFrameBytes = m_frames.isEmpty() ? 0 : frameByteCount(m_frames.constFirst());
        m_documentBytes = memoryBytes(m_frames);
        ++m_revision;
        ++m_take;
        m_stoppedAtLimit = false;
        m_savedFrames = m_frames; // a document from a file, or none
        m_takeUnsaved = false;
        m_owner = TakeOwner::Other;
        count = m_frames.size();
        duration = recordingDurationMs(m_frames);
    }
    emit documentChanged();
    emit statsChanged(count, duration, false, false);
}

RecordingManager::Stats RecordingManager::readStats() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return Stats{m_frames.size(), recordingDurationMs(m_frames), m_recording, m_paused};
}

void RecordingManager::emitStats()
{
    const Stats s = readStats();
    emit statsChanged(s.count, s.durationMs, s.recording, s.paused);
}

// ---------------------------------------------------------------------------
// Recording

void RecordingManager::startRecording()
{
    startTake(TakeOwner::Other);
}

void RecordingManager::startTake(TakeOwner owner)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_frames.clear();
        m_current = RecordedFrame();
        m_currentKeys.clear();
        m_frameOpen = false;
        m_recording = true;
        m_paused = false;
        m_clock.restart();
        m_largestFrameBytes = 0;
        m_documentBytes = 0;
        ++m_revision;
        ++m_take;
        m_stoppedAtLimit = false;
        m_savedFrames = QVector<RecordedFrame>(); // no file holds any of it yet
        m_takeUnsaved = true;
        m_owner = owner; // known before the first statistics leave
        m_statsThrottle.invalidate();
    }
    // The first frame finds its storage ready too.
    prepareCaptureStorage();
    emitStats();
}

RecordingManager::TakeOwner RecordingManager::takeOwner() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_owner;
}

QString RecordingManager::takeOwnerName(TakeOwner owner)
{
    switch (owner) {
    case TakeOwner::Panel:
        return QCoreApplication::translate("Revudazede", "The Recording panel");
    case TakeOwner::Schedule:
        return QCoreApplication::translate("Revudazede", "The schedule");
    case TakeOwner::EffectRecording:
        return QCoreApplication::translate("Revudazede", "Effect Recording");
    case TakeOwner::Other:
        break;
    }
    return QCoreApplication::translate("Revudazede", "Another window");
}

bool RecordingManager::hasUnsavedTake() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_recording || m_paused || (m_takeUnsaved && !m_frames.isEmpty());
}

void RecordingManager::markTakeSaved(quint64 take, const QVector<RecordedFrame>& saved)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (take != m_take || m_recording || m_paused)
        return;
    m_savedFrames = saved;
    refreshUnsavedLocked();
}

void RecordingManager::refreshUnsavedLocked()
{
    // QVector compares its shared data first: an undo back to the saved
    // frames, which shares them, costs nothing to compare.
    m_takeUnsaved = !(m_frames == m_savedFrames);
}

bool RecordingManager::restoreFrames(const QVector<RecordedFrame>& frames)
{
    int count = 0;
    qint64 duration = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_recording || m_paused)
            return false;
        m_frames = frames;
        m_largestFrameBytes = m_frames.isEmpty() ? 0 : frameByteCount(m_frames.constFirst());
        m_documentBytes = memoryBytes(m_frames);
        ++m_revision;
        refreshUnsavedLocked();
        count = m_frames.size();
        duration = recordingDurationMs(m_frames);
    }
    emit documentChanged();
    emit statsChanged(count, duration, false, false);
    return true;
}

QString RecordingManager::dropTakeQuestion() const
{
    TakeOwner owner;
    int frames = 0;
    bool active = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        active = m_recording || m_paused;
        if (!active && !(m_takeUnsaved && !m_frames.isEmpty()))
            return QString();
        owner = m_owner;
        frames = m_frames.size();
    }
    if (active)
        return QCoreApplication::translate("Revudazede",
            "%1 is recording a take (%2 frames so far). It ends here and is not saved. Continue?")
            .arg(takeOwnerName(owner))
            .arg(frames);
    return QCoreApplication::translate("Revudazede",
        "The recording holds a take that has not been saved (%1 frames). It is discarded. Continue?")
        .arg(frames);
}

void RecordingManager::pauseRecording()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_recording)
            m_paused = true;
    }
    emitStats();
}

void RecordingManager::resumeRecording()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_recording)
            m_paused = false;
    }
    emitStats();
}

void RecordingManager::stopRecording()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A frame the capture has open is the take's last one: it is kept,
        // as the capture's own stop keeps it, whichever window ends the take.
        if (m_recording && !m_paused && m_frameOpen && !m_current.universes.isEmpty()) {
            const qint64 cost = frameMemoryBytes(m_current);
            if (m_documentBytes + cost <= documentByteLimit()) {
                m_largestFrameBytes = qMax(m_largestFrameBytes, frameByteCount(m_current));
                m_documentBytes += cost;
                m_frames.append(m_current);
                ++m_revision;
            }
        }
        m_frameOpen = false;
        m_recording = false;
        m_paused = false;
        m_current = RecordedFrame();
        m_currentKeys.clear();
        refreshUnsavedLocked();
    }
    releaseCaptureStorage();
    emitStats();
    emit documentChanged();
}

void RecordingManager::releaseCaptureStorage()
{
    QVector<UniversePayload> unused;
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        unused.swap(m_readyUniverses);
        m_storageReady = false;
    }
    unused.clear();
}

void RecordingManager::clear()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_frames.clear();
        m_current = RecordedFrame();
        m_currentKeys.clear();
        m_frameOpen = false;
        m_largestFrameBytes = 0;
        m_documentBytes = 0;
        ++m_revision;
        refreshUnsavedLocked();
    }
    emitStats();
    emit documentChanged();
}

void RecordingManager::beginFrame()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_recording || m_paused)
        return;
    m_current = RecordedFrame();
    m_currentKeys.clear();
    m_current.timeMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    m_frameOpen = true;
}

void RecordingManager::addUniversePayload(int spaceId, QByteArray payload, QString targetIp)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_recording || m_paused || !m_frameOpen || payload.isEmpty())
        return;
    const QString key = targetIp.trimmed() + QLatin1Char('\n') + QString::number(spaceId);
    if (m_currentKeys.contains(key))
        return;
    m_currentKeys.insert(key);
    UniversePayload entry;
    entry.spaceId = spaceId;
    entry.payload = payload;
    entry.targetIp = targetIp;
    m_current.universes.append(entry);
}

void RecordingManager::endFrame()
{
    bool stillRecording = false;
    bool atLimit = false;
    const qint64 limit = documentByteLimit();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_recording || m_paused || !m_frameOpen)
            return;
        m_frameOpen = false;
        if (m_current.universes.isEmpty())
            return;
        // The cap counts memory, which is never less than the payload the
        // reader and the writer count: a take that fits here saves and loads.
        const qint64 cost = frameMemoryBytes(m_current);
        if (m_documentBytes + cost > limit) {
            // The recording ends here, with every frame before this one.
            m_recording = false;
            m_paused = false;
            m_stoppedAtLimit = true;
            atLimit = true;
            refreshUnsavedLocked();
        } else {
            m_largestFrameBytes = qMax(m_largestFrameBytes, frameByteCount(m_current));
            m_documentBytes += cost;
            m_frames.append(m_current);
            ++m_revision;
            stillRecording = m_recording;
        }
        m_current = RecordedFrame();
        m_currentKeys.clear();
    }
    if (atLimit) {
        qWarning().noquote() << QStringLiteral("[recording] stopped at %1 frames: the next frame would pass the %2 bytes a recording may hold")
                                    .arg(frameCount())
                                    .arg(limit);
        releaseCaptureStorage();
        // Queued like the statistics: this may run under the patch lock.
        postStats(true);
        QMetaObject::invokeMethod(
            this, [this, limit] { emit recordingLimitReached(limit); }, Qt::QueuedConnection);
        return;
    }
    // endFrame runs on producer threads and inside the compose step, which
    // holds the patch table's lock: the statistics leave queued, so no
    // receiver runs under that lock.
    if (stillRecording) {
        bool publish = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (!m_statsThrottle.isValid() || m_statsThrottle.elapsed() > 99) {
                m_statsThrottle.restart();
                publish = true;
            }
        }
        if (publish)
            postStats(false);
    } else {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_statsThrottle.restart();
        }
        postStats(true);
    }
}

void RecordingManager::postStats(bool documentToo)
{
    const Stats s = readStats();
    QMetaObject::invokeMethod(
        this,
        [this, s, documentToo] {
            emit statsChanged(s.count, s.durationMs, s.recording, s.paused);
            if (documentToo)
                emit documentChanged();
        },
        Qt::QueuedConnection);
}

void RecordingManager::captureOutputFrame()
{
    MapLayout* map = g_mapLayout();
    if (!map || map->patchByUniverse.isEmpty() || !map->patchTable)
        return;
    if (ArtNetUdpSniffer::isCaptureActive())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_recording || m_paused)
            return;
    }
    const OutputRoutingTable routing = outputRouting().snapshot();
    // Called with the patch table's write lock held: the payloads go into
    // the storage made ready after the last frame, so no fresh memory is
    // touched here. What the storage lacks (the first frame after a change
    // of routing or layout) is allocated as it comes.
    QVector<UniversePayload> built;
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        if (m_storageReady) {
            built.swap(m_readyUniverses);
            m_storageReady = false;
        }
    }
    const int rows = qMin(map->patchByUniverse.size(), kPatchRows);
    // A universe the routing lists twice is recorded once (the rule of
    // addUniversePayload's keys, where only one target per universe comes).
    QVarLengthArray<bool, kPatchRows> seen(kPatchRows);
    std::fill(seen.begin(), seen.end(), false);
    char data[artnet::kMaxDmxData];
    int n = 0;
    for (int u : routing.universes) {
        if (u < 1 || u >= rows || seen[u])
            continue;
        // The first target in the routing's own order.
        auto it = routing.universeTargets.constFind(u);
        if (it == routing.universeTargets.cend())
            continue;
        int** row = map->patchTable[u];
        const int count = row[kPatchCountSlot][0];
        if (count < 1)
            continue;
        const int listLength = map->patchByUniverse.at(u).patchedFixtures.size();
        const int size = writeUniversePayload(data, row, listLength, count, LampRGBW);
        if (size <= 0)
            continue;
        seen[u] = true;
        if (n == built.size())
            built.append(UniversePayload());
        UniversePayload& entry = built[n++];
        entry.spaceId = u;
        entry.targetIp = it.value();
        if (!entry.payload.isNull() && size <= entry.payload.capacity()) {
            entry.payload.resize(size);
            memcpy(entry.payload.data(), data, size_t(size));
        } else {
            entry.payload = QByteArray(data, size);
        }
    }
    built.resize(n);
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        m_lastSizes.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            m_lastSizes[size_t(i)] = built.at(i).payload.size();
    }
    beginFrame();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // beginFrame() emptied the frame and nothing else adds to it while
        // the network capture is inactive.
        if (m_recording && !m_paused && m_frameOpen && m_current.universes.isEmpty())
            m_current.universes.swap(built);
    }
    endFrame();
}

void RecordingManager::prepareCaptureStorage()
{
    if (ArtNetUdpSniffer::isCaptureActive())
        return;
    {
        // Room for the next frames in the list, so an append under the
        // patch lock does not move the whole list.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_recording)
            return;
        if (m_frames.capacity() - m_frames.size() < 16)
            m_frames.reserve(qMax(256, 2 * m_frames.size()));
    }
    std::vector<int> sizes;
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        if (m_storageReady)
            return;
        sizes = m_lastSizes;
    }
    if (sizes.empty()) {
        // Before the first frame: a whole universe for each routed one.
        sizes.assign(size_t(outputRouting().snapshot().universes.size()), artnet::kMaxDmxData);
    }
    QVector<UniversePayload> ready(int(sizes.size()));
    // Allocated and written now, so the capture finds the memory mapped.
    for (int i = 0; i < ready.size(); ++i)
        ready[i].payload = QByteArray(sizes[size_t(i)], '\0');
    {
        std::lock_guard<std::mutex> lock(m_storageMutex);
        if (!m_storageReady) {
            m_readyUniverses.swap(ready);
            m_storageReady = true;
        }
    }
}

// ---------------------------------------------------------------------------
// Edits

void RecordingManager::retimeLocked()
{
    const int n = m_frames.size();
    if (n == 0)
        return;
    const qint64 step = n > 1 ? qMax<qint64>(1, m_frames.at(1).timeMs - m_frames.at(0).timeMs) : 1;
    for (int i = 0; i < n; ++i)
        m_frames[i].timeMs = i * step;
}

bool RecordingManager::deleteFrame(int index)
{
    return deleteFrameRange(index, index);
}

bool RecordingManager::deleteFrameRange(int first, int last)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_recording || m_paused || first < 0 || first > last || last >= m_frames.size())
            return false;
        m_frames.remove(first, last - first + 1);
        m_documentBytes = memoryBytes(m_frames);
        ++m_revision;
        retimeLocked();
        refreshUnsavedLocked();
    }
    emitStats();
    emit documentChanged();
    return true;
}

bool RecordingManager::moveFrame(int from, int to)
{
    return moveFrameRange(from, from, to);
}

bool RecordingManager::moveFrameRange(int first, int last, int to)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const int count = m_frames.size();
        if (m_recording || m_paused || first < 0 || first > last || last >= count)
            return false;
        to = qBound(0, to, count);
        if (to >= first && to <= last + 1)
            return true;
        const int length = last - first + 1;
        const QVector<RecordedFrame> block = m_frames.mid(first, length);
        m_frames.remove(first, length);
        int insertAt = to > first ? to - length : to;
        insertAt = qMin(insertAt, m_frames.size());
        for (int i = 0; i < block.size(); ++i)
            m_frames.insert(insertAt + i, block.at(i));
        ++m_revision;
        retimeLocked();
        refreshUnsavedLocked();
    }
    emitStats();
    emit documentChanged();
    return true;
}

bool RecordingManager::trimToRange(int first, int last)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_recording || m_paused || first < 0 || first > last || last >= m_frames.size())
            return false;
        m_frames = m_frames.mid(first, last - first + 1);
        m_documentBytes = memoryBytes(m_frames);
        ++m_revision;
        retimeLocked();
        refreshUnsavedLocked();
    }
    emitStats();
    emit documentChanged();
    return true;
}

// ---------------------------------------------------------------------------
// Frames as bytes

QByteArray RecordingManager::flattenFrame(const RecordedFrame& frame)
{
    QVector<const UniversePayload*> sorted;
    sorted.reserve(frame.universes.size());
    int total = 0;
    for (const UniversePayload& u : frame.universes) {
        sorted.append(&u);
        total += u.payload.size();
    }
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const UniversePayload* a, const UniversePayload* b) { return a->spaceId < b->spaceId; });
    QByteArray out;
    out.reserve(total);
    for (const UniversePayload* u : sorted)
        out.append(u->payload);
    return out;
}

int RecordingManager::frameByteCount(const RecordedFrame& frame)
{
    int total = 0;
    for (const UniversePayload& u : frame.universes)
        total += u.payload.size();
    return total;
}

QByteArray RecordingManager::frameRgbBytes(const RecordedFrame& frame)
{
    QByteArray bytes = flattenFrame(frame);
    bytes.truncate(bytes.size() - bytes.size() % 3);
    return bytes;
}

// ---------------------------------------------------------------------------
// Playback

void RecordingManager::setDatagramSink(DatagramSink sink)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void RecordingManager::beginPlayback()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_oversizeLogged = false;
}

bool RecordingManager::sendFrameToUdp(int index, UdpSendThread* sender)
{
    const RecordedFrame frame = frameAt(index);
    if (frame.universes.isEmpty())
        return false;
    DatagramSink sink;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        sink = m_sink;
    }
    UDP* udp = sink ? nullptr : udpInstance();
    char packet[artnet::kMaxArtDmxSize];
    int oversized = 0;
    for (const UniversePayload& u : frame.universes) {
        const QString ip = u.targetIp.trimmed();
        if (ip.isEmpty())
            continue;
        // A payload of a file from elsewhere may exceed what one ArtDmx
        // carries; cutting it would send a wrong universe, so it is skipped.
        if (u.payload.size() > artnet::kMaxDmxData) {
            ++oversized;
            continue;
        }
        const int length = writeArtDmx(packet, artDmxSequencer().next(u.spaceId), 0, u.spaceId,
            u.payload.constData(), u.payload.size());
        const QHostAddress target(ip);
        if (sink)
            sink(QByteArray(packet, length), target, artnet::kPort);
        else if (udp)
            udp->EmitUdpData(packet, length, target, artnet::kPort);
        if (sender)
            sender->notePlayedPacket(u.spaceId, ip, u.payload);
    }
    if (oversized > 0) {
        bool log = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            log = !m_oversizeLogged;
            m_oversizeLogged = true;
        }
        if (log)
            qWarning().noquote() << QStringLiteral(
                "[recording] playback skips universes of more than 512 bytes (%1 in frame %2)")
                                        .arg(oversized)
                                        .arg(index);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Preview

namespace recording_preview {

// Byte of the payload at i, or -1 past its end.
inline int byteAt(const QByteArray& payload, int i)
{
    return (i >= 0 && i < payload.size()) ? quint8(payload.at(i)) : -1;
}

struct SlotColour
{
    int r = 0, g = 0, b = 0, w = -1;
};

// The colours of the slot from the payload; false when its bytes are missing.
inline bool slotColour(const int* slot, const QByteArray& payload, SlotColour* out)
{
    const int s = slot[PatchChannel];
    const int base = qMax(s - 1, 0);
    if (!(base + 2 < payload.size()))
        return false;
    out->r = byteAt(payload, base);
    out->g = byteAt(payload, s < 1 ? 1 : s);
    out->b = byteAt(payload, base + 2);
    out->w = slot[PatchColorType] == LampRGBW ? byteAt(payload, base + 3) : -1;
    return true;
}

} // namespace recording_preview

bool RecordingManager::previewFrame(int index)
{
    QVector<UniversePayload> universes;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (index < 0 || index >= m_frames.size())
            return false;
        universes = m_frames.at(index).universes;
    }
    MapLayout* map = g_mapLayout();
    if (!map || !map->patchTable || map->patchByUniverse.isEmpty())
        return false;

    bool result = false;
    MapRenderPreview* preview = nullptr;
    {
        QMutexLocker outputLock(&renderOutputMutex());
        PatchWriteLocker lock(&map->patchLock);
        preview = g_renderPreview();
        float*** colours = preview ? preview->backColorBuffer() : nullptr;
        const QVector3D grid = preview ? preview->colorBufferSize() : QVector3D();
        const int gx = int(grid.x()), gy = int(grid.y()), gz = int(grid.z());
        auto setCell = [&](const int* slot, float r, float g, float b) {
            if (!colours)
                return;
            const int x = slot[PatchX], y = slot[PatchY], z = slot[PatchZ];
            if (x < 1 || y < 1 || z < 1 || x > gx || y > gy || z > gz)
                return;
            float* cell = &colours[z - 1][y - 1][3 * (x - 1)];
            cell[0] = r;
            cell[1] = g;
            cell[2] = b;
        };
        const int rows = qMin(map->patchByUniverse.size(), kPatchRows);
        for (int u = 0; u < rows; ++u) {
            int** row = map->patchTable[u];
            const int n = patchRowCount(row, map->patchByUniverse.at(u).patchedFixtures.size());
            for (int i = 0; i < n; ++i) {
                int* slot = row[i];
                slot[PatchRed] = slot[PatchGreen] = slot[PatchBlue] = slot[PatchWhite] = 0;
                setCell(slot, 0.f, 0.f, 0.f);
            }
        }
        for (const UniversePayload& entry : universes) {
            const int u = entry.spaceId;
            if (u < 0 || u >= rows)
                continue;
            result = true;
            int** row = map->patchTable[u];
            const int n = patchRowCount(row, map->patchByUniverse.at(u).patchedFixtures.size());
            for (int i = 0; i < n; ++i) {
                int* slot = row[i];
                recording_preview::SlotColour c;
                if (!recording_preview::slotColour(slot, entry.payload, &c))
                    continue;
                slot[PatchRed] = c.r;
                slot[PatchGreen] = c.g;
                slot[PatchBlue] = c.b;
                if (c.w >= 0)
                    slot[PatchWhite] = c.w;
                setCell(slot, c.r / 255.f, c.g / 255.f, c.b / 255.f);
            }
        }
        if (result && colours)
            preview->swapColorBuffers();
    }
    if (result && preview) {
        preview->setPreviewActive(true);
        preview->requestRepaint();
    }
    return result;
}

QImage RecordingManager::framePreviewImage(int index, const QSize& size)
{
    RecordedFrame frame;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (index < 0 || index >= m_frames.size())
            return QImage();
        frame = m_frames.at(index);
    }
    auto scaled = [&size](const QImage& image) {
        if (size.width() > 0 && size.height() > 0)
            return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    };

    struct Point
    {
        int x, y, r, g, b;
    };
    QVector<Point> points;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    MapLayout* map = g_mapLayout();
    if (map && map->patchTable && !map->patchByUniverse.isEmpty()) {
        // The document mutex is already released: the patch lock is taken
        // outside it, as everywhere.
        PatchReadLocker lock(&map->patchLock);
        const int rows = qMin(map->patchByUniverse.size(), kPatchRows);
        for (const UniversePayload& entry : frame.universes) {
            const int u = entry.spaceId;
            if (u < 0 || u >= rows)
                continue;
            int** row = map->patchTable[u];
            const int n = patchRowCount(row, map->patchByUniverse.at(u).patchedFixtures.size());
            for (int i = 0; i < n; ++i) {
                const int* slot = row[i];
                recording_preview::SlotColour c;
                if (!recording_preview::slotColour(slot, entry.payload, &c))
                    continue;
                const int x = slot[PatchX], y = slot[PatchY];
                if (x <= 0 || y <= 0)
                    continue;
                if (points.isEmpty()) {
                    minX = maxX = x;
                    minY = maxY = y;
                } else {
                    minX = qMin(minX, x);
                    maxX = qMax(maxX, x);
                    minY = qMin(minY, y);
                    maxY = qMax(maxY, y);
                }
                points.append({x, y, c.r, c.g, c.b});
            }
        }
    }
    if (!points.isEmpty()) {
        QImage image(maxX - minX + 1, maxY - minY + 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        for (const Point& p : points)
            image.setPixel(p.x - minX, p.y - minY, qRgb(p.r, p.g, p.b));
        return scaled(image);
    }
    const QByteArray rgb = frameRgbBytes(frame);
    const int n = rgb.size() / 3;
    if (n < 1)
        return QImage();
    const int width = qMax(1, int(std::ceil(std::sqrt(double(n)))));
    const int height = qMax(1, (n + width - 1) / width);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int i = 0; i < n; ++i)
        image.setPixel(i % width, i / width,
            qRgb(quint8(rgb.at(3 * i)), quint8(rgb.at(3 * i + 1)), quint8(rgb.at(3 * i + 2))));
    return scaled(image);
}
