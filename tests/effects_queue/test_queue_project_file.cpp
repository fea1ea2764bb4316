// The queue and schedule sections in one saved project file, read back in
// the order the project reader takes them, with real layer stacks: cells
// whose layers are effects of registered plug-ins, of a type no plug-in
// plays, and a cell whose layers were all removed.

#include "CListWidget.h"
#include "CTabWidget.h"
#include "EngineTestSupport.h"
#include "ReadCuts.h"
#include "ReadableFile.h"
#include "ScheduleModel.h"
#include "TestEnv.h"
#include "TopLevel.h"
#include "XmlFragment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <gtest/gtest.h>
#include "WorkClock.h"

using namespace engine_test;

namespace {

QString projectPath()
{
    const QString dir = testing_env::tempRoot() + QStringLiteral("/project");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/queue.xml");
}

bool saveProject(CTabWidget& grid, const ScheduleModel& schedule, const QString& path, QByteArray* bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter w(&file);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Effect"));
    w.writeEmptyElement(QStringLiteral("EffectForm"));
    grid.WriteInProp(&w);
    schedule.writeSection(&w);
    w.writeEndElement();
    w.writeEndDocument();
    if (!file.commit())
        return false;
    QFile back(path);
    if (!back.open(QIODevice::ReadOnly))
        return false;
    *bytes = back.readAll();
    return true;
}

void readProject(CTabWidget& grid, ScheduleModel& schedule, const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader r(&file);
    grid.ReadOutProp(&r);
    schedule.readSection(&r);
}

} // namespace

TEST(QueueProjectFile, SectionsRoundTripByteForByteThroughASavedFile)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}, {2, 1, 1, 1, 4, 0}});
    QStringList notices;
    // The stack tells the user about its layers, the queue about its cells.
    setStackReadNotice([&](const QString& text) { notices << text; });
    QByteArray first;
    {
        CTabWidget grid;
        grid.model()->setReadNotice([&](const QString& text) { notices << text; });
        FakeEffect three(3), five(5);
        ASSERT_TRUE(grid.cellAtIndex(0)->addEffect(&three, nullptr));
        ASSERT_TRUE(grid.cellAtIndex(0)->addEffect(&five, nullptr));
        ASSERT_TRUE(grid.cellAtIndex(119)->addEffect(&five, nullptr));
        // A cell whose layers were all removed.
        ASSERT_TRUE(grid.cellAtIndex(40)->addEffect(&three, nullptr));
        grid.model()->stackAt(40)->mapRender()->releaseAllLayers();
        ASSERT_EQ(grid.model()->stackAt(40)->layerCount(), 0);

        ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
        schedule.addRow();
        schedule.addRow();
        ASSERT_TRUE(saveProject(grid, schedule, projectPath(), &first));
    }
    // Read back and saved again, the file is the same.
    auto reload = [&notices](const QByteArray& content, QByteArray* saved, int* layers0, int* layers40) {
        {
            QFile file(projectPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        CTabWidget grid;
        grid.model()->setReadNotice([&](const QString& text) { notices << text; });
        ScheduleModel schedule([] { return QDateTime(QDate(2024, 6, 1), QTime(8, 0)); });
        readProject(grid, schedule, projectPath());
        EXPECT_EQ(schedule.rowCount(), 2);
        ASSERT_TRUE(grid.model()->stackAt(0) && grid.model()->stackAt(40) && grid.model()->stackAt(119));
        *layers0 = grid.model()->stackAt(0)->layerCount();
        *layers40 = grid.model()->stackAt(40)->layerCount();
        ASSERT_TRUE(saveProject(grid, schedule, projectPath(), saved));
    };
    QByteArray second;
    int layers0 = 0, layers40 = -1;
    reload(first, &second, &layers0, &layers40);
    EXPECT_EQ(layers0, 2);
    EXPECT_EQ(layers40, 0) << "the emptied cell reads back as a filled cell without layers";
    EXPECT_EQ(second, first);
    EXPECT_TRUE(notices.isEmpty());

    // A layer of a type no plug-in plays, written by another installation,
    // is kept and written back; the user is told once.
    QByteArray withUnknown = first;
    const int props = withUnknown.indexOf("<TabProp>");
    ASSERT_GT(props, 0);
    withUnknown.insert(props, "<RItem RType=\"33\" Extra=\"kept\"><Own>x</Own></RItem>");
    withUnknown.replace("Num=\"2\" Link=\"0,0\"", "Num=\"3\" Link=\"0,0,0\"");
    QByteArray third, fourth;
    reload(withUnknown, &third, &layers0, &layers40);
    EXPECT_EQ(layers0, 3);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_TRUE(third.contains("<RItem RType=\"33\" Extra=\"kept\">"));
    reload(third, &fourth, &layers0, &layers40);
    EXPECT_EQ(fourth, third);
    setStackReadNotice(nullptr);
}

TEST(QueueWithLayerStacks, DroppedEffectsFillACellUpToTenLayers)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    CTabWidget grid;
    FakeEffect first(3), second(5);

    CuMimeData drop;
    drop.setData(QString::fromLatin1(QueueMime::Effect), QByteArray());
    drop.setCusData(&first);
    ASSERT_TRUE(grid.dropOnCell(9, &drop));
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.currentColumn(), 9);
    drop.setCusData(&second);
    for (int i = 1; i < 10; ++i)
        ASSERT_TRUE(grid.dropOnCell(9, &drop)) << i;
    EXPECT_FALSE(grid.dropOnCell(9, &drop)) << "an eleventh layer";
    EXPECT_EQ(grid.model()->stackAt(9)->layerCount(), 10);
    EXPECT_EQ(grid.model()->cellAt(9)->title, QStringLiteral("Fake 3")) << "the first effect names the cell";
    EXPECT_TRUE(grid.playPosition(10, 0, false));
}

