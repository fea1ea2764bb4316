// The layout's files: the layout section of project and snapshot files, the
// MADRIX patch files (plain and gzip), their readers against damaged and
// hostile input, and the save and import commands.

#include "FixtureGroup.h"
#include "GzipCodec.h"
#include "ReadableFile.h"
#include "ReadCuts.h"
#include "XmlTokenBounds.h"
#include "HostileInput.h"
#include "LayoutReadCuts.h"
#include "LayoutTestSupport.h"
#include "MpxWriter.h"
#include "PatchStreamWriter.h"
#include "TestEnv.h"
#include "TopLevel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>
#include <functional>
#include <limits>

#include <zlib.h>

using namespace layout_test;

namespace {

const QString kData = QStringLiteral(LAYOUT_TEST_DATA);

qint64 fixedClock()
{
    return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC).toMSecsSinceEpoch();
}

std::unique_ptr<MapLayout> freshLayout()
{
    auto layout = makeLayout();
    layout->readerSettleMs = 0;
    layout->patchClockMs = fixedClock;
    return layout;
}

QString tempPath(const QString& name)
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/files");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QVector<LampRecord> allRecords(const MapLayout& layout)
{
    QVector<LampRecord> out;
    for (const UniverseBucket& b : layout.fixturesByUniverse)
        out += b.placedFixtures;
    return out;
}

const LampRecord* recordOf(const QVector<LampRecord>& records, int id)
{
    for (const LampRecord& r : records) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// A layout with something of everything the layout section holds.
std::unique_ptr<MapLayout> sampleLayout()
{
    auto l = freshLayout();
    l->ResizeMatrix(20, 10, 2);
    l->ColorCount = 7; // written as 4
    l->BackgroundImage = QStringLiteral("pics/floor plan.png");
    l->BackgroundOpacity = 0.38;
    l->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    l->createLampItem(2, 1, 1, 1, 4, LampRGB, 2, LampPlain, nullptr, 0, false);
    l->createLampItem(12, 3, 2, 1024, 5, LampRGBW, 7, LampPlain, nullptr, 0, false);
    l->fixturesByUniverse[1024].placedFixtures[0].displayName = QStringLiteral("Stage <left> & \"right\"");
    l->currentGroupId = 3;
    for (int i = 0; i < 2; ++i) {
        QGraphicsItem* cell =
            l->createLampItem(5 + i, 5, 1, 2, 1 + 3 * i, LampRGB, 10 + i, LampGroupMember, nullptr, i + 1, false);
        l->attachToGroup(cell, 3);
    }
    FixtureGroup g = l->group(3);
    g.name = QStringLiteral("Truss");
    g.color = QColor(0x12, 0xAB, 0x34);
    g.defaultLevel = 200;
    g.minLevel = 10;
    g.maxLevel = 240;
    l->fixtureGroups.insert(3, g);
    l->setGroupLevel(3, 150, false, false);
    GroupControlPreset p;
    p.slot = 2;
    p.name = QStringLiteral("Warm");
    p.transitionMs = -5; // written as 0
    p.levels = {{3, 300}}; // written as 255
    l->groupPresets.insert(2, p);
    l->selectedSlot = 2;
    l->rebuildPatchTable(false);
    return l;
}

QByteArray layoutSectionBytes(MapLayout& layout)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    layout.WriteLayoutProperty(&w);
    return bytes;
}

// The fields a layout section keeps, compared one by one.
void expectSameRecords(const QVector<LampRecord>& got, const QVector<LampRecord>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        const LampRecord& a = got.at(i);
        const LampRecord& b = want.at(i);
        SCOPED_TRACE(QStringLiteral("record %1 (id %2)").arg(i).arg(b.id).toStdString());
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.universe, b.universe);
        EXPECT_EQ(a.channel, b.channel);
        EXPECT_EQ(a.colorType, b.colorType);
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.groupId, b.groupId);
        EXPECT_EQ(a.groupSerial, b.groupSerial);
        EXPECT_DOUBLE_EQ(a.ax, b.ax);
        EXPECT_DOUBLE_EQ(a.ay, b.ay);
        EXPECT_DOUBLE_EQ(a.rx, b.rx);
        EXPECT_DOUBLE_EQ(a.ry, b.ry);
        EXPECT_EQ(a.colorText, b.colorText);
        EXPECT_EQ(a.displayName, b.displayName);
    }
}

// The same with the patch groups a patch file gives.
void expectSamePatchRecords(const QVector<LampRecord>& got, const QVector<LampRecord>& want)
{
    expectSameRecords(got, want);
    for (int i = 0; i < got.size() && i < want.size(); ++i) {
        EXPECT_EQ(got.at(i).groupIds, want.at(i).groupIds);
        EXPECT_EQ(got.at(i).groupName, want.at(i).groupName);
        EXPECT_EQ(got.at(i).groupColors, want.at(i).groupColors);
    }
}

QVector<QVector<Slot>> patchRows(const MapLayout& layout)
{
    QVector<QVector<Slot>> rows;
    for (int u = 1; u <= kMaxUniverse; ++u)
        rows.append(row(layout, u));
    return rows;
}

QString hintText(const MapLayout& layout)
{
    return layout.hintLabel && layout.hintLabel->isVisible() ? layout.hintLabel->text() : QString();
}

// A layout section inside a snapshot document.
QByteArray layoutDoc(const QString& sectionAttrs, const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n<Layout_Property %1>\n%2\n"
                          "</Layout_Property>\n</Effect>\n")
        .arg(sectionAttrs, body)
        .toUtf8();
}

QString item(int id, int rx, int ry, int az, int ds, int dc, int rt = LampRGB, const QString& extra = QString())
{
    return QStringLiteral("<Item RGB=\"%1\" ID=\"%2\" RX=\"%3\" RY=\"%4\" AZ=\"%5\" DS=\"%6\" DC=\"%7\" RT=\"%8\" "
                          "GT=\"3\" GI=\"0\" GS=\"0\" %9/>")
        .arg(rt == LampRGBW ? QStringLiteral("RGBW") : QStringLiteral("RGB"))
        .arg(id)
        .arg(rx)
        .arg(ry)
        .arg(az)
        .arg(ds)
        .arg(dc)
        .arg(rt)
        .arg(extra);
}

int runGzip(const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/bin/gzip"), args);
    if (!p.waitForFinished(30000))
        return -1;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A gzip stream of `megabytes` MiB of zeros, built without holding them.
QByteArray gzipOfZeros(int megabytes)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_RLE);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char chunk[1 << 16];
    for (int i = 0; i < megabytes; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = uInt(zeros.size());
        const int flush = i + 1 == megabytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = sizeof(chunk);
            deflate(&zs, flush);
            out.append(chunk, int(sizeof(chunk) - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

} // namespace

// ===========================================================================
// gzip container
// ===========================================================================

TEST(GzipCodec, RoundTripKeepsBytesAndMarksTheHeader)
{
    QByteArray random(100000, '\0');
    QRandomGenerator rng(7);
    for (char& c : random)
        c = char(rng.bounded(256));
    const QVector<QByteArray> inputs = {QByteArray("a"), QByteArray("<madrix_patch/>\n").repeated(1000), random,
        QByteArray(3 << 20, '\0')};
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.size());
        const QByteArray gz = gzipBytes(input);
        ASSERT_GT(gz.size(), 10);
        EXPECT_EQ(quint8(gz[0]), 0x1F);
        EXPECT_EQ(quint8(gz[1]), 0x8B);
        EXPECT_EQ(quint8(gz[2]), 0x08);
        EXPECT_EQ(quint8(gz[9]), 0xFF);
        EXPECT_TRUE(isGzipData(gz));
        EXPECT_EQ(gunzipBytes(gz), input);
    }
}

TEST(GzipCodec, EmptyAndShortInputs)
{
    EXPECT_TRUE(gzipBytes(QByteArray()).isEmpty());
    EXPECT_TRUE(gunzipBytes(QByteArray()).isEmpty());
    const struct {
        QByteArray data;
        bool gzip;
    } cases[] = {
        {QByteArray(), false},
        {QByteArray("\x1f"), false},
        {QByteArray("\x1f\x8b"), true},
        {QByteArray("\x1f\x8c\x08"), false},
        {QByteArray("<?xml"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isGzipData(c.data), c.gzip) << c.data.toHex().constData();
}

TEST(GzipCodec, DamagedStreamsAreRefusedWhole)
{
    const QByteArray input = QByteArray("fixture ").repeated(5000);
    const QByteArray gz = gzipBytes(input);
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
    } cases[] = {
        {"cut in half", [](QByteArray b) { return b.left(b.size() / 2); }},
        {"trailer missing", [](QByteArray b) { return b.left(b.size() - 8); }},
        {"crc wrong", [](QByteArray b) { b[b.size() - 6] = char(b[b.size() - 6] ^ 0x55); return b; }},
        {"size wrong", [](QByteArray b) { b[b.size() - 2] = char(b[b.size() - 2] ^ 0x01); return b; }},
        {"data wrong", [](QByteArray b) { b[20] = char(b[20] ^ 0xFF); return b; }},
        {"header only", [](QByteArray b) { return b.left(10); }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(gunzipBytes(c.damage(gz)).isEmpty()) << c.name;
}

TEST(GzipCodec, SizeLimitRefusesTheWholeStream)
{
    const QByteArray input(100000, 'x');
    const QByteArray gz = gzipBytes(input);
    EXPECT_EQ(gunzipBytes(gz, input.size()), input);
    EXPECT_TRUE(gunzipBytes(gz, input.size() - 1).isEmpty());
    // A stream that inflates a thousandfold is refused, whether its trailer
    // declares the size or a second member hides it from the end of the data.
    const QByteArray bomb = gzipOfZeros(64);
    EXPECT_LT(bomb.size(), 1 << 20);
    EXPECT_TRUE(gunzipBytes(bomb, 1 << 20).isEmpty());
    const QByteArray hidden = gzipOfZeros(2) + gzipBytes("x");
    EXPECT_EQ(gunzipBytes(hidden, 4 << 20).size(), 2 << 20);
    EXPECT_TRUE(gunzipBytes(hidden, 1 << 20).isEmpty());
}

// The member written piece by piece is the one-call member, whatever the
// pieces; a refusing sink stops it.
TEST(GzipCodec, PieceWriterGivesTheOneCallMember)
{
    const QByteArray input = QByteArray("<fixture id=\"12\"/>\n").repeated(60000) + QByteArray(70000, 'q');
    for (const int piece : {1, 4096, 1 << 20, int(input.size())}) {
        SCOPED_TRACE(piece);
        QByteArray out;
        GzipMemberWriter gz([&out](const char* data, qint64 size) {
            out.append(data, int(size));
            return true;
        });
        for (int at = 0; at < input.size(); at += piece)
            ASSERT_TRUE(gz.write(input.constData() + at, qMin(piece, input.size() - at)));
        ASSERT_TRUE(gz.finish());
        EXPECT_EQ(out, gzipBytes(input));
    }
    GzipMemberWriter nothing([](const char*, qint64) { return true; });
    EXPECT_FALSE(nothing.finish());
    GzipMemberWriter refused([](const char*, qint64) { return false; });
    const bool wrote = refused.write(input.constData(), input.size());
    EXPECT_FALSE(wrote && refused.finish());
}

// ===========================================================================
// Layout section: writer
// ===========================================================================

TEST(LayoutSectionWriter, SnapshotMatchesTheGoldenDocument)
{
    auto layout = sampleLayout();
    const QString path = tempPath(QStringLiteral("golden.madL"));
    QString error;
    ASSERT_TRUE(layout->WriteLayoutFile(path, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path).toStdString(), readAll(kData + "/layout_snapshot.xml").toStdString());
}

TEST(LayoutSectionWriter, EmptyLayoutWritesAttributesAndGroupControl)
{
    auto layout = freshLayout();
    const QByteArray bytes = layoutSectionBytes(*layout);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(bytes));
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("Layout_Property"));
    for (const char* attr : {"LengthX", "WidthY", "HeightZ", "ColorCount", "BackgroundImage", "BackgroundOpacity"})
        EXPECT_TRUE(root.hasAttribute(QLatin1String(attr))) << attr;
    EXPECT_EQ(root.elementsByTagName(QStringLiteral("Item")).size(), 0);
    const QDomElement control = root.firstChildElement(QStringLiteral("GroupControl"));
    ASSERT_FALSE(control.isNull());
    EXPECT_EQ(control.attribute(QStringLiteral("SelectedSlot")), QStringLiteral("1"));
}

TEST(LayoutSectionWriter, NumbersTakeSixSignificantDigits)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{122.75, "122.75"}, {0.38, "0.38"}, {1234567.891, "1.23457e+06"}, {0.123456789, "0.123457"},
        {12.0, "12"}, {0.5, "0.5"}, {-0.25, "-0.25"}, {9999.75, "9999.75"}, {12345.75, "12345.8"},
        {655362.75, "655363"}, {0.0, "0"}, {-0.0, "-0"}, {-40.0, "-40"}, {1e-5, "1e-05"}};
    for (const auto& c : cases) {
        auto layout = freshLayout();
        layout->BackgroundOpacity = c.value;
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(layoutSectionBytes(*layout)));
        EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("BackgroundOpacity")), QLatin1String(c.text));
    }
}

