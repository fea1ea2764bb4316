// The DXF import: entity reader and scratch tables, port chains, the window's
// two import flows and the selection outline item.

#include "WindowTestSupport.h"

#include "DxfCanvas.h"
#include "DxfImportData.h"
#include "Dxf.h"
#include "LogCapture.h"
#include "SelectItem.h"
#include "ThemeManager.h"
#include "datacentre.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QGraphicsItemGroup>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include "WorkClock.h"

using namespace window_test;

namespace {

QString plan(const char* name)
{
    return QStringLiteral(DXF_TEST_DATA "/") + QLatin1String(name);
}

// One DXF window for the whole program, as in the application.
DXF* dxfWindow()
{
    ensureTopLevel(1);
    if (!g_dxfLayout())
        g_dxfLayout() = new DXF(nullptr);
    g_dxfLayout()->ui->comboBox_RgbType->setCurrentIndex(0);
    g_dxfLayout()->ui->comboBox_Ratio->setCurrentIndex(0);
    return g_dxfLayout();
}

// Hand-written entities: group codes right-aligned in three characters.
QStringList circle(const char* x, const char* y, const char* colour = nullptr)
{
    QStringList l{QStringLiteral("  0"), QStringLiteral("CIRCLE"), QStringLiteral("  8"), QStringLiteral("0")};
    if (colour)
        l << QStringLiteral(" 62") << QLatin1String(colour);
    l << QStringLiteral(" 10") << QLatin1String(x) << QStringLiteral(" 20") << QLatin1String(y) << QStringLiteral(" 30")
      << QStringLiteral("0") << QStringLiteral(" 40") << QStringLiteral("1");
    return l;
}

QStringList line(const char* x, const char* y, const char* x2, const char* y2, const char* colour = nullptr)
{
    QStringList l{QStringLiteral("  0"), QStringLiteral("LINE"), QStringLiteral("  8"), QStringLiteral("0")};
    if (colour)
        l << QStringLiteral(" 62") << QLatin1String(colour);
    l << QStringLiteral(" 10") << QLatin1String(x) << QStringLiteral(" 20") << QLatin1String(y) << QStringLiteral(" 30")
      << QStringLiteral("0") << QStringLiteral(" 11") << QLatin1String(x2) << QStringLiteral(" 21") << QLatin1String(y2)
      << QStringLiteral(" 31") << QStringLiteral("0");
    return l;
}

QStringList text(const char* x, const char* y, const QString& value, const char* colour = nullptr)
{
    QStringList l{QStringLiteral("  0"), QStringLiteral("TEXT"), QStringLiteral("  8"), QStringLiteral("0")};
    if (colour)
        l << QStringLiteral(" 62") << QLatin1String(colour);
    l << QStringLiteral(" 10") << QLatin1String(x) << QStringLiteral(" 20") << QLatin1String(y) << QStringLiteral(" 30")
      << QStringLiteral("0") << QStringLiteral(" 40") << QStringLiteral("1") << QStringLiteral("  1") << value;
    return l;
}

QStringList drawing(const QList<QStringList>& entities)
{
    QStringList l{QStringLiteral("  0"), QStringLiteral("SECTION"), QStringLiteral("  2"), QStringLiteral("ENTITIES")};
    for (const QStringList& e : entities)
        l << e;
    l << QStringLiteral("  0") << QStringLiteral("ENDSEC") << QStringLiteral("  0") << QStringLiteral("EOF");
    return l;
}

QString nothingImported(const QString& file)
{
    return QStringLiteral("未导入任何灯具：%1 中没有完整的端口链，布局保持不变").arg(file);
}

struct LampCell
{
    int x, y, port;
    bool operator==(const LampCell& o) const { return x == o.x && y == o.y && port == o.port; }
};

std::ostream& operator<<(std::ostream& os, const LampCell& l)
{
    return os << "(" << l.x << "," << l.y << " p" << l.port << ")";
}

class DxfImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = dxfWindow();
        outputDeviceRoot()->pauseFlag() = false;
    }

    QString write(const QString& name, const QStringList& lines, const char* end = "\n")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join(QLatin1String(end)) + QLatin1String(end)).toUtf8());
        return path;
    }

    // Rows of a scratch table through the sqlite3 program.
    QStringList sqlite(const QString& statement)
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {sqlDataInstance()->databasePath(), statement});
        EXPECT_TRUE(p.waitForFinished(10000));
        return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList messageLines() const
    {
        return window->textEdit->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QVector<QVector<LampCell>> chains()
    {
        QVector<QVector<LampCell>> out;
        const DxfImportData& data = dxfImportData();
        for (int c = 0; c < data.chains.size(); ++c) {
            QVector<LampCell> lamps;
            for (int l = 0; l < data.chains.value(c).size(); ++l) {
                const DxfLampEntry* e = data.lamp(c, l);
                lamps.append({e->cellX, e->cellY, e->port});
            }
            out.append(lamps);
        }
        return out;
    }

    QTemporaryDir dir;
    DXF* window = nullptr;
};

} // namespace


