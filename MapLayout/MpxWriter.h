#pragma once

#include "LampRecord.h"

#include <QVector>

#include <functional>

// The MADRIX patch document written as plain text in large pieces, byte for
// byte what QXmlStreamWriter with automatic formatting (four-space indent,
// UTF-8, XML declaration) writes for it: the usual attribute values are
// copied as they are, and only a value with characters XML must escape goes
// through QXmlStreamWriter. A full pixel map is some 200 MB of text, which
// the stream writer needs seconds for.

// What the document is written from. The buckets are implicitly shared:
// taking them costs nothing, and edits of the layout while the document is
// written (events run between the pieces) leave this copy as it was.
struct MpxDocumentSource
{
    int lengthX = 0;
    int widthY = 0;
    int heightZ = 0;
    int colorCount = 3;
    qint64 saveTimeMs = 0; // local time of writing, ms since the epoch
    QVector<UniverseBucket> buckets;
};

// Takes each piece of the document; false stops the writing.
using MpxPieceSink = std::function<bool(const char* data, qint64 size)>;

// Size of a piece handed to the sink.
constexpr int kMpxPieceBytes = 1 << 20;

// Writes the whole document through the sink, calling betweenPieces (when
// set) after each piece. False when the sink refused a piece or a text could
// not be written as XML (nothing more is written then).
bool writeMpxDocument(const MpxDocumentSource& source, const MpxPieceSink& sink,
    const std::function<void()>& betweenPieces = {});
