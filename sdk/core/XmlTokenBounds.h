#pragma once

// A document's tokens held to what its readers keep, before any XML reader
// sees them. QXmlStreamReader builds every token whole (an attribute, a
// name, a run of text) as UTF-16: one of 100 MB costs 200 MB per reader and
// seconds, before a reader can weigh it. One pass over the bytes finds
// every token longer than a bound and cuts it there; one element's text may
// instead be handed to its owner, who bounds it by its own rules (a list
// read up to what the program writes).

#include "lumenkit_global.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>

class QFile;

namespace xmltokens {

// No reader of the program keeps a longer token: a layer element holds at
// most this many characters in all (names, attributes, texts), the other
// readers far less. A token cut here is still past every reader's own bound.
constexpr qint64 kMaxTokenChars = qint64(16) << 20;
// Names (of elements and attributes) are cut shorter: QXmlStreamReader
// ends the whole document at a name of 4 KiB characters, where a cut one
// is only an element its reader does not know and skips alone. The
// program's names are a few dozen characters.
constexpr qint64 kMaxNameChars = 1024;

// The text of an element whose name and its parent's name are these, when
// that text is one run (no child, comment or CDATA inside): handed to bound
// decoded (UTF-8, entities resolved), and what it returns goes in its
// place (escaped again). Not cut by kMaxTokenChars.
struct OwnedText
{
    QByteArray parent;
    QByteArray element;
    std::function<QByteArray(const QByteArray& text)> bound;
};

struct Result
{
    int cut = 0;          // tokens cut
    qint64 firstLine = 0; // line of the first one cut
    qint64 longest = 0;   // characters of the longest one cut
    int owned = 0;        // owned texts handed over
    // A UTF-8 document whose bytes stop being UTF-8 somewhere ends there:
    // an XML reader refuses the whole buffer (or a piece of 8 KiB around
    // it), so readers would lose what comes before. damagedLine is the line
    // of the first such byte (0: none), damagedIn the root's child it lies
    // in (empty: between them), after the root's children that begin past
    // it (names of at most 64 bytes).
    qint64 damagedLine = 0;
    QByteArray damagedIn;
    QList<QByteArray> after;
};

// data with every token (element and attribute names, attribute values,
// runs of text, comments, CDATA, processing instructions) longer than
// maxChars characters cut to maxChars (names to kMaxNameChars when that is
// less), never inside a character or an
// entity reference; an end tag's name is cut as its start tag's is, so the
// document stays as well formed as it was; a UTF-8 document ends before its
// first byte that is no UTF-8 (see Result). A document with nothing to cut
// or hand over comes back as it is (shared, not copied).
LUMENKIT_EXPORT QByteArray bound(const QByteArray& data, qint64 maxChars, const QVector<OwnedText>& owned, Result* result);

// The text of an element that this reader leaves to another: handed over
// and dropped, never counted as cut (the project's schedule list, which
// only its own reader bounds, at what the program writes).
LUMENKIT_EXPORT OwnedText passedOver(const QByteArray& parent, const QByteArray& element);

// Entities and character references of an XML text resolved (UTF-8).
LUMENKIT_EXPORT QByteArray decodeText(const char* begin, const char* end);
// &, < and > escaped for an XML text.
LUMENKIT_EXPORT QByteArray escapeText(const QByteArray& text);

// bound() over the bytes of an open file (bytes: its content, mapped or
// read). While a SharedBounds is alive, the outcome is kept by the file's
// identity (device, inode, size, times) and the pass-overs, and the next
// reader of the same file takes it without a scan: the readers of one
// project open pass over a large file once. Owned texts with a bound of
// their own are never kept (their outcome is their owner's).
LUMENKIT_EXPORT QByteArray boundFile(QFile* file, const QByteArray& bytes, const QVector<OwnedText>& owned,
                                     Result* result);

// Keeps what boundFile() found while it lives (scopes may nest; the last
// one to end drops it).
class LUMENKIT_EXPORT SharedBounds
{
public:
    SharedBounds();
    ~SharedBounds();
    SharedBounds(const SharedBounds&) = delete;
    SharedBounds& operator=(const SharedBounds&) = delete;
};

// An open file's bytes for an XML reader, every token bounded as bound()
// does with kMaxTokenChars: read where they lie (mapped when it can be) and
// decoded by the reader a piece at a time, as from the file. What was cut
// is in result(); telling it is the caller's (a reader of one section of a
// project leaves it to the project's read, which tells it once).
class LUMENKIT_EXPORT BoundedFile
{
public:
    // owned: texts handed to their owners as bound() does (a reader of one
    // section passes over another section's list without counting it cut).
    explicit BoundedFile(QFile* file, const QVector<OwnedText>& owned = {});
    ~BoundedFile();
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;
    QIODevice* device() { return &m_buffer; }
    const Result& result() const { return m_result; }

private:
    QFile* m_file;
    uchar* m_mapped = nullptr;
    QByteArray m_bytes;
    QBuffer m_buffer;
    Result m_result;
};

} // namespace xmltokens
