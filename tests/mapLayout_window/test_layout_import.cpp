// Whole-layout placement from the DXF import's lamp chains and from layout
// descriptions.

#include "WindowTestSupport.h"

#include "AiLayoutSpec.h"
#include "DxfImportData.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <climits>

using namespace window_test;

namespace {

// Chains as the DXF import leaves them: lamp l of chain c at (x, y), the
// chain's start universe in its entries.
struct Chain
{
    int universe;
    QVector<QPoint> lamps;
};

void setChains(const QVector<Chain>& chains)
{
    DxfImportData& data = dxfImportData();
    data.allocateLampTable();
    data.chains.clear();
    for (int c = 0; c < chains.size(); ++c) {
        QMap<int, DxfLampRecord> map;
        for (int l = 0; l < chains.at(c).lamps.size(); ++l) {
            DxfLampEntry lamp;
            lamp.cellX = chains.at(c).lamps.at(l).x();
            lamp.cellY = chains.at(c).lamps.at(l).y();
            lamp.port = chains.at(c).universe;
            map.insert(l, DxfLampRecord());
            *data.lamp(c, l) = lamp;
        }
        data.chains.insert(c, map);
    }
}

QVector<QPoint> row(int count, int y = 0)
{
    QVector<QPoint> out;
    for (int i = 0; i < count; ++i)
        out.append(QPoint(i % 600, y + i / 600));
    return out;
}

} // namespace

TEST(DxfPlacement, RgbChainMovesToTheNextUniverseAfter170Lamps)
{
    auto layout = makeWindow();
    setChains({{3, row(171)}});
    layout->DrawDxfLayout(600, 10, LampRGB);
    EXPECT_EQ(layout->fixtureCount(), 171);
    EXPECT_EQ(record(*layout, 1).universe, 3);
    EXPECT_EQ(record(*layout, 1).channel, 1);
    EXPECT_EQ(record(*layout, 170).universe, 3);
    EXPECT_EQ(record(*layout, 170).channel, 508);
    EXPECT_EQ(record(*layout, 171).universe, 4);
    EXPECT_EQ(record(*layout, 171).channel, 1);
    EXPECT_EQ(layout->patchedCount(3), 170);
    EXPECT_EQ(layout->nextFixtureId, 172);
    EXPECT_EQ(layout->undoStep, 0);
}

TEST(DxfPlacement, RgbwChainUses128LampsPerUniverse)
{
    auto layout = makeWindow();
    setChains({{1, row(129)}});
    layout->DrawDxfLayout(200, 10, LampRGBW);
    EXPECT_EQ(record(*layout, 128).channel, 509);
    EXPECT_EQ(record(*layout, 128).universe, 1);
    EXPECT_EQ(record(*layout, 129).universe, 2);
    EXPECT_EQ(record(*layout, 129).channel, 1);
    EXPECT_EQ(record(*layout, 129).colorType, LampRGBW);
}

TEST(DxfPlacement, ChainsStartAtTheirOwnUniverseOnOneLayer)
{
    auto layout = makeWindow();
    ASSERT_TRUE(layout->ResizeMatrix(50, 50, 3));
    place(*layout, {{9, 9, 3, 7, 1, LampRGB}});
    setChains({{2, {QPoint(0, 0), QPoint(1, 0)}}, {2, {QPoint(0, 5)}}});
    QSignalSpy sized(layout.get(), SIGNAL(MatrixSizeChanged(int, int, int)));
    layout->DrawDxfLayout(30, 20, LampRGB);
    settle();
    EXPECT_EQ(layout->HeightZ, 1);
    EXPECT_EQ(layout->LengthX, 30);
    EXPECT_EQ(layout->layerScenes.size(), 1);
    EXPECT_EQ(layout->fixtureCount(), 3);
    // The lamp at entry (0, 0) is on cell (1, 1); both chains start at channel 1.
    EXPECT_EQ(record(*layout, 1).x, 1);
    EXPECT_EQ(record(*layout, 1).y, 1);
    EXPECT_EQ(record(*layout, 2).channel, 4);
    EXPECT_EQ(record(*layout, 3).channel, 1);
    EXPECT_EQ(record(*layout, 3).y, 6);
    EXPECT_FALSE(sized.isEmpty());
    EXPECT_EQ(sized.last().at(0).toInt(), 30);
}

