#pragma once

// Two seconds of mono 16-bit samples at 44100 Hz that the live source or the
// playlist fills and the analyser reads. Appends and reads take the mutex
// for a whole block.

#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

class AudioSampleRing
{
public:
    static constexpr int kCapacity = 88200;

    AudioSampleRing()
        : m_samples(kCapacity, 0)
    {
    }

    void append(const qint16* data, int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < n; ++i) {
            m_samples[m_write] = data[i];
            m_write = (m_write + 1) % kCapacity;
            if (m_count < kCapacity)
                ++m_count;
        }
    }
    void append(const QVector<qint16>& block) { append(block.constData(), block.size()); }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_write = 0;
        m_count = 0;
    }

    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

    // Copies the newest min(count, max) samples in time order; returns how many.
    int copyNewest(qint16* out, int max) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int n = std::min(m_count, max);
        int at = (m_write + kCapacity - n) % kCapacity;
        for (int i = 0; i < n; ++i) {
            out[i] = m_samples[at];
            at = (at + 1) % kCapacity;
        }
        return n;
    }

private:
    // A standard mutex: ThreadSanitizer sees it (Qt's own is uninstrumented).
    mutable std::mutex m_mutex;
    QVector<qint16> m_samples;
    int m_write = 0;
    int m_count = 0;
};
