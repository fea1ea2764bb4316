// The fixture-library file: writing and reading ".qnl" entries, the folder
// scan, the usable-entry rules and the picture path rules.

#include "FixtureLibrary.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "Xml.h"
#include "XmlTokenBounds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString dataRoot()
{
    return testing_env::tempRoot() + QStringLiteral("/data");
}

QString writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    f.close();
    return path;
}

QString touch(const QString& path)
{
    return writeText(path, QByteArray());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

XmlData sampleEntry()
{
    XmlData e;
    e.manufacturer = QStringLiteral("Someone Else");
    e.pixel_count_x = 3;
    e.pixel_count_y = 1;
    e.pixel_count_z = 1;
    e.dmx_channel_count = 9;
    e.color_depth = 3;
    const char* names[] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        XmlDataChannel ch;
        ch.version = QStringLiteral("0x01000000");
        ch.name = QLatin1String(names[i]);
        ch.number = i + 1;
        ch.color_channel = i + 1;
        ch.x = i;
        e.channels.append(ch);
    }
    for (int row = 0; row < XmlData::SheetRowCount; ++row) {
        e.sheetLabels[size_t(row)] = QLatin1String(XmlData::kSheetRowKeys[row]);
        e.sheetValues[size_t(row)] = QStringLiteral("v%1").arg(row);
    }
    e.sheetValues[XmlData::SheetModel] = QStringLiteral("LW-AUTO-RGB");
    e.sheetValues[XmlData::SheetName] = QStringLiteral("Bar <1>\nsecond & \"line\"");
    e.sheetValues[XmlData::SheetDescription] = QStringLiteral("tab\there\r\nend");
    e.PictureOne = QStringLiteral("/LibraryGenerator/a.png");
    return e;
}

} // namespace

TEST(FixtureXml, DefaultEntry)
{
    const XmlData e;
    EXPECT_EQ(e.pixel_count_x, 0);
    EXPECT_EQ(e.pixel_count_y, 0);
    EXPECT_EQ(e.pixel_count_z, 1);
    EXPECT_EQ(e.dmx_channel_count, 0);
    EXPECT_EQ(e.color_depth, 3);
    EXPECT_TRUE(e.channels.isEmpty());
}

// The written document matches the golden file (apart from the save time),
// is well-formed for xmllint and reads back to the same fields.
TEST(FixtureXml, WritesTheGoldenDocumentAndReadsItBack)
{
    const QString path = touch(dataRoot() + QStringLiteral("/golden/entry.qnl"));
    ASSERT_TRUE(Xml().WriteXmlData(path, sampleEntry()));
    QByteArray written = readAll(path);
    EXPECT_FALSE(written.endsWith('\n'));
    const QRegularExpression date(QStringLiteral("<save_date>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}</save_date>"));
    QString text = QString::fromUtf8(written);
    ASSERT_TRUE(text.contains(date)) << text.toStdString();
    text.replace(date, QStringLiteral("<save_date>DATE</save_date>"));
    const QString golden = QString::fromUtf8(readAll(QStringLiteral(FIXTURE_TEST_DATA "/fixture_golden.qnl")));
    EXPECT_EQ(text.toStdString(), golden.toStdString());

    if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}), 0);
    }

    XmlData back;
    ASSERT_TRUE(Xml().readXmlData(path, back));
    XmlData expected = sampleEntry();
    expected.manufacturer = expected.unit_name = expected.short_name = expected.protocol_name
        = QStringLiteral("Revudazede");
    expected.homepage = Xml::homepageAddress();
    expected.file_path = path;
    // Carriage returns and tabs survive through character references.
    EXPECT_EQ(back, expected);
}