// --- reader -------------------------------------------------------------------

TEST_F(DxfImport, ReaderFillsTablesFromOneAndRenumbersOnTheNextRead)
{
    ASSERT_TRUE(window->ReadDxfFiel(plan("six_lamps_r12.dxf")));
    EXPECT_EQ(window->circleCount, 6);
    EXPECT_EQ(window->lineCount, 6);
    EXPECT_EQ(window->textCount, 3);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT Serial, CircleX, CircleY, CircleColour, CircleFlag FROM CircleData")),
        (QStringList{"1|10.3|15.1|G|1", "2|20.4|15.1|W|1", "3|30.6|15.1|R|1", "4|30.6|5.2|G|1", "5|20.4|5.2|W|1",
            "6|10.3|5.2|W|1"}));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT Serial, TextValue, TextColour FROM TextData")),
        (QStringList{"1|Ports1|G", "2|A-Ports3|G", "3|LED|W"}));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT Serial, LineX2, LineColour, LineFlag, typeof(LineFlag), typeof(LineX) "
                                    "FROM LineData WHERE Serial = 6")),
        QStringList{"6|20.4|W|1|integer|real"});

    // A second read starts numbering at 1 again and keeps nothing of the first.
    const QString path = write(QStringLiteral("one.dxf"), drawing({circle("5", "6", "1")}));
    ASSERT_TRUE(window->ReadDxfFiel(path));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT Serial, CircleX, CircleColour FROM CircleData")), QStringList{"1|5.0|R"});
    EXPECT_TRUE(sqlite(QStringLiteral("SELECT * FROM LineData")).isEmpty());
    EXPECT_TRUE(sqlite(QStringLiteral("SELECT * FROM TextData")).isEmpty());
}

struct ReaderCase
{
    const char* name;
    QStringList lines;
    const char* end;
    QStringList circles; // "X|Y|colour"
    QStringList lines2;  // "X|Y|X2|Y2|colour"
    QStringList texts;   // "X|Y|value"
};

class DxfReaderForms : public DxfImport, public ::testing::WithParamInterface<ReaderCase>
{
};

TEST_P(DxfReaderForms, StoresWhatTheWalkFinds)
{
    const ReaderCase& c = GetParam();
    const QString path = write(QStringLiteral("form.dxf"), c.lines, c.end);
    ASSERT_TRUE(window->ReadDxfFiel(path));
    EXPECT_EQ(sqlite(QStringLiteral("SELECT CircleX, CircleY, CircleColour FROM CircleData ORDER BY Serial")),
        c.circles);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT LineX, LineY, LineX2, LineY2, LineColour FROM LineData ORDER BY Serial")),
        c.lines2);
    EXPECT_EQ(sqlite(QStringLiteral("SELECT TextX, TextY, TextValue FROM TextData ORDER BY Serial")), c.texts);
}

