// The timeline's audio files: WAV headers (hostile ones refused), the
// waveform's point counts and values at whole frames from the data chunk,
// the MP3 decode against ffmpeg's own, and the spectrum at a position.

#include "LogCapture.h"
#include "MusicTestSupport.h"
#include "MusicWave.h"
#include "VqzCustomPlot.h"

#include <QBuffer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace music_test;

namespace {

bool headerOf(const QByteArray& bytes, musicwave::Format* f, QString* why)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return musicwave::readWavHeader(&buffer, f, why);
}

int waveform(const QString& path, int fps, QVector<double>* keys, QVector<double>* values, int* usedFps = nullptr,
             bool volume = false, int cropLow = 0, int cropHigh = 0)
{
    QFile file(path);
    musicwave::Format f;
    QString why;
    if (!file.open(QIODevice::ReadOnly) || !musicwave::readWavHeader(&file, &f, &why))
        return -1;
    musicwave::WaveSettings s;
    s.fps = fps;
    s.volumeMode = volume;
    s.cropLow = cropLow;
    s.cropHigh = cropHigh;
    if (!musicwave::buildWaveform(path, f, &s, keys, values, &why))
        return -1;
    if (usedFps)
        *usedFps = s.fps;
    return keys->size();
}

} // namespace

// Each hostile header is refused, read from a file: with the general "not a
// WAV file" for what is not a WAV of a layout this reader takes, with a text
// naming the bad value for values no audio file has; the log names the file.
TEST(MusicWavHeader, HostileHeadersAreRefused)
{
    const QByteArray pcm = sineSamples(2, 44100, 440, 0.01, 0.5);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* names; // null: the general text; else a value the text names
    };
    QByteArray noData = wavBytes(2, 44100, 16, pcm);
    noData.replace(noData.indexOf("data"), 4, "dat_");
    QByteArray shortFmt = wavBytes(2, 44100, 16, pcm);
    qToLittleEndian<quint32>(12, shortFmt.data() + 16);
    QByteArray truncated = wavBytes(2, 44100, 16, pcm).left(30);
    QByteArray notWave = wavBytes(2, 44100, 16, pcm);
    notWave.replace(8, 4, "AVI ");
    // A data size that names more than the file holds.
    QByteArray pastEnd = wavBytes(2, 44100, 16, pcm);
    qToLittleEndian<quint32>(0x7fffff00u, pastEnd.data() + pastEnd.indexOf("data") + 4);
    QByteArray oneBytePastEnd = wavBytes(2, 44100, 16, pcm);
    qToLittleEndian<quint32>(quint32(pcm.size() + 1), oneBytePastEnd.data() + oneBytePastEnd.indexOf("data") + 4);
    const QByteArray declared = QByteArray::number(pcm.size() + 1);
    const Case cases[] = {
        {"not RIFF", QByteArray("RIFX") + wavBytes(2, 44100, 16, pcm).mid(4), nullptr},
        {"not WAVE", notWave, nullptr},
        {"rate 0", wavBytes(2, 0, 16, pcm, {}, 176400), "0 Hz"},
        {"rate 1", wavBytes(2, 1, 16, pcm, {}, 4), "1 Hz"},
        {"rate 999", wavBytes(2, 999, 16, pcm), "999 Hz"},
        {"rate 768001", wavBytes(2, 768001, 16, pcm), "768001 Hz"},
        {"rate 0xFFFFFFFF", wavBytes(2, -1, 16, pcm, {}, 176400), "4294967295 Hz"},
        {"byte rate 0", wavBytes(2, 44100, 16, pcm, {}, 0), nullptr},
        {"no channels", wavBytes(0, 44100, 16, pcm, {}, 176400), " 0 "},
        {"33 channels", wavBytes(33, 44100, 16, pcm), "33"},
        {"65535 channels", wavBytes(65535, 44100, 16, pcm, {}, 176400), "65535"},
        {"three channels", wavBytes(3, 44100, 16, pcm), nullptr},
        {"24 bits", wavBytes(2, 44100, 24, pcm), nullptr},
        {"0 bits", wavBytes(2, 44100, 0, pcm, {}, 176400), nullptr},
        {"float samples", wavBytes(2, 44100, 16, pcm, {}, -1, 3), nullptr},
        {"fmt shorter than 16", shortFmt, nullptr},
        {"no data chunk", noData, nullptr},
        {"data size past the end", pastEnd, "2147483392"},
        {"data size one byte past the end", oneBytePastEnd, declared.constData()},
        {"cut inside the header", truncated, nullptr},
        {"empty", QByteArray(), nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = workDir() + QStringLiteral("/hostile_%1.wav").arg(n++);
        ASSERT_TRUE(writeFile(path, c.bytes));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        musicwave::Format f;
        QString why;
        testing_env::LogCapture log;
        EXPECT_FALSE(musicwave::readWavHeader(&file, &f, &why));
        if (!c.names) {
            EXPECT_EQ(why, QStringLiteral("不是wav文件"));
        } else {
            EXPECT_NE(why, QStringLiteral("不是wav文件"));
            EXPECT_TRUE(why.contains(QString::fromLatin1(c.names))) << why.toStdString();
        }
        EXPECT_TRUE(log.contains(path)) << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.contains(why));
    }
}

