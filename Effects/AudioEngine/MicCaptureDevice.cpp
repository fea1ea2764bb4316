#include "MicCaptureDevice.h"

#include "AudioSampleRing.h"

#include <QDebug>
#include <QtEndian>

#include <cmath>
#include <cstring>

MicCaptureDevice::MicCaptureDevice(AudioSampleRing* ring, std::function<void(QVector<qint16>&)> process,
                                   QObject* parent)
    : QIODevice(parent)
    , m_ring(ring)
    , m_process(std::move(process))
{
}

void MicCaptureDevice::setFormat(int channels, int sampleRate, int bytesPerSample, bool isFloat)
{
    m_format.channels = qMax(1, channels);
    m_format.sampleRate = qMax(1, sampleRate);
    m_format.bytesPerSample = qMax(1, bytesPerSample);
    m_format.isFloat = isFloat;
    m_settled = m_format.bytesPerSample == 1 || isFloat || m_format.bytesPerSample <= 3;
}

void MicCaptureDevice::settleFormat(const char* data, qint64 frames)
{
    const qint64 n = qMin<qint64>(frames * m_format.channels, 256);
    int nonZero = 0;
    int plausible = 0;
    const auto* p = reinterpret_cast<const uchar*>(data);
    for (qint64 i = 0; i < n; ++i) {
        float f;
        const quint32 bits = qFromLittleEndian<quint32>(p + 4 * i);
        std::memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f))
            continue;
        const float a = std::fabs(f);
        if (a > 1e-6f)
            ++nonZero;
        if (a >= 1e-4f && a <= 2.0f)
            ++plausible;
    }
    if (nonZero < 8)
        return;
    m_settled = true;
    m_format.isFloat = 2 * plausible >= nonZero;
    qInfo().noquote() << "AudioEngine: 32-bit PCM treated as" << (m_format.isFloat ? "float32" : "int32");
}

qint64 MicCaptureDevice::writeData(const char* data, qint64 length)
{
    const int frameBytes = m_format.channels * m_format.bytesPerSample;
    if (frameBytes <= 0 || length <= 0)
        return length;
    const qint64 frames = length / frameBytes;
    if (!m_settled && m_format.bytesPerSample == 4)
        settleFormat(data, frames);
    m_pending.clear();
    m_resampler.push(data, frames * frameBytes, m_format, &m_pending);
    if (!m_pending.isEmpty()) {
        if (m_process)
            m_process(m_pending);
        if (m_ring)
            m_ring->append(m_pending);
    }
    return frames * frameBytes;
}
