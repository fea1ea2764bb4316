// The frame source with its decode thread: ring hits, shared sources read
// by several threads at once, and stops that do not wait out a start delay.

#include "GpuVideoFrameSource.h"
#include "VideoTestSupport.h"

#include <QElapsedTimer>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using videotest::clips;

namespace {

class VideoWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        qputenv("REVUDAZEDE_VIDEO_ASYNC", "1");
        qputenv("REVUDAZEDE_VIDEO_WORKER_STAGGER_MS", "0");
        GpuVideoFrameSource::resetProfileStats();
    }
    void TearDown() override
    {
        qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
        qunsetenv("REVUDAZEDE_VIDEO_WORKER_STAGGER_MS");
    }
};

TEST_F(VideoWorker, RingServesFramesAheadOfTheTarget)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clips().h264));
    EXPECT_TRUE(source.workerRunning());
    source.setPrefetchTarget(1000, 32, 32, false, 0, -1);
    QElapsedTimer wait;
    wait.start();
    QImage img;
    // Let the worker fill the ring, then read within its tolerance.
    while (wait.elapsed() < 3000 && GpuVideoFrameSource::profileStats().ringHits == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(source.frameAt(1020, 32, 32, false, &img));
    }
    EXPECT_GT(GpuVideoFrameSource::profileStats().ringHits, 0u);
    EXPECT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(32, 32));
    source.close();
    EXPECT_FALSE(source.workerRunning());
}

// A player moving on through the clip: the frames it has passed must not
// keep the decode thread from decoding ahead, so after the first ask every
// frame comes from the ring and nothing falls back to a synchronous decode.
TEST_F(VideoWorker, DecodesAheadAsThePlayerMovesOn)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clips().h264));
    QImage img;
    source.setPrefetchTarget(0, 32, 32, false, 0, -1);
    ASSERT_TRUE(source.frameAt(0, 32, 32, false, &img));
    const quint32 fallbacksAtStart = GpuVideoFrameSource::profileStats().syncFallbacks;
    for (qint64 t = 40; t <= 2000; t += 40) {
        source.setPrefetchTarget(t, 32, 32, false, 0, -1);
        QElapsedTimer wait;
        wait.start();
        while (!source.ringHolds(t, 32, 32) && wait.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(source.ringHolds(t, 32, 32)) << "the decode thread stopped before " << t << " ms";
        ASSERT_TRUE(source.frameAt(t, 32, 32, false, &img));
    }
    EXPECT_EQ(GpuVideoFrameSource::profileStats().syncFallbacks, fallbacksAtStart);
    source.close();
}

// A clip whose video starts at 7 s, played from the ring: each frame served
// is one due at the asked time (within the ring's tolerance), and the decode
// thread neither seeks again nor falls back.
TEST_F(VideoWorker, ClipStartingLateIsServedFromTheRing)
{
    videotest::OffsetClips& c = videotest::offsetClips();
    ASSERT_TRUE(c.ok);
    const QVector<QImage> frames = videotest::allFrames(c.lateStart, 64, 36);
    ASSERT_GE(frames.size(), 140);
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(c.lateStart));
    QImage img;
    source.setPrefetchTarget(0, 64, 36, false, 0, -1);
    ASSERT_TRUE(source.frameAt(0, 64, 36, false, &img));
    const auto atStart = GpuVideoFrameSource::profileStats();
    const qint64 tolerance = 2000 / 30;
    int calls = 0, due = 0;
    for (qint64 t = 33; t <= 3000; t += 33) {
        source.setPrefetchTarget(t, 64, 36, false, 0, -1);
        QElapsedTimer wait;
        wait.start();
        while (!source.ringHolds(t, 64, 36) && wait.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(source.frameAt(t, 64, 36, false, &img)) << t;
        ++calls;
        // Which frame of the clip was served.
        int best = -1;
        double bestDiff = 1e9;
        for (int i = 0; i < frames.size(); ++i) {
            const double d = videotest::meanChannelDifference(img, frames.at(i));
            if (d >= 0 && d < bestDiff) {
                bestDiff = d;
                best = i;
            }
        }
        const qint64 frameMs = best * 1000 / 30;
        if (bestDiff <= 2 && frameMs + 34 >= t && frameMs <= t + tolerance)
            ++due;
    }
    EXPECT_GE(due * 100, calls * 95) << due << " of " << calls << " frames were due";
    const auto stats = GpuVideoFrameSource::profileStats();
    EXPECT_EQ(stats.syncFallbacks, atStart.syncFallbacks);
    EXPECT_EQ(stats.seeks, atStart.seeks);
    source.close();
}