INSTANTIATE_TEST_SUITE_P(Cases, DxfReaderForms,
    ::testing::Values(
        ReaderCase{"ColourLetters",
            drawing({circle("1", "1", "3"), circle("2", "1", "1"), circle("3", "1", "7"), circle("4", "1", "256"),
                circle("5", "1"), circle("6", "1", "x")}),
            "\n", {"1.0|1.0|G", "2.0|1.0|R", "3.0|1.0|W", "4.0|1.0|W", "5.0|1.0|W", "6.0|1.0|W"}, {}, {}},
        ReaderCase{"ColourAfterLineTypeIsIgnored",
            {"  0", "CIRCLE", "  8", "0", "  6", "DASHED", " 62", "3", " 10", "7", " 20", "8", " 30", "0", " 40", "1",
                "  0", "EOF"},
            "\n", {"7.0|8.0|W"}, {}, {}},
        ReaderCase{"HandlesAndSubclassesBeforeTheLayer",
            {"  0", "LINE", "  5", "2F", "330", "17", "100", "AcDbEntity", "  8", "0", " 62", "1", "100", "AcDbLine",
                " 10", "1", " 20", "2", " 30", "0", " 11", "3", " 21", "4", " 31", "0", "  0", "EOF"},
            "\n", {}, {"1.0|2.0|3.0|4.0|R"}, {}},
        ReaderCase{"BareGroupCodesAndPaddedKeywordsAreNotRead",
            {"0", "CIRCLE ", "8", "0", "10", "1", "20", "1", "30", "0", "40", "1", "0", "CIRCLE", "8", "0", "10", "2",
                "20", "2", "30", "0", "40", "1", "0", "EOF"},
            "\n", {}, {}, {}},
        ReaderCase{"TextReadingLineStartsAnEntity",
            drawing({text("1", "2", QStringLiteral("LINE")), circle("9", "9", "3")}), "\n", {},
            {"9.0|9.0|1.0|ENDSEC|G"}, {"1.0|2.0|LINE"}},
        ReaderCase{"CrLfLikeLf", drawing({circle("1.5", "2.5", "3"), text("0", "0", QStringLiteral("Ports2"))}),
            "\r\n", {"1.5|2.5|G"}, {}, {"0.0|0.0|Ports2"}},
        ReaderCase{"TruncatedEntityEndsTheWalk",
            {"  0", "CIRCLE", "  8", "0", " 10", "1", " 20", "1", " 30", "0", " 40", "1", "  0", "LINE", "  8", "0",
                " 10", "5", " 20", "5", " 30", "0", " 11"},
            "\n", {"1.0|1.0|W"}, {}, {}},
        ReaderCase{"MissingLayerEndsTheWalk",
            {"  0", "CIRCLE", " 10", "1", " 20", "1", " 30", "0", " 40", "1", "  0", "EOF"}, "\n", {}, {}, {}},
        ReaderCase{"Empty", {}, "\n", {}, {}, {}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST_F(DxfImport, ExtentSetsOriginAndCellCount)
{
    window->ratioX = window->ratioY = 10;
    const QString path = write(QStringLiteral("extent.dxf"),
        drawing({circle("100.2", "-3.5"), circle("389.7", "7"), circle("250", "0")}));
    ASSERT_TRUE(window->ReadDxfFiel(path));
    window->computeLampExtent();
    EXPECT_EQ(window->minX, 100);
    EXPECT_EQ(window->cellsX, 30); // floor(28.95 + 0.5) + 1
    EXPECT_EQ(window->minY, -4);
    EXPECT_EQ(window->cellsY, 2);  // floor(1.1 + 0.5) + 1

    // Without circles the origin stays and the size is 0.
    ASSERT_TRUE(window->ReadDxfFiel(write(QStringLiteral("none.dxf"), drawing({line("0", "0", "1", "1")}))));
    window->computeLampExtent();
    EXPECT_EQ(window->minX, 100);
    EXPECT_EQ(window->cellsX, 0);
    EXPECT_EQ(window->cellsY, 0);
    window->ratioX = window->ratioY = 1;
}

// --- chains ---------------------------------------------------------------------

TEST_F(DxfImport, SixLampsGiveCellsFromTheDrawingsTopLeft)
{
    for (const char* file : {"six_lamps_r12.dxf", "six_lamps_r2000.dxf"}) {
        SCOPED_TRACE(file);
        window->ui->comboBox_Ratio->setCurrentIndex(9); // 1：10
        ASSERT_EQ(window->ratioX, 10);
        ASSERT_TRUE(window->importDxfFileForAutomation(plan(file), false));
        EXPECT_EQ(window->cellsX, 3);
        EXPECT_EQ(window->cellsY, 2);
        // The top row of the drawing is row 0; one origin per axis.
        EXPECT_EQ(chains(), (QVector<QVector<LampCell>>{{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}},
                                {{2, 1, 3}, {1, 1, 3}, {0, 1, 3}}}));
        EXPECT_EQ(messageLines(), (QStringList{"A-PORTS3:3", "PORTS1:3"}));

        window->ui->comboBox_Ratio->setCurrentIndex(0);
        ASSERT_TRUE(window->importDxfFileForAutomation(plan(file), false));
        EXPECT_EQ(window->cellsX, 22);
        EXPECT_EQ(window->cellsY, 11);
        EXPECT_EQ(chains(), (QVector<QVector<LampCell>>{{{0, 0, 1}, {10, 0, 1}, {21, 0, 1}},
                                {{21, 10, 3}, {10, 10, 3}, {0, 10, 3}}}));
    }
}

TEST_F(DxfImport, DrawingShowsLabelsLinesAndLamps)
{
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r2000.dxf"), false));
    SqlData* store = sqlDataInstance();
    EXPECT_EQ(store->dxfLabelGroup->childItems().size(), 2); // LED is no port label
    EXPECT_EQ(store->dxfLineGroup->childItems().size(), 6);
    EXPECT_EQ(store->dxfCircleGroup->childItems().size(), 6);
    EXPECT_EQ(store->dxfLabelGroup->scene(), store->dxfScene);
    EXPECT_EQ(g_dxfView()->scene(), store->dxfScene);
    bool green = false;
    for (QGraphicsItem* item : store->dxfCircleGroup->childItems()) {
        auto* lamp = static_cast<QGraphicsEllipseItem*>(item);
        if (lamp->rect() == QRectF(10.3, -15.1, 2, 2))
            green = lamp->pen().color() == QColor(Qt::green);
    }
    EXPECT_TRUE(green);
    QStringList labels;
    for (QGraphicsItem* item : store->dxfLabelGroup->childItems())
        labels << static_cast<QGraphicsTextItem*>(item)->toPlainText();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"A-Ports3", "Ports1"}));

    // A second import replaces the drawing; the groups stay.
    QGraphicsItemGroup* lines = store->dxfLineGroup;
    const QString one = write(QStringLiteral("one.dxf"),
        drawing({text("0", "0", QStringLiteral("S2")), line("1", "0", "5", "0", "3"), circle("5", "0", "3"),
            line("5", "0", "9", "0", "7"), circle("9", "0")}));
    ASSERT_TRUE(window->importDxfFileForAutomation(one, false));
    EXPECT_EQ(store->dxfLineGroup, lines);
    EXPECT_EQ(store->dxfLabelGroup->childItems().size(), 1);
    EXPECT_EQ(store->dxfLineGroup->childItems().size(), 2);
    EXPECT_EQ(store->dxfCircleGroup->childItems().size(), 2);
    EXPECT_EQ(store->dxfScene->items().size(), 3 + 5);
    EXPECT_EQ(messageLines(), QStringList{"S2:2"});
}

