// Recording files: the payload packing, the .lwrec image byte for byte, the
// reader's checks on damaged and crafted files, and the .rgb import/export.

#include "HostileInput.h"
#include "RecordingCodec.h"
#include "RecordingManager.h"
#include "RecordingLayoutRig.h"
#include "RecordingTestSupport.h"
#include "SmallDisk.h"
#include "TestEnv.h"

#include <QColor>
#include <QDataStream>
#include <QElapsedTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <lz4.h>
#include <zlib.h>

using namespace recording_test;
using recording_codec::packUniversePayload;
using recording_codec::recordingCrc32;
using recording_codec::unpackUniversePayload;

namespace {

// The run-length stream inside a packed block, as liblz4 decodes it.
QByteArray lz4Decoded(const QByteArray& block, int capacity)
{
    QByteArray out(capacity, '\0');
    const int n = LZ4_decompress_safe(block.constData(), out.data(), block.size(), capacity);
    if (n < 0)
        return QByteArray("<lz4 error>");
    out.truncate(n);
    return out;
}

QByteArray counting(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(i % 250));
    return bytes;
}

struct PackCase
{
    const char* name;
    QByteArray payload;
    QByteArray packed;
};

QByteArray repeat(int n, char b)
{
    return QByteArray(n, b);
}

} // namespace

TEST(RecordingPacking, PacksToTheExactBytes)
{
    const QVector<PackCase> cases = {
        {"512 zeros: two 255-runs and a literal pair", repeat(512, '\0'), hex("80" "ffff00" "ffff00" "0000")},
        {"three distinct bytes", hex("010203"), hex("30010203")},
        {"empty", QByteArray(), hex("00")},
        {"single 0xFF", hex("ff"), hex("30ff01ff")},
        {"a run of four", hex("07070707"), hex("30ff0407")},
        {"a run of three stays literal", hex("070707"), hex("30070707")},
        {"16-byte stream: one extension byte", counting(16), hex("f001") + counting(16)},
        {"270-byte stream: 255 and a zero", counting(270), hex("f0ff00") + counting(270)},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray packed = packUniversePayload(c.payload);
        EXPECT_EQ(packed, c.packed);
        QByteArray back;
        ASSERT_TRUE(unpackUniversePayload(packed, c.payload.size(), &back));
        EXPECT_EQ(back, c.payload);
    }
}

TEST(RecordingPacking, Lz4ReadsOurBlocksAndWeReadLz4s)
{
    QRandomGenerator random(1234);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Runs and noise mixed, including 0xFF bytes and long runs.
        QByteArray payload;
        const int size = int(random.bounded(1500));
        while (payload.size() < size) {
            const char b = random.bounded(4) == 0 ? char(0xFF) : char(random.bounded(6));
            payload.append(int(random.bounded(1, 300)), b);
        }
        const QByteArray packed = packUniversePayload(payload);
        const QByteArray stream = lz4Decoded(packed, payload.size() * 3 + 16);
        ASSERT_NE(stream, QByteArray("<lz4 error>"));

        // liblz4's own block of the same stream, with real matches.
        QByteArray block(LZ4_compressBound(stream.size()), '\0');
        const int n = LZ4_compress_default(stream.constData(), block.data(), stream.size(), block.size());
        ASSERT_GT(n, 0);
        block.truncate(n);
        QByteArray back;
        ASSERT_TRUE(unpackUniversePayload(block, payload.size(), &back));
        EXPECT_EQ(back, payload);
    }
}

TEST(RecordingPacking, ReaderTakesMatchesAndRefusesBrokenBlocks)
{
    QByteArray out;
    // 'A' then a match of five at offset 1.
    ASSERT_TRUE(unpackUniversePayload(hex("1141" "0100"), 6, &out));
    EXPECT_EQ(out, QByteArray("AAAAAA"));

    struct Broken
    {
        const char* name;
        QByteArray block;
        int rawSize;
    };
    const QVector<Broken> broken = {
        {"literals past the end", hex("50 0102"), 5},
        {"extension runs out", hex("f0 ff"), 300},
        {"offset zero", hex("1141 0000"), 6},
        {"offset beyond output", hex("1141 0200"), 6},
        {"one byte of offset", hex("1141 01"), 6},
        {"RLE marker without its bytes", hex("20ff05"), 5},
        {"expands past the stated size", hex("30ff0407"), 3},
        {"literal past the stated size", hex("30010203"), 2},
        // A match that would grow to megabytes stops at the stated size.
        {"match far past the stated size", hex("1f41 0100") + QByteArray(4000, char(0xFF)) + hex("00"), 16},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(unpackUniversePayload(b.block, b.rawSize, &out));
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(RecordingPacking, CrcIsZlibs)
{
    EXPECT_EQ(recordingCrc32(QByteArray("123456789")), 0xCBF43926u);
    EXPECT_EQ(recordingCrc32(QByteArray()), 0u);
    const QByteArray data = counting(1000);
    EXPECT_EQ(recordingCrc32(data), quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), 1000)));
}

// ---------------------------------------------------------------------------
// .lwrec

