#pragma once

#include <QByteArray>
#include <QtGlobal>

// The packing of one universe payload in a recording file: a run-length
// stage (0xFF, count, byte for runs over three bytes and for 0xFF itself)
// wrapped in an LZ4 block that carries only literals. The reader accepts any
// LZ4 block.
namespace recording_codec {

// CRC-32 (zlib's) of the unpacked payload; 0 for an empty one.
quint32 recordingCrc32(const QByteArray& data);

QByteArray packUniversePayload(const QByteArray& payload);
// The size packUniversePayload gives, without building the block.
qint64 packedPayloadSize(const QByteArray& payload);

// Unpacks a block. The result may not exceed maxBytes (the record's stated
// size): decoding stops and fails as soon as it would, so a crafted block
// cannot make the reader allocate more than the record announces.
bool unpackUniversePayload(const QByteArray& packed, int maxBytes, QByteArray* out);

} // namespace recording_codec
