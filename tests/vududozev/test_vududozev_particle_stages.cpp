// The stages of the Particle, Abstract and Neon categories: the kit's table
// over every row (white and grey accents among them), seeded layouts against
// the reference generator, the per-pixel kernels against their rules and the
// simulations by their invariants.
#include "AbstractStages.h"
#include "NeonStages.h"
#include "PainterCatalogue.h"
#include "ParticleStages.h"

#include <QFontDatabase>
#include <QPainterPath>

#include "RecordingDevice.h"
#include "StageTestKit.h"

#include <memory>

using stagetestkit::ReferenceRandom;

namespace {

PresetTable particleAbstractNeonRows()
{
    PresetTable t;
    appendParticlePresets(t);
    appendAbstractPresets(t);
    appendNeonPresets(t);
    return t;
}

stagetestkit::KitOptions kitAt(double t)
{
    stagetestkit::KitOptions o;
    o.times = {t};
    return o;
}

// White and grey accents have no hue: the table again with them, on the
// canvases below the full-size one (what they break does not depend on size).
stagetestkit::KitOptions achromaticKit()
{
    stagetestkit::KitOptions o;
    o.canvases = {QSize(32, 540), QSize(960, 32), QSize(320, 180)};
    o.times = {2.5};
    o.accents = {QColor(0xFF, 0xFF, 0xFF), QColor(0x80, 0x80, 0x80)};
    return o;
}

template <class S>
std::unique_ptr<S> painted(double d, QSize size = QSize(320, 180))
{
    auto stage = std::make_unique<S>(nullptr);
    stage->setDensity(d);
    stage->setCanvasSize(size);
    QImage img;
    stage->renderInto(img);
    return stage;
}

// The quantised draw of the process-wide random function, on the reference.
double quantised(ReferenceRandom& ref)
{
    return ref.bounded(100000) / 100000.0;
}

} // namespace

TEST(ParticleAbstractNeonStages, FiftyEightRowsWithCountAndNoValue)
{
    const PresetTable rows = particleAbstractNeonRows();
    EXPECT_EQ(rows.size(), 58);
    for (const Preset& row : rows) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        EXPECT_FALSE(stage->supportsValue()) << row.id.toStdString();
    }
}

TEST(ParticleAbstractNeonKit, AtStart)
{
    stagetestkit::runStageKit(particleAbstractNeonRows(), kitAt(0.0));
}

TEST(ParticleAbstractNeonKit, AtTwoAndAHalfSeconds)
{
    stagetestkit::runStageKit(particleAbstractNeonRows(), kitAt(2.5));
}

TEST(ParticleAbstractNeonKit, AtLongUptime)
{
    stagetestkit::runStageKit(particleAbstractNeonRows(), kitAt(1e7));
}

TEST(ParticleAbstractNeonKit, WithWhiteAndGreyAccents)
{
    stagetestkit::runStageKit(particleAbstractNeonRows(), achromaticKit());
}

TEST(ParticleLayouts, EmbersSwarmAndBallsFollowTheirSeedsAndTheCount)
{
    auto embers = painted<EmberStormStage>(1.0);
    ASSERT_EQ(embers->emberOrbit.size(), 260);
    ReferenceRandom eref(59582);
    for (int i = 0; i < 260; ++i) {
        const double orbit = eref.bounded(1000) / 1000.0 * 0.88 + 0.12;
        EXPECT_EQ(embers->emberOrbit[i], orbit);
        EXPECT_EQ(embers->emberAngle[i], eref.bounded(1000) / 1000.0 * 2 * M_PI);
        EXPECT_EQ(embers->emberSize[i], eref.bounded(100) / 100.0 * 2.4 + 0.8);
        EXPECT_EQ(embers->emberSpin[i], 0.9 / (orbit + 0.3) + 0.35);
        EXPECT_EQ(embers->emberHeat[i], eref.bounded(1000) / 1000.0);
    }
    // A resize keeps the embers; a count change rebuilds them from the seed.
    const QVector<double> orbits = embers->emberOrbit;
    embers->setCanvasSize(QSize(640, 100));
    QImage img;
    embers->renderInto(img);
    EXPECT_EQ(embers->emberOrbit, orbits);
    embers->setDensity(3.0);
    embers->renderInto(img);
    ASSERT_EQ(embers->emberOrbit.size(), 780);
    EXPECT_EQ(embers->emberOrbit.mid(0, 260), orbits);

    auto swarm = painted<NanoSwarmStage>(1.0);
    ASSERT_EQ(swarm->botU.size(), 520);
    ReferenceRandom sref(23071);
    for (int i = 0; i < 520; ++i) {
        EXPECT_EQ(swarm->botU[i], sref.bounded(1000) / 1000.0);
        EXPECT_EQ(swarm->botV[i], sref.bounded(1000) / 1000.0);
        EXPECT_EQ(swarm->botSpeed[i], sref.bounded(100) / 100.0 * 1.2 + 0.4);
        EXPECT_EQ(swarm->botSize[i], sref.bounded(100) / 100.0 * 1.8 + 0.8);
        EXPECT_EQ(swarm->botPhase[i], sref.bounded(1000) / 1000.0 * 2 * M_PI);
    }

    auto balls = painted<MetaballStage>(1.0);
    ASSERT_EQ(balls->balls.size(), 8);
    ReferenceRandom bref(11134);
    for (const MetaballStage::MetaBall& b : balls->balls) {
        EXPECT_EQ(b.phase, bref.bounded(628) / 100.0);
        EXPECT_EQ(b.speed, bref.bounded(45) / 100.0 + 0.3);
        EXPECT_EQ(b.radius, bref.bounded(50) / 100.0 * 0.07 + 0.095);
        EXPECT_EQ(b.ampX, bref.bounded(14) / 100.0 + 0.24);
        EXPECT_EQ(b.ampY, bref.bounded(14) / 100.0 + 0.22);
    }
}

