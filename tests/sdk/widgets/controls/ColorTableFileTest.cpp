// The colour table model and the MADRIX colour-table file: exact output,
// round trips, foreign and broken input, and writes that fail.

#include "ColorTableFile.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>
#include "WorkClock.h"

namespace {

ColorTableEntry entry(int r, int g, int b, int w = 0, int a = 0, double pos = 0.0, int fade = 1)
{
    ColorTableEntry e;
    e.r = r;
    e.g = g;
    e.b = b;
    e.w = w;
    e.a = a;
    e.pos = pos;
    e.fade = fade;
    return e;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// ---------------------------------------------------------------------------
// Model

TEST(ColorTableModel, DefaultTableAndRgbForm)
{
    const QVector<ColorTableEntry> d = colortable::defaultEntries();
    const QVector<ColorTableEntry> expected = {
        entry(255, 0, 0, 0, 0, 0.0), entry(255, 255, 0, 0, 0, 0.2), entry(0, 255, 0, 0, 0, 0.4),
        entry(0, 255, 255, 0, 0, 0.6), entry(0, 0, 255, 0, 0, 0.8), entry(255, 0, 255, 0, 0, 1.0),
    };
    ASSERT_EQ(d.size(), expected.size());
    for (int i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].r, expected[i].r) << i;
        EXPECT_EQ(d[i].g, expected[i].g) << i;
        EXPECT_EQ(d[i].b, expected[i].b) << i;
        EXPECT_EQ(d[i].fade, 1) << i;
        EXPECT_DOUBLE_EQ(d[i].pos, expected[i].pos) << i;
    }
    EXPECT_EQ(colortable::rgbList(d), (QVector<QRgb>{0xFFFF0000, 0xFFFFFF00, 0xFF00FF00, 0xFF00FFFF,
                                                     0xFF0000FF, 0xFFFF00FF}));
    // The alpha of a source colour is dropped; the RGB form is always opaque.
    EXPECT_EQ(colortable::entryRgb(colortable::entryFromRgb(0x12345678)), 0xFF345678u);
}

TEST(ColorTableModel, InvertAndGrayscale)
{
    QVector<ColorTableEntry> rows = {entry(0, 128, 255, 7, 9, 0.5, 3), entry(10, 20, 40, 1, 2)};
    colortable::invertEntries(&rows);
    EXPECT_EQ(rows[0], entry(255, 127, 0, 248, 246, 0.5, 3)) << "pos and fade are carried";
    EXPECT_EQ(rows[1], entry(245, 235, 215, 254, 253));

    rows = {entry(10, 20, 40, 7, 9), entry(255, 255, 254)};
    colortable::grayscaleEntries(&rows);
    EXPECT_EQ(rows[0], entry(23, 23, 23, 7, 9)) << "integer mean, w and a stay";
    EXPECT_EQ(rows[1], entry(254, 254, 254));
}

TEST(ColorTableModel, RowEditsIgnoreIndexesOutsideTheTable)
{
    QVector<ColorTableEntry> rows = {entry(1, 1, 1), entry(2, 2, 2), entry(3, 3, 3)};
    colortable::swapEntries(&rows, 0, 2);
    EXPECT_EQ(rows, (QVector<ColorTableEntry>{entry(3, 3, 3), entry(2, 2, 2), entry(1, 1, 1)}));
    colortable::setEntry(&rows, 1, entry(9, 9, 9));
    EXPECT_EQ(rows[1], entry(9, 9, 9));
    const auto before = rows;
    colortable::swapEntries(&rows, -1, 0);
    colortable::swapEntries(&rows, 0, 3);
    colortable::setEntry(&rows, 3, entry(0, 0, 0));
    colortable::setEntry(&rows, -1, entry(0, 0, 0));
    EXPECT_EQ(rows, before);
}

