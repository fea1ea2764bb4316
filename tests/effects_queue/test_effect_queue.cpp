// The effect queue's contents: cells, play by position, and the queue
// section of the project file.

#include "QueueTestSupport.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace queue_test;

namespace {

bool readInto(EffectQueueModel& model, const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    return model.readSection(&r);
}

QByteArray section(const QString& cells)
{
    return QStringLiteral("<Effect><EffectForm/><CTableItems>%1</CTableItems><EffectSchedules/></Effect>")
        .arg(cells)
        .toUtf8();
}

QString cell(const QString& pos, const QString& layers, const QString& props = QStringLiteral(
                                                            "<TabProp><OnOff>1</OnOff><Title>T</Title><PTime>5</PTime></TabProp>"))
{
    return QStringLiteral("<MRender Pos=\"%1\"%2</MRender>").arg(pos, layers + props);
}

const QString kOneLayer = QStringLiteral(" Num=\"1\" Link=\"0\"><RItem RType=\"7\">a</RItem>");

} // namespace

// ---------------------------------------------------------------------------
// Section round trip

TEST(EffectQueueSection, SavedCellsReadBackAndWriteTheSameBytes)
{
    for (bool indented : {false, true}) {
        SCOPED_TRACE(indented ? "indented" : "compact");
        QueueFixture saved;
        saved.fill(0, {QStringLiteral("a"), QStringLiteral("b")});
        saved.fill(EffectQueueModel::indexOf(5, 19), {QStringLiteral("c")}, QStringLiteral("<Rain & \"Snow\">"));
        saved.model->setOn(EffectQueueModel::indexOf(5, 19), false);
        // A stack whose layers were all removed stays a filled cell.
        saved.fill(EffectQueueModel::indexOf(2, 3), {});
        saved.model->setTitle(EffectQueueModel::indexOf(2, 3), QString());
        ASSERT_TRUE(saved.model->playIndex(0, 12, false));
        saved.model->stopPlayback();

        const QByteArray first = writeSection(*saved.model, indented);
        EXPECT_TRUE(first.contains("Pos=\"5,19\""));

        QueueFixture loaded;
        QSignalSpy changed(loaded.model.get(), &EffectQueueModel::tableChanged);
        ASSERT_TRUE(readInto(*loaded.model, first));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(loaded.notices.isEmpty()) << loaded.notices.join('\n').toStdString();
        EXPECT_EQ(writeSection(*loaded.model, indented), first);

        const QueueCell* corner = loaded.model->cellAt(119);
        ASSERT_TRUE(corner && corner->stack);
        EXPECT_FALSE(corner->on);
        EXPECT_EQ(corner->title, QStringLiteral("<Rain & \"Snow\">"));
        EXPECT_EQ(loaded.fakeAt(0)->layers, QStringList({"a", "b"}));
        EXPECT_EQ(loaded.model->cellAt(0)->playTime, 12);
        EXPECT_FALSE(loaded.model->cellAt(0)->cover.isNull());
        const QueueCell* emptied = loaded.model->cellAt(EffectQueueModel::indexOf(2, 3));
        ASSERT_TRUE(emptied->active && emptied->stack);
        EXPECT_EQ(emptied->stack->layerCount(), 0);
        EXPECT_EQ(loaded.model->playableCount(), 2); // the switched-off cell does not count
        EXPECT_EQ(loaded.fakeAt(0)->sizeX, 32);
        EXPECT_EQ(loaded.fakeAt(0)->sizeY, 16);
    }
}

TEST(EffectQueueSection, EmptyGridWritesAnEmptySectionAndReadsBackEmpty)
{
    QueueFixture saved;
    const QByteArray xml = writeSection(*saved.model);
    EXPECT_TRUE(xml.contains("<CTableItems></CTableItems>") || xml.contains("<CTableItems/>")) << xml.toStdString();

    QueueFixture loaded;
    QSignalSpy changed(loaded.model.get(), &EffectQueueModel::tableChanged);
    EXPECT_TRUE(readInto(*loaded.model, xml));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(loaded.aliveStacks, 0);
}

// ---------------------------------------------------------------------------
// Cells that cannot be read

