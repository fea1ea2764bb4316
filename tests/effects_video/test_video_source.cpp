// The FFmpeg frame source on clips made by the ffmpeg program: frames against
// ffmpeg's own decode, the synchronous catch-up, loops, sharing, the profile
// figures and the refusal of anything but local files.

#include "GpuVideoFrameSource.h"
#include "LogCapture.h"
#include "VideoTestSupport.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using videotest::clips;

namespace {

class VideoSource : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
        qunsetenv("REVUDAZEDE_VIDEO_SYNC_DECODE");
        if (!clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        GpuVideoFrameSource::resetProfileStats();
    }
};

struct FrameCase
{
    const char* name;
    QString videotest::Clips::*clip;
    std::vector<qint64> times; // played in this order on one source
    int width, height;
};

TEST_F(VideoSource, FramesMatchFfmpegAtATableOfTimes)
{
    const std::vector<FrameCase> cases = {
        {"h264 forward", &videotest::Clips::h264, {0, 40, 520, 1000, 1040, 2480, 3960}, 64, 32},
        {"h264 backward", &videotest::Clips::h264, {3000, 1200, 200}, 48, 48},
        {"mpeg2", &videotest::Clips::mpeg2, {0, 480, 1520}, 64, 32},
        {"60 fps", &videotest::Clips::fps60, {0, 1000, 2016}, 64, 32},
        {"long GOP seek", &videotest::Clips::longGop, {7000, 7120, 9000}, 64, 32},
    };
    for (const FrameCase& c : cases) {
        const QString clip = clips().*(c.clip);
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(clip)) << c.name;
        EXPECT_EQ(source.decoderName(), QStringLiteral("software")) << c.name;
        for (qint64 t : c.times) {
            QImage got;
            ASSERT_TRUE(source.frameAt(t, c.width, c.height, false, &got)) << c.name << " t=" << t;
            EXPECT_EQ(got.format(), QImage::Format_ARGB32);
            const QImage want = videotest::referenceFrame(clip, t, c.width, c.height);
            ASSERT_FALSE(want.isNull()) << c.name << " t=" << t;
            EXPECT_LE(videotest::maxChannelDifference(got, want), 2) << c.name << " t=" << t;
        }
    }
}

// A 60 fps clip on a 30 fps layer, and a long group of pictures played
// forward after a seek: every frame is the one due, not a late one.
TEST_F(VideoSource, SynchronousPlaybackKeepsUpWithTheClock)
{
    struct Case
    {
        QString clip;
        qint64 from, to, step;
    };
    for (const Case& c : {Case{clips().fps60, 0, 3000, 33}, Case{clips().longGop, 5000, 6500, 40}}) {
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(c.clip));
        QImage got;
        qint64 t = c.from;
        for (; t <= c.to; t += c.step)
            ASSERT_TRUE(source.frameAt(t, 32, 32, false, &got)) << t;
        t -= c.step;
        EXPECT_LE(videotest::maxChannelDifference(got, videotest::referenceFrame(c.clip, t, 32, 32)), 2)
            << c.clip.toStdString() << " at " << t;
    }
}

TEST_F(VideoSource, MpegTwoDecodesInSoftware)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clips().mpeg2));
    EXPECT_EQ(source.decoderName(), QStringLiteral("software"));
    EXPECT_NEAR(source.frameRate(), 25.0, 0.01);
    EXPECT_NEAR(double(source.durationMs()), 2000.0, 60.0);
}

TEST_F(VideoSource, FilesWithoutPicturesDoNotOpen)
{
    testing_env::LogCapture log;
    GpuVideoFrameSource source;
    EXPECT_FALSE(source.open(clips().audioOnly));
    EXPECT_TRUE(log.contains(QStringLiteral("GpuVideoFrameSource no video stream:")));
    EXPECT_FALSE(source.isOpen());
    QImage img;
    EXPECT_FALSE(source.frameAt(0, 8, 8, false, &img));
    EXPECT_FALSE(source.open(QDir(clips().dir.path()).filePath(QStringLiteral("missing.mp4"))));
    EXPECT_FALSE(source.isOpen());
}

