#pragma once

// The music timeline's audio files: the WAV header, the decimated waveform
// and the MP3 decode into raw PCM. Free of widgets so tests and benchmarks
// use them directly.

#include "MusicTracks.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;

namespace musicwave {

// Where the samples are and how they are laid out.
struct Format
{
    MusicWaveHeader header; // the header image the analysis record keeps
    int channels = 0;
    int sampleRate = 0;
    int byteRate = 0;
    int bits = 0;
    int blockAlign = 0; // bytes of one frame: channels · bits / 8
    qint64 dataOffset = 0;
    qint64 dataBytes = 0;
};

// Header values no audio file has.
constexpr quint32 kMinSampleRate = 1000;
constexpr quint32 kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;

// Reads and checks a WAV header from the start of the device. False (why:
// "不是wav文件") unless it is a RIFF/WAVE file of PCM samples with a byte
// rate of at least 1, one or two channels, 8 or 16 bits and a data chunk.
// A sample rate outside kMinSampleRate..kMaxSampleRate, a channel count of
// 0 or above kMaxChannels and a data size past the end of the file are
// refused with a why of their own. Every refusal is logged with the
// device's file name.
// otherEncoding (optional): set when the file is a sound RIFF/WAVE whose
// samples this reader does not take (float, 24 or 32 bits, more than two
// channels, an extensible format of those): such a file is decoded as
// compressed audio is, and the refusal is not logged as one.
bool readWavHeader(QIODevice* device, Format* out, QString* why, bool* otherEncoding = nullptr);

// True for a WAV file that readWavHeader leaves to the decoder.
bool wavNeedsDecoding(const QString& path);

// Raw interleaved stereo 16-bit at 44100 Hz without a header.
Format pcmFormat(qint64 bytes);

struct WaveSettings
{
    int fps = 200;          // in: the requested points per second; out: as used
    bool volumeMode = false; // values as volume percentages
    int cropLow = 0;         // values strictly between the two are drawn as 0
    int cropHigh = 0;
};

// The waveform of the file: one point per 1/fps seconds of audio, the first
// channel's sample at whole frames. Reads in blocks of at most 100000 bytes.
// False with why when the file cannot be read or the format gives no step.
bool buildWaveform(const QString& path, const Format& format, WaveSettings* settings, QVector<double>* keys,
                   QVector<double>* values, QString* why);

// Decodes a local audio file with FFmpeg into raw stereo 16-bit 44100 Hz
// PCM written to pcmPath.
// written: the bytes of PCM; log: the decoder's failure lines. False when
// the output file cannot be written or nothing could be decoded.
bool decodeToPcm(const QString& input, const QString& pcmPath, qint64* written, QStringList* log);

// The decode's log line for a step ("--->[DisposeMP3FileData,<line>]  <text>").
QString decodeLogLine(int line, const char* text);

} // namespace musicwave
