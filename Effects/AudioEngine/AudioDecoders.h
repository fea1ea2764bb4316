#pragma once

// Decoding a music file into the analysis copy: mono 16-bit at 44100 Hz.

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace audio_decode {
// The longest analysis copy kept (30 minutes); longer files are cut there.
constexpr qint64 kMaxSamples = qint64(44100) * 60 * 30;
// WAV sample rates accepted.
constexpr quint32 kMinRate = 8000;
constexpr quint32 kMaxRate = 384000;
} // namespace audio_decode

// 16-bit integer or 32-bit float RIFF/WAVE files.
bool decodeWav(const QString& path, QVector<qint16>& out);
// Anything FFmpeg reads from a local file.
bool decodeWithFfmpeg(const QString& path, QVector<qint16>& out);