TEST_F(VideoSource, TruncatedClipDeliversWhatItHasThenRepeatsTheLastPicture)
{
    GpuVideoFrameSource source;
    if (!source.open(clips().truncated))
        return; // refusing a damaged file is fine too
    QImage last;
    bool any = false;
    for (qint64 t = 0; t < 4000; t += 200) {
        QImage img;
        if (source.frameAt(t, 16, 16, false, &img)) {
            any = true;
            EXPECT_FALSE(img.isNull());
            last = img;
        }
    }
    EXPECT_TRUE(any);
    QImage again;
    ASSERT_TRUE(source.frameAt(3990, 16, 16, false, &again));
    EXPECT_EQ(again, last);
}

TEST_F(VideoSource, CountsAndCacheHits)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clips().h264));
    QImage img;
    EXPECT_FALSE(source.frameAt(100, 0, 10, false, &img));
    EXPECT_FALSE(source.frameAt(100, 10, 0, false, &img));
    EXPECT_EQ(GpuVideoFrameSource::profileStats().frameAtCalls, 0u);
    ASSERT_TRUE(source.frameAt(1000, 10, 10, false, &img));
    const auto before = GpuVideoFrameSource::profileStats();
    ASSERT_TRUE(source.frameAt(1000, 10, 10, false, &img));
    const auto after = GpuVideoFrameSource::profileStats();
    EXPECT_EQ(after.frameAtCalls, 2u);
    EXPECT_EQ(after.cacheHits, before.cacheHits + 1);
}

TEST_F(VideoSource, LoopingWrapsTheTimeAroundTheDuration)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clips().h264));
    const qint64 d = source.durationMs();
    ASSERT_GT(d, 0);
    QImage img;
    ASSERT_TRUE(source.frameAt(d + 40, 32, 32, true, &img));
    EXPECT_LE(videotest::maxChannelDifference(img, videotest::referenceFrame(clips().h264, 40, 32, 32)), 2);
    // Playing on past the end in loop mode comes round to the start.
    for (qint64 t = 3800; t < 4400; t += 40)
        ASSERT_TRUE(source.frameAt(t, 32, 32, true, &img)) << t;
}

TEST_F(VideoSource, SharedSourcesAreCountedPerFile)
{
    const QString absolute = clips().h264;
    const QString relative = QDir::current().relativeFilePath(absolute);
    GpuVideoFrameSource* a = GpuVideoFrameSource::acquireShared(absolute);
    GpuVideoFrameSource* b = GpuVideoFrameSource::acquireShared(relative);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GpuVideoFrameSource::sharedUseCount(absolute), 2);
    GpuVideoFrameSource::releaseShared(relative, b);
    EXPECT_TRUE(a->isOpen());
    EXPECT_EQ(GpuVideoFrameSource::sharedUseCount(absolute), 1);
    GpuVideoFrameSource::releaseShared(absolute, a);
    EXPECT_EQ(GpuVideoFrameSource::sharedUseCount(absolute), 0);
    EXPECT_EQ(GpuVideoFrameSource::acquireShared(QString()), nullptr);
    EXPECT_EQ(GpuVideoFrameSource::acquireShared(clips().audioOnly), nullptr);
}

TEST_F(VideoSource, ProfilePercentiles)
{
    auto s = GpuVideoFrameSource::profileStats();
    EXPECT_EQ(s.frameAtP50, 0);
    EXPECT_EQ(s.frameAtP99, 0);
    EXPECT_EQ(s.frameAtMax, 0);
    for (qint64 v : {30, 10, 20})
        GpuVideoFrameSource::recordFrameAtTiming(v);
    s = GpuVideoFrameSource::profileStats();
    EXPECT_EQ(s.frameAtP50, 20);
    EXPECT_EQ(s.frameAtP99, 30);
    EXPECT_EQ(s.frameAtMax, 30);
}

TEST_F(VideoSource, AsyncSwitchReadsItsVariables)
{
    struct Case
    {
        const char* async;
        const char* sync;
        bool want;
    };
    for (const Case& c : {Case{"1", nullptr, true}, Case{"0", "0", false}, Case{"x", nullptr, false},
                          Case{nullptr, "0", true}, Case{nullptr, "1", false}, Case{nullptr, "no", true},
                          Case{nullptr, nullptr, false}}) {
        c.async ? qputenv("REVUDAZEDE_VIDEO_ASYNC", c.async) : qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
        c.sync ? qputenv("REVUDAZEDE_VIDEO_SYNC_DECODE", c.sync) : qunsetenv("REVUDAZEDE_VIDEO_SYNC_DECODE");
        EXPECT_EQ(GpuVideoFrameSource::asyncDecodeEnabled(), c.want) << (c.async ? c.async : "-") << "/"
                                                                      << (c.sync ? c.sync : "-");
    }
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
    qunsetenv("REVUDAZEDE_VIDEO_SYNC_DECODE");
}

