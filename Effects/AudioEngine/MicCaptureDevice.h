#pragma once

// The sink the microphone's QAudioInput pushes into: converts each block to
// mono 44100 Hz 16-bit, passes it through the engine's input processing and
// appends it to the ring.

#include "MonoResampler.h"

#include <QIODevice>

#include <functional>

class AudioSampleRing;

class MicCaptureDevice : public QIODevice
{
public:
    // process: the engine's input processing (may be empty).
    MicCaptureDevice(AudioSampleRing* ring, std::function<void(QVector<qint16>&)> process, QObject* parent = nullptr);

    // The negotiated format. A 32-bit integer format is unsettled: the first
    // blocks decide whether it really carries floats.
    void setFormat(int channels, int sampleRate, int bytesPerSample, bool isFloat);
    void resetResampler() { m_resampler.reset(); }
    bool formatSettled() const { return m_settled; }
    bool formatIsFloat() const { return m_format.isFloat; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    void settleFormat(const char* data, qint64 frames);

    AudioSampleRing* m_ring;
    std::function<void(QVector<qint16>&)> m_process;
    MonoResampler m_resampler;
    PcmFormat m_format;
    bool m_settled = true;
    QVector<qint16> m_pending;
};