TEST(LayoutSectionWriter, FixturesOutsideTheUniverseListsAreNotWritten)
{
    auto layout = freshLayout();
    layout->createLampItem(1, 1, 1, 1024, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    layout->createLampItem(2, 1, 1, 1025, 1, LampRGB, 2, LampPlain, nullptr, 0, false);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(layoutSectionBytes(*layout)));
    const QDomNodeList items = doc.elementsByTagName(QStringLiteral("Item"));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).toElement().attribute(QStringLiteral("DS")), QStringLiteral("1024"));
}

// Items whose texts need no escaping are handed to the writer in one piece;
// the rest go attribute by attribute. Both must give the bytes the writer's
// own attribute form gives, with and without indenting, at any depth.
TEST(LayoutSectionWriter, ItemsMatchTheWritersAttributeFormForEveryText)
{
    const struct {
        const char* colorText;
        const char* name; // UTF-8
        int id;
        double anchor;
        const char* anchorText;
    } cases[] = {
        {"RGB", "RGB_light #0001", 1, 12.75, "12.75"},
        {"RGB", "a<b & \"c\" >", 2, 22.75, "22.75"},
        {"RGB", "tab\tnew\nline\rend", 3, 0.0, "0"},
        {"RGBW", "\xe7\x81\xaf\xe5\x85\xb7 #7", 4, -0.25, "-0.25"},
        {"RGBW", "star \xf0\x9f\x8c\x9f", 5, 1234567.891, "1.23457e+06"},
        {"RGB", "", -12, -0.0, "-0"},
        {"R&B", "plain", 2147483647, 9999.75, "9999.75"},
    };
    auto layout = freshLayout();
    int serial = 0;
    for (const auto& c : cases) {
        LampRecord r;
        r.id = c.id;
        r.x = 3;
        r.y = 4;
        r.z = 1;
        r.ax = c.anchor;
        r.ay = c.anchor;
        r.rx = c.anchor;
        r.ry = c.anchor;
        r.universe = 7;
        r.channel = -1 + serial;
        r.colorType = LampRGB;
        r.kind = LampPlain;
        r.groupId = -3;
        r.groupSerial = 100000 + serial++;
        r.colorText = QLatin1String(c.colorText);
        r.displayName = QString::fromUtf8(c.name);
        layout->fixturesByUniverse[7].placedFixtures.append(r);
    }

    for (const bool indent : {true, false}) {
        SCOPED_TRACE(indent ? "indented" : "not indented");
        QByteArray written;
        {
            QBuffer buffer(&written);
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter w(&buffer);
            w.setAutoFormatting(indent);
            w.writeStartElement(QStringLiteral("Project"));
            layout->WriteLayoutProperty(&w);
            w.writeEndElement();
        }
        QByteArray expected;
        {
            QBuffer buffer(&expected);
            buffer.open(QIODevice::WriteOnly);
            QXmlStreamWriter w(&buffer);
            w.setAutoFormatting(indent);
            w.writeStartElement(QStringLiteral("Project"));
            w.writeStartElement(QStringLiteral("Layout_Property"));
            int i = 0;
            for (const LampRecord& r : layout->fixturesByUniverse.at(7).placedFixtures) {
                const QString anchor = QLatin1String(cases[i].anchorText);
                w.writeEmptyElement(QStringLiteral("Item"));
                w.writeAttribute(QStringLiteral("Serial"), QString::number(i));
                w.writeAttribute(QStringLiteral("RGB"), r.colorText);
                w.writeAttribute(QStringLiteral("ID"), QString::number(r.id));
                w.writeAttribute(QStringLiteral("AX"), anchor);
                w.writeAttribute(QStringLiteral("AY"), anchor);
                w.writeAttribute(QStringLiteral("X"), QString::number(r.x));
                w.writeAttribute(QStringLiteral("Y"), QString::number(r.y));
                w.writeAttribute(QStringLiteral("AZ"), QString::number(r.z));
                w.writeAttribute(QStringLiteral("RX"), anchor);
                w.writeAttribute(QStringLiteral("RY"), anchor);
                w.writeAttribute(QStringLiteral("DC"), QString::number(r.channel));
                w.writeAttribute(QStringLiteral("DS"), QString::number(r.universe));
                w.writeAttribute(QStringLiteral("RT"), QString::number(r.colorType));
                w.writeAttribute(QStringLiteral("GT"), QString::number(r.kind));
                w.writeAttribute(QStringLiteral("GI"), QString::number(r.groupId));
                w.writeAttribute(QStringLiteral("GS"), QString::number(r.groupSerial));
                w.writeAttribute(QStringLiteral("DN"), r.displayName);
                ++i;
            }
            w.writeEmptyElement(QStringLiteral("GroupControl")); // ends the last Item as the section does
        }
        // The Items run from the first "<Item" to the element after them.
        auto items = [](const QByteArray& doc) {
            const int from = doc.indexOf("<Item");
            const int to = doc.indexOf("<GroupControl");
            return from < 0 || to < from ? QByteArray() : doc.mid(from, to - from);
        };
        ASSERT_FALSE(items(expected).isEmpty());
        EXPECT_EQ(items(written).toStdString(), items(expected).toStdString());
    }
}

// The snapshot writer used to append a second document to an existing file
// and to write nothing at all to a new one.
TEST(LayoutFileWriter, WritesOneWholeDocumentAndReportsFailure)
{
    auto layout = sampleLayout();

    const QString existing = tempPath(QStringLiteral("existing.madL"));
    writeAll(existing, "<?xml version=\"1.0\"?>\n<Effect><Old/></Effect>\n");
    const QString created = tempPath(QStringLiteral("created.madL"));
    QFile::remove(created);

    for (const QString& path : {existing, created}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        ASSERT_TRUE(layout->WriteLayoutFile(path, &error)) << error.toStdString();
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.count("<?xml"), 1);
        EXPECT_FALSE(bytes.contains("<Old"));
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(bytes));
        EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("Effect"));
        EXPECT_EQ(doc.documentElement().elementsByTagName(QStringLiteral("Layout_Property")).size(), 1);
    }

    const QString dirAsFile = tempPath(QStringLiteral("a-directory"));
    QDir().mkpath(dirAsFile);
    const QString missingDir = tempPath(QStringLiteral("no/such/dir/x.madL"));
    for (const QString& path : {dirAsFile, missingDir}) {
        QString error;
        EXPECT_FALSE(layout->WriteLayoutFile(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(QFileInfo(dirAsFile).isDir());
}

// ===========================================================================
// Layout section: round trips
// ===========================================================================

TEST(LayoutSectionRoundTrip, ReadingASnapshotRestoresTheLayout)
{
    auto source = sampleLayout();
    const QString path = tempPath(QStringLiteral("roundtrip.madL"));
    ASSERT_TRUE(source->WriteLayoutFile(path));

    auto copy = freshLayout();
    copy->createLampItem(3, 3, 1, 5, 1, LampRGB, 99, LampPlain, nullptr, 0, false); // replaced by the file
    ASSERT_TRUE(copy->ReadLayoutFile(path));

    EXPECT_EQ(copy->LengthX, 20);
    EXPECT_EQ(copy->WidthY, 10);
    EXPECT_EQ(copy->HeightZ, 2);
    EXPECT_EQ(copy->ColorCount, 4);
    EXPECT_EQ(copy->BackgroundImage, source->BackgroundImage);
    EXPECT_DOUBLE_EQ(copy->BackgroundOpacity, 0.38);
    expectSameRecords(allRecords(*copy), allRecords(*source));
    EXPECT_EQ(copy->itemsById.keys(), source->itemsById.keys());
    EXPECT_EQ(copy->layerScenes.size(), 2);
    EXPECT_EQ(copy->itemsById.value(7)->scene(), copy->layerScenes.at(1));
    EXPECT_EQ(patchRows(*copy), patchRows(*source));

    ASSERT_TRUE(copy->groupItems && copy->groupItems->contains(3));
    EXPECT_EQ(copy->groupItems->value(3)->members.size(), 2);
    const FixtureGroup g = copy->group(3);
    EXPECT_EQ(g.name, QStringLiteral("Truss"));
    EXPECT_EQ(g.color, QColor(0x12, 0xAB, 0x34));
    EXPECT_EQ(g.defaultLevel, 200);
    EXPECT_EQ(g.minLevel, 10);
    EXPECT_EQ(g.maxLevel, 240);
    EXPECT_EQ(copy->liveGroupLevels(), source->liveGroupLevels());
    EXPECT_EQ(copy->selectedPresetSlot(), 2);
    const GroupControlPreset p = copy->groupPreset(2);
    EXPECT_EQ(p.name, QStringLiteral("Warm"));
    EXPECT_EQ(p.transitionMs, 0);
    EXPECT_EQ(p.levels.value(3), 255);
    EXPECT_FALSE(copy->undoEnabled);
    EXPECT_EQ(copy->nextFixtureId, 12);
}

// The file replaces the layout: what it leaves out, an attribute or the
// whole section, takes the default, never the previous layout's.
TEST(LayoutSectionRoundTrip, WhatAFileLeavesOutTakesTheDefaultNotThePreviousLayouts)
{
    auto layout = freshLayout();
    const struct
    {
        const char* name;
        const char* document;
    } files[] = {
        {"no-opacity.madL", "<?xml version=\"1.0\"?><Effect><Layout_Property LengthX=\"4\" WidthY=\"4\" HeightZ=\"1\"/></Effect>"},
        {"no-section.LW", "<?xml version=\"1.0\"?><Effect><EffectForm/><Device_Property/></Effect>"},
    };
    for (const auto& f : files) {
        const QString path = tempPath(QString::fromLatin1(f.name));
        writeAll(path, f.document);
        for (const double before : {0.7, 0.0, 1.0}) {
            SCOPED_TRACE(std::string(f.name) + ", opacity before the read " + std::to_string(before));
            layout->BackgroundOpacity = before;
            layout->BackgroundImage = tempPath(QStringLiteral("stage.png"));
            layout->ColorCount = 4;
            ASSERT_TRUE(layout->ReadLayoutFile(path));
            EXPECT_DOUBLE_EQ(layout->BackgroundOpacity, 0.38);
            EXPECT_TRUE(layout->BackgroundImage.isEmpty());
            EXPECT_EQ(layout->ColorCount, 3);
        }
    }
}

TEST(LayoutSectionRoundTrip, GoldenDocumentReadsAndWritesBackUnchanged)
{
    auto layout = freshLayout();
    ASSERT_TRUE(layout->ReadLayoutFile(kData + "/layout_snapshot.xml"));
    const QString path = tempPath(QStringLiteral("rewritten.madL"));
    ASSERT_TRUE(layout->WriteLayoutFile(path));
    EXPECT_EQ(readAll(path).toStdString(), readAll(kData + "/layout_snapshot.xml").toStdString());
}

TEST(LayoutSectionRoundTrip, ProjectFileSectionsAroundTheLayoutAreLeftAlone)
{
    const QByteArray project =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Effect>\n"
        "<MRender Num=\"1\" Link=\"0\"><RItem RType=\"3\"><Item ID=\"50\" RX=\"9\" RY=\"9\" AZ=\"1\" DS=\"1\" "
        "DC=\"1\" RGB=\"RGB\" RT=\"2\"/></RItem></MRender>\n"
        "<Layout_Property LengthX=\"30\" WidthY=\"40\" HeightZ=\"1\">"
        + item(1, 2, 3, 1, 1, 1).toUtf8()
        + "</Layout_Property>\n"
          "<Device_Property><ArtNet><Device name=\"a\" ip=\"127.0.0.1\"/></ArtNet><FrameInterval>33</FrameInterval>"
          "</Device_Property>\n</Effect>\n";
    const QString path = tempPath(QStringLiteral("project.LW"));
    writeAll(path, project);
    auto layout = freshLayout();
    ASSERT_TRUE(layout->ReadLayoutFile(path));
    EXPECT_EQ(layout->LengthX, 30);
    EXPECT_EQ(layout->WidthY, 40);
    const QVector<LampRecord> records = allRecords(*layout);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].id, 1);
    EXPECT_EQ(hintText(*layout), QString());
}