namespace {

const QByteArray kTwoFramesImage = hex(
    "4c575243" "0001" "00000002" "0000000000000019"   // magic, version, frames, last time
    "0000000000000000" "00000001"                       // frame 0: time, universes
    "00000001" "00000003" "00000004" "55bc801d"         // space, raw, packed, crc
    "00000012" "00310032003700" "2e0030002e0030002e0031" // "127.0.0.1"
    "30010203"                                          // packed
    "0000000000000019" "00000001"                       // frame 1
    "00000001" "00000001" "00000004" "ff000000"
    "ffffffff"                                          // null IP
    "30ff01ff");

class RecordingFile : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(RecordingFile, ImageIsByteExact)
{
    // The fixture as written above fixes the order 0x30 0x31 "127" text:
    // QDataStream writes UTF-16 big-endian.
    EXPECT_EQ(RecordingManager::serializeRecording(twoFrames()), kTwoFramesImage);
    EXPECT_EQ(RecordingManager::serializeRecording({}), hex("4c575243" "0001" "00000000" "0000000000000000"));
}

TEST_F(RecordingFile, SaveLoadSaveIsIdentical)
{
    QString error;
    ASSERT_TRUE(RecordingManager::saveRecordingFile(path("a.lwrec"), twoFrames(), &error)) << error.toStdString();
    EXPECT_EQ(read("a.lwrec"), kTwoFramesImage);
    QVector<RecordedFrame> loaded;
    ASSERT_TRUE(RecordingManager::loadRecordingFile(path("a.lwrec"), &loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded, twoFrames());
    ASSERT_TRUE(RecordingManager::saveRecordingFile(path("b.lwrec"), loaded, &error));
    EXPECT_EQ(read("b.lwrec"), kTwoFramesImage);

    // Larger: 20 frames of 4 universes of 510 bytes.
    QVector<RecordedFrame> many;
    QRandomGenerator random(7);
    for (int f = 0; f < 20; ++f) {
        RecordedFrame frame;
        frame.timeMs = f * 40;
        for (int u = 1; u <= 4; ++u) {
            QByteArray payload(510, '\0');
            for (int i = 0; i < payload.size(); i += int(random.bounded(1, 9)))
                payload[i] = char(random.bounded(256));
            frame.universes.append(universe(u, payload, QStringLiteral("10.0.0.%1").arg(u)));
        }
        many.append(frame);
    }
    ASSERT_TRUE(RecordingManager::saveRecordingFile(path("c.lwrec"), many, &error));
    ASSERT_TRUE(RecordingManager::loadRecordingFile(path("c.lwrec"), &loaded, &error));
    EXPECT_EQ(loaded, many);
}

TEST_F(RecordingFile, DamagedFilesFailWholeWithTheirText)
{
    QByteArray crcOff = kTwoFramesImage;
    crcOff[int(kTwoFramesImage.indexOf(hex("55bc801d"))) + 3] = char(0x1e);
    QByteArray rawTooSmall = kTwoFramesImage;
    rawTooSmall[18 + 12 + 7] = 2; // rawSize 3 -> 2: the block expands past it
    QByteArray negativeRaw = kTwoFramesImage;
    negativeRaw.replace(18 + 12 + 4, 4, hex("ffffffff"));
    QByteArray hugeRaw = kTwoFramesImage; // past the document's cap, decided before unpacking
    hugeRaw.replace(18 + 12 + 4, 4, hex("7fffffff"));
    QByteArray packedTooLong = kTwoFramesImage;
    packedTooLong.replace(18 + 12 + 8, 4, hex("00001000"));
    QByteArray badVersion = kTwoFramesImage;
    badVersion[5] = 2;
    QByteArray negativeUniverses = kTwoFramesImage;
    negativeUniverses.replace(18 + 8, 4, hex("ffffffff"));
    QByteArray hugeUniverses = kTwoFramesImage;
    hugeUniverses.replace(18 + 8, 4, hex("7fffffff"));

    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const QVector<Case> cases = {
        {"frame count 0x7FFFFFFF in 14 bytes", hex("4c575243" "0001" "7fffffff" "0000"), "invalid recording file"},
        {"frame count 0x7FFFFFFF, header only", hex("4c575243" "0001" "7fffffff" "0000000000000000"),
            "invalid recording file"},
        {"wrong magic", hex("4c575244") + kTwoFramesImage.mid(4), "invalid recording file"},
        // A later version is named as such (it may well be a good file).
        {"version 2", badVersion, "recording file is from a newer version"},
        {"negative frame count", hex("4c575243" "0001" "ffffffff" "0000000000000000"), "invalid recording file"},
        {"empty file", QByteArray(), "invalid recording file"},
        {"negative universe count", negativeUniverses, "invalid universe count"},
        {"universe count past the file", hugeUniverses, "invalid universe count"},
        {"negative raw size", negativeRaw, "invalid compressed block"},
        {"raw size past the document cap", hugeRaw, "invalid compressed block"},
        {"packed block past the file", packedTooLong, "invalid compressed block"},
        {"CRC off by one", crcOff, "recording crc mismatch"},
        {"block expanding past raw size", rawTooSmall, "recording crc mismatch"},
        {"cut inside the last block", kTwoFramesImage.left(kTwoFramesImage.size() - 1), "invalid compressed block"},
        {"cut inside a universe record", kTwoFramesImage.left(18 + 12 + 15), "invalid universe count"},
        {"cut inside the second frame's fields", kTwoFramesImage.left(kTwoFramesImage.indexOf(hex("30010203")) + 8),
            "invalid recording file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("case.lwrec"), c.bytes);
        QVector<RecordedFrame> frames = twoFrames();
        QString error;
        EXPECT_FALSE(RecordingManager::loadRecordingFile(file, &frames, &error));
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(frames, twoFrames()); // the caller's list stays
    }

    // Every cut of the image fails and leaves the list alone.
    for (int n = 0; n < kTwoFramesImage.size(); ++n) {
        const QString file = write(QStringLiteral("cut.lwrec"), kTwoFramesImage.left(n));
        QVector<RecordedFrame> frames;
        QString error;
        EXPECT_FALSE(RecordingManager::loadRecordingFile(file, &frames, &error)) << n;
        EXPECT_FALSE(error.isEmpty()) << n;
    }
}

TEST_F(RecordingFile, LoadEdges)
{
    QString error;
    QVector<RecordedFrame> frames = twoFrames();
    ASSERT_TRUE(RecordingManager::loadRecordingFile(
        write("zero.lwrec", hex("4c575243" "0001" "00000000" "0000000000000000")), &frames, &error));
    EXPECT_TRUE(frames.isEmpty());

    EXPECT_FALSE(RecordingManager::loadRecordingFile(path("zero.lwrec"), nullptr, &error));
    EXPECT_EQ(error.toStdString(), "document is null");
    EXPECT_FALSE(RecordingManager::loadRecordingFile(path("missing.lwrec"), &frames, &error));
    EXPECT_FALSE(error.isEmpty());

    // A frame without universes stays as an empty frame.
    const QVector<RecordedFrame> withEmpty = {frame(0, {}), frame(10, {universe(3, hex("00"))})};
    ASSERT_TRUE(RecordingManager::saveRecordingFile(path("e.lwrec"), withEmpty, &error));
    ASSERT_TRUE(RecordingManager::loadRecordingFile(path("e.lwrec"), &frames, &error));
    EXPECT_EQ(frames, withEmpty);

    // A save into a folder that does not exist reports the file's error.
    EXPECT_FALSE(RecordingManager::saveRecordingFile(path("no/such/x.lwrec"), twoFrames(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------------------
// Hostile recordings

namespace {

// An LZ4 length extension of n.
QByteArray lengthExtension(qint64 n)
{
    QByteArray e;
    for (; n >= 255; n -= 255)
        e.append(char(0xFF));
    e.append(char(n));
    return e;
}

// One universe record of the given sizes around a packed block.
QByteArray recordingWithOneBlock(qint32 rawSize, const QByteArray& packed, qint32 universeCount = 1)
{
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x4C575243) << qint16(1) << qint32(1) << qint64(0) << qint64(0) << universeCount;
    out << qint32(1) << rawSize << qint32(packed.size()) << quint32(0) << quint32(0);
    out.writeRawData(packed.constData(), packed.size());
    return image;
}

// The bomb as found: a literal 'A', then sequences of one-byte
// back-references of about a megabyte each, 2 GB of run-length stream in
// all, behind a universe record that states 700,000,000 bytes.
QByteArray backReferenceBomb(qint32 rawSize, qint64 streamBytes)
{
    const qint64 per = 255 * 4000;
    QByteArray p = QByteArray::fromHex("1f410100") + lengthExtension(per - 19);
    const QByteArray sequence = QByteArray::fromHex("0f0100") + lengthExtension(per - 19);
    for (qint64 n = streamBytes / per; n > 0; --n)
        p += sequence;
    return recordingWithOneBlock(rawSize, p);
}

// Frames of one universe stating a whole frame of zero bytes each, enough
// of them to pass the document cap by one. A block is 35 bytes: the three
// bytes of one 255-byte run, a match that repeats them, the rest's run.
QByteArray framesOnePastTheCap()
{
    const int raw = RecordingManager::kMaxFrameBytes;
    const int runs = raw / 255;
    QByteArray packed = QByteArray::fromHex("3fffff000300") + lengthExtension(3 * (runs - 1) - 4 - 15);
    packed += QByteArray::fromHex("30ff") + char(raw % 255) + '\0';
    const quint32 crc = recording_codec::recordingCrc32(QByteArray(raw, '\0'));
    const qint32 frames = qint32(RecordingManager::kMaxDocumentBytes / raw + 1);
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(0x4C575243) << qint16(1) << frames << qint64(0);
    for (qint32 f = 0; f < frames; ++f) {
        out << qint64(f) << qint32(1) << qint32(1) << qint32(raw) << qint32(packed.size()) << crc << QString();
        out.writeRawData(packed.constData(), packed.size());
    }
    return image;
}

} // namespace

TEST_F(RecordingFile, HostileRecordingsAreRefusedAtOnce)
{
    const int frameCap = RecordingManager::kMaxFrameBytes;
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    const QVector<Case> cases = {
        // Refused on the stated size before a byte of the block is read.
        {"back-reference bomb stating 700,000,000 bytes", backReferenceBomb(700000000, 2000000000),
            "invalid compressed block"},
        {"one payload larger than a frame", recordingWithOneBlock(frameCap + 1, QByteArray::fromHex("00")),
            "invalid compressed block"},
        {"packed block far longer than its stated size could need",
            recordingWithOneBlock(4, QByteArray(4096, '\0')), "invalid compressed block"},
        // Within the stated size, the stream stops growing at its bound.
        {"bomb within a frame's size", backReferenceBomb(frameCap, 200000000), "recording crc mismatch"},
        {"match run past a small stated size",
            recordingWithOneBlock(512, QByteArray::fromHex("1f410100") + lengthExtension(100000)),
            "recording crc mismatch"},
        // 137 KB whose sound blocks state a gigabyte and a frame: refused on
        // the sum of what they state, before the first is unpacked.
        {"one frame past the document cap", framesOnePastTheCap(), "recording file is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("hostile.lwrec"), c.bytes);
        QVector<RecordedFrame> frames = twoFrames();
        QString error;
        hostile_input::resetPeakResident();
        const qint64 before = hostile_input::peakResidentBytes();
        testing_env::WorkClock clock;
        clock.start();
        EXPECT_FALSE(RecordingManager::loadRecordingFile(file, &frames, &error));
        EXPECT_TRUE(clock.within(5000));
        EXPECT_LT(hostile_input::peakResidentBytes() - before, qint64(64) << 20);
        EXPECT_EQ(error.toStdString(), c.error);
        EXPECT_EQ(frames, twoFrames());
    }

    // A frame of 1024 universes of 512 bytes is what a recording may hold.
    RecordedFrame full;
    for (int u = 1; u <= RecordingManager::kMaxFrameUniverses; ++u)
        full.universes.append(universe(u, QByteArray(512, char(u))));
    // An imported .rgb frame holds a whole frame in one payload.
    const RecordedFrame imported = frame(25, {universe(1, counting(frameCap))});
    QString error;
    ASSERT_TRUE(RecordingManager::saveRecordingFile(path("full.lwrec"), {full, imported}, &error));
    QVector<RecordedFrame> loaded;
    ASSERT_TRUE(RecordingManager::loadRecordingFile(path("full.lwrec"), &loaded, &error)) << error.toStdString();
    EXPECT_EQ(loaded, (QVector<RecordedFrame>{full, imported}));

    // A frame of two records may not hold two whole frames: the writer
    // refuses to make it, and the reader refuses it made by hand.
    const RecordedFrame doubled = frame(0, {universe(1, counting(frameCap)), universe(2, counting(frameCap))});
    EXPECT_FALSE(RecordingManager::saveRecordingFile(path("doubled.lwrec"), {doubled}, &error));
    EXPECT_EQ(error.toStdString(), "recording frame is too large to save");
    EXPECT_FALSE(QFile::exists(path("doubled.lwrec")));
    const QByteArray packed = packUniversePayload(counting(frameCap));
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out << qint32(0x4C575243) << qint16(1) << qint32(1) << qint64(0) << qint64(0) << qint32(2);
    for (qint32 u = 1; u <= 2; ++u) {
        out << u << qint32(frameCap) << qint32(packed.size()) << recordingCrc32(counting(frameCap)) << QString();
        out.writeRawData(packed.constData(), packed.size());
    }
    EXPECT_FALSE(RecordingManager::loadRecordingFile(write(QStringLiteral("doubled.lwrec"), image), &loaded, &error));
    EXPECT_EQ(error.toStdString(), "invalid compressed block");
}

TEST_F(RecordingFile, OnlyRegularFilesAreOpened)
{
    // Nothing writes to the pipe: opening it would wait for good.
    ASSERT_TRUE(hostile_input::makeFifo(path("pipe")));
    QVector<RecordedFrame> frames = twoFrames();
    QString error;
    EXPECT_FALSE(RecordingManager::loadRecordingFile(path("pipe"), &frames, &error));
    EXPECT_EQ(error.toStdString(), "not a regular file");
    EXPECT_FALSE(RecordingManager::importRgbFile(path("pipe"), 30, 40, &frames, &error));
    EXPECT_EQ(error.toStdString(), "not a regular file");
    EXPECT_FALSE(RecordingManager::loadRecordingFile(m_dir.path(), &frames, &error));
    EXPECT_EQ(error.toStdString(), "not a regular file");
    EXPECT_EQ(frames, twoFrames());
}

TEST_F(RecordingFile, SweepOfHostileRecordings)
{
    // Every outcome within seconds and bounded memory, the caller's list
    // untouched on a refusal.
    const auto read = [](const QString& file) {
        QVector<RecordedFrame> frames = twoFrames();
        QString error;
        if (RecordingManager::loadRecordingFile(file, &frames, &error))
            return QStringLiteral("read (%1 frames)").arg(frames.size());
        return frames == twoFrames() ? QStringLiteral("refused: ") + error : QStringLiteral("DOCUMENT CHANGED");
    };
    hostile_input::SweepCases cases;
    cases.truncated = kTwoFramesImage.left(kTwoFramesImage.size() / 2);
    cases.hugeCounts = backReferenceBomb(700000000, 2000000000);
    for (const hostile_input::SweepRow& row :
        hostile_input::sweepReader(QStringLiteral(".lwrec"), m_dir.path(), QStringLiteral("s.lwrec"), cases, read)) {
        SCOPED_TRACE(row.kase.toStdString());
        EXPECT_LT(row.ms, 5000);
        EXPECT_LT(row.peakMb, 100);
        EXPECT_FALSE(row.blocked);
        EXPECT_TRUE(row.outcome.startsWith(QStringLiteral("refused: "))) << row.outcome.toStdString();
    }
}

// ---------------------------------------------------------------------------
// .rgb

TEST_F(RecordingFile, ImportCutsFramesOfTheGivenSize)
{
    QByteArray bytes;
    for (int i = 0; i < 3060; ++i)
        bytes.append(char(i % 251));
    const QString file = write("in.rgb", bytes);
    QVector<RecordedFrame> frames;
    QString error;
    ASSERT_TRUE(RecordingManager::importRgbFile(file, 1020, 40, &frames, &error));
    ASSERT_EQ(frames.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].timeMs, 25 * i);
        ASSERT_EQ(frames[i].universes.size(), 1);
        EXPECT_EQ(frames[i].universes[0].spaceId, 1);
        EXPECT_TRUE(frames[i].universes[0].targetIp.isEmpty());
        EXPECT_EQ(frames[i].universes[0].payload, bytes.mid(1020 * i, 1020));
    }
    ASSERT_TRUE(RecordingManager::importRgbFile(file, 1020, 1, &frames, &error));
    EXPECT_EQ(frames[2].timeMs, 2000);

    frames = twoFrames();
    EXPECT_FALSE(RecordingManager::importRgbFile(file, 1000, 40, &frames, &error));
    EXPECT_EQ(error.toStdString(), "RGB file size does not match frame size");
    EXPECT_FALSE(RecordingManager::importRgbFile(file, 0, 40, &frames, &error));
    EXPECT_EQ(error.toStdString(), "invalid frame size");
    EXPECT_FALSE(RecordingManager::importRgbFile(file, 1020, 40, nullptr, &error));
    EXPECT_EQ(error.toStdString(), "invalid frame size");
    EXPECT_EQ(frames, twoFrames());

    ASSERT_TRUE(RecordingManager::importRgbFile(write("empty.rgb", QByteArray()), 510, 40, &frames, &error));
    EXPECT_TRUE(frames.isEmpty());
}

TEST_F(RecordingFile, ImportIsCappedAndCancellable)
{
    // Sparse files: their size is what is tested, no disk is used.
    auto sized = [this](const QString& name, qint64 size) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    };
    QVector<RecordedFrame> frames = twoFrames();
    QString error;
    testing_env::WorkClock clock;
    clock.start();
    EXPECT_FALSE(RecordingManager::importRgbFile(
        sized("huge.rgb", RecordingManager::kMaxDocumentBytes + 510), 510, 40, &frames, &error));
    EXPECT_EQ(error.toStdString(), "RGB file is too large");
    EXPECT_TRUE(clock.within(5000));
    // Small files of tiny frames: every frame is a record of its own, so
    // their number is bounded before any is built.
    const struct
    {
        const char* name;
        qint64 size;
        int frameBytes;
    } tiny[] = {
        {"8 MiB of one-byte frames", qint64(8) << 20, 1},
        {"1.07 GB of nine-byte frames", qint64(1070000001) / 9 * 9, 9},
        {"one frame past the count", RecordingManager::kMaxImportFrames + 1, 1},
    };
    for (const auto& c : tiny) {
        SCOPED_TRACE(c.name);
        hostile_input::resetPeakResident();
        const qint64 before = hostile_input::peakResidentBytes();
        clock.restart();
        EXPECT_FALSE(RecordingManager::importRgbFile(sized("tiny.rgb", c.size), c.frameBytes, 40, &frames, &error));
        EXPECT_EQ(error.toStdString(), "RGB file has too many frames for this frame size");
        EXPECT_TRUE(clock.within(5000));
        EXPECT_LT(hostile_input::peakResidentBytes() - before, qint64(64) << 20);
        EXPECT_EQ(frames, twoFrames());
    }
    // A frame larger than 1024 universes could not be played or saved.
    EXPECT_FALSE(RecordingManager::importRgbFile(
        sized("frame.rgb", 2 * (RecordingManager::kMaxFrameBytes + 1)), RecordingManager::kMaxFrameBytes + 1, 40,
        &frames, &error));
    EXPECT_EQ(error.toStdString(), "invalid frame size");
    EXPECT_EQ(frames, twoFrames());

    // 16 MB in 510-byte frames: progress rises to the whole size; a cancel
    // stops the read and leaves the list alone.
    const QString file = sized("big.rgb", 510 * 32768);
    QVector<qint64> seen;
    ASSERT_TRUE(RecordingManager::importRgbFile(file, 510, 40, &frames, &error, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 510 * 32768);
        seen.append(done);
        return true;
    }));
    EXPECT_EQ(frames.size(), 32768);
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), 0);
    EXPECT_EQ(seen.last(), 510 * 32768);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    frames = twoFrames();
    int calls = 0;
    EXPECT_FALSE(RecordingManager::importRgbFile(file, 510, 40, &frames, &error, [&](qint64, qint64) {
        return ++calls < 2;
    }));
    EXPECT_EQ(error.toStdString(), "import cancelled");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(frames, twoFrames());
}

