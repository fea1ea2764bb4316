#include "EffectSlotStore.h"

#include "AtomicFileWriter.h"
#include "ControllerReply.h"
#include "RgbFramePacker.h"
#include "Udp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <deque>
#include <utility>

#include <limits>
#include <mutex>

namespace effect_slots {

SlotFileIdentity slotFileIdentity(const QString& path)
{
    SlotFileIdentity id;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return id;
    id.exists = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return id;
}

EffectSlotScan scanSlotDocument(const QString& path, qint64 holdBytes, const std::atomic<bool>* stop)
{
    EffectSlotScan scan;
    scan.identity = slotFileIdentity(path);
    scan.held = true;
    const auto visit = [&](const RecordedFrame& frame) {
        if (stop && stop->load())
            return false;
        ++scan.frameCount;
        scan.durationMs = frame.timeMs;
        scan.memoryBytes += RecordingManager::frameMemoryBytes(frame);
        if (scan.held && scan.memoryBytes > holdBytes) {
            // Past the allowance: what was kept shrinks to the first frames.
            scan.held = false;
            scan.frames.resize(qMin(scan.frames.size(), kHeadFrames));
            scan.frames.squeeze();
        }
        if (scan.held || scan.frames.size() < kHeadFrames)
            scan.frames.append(frame);
        return true;
    };
    scan.ok = RecordingManager::visitRecordingFile(path, visit, &scan.error);
    if (!scan.ok)
        scan.frames.clear();
    return scan;
}

QString slotDocumentName(int slot)
{
    return QStringLiteral("slot-%1.lwrec").arg(slot, 2, 10, QLatin1Char('0'));
}

QString exportFileName(int slot, const QString& ip)
{
    const QString number = QStringLiteral("%1").arg(slot, 3, 10, QLatin1Char('0'));
    const QString t = ip.trimmed();
    if (t.isEmpty())
        return number + QStringLiteral(".rgb");
    return QStringLiteral("%1_%2.rgb").arg(number, QString(t).replace(QLatin1Char('.'), QLatin1Char('_')));
}

namespace {

// capturedLayout, fed one frame at a time (the first kHeadFrames count).
class LayoutReader
{
public:
    void add(const RecordingFrame& frame, const QString& onlyTo = QString())
    {
        if (m_frames >= kHeadFrames)
            return;
        ++m_frames;
        int count = 0;
        for (const RecordingUniverse& u : frame.universes) {
            const int universe = u.spaceId - 1;
            if (u.payload.isEmpty() || universe < 0)
                continue;
            if (!onlyTo.isEmpty() && u.targetIp.trimmed() != onlyTo)
                continue;
            m_lowest = m_any ? qMin(m_lowest, universe) : universe;
            m_highest = m_any ? qMax(m_highest, universe) : universe;
            m_any = true;
            ++count;
            if (u.payload.size() > 512)
                m_fourChannel = true;
        }
        m_widest = qMax(m_widest, count);
    }
    EffectSlotLayout layout() const
    {
        EffectSlotLayout layout;
        if (!m_any)
            return layout;
        layout.startUniverse = m_lowest;
        layout.universeCount = qMax(m_highest - m_lowest + 1, m_widest);
        layout.capturedUniverseCount = layout.universeCount;
        layout.fourChannel = m_fourChannel;
        layout.valid = true;
        return layout;
    }

private:
    int m_frames = 0;
    bool m_any = false;
    bool m_fourChannel = false;
    int m_lowest = 0;
    int m_highest = 0;
    int m_widest = 0;
};

// The universes a set of frames exports to.
struct UniverseSpan
{
    bool any = false;
    int lowest = 0;
    int highest = 0;
    void add(const RecordingUniverse& u)
    {
        const int universe = u.spaceId - 1;
        if (u.payload.isEmpty() || universe < 0)
            return;
        lowest = any ? qMin(lowest, universe) : universe;
        highest = any ? qMax(highest, universe) : universe;
        any = true;
    }
};

} // namespace

EffectSlotLayout capturedLayout(const QVector<RecordingFrame>& frames)
{
    LayoutReader reader;
    const int n = qMin(frames.size(), kHeadFrames);
    for (int i = 0; i < n; ++i)
        reader.add(frames.at(i));
    return reader.layout();
}

SlotFrameWalk walkFrames(const QVector<RecordingFrame>& frames)
{
    return [frames](const RecordingManager::FrameVisitor& visit, QString* error) {
        for (const RecordingFrame& frame : frames) {
            if (!visit(frame)) {
                if (error)
                    *error = QStringLiteral("read stopped");
                return false;
            }
        }
        return true;
    };
}

SlotFrameWalk walkDocument(const QString& path)
{
    return [path](const RecordingManager::FrameVisitor& visit, QString* error) {
        return RecordingManager::visitRecordingFile(path, visit, error);
    };
}

SlotExportScan scanForExport(const SlotFrameWalk& walk, const QString& target, const std::atomic<bool>* stop,
    const std::function<void(qint64 frames)>& progress)
{
    const QString wanted = target.trimmed();
    SlotExportScan scan;
    // Both candidates are followed: which one is exported is known only at
    // the end (the target's frames when there are any).
    UniverseSpan all, toTarget;
    LayoutReader layoutAll, layoutToTarget;
    bool targetSeen = false;
    qint64 walked = 0;
    const auto visit = [&](const RecordingFrame& frame) {
        if (stop && stop->load())
            return false;
        layoutAll.add(frame);
        bool toThis = false;
        for (const RecordingUniverse& u : frame.universes) {
            all.add(u);
            if (!wanted.isEmpty() && u.targetIp.trimmed() == wanted) {
                toThis = true;
                toTarget.add(u);
            }
        }
        // A frame with nothing to the target is not one of its frames.
        if (toThis) {
            targetSeen = true;
            layoutToTarget.add(frame, wanted);
        }
        if (progress)
            progress(++walked);
        return true;
    };
    scan.ok = walk(visit, &scan.error);
    if (!scan.ok)
        return scan;
    scan.onlyTarget = targetSeen;
    const UniverseSpan& chosen = targetSeen ? toTarget : all;
    scan.any = chosen.any;
    scan.lowest = chosen.lowest;
    scan.highest = chosen.highest;
    scan.layout = targetSeen ? layoutToTarget.layout() : layoutAll.layout();
    return scan;
}

bool exportSlotFrames(const SlotFrameWalk& walk, const QString& target, bool onlyTarget, int first,
    int universeCount, bool fourChannel, const QString& path, const std::atomic<bool>* stop,
    const std::function<void(qint64 frames)>& progress, qint64* written, QString* error,
    const std::function<bool()>& mayReplace)
{
    const QString wanted = onlyTarget ? target.trimmed() : QString();
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    RgbFramePacker packer(file.device(), first, universeCount, fourChannel);
    bool writeFailed = false;
    qint64 walked = 0;
    const auto visit = [&](const RecordingFrame& frame) {
        if (stop && stop->load())
            return false;
        for (const RecordingUniverse& u : frame.universes) {
            if (!wanted.isEmpty() && u.targetIp.trimmed() != wanted)
                continue;
            if (!packer.add(u.spaceId - 1, u.payload)) {
                writeFailed = true;
                return false;
            }
        }
        if (progress)
            progress(++walked);
        return true;
    };
    QString readError;
    const bool read = walk(visit, &readError);
    if (!read || !packer.finish()) {
        // Nothing reaches path: the temporary goes, whatever was there stays.
        const QString why = writeFailed || read ? file.errorString() : readError;
        file.cancel();
        if (error)
            *error = why;
        return false;
    }
    if (packer.written() == 0) {
        file.cancel();
        if (error)
            *error = QStringLiteral("frames do not match universe range / frame size");
        return false;
    }
#ifdef Q_OS_LINUX
    // The data goes to disk before the last Cancel check, so a Cancel during
    // that long sync still keeps the user's file; the commit's own sync is
    // then short.
    if (file.flush()) {
        const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::syncfs(folder);
            ::close(folder);
        }
    }
#endif
    // A stop that came after the last frame still keeps the file away; past
    // mayReplace the rename happens whatever comes.
    if ((stop && stop->load()) || (mayReplace && !mayReplace())) {
        file.cancel();
        if (error)
            *error = QStringLiteral("read stopped");
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (written)
        *written = packer.written();
    return true;
}

QStringList capturedIps(const QVector<RecordingFrame>& frames, const std::function<bool(const QString&)>& usable)
{
    QStringList out;
    const int n = qMin(frames.size(), 80);
    for (int i = 0; i < n; ++i) {
        for (const RecordingUniverse& u : frames.at(i).universes) {
            const QString ip = u.targetIp.trimmed();
            if (!out.contains(ip) && usable(ip)) {
                out.append(ip);
                if (out.size() == 8)
                    return out;
            }
        }
    }
    return out;
}

QVector<RecordingFrame> filterFramesByTarget(const QVector<RecordingFrame>& frames, const QString& ip)
{
    const QString wanted = ip.trimmed();
    if (wanted.isEmpty())
        return frames;
    QVector<RecordingFrame> out;
    for (const RecordingFrame& frame : frames) {
        RecordingFrame kept;
        kept.timeMs = frame.timeMs;
        for (const RecordingUniverse& u : frame.universes) {
            if (u.targetIp.trimmed() == wanted)
                kept.universes.append(u);
        }
        if (!kept.universes.isEmpty())
            out.append(kept);
    }
    return out;
}

void frameFromReply(const RDMDC& reply, int* universeCount, bool* fourChannel)
{
    // The port count is byte 47 minus one (RDMDC::portUniverses), the
    // universes per port byte 64 (RDMDC::portCount).
    const int portField = reply.portUniverses;
    const qint64 ports = portField < 0 || portField == std::numeric_limits<int>::max() ? 1 : qint64(portField) + 1;
    const qint64 perPort = reply.portCount <= 0 ? 1 : reply.portCount;
    if (universeCount)
        *universeCount = int(qMin<qint64>(ports * perPort, 64));
    if (fourChannel)
        *fourChannel = reply.colourOrder >= 6 && reply.colourOrder <= 15;
}

QString formatClock(qint64 ms)
{
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3.%4")
        .arg(two(ms / 3600000), two(ms / 60000 % 60), two(ms / 1000 % 60))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString formatSlotDuration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("0:00");
    const QString seconds = QStringLiteral("%1").arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
    const qint64 minutes = ms / 60000 % 60;
    if (ms >= 3600000)
        return QStringLiteral("%1:%2:%3").arg(ms / 3600000).arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds);
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds);
}

