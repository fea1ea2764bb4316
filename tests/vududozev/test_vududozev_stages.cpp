// The painter catalogue and the stages of the Space and Light categories:
// the kit's table over every stage, seeded layouts against the reference
// generator, the nebula texture against its formula and the simulations by
// their invariants.
#include "LightStages.h"
#include "PainterCatalogue.h"
#include "SpaceStages.h"
#include "StageTestKit.h"

#include <QSet>

#include <memory>

using stagetestkit::ReferenceRandom;

namespace {

PresetTable painterRows()
{
    PresetTable t;
    appendPainterPresets(t);
    return t;
}

PresetTable spaceAndLightRows()
{
    PresetTable t = painterRows();
    t.resize(62);
    return t;
}

// A stage of the given class, first painted at 320 × 180 and density d.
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

} // namespace

TEST(SpaceAndLightStages, CountAndValueAnswers)
{
    for (const Preset& row : spaceAndLightRows()) {
        std::unique_ptr<StageWidget> stage(row.factory(nullptr));
        EXPECT_EQ(stage->supportsCount(), row.id != "lightribbon") << row.id.toStdString();
        EXPECT_FALSE(stage->supportsValue()) << row.id.toStdString();
    }
}

// The kit's table, one time per test so that a sanitizer run can pick one.
TEST(SpaceAndLightKit, AtStart)
{
    stagetestkit::KitOptions o;
    o.times = {0.0};
    stagetestkit::runStageKit(spaceAndLightRows(), o);
}

TEST(SpaceAndLightKit, AtTwoAndAHalfSeconds)
{
    stagetestkit::KitOptions o;
    o.times = {2.5};
    stagetestkit::runStageKit(spaceAndLightRows(), o);
}

TEST(SpaceAndLightKit, AtLongUptime)
{
    stagetestkit::KitOptions o;
    o.times = {1e7};
    stagetestkit::runStageKit(spaceAndLightRows(), o);
}

// The kit itself catches what it is there for.
class FaultyStage : public StageWidget
{
public:
    int fault = 0;
    void paint(QPainter* p, const QRectF& rect, double) override
    {
        switch (fault) {
        case 0:
            p->drawLine(QPointF(0, 0), QPointF(std::nan(""), rect.height()));
            break;
        case 1:
            p->drawLine(QPointF(0, 0), QPointF(1e9, 0));
            break;
        case 2:
            p->save();
            break;
        case 3:
            p->restore();
            break;
        case 4:
            p->setCompositionMode(QPainter::CompositionMode_Plus);
            break;
        default:
            p->fillRect(rect, Qt::red);
        }
    }
};

TEST(StageTestKit, RejectsFaultyPaints)
{
    FaultyStage stage;
    stage.setCanvasSize(QSize(64, 32));
    for (int fault = 0; fault < 5; ++fault) {
        stage.fault = fault;
        EXPECT_FALSE(stagetestkit::paintChecked(&stage, 0).isEmpty()) << fault;
    }
    stage.fault = 5;
    EXPECT_TRUE(stagetestkit::paintChecked(&stage, 0).isEmpty());
}

