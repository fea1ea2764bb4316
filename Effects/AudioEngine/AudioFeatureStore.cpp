#include "AudioFeatureStore.h"

#include <QDateTime>

#include <algorithm>
#include <mutex>

AudioFeatureStore::AudioFeatureStore() = default;

void AudioFeatureStore::setClock(std::function<qint64()> clock)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_clock = std::move(clock);
}

qint64 AudioFeatureStore::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void AudioFeatureStore::publishFeatures(const float* bands, int bandCount, float bass, float level, float beat,
                                        const float* waveform, int pointCount)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    const int nb = std::clamp(bandCount, 0, kBands);
    const int np = std::clamp(pointCount, 0, kPoints);
    for (int i = 0; i < kBands; ++i)
        m_bands[i] = (bands && i < nb) ? bands[i] : 0.0f;
    for (int i = 0; i < kPoints; ++i)
        m_waveform[i] = (waveform && i < np) ? waveform[i] : 0.0f;
    m_bass = bass;
    m_level = level;
    m_beat = beat;
    m_lastUpdateMs = now();
}

void AudioFeatureStore::publishSourceState(bool active, int mode, const QString& label)
{
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_sourceActive = active;
    m_sourceMode = mode;
    m_sourceLabel = label;
}

bool AudioFeatureStore::readSnapshot(float* bandsOut, int bandCount, float* bass, float* level, float* beat,
                                     float* waveformOut, int pointCount, bool* sourceActive, int* sourceMode,
                                     QString* sourceLabel, qint64* ageMs) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    if (bandsOut && bandCount > 0)
        std::copy(m_bands, m_bands + std::min(bandCount, int(kBands)), bandsOut);
    if (waveformOut && pointCount > 0)
        std::copy(m_waveform, m_waveform + std::min(pointCount, int(kPoints)), waveformOut);
    if (bass)
        *bass = m_bass;
    if (level)
        *level = m_level;
    if (beat)
        *beat = m_beat;
    if (sourceActive)
        *sourceActive = m_sourceActive;
    if (sourceMode)
        *sourceMode = m_sourceMode;
    if (sourceLabel)
        *sourceLabel = m_sourceLabel;
    const bool published = m_lastUpdateMs != 0;
    if (ageMs)
        *ageMs = published ? now() - m_lastUpdateMs : kNeverAgeMs;
    return published;
}

AudioFeatureStore* audioFeatureStore()
{
    static AudioFeatureStore store;
    return &store;
}
