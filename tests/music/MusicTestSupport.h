#pragma once

// Audio fixtures of the music timeline tests: WAV files written here or by
// sox and ffmpeg, and reading raw 16-bit samples.

#include "TestEnv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QVector>
#include <QtEndian>

#include <cmath>

namespace music_test {

inline QString workDir()
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/music");
    QDir().mkpath(dir);
    return dir;
}

// Runs a tool (sox, ffmpeg); false when it is missing or fails.
inline bool runTool(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A RIFF header with the given fields; extra bytes go between "fmt " and
// "data" as a chunk of their own (as ffmpeg's "LIST" does).
inline QByteArray wavBytes(int channels, int rate, int bits, const QByteArray& samples, const QByteArray& extraChunk = {},
                           int byteRate = -1, int formatTag = 1)
{
    QByteArray b;
    auto u32 = [&b](quint32 v) {
        char x[4];
        qToLittleEndian<quint32>(v, x);
        b.append(x, 4);
    };
    auto u16 = [&b](quint16 v) {
        char x[2];
        qToLittleEndian<quint16>(v, x);
        b.append(x, 2);
    };
    const int align = channels * bits / 8;
    b.append("RIFF");
    u32(quint32(36 + extraChunk.size() + samples.size()));
    b.append("WAVE");
    b.append("fmt ");
    u32(16);
    u16(quint16(formatTag));
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(byteRate >= 0 ? byteRate : rate * align));
    u16(quint16(align));
    u16(quint16(bits));
    b.append(extraChunk);
    b.append("data");
    u32(quint32(samples.size()));
    b.append(samples);
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Interleaved 16-bit samples of a sine on every channel.
inline QByteArray sineSamples(int channels, int rate, double hz, double seconds, double amplitude)
{
    const int frames = int(rate * seconds);
    QByteArray b(frames * channels * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
        const qint16 s = qint16(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            qToLittleEndian<qint16>(s, b.data() + (i * channels + c) * 2);
    }
    return b;
}

inline QVector<qint16> samples16(const QByteArray& bytes)
{
    QVector<qint16> out(bytes.size() / 2);
    for (int i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    return out;
}

} // namespace music_test
