// The Nature stages: the kit's table over the landed stages, the aurora's
// seeded sky stars and the other seeded tables against the reference
// generator, its curtain buffer's size clamps and its blur on a small
// fixture, the fire's grid, palette and tick budget, the tree's blossoms.
#include "NatureStages.h"
#include "PainterCatalogue.h"

#include <QPainterPath>

#include "StageTestKit.h"
#include "RecordingDevice.h"

#include <memory>

namespace naturetests {

// The Nature rows whose stages have landed (the rest still draw the
// placeholder).
PresetTable landedNatureRows()
{
    PresetTable all;
    appendNaturePresets(all);
    PresetTable landed;
    for (const Preset& row : all) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        if (QByteArray(stage->metaObject()->className()) != "PlaceholderStage")
            landed.append(row);
    }
    return landed;
}

} // namespace naturetests

TEST(NatureKit, AtStart)
{
    const PresetTable rows = naturetests::landedNatureRows();
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows.first().id, "aurora");
    stagetestkit::KitOptions o;
    o.times = {0.0};
    stagetestkit::runStageKit(rows, o);
}

TEST(NatureKit, AtTwoAndAHalfSeconds)
{
    stagetestkit::KitOptions o;
    o.times = {2.5};
    stagetestkit::runStageKit(naturetests::landedNatureRows(), o);
}

TEST(NatureKit, AtLongUptime)
{
    stagetestkit::KitOptions o;
    o.times = {1e7};
    stagetestkit::runStageKit(naturetests::landedNatureRows(), o);
}

TEST(SeededLayouts, AuroraStarsKeepTheirLeadingStarsAndSparklesFollowThem)
{
    AuroraStage aurora;
    auto reference = [](int stars, int sparkles, QVector<QPointF>& pos, QVector<double>& bright, QVector<double>& seeds) {
        stagetestkit::ReferenceRandom ref(41120);
        for (int i = 0; i < stars; ++i) {
            const double y = ref.bounded(10000) / 10000.0;
            const double x = ref.bounded(10000) / 10000.0;
            pos.append(QPointF(x, y));
            bright.append(0.25 + 0.75 * ref.bounded(1000) / 1000.0);
        }
        for (int i = 0; i < sparkles; ++i)
            seeds.append(ref.bounded(10000) / 10000.0);
    };
    const struct
    {
        double density;
        int stars, sparkles, layers;
    } cases[] = {{1.0, 170, 26, 4}, {2.0, 340, 52, 8}, {0.25, 43, 7, 1}, {3.0, 510, 78, 8}};
    for (const auto& c : cases) {
        aurora.setDensity(c.density);
        aurora.ensureTables();
        QVector<QPointF> pos;
        QVector<double> bright, seeds;
        reference(c.stars, c.sparkles, pos, bright, seeds);
        EXPECT_EQ(aurora.starPositions, pos) << c.density;
        EXPECT_EQ(aurora.starBrightness, bright) << c.density;
        EXPECT_EQ(aurora.sparkleSeeds, seeds) << c.density;
        EXPECT_EQ(aurora.layers.size(), c.layers) << c.density;
        // A rebuilt table invalidates the sky.
        EXPECT_EQ(aurora.skySize, QSize(-1, -1)) << c.density;
    }
}

TEST(AuroraCurtains, BufferSizeIsClampedToItsRange)
{
    const struct
    {
        QSize canvas;
        QSize buffer;
    } cases[] = {
        {QSize(320, 180), QSize(200, 120)}, {QSize(918, 540), QSize(417, 245)},
        {QSize(1920, 1080), QSize(560, 320)}, {QSize(32, 540), QSize(200, 245)}, {QSize(1, 1), QSize(200, 120)},
    };
    for (const auto& c : cases) {
        AuroraStage aurora;
        aurora.setCanvasSize(c.canvas);
        QImage img;
        aurora.renderInto(img);
        EXPECT_EQ(aurora.curtainImage.size(), c.buffer) << c.canvas.width() << "x" << c.canvas.height();
        EXPECT_EQ(aurora.skyImage.size(), c.canvas);
    }
}