TEST_F(RecordingFile, SweepOfHostileRgbFiles)
{
    const auto read = [](const QString& file) {
        QVector<RecordedFrame> frames = twoFrames();
        QString error;
        if (RecordingManager::importRgbFile(file, 510, 40, &frames, &error))
            return QStringLiteral("read (%1 frames)").arg(frames.size());
        return frames == twoFrames() ? QStringLiteral("refused: ") + error : QStringLiteral("DOCUMENT CHANGED");
    };
    hostile_input::SweepCases cases;
    cases.truncated = QByteArray(1020 + 255, 'x');
    cases.makeHugeCounts = [](const QString& file) {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.resize(qint64(510) * 5000000); // 2.5 GB, sparse
    };
    for (const hostile_input::SweepRow& row :
        hostile_input::sweepReader(QStringLiteral(".rgb import"), m_dir.path(), QStringLiteral("s.rgb"), cases, read)) {
        SCOPED_TRACE(row.kase.toStdString());
        EXPECT_LT(row.ms, 5000);
        EXPECT_LT(row.peakMb, 100);
        EXPECT_FALSE(row.blocked);
        // An empty file is an empty recording; the rest are refused.
        if (row.kase == QStringLiteral("0 bytes"))
            EXPECT_EQ(row.outcome, QStringLiteral("read (0 frames)"));
        else
            EXPECT_TRUE(row.outcome.startsWith(QStringLiteral("refused: "))) << row.outcome.toStdString();
    }
}

