#include "MpxWriter.h"

#include "LayoutXml.h"

#include <QBuffer>
#include <QDateTime>
#include <QMap>
#include <QXmlStreamWriter>

#include <cstdio>
#include <cstring>

namespace mpx_text {

// The growing piece of the document.
class Piece
{
public:
    explicit Piece(const MpxPieceSink& sink, const std::function<void()>& betweenPieces)
        : m_sink(sink)
        , m_between(betweenPieces)
    {
        m_bytes.reserve(kMpxPieceBytes + (64 << 10));
    }

    template <int N>
    void put(const char (&text)[N])
    {
        m_bytes.append(text, N - 1);
    }
    void put(const char* data, int size) { m_bytes.append(data, size); }
    void put(const QByteArray& bytes) { m_bytes.append(bytes); }
    void number(qint64 v)
    {
        char digits[24];
        char* end = digits + sizeof digits;
        char* at = end;
        // Through the unsigned magnitude, so the lowest value has one too.
        quint64 m = v < 0 ? 0 - quint64(v) : quint64(v);
        do {
            *--at = char('0' + m % 10);
            m /= 10;
        } while (m);
        if (v < 0)
            *--at = '-';
        m_bytes.append(at, int(end - at));
    }
    // An attribute value as the stream writer writes it; false when it
    // cannot be written as XML.
    bool value(const QString& text);

    // Hands the piece over once it is full; false when the sink refused it.
    bool flushIfFull() { return m_bytes.size() < kMpxPieceBytes || flush(true); }
    // The last piece is followed by nothing: a small document is written
    // without letting events run at all.
    bool flush(bool more = false)
    {
        if (!m_bytes.isEmpty() && !m_sink(m_bytes.constData(), m_bytes.size()))
            return false;
        m_bytes.resize(0);
        if (more && m_between)
            m_between();
        return true;
    }

private:
    const MpxPieceSink& m_sink;
    const std::function<void()>& m_between;
    QByteArray m_bytes;
};

// True when the text holds only characters that the stream writer copies
// unchanged (no markup characters, no control characters, no surrogates, no
// non-characters), so its UTF-8 bytes are what it writes.
bool copiedUnchanged(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == '"' || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            return false;
    }
    return true;
}

// True when a surrogate stands without its partner.
bool hasLoneSurrogate(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

bool Piece::value(const QString& text)
{
    if (copiedUnchanged(text)) {
        put(text.toUtf8());
        return true;
    }
    // UTF-8 cannot hold a lone surrogate; the stream writer failed on one.
    if (hasLoneSurrogate(text))
        return false;
    // Escaping is left to the stream writer itself: one empty element with
    // the value, cut out of what it wrote.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setCodec("UTF-8");
    w.writeEmptyElement(QStringLiteral("v"));
    w.writeAttribute(QStringLiteral("v"), text);
    w.writeEndDocument();
    if (w.hasError())
        return false;
    const int from = out.indexOf('"');
    const int to = out.lastIndexOf('"');
    if (from < 0 || to <= from)
        return false;
    put(out.constData() + from + 1, to - from - 1);
    return true;
}

} // namespace mpx_text

bool writeMpxDocument(const MpxDocumentSource& source, const MpxPieceSink& sink,
    const std::function<void()>& betweenPieces)
{
    namespace t = mpx_text;
    t::Piece p(sink, betweenPieces);
    p.put(t::kHead);
    p.put(QByteArray(mpx_xml::kProductBanner.data(), mpx_xml::kProductBanner.size()));
    p.put(t::kSaveDateOpen);
    p.put(QDateTime::fromMSecsSinceEpoch(source.saveTimeMs).toString(mpx_xml::kSaveDateFormat).toUtf8());
    p.put(t::kPatchOpen);
    p.number(source.lengthX);
    p.put(t::kSizeY);
    p.number(source.widthY);
    p.put(t::kSizeZ);
    p.number(source.heightZ);
    p.put(t::kColorCount);
    p.number(qBound(1, source.colorCount, 4));
    p.put(t::kFixtureListOpen);

    const QString unnamedPrefix
        = source.colorCount >= 4 ? QStringLiteral("RGBW_light #") : QStringLiteral("RGB_light #");
    QVector<const LampRecord*> patchGroupMembers; // kind 4, in list order
    bool anyFixture = false;
    for (const UniverseBucket& bucket : source.buckets) {
        for (const LampRecord& r : bucket.placedFixtures) {
            if (!anyFixture) {
                p.put(">");
                anyFixture = true;
            }
            if (r.kind == LampPatchGroup)
                patchGroupMembers.append(&r);
            p.put(t::kFixtureOpen);
            p.number(qint64(r.colorType) + 1);
            p.put(t::kChannelCount);
            p.number(qint64(r.colorType) + 1);
            p.put(t::kRgbChannels);
            if (r.colorType == LampRGBW)
                p.put(t::kWhiteChannel);
            p.put(t::kSettingsOpen);
            p.number(qint64(r.id) - 1);
            p.put(t::kUserName);
            if (r.displayName.isEmpty()) {
                char id[16];
                const int n = std::snprintf(id, sizeof id, "%04d", r.id);
                if (!p.value(unnamedPrefix))
                    return false;
                p.put(id, n);
            } else if (!p.value(r.displayName)) {
                return false;
            }
            p.put(t::kPosition);
            p.number(qint64(r.x) - 1);
            p.put(t::kY);
            p.number(qint64(r.y) - 1);
            p.put(t::kZ);
            p.number(qint64(r.z) - 1);
            if (r.universe > 1) {
                p.put(t::kUniverse);
                p.number(r.universe);
            }
            if (r.channel > 1) {
                p.put(t::kChannel);
                p.number(qint64(r.channel) - 1);
            }
            p.put(t::kFixtureClose);
            if (!p.flushIfFull())
                return false;
        }
    }
    if (anyFixture)
        p.put(t::kFixtureListClose);
    else
        p.put("/>");

    // Patch groups: members of each group id, listed last-read first.
    QMap<int, QVector<const LampRecord*>> groups;
    for (auto r = patchGroupMembers.crbegin(); r != patchGroupMembers.crend(); ++r) {
        for (int gid : (*r)->groupIds)
            groups[gid].append(*r);
    }
    p.put(t::kGroupListOpen);
    if (groups.isEmpty())
        p.put("/>");
    else
        p.put(">");
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const QVector<const LampRecord*>& members = it.value();
        p.put(t::kGroupOpen);
        p.number(it.key());
        p.put(t::kGroupName);
        if (!p.value(members.first()->groupName))
            return false;
        for (const LampRecord* m : members) {
            const QList<int> c = m->groupColors.value(it.key());
            if (c.size() > 4) {
                p.put(t::kColorR);
                p.number(c.at(0));
                p.put(t::kColorG);
                p.number(c.at(1));
                p.put(t::kColorB);
                p.number(c.at(2));
                p.put(t::kColorW);
                p.number(c.at(3));
                p.put(t::kColorA);
                p.number(c.at(4));
            }
        }
        for (const LampRecord* m : members) {
            p.put(t::kMember);
            p.number(qint64(m->id) - 1);
        }
        p.put(t::kGroupClose);
        if (!p.flushIfFull())
            return false;
    }
    if (!groups.isEmpty())
        p.put(t::kGroupListClose);
    p.put(t::kTail);
    return p.flush();
}
