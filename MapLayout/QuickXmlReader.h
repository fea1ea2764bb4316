#pragma once

// A pull reader for the plain XML our own writers produce, several times
// faster than QXmlStreamReader on a full layout (millions of attributes): it
// reads the UTF-8 bytes in place and converts only the values asked for.
//
// It knows a strict subset: UTF-8, ASCII names without prefixes, the five
// predefined entities and character references, comments and processing
// instructions; no DOCTYPE, no CDATA, no raw tab or line end inside an
// attribute value. `check()` tells, without side effects, whether a whole
// document lies inside that subset and is well formed; only then does a
// caller read it with this class, and every other document goes to
// QXmlStreamReader, which then reports errors the usual way. Within the
// subset it hands out the same elements, names and attribute values as
// QXmlStreamReader with namespace processing on.

#include <QByteArray>
#include <QLatin1String>
#include <QSet>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

// An element or attribute name (ASCII only in the subset).
class QuickXmlName : public QLatin1String
{
public:
    QuickXmlName() = default;
    QuickXmlName(const char* data, int size)
        : QLatin1String(data, size)
    {
    }
    QString toString() const { return QString(*this); }
};

// An attribute value as UTF-8 bytes; null when the attribute is absent.
class QuickXmlValue
{
public:
    QuickXmlValue() = default;
    QuickXmlValue(const char* data, int size)
        : m_data(data)
        , m_size(size)
        , m_null(false)
    {
    }
    bool isNull() const { return m_null; }
    bool isEmpty() const { return m_size == 0; }
    int size() const { return m_size; }
    const char* data() const { return m_data; }
    QString toString() const { return m_null ? QString() : QString::fromUtf8(m_data, m_size); }
    bool operator==(QLatin1String text) const;
    bool operator!=(QLatin1String text) const { return !(*this == text); }

private:
    friend class QuickXmlReader;
    const char* m_data = nullptr;
    int m_size = 0;
    bool m_null = true;
};

class QuickXmlAttribute
{
public:
    QuickXmlName name() const { return m_name; }
    QuickXmlValue value() const { return m_value; }

private:
    friend class QuickXmlReader;
    QuickXmlName m_name;
    QuickXmlValue m_value;
    int m_decodedAt = -1; // offset in the element's decoded bytes, if any
};

class QuickXmlAttributes : public QVector<QuickXmlAttribute>
{
public:
    // The value of the named attribute; a null value when absent.
    QuickXmlValue value(QLatin1String name) const;
};

class QuickXmlReader
{
public:
    // The bytes must outlive the reader; names and values point into them.
    QuickXmlReader(const char* data, qint64 size);

    // True when the whole document is valid UTF-8, well formed and inside
    // the subset.
    static bool check(const char* data, qint64 size);

    // QXmlStreamReader checks attributes for repeats pairwise: one element
    // with a hundred thousand of them takes minutes. Finds, in one pass over
    // the bytes, the first start tag with more than maxAttributes attributes
    // (counted as '=' outside quotes); returns its byte offset and sets its
    // line, or -1 when there is none. Our formats use a few dozen at most.
    static qint64 findCrowdedTag(const char* data, qint64 size, int maxAttributes, int* line = nullptr);
    static constexpr int kMaxAttributesPerElement = 1024;

    // StartElement, EndElement or, once, EndDocument; Invalid when the
    // document left the subset (never after a passed check()).
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const { return m_atEnd; }
    bool hasError() const { return m_failed; }
    // Bytes read so far.
    qint64 characterOffset() const { return m_pos; }

    // Of the current start or end element.
    QuickXmlName name() const { return m_name; }
    const QuickXmlAttributes& attributes() const { return m_attributes; }

    // Reads on to the end of the current element.
    void skipCurrentElement();

private:
    bool fail();
    bool prolog();
    bool readText(); // character data up to the next '<'
    bool skipMarkup(); // comment or processing instruction
    bool readStartTag();
    bool noteAttributeName(QuickXmlName name); // false for a repeated name
    bool readEndTag();
    bool readName(QuickXmlName* out);
    bool readAttributeValue(QuickXmlAttribute* into);
    bool readReference(QByteArray* into, qint64* consumed) const;
    void skipSpace();
    bool startsWith(const char* text) const;

    const char* m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    bool m_started = false;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_pendingEnd = false; // an empty element's end comes next
    bool m_rootClosed = false;
    QuickXmlName m_name;
    QuickXmlAttributes m_attributes;
    QVector<QuickXmlName> m_open;
    QSet<QLatin1String> m_attributeNames; // filled only for elements with many attributes
    QVector<QuickXmlName> m_checkedNames; // of the last element whose names were all checked
    QByteArray m_decoded; // values that held references, this element only
};