TEST_F(RecordingFile, ExportTable)
{
    const QByteArray a = QByteArray(510, 'a');
    const QByteArray b = QByteArray(510, 'b');
    const QByteArray z = QByteArray(510, '\0');
    const QVector<RecordedFrame> twoByTwo = {
        frame(0, {universe(1, a), universe(2, b)}),
        frame(25, {universe(1, b), universe(2, a)}),
    };
    struct Case
    {
        const char* name;
        QVector<RecordedFrame> frames;
        int start, count;
        bool rgbw;
        QByteArray expected; // empty: fails
        const char* error;
    };
    const QVector<Case> cases = {
        {"two frames of universes 1, 2", twoByTwo, 0, 2, false, a + b + b + a, ""},
        // With room for three the first frame ends when the universe number
        // falls, the last one with the recording; both are padded black.
        {"count 3", twoByTwo, 0, 3, false, a + b + z + b + a + z, ""},
        {"last frame lacks a universe", twoByTwo + QVector<RecordedFrame>{frame(50, {universe(1, b)})}, 0, 2, false,
            a + b + b + a + b + z, ""},
        {"RGBW slots of 512", {frame(0, {universe(1, hex("0102"))})}, 0, 1, true,
            hex("0102") + QByteArray(510, '\0'), ""},
        {"window starts at the lowest universe", {frame(0, {universe(3, a), universe(4, b)})}, 5, 2, false, a + b, ""},
        {"long payload cut to the slot", {frame(0, {universe(1, QByteArray(600, 'x'))})}, 0, 1, false,
            QByteArray(510, 'x'), ""},
        {"universes outside the window ignored", {frame(0, {universe(1, a), universe(9, b), universe(2, b)})}, 0, 2,
            false, a + b, ""},
        {"nothing to export", {frame(0, {universe(1, QByteArray())})}, 0, 2, false, QByteArray(), "no frames to export"},
        {"a single universe", {frame(0, {universe(1, a)})}, 0, 2, false, a + z, ""},
        {"nothing inside the window", {frame(0, {universe(3, a)})}, 0, 1, false, QByteArray(),
            "frames do not match universe range / frame size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("out.rgb"));
        QFile::remove(file);
        QString error;
        const bool ok = RecordingManager::exportRgbFile(c.frames, c.start, c.count, c.rgbw, file, &error);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.toStdString(), c.error);
            EXPECT_FALSE(QFile::exists(file));
        } else {
            ASSERT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(read("out.rgb"), c.expected);
        }
    }
}