struct PortCase
{
    const char* label;
    int port; // 0: refused
};

class DxfPorts : public DxfImport, public ::testing::WithParamInterface<PortCase>
{
};

TEST_P(DxfPorts, OnlyPorts1To1024AreStored)
{
    const PortCase& c = GetParam();
    const QString path = write(QStringLiteral("port.dxf"),
        drawing({text("0", "0", QString::fromLatin1(c.label)), line("1", "0", "5", "0", "3"), circle("5", "0", "3"),
            line("5", "0", "9", "0"), circle("9", "0")}));
    testing_env::LogCapture log;
    ASSERT_TRUE(window->importDxfFileForAutomation(path, false));
    EXPECT_EQ(sqlDataInstance()->dxfLabelGroup->childItems().size(), 1);
    if (c.port > 0) {
        ASSERT_EQ(chains().size(), 1);
        EXPECT_EQ(chains().at(0).at(0).port, c.port);
    } else {
        EXPECT_TRUE(chains().isEmpty());
        EXPECT_EQ(messageLines(),
            (QStringList{QString::fromLatin1(c.label).trimmed().toUpper() + QStringLiteral("：端口号须在 1..1024 内，未导入"),
                nothingImported(QStringLiteral("port.dxf"))}));
        EXPECT_TRUE(log.contains(QStringLiteral("outside 1..1024")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DxfPorts,
    ::testing::Values(PortCase{"Ports12s3", 12}, PortCase{" S1024 ", 1024}, PortCase{"s", 0}, PortCase{"s0", 0},
        PortCase{"s5000", 0}, PortCase{"s99999999999999999999", 0}, PortCase{"ss", 0}),
    [](const ::testing::TestParamInfo<PortCase>& info) {
        std::string n;
        for (const char* p = info.param.label; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n + "_" + std::to_string(info.index);
    });

TEST_F(DxfImport, ChainWalkRulesAndSharedUniverses)
{
    testing_env::LogCapture log;
    // Port 5: the identification line touches the label with its end; the
    // first lamp sits at the line's start; a wiring loop returns to it.
    // Port 5 again (second label, same key before "-"): its first lamp is at
    // the far end of its line, and it shares universe 5 with the first chain.
    // Port 7: no white wire leaves the line, so its chain is abandoned.
    const QString path = write(QStringLiteral("walk.dxf"),
        drawing({text("0", "0", QStringLiteral("P-s5")), line("30", "0", "1", "0", "3"), circle("30", "0", "3"),
            line("30", "0", "40", "0"), circle("40", "0"), line("40", "0", "40", "10"), circle("40", "10"),
            line("40", "10", "30", "0"), text("0", "100", QStringLiteral("p-S5")), line("1", "100", "5", "100", "3"),
            circle("5", "100", "3"), line("5", "100", "9", "100"), circle("9", "100"),
            text("0", "200", QStringLiteral("s7")), line("1", "200", "5", "200", "3"), circle("5", "200", "3")}));
    ASSERT_TRUE(window->importDxfFileForAutomation(path, false));
    const auto c = chains();
    ASSERT_EQ(c.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
    // The loop counts the first lamp again and stops at the identification
    // line, a wire it has already followed.
    EXPECT_EQ(c.at(0).size(), 4);
    EXPECT_EQ(c.at(1).size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("Port11=")));
    EXPECT_TRUE(log.contains(QStringLiteral("Port22=")));
    EXPECT_TRUE(log.contains(QStringLiteral("查找绿色标识线错误")));
    // Keys before "-" group the lines, in processing order.
    const QStringList lines = messageLines();
    EXPECT_EQ(lines,
        (QStringList{"P-S5:4", "P-S5:2", "P-S5：接线成环，第 4 根线后停止", "地址重叠：第 1 条与第 2 条（univ 5）"}));
    EXPECT_TRUE(log.contains(QStringLiteral("chains 1 and 2 share universe 5")));
}

TEST_F(DxfImport, ChainOfMoreThan680LampsStoresTheFirst680)
{
    QList<QStringList> entities{text("0", "0", QStringLiteral("s1")), line("1", "0", "2", "0", "3"),
        circle("2", "0", "3")};
    QVector<QByteArray> keep;
    for (int i = 0; i < 699; ++i) {
        keep.append(QByteArray::number(2 + i));
        keep.append(QByteArray::number(3 + i));
    }
    for (int i = 0; i < 699; ++i) {
        entities << line(keep.at(2 * i).constData(), "0", keep.at(2 * i + 1).constData(), "0")
                 << circle(keep.at(2 * i + 1).constData(), "0");
    }
    ASSERT_TRUE(window->importDxfFileForAutomation(write(QStringLiteral("long.dxf"), drawing(entities)), false));
    ASSERT_EQ(chains().size(), 1);
    EXPECT_EQ(chains().at(0).size(), 680);
    EXPECT_EQ(messageLines(), QStringList{"S1:700"});
}

// --- import flows ---------------------------------------------------------------

TEST_F(DxfImport, ScriptedImportRefusals)
{
    const QString empty = write(QStringLiteral("empty.dxf"), {}, "");
    const QString blank = write(QStringLiteral("blank.dxf"), {QStringLiteral("   "), QString()});
    const QString noEof = write(QStringLiteral("noeof.dxf"), {QStringLiteral("ENTITIES")});
    const QString bad = write(QStringLiteral("bad.dxf"), {QStringLiteral("this is not a dxfRef()")});
    const QString bare = write(QStringLiteral("bare.dxf"), {QStringLiteral("xENTITIESx EOF")});
    const QString fifo = dir.filePath(QStringLiteral("fifo.dxf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big.dxf"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ENTITIES EOF");
        ASSERT_TRUE(f.resize(DXF::kMaxFileBytes + 1)); // sparse
    }
    const struct
    {
        QString path;
        const char* warning;
    } refused[] = {
        {dir.filePath(QStringLiteral("missing-file.dxf")), "automation DXF file does not exist"},
        {empty, "automation DXF file is empty"},
        {blank, "automation DXF file is empty"},
        {noEof, "automation DXF file is not a recognizable DXF"},
        {bad, "automation DXF file is not a recognizable DXF"},
        {big, "automation DXF file is too large"},
        {dir.path(), "automation DXF file cannot be opened"},
        {fifo, "automation DXF file cannot be opened"}, // opening it would wait for a writer
    };
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), false));
    for (const auto& r : refused) {
        testing_env::LogCapture log;
        EXPECT_FALSE(window->importDxfFileForAutomation(r.path, false)) << r.warning;
        EXPECT_TRUE(log.contains(QLatin1String(r.warning))) << r.warning;
        EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
        // The tables and the drawing stay as they were.
        EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM CircleData")), QStringList{"6"});
        EXPECT_EQ(sqlDataInstance()->dxfCircleGroup->childItems().size(), 6);
    }
    // Both words anywhere and no entity: the import runs.
    EXPECT_TRUE(window->importDxfFileForAutomation(bare, false));
    EXPECT_TRUE(chains().isEmpty());
    EXPECT_EQ(messageLines(), QStringList{nothingImported(QStringLiteral("bare.dxf"))});
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
}

TEST_F(DxfImport, ImportPausesOutputAndPlacesOnTheMap)
{
    auto layout = makeWindow();
    g_mapLayout() = layout.get();
    window->fileChooser = [&](QWidget*) { return plan("six_lamps_r2000.dxf"); };
    window->ui->comboBox_RgbType->setCurrentIndex(1);
    window->ui->comboBox_Ratio->setCurrentIndex(9);
    window->ui->pushButton_ImportDXF->click();
    settle();
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
    EXPECT_EQ(layout->fixtureCount(), 6);
    EXPECT_EQ(layout->LengthX, 3);
    EXPECT_EQ(layout->WidthY, 2);
    EXPECT_EQ(record(*layout, 1).x, 1); // cell (0, 0) of port 1
    EXPECT_EQ(record(*layout, 1).y, 1);
    EXPECT_EQ(record(*layout, 1).universe, 1);
    EXPECT_EQ(record(*layout, 2).channel, 5); // RGBW
    EXPECT_EQ(record(*layout, 4).universe, 3);
    EXPECT_EQ(record(*layout, 4).x, 3);
    EXPECT_EQ(record(*layout, 4).y, 2);

    // An unreadable file stops the import: the map keeps its lamps, the
    // output runs again and the message view tells it.
    window->fileChooser = [&](QWidget*) { return dir.path(); };
    window->ui->pushButton_ImportDXF->click();
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
    EXPECT_EQ(layout->fixtureCount(), 6);
    ASSERT_EQ(messageLines().size(), 1);
    EXPECT_TRUE(messageLines().at(0).startsWith(QStringLiteral("DXF 导入失败："))) << messageLines().at(0).toStdString();
    // So does a FIFO, at once.
    const QString fifo = dir.filePath(QStringLiteral("fifo.dxf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    window->fileChooser = [&](QWidget*) { return fifo; };
    window->ui->pushButton_ImportDXF->click();
    EXPECT_EQ(layout->fixtureCount(), 6);
    EXPECT_EQ(messageLines(), QStringList{QStringLiteral("DXF 导入失败：打开DXF文件失败：") + fifo});

    // Cancelling changes nothing.
    window->fileChooser = [](QWidget*) { return QString(); };
    window->ui->pushButton_ImportDXF->click();
    EXPECT_EQ(layout->fixtureCount(), 6);

    // Without drawing the map stays; with RGB the colour type is 2.
    layout->on_pushButton_delete_clicked();
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), false));
    EXPECT_EQ(layout->fixtureCount(), 0);
    window->ui->comboBox_RgbType->setCurrentIndex(0);
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), true));
    EXPECT_EQ(record(*layout, 2).channel, 4);
    g_mapLayout() = nullptr;
    window->fileChooser = {};
}