TEST_F(VideoWorker, SharedSourceReadBySeveralThreads)
{
    GpuVideoFrameSource* shared = GpuVideoFrameSource::acquireShared(clips().h264);
    ASSERT_NE(shared, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([shared, k, &failures] {
            for (int i = 0; i < 60; ++i) {
                const qint64 t = (i * 40 + k * 10) % 3800;
                shared->setPrefetchTarget(t, 24, 16, true, 0, -1);
                QImage img;
                if (!shared->frameAt(t, 24, 16, true, &img) || img.size() != QSize(24, 16))
                    failures.fetch_add(1);
                if (i % 20 == 7)
                    shared->seek(t);
                if (k == 0 && i % 25 == 3) {
                    shared->stopDecodeWorker();
                    shared->startDecodeWorker();
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    const auto stats = GpuVideoFrameSource::profileStats();
    EXPECT_EQ(stats.frameAtCalls, 240u);
    EXPECT_LE(stats.frameAtP50, stats.frameAtP99);
    EXPECT_LE(stats.frameAtP99, stats.frameAtMax);
    GpuVideoFrameSource::releaseShared(clips().h264, shared);
}

// Many workers in a process with a long stagger: the delay is capped and a
// stop cuts it short.
TEST_F(VideoWorker, StartDelayIsBoundedAndStoppable)
{
    qputenv("REVUDAZEDE_VIDEO_WORKER_STAGGER_MS", "100000");
    std::vector<std::unique_ptr<GpuVideoFrameSource>> sources;
    for (int i = 0; i < 6; ++i) {
        sources.push_back(std::make_unique<GpuVideoFrameSource>());
        ASSERT_TRUE(sources.back()->open(clips().h264));
    }
    // The last worker started behind five live ones: it still fills within
    // the cap, not after 500 s.
    GpuVideoFrameSource& last = *sources.back();
    last.setPrefetchTarget(200, 16, 16, false, 0, -1);
    // A miss would stop and restart the worker, so wait untouched first.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    QImage img;
    EXPECT_TRUE(last.frameAt(200, 16, 16, false, &img));
    EXPECT_EQ(GpuVideoFrameSource::profileStats().ringHits, 1u);
    QElapsedTimer timer;
    timer.start();
    timer.restart();
    sources.clear();
    EXPECT_LT(timer.elapsed(), 2000);
}

// A looped 10 fps clip played at 30 fps with the decode thread on, through
// three rounds: each frame served is the one due (each from its own time to
// the next one's, the last frame up to the clip's end, then the first),
// whether it came from the ring or a fallback.
TEST_F(VideoWorker, LoopedClipServesTheDueFrameAcrossWraps)
{
    ASSERT_TRUE(videotest::playbackClips().ok);
    const QString clip = videotest::playbackClips().hueLoop;
    const QVector<QImage> frames = videotest::allFrames(clip, 32, 24);
    ASSERT_EQ(frames.size(), 10);
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clip));
    ASSERT_EQ(source.durationMs(), 1000);
    int wrong = 0;
    for (qint64 t = 0; t < 3000; t += 33) {
        const qint64 p = t % 1000;
        source.setPrefetchTarget(p, 32, 24, true, 0, 1000);
        QElapsedTimer wait;
        wait.start();
        while (!source.ringHolds(p, 32, 24) && wait.elapsed() < 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QImage img;
        ASSERT_TRUE(source.frameAt(p, 32, 24, true, &img)) << t;
        const int due = std::min<int>(9, int(p / 100));
        double diff = 0;
        const int seen = videotest::closestFrame(img, frames, &diff);
        if (seen != due || diff > 3) {
            ADD_FAILURE() << "at " << p << " ms frame " << seen << " was served instead of " << due;
            if (++wrong > 5)
                break;
        }
    }
}

// Two slides at 1 fps on the decode thread, times growing round and round:
// red over [0, 1 s), blue over [1 s, 2 s), from the ring or a fallback alike.
TEST_F(VideoWorker, EachFrameLastsFromItsTimeToTheNext)
{
    ASSERT_TRUE(videotest::playbackClips().ok);
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(videotest::playbackClips().twoSlides));
    ASSERT_TRUE(source.workerRunning());
    ASSERT_EQ(source.durationMs(), 2000);
    int wrong = 0;
    for (qint64 t = 0; t < 3 * 2000; t += 20) {
        const qint64 p = t % 2000;
        source.setPrefetchTarget(p, 8, 6, true, 0, 2000);
        QElapsedTimer wait;
        wait.start();
        while (!source.ringHolds(p, 8, 6) && wait.elapsed() < 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QImage img;
        ASSERT_TRUE(source.frameAt(p, 8, 6, true, &img)) << t;
        const bool red = p < 1000;
        const QRgb px = img.pixel(4, 3);
        const bool ok = red ? (qRed(px) > 200 && qBlue(px) < 60) : (qBlue(px) > 200 && qRed(px) < 60);
        if (!ok) {
            ADD_FAILURE() << "at " << p << " ms " << std::hex << px << " was served instead of "
                          << (red ? "red" : "blue");
            if (++wrong > 5)
                break;
        }
    }
    source.close();
}

} // namespace