// Paths that would make FFmpeg reach out (URLs, concat lists, playlists) go
// nowhere: a loopback server standing in for the outside hears nothing.
TEST_F(VideoSource, OnlyLocalFilesAreOpened)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/clip.mp4").arg(server.serverPort());
    QDir dir(clips().dir.path());
    auto write = [&dir](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        return dir.filePath(name);
    };
    const QStringList paths{
        url,
        QStringLiteral("concat:%1|%2").arg(clips().h264, url),
        QStringLiteral("file:") + clips().h264,
        QStringLiteral("subfile,,start,0,end,0,,:") + clips().h264,
        write(QStringLiteral("list.ffconcat"), QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(url)),
        write(QStringLiteral("list.txt"), QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(clips().h264)),
        write(QStringLiteral("play.m3u8"),
              QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:4.0,\n%1\n#EXT-X-ENDLIST\n").arg(url)),
        write(QStringLiteral("play.mp4"),
              QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:4.0,\n%1\n#EXT-X-ENDLIST\n").arg(url)),
    };
    for (const QString& p : paths) {
        GpuVideoFrameSource source;
        EXPECT_FALSE(source.open(p)) << p.toStdString();
        EXPECT_EQ(GpuVideoFrameSource::acquireShared(p), nullptr) << p.toStdString();
    }
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_FALSE(server.hasPendingConnections());
}

} // namespace

// Clips whose first timestamp is not 0: clip time 0 is the video's first
// frame. A pass through the clip at 30 fps on the synchronous path shows the
// frames ffmpeg shows at those times and seeks once, at the start; so does a
// second pass after going back to the start.
TEST(VideoSourceOffsets, PlayThroughClipsThatDoNotStartAtZero)
{
    qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
    qunsetenv("REVUDAZEDE_VIDEO_SYNC_DECODE");
    videotest::OffsetClips& c = videotest::offsetClips();
    if (!c.ok)
        GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
    struct Case
    {
        const char* name;
        QString clip;
        qint64 durationMs; // -1: not checked
        int every;         // compare every n-th frame
        bool inSequence;   // compare with ffmpeg's decode in order (ffmpeg -ss
                           // cannot seek inside the clip's only group of pictures)
    };
    const Case cases[] = {
        {"video starting at 7 s", c.lateStart, 5000, 1, false},
        {"audio starting before the video", c.audioFirst, -1, 10, false},
        {"edit list starting inside a group of pictures", c.editList, 4500, 10, false},
        {"MPEG-TS starting at 1.4 s", c.transportStream, 3000, 3, true},
        {"Matroska starting at 7 s", c.lateMatroska, 3000, 10, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(k.clip));
        if (k.durationMs >= 0) {
            EXPECT_NEAR(source.durationMs(), k.durationMs, 1);
        }
        const qint64 end = source.durationMs();
        ASSERT_GT(end, 1000);
        // ffmpeg -ss counts from the file's start, which an audio track that
        // starts first moves before the video's.
        const qint64 lead = videotest::videoLeadMs(k.clip);
        const QVector<QImage> sequence = k.inSequence ? videotest::allFrames(k.clip, 64, 36) : QVector<QImage>();
        // The frame due at t: the first whose time (whole ms) is at or after t.
        auto reference = [&](qint64 t) {
            if (!k.inSequence)
                return videotest::referenceFrame(k.clip, t + lead, 64, 36);
            int i = 0;
            while (i < sequence.size() && qRound64(i * 1000.0 / 30) < t)
                ++i;
            return i < sequence.size() ? sequence.at(i) : QImage();
        };
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "first pass" : "second pass");
            GpuVideoFrameSource::resetProfileStats();
            int compared = 0, matching = 0, index = 0;
            for (qint64 t = 0; t < end; t += 33, ++index) {
                QImage got;
                ASSERT_TRUE(source.frameAt(t, 64, 36, false, &got)) << "t=" << t;
                if (index % k.every != 0)
                    continue;
                const QImage want = reference(t);
                if (want.isNull() && t + 2 * 33 >= end)
                    continue; // past the last frame: the source repeats it
                ASSERT_FALSE(want.isNull()) << "t=" << t;
                ++compared;
                const double diff = videotest::meanChannelDifference(got, want);
                if (diff >= 0 && diff <= 2)
                    ++matching;
            }
            EXPECT_GE(matching * 100, compared * 95) << matching << " of " << compared << " frames match";
            EXPECT_LE(GpuVideoFrameSource::profileStats().seeks, 1u);
            if (k.every == 1)
                break; // one pass against ffmpeg -ss at every frame is enough
        }
    }
}

