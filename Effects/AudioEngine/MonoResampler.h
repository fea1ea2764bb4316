#pragma once

// Turns interleaved device frames into the engine's common format: each
// frame averaged to mono after normalising to about -1..1, then resampled to
// 44100 Hz by linear interpolation. The state carries over between blocks.

#include <QVector>
#include <QtGlobal>

class QAudioFormat;

struct PcmFormat
{
    int channels = 1;         // at least 1
    int sampleRate = 44100;   // at least 1
    int bytesPerSample = 2;   // 1 unsigned, 2 and 3 signed little-endian, 4 int32 or float
    bool isFloat = false;
};

// Signed 16-bit little-endian PCM at rate with channels: what the capture
// paths ask a device for.
QAudioFormat pcm16Request(int rate, int channels);
// How a device's actual format is read: 1 byte below 16 bits, else bits / 8;
// a float format has at least 4 bytes; channels and rate at least 1.
PcmFormat pcmFormatOf(const QAudioFormat& actual);

class MonoResampler
{
public:
    static constexpr int kOutputRate = 44100;

    void reset();
    // Normalises one sample of the format at p.
    static float sampleValue(const uchar* p, const PcmFormat& format);
    // Converts whole frames of data (a trailing partial frame is ignored) and
    // appends the new 44100 Hz samples to out. Returns the frames used.
    int push(const char* data, qint64 length, const PcmFormat& format, QVector<qint16>* out);
    // Appends one mono value at rate.
    void pushMono(float value, double rate, QVector<qint16>* out);

private:
    bool m_havePrevious = false;
    float m_previous = 0.0f;
    qint64 m_frameIndex = 0;
    double m_position = 0.0;
};