TEST(StageArcAngle, ReducedModuloATurnBeforeTheIntConversion)
{
    const struct
    {
        double degrees;
        int sixteenths;
    } cases[] = {
        {30.5, 488},      {390.5, 488}, {-370.0, -160}, {360.0 * 1e9 + 45.0, 720}, {-360.0 * 1e9 - 45.0, -720},
        {1e300, int(std::fmod(1e300, 360.0) * 16)}, {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stageArcAngle16(c.degrees), c.sixteenths) << c.degrees;
}

TEST(SeededLayouts, LensStarsKeepTheirLeadingStarsAndStayAfterADensityChange)
{
    auto lens = painted<GravityLensStage>(1.0);
    ASSERT_EQ(lens->starX.size(), 260);
    ReferenceRandom ref(28229);
    for (int i = 0; i < 260; ++i) {
        EXPECT_EQ(lens->starX[i], ref.bounded(1000) / 1000.0) << i;
        EXPECT_EQ(lens->starY[i], ref.bounded(1000) / 1000.0) << i;
    }
    auto dense = painted<GravityLensStage>(3.0);
    ASSERT_EQ(dense->starX.size(), 780);
    EXPECT_EQ(dense->starX.mid(0, 260), lens->starX);
    EXPECT_EQ(dense->starY.mid(0, 260), lens->starY);

    // The layout is built once: a density change and a resize keep it.
    lens->setDensity(3.0);
    lens->setCanvasSize(QSize(640, 360));
    QImage img;
    lens->renderInto(img);
    EXPECT_EQ(lens->starX.size(), 260);
    auto storm = painted<WarpStormStage>(0.25);
    storm->setDensity(3.0);
    storm->renderInto(img);
    EXPECT_EQ(storm->starAngle.size(), 50);
}

TEST(SeededLayouts, GalaxyParticlesAndStars)
{
    auto galaxy = painted<GalaxyStage>(1.0);
    ASSERT_EQ(galaxy->particles.size(), 3800);
    ASSERT_EQ(galaxy->stars.size(), 220);
    ReferenceRandom ref(27153);
    for (int i = 0; i < 3800; ++i) {
        const double r = 0.96 * std::pow(ref.bounded(10000) / 10000.0, 0.62) + 0.035;
        const double a = M_PI * (i % 2) + 5.1 * r + 0.36 * (ref.bounded(20000) / 10000.0 - 1);
        ref.bounded(1000);
        ASSERT_DOUBLE_EQ(galaxy->particles[i].radius, r) << i;
        ASSERT_DOUBLE_EQ(galaxy->particles[i].angle, a) << i;
        const int k = r < 0.12 ? 0 : r < 0.3 ? (i % 5 == 0 ? 1 : 0) : r < 0.58 ? 2 : r < 0.82 ? 3 : (i % 3 == 0 ? 5 : 4);
        ASSERT_EQ(galaxy->particles[i].colour, k) << i;
    }
    for (int i = 0; i < 220; ++i) {
        const double y = ref.bounded(10000) / 10000.0;
        const double x = ref.bounded(10000) / 10000.0;
        EXPECT_EQ(galaxy->stars[i], QPointF(x, y)) << i;
    }
}

TEST(SeededLayouts, DustMotesPillarsAndWarpStreaks)
{
    auto dust = painted<DustStage>(1.0);
    ASSERT_EQ(dust->motes.size(), 340);
    ReferenceRandom dref(53335);
    for (const DustStage::Mote& m : dust->motes) {
        EXPECT_EQ(m.y, dref.bounded(10000) / 10000.0);
        EXPECT_EQ(m.x, dref.bounded(10000) / 10000.0);
        EXPECT_EQ(m.weight, dref.bounded(850) / 1000.0 + 0.15);
        EXPECT_EQ(m.speed, dref.bounded(100) / 100.0 + 0.4);
        EXPECT_EQ(m.phase, dref.bounded(628) / 100.0);
    }
    // The band shares the seed and the first two draws.
    auto band = painted<DustBandStage>(1.0);
    EXPECT_EQ(band->motes[0], QPointF(dust->motes[0].x, dust->motes[0].y));

    auto pillars = painted<LightPillarsStage>(1.0);
    ASSERT_EQ(pillars->pillars.size(), 46);
    ASSERT_EQ(pillars->stars.size(), 90);
    ReferenceRandom pref(37191);
    for (int i = 0; i < 46; ++i) {
        const LightPillarsStage::Pillar& p = pillars->pillars[i];
        EXPECT_EQ(p.x, pref.bounded(10000) / 10000.0);
        EXPECT_EQ(p.width, 0.006 + 0.02 * pref.bounded(1000) / 10000.0);
        EXPECT_EQ(p.height, 0.18 + 0.62 * pref.bounded(6000) / 10000.0);
        EXPECT_EQ(p.phase, pref.bounded(628) / 100.0);
        EXPECT_EQ(p.speed, 0.25 + pref.bounded(50) / 100.0);
        EXPECT_EQ(p.kind, i % 3);
    }
    for (const QPointF& s : pillars->stars) {
        const double y = pref.bounded(10000) / 10000.0;
        EXPECT_EQ(s, QPointF(pref.bounded(10000) / 10000.0, y));
    }

    auto warp = painted<WarpStormStage>(1.0);
    ASSERT_EQ(warp->starAngle.size(), 200);
    ReferenceRandom wref(42335);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(warp->starAngle[i], 2 * M_PI * wref.bounded(1000) / 1000.0);
        EXPECT_EQ(warp->starSpeed[i], 0.25 + 0.7 * wref.bounded(100) / 100.0);
        EXPECT_EQ(warp->starLength[i], 0.12 + 0.3 * wref.bounded(100) / 100.0);
        EXPECT_EQ(warp->starPhase[i], wref.bounded(1000) / 1000.0);
    }
}