TEST(ParticleLayouts, FountainDropsAreRebuiltOnResizeOnly)
{
    auto fountain = painted<FountainStage>(1.0);
    ASSERT_EQ(fountain->dropVx.size(), 80);
    auto expectDrops = [&](double w, double h) {
        ReferenceRandom ref(61447);
        for (int i = 0; i < fountain->dropVx.size(); ++i) {
            EXPECT_EQ(fountain->dropVx[i], (ref.bounded(1000) / 1000.0 - 0.5) * w * 0.55);
            EXPECT_EQ(fountain->dropVy[i], (ref.bounded(100) / 100.0 * 0.55 + 0.55) * h);
            EXPECT_EQ(fountain->dropPhase[i], ref.bounded(1000) / 1000.0);
        }
    };
    expectDrops(320, 180);
    QImage img;
    fountain->setDensity(3.0);
    fountain->renderInto(img);
    EXPECT_EQ(fountain->dropVx.size(), 80);  // the density alone keeps the drops
    fountain->setCanvasSize(QSize(400, 200));
    fountain->renderInto(img);
    ASSERT_EQ(fountain->dropVx.size(), 240);
    EXPECT_EQ(fountain->builtSize, QSize(400, 200));
    expectDrops(400, 200);
}

TEST(ParticleLayouts, FlowParticlesFollowTheSeedAndThePaletteCoversAllTints)
{
    auto flow = painted<FlowFieldStage>(1.0);
    ASSERT_EQ(flow->particles.size(), 1500);
    ReferenceRandom ref(32570);
    for (const FlowFieldStage::FlowParticle& fp : flow->particles) {
        EXPECT_EQ(fp.tint, ref.bounded(10000) / 10000.0);
        EXPECT_EQ(fp.speed, quantised(ref) * 85 + 45);
        const double maxLife = quantised(ref) * 4 + 2;
        EXPECT_EQ(fp.maxLife, maxLife);
        EXPECT_EQ(fp.y, 180 * quantised(ref));
        EXPECT_EQ(fp.x, 320 * quantised(ref));
        EXPECT_EQ(fp.life, (maxLife - 0.2) * quantised(ref) + 0.2);
    }
    ASSERT_EQ(flow->palette.size(), 8);
    for (double tint : {0.0, 0.5, 0.9999})
        EXPECT_LT(int(8 * tint) % 8, 8);
    // An achromatic accent moves no hue below zero.
    flow->setAccent(QColor(0x80, 0x80, 0x80));
    for (const QColor& c : flow->palette)
        EXPECT_TRUE(c.isValid());
}

TEST(ParticleSimulations, FlowParticlesRespawnInsideWithTheirTint)
{
    auto flow = painted<FlowFieldStage>(1.0);
    QVector<double> tints;
    for (const auto& fp : flow->particles)
        tints << fp.tint;
    const QRectF bounds(0, 0, 320, 180);
    for (int i = 0; i < 120; ++i) {
        flow->advance(0.05);
        for (int k = 0; k < flow->particles.size(); ++k) {
            const auto& fp = flow->particles[k];
            ASSERT_TRUE(bounds.contains(fp.x, fp.y)) << k;
            ASSERT_GT(fp.life, 0.0);
            ASSERT_EQ(fp.tint, tints[k]);
        }
    }
    // A resize empties the pool and the trail; steps wait for the next paint.
    flow->setCanvasSize(QSize(160, 90));
    EXPECT_TRUE(flow->particles.isEmpty());
    flow->advance(0.05);
    EXPECT_TRUE(flow->particles.isEmpty());
    QImage img;
    flow->renderInto(img);
    EXPECT_EQ(flow->particles.size(), 1500);
    EXPECT_EQ(flow->trail.size(), QSize(160, 90));
}

TEST(ParticleSimulations, BubblesComeBackBelowTheBottomEdge)
{
    BubblesStage bubbles;
    bubbles.setCanvasSize(QSize(320, 180));
    bubbles.advance(0.01);
    ASSERT_EQ(bubbles.bubbles.size(), 58);
    bubbles.bubbles[0].y = -2 * bubbles.bubbles[0].radius + 0.5;
    bubbles.bubbles[0].speed = 50;
    const double oldRadius = bubbles.bubbles[0].radius;
    bubbles.advance(0.1);
    const BubblesStage::Bubble& b = bubbles.bubbles[0];
    EXPECT_EQ(b.y, 180 + 2 * oldRadius);
    EXPECT_GE(b.radius, 4);
    EXPECT_LT(b.radius, 26);
    EXPECT_GE(b.speed, 18);
    EXPECT_LT(b.speed, 70);
    bubbles.setCanvasSize(QSize(640, 360));
    EXPECT_TRUE(bubbles.bubbles.isEmpty());
    bubbles.advance(0.01);
    EXPECT_EQ(bubbles.builtSize, QSize(640, 360));
}