TEST(AuroraCurtains, BlurIsOneTwoOneAcrossThenDownWithClampedEdges)
{
    // One bright pixel in the middle of a 3 × 3 buffer spreads as the outer
    // product of [1 2 1] / 4 with itself; the corners see it once.
    QImage img(3, 3, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setPixel(1, 1, qRgba(160, 80, 0, 160));
    AuroraStage::blurCurtains(img);
    const int weight[3] = {1, 2, 1};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Integer shifts after each pass: (v·w1 >> 2)·w2 >> 2.
            const int wx = weight[x];
            const int wy = weight[y];
            const QRgb px = img.pixel(x, y);
            EXPECT_EQ(qAlpha(px), ((160 * wx) >> 2) * wy >> 2) << x << "," << y;
            EXPECT_EQ(qRed(px), ((160 * wx) >> 2) * wy >> 2) << x << "," << y;
            EXPECT_EQ(qGreen(px), ((80 * wx) >> 2) * wy >> 2) << x << "," << y;
        }
    }
    // An edge pixel counts its clamped neighbour twice: a full row stays.
    QImage row(3, 3, QImage::Format_ARGB32_Premultiplied);
    row.fill(qRgba(100, 100, 100, 100));
    AuroraStage::blurCurtains(row);
    EXPECT_EQ(row.pixel(0, 0), qRgba(100, 100, 100, 100));
    // Buffers of two pixels or fewer across are left as they are.
    QImage narrow(2, 3, QImage::Format_ARGB32_Premultiplied);
    narrow.fill(Qt::transparent);
    narrow.setPixel(0, 1, qRgba(255, 255, 255, 255));
    const QImage before = narrow;
    AuroraStage::blurCurtains(narrow);
    EXPECT_EQ(narrow, before);
}

TEST(AuroraCurtains, PixelsArePremultipliedAndTheEdgeIsLit)
{
    AuroraStage aurora;
    aurora.setCanvasSize(QSize(440, 264));
    QImage buffer(200, 120, QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    aurora.fillCurtains(buffer, 1.0);
    int lit = 0;
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            const QRgb px = buffer.pixel(x, y);
            if (qAlpha(px) == 0)
                continue;
            ++lit;
            ASSERT_LE(qRed(px), qAlpha(px));
            ASSERT_LE(qGreen(px), qAlpha(px));
            ASSERT_LE(qBlue(px), qAlpha(px));
        }
    }
    EXPECT_GT(lit, 1000);
    // Just above the first curtain's lower edge the field is lit; far below
    // all edges it is empty.
    const double X = 100.5 / 200;
    double lowest = 0;
    for (const AuroraLayer& L : aurora.layers)
        lowest = std::max(lowest, curtainEdge(X, L, 1.0) * 120);
    const int edge = int(curtainEdge(X, aurora.layers[0], 1.0) * 120);
    EXPECT_GT(qAlpha(buffer.pixel(100, edge - 1)), 0);
    if (lowest + 4 < 120) {
        EXPECT_EQ(qAlpha(buffer.pixel(100, int(lowest) + 4)), 0);
    }
}

TEST(SeededLayouts, DuneStarsAndTornadoEmbers)
{
    DunesStage dunes;
    ASSERT_EQ(dunes.stars.size(), 130);
    dunes.setDensity(2.0);
    QImage img;
    dunes.setCanvasSize(QSize(64, 36));
    dunes.renderInto(img);
    ASSERT_EQ(dunes.stars.size(), 260);
    stagetestkit::ReferenceRandom ref(53477);
    for (const QPointF& star : dunes.stars) {
        const double y = ref.bounded(7000) / 10000.0;
        const double x = ref.bounded(10000) / 10000.0;
        ASSERT_EQ(star, QPointF(x, y));
    }

    FireTornadoStage tornado;
    for (double d : {0.25, 1.0, 3.0}) {
        tornado.setDensity(d);
        tornado.ensureParticles();
        ASSERT_EQ(tornado.heights.size(), tornado.scaledCount(200)) << d;
        stagetestkit::ReferenceRandom embers(61822);
        for (int i = 0; i < tornado.heights.size(); ++i) {
            EXPECT_EQ(tornado.heights[i], embers.bounded(1000) / 1000.0);
            EXPECT_EQ(tornado.radii[i], 0.2 + 0.8 * embers.bounded(1000) / 1000.0);
            EXPECT_EQ(tornado.speeds[i], 0.6 + 1.4 * embers.bounded(100) / 100.0);
            EXPECT_EQ(tornado.sizes[i], 1 + 2.6 * embers.bounded(100) / 100.0);
        }
    }
}