TEST(ColorTableModel, PositionText)
{
    const struct
    {
        double pos;
        const char* text;
    } cases[] = {
        {0.2, "0.2"}, {1.0, "1"}, {0.0, "0"}, {0.4, "0.4"}, {0.6, "0.6"},
        {0.123456789, "0.123457"}, {10.0, "10"}, {100.5, "100.5"}, {-0.25, "-0.25"},
        {1e-7, "0"}, {2.0000004, "2"}, {0.000001, "0.000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colortable::formatPosition(c.pos), QString::fromLatin1(c.text)) << c.pos;
}

// ---------------------------------------------------------------------------
// Writing

TEST(ColorTableFile, DocumentIsExact)
{
    const QDateTime saved(QDate(2024, 3, 5), QTime(7, 8, 9));
    QVector<ColorTableEntry> rows = colortable::defaultEntries();
    rows.append(entry(300, -5, 17, 256, 128, 0.125, 42)); // channels clamp, fade as stored
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<madrix_color_table version=\"0x05000000\" product_version=\"0x0500001e\">\n"
        "    <product>Revudazede</product>\n"
        "    <save_date>2024/03/05 07:08:09</save_date>\n"
        "    <color_list version=\"0x03000000\" info=\"7 entries\">\n"
        "        <color version=\"0x03000000\" r=\"255\" g=\"0\" b=\"0\" w=\"0\" a=\"0\" pos=\"0\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"255\" g=\"255\" b=\"0\" w=\"0\" a=\"0\" pos=\"0.2\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"0\" g=\"255\" b=\"0\" w=\"0\" a=\"0\" pos=\"0.4\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"0\" g=\"255\" b=\"255\" w=\"0\" a=\"0\" pos=\"0.6\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"0\" g=\"0\" b=\"255\" w=\"0\" a=\"0\" pos=\"0.8\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"255\" g=\"0\" b=\"255\" w=\"0\" a=\"0\" pos=\"1\" fade=\"1\"/>\n"
        "        <color version=\"0x03000000\" r=\"255\" g=\"0\" b=\"17\" w=\"255\" a=\"128\" pos=\"0.125\" fade=\"42\"/>\n"
        "    </color_list>\n"
        "</madrix_color_table>\n";
    EXPECT_EQ(colortable::toXml(rows, saved), expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.xml"));
    QString error;
    ASSERT_TRUE(colortable::writeFile(path, rows, saved, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), expected);
}

TEST(ColorTableFile, WrittenTableReadsBackEqual)
{
    const QVector<ColorTableEntry> rows = {
        entry(0, 0, 0), entry(255, 255, 255, 255, 255, 1.0, 0), entry(12, 34, 56, 78, 90, 0.333333, -3),
        entry(1, 2, 3, 4, 5, 17.5, 100000), entry(200, 100, 50, 25, 12, -0.75, 2),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("round.xml"));
    QString error;
    ASSERT_TRUE(colortable::writeFile(path, rows, QDateTime::currentDateTime(), &error));
    QVector<ColorTableEntry> read;
    ASSERT_EQ(colortable::readFile(path, &read, &error), colortable::ReadStatus::Ok);
    EXPECT_EQ(read, rows);

    // Saving again over the file replaces it whole.
    const QVector<ColorTableEntry> shorter = {entry(9, 8, 7)};
    ASSERT_TRUE(colortable::writeFile(path, shorter, QDateTime::currentDateTime(), &error));
    ASSERT_EQ(colortable::readFile(path, &read, &error), colortable::ReadStatus::Ok);
    EXPECT_EQ(read, shorter);
}

TEST(ColorTableFile, FailedWritesAreReported)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/plainfile"), "x"));
    QDir(root).mkdir(QStringLiteral("existing_dir"));
    QDir(root).mkdir(QStringLiteral("readonly"));
    QFile::setPermissions(root + QStringLiteral("/readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const struct
    {
        const char* name;
        QString path;
        bool skipAsRoot;
    } cases[] = {
        {"folder does not exist", root + QStringLiteral("/missing/table.xml"), false},
        {"parent is a file", root + QStringLiteral("/plainfile/table.xml"), false},
        {"target is a folder", root + QStringLiteral("/existing_dir"), false},
        {"read-only folder", root + QStringLiteral("/readonly/table.xml"), true},
    };
    for (const auto& c : cases) {
        if (c.skipAsRoot && geteuid() == 0)
            continue; // root writes into read-only folders
        QString error;
        EXPECT_FALSE(colortable::writeFile(c.path, colortable::defaultEntries(),
                                           QDateTime::currentDateTime(), &error))
            << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo(c.path).isFile()) << c.name;
    }
    EXPECT_EQ(readAll(root + QStringLiteral("/plainfile")), QByteArray("x"));
    QFile::setPermissions(root + QStringLiteral("/readonly"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// ---------------------------------------------------------------------------
// Reading

struct ReadCase
{
    const char* name;
    QByteArray xml;
    colortable::ReadStatus status;
    QVector<ColorTableEntry> rows; // when Ok
};

QByteArray repeat(const QByteArray& part, int n)
{
    QByteArray out;
    out.reserve(part.size() * n);
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

TEST(ColorTableFile, ReaderHandlesForeignBrokenAndHostileInput)
{
    using S = colortable::ReadStatus;
    const QByteArray head = "<?xml version=\"1.0\"?>\n";
    const QByteArray good =
        head + "<madrix_color_table><color_list><color r=\"1\" g=\"2\" b=\"3\" w=\"4\" a=\"5\" pos=\"0.5\" fade=\"7\"/>"
               "<color r=\"9\" g=\"8\" b=\"7\" w=\"6\" a=\"5\" pos=\"1\" fade=\"2\"/></color_list></madrix_color_table>";
    const QByteArray laughs =
        head + "<!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
               "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
               "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
               "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
               "<t><color r=\"&h;\"/>&h;</t>";
    const QByteArray external =
        head + "<!DOCTYPE t [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><t><color r=\"1\"/>&x;</t>";
    const QByteArray deep = repeat("<n>", 200000) + "<color r=\"1\"/>";

    const ReadCase cases[] = {
        {"well-formed table", good, S::Ok,
         {entry(1, 2, 3, 4, 5, 0.5, 7), entry(9, 8, 7, 6, 5, 1.0, 2)}},
        {"foreign root", head + "<palette><color r=\"10\" g=\"20\" b=\"30\"/></palette>", S::Ok,
         {entry(10, 20, 30)}},
        {"colour outside any list, lists and versions ignored",
         head + "<madrix_color_table version=\"x\"><color r=\"5\"/><color_list info=\"4294967295 entries\">"
                "<color g=\"6\"/></color_list><other><color b=\"7\"/></other></madrix_color_table>",
         S::Ok, {entry(5, 0, 0), entry(0, 6, 0), entry(0, 0, 7)}},
        {"missing attributes take defaults", head + "<t><color/></t>", S::Ok, {entry(0, 0, 0, 0, 0, 0.0, 1)}},
        {"channels clamp", head + "<t><color r=\"300\" g=\"-20\" b=\"255\" w=\"256\" a=\"0\"/></t>", S::Ok,
         {entry(255, 0, 255, 255, 0)}},
        {"garbage numbers", head + "<t><color r=\"abc\" g=\"0xFF\" b=\"12.7\" w=\"\" a=\"1e3\" pos=\"abc\" fade=\"x\"/></t>",
         S::Ok, {entry(0, 0, 0, 0, 0, 0.0, 1)}},
        {"numbers too large for their type",
         head + "<t><color r=\"99999999999999999999\" pos=\"1e400\" fade=\"99999999999\"/></t>", S::Ok,
         {entry(0, 0, 0, 0, 0, 0.0, 1)}},
        {"non-finite positions", head + "<t><color pos=\"nan\"/><color pos=\"inf\"/><color pos=\"-inf\"/></t>",
         S::Ok, {entry(0, 0, 0), entry(0, 0, 0), entry(0, 0, 0)}},
        {"negative fade kept", head + "<t><color fade=\"-4\" pos=\"-2.5\"/></t>", S::Ok,
         {entry(0, 0, 0, 0, 0, -2.5, -4)}},
        {"truncated after two colours", good.left(good.indexOf("</color_list>")), S::XmlError, {}},
        {"truncated inside a tag", good.left(60), S::XmlError, {}},
        {"empty file", QByteArray(), S::XmlError, {}},
        {"not XML", QByteArray("\x00\x01\x02\xff\xfe garbage", 13), S::XmlError, {}},
        {"mismatched tags", head + "<t><color r=\"1\"></t>", S::XmlError, {}},
        {"root only", head + "<madrix_color_table version=\"0x05000000\"/>", S::NoColors, {}},
        {"empty list", head + "<madrix_color_table><color_list info=\"99 entries\"/></madrix_color_table>",
         S::NoColors, {}},
        {"colour only as text", head + "<t>color</t>", S::NoColors, {}},
        {"entity expansion bomb", laughs, S::XmlError, {}},
        // Left unresolved: nothing outside the document is read.
        {"external entity", external, S::Ok, {entry(1, 0, 0)}},
        {"deep nesting, unclosed", deep, S::XmlError, {}},
    };
    for (const auto& c : cases) {
        const QVector<ColorTableEntry> sentinel = {entry(42, 42, 42)};
        QVector<ColorTableEntry> rows = sentinel;
        QString error;
        testing_env::WorkClock timer;
        timer.start();
        const S status = colortable::readXml(c.xml, &rows, &error);
        EXPECT_EQ(int(status), int(c.status)) << c.name << ": " << error.toStdString();
        if (c.status == S::Ok) {
            EXPECT_EQ(rows, c.rows) << c.name;
        } else {
            EXPECT_EQ(rows, sentinel) << c.name << ": the table is kept on failure";
        }
        if (c.status == S::XmlError) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
        // A guard against hangs, generous enough for sanitizer builds.
        EXPECT_TRUE(timer.within(20000)) << c.name;
    }
}

TEST(ColorTableFile, ManyColoursAreAllRead)
{
    const QByteArray xml = "<t>" + repeat("<color r=\"1\" g=\"2\" b=\"3\"/>", 20000) + "</t>";
    QVector<ColorTableEntry> rows;
    QString error;
    ASSERT_EQ(colortable::readXml(xml, &rows, &error), colortable::ReadStatus::Ok);
    EXPECT_EQ(rows.size(), 20000);
}

TEST(ColorTableFile, MissingFileReportsTheOpenError)
{
    QVector<ColorTableEntry> rows = {entry(1, 1, 1)};
    QString error;
    EXPECT_EQ(colortable::readFile(testing_env::tempRoot() + QStringLiteral("/nope.xml"), &rows, &error),
              colortable::ReadStatus::OpenFailed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(rows.size(), 1);
}

} // namespace