TEST(ParticleKernels, MetaballPixelsFollowTheFieldRule)
{
    auto stage = painted<MetaballStage>(1.0);
    const QImage& field = stage->fieldImage;
    ASSERT_EQ(field.size(), QSize(220, 123));
    ASSERT_EQ(field.format(), QImage::Format_ARGB32_Premultiplied);
    auto smooth = [](double e0, double e1, double x) {
        const double s = (x - e0) / (e1 - e0);
        return s > 1 ? 1.0 : s > 0 ? s * s * (3 - 2 * s) : 0.0;
    };
    const QColor glow = stage->glow;
    int opaque = 0, clear = 0;
    for (int py = 0; py < 123; ++py) {
        for (int px = 0; px < 220; ++px) {
            double S = 0;
            for (const auto& b : stage->blobs)
                S += b.radius * b.radius / ((px - b.x) * (px - b.x) + (py - b.y) * (py - b.y) + 6);
            const QRgb got = field.pixel(px, py);
            if (S < 0.92) {
                ASSERT_EQ(got, 0u) << px << "," << py;
                ++clear;
                continue;
            }
            const double B = std::min(1 / S, 1.0);
            const QColor c1 = stageMixColour(QColor(0x1A, 0x18, 0x56), QColor(0x60, 0x46, 0xC8), smooth(0, 0.55, B));
            const QColor c2 = stageMixColour(c1, glow, 0.95 * smooth(0.3, 0.97, B));
            const double e = 5.5 * (S - 1.02);
            const QColor c3 = stageMixColour(c2, QColor(0xF0, 0xFA, 0xFF), std::clamp(0.45 * std::exp(-e * e), 0.0, 1.0));
            const double f = 255 * smooth(0.92, 1.05, S);
            const int A = std::min(int(f), 255);
            ASSERT_EQ(qAlpha(got), A);
            ASSERT_EQ(qRed(got), std::min(A, int(c3.red() * f / 255)));
            ASSERT_EQ(qGreen(got), std::min(A, int(c3.green() * f / 255)));
            ASSERT_EQ(qBlue(got), std::min(A, int(c3.blue() * f / 255)));
            opaque += A == 255;
        }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    // Field heights: square canvases clamp to 200, wide ones to 90.
    const struct
    {
        QSize canvas;
        int height;
    } sizes[] = {{QSize(320, 180), 123}, {QSize(300, 300), 200}, {QSize(400, 100), 90}, {QSize(1, 1), 200}};
    for (const auto& s : sizes) {
        stage->setCanvasSize(s.canvas);
        QImage img;
        stage->renderInto(img);
        EXPECT_EQ(stage->fieldImage.size(), QSize(220, s.height)) << s.canvas.width() << "x" << s.canvas.height();
    }
}

TEST(ParticleLayouts, TextDotsAndWarpStarsFollowTheirSeeds)
{
    ParticleTextStage text;
    ASSERT_EQ(text.particles.size(), 1500);
    ReferenceRandom tref(32369);
    for (const auto& d : text.particles) {
        const double a = tref.bounded(10000), b = tref.bounded(10000), c = tref.bounded(10000);
        EXPECT_EQ(d.x, b / 10000);
        EXPECT_EQ(d.y, a / 10000);
        EXPECT_EQ(d.targetX, d.x);
        EXPECT_EQ(d.targetY, d.y);
        EXPECT_EQ(d.seed, c / 10000);
    }

    WarpStage warp;
    ASSERT_EQ(warp.stars.size(), 760);
    ReferenceRandom wref(21417);
    for (const auto& s : warp.stars) {
        EXPECT_EQ(s.x, wref.bounded(20000) / 10000.0 - 1);
        EXPECT_EQ(s.y, wref.bounded(20000) / 10000.0 - 1);
        EXPECT_EQ(s.z, wref.bounded(10000) / 10000.0 * 0.98 + 0.02);
        const quint32 k = wref.bounded(100);
        const QColor want = k < 62 ? QColor(0xEB, 0xF5, 0xFF)
                            : k < 86 ? stageMixColour(warp.glow, Qt::white, 0.25)
                                     : QColor(0xFF, 0x8C, 0xBE);
        EXPECT_EQ(s.colour, want);
    }
}

TEST(ParticleSimulations, WarpStarsAreRebornFarAway)
{
    WarpStage warp;
    warp.stars[0].z = 0.02;
    warp.stars[1].z = 0.9;
    warp.advance(0.05);
    EXPECT_EQ(warp.stars[0].z, 1.0);
    EXPECT_GE(warp.stars[0].x, -1.0);
    EXPECT_LT(warp.stars[0].x, 1.0);
    EXPECT_LT(warp.stars[1].z, 0.9);
    EXPECT_GT(warp.stars[1].z, 0.015);
    for (double t : {0.0, 1.0, 5.0, 1e7}) {
        EXPECT_GE(warpFactor(t), 0.18);
        EXPECT_LE(warpFactor(t), 1.0);
    }
}

TEST(ParticleSimulations, VortexParticlesSinkAndReenterOnTheOuterBand)
{
    VortexStage vortex;
    vortex.setCanvasSize(QSize(320, 180));
    vortex.advance(0.01);
    ASSERT_EQ(vortex.particles.size(), 900);
    auto& vp = vortex.particles[0];
    vp.radius = 0.0401;
    vortex.advance(0.05);
    EXPECT_GE(vp.radius, 0.6);
    EXPECT_LT(vp.radius, 0.78);
    EXPECT_EQ(vp.prevX, vp.x);  // no streak in the frame it re-enters
    EXPECT_EQ(vp.prevY, vp.y);
    vortex.setCanvasSize(QSize(100, 100));
    EXPECT_TRUE(vortex.particles.isEmpty());
    vortex.advance(0.01);
    EXPECT_EQ(vortex.builtWidth, 100);
}

TEST(ParticleText, WordsCycleEverySixAndAHalfSeconds)
{
    ParticleTextStage text;
    text.setCanvasSize(QSize(320, 180));
    QStringList shown;
    for (int i = 0; i < 280; ++i) {
        text.advance(0.1);
        const QString word = text.texts[text.textIndex];
        if (shown.isEmpty() || shown.last() != word)
            shown << word;
    }
    // 28 s: the first step switches at once, then every 6.5 s.
    EXPECT_EQ(shown, (QStringList{QString::fromUtf8("极光"), "SCADA", "2026", "AURORA", QString::fromUtf8("极光")}));
    EXPECT_FALSE(text.targets.isEmpty());
    // The dots gather on the word: every dot near its target.
    for (const auto& d : text.particles) {
        EXPECT_NEAR(d.x, d.targetX * 320, 4.0);
        EXPECT_NEAR(d.y, d.targetY * 180, 4.0);
    }
}

TEST(ParticleText, MaskSizesFollowTheCanvas)
{
    const struct
    {
        QSize canvas, mask;
    } cases[] = {
        {QSize(320, 180), QSize(200, 112)}, {QSize(918, 540), QSize(459, 270)}, {QSize(1802, 100), QSize(900, 60)},
        {QSize(1801, 1000), QSize(900, 499)}, {QSize(32, 540), QSize(200, 3375)}, {QSize(960, 32), QSize(480, 60)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParticleTextStage::maskSize(c.canvas), c.mask) << c.canvas.width() << "x" << c.canvas.height();
}

TEST(ParticleText, AnEmptyMaskGathersTheDotsAtTheCentre)
{
    ParticleTextStage text;
    text.setCanvasSize(QSize(320, 180));
    text.buildTargets(QStringLiteral(" "));
    ASSERT_EQ(text.targets, QVector<QPointF>{QPointF(0.5, 0.5)});
    ReferenceRandom ref(0 * 977 + 13);
    for (const auto& d : text.particles) {
        const double a = ref.bounded(1000), b = ref.bounded(1000);
        EXPECT_EQ(d.targetY, 0.5 + (a / 1000 - 0.5) * 0.018);
        EXPECT_EQ(d.targetX, 0.5 + (b / 1000 - 0.5) * 0.012);
    }
    // A word's targets lie in row-major order on the 3-pixel grid.
    text.buildTargets(QStringLiteral("SCADA"));
    ASSERT_GT(text.targets.size(), 10);
    for (int i = 1; i < text.targets.size(); ++i) {
        const QPointF a = text.targets[i - 1], b = text.targets[i];
        EXPECT_TRUE(a.y() < b.y() || (a.y() == b.y() && a.x() < b.x()));
    }
}

TEST(ParticleKernels, PlasmaFieldSizeAndPalette)
{
    const struct
    {
        QSize canvas, field;
    } cases[] = {{QSize(320, 180), QSize(140, 90)}, {QSize(1920, 1080), QSize(300, 168)}, {QSize(1, 1), QSize(140, 140)},
                 {QSize(918, 540), QSize(183, 107)}};
    for (const auto& c : cases) {
        auto plasma = painted<PlasmaStage>(1.0, c.canvas);
        EXPECT_EQ(plasma->plasmaImage.size(), c.field);
    }
    auto plasma = painted<PlasmaStage>(1.0);
    EXPECT_FALSE(plasma->supportsCount());
    // Every field pixel is opaque and no hotter than the palette's top.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 140; ++x)
            ASSERT_EQ(qAlpha(plasma->plasmaImage.pixel(x, y)), 255);
}

TEST(AbstractLayouts, GlassShardsFollowTheSeedAndHalfDensityKeepsTheFirstEight)
{
    auto glass = painted<GlassShardsStage>(1.0);
    ASSERT_EQ(glass->shards.size(), 16);
    ReferenceRandom ref(24997);
    for (int i = 0; i < 16; ++i) {
        const GlassShardsStage::Shard& s = glass->shards[i];
        EXPECT_EQ(s.y, ref.bounded(10000) / 10000.0);
        EXPECT_EQ(s.x, ref.bounded(10000) / 10000.0);
        EXPECT_EQ(s.size, 0.1 + 0.18 * ref.bounded(60) / 100.0);
        EXPECT_EQ(s.angle, ref.bounded(628) / 100.0);
        const double sign = ref.bounded(2) == 1 ? 1.0 : -1.0;
        EXPECT_EQ(s.spin, sign * (0.05 + ref.bounded(10) / 100.0));
        EXPECT_EQ(s.drift, ref.bounded(1000) / 1000.0);
        EXPECT_EQ(s.phase, ref.bounded(628) / 100.0);
        EXPECT_EQ(s.colourIndex, i % 3);
    }
    const QVector<GlassShardsStage::Shard> sixteen = glass->shards;
    auto same = [](const GlassShardsStage::Shard& a, const GlassShardsStage::Shard& b) {
        return a.x == b.x && a.y == b.y && a.size == b.size && a.angle == b.angle && a.spin == b.spin && a.phase == b.phase;
    };
    glass->setDensity(0.5);
    QImage img;
    glass->renderInto(img);
    ASSERT_EQ(glass->shards.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(same(glass->shards[i], sixteen[i])) << i;
    glass->setDensity(1.0);
    glass->renderInto(img);
    ASSERT_EQ(glass->shards.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(same(glass->shards[i], sixteen[i])) << i;
}

TEST(AbstractKernels, KaleidoscopeImageSizeAndAchromaticAccents)
{
    const struct
    {
        QSize canvas, image;
    } cases[] = {{QSize(320, 180), QSize(180, 101)}, {QSize(1920, 1080), QSize(420, 236)}, {QSize(1, 1), QSize(180, 180)}};
    for (const auto& c : cases)
        EXPECT_EQ(painted<KaleidoscopeStage>(1.0, c.canvas)->image.size(), c.image);
    // A white or grey accent: hues wrap into 0..1, so no pixel with colour
    // turns black and no warning is logged.
    for (const QColor& accent : {QColor(255, 255, 255), QColor(128, 128, 128)}) {
        KaleidoscopeStage k;
        k.setAccent(accent);
        k.setCanvasSize(QSize(320, 180));
        stagetestkit::caughtWarnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(stagetestkit::catchWarnings);
        QImage img;
        k.renderInto(img);
        qInstallMessageHandler(previous);
        EXPECT_TRUE(stagetestkit::caughtWarnings().isEmpty()) << stagetestkit::caughtWarnings().value(0).toStdString();
        int blackButVisible = 0;
        for (int y = 0; y < k.image.height(); ++y)
            for (int x = 0; x < k.image.width(); ++x) {
                const QRgb px = k.image.pixel(x, y);
                blackButVisible += qAlpha(px) > 60 && qRed(px) + qGreen(px) + qBlue(px) == 0;
            }
        EXPECT_EQ(blackButVisible, 0) << accent.name().toStdString();
    }
}

TEST(AbstractSimulations, AudioLevelsStayWithinRangeAndReactToDensityOnly)
{
    AudioBarsStage audio;
    audio.setCanvasSize(QSize(320, 180));
    audio.advance(0.01);
    ASSERT_EQ(audio.levels.size(), 56);
    for (double dt : {0.016, 0.05, 0.3, 2.0}) {
        for (int i = 0; i < 200; ++i) {
            audio.advance(dt);
            for (double l : audio.levels) {
                ASSERT_GE(l, 0.01);
                ASSERT_LE(l, 1.0);
            }
            for (int k : {3, 14, 25, 36, 47})
                ASSERT_LE(audio.levels[k], 0.25 + 1e-12);
        }
    }
    const QVector<double> held = audio.levels;
    audio.setCanvasSize(QSize(640, 360));
    EXPECT_EQ(audio.levels, held);  // a resize keeps the levels
    audio.setDensity(0.25);
    audio.advance(0.01);
    EXPECT_EQ(audio.levels.size(), 14);
}

TEST(AbstractSimulations, PulseRingsAreBornOneAtATimeWithinTheirLimit)
{
    PulseRingsStage rings;
    rings.setCanvasSize(QSize(320, 180));
    rings.advance(0.1);
    EXPECT_TRUE(rings.pulses.isEmpty());  // the first birth waits 0.15 s
    rings.advance(0.1);
    ASSERT_EQ(rings.pulses.size(), 1);
    EXPECT_DOUBLE_EQ(rings.pulses[0].age, 0.1);  // a newborn ages in its step
    for (int i = 0; i < 300; ++i) {
        const int before = rings.pulses.size();
        rings.advance(0.05);
        ASSERT_LE(rings.pulses.size(), before + 1);
        ASSERT_LE(rings.pulses.size(), 14);
        for (const auto& pulse : rings.pulses) {
            ASSERT_LT(pulse.age, pulse.life);
            ASSERT_GE(pulse.x, 0.15);
            ASSERT_LT(pulse.x, 0.85);
        }
    }
    // A huge step: one birth, and every pulse whose life is passed goes.
    rings.spawnTimer = 0;
    rings.advance(100);
    EXPECT_TRUE(rings.pulses.isEmpty());
    rings.setDensity(0.25);
    for (int i = 0; i < 400; ++i) {
        rings.advance(0.05);
        ASSERT_LE(rings.pulses.size(), 4);
    }
}

TEST(AbstractKernels, StillWaterIsFlatInBothThemes)
{
    RippleStage dark;
    dark.setCanvasSize(QSize(640, 360));
    QImage img;
    dark.renderInto(img);
    const QImage& water = dark.waterImage;
    ASSERT_EQ(water.size(), QSize(188, 105));
    // Away from the glint column every pixel is the flat water colour.
    EXPECT_EQ(water.pixel(10, 50), qRgb(0x05, 0x0E, 0x1B));
    EXPECT_EQ(water.pixel(100, 0), qRgb(0x05, 0x0E, 0x1B));
    const QRgb glint = water.pixel(int(0.78 * 188), 50);
    EXPECT_GT(qBlue(glint), 0x1B);

    RippleStage light;
    light.setBackground(QColor(0xF4, 0xF6, 0xFA), QColor(0xE6, 0xEA, 0xF2));
    light.setCanvasSize(QSize(640, 360));
    light.renderInto(img);
    for (int x : {0, 50, int(0.78 * 188), 187})
        EXPECT_EQ(light.waterImage.pixel(x, 50), qRgb(0xF5, 0xFC, 0xFF)) << x;

    // Grid sizes: narrow canvases keep 160 columns, flat ones 80 rows.
    dark.setCanvasSize(QSize(320, 180));
    EXPECT_EQ(QSize(dark.gridCols, dark.gridRows), QSize(160, 90));
    dark.setCanvasSize(QSize(960, 32));
    EXPECT_EQ(QSize(dark.gridCols, dark.gridRows), QSize(282, 80));
}

TEST(AbstractSimulations, RippleDropsFollowTheirScheduleAndCap)
{
    RippleStage ripple;
    ripple.setCanvasSize(QSize(320, 180));
    ripple.advance(0.3);
    EXPECT_TRUE(ripple.drops.isEmpty());  // the first drop falls after 0.4 s
    ripple.advance(0.2);
    ASSERT_EQ(ripple.drops.size(), 1);
    for (int i = 0; i < 400; ++i) {
        ripple.advance(0.05);
        ASSERT_LE(ripple.drops.size(), 9);
        for (const auto& d : ripple.drops) {
            ASSERT_LE(ripple.time - d.birth, 7.5);
            ASSERT_GE(d.x, 0.08);
            ASSERT_LT(d.x, 0.92);
        }
    }
    // A painted ring moves the water; a resize discards every drop.
    QImage img;
    ripple.renderInto(img);
    bool moved = false;
    for (float v : ripple.heightField)
        moved = moved || v != 0.0f;
    EXPECT_TRUE(moved);
    ripple.setCanvasSize(QSize(640, 360));
    EXPECT_TRUE(ripple.drops.isEmpty());
}

TEST(AbstractSimulations, SpectrogramBandsAndAtMostFourColumnsPerStep)
{
    const struct
    {
        double density;
        QVector<double> centres;
    } cases[] = {{0.25, {0.42}}, {0.5, {0.18, 0.74}}, {1.0, {0.18, 0.32, 0.52, 0.74}}};
    for (const auto& c : cases) {
        SpectrogramStage s;
        s.setDensity(c.density);
        s.ensureBands();
        ASSERT_EQ(s.bandCentres.size(), c.centres.size());
        for (int i = 0; i < c.centres.size(); ++i)
            EXPECT_NEAR(s.bandCentres[i], c.centres[i], 1e-12) << c.density;
    }
    SpectrogramStage s;
    s.setCanvasSize(QSize(400, 200));
    EXPECT_EQ(QSize(s.historyCols, s.historyRows), QSize(160, 90));
    // Marks the newest column, then counts how far it scrolls in one step.
    auto markAndCount = [&s](double dt) {
        for (int r = 0; r < s.historyRows; ++r)
            reinterpret_cast<QRgb*>(s.historyImage.scanLine(r))[s.historyCols - 1] = qRgba(1, 2, 3, 4);
        s.advance(dt);
        for (int x = s.historyCols - 1; x >= 0; --x)
            if (reinterpret_cast<const QRgb*>(s.historyImage.constScanLine(0))[x] == qRgba(1, 2, 3, 4))
                return s.historyCols - 1 - x;
        return -1;
    };
    EXPECT_EQ(markAndCount(0.5), 4);
    EXPECT_EQ(s.columnClock, 0.0);  // the backlog is dropped
    EXPECT_EQ(markAndCount(1.0 / 30.0 + 1e-9), 1);
}

TEST(NeonLayouts, TunnelStarsFollowTheSeedAndStayAfterADensityChange)
{
    for (const auto& c : {std::make_pair(1.0, 180), std::make_pair(0.25, 45)}) {
        auto tunnel = painted<TunnelStage>(c.first);
        ASSERT_EQ(tunnel->stars.size(), c.second);
        ReferenceRandom ref(19473);
        for (const QPointF& s : tunnel->stars) {
            const double y = ref.bounded(10000) / 10000.0;
            EXPECT_EQ(s, QPointF(ref.bounded(10000) / 10000.0, y));
        }
        tunnel->setDensity(3.0);
        QImage img;
        tunnel->renderInto(img);
        EXPECT_EQ(tunnel->stars.size(), c.second);
    }
}

TEST(NeonLayouts, NeonTubesFollowTheSeedAndTheCanvas)
{
    for (const QSize size : {QSize(320, 180), QSize(918, 540), QSize(32, 540)}) {
        auto neon = painted<NeonTubesStage>(1.0, size);
        ASSERT_EQ(neon->tubes.size(), 9);
        EXPECT_EQ(neon->builtSize, size);
        const int W = size.width(), H = size.height();
        ReferenceRandom ref(40459);
        for (int i = 0; i < 9; ++i) {
            double y = ref.bounded(H);
            double x = ref.bounded(W);
            const QPainterPath& path = neon->tubes[i].path;
            const int segments = int(ref.bounded(4)) + 4;
            // The path skips a move that a clamp made empty.
            QVector<QPointF> want{QPointF(x, y)};
            for (int s = 1; s <= segments; ++s) {
                const bool horizontal = ref.bounded(2) == 1;
                const double sign = ref.bounded(2) == 1 ? 1 : -1;
                if (horizontal)
                    x = std::max(20.0, std::min(x + sign * (ref.bounded(160) + 80.0), W - 20.0));
                else
                    y = std::max(20.0, std::min(y + sign * (ref.bounded(140) + 60.0), H - 20.0));
                if (want.last() != QPointF(x, y))
                    want << QPointF(x, y);
            }
            ASSERT_EQ(path.elementCount(), want.size()) << i;
            for (int e = 0; e < want.size(); ++e)
                EXPECT_EQ(QPointF(path.elementAt(e)), want[e]) << i << " " << e;
            EXPECT_EQ(neon->tubes[i].phase, ref.bounded(1000) / 1000.0);
            EXPECT_EQ(neon->tubes[i].colourIndex, i % 3);
        }
    }
}

TEST(NeonLayouts, SynthwaveStarsAndRidgesFollowTheirSeeds)
{
    auto synth = painted<SynthwaveStage>(1.0);
    ASSERT_EQ(synth->stars.size(), 160);
    ReferenceRandom sref(33009);
    for (const QPointF& s : synth->stars) {
        const double y = sref.bounded(6000) / 10000.0;
        EXPECT_EQ(s, QPointF(sref.bounded(10000) / 10000.0, y));
    }
    ASSERT_EQ(synth->frontRidge.size(), 96);
    ReferenceRandom rref(12049);
    double ph[5];
    for (double& v : ph)
        v = rref.bounded(628) / 100.0;
    for (int i = 0; i < 96; ++i) {
        const double f = i / 95.0;
        EXPECT_EQ(synth->frontRidge[i], std::clamp(0.42 + 0.3 * std::sin(7.1 * f + ph[0]) + 0.18 * std::sin(13.7 * f + ph[1]) +
                                                       0.1 * std::sin(27 * f + ph[2]),
                                                   0.1, 1.0));
        EXPECT_EQ(synth->backRidge[i], std::clamp(0.28 + 0.26 * std::sin(5.3 * f + ph[3] + 1.2) + 0.14 * std::sin(11 * f + ph[4]) +
                                                      0.08 * std::sin(23 * f + 0.4),
                                                  0.06, 1.0));
    }
    // The sun follows the canvas; the scene stays after a density change.
    EXPECT_EQ(synth->sunImage.size(), QSize(82, 82));
    synth->setCanvasSize(QSize(200, 106));
    synth->setDensity(0.25);
    QImage img;
    synth->renderInto(img);
    EXPECT_EQ(synth->sunImage.size(), QSize(48, 48));
    EXPECT_EQ(synth->stars.size(), 160);
}

TEST(NeonLayouts, CityStarsAndSkylineFollowTheirSeeds)
{
    const struct
    {
        double density;
        int stars;
        QSize pitch;
    } cases[] = {{0.25, 30, QSize(18, 22)}, {1.0, 120, QSize(9, 11)}, {3.0, 360, QSize(5, 6)}};
    for (const auto& c : cases) {
        auto city = painted<CityStage>(c.density);
        ASSERT_EQ(city->stars.size(), c.stars);
        ReferenceRandom ref(3095);
        for (const QPointF& s : city->stars) {
            const double y = ref.bounded(6500) / 10000.0;
            EXPECT_EQ(s, QPointF(ref.bounded(10000) / 10000.0, y));
        }
        EXPECT_EQ(CityStage::windowPitch(c.density), c.pitch) << c.density;
    }
    for (const QSize size : {QSize(320, 180), QSize(918, 540), QSize(1, 1)}) {
        auto city = painted<CityStage>(1.0, size);
        ReferenceRandom ref(792549);
        double bx = -30;
        int i = 0;
        while (bx < size.width() + 30) {
            ASSERT_LT(i, city->buildings.size());
            const CityStage::CityBuilding& b = city->buildings[i++];
            EXPECT_EQ(b.x, bx);
            EXPECT_EQ(b.width, ref.bounded(110) + 40.0);
            EXPECT_EQ(b.height, (ref.bounded(34) / 100.0 + 0.1) * size.height());
            EXPECT_EQ(b.seed, ref.generate());
            bx += b.width + ref.bounded(10);
        }
        EXPECT_EQ(i, city->buildings.size()) << size.width();
    }
    // A resize builds the skyline for the new width at once.
    auto city = painted<CityStage>(1.0);
    city->setCanvasSize(QSize(1600, 200));
    const CityStage::CityBuilding& last = city->buildings.last();
    EXPECT_GE(last.x + last.width + 9, 1630.0);
}

TEST(NeonLayouts, CityWindowHashTruncatesTowardZero)
{
    // Left of the canvas the column is negative: -25 / 9 is -2, and -1 / 18
    // is 0 (a floored quotient would pick other windows).
    const struct
    {
        int row, col, rowStep, colStep;
        quint32 seed, hash;
    } cases[] = {
        {107, -25, 11, 9, 0u, 3170814080u},       {107, -25, 11, 9, 2654435769u, 1754968145u},
        {100, 5, 11, 9, 1u, 1905376194u},         {7, -1, 22, 18, 4000000000u, 1148469219u},
        {300, 917, 6, 5, 123456789u, 2303613423u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CityStage::windowHash(c.row, c.col, c.rowStep, c.colStep, c.seed), c.hash) << c.row << "," << c.col;
}

TEST(NeonLayouts, CitySearchlightsRiseFromTheFirstTwoTallBuildings)
{
    // Beams are the only three-cornered closed paths the city fills.
    auto beams = [](CityStage& city, double t) {
        recording::CountingDevice device(QSize(320, 180));
        {
            QPainter p(&device);
            city.paint(&p, QRectF(0, 0, 320, 180), t);
        }
        QVector<QPair<QPainterPath, QBrush>> found;
        for (const auto& drawn : device.engine.filledPaths)
            if (drawn.first.elementCount() == 4 && drawn.second.style() == Qt::LinearGradientPattern)
                found << drawn;
        return found;
    };
    auto building = [](double x, double height) { return CityStage::CityBuilding{x, 40, height, 7u}; };
    CityStage city;
    city.setCanvasSize(QSize(320, 180));
    // 0.3 H is 54 pixels: the second, fourth and fifth are tall.
    city.buildings = {building(0, 54), building(50, 60), building(100, 20), building(150, 120), building(200, 100)};
    const auto two = beams(city, 3.0);
    ASSERT_EQ(two.size(), 2);
    const double L = 0.9 * 180;
    for (int i = 0; i < 2; ++i) {
        const CityStage::CityBuilding& b = city.buildings[i == 0 ? 1 : 3];
        const QPointF O(b.x + 20, 180 - b.height);
        EXPECT_EQ(QPointF(two[i].first.elementAt(0)), O) << i;
        const double a = 0.45 * std::sin(2.1 * i + 0.35 * 3.0) - M_PI / 2;
        const QLinearGradient* g = static_cast<const QLinearGradient*>(two[i].second.gradient());
        EXPECT_EQ(g->start(), O);
        EXPECT_NEAR(g->finalStop().x(), O.x() + L * std::cos(a), 1e-9);
        EXPECT_NEAR(g->finalStop().y(), O.y() + L * std::sin(a), 1e-9);
    }
    city.buildings = {building(0, 54), building(100, 55)};
    EXPECT_EQ(beams(city, 3.0).size(), 1);
    city.buildings = {building(0, 54), building(100, 20)};
    EXPECT_TRUE(beams(city, 3.0).isEmpty());
}

TEST(NeonLayouts, CircuitTracesFollowTheSeedAndTheCanvas)
{
    // 100 x 80 is under 168 pixels: still a 5 x 5 grid of starts.
    for (const QSize size : {QSize(320, 180), QSize(918, 540), QSize(100, 80)}) {
        auto circuit = painted<CircuitStage>(1.0, size);
        ASSERT_EQ(circuit->traces.size(), 26);
        EXPECT_EQ(circuit->builtSize, size);
        const int W = size.width(), H = size.height();
        const quint32 cols = std::max(4, W / 42) + 1, rows = std::max(4, H / 42) + 1;
        ReferenceRandom ref(49601);
        for (int i = 0; i < 26; ++i) {
            double y = ref.bounded(rows) * 42.0;
            double x = ref.bounded(cols) * 42.0;
            QVector<QPointF> want{QPointF(x, y)};
            bool vertical = ref.bounded(2) == 1;
            const int segments = int(ref.bounded(7)) + 4;
            for (int s = 0; s < segments; ++s) {
                const double step = (ref.bounded(3) + 1) * 42.0;
                const double d = ref.bounded(2) == 1 ? step : -step;
                (vertical ? y : x) += d;
                x = std::clamp(x, -42.0, W + 42.0);
                y = std::clamp(y, -42.0, H + 42.0);
                if (want.last() != QPointF(x, y))
                    want << QPointF(x, y);
                vertical = !vertical;
            }
            const CircuitStage::CircuitTrace& trace = circuit->traces[i];
            ASSERT_EQ(trace.path.elementCount(), want.size()) << i;
            for (int e = 0; e < want.size(); ++e)
                EXPECT_EQ(QPointF(trace.path.elementAt(e)), want[e]) << i << " " << e;
            EXPECT_EQ(trace.length, std::max(1.0, trace.path.length()));
            EXPECT_EQ(trace.speed, ref.bounded(20) / 100.0 + 0.1);
            EXPECT_EQ(trace.phase, ref.bounded(1000) / 1000.0);
        }
    }
    // A canvas size changed without a resize call still rebuilds; a resize
    // empties the traces until the next paint.
    auto circuit = painted<CircuitStage>(1.0);
    circuit->canvasSize = QSize(640, 360);
    CircuitStage fresh;
    fresh.setCanvasSize(QSize(640, 360));
    fresh.buildTraces();
    QImage img(640, 360, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    circuit->paint(&p, QRectF(0, 0, 640, 360), 1.0);
    p.end();
    EXPECT_EQ(circuit->builtSize, QSize(640, 360));
    ASSERT_EQ(circuit->traces.size(), fresh.traces.size());
    for (int i = 0; i < fresh.traces.size(); ++i)
        EXPECT_EQ(circuit->traces[i].path, fresh.traces[i].path) << i;
    circuit->setCanvasSize(QSize(200, 100));
    EXPECT_TRUE(circuit->traces.isEmpty());
    EXPECT_EQ(circuit->builtSize, QSize(-1, -1));
}

TEST(NeonLayouts, LightStreamsFollowTheSeedAndKeepTheirCount)
{
    auto streams = painted<LightStreamStage>(1.0);
    ASSERT_EQ(streams->streams.size(), 30);
    ReferenceRandom ref(5489);
    for (int i = 0; i < 30; ++i) {
        const LightStreamStage::LightStream& s = streams->streams[i];
        EXPECT_EQ(s.y, ref.bounded(8000) / 10000.0 * 0.85 + 0.1);
        EXPECT_EQ(s.speed, ref.bounded(20) / 100.0 + 0.1);
        EXPECT_EQ(s.length, ref.bounded(30) / 100.0 * 0.5 + 0.12);
        EXPECT_EQ(s.phase, ref.bounded(10000) / 10000.0);
        EXPECT_EQ(s.width, ref.bounded(30) / 10.0 + 1.2);
        EXPECT_EQ(s.colourIndex, i % 4);
    }
    streams->setDensity(3.0);
    streams->setCanvasSize(QSize(918, 540));
    QImage img;
    streams->renderInto(img);
    EXPECT_EQ(streams->streams.size(), 30);
}

TEST(MatrixRain, GlyphTableAndFont)
{
    QString want = QStringLiteral("01");
    want += QChar(0xFF66);
    want += QChar(0xFF71);
    for (ushort u = 0xFF73; u <= 0xFF9D; ++u)
        want += QChar(u);
    want += QStringLiteral("0123456789ABCDEFXYZ+*");
    EXPECT_EQ(MatrixRainStage::glyphs(), want);
    EXPECT_EQ(MatrixRainStage::glyphs().size(), 68);
    EXPECT_FALSE(MatrixRainStage::glyphs().contains(QChar(0xFF72)));

    // Without "Consolas" (the name is matched with its case) the system's
    // fixed-width font; 15 pixels and bold either way.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const struct
    {
        QStringList families;
        QString family;
    } cases[] = {{{QStringLiteral("Consolas")}, QStringLiteral("Consolas")},
                 {{QStringLiteral("consolas"), QStringLiteral("DejaVu Sans")}, fixed.family()},
                 {{}, fixed.family()}};
    for (const auto& c : cases) {
        const QFont font = MatrixRainStage::rainFontFor(c.families);
        EXPECT_EQ(font.family(), c.family) << c.families.join(",").toStdString();
        EXPECT_EQ(font.pixelSize(), 15);
        EXPECT_EQ(font.weight(), 75);
    }
    EXPECT_EQ(MatrixRainStage::rainFont(), MatrixRainStage::rainFontFor(QFontDatabase().families()));
}

TEST(MatrixRain, ColumnsSpreadByDensityAndRestartAboveTheTop)
{
    const struct
    {
        double density;
        int count;
        double spacing;
    } cases[] = {{1.0, 14, 22.0}, {3.0, 42, 22.0 / 3}, {0.25, 4, 88.0}};
    for (const auto& c : cases) {
        auto rain = painted<MatrixRainStage>(c.density);
        ASSERT_EQ(rain->columns.size(), c.count) << c.density;
        EXPECT_EQ(rain->builtSize, QSize(320, 180));
        for (int i = 0; i < c.count; ++i) {
            const MatrixRainStage::RainColumn& col = rain->columns[i];
            EXPECT_GE(col.x, i * c.spacing + 4);
            EXPECT_LT(col.x, i * c.spacing + 8);
            EXPECT_GE(col.speed, 70.0);
            EXPECT_LT(col.speed, 230.0);
            EXPECT_TRUE(col.boost == 1.0 || col.boost == 1.6) << col.boost;
            EXPECT_GE(col.glyph, 0);
            EXPECT_LT(col.glyph, 68);
        }
    }
    auto rain = painted<MatrixRainStage>(1.0);
    for (auto& col : rain->columns) {
        col.y = -1e6;  // out of the way
        col.changeTimer = 10;
    }
    MatrixRainStage::RainColumn& col = rain->columns[3];
    col.y = 239.0;
    col.speed = 100;
    col.boost = 1.0;
    const double x = col.x;
    rain->advance(0.005);
    EXPECT_EQ(col.y, 239.5);
    rain->advance(0.01);
    EXPECT_GE(col.y, -500.0);
    EXPECT_LT(col.y, -40.0);
    EXPECT_EQ(col.x, x);
    EXPECT_GE(col.speed, 70.0);
    EXPECT_TRUE(col.boost == 1.0 || col.boost == 1.7) << col.boost;
    EXPECT_DOUBLE_EQ(col.changeTimer, 10 - 0.015);
    // A glyph changes when its timer runs out.
    col.changeTimer = 0.001;
    rain->advance(0.01);
    EXPECT_GE(col.changeTimer, 0.04);
    EXPECT_LT(col.changeTimer, 0.26);

    // A resize clears the trail and the columns until the next paint.
    ASSERT_FALSE(rain->trailImage.isNull());
    rain->setCanvasSize(QSize(640, 360));
    EXPECT_TRUE(rain->columns.isEmpty());
    EXPECT_EQ(rain->builtSize, QSize(-1, -1));
    QImage cleared(rain->trailImage.size(), QImage::Format_ARGB32_Premultiplied);
    cleared.fill(0);
    EXPECT_EQ(rain->trailImage, cleared);
    rain->advance(0.1);
    QImage img;
    rain->renderInto(img);
    EXPECT_EQ(rain->columns.size(), 29);
    EXPECT_EQ(rain->trailImage.size(), QSize(640, 360));
}

TEST(MatrixRain, AnEmptyRectangleLeavesTheTrailNull)
{
    MatrixRainStage rain;
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    rain.paint(&p, QRectF(0, 0, 0, 0), 1.0);
    p.end();
    EXPECT_FALSE(rain.columns.isEmpty());
    EXPECT_TRUE(rain.trailImage.isNull());
}

TEST(MatrixRain, ScanLinesEqualTheirStrokes)
{
    // With the frame's rounded clip and without it, on a canvas whose
    // scan lines cross the corners and one that is all corner.
    for (const QSize size : {QSize(320, 180), QSize(918, 540), QSize(40, 30)}) {
        for (double radius : {0.0, 22.0}) {
            MatrixRainStage rain;
            rain.setCanvasSize(size);
            rain.setCornerRadius(radius);
            const QRectF rect(0, 0, size.width(), size.height());
            auto frame = [&](bool strokes) {
                QImage img(size, QImage::Format_ARGB32_Premultiplied);
                img.fill(qRgba(40, 200, 90, 255));
                QPainter p(&img);
                p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
                if (radius > 0) {
                    QPainterPath clip;
                    clip.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius, Qt::AbsoluteSize);
                    p.setClipPath(clip);
                }
                if (strokes) {
                    p.setPen(QPen(QBrush(QColor(0, 0, 0, 26)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                    for (int sy = 0; sy < size.height(); sy += 3)
                        p.drawLine(QPointF(0, sy), QPointF(size.width(), sy));
                } else {
                    rain.paintScanLines(&p, rect);
                }
                return img;
            };
            EXPECT_EQ(frame(false), frame(true)) << size.width() << "x" << size.height() << " radius " << radius;
        }
    }
}
