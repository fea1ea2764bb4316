// The batch-add benchmark: the matrix a point count gets, the scenario on a
// real layout window, its failures and the report.

#include "WindowTestSupport.h"

#include "BatchAddBenchmark.h"
#include "DataRoot.h"
#include "LayoutFlags.h"
#include "Xml.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace window_test;

namespace {

void writePreviewFixture()
{
    const QString path = layoutPreviewFixturePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    XmlData e = XmlData::singlePixel(3);
    e.sheetValues[XmlData::SheetModel] = QStringLiteral("LW-LAYOUT-PREVIEW");
    ASSERT_TRUE(Xml().WriteXmlData(path, e));
}

QJsonObject readReport(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

TEST(BatchAdd, MatrixForAPointCount)
{
    const struct
    {
        int n;
        const char* matrix;
        qint64 volume;
    } cases[] = {
        {1, "1x1x1", 1}, {7, "2x2x2", 8}, {10, "10x1x1", 10}, {20, "3x3x3", 27}, {64, "4x4x4", 64},
        {100, "5x5x4", 100}, {500, "8x8x8", 512}, {600, "600x1x1", 600}, {999, "10x10x10", 1000},
        {1000, "10x10x10", 1000}, {1234, "11x12x10", 1320}, {10000, "32x32x10", 10240},
        {100000, "100x100x10", 100000}, {170000, "130x131x10", 170300},
    };
    for (const auto& c : cases) {
        const BatchAddMatrix m = batchAddMatrixFor(c.n);
        EXPECT_EQ(m.text(), QLatin1String(c.matrix)) << c.n;
        EXPECT_EQ(m.volume(), c.volume) << c.n;
        EXPECT_GE(m.volume(), c.n);
    }
}

TEST(BatchAdd, ScenarioPlacesChecksAndReports)
{
    auto layout = makeWindow(2);
    writePreviewFixture();
    const QString dir = testing_env::tempRoot() + QStringLiteral("/reports/new/folder");
    struct Case
    {
        int n;
        const char* matrix;
        int placed;
    };
    for (const Case& c : {Case{1, "1x1x1", 1}, Case{20, "3x3x3", 27}, Case{600, "600x1x1", 600},
             Case{1234, "11x12x10", 1320},
             // The most a user may ask for: its matrix rounds past what 1,024
             // universes address, and exactly the points asked for are placed.
             Case{174080, "132x132x10", 174080}}) {
        SCOPED_TRACE(c.n);
        layout->overlapAllowed = true;
        const QString report = dir + QStringLiteral("/batch_%1.json").arg(c.n);
        QString error;
        ASSERT_TRUE(runLayoutPreviewBenchmark(layout.get(), c.n, report, &error, c.n == 20)) << error.toStdString();
        EXPECT_FALSE(layoutBenchmarkRunning());
        EXPECT_TRUE(layout->overlapAllowed) << "overlap mode is restored";
        EXPECT_EQ(layout->itemsById.size(), c.placed);
        EXPECT_GE(layout->LengthX, 10);
        const QJsonObject json = readReport(report);
        EXPECT_EQ(json.keys(), (QStringList{"beforeOptimization", "matrix", "pointCount", "scenario", "timingsMs"}));
        EXPECT_EQ(json.value("scenario").toString(), QStringLiteral("batch_add"));
        EXPECT_EQ(json.value("pointCount").toInt(), c.n);
        EXPECT_EQ(json.value("matrix").toString(), QLatin1String(c.matrix));
        EXPECT_EQ(json.value("beforeOptimization").toBool(), c.n == 20);
        const QJsonObject t = json.value("timingsMs").toObject();
        EXPECT_EQ(t.keys(), (QStringList{"chennelSort", "collision", "drawLoop", "sceneAdd", "sqlInsert", "total"}));
        EXPECT_EQ(t.value("sqlInsert").toInt(), 0);
        EXPECT_EQ(t.value("sceneAdd").toInt(), 0);
        EXPECT_GE(t.value("total").toInt(), t.value("drawLoop").toInt());
    }
    // The layout the scenario leaves, for a person to look at.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    layout->resize(1400, 860);
    settle();
    EXPECT_TRUE(layout->grab().save(QStringLiteral(SCREENSHOT_DIR "/batch_add_1234.png")));
}

// Batch add alone on a fresh data root: no fixture library yet, and the
// scenario makes the fixture it places.
TEST(BatchAdd, ScenarioOnAFreshDataRootMakesItsFixture)
{
    auto layout = makeWindow(2);
    QDir(lumensdk::dataRoot() + QStringLiteral("/LibraryGenerator")).removeRecursively();
    const QString report = testing_env::tempRoot() + QStringLiteral("/fresh.json");
    QString error;
    ASSERT_TRUE(runLayoutPreviewBenchmark(layout.get(), 4, report, &error, false)) << error.toStdString();
    EXPECT_EQ(layout->itemsById.size(), 4); // a 2x2x1 block
    XmlData fixture;
    ASSERT_TRUE(Xml().readXmlData(layoutPreviewFixturePath(), fixture));
    EXPECT_EQ(fixture.sheetValues[XmlData::SheetModel], QStringLiteral("LW-LAYOUT-PREVIEW"));
    EXPECT_EQ(readReport(report).value(QStringLiteral("pointCount")).toInt(), 4);
}

TEST(BatchAdd, ScenarioFailures)
{
    auto layout = makeWindow(2);
    const QString report = testing_env::tempRoot() + QStringLiteral("/fail.json");
    QString error;
    EXPECT_FALSE(runLayoutPreviewBenchmark(nullptr, 5, report, &error, false));
    EXPECT_EQ(error, QStringLiteral("Invalid map layout or point count"));
    EXPECT_FALSE(runLayoutPreviewBenchmark(layout.get(), 0, report, &error, false));
    EXPECT_EQ(error, QStringLiteral("Invalid map layout or point count"));

    // A fixture that stands there but does not read fails; the scenario
    // does not write over it.
    QDir().mkpath(QFileInfo(layoutPreviewFixturePath()).absolutePath());
    QFile::remove(layoutPreviewFixturePath());
    {
        QFile broken(layoutPreviewFixturePath());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("<not a fixture");
    }
    EXPECT_FALSE(runLayoutPreviewBenchmark(layout.get(), 5, report, &error, false));
    EXPECT_EQ(error, QStringLiteral("Failed to read fixture: ") + layoutPreviewFixturePath());
    EXPECT_FALSE(layoutBenchmarkRunning());
    QFile broken(layoutPreviewFixturePath());
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    EXPECT_EQ(broken.readAll(), QByteArray("<not a fixture"));

    // A refused block: no report.
    writePreviewFixture();
    XmlData wide = XmlData::singlePixel(3);
    wide.pixel_count_x = 70000; // no matrix holds it
    {
        QFile f(layoutPreviewFixturePath());
        f.open(QIODevice::WriteOnly);
    }
    ASSERT_TRUE(Xml().WriteXmlData(layoutPreviewFixturePath(), wide));
    EXPECT_FALSE(runLayoutPreviewBenchmark(layout.get(), 5, report, &error, false));
    EXPECT_EQ(error, QStringLiteral("Expected 8 items, got 0")); // 5 points take a 2x2x2 block
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_FALSE(batchAddTimingActive());

    // A report path that cannot be written.
    writePreviewFixture();
    const QString blocked = testing_env::tempRoot() + QStringLiteral("/blocker");
    QFile b(blocked);
    b.open(QIODevice::WriteOnly);
    b.close();
    const QString bad = blocked + QStringLiteral("/report.json");
    EXPECT_FALSE(runLayoutPreviewBenchmark(layout.get(), 5, bad, &error, false));
    // The reason is the system's, for the folder in the path, which is a file.
    EXPECT_EQ(error, QStringLiteral("Failed to write report: ") + bad + QStringLiteral(" (the folder ") + blocked
                         + QStringLiteral(": Not a directory)"));
}
