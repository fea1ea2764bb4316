#pragma once

// Builders of plug-in packages for the tests: well-formed archives through
// Qt's zip writer, and hand-made archives whose headers say whatever a test
// needs (hostile names, link entries, sizes that lie).

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QPair>
#include <QString>
#include <QStringList>

#include <private/qzipwriter_p.h>

namespace packagetest {

inline const QByteArray& testKey()
{
    static const QByteArray key("loopback-test-key-0123456789abcdef");
    return key;
}

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (const char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xffffffffu;
}

// Raw deflate (no zlib wrapper) of data, cut out of qCompress's output:
// 4 bytes of length, 2 bytes of zlib header, ..., 4 bytes of Adler-32.
inline QByteArray rawDeflate(const QByteArray& data, int level = 9)
{
    const QByteArray z = qCompress(data, level);
    return z.mid(6, z.size() - 10);
}

inline QByteArray manifestJson(const QString& id, const QString& version = QStringLiteral("1.0.0"), int sdkAbi = 1,
                               const QString& kind = QStringLiteral("effect"))
{
    QJsonObject o;
    o.insert(QStringLiteral("manifestVersion"), 1);
    o.insert(QStringLiteral("kind"), kind);
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("sdkAbi"), sdkAbi);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A well-formed archive written by Qt's zip writer.
struct QtZip
{
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QZipWriter writer{&buffer};

    explicit QtZip(QZipWriter::CompressionPolicy policy = QZipWriter::AutoCompress)
    {
        writer.setCompressionPolicy(policy);
    }
    QtZip& file(const QString& name, const QByteArray& data)
    {
        writer.addFile(name, data);
        return *this;
    }
    QtZip& dir(const QString& name)
    {
        writer.addDirectory(name);
        return *this;
    }
    QtZip& link(const QString& name, const QString& target)
    {
        writer.addSymLink(name, target);
        return *this;
    }
    QByteArray finish()
    {
        writer.close();
        return bytes;
    }
};

// One entry of a hand-made archive. Every header field a test may want to
// falsify has an override; by default the headers tell the truth.
struct RawEntry
{
    QByteArray name;
    QByteArray data;               // uncompressed content
    bool deflate = false;
    quint16 madeBy = (3 << 8) | 20; // made on Unix
    quint32 unixMode = 0100644;     // regular file
    quint16 flags = 0;
    int method = -1;                // -1: 8 when deflate, else 0
    qint64 declaredSize = -1;       // -1: data.size()
    qint64 compressedData = -1;     // -1: unused; else replaces the stored bytes' declared size
    bool wrongCrc = false;
    QByteArray payload;             // stored instead of the (compressed) data when usePayload
    bool usePayload = false;
    bool skipLocal = false;         // only a directory record, pointing at centralLocalOffset
    qint64 centralLocalOffset = -1; // -1: its own local header

    static RawEntry file(const QByteArray& name, const QByteArray& data, bool deflate = false)
    {
        RawEntry e;
        e.name = name;
        e.data = data;
        e.deflate = deflate;
        return e;
    }
};

struct RawZipOptions
{
    qint64 centralOffsetDelta = 0; // added to the directory offset in the end record
    int entryCountDelta = 0;       // added to the entry counts in the end record
    QByteArray prefix;             // bytes before the first local header
};

inline void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// The local header and data of one entry, as rawZip writes it.
inline QByteArray localRecord(const RawEntry& e)
{
    QByteArray out;
    const QByteArray stored = e.usePayload ? e.payload : (e.deflate ? rawDeflate(e.data) : e.data);
    const quint16 method = quint16(e.method >= 0 ? e.method : (e.deflate ? 8 : 0));
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc32(e.data) ^ (e.wrongCrc ? 1u : 0u));
    put32(out, quint32(e.compressedData >= 0 ? e.compressedData : stored.size()));
    put32(out, quint32(e.declaredSize >= 0 ? e.declaredSize : e.data.size()));
    put16(out, quint32(e.name.size()));
    put16(out, 0);
    out.append(e.name);
    out.append(stored);
    return out;
}

inline QByteArray rawZip(const QList<RawEntry>& entries, const RawZipOptions& options = RawZipOptions())
{
    QByteArray out = options.prefix;
    QByteArray central;
    for (const RawEntry& e : entries) {
        const QByteArray stored = e.usePayload ? e.payload : (e.deflate ? rawDeflate(e.data) : e.data);
        const quint16 method = quint16(e.method >= 0 ? e.method : (e.deflate ? 8 : 0));
        quint32 local = quint32(out.size());
        if (e.centralLocalOffset >= 0)
            local = quint32(e.centralLocalOffset);
        if (!e.skipLocal)
            out.append(localRecord(e));
        put32(central, 0x02014b50);
        put16(central, e.madeBy);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc32(e.data) ^ (e.wrongCrc ? 1u : 0u));
        put32(central, quint32(e.compressedData >= 0 ? e.compressedData : stored.size()));
        put32(central, quint32(e.declaredSize >= 0 ? e.declaredSize : e.data.size()));
        put16(central, quint32(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.unixMode << 16);
        put32(central, local);
        central.append(e.name);
    }
    const quint32 dirStart = quint32(out.size());
    out.append(central);
    const quint32 count = quint32(entries.size() + options.entryCountDelta);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(central.size()));
    put32(out, quint32(qint64(dirStart) + options.centralOffsetDelta));
    put16(out, 0);
    return out;
}

// Every file and folder below root, relative, sorted; links are listed, not followed.
inline QStringList treeOf(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray signatureHex(const QByteArray& package, const QByteArray& key = testKey())
{
    return QMessageAuthenticationCode::hash(package, key, QCryptographicHash::Sha256).toHex();
}

} // namespace packagetest