TEST(DxfPlacement, ExchangeCoordMirrorsRowsAlongEachChain)
{
    auto layout = makeWindow();
    setChains({{4, {QPoint(0, 0), QPoint(1, 5), QPoint(2, 9)}}, {7, {QPoint(3, 1), QPoint(4, 2)}}});
    layout->ExchangeCoord();
    const DxfImportData& data = dxfImportData();
    const int rows[2][3] = {{9, 5, 0}, {2, 1, -1}};
    for (int c = 0; c < 2; ++c)
        for (int l = 0; l < data.chains.value(c).size(); ++l) {
            EXPECT_EQ(data.lamp(c, l)->cellY, rows[c][l]) << c << " " << l;
            EXPECT_EQ(data.lamp(c, l)->cellX, c == 0 ? l : 3 + l);
            EXPECT_EQ(data.lamp(c, l)->port, c == 0 ? 4 : 7);
        }
}

TEST(DxfPlacement, DrawingTooLargeForMemoryKeepsTheLayout)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    setChains({{1, row(3)}});
    setAvailableMemoryProbe([] { return quint64(1) << 20; });
    layout->DrawDxfLayout(20000, 20000, LampRGB);
    setAvailableMemoryProbe({});
    EXPECT_EQ(layout->fixtureCount(), 1);
    EXPECT_EQ(layout->LengthX, 100);
    EXPECT_FALSE(hint(*layout).isEmpty());
}

// ---------------------------------------------------------------------------

namespace {

AiLayoutSpec rectangle(int w, int h)
{
    AiLayoutSpec spec;
    spec.type = AiShapeRect;
    spec.sizeX = w;
    spec.sizeY = h;
    return spec;
}

} // namespace

TEST(LayoutDescription, RectangleWithoutOriginIsCentred)
{
    auto layout = makeWindow();
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(rectangle(10, 10), &message));
    settle();
    EXPECT_EQ(message, QStringLiteral("已生成 100 盏灯（univ 1）"));
    EXPECT_EQ(record(*layout, 1).x, 46);
    EXPECT_EQ(record(*layout, 1).y, 46);
    EXPECT_EQ(layout->patchedCount(1), 100);
}

TEST(LayoutDescription, ShapeBelowCellOneIsShifted)
{
    auto layout = makeWindow();
    AiLayoutSpec spec;
    spec.type = AiShapeCircle;
    spec.radius = 5;
    spec.origin = QVector3D(3, 10, 1);
    spec.hasOrigin = true;
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    int minX = INT_MAX;
    for (const UniverseBucket& b : qAsConst(layout->fixturesByUniverse))
        for (const LampRecord& r : b.placedFixtures)
            minX = qMin(minX, r.x);
    EXPECT_EQ(minX, 1);
}

TEST(LayoutDescription, UniversesAdvanceAndTheMessageTellsThem)
{
    auto layout = makeWindow();
    AiLayoutSpec spec;
    spec.type = AiShapeLine;
    spec.sizeX = 171;
    spec.sizeY = 1;
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("已生成 171 盏灯（univ 1..2）"))) << message.toStdString();
    EXPECT_EQ(record(*layout, 170).channel, 508);
    EXPECT_EQ(record(*layout, 171).universe, 2);
    EXPECT_EQ(record(*layout, 171).channel, 1);
    // The matrix grew to hold the line.
    EXPECT_EQ(layout->LengthX, 171);
    EXPECT_TRUE(message.contains(QStringLiteral("；矩阵扩为 171×100×1")));
}

TEST(LayoutDescription, RequestedMatrixIsCappedAt500)
{
    auto layout = makeWindow();
    AiLayoutSpec spec = rectangle(2, 2);
    spec.hasMatrixSize = true;
    spec.matrixSize = {600, 600, 1};
    spec.origin = QVector3D(500, 1, 1);
    spec.hasOrigin = true;
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_EQ(layout->LengthX, 500);
    EXPECT_EQ(layout->WidthY, 500);
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_TRUE(message.contains(QStringLiteral("；2 盏越界跳过"))) << message.toStdString();
}