QString downloadWording(const QString& message)
{
    QString out = message;
    out.replace(QString::fromUtf8("上传"), QString::fromUtf8("下载"));
    out.replace(QLatin1String("Upload"), QLatin1String("Download"));
    out.replace(QLatin1String("upload"), QLatin1String("download"));
    return out;
}

bool exportSizePlausible(int frames, qint64 bytes, qint64 durationMs)
{
    return frames >= 1 && bytes >= 510 && (durationMs < 1000 || frames >= durationMs / 1000);
}

QList<QHostAddress> burstPairTargets(
    const QList<LocalInterface>& interfaces, const QStringList& bindList, bool simulator)
{
    if (simulator)
        return {QHostAddress(QHostAddress::LocalHost)};
    QList<QHostAddress> out;
    for (const Ipv4InterfaceEntry& e : collectIpv4InterfaceEntries(interfaces, true, bindList, false)) {
        if (!e.broadcast.isNull())
            out.append(e.broadcast);
    }
    out.append(QHostAddress(QHostAddress::Broadcast));
    return out;
}

QList<QHostAddress> todTargets(const QString& selected, const QMap<int, QStringList>& captured, bool simulator)
{
    QStringList texts;
    const auto add = [&texts](const QString& ip) {
        const QString t = ip.trimmed();
        if (!t.isEmpty() && !texts.contains(t))
            texts.append(t);
    };
    add(selected);
    for (const QStringList& ips : captured)
        for (const QString& ip : ips)
            add(ip);
    QList<QHostAddress> out;
    for (const QString& t : qAsConst(texts)) {
        QHostAddress address;
        if (!address.setAddress(t) || (simulator && !address.isLoopback()))
            continue;
        out.append(address);
    }
    return out;
}

} // namespace effect_slots

