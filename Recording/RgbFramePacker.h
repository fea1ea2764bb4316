#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>

// Packs a recording's universe payloads, fed in recording order, into raw
// RGB frames of universeCount × 510 (or 512) bytes, universe u at
// (u − first) × that width, each payload cut to it and the rest black. A
// frame ends when it is full or when a universe comes again; that universe
// then opens the next one. The frame still open at finish() is written with
// the universes it lacks left black: the recording's last frame is the
// user's data too.
//
// Whether the frames come from memory or are walked from a file, the bytes
// are the same, so an export streamed from a slot file equals one written
// from the frames in memory.
class RgbFramePacker
{
public:
    RgbFramePacker(QIODevice* out, int first, int universeCount, bool fourChannel)
        : m_out(out)
        , m_first(first)
        , m_count(universeCount < 1 ? 1 : universeCount)
        , m_width(fourChannel ? 512 : 510)
        , m_buffer(m_count * m_width, '\0')
    {
    }

    // One universe entry (Art-Net universe number u + 1). Empty payloads and
    // universes outside the frame are skipped. False when a write failed.
    bool add(int u, const QByteArray& payload)
    {
        if (payload.isEmpty() || u < 0 || u < m_first || u > m_first + m_count - 1)
            return true;
        if (m_pending) {
            place(m_heldUniverse, m_heldPayload);
            ++m_filled;
            m_pending = false;
        }
        if (m_last >= u) {
            m_heldUniverse = u;
            m_heldPayload = payload;
            m_pending = true;
            if (!writeFrame())
                return false;
            m_last = u;
            m_filled = 0;
            return true;
        }
        place(u, payload);
        ++m_filled;
        if (m_filled < m_count) {
            m_last = u;
            return true;
        }
        if (!writeFrame())
            return false;
        m_filled = 0;
        m_last = -1;
        return true;
    }

    // Writes the frame still open. False when the write failed.
    bool finish()
    {
        if (m_pending) {
            place(m_heldUniverse, m_heldPayload);
            ++m_filled;
            m_pending = false;
        }
        if (m_filled > 0 && !writeFrame())
            return false;
        m_filled = 0;
        return true;
    }

    // Raw frames written so far.
    qint64 written() const { return m_written; }

private:
    void place(int u, const QByteArray& payload)
    {
        char* slot = m_buffer.data() + qint64(u - m_first) * m_width;
        const int n = payload.size() < m_width ? payload.size() : m_width;
        std::memcpy(slot, payload.constData(), size_t(n));
        std::memset(slot + n, 0, size_t(m_width - n));
    }
    bool writeFrame()
    {
        if (m_out->write(m_buffer) != m_buffer.size())
            return false;
        m_buffer.fill('\0');
        ++m_written;
        return true;
    }

    QIODevice* m_out;
    int m_first;
    int m_count;
    int m_width;
    QByteArray m_buffer;
    int m_filled = 0;
    int m_last = -1;
    bool m_pending = false;
    int m_heldUniverse = 0;
    QByteArray m_heldPayload;
    qint64 m_written = 0;
};
