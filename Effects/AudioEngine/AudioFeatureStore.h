#pragma once

// The newest audio features (level, 26 bands, bass, beat, 96-point
// waveform) and the engine's source state, behind a read-write lock. One
// store per deliverable that links the audio engine.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <shared_mutex>

class AudioFeatureStore
{
public:
    static constexpr int kBands = 26;
    static constexpr int kPoints = 96;
    // The age reported when nothing was ever published.
    static constexpr qint64 kNeverAgeMs = qint64(1) << 40;

    AudioFeatureStore();

    void publishFeatures(const float* bands, int bandCount, float bass, float level, float beat, const float* waveform,
                         int pointCount);
    void publishSourceState(bool active, int mode, const QString& label);
    // Any output pointer may be null. True when features were ever published.
    bool readSnapshot(float* bandsOut, int bandCount, float* bass, float* level, float* beat, float* waveformOut,
                      int pointCount, bool* sourceActive, int* sourceMode, QString* sourceLabel, qint64* ageMs) const;

    // Milliseconds since the epoch; tests install their own clock (empty
    // function: the system clock).
    void setClock(std::function<qint64()> clock);

private:
    qint64 now() const;

    // A standard lock: ThreadSanitizer sees it (Qt's own is uninstrumented).
    mutable std::shared_mutex m_lock;
    float m_bands[kBands] = {};
    float m_bass = 0.0f;
    float m_level = 0.0f;
    float m_beat = 0.0f;
    float m_waveform[kPoints] = {};
    bool m_sourceActive = false;
    int m_sourceMode = 0;
    QString m_sourceLabel;
    qint64 m_lastUpdateMs = 0;
    std::function<qint64()> m_clock;
};

AudioFeatureStore* audioFeatureStore();