// The bounds themselves and the marks of a length never written are taken.
TEST(MusicWavHeader, HeadersAtTheBoundsAreTaken)
{
    const QByteArray pcm = sineSamples(1, 8000, 100, 0.05, 0.5);
    QByteArray unwritten = wavBytes(1, 8000, 16, pcm);
    qToLittleEndian<quint32>(0xFFFFFFFFu, unwritten.data() + unwritten.indexOf("data") + 4);
    QByteArray zero = wavBytes(1, 8000, 16, pcm);
    qToLittleEndian<quint32>(0, zero.data() + zero.indexOf("data") + 4);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int rate;
    };
    const Case cases[] = {
        {"1000 Hz", wavBytes(1, 1000, 16, pcm), 1000},
        {"768000 Hz", wavBytes(1, 768000, 16, pcm), 768000},
        {"size 0xFFFFFFFF", unwritten, 8000},
        {"size 0", zero, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        musicwave::Format f;
        QString why;
        ASSERT_TRUE(headerOf(c.bytes, &f, &why)) << why.toStdString();
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.dataBytes, pcm.size());
    }
}

TEST(MusicWavHeader, DataChunkAfterOtherChunks)
{
    QByteArray list("LIST");
    list.append(char(6)).append(char(0)).append(char(0)).append(char(0)).append("INFOab");
    const QByteArray pcm = sineSamples(1, 8000, 100, 0.1, 0.5);
    QByteArray bytes = wavBytes(1, 8000, 16, pcm, list);
    musicwave::Format f;
    QString why;
    ASSERT_TRUE(headerOf(bytes, &f, &why));
    EXPECT_EQ(f.dataOffset, 44 + 14);
    EXPECT_EQ(f.dataBytes, pcm.size());
    EXPECT_EQ(f.blockAlign, 2);
}