// --- the writer ---

struct EffectSlotWriter::Shared
{
    struct Slot
    {
        quint64 generation = 0; // raised by every save and remove
        bool running = false;   // a task writes this slot
        bool pending = false;   // a save waits for it
        bool removeAfter = false;
        quint64 pendingGeneration = 0;
        QString path;
        QVector<RecordingFrame> frames;
    };

    std::mutex lock;
    EffectSlotWriter* owner = nullptr; // null once the writer is gone
    // Finished writes, for the writer's thread. They go through this lock,
    // not a queued call's captures, so the hand-over is ordered by a lock
    // of ours.
    struct Result
    {
        int slot;
        quint64 generation;
        bool ok;
        QString error;
    };
    QVector<Result> results;
    WriteFunction write;
    QHash<int, Slot> states;

    // Runs on a pool thread until the slot has nothing more to write.
    static void drain(const std::shared_ptr<Shared>& shared, int slot)
    {
        for (;;) {
            QString path;
            QVector<RecordingFrame> frames;
            quint64 generation = 0;
            WriteFunction write;
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                Slot& s = shared->states[slot];
                if (!s.pending) {
                    s.running = false;
                    if (s.removeAfter) {
                        s.removeAfter = false;
                        QFile::remove(s.path);
                    }
                    return;
                }
                s.pending = false;
                path = s.path;
                frames.swap(s.frames);
                generation = s.pendingGeneration;
                write = shared->write;
            }
            QString error;
            const bool ok = write(path, frames, &error);
            frames.clear();
            std::lock_guard<std::mutex> guard(shared->lock);
            if (shared->owner && shared->states.value(slot).generation == generation) {
                shared->results.append({slot, generation, ok, error});
                QMetaObject::invokeMethod(shared->owner, "deliverResults", Qt::QueuedConnection);
            }
        }
    }
};

