#include "RecordingCodec.h"
#include "RecordingManager.h"

#include "AtomicFileWriter.h"
#include "ReadableFile.h"
#include "RgbFramePacker.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <limits>
#include <new>

namespace recording_codec {

quint32 recordingCrc32(const QByteArray& data)
{
    if (data.isEmpty())
        return 0;
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

QByteArray packUniversePayload(const QByteArray& payload)
{
    const int size = payload.size();
    const auto* in = reinterpret_cast<const quint8*>(payload.constData());
    // Worst case: every byte a 0xFF triple.
    QByteArray rle(size * 3, Qt::Uninitialized);
    auto* r = reinterpret_cast<quint8*>(rle.data());
    int length = 0;
    for (int i = 0; i < size;) {
        const quint8 b = in[i];
        int n = 1;
        while (n < 255 && i + n < size && in[i + n] == b)
            ++n;
        if (n > 3 || b == 0xFF) {
            r[length++] = 0xFF;
            r[length++] = quint8(n);
            r[length++] = b;
        } else {
            for (int k = 0; k < n; ++k)
                r[length++] = b;
        }
        i += n;
    }
    QByteArray out;
    out.reserve(length + length / 255 + 2);
    out.append(char(qMin(length, 15) << 4));
    if (length >= 15) {
        int rest = length - 15;
        while (rest >= 255) {
            out.append(char(0xFF));
            rest -= 255;
        }
        out.append(char(rest));
    }
    out.append(rle.constData(), length);
    return out;
}

// packUniversePayload(payload).size(), without building it.
qint64 packedPayloadSize(const QByteArray& payload)
{
    const int size = payload.size();
    const auto* in = reinterpret_cast<const quint8*>(payload.constData());
    qint64 length = 0;
    for (int i = 0; i < size;) {
        const quint8 b = in[i];
        int n = 1;
        while (n < 255 && i + n < size && in[i + n] == b)
            ++n;
        length += (n > 3 || b == 0xFF) ? 3 : n;
        i += n;
    }
    return 1 + (length >= 15 ? (length - 15) / 255 + 1 : 0) + length;
}

bool unpackUniversePayload(const QByteArray& packed, int maxBytes, QByteArray* out)
{
    out->clear();
    if (maxBytes < 0)
        return false;
    // The run-length stream never needs more than three bytes per output
    // byte from our writer; a larger stream would only be runs of nothing.
    // Every size below is checked against this before anything grows, in
    // 64-bit arithmetic, so no stated length can overflow or allocate more.
    const qint64 lz4Limit = qint64(maxBytes) * 3 + 3;
    const auto* in = reinterpret_cast<const quint8*>(packed.constData());
    const int end = packed.size();
    QByteArray o;
    o.reserve(int(qMin<qint64>(lz4Limit, qint64(end) * 4 + 16)));
    int p = 0;
    auto readLength = [&](int base, qint64* length) {
        *length = base;
        if (base != 15)
            return true;
        for (;;) {
            if (p >= end)
                return false;
            const quint8 e = in[p++];
            *length += e;
            if (*length > lz4Limit)
                return false;
            if (e < 255)
                return true;
        }
    };
    while (p < end) {
        const quint8 token = in[p++];
        qint64 literals = 0;
        if (!readLength(token >> 4, &literals))
            return false;
        if (literals > end - p || o.size() + literals > lz4Limit)
            return false;
        o.append(reinterpret_cast<const char*>(in + p), int(literals));
        p += int(literals);
        if (p == end)
            break;
        if (end - p < 2)
            return false;
        const int offset = in[p] | (in[p + 1] << 8);
        p += 2;
        if (offset == 0 || offset > o.size())
            return false;
        qint64 match = 0;
        if (!readLength(token & 0x0F, &match))
            return false;
        match += 4;
        if (o.size() + match > lz4Limit)
            return false;
        // Grown once, then copied forward byte by byte: an overlapping
        // match repeats what it has just written.
        const int from = o.size() - offset;
        const int to = o.size();
        o.resize(to + int(match));
        char* data = o.data();
        for (int k = 0; k < int(match); ++k)
            data[to + k] = data[from + k];
    }
    QByteArray expanded;
    expanded.reserve(int(qMin<qint64>(maxBytes, qint64(o.size()) * 85)));
    const int n = o.size();
    for (int i = 0; i < n; ++i) {
        const quint8 b = quint8(o.at(i));
        if (b == 0xFF) {
            if (i + 2 >= n)
                return false;
            const int count = quint8(o.at(i + 1));
            if (qint64(expanded.size()) + count > maxBytes)
                return false;
            expanded.append(count, o.at(i + 2));
            i += 2;
        } else {
            if (expanded.size() >= maxBytes)
                return false;
            expanded.append(char(b));
        }
    }
    *out = expanded;
    return true;
}

} // namespace recording_codec

namespace recording_file {

constexpr qint32 kMagic = 0x4C575243; // "LWRC"
constexpr qint16 kVersion = 1;
constexpr int kStreamVersion = 18;    // QDataStream::Qt_5_12
// Fixed fields of one frame record and of one universe record (with an
// empty IP, whose length word is the least it can hold).
constexpr qint64 kFrameRecordBytes = 12;
constexpr qint64 kUniverseRecordBytes = 20;

inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Only a regular file is opened; anything else is refused with the text
// the callers localise.
inline bool checkRegularFile(const QString& path, QString* error)
{
    QString why;
    if (QFileInfo::exists(path) && !lumensdk::isReadableRegularFile(path, -1, &why)) {
        qWarning().noquote() << QStringLiteral("[recording] %1 not opened: %2").arg(path, why);
        setError(error, QStringLiteral("not a regular file"));
        return false;
    }
    return true;
}

// The longest packed block that can unpack to rawSize bytes: a run-length
// stream of at most three bytes per byte, as LZ4 literals with their length
// bytes; every match sequence gives more than it takes.
inline qint64 maxPackedBytes(qint64 rawSize)
{
    const qint64 stream = rawSize * 3 + 3;
    return stream + stream / 255 + 16;
}

// The sum of the payload sizes the frame records state, over their fixed
// fields only (packed blocks and IPs are skipped, nothing is unpacked), so a
// file past the document cap is refused before its first block is expanded.
// The walk stops at the first record the read proper refuses on its fields
// alone, and gives the sum up to there: that read then names the fault.
inline qint64 statedPayloadTotal(QIODevice* device, qint32 frameCount)
{
    QDataStream in(device);
    in.setVersion(kStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    const qint64 end = device->size();
    qint64 total = 0;
    for (qint32 f = 0; f < frameCount; ++f) {
        qint64 timeMs = 0;
        qint32 universeCount = 0;
        in >> timeMs >> universeCount;
        if (in.status() != QDataStream::Ok || universeCount < 0)
            return total;
        const qint64 frameLimit = qMax<qint64>(qint64(universeCount) * 512, RecordingManager::kMaxFrameBytes);
        qint64 frameBytes = 0;
        for (qint32 k = 0; k < universeCount; ++k) {
            qint32 spaceId = 0, rawSize = 0, packedSize = 0, crc = 0;
            quint32 ipBytes = 0;
            in >> spaceId >> rawSize >> packedSize >> crc >> ipBytes;
            if (in.status() != QDataStream::Ok || rawSize < 0 || packedSize < 0
                || rawSize > RecordingManager::kMaxFrameBytes || packedSize > maxPackedBytes(rawSize)
                || frameBytes + rawSize > frameLimit)
                return total;
            // A null string states 0xFFFFFFFF and holds nothing.
            const qint64 skip = qint64(packedSize) + (ipBytes == 0xFFFFFFFFu ? 0 : qint64(ipBytes));
            // Skipped, not sought: a seek drops the file's read buffer, and
            // a take of 1024 universes has two million records.
            if (skip > end - device->pos() || device->skip(skip) != skip)
                return total;
            frameBytes += rawSize;
            total += rawSize;
            if (total > RecordingManager::documentByteLimit())
                return total;
        }
    }
    return total;
}

} // namespace recording_file

bool RecordingManager::fitsTheReader(const QVector<RecordedFrame>& frames, QString* error)
{
    // The reader's own limits, in its order: no payload past one frame's
    // worth, no frame past 512 bytes a universe record (or one frame's
    // worth), no document past the cap.
    const qint64 limit = documentByteLimit();
    qint64 total = 0;
    for (int f = 0; f < frames.size(); ++f) {
        const RecordedFrame& frame = frames.at(f);
        const qint64 frameLimit = qMax<qint64>(qint64(frame.universes.size()) * 512, kMaxFrameBytes);
        qint64 frameBytes = 0;
        for (const UniversePayload& u : frame.universes) {
            frameBytes += u.payload.size();
            if (u.payload.size() > kMaxFrameBytes || frameBytes > frameLimit) {
                qWarning().noquote() << QStringLiteral("[recording] frame %1 holds %2 bytes, more than a frame may hold")
                                            .arg(f)
                                            .arg(frameBytes);
                recording_file::setError(error, QStringLiteral("recording frame is too large to save"));
                return false;
            }
        }
        total += frameBytes;
        if (total > limit) {
            qWarning().noquote() << QStringLiteral("[recording] %1 frames hold more than the %2 bytes a recording may hold")
                                        .arg(frames.size())
                                        .arg(limit);
            recording_file::setError(error, QStringLiteral("recording is too large to save"));
            return false;
        }
    }
    return true;
}

bool RecordingManager::writeRecording(QIODevice* device, const QVector<RecordedFrame>& frames, QString* error)
{
    // A file the reader would refuse is never begun.
    if (!fitsTheReader(frames, error))
        return false;
    QDataStream out(device);
    out.setVersion(recording_file::kStreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << recording_file::kMagic << recording_file::kVersion << qint32(frames.size())
        << qint64(recordingDurationMs(frames));
    for (const RecordedFrame& frame : frames) {
        out << qint64(frame.timeMs) << qint32(frame.universes.size());
        for (const UniversePayload& u : frame.universes) {
            const QByteArray packed = recording_codec::packUniversePayload(u.payload);
            out << qint32(u.spaceId) << qint32(u.payload.size()) << qint32(packed.size())
                << qint32(recording_codec::recordingCrc32(u.payload)) << u.targetIp;
            out.writeRawData(packed.constData(), packed.size());
        }
        // One check a frame: a failed device is not written to any further.
        if (out.status() != QDataStream::Ok) {
            recording_file::setError(error, device->errorString());
            return false;
        }
    }
    return true;
}

QByteArray RecordingManager::serializeRecording(const QVector<RecordedFrame>& frames)
{
    if (!fitsTheReader(frames, nullptr))
        return QByteArray();
    // The image's size: first an upper bound from the payload sizes, and
    // only when that passes what one array holds, the exact packed sizes.
    // An image past that is refused rather than grown into an allocation
    // failure that would end the program.
    constexpr qint64 kMaxImage = qint64(std::numeric_limits<int>::max()) - 64 * 1024;
    qint64 bound = 18;
    for (const RecordedFrame& frame : frames) {
        bound += 12;
        for (const UniversePayload& u : frame.universes)
            bound += 20 + 4 + 2 * qint64(u.targetIp.size()) + recording_file::maxPackedBytes(u.payload.size());
    }
    qint64 exact = bound;
    if (bound > kMaxImage) {
        exact = 18;
        for (const RecordedFrame& frame : frames) {
            exact += 12;
            for (const UniversePayload& u : frame.universes)
                exact += 20 + 4 + 2 * qint64(u.targetIp.size()) + recording_codec::packedPayloadSize(u.payload);
        }
        if (exact > kMaxImage) {
            qWarning().noquote() << QStringLiteral("[recording] an image of %1 bytes is more than one buffer holds").arg(exact);
            return QByteArray();
        }
    }
    try {
        QByteArray image;
        image.reserve(int(exact));
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        if (!writeRecording(&buffer, frames, nullptr))
            return QByteArray();
        return image;
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("[recording] out of memory for an image of %1 bytes").arg(exact);
        return QByteArray();
    }
}

bool RecordingManager::saveRecordingFile(const QString& path, const QVector<RecordedFrame>& frames, QString* error,
                                         bool programsOwnFile)
{
    // Refused before the file is touched: the old one stays as it was.
    if (!fitsTheReader(frames, error))
        return false;
    // Written in blocks as it is packed: no image of the whole file in
    // memory, and a full disk names its reason.
    lumensdk::AtomicFileWriter writer(path);
    writer.setProgramsOwnFile(programsOwnFile);
    if (!writer.open()) {
        recording_file::setError(error, writer.errorString());
        return false;
    }
    QString why;
    if (!writeRecording(writer.device(), frames, &why) || !writer.commit()) {
        recording_file::setError(error, writer.errorString().isEmpty() ? why : writer.errorString());
        writer.cancel();
        return false;
    }
    return true;
}

bool RecordingManager::loadRecordingFile(const QString& path, QVector<RecordedFrame>* frames, QString* error)
{
    if (!frames) {
        recording_file::setError(error, QStringLiteral("document is null"));
        return false;
    }
    // Opening a FIFO would wait for a writer for good; a device never ends.
    if (!recording_file::checkRegularFile(path, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        recording_file::setError(error, file.errorString());
        return false;
    }
    // Sizes are bounded before allocation; should memory still run out, the
    // file is refused rather than ending the program.
    try {
        return parseRecording(&file, frames, error);
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("[recording] %1: out of memory while reading").arg(path);
        recording_file::setError(error, QStringLiteral("not enough memory to read the file"));
        return false;
    }
}

bool RecordingManager::parseRecording(QIODevice* device, QVector<RecordedFrame>* frames, QString* error)
{
    if (!frames) {
        recording_file::setError(error, QStringLiteral("document is null"));
        return false;
    }
    QVector<RecordedFrame> result;
    const bool ok = readRecordingFrames(
        device, [&result](qint32 count) { result.reserve(count); },
        [&result](const RecordedFrame& frame) {
            result.append(frame);
            return true;
        },
        error);
    if (ok)
        *frames = result;
    return ok;
}

bool RecordingManager::visitRecordingFile(const QString& path, const FrameVisitor& visit, QString* error)
{
    if (!recording_file::checkRegularFile(path, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        recording_file::setError(error, file.errorString());
        return false;
    }
    try {
        return readRecordingFrames(&file, nullptr, visit, error);
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("[recording] %1: out of memory while reading").arg(path);
        recording_file::setError(error, QStringLiteral("not enough memory to read the file"));
        return false;
    }
}

bool RecordingManager::readRecordingFrames(QIODevice* device, const std::function<void(qint32 frameCount)>& begin,
    const FrameVisitor& visit, QString* error)
{
    using namespace recording_file;
    QDataStream in(device);
    in.setVersion(kStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    const qint64 total = device->size();
    auto left = [&]() { return total - device->pos(); };

    qint32 magic = 0;
    qint16 version = 0;
    qint32 frameCount = 0;
    qint64 lastTimeMs = 0;
    in >> magic >> version >> frameCount >> lastTimeMs;
    // Every field is checked as read: a field past the end is a damaged
    // file, not a zero; counts must fit in the bytes left before anything
    // is reserved for them.
    // A file of a later version is named as such: it may be perfectly good,
    // and the user is told why it does not open here.
    if (in.status() == QDataStream::Ok && magic == kMagic && version > kVersion) {
        setError(error, QStringLiteral("recording file is from a newer version"));
        return false;
    }
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || frameCount < 0
        || qint64(frameCount) * kFrameRecordBytes > left()) {
        setError(error, QStringLiteral("invalid recording file"));
        return false;
    }
    // What the records state is summed first: a file that states more than
    // a document may hold is refused at once, not after the first gigabyte
    // has been unpacked.
    if (!device->isSequential()) {
        const qint64 start = device->pos();
        const qint64 stated = statedPayloadTotal(device, frameCount);
        if (stated > documentByteLimit()) {
            qWarning().noquote() << QStringLiteral("[recording] the frames state %1 bytes, more than the %2 a recording may hold")
                                        .arg(stated)
                                        .arg(documentByteLimit());
            setError(error, QStringLiteral("recording file is too large"));
            return false;
        }
        if (!device->seek(start)) {
            setError(error, QStringLiteral("invalid recording file"));
            return false;
        }
    }
    if (begin)
        begin(frameCount);
    qint64 unpackedTotal = 0;
    for (qint32 f = 0; f < frameCount; ++f) {
        RecordedFrame frame;
        qint64 timeMs = 0;
        qint32 universeCount = 0;
        in >> timeMs >> universeCount;
        if (in.status() != QDataStream::Ok) {
            setError(error, QStringLiteral("invalid recording file"));
            return false;
        }
        if (universeCount < 0 || qint64(universeCount) * kUniverseRecordBytes > left()) {
            setError(error, QStringLiteral("invalid universe count"));
            return false;
        }
        frame.timeMs = timeMs;
        frame.universes.reserve(universeCount);
        // What this frame can hold: 512 bytes per universe record, or one
        // whole frame of the largest universe window in a single payload.
        const qint64 frameLimit = qMax<qint64>(qint64(universeCount) * 512, kMaxFrameBytes);
        qint64 frameBytes = 0;
        for (qint32 k = 0; k < universeCount; ++k) {
            qint32 spaceId = 0, rawSize = 0, packedSize = 0, crc = 0;
            QString targetIp;
            in >> spaceId >> rawSize >> packedSize >> crc >> targetIp;
            if (in.status() != QDataStream::Ok) {
                setError(error, QStringLiteral("truncated compressed block"));
                return false;
            }
            // Sizes are checked against what the frame can hold and what a
            // block of that size can take before anything is allocated.
            if (rawSize < 0 || packedSize < 0 || packedSize > left() || rawSize > kMaxFrameBytes
                || packedSize > maxPackedBytes(rawSize) || frameBytes + rawSize > frameLimit) {
                setError(error, QStringLiteral("invalid compressed block"));
                return false;
            }
            if (unpackedTotal + rawSize > documentByteLimit()) {
                setError(error, QStringLiteral("recording file is too large"));
                return false;
            }
            QByteArray packed(packedSize, Qt::Uninitialized);
            if (in.readRawData(packed.data(), packedSize) != packedSize) {
                setError(error, QStringLiteral("truncated compressed block"));
                return false;
            }
            QByteArray payload;
            if (!recording_codec::unpackUniversePayload(packed, rawSize, &payload) || payload.size() != rawSize
                || recording_codec::recordingCrc32(payload) != quint32(crc)) {
                setError(error, QStringLiteral("recording crc mismatch"));
                return false;
            }
            unpackedTotal += rawSize;
            frameBytes += rawSize;
            UniversePayload u;
            u.spaceId = spaceId;
            u.payload = payload;
            u.targetIp = targetIp;
            frame.universes.append(u);
        }
        if (!visit(frame)) {
            setError(error, QStringLiteral("read stopped"));
            return false;
        }
    }
    return true;
}

bool RecordingManager::importRgbFile(const QString& path, int frameBytes, int fps, QVector<RecordedFrame>* frames,
    QString* error, const ReadProgress& progress)
{
    using namespace recording_file;
    // A frame larger than the largest universe window could not be saved,
    // played or exported.
    if (!frames || frameBytes <= 0 || frameBytes > kMaxFrameBytes) {
        setError(error, QStringLiteral("invalid frame size"));
        return false;
    }
    if (!checkRegularFile(path, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // The same cap as a loaded recording, decided before anything is read.
    const qint64 limit = documentByteLimit();
    if (size > limit) {
        qWarning().noquote() << QStringLiteral("[recording] %1: %2 bytes, more than the %3 a recording may hold")
                                    .arg(path)
                                    .arg(size)
                                    .arg(limit);
        setError(error, QStringLiteral("RGB file is too large"));
        return false;
    }
    if (size % frameBytes != 0) {
        setError(error, QStringLiteral("RGB file size does not match frame size"));
        return false;
    }
    // Each frame is a record of its own beside its bytes: small frames are
    // bounded by their number, before any is built.
    const qint64 maxFrames = limit / 510;
    if (size / frameBytes > maxFrames) {
        qWarning().noquote() << QStringLiteral("[recording] %1: %2 frames of %3 bytes, more than the %4 an import may build")
                                    .arg(path)
                                    .arg(size / frameBytes)
                                    .arg(frameBytes)
                                    .arg(maxFrames);
        setError(error, QStringLiteral("RGB file has too many frames for this frame size"));
        return false;
    }
    const qint64 interval = fps <= 1 ? 1000 : qMax(1, 1000 / fps);
    try {
        QVector<RecordedFrame> result;
        result.reserve(int(size / frameBytes));
        // Progress about every 4 MB, so a cancel is taken within a moment.
        const qint64 step = qMax<qint64>(1, (qint64(4) << 20) / frameBytes);
        for (qint64 i = 0; !file.atEnd(); ++i) {
            if (progress && i % step == 0 && !progress(i * frameBytes, size)) {
                setError(error, QStringLiteral("import cancelled"));
                return false;
            }
            const QByteArray bytes = file.read(frameBytes);
            if (bytes.size() != frameBytes) {
                setError(error, file.errorString());
                return false;
            }
            RecordedFrame frame;
            frame.timeMs = i * interval;
            UniversePayload u;
            u.spaceId = 1;
            u.payload = bytes;
            frame.universes.append(u);
            result.append(frame);
        }
        if (progress)
            progress(size, size);
        *frames = result;
        return true;
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("[recording] %1: out of memory while importing").arg(path);
        setError(error, QStringLiteral("not enough memory to read the file"));
        return false;
    }
}

bool RecordingManager::exportRgbFile(const QVector<RecordedFrame>& frames, int startUniverse, int universeCount,
    bool rgbw, const QString& path, QString* error)
{
    using namespace recording_file;
    bool any = false;
    int smallest = 0;
    for (const RecordedFrame& frame : frames)
        for (const UniversePayload& entry : frame.universes) {
            if (entry.payload.isEmpty() || entry.spaceId - 1 < 0)
                continue;
            const int u = entry.spaceId - 1;
            smallest = any ? qMin(smallest, u) : u;
            any = true;
        }
    if (!any) {
        setError(error, QStringLiteral("no frames to export"));
        return false;
    }
    // A full disk names its reason; a user's file at path stays whole until
    // the export is.
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        setError(error, file.errorString());
        return false;
    }
    // Small frames are gathered into large writes.
    RgbFramePacker packer(file.device(), qMin(qMax(startUniverse, 0), smallest), universeCount, rgbw);
    bool ok = true;
    for (const RecordedFrame& frame : frames) {
        for (const UniversePayload& entry : frame.universes) {
            if (!(ok = packer.add(entry.spaceId - 1, entry.payload)))
                break;
        }
        if (!ok)
            break;
    }
    if (!ok || !packer.finish()) {
        setError(error, file.errorString());
        file.cancel();
        return false;
    }
    if (packer.written() == 0) {
        file.cancel();
        setError(error, QStringLiteral("frames do not match universe range / frame size"));
        return false;
    }
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool RecordingManager::writeRawRgb(const QString& path, const QVector<RecordedFrame>& frames, QString* error)
{
    lumensdk::AtomicFileWriter file(path);
    if (!file.open()) {
        recording_file::setError(error, file.errorString());
        return false;
    }
    QIODevice* out = file.device();
    for (const RecordedFrame& frame : frames) {
        const QByteArray bytes = flattenFrame(frame);
        if (out->write(bytes) != bytes.size()) {
            recording_file::setError(error, file.errorString());
            file.cancel();
            return false;
        }
    }
    if (!file.commit()) {
        recording_file::setError(error, file.errorString());
        return false;
    }
    return true;
}
