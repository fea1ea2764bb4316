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

    // What the thread has said, for the window thread: each item start
    // (track, item) and each stop of every item (track -1), numbered by
    // seq. A start belongs to a play that is over once a stop of every item
    // was said after it (stoppedSeq), or once ending is set on it: its item
    // was stopped and no start follows (a pass with music ends there).
    // atMs is when it was said (steady clock).
    struct StartRecord
    {
        int track = -1;
        int item = -1;
        quint64 seq = 0;
        qint64 atMs = 0;
        quint64 stoppedSeq = 0;
        bool ending = false;
    };
    StartRecord lastStart() const;
    // The first start said after seq, while the thread still remembers it
    // (the last kStartsKept records); false when there is none.
    bool startAfter(quint64 seq, StartRecord* out) const;
    static constexpr int kStartsKept = 1024;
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
    // The item just started is over and no start follows it.
    void recordEnding();
    // Whether another item starts after item i of the track in this play.
    bool startFollows(int track, int i);

    mutable std::mutex m_startLock;
    StartRecord m_lastStart;
    StartRecord m_kept[kStartsKept]; // by seq modulo the size

    // Atomics only: the thread sanitizer sees every hand-over (Qt's own
    // primitives are not instrumented).
    std::atomic<bool> m_inPass{false};
    std::atomic<bool> m_finished{false}; // run() has returned
    std::atomic<bool> m_quit{false};
};
