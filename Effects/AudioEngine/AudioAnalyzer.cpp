#include "AudioAnalyzer.h"

#include "AudioSampleRing.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

AudioAnalyzer::AudioAnalyzer(AudioSampleRing* ring, AudioFeatureStore* store)
    : m_ring(ring)
    , m_store(store)
    , m_window(kBlock)
    , m_input(kBlock)
    , m_output(kBlock)
{
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < kBlock; ++k)
        m_window[size_t(k)] = float(0.5 * (1.0 - std::cos(2.0 * pi * k / (kBlock - 1))));
}

void AudioAnalyzer::run()
{
    std::vector<qint16> block(kBlock);
    while (m_run.load()) {
        const int n = m_ring ? m_ring->copyNewest(block.data(), kBlock) : 0;
        if (n >= kBlock)
            analyzeBlock(block.data());
        // Short slices, so a stop request ends the thread promptly.
        for (int slept = 0; slept < kPeriodMs && m_run.load(); slept += 11)
            QThread::msleep(11);
    }
}

void AudioAnalyzer::analyzeBlock(const qint16* samples)
{
    double sum = 0.0;
    for (int i = 0; i < kBlock; ++i)
        sum += samples[i];
    const float mean = float(sum / kBlock);
    double squares = 0.0;
    const float scale = 1.0f / 32768.0f;
    for (int i = 0; i < kBlock; ++i) {
        const float x = (float(samples[i]) - mean) * scale;
        m_input[size_t(i)] = m_window[size_t(i)] * x;
        squares += double(x) * double(x);
    }
    m_fft.transform(m_input.data(), m_output.data());

    const double rms = std::sqrt(squares / kBlock);
    float level = 0.0f;
    if (rms >= 1e-6)
        level = std::clamp(float((20.0 * std::log10(rms) + 45.0) / 45.0), 0.0f, 1.0f);

    for (float& b : m_bands)
        b = 0.0f;
    const int half = kBlock / 2;
    double lowSum = 0.0;
    for (int j = 2; j <= 185; ++j) {
        const float re = m_output[size_t(j)];
        const float im = m_output[size_t(half + j)];
        const float magnitude = std::sqrt(re * re + im * im);
        int band = int((float(j) * 44100.0f / 4096.0f) / 76.92308f);
        band = std::clamp(band, 0, AudioFeatureStore::kBands - 1);
        const float value = std::min(1.0f, magnitude / 48.0f);
        if (value > m_bands[band])
            m_bands[band] = value;
        if (j <= 45)
            lowSum += magnitude;
    }
    const float energy = float(lowSum / 44.0);
    float bass = 0.0f;
    for (int i = 0; i < 6; ++i)
        bass += m_bands[i];
    bass /= 6.0f;

    float waveform[AudioFeatureStore::kPoints];
    for (int s = 0; s < AudioFeatureStore::kPoints; ++s) {
        const int from = kBlock * s / AudioFeatureStore::kPoints;
        const int to = kBlock * (s + 1) / AudioFeatureStore::kPoints;
        int best = from;
        float bestAbs = -1.0f;
        for (int i = from; i < to; ++i) {
            const float a = std::fabs(float(samples[i]) / 32768.0f);
            if (a > bestAbs) {
                bestAbs = a;
                best = i;
            }
        }
        waveform[s] = (float(samples[best]) - mean) * scale;
    }

    m_history[m_historyNext] = energy;
    m_historyNext = (m_historyNext + 1) % 30;
    if (m_historyCount < 30)
        ++m_historyCount;
    float average = 0.0f;
    for (int i = 0; i < m_historyCount; ++i)
        average += m_history[i];
    average /= float(m_historyCount);

    const qint64 now = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    float beat = 0.0f;
    if (energy > 1.4f * average && energy > average + 15.0f && now - m_lastBeatMs > 280) {
        m_lastBeatMs = now;
        beat = 1.0f;
    } else if (m_lastBeatMs == 0 || float(now - m_lastBeatMs) / 500.0f > 1.0f) {
        beat = 0.0f;
    } else {
        beat = 1.0f - float(now - m_lastBeatMs) / 500.0f;
    }
    if (m_store)
        m_store->publishFeatures(m_bands, AudioFeatureStore::kBands, bass, level, beat, waveform,
                                 AudioFeatureStore::kPoints);
}