namespace {

using videotest::playbackClips;

class VideoPlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qunsetenv("REVUDAZEDE_VIDEO_ASYNC");
        qunsetenv("REVUDAZEDE_VIDEO_SYNC_DECODE");
        if (!playbackClips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        GpuVideoFrameSource::resetProfileStats();
    }
};

// One picture stream under different display matrices: frames come out as
// ffmpeg shows them (turned by its own filters), at the turned size, and a
// mirroring matrix mirrors.
TEST_F(VideoPlayback, DisplayMatrixTurnsTheFrames)
{
    struct Case
    {
        const char* name;
        QString videotest::PlaybackClips::*clip;
        int rotation; // as FFmpeg states it: counter-clockwise
        bool mirrored;
        int width, height; // as shown
    };
    const Case cases[] = {
        {"rotate=90", &videotest::PlaybackClips::turn90, 90, false, 48, 64},
        {"rotate=180", &videotest::PlaybackClips::turn180, 180, false, 64, 48},
        {"rotate=270", &videotest::PlaybackClips::turn270, 270, false, 48, 64},
        {"mirrored", &videotest::PlaybackClips::mirror, 180, true, 64, 48},
    };
    const QString upright = playbackClips().upright;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = playbackClips().*(c.clip);
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(clip));
        EXPECT_EQ(source.rotationDegrees(), c.rotation);
        EXPECT_EQ(source.mirrored(), c.mirrored);
        EXPECT_EQ(source.displayWidth(), c.width);
        EXPECT_EQ(source.displayHeight(), c.height);
        for (qint64 t : {0, 300, 900}) {
            QImage got;
            ASSERT_TRUE(source.frameAt(t, c.width, c.height, false, &got)) << "t=" << t;
            ASSERT_EQ(got.size(), QSize(c.width, c.height));
            // ffmpeg 5.1 turns by the matrix but does not mirror: the mirror
            // is checked against the stored picture mirrored.
            const QImage want = c.mirrored
                                    ? videotest::referenceFrame(upright, t, 64, 48).mirrored(true, false)
                                    : videotest::referenceFrame(clip, t, c.width, c.height);
            ASSERT_EQ(want.size(), got.size()) << "t=" << t;
            EXPECT_LE(videotest::maxChannelDifference(got, want), 2) << "t=" << t;
        }
    }
}

