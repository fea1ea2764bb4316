#include "PluginPackageArchive.h"

#include <QBuffer>
#include <QSet>
#include <QStringList>

#include <private/qzipreader_p.h>

#include <algorithm>
#include <array>

namespace {

// Zip record signatures and fixed sizes.
constexpr quint32 kLocalHeaderSig = 0x04034b50;
constexpr quint32 kCentralHeaderSig = 0x02014b50;
constexpr quint32 kEndOfDirectorySig = 0x06054b50;
constexpr int kLocalHeaderSize = 30;
constexpr int kCentralHeaderSize = 46;
constexpr int kEndOfDirectorySize = 22;
constexpr int kMaxCommentSize = 0xffff;

constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagStrongEncryption = 0x0040;
constexpr quint16 kMaxVersionNeeded = 20; // what Qt's reader extracts

// Host systems whose external attributes carry a Unix mode.
constexpr int kHostUnix = 3;
constexpr int kHostDarwin = 19;
constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixRegular = 0100000;
constexpr quint32 kUnixDirectory = 0040000;
constexpr quint32 kDosDirectory = 0x10;

constexpr int kMaxNameBytes = 1024;
constexpr int kMaxComponentBytes = 255;

quint16 u16(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray& b, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

const std::array<quint32, 256>& crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Checks that a raw deflate stream (RFC 1951) decodes to exactly the declared
// number of bytes with the declared CRC, keeping only the 32 KiB window, and
// gives up as soon as the output would pass the declared size.
class DeflateCheck
{
public:
    DeflateCheck(const uchar* in, qint64 inLen, qint64 declaredSize)
        : m_in(in), m_inLen(inLen), m_limit(declaredSize)
    {
    }

    // Empty on success, else what is wrong with the stream.
    QString run(quint32 declaredCrc)
    {
        bool last = false;
        do {
            last = bits(1) != 0;
            const int type = bits(2);
            if (m_failed)
                break;
            if (type == 0)
                stored();
            else if (type == 1)
                fixed();
            else if (type == 2)
                dynamic();
            else
                fail(QStringLiteral("invalid block type"));
        } while (!last && !m_failed);
        if (!m_failed && m_out != m_limit)
            fail(QStringLiteral("inflates to %1 bytes, header says %2").arg(m_out).arg(m_limit));
        if (!m_failed && (m_crc ^ 0xffffffffu) != declaredCrc)
            fail(QStringLiteral("CRC mismatch"));
        return m_error;
    }

private:
    struct Huffman
    {
        std::array<short, 16> count{};
        std::array<short, 288> symbol{};
    };

    void fail(const QString& why)
    {
        if (!m_failed) {
            m_failed = true;
            m_error = why;
        }
    }

    int bits(int need)
    {
        quint64 value = m_bitBuf;
        while (m_bitCount < need) {
            if (m_pos >= m_inLen) {
                fail(QStringLiteral("stream ends early"));
                return 0;
            }
            value |= quint64(m_in[m_pos++]) << m_bitCount;
            m_bitCount += 8;
        }
        m_bitBuf = value >> need;
        m_bitCount -= need;
        return int(value & ((quint64(1) << need) - 1));
    }

    void put(uchar byte)
    {
        if (m_out >= m_limit) {
            fail(QStringLiteral("inflates past the declared %1 bytes").arg(m_limit));
            return;
        }
        m_window[size_t(m_out & kWindowMask)] = byte;
        m_crc = crcTable()[(m_crc ^ byte) & 0xff] ^ (m_crc >> 8);
        ++m_out;
    }

    void stored()
    {
        m_bitBuf = 0;
        m_bitCount = 0;
        if (m_pos + 4 > m_inLen) {
            fail(QStringLiteral("stream ends early"));
            return;
        }
        const int len = m_in[m_pos] | (m_in[m_pos + 1] << 8);
        const int nlen = m_in[m_pos + 2] | (m_in[m_pos + 3] << 8);
        m_pos += 4;
        if (len != (~nlen & 0xffff)) {
            fail(QStringLiteral("bad stored block length"));
            return;
        }
        if (m_pos + len > m_inLen) {
            fail(QStringLiteral("stream ends early"));
            return;
        }
        for (int i = 0; i < len && !m_failed; ++i)
            put(m_in[m_pos + i]);
        m_pos += len;
    }

    // Canonical code from code lengths. Negative: over-subscribed; positive:
    // incomplete; 0: complete.
    static int construct(Huffman& h, const short* length, int n)
    {
        h.count.fill(0);
        for (int sym = 0; sym < n; ++sym)
            h.count[size_t(length[sym])]++;
        if (h.count[0] == n)
            return 0;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left <<= 1;
            left -= h.count[size_t(len)];
            if (left < 0)
                return left;
        }
        std::array<short, 16> offs{};
        for (int len = 1; len < 15; ++len)
            offs[size_t(len + 1)] = short(offs[size_t(len)] + h.count[size_t(len)]);
        for (int sym = 0; sym < n; ++sym)
            if (length[sym] != 0)
                h.symbol[size_t(offs[size_t(length[sym])]++)] = short(sym);
        return left;
    }

    int decode(const Huffman& h)
    {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= bits(1);
            if (m_failed)
                return -1;
            const int count = h.count[size_t(len)];
            if (code - count < first)
                return h.symbol[size_t(index + (code - first))];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        fail(QStringLiteral("invalid code"));
        return -1;
    }

    void codes(const Huffman& lencode, const Huffman& distcode)
    {
        static const short lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                        35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const short lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                       3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const short dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                        6145, 8193, 12289, 16385, 24577};
        static const short dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = decode(lencode);
            if (m_failed)
                return;
            if (sym < 256) {
                put(uchar(sym));
                if (m_failed)
                    return;
                continue;
            }
            if (sym == 256)
                return;
            sym -= 257;
            if (sym >= 29) {
                fail(QStringLiteral("invalid length code"));
                return;
            }
            const int len = lbase[sym] + bits(lext[sym]);
            const int dsym = decode(distcode);
            if (m_failed)
                return;
            if (dsym >= 30) {
                fail(QStringLiteral("invalid distance code"));
                return;
            }
            const qint64 dist = dbase[dsym] + bits(dext[dsym]);
            if (m_failed)
                return;
            if (dist > m_out) {
                fail(QStringLiteral("distance before the start of the data"));
                return;
            }
            for (int i = 0; i < len && !m_failed; ++i)
                put(m_window[size_t((m_out - dist) & kWindowMask)]);
            if (m_failed)
                return;
        }
    }

    void fixed()
    {
        static const std::pair<Huffman, Huffman> tables = [] {
            std::pair<Huffman, Huffman> t;
            short lengths[288];
            int sym = 0;
            for (; sym < 144; ++sym)
                lengths[sym] = 8;
            for (; sym < 256; ++sym)
                lengths[sym] = 9;
            for (; sym < 280; ++sym)
                lengths[sym] = 7;
            for (; sym < 288; ++sym)
                lengths[sym] = 8;
            construct(t.first, lengths, 288);
            for (sym = 0; sym < 30; ++sym)
                lengths[sym] = 5;
            construct(t.second, lengths, 30);
            return t;
        }();
        codes(tables.first, tables.second);
    }

    void dynamic()
    {
        static const short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        short lengths[286 + 30] = {};
        const int nlen = bits(5) + 257;
        const int ndist = bits(5) + 1;
        const int ncode = bits(4) + 4;
        if (m_failed)
            return;
        if (nlen > 286 || ndist > 30) {
            fail(QStringLiteral("bad code counts"));
            return;
        }
        for (int i = 0; i < ncode; ++i)
            lengths[order[i]] = short(bits(3));
        if (m_failed)
            return;
        Huffman lencode, distcode;
        if (construct(lencode, lengths, 19) != 0) {
            fail(QStringLiteral("incomplete code-length code"));
            return;
        }
        int index = 0;
        while (index < nlen + ndist) {
            int sym = decode(lencode);
            if (m_failed)
                return;
            if (sym < 16) {
                lengths[index++] = short(sym);
                continue;
            }
            short len = 0;
            int repeat = 0;
            if (sym == 16) {
                if (index == 0) {
                    fail(QStringLiteral("repeat with no first length"));
                    return;
                }
                len = lengths[index - 1];
                repeat = 3 + bits(2);
            } else if (sym == 17) {
                repeat = 3 + bits(3);
            } else {
                repeat = 11 + bits(7);
            }
            if (m_failed)
                return;
            if (index + repeat > nlen + ndist) {
                fail(QStringLiteral("too many code lengths"));
                return;
            }
            while (repeat--)
                lengths[index++] = len;
        }
        if (lengths[256] == 0) {
            fail(QStringLiteral("no end-of-block code"));
            return;
        }
        int err = construct(lencode, lengths, nlen);
        if (err < 0 || (err > 0 && nlen - lencode.count[0] != 1)) {
            fail(QStringLiteral("bad literal/length code"));
            return;
        }
        err = construct(distcode, lengths + nlen, ndist);
        if (err < 0 || (err > 0 && ndist - distcode.count[0] != 1)) {
            fail(QStringLiteral("bad distance code"));
            return;
        }
        codes(lencode, distcode);
    }

    static constexpr qint64 kWindowSize = 32768;
    static constexpr qint64 kWindowMask = kWindowSize - 1;

    const uchar* m_in;
    qint64 m_inLen;
    qint64 m_pos = 0;
    quint64 m_bitBuf = 0;
    int m_bitCount = 0;
    qint64 m_limit;
    qint64 m_out = 0;
    quint32 m_crc = 0xffffffffu;
    std::array<uchar, size_t(kWindowSize)> m_window{};
    bool m_failed = false;
    QString m_error;
};

