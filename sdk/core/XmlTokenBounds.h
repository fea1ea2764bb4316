#pragma once

// A document's tokens held to what its readers keep, before any XML reader
// sees them. QXmlStreamReader builds every token whole (an attribute, a
// name, a run of text) as UTF-16: one of 100 MB costs 200 MB per reader and
// seconds, before a reader can weigh it. One pass over the bytes finds
// every token longer than a bound and cuts it there; one element's text may
// instead be handed to its owner, who bounds it by its own rules (a list
// read up to what the program writes).

#include <QBuffer>
#include <QByteArray>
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
};

// data with every token (element and attribute names, attribute values,
// runs of text, comments, CDATA, processing instructions) longer than
// maxChars characters cut to maxChars (names to kMaxNameChars when that is
// less), never inside a character or an
// entity reference; an end tag's name is cut as its start tag's is, so the
// document stays as well formed as it was. A document with nothing to cut
// or hand over comes back as it is (shared, not copied).
QByteArray bound(const QByteArray& data, qint64 maxChars, const QVector<OwnedText>& owned, Result* result);

// Entities and character references of an XML text resolved (UTF-8).
QByteArray decodeText(const char* begin, const char* end);
// &, < and > escaped for an XML text.
QByteArray escapeText(const QByteArray& text);

// An open file's bytes for an XML reader, every token bounded as bound()
// does with kMaxTokenChars: read where they lie (mapped when it can be) and
// decoded by the reader a piece at a time, as from the file. What was cut
// is in result(); telling it is the caller's (a reader of one section of a
// project leaves it to the project's read, which tells it once).
class BoundedFile
{
public:
    explicit BoundedFile(QFile* file);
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