// --- hostile drawings --------------------------------------------------------------

// Each drawing ends within seconds; those that place nothing leave the open
// layout (its fixtures, size and undo steps) and, when refused, the scratch
// tables as they were.
struct HostileCase
{
    const char* name;
    QList<QStringList> entities;
    bool read;             // the scripted import reports the file read
    bool placed;           // chains go onto the layout
    QStringList expected;  // message view; "%1" stands for the file name
    int chains;
    int lampsPerChain;
};

class DxfHostile : public DxfImport, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(DxfHostile, EndsQuicklyAndKeepsTheLayoutUnlessChainsArePlaced)
{
    const HostileCase& c = GetParam();
    auto layout = makeWindow();
    g_mapLayout() = layout.get();
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), true));
    ASSERT_EQ(layout->fixtureCount(), 6);
    const int undoStep = layout->undoStep;
    const int lengthX = layout->LengthX;
    const QString name = QStringLiteral("hostile.dxf");
    const QString path = write(name, drawing(c.entities));

    testing_env::LogCapture log;
    testing_env::WorkClock clock;
    clock.start();
    EXPECT_EQ(window->importDxfFileForAutomation(path, true), c.read);
    EXPECT_TRUE(clock.within(5000));
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
    QStringList expected;
    for (const QString& line : c.expected)
        expected << (line.contains(QLatin1String("%1")) ? line.arg(line.startsWith(QLatin1String("DXF")) ? path : name)
                                                        : line);
    EXPECT_EQ(messageLines(), expected);
    if (c.placed) {
        ASSERT_EQ(chains().size(), c.chains);
        for (const auto& chain : chains())
            EXPECT_EQ(chain.size(), c.lampsPerChain);
        EXPECT_EQ(layout->fixtureCount(), c.chains * c.lampsPerChain);
    } else {
        EXPECT_EQ(layout->fixtureCount(), 6);
        EXPECT_EQ(layout->undoStep, undoStep);
        EXPECT_EQ(layout->LengthX, lengthX);
    }
    if (expected.value(0).startsWith(QLatin1String("DXF 导入失败"))) {
        EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM CircleData")), QStringList{"6"});
    }
    g_mapLayout() = nullptr;
}

