#pragma once

// Reading side of a plug-in package's zip archive, used by the installer only
// (not exported). Qt's zip reader does the extraction; this class first reads
// the archive's own directory so that what the reader will do is known before
// it runs: Qt's reader silently strips leading "." and "/" from names, does
// not tell links from files on every host, and grows its output buffer without
// bound when a deflate stream yields more than its header declares.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

QT_BEGIN_NAMESPACE
class QBuffer;
class QZipReader;
QT_END_NAMESPACE

class PluginPackageArchive
{
public:
    struct Entry
    {
        QByteArray rawName;      // bytes as stored in the directory
        QString name;            // UTF-8 name without a trailing "/"
        QString readerName;      // the key Qt's reader looks the entry up by
        bool isDir = false;
        bool isRegularFile = false; // false for links, devices, pipes
        bool nameIsSafe = false;    // relative, no ".."/"."/empty parts, no "\\" or ":"
        QString nameProblem;        // why the name is not safe
        quint16 method = 0;      // 0 stored, 8 deflated
        quint16 flags = 0;
        quint32 crc = 0;
        qint64 compressedSize = 0;
        qint64 size = 0;         // declared uncompressed size
        qint64 dataOffset = 0;
    };

    // The archive keeps its own (shared) copy of the bytes, so the data it
    // extracts is exactly the data that was verified.
    explicit PluginPackageArchive(const QByteArray& bytes);
    ~PluginPackageArchive();
    PluginPackageArchive(const PluginPackageArchive&) = delete;
    PluginPackageArchive& operator=(const PluginPackageArchive&) = delete;

    // Reads and cross-checks the directory. False with a reason when the
    // bytes are no readable zip archive, use zip features a package never
    // needs (several disks, ZIP64, encryption, methods other than stored and
    // deflated), or hold more than maxEntries entries.
    bool open(int maxEntries, QString* error);
    // After open: false when the bytes are no zip archive at all (no local
    // header at the start or no end-of-directory record).
    bool isZip() const { return m_isZip; }

    const QVector<Entry>& entries() const { return m_entries; }
    int indexOf(const QString& name) const; // exact name match; -1 when absent

    // The entry's bytes, proved to inflate to exactly the declared size with
    // the declared CRC before Qt's reader is asked for them.
    bool readEntry(int index, QByteArray* data, QString* error) const;

    // Standard CRC-32 (zip, gzip, PNG).
    static quint32 crc32(const QByteArray& data);

private:
    QByteArray m_bytes;
    bool m_isZip = false;
    QVector<Entry> m_entries;
    std::unique_ptr<QBuffer> m_device;
    std::unique_ptr<QZipReader> m_reader;
};
