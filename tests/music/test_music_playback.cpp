// The timeline thread: item starts and stops on time, items of no length,
// the stop of every item of every track, repeat without music and one pass
// with music, and items added while a pass runs.

#include "EffectPalyThread.h"
#include "MusicTracks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <mutex>

namespace {

struct Event
{
    int type;
    int value;
    int track;
    int item;
    qint64 at;
    bool worker; // emitted by the timeline thread (not SetPlayState's stops)
};

// The tracks the thread reads, with the given play times on track 0.
class Timeline
{
public:
    explicit Timeline(const QList<int>& playTimes)
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        auto* tracks = new MusicTrackMap;
        for (int i = 0; i < kMusicTrackCount; ++i)
            tracks->insert(i, new EffectDataManager());
        for (int d : playTimes)
            tracks->value(0)->items->append(new MusicEffectItem{d, nullptr});
        musicTracks() = tracks;
    }
    ~Timeline()
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        qDeleteAll(*musicTracks());
        delete musicTracks();
        musicTracks() = nullptr;
    }
};

// Records the thread's signals with their time, on the emitting thread.
class Spy
{
public:
    explicit Spy(EffectPalyThread* thread)
        : source(thread)
    {
        clock.start();
        QObject::connect(
            thread, qOverload<int, int, int, int>(&EffectPalyThread::MapRenderStateChange), thread,
            [this](int type, int value, int track, int item) {
                std::lock_guard<std::mutex> l(mutex);
                events.push_back({type, value, track, item, clock.elapsed(), QThread::currentThread() == source});
            },
            Qt::DirectConnection);
        QObject::connect(
            thread, &EffectPalyThread::MusicVolumeChange, thread,
            [this](int) {
                std::lock_guard<std::mutex> l(mutex);
                ++volumes;
            },
            Qt::DirectConnection);
    }
    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> l(mutex);
        return events;
    }
    // Waits (bounded) until pred holds for the events.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (pred(take()))
                return true;
            QThread::msleep(2);
        }
        return pred(take());
    }
    void restart()
    {
        std::lock_guard<std::mutex> l(mutex);
        events.clear();
        clock.restart();
    }

    QThread* source;
    QElapsedTimer clock;
    std::mutex mutex;
    std::vector<Event> events;
    int volumes = 0;
};

int countOf(const std::vector<Event>& events, int type, int item)
{
    int n = 0;
    for (const Event& e : events)
        n += e.worker && e.type == type && e.item == item && e.track == 0;
    return n;
}

qint64 timeOf(const std::vector<Event>& events, int type, int item, int occurrence = 0)
{
    for (const Event& e : events) {
        if (e.worker && e.type == type && e.item == item && e.track == 0 && occurrence-- == 0)
            return e.at;
    }
    return -1;
}

} // namespace

TEST(MusicPlayback, ItemsStartAndStopOnTimeAndRepeatWithoutMusic)
{
    Timeline timeline({1000, 0, 500});
    EffectPalyThread thread;
    Spy spy(&thread);
    thread.start();
    spy.restart();
    thread.SetPlayState(1, 0);
    const qint64 t0 = spy.clock.elapsed();
    ASSERT_TRUE(spy.waitFor([](const std::vector<Event>& e) { return countOf(e, 0, 0) >= 2; }, 4000));
    thread.SetPlayState(0, 0);
    const std::vector<Event> events = spy.take();

    EXPECT_NEAR(timeOf(events, 0, 0) - t0, 0, 60);
    EXPECT_NEAR(timeOf(events, 1, 0) - t0, 1000, 60);
    // The item of no length is never started but stopped in every pass.
    EXPECT_EQ(countOf(events, 0, 1), 0);
    EXPECT_GE(countOf(events, 1, 1), 1);
    EXPECT_NEAR(timeOf(events, 0, 2) - t0, 1000, 60);
    EXPECT_NEAR(timeOf(events, 1, 2) - t0, 1500, 60);
    // Without music the pass repeats from the first item.
    EXPECT_NEAR(timeOf(events, 0, 0, 1) - t0, 1500, 60);
    EXPECT_TRUE(thread.quitAndWait(2000));
}