namespace {

std::mutex& drainQueueLock()
{
    static std::mutex lock;
    return lock;
}

std::deque<std::pair<std::shared_ptr<EffectSlotWriter::Shared>, int>>& drainQueue()
{
    static std::deque<std::pair<std::shared_ptr<EffectSlotWriter::Shared>, int>> queue;
    return queue;
}

} // namespace

EffectSlotWriter::EffectSlotWriter(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->write = [](const QString& path, const QVector<RecordingFrame>& frames, QString* error) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return writeRecordingFile(path, frames, error);
    };
}

EffectSlotWriter::~EffectSlotWriter()
{
    // Writes still running finish on their own; nothing reaches this object.
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->owner = nullptr;
}

void EffectSlotWriter::setWriteFunction(WriteFunction write)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->write = std::move(write);
}

void EffectSlotWriter::save(int slot, const QString& path, const QVector<RecordingFrame>& frames)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        Shared::Slot& s = m_shared->states[slot];
        ++s.generation;
        s.pending = true;
        s.pendingGeneration = s.generation;
        s.removeAfter = false;
        s.path = path;
        s.frames = frames;
        start = !s.running;
        s.running = true;
    }
    if (start) {
        // The slot goes to the pool task through a queue of our own: the task
        // captures nothing, so everything it reads was handed over under a
        // mutex the thread sanitizer sees (the pool's own is inside QtCore).
        {
            std::lock_guard<std::mutex> guard(drainQueueLock());
            drainQueue().push_back({m_shared, slot});
        }
        QThreadPool::globalInstance()->start([] {
            std::pair<std::shared_ptr<Shared>, int> job;
            {
                std::lock_guard<std::mutex> guard(drainQueueLock());
                job = std::move(drainQueue().front());
                drainQueue().pop_front();
            }
            Shared::drain(job.first, job.second);
        });
    }
}

void EffectSlotWriter::remove(int slot, const QString& path)
{
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        Shared::Slot& s = m_shared->states[slot];
        ++s.generation;
        s.pending = false;
        s.frames.clear();
        s.path = path;
        if (s.running) {
            // The write under way ends first; its task deletes the file then.
            s.removeAfter = true;
            return;
        }
    }
    QFile::remove(path);
}

bool EffectSlotWriter::isIdle() const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    for (const Shared::Slot& s : qAsConst(m_shared->states)) {
        if (s.running || s.pending)
            return false;
    }
    return true;
}

bool EffectSlotWriter::isWriting(int slot) const
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    const auto it = m_shared->states.constFind(slot);
    return it != m_shared->states.cend() && (it->running || it->pending);
}

void EffectSlotWriter::deliverResults()
{
    QVector<Shared::Result> results;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        results.swap(m_shared->results);
    }
    // Each checked just before it is told: a slot told earlier may have
    // started another write of the same slot.
    for (const Shared::Result& r : results) {
        {
            std::lock_guard<std::mutex> guard(m_shared->lock);
            if (m_shared->states.value(r.slot).generation != r.generation)
                continue;
        }
        emit written(r.slot, r.ok, r.error);
    }
}
