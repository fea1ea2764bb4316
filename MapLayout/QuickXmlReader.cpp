#include "QuickXmlReader.h"

#include <algorithm>

#include <cstring>

namespace {

bool isSpace(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(uchar c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isXmlChar(uint c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isContinuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Valid UTF-8 of characters XML allows: no overlong forms, surrogates,
// code points past U+10FFFF, U+FFFE/U+FFFF or control characters.
bool plainUtf8(const uchar* d, qint64 n)
{
    qint64 i = 0;
    while (i < n) {
        const uchar c = d[i];
        if (c >= 0x20 && c < 0x80) {
            ++i;
            continue;
        }
        if (c < 0x80) {
            if (!isSpace(c))
                return false;
            ++i;
            continue;
        }
        int more;
        uchar lo = 0x80, hi = 0xBF; // range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + more >= n)
            return false;
        if (d[i + 1] < lo || d[i + 1] > hi)
            return false;
        for (int k = 2; k <= more; ++k) {
            if (!isContinuation(d[i + k]))
                return false;
        }
        if (c == 0xEF && d[i + 1] == 0xBF && (d[i + 2] == 0xBE || d[i + 2] == 0xBF))
            return false;
        i += more + 1;
    }
    return true;
}

void appendUtf8(QByteArray* into, uint code)
{
    if (code < 0x80) {
        into->append(char(code));
    } else if (code < 0x800) {
        into->append(char(0xC0 | (code >> 6)));
        into->append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        into->append(char(0xE0 | (code >> 12)));
        into->append(char(0x80 | ((code >> 6) & 0x3F)));
        into->append(char(0x80 | (code & 0x3F)));
    } else {
        into->append(char(0xF0 | (code >> 18)));
        into->append(char(0x80 | ((code >> 12) & 0x3F)));
        into->append(char(0x80 | ((code >> 6) & 0x3F)));
        into->append(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

bool QuickXmlValue::operator==(QLatin1String text) const
{
    return !m_null && m_size == text.size() && std::memcmp(m_data, text.data(), size_t(m_size)) == 0;
}

QuickXmlValue QuickXmlAttributes::value(QLatin1String name) const
{
    for (const QuickXmlAttribute& a : *this) {
        if (a.name() == name)
            return a.value();
    }
    return QuickXmlValue();
}

QuickXmlReader::QuickXmlReader(const char* data, qint64 size)
    : m_data(data)
    , m_size(size)
{
    m_decoded.reserve(256);
}

qint64 QuickXmlReader::findCrowdedTag(const char* data, qint64 size, int maxAttributes, int* line)
{
    auto isStartTag = [data, size](qint64 i) {
        return i + 1 < size && data[i + 1] != '/' && data[i + 1] != '!' && data[i + 1] != '?';
    };
    qint64 i = 0;
    while (i < size) {
        // Between tags: straight to the next '<'.
        const void* next = std::memchr(data + i, '<', size_t(size - i));
        if (!next)
            return -1;
        i = static_cast<const char*>(next) - data;
        if (!isStartTag(i)) {
            ++i;
            continue;
        }
        const qint64 tagStart = i;
        int equals = 0;
        char quote = 0;
        for (++i; i < size; ++i) {
            const char c = data[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=') {
                if (++equals > maxAttributes) {
                    if (line)
                        *line = 1 + int(std::count(data, data + tagStart, '\n'));
                    return tagStart;
                }
            } else if (c == '>' || c == '<') {
                break; // the tag ends (or a damaged one gives way to the next)
            }
        }
        if (i < size && data[i] == '>')
            ++i;
    }
    return -1;
}

bool QuickXmlReader::check(const char* data, qint64 size)
{
    if (size <= 0 || !plainUtf8(reinterpret_cast<const uchar*>(data), size))
        return false;
    QuickXmlReader reader(data, size);
    for (;;) {
        const QXmlStreamReader::TokenType t = reader.readNext();
        if (t == QXmlStreamReader::EndDocument)
            return true;
        if (t == QXmlStreamReader::Invalid)
            return false;
    }
}

bool QuickXmlReader::fail()
{
    m_failed = true;
    m_atEnd = true;
    return false;
}

void QuickXmlReader::skipSpace()
{
    while (m_pos < m_size && isSpace(uchar(m_data[m_pos])))
        ++m_pos;
}

bool QuickXmlReader::startsWith(const char* text) const
{
    const qint64 n = qint64(strlen(text));
    return m_size - m_pos >= n && std::memcmp(m_data + m_pos, text, size_t(n)) == 0;
}

QXmlStreamReader::TokenType QuickXmlReader::readNext()
{
    if (m_failed || m_atEnd)
        return QXmlStreamReader::Invalid;
    if (!m_started) {
        m_started = true;
        if (!prolog())
            return QXmlStreamReader::Invalid;
    }
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_name = m_open.takeLast();
        m_attributes.clear();
        m_rootClosed = m_open.isEmpty();
        return QXmlStreamReader::EndElement;
    }
    for (;;) {
        if (!readText())
            return QXmlStreamReader::Invalid;
        if (m_pos >= m_size) {
            if (!m_rootClosed) {
                fail();
                return QXmlStreamReader::Invalid;
            }
            m_atEnd = true;
            return QXmlStreamReader::EndDocument;
        }
        if (m_pos + 1 >= m_size) {
            fail();
            return QXmlStreamReader::Invalid;
        }
        const char next = m_data[m_pos + 1];
        if (next == '!' || next == '?') {
            if (!skipMarkup())
                return QXmlStreamReader::Invalid;
            continue;
        }
        if (next == '/')
            return readEndTag() ? QXmlStreamReader::EndElement : QXmlStreamReader::Invalid;
        if (m_rootClosed) { // a second root
            fail();
            return QXmlStreamReader::Invalid;
        }
        return readStartTag() ? QXmlStreamReader::StartElement : QXmlStreamReader::Invalid;
    }
}

void QuickXmlReader::skipCurrentElement()
{
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType t = readNext();
        if (t == QXmlStreamReader::StartElement)
            ++depth;
        else if (t == QXmlStreamReader::EndElement)
            --depth;
        else
            return;
    }
}

// The byte order mark and the declaration; a declaration must name version
// 1.0 and, if any, the UTF-8 encoding.
bool QuickXmlReader::prolog()
{
    if (startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
    if (!startsWith("<?xml") || m_size - m_pos < 6
        || !(isSpace(uchar(m_data[m_pos + 5])) || m_data[m_pos + 5] == '?'))
        return true;
    m_pos += 5;
    static const QLatin1String order[] = {
        QLatin1String("version"), QLatin1String("encoding"), QLatin1String("standalone")};
    int nextName = 0;
    for (;;) {
        const qint64 before = m_pos;
        skipSpace();
        if (startsWith("?>")) {
            m_pos += 2;
            return nextName > 0 || fail();
        }
        QuickXmlAttribute pseudo;
        if (m_pos == before || !readName(&pseudo.m_name))
            return fail();
        while (nextName < 3 && pseudo.m_name != order[nextName])
            ++nextName;
        if (nextName == 3)
            return fail();
        skipSpace();
        if (m_pos >= m_size || m_data[m_pos] != '=')
            return fail();
        ++m_pos;
        skipSpace();
        if (!readAttributeValue(&pseudo) || pseudo.m_decodedAt >= 0)
            return fail();
        const QuickXmlValue& value = pseudo.m_value;
        const bool ok = nextName == 0 ? value == QLatin1String("1.0")
            : nextName == 1 ? QLatin1String(value.data(), value.size()).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0
                            : (value == QLatin1String("yes") || value == QLatin1String("no"));
        if (!ok)
            return fail();
        ++nextName;
    }
}

// Character data up to the next '<': only white space outside the root,
// well-formed references and no "]]>" inside it.
bool QuickXmlReader::readText()
{
    const bool inside = !m_open.isEmpty();
    while (m_pos < m_size) {
        const char c = m_data[m_pos];
        if (c == '<')
            return true;
        if (!inside) {
            if (!isSpace(uchar(c)))
                return fail();
            ++m_pos;
            continue;
        }
        if (c == '&') {
            qint64 used = 0;
            if (!readReference(nullptr, &used))
                return fail();
            m_pos += used;
            continue;
        }
        if (c == '>' && m_pos >= 2 && m_data[m_pos - 1] == ']' && m_data[m_pos - 2] == ']')
            return fail();
        ++m_pos;
    }
    return true;
}

// A comment or a processing instruction other than the declaration.
bool QuickXmlReader::skipMarkup()
{
    if (startsWith("<!--")) {
        // "--" may only close the comment.
        for (qint64 i = m_pos + 4; i + 1 < m_size; ++i) {
            if (m_data[i] == '-' && m_data[i + 1] == '-') {
                if (i + 2 >= m_size || m_data[i + 2] != '>')
                    return fail();
                m_pos = i + 3;
                return true;
            }
        }
        return fail();
    }
    if (!startsWith("<?"))
        return fail(); // DOCTYPE, CDATA
    m_pos += 2;
    QuickXmlName target;
    if (!readName(&target) || target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return fail();
    if (m_pos >= m_size || !(isSpace(uchar(m_data[m_pos])) || m_data[m_pos] == '?'))
        return fail();
    for (qint64 i = m_pos; i + 1 < m_size; ++i) {
        if (m_data[i] == '?' && m_data[i + 1] == '>') {
            m_pos = i + 2;
            return true;
        }
    }
    return fail();
}

bool QuickXmlReader::readName(QuickXmlName* out)
{
    const qint64 start = m_pos;
    if (m_pos >= m_size || !isNameStart(uchar(m_data[m_pos])))
        return fail();
    ++m_pos;
    while (m_pos < m_size && isNameChar(uchar(m_data[m_pos])))
        ++m_pos;
    // A prefix or a name beyond ASCII is left to the full reader.
    if (m_pos < m_size) {
        const uchar c = uchar(m_data[m_pos]);
        if (c == ':' || c >= 0x80)
            return fail();
    }
    *out = QuickXmlName(m_data + start, int(m_pos - start));
    return true;
}

// Duplicates are found by a scan while an element has few attributes (the
// usual case, and faster than hashing); past that a set keeps the check
// linear, so one element with a hundred thousand attributes reads in
// milliseconds.
bool QuickXmlReader::noteAttributeName(QuickXmlName name)
{
    constexpr int kScanLimit = 16;
    if (m_attributes.size() < kScanLimit) {
        for (const QuickXmlAttribute& other : qAsConst(m_attributes)) {
            if (other.m_name == name)
                return false;
        }
        return true;
    }
    if (m_attributeNames.isEmpty()) {
        m_attributeNames.reserve(m_attributes.size() * 2);
        for (const QuickXmlAttribute& other : qAsConst(m_attributes))
            m_attributeNames.insert(other.m_name);
    }
    if (m_attributeNames.contains(name))
        return false;
    m_attributeNames.insert(name);
    return true;
}

bool QuickXmlReader::readStartTag()
{
    ++m_pos; // '<'
    QuickXmlName name;
    if (!readName(&name))
        return false;
    m_attributes.clear();
    m_attributeNames.clear();
    m_decoded.truncate(0);
    bool decoded = false;
    // Elements of one kind repeat their names in the same order: while the
    // names follow those of the last fully checked element, which are
    // distinct, none can repeat an earlier one. From the first difference
    // on every name is checked.
    bool following = true;
    for (;;) {
        const qint64 before = m_pos;
        skipSpace();
        if (m_pos >= m_size)
            return fail();
        const char c = m_data[m_pos];
        if (c == '>') {
            ++m_pos;
            break;
        }
        if (c == '/') {
            if (m_pos + 1 >= m_size || m_data[m_pos + 1] != '>')
                return fail();
            m_pos += 2;
            m_pendingEnd = true;
            break;
        }
        QuickXmlAttribute a;
        if (m_pos == before || !readName(&a.m_name))
            return fail();
        // A namespace declaration is not an attribute to QXmlStreamReader.
        if (a.m_name == QLatin1String("xmlns"))
            return fail();
        skipSpace();
        if (m_pos >= m_size || m_data[m_pos] != '=')
            return fail();
        ++m_pos;
        skipSpace();
        if (!readAttributeValue(&a))
            return false;
        const int index = m_attributes.size();
        following = following && index < m_checkedNames.size() && m_checkedNames.at(index) == a.m_name;
        if (!following && !noteAttributeName(a.m_name))
            return fail();
        decoded = decoded || a.m_decodedAt >= 0;
        m_attributes.append(a);
    }
    if (!following) {
        m_checkedNames.resize(m_attributes.size());
        for (int i = 0; i < m_attributes.size(); ++i)
            m_checkedNames[i] = m_attributes.at(i).m_name;
    }
    // Decoded values point into the scratch bytes only now that they no
    // longer grow.
    if (decoded) {
        for (QuickXmlAttribute& a : m_attributes) {
            if (a.m_decodedAt >= 0)
                a.m_value.m_data = m_decoded.constData() + a.m_decodedAt;
        }
    }
    m_open.append(name);
    m_name = name;
    return true;
}

bool QuickXmlReader::readEndTag()
{
    m_pos += 2; // "</"
    QuickXmlName name;
    if (!readName(&name))
        return false;
    skipSpace();
    if (m_pos >= m_size || m_data[m_pos] != '>' || m_open.isEmpty() || m_open.last() != name)
        return fail();
    ++m_pos;
    m_name = m_open.takeLast();
    m_attributes.clear();
    m_rootClosed = m_open.isEmpty();
    return true;
}

// A quoted value. One without references stays in place; one with
// references is decoded into the element's scratch bytes. Raw tabs and line
// ends (which XML turns into spaces) are left to the full reader.
bool QuickXmlReader::readAttributeValue(QuickXmlAttribute* into)
{
    if (m_pos >= m_size)
        return fail();
    const char quote = m_data[m_pos];
    if (quote != '"' && quote != '\'')
        return fail();
    const qint64 start = ++m_pos;
    int decodedStart = -1;
    qint64 copied = start; // bytes before it are in m_decoded already
    while (m_pos < m_size && m_data[m_pos] != quote) {
        const char c = m_data[m_pos];
        if (c == '<' || c == '\t' || c == '\n' || c == '\r')
            return fail();
        if (c == '&') {
            if (decodedStart < 0)
                decodedStart = m_decoded.size();
            m_decoded.append(m_data + copied, int(m_pos - copied));
            qint64 used = 0;
            if (!readReference(&m_decoded, &used))
                return fail();
            m_pos += used;
            copied = m_pos;
            continue;
        }
        ++m_pos;
    }
    if (m_pos >= m_size)
        return fail();
    if (decodedStart < 0) {
        into->m_value = QuickXmlValue(m_data + start, int(m_pos - start));
    } else {
        m_decoded.append(m_data + copied, int(m_pos - copied));
        into->m_value = QuickXmlValue(nullptr, m_decoded.size() - decodedStart);
        into->m_decodedAt = decodedStart;
    }
    ++m_pos; // closing quote
    return true;
}

// The reference at m_pos: a predefined entity or a character reference to a
// character XML allows. Appends its UTF-8 to into (if given).
bool QuickXmlReader::readReference(QByteArray* into, qint64* consumed) const
{
    qint64 semi = m_pos + 1;
    while (semi < m_size && semi - m_pos <= 12 && m_data[semi] != ';')
        ++semi;
    if (semi >= m_size || m_data[semi] != ';')
        return false;
    const QLatin1String body(m_data + m_pos + 1, int(semi - m_pos - 1));
    *consumed = semi + 1 - m_pos;
    static const struct {
        QLatin1String name;
        char ch;
    } entities[] = {
        {QLatin1String("amp"), '&'},
        {QLatin1String("lt"), '<'},
        {QLatin1String("gt"), '>'},
        {QLatin1String("quot"), '"'},
        {QLatin1String("apos"), '\''},
    };
    for (const auto& e : entities) {
        if (body == e.name) {
            if (into)
                into->append(e.ch);
            return true;
        }
    }
    if (body.size() < 2 || body.at(0) != QLatin1Char('#'))
        return false;
    const bool hex = body.at(1) == QLatin1Char('x');
    const int first = hex ? 2 : 1;
    if (body.size() <= first)
        return false;
    uint code = 0;
    for (int i = first; i < body.size(); ++i) {
        const char c = body.at(i).toLatin1();
        uint digit;
        if (c >= '0' && c <= '9')
            digit = uint(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint(c - 'A' + 10);
        else
            return false;
        code = code * (hex ? 16 : 10) + digit;
        if (code > 0x10FFFF)
            return false;
    }
    if (!isXmlChar(code))
        return false;
    if (into)
        appendUtf8(into, code);
    return true;
}
