#pragma once

#include <QByteArray>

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