// ===========================================================================
// Layout section: reader against damaged and hostile documents
// ===========================================================================

namespace {

struct SectionCase
{
    const char* name;
    QString attrs;
    QString body;
    quint64 memory;   // 0: the real probe
    int x, y, z;      // matrix after reading
    int records;      // records in the universe lists
    int cells;        // cells in the ID index
    const char* hint; // expected in the hint; nullptr: no hint
    std::function<void(MapLayout&)> check;
};

std::ostream& operator<<(std::ostream& os, const SectionCase& c)
{
    return os << c.name;
}

class LayoutSectionReader : public ::testing::TestWithParam<SectionCase>
{
};

TEST_P(LayoutSectionReader, ReadsWhatItCanAndSaysWhatItCouldNot)
{
    const SectionCase& c = GetParam();
    auto layout = freshLayout();
    if (c.memory)
        setAvailableMemoryProbe([m = c.memory] { return m; });
    const QString path = tempPath(QStringLiteral("case.madL"));
    QByteArray doc = layoutDoc(c.attrs, c.body);
    if (QByteArray(c.name).startsWith("Truncated"))
        doc = doc.left(doc.indexOf("</Layout_Property>") - 30);
    writeAll(path, doc);

    ASSERT_TRUE(layout->ReadLayoutFile(path));
    setAvailableMemoryProbe({});

    EXPECT_EQ(layout->LengthX, c.x);
    EXPECT_EQ(layout->WidthY, c.y);
    EXPECT_EQ(layout->HeightZ, c.z);
    EXPECT_EQ(allRecords(*layout).size(), c.records);
    EXPECT_EQ(layout->itemsById.size(), c.cells);
    if (c.hint)
        EXPECT_TRUE(hintText(*layout).contains(QString::fromUtf8(c.hint))) << hintText(*layout).toStdString();
    else
        EXPECT_EQ(hintText(*layout), QString());
    if (c.check)
        c.check(*layout);
}

const QString kSmall = QStringLiteral("LengthX=\"10\" WidthY=\"10\" HeightZ=\"1\"");

INSTANTIATE_TEST_SUITE_P(Files, LayoutSectionReader,
    ::testing::Values(
        SectionCase{"AxisBeyondTheLimitIsKeptToIt", "LengthX=\"70000\" WidthY=\"2\" HeightZ=\"-4\"",
            item(1, 1, 1, 1, 1, 1), 0, 65536, 2, 1, 1, 1, nullptr, nullptr},
        SectionCase{"ChannelsPast512AreKeptButNotOutput", kSmall,
            item(1, 1, 1, 1, 1, 99999) + item(2, 2, 1, 1, 1, 510) + item(3, 3, 1, 1, 2, 510, LampRGBW), 0, 10,
            10, 1, 3, 3, "512",
            [](MapLayout& l) {
                EXPECT_EQ(rowCount(l, 1), 1);
                EXPECT_EQ(rowCount(l, 2), 0);
                EXPECT_TRUE(l.itemsById.contains(1));
            }},
        SectionCase{"NegativeCellsLandOnTheFirstCell", kSmall, item(1, -5, -7, 1, 1, 1), 0, 10, 10, 1, 1, 1,
            nullptr,
            [](MapLayout& l) {
                const LampRecord r = allRecords(l).at(0);
                EXPECT_EQ(r.x, 1);
                EXPECT_EQ(r.y, 1);
                EXPECT_EQ(itemCellX(l.itemsById.value(1)), 1);
                EXPECT_EQ(rowCount(l, 1), 1);
            }},
        SectionCase{"LayersOutsideTheMatrixStayFixturesOffTheCanvas", kSmall,
            item(1, 1, 1, -3, 1, 1) + item(2, 2, 1, 5, 1, 4) + item(3, 3, 1, 1, 1, 7), 0, 10, 10, 1, 3, 3,
            "2 个灯具位于矩阵之外的 Z 层",
            [](MapLayout& l) {
                EXPECT_EQ(recordOf(allRecords(l), 1)->z, 0);
                EXPECT_EQ(recordOf(allRecords(l), 2)->z, 5);
                EXPECT_EQ(l.itemsById.value(1)->scene(), nullptr);
                EXPECT_EQ(l.itemsById.value(2)->scene(), nullptr);
                EXPECT_EQ(l.itemsById.value(3)->scene(), l.layerScenes.at(0));
                EXPECT_EQ(rowCount(l, 1), 1); // cells outside the matrix are not output
            }},
        // The later of two cells with one ID takes the index; the earlier,
        // on no scene, would belong to nobody and goes (its record stays).
        SectionCase{"SameIdTwiceOutsideTheMatrix", kSmall, item(2, 2, 1, 5, 1, 4) + item(2, 3, 1, 6, 1, 7), 0, 10,
            10, 1, 2, 1, "2 个灯具位于矩阵之外的 Z 层",
            [](MapLayout& l) {
                EXPECT_EQ(l.offCanvasCells, 1);
                EXPECT_EQ(itemRole(l.itemsById.value(2), RoleZ).toInt(), 6);
            }},
        // What the layout keeps its writer writes: a fixture on a universe
        // it has no list for would be shown but lost at the next save, so
        // it is left out and told.
        SectionCase{"UniversesTheListsCannotHoldAreLeftOutAndTold", kSmall,
            item(1, 1, 1, 1, 2000, 1) + item(2, 2, 1, 1, -1, 1) + item(3, 3, 1, 1, 0, 1) + item(4, 4, 1, 1, 1025, 1)
                + item(5, 5, 1, 1, 1024, 1),
            0, 10, 10, 1, 2, 2, "3 个灯具位于 0 到 1024 之外的 DMX 空间（第一个在 2000）",
            [](MapLayout& l) {
                EXPECT_EQ(l.fixturesByUniverse.at(0).placedFixtures.size(), 1);
                EXPECT_EQ(l.fixturesByUniverse.at(1024).placedFixtures.size(), 1);
                EXPECT_FALSE(l.itemsById.contains(1));
                EXPECT_FALSE(l.itemsById.contains(2));
                EXPECT_FALSE(l.itemsById.contains(4));
            }},
        SectionCase{"NamesAtTheirBoundAreReadWhole", kSmall,
            "<Item RGB=\"RGB\" ID=\"5\" RX=\"2\" RY=\"2\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\" DN=\""
                + QString(lumensdk::kMaxDisplayTextChars, QLatin1Char('d')) + "\"/><Group ID=\"3\" Name=\""
                + QString(lumensdk::kMaxDisplayTextChars, QLatin1Char('g')) + "\"/>",
            0, 10, 10, 1, 1, 1, nullptr,
            [](MapLayout& l) {
                EXPECT_EQ(allRecords(l).at(0).displayName.size(), lumensdk::kMaxDisplayTextChars);
                EXPECT_EQ(l.group(3).name.size(), lumensdk::kMaxDisplayTextChars);
            }},
        SectionCase{"NamesPastTheirBoundAreCutAndToldOnce", kSmall,
            "<Item RGB=\"RGB\" ID=\"5\" RX=\"2\" RY=\"2\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\" DN=\""
                + QString(lumensdk::kMaxDisplayTextChars + 1, QLatin1Char('d')) + "\"/><Group ID=\"3\" Name=\""
                + QString(lumensdk::kMaxDisplayTextChars + 1, QLatin1Char('g'))
                + "\"/><GroupControl SelectedSlot=\"1\"><Preset Slot=\"1\" Name=\""
                + QString(1 << 20, QLatin1Char('p')) + "\"/></GroupControl>",
            0, 10, 10, 1, 1, 1, "3 个名称超过 4096 个字符，已截断",
            [](MapLayout& l) {
                EXPECT_EQ(allRecords(l).at(0).displayName.size(), lumensdk::kMaxDisplayTextChars);
                EXPECT_EQ(l.group(3).name.size(), lumensdk::kMaxDisplayTextChars);
                EXPECT_EQ(l.groupPreset(1).name.size(), lumensdk::kMaxDisplayTextChars);
            }},
        SectionCase{"FarCellDoesNotTakeARealCell", kSmall, item(1, 2097153, 1, 1, 1, 1), 0, 10, 10, 1, 1, 1,
            nullptr,
            [](MapLayout& l) {
                EXPECT_EQ(allRecords(l).at(0).x, 2097151);
                EXPECT_FALSE(l.isPositionOccupied(1, 1, 1));
                EXPECT_EQ(rowCount(l, 1), 0);
            }},
        SectionCase{"TruncatedDocumentKeepsWhatWasRead", kSmall,
            item(1, 1, 1, 1, 1, 1) + item(2, 2, 1, 1, 1, 4) + item(3, 3, 1, 1, 1, 7), 0, 10, 10, 1, 2, 2, "行",
            [](MapLayout& l) { EXPECT_EQ(rowCount(l, 1), 2); }},
        SectionCase{"UnknownElementIsSkippedAndTheRestRead", kSmall,
            item(1, 1, 1, 1, 1, 1) + "<Bogus a=\"1\"><Item ID=\"77\" RX=\"5\" RY=\"5\" AZ=\"1\" DS=\"1\"/></Bogus>"
                + item(2, 2, 1, 1, 1, 4),
            0, 10, 10, 1, 2, 2, "跳过", [](MapLayout& l) { EXPECT_FALSE(l.itemsById.contains(77)); }},
        // QXmlStreamReader ends the document at a name of 4 KiB: cut before
        // the read, it is an element of its own skipped alone, on either
        // reader (a CDATA section takes the document off the quick one).
        SectionCase{"NameTooLongForTheXmlReaderIsAnElementSkippedAlone", kSmall,
            item(1, 1, 1, 1, 1, 1) + "<" + QString(5000, QLatin1Char('n')) + " a=\"1\"><Item ID=\"77\"/></"
                + QString(5000, QLatin1Char('n')) + ">" + item(2, 2, 1, 1, 1, 4),
            0, 10, 10, 1, 2, 2, "已跳过 1 个元素", [](MapLayout& l) { EXPECT_FALSE(l.itemsById.contains(77)); }},
        SectionCase{"NameTooLongForTheXmlReaderOutsideTheQuickSubset", kSmall,
            "<![CDATA[x]]>" + item(1, 1, 1, 1, 1, 1) + "<" + QString(5000, QLatin1Char('n')) + " "
                + QString(5000, QLatin1Char('a')) + "=\"1\"/>" + item(2, 2, 1, 1, 1, 4),
            0, 10, 10, 1, 2, 2, "已跳过 1 个元素", nullptr},
        SectionCase{"ItemBeforeTheSectionIsIgnored", kSmall, item(1, 1, 1, 1, 1, 1), 0, 10, 10, 1, 1, 1, nullptr,
            nullptr},
        SectionCase{"MissingDisplayNameIsDerived", kSmall,
            "<Item RGB=\"RGBW\" ID=\"12\" RX=\"4\" RY=\"2\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"3\"/>", 0, 10, 10, 1, 1,
            1, nullptr,
            [](MapLayout& l) {
                EXPECT_EQ(allRecords(l).at(0).displayName, QStringLiteral("RGBW_light #0012"));
                EXPECT_EQ(itemRole(l.itemsById.value(12), RoleDisplayName).toString(),
                    QStringLiteral("RGBW_light #0012"));
            }},
        SectionCase{"NameWithALineEndIsReadLikeAnyXmlReaderDoes", kSmall,
            "<Item RGB=\"RGB\" ID=\"5\" RX=\"2\" RY=\"2\" AZ=\"1\" DS=\"1\" DC=\"1\" RT=\"2\" "
            "DN=\"left\nwing &amp; &#x263A;\"/>",
            0, 10, 10, 1, 1, 1, nullptr,
            [](MapLayout& l) {
                EXPECT_EQ(allRecords(l).at(0).displayName, QStringLiteral("left wing & \u263A"));
            }},
        SectionCase{"RecordedCellDecidesThePlace", kSmall,
            "<Item RGB=\"RGB\" ID=\"1\" X=\"9\" Y=\"9\" AX=\"92.75\" AY=\"92.75\" RX=\"3\" RY=\"4\" AZ=\"1\" DS=\"1\" "
            "DC=\"1\" RT=\"2\"/>",
            0, 10, 10, 1, 1, 1, nullptr,
            [](MapLayout& l) {
                const LampRecord r = allRecords(l).at(0);
                EXPECT_EQ(r.x, 3);
                EXPECT_EQ(r.y, 4);
                EXPECT_DOUBLE_EQ(r.ax, 32.75);
                EXPECT_EQ(itemRole(l.itemsById.value(1), RoleX).toInt(), 3);
            }},
        SectionCase{"NumbersInOtherFormsAreRead", kSmall,
            "<Item RGB=\"RGB\" ID=\"+7\" RX=\"3.0\" RY=\" 4 \" AZ=\"1e0\" DS=\"1\" DC=\"1e1\" RT=\"2\" "
            "GS=\"99999999999999999999\"/>",
            0, 10, 10, 1, 1, 1, nullptr,
            [](MapLayout& l) {
                const LampRecord r = allRecords(l).at(0);
                EXPECT_EQ(r.id, 7);
                EXPECT_EQ(r.x, 3);
                EXPECT_EQ(r.y, 4);
                EXPECT_EQ(r.z, 1);
                EXPECT_EQ(r.channel, 10);
                EXPECT_EQ(r.groupSerial, 1 << 30);
            }},
        SectionCase{"GroupsAndGroupControlAreKeptInRange", kSmall,
            item(1, 1, 1, 1, 1, 1, LampRGB, "GT=\"10\" GI=\"3\"").replace("GT=\"3\" GI=\"0\" ", "")
                + "<Group ID=\"0\" Name=\"dropped\"/><Group ID=\"3\" Name=\"  \" Color=\"#102030\"/>"
                  "<GroupControl SelectedSlot=\"400\"><Live GroupID=\"3\" Brightness=\"300\"/>"
                  "<Preset Slot=\"0\" Name=\"P\" TransitionMs=\"-1\"><Level GroupID=\"3\" Brightness=\"-5\"/>"
                  "<Level GroupID=\"0\" Brightness=\"9\"/></Preset></GroupControl>",
            0, 10, 10, 1, 1, 1, "跳过",
            [](MapLayout& l) {
                EXPECT_FALSE(l.fixtureGroups.contains(0));
                EXPECT_EQ(l.group(3).name, QStringLiteral("Group #03"));
                EXPECT_EQ(l.group(3).color, QColor(0x10, 0x20, 0x30));
                EXPECT_EQ(l.selectedPresetSlot(), 255);
                EXPECT_EQ(l.liveGroupLevels().value(3), 255);
                const GroupControlPreset p = l.groupPreset(1);
                EXPECT_EQ(p.name, QStringLiteral("P"));
                EXPECT_EQ(p.transitionMs, 0);
                EXPECT_EQ(p.levels, (QMap<int, int>{{3, 0}}));
            }}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(LayoutSectionReaderRules, ColourCountAndMissingFiles)
{
    const struct {
        const char* attr;
        int colorCount;
    } cases[] = {{"", 3}, {"ColorCount=\"0\"", 1}, {"ColorCount=\"9\"", 4}, {"ColorCount=\"2\"", 2}};
    for (const auto& c : cases) {
        auto layout = freshLayout();
        const QString path = tempPath(QStringLiteral("colors.madL"));
        writeAll(path, layoutDoc(kSmall + " " + c.attr, QString()));
        ASSERT_TRUE(layout->ReadLayoutFile(path));
        EXPECT_EQ(layout->ColorCount, c.colorCount) << c.attr;
    }

    auto layout = freshLayout();
    layout->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    EXPECT_FALSE(layout->ReadLayoutFile(tempPath(QStringLiteral("missing.madL"))));
    EXPECT_EQ(allRecords(*layout).size(), 1);
}

TEST(LayoutSectionReaderRules, QuietRebuildKeepsUndoAndOccupancyAlone)
{
    auto source = sampleLayout();
    const QString path = tempPath(QStringLiteral("quiet.madL"));
    ASSERT_TRUE(source->WriteLayoutFile(path));

    auto layout = freshLayout();
    layout->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    const int historyBefore = layout->undoHistory.size();
    ASSERT_GT(historyBefore, 0);
    g_layoutQuietRebuild() = true;
    QSignalSpy sizes(layout.get(), &MapLayout::MatrixSizeChanged);
    const bool read = layout->ReadLayoutFile(path);
    QCoreApplication::processEvents();
    g_layoutQuietRebuild() = false;
    ASSERT_TRUE(read);
    EXPECT_EQ(allRecords(*layout).size(), allRecords(*source).size());
    // Clearing the old layout may announce the old size; the file's size is
    // not announced.
    for (const QList<QVariant>& args : qAsConst(sizes))
        EXPECT_NE(args.at(0).toInt(), 20);
    EXPECT_FALSE(layout->undoHistory.isEmpty());
    for (QGraphicsItem* cell : qAsConst(layout->itemsById))
        EXPECT_FALSE(cell->flags() & QGraphicsItem::ItemIsSelectable);
}

// ===========================================================================
// MADRIX patch files
// ===========================================================================

namespace {

// A layout with plain, RGBW, far-addressed and patch-group fixtures.
std::unique_ptr<MapLayout> samplePatchLayout()
{
    auto l = freshLayout();
    l->ResizeMatrix(16, 8, 2);
    l->ColorCount = 3;
    l->createLampItem(1, 1, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
    l->createLampItem(2, 1, 1, 2, 4, LampRGB, 2, LampPlain, nullptr, 0, false);
    l->createLampItem(16, 8, 2, 1024, 509, LampRGBW, 7, LampPlain, nullptr, 0, false);
    l->createLampItem(3, 2, 1, 3, 1, LampRGB, 8, LampPlain, nullptr, 0, false);
    l->createLampItem(4, 2, 1, 3, 4, LampRGB, 9, LampPlain, nullptr, 0, false);
    l->fixturesByUniverse[1024].placedFixtures[0].displayName.clear(); // written as a derived name
    for (LampRecord& r : l->fixturesByUniverse[3].placedFixtures) {
        r.kind = LampPatchGroup;
        r.groupIds = {5};
        r.groupName = QStringLiteral("Wall");
        r.groupColors.insert(5, {10, 20, 30, 40, 40});
    }
    l->rebuildPatchTable(false);
    return l;
}

} // namespace

TEST(PatchFiles, PatchDocumentMatchesTheGoldenFile)
{
    auto layout = samplePatchLayout();
    const QByteArray bytes = layout->buildMpxXmlBytes();
    EXPECT_EQ(bytes.toStdString(), readAll(kData + "/patch.mpx").toStdString());
}

namespace {

// Layouts whose patch documents the text writer must write as
// QXmlStreamWriter does: the test layouts, every colour count, names that
// need escaping or cannot be written, groups with and without colours, and
// nothing at all.
struct PatchWriterCase
{
    const char* name;
    std::function<std::unique_ptr<MapLayout>()> make;
};

std::unique_ptr<MapLayout> patchLayoutNamed(const QVector<QString>& names, int colorCount)
{
    auto l = freshLayout();
    l->ResizeMatrix(40, 4, 3);
    l->ColorCount = colorCount;
    for (int i = 0; i < names.size(); ++i) {
        l->createLampItem(1 + i, 1 + i % 4, 1 + i % 3, 1 + i * 37, 1 + i % 100, i % 2 ? LampRGBW : LampRGB, i + 1,
            LampPlain, nullptr, 0, false);
    }
    int i = 0;
    for (UniverseBucket& b : l->fixturesByUniverse) {
        for (LampRecord& r : b.placedFixtures)
            r.displayName = names.at(i++);
    }
    return l;
}

} // namespace

TEST(PatchFiles, TextWriterWritesWhatTheStreamWriterWrote)
{
    const PatchWriterCase cases[] = {
        {"patch sample", [] { return samplePatchLayout(); }},
        {"layout sample", [] { return sampleLayout(); }},
        {"empty", [] { return freshLayout(); }},
        {"plain names", [] { return patchLayoutNamed({QStringLiteral("Front 1"), QString(), QStringLiteral("x")}, 3); }},
        {"unnamed fixtures in an RGBW matrix, a negative id",
            [] {
                auto l = patchLayoutNamed({QString(), QString(), QString()}, 4);
                l->fixturesByUniverse[1].placedFixtures[0].id = -5;
                return l;
            }},
        {"names to escape",
            [] {
                return patchLayoutNamed({QStringLiteral("a<b>&\"c\"'d"), QStringLiteral("tab\there\nnew\rline"),
                                            QString::fromUtf8("Bühne 舞台 \xF0\x9F\x8E\x86"), QStringLiteral("&amp;")},
                    2);
            }},
        {"group names and colours",
            [] {
                auto l = samplePatchLayout();
                for (LampRecord& r : l->fixturesByUniverse[3].placedFixtures) {
                    r.groupIds = {9, 2};
                    r.groupName = QStringLiteral("Arch <\"west\"> & co");
                }
                l->fixturesByUniverse[3].placedFixtures[0].groupColors.clear();
                l->fixturesByUniverse[3].placedFixtures[1].groupColors.insert(9, {-1, 256, 0, 7, 2147483647});
                return l;
            }},
    };
    for (const PatchWriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = c.make();
        const QByteArray reference = streamWriterMpxBytes(*layout);
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_EQ(layout->buildMpxXmlBytes().toStdString(), reference.toStdString());
        const QString path = tempPath(QStringLiteral("writer-case.mpx"));
        ASSERT_TRUE(layout->WriteMpxFile(path));
        EXPECT_EQ(readAll(path), reference);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        ASSERT_TRUE(layout->writeMpxToDevice(&device));
        EXPECT_EQ(device.data(), reference);
    }
}

// The program's own documents read back alike through the reader of its own
// text, the quick reader (names the text reader leaves to it) and
// QXmlStreamReader.
TEST(PatchFiles, OwnDocumentsReadAlikeOnEveryPath)
{
    const QVector<QString> names = {QStringLiteral("Front 1"), QString(), QString::fromUtf8("Bühne 舞台"),
        QStringLiteral("a<b>&\"c\""), QStringLiteral("tab\there")};
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        auto source = variant == 0 ? samplePatchLayout()
                                   : patchLayoutNamed(variant == 1 ? names.mid(0, 3) : names, 2 + variant);
        const QString path = tempPath(QStringLiteral("own.mpz"));
        ASSERT_TRUE(source->WriteMpzFile(path));
        QVector<LampRecord> general;
        for (const bool quick : {false, true}) {
            auto layout = freshLayout();
            layout->patchQuickReader = quick;
            ASSERT_TRUE(layout->readMpxFile(path));
            const QVector<LampRecord> records = allRecords(*layout);
            EXPECT_EQ(records.size(), allRecords(*source).size());
            EXPECT_EQ(layout->LengthX, source->LengthX);
            EXPECT_EQ(layout->ColorCount, qBound(1, source->ColorCount, 4));
            if (!quick) {
                general = records;
                continue;
            }
            expectSamePatchRecords(records, general);
        }
    }
}

// Documents that differ from the written form in a detail are left to the
// XML readers by the reader of the program's own text; every path gives the
// same layout and the same hint.
TEST(PatchFiles, NearlyOwnDocumentsReadAlikeOnEveryPath)
{
    const QByteArray own = samplePatchLayout()->buildMpxXmlBytes();
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> edit;
    } cases[] = {
        {"as written", [](QByteArray b) { return b; }},
        {"line ends CR LF", [](QByteArray b) { return b.replace("\n", "\r\n"); }},
        {"a leading zero", [](QByteArray b) { return b.replace("<dmx_channel value=\"3\"", "<dmx_channel value=\"03\""); }},
        {"an entity in a name", [](QByteArray b) { return b.replace("RGB_light #0001", "RGB&amp;light #0001"); }},
        {"an extra attribute", [](QByteArray b) { return b.replace("<position version", "<position extra=\"1\" version"); }},
        {"an unknown element", [](QByteArray b) { return b.replace("<fixture_settings version=\"0x05000000\">", "<fixture_settings version=\"0x05000000\"><lens/>"); }},
        {"cut before the group list", [](QByteArray b) { return b.left(b.indexOf("<fixture_group_list")); }},
        {"nothing after the root", [](QByteArray b) { return b.left(b.size() - 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = tempPath(QStringLiteral("nearly-own.mpx"));
        writeAll(path, c.edit(own));
        QVector<LampRecord> general;
        QString generalHint;
        for (const bool quick : {false, true}) {
            auto layout = freshLayout();
            layout->patchQuickReader = quick;
            ASSERT_TRUE(layout->readMpxFile(path));
            const QVector<LampRecord> records = allRecords(*layout);
            EXPECT_EQ(records.size(), 5);
            if (!quick) {
                general = records;
                generalHint = hintText(*layout);
                continue;
            }
            expectSamePatchRecords(records, general);
            EXPECT_EQ(hintText(*layout), generalHint);
        }
    }
}

// A name with characters XML cannot hold: whatever the stream writer made of
// it, the text writer makes the same, or both refuse.
TEST(PatchFiles, TextWriterTreatsUnwritableNamesAsTheStreamWriterDid)
{
    const QString names[] = {QStringLiteral("bell\a"), QString(QChar(0xFFFE)), QString(QChar(0xD800)) + "x",
        QString(QChar(0xDC00)), QStringLiteral("form\ffeed")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toUtf8().toHex().toStdString());
        auto layout = patchLayoutNamed({name}, 3);
        EXPECT_EQ(layout->buildMpxXmlBytes().toStdString(), streamWriterMpxBytes(*layout).toStdString());
    }
}

// A large export hands the GUI thread back between its pieces: a zero-time
// timer keeps firing while the file is written, and the file is whole.
namespace {

// Records only (no cells): universes 1..universes of 170 RGB fixtures.
std::unique_ptr<MapLayout> patchTableLayout(int universes)
{
    auto layout = freshLayout();
    layout->ResizeMatrix(170, universes, 1);
    for (int u = 1; u <= universes; ++u) {
        QVector<LampRecord>& list = layout->fixturesByUniverse[u].placedFixtures;
        list.reserve(170);
        for (int i = 0; i < 170; ++i) {
            LampRecord r;
            r.x = 1 + i;
            r.y = u;
            r.z = 1;
            r.universe = u;
            r.channel = 1 + 3 * i;
            r.colorType = LampRGB;
            r.kind = LampPlain;
            r.id = (u - 1) * 170 + i + 1;
            list.append(r);
        }
    }
    return layout;
}

int ticksDuring(const std::function<void()>& work)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    work();
    timer.stop();
    return ticks;
}

} // namespace

// The plain export of a full patch table (1024 universes of 170 fixtures,
// some 200 MB) keeps a zero-time timer firing all along.
TEST(PatchFiles, EventLoopTurnsDuringAFullSizeExport)
{
    auto layout = patchTableLayout(kMaxUniverse);
    const QString path = tempPath(QStringLiteral("full-size.mpx"));
    bool ok = false;
    const int ticks = ticksDuring([&] { ok = layout->WriteMpxFile(path); });
    ASSERT_TRUE(ok);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 size = file.size();
    EXPECT_GT(size, 190LL << 20);
    EXPECT_GE(ticks, size / kMpxPieceBytes / 2); // about one a piece
    file.seek(size - 40);
    EXPECT_TRUE(file.read(40).endsWith("\n    </patch>\n</madrix_patch>\n"));
    file.close();
    QFile::remove(path);
}

TEST(PatchFiles, EventLoopTurnsDuringALargeExport)
{
    auto layout = patchTableLayout(24);
    const QByteArray reference = streamWriterMpxBytes(*layout);
    ASSERT_GT(reference.size(), 4 * kMpxPieceBytes);
    for (const char* name : {"turning.mpx", "turning.mpz"}) {
        SCOPED_TRACE(name);
        const QString path = tempPath(QString::fromLatin1(name));
        bool ok = false;
        const int ticks = ticksDuring([&] {
            ok = QByteArray(name).endsWith("mpz") ? layout->WriteMpzFile(path) : layout->WriteMpxFile(path);
        });
        ASSERT_TRUE(ok);
        EXPECT_GE(ticks, 3);
        const QByteArray written = readAll(path);
        EXPECT_EQ(isGzipData(written) ? gunzipBytes(written) : written, reference);
    }
}

TEST(PatchFiles, CompressedFileIsAStandardGzipOfThePlainOne)
{
    auto layout = samplePatchLayout();
    const QString mpx = tempPath(QStringLiteral("sample.mpx"));
    const QString mpz = tempPath(QStringLiteral("sample.mpz"));
    QString error;
    ASSERT_TRUE(layout->WriteMpxFile(mpx, &error)) << error.toStdString();
    ASSERT_TRUE(layout->WriteMpzFile(mpz, &error)) << error.toStdString();

    const QByteArray plain = readAll(mpx);
    const QByteArray packed = readAll(mpz);
    ASSERT_GT(packed.size(), 10);
    EXPECT_EQ(packed.left(3), QByteArray("\x1f\x8b\x08"));
    EXPECT_EQ(quint8(packed[9]), 0xFF);
    EXPECT_EQ(runGzip({QStringLiteral("-t"), mpz}), 0);
    QByteArray unpacked;
    EXPECT_EQ(runGzip({QStringLiteral("-dc"), mpz}, &unpacked), 0);
    EXPECT_EQ(unpacked, plain);
    EXPECT_EQ(gunzipBytes(packed), plain);
}

TEST(PatchFiles, ReadingEitherFileGivesTheSameLayout)
{
    auto source = samplePatchLayout();
    const QString mpx = tempPath(QStringLiteral("back.mpx"));
    const QString mpz = tempPath(QStringLiteral("back.mpz"));
    const QString mislabelled = tempPath(QStringLiteral("gzip-inside.mpx"));
    ASSERT_TRUE(source->WriteMpxFile(mpx));
    ASSERT_TRUE(source->WriteMpzFile(mpz));
    ASSERT_TRUE(QFile::copy(mpz, mislabelled) || QFile::exists(mislabelled));

    QVector<LampRecord> first;
    // The last read goes through QXmlStreamReader instead of the reader of
    // the program's own documents.
    const std::pair<QString, bool> reads[] = {{mpx, true}, {mpz, true}, {mislabelled, true}, {mpx, false}};
    for (const auto& read : reads) {
        const QString& path = read.first;
        SCOPED_TRACE(path.toStdString());
        auto layout = freshLayout();
        layout->patchQuickReader = read.second;
        ASSERT_TRUE(layout->readMpxFile(path));
        EXPECT_EQ(layout->LengthX, 16);
        EXPECT_EQ(layout->WidthY, 8);
        EXPECT_EQ(layout->HeightZ, 2);
        EXPECT_EQ(layout->ColorCount, 3);
        const QVector<LampRecord> records = allRecords(*layout);
        ASSERT_EQ(records.size(), 5);
        for (const LampRecord& want : allRecords(*source)) {
            const LampRecord* got = recordOf(records, want.id);
            ASSERT_NE(got, nullptr) << want.id;
            EXPECT_EQ(got->x, want.x);
            EXPECT_EQ(got->y, want.y);
            EXPECT_EQ(got->z, want.z);
            EXPECT_EQ(got->universe, want.universe);
            EXPECT_EQ(got->channel, want.channel);
            EXPECT_EQ(got->colorType, want.colorType);
            EXPECT_EQ(got->kind, want.kind);
            EXPECT_EQ(got->groupIds, want.groupIds);
            EXPECT_EQ(got->groupName, want.groupName);
            EXPECT_EQ(got->groupColors, want.groupColors);
            EXPECT_EQ(got->groupSerial, want.id);
        }
        EXPECT_EQ(recordOf(records, 7)->displayName, QStringLiteral("RGB_light #0007"));
        EXPECT_EQ(layout->itemsById.size(), 5);
        EXPECT_EQ(patchRows(*layout), patchRows(*source));
        if (first.isEmpty())
            first = records;
        else
            expectSameRecords(records, first);
    }
}

namespace {

QByteArray patchDoc(const QString& matrix, const QString& fixtures, const QString& groups = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<madrix_patch version=\"0x05000000\">"
                          "<patch version=\"0x03000000\"><virtual_matrix_preferences>%1</virtual_matrix_preferences>"
                          "<fixture_list>%2</fixture_list><fixture_group_list>%3</fixture_group_list></patch>"
                          "</madrix_patch>\n")
        .arg(matrix, fixtures, groups)
        .toUtf8();
}

const QString kPatchMatrix =
    QStringLiteral("<matrix_size x=\"10\" y=\"10\" z=\"2\"/><color_channel_count value=\"3\"/>");

QString fixture(const QString& settings, const QString& spec = QStringLiteral(
                                             "<fixture_name value=\"RGB Light\"/><dmx_channel_count value=\"3\"/>"))
{
    return QStringLiteral("<fixture><fixture_specification>%1</fixture_specification>"
                          "<fixture_settings>%2</fixture_settings></fixture>")
        .arg(spec, settings);
}

struct PatchCase
{
    const char* name;
    QByteArray doc;
    int records;
    const char* hint; // nullptr: none
    std::function<void(MapLayout&, const QVector<LampRecord>&)> check;
};

std::ostream& operator<<(std::ostream& os, const PatchCase& c)
{
    return os << c.name;
}

class PatchReader : public ::testing::TestWithParam<PatchCase>
{
};

// Each file is read by the quick reader (where it takes the file) and by
// QXmlStreamReader; both give the same layout.
TEST_P(PatchReader, TakesTheFixturesAsTheFileGivesThem)
{
    const PatchCase& c = GetParam();
    const QString path = tempPath(QStringLiteral("case.mpx"));
    QByteArray doc = c.doc;
    if (QByteArray(c.name).startsWith("Truncated"))
        doc = doc.left(doc.lastIndexOf("<fixture>") + 40);
    writeAll(path, doc);
    QVector<LampRecord> quickRecords;
    QString quickHint;
    for (const bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick reader" : "QXmlStreamReader");
        auto layout = freshLayout();
        layout->patchQuickReader = quick;
        ASSERT_TRUE(layout->readMpxFile(path));
        const QVector<LampRecord> records = allRecords(*layout);
        EXPECT_EQ(records.size(), c.records);
        if (c.hint)
            EXPECT_TRUE(hintText(*layout).contains(QString::fromUtf8(c.hint))) << hintText(*layout).toStdString();
        else
            EXPECT_EQ(hintText(*layout), QString());
        if (c.check)
            c.check(*layout, records);
        if (quick) {
            quickRecords = records;
            quickHint = hintText(*layout);
            continue;
        }
        expectSamePatchRecords(records, quickRecords);
        EXPECT_EQ(hintText(*layout), quickHint);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PatchReader,
    ::testing::Values(
        PatchCase{"AddressDefaultsAndOffsets",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"1\" y=\"0\" z=\"0\"/><dmx_channel value=\"3\"/>")
                    + fixture("<fixture_id value=\"2\"/><position x=\"2\" y=\"0\" z=\"0\"/>"
                              "<dmx_universe value=\"0\"/><dmx_channel value=\"6\"/>")),
            3, nullptr,
            [](MapLayout&, const QVector<LampRecord>& r) {
                EXPECT_EQ(recordOf(r, 1)->universe, 1);
                EXPECT_EQ(recordOf(r, 1)->channel, 1);
                EXPECT_EQ(recordOf(r, 2)->channel, 4);
                EXPECT_EQ(recordOf(r, 3)->universe, 1);
                EXPECT_EQ(recordOf(r, 3)->channel, 7);
                EXPECT_EQ(recordOf(r, 1)->colorText, QStringLiteral("RGB"));
                EXPECT_EQ(recordOf(r, 1)->colorType, LampRGB);
                EXPECT_EQ(recordOf(r, 1)->kind, LampPlain);
            }},
        PatchCase{"PositionsRoundToCells",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"4.5\" y=\"4.49\" z=\"0\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"-3\" y=\"1e300\" z=\"1\"/>")),
            2, nullptr,
            [](MapLayout&, const QVector<LampRecord>& r) {
                EXPECT_EQ(recordOf(r, 1)->x, 6);
                EXPECT_EQ(recordOf(r, 1)->y, 5);
                EXPECT_EQ(recordOf(r, 1)->z, 1);
                EXPECT_EQ(recordOf(r, 2)->x, 1);
                EXPECT_EQ(recordOf(r, 2)->y, 2097151);
                EXPECT_EQ(recordOf(r, 2)->z, 2);
            }},
        PatchCase{"ChannelCountDecidesTheColourType",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>",
                    "<fixture_name value=\"RGB Light\"/><dmx_channel_count value=\"4\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"1\" y=\"0\" z=\"0\"/><dmx_channel value=\"4\"/>",
                        "<fixture_name value=\"LED Strip\"/><dmx_channel_count value=\"4\"/>")),
            2, nullptr,
            [](MapLayout& l, const QVector<LampRecord>& r) {
                EXPECT_EQ(recordOf(r, 1)->colorType, LampRGBW);
                EXPECT_EQ(recordOf(r, 1)->colorText, QStringLiteral("RGB"));
                EXPECT_EQ(recordOf(r, 2)->colorText, QStringLiteral("RGBW"));
                EXPECT_TRUE(isFixtureCell(l.itemsById.value(2)));
            }},
        PatchCase{"UnknownElementInsideAFixtureLosesNothingAfterIt",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"4\"/><rotation value=\"90\"><deep/></rotation>"
                        "<position x=\"3\" y=\"2\" z=\"0\"/><dmx_universe value=\"7\"/><dmx_channel value=\"9\"/>")),
            1, "跳过",
            [](MapLayout&, const QVector<LampRecord>& r) {
                EXPECT_EQ(r.at(0).id, 5);
                EXPECT_EQ(r.at(0).x, 4);
                EXPECT_EQ(r.at(0).universe, 7);
                EXPECT_EQ(r.at(0).channel, 10);
            }},
        PatchCase{"GroupColourAppliesToTheMembersAfterIt",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"1\" y=\"0\" z=\"0\"/><dmx_channel value=\"3\"/>")
                    + fixture("<fixture_id value=\"2\"/><position x=\"2\" y=\"0\" z=\"0\"/>"),
                "<fixture_group><group_id value=\"4\"/><display_name value=\"Arch\"/>"
                "<display_color r=\"1\" g=\"2\" b=\"3\" w=\"4\" a=\"5\"/><fixture_id value=\"0\"/>"
                "<fixture_id value=\"1\"/><fixture_id value=\"2\"/><fixture_id value=\"40\"/></fixture_group>"),
            3, nullptr,
            [](MapLayout& l, const QVector<LampRecord>& r) {
                for (const LampRecord& m : r) {
                    EXPECT_EQ(m.kind, LampPatchGroup);
                    EXPECT_EQ(m.groupIds, QList<int>{4});
                    EXPECT_EQ(m.groupName, QStringLiteral("Arch"));
                    EXPECT_EQ(m.groupColors.value(4), (QList<int>{1, 2, 3, 4, 5}));
                }
                auto* cell = static_cast<CustomRectItem*>(l.itemsById.value(3));
                EXPECT_EQ(cell->groupColor(4), (QList<int>{1, 2, 3, 4, 5}));
                EXPECT_EQ(itemRole(cell, RoleGroupIds).value<QList<int>>(), QList<int>{4});
            }},
        PatchCase{"ChannelPast512IsKeptButNotOutput",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/><dmx_channel value=\"99998\"/>")
                    + fixture("<fixture_id value=\"2147483647\"/><position x=\"1\" y=\"0\" z=\"0\"/>")),
            2, "512",
            [](MapLayout& l, const QVector<LampRecord>& r) {
                EXPECT_EQ(recordOf(r, 1)->channel, 99999);
                EXPECT_NE(recordOf(r, 1 << 30), nullptr); // kept clear of int overflow
                EXPECT_EQ(rowCount(l, 1), 1);
                EXPECT_TRUE(l.itemsById.contains(1));
            }},
        PatchCase{"TruncatedDocumentKeepsTheFixturesBefore",
            patchDoc(kPatchMatrix,
                fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"1\" y=\"0\" z=\"0\"/><dmx_channel value=\"3\"/>")
                    + fixture("<fixture_id value=\"2\"/><position x=\"2\" y=\"0\" z=\"0\"/>")),
            2, "行",
            [](MapLayout& l, const QVector<LampRecord>&) {
                EXPECT_EQ(l.LengthX, 10);
                EXPECT_EQ(rowCount(l, 1), 2);
            }},
        PatchCase{"GroupListReadAfterAFixtureWithoutChannel",
            patchDoc(kPatchMatrix, fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>"),
                "<fixture_group><group_id value=\"2\"/><display_name value=\"G\"/><fixture_id value=\"0\"/>"
                "</fixture_group>"),
            1, nullptr,
            [](MapLayout&, const QVector<LampRecord>& r) { EXPECT_EQ(r.at(0).groupIds, QList<int>{2}); }},
        PatchCase{"ValuesInEveryWrittenForm",
            patchDoc("<matrix_size x=\" 12 \" y=\"6.0\" z=\"+2\"/><color_channel_count value=\"9\"/>",
                fixture("<fixture_id value=\" 3\"/><display_name_user value=\"A &amp; B &#x41;&#66; &lt;\"/>"
                        "<position x=\" 2.5 \" y=\"1e1\" z=\"-4\"/><dmx_universe value=\"-3\"/>"
                        "<dmx_channel value=\"4.9\"/>",
                    "<fixture_name value=\"  RGBW   Bar\"/><dmx_channel_count value=\"x\"/>")
                    + fixture("<!-- no id --><?note here?><position x=\"\" y=\"abc\" z=\"\"/>"
                              "<dmx_universe value=\"\"/>",
                        "<fixture_name/><dmx_channel_count value=\"99999999999999999999\"/>")),
            2, "512", // the second fixture's colour type passes every channel
            [](MapLayout& l, const QVector<LampRecord>& r) {
                EXPECT_EQ(l.LengthX, 12);
                EXPECT_EQ(l.WidthY, 6);
                EXPECT_EQ(l.HeightZ, 2);
                EXPECT_EQ(l.ColorCount, 4);
                const LampRecord* a = recordOf(r, 4);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->displayName, QStringLiteral("A & B AB <"));
                EXPECT_EQ(a->x, 4);
                EXPECT_EQ(a->y, 11);
                EXPECT_EQ(a->z, 0);
                EXPECT_EQ(a->universe, 1);
                EXPECT_EQ(a->channel, 5);
                EXPECT_EQ(a->colorText, QStringLiteral("RGBW"));
                const LampRecord* b = recordOf(r, 0); // no fixture_id
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->x, 1);
                EXPECT_EQ(b->y, 1);
                EXPECT_EQ(b->universe, 1);
            }}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

} // namespace

