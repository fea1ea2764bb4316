#include "EffectPalyThread.h"

#include "MusicTracks.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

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
    {
        QMutexLocker lock(&m_waitMutex);
        m_quit = true;
        stopRequest = true;
        m_wake.wakeAll();
    }
    return !isRunning() || wait(timeoutMs);
}

void EffectPalyThread::pause(int ms)
{
    QMutexLocker lock(&m_waitMutex);
    if (m_quit || (stopRequest && m_inPass))
        return;
    m_wake.wait(&m_waitMutex, ms);
}

bool EffectPalyThread::musicLoaded() const
{
    return hasMusic;
}

void EffectPalyThread::run()
{
    while (!m_quit) {
        while (running == 1 && !m_quit)
            PlayStep();
        pause(500);
    }
}

void EffectPalyThread::PlayStep()
{
    if (playState != 1) {
        pause(50);
        return;
    }
    {
        QMutexLocker lock(&m_waitMutex);
        if (stopRequest || m_quit) {
            if (!m_quit)
                m_wake.wait(&m_waitMutex, 50);
            return;
        }
        m_inPass = true;
    }
    const int track = trackIndex;
    int volume = 100;
    {
        QMutexLocker lock(&musicTracksMutex());
        if (MusicTrackMap* tracks = musicTracks()) {
            if (EffectDataManager* t = tracks->value(track))
                volume = t->volume;
        }
    }
    emit MusicVolumeChange(volume);

    // The list is looked up again at every access: the GUI thread may add
    // items during a pass (under the tracks mutex).
    auto playTimeAt = [track](int i, bool* exists) {
        QMutexLocker lock(&musicTracksMutex());
        *exists = false;
        MusicTrackMap* tracks = musicTracks();
        EffectDataManager* t = tracks ? tracks->value(track) : nullptr;
        if (!t || i >= t->items->size())
            return 0;
        *exists = true;
        return t->items->at(i)->playTime;
    };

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
        emit MapRenderStateChange(0, 1, track, i);
        QElapsedTimer clock;
        clock.start();
        const qint64 base = elapsed;
        while (!stopRequest && !m_quit) {
            const qint64 ran = clock.elapsed();
            if (ran >= d)
                break;
            pause(int(qMin<qint64>(50, d - ran)));
            if (!musicLoaded())
                emit RefreshProgress(base + clock.elapsed());
        }
        elapsed += d;
        emit MapRenderStateChange(1, 0, track, i);
    }
    if (elapsed < 50 && !stopRequest)
        pause(50);
    if (musicLoaded())
        playState = 0;
    else if (loopTimeline)
        playState = 1;
    else {
        playState = 0;
        emit StopPlay();
    }
    QMutexLocker lock(&m_waitMutex);
    m_inPass = false;
    m_passDone.wakeAll();
}

void EffectPalyThread::SetPlayState(int state, int track)
{
    {
        QMutexLocker lock(&m_waitMutex);
        stopRequest = true;
        m_wake.wakeAll();
        // The worker's acknowledgement: its pass has ended (bounded).
        QDeadlineTimer deadline(1000);
        while (m_inPass && isRunning()) {
            if (!m_passDone.wait(&m_waitMutex, deadline))
                break;
        }
        if (m_inPass)
            qWarning().noquote() << QStringLiteral("[music] the timeline pass did not end within 1000 ms");
    }
    if (state >= 0 && state <= 2) {
        QList<QPair<int, int>> counts;
        {
            QMutexLocker lock(&musicTracksMutex());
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
    QMutexLocker lock(&m_waitMutex);
    if (state == 1)
        stopRequest = false;
    else if (state == 2)
        stopRequest = true;
    trackIndex = track;
    playState = state;
    m_wake.wakeAll();
}