TEST(MusicWaveform, PointsPerSecondOfSoxAndFfmpegFiles)
{
    const QString dir = workDir();
    struct Case
    {
        const char* tool;
        QStringList args;
        QString path;
        double seconds;
        int perSecond;
    };
    const QString soxStereo = dir + QStringLiteral("/sox_stereo.wav");
    const QString soxMono = dir + QStringLiteral("/sox_mono.wav");
    const QString ffStereo = dir + QStringLiteral("/ff_stereo.wav");
    const Case cases[] = {
        {"sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", soxStereo, "synth", "3", "sine", "440"}, soxStereo, 3, 200},
        {"sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", soxMono, "synth", "3", "sine", "440"}, soxMono, 3, 100},
        {"ffmpeg",
         {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2", "-ar", "44100",
          ffStereo},
         ffStereo, 3, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (!runTool(QString::fromLatin1(c.tool), c.args))
            GTEST_SKIP() << c.tool << " is not installed";
        QVector<double> keys, values;
        const int n = waveform(c.path, 200, &keys, &values);
        ASSERT_GT(n, 0);
        EXPECT_NEAR(n, c.seconds * c.perSecond, 2);
        EXPECT_DOUBLE_EQ(keys.first(), 0.0);
        EXPECT_NEAR(keys.last(), c.seconds, 0.02);
        EXPECT_NEAR(keys.at(1) - keys.at(0), 1.0 / c.perSecond, 1e-4);
    }
}

TEST(MusicWaveform, ValuesAreFirstChannelSamplesAtWholeFramesOfTheDataChunk)
{
    // Left channel counts up, right channel is -1; a chunk before "data"
    // moves the samples off byte 44.
    const int frames = 44100;
    QByteArray pcm(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(i % 30000), pcm.data() + 4 * i);
        qToLittleEndian<qint16>(qint16(-1), pcm.data() + 4 * i + 2);
    }
    QByteArray list("LIST");
    list.append(char(2)).append(char(0)).append(char(0)).append(char(0)).append("ab");
    const QString path = workDir() + QStringLiteral("/ramp.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 16, pcm, list)));
    QVector<double> keys, values;
    ASSERT_EQ(waveform(path, 200, &keys, &values), 200);
    for (int i = 0; i < keys.size(); ++i) {
        const int frame = i * 882 / 4;
        ASSERT_EQ(values.at(i), frame % 30000) << "point " << i;
    }
}

