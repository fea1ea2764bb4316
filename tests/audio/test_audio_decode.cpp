// Decoding music files into the analysis copy, against files made by sox
// and ffmpeg, and the playlist's file list and analysis feed.
#include "AudioAnalyzer.h"
#include "AudioDecoders.h"
#include "AudioFeatureStore.h"
#include "AudioSampleRing.h"
#include "HostileInput.h"
#include "PlaylistPlayer.h"

#include <QFile>
#include <QMediaPlaylist>
#include <QTest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

bool run(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

#define REQUIRE_TOOL(name)                                                                                      \
    if (QStandardPaths::findExecutable(QStringLiteral(name)).isEmpty())                                         \
    GTEST_SKIP() << name " is not installed"

int peakOf(const QVector<qint16>& v)
{
    int peak = 0;
    for (qint16 s : v)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// A little-endian WAV written by hand: chunks in the order given.
QByteArray wav(const QList<QPair<QByteArray, QByteArray>>& chunks)
{
    QByteArray body("WAVE");
    for (const auto& c : chunks) {
        body += c.first;
        QByteArray size(4, '\0');
        qToLittleEndian<quint32>(quint32(c.second.size()), size.data());
        body += size + c.second;
        if (c.second.size() & 1)
            body += '\0';
    }
    QByteArray head("RIFF");
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), size.data());
    return head + size + body;
}

QByteArray fmt(quint16 format, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray f(16, '\0');
    auto* p = reinterpret_cast<uchar*>(f.data());
    qToLittleEndian<quint16>(format, p);
    qToLittleEndian<quint16>(channels, p + 2);
    qToLittleEndian<quint32>(rate, p + 4);
    qToLittleEndian<quint32>(rate * channels * bits / 8, p + 8);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), p + 12);
    qToLittleEndian<quint16>(bits, p + 14);
    return f;
}

// The same format with another block align.
QByteArray withBlockAlign(QByteArray f, quint16 blockAlign)
{
    qToLittleEndian<quint16>(blockAlign, f.data() + 12);
    return f;
}

QByteArray pcm16(int frames, int channels, qint16 value)
{
    QByteArray d(frames * channels * 2, '\0');
    for (int i = 0; i < frames * channels; ++i)
        qToLittleEndian<qint16>(value, d.data() + 2 * i);
    return d;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return f.fileName();
}

TEST(DecodeWav, ChunkWalkAndRefusals)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QByteArray file;
        bool ok;
        int samples; // approximate
    };
    const Case cases[] = {
        {"LIST before fmt and data, odd chunk padded",
         wav({{"LIST", QByteArray("abc")}, {"fmt ", fmt(1, 2, 48000, 16)}, {"data", pcm16(48000, 2, 8000)}}), true,
         44100},
        {"float", wav({{"fmt ", fmt(3, 1, 44100, 32)}, {"data", QByteArray(44100 * 4, '\0')}}), true, 44100},
        {"24-bit is left to FFmpeg", wav({{"fmt ", fmt(1, 1, 44100, 24)}, {"data", QByteArray(3000, '\1')}}), false, 0},
        {"rate 1 Hz refused", wav({{"fmt ", fmt(1, 1, 1, 16)}, {"data", pcm16(100, 1, 5)}}), false, 0},
        {"rate above 384 kHz refused", wav({{"fmt ", fmt(1, 1, 400000, 16)}, {"data", pcm16(100, 1, 5)}}), false, 0},
        {"no data chunk", wav({{"fmt ", fmt(1, 1, 44100, 16)}}), false, 0},
        {"not RIFF", QByteArray(64, 'x'), false, 0},
        // Frames step by the block align and none reads past the data chunk:
        // 400 bytes at a step of 2 with 4-byte frames give 199 frames.
        {"block align smaller than the frame",
         wav({{"fmt ", withBlockAlign(fmt(1, 2, 44100, 16), 2)}, {"data", pcm16(100, 2, 8000)}}), true, 198},
        {"data longer than the file", wav({{"fmt ", fmt(1, 1, 44100, 16)}, {"data", pcm16(441, 1, 5)}}).left(60),
         true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVector<qint16> out(3, 9);
        const QString path = writeFile(dir, QStringLiteral("t.wav"), c.file);
        EXPECT_EQ(decodeWav(path, out), c.ok);
        if (c.ok)
            EXPECT_NEAR(out.size(), c.samples, 2);
        else
            EXPECT_TRUE(out.isEmpty());
    }
    QVector<qint16> out;
    EXPECT_FALSE(decodeWav(dir.filePath(QStringLiteral("missing.wav")), out));
}

TEST(DecodeWav, SoxFilesAndTheirSamples)
{
    REQUIRE_TOOL("sox");
    QTemporaryDir dir;
    const QString stereo = dir.filePath(QStringLiteral("s48.wav"));
    ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                            QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                            QStringLiteral("16"), stereo, QStringLiteral("synth"),
                                            QStringLiteral("1"), QStringLiteral("sine"), QStringLiteral("1000"),
                                            QStringLiteral("vol"), QStringLiteral("0.5")}));
    QVector<qint16> out;
    ASSERT_TRUE(decodeWav(stereo, out));
    EXPECT_NEAR(out.size(), 44100, 3);
    EXPECT_NEAR(peakOf(out), 16383, 200);

    // 24-bit: the WAV reader refuses, FFmpeg decodes it.
    const QString deep = dir.filePath(QStringLiteral("s24.wav"));
    ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                            QStringLiteral("-b"), QStringLiteral("24"), deep, QStringLiteral("synth"),
                                            QStringLiteral("0.5"), QStringLiteral("sine"), QStringLiteral("440")}));
    EXPECT_FALSE(decodeWav(deep, out));
    ASSERT_TRUE(decodeWithFfmpeg(deep, out));
    EXPECT_NEAR(out.size(), 22050, 3) << "the tail is flushed, not lost";
}