TEST(EffectQueueSection, UnreadableCellIsSkippedAndLaterCellsStillLoad)
{
    struct Case
    {
        const char* what;
        QString badCell;
    };
    const Case cases[] = {
        {"position without a comma", cell(QStringLiteral("1"), kOneLayer)},
        {"position with two commas", cell(QStringLiteral("1,2,3"), kOneLayer)},
        {"position not a number", cell(QStringLiteral("a,b"), kOneLayer)},
        {"row outside the grid", cell(QStringLiteral("6,0"), kOneLayer)},
        {"column outside the grid", cell(QStringLiteral("0,20"), kOneLayer)},
        {"negative row", cell(QStringLiteral("-1,0"), kOneLayer)},
        {"no position", QStringLiteral("<MRender") + kOneLayer + QStringLiteral("</MRender>")},
        {"stack that cannot be read",
         cell(QStringLiteral("0,1"), QStringLiteral(" Num=\"1\"><RItem RType=\"7\">unreadable</RItem>"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QueueFixture f;
        QSignalSpy changed(f.model.get(), &EffectQueueModel::tableChanged);
        const QByteArray xml =
            section(cell(QStringLiteral("0,0"), kOneLayer) + c.badCell + QStringLiteral("<Unknown><MRender/></Unknown>")
                    + cell(QStringLiteral("3,4"), kOneLayer));
        EXPECT_TRUE(readInto(*f.model, xml));
        EXPECT_TRUE(f.model->cellAt(0)->active);
        EXPECT_TRUE(f.model->cellAt(EffectQueueModel::indexOf(3, 4))->active) << "the cell after the bad one";
        EXPECT_FALSE(f.model->cellAt(1)->active);
        EXPECT_EQ(f.model->playableCount(), 2);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(f.notices.size(), 1) << "one notice per read";
        EXPECT_EQ(f.notices.first().count(QLatin1Char('\n')), 1) << "the bad cell and the unknown element";
        EXPECT_EQ(f.aliveStacks, 2) << "the skipped cell's stack is not kept";
    }
}

TEST(EffectQueueSection, XmlErrorEndsTheReadingAndKeepsTheCellsBefore)
{
    QueueFixture f;
    const QByteArray xml = "<Effect><CTableItems>" + cell(QStringLiteral("0,0"), kOneLayer).toUtf8()
                           + "<MRender Pos=\"0,1\" Num=\"1\"><RItem RType=\"7\">a</RItem><TabProp><OnOff>1</Title>";
    EXPECT_FALSE(readInto(*f.model, xml));
    EXPECT_TRUE(f.model->cellAt(0)->active);
    EXPECT_FALSE(f.model->cellAt(1)->active);
    EXPECT_EQ(f.notices.size(), 1);
    EXPECT_EQ(f.aliveStacks, 1);
}

TEST(EffectQueueSection, CellPropertiesAreReadInAnyOrderAndPlayTimeIsHeld)
{
    struct Case
    {
        const char* props;
        bool on;
        const char* title;
        int playTime;
    };
    const Case cases[] = {
        {"<TabProp><OnOff>1</OnOff><Title>A</Title><PTime>12</PTime></TabProp>", true, "A", 12},
        {"<TabProp><PTime>-3</PTime><Title>B</Title><OnOff>0</OnOff></TabProp>", false, "B", 0},
        {"<TabProp><OnOff>1</OnOff><Title></Title><PTime>100000</PTime></TabProp>", true, "", 9999},
        {"<TabProp><Extra>x</Extra><OnOff>7</OnOff><Title>C</Title><PTime>x</PTime></TabProp>", true, "C", 0},
        {"", true, "Effect", 5}, // a cell without its properties keeps the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props);
        QueueFixture f;
        ASSERT_TRUE(readInto(*f.model, section(cell(QStringLiteral("1,1"), kOneLayer, QString::fromUtf8(c.props)))));
        const QueueCell* loaded = f.model->cellAt(21);
        ASSERT_TRUE(loaded->active);
        EXPECT_EQ(loaded->on, c.on);
        EXPECT_EQ(loaded->title, QString::fromUtf8(c.title));
        EXPECT_EQ(loaded->playTime, c.playTime);
    }
}

TEST(EffectQueueSection, ReaderLeavesTheLayoutAndThePlayingQueueAlone)
{
    {
        SCOPED_TRACE("matrix with a zero side");
        QueueFixture f;
        f.matrixZ = 0;
        ASSERT_TRUE(readInto(*f.model, section(cell(QStringLiteral("0,0"), kOneLayer))));
        EXPECT_EQ(f.fakeAt(0)->sizeX, 0);
    }
    {
        SCOPED_TRACE("queue playing");
        QueueFixture f;
        f.fill(5, {QStringLiteral("x")});
        ASSERT_TRUE(f.model->playPosition(6, 0, false));
        EXPECT_FALSE(readInto(*f.model, section(cell(QStringLiteral("0,0"), kOneLayer))));
        EXPECT_FALSE(f.model->cellAt(0)->active);
    }
    {
        SCOPED_TRACE("a position named twice replaces the live stack");
        QueueFixture f;
        ASSERT_TRUE(readInto(*f.model, section(cell(QStringLiteral("0,0"), kOneLayer))));
        f.host.live = f.model->stackAt(0);
        ASSERT_TRUE(readInto(*f.model, section(cell(QStringLiteral("0,0"), kOneLayer))));
        EXPECT_EQ(f.host.defaultRestores, 1);
        EXPECT_EQ(f.aliveStacks, 1);
    }
}

// ---------------------------------------------------------------------------
// Cells and play by position

TEST(EffectQueueCells, PlayPositionPlaysOnlyFilledSwitchedOnCellsInTheGrid)
{
    QueueFixture f;
    f.fill(0, {QStringLiteral("a")});
    f.fill(119, {QStringLiteral("b")});
    f.fill(50, {QStringLiteral("c")});
    f.model->setOn(50, false);
    struct Case
    {
        int position;
        bool plays;
    };
    const Case cases[] = {{1, true}, {120, true}, {0, false}, {121, false}, {-5, false}, {2, false}, {51, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        f.model->stopPlayback();
        f.host.live = nullptr;
        EXPECT_EQ(f.model->playPosition(c.position, 0, false), c.plays);
        EXPECT_EQ(f.model->playState(), c.plays ? 1 : 0);
        EXPECT_EQ(f.host.live, c.plays ? f.model->stackAt(c.position - 1) : nullptr);
    }
}

TEST(EffectQueueCells, PlayTimeChangesOnlyWithPositiveSeconds)
{
    QueueFixture f;
    FakeStack* stack = f.fill(3, {QStringLiteral("a")});
    ASSERT_TRUE(f.model->playPosition(4, 0, false));
    EXPECT_EQ(f.model->cellAt(3)->playTime, 5);
    QSignalSpy played(f.model.get(), &EffectQueueModel::cellPlayed);
    ASSERT_TRUE(f.model->playPosition(4, 12, false));
    EXPECT_EQ(f.model->cellAt(3)->playTime, 12);
    EXPECT_EQ(stack->stackPlayTime, 12);
    ASSERT_EQ(played.count(), 1);
    EXPECT_EQ(played.at(0).at(1).toInt(), 12);
}

TEST(EffectQueueCells, RemoveSwapAndClear)
{
    QueueFixture f;
    f.fill(0, {QStringLiteral("a")}, QStringLiteral("A"));
    f.fill(1, {QStringLiteral("b")}, QStringLiteral("B"));

    ASSERT_TRUE(f.model->playPosition(1, 0, false));
    EXPECT_FALSE(f.model->removeCell(0)) << "refused while the queue plays";
    f.model->stopPlayback();

    // Swapping a filled cell onto an empty one moves its contents.
    IQueueStack* moved = f.model->stackAt(0);
    ASSERT_TRUE(f.model->swapCells(0, 7));
    EXPECT_EQ(f.model->stackAt(7), moved);
    EXPECT_EQ(f.model->cellAt(7)->title, QStringLiteral("A"));
    EXPECT_FALSE(f.model->cellAt(0)->active);
    EXPECT_EQ(f.model->playableCount(), 2);
    EXPECT_FALSE(f.model->swapCells(0, 120));

    f.host.live = f.model->stackAt(7);
    ASSERT_TRUE(f.model->removeCell(7));
    EXPECT_EQ(f.host.live, nullptr);
    EXPECT_FALSE(f.model->cellAt(7)->on);
    EXPECT_EQ(f.aliveStacks, 1);
    EXPECT_FALSE(f.model->removeCell(7)) << "already empty";

    f.fill(30, {QStringLiteral("c")});
    f.host.live = f.model->stackAt(30);
    f.host.setCalls.clear();
    QJsonArray report;
    ASSERT_TRUE(f.model->clearAllCells(&report));
    ASSERT_FALSE(f.host.setCalls.isEmpty());
    EXPECT_EQ(f.host.setCalls.first(), nullptr) << "the live render is unset before any stack goes";
    EXPECT_EQ(f.aliveStacks, 0);
    EXPECT_EQ(f.model->playableCount(), 0);
    ASSERT_EQ(report.size(), 1);
    EXPECT_EQ(report.at(0).toObject().value("clearedCells").toInt(), 2);
    EXPECT_TRUE(report.at(0).toObject().value("ok").toBool());
}

TEST(EffectQueueCells, ClearingUnsetsTheLiveRenderThenReleasesTheScratchStackThenHandlesPendingCalls)
{
    QueueFixture f;
    f.fill(3, {QStringLiteral("a")});
    f.model->setPlayState(1);
    f.host.live = f.model->stackAt(3);
    f.host.setCalls.clear();

    QStringList steps;
    // A call queued before the clear, as a pending switch or a frame's end is.
    QTimer::singleShot(0, f.model.get(), [&steps] { steps << QStringLiteral("queued call"); });
    QObject::connect(f.model.get(), &EffectQueueModel::tableChanged, f.model.get(),
                     [&steps] { steps << QStringLiteral("table changed"); });
    const bool ok = f.model->clearAllCells(nullptr, [&] {
        steps << QStringLiteral("scratch released");
        EXPECT_EQ(f.host.live, nullptr) << "the scratch stack goes while a stack is still live";
        EXPECT_EQ(f.aliveStacks, 1) << "the cells are emptied after the scratch stack";
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(f.model->playState(), 0);
    EXPECT_EQ(steps, (QStringList{"scratch released", "queued call", "table changed"}));
    EXPECT_EQ(f.aliveStacks, 0);
}