TEST_F(RecordingFile, RawRgbIsTheFlattenedFrames)
{
    const QVector<RecordedFrame> frames = {
        frame(0, {universe(2, hex("0405")), universe(1, hex("010203"))}),
        frame(25, {universe(1, hex("ff"))}),
    };
    QString error;
    ASSERT_TRUE(RecordingManager::writeRawRgb(path("raw.rgb"), frames, &error));
    EXPECT_EQ(read("raw.rgb"), hex("0102030405" "ff"));
    EXPECT_EQ(RecordingManager::frameRgbBytes(frames[0]), hex("010203"));
}

TEST_F(RecordingFile, ExportReadsAsRawVideo)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "no ffmpeg";
    // 24 frames of three RGB universes: a hue ramp that moves one step per
    // frame, so the tiled picture shows diagonal bands.
    QVector<RecordedFrame> frames;
    for (int f = 0; f < 24; ++f) {
        RecordedFrame rf;
        rf.timeMs = 40 * f;
        for (int u = 0; u < 3; ++u) {
            QByteArray data;
            for (int p = 0; p < 170; ++p) {
                const QColor c = QColor::fromHsv(((u * 170 + p) * 2 + f * 15) % 360, 255, 255);
                data.append(char(c.red())).append(char(c.green())).append(char(c.blue()));
            }
            rf.universes.append(universe(u + 1, data));
        }
        frames.append(rf);
    }
    QString error;
    ASSERT_TRUE(RecordingManager::exportRgbFile(frames, 0, 3, false, path("show.rgb"), &error));
    QProcess process;
    process.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "510x1",
                              "-i", path("show.rgb"), "-vf", "tile=1x24", "-frames:v", "1", path("show.png")});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage picture(path("show.png"));
    ASSERT_EQ(picture.size(), QSize(510, 24));
    for (int f : {0, 11, 23})
        for (int p : {0, 200, 509}) {
            const QByteArray& d = frames[f].universes[p / 170].payload;
            const int i = 3 * (p % 170);
            EXPECT_EQ(picture.pixel(p, f), qRgb(quint8(d[i]), quint8(d[i + 1]), quint8(d[i + 2]))) << f << " " << p;
        }
    if (!qEnvironmentVariableIsEmpty("REVUDAZEDE_KEEP_TEST_ROOT"))
        QFile::copy(path("show.png"), QDir(testing_env::tempRoot()).filePath("show.png"));
}

