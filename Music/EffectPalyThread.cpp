#include "EffectPalyThread.h"

#include "MusicTracks.h"

#include <QElapsedTimer>
#include <QDebug>

#include <chrono>

EffectPalyThread::EffectPalyThread(QObject* parent)
    : QThread(parent)
{
}

EffectPalyThread::~EffectPalyThread()
{
    if (isRunning() && !quitAndWait(3000))
        qWarning().noquote() << QStringLiteral("[music] the timeline thread did not end in time");
}

bool EffectPalyThread::quitAndWait(int timeoutMs)
{
    m_quit = true;
    stopRequest = true;
    if (!isRunning())
        return true;
    if (!wait(timeoutMs))
        return false;
    return m_finished.load(std::memory_order_acquire);
}

void EffectPalyThread::pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!m_quit && !(stopRequest && m_inPass)) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return;
        QThread::msleep(quint64(qMin<qint64>(left, 5)));
    }
}

bool EffectPalyThread::musicLoaded() const
{
    return hasMusic;
}

qint64 EffectPalyThread::clockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

EffectPalyThread::StartRecord EffectPalyThread::lastStart() const
{
    std::lock_guard<std::mutex> lock(m_startLock);
    return m_lastStart;
}

bool EffectPalyThread::startAfter(quint64 seq, StartRecord* out) const
{
    std::lock_guard<std::mutex> lock(m_startLock);
    const quint64 last = m_lastStart.seq;
    quint64 from = seq + 1;
    if (last >= quint64(kStartsKept) && from <= last - kStartsKept)
        from = last - kStartsKept + 1;
    for (quint64 s = from; s <= last; ++s) {
        const StartRecord& r = m_kept[s % kStartsKept];
        if (r.seq == s && r.track >= 0) {
            *out = r;
            return true;
        }
    }
    return false;
}

void EffectPalyThread::recordStart(int track, int item)
{
    std::lock_guard<std::mutex> lock(m_startLock);
    m_lastStart.track = track;
    m_lastStart.item = item;
    ++m_lastStart.seq;
    m_lastStart.atMs = clockMs();
    m_lastStart.ending = false;
    if (track < 0)
        m_lastStart.stoppedSeq = m_lastStart.seq;
    m_kept[m_lastStart.seq % kStartsKept] = m_lastStart;
}

void EffectPalyThread::recordEnding()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (m_lastStart.track < 0)
        return;
    m_lastStart.ending = true;
    m_kept[m_lastStart.seq % kStartsKept].ending = true;
}

bool EffectPalyThread::startFollows(int track, int i)
{
    if (stopRequest || m_quit)
        return false;
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        MusicTrackMap* tracks = musicTracks();
        EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
        for (int j = i + 1; t && j < t->items->size(); ++j) {
            if (t->items->at(j)->playTime > 0)
                return true;
        }
    }
    // Past the last item: without music the pass starts again.
    return !musicLoaded() && loopTimeline;
}

void EffectPalyThread::run()
{
    while (!m_quit) {
        while (running == 1 && !m_quit)
            PlayStep();
        pause(500);
    }
    // The last action: the joining thread reads it after the join, which
    // is inside Qt and invisible to the thread sanitizer.
    m_finished.store(true, std::memory_order_release);
}

void EffectPalyThread::PlayStep()
{
    if (playState != 1) {
        pause(50);
        return;
    }
    m_inPass = true;
    if (stopRequest || m_quit) {
        m_inPass = false;
        pause(50);
        return;
    }
    const int track = trackIndex;
    int volume = 100;
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        if (MusicTrackMap* tracks = musicTracks()) {
            if (EffectDataManager* t = tracks->value(track))
                volume = t->volume;
        }
    }
    emit MusicVolumeChange(volume);

    // The list is looked up again at every access: the GUI thread may add
    // items during a pass (under the tracks mutex).
    auto playTimeAt = [track](int i, bool* exists) {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        *exists = false;
        MusicTrackMap* tracks = musicTracks();
        EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
        if (!t || i >= t->items->size())
            return 0;
        *exists = true;
        return t->items->at(i)->playTime;
    };

    // Every item ends at the sum of the play times before it and its own,
    // on one clock for the pass: a stop said late (a busy machine wakes the
    // thread late) shortens the next item instead of pushing every later
    // one, so the timeline keeps the show's time however many items it has.
    QElapsedTimer passClock;
    passClock.start();
    qint64 elapsed = 0;
    for (int i = 0;; ++i) {
        bool exists = false;
        const int d = playTimeAt(i, &exists);
        if (!exists || stopRequest)
            break;
        if (d <= 0) {
            emit MapRenderStateChange(1, 0, track, i);
            continue;
        }
        recordStart(track, i);
        emit MapRenderStateChange(0, 1, track, i);
        const qint64 end = elapsed + d;
        while (!stopRequest && !m_quit) {
            const qint64 now = passClock.elapsed();
            if (now >= end)
                break;
            pause(int(qMin<qint64>(50, end - now)));
            if (!musicLoaded())
                emit RefreshProgress(qMin(passClock.elapsed(), end));
        }
        elapsed = end;
        // The window keeps an item on show until the next one shows: it
        // must know when none follows.
        if (!startFollows(track, i))
            recordEnding();
        emit MapRenderStateChange(1, 0, track, i);
    }
    if (elapsed < 50 && !stopRequest)
        pause(50);
    const bool repeats = !musicLoaded() && loopTimeline;
    if (!repeats) {
        // The music was loaded during the last item: its stop was said as
        // one that a start follows; said again now that none does.
        const StartRecord last = lastStart();
        if (last.track == track && !last.ending && !stopRequest) {
            recordEnding();
            emit MapRenderStateChange(1, 0, track, last.item);
        }
    }
    if (musicLoaded())
        playState = 0;
    else if (loopTimeline)
        playState = 1;
    else {
        playState = 0;
        emit StopPlay();
    }
    m_inPass = false;
}

void EffectPalyThread::SetPlayState(int state, int track)
{
    stopRequest = true;
    {
        // The worker's acknowledgement: its pass has ended (bounded).
        QElapsedTimer clock;
        clock.start();
        while (m_inPass && !m_finished && isRunning() && clock.elapsed() < 1000)
            QThread::msleep(1);
        if (m_inPass && !m_finished && isRunning())
            qWarning().noquote() << QStringLiteral("[music] the timeline pass did not end within 1000 ms");
    }
    if (state >= 0 && state <= 2) {
        // No item is due any more: the stops below apply at once.
        recordStart(-1, -1);
        QList<QPair<int, int>> counts;
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            if (MusicTrackMap* tracks = musicTracks()) {
                for (auto it = tracks->cbegin(); it != tracks->cend(); ++it)
                    counts.append({it.key(), it.value() ? it.value()->items->size() : 0});
            }
        }
        for (const auto& c : counts) {
            for (int j = 0; j < c.second; ++j)
                emit MapRenderStateChange(1, 0, c.first, j);
        }
    }
    trackIndex = track;
    if (state == 1)
        stopRequest = false;
    else if (state == 2)
        stopRequest = true;
    playState = state;
}