TEST(SeededLayouts, FibresFollowTheCanvasSize)
{
    auto fibres = painted<FiberOpticsStage>(1.0);
    for (const QSize size : {QSize(320, 180), QSize(918, 540), QSize(960, 32)}) {
        fibres->setCanvasSize(size);
        QImage img;
        fibres->renderInto(img);
        const int W = size.width(), H = size.height();
        ASSERT_EQ(fibres->fibers.size(), 16);
        EXPECT_EQ(fibres->builtFor, size);
        ReferenceRandom ref(61886);
        auto clampY = [H](double v) { return std::max(20.0, std::min(H - 20.0, v)); };
        for (int i = 0; i < 16; ++i) {
            const double y0 = ref.bounded(quint32(H));
            const double s1 = ref.bounded(2) == 1 ? 1 : -1;
            const double r1 = ref.bounded(160);
            const double s2 = ref.bounded(2) == 1 ? 1 : -1;
            const double r2 = ref.bounded(200);
            const double r3 = ref.bounded(160);
            const double r4 = ref.bounded(240);
            const double y3 = clampY(clampY(y0 + s1 * (60 + r1)) + s2 * (40 + r2));
            const QPainterPath& path = fibres->fibers[i].path;
            ASSERT_EQ(path.elementCount(), 4);
            EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(-40, y0)) << i;
            EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(0.3 * W, y0 - 120 + r4)) << i;
            EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(0.7 * W, y3 - 80 + r3)) << i;
            EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(W + 40, y3)) << i;
            EXPECT_EQ(fibres->fibers[i].speed, ref.bounded(16) / 100.0 + 0.08);
            EXPECT_EQ(fibres->fibers[i].phase, ref.bounded(1000) / 1000.0);
            EXPECT_EQ(fibres->fibers[i].kind, i % 3);
        }
    }
}

TEST(NebulaTexture, MatchesItsFormulaAndIgnoresTheCanvas)
{
    auto nebula = painted<NebulaStage>(1.0);
    const QImage tex = nebula->noiseImage;
    ASSERT_EQ(tex.size(), QSize(260, 150));
    ASSERT_EQ(tex.format(), QImage::Format_ARGB32_Premultiplied);
    const QColor glow = nebula->glow;
    auto lerp = [](double a, double b, double k) { return a + (b - a) * k; };
    int worst = 0;
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 260; ++x) {
            const double X = 3.0 * x / 260, Y = 3.0 * y / 150;
            const double d = std::clamp((fbmNoise(40635, X, Y, 5) - 0.32) * 1.9, 0.0, 1.0);
            const double v = 1.15 - std::hypot(X - 1.5, Y - 1.5) / 1.9;
            const double e = v > 1 ? d : v > 0 ? v * d : 0;
            const int A = int(220 * e);
            const double a[3] = {0x5A, 0x28, 0xAA}, b[3] = {0xDC, 0x6E, 0xDC}, blue[3] = {0x3C, 0xA0, 0xDC};
            const double g[3] = {double(glow.red()), double(glow.green()), double(glow.blue())};
            const QRgb px = tex.pixel(x, y);
            ASSERT_EQ(qAlpha(px), A) << x << "," << y;
            const int got[3] = {qRed(px), qGreen(px), qBlue(px)};
            for (int ch = 0; ch < 3; ++ch) {
                double c = lerp(a[ch], b[ch], d);
                c = lerp(c, blue[ch], std::clamp(0.25 * (1 - d), 0.0, 1.0));
                c = lerp(c, g[ch], 0.45);
                const double want = c * A / 255.0;
                worst = std::max(worst, int(std::ceil(std::fabs(got[ch] - want) - 1e-9)));
            }
        }
    }
    EXPECT_LE(worst, 1);
    nebula->setCanvasSize(QSize(918, 540));
    EXPECT_TRUE(nebula->noiseImage.isNull());
    QImage img;
    nebula->renderInto(img);
    EXPECT_EQ(nebula->noiseImage, tex);
    nebula->setAccent(QColor(255, 80, 80));
    EXPECT_TRUE(nebula->noiseImage.isNull());
    nebula->renderInto(img);
    EXPECT_NE(nebula->noiseImage, tex);
}