// ---------------------------------------------------------------------------
// Every take that is saved loads again

namespace {

// The document's cap set smaller for a test (the real one is a gigabyte)
// and restored after it, around an idle, empty document.
class SavedTakes : public CleanDocumentTest
{
protected:
    void TearDown() override
    {
        RecordingManager::setDocumentByteLimit(0);
        CleanDocumentTest::TearDown();
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // Saved, then loaded again into a list of its own.
    static ::testing::AssertionResult roundTrip(const QString& file, const QVector<RecordedFrame>& frames)
    {
        QString error;
        if (!RecordingManager::saveRecordingFile(file, frames, &error))
            return ::testing::AssertionFailure() << "save: " << error.toStdString();
        QVector<RecordedFrame> loaded;
        if (!RecordingManager::loadRecordingFile(file, &loaded, &error))
            return ::testing::AssertionFailure() << "load: " << error.toStdString();
        if (!(loaded == frames))
            return ::testing::AssertionFailure() << "loaded " << loaded.size() << " frames differ";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir m_dir;
};

// One frame as the compose step makes it: outputs written, the capture
// under the patch table's write lock, its storage readied after.
void composeFrame(LayoutRig& rig, int value)
{
    rig.setOutputs({{1, 1, 1, 1, 1, LampRGB, value, value + 1, value + 2, 0},
        {2, 1, 1, 2, 1, LampRGB, value + 3, value + 4, value + 5, 0}});
    {
        PatchWriteLocker lock(&rig.layout->patchLock);
        RecordingManager::instance().captureOutputFrame();
    }
    RecordingManager::instance().prepareCaptureStorage();
}

} // namespace

TEST_F(SavedTakes, CaptureEndsAtTheCapAndEveryTakeLoadsAgain)
{
    LayoutRig rig({{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 2, 1, LampRGB}});
    LayoutRig::route({{1, QStringLiteral("10.0.0.1")}, {2, QStringLiteral("10.0.0.2")}});
    RecordingManager& doc = RecordingManager::instance();
    QSignalSpy limitReached(&doc, &RecordingManager::recordingLimitReached);
    doc.startRecording();
    for (int f = 0; f < 5; ++f)
        composeFrame(rig, 10 * f);
    ASSERT_EQ(doc.frameCount(), 5);
    // The cap counts what the frames cost in memory, never less than their
    // payload.
    const qint64 capBytes = doc.documentMemoryBytes();
    qint64 payloadBytes = 0;
    for (const RecordedFrame& f : doc.frames()) {
        EXPECT_GE(RecordingManager::frameMemoryBytes(f), RecordingManager::frameByteCount(f) + 64);
        payloadBytes += RecordingManager::frameByteCount(f);
    }

    // Five frames are the cap exactly: the take goes on, and saves and
    // loads whole.
    RecordingManager::setDocumentByteLimit(capBytes);
    EXPECT_TRUE(doc.isRecording());
    const QVector<RecordedFrame> atCap = doc.frames();
    ASSERT_EQ(atCap.size(), 5);
    EXPECT_TRUE(roundTrip(path(QStringLiteral("at-cap.lwrec")), atCap));

    // The sixth would pass it: the take ends with its five frames and says
    // so; later frames are not recorded.
    composeFrame(rig, 60);
    EXPECT_FALSE(doc.isRecording());
    composeFrame(rig, 70);
    EXPECT_EQ(doc.frames(), atCap);
    QCoreApplication::processEvents();
    ASSERT_EQ(limitReached.count(), 1);
    EXPECT_EQ(limitReached[0][0].toLongLong(), capBytes);
    EXPECT_TRUE(roundTrip(path(QStringLiteral("stopped.lwrec")), doc.frames()));

    // A list one frame past the cap's payload, however made, is refused by
    // the writer with its reason; the file saved before stays as it was.
    RecordingManager::setDocumentByteLimit(payloadBytes);
    const QByteArray saved = read(path(QStringLiteral("at-cap.lwrec")));
    QVector<RecordedFrame> onePast = atCap;
    onePast.append(atCap.first());
    QString error;
    EXPECT_FALSE(RecordingManager::saveRecordingFile(path(QStringLiteral("at-cap.lwrec")), onePast, &error));
    EXPECT_EQ(error.toStdString(), "recording is too large to save");
    EXPECT_EQ(read(path(QStringLiteral("at-cap.lwrec"))), saved);
    EXPECT_TRUE(RecordingManager::serializeRecording(onePast).isEmpty());

    // An .rgb import at the cap loads, saves and loads again; one frame
    // more is refused at import.
    RecordingManager::setDocumentByteLimit(4 * 1020);
    ASSERT_TRUE(writeFile(path(QStringLiteral("at-cap.rgb")), counting(4 * 1020)));
    QVector<RecordedFrame> imported;
    ASSERT_TRUE(RecordingManager::importRgbFile(path(QStringLiteral("at-cap.rgb")), 1020, 40, &imported, &error))
        << error.toStdString();
    EXPECT_EQ(imported.size(), 4);
    EXPECT_TRUE(roundTrip(path(QStringLiteral("imported.lwrec")), imported));
    ASSERT_TRUE(writeFile(path(QStringLiteral("past-cap.rgb")), counting(5 * 1020)));
    EXPECT_FALSE(RecordingManager::importRgbFile(path(QStringLiteral("past-cap.rgb")), 1020, 40, &imported, &error));
    EXPECT_EQ(error.toStdString(), "RGB file is too large");
}

TEST_F(SavedTakes, ARecordingPastTwoGibibytesIsRefusedNotFatal)
{
    // 4,300 frames of 1,024 universes of 512 bytes: 2.1 GiB of frames, all
    // sharing one payload and one universe list, so the test holds a few
    // hundred kilobytes.
    RecordedFrame full;
    const QByteArray payload(512, char(0x5a));
    for (int u = 1; u <= RecordingManager::kMaxFrameUniverses; ++u)
        full.universes.append(universe(u, payload, QStringLiteral("10.0.0.1")));
    const QVector<RecordedFrame> huge(4300, full);
    ASSERT_GT(qint64(huge.size()) * RecordingManager::frameByteCount(full), qint64(2) << 30);

    const QString file = path(QStringLiteral("show.lwrec"));
    ASSERT_TRUE(writeFile(file, "the user's earlier take"));
    hostile_input::resetPeakResident();
    const qint64 before = hostile_input::peakResidentBytes();
    QString error;
    EXPECT_FALSE(RecordingManager::saveRecordingFile(file, huge, &error));
    EXPECT_EQ(error.toStdString(), "recording is too large to save");
    EXPECT_EQ(read(file), QByteArray("the user's earlier take"));
    EXPECT_TRUE(RecordingManager::serializeRecording(huge).isEmpty());
    EXPECT_LT(hostile_input::peakResidentBytes() - before, qint64(64) << 20);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("show.lwrec")});
}