// The same drawings in the English interface: the window and every message
// it writes are in English (they were Chinese-only, one with an English
// aside), retranslated while the window is open.
TEST_P(DxfHostile, TellsInTheEnglishInterfaceInEnglish)
{
    const HostileCase& c = GetParam();
    auto layout = makeWindow();
    g_mapLayout() = layout.get();
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), true));
    const QString path = write(QStringLiteral("hostile.dxf"), drawing(c.entities));
    topLevel()->switchLanguage(2);
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    QStringList texts{window->windowTitle(), window->ui->pushButton_ImportDXF->text(), window->ui->label_2->text(),
        window->ui->label_Ratio->text()};
    EXPECT_EQ(window->importDxfFileForAutomation(path, true), c.read);
    texts << messageLines();
    EXPECT_EQ(messageLines().size(), c.expected.size());
    topLevel()->switchLanguage(1);
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(han)) << t.toStdString();
    EXPECT_FALSE(window->windowTitle().contains(QLatin1String("Layout")));
    g_mapLayout() = nullptr;
}

QList<QStringList> wireLoop()
{
    // Five ports whose identification lines end at one green lamp P; two
    // white wires run P -> Q and back.
    QList<QStringList> e;
    for (int p = 1; p <= 5; ++p) {
        const QByteArray y = QByteArray::number(p * 3);
        e << text("-20", y.constData(), QStringLiteral("s%1").arg(p)) << line("-19", y.constData(), "0", "0", "3");
    }
    e << circle("0", "0", "3") << line("0", "0", "1", "0") << circle("1", "0") << line("1", "0", "0", "0");
    return e;
}