// A cell as a fuzz campaign made it: ten thousand layers and a title of
// eight million characters. The stack keeps the ten layers the engine
// plays, without building the rest; the title is cut. Both are told.
TEST(QueueProjectFile, HugeCellsAreCutWhenRead)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text; });
    QByteArray doc = "<?xml version=\"1.0\"?><Effect><CTableItems><MRender Pos=\"0,3\" Num=\"10000\">";
    for (int i = 0; i < 10000; ++i)
        doc += "<RItem RType=\"3\"/>";
    doc += "<TabProp><OnOff>1</OnOff><Title>" + QByteArray(8 << 20, 'T') + "</Title><PTime>5</PTime></TabProp>";
    doc += "</MRender></CTableItems></Effect>";
    {
        QFile file(projectPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(doc);
    }
    CTabWidget grid;
    grid.model()->setReadNotice([&](const QString& text) { notices << text; });
    ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
    testing_env::WorkClock clock;
    clock.start();
    readProject(grid, schedule, projectPath());
    EXPECT_TRUE(clock.within(5000));
    ASSERT_TRUE(grid.model()->stackAt(3));
    EXPECT_EQ(grid.model()->stackAt(3)->layerCount(), 10);
    EXPECT_EQ(grid.model()->cellAt(3)->title, QString(lumensdk::kMaxDisplayTextChars, QLatin1Char('T')));
    EXPECT_EQ(grid.model()->cellAt(3)->playTime, 5);
    EXPECT_EQ(notices.join(QLatin1Char('\n')),
        QStringLiteral("图层超过 10 层，从第 11 层起的 9990 层已跳过。\n效果队列中 1 个格子的标题过长，已截为 4096 个字符。"));
    setStackReadNotice(nullptr);
}

// A cell past what any stack can need (here 600,000 empty children) is not
// kept token by token: it is skipped whole and told, and the cell after it
// still reads.
TEST(QueueProjectFile, ACellPastItsBoundIsSkippedAndTheNextCellReads)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    QByteArray doc = "<?xml version=\"1.0\"?><Effect><CTableItems><MRender Pos=\"0,3\" Num=\"1\"><RItem RType=\"3\">";
    for (int i = 0; i < 600000; ++i)
        doc += "<x/>";
    doc += "</RItem></MRender><MRender Pos=\"0,4\" Num=\"1\"><RItem RType=\"3\"/>"
           "<TabProp><OnOff>1</OnOff><Title>Next</Title><PTime>5</PTime></TabProp></MRender></CTableItems></Effect>";
    {
        QFile file(projectPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(doc);
    }
    QStringList notices;
    CTabWidget grid;
    grid.model()->setReadNotice([&](const QString& text) { notices << text; });
    ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
    readProject(grid, schedule, projectPath());
    EXPECT_FALSE(grid.model()->stackAt(3));
    ASSERT_TRUE(grid.model()->stackAt(4));
    EXPECT_EQ(grid.model()->cellAt(4)->title, QStringLiteral("Next"));
    EXPECT_TRUE(notices.join(QLatin1Char('\n')).contains(QStringLiteral("0,3"))) << notices.join(QLatin1Char('\n')).toStdString();
}

// A cell holds a whole stack: ten layers, each at the bound of one layer
// element (here layers no plug-in plays, kept as they are), read from a
// file another tool wrote without indentation, then saved by the program
// (indented) and read again: every layer every time, and the second save
// is the first.
TEST(QueueProjectFile, ACellOfTenLayersAtTheirBoundReadsBackWhole)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    const int children = (XmlFragment::kMaxTokens - 2) / 2;
    QByteArray doc = "<?xml version=\"1.0\"?><Effect><CTableItems><MRender Pos=\"0,3\" Num=\"10\" Link=\"0,0,0,0,0,0,0,0,0,0\">";
    for (int i = 0; i < 10; ++i) {
        doc += "<RItem RType=\"90\" MapPos=\"0,0,0\">";
        for (int k = 0; k < children; ++k)
            doc += "<U/>";
        doc += "</RItem>";
    }
    doc += "<TabProp><OnOff>1</OnOff><Title>Full</Title><PTime>5</PTime></TabProp></MRender></CTableItems></Effect>";
    {
        QFile file(projectPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(doc);
    }
    QStringList notices;
    setStackReadNotice([&](const QString& text) { notices << text; });
    QByteArray saved[2];
    for (QByteArray& bytes : saved) {
        CTabWidget grid;
        grid.model()->setReadNotice([&](const QString& text) { notices << text; });
        ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
        notices.clear();
        readProject(grid, schedule, projectPath());
        ASSERT_TRUE(grid.model()->stackAt(3)) << notices.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(grid.model()->stackAt(3)->layerCount(), 10);
        EXPECT_EQ(grid.model()->cellAt(3)->title, QStringLiteral("Full"));
        EXPECT_FALSE(notices.join(QLatin1Char('\n')).contains(QStringLiteral("过大")))
            << notices.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(saveProject(grid, schedule, projectPath(), &bytes));
        EXPECT_EQ(bytes.count("<U/>"), 10 * children);
    }
    EXPECT_EQ(saved[0], saved[1]);
    setStackReadNotice(nullptr);
}

