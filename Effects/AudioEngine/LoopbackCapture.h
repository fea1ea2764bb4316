#pragma once

// Records what the computer plays: the default output's monitor source
// ("<sink>.monitor" of PulseAudio or PipeWire) through QAudioInput, else
// libpulse's simple API on "@DEFAULT_MONITOR@". Blocks are turned into the
// engine's common format, passed through its input processing and appended
// to the ring.

#include "MonoResampler.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

class AudioSampleRing;

class LoopbackCapture : public QThread
{
public:
    LoopbackCapture(AudioSampleRing* ring, std::function<void(QVector<qint16>&)> process);
    ~LoopbackCapture() override;

    void startCapture();
    void requestStop() { m_run.store(false); }
    QString lastError() const;
    // Which way the last run captured: "qt", "pulse" or empty.
    QString backend() const;
    // Stops and waits at most timeoutMs; false when the thread still runs.
    bool stopAndWait(int timeoutMs);

protected:
    void run() override;

private:
    bool captureThroughQt();
    bool captureThroughPulse();
    void deliver(const char* data, qint64 length, const PcmFormat& format, MonoResampler* resampler);
    void setError(const QString& text);
    // The information line naming the capture format and where it comes from.
    static void logMix(const PcmFormat& format, const QString& source);

    AudioSampleRing* m_ring;
    std::function<void(QVector<qint16>&)> m_process;
    std::atomic<bool> m_run{false};
    mutable std::mutex m_textLock;
    QString m_lastError;
    QString m_backend;
    QVector<qint16> m_block;
};