TEST(FireKernel, GridSizeFollowsTheCanvasAndDensityWithinItsBounds)
{
    const struct
    {
        QSize canvas;
        double density;
        int cols, rows;
    } cases[] = {
        {QSize(320, 180), 1.0, 80, 50},  {QSize(320, 180), 0.25, 40, 24}, {QSize(918, 540), 1.0, 153, 90},
        {QSize(2000, 100), 1.0, 168, 50}, {QSize(2000, 100), 3.0, 420, 150}, {QSize(32, 540), 3.0, 240, 480},
        {QSize(1, 1), 1.0, 80, 80},
    };
    for (const auto& c : cases) {
        FireStage fire;
        fire.setDensity(c.density);
        fire.setCanvasSize(c.canvas);
        // The first paint builds the grid when no resize has.
        QImage img;
        fire.renderInto(img);
        EXPECT_EQ(fire.cols, c.cols) << c.canvas.width() << "x" << c.canvas.height() << " " << c.density;
        EXPECT_EQ(fire.rows, c.rows) << c.canvas.width() << "x" << c.canvas.height() << " " << c.density;
        EXPECT_EQ(fire.heat.size(), c.cols * c.rows);
        EXPECT_EQ(fire.fireImage.size(), QSize(c.cols, c.rows));
    }
}

TEST(FireKernel, PaletteRunsFromFaintRedToFullAlpha)
{
    FireStage fire;
    ASSERT_EQ(fire.palette.size(), 256);
    EXPECT_EQ(qAlpha(fire.palette[0]), 24);
    // #280000 at alpha 24, premultiplied with integer division.
    EXPECT_EQ(qRed(fire.palette[0]), 24 * 0x28 / 255);
    EXPECT_EQ(qGreen(fire.palette[0]), 0);
    EXPECT_LT(qAlpha(fire.palette[196]), 255);
    for (int i = 197; i < 256; ++i)
        EXPECT_EQ(qAlpha(fire.palette[i]), 255) << i;
    for (quint32 v : fire.palette) {
        EXPECT_LE(qRed(v), qAlpha(v));
        EXPECT_LE(qGreen(v), qAlpha(v));
        EXPECT_LE(qBlue(v), qAlpha(v));
    }
    // The hottest entries lean toward the accent.
    fire.setAccent(QColor(0, 0, 255));
    EXPECT_GT(qBlue(fire.palette[255]), qBlue(fire.palette[150]));
}

TEST(FireKernel, AtMostThreeTicksPerStepAndTheBacklogIsDropped)
{
    FireStage fire;
    fire.setCanvasSize(QSize(320, 180));
    // A paint before any step works on a fresh grid.
    QImage img;
    fire.renderInto(img);
    ASSERT_FALSE(fire.heat.isEmpty());
    auto risen = [&fire] {
        // Rows holding heat above the seed row: one more per tick.
        int n = 0;
        for (int r = 0; r < fire.rows - 1; ++r) {
            bool any = false;
            for (int c = 0; c < fire.cols; ++c)
                any = any || fire.heat.at(r * fire.cols + c) != char(0);
            n += any ? 1 : 0;
        }
        return n;
    };
    const struct
    {
        double dt, left;
    } cases[] = {
        {10.0, 0.0},                     // three ticks, the backlog dropped
        {3.5 / 45.0, 0.0},               // the third tick also drops the rest
        {1.5 / 45.0, 0.5 / 45.0},        // one tick, the half carried over
        {1.0 / 45.0, 0.5 / 45.0},        // one more with the carried half
        {0.25 / 45.0, 0.75 / 45.0},      // none
    };
    for (const auto& c : cases) {
        fire.step(c.dt);
        EXPECT_NEAR(fire.tickTime, c.left, 1e-12) << c.dt * 45;
    }
    EXPECT_GT(risen(), 1);
    // The seed row holds 205 … 255 only.
    for (int c = 0; c < fire.cols; ++c)
        EXPECT_GE(quint8(fire.heat[(fire.rows - 1) * fire.cols + c]), 205);
    // A resize starts the fire again from an empty grid.
    fire.setCanvasSize(QSize(640, 360));
    EXPECT_EQ(risen(), 0);
    EXPECT_EQ(fire.tickTime, 0.0);
}

