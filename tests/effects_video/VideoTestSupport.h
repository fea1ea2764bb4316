#pragma once

// Clips made by the ffmpeg program for the video tests, and reference frames
// that the same program decodes and scales for comparison.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdlib>

namespace videotest {

inline bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

inline bool runFfmpeg(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-nostdin"), QStringLiteral("-y")};
    all += args;
    p.start(QStringLiteral("ffmpeg"), all);
    if (!p.waitForFinished(120000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A test picture clip: testsrc (a counter and moving marks) of the given size,
// rate and length, encoded with the given codec arguments.
inline bool makeClip(const QString& file, const QString& size, int rate, double seconds, const QStringList& codec)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1:rate=%2").arg(size).arg(rate), QStringLiteral("-t"),
                     QString::number(seconds)};
    args += codec;
    args << file;
    return runFfmpeg(args);
}

inline QStringList h264Args(int gop)
{
    return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-x264-params"),
            QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0").arg(gop), QStringLiteral("-movflags"),
            QStringLiteral("+faststart")};
}

// The frame due at t ms, scaled to w × h as the source scales: the last
// frame whose time is at or before t (a frame lasts until the next one's
// time). ffmpeg's own -ss gives the first frame at or after the time, so
// it seeks a little before and keeps the frames up to t.
inline QImage referenceFrame(const QString& clip, qint64 t, int w, int h)
{
    QByteArray raw;
    const qint64 start = std::max<qint64>(0, t - 500);
    const double upTo = (t - start) / 1000.0 + 0.0005; // times are whole ms
    const QStringList args{QStringLiteral("-ss"), QString::number(start / 1000.0, 'f', 3), QStringLiteral("-i"), clip,
                           QStringLiteral("-vf"),
                           QStringLiteral("select='lte(t,%1)',scale=%2:%3:flags=fast_bilinear")
                               .arg(upTo, 0, 'f', 4).arg(w).arg(h),
                           QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-pix_fmt"),
                           QStringLiteral("bgra"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")};
    const int frameBytes = w * h * 4;
    if (!runFfmpeg(args, &raw) || raw.size() < frameBytes || raw.size() % frameBytes != 0)
        return QImage();
    const char* last = raw.constData() + raw.size() - frameBytes;
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), last + y * w * 4, size_t(w) * 4);
    return img;
}

// Largest difference of any channel between two pictures of one size (-1
// when the sizes differ).
inline int maxChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i)
            worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    }
    return worst;
}

// Mean of the absolute channel differences (-1 when the sizes differ).
inline double meanChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i)
            sum += std::abs(int(pa[i]) - int(pb[i]));
    }
    return double(sum) / (double(a.width()) * a.height() * 4);
}

// Every frame of the clip's video, in order, scaled to w × h as the source
// scales (one ffmpeg run instead of one per time).
inline QVector<QImage> allFrames(const QString& clip, int w, int h)
{
    QByteArray raw;
    const QStringList args{QStringLiteral("-i"), clip, QStringLiteral("-map"), QStringLiteral("0:v"),
                           QStringLiteral("-vf"), QStringLiteral("scale=%1:%2:flags=fast_bilinear").arg(w).arg(h),
                           QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-vsync"),
                           QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                           QStringLiteral("-")};
    QVector<QImage> frames;
    if (!runFfmpeg(args, &raw))
        return frames;
    const int bytes = w * h * 4;
    for (int at = 0; at + bytes <= raw.size(); at += bytes) {
        QImage img(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            memcpy(img.scanLine(y), raw.constData() + at + y * w * 4, size_t(w) * 4);
        frames.append(img);
    }
    return frames;
}

// How much later the video starts than the file as a whole (ms), which is
// where `ffmpeg -ss` counts from: an audio track that starts first.
inline qint64 videoLeadMs(const QString& clip)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=start_time:format=start_time"), QStringLiteral("-of"),
                                        QStringLiteral("default=nw=1:nk=1"), clip});
    if (!p.waitForFinished(60000))
        return 0;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return 0;
    return qRound64((lines.at(0).toDouble() - lines.at(1).toDouble()) * 1000.0);
}

// Clips whose timestamps do not start at zero, made on first use.
struct OffsetClips
{
    QTemporaryDir dir;
    QString lateStart, audioFirst, editList, transportStream, lateMatroska;
    bool ok = false;