TEST(DecodeWav, AnalyserLevelAgreesWithSoxStats)
{
    REQUIRE_TOOL("sox");
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("k.wav"));
    ASSERT_TRUE(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                            QStringLiteral("-b"), QStringLiteral("16"), tone, QStringLiteral("synth"),
                                            QStringLiteral("0.2"), QStringLiteral("sine"), QStringLiteral("1000"),
                                            QStringLiteral("norm")})); // full scale
    QProcess stats;
    stats.start(QStringLiteral("sox"), {tone, QStringLiteral("-n"), QStringLiteral("stats")});
    ASSERT_TRUE(stats.waitForFinished(30000));
    double rmsDb = 0;
    bool found = false;
    for (const QByteArray& line : stats.readAllStandardError().split('\n')) {
        if (line.startsWith("RMS lev dB")) {
            rmsDb = line.mid(10).trimmed().toDouble(&found);
            break;
        }
    }
    ASSERT_TRUE(found);
    QVector<qint16> samples;
    ASSERT_TRUE(decodeWav(tone, samples));
    ASSERT_GE(samples.size(), AudioAnalyzer::kBlock);
    AudioFeatureStore store;
    AudioAnalyzer analyzer(nullptr, &store);
    analyzer.analyzeBlock(samples.constData());
    float level = 0;
    store.readSnapshot(nullptr, 0, nullptr, &level, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(level, (rmsDb + 45.0) / 45.0, 0.01) << "sox: " << rmsDb << " dB";
    EXPECT_NEAR(level, 0.93, 0.01);
}

TEST(DecodeWithFfmpeg, Mp3MatchesTheFfmpegTool)
{
    REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("t.mp3"));
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("sine=frequency=700:duration=2:sample_rate=48000"),
                     QStringLiteral("-ac"), QStringLiteral("2"), mp3}));
    const QString raw = dir.filePath(QStringLiteral("t.raw"));
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), mp3,
                                               QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"),
                                               QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"),
                                               raw}));
    QFile f(raw);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray ref = f.readAll();
    QVector<qint16> out;
    ASSERT_TRUE(decodeWithFfmpeg(mp3, out));
    const int n = ref.size() / 2;
    EXPECT_NEAR(out.size(), n, 64);
    // Sample by sample within the resampler's rounding, away from the edges.
    int far = 0;
    for (int i = 2000; i < std::min(n, int(out.size())) - 2000; ++i)
        if (std::abs(out[i] - qFromLittleEndian<qint16>(ref.constData() + 2 * i)) > 64)
            ++far;
    EXPECT_LT(far, 50);
}

TEST(DecodeWithFfmpeg, OnlyLocalFilesAreOpened)
{
    QVector<qint16> out;
    for (const char* url : {"http://127.0.0.1:9/x.mp3", "tcp://127.0.0.1:9", "concat:/dev/null|/dev/null"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(decodeWithFfmpeg(QString::fromLatin1(url), out));
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(PlaylistPlayer, FileListAndAnalysisFeed)
{
    QTemporaryDir dir;
    const QString a = writeFile(dir, QStringLiteral("a.wav"),
                                wav({{"fmt ", fmt(1, 1, 44100, 16)}, {"data", pcm16(44100, 1, 1234)}}));
    const QString b = writeFile(dir, QStringLiteral("b.wav"),
                                wav({{"fmt ", fmt(1, 1, 44100, 16)}, {"data", pcm16(100, 1, 5)}}));
    AudioSampleRing ring;
    PlaylistPlayer player(&ring);
    int notified = 0;
    player.onStateChanged = [&] { ++notified; };
    // A FIFO (the player and the decoder would wait on it for good) and a
    // folder are left out; a file that is not there stays listed.
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_TRUE(hostile_input::makeFifo(pipe));
    const QString gone = dir.filePath(QStringLiteral("gone.wav"));
    player.setFiles({pipe, dir.path(), gone});
    EXPECT_EQ(player.files(), QStringList{gone});
    player.setFiles({a, QStringLiteral("  "), a, b});
    EXPECT_EQ(player.files(), (QStringList{a, b}));
    EXPECT_GT(notified, 0);
    EXPECT_EQ(player.currentTrackName(), QStringLiteral("a.wav"));
    ASSERT_EQ(player.analysisCopy().size(), 44100);

    player.feedAt(500);
    EXPECT_EQ(ring.count(), 4096);
    qint16 last = 0;
    ring.copyNewest(&last, 1);
    EXPECT_EQ(last, 1233); // 1234 / 32768 · 32767, truncated
    // Within the last 4096 samples nothing more is fed.
    player.feedAt(1000 - 50);
    EXPECT_EQ(ring.count(), 4096);
    player.setVolume(140);
    EXPECT_EQ(player.volume(), 100);
    player.setLoop(false);
    EXPECT_FALSE(player.loop());
    EXPECT_EQ(player.mediaPlaylist()->playbackMode(), QMediaPlaylist::Sequential);
    player.setLoop(true);
    EXPECT_EQ(player.mediaPlaylist()->playbackMode(), QMediaPlaylist::Loop);
    // Not playing: the 30 ms feed adds nothing.
    ring.clear();
    QTest::qWait(100);
    EXPECT_EQ(ring.count(), 0);
    // An unreadable entry leaves the copy empty; an empty list plays nothing.
    player.setFiles({dir.filePath(QStringLiteral("missing.wav"))});
    EXPECT_TRUE(player.analysisCopy().isEmpty());
    player.setFiles({});
    player.play(0);
    EXPECT_FALSE(player.isPlaying());
}

} // namespace
