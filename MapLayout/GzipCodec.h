#pragma once

#include <QByteArray>

#include <functional>

// gzip containers of compressed patch files (".mpz"): one gzip member written
// by zlib at level 9 with the operating-system byte set to 0xFF.

// Largest decompressed size a patch file may have. A full patch table
// (1024 universes of 170 fixtures) writes well below a quarter of it.
constexpr qint64 kGunzipDefaultLimit = 512LL * 1024 * 1024;

// At least two bytes, the first two 0x1F 0x8B.
bool isGzipData(const QByteArray& data);

// One gzip member of input (level 9, window bits 31, memory level 8, default
// strategy; byte 9 set to 0xFF). Empty for empty input or on failure.
QByteArray gzipBytes(const QByteArray& input);

// The decompressed first member of input. Empty for empty input, broken or
// truncated data, and for data that would inflate beyond maxOutput bytes: such
// a stream is refused whole, never cut short (unread when its trailer already
// declares more).
QByteArray gunzipBytes(const QByteArray& input, qint64 maxOutput = kGunzipDefaultLimit);

// The same gzip member as gzipBytes, written piece by piece: the input comes
// in pieces, the compressed bytes go to the sink as they are made, so a large
// document needs neither a whole copy of its compressed form nor one call
// that holds the thread for seconds. The output equals gzipBytes of the
// joined input.
class GzipMemberWriter
{
public:
    // Takes compressed bytes; false stops the writing.
    using Sink = std::function<bool(const char* data, qint64 size)>;

    explicit GzipMemberWriter(Sink sink);
    ~GzipMemberWriter();
    GzipMemberWriter(const GzipMemberWriter&) = delete;
    GzipMemberWriter& operator=(const GzipMemberWriter&) = delete;

    // False once the stream failed or the sink refused bytes.
    bool write(const char* data, qint64 size);
    // Ends the member; false when it failed or no input came.
    bool finish();

private:
    bool run(const char* data, qint64 size, int flush);

    Sink m_sink;
    struct State;
    State* m_state;
    bool m_failed = false;
    bool m_anyInput = false;
    bool m_headerPatched = false;
};
