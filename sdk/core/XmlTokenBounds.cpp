#include "XmlTokenBounds.h"

#include <QFile>
#include <QList>

#include <mutex>

#include <sys/stat.h>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace xmltokens {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Change
{
    qint64 begin;
    qint64 end;
    QByteArray with;
};

// One pass over the bytes, tag by tag, noting what to cut or replace; the
// document itself is only read.
class Scanner
{
public:
    Scanner(const QByteArray& data, qint64 maxChars, const QVector<OwnedText>& owned, qint64 damage)
        : m_b(data.constData())
        , m_p(data.constData())
        , m_e(data.constData() + data.size())
        , m_max(maxChars)
        , m_maxName(std::min(maxChars, kMaxNameChars))
        , m_owned(owned)
        , m_damage(damage)
    {
    }

    void run()
    {
        while (m_p < m_e) {
            if (!m_damageSeen && m_p - m_b > m_damage) {
                m_damageSeen = true;
                result.damagedIn = m_open.size() >= 2 ? m_open[1] : QByteArray();
            }
            if (*m_p != '<') {
                text();
                continue;
            }
            m_contentStart = nullptr; // a text after this markup is not an element's whole content
            if (startsWith("<!--"))
                enclosed(4, "-->");
            else if (startsWith("<![CDATA["))
                enclosed(9, "]]>");
            else if (startsWith("<?"))
                enclosed(2, "?>");
            else if (startsWith("<!"))
                declaration();
            else if (startsWith("</"))
                endTag();
            else
                startTag();
        }
        if (!m_damageSeen && m_damage < m_e - m_b)
            result.damagedIn = m_open.size() >= 2 ? m_open[1] : QByteArray();
    }

    QVector<Change> changes;
    Result result;

private:
    bool startsWith(const char* what) const
    {
        const size_t n = qstrlen(what);
        return size_t(m_e - m_p) >= n && std::memcmp(m_p, what, n) == 0;
    }
    const char* find(const char* from, const char* what) const
    {
        const size_t n = qstrlen(what);
        const char* hit = std::search(from, m_e, what, what + n);
        return hit == m_e ? nullptr : hit;
    }

    // Characters of [b, e) as a reader counts them: a UTF-16 unit per
    // character (two past U+FFFF), one per entity reference. Where maxChars
    // of them end when more follow; null when the token holds no more.
    const char* cutPoint(const char* b, const char* e, bool entities, qint64 max, qint64* total) const
    {
        qint64 units = 0;
        const char* p = b;
        const char* cut = nullptr;
        while (p < e) {
            if (units >= max) {
                cut = p;
                break;
            }
            step(&p, e, entities, &units);
        }
        // Past the cut only the count is wanted (it is told): eight plain
        // bytes at a time, so that a token of a gigabyte costs a fraction of
        // a second.
        constexpr quint64 kHigh = 0x8080808080808080ULL;
        constexpr quint64 kOnes = 0x0101010101010101ULL;
        while (cut && p < e) {
            if (e - p >= 8) {
                quint64 w;
                std::memcpy(&w, p, 8);
                const quint64 amp = w ^ (kOnes * quint64('&'));
                const bool hasAmp = ((amp - kOnes) & ~amp & kHigh) != 0;
                if (!(w & kHigh) && !(entities && hasAmp)) {
                    units += 8;
                    p += 8;
                    continue;
                }
            }
            step(&p, e, entities, &units);
        }
        *total = units;
        return cut;
    }
    static void step(const char** at, const char* e, bool entities, qint64* units)
    {
        const char* p = *at;
        const uchar c = uchar(*p);
        if (entities && c == '&') {
            const char* semi = static_cast<const char*>(std::memchr(p, ';', size_t(std::min<qint64>(e - p, 12))));
            p = semi ? semi + 1 : p + 1;
            ++*units;
        } else if (c < 0x80) {
            ++p;
            ++*units;
        } else {
            *units += (c & 0xF8) == 0xF0 ? 2 : 1;
            ++p;
            while (p < e && (uchar(*p) & 0xC0) == 0x80)
                ++p;
        }
        *at = p;
    }

