#pragma once

// The analyser thread: about thirty times a second it takes the newest 4096
// samples of the ring and publishes level, 26 bands (0..2000 Hz), bass, a
// beat pulse and a 96-point waveform to a feature store.

#include "AudioFeatureStore.h"
#include "SpectrumFft.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <vector>

class AudioSampleRing;

class AudioAnalyzer : public QThread
{
public:
    static constexpr int kBlock = 4096;
    static constexpr int kPeriodMs = 33;

    AudioAnalyzer(AudioSampleRing* ring, AudioFeatureStore* store);

    void requestStop() { m_run.store(false); }

    // One analysis pass over kBlock samples, published to the store.
    void analyzeBlock(const qint16* samples);
    // Milliseconds since the epoch for the beat timing (tests inject one).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

protected:
    void run() override;

private:
    AudioSampleRing* m_ring;
    AudioFeatureStore* m_store;
    std::atomic<bool> m_run{true};
    SpectrumFft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_input;
    std::vector<float> m_output;
    float m_bands[AudioFeatureStore::kBands] = {};
    float m_history[30] = {};
    int m_historyCount = 0;
    int m_historyNext = 0;
    qint64 m_lastBeatMs = 0;
    std::function<qint64()> m_clock;
};