TEST(Simulations, MeteorsReseedOnResizeAndStayWithinTheirCount)
{
    MeteorStage sky;
    sky.setCanvasSize(QSize(320, 180));
    EXPECT_TRUE(sky.meteors.isEmpty());  // nothing before the first step
    sky.advance(0.01);
    EXPECT_GE(sky.meteors.size(), 5);  // six seeded, one may have ended
    EXPECT_EQ(sky.seededSize, QSize(320, 180));
    for (int i = 0; i < 400; ++i) {
        sky.advance(0.05);
        ASSERT_LE(sky.meteors.size(), sky.scaledCount(18));
        for (const MeteorStage::Meteor& m : sky.meteors)
            ASSERT_GT(m.life, 0);
    }
    sky.setCanvasSize(QSize(640, 360));
    EXPECT_TRUE(sky.meteors.isEmpty());
    EXPECT_EQ(sky.seededSize, QSize(-1, -1));
    sky.advance(0.01);
    EXPECT_EQ(sky.seededSize, QSize(640, 360));
    for (const MeteorStage::Meteor& m : sky.meteors)
        EXPECT_LE(m.y, 0.8 * 360 + 620 * 0.01 + 1);
}

TEST(Simulations, FireworksRespectTheSparkCapDropSpentSparksAndEmptyOnResize)
{
    FireworksStage show;
    show.setCanvasSize(QSize(320, 180));
    // 1400 sparks alive: the timer is reset but no rocket starts.
    show.sparks.resize(1400);
    for (FireworkSpark& s : show.sparks)
        s.life = s.maxLife = 100;
    show.launchTimer = 0.01;
    show.advance(0.05);
    EXPECT_TRUE(show.rockets.isEmpty());
    EXPECT_GT(show.launchTimer, 0.5);
    show.sparks.clear();

    // Sparks leave the list in the step where their life reaches 0.
    FireworkSpark spent;
    spent.life = 0.05;
    FireworkSpark living;
    living.life = 1.0;
    show.sparks = {spent, living};
    show.launchTimer = 10;
    show.advance(0.05);
    ASSERT_EQ(show.sparks.size(), 1);
    EXPECT_NEAR(show.sparks[0].life, 0.95, 1e-12);

    // A show runs, bursts and never keeps a spent spark; a resize empties it.
    show.sparks.clear();
    show.launchTimer = 0;
    bool burst = false;
    for (int i = 0; i < 200; ++i) {
        show.advance(0.05);
        burst = burst || !show.sparks.isEmpty();
        for (const FireworkSpark& s : show.sparks)
            ASSERT_GT(s.life, 0);
        ASSERT_LT(show.sparks.size(), 1400 + 2 * (199 + 18));
    }
    EXPECT_TRUE(burst);
    QImage img;
    show.renderInto(img);
    EXPECT_EQ(show.trail.size(), QSize(320, 180));
    show.setCanvasSize(QSize(160, 90));
    EXPECT_TRUE(show.rockets.isEmpty());
    EXPECT_TRUE(show.sparks.isEmpty());
    EXPECT_TRUE(show.rings.isEmpty());
    EXPECT_EQ(show.trailSize, QSize(-1, -1));
    EXPECT_FALSE(show.stars.isEmpty());
    show.renderInto(img);
    EXPECT_EQ(show.trail.size(), QSize(160, 90));
}

TEST(Simulations, OrbArcsLeaveAtTheirLife)
{
    EnergyOrbStage orb;
    orb.setCanvasSize(QSize(320, 180));
    orb.advance(0.05);
    EXPECT_TRUE(orb.arcs.isEmpty());  // the first spawn waits 0.1 s
    orb.advance(0.06);
    ASSERT_FALSE(orb.arcs.isEmpty());
    for (const EnergyArc& arc : orb.arcs) {
        ASSERT_EQ(arc.points.size(), 8);
        EXPECT_EQ(arc.points[0], QPointF(0.5, 0.5));
        EXPECT_GE(arc.life, 0.35);
        EXPECT_LE(arc.life, 0.8);
    }
    for (int i = 0; i < 100; ++i) {
        orb.advance(0.03);
        for (const EnergyArc& arc : orb.arcs)
            ASSERT_LT(arc.age, arc.life);
    }
    // Without steps nothing spawns and nothing ages.
    orb.spawnTimer = 100;
    const int held = orb.arcs.size();
    QImage img;
    orb.renderInto(img);
    EXPECT_EQ(orb.arcs.size(), held);
    orb.advance(0.81);
    EXPECT_TRUE(orb.arcs.isEmpty());
}