    void token(const char* b, const char* e, bool entities) { bounded(b, e, entities, m_max); }
    void name(const char* b, const char* e) { bounded(b, e, false, m_maxName); }
    void bounded(const char* b, const char* e, bool entities, qint64 max)
    {
        if (e - b <= max) // never more characters than bytes
            return;
        qint64 total = 0;
        const char* cut = cutPoint(b, e, entities, max, &total);
        if (!cut || cut - m_b >= m_damage) // past the damage nothing is read
            return;
        changes.append(Change{cut - m_b, e - m_b, QByteArray()});
        if (result.cut++ == 0)
            result.firstLine = 1 + std::count(m_b, b, '\n');
        result.longest = std::max(result.longest, total);
    }

    const OwnedText* ownedHere() const
    {
        const size_t n = m_open.size();
        if (n < 2)
            return nullptr;
        for (const OwnedText& o : m_owned) {
            if (m_open[n - 1] == o.element && m_open[n - 2] == o.parent)
                return &o;
        }
        return nullptr;
    }

    void text()
    {
        const char* b = m_p;
        const char* lt = static_cast<const char*>(std::memchr(m_p, '<', size_t(m_e - m_p)));
        m_p = lt ? lt : m_e;
        const bool whole = b == m_contentStart && m_e - m_p >= 2 && m_p[1] == '/' && m_p - m_b <= m_damage;
        m_contentStart = nullptr;
        if (const OwnedText* o = whole ? ownedHere() : nullptr) {
            if (!o->bound) { // another reader's: dropped unread
                changes.append(Change{b - m_b, m_p - m_b, QByteArray()});
                ++result.owned;
                return;
            }
            // A text without references is handed over where it lies, not copied.
            const bool plain = !std::memchr(b, '&', size_t(m_p - b));
            QByteArray with = escapeText(o->bound(plain ? QByteArray::fromRawData(b, int(m_p - b)) : decodeText(b, m_p)));
            changes.append(Change{b - m_b, m_p - m_b, std::move(with)});
            ++result.owned;
            return;
        }
        token(b, m_p, true);
    }

    // A comment, CDATA section or processing instruction: its content is
    // one token.
    void enclosed(int open, const char* close)
    {
        const char* b = m_p + open;
        const char* e = find(b, close);
        token(b, e ? e : m_e, false);
        m_p = e ? e + qstrlen(close) : m_e;
    }

    // <!DOCTYPE ...> with an internal subset: passed over as it is.
    void declaration()
    {
        int depth = 0;
        char quote = 0;
        for (++m_p; m_p < m_e; ++m_p) {
            const char c = *m_p;
            if (quote) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                ++m_p;
                return;
            }
        }
    }

    const char* nameEnd(const char* b) const
    {
        const char* e = b;
        while (e < m_e && !isSpace(*e) && *e != '>' && *e != '/' && *e != '=' && *e != '"' && *e != '\'')
            ++e;
        return e;
    }

    void endTag()
    {
        const char* b = m_p + 2;
        const char* e = nameEnd(b);
        name(b, e); // cut as its start tag's name was
        if (!m_open.empty())
            m_open.pop_back();
        const char* gt = static_cast<const char*>(std::memchr(e, '>', size_t(m_e - e)));
        m_p = gt ? gt + 1 : m_e;
    }

    void startTag()
    {
        const char* b = m_p + 1;
        const char* e = nameEnd(b);
        name(b, e);
        // Only the start of a name is needed to know an owner's element.
        const QByteArray openName(b, int(std::min<qint64>(e - b, 64)));
        if (m_open.size() == 1 && m_p - m_b > m_damage)
            result.after.append(openName);
        m_p = e;
        for (;;) {
            while (m_p < m_e && isSpace(*m_p))
                ++m_p;
            if (m_p >= m_e)
                return;
            const char c = *m_p;
            if (c == '>') {
                ++m_p;
                m_open.push_back(openName);
                m_contentStart = m_p;
                return;
            }
            if (c == '/' && m_e - m_p >= 2 && m_p[1] == '>') {
                m_p += 2;
                return;
            }
            if (c == '"' || c == '\'') {
                const char* vb = m_p + 1;
                const char* ve = static_cast<const char*>(std::memchr(vb, c, size_t(m_e - vb)));
                token(vb, ve ? ve : m_e, true);
                m_p = ve ? ve + 1 : m_e;
                continue;
            }
            const char* nb = m_p;
            m_p = nameEnd(nb);
            if (m_p == nb) {
                ++m_p; // '=', a stray '/', or what is no XML
                continue;
            }
            name(nb, m_p);
        }
    }

    const char* m_b;
    const char* m_p;
    const char* m_e;
    const qint64 m_max;
    const qint64 m_maxName;
    const QVector<OwnedText>& m_owned;
    const qint64 m_damage; // offset of the first byte that is no UTF-8 (the size when none)
    bool m_damageSeen = false;
    std::vector<QByteArray> m_open;
    const char* m_contentStart = nullptr;
};