TEST(PatchFilesHostile, UnreadableCompressedFilesLeaveTheLayoutAlone)
{
    const QByteArray good = gzipBytes(patchDoc(kPatchMatrix, fixture("<fixture_id value=\"0\"/>")));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"bomb", gzipOfZeros(600)}, // inflates past the limit
        {"truncated", good.left(good.size() / 2)},
        {"damaged", QByteArray("\x1f\x8b\x08\x00garbage-garbage-garbage", 27)},
    };
    for (const auto& c : cases) {
        for (const bool quick : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (quick ? " (quick readers)" : " (QXmlStreamReader)"));
            auto layout = freshLayout();
            layout->patchQuickReader = quick;
            layout->createLampItem(2, 2, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
            const QString path = tempPath(QStringLiteral("hostile.mpz"));
            writeAll(path, c.bytes);
            EXPECT_FALSE(layout->readMpxFile(path));
            EXPECT_EQ(allRecords(*layout).size(), 1);
            EXPECT_TRUE(layout->itemsById.contains(1));
            EXPECT_FALSE(hintText(*layout).isEmpty());
        }
    }
}


// A size past the matrix budget (or, each axis kept to its limit, past the
// limits) is refused before the layout is touched, quickly, whatever memory
// the machine has: the hint names the size, the layout that was there stays
// whole (fixtures, size, layers), whichever section asks for it.
TEST(LayoutFilesHostile, SizePastTheBudgetLeavesTheLayoutAlone)
{
    const auto deep = [](const char* heightZ) {
        return layoutDoc(QStringLiteral("LengthX=\"32\" WidthY=\"8\" HeightZ=\"%1\"").arg(QLatin1String(heightZ)),
            item(1, 1, 1, 1, 1, 1));
    };
    const struct {
        const char* name;
        QByteArray doc;
        const char* named;
        qint64 fileSize; // the file made this large (sparse) when not 0
    } cases[] = {
        // Each of these is kept to 65,536 layers: 16 GB by the budget.
        {"HeightZ1e308", deep("1e308"), "32 x 8 x 65536", 0},
        {"HeightZInf", deep("inf"), "32 x 8 x 65536", 0},
        {"HeightZ2Pow31", deep("2147483648"), "32 x 8 x 65536", 0},
        {"SecondSectionAsksForMore",
            layoutDoc(kSmall, item(1, 1, 1, 1, 1, 1))
                .replace("</Effect>",
                    "<Layout_Property LengthX=\"9100\" WidthY=\"9100\" HeightZ=\"1\"/>\n</Effect>"),
            "9100 x 9100 x 1", 0},
        {"DamagedAfterTheSize",
            layoutDoc(QStringLiteral("LengthX=\"30000\" WidthY=\"30000\" HeightZ=\"1\""), item(1, 1, 1, 1, 1, 1))
                .replace("</Layout_Property>", "<Item ID="),
            "30000 x 30000 x 1", 0},
        {"PastTheLimits", layoutDoc(QStringLiteral("LengthX=\"100000\" WidthY=\"100000\" HeightZ=\"1\""),
                              item(1, 1, 1, 1, 1, 1)),
            "矩阵大小超出范围", 0},
        // No reader takes a file of 2 GB or more: refused whole, with why.
        {"TwoGigabytes", layoutDoc(kSmall, item(1, 1, 1, 1, 1, 1)), "布局只能从小于 2048 MB 的文件读取",
            qint64(std::numeric_limits<int>::max()) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = freshLayout();
        ASSERT_TRUE(layout->ResizeMatrix(20, 30, 2));
        place(*layout, {{3, 3, 2, 1, 1, LampRGB}});
        const QVector<QVector<Slot>> patched = patchRows(*layout);
        const QString path = tempPath(QStringLiteral("oversized.madL"));
        writeAll(path, c.doc);
        if (c.fileSize) {
            ASSERT_TRUE(QFile::resize(path, c.fileSize));
        }
        // The budget is the program's own: plenty of memory changes nothing.
        setAvailableMemoryProbe([] { return quint64(1) << 50; });
        testing_env::WorkClock clock;
        clock.start();
        QString why;
        EXPECT_FALSE(MapLayout::layoutFileFitsMemory(path, &why));
        EXPECT_FALSE(layout->ReadLayoutFile(path));
        EXPECT_TRUE(clock.within(5000));
        setAvailableMemoryProbe({});
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.named))) << why.toStdString();
        EXPECT_TRUE(hintText(*layout).contains(QString::fromUtf8(c.named))) << hintText(*layout).toStdString();
        EXPECT_EQ(layout->LengthX, 20);
        EXPECT_EQ(layout->WidthY, 30);
        EXPECT_EQ(layout->HeightZ, 2);
        EXPECT_EQ(layout->layerScenes.size(), 2);
        EXPECT_EQ(allRecords(*layout).size(), 1);
        EXPECT_EQ(patchRows(*layout), patched);
    }
}