TEST(NatureStages, FractalTreeBlossomsOnlyOnTallEnoughCanvases)
{
    auto blossoms = [](int height) {
        FractalTreeStage tree;
        const recording::Drawn d = recording::drawnBy(tree, 1.0, 1.0, QSize(320, height));
        int n = 0;
        for (const QRectF& r : d.ellipses)
            n += qFuzzyCompare(r.width(), 3.2) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(blossoms(180), 0);
    EXPECT_GT(blossoms(245), 0);
}

TEST(SeededLayouts, LightningRainAndThunderCloudPuffs)
{
    LightningStage lightning;
    for (double d : {1.0, 0.25, 3.0}) {
        lightning.setDensity(d);
        lightning.ensureDrops();
        ASSERT_EQ(lightning.rainDrops.size(), lightning.scaledCount(240)) << d;
        stagetestkit::ReferenceRandom ref(30481);
        for (const LightningDrop& drop : lightning.rainDrops) {
            EXPECT_EQ(drop.y, ref.bounded(10000) / 10000.0);
            EXPECT_EQ(drop.x, ref.bounded(10000) / 10000.0);
            EXPECT_EQ(drop.speed, ref.bounded(900) / 1000.0 * 1.5 + 0.55);
            EXPECT_EQ(drop.length, ref.bounded(400) / 10000.0 + 0.012);
        }
    }
    ThunderCloudStage cloud;
    for (double d : {1.0, 0.1, 2.0}) {
        cloud.setDensity(d);
        cloud.ensurePuffs();
        ASSERT_EQ(cloud.puffX.size(), cloud.scaledCount(7)) << d;
        stagetestkit::ReferenceRandom ref(49421);
        for (int k = 0; k < cloud.puffX.size(); ++k) {
            EXPECT_EQ(cloud.puffX[k], ref.bounded(1000) / 1000.0);
            EXPECT_EQ(cloud.puffY[k], ref.bounded(1000) / 1000.0 * 0.62 + 0.18);
            EXPECT_EQ(cloud.puffSize[k], ref.bounded(1000) / 1000.0 * 0.14 + 0.14);
            EXPECT_EQ(cloud.puffPhase[k], ref.bounded(1000) / 1000.0);
        }
    }
}

TEST(Simulations, LightningStrikesDecaysAndKeepsItsDropsInRange)
{
    LightningStage lightning;
    lightning.setCanvasSize(QSize(320, 180));
    // A paint before any step.
    EXPECT_TRUE(stagetestkit::paintChecked(&lightning, 0).isEmpty());
    EXPECT_FALSE(lightning.cloudTexture.isNull());
    EXPECT_TRUE(lightning.boltSegments.isEmpty());
    lightning.step(0.3);
    EXPECT_TRUE(lightning.boltSegments.isEmpty());
    lightning.step(0.2);  // past the first 0.4 s
    ASSERT_FALSE(lightning.boltSegments.isEmpty());
    EXPECT_EQ(lightning.sinceStrike, 0.2);
    EXPECT_TRUE(lightning.flash > 0.0 && lightning.flash <= 1.25);
    EXPECT_GE(lightning.strikeTimer, 0.8);
    EXPECT_LE(lightning.strikeTimer, 1.5);
    EXPECT_GE(lightning.strikeX, 0.12);
    EXPECT_LE(lightning.strikeX, 0.88);
    for (const QLineF& s : lightning.boltSegments) {
        EXPECT_GE(s.y1(), -0.03);
        EXPECT_LE(s.y2(), 1.0);
    }
    // A long step strikes once at most and the flash can drop to nothing.
    lightning.step(30.0);
    EXPECT_EQ(lightning.flash, 0.0);
    EXPECT_EQ(lightning.sinceStrike, 30.0);
    EXPECT_GE(lightning.strikeTimer, 0.8);
    EXPECT_LE(lightning.strikeTimer, 1.5);
    for (int i = 0; i < 200; ++i)
        lightning.step(0.05);
    for (const LightningDrop& d : lightning.rainDrops) {
        EXPECT_GE(d.y, -0.05);
        EXPECT_LE(d.y, 1.05 + 0.05 * 1.9);
    }
    // A resize drops the cloud texture until the next paint; a density
    // change rebuilds the drops from their seed.
    lightning.setCanvasSize(QSize(64, 64));
    EXPECT_TRUE(lightning.cloudTexture.isNull());
    lightning.setDensity(0.5);
    lightning.step(0.01);
    ASSERT_EQ(lightning.rainDrops.size(), 120);
    stagetestkit::ReferenceRandom ref(30481);
    const double y0 = ref.bounded(10000) / 10000.0;
    // Rebuilt, then moved by the one step.
    EXPECT_DOUBLE_EQ(lightning.rainDrops.first().y, y0 + lightning.rainDrops.first().speed * 0.01);
}

TEST(LightningClouds, TextureFollowsTheNoiseAndTakesTheTint)
{
    LightningStage lightning;
    lightning.ensureCloudTexture();
    ASSERT_EQ(lightning.cloudTexture.size(), QSize(192, 192));
    int clouded = 0;
    for (int r = 0; r < 192; r += 7) {
        for (int c = 0; c < 192; c += 5) {
            const double v = (fbmNoise(1780797, 0.022 * c, 0.045 * r, 5) - 0.42) * 2.6;
            const int q = v > 1 ? 210 : (v > 0 ? int(v * v * 210) : 0);
            EXPECT_NEAR(qAlpha(lightning.cloudTexture.pixel(c, r)), q, 1) << c << "," << r;
            clouded += q > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(clouded, 10);
}

TEST(SeededLayouts, LavaDropletsCracksAndLowPolyStars)
{
    LavaFallStage fall;
    fall.ensureDroplets();
    ASSERT_EQ(fall.dropletOffsets.size(), 110);
    stagetestkit::ReferenceRandom droplets(6906);
    for (int k = 0; k < 110; ++k) {
        EXPECT_EQ(fall.dropletOffsets[k], (droplets.bounded(1000) / 1000.0 - 0.5) * 0.3);
        EXPECT_EQ(fall.dropletSpeeds[k], droplets.bounded(100) / 100.0 * 0.55 + 0.35);
        EXPECT_EQ(fall.dropletSizes[k], droplets.bounded(100) / 100.0 * 3.6 + 1.4);
        EXPECT_EQ(fall.dropletPhases[k], droplets.bounded(1000) / 1000.0);
    }

    LavaStage lava;
    auto expectCracks = [&lava](const QRectF& r) {
        lava.ensureCracks(r);
        ASSERT_EQ(lava.crackPaths.size(), 12);
        stagetestkit::ReferenceRandom ref(6778);
        for (const QPainterPath& path : lava.crackPaths) {
            ASSERT_EQ(path.elementCount(), 10);
            const double y = r.y() + ref.bounded(1000) / 1000.0 * r.height();
            const double x = r.x() + ref.bounded(1000) / 1000.0 * r.width();
            EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(x, y));
            double dy = ref.bounded(1000) / 1000.0 - 0.5;
            double dx = ref.bounded(1000) / 1000.0 - 0.5;
            QPointF at(x, y);
            for (int k = 1; k < 10; ++k) {
                const double step = ref.bounded(120) + 60;
                dy += (ref.bounded(1000) / 1000.0 - 0.5) * 0.8;
                dx += (ref.bounded(1000) / 1000.0 - 0.5) * 0.8;
                at += QPointF(step * dx, step * dy);
                EXPECT_EQ(QPointF(path.elementAt(k)), at);
            }
        }
        EXPECT_EQ(lava.cracksWidth, r.width());
        EXPECT_EQ(lava.cracksHeight, r.height());
    };
    expectCracks(QRectF(0, 0, 320, 180));
    // Rebuilt for a new size: the start points keep their place relative to
    // the rectangle.
    expectCracks(QRectF(0, 0, 918, 540));

    LowPolyStage lowPoly;
    for (double d : {1.0, 0.25, 2.0}) {
        lowPoly.setDensity(d);
        recording::drawnBy(lowPoly, 0.5, d);
        ASSERT_EQ(lowPoly.starPoints.size(), lowPoly.scaledCount(140)) << d;
        stagetestkit::ReferenceRandom ref(4263);
        for (const QPointF& star : lowPoly.starPoints) {
            const double y = ref.bounded(6000) / 10000.0;
            const double x = ref.bounded(10000) / 10000.0;
            ASSERT_EQ(star, QPointF(x, y));
        }
    }
}

TEST(NatureStages, LowPolyDrawsItsThreeHundredAndSixtyTriangles)
{
    for (double d : {0.25, 1.0, 3.0}) {
        LowPolyStage lowPoly;
        const recording::Drawn drawn = recording::drawnBy(lowPoly, 1.0, d);
        EXPECT_EQ(drawn.polygons.count(3), 360) << d;
        EXPECT_EQ(drawn.polygons.size(), 360) << d;
    }
}

// The pools on the process-wide generator: ranges, rebuild triggers and a
// paint before any step.
TEST(Simulations, RainSmokeAndWaterfallPools)
{
    const QSize size(320, 180);
    {
        RainStage rain;
        rain.setCanvasSize(size);
        EXPECT_TRUE(stagetestkit::paintChecked(&rain, 0).isEmpty());
        ASSERT_EQ(rain.drops.size(), 85);
        for (const RainDrop& d : rain.drops) {
            EXPECT_TRUE(d.y >= -180 && d.y <= 180);
            EXPECT_TRUE(d.x >= 0 && d.x <= 320);
            EXPECT_TRUE(d.radius >= 2.5 && d.radius <= 9);
            EXPECT_TRUE(d.speed >= 10 && d.speed <= 70);
            EXPECT_TRUE(d.trail >= 30 && d.trail <= 220);
        }
        for (int i = 0; i < 400; ++i)
            rain.advance(0.1);
        for (const RainDrop& d : rain.drops)
            EXPECT_LE(d.y - d.trail, 180 + 30 + 70 * 0.1);
        rain.setDensity(2.0);
        rain.advance(0.01);
        EXPECT_EQ(rain.drops.size(), 170);
        rain.setCanvasSize(QSize(64, 64));
        EXPECT_TRUE(rain.drops.isEmpty());
        rain.advance(0.01);
        EXPECT_EQ(rain.layoutSize, QSize(64, 64));
    }
    {
        SmokeStage smoke;
        smoke.setCanvasSize(size);
        EXPECT_TRUE(stagetestkit::paintChecked(&smoke, 0).isEmpty());
        ASSERT_EQ(smoke.puffs.size(), 95);
        for (const SmokePuff& q : smoke.puffs) {
            EXPECT_TRUE(q.y >= 0 && q.y <= 180);
            EXPECT_TRUE(q.life >= 4 && q.life <= 9);
            EXPECT_TRUE(q.age >= 0 && q.age <= q.life);
            EXPECT_TRUE(q.size >= 60 && q.size <= 170);
        }
        SmokePuff respawned{};
        smoke.spawnPuff(respawned, false);
        EXPECT_EQ(respawned.age, 0.0);
        EXPECT_TRUE(respawned.y >= 180 && respawned.y <= 260);
        for (int i = 0; i < 200; ++i)
            smoke.advance(0.1);
        for (const SmokePuff& q : smoke.puffs) {
            EXPECT_LT(q.age, q.life);
            EXPECT_GE(q.x, -220 - 50);
        }
        smoke.setCanvasSize(QSize(64, 64));
        EXPECT_TRUE(smoke.puffs.isEmpty());
    }
    {
        WaterfallStage water;
        water.setCanvasSize(size);
        EXPECT_TRUE(stagetestkit::paintChecked(&water, 0).isEmpty());
        ASSERT_EQ(water.particles.size(), 620);
        for (const WaterParticle& q : water.particles) {
            EXPECT_TRUE(q.y >= -180 && q.y <= 0.9 * 180);
            EXPECT_TRUE(q.x >= 0.18 * 320 && q.x <= 0.82 * 320);
            EXPECT_EQ(q.prevX, q.x);
            EXPECT_EQ(q.prevY, q.y);
            EXPECT_TRUE(q.vy >= 60 && q.vy <= 220);
        }
        for (int i = 0; i < 100; ++i)
            water.advance(0.05);
        for (const WaterParticle& q : water.particles)
            EXPECT_LE(q.y, 0.94 * 180);
        EXPECT_FALSE(water.trailImage.isNull());
        water.setCanvasSize(QSize(64, 64));
        EXPECT_TRUE(water.particles.isEmpty());
    }
}