// Colour patches encoded with a matrix and range tag: each patch's output
// colour is the one the tagged matrix gives for the stored Y, Cb, Cr
// (formula within 2 levels). An untagged HD clip keeps BT.601.
TEST_F(VideoPlayback, ColoursFollowTheMatrixAndRangeTags)
{
    struct Case
    {
        const char* name;
        QStringList tags;  // encoder tags
        QString scale;     // how ffmpeg makes the stored values
        double kr, kb;
        bool full;
        int w, h;
    };
    const QStringList tv{QStringLiteral("-color_range"), QStringLiteral("tv")};
    const Case cases[] = {
        {"BT.709 limited", QStringList{QStringLiteral("-colorspace"), QStringLiteral("bt709")} + tv,
         QStringLiteral("out_color_matrix=bt709:out_range=tv"), 0.2126, 0.0722, false, 64, 48},
        {"BT.601 limited", QStringList{QStringLiteral("-colorspace"), QStringLiteral("smpte170m")} + tv,
         QStringLiteral("out_color_matrix=bt601:out_range=tv"), 0.299, 0.114, false, 64, 48},
        {"BT.601 full range",
         {QStringLiteral("-colorspace"), QStringLiteral("bt470bg"), QStringLiteral("-color_range"),
          QStringLiteral("pc")},
         QStringLiteral("out_color_matrix=bt601:out_range=pc"), 0.299, 0.114, true, 64, 48},
        {"BT.709 full range",
         {QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-color_range"),
          QStringLiteral("pc")},
         QStringLiteral("out_color_matrix=bt709:out_range=pc"), 0.2126, 0.0722, true, 64, 48},
        {"untagged HD keeps BT.601", {}, QStringLiteral("out_color_matrix=bt709:out_range=tv"), 0.299, 0.114,
         false, 1280, 720},
    };
    const char* colours[4] = {"0xC04020", "0x20C040", "0x4020C0", "0xE0E0E0"};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int pw = c.w / 2, ph = c.h / 2;
        QString graph;
        for (int i = 0; i < 4; ++i)
            graph += QStringLiteral("color=c=%1:s=%2x%3:r=10:d=0.3[p%4];").arg(colours[i]).arg(pw).arg(ph).arg(i);
        graph += QStringLiteral("[p0][p1]hstack[t];[p2][p3]hstack[u];[t][u]vstack,scale=%1,format=yuv420p").arg(c.scale);
        const QString clip = dir.filePath(QStringLiteral("colour%1.mp4").arg(&c - cases));
        ASSERT_TRUE(videotest::runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"), graph, QStringLiteral("-c:v"),
                                                     QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                     QStringLiteral("ultrafast")}
                                         + c.tags + QStringList{clip}));
        // The stored values, as the decoder gives them (in its own format:
        // asking for another would convert the range).
        QByteArray yuv;
        ASSERT_TRUE(videotest::runFfmpeg({QStringLiteral("-i"), clip, QStringLiteral("-frames:v"),
                                          QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("rawvideo"),
                                          QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")},
                                         &yuv));
        ASSERT_EQ(yuv.size(), c.w * c.h * 3 / 2);
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(clip));
        QImage got;
        ASSERT_TRUE(source.frameAt(0, c.w, c.h, false, &got));
        ASSERT_EQ(got.size(), QSize(c.w, c.h));
        for (int i = 0; i < 4; ++i) {
            const int x = (i % 2) * pw + pw / 2, y = (i / 2) * ph + ph / 2;
            const auto at = [&](int offset) { return double(uchar(yuv.at(offset))); };
            const double Y = at(y * c.w + x);
            const double Cb = at(c.w * c.h + (y / 2) * (c.w / 2) + x / 2);
            const double Cr = at(c.w * c.h * 5 / 4 + (y / 2) * (c.w / 2) + x / 2);
            const double luma = c.full ? Y / 255.0 : (Y - 16.0) / 219.0;
            const double pb = (Cb - 128.0) / (c.full ? 255.0 : 224.0);
            const double pr = (Cr - 128.0) / (c.full ? 255.0 : 224.0);
            const double r = luma + 2.0 * (1.0 - c.kr) * pr;
            const double b = luma + 2.0 * (1.0 - c.kb) * pb;
            const double g = (luma - c.kr * r - c.kb * b) / (1.0 - c.kr - c.kb);
            auto level = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
            const QRgb px = got.pixel(x, y);
            EXPECT_LE(std::abs(qRed(px) - level(r)), 2) << colours[i] << " red";
            EXPECT_LE(std::abs(qGreen(px) - level(g)), 2) << colours[i] << " green";
            EXPECT_LE(std::abs(qBlue(px) - level(b)), 2) << colours[i] << " blue";
        }
    }
}