// A fixture that a project or a patch file puts on a layer outside the
// matrix is one rule everywhere: it is looked up by its ID like the others,
// listed, written back by both savers, off the canvas until the matrix holds
// its layer, and gone with the rest when the layout is cleared.
TEST(LayoutSectionReaderRules, FixtureOnALayerOutsideTheMatrixIsKeptEverywhere)
{
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
    } cases[] = {
        {"Project", QStringLiteral("outside.LW"),
            layoutDoc(QStringLiteral("LengthX=\"10\" WidthY=\"10\" HeightZ=\"1\""),
                item(1, 2, 2, 1, 1, 1) + item(2, 3, 3, 4, 1, 4))},
        {"PatchFile", QStringLiteral("outside.mpx"),
            patchDoc(QStringLiteral("<matrix_size x=\"10\" y=\"10\" z=\"1\"/>"),
                fixture("<fixture_id value=\"0\"/><position x=\"1\" y=\"1\" z=\"0\"/>")
                    + fixture("<fixture_id value=\"1\"/><position x=\"2\" y=\"2\" z=\"3\"/>"
                              "<dmx_channel value=\"3\"/>"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = freshLayout();
        const QString path = tempPath(c.file);
        writeAll(path, c.bytes);
        ASSERT_TRUE(c.file.endsWith(QLatin1String(".mpx")) ? layout->importPatchFile(path)
                                                            : layout->ReadLayoutFile(path));
        EXPECT_TRUE(hintText(*layout).contains(QStringLiteral("1 个灯具位于矩阵之外的 Z 层")))
            << hintText(*layout).toStdString();
        // Looked up by ID and listed like the fixture on the canvas.
        ASSERT_TRUE(layout->itemsById.contains(2));
        QGraphicsItem* outside = layout->itemsById.value(2);
        EXPECT_EQ(outside->scene(), nullptr);
        EXPECT_EQ(itemRole(outside, RoleZ).toInt(), 4);
        EXPECT_EQ(layout->fixtureCount(), 2);
        ASSERT_NE(recordOf(allRecords(*layout), 2), nullptr);
        EXPECT_EQ(recordOf(allRecords(*layout), 2)->z, 4);

        // Both savers write it back, and the project reads back the same.
        const QByteArray section = layoutSectionBytes(*layout);
        EXPECT_TRUE(section.contains("ID=\"2\"")) << section.toStdString();
        EXPECT_TRUE(layout->buildMpxXmlBytes().contains("<fixture_id value=\"1\"/>"));
        const QString saved = tempPath(QStringLiteral("outside-saved.LW"));
        writeAll(saved, QByteArray());
        ASSERT_TRUE(layout->WriteLayoutFile(saved));
        auto reread = freshLayout();
        ASSERT_TRUE(reread->ReadLayoutFile(saved));
        expectSameRecords(allRecords(*reread), allRecords(*layout));
        EXPECT_TRUE(reread->itemsById.contains(2));

        // Once the matrix holds its layer it is on that layer and output.
        EXPECT_EQ(rowCount(*layout, 1), 1);
        ASSERT_TRUE(layout->ResizeMatrix(10, 10, 4));
        EXPECT_EQ(outside->scene(), layout->layerScenes.at(3));
        EXPECT_EQ(rowCount(*layout, 1), 2);

        // Cleared with the rest (the sanitizer trees see a leak otherwise),
        // and back, off the canvas again, by undo.
        reread->removeAllFixtures();
        EXPECT_TRUE(reread->itemsById.isEmpty());
        EXPECT_EQ(reread->offCanvasCells, 0);
        reread->on_pushButton_Revocation_clicked();
        ASSERT_TRUE(reread->itemsById.contains(2));
        EXPECT_EQ(reread->itemsById.value(2)->scene(), nullptr);
        EXPECT_EQ(reread->fixtureCount(), 2);
    }
}

// A patch file that gives no fixture (not XML from its first line, or XML
// without fixtures) or asks for a matrix past the budget or the limits leaves
// the loaded layout as it was and says why.
TEST(PatchFilesHostile, FileThatGivesNothingLeavesTheLayoutAlone)
{
    const struct {
        const char* name;
        QByteArray bytes;
        quint64 memory; // 0: plenty
        const char* hint;
    } cases[] = {
        {"NotXmlFromLineOne", QByteArray("PK\x03\x04 this is a zip, not a patch\n"), 0, "第 1 行"},
        {"HtmlPage", QByteArray("<html><body><p>Not found</p></body></html>\n"), 0, "没有灯具"},
        {"EmptyFixtureList", patchDoc(kPatchMatrix, QString()), 0, "没有灯具"},
        {"CutBeforeTheFirstFixtureEnds", patchDoc(kPatchMatrix, fixture("<fixture_id value=\"0\"/>")).split('>').mid(0, 11).join('>'),
            0, "损坏"},
        {"SizePastTheBudget",
            patchDoc("<matrix_size x=\"9100\" y=\"9100\" z=\"1\"/>", fixture("<fixture_id value=\"0\"/>")),
            quint64(1) << 50, "9100 x 9100 x 1"},
        {"DeepStack",
            patchDoc("<matrix_size x=\"32\" y=\"8\" z=\"1e308\"/>", fixture("<fixture_id value=\"0\"/>")),
            quint64(1) << 50, "32 x 8 x 65536"},
        {"PastTheLimits",
            patchDoc("<matrix_size x=\"900000\" y=\"900000\" z=\"900000\"/>", fixture("<fixture_id value=\"0\"/>")),
            0, "矩阵大小超出范围"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = freshLayout();
        ASSERT_TRUE(layout->ResizeMatrix(20, 30, 1));
        layout->createLampItem(2, 2, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
        const QVector<QVector<Slot>> patched = patchRows(*layout);
        const QString path = tempPath(QStringLiteral("wrong.mpx"));
        writeAll(path, c.bytes);
        if (c.memory)
            setAvailableMemoryProbe([m = c.memory] { return m; });
        EXPECT_FALSE(layout->importPatchFile(path));
        setAvailableMemoryProbe({});
        EXPECT_TRUE(hintText(*layout).contains(QString::fromUtf8(c.hint))) << hintText(*layout).toStdString();
        EXPECT_EQ(allRecords(*layout).size(), 1);
        EXPECT_TRUE(layout->itemsById.contains(1));
        EXPECT_EQ(layout->LengthX, 20);
        EXPECT_EQ(patchRows(*layout), patched);
    }
}


namespace {

// A black one-bit PNG of side × side pixels, deflated a row at a time: a
// few dozen kilobytes that decode to gigabytes once scaled.
QString blackPng(const QString& path, quint32 side)
{
    auto be32 = [](QByteArray& b, quint32 v) {
        b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    auto chunk = [&be32](QByteArray& file, const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        be32(file, quint32(data.size()));
        file += body;
        be32(file, quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    };
    QByteArray ihdr;
    be32(ihdr, side);
    be32(ihdr, side);
    ihdr.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    QByteArray row(1 + int((side + 7) / 8), '\0');
    QByteArray deflated;
    z_stream z{};
    deflateInit(&z, 1);
    QByteArray out(1 << 16, '\0');
    for (quint32 y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < side ? uInt(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
            deflated.append(out.constData(), out.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", deflated);
    chunk(file, "IEND", QByteArray());
    writeAll(path, file);
    return path;
}

} // namespace

// A background picture path that names a FIFO, a folder or a device is not
// opened (a FIFO would block the window for good), nor is a picture of more
// than 8192 × 8192 pixels decoded: the layout reads, within seconds and
// without the picture's gigabytes, the user is told which picture was
// refused, and the path stays in the layout so the next save writes it
// back unchanged.
TEST(LayoutFilesHostile, BackgroundThatIsNoRegularFileIsRefused)
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/background");
    QDir().mkpath(dir);
    const QString fifo = dir + QStringLiteral("/picture.png");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString bomb = blackPng(dir + QStringLiteral("/bomb.png"), 23000);
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
    const QString cases[] = {fifo, dir, QStringLiteral("/dev/zero"), bomb};
    for (const QString& picture : cases) {
        SCOPED_TRACE(picture.toStdString());
        auto layout = freshLayout();
        const QString path = tempPath(QStringLiteral("background.madL"));
        writeAll(path, layoutDoc(kSmall + QStringLiteral(" BackgroundImage=\"%1\"").arg(picture),
                           item(1, 1, 1, 1, 1, 1)));
        hostile_input::resetPeakResident();
        const qint64 before = hostile_input::peakResidentBytes();
        testing_env::WorkClock clock;
        clock.start();
        ASSERT_TRUE(layout->ReadLayoutFile(path));
        EXPECT_TRUE(clock.within(5000));
        EXPECT_LT(hostile_input::peakResidentBytes() - before, qint64(64) << 20);
        EXPECT_EQ(allRecords(*layout).size(), 1);
        EXPECT_TRUE(layout->backgroundItems.isEmpty());
        EXPECT_TRUE(hintText(*layout).contains(picture)) << hintText(*layout).toStdString();
        EXPECT_EQ(layout->BackgroundImage, picture);
    }
}

// A token past what any reader keeps (a fixture name or a text of more
// than 16 Mi characters) is cut before either reader builds it: the rest
// of the layout reads whole, the name is kept to what a name may be, and
// the read counts as read in part (the project's read tells the cut).
TEST(LayoutFilesHostile, TokensPastEveryBoundAreCutBeforeTheReadAndTheRestReadsWhole)
{
    // Built as bytes: QString::arg over a text of 16 Mi characters takes seconds.
    const QByteArray huge(int(xmltokens::kMaxTokenChars) + 1000, 'd');
    const QByteArray first = item(1, 1, 1, 1, 1, 1, LampRGB, QStringLiteral("DN=\"NAME\"")).toUtf8();
    const QByteArray named = QByteArray(first).replace("NAME", huge);
    const QByteArray plain = item(1, 1, 1, 1, 1, 1).toUtf8();
    const QByteArray second = item(2, 2, 1, 1, 1, 4).toUtf8();
    struct Case
    {
        const char* name;
        QByteArray body;
        const char* hint;
    };
    const Case cases[] = {
        {"a fixture name", named + second, "1 个名称超过 4096 个字符"},
        {"a fixture name outside the quick subset", "<![CDATA[x]]>" + named + second, "1 个名称超过 4096 个字符"},
        {"a text", plain + huge + second, nullptr},
    };
    const QString path = tempPath(QStringLiteral("token.madL"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = freshLayout();
        writeAll(path, layoutDoc(kSmall, QStringLiteral("BODY")).replace("BODY", c.body));
        const quint64 cutsBefore = lumensdk::readCutCount();
        QString why;
        EXPECT_TRUE(MapLayout::layoutFileFitsMemory(path, &why));
        ASSERT_TRUE(layout->ReadLayoutFile(path));
        EXPECT_EQ(allRecords(*layout).size(), 2);
        EXPECT_EQ(layout->itemsById.size(), 2);
        EXPECT_NE(lumensdk::readCutCount(), cutsBefore);
        if (c.hint) {
            EXPECT_EQ(hintText(*layout).count(QString::fromUtf8(c.hint)), 1) << hintText(*layout).toStdString();
            EXPECT_EQ(recordOf(allRecords(*layout), 1)->displayName.size(), lumensdk::kMaxDisplayTextChars);
        } else {
            EXPECT_EQ(hintText(*layout), QString());
        }
    }
}

// A patch file's tokens are bounded as a layout's before any reader builds
// them: a text past every bound, or an element name QXmlStreamReader
// cannot take (it would end the document there), costs a scan; the
// fixtures around it read whole on every reader's path, plain and
// compressed, and the cut is told once and counts as read in part.
TEST(LayoutFilesHostile, PatchFileTokensPastEveryBoundAreCutAndTheRestReadsWhole)
{
    auto source = samplePatchLayout();
    const QString written = tempPath(QStringLiteral("tokens-source.mpx"));
    ASSERT_TRUE(source->WriteMpxFile(written));
    const QByteArray own = readAll(written);
    const int fixtures = allRecords(*source).size();
    // Behind the root element's start tag.
    const int at = own.indexOf('>', own.indexOf('<', own.indexOf("?>") + 2)) + 1;
    ASSERT_GT(at, 0);
    const QByteArray longName(5000, 'n');
    const struct
    {
        const char* name;
        QByteArray inserted;
        bool compressed;
    } cases[] = {
        {"a text past every bound", QByteArray(int(xmltokens::kMaxTokenChars) + 10, 't'), false},
        {"an element name the XML reader cannot take", "<" + longName + "><x/></" + longName + ">", false},
        {"the same, compressed", "<" + longName + "/>", true},
    };
    const QString path = tempPath(QStringLiteral("tokens.mpz"));
    // The cut is also told in a notice that stays (the hint is gone within
    // a second): one per import, one line per kind; a whole import has none.
    QStringList notices;
    setPatchImportNotice([&](const QString& text) { notices << text; });
    {
        auto layout = freshLayout();
        ASSERT_TRUE(layout->readMpxFile(written));
        EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray plain = QByteArray(own).insert(at, c.inserted);
        writeAll(path, c.compressed ? gzipBytes(plain) : plain);
        for (const bool quick : {false, true}) {
            SCOPED_TRACE(quick ? "quick reader" : "XML stream reader");
            auto layout = freshLayout();
            layout->patchQuickReader = quick;
            const quint64 cutsBefore = lumensdk::readCutCount();
            notices.clear();
            ASSERT_TRUE(layout->readMpxFile(path));
            EXPECT_EQ(allRecords(*layout).size(), fixtures);
            EXPECT_NE(lumensdk::readCutCount(), cutsBefore);
            EXPECT_EQ(hintText(*layout).count(QStringLiteral("超过读取上限")), 1) << hintText(*layout).toStdString();
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices.first().count(QStringLiteral("超过读取上限")), 1) << notices.first().toStdString();
        }
    }
    setPatchImportNotice({});
}

// An element with 100,000 attributes in a document outside the quick
// reader's subset (a tab in a value) would keep QXmlStreamReader busy for
// minutes: the read stops before it as at damage, keeps the fixtures before
// it and names the line; a patch file is read the same way.
TEST(LayoutFilesHostile, CrowdedElementOutsideTheQuickSubsetIsReadUpToIt)
{
    QByteArray crowded = "<Item ID=\"99\"";
    for (int i = 0; i < 100000; ++i)
        crowded += " a" + QByteArray::number(i) + "=\"x\ty\"";
    crowded += "/>";
    {
        auto layout = freshLayout();
        const QString path = tempPath(QStringLiteral("crowded.madL"));
        QByteArray doc = layoutDoc(kSmall, item(1, 1, 1, 1, 1, 1) + "\n" + item(2, 2, 1, 1, 1, 4) + "\nCROWDED");
        doc.replace("CROWDED", crowded);
        writeAll(path, doc);
        ASSERT_TRUE(layout->ReadLayoutFile(path));
        EXPECT_EQ(allRecords(*layout).size(), 2);
        EXPECT_FALSE(layout->itemsById.contains(99));
        EXPECT_TRUE(hintText(*layout).contains(QStringLiteral("第 6 行"))) << hintText(*layout).toStdString();
    }
    {
        auto layout = freshLayout();
        layout->createLampItem(2, 2, 1, 1, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
        const QString path = tempPath(QStringLiteral("crowded.mpx"));
        QByteArray doc = patchDoc(kPatchMatrix, QStringLiteral("CROWDED"));
        doc.replace("CROWDED", crowded);
        writeAll(path, doc);
        EXPECT_FALSE(layout->readMpxFile(path));
        EXPECT_EQ(allRecords(*layout).size(), 1);
        EXPECT_TRUE(hintText(*layout).contains(QStringLiteral("损坏"))) << hintText(*layout).toStdString();
    }
}

// An import that replaces the layout is one undo step: undo brings back the
// fixtures and the matrix that were there, redo the imported ones.
TEST(PatchFilesHostile, ImportReplacesTheLayoutAsOneUndoStep)
{
    auto layout = freshLayout();
    ASSERT_TRUE(layout->ResizeMatrix(20, 30, 1));
    place(*layout, {{2, 2, 1, 1, 1, LampRGB}, {5, 6, 1, 1, 4, LampRGB}});
    layout->rebuildPatchTable(true);
    // The group side goes with the layout it belongs to.
    GroupControlPreset preset;
    preset.slot = 7;
    preset.name = QStringLiteral("Walk-in");
    layout->saveGroupPreset(preset, false);
    FixtureGroup limits;
    limits.id = 4;
    limits.defaultLevel = 90;
    limits.minLevel = 10;
    limits.maxLevel = 120;
    layout->fixtureGroups.insert(4, limits);
    const QVector<LampRecord> before = allRecords(*layout);
    const QVector<QVector<Slot>> rowsBefore = patchRows(*layout);
    const QString path = tempPath(QStringLiteral("replacing.mpx"));
    writeAll(path,
        patchDoc(kPatchMatrix,
            fixture("<fixture_id value=\"0\"/><position x=\"0\" y=\"0\" z=\"0\"/>")
                + fixture("<fixture_id value=\"1\"/><position x=\"1\" y=\"0\" z=\"1\"/><dmx_channel value=\"3\"/>")
                + fixture("<fixture_id value=\"2\"/><position x=\"2\" y=\"0\" z=\"0\"/><dmx_channel value=\"6\"/>")));
    ASSERT_TRUE(layout->importPatchFile(path));
    const QVector<LampRecord> imported = allRecords(*layout);
    const QVector<QVector<Slot>> rowsImported = patchRows(*layout);
    ASSERT_EQ(imported.size(), 3);
    EXPECT_EQ(layout->LengthX, 10);
    EXPECT_EQ(layout->HeightZ, 2);
    EXPECT_TRUE(layout->undoEnabled);
    EXPECT_TRUE(layout->groupPresets.isEmpty());

    layout->on_pushButton_Revocation_clicked();
    EXPECT_EQ(layout->LengthX, 20);
    EXPECT_EQ(layout->WidthY, 30);
    EXPECT_EQ(layout->HeightZ, 1);
    expectSameRecords(allRecords(*layout), before);
    EXPECT_EQ(layout->itemsById.size(), 2);
    EXPECT_EQ(patchRows(*layout), rowsBefore);
    EXPECT_FALSE(layout->undoEnabled);
    EXPECT_TRUE(layout->redoEnabled);
    EXPECT_EQ(layout->groupPreset(7).name, QStringLiteral("Walk-in"));
    EXPECT_EQ(layout->selectedPresetSlot(), 7);
    EXPECT_EQ(layout->group(4).maxLevel, 120);

    layout->on_pushButton_Recover_clicked();
    EXPECT_EQ(layout->LengthX, 10);
    EXPECT_EQ(layout->HeightZ, 2);
    expectSameRecords(allRecords(*layout), imported);
    EXPECT_EQ(layout->itemsById.size(), 3);
    EXPECT_EQ(patchRows(*layout), rowsImported);
    EXPECT_TRUE(layout->undoEnabled);
    EXPECT_TRUE(layout->groupPresets.isEmpty());
    EXPECT_FALSE(layout->fixtureGroups.contains(4));
}

// A long import shows its progress and can be cancelled, while reading the
// file or after the layout was cleared: either way the layout that was there
// stays (fixtures, matrix, patch) and the user is told.
TEST(PatchFilesHostile, CancelledImportKeepsTheLayout)
{
    QString fixtures;
    for (int i = 0; i < 3000; ++i) {
        fixtures += fixture(QStringLiteral("<fixture_id value=\"%1\"/><position x=\"%2\" y=\"%3\" z=\"0\"/>"
                                           "<dmx_universe value=\"%4\"/><dmx_channel value=\"%5\"/>")
                                .arg(i)
                                .arg(i % 100)
                                .arg(i / 100)
                                .arg(1 + i / 170)
                                .arg(3 * (i % 170)));
    }
    const QString path = tempPath(QStringLiteral("long.mpx"));
    writeAll(path, patchDoc(QStringLiteral("<matrix_size x=\"100\" y=\"30\" z=\"1\"/>"), fixtures));
    const struct {
        const char* name;
        int cancelFrom; // first percent that cancels; 101: never
        bool imported;
    } cases[] = {
        {"WhileReading", 0, false},
        {"AfterTheLayoutWasCleared", 50, false},
        {"NotCancelled", 101, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = freshLayout();
        ASSERT_TRUE(layout->ResizeMatrix(20, 30, 1));
        place(*layout, {{2, 2, 1, 1, 1, LampRGB}, {5, 6, 1, 1, 4, LampRGB}});
        layout->rebuildPatchTable(true);
        GroupControlPreset preset;
        preset.slot = 3;
        preset.name = QStringLiteral("Kept");
        layout->saveGroupPreset(preset, false);
        const QVector<LampRecord> before = allRecords(*layout);
        const QVector<QVector<Slot>> rowsBefore = patchRows(*layout);
        const bool undoBefore = layout->undoEnabled;
        QList<int> seen;
        layout->fileReadProgress = [&](int percent) {
            seen << percent;
            return percent < c.cancelFrom;
        };
        EXPECT_EQ(layout->importPatchFile(path), c.imported);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        if (c.imported) {
            EXPECT_EQ(seen.last(), 100);
            EXPECT_EQ(allRecords(*layout).size(), 3000);
            EXPECT_EQ(layout->LengthX, 100);
            continue;
        }
        EXPECT_TRUE(hintText(*layout).contains(QStringLiteral("导入已取消"))) << hintText(*layout).toStdString();
        EXPECT_EQ(layout->LengthX, 20);
        EXPECT_EQ(layout->WidthY, 30);
        expectSameRecords(allRecords(*layout), before);
        EXPECT_EQ(layout->itemsById.size(), 2);
        EXPECT_EQ(patchRows(*layout), rowsBefore);
        EXPECT_EQ(layout->groupPreset(3).name, QStringLiteral("Kept")) << "the presets stay with the layout";
        // Cancelled while reading, nothing was touched; after the clear, the
        // history went with it as with every file read.
        EXPECT_EQ(layout->undoEnabled, c.cancelFrom == 0 && undoBefore);
    }
}

// ===========================================================================
// Save and Import commands
// ===========================================================================

TEST(PatchSaveCommand, NameCompletionFollowsTheChosenFilter)
{
    const QString plain = QStringLiteral("Revudazede Patch (Uncompressed) (*.mpx)");
    const QString packed = QStringLiteral("Revudazede Patch (*.mpz)");
    const struct {
        const char* name;
        QString filter;
        const char* expected;
    } cases[] = {
        {"/tmp/a", packed, "/tmp/a.mpz"},
        {"/tmp/a", plain, "/tmp/a.mpx"},
        {"/tmp/a.MPX", packed, "/tmp/a.MPX"},
        {"/tmp/a.Mpz", plain, "/tmp/a.Mpz"},
        {"/tmp/a.xml", QStringLiteral("REVUDAZEDE PATCH (*.MPZ)"), "/tmp/a.xml.mpz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapLayout::patchSaveName(QLatin1String(c.name), c.filter), QLatin1String(c.expected)) << c.name;
    EXPECT_EQ(MapLayout::patchFileFilter(),
        QStringLiteral("Revudazede Patch (Uncompressed) (*.mpx);;Revudazede Patch (*.mpz)"));
}

TEST(PatchSaveCommand, WritesByExtensionAndTellsTheUserOfFailures)
{
    auto layout = samplePatchLayout();
    const QString base = tempPath(QStringLiteral("saved"));
    ASSERT_TRUE(layout->savePatchFile(base, QStringLiteral("Revudazede Patch (*.mpz)")));
    EXPECT_TRUE(isGzipData(readAll(base + ".mpz")));
    const QString upper = tempPath(QStringLiteral("SAVED.MPX"));
    ASSERT_TRUE(layout->savePatchFile(upper, QStringLiteral("Revudazede Patch (*.mpz)")));
    EXPECT_TRUE(readAll(upper).startsWith("<?xml"));
    QStringList told;
    layout->saveFailureNotice = [&told](const QString& title, const QString& text) { told << title + QLatin1Char('|') + text; };
    ASSERT_TRUE(layout->savePatchFile(base, QStringLiteral("Revudazede Patch (*.mpz)")));
    EXPECT_EQ(told, QStringList());

    EXPECT_FALSE(layout->savePatchFile(QString(), QStringLiteral("Revudazede Patch (*.mpz)")));
    EXPECT_EQ(told, QStringList());

    for (const char* name : {"blocked.mpz", "blocked.mpx"}) {
        const QString blocked = tempPath(QLatin1String(name));
        QDir().mkpath(blocked); // a folder where the file should go
        told.clear();
        EXPECT_FALSE(layout->savePatchFile(blocked, QString())) << name;
        // Told in a message that stays until read, naming the file and why;
        // no hint that fades.
        ASSERT_EQ(told.size(), 1) << name;
        EXPECT_TRUE(told.first().contains(QLatin1String(name))) << told.first().toStdString();
        EXPECT_EQ(hintText(*layout), QString()) << name;
        QString error;
        EXPECT_FALSE(QByteArray(name).endsWith("mpz") ? layout->WriteMpzFile(blocked, &error)
                                                      : layout->WriteMpxFile(blocked, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(PatchSaveCommand, TextsFollowTheUiLanguage)
{
    TopLevel language(tempPath(QStringLiteral("Config.list")));
    topLevel() = &language;
    const struct {
        int language;
        const char* filter;
        const char* hint;
    } cases[] = {
        {1, "Revudazede 配接（未压缩） (*.mpx);;Revudazede 配接 (*.mpz)", "无法保存"},
        {2, "Revudazede Patch (Uncompressed) (*.mpx);;Revudazede Patch (*.mpz)", "Could not save"},
    };
    for (const auto& c : cases) {
        language.language = c.language;
        EXPECT_EQ(MapLayout::patchFileFilter(), QString::fromUtf8(c.filter));
        auto layout = freshLayout();
        QString told;
        layout->saveFailureNotice = [&told](const QString&, const QString& text) { told = text; };
        const QString blocked = tempPath(QStringLiteral("lang-blocked.mpx"));
        QDir().mkpath(blocked);
        EXPECT_FALSE(layout->savePatchFile(blocked, QString()));
        EXPECT_TRUE(told.startsWith(QString::fromUtf8(c.hint))) << told.toStdString();
    }
    topLevel() = nullptr;
}

TEST(PatchSaveCommand, ImportReadsTheChosenFile)
{
    auto source = samplePatchLayout();
    const QString path = tempPath(QStringLiteral("import.mpz"));
    ASSERT_TRUE(source->WriteMpzFile(path));
    auto layout = freshLayout();
    EXPECT_FALSE(layout->importPatchFile(QString()));
    ASSERT_TRUE(layout->importPatchFile(path));
    EXPECT_EQ(allRecords(*layout).size(), 5);
}

TEST(LayoutRecordResync, RecordsTakeTheCellsTheirItemsShow)
{
    auto layout = freshLayout();
    ASSERT_TRUE(layout->ResizeMatrix(10, 10, 1));
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 2, 1, LampRGB}});
    // Fixture 2's cell moved on the canvas without its record (as an item
    // restored by other means would be); the others stay where they are.
    auto* moved = qgraphicsitem_cast<QGraphicsRectItem*>(layout->itemsById.value(2));
    ASSERT_NE(moved, nullptr);
    moved->setRect(cellRect(7, 5, layout->cellSize));

    layout->resyncRecordsFromItems();
    LampRecord record;
    ASSERT_TRUE(layout->findRecordById(2, &record));
    EXPECT_EQ(record.x, 7);
    EXPECT_EQ(record.y, 5);
    EXPECT_EQ(record.rx, 7);
    EXPECT_EQ(record.ry, 5);
    EXPECT_DOUBLE_EQ(record.ax, cellAnchor(7));
    EXPECT_EQ(itemRole(moved, RoleX).toInt(), 7);
    EXPECT_EQ(itemRole(moved, RoleRY).toInt(), 5);
    ASSERT_TRUE(layout->findRecordById(3, &record));
    EXPECT_EQ(record.x, 3);
    // The occupancy follows: the old cell is free, the new one taken.
    EXPECT_FALSE(layout->isPositionOccupied(2, 1, 1));
    EXPECT_TRUE(layout->isPositionOccupied(7, 5, 1));
}