// Names a package may carry: relative, "/"-separated, printable UTF-8, no
// empty, "." or ".." parts, no backslash and no colon (drive letters, and
// names other systems cannot hold).
bool checkName(const QByteArray& raw, QString* name, QString* problem)
{
    if (raw.isEmpty()) {
        *problem = QStringLiteral("empty name");
        return false;
    }
    if (raw.size() > kMaxNameBytes) {
        *problem = QStringLiteral("name too long");
        return false;
    }
    for (const char c : raw) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f) {
            *problem = QStringLiteral("control character in name");
            return false;
        }
    }
    if (raw.startsWith('/')) {
        *problem = QStringLiteral("absolute path");
        return false;
    }
    if (raw.contains('\\')) {
        *problem = QStringLiteral("backslash in name");
        return false;
    }
    if (raw.contains(':')) {
        *problem = QStringLiteral("drive letter or colon in name");
        return false;
    }
    const QString decoded = QString::fromUtf8(raw);
    if (decoded.toUtf8() != raw) {
        *problem = QStringLiteral("name is not UTF-8");
        return false;
    }
    QString path = decoded;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            *problem = QStringLiteral("empty path component");
            return false;
        }
        if (part == QLatin1String("..")) {
            *problem = QStringLiteral("\"..\" leaves the plug-in folder");
            return false;
        }
        if (part == QLatin1String(".")) {
            *problem = QStringLiteral("\".\" path component");
            return false;
        }
        if (part.toUtf8().size() > kMaxComponentBytes) {
            *problem = QStringLiteral("name too long");
            return false;
        }
    }
    *name = path;
    return true;
}