// Whether the document is one whose bytes must be UTF-8: no byte order
// mark of UTF-16 or 32, no zero byte where the declaration starts, and no
// declared encoding other than UTF-8.
bool utf8Document(const QByteArray& data)
{
    const char* p = data.constData();
    qint64 size = data.size();
    if (size >= 2 && (p[0] == 0 || p[1] == 0 || (uchar(p[0]) == 0xFE && uchar(p[1]) == 0xFF)
                         || (uchar(p[0]) == 0xFF && uchar(p[1]) == 0xFE)))
        return false;
    if (size >= 3 && uchar(p[0]) == 0xEF && uchar(p[1]) == 0xBB && uchar(p[2]) == 0xBF) {
        p += 3;
        size -= 3;
    }
    if (size < 5 || std::memcmp(p, "<?xml", 5) != 0)
        return true;
    const char* end = static_cast<const char*>(std::memchr(p, '>', size_t(std::min<qint64>(size, 512))));
    const QByteArray declaration(p, int(end ? end - p : std::min<qint64>(size, 512)));
    const int at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    int open = at + 8;
    while (open < declaration.size() && declaration[open] != '"' && declaration[open] != '\'')
        ++open;
    const int close = open < declaration.size() ? declaration.indexOf(declaration[open], open + 1) : -1;
    if (close < 0)
        return true;
    const QByteArray name = declaration.mid(open + 1, close - open - 1).toLower();
    return name == "utf-8" || name == "utf8";
}

// Offset of the first byte of [b, e) that does not begin a whole, shortest
// UTF-8 sequence of a character (no surrogate, nothing past U+10FFFF), as
// Qt's decoder judges it; e - b when there is none.
qint64 firstInvalidUtf8(const char* b, const char* e)
{
    constexpr quint64 kHigh = 0x8080808080808080ULL;
    const uchar* p = reinterpret_cast<const uchar*>(b);
    const uchar* end = reinterpret_cast<const uchar*>(e);
    while (p < end) {
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & kHigh)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const uchar c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        uchar low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return reinterpret_cast<const char*>(p) - b;
        }
        if (end - p <= more || p[1] < low || p[1] > high)
            return reinterpret_cast<const char*>(p) - b;
        for (int i = 2; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return reinterpret_cast<const char*>(p) - b;
        }
        p += more + 1;
    }
    return e - b;
}

void appendUtf8(QByteArray* out, uint cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out->append("\xEF\xBF\xBD"); // as QXmlStreamReader would refuse it: no character
        return;
    }
    const QString s = QString::fromUcs4(&cp, 1);
    out->append(s.toUtf8());
}

} // namespace

OwnedText passedOver(const QByteArray& parent, const QByteArray& element)
{
    return OwnedText{parent, element, nullptr};
}

QByteArray bound(const QByteArray& data, qint64 maxChars, const QVector<OwnedText>& owned, Result* result)
{
    const qint64 damage = utf8Document(data) ? firstInvalidUtf8(data.constData(), data.constData() + data.size())
                                             : qint64(data.size());
    Scanner scanner(data, maxChars, owned, damage);
    scanner.run();
    if (damage < data.size()) {
        scanner.result.damagedLine = 1 + std::count(data.constData(), data.constData() + damage, '\n');
        // The document ends at the damage: what lies past it is not read
        // (a token cut across it ends there too).
        for (Change& c : scanner.changes)
            c.end = std::min(c.end, damage);
        scanner.changes.append(Change{damage, data.size(), QByteArray()});
    }
    if (result)
        *result = scanner.result;
    if (scanner.changes.isEmpty())
        return data;
    qint64 size = data.size();
    for (const Change& c : qAsConst(scanner.changes))
        size += c.with.size() - (c.end - c.begin);
    QByteArray out;
    out.reserve(int(size));
    qint64 at = 0;
    for (const Change& c : qAsConst(scanner.changes)) {
        out.append(data.constData() + at, int(c.begin - at));
        out.append(c.with);
        at = c.end;
    }
    out.append(data.constData() + at, int(data.size() - at));
    return out;
}

