// The Geometry stages: the kit's table over every stage (with the dense
// cube and the coil on tall columns), what each solid draws, counted by a
// recording engine, the octahedron's placement and the knot's seeded stars.
#include "GeometryStages.h"
#include "PainterCatalogue.h"

#include <QPainterPath>

#include "StageTestKit.h"
#include "RecordingDevice.h"

#include <QSet>

#include <functional>
#include <memory>

namespace geometrytests {

PresetTable geometryRows()
{
    PresetTable all;
    appendGeometryPresets(all);
    return all;
}

} // namespace geometrytests

using recording::drawnBy;

TEST(GeometryStages, CountAndValueAnswers)
{
    const QSet<QString> fixed{"octa", "icosa", "dodeca", "solids", "stella", "buckyball", "ringedsphere", "coinspin"};
    const PresetTable rows = geometrytests::geometryRows();
    ASSERT_EQ(rows.size(), 29);
    for (const Preset& row : rows) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        EXPECT_STRNE(stage->metaObject()->className(), "PlaceholderStage") << row.id.toStdString();
        EXPECT_EQ(stage->supportsCount(), !fixed.contains(row.id)) << row.id.toStdString();
        EXPECT_FALSE(stage->supportsValue()) << row.id.toStdString();
    }
}

// The kit's table, one time per test so that a sanitizer run can pick one.
TEST(GeometryKit, AtStart)
{
    stagetestkit::KitOptions o;
    o.times = {0.0};
    stagetestkit::runStageKit(geometrytests::geometryRows(), o);
}

TEST(GeometryKit, AtTwoAndAHalfSeconds)
{
    stagetestkit::KitOptions o;
    o.times = {2.5};
    stagetestkit::runStageKit(geometrytests::geometryRows(), o);
}

TEST(GeometryKit, AtLongUptime)
{
    stagetestkit::KitOptions o;
    o.times = {1e7};
    stagetestkit::runStageKit(geometrytests::geometryRows(), o);
}

// The dense cube and the coil on tall columns, where the near points would
// pass behind the eye, over a run of times.
TEST(GeometryKit, DenseCubeAndTallCoil)
{
    PresetTable rows;
    for (const Preset& row : geometrytests::geometryRows())
        if (row.id == "cube" || row.id == "springcoil")
            rows.append(row);
    ASSERT_EQ(rows.size(), 2);
    stagetestkit::KitOptions o;
    o.canvases = {QSize(32, 540), QSize(60, 540), QSize(100, 520), QSize(918, 540)};
    o.densities = {1.0, 3.0};
    o.times = {0.0, 1.3, 2.5, 4.1};
    stagetestkit::runStageKit(rows, o);
}

TEST(GeometryStages, SolidsDrawTheirEdgesAndVertices)
{
    const struct
    {
        std::function<StageWidget*()> make;
        const char* name;
        int lines, ellipses;
    } cases[] = {
        {[] { return new OctaStage; }, "octa", 12, 6},
        {[] { return new IcosaStage; }, "icosa", 30, 12},
        {[] { return new DodecaStage; }, "dodeca", 30, 0},
        // The cube's eight dots and its centre glow.
        {[] { return new SolidsStage; }, "solids", 12, 9},
        {[] { return new StellaStage; }, "stella", 12, 8},
        {[] { return new BuckyballStage; }, "buckyball", 64, 0},
    };
    for (const auto& c : cases) {
        for (double t : {0.0, 3.7, 1e5}) {
            std::unique_ptr<StageWidget> stage(c.make());
            const recording::Drawn d = drawnBy(*stage, t);
            EXPECT_EQ(d.lines, c.lines) << c.name << " t " << t;
            EXPECT_EQ(d.ellipses.size(), c.ellipses) << c.name << " t " << t;
        }
    }
}

TEST(GeometryStages, CubeLatticeFollowsTheCount)
{
    const struct
    {
        double density;
        int dots, struts;
    } cases[] = {{0.25, 8, 12}, {1.0, 64, 144}, {2.0, 512, 1344}};
    for (const auto& c : cases) {
        CubeStage cube;
        const recording::Drawn d = drawnBy(cube, 1.5, c.density);
        EXPECT_EQ(d.lines, c.struts) << c.density;
        EXPECT_EQ(d.ellipses.size(), c.dots + 1) << c.density;  // and the core glow
    }
}