INSTANTIATE_TEST_SUITE_P(Cases, DxfHostile,
    ::testing::Values(
        HostileCase{"WireLoopStopsAtAFollowedWire", wireLoop(), true, true,
            {"S1:3", "S2:3", "S3:3", "S4:3", "S5:3", "S1：接线成环，第 3 根线后停止", "S2：接线成环，第 3 根线后停止",
                "S3：接线成环，第 3 根线后停止", "S4：接线成环，第 3 根线后停止", "S5：接线成环，第 3 根线后停止"},
            5, 3},
        HostileCase{"PortZeroPlacesNothing",
            {text("0", "0", QStringLiteral("Ports0")), line("1", "0", "5", "0", "3"), circle("5", "0", "3"),
                line("5", "0", "9", "0"), circle("9", "0")},
            true, false,
            {"PORTS0：端口号须在 1..1024 内，未导入",
                "未导入任何灯具：%1 中没有完整的端口链，布局保持不变"},
            0, 0},
        HostileCase{"UnlabelledCirclesPlaceNothing", {circle("0", "0"), circle("4", "0")}, true, false,
            {"未导入任何灯具：%1 中没有完整的端口链，布局保持不变"}, 0, 0},
        HostileCase{"HugeLampCoordinate", {circle("0", "0"), circle("1e308", "-1e308")}, false, false,
            {"DXF 导入失败：第 22 行的坐标 1e308 无效或超出 ±1073741823：%1"}, 0, 0},
        HostileCase{"OverflowingLineCoordinate", {line("0", "0", "-1e999", "0")}, false, false,
            {"DXF 导入失败：第 16 行的坐标 -1e999 无效或超出 ±1073741823：%1"}, 0, 0},
        HostileCase{"InfinityAfterBlanks", {text(" inf", "0", QStringLiteral("s1")), circle("0", "  1e400x")}, false, false,
            {"DXF 导入失败：第 26 行的坐标   1e400x 无效或超出 ±1073741823：%1"}, 0, 0},
        HostileCase{"LampsSpreadBeyond2048Cells", {circle("-1000", "0"), circle("1049.5", "0")}, false, false,
            {"DXF 导入失败：灯位超出原点 2048 格范围（2050 × 0 格）：%1"}, 0, 0}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(DxfImport, PreviousDrawingIsDeletedInBulk)
{
    // 40,000 lamps stacked on one cell, as a looping chain once drew them:
    // taking them out of their group one by one is quadratic.
    SqlData* store = sqlDataInstance();
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), false));
    for (int i = 0; i < 40000; ++i) {
        auto* lamp = new CustomQGraphicsEllipseItem();
        lamp->setRect(100, 100, 2, 2);
        store->dxfCircleGroup->addToGroup(lamp);
    }
    testing_env::WorkClock clock;
    clock.start();
    window->DeleteItem();
    EXPECT_TRUE(clock.within(5000));
    for (QGraphicsItemGroup* group : {store->dxfLineGroup, store->dxfCircleGroup, store->dxfLabelGroup}) {
        EXPECT_TRUE(group->childItems().isEmpty());
        EXPECT_EQ(group->scene(), nullptr);
        EXPECT_TRUE(group->boundingRect().isEmpty()); // nothing of the old drawing's extent stays
    }
    EXPECT_TRUE(store->dxfScene->items().isEmpty());

    const QString one = write(QStringLiteral("one.dxf"),
        drawing({text("0", "0", QStringLiteral("S2")), line("1", "0", "5", "0", "3"), circle("5", "0", "3")}));
    ASSERT_TRUE(window->importDxfFileForAutomation(one, false)); // the chain has no white wire: drawn only
    EXPECT_EQ(store->dxfCircleGroup->childItems().size(), 1);
    EXPECT_EQ(store->dxfCircleGroup->scene(), store->dxfScene);
    EXPECT_EQ(store->dxfCircleGroup->boundingRect().center(), QPointF(6, 1));
}