    OffsetClips()
    {
        if (!haveFfmpeg() || !dir.isValid())
            return;
        lateStart = dir.filePath(QStringLiteral("off.mp4"));
        audioFirst = dir.filePath(QStringLiteral("audiofirst.mp4"));
        editList = dir.filePath(QStringLiteral("editlist.mp4"));
        transportStream = dir.filePath(QStringLiteral("stream.ts"));
        lateMatroska = dir.filePath(QStringLiteral("off.mkv"));
        const QString base = dir.filePath(QStringLiteral("base.mp4"));
        const QString lavfi = QStringLiteral("lavfi");
        // Video at 7 s.
        ok = runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=320x180:rate=30"), QStringLiteral("-t"), QStringLiteral("5"),
                        QStringLiteral("-output_ts_offset"), QStringLiteral("7"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), lateStart})
             // Video at 3 s, its AAC audio a priming delay earlier.
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=320x180:rate=30"), QStringLiteral("-f"), lavfi,
                           QStringLiteral("-i"), QStringLiteral("sine"), QStringLiteral("-t"), QStringLiteral("4"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-c:a"),
                           QStringLiteral("aac"), QStringLiteral("-output_ts_offset"), QStringLiteral("3"),
                           audioFirst})
             // A cut 0.5 s into a group of pictures, copied: the edit list
             // starts the stream inside it, the frames before it negative.
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=320x180:rate=30"), QStringLiteral("-t"), QStringLiteral("5"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-x264-params"),
                           QStringLiteral("keyint=30:min-keyint=30:scenecut=0"), base})
             && runFfmpeg({QStringLiteral("-ss"), QStringLiteral("0.5"), QStringLiteral("-i"), base,
                           QStringLiteral("-c"), QStringLiteral("copy"), editList})
             // MPEG-TS starts at 1.4 s; x264's default group of pictures
             // makes the first frame the only key frame.
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=320x180:rate=30"), QStringLiteral("-t"), QStringLiteral("3"),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-f"),
                           QStringLiteral("mpegts"), transportStream})
             // Matroska at 7 s: no stream duration, the segment's counts from 0.
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=320x180:rate=30"), QStringLiteral("-t"), QStringLiteral("3"),
                           QStringLiteral("-output_ts_offset"), QStringLiteral("7"), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), lateMatroska});
    }
};

inline OffsetClips& offsetClips()
{
    static OffsetClips c;
    return c;
}

// Clips made once per test program.
struct Clips
{
    QTemporaryDir dir;
    QString h264, mpeg2, fps60, longGop, audioOnly, truncated;
    bool ok = false;

    Clips()
    {
        if (!haveFfmpeg() || !dir.isValid())
            return;
        h264 = dir.filePath(QStringLiteral("h264.mp4"));
        mpeg2 = dir.filePath(QStringLiteral("mpeg2.mkv"));
        fps60 = dir.filePath(QStringLiteral("fps60.mp4"));
        longGop = dir.filePath(QStringLiteral("longgop.mp4"));
        audioOnly = dir.filePath(QStringLiteral("audio.m4a"));
        truncated = dir.filePath(QStringLiteral("truncated.mp4"));
        ok = makeClip(h264, QStringLiteral("320x240"), 25, 4, h264Args(25))
             && makeClip(mpeg2, QStringLiteral("320x240"), 25, 2,
                         {QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-q:v"),
                          QStringLiteral("2")})
             && makeClip(fps60, QStringLiteral("320x240"), 60, 4, h264Args(60))
             && makeClip(longGop, QStringLiteral("320x240"), 25, 10, h264Args(1000))
             && runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-c:a"),
                           QStringLiteral("aac"), audioOnly});
        if (!ok)
            return;
        QFile in(h264);
        QFile out(truncated);
        ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
        if (ok) {
            const QByteArray all = in.readAll();
            out.write(all.left(all.size() * 6 / 10));
        }
    }
};

inline Clips& clips()
{
    static Clips c;
    return c;
}

// Index of the picture in frames that img matches best, and how well (mean
// channel difference); -1 when none has its size.
inline int closestFrame(const QImage& img, const QVector<QImage>& frames, double* diff = nullptr)
{
    int best = -1;
    double bestDiff = 1e9;
    for (int i = 0; i < frames.size(); ++i) {
        const double d = meanChannelDifference(img, frames.at(i));
        if (d >= 0 && d < bestDiff) {
            bestDiff = d;
            best = i;
        }
    }
    if (diff)
        *diff = bestDiff;
    return best;
}

// Sets the 3 × 3 matrix of the first track header ("tkhd", version 0) of an
// MP4 file: a, b, c, d in 16.16, the translation tx, ty in 16.16. FFmpeg's
// command line cannot write a mirroring display matrix.
inline bool patchTrackMatrix(const QString& file, int a, int b, int c, int d, int tx, int ty)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray all = f.readAll();
    const int tag = all.indexOf("tkhd");
    if (tag < 4 || all.at(tag + 4) != 0)
        return false;
    // tag, version+flags, five 32-bit times/ids, 8 reserved, layer,
    // alternate group, volume, reserved.
    const int at = tag + 4 + 4 + 20 + 8 + 8;
    const qint32 values[9] = {a, b, 0, c, d, 0, tx, ty, 1 << 30};
    for (int i = 0; i < 9; ++i) {
        const quint32 v = quint32(values[i]);
        for (int k = 0; k < 4; ++k)
            all[at + i * 4 + k] = char((v >> (24 - 8 * k)) & 0xFF);
    }
    f.seek(0);
    return f.write(all) == all.size();
}