TEST(GeometryStages, OctahedronSideVerticesAtStartSitOnTheCentreLine)
{
    OctaStage octa;
    const QSize size(320, 180);
    const recording::Drawn d = drawnBy(octa, 0.0, 1.0, size);
    ASSERT_EQ(d.ellipses.size(), 6);
    const double m = 180;
    EXPECT_DOUBLE_EQ(d.ellipses[0].center().x(), 160 + 0.22 * m);
    EXPECT_DOUBLE_EQ(d.ellipses[0].center().y(), 90);
    EXPECT_DOUBLE_EQ(d.ellipses[1].center().x(), 160 - 0.22 * m);
    EXPECT_DOUBLE_EQ(d.ellipses[1].center().y(), 90);
}

TEST(GeometryStages, WireGlobeStrokesSevenLatitudes)
{
    WireGlobeStage globe;
    const recording::Drawn d = drawnBy(globe, 0.8);
    const double R = 0.3 * 180;
    int latitudes = 0;
    for (const QRectF& r : d.ellipses)
        if (r.height() < 2 * R - 1e-6)
            ++latitudes;
    // The equator once, the three others twice each.
    EXPECT_EQ(latitudes, 7);
    EXPECT_EQ(d.ellipses.size(), 7 + 6 + 2);
}

TEST(GeometryStages, ArcArrayStaysDrawnAtLongUptime)
{
    // The start angle grows with the clock; its int conversion must not
    // overflow (the sanitizer tree catches an undefined one).
    ArcArrayStage arcs;
    for (double t : {1e7, 1e12, 1e300}) {
        const QStringList faults = stagetestkit::paintChecked(&arcs, t);
        EXPECT_TRUE(faults.isEmpty()) << t << faults.join("; ").toStdString();
    }
}

TEST(SeededLayouts, KnotStarsFollowTheirSeedAndStayOnResize)
{
    TorusKnotStage knot;
    drawnBy(knot, 0.0, 1.0);
    ASSERT_EQ(knot.starPositions.size(), 150);
    stagetestkit::ReferenceRandom ref(40001);
    for (const QPointF& star : knot.starPositions) {
        const double y = ref.bounded(10000) / 10000.0;
        const double x = ref.bounded(10000) / 10000.0;
        EXPECT_EQ(star, QPointF(x, y));
    }
    const QVector<QPointF> first = knot.starPositions;
    drawnBy(knot, 1.0, 1.0, QSize(918, 540));
    EXPECT_EQ(knot.starPositions, first);
    drawnBy(knot, 1.0, 2.0);
    EXPECT_EQ(knot.starPositions.size(), 300);
    EXPECT_EQ(knot.starPositions.mid(0, 150), first);
    drawnBy(knot, 1.0, 1.0);
    EXPECT_EQ(knot.starPositions, first);
}

TEST(GeometryStages, MeshWaveScaleStaysWithinItsBounds)
{
    // The scale f of every point lies within 0.4539 … 0.6535, so the haze
    // pass is 3.08 … 3.59 wide and the fine pass 0.87 … 1.01.
    for (double t : {0.0, 1.7, 4.2, 9.9}) {
        MeshWaveStage mesh;
        const recording::Drawn d = drawnBy(mesh, t);
        ASSERT_FALSE(d.penWidths.isEmpty());
        for (double width : d.penWidths) {
            // Width (0.8 f + 0.6) · 0.9 and · 3.2 at the ends of f.
            const bool fine = width >= (0.8 * 0.4539 + 0.6) * 0.9 - 1e-4 && width <= (0.8 * 0.6535 + 0.6) * 0.9 + 1e-4;
            const bool haze = width >= (0.8 * 0.4539 + 0.6) * 3.2 - 1e-4 && width <= (0.8 * 0.6535 + 0.6) * 3.2 + 1e-4;
            EXPECT_TRUE(fine || haze) << width << " at t " << t;
        }
    }
}