// Looping clips played at 30 fps: every frame is the one due at the time
// (from its own time up to the next frame's, the last frame until the clip's
// end, then the first), and a loop costs at
// most one seek; a low-rate stretch and a one-frame clip seek no more.
TEST_F(VideoPlayback, LoopsAndLowRatesSeekOnlyWhenTimeGoesBack)
{
    struct Case
    {
        const char* name;
        QString videotest::PlaybackClips::*clip;
        qint64 durationMs;
        int loops;
    };
    const Case cases[] = {
        {"10 fps clip", &videotest::PlaybackClips::hueLoop, 1000, 3},
        {"2 fps stretch", &videotest::PlaybackClips::lowRate, 5000, 2},
        {"one frame", &videotest::PlaybackClips::oneFrame, 40, 40},
        {"raw H.264 stream", &videotest::PlaybackClips::rawH264, 1000, 3},
        {"1 fps Matroska whose times start at 2.5 s", &videotest::PlaybackClips::lateSlides, 2000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = playbackClips().*(c.clip);
        const QVector<QImage> frames = videotest::allFrames(clip, 32, 24);
        ASSERT_FALSE(frames.isEmpty());
        // Frame times as ffprobe states them; a raw stream has none, its
        // frames are 100 ms apart.
        QVector<qint64> times;
        {
            QProcess p;
            p.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                     QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"),
                     QStringLiteral("csv=p=0"), clip});
            ASSERT_TRUE(p.waitForFinished(60000));
            for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
                bool ok = false;
                const double s = line.section(QLatin1Char(','), 0, 0).toDouble(&ok);
                if (ok)
                    times << qRound64(s * 1000.0);
            }
        }
        if (times.isEmpty())
            for (int i = 0; i < frames.size(); ++i)
                times << i * 100;
        // Clip time 0 is the first frame's time, wherever the file starts.
        const qint64 origin = times.first();
        for (qint64& time : times)
            time -= origin;
        ASSERT_EQ(times.size(), frames.size());
        GpuVideoFrameSource source;
        ASSERT_TRUE(source.open(clip));
        EXPECT_NEAR(double(source.durationMs()), double(c.durationMs), 1.0);
        GpuVideoFrameSource::resetProfileStats();
        int wrong = 0, shown = 0;
        for (qint64 t = 0; t < c.loops * c.durationMs; t += 33) {
            QImage got;
            ASSERT_TRUE(source.frameAt(t, 32, 24, true, &got)) << "t=" << t;
            // The frame due: the last one whose time has come within the
            // clip (a frame lasts until the next one's time, the last one
            // until the clip's end).
            const qint64 inClip = t % c.durationMs;
            int due = 0;
            for (int i = 0; i < times.size(); ++i)
                if (times.at(i) <= inClip)
                    due = i;
            double diff = 0;
            const int seen = videotest::closestFrame(got, frames, &diff);
            ++shown;
            if (seen != due || diff > 2) {
                ++wrong;
                ADD_FAILURE() << "t=" << t << " showed frame " << seen << " instead of " << due;
                if (wrong > 5)
                    break;
            }
        }
        EXPECT_EQ(wrong, 0) << "of " << shown;
        // The first frame is sought; after that one seek for each round
        // (none for a single frame that just stays).
        const quint32 allowed = c.durationMs <= 40 ? 1u : quint32(c.loops);
        EXPECT_LE(GpuVideoFrameSource::profileStats().seeks, allowed);
    }
}

// Two slides at 1 fps, read as playback reads it (times that only grow,
// round and round): red over [0, 1 s), blue over [1 s, 2 s). A frame is never
// shown before its time, and a wrap costs one seek.
TEST_F(VideoPlayback, EachFrameLastsFromItsTimeToTheNext)
{
    const QString clip = playbackClips().twoSlides;
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(clip));
    ASSERT_EQ(source.durationMs(), 2000);
    GpuVideoFrameSource::resetProfileStats();
    int wrong = 0;
    for (qint64 t = 0; t < 3 * 2000; t += 20) {
        QImage got;
        ASSERT_TRUE(source.frameAt(t, 8, 6, true, &got)) << "t=" << t;
        const bool red = t % 2000 < 1000;
        const QRgb px = got.pixel(4, 3);
        const bool ok = red ? (qRed(px) > 200 && qBlue(px) < 60) : (qBlue(px) > 200 && qRed(px) < 60);
        if (!ok) {
            ADD_FAILURE() << "t=" << t << " showed " << std::hex << px << " instead of " << (red ? "red" : "blue");
            if (++wrong > 5)
                break;
        }
    }
    EXPECT_LE(GpuVideoFrameSource::profileStats().seeks, 3u);
}

// A raw H.264 stream has no times and no duration in it: the stream's rate
// gives both.
TEST_F(VideoPlayback, RawElementaryStreamTakesItsTimesFromTheRate)
{
    GpuVideoFrameSource source;
    ASSERT_TRUE(source.open(playbackClips().rawH264));
    EXPECT_TRUE(source.timesFromRate());
    EXPECT_NEAR(source.frameRate(), 10.0, 0.01);
    EXPECT_EQ(source.durationMs(), 1000);
    GpuVideoFrameSource timed;
    ASSERT_TRUE(timed.open(playbackClips().hueLoop));
    EXPECT_FALSE(timed.timesFromRate());
}

} // namespace