// Reader cases, one small document each.
TEST(FixtureXml, ReaderCases)
{
    struct Case
    {
        const char* name;
        QByteArray xml;
        bool result;
        std::function<void(const XmlData&)> check;
        bool whole = true; // of a read that gave an entry
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const Case cases[] = {
        {"pixel_count without z gives 0", head + "<r><pixel_count value=\"9\" x=\"2\" y=\"3\"/></r>", true,
            [](const XmlData& e) {
                EXPECT_EQ(e.pixel_count_x, 2);
                EXPECT_EQ(e.pixel_count_y, 3);
                EXPECT_EQ(e.pixel_count_z, 0);
            }},
        {"no pixel_count keeps 0x0x1", head + "<r><color_depth value=\"4\"/></r>", true,
            [](const XmlData& e) {
                EXPECT_EQ(e.pixel_count_z, 1);
                EXPECT_EQ(e.color_depth, 4);
            }},
        {"backslash-n only in Name and Description",
            head + "<r><Description name=\"d\" value=\"a\\nb\"/><Model name=\"m\" value=\"x\\ny\"/></r>", true,
            [](const XmlData& e) {
                EXPECT_EQ(e.sheetValues[XmlData::SheetDescription], QStringLiteral("a\nb"));
                EXPECT_EQ(e.sheetValues[XmlData::SheetModel], QStringLiteral("x\\ny"));
            }},
        {"negative and bad integers", head + "<r><channel number=\"-1\" color_channel=\"x\" x=\"\"/></r>", true,
            [](const XmlData& e) {
                ASSERT_EQ(e.channels.size(), 1);
                EXPECT_EQ(e.channels.at(0).number, -1);
                EXPECT_EQ(e.channels.at(0).color_channel, 0);
                EXPECT_EQ(e.channels.at(0).x, 0);
            }},
        {"names at any depth, last wins",
            head + "<other><a><unit_name value=\"1\"/></a><unit_name value=\"2\"/></other>", true,
            [](const XmlData& e) { EXPECT_EQ(e.unit_name, QStringLiteral("2")); }},
        // An XML error ends the read: what came before stays, the result says so.
        {"truncated document", head + "<r><color_depth value=\"4\"/><Model name=\"m\" value=\"A\"/><channel", false,
            [](const XmlData& e) {
                EXPECT_EQ(e.color_depth, 4);
                EXPECT_EQ(e.sheetValues[XmlData::SheetModel], QStringLiteral("A"));
                EXPECT_TRUE(e.channels.isEmpty());
            }},
        // A name or text past what a reader keeps is cut before the read:
        // the elements after it are read, the entry is used, and it counts
        // as read in part (not written back over its file).
        {"an element name the XML reader cannot take",
            head + "<r><" + QByteArray(5000, 'n') + "/><color_depth value=\"4\"/></r>", true,
            [](const XmlData& e) { EXPECT_EQ(e.color_depth, 4); }, false},
        {"an unknown element with a name just past what a name keeps",
            head + "<r><Model name=\"m\" value=\"A\"/><" + QByteArray(1025, 'f') + " a=\"1\"><x/></"
                + QByteArray(1025, 'f') + "><color_depth value=\"4\"/></r>",
            true,
            [](const XmlData& e) {
                EXPECT_EQ(e.sheetValues[XmlData::SheetModel], QStringLiteral("A"));
                EXPECT_EQ(e.color_depth, 4);
            },
            false},
        {"an unknown element with a long name that is kept",
            head + "<r><" + QByteArray(1000, 'f') + "/><FutureThing/><color_depth value=\"4\"/></r>", true,
            [](const XmlData& e) { EXPECT_EQ(e.color_depth, 4); }},
        {"a value past every bound",
            head + "<r><Description name=\"d\" value=\"" + QByteArray(int(xmltokens::kMaxTokenChars) + 10, 'v')
                + "\"/><color_depth value=\"4\"/></r>",
            true,
            [](const XmlData& e) {
                EXPECT_EQ(e.sheetValues[XmlData::SheetDescription].size(), xmltokens::kMaxTokenChars);
                EXPECT_EQ(e.color_depth, 4);
            },
            false},
        {"not XML at all", "just some text", false,
            [](const XmlData& e) { EXPECT_EQ(e.sheetValues[XmlData::SheetModel], QString()); }},
        {"empty file", "", false, [](const XmlData&) {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeText(dataRoot() + QStringLiteral("/reader/%1.qnl").arg(n++), c.xml);
        XmlData e;
        testing_env::LogCapture log;
        QString why;
        bool whole = true;
        EXPECT_EQ(Xml().readXmlData(path, e, &why, &whole), c.result);
        EXPECT_EQ(e.file_path, path);
        c.check(e);
        if (!c.result) {
            EXPECT_TRUE(log.contains(QStringLiteral("line")));
            EXPECT_FALSE(why.isEmpty());
            EXPECT_FALSE(whole);
        } else {
            EXPECT_EQ(whole, c.whole);
            // A read in part says why, for the user.
            EXPECT_EQ(why.isEmpty(), c.whole) << why.toStdString();
            EXPECT_EQ(log.contains(QStringLiteral("line")), !c.whole);
        }
    }
}

TEST(FixtureXml, ReadingTwiceDoublesTheChannels)
{
    const QString path = writeText(dataRoot() + QStringLiteral("/twice.qnl"),
        "<r><channel name=\"Red\"/><channel name=\"Green\"/></r>");
    XmlData e;
    ASSERT_TRUE(Xml().readXmlData(path, e));
    ASSERT_TRUE(Xml().readXmlData(path, e));
    EXPECT_EQ(e.channels.size(), 4);
}

TEST(FixtureXml, MissingFilesAreNeitherReadNorCreated)
{
    const QString path = dataRoot() + QStringLiteral("/missing/none.qnl");
    XmlData e;
    e.color_depth = 7;
    testing_env::LogCapture log;
    EXPECT_FALSE(Xml().readXmlData(path, e));
    EXPECT_TRUE(log.contains(QStringLiteral("文件不存在")));
    EXPECT_EQ(e.color_depth, 7);
    EXPECT_TRUE(e.file_path.isEmpty());

    EXPECT_FALSE(Xml().WriteXmlData(path, sampleEntry()));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(FixtureXml, AFailedWriteLeavesTheFileAsItWas)
{
    const QString dir = dataRoot() + QStringLiteral("/readonly");
    const QString path = writeText(dir + QStringLiteral("/e.qnl"), "<r/>");
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(dir).isWritable())
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_FALSE(Xml().WriteXmlData(path, sampleEntry()));
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), QByteArray("<r/>"));
}

TEST(FixtureLibraryScan, CollectsQnlFilesDepthFirstInNameOrder)
{
    const QString root = dataRoot() + QStringLiteral("/scan");
    touch(root + QStringLiteral("/B.QNL"));
    touch(root + QStringLiteral("/a/inner.qnl"));
    touch(root + QStringLiteral("/a/notes.txt"));
    touch(root + QStringLiteral("/c.qnl"));
    touch(root + QStringLiteral("/.hidden.qnl"));
    touch(root + QStringLiteral("/readme.txt"));
    const QStringList files = fixture_library::collectLibraryFiles(root + QLatin1Char('/'));
    // Upper case sorts before lower case: "B.QNL", then folder "a", then "c.qnl".
    EXPECT_EQ(files, (QStringList{root + QStringLiteral("/B.QNL"), root + QStringLiteral("/a/inner.qnl"),
                         root + QStringLiteral("/c.qnl")}));
    EXPECT_TRUE(fixture_library::collectLibraryFiles(root + QStringLiteral("/absent")).isEmpty());
}

TEST(FixtureLibraryScan, UsableEntryRules)
{
    struct Case
    {
        const char* name;
        std::function<void(XmlData&)> change;
        bool usable;
    };
    const Case cases[] = {
        {"sample", [](XmlData&) {}, true},
        {"no model", [](XmlData& e) { e.sheetValues[XmlData::SheetModel] = QStringLiteral("  "); }, false},
        {"zero width", [](XmlData& e) { e.pixel_count_x = 0; }, false},
        {"z 0 (no z attribute)", [](XmlData& e) { e.pixel_count_z = 0; }, false},
        {"width 65537", [](XmlData& e) { e.pixel_count_x = 65537; }, false},
        {"width 65536", [](XmlData& e) { e.pixel_count_x = 65536; }, true},
        {"no channels counted", [](XmlData& e) { e.dmx_channel_count = 0; }, false},
        {"513 channels counted", [](XmlData& e) { e.dmx_channel_count = 513; }, false},
        {"RGBW", [](XmlData& e) { e.color_depth = 4; }, true},
        {"depth 5", [](XmlData& e) { e.color_depth = 5; }, false},
        {"513 channel records", [](XmlData& e) {
             while (e.channels.size() < 513)
                 e.channels.append(XmlDataChannel());
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlData e = sampleEntry();
        c.change(e);
        QString why;
        EXPECT_EQ(fixture_library::isUsableEntry(e, &why), c.usable);
        EXPECT_EQ(why.isEmpty(), c.usable);
    }
}

// Stored picture paths resolve inside the library folder only.
TEST(FixtureLibraryPictures, HostilePathsResolveToNothing)
{
    const QString lib = fixture_library::libraryFolder();
    QDir().mkpath(lib + QStringLiteral("/sub"));
    const QString outside = writeText(dataRoot() + QStringLiteral("/secret.png"), "x");
    QFile::link(outside, lib + QStringLiteral("/link.png"));
    struct Case
    {
        const char* stored;
        QString expected;
    };
    const Case cases[] = {
        {"/LibraryGenerator/a.png", lib + QStringLiteral("/a.png")},
        {"\\LibraryGenerator\\sub\\b.png", lib + QStringLiteral("/sub/b.png")},
        {"/LibraryGenerator/sub/../a.png", lib + QStringLiteral("/a.png")},
        {"/../../x", QString()},
        {"/LibraryGenerator/../secret.png", QString()},
        {"/LibraryGenerator/../../../../etc/passwd", QString()},
        {"/LibraryGeneratorX/a.png", QString()},
        {"/LibraryGenerator/link.png", QString()},
        {"/LibraryGenerator", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(fixture_library::resolvePicturePath(QString::fromUtf8(c.stored)), c.expected);
    }
    EXPECT_EQ(fixture_library::storedPicturePath(lib + QStringLiteral("/sub/b.png")),
        QStringLiteral("/LibraryGenerator/sub/b.png"));
    EXPECT_TRUE(fixture_library::storedPicturePath(outside).isEmpty());
}

TEST(FixtureLibraryPictures, ReadsAtTheShownSizeAndRefusesHugeOnes)
{
    const QString lib = fixture_library::libraryFolder();
    QDir().mkpath(lib);
    QImage wide(1000, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(lib + QStringLiteral("/wide.png")));
    const QImage shown = fixture_library::readPictureScaled(lib + QStringLiteral("/wide.png"), QSize(260, 120));
    EXPECT_EQ(shown.size(), QSize(260, 120));

    QImage huge(8193, 1, QImage::Format_RGB32);
    huge.fill(Qt::blue);
    ASSERT_TRUE(huge.save(lib + QStringLiteral("/huge.png")));
    EXPECT_TRUE(fixture_library::readPictureScaled(lib + QStringLiteral("/huge.png"), QSize(260, 120)).isNull());
    EXPECT_TRUE(fixture_library::readPictureScaled(lib + QStringLiteral("/none.png"), QSize(260, 120)).isNull());
}