// A pass keeps the show's time however many items it has: each item starts
// at the sum of the play times before it, measured from the first start. A
// stop said late (the thread woken late) shortens the next item instead of
// pushing every later one.
TEST(MusicPlayback, APassKeepsTheShowsTimeOverManyItems)
{
    struct Case
    {
        const char* name;
        int items;
        int playMs;
    };
    const Case cases[] = {
        {"1000 items of 2 ms", 1000, 2},
        {"100 items of 20 ms", 100, 20},
        {"4 items of 500 ms", 4, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline timeline(QVector<int>(c.items, c.playMs).toList());
        EffectPalyThread thread;
        thread.hasMusic = true; // one pass
        Spy spy(&thread);
        thread.start();
        spy.restart();
        thread.SetPlayState(1, 0);
        const int last = c.items - 1;
        ASSERT_TRUE(spy.waitFor([last](const std::vector<Event>& e) { return countOf(e, 1, last) >= 1; },
                                c.items * c.playMs * 3 + 5000));
        const std::vector<Event> events = spy.take();
        const qint64 first = timeOf(events, 0, 0);
        // Judged by medians: one wake made late by a busy machine is not the
        // fault looked for, time lost item after item is (it shows in the
        // last items' lateness). No start comes early.
        std::vector<qint64> lateness;
        for (int i = 0; i < c.items; ++i) {
            const qint64 late = timeOf(events, 0, i) - first - qint64(i) * c.playMs;
            EXPECT_GE(late, -5) << "item " << i;
            lateness.push_back(late);
        }
        auto median = [](std::vector<qint64> v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        const size_t tail = std::max<size_t>(3, lateness.size() / 10);
        EXPECT_LE(median(lateness), 30);
        EXPECT_LE(median(std::vector<qint64>(lateness.end() - tail, lateness.end())), 30);
        const qint64 end = timeOf(events, 1, last) - first - qint64(c.items) * c.playMs;
        EXPECT_GE(end, -5);
        EXPECT_LE(end, 250);
        EXPECT_TRUE(thread.quitAndWait(2000));
    }
}

TEST(MusicPlayback, StopEndsThePassAndStopsEveryItemOfEveryTrack)
{
    Timeline timeline({5000, 700});
    {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        musicTracks()->value(7)->items->append(new MusicEffectItem{300, nullptr});
    }
    EffectPalyThread thread;
    Spy spy(&thread);
    thread.start();
    thread.SetPlayState(1, 0);
    ASSERT_TRUE(spy.waitFor([](const std::vector<Event>& e) { return countOf(e, 0, 0) == 1; }, 2000));
    spy.restart();
    QElapsedTimer stopClock;
    stopClock.start();
    thread.SetPlayState(0, 0);
    // The worker acknowledged: its own stop came before SetPlayState returned.
    EXPECT_LT(stopClock.elapsed(), 200);
    const std::vector<Event> events = spy.take();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.front().worker);
    EXPECT_EQ(events.front().type, 1);
    EXPECT_EQ(events.front().item, 0);
    // Then every item of every track, in key order.
    std::vector<std::pair<int, int>> fanOut;
    for (size_t i = 1; i < events.size(); ++i)
        fanOut.emplace_back(events[i].track, events[i].item);
    EXPECT_EQ(fanOut, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {7, 0}}));
    EXPECT_EQ(thread.playState.load(), 0);
    // Nothing starts afterwards.
    QThread::msleep(150);
    EXPECT_EQ(spy.take().size(), events.size());
    EXPECT_TRUE(thread.quitAndWait(2000));
}

TEST(MusicPlayback, WithMusicOnePassThenStopped)
{
    Timeline timeline({100, 100});
    EffectPalyThread thread;
    thread.hasMusic = true;
    Spy spy(&thread);
    thread.start();
    thread.SetPlayState(1, 0);
    ASSERT_TRUE(spy.waitFor([](const std::vector<Event>& e) { return countOf(e, 1, 1) == 1; }, 2000));
    QThread::msleep(300);
    EXPECT_EQ(countOf(spy.take(), 0, 0), 1);
    EXPECT_EQ(thread.playState.load(), 0);
    EXPECT_TRUE(thread.quitAndWait(2000));
}

TEST(MusicPlayback, ItemsAddedDuringAPassAreSafeAndPlayed)
{
    Timeline timeline({60, 60});
    EffectPalyThread thread;
    Spy spy(&thread);
    thread.start();
    thread.SetPlayState(1, 0);
    // The GUI thread's edits while passes run (the sanitizer run checks them).
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard<std::mutex> lock(musicTracksMutex());
            musicTracks()->value(0)->items->append(new MusicEffectItem{10, nullptr});
            musicTracks()->value(0)->items->at(0)->playTime = 50 + i;
        }
        QThread::msleep(10);
    }
    ASSERT_TRUE(spy.waitFor([](const std::vector<Event>& e) { return countOf(e, 0, 21) >= 1; }, 3000));
    thread.SetPlayState(0, 0);
    EXPECT_TRUE(thread.quitAndWait(2000));
}

TEST(MusicPlayback, EmptyTrackDoesNotSpin)
{
    Timeline timeline({});
    EffectPalyThread thread;
    Spy spy(&thread);
    thread.start();
    thread.SetPlayState(1, 0);
    QThread::msleep(300);
    thread.SetPlayState(0, 0);
    int volumes = 0;
    {
        std::lock_guard<std::mutex> l(spy.mutex);
        volumes = spy.volumes;
    }
    // About one pass per 50 ms.
    EXPECT_GE(volumes, 2);
    EXPECT_LE(volumes, 12);
    EXPECT_TRUE(spy.take().empty());
    EXPECT_TRUE(thread.quitAndWait(2000));
}
