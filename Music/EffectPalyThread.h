#pragma once

// The timeline player: times the items of one track in turn on its own
// thread and only emits queued signals; the music window starts and stops
// the layer stacks on the GUI thread.

#include <QThread>

#include <atomic>
#include <mutex>

class EffectPalyThread : public QThread
{
    Q_OBJECT
public:
    explicit EffectPalyThread(QObject* parent = nullptr);
    // Stops and joins the thread (bounded); see quitAndWait.
    ~EffectPalyThread() override;

    bool loopTimeline = true;
    std::atomic<int> playState{0};
    std::atomic<int> running{1};
    std::atomic<int> musicTrack{0};
    std::atomic<bool> stopRequest{false};
    std::atomic<int> trackIndex{0};

    void PlayStep();
    // GUI thread. 0 stop, 1 play track from its first item, 2 stop and keep
    // the stop request raised. Waits (bounded) until the worker has ended
    // its pass, then asks every item of every track to stop.
    void SetPlayState(int state, int track);
    // Ends the run loop and joins the thread; false when it did not end in
    // time (the thread and what it reads are then left alive).
    bool quitAndWait(int timeoutMs);
    // Whether the plot has a music file (its musicPath is not empty): a pass
    // then stops at its end instead of repeating. Set by the music window
    // whenever it changes the plot's path.
    std::atomic<bool> hasMusic{false};

    // The last item start the thread emitted: the window thread compares it
    // with the start it handles, so a start that a later one has overtaken
    // is known as late and is not built. track -1: no item is due (no pass
    // runs, or a stop has asked every item to stop). seq grows with every
    // start and every such stop; atMs is when it was emitted (steady clock).
    struct StartRecord
    {
        int track = -1;
        int item = -1;
        quint64 seq = 0;
        qint64 atMs = 0;
    };
    StartRecord lastStart() const;
    // Milliseconds of the clock atMs is on.
    static qint64 clockMs();

signals:
    void RestartEffect();
    void MusicVolumeChange(int Value);
    void tabChange(int index);
    void SinglePlayStateChange(bool State);
    void MapRenderStateChange(int Type, int Value = 0, int index = 0, int count = 0);
    void RefreshProgress(qlonglong Value);
    void StopPlay();

protected:
    void run() override;

private:
    // Sleeps up to ms in short steps, ending early on a stop request during
    // a pass or on the end.
    void pause(int ms);
    bool musicLoaded() const;
    void recordStart(int track, int item);

    mutable std::mutex m_startLock;
    StartRecord m_lastStart;

    // Atomics only: the thread sanitizer sees every hand-over (Qt's own
    // primitives are not instrumented).
    std::atomic<bool> m_inPass{false};
    std::atomic<bool> m_finished{false}; // run() has returned
    std::atomic<bool> m_quit{false};
};
