#include "GzipCodec.h"

#include <zlib.h>

#include <limits>

namespace {
constexpr int kChunk = 32768;
constexpr int kGzipWindowBits = 31; // 15 + 16: gzip wrapper
constexpr int kMemLevel = 8;
constexpr int kOsByteOffset = 9;
constexpr int kMinMemberSize = 18; // header 10, empty deflate block 2, trailer 8
// deflate never expands data more than about 1032 to 1.
constexpr qint64 kMaxDeflateRatio = 1032;
} // namespace

bool isGzipData(const QByteArray& data)
{
    return data.size() >= 2 && static_cast<unsigned char>(data.at(0)) == 0x1F
        && static_cast<unsigned char>(data.at(1)) == 0x8B;
}

QByteArray gzipBytes(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = static_cast<uInt>(input.size());
    QByteArray out;
    char chunk[kChunk];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = kChunk;
        rc = deflate(&zs, Z_FINISH);
        if (rc == Z_STREAM_ERROR)
            break;
        out.append(chunk, kChunk - static_cast<int>(zs.avail_out));
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);

    if (rc != Z_STREAM_END || out.size() <= kOsByteOffset)
        return {};
    out[kOsByteOffset] = static_cast<char>(0xFF);
    return out;
}

QByteArray gunzipBytes(const QByteArray& input, qint64 maxOutput)
{
    if (input.isEmpty())
        return {};
    // The trailer's ISIZE is the size modulo 2^32, so a whole stream is at
    // least that large: a stream that declares more than the limit is refused
    // unread. One that understates its size is stopped at the limit below.
    qint64 declared = -1;
    if (input.size() >= kMinMemberSize) {
        const auto* t = reinterpret_cast<const uchar*>(input.constData() + input.size() - 4);
        declared = qint64(t[0]) | qint64(t[1]) << 8 | qint64(t[2]) << 16 | qint64(t[3]) << 24;
        if (declared > maxOutput)
            return {};
    }

    z_stream zs{};
    if (inflateInit2(&zs, kGzipWindowBits) != Z_OK)
        return {};

    // Inflated straight into the result: for a full pixel map (200 MB) a
    // copy through a chunk costs a fifth of the inflate. The declared size
    // (with a little room, so the trailer is read without growing) is the
    // first guess; a stream that passes it grows the buffer by halves.
    constexpr qint64 kMaxBuffer = std::numeric_limits<int>::max() - 64;
    const qint64 ceiling = qMin(maxOutput + 1, kMaxBuffer);
    qint64 room = declared > 0 ? qMin(declared, kMaxDeflateRatio * input.size()) + 64 : kChunk;
    QByteArray out;
    out.resize(int(qBound<qint64>(1, room, ceiling)));
    qint64 used = 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = static_cast<uInt>(input.size());
    bool ended = false;
    bool refused = false;
    for (;;) {
        if (used == out.size()) {
            room = qMin(ceiling, qMax<qint64>(used + kChunk, used + used / 2));
            if (room <= used) {
                refused = true;
                break;
            }
            out.resize(int(room));
        }
        const uInt space = static_cast<uInt>(out.size() - used);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = space;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT)
            break;
        used += space - zs.avail_out;
        if (used > maxOutput) {
            refused = true; // a bomb is refused whole, not cut at the limit
            break;
        }
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (zs.avail_out != 0)
            break; // no more input and no end of stream: truncated
    }
    inflateEnd(&zs);
    if (!ended || refused)
        return {};
    const bool overstated = used < out.size() / 2;
    out.resize(int(used));
    if (overstated)
        out.squeeze(); // a trailer that overstated the size holds no memory
    return out;
}

struct GzipMemberWriter::State
{
    z_stream zs{};
    bool open = false;
};

GzipMemberWriter::GzipMemberWriter(Sink sink)
    : m_sink(std::move(sink))
    , m_state(new State)
{
    m_state->open = deflateInit2(&m_state->zs, 9, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    m_failed = !m_state->open;
}

GzipMemberWriter::~GzipMemberWriter()
{
    if (m_state->open)
        deflateEnd(&m_state->zs);
    delete m_state;
}

bool GzipMemberWriter::run(const char* data, qint64 size, int flush)
{
    z_stream& zs = m_state->zs;
    char chunk[kChunk];
    // avail_in is 32 bits wide: a larger piece goes in parts.
    constexpr qint64 kMaxIn = 1 << 30;
    qint64 left = size;
    const char* at = data;
    for (;;) {
        const qint64 part = qMin(left, kMaxIn);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(at));
        zs.avail_in = static_cast<uInt>(part);
        const int partFlush = left > part ? Z_NO_FLUSH : flush;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = kChunk;
            rc = deflate(&zs, partFlush);
            if (rc == Z_STREAM_ERROR)
                return false;
            const int produced = kChunk - static_cast<int>(zs.avail_out);
            if (produced > 0 && !m_headerPatched) {
                // zlib writes the whole 10-byte header in its first output.
                if (produced <= kOsByteOffset)
                    return false;
                chunk[kOsByteOffset] = static_cast<char>(0xFF);
                m_headerPatched = true;
            }
            if (produced > 0 && !m_sink(chunk, produced))
                return false;
        } while (zs.avail_out == 0 || (partFlush == Z_FINISH && rc != Z_STREAM_END));
        left -= part;
        at += part;
        if (left <= 0)
            return partFlush != Z_FINISH || rc == Z_STREAM_END;
    }
}

bool GzipMemberWriter::write(const char* data, qint64 size)
{
    if (m_failed)
        return false;
    if (size <= 0)
        return true;
    m_anyInput = true;
    m_failed = !run(data, size, Z_NO_FLUSH);
    return !m_failed;
}

bool GzipMemberWriter::finish()
{
    if (m_failed || !m_anyInput)
        return false;
    m_failed = !run(nullptr, 0, Z_FINISH);
    return !m_failed;
}