// A spec whose matrix would pass the budget (500 x 500 x 500 is 125 million
// cells) is refused whole: nothing cleared, nothing placed, the size kept.
TEST(LayoutDescription, MatrixPastTheBudgetIsRefusedWhole)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    AiLayoutSpec spec = rectangle(2, 2);
    spec.hasMatrixSize = true;
    spec.matrixSize = {500, 500, 500};
    spec.replaceExisting = true;
    QString message;
    EXPECT_FALSE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("矩阵过大：500 x 500 x 500"))) << message.toStdString();
    EXPECT_EQ(layout->fixtureCount(), 1);
    EXPECT_EQ(layout->LengthX, 100);
    EXPECT_EQ(layout->HeightZ, 1);
    EXPECT_EQ(layout->layerScenes.size(), 1);
}

TEST(LayoutDescription, UniverseAboveTheLimitStops)
{
    auto layout = makeWindow();
    AiLayoutSpec spec = rectangle(2, 1);
    spec.universeStart = 1025;
    QString message;
    EXPECT_FALSE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.endsWith(QStringLiteral("；universe 超出上限已停止"))) << message.toStdString();
    EXPECT_EQ(layout->fixtureCount(), 0);
}

TEST(LayoutDescription, OverlapSkipsOrStacksAndReplaceClears)
{
    auto layout = makeWindow();
    AiLayoutSpec spec = rectangle(2, 1);
    spec.origin = QVector3D(1, 1, 1);
    spec.hasOrigin = true;
    place(*layout, {{1, 1, 1, 5, 1, LampRGB}});
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("；1 盏重叠跳过"))) << message.toStdString();
    EXPECT_EQ(layout->fixtureCount(), 2);

    layout->overlapAllowed = true;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_EQ(layout->fixtureCount(), 4);

    spec.replaceExisting = true;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.endsWith(QStringLiteral("；已清空原布局")));
    EXPECT_EQ(layout->fixtureCount(), 2);
    EXPECT_EQ(layout->undoStep, 0);
}

struct RefusedSpec
{
    const char* name;
    int rgbType;
    int channelStart;
    int shape;
    const char* messageStart;
};

class LayoutDescriptionRefusals : public ::testing::TestWithParam<RefusedSpec>
{
};

TEST_P(LayoutDescriptionRefusals, NothingChanges)
{
    const RefusedSpec& c = GetParam();
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    AiLayoutSpec spec = rectangle(3, 3);
    spec.rgbType = c.rgbType;
    spec.channelStart = c.channelStart;
    spec.type = c.shape;
    spec.replaceExisting = true;
    QString message;
    EXPECT_FALSE(layout->applyLayoutSpec(spec, &message));
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.messageStart))) << message.toStdString();
    EXPECT_EQ(layout->fixtureCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutDescriptionRefusals,
    ::testing::Values(
        // R and RG would step one channel per three-channel fixture.
        RefusedSpec{"RedOnly", AiLayoutR, 1, AiShapeRect, "布局规格无效：灯具类型 R / RG"},
        RefusedSpec{"RedGreen", AiLayoutRG, 1, AiShapeRect, "布局规格无效：灯具类型 R / RG"},
        RefusedSpec{"ChannelOutOfRange", AiLayoutRGB, 513, AiShapeRect, "布局规格无效："},
        RefusedSpec{"UnknownShape", AiLayoutRGB, 1, 42, "布局规格无效："}),
    [](const ::testing::TestParamInfo<RefusedSpec>& info) { return std::string(info.param.name); });

TEST(LayoutDescription, StartThatWouldPassChannel512BeginsInTheNextUniverse)
{
    auto layout = makeWindow();
    AiLayoutSpec spec = rectangle(2, 1);
    spec.rgbType = AiLayoutRGBW;
    spec.channelStart = 510;
    spec.universeStart = 4;
    QString message;
    ASSERT_TRUE(layout->applyLayoutSpec(spec, &message));
    EXPECT_EQ(record(*layout, 1).universe, 5);
    EXPECT_EQ(record(*layout, 1).channel, 1);
    EXPECT_EQ(record(*layout, 2).channel, 5);
    EXPECT_EQ(layout->shownNextChannel, 9);
}