TEST(MusicWaveform, VolumeCropAndFpsRules)
{
    const QString dir = workDir();
    // Full scale, then silence.
    QByteArray pcm = sineSamples(2, 44100, 0, 0.5, 0);
    QByteArray loud(int(44100 * 0.5) * 4, Qt::Uninitialized);
    for (int i = 0; i < loud.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(i % 2 ? 32767 : -32767), loud.data() + 2 * i);
    const QString path = dir + QStringLiteral("/loud_quiet.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 16, loud + pcm)));
    QVector<double> keys, values;
    ASSERT_GT(waveform(path, 200, &keys, &values, nullptr, true), 0);
    EXPECT_EQ(values.first(), 100);
    EXPECT_EQ(values.last(), 0);

    // Crop band -1000..1000: values strictly inside are drawn as 0.
    QByteArray steps;
    for (int v : {-1000, -999, 0, 999, 1000, 5000}) {
        // 800 bytes: point i (at byte 882·i, whole frames) falls in block i.
        QByteArray frames(800, Qt::Uninitialized);
        for (int i = 0; i < frames.size() / 2; ++i)
            qToLittleEndian<qint16>(qint16(v), frames.data() + 2 * i);
        steps += frames;
    }
    const QString cropPath = dir + QStringLiteral("/crop.wav");
    ASSERT_TRUE(writeFile(cropPath, wavBytes(2, 44100, 16, steps)));
    ASSERT_GT(waveform(cropPath, 200, &keys, &values, nullptr, false, -1000, 1000), 5);
    EXPECT_EQ(values.mid(0, 6), (QVector<double>{-1000, 0, 0, 0, 1000, 5000}));

    // 8000 Hz with FPS 10000 draws at 8000 points per second.
    const QString slow = dir + QStringLiteral("/slow.wav");
    ASSERT_TRUE(writeFile(slow, wavBytes(1, 8000, 16, sineSamples(1, 8000, 50, 0.5, 0.5))));
    int fps = 0;
    ASSERT_GT(waveform(slow, 10000, &keys, &values, &fps), 0);
    EXPECT_EQ(fps, 8000);

    // Past 1.5 million steps the step grows and the rate drops.
    const QString dense = dir + QStringLiteral("/dense.wav");
    ASSERT_TRUE(writeFile(dense, wavBytes(2, 44100, 16, QByteArray(44100 * 4 * 40, '\0'))));
    const int n = waveform(dense, 44100, &keys, &values, &fps);
    EXPECT_LT(fps, 44100);
    EXPECT_LE(n, 1500000 + 102);
    QFile::remove(dense);
}

TEST(MusicMp3, DecodeMatchesFfmpegWithItsTail)
{
    const QString dir = workDir();
    const QString mp3 = dir + QStringLiteral("/tone.mp3");
    const QString reference = dir + QStringLiteral("/tone.s16");
    // A sweep to the last sample, so a lost tail shows.
    if (!runTool(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "aevalsrc=0.5*sin(2*PI*(200+300*t)*t)|0.4*sin(2*PI*330*t):s=48000:d=2.5",
                                            "-c:a", "libmp3lame", "-b:a", "192k", mp3})
        || !runTool(QStringLiteral("ffmpeg"),
                    {"-loglevel", "error", "-y", "-i", mp3, "-f", "s16le", "-ac", "2", "-ar", "44100", reference}))
        GTEST_SKIP() << "ffmpeg with an MP3 encoder is not installed";
    const QString pcm = dir + QStringLiteral("/decoded.pcm");
    qint64 written = 0;
    QStringList log;
    ASSERT_TRUE(musicwave::decodeToPcm(mp3, pcm, &written, &log)) << log.join(QLatin1Char('\n')).toStdString();
    const QVector<qint16> ours = samples16(readFile(pcm));
    const QVector<qint16> theirs = samples16(readFile(reference));
    EXPECT_EQ(written, qint64(ours.size()) * 2);
    // Length within one MP3 frame plus the resampler's delay.
    EXPECT_LE(std::abs(ours.size() - theirs.size()) / 2, 1152 + 64);
    const int n = qMin(ours.size(), theirs.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; ++i) {
        sxy += double(ours[i]) * theirs[i];
        sxx += double(ours[i]) * ours[i];
        syy += double(theirs[i]) * theirs[i];
    }
    EXPECT_GE(sxy / std::sqrt(sxx * syy), 0.999);
    // The tail: the last 50 ms still carry the signal.
    double tail = 0;
    const int tailSamples = 44100 / 20 * 2;
    for (int i = ours.size() - tailSamples; i < ours.size(); ++i)
        tail += std::abs(ours[i]);
    EXPECT_GT(tail / tailSamples, 1000.0);
}

TEST(MusicMp3, OnlyLocalFilesAreOpened)
{
    const QString pcm = workDir() + QStringLiteral("/refused.pcm");
    for (const QString& input : {QStringLiteral("http://127.0.0.1:9/a.mp3"), QStringLiteral("concat:/etc/passwd"),
                                 workDir() + QStringLiteral("/missing.mp3")}) {
        SCOPED_TRACE(input.toStdString());
        qint64 written = -1;
        QStringList log;
        EXPECT_FALSE(musicwave::decodeToPcm(input, pcm, &written, &log));
        EXPECT_EQ(written, 0);
        ASSERT_FALSE(log.isEmpty());
        EXPECT_TRUE(log.first().contains(QStringLiteral("avformat_open_input error!")));
    }
}