QByteArray decodeText(const char* b, const char* e)
{
    QByteArray out;
    out.reserve(int(e - b));
    while (b < e) {
        const char* amp = static_cast<const char*>(std::memchr(b, '&', size_t(e - b)));
        if (!amp) {
            out.append(b, int(e - b));
            break;
        }
        out.append(b, int(amp - b));
        const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(std::min<qint64>(e - amp, 12))));
        if (!semi) {
            out.append('&');
            b = amp + 1;
            continue;
        }
        const QByteArray name(amp + 1, int(semi - amp - 1));
        if (name == "lt")
            out.append('<');
        else if (name == "gt")
            out.append('>');
        else if (name == "amp")
            out.append('&');
        else if (name == "quot")
            out.append('"');
        else if (name == "apos")
            out.append('\'');
        else if (name.startsWith("#x") || name.startsWith("#X"))
            appendUtf8(&out, name.mid(2).toUInt(nullptr, 16));
        else if (name.startsWith('#'))
            appendUtf8(&out, name.mid(1).toUInt(nullptr, 10));
        else
            out.append(amp, int(semi + 1 - amp)); // an entity of a DOCTYPE: left to the reader
        b = semi + 1;
    }
    return out;
}

QByteArray escapeText(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '&')
            out.append("&amp;");
        else if (c == '<')
            out.append("&lt;");
        else if (c == '>')
            out.append("&gt;");
        else
            out.append(c);
    }
    return out;
}

namespace {

struct Kept
{
    int scopes = 0;
    QByteArray key;
    bool unchanged = false; // the file's bytes are their own bound
    QByteArray bytes;
    Result result;
};

std::mutex& keptMutex()
{
    static std::mutex m;
    return m;
}

Kept& kept()
{
    static Kept k;
    return k;
}

// The file's identity and the pass-overs; empty when nothing may be kept.
QByteArray keyOf(QFile* file, const QVector<OwnedText>& owned)
{
    for (const OwnedText& o : owned) {
        if (o.bound)
            return QByteArray();
    }
    struct stat st;
    if (!file || file->handle() < 0 || ::fstat(file->handle(), &st) != 0)
        return QByteArray();
    QByteArray key = QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino)) + ' '
                     + QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec))
                     + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' '
                     + QByteArray::number(qint64(st.st_ctim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_ctim.tv_nsec));
    for (const OwnedText& o : owned)
        key += '|' + o.parent + '/' + o.element;
    return key;
}

} // namespace

SharedBounds::SharedBounds()
{
    std::lock_guard<std::mutex> lock(keptMutex());
    ++kept().scopes;
}

SharedBounds::~SharedBounds()
{
    std::lock_guard<std::mutex> lock(keptMutex());
    if (--kept().scopes == 0)
        kept() = Kept();
}

QByteArray boundFile(QFile* file, const QByteArray& bytes, const QVector<OwnedText>& owned, Result* result)
{
    QByteArray key;
    {
        std::lock_guard<std::mutex> lock(keptMutex());
        if (kept().scopes > 0)
            key = keyOf(file, owned);
        if (!key.isEmpty() && kept().key == key) {
            if (result)
                *result = kept().result;
            return kept().unchanged ? bytes : kept().bytes;
        }
    }
    Result found;
    const QByteArray out = bound(bytes, kMaxTokenChars, owned, &found);
    if (result)
        *result = found;
    if (!key.isEmpty()) {
        std::lock_guard<std::mutex> lock(keptMutex());
        if (kept().scopes > 0) {
            kept().key = key;
            kept().unchanged = out.constData() == bytes.constData();
            // A copy only: unchanged bytes are the caller's (a mapping).
            kept().bytes = kept().unchanged ? QByteArray() : out;
            kept().result = found;
        }
    }
    return out;
}

BoundedFile::BoundedFile(QFile* file, const QVector<OwnedText>& owned)
    : m_file(file)
{
    const qint64 size = file->size();
    if (size > 0 && size < std::numeric_limits<int>::max())
        m_mapped = file->map(0, size);
    m_bytes = m_mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(m_mapped), int(size)) : file->readAll();
    m_bytes = boundFile(file, m_bytes, owned, &m_result);
    m_buffer.setBuffer(&m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
}

BoundedFile::~BoundedFile()
{
    m_buffer.close();
    m_bytes = QByteArray();
    if (m_mapped)
        m_file->unmap(m_mapped);
}

} // namespace xmltokens