TEST_F(DxfImport, StoreFailureRollsBackAndIsShown)
{
    ASSERT_TRUE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), false));
    // A trigger that refuses one insert.
    SqlData* store = sqlDataInstance();
    ASSERT_TRUE(store->Exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON TextData WHEN "
                                           "NEW.TextValue = 'A-Ports3' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    testing_env::LogCapture log;
    EXPECT_FALSE(window->importDxfFileForAutomation(plan("six_lamps_r12.dxf"), false));
    ASSERT_TRUE(store->Exec(QStringLiteral("DROP TRIGGER refuse")));
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag().load());
    EXPECT_TRUE(log.contains(QStringLiteral("storing the drawing failed")));
    EXPECT_TRUE(messageLines().value(0).contains(QStringLiteral("refused"))) << messageLines().value(0).toStdString();
    // Nothing of the failed read stays; the previous drawing's rows do.
    EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM CircleData")), QStringList{"6"});
    EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM TextData")), QStringList{"3"});
}

TEST_F(DxfImport, MessagesRatioAndTheme)
{
    window->showMessages({QStringLiteral("a=1##b=2##"), QStringLiteral("c=3##d=4"), QStringLiteral("plain"),
        QStringLiteral("x=y=z")});
    EXPECT_EQ(messageLines(), (QStringList{"1", "2", "3", "plain", "y=z"}));

    window->ui->comboBox_Ratio->setCurrentIndex(10);
    EXPECT_EQ(window->ratioX, 50);
    EXPECT_EQ(window->ratioY, 50);
    window->ui->comboBox_Ratio->setCurrentIndex(0);
    EXPECT_EQ(window->ratioX, 1);

    window->applyTheme();
    const QString sheet = window->styleSheet();
    EXPECT_FALSE(sheet.contains(QLatin1Char('@')));
    EXPECT_TRUE(sheet.contains(ThemeManager::panelBackgroundColor()));
    int styleChanges = 0;
    struct Counter : QObject
    {
        int* n;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::StyleChange)
                ++*n;
            return false;
        }
    } counter;
    counter.n = &styleChanges;
    window->installEventFilter(&counter);
    window->applyTheme();
    window->removeEventFilter(&counter);
    EXPECT_EQ(styleChanges, 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("DXF布局"));
    EXPECT_EQ(window->ui->comboBox_Ratio->count(), 12);
}

// --- selection outline ------------------------------------------------------------

TEST(SelectOutline, RectModesAndScreenWidth)
{
    SelectItem item;
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 0, 0));
    QPainterPath path;
    path.addRect(10, 20, 30, 40);
    item.setPath(path);
    EXPECT_EQ(item.boundingRect(), QRectF(8, 18, 34, 44));

    const struct
    {
        int mode;
        QColor colour;
    } modes[] = {{0, Qt::darkYellow}, {1, Qt::red}, {2, Qt::green}, {5, Qt::black}, {-1, Qt::black}};
    for (const auto& m : modes)
        EXPECT_EQ(SelectItem::outlineColour(m.mode), m.colour) << m.mode;

    // Painted at zoom 4 the pen is half a scene unit: two device pixels.
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    item.setSelectMode(1);
    {
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(4, 4));
        item.paint(&painter, nullptr, nullptr);
    }
    // The thickest red run across the top edge (y = 80 on the device).
    int thickest = 0;
    for (int x = 44; x < 156; ++x) {
        int red = 0;
        for (int y = 60; y < 100; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 120 && c.blue() < 120)
                ++red;
        }
        thickest = qMax(thickest, red);
    }
    EXPECT_GE(thickest, 1);
    EXPECT_LE(thickest, 3);
}
