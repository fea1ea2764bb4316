#include "MonoResampler.h"

#include <QAudioFormat>
#include <QtEndian>

#include <cstring>

QAudioFormat pcm16Request(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleSize(16);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    return format;
}

PcmFormat pcmFormatOf(const QAudioFormat& actual)
{
    PcmFormat format;
    format.channels = qMax(1, actual.channelCount());
    format.sampleRate = qMax(1, actual.sampleRate());
    format.bytesPerSample = actual.sampleSize() < 16 ? 1 : actual.sampleSize() / 8;
    format.isFloat = actual.sampleType() == QAudioFormat::Float;
    if (format.isFloat && format.bytesPerSample < 4)
        format.bytesPerSample = 4;
    return format;
}

void MonoResampler::reset()
{
    m_havePrevious = false;
    m_previous = 0.0f;
    m_frameIndex = 0;
    m_position = 0.0;
}

float MonoResampler::sampleValue(const uchar* p, const PcmFormat& format)
{
    switch (format.bytesPerSample) {
    case 1:
        return float(int(p[0]) - 128) * (1.0f / 128.0f);
    case 2:
        return float(qFromLittleEndian<qint16>(p)) * (1.0f / 32768.0f);
    case 3: {
        qint32 v = qint32(p[0]) | (qint32(p[1]) << 8) | (qint32(p[2]) << 16);
        if (v & 0x800000)
            v |= ~0xFFFFFF;
        return float(v) * (1.0f / 8388608.0f);
    }
    default:
        if (format.isFloat) {
            float f;
            const quint32 bits = qFromLittleEndian<quint32>(p);
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        return float(double(qFromLittleEndian<qint32>(p)) * (1.0 / 2147483648.0));
    }
}

void MonoResampler::pushMono(float value, double rate, QVector<qint16>* out)
{
    if (!m_havePrevious) {
        m_havePrevious = true;
        m_previous = value;
        m_frameIndex = 0;
        m_position = 0.0;
        return;
    }
    const double t = double(m_frameIndex);
    const double step = rate / double(kOutputRate);
    while (m_position <= t + 1.0) {
        const float v = float((m_position - t) * double(value - m_previous) + double(m_previous));
        const float scaled = v * 32767.0f;
        // Truncated toward zero and clamped; NaN becomes silence.
        long s = scaled == scaled ? long(qBound(-32768.0f, scaled, 32767.0f)) : 0;
        out->push_back(qint16(s));
        m_position += step;
    }
    m_previous = value;
    ++m_frameIndex;
}

int MonoResampler::push(const char* data, qint64 length, const PcmFormat& format, QVector<qint16>* out)
{
    const int channels = qMax(1, format.channels);
    const int frameBytes = channels * qMax(1, format.bytesPerSample);
    if (frameBytes <= 0 || length <= 0 || !data)
        return 0;
    const qint64 frames = length / frameBytes;
    const auto* p = reinterpret_cast<const uchar*>(data);
    const double rate = double(qMax(1, format.sampleRate));
    for (qint64 f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += sampleValue(p + c * format.bytesPerSample, format);
        p += frameBytes;
        pushMono(sum / float(channels), rate, out);
    }
    return int(frames);
}