TEST(MusicSpectrum, OneKilohertzPeaksInBand13AtAnyPosition)
{
    const QString dir = workDir();
    struct Case
    {
        int channels;
        int rate;
        int bits;
    };
    // Rates whose bin nearest 1 kHz lies at or above the band edge at 1000 Hz.
    const Case cases[] = {{2, 44100, 16}, {1, 44100, 16}, {2, 22050, 16}, {1, 44100, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, " << c.bits << " bits");
        QByteArray pcm = sineSamples(c.channels, c.rate, 1000, 2.0, 0.25);
        if (c.bits == 8) {
            const QVector<qint16> s = samples16(pcm);
            pcm = QByteArray(s.size(), Qt::Uninitialized);
            for (int i = 0; i < s.size(); ++i)
                pcm[i] = char((s[i] >> 8) + 128);
        }
        // A chunk before "data" as ffmpeg writes.
        QByteArray list("LIST");
        list.append(char(4)).append(char(0)).append(char(0)).append(char(0)).append("INFO");
        const QString path = dir + QStringLiteral("/khz_%1_%2_%3.wav").arg(c.channels).arg(c.rate).arg(c.bits);
        ASSERT_TRUE(writeFile(path, wavBytes(c.channels, c.rate, c.bits, pcm, list)));
        VqzCustomPlot plot;
        QSignalSpy refreshed(&plot, &VqzCustomPlot::Refresh);
        plot.SpectrumData(path, 0);
        EXPECT_EQ(refreshed.count(), 0) << "no spectrum before a whole window of audio";
        for (qint64 ms : {200, 503, 1001, 1777}) {
            SCOPED_TRACE(ms);
            plot.SpectrumData(path, ms);
            ASSERT_EQ(refreshed.count(), 1);
            refreshed.clear();
            int best = 0;
            for (int b = 1; b < 26; ++b) {
                if (plot.spectrumBands[size_t(b)].value > plot.spectrumBands[size_t(best)].value)
                    best = b;
            }
            EXPECT_EQ(best, 13);
            EXPECT_GT(plot.spectrumBands[13].value, 0.5);
            EXPECT_LT(plot.spectrumBands[3].value, plot.spectrumBands[13].value / 2);
        }
        // Past the end: no spectrum, the bands stay.
        const double kept = plot.spectrumBands[13].value;
        plot.SpectrumData(path, 5000);
        EXPECT_EQ(refreshed.count(), 0);
        EXPECT_EQ(plot.spectrumBands[13].value, kept);
    }
}

// A file the media player plays but the WAV reader refuses: position
// reports every 100 ms try it once, not once each (every try is logged).
TEST(MusicSpectrum, RefusedFileIsTriedOncePerPath)
{
    const QString path = workDir() + QStringLiteral("/spectrum_24bit.wav");
    ASSERT_TRUE(writeFile(path, wavBytes(2, 44100, 24, sineSamples(2, 44100, 1000, 0.5, 0.25))));
    VqzCustomPlot plot;
    QSignalSpy refreshed(&plot, &VqzCustomPlot::Refresh);
    testing_env::LogCapture log;
    for (qint64 ms = 100; ms <= 2000; ms += 100)
        plot.SpectrumData(path, ms);
    EXPECT_EQ(refreshed.count(), 0);
    int refusals = 0;
    for (const QString& line : log.lines)
        refusals += line.contains(path) ? 1 : 0;
    EXPECT_EQ(refusals, 1) << log.lines.join(QLatin1Char('\n')).toStdString();
}

TEST(MusicSpectrum, BandEdgesAndClipping)
{
    VqzCustomPlot plot;
    for (SpectrumElement& e : plot.spectrum)
        e = SpectrumElement();
    plot.spectrum[2] = {1000.0, 0.5, false};
    plot.spectrum[3] = {1999.9, 1.0, true};
    plot.spectrum[4] = {2000.0, 0.9, false};
    plot.updateBands();
    EXPECT_DOUBLE_EQ(plot.spectrumBands[13].value, 0.5);
    EXPECT_DOUBLE_EQ(plot.spectrumBands[25].value, 1.0);
    EXPECT_TRUE(plot.spectrumBands[25].clipped);
    EXPECT_FALSE(plot.spectrumBands[13].clipped);
    for (int b : {0, 12, 14, 24})
        EXPECT_DOUBLE_EQ(plot.spectrumBands[size_t(b)].value, 0.0);
}