// What a queue section holds beside what the program writes (elements it
// does not know, among the cells, the layers or a cell's settings; a second
// cell at a position; a title past what a title keeps) is passed over alone
// and told once per kind, however often it comes; the rest reads as
// written, and the read counts as a cut so the project asks before a save.
TEST(QueueProjectFile, WhatTheQueueDoesNotTakeIsPassedOverAloneAndToldOncePerKind)
{
    registerFakePlugins();
    Rig rig(8, 4, 1, {{1, 1, 1, 1, 1, 0}});
    const int maxTitle = lumensdk::kMaxDisplayTextChars;
    const auto cell = [](const char* pos, int layers, const QByteArray& title, const QByteArray& amid = QByteArray(),
                         const QByteArray& inProps = QByteArray()) {
        QByteArray text = QByteArray("<MRender Pos=\"") + pos + "\" Num=\"" + QByteArray::number(layers) + "\">";
        for (int i = 0; i < layers; ++i)
            text += (i ? amid : QByteArray()) + "<RItem RType=\"3\"/>";
        return text + "<TabProp>" + inProps + "<OnOff>1</OnOff><Title>" + title + "</Title><PTime>5</PTime></TabProp></MRender>";
    };
    const auto doc = [](const QByteArray& cells) {
        return "<?xml version=\"1.0\"?><Effect><CTableItems>" + cells + "</CTableItems></Effect>";
    };
    const QByteArray many = QByteArray("<Future/>").repeated(1000);
    struct Case
    {
        const char* name;
        QByteArray file;
        int layers;        // layers of the cell at 0,0
        int titleSize;     // characters of its title
        const char* told;  // the one notice, empty when none
    };
    const Case cases[] = {
        {"as written, the longest title", doc(cell("0,0", 3, QByteArray(maxTitle, 't'))), 3, maxTitle, ""},
        {"a title one past", doc(cell("0,0", 3, QByteArray(maxTitle + 1, 't'))), 3, maxTitle,
         "title of 1 queue cell was too long"},
        {"unknown elements amid the layers", doc(cell("0,0", 3, "t", many)), 3, 1,
         "2000 unknown elements amid the layers (the first: \"Future\") were skipped; the layers after them were read"},
        {"unknown elements among the cells", doc(many + cell("0,0", 3, "t") + many), 3, 1,
         "2000 unknown elements in the effect queue (the first: \"Future\")"},
        {"unknown elements in a cell's settings", doc(cell("0,0", 3, "t", QByteArray(), many)), 3, 1,
         "1000 unknown elements in the effect queue"},
        {"later cells at a position held", doc(cell("0,0", 3, "t") + cell("0,0", 1, "u").repeated(500)), 3, 1,
         "500 queue cells name a position an earlier cell holds (the first: \"0,0\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(projectPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.file);
        }
        QStringList notices;
        setStackReadNotice([&](const QString& text) { notices << text; });
        CTabWidget grid;
        grid.model()->setReadNotice([&](const QString& text) { notices << text; });
        ScheduleModel schedule([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
        const quint64 cutsBefore = lumensdk::readCutCount();
        if (!topLevel())
            topLevel() = new TopLevel(qApp);
        topLevel()->language = 2; // English
        testing_env::WorkClock clock;
        clock.start();
        readProject(grid, schedule, projectPath());
        EXPECT_TRUE(clock.within(5000));
        topLevel()->language = 1;
        ASSERT_TRUE(grid.model()->stackAt(0));
        EXPECT_EQ(grid.model()->stackAt(0)->layerCount(), c.layers);
        EXPECT_EQ(grid.model()->cellAt(0)->title.size(), c.titleSize);
        const QString all = notices.join(QLatin1Char('\n'));
        const bool told = *c.told != 0;
        EXPECT_EQ(lumensdk::readCutCount() != cutsBefore, told);
        EXPECT_EQ(all.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), told ? 1 : 0) << all.left(500).toStdString();
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.told))) << all.left(500).toStdString();
        setStackReadNotice(nullptr);
    }
}