// A name as shown in messages and logs: control characters, which could
// forge log lines, become "?".
QString displayName(const QByteArray& raw)
{
    QString shown = QString::fromUtf8(raw);
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return shown;
}

} // namespace

PluginPackageArchive::PluginPackageArchive(const QByteArray& bytes)
    : m_bytes(bytes)
{
}

PluginPackageArchive::~PluginPackageArchive() = default;

quint32 PluginPackageArchive::crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    const auto& table = crcTable();
    for (const char c : data)
        crc = table[(crc ^ uchar(c)) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

bool PluginPackageArchive::open(int maxEntries, QString* error)
{
    m_entries.clear();
    m_isZip = false;
    const qint64 total = m_bytes.size();
    auto broken = [error](const QString& why) {
        *error = why;
        return false;
    };

    // Qt's reader insists on a local header first and finds the end record
    // by searching backwards; the same rules here, more strictly applied.
    if (total < kLocalHeaderSize + kEndOfDirectorySize || u32(m_bytes, 0) != kLocalHeaderSig)
        return broken(QStringLiteral("no zip header"));
    qint64 eod = -1;
    for (int back = 0; back <= kMaxCommentSize; ++back) {
        const qint64 pos = total - kEndOfDirectorySize - back;
        if (pos < 0)
            break;
        if (u32(m_bytes, pos) == kEndOfDirectorySig) {
            if (u16(m_bytes, pos + 20) != back)
                return broken(QStringLiteral("archive comment length does not match"));
            eod = pos;
            break;
        }
    }
    if (eod < 0)
        return broken(QStringLiteral("no end of central directory"));
    m_isZip = true;

    const quint16 thisDisk = u16(m_bytes, eod + 4);
    const quint16 dirDisk = u16(m_bytes, eod + 6);
    const quint16 entriesHere = u16(m_bytes, eod + 8);
    const quint16 entryCount = u16(m_bytes, eod + 10);
    const qint64 dirSize = u32(m_bytes, eod + 12);
    const qint64 dirStart = u32(m_bytes, eod + 16);
    if (thisDisk != 0 || dirDisk != 0 || entriesHere != entryCount)
        return broken(QStringLiteral("multi-disk archives are not supported"));
    if (entryCount == 0xffff || dirSize == 0xffffffff || dirStart == 0xffffffff)
        return broken(QStringLiteral("ZIP64 archives are not supported"));
    if (entryCount == 0)
        return broken(QStringLiteral("archive is empty"));
    if (entryCount > maxEntries)
        return broken(QStringLiteral("too many entries (%1, at most %2)").arg(entryCount).arg(maxEntries));
    if (dirStart + dirSize != eod)
        return broken(QStringLiteral("central directory out of place"));

    struct Span
    {
        qint64 start;
        qint64 end;
    };
    QVector<Span> spans;
    qint64 pos = dirStart;
    for (int i = 0; i < entryCount; ++i) {
        if (pos + kCentralHeaderSize > eod || u32(m_bytes, pos) != kCentralHeaderSig)
            return broken(QStringLiteral("central directory entry %1 is damaged").arg(i));
        Entry e;
        const quint16 madeBy = u16(m_bytes, pos + 4);
        const quint16 versionNeeded = u16(m_bytes, pos + 6);
        e.flags = u16(m_bytes, pos + 8);
        e.method = u16(m_bytes, pos + 10);
        e.crc = u32(m_bytes, pos + 16);
        e.compressedSize = u32(m_bytes, pos + 20);
        e.size = u32(m_bytes, pos + 24);
        const int nameLen = u16(m_bytes, pos + 28);
        const int extraLen = u16(m_bytes, pos + 30);
        const int commentLen = u16(m_bytes, pos + 32);
        const quint32 external = u32(m_bytes, pos + 38);
        const qint64 local = u32(m_bytes, pos + 42);
        const qint64 next = pos + kCentralHeaderSize + nameLen + extraLen + commentLen;
        if (next > eod)
            return broken(QStringLiteral("central directory entry %1 is damaged").arg(i));
        e.rawName = m_bytes.mid(int(pos + kCentralHeaderSize), nameLen);
        pos = next;

        const QString shownName = displayName(e.rawName);
        if (e.compressedSize == 0xffffffff || e.size == 0xffffffff || local == 0xffffffff)
            return broken(QStringLiteral("ZIP64 entry %1").arg(shownName));
        if (e.flags & (kFlagEncrypted | kFlagStrongEncryption))
            return broken(QStringLiteral("encrypted entry %1").arg(shownName));
        if (versionNeeded > kMaxVersionNeeded)
            return broken(QStringLiteral("entry %1 needs zip version %2").arg(shownName).arg(versionNeeded));

        // Entry type: a Unix mode when the archive was made on Unix, else the
        // DOS directory bit; a trailing "/" always marks a directory.
        const int host = madeBy >> 8;
        const quint32 unixType = (host == kHostUnix || host == kHostDarwin) ? ((external >> 16) & kUnixTypeMask) : 0;
        e.isDir = e.rawName.endsWith('/') || unixType == kUnixDirectory
                  || (unixType == 0 && (external & kDosDirectory));
        e.isRegularFile = !e.isDir && (unixType == 0 || unixType == kUnixRegular);
        e.nameIsSafe = checkName(e.rawName, &e.name, &e.nameProblem);
        if (!e.nameIsSafe)
            e.name = shownName;
        // Qt's reader compares names after its own local 8-bit conversion.
        e.readerName = QString::fromLocal8Bit(e.rawName);

        if (!e.isDir) {
            if (e.method != kMethodStored && e.method != kMethodDeflated)
                return broken(QStringLiteral("entry %1 uses compression method %2").arg(shownName).arg(e.method));
            if (e.method == kMethodStored && e.compressedSize != e.size)
                return broken(QStringLiteral("stored entry %1 has two sizes").arg(shownName));
            if (local + kLocalHeaderSize > dirStart || u32(m_bytes, local) != kLocalHeaderSig)
                return broken(QStringLiteral("local header of %1 is damaged").arg(shownName));
            // Qt's reader takes the method from the local header and skips the
            // local name and extra field; both must agree with the directory.
            const int localNameLen = u16(m_bytes, local + 26);
            const int localExtraLen = u16(m_bytes, local + 28);
            if (u16(m_bytes, local + 8) != e.method || localNameLen != nameLen
                || m_bytes.mid(int(local + kLocalHeaderSize), localNameLen) != e.rawName)
                return broken(QStringLiteral("local header of %1 does not match the directory").arg(shownName));
            e.dataOffset = local + kLocalHeaderSize + localNameLen + localExtraLen;
            if (e.dataOffset + e.compressedSize > dirStart)
                return broken(QStringLiteral("data of %1 runs past the archive").arg(shownName));
            spans.append({local, e.dataOffset + e.compressedSize});
        }
        m_entries.append(e);
    }
    if (pos != eod)
        return broken(QStringLiteral("central directory size does not match"));

    // One name, one entry: Qt's reader would hand out the first of two.
    QSet<QString> names, readerNames;
    for (const Entry& e : qAsConst(m_entries)) {
        if (names.contains(e.name) || readerNames.contains(e.readerName))
            return broken(QStringLiteral("duplicate entry %1").arg(e.name));
        names.insert(e.name);
        readerNames.insert(e.readerName);
    }

    // Entries that share bytes are a known way to multiply a small archive.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (int i = 1; i < spans.size(); ++i)
        if (spans.at(i).start < spans.at(i - 1).end)
            return broken(QStringLiteral("entries overlap"));

    // Qt's reader must see the same entries, in the same order.
    m_device.reset(new QBuffer(&m_bytes));
    if (!m_device->open(QIODevice::ReadOnly))
        return broken(QStringLiteral("cannot read archive"));
    m_reader.reset(new QZipReader(m_device.get()));
    const QVector<QZipReader::FileInfo> infos = m_reader->fileInfoList();
    if (m_reader->status() != QZipReader::NoError || infos.size() != m_entries.size())
        return broken(QStringLiteral("zip reader disagrees with the directory"));
    for (int i = 0; i < infos.size(); ++i) {
        Entry& e = m_entries[i];
        if (infos.at(i).isSymLink)
            e.isRegularFile = false;
        // Entries from hosts Qt's reader does not know carry no size there.
        if (!e.isDir && infos.at(i).isValid() && infos.at(i).size != e.size)
            return broken(QStringLiteral("zip reader disagrees with the directory"));
    }
    return true;
}

int PluginPackageArchive::indexOf(const QString& name) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries.at(i).nameIsSafe && m_entries.at(i).name == name && !m_entries.at(i).isDir)
            return i;
    return -1;
}

bool PluginPackageArchive::readEntry(int index, QByteArray* data, QString* error) const
{
    data->clear();
    if (!m_reader || index < 0 || index >= m_entries.size()) {
        *error = QStringLiteral("no such entry");
        return false;
    }
    const Entry& e = m_entries.at(index);
    if (e.method == kMethodDeflated) {
        DeflateCheck check(reinterpret_cast<const uchar*>(m_bytes.constData()) + e.dataOffset, e.compressedSize, e.size);
        const QString why = check.run(e.crc);
        if (!why.isEmpty()) {
            *error = why;
            return false;
        }
    }
    *data = m_reader->fileData(e.readerName);
    if (data->size() != e.size || crc32(*data) != e.crc) {
        data->clear();
        *error = QStringLiteral("data does not match its header");
        return false;
    }
    return true;
}