TEST_F(SavedTakes, AFullDiskNamesItsReasonAndKeepsTheOldFile)
{
    testing_env::SmallDisk disk(m_dir.filePath(QStringLiteral("small")), 64 * 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.why().toStdString();
    // 40 frames of 4 universes of 510 varied bytes: about 80 KB in every
    // form, more than the disk holds.
    QVector<RecordedFrame> frames;
    QRandomGenerator random(11);
    for (int f = 0; f < 40; ++f) {
        RecordedFrame one;
        one.timeMs = 25 * f;
        for (int u = 1; u <= 4; ++u) {
            QByteArray bytes(510, '\0');
            for (char& b : bytes)
                b = char(random.bounded(256));
            one.universes.append(universe(u, bytes, QStringLiteral("10.0.0.1")));
        }
        frames.append(one);
    }
    using Writer = std::function<bool(const QString&, QString*)>;
    struct Case
    {
        const char* name;
        bool fillFirst; // nothing free at all, else it runs out midway
        Writer write;
    };
    const Writer save = [&frames](const QString& p, QString* e) {
        return RecordingManager::saveRecordingFile(p, frames, e);
    };
    const Writer exportRgb = [&frames](const QString& p, QString* e) {
        return RecordingManager::exportRgbFile(frames, 0, 4, false, p, e);
    };
    const Writer raw = [&frames](const QString& p, QString* e) { return RecordingManager::writeRawRgb(p, frames, e); };
    const Case cases[] = {
        {"save onto a full disk", true, save},
        {"save running out midway", false, save},
        {"export onto a full disk", true, exportRgb},
        {"export running out midway", false, exportRgb},
        {"raw frames running out midway", false, raw},
    };
    const std::string reason = std::strerror(ENOSPC);
    const QString target = disk.path() + QStringLiteral("/show.out");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(target, "the user's file"));
        if (c.fillFirst) {
            ASSERT_TRUE(disk.fill());
        }
        QString error;
        EXPECT_FALSE(c.write(target, &error));
        EXPECT_EQ(error.toStdString(), reason);
        EXPECT_EQ(read(target), QByteArray("the user's file"));
        disk.unfill();
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("show.out")});
    }
}