// Clips for the playback cases: display matrices, colour tags, loops, a
// variable rate, one frame, a raw elementary stream and sound only. Made on
// first use.
struct PlaybackClips
{
    QTemporaryDir dir;
    QString upright, turn90, turn180, turn270, mirror; // one picture stream, differently tagged
    QString hueLoop;    // 10 fps, 1 s, every frame another hue
    QString lowRate;    // 30 fps for 1 s, 2 fps for 3 s, 30 fps for 1 s
    QString oneFrame;   // a single picture
    QString rawH264;    // 10 fps, 1 s, no container
    QString songWithCover; // MP3 with a cover picture
    QString portrait;   // stored sideways, turned upright by its display matrix
    QString twoSlides;  // 1 fps: red for the first second, blue for the second
    QString lateSlides; // the same in Matroska, its times from 2.5 s on (a start the file does not state)
    bool ok = false;

    PlaybackClips()
    {
        if (!haveFfmpeg() || !dir.isValid())
            return;
        auto path = [this](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
        upright = path("upright.mp4");
        turn90 = path("turn90.mp4");
        turn180 = path("turn180.mp4");
        turn270 = path("turn270.mp4");
        mirror = path("mirror.mp4");
        hueLoop = path("hue.mp4");
        lowRate = path("lowrate.mp4");
        oneFrame = path("one.mp4");
        rawH264 = path("raw.h264");
        songWithCover = path("song.mp3");
        portrait = path("portrait.mp4");
        twoSlides = path("slides.mp4");
        lateSlides = path("lateslides.mkv");
        const QString lavfi = QStringLiteral("lavfi");
        const QString cover = path("cover.png");
        const QString sideways = path("sideways.mp4");
        auto tagged = [&](const QString& out, const char* degrees) {
            return runFfmpeg({QStringLiteral("-i"), upright, QStringLiteral("-c"), QStringLiteral("copy"),
                              QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=%1").arg(degrees), out});
        };
        ok = makeClip(upright, QStringLiteral("64x48"), 10, 1, h264Args(10)) && tagged(turn90, "90")
             && tagged(turn180, "180") && tagged(turn270, "270") && tagged(mirror, "0")
             && patchTrackMatrix(mirror, -0x10000, 0, 0, 0x10000, 64 << 16, 0)
             && runFfmpeg(QStringList{QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("color=c=0xFF4040:s=64x48:r=10:d=1,hue=H=n*0.6")} + h264Args(10) + QStringList{hueLoop})
             && runFfmpeg(QStringList{QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=64x48:rate=30"), QStringLiteral("-t"), QStringLiteral("5"),
                           QStringLiteral("-vf"), QStringLiteral("select='lt(t,1)+gte(t,4)+not(mod(n,15))'"),
                           QStringLiteral("-fps_mode"), QStringLiteral("passthrough")} + h264Args(30) + QStringList{lowRate})
             && runFfmpeg(QStringList{QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=64x48:rate=25"), QStringLiteral("-frames:v"),
                           QStringLiteral("1")} + h264Args(25) + QStringList{oneFrame})
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("color=c=0xFF4040:s=64x48:r=10:d=1,hue=H=n*0.6"), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                           QStringLiteral("-f"), QStringLiteral("h264"), rawH264})
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("color=c=green:s=32x32"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                           cover})
             && runFfmpeg({QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-i"), cover,
                           QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
                           QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-c:v"),
                           QStringLiteral("png"), QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"),
                           songWithCover})
             // An upright portrait picture, red above blue, stored turned a
             // quarter clockwise; the display matrix turns it back.
             && runFfmpeg(QStringList{QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("color=c=red:s=48x32:r=10:d=1[a];color=c=blue:s=48x32:r=10:d=1[b];"
                                          "[a][b]vstack,transpose=clock")}
                              + h264Args(10) + QStringList{sideways})
             && runFfmpeg({QStringLiteral("-i"), sideways, QStringLiteral("-c"), QStringLiteral("copy"),
                           QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), portrait})
             && runFfmpeg(QStringList{QStringLiteral("-f"), lavfi, QStringLiteral("-i"),
                           QStringLiteral("color=c=red:s=32x24:r=1:d=2,drawbox=c=blue:t=fill:enable='gte(t,1)'")}
                              + h264Args(2) + QStringList{twoSlides})
             && runFfmpeg({QStringLiteral("-i"), twoSlides, QStringLiteral("-c"), QStringLiteral("copy"),
                           QStringLiteral("-output_ts_offset"), QStringLiteral("2.5"), lateSlides});
    }
};

inline PlaybackClips& playbackClips()
{
    static PlaybackClips c;
    return c;
}

} // namespace videotest
