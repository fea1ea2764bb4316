// Particle burst effects: identity, drawing, pool sizing, persistence,
// cloning, speed and the plug-in libraries that offer them.
#include "ParticleTestSupport.h"

#include "CSliderSpinbox.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVector3D>

#include <gtest/gtest.h>

#include <cmath>

using namespace particleburst;
using namespace particletest;

namespace {

class ParticleKinds : public ::testing::TestWithParam<Kind>
{
protected:
    EffectPtr make(std::uint64_t seed = 7) const
    {
        EffectPtr e(GetParam().make());
        e->setRandomSeed(seed);
        return e;
    }
};

// ---------------------------------------------------------------------------
// Identity and defaults

TEST_P(ParticleKinds, StartsWithItsTypeTitleDefaultsAndPanel)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    expectIdentity(e.get(), k.rtype, k.variant, k.title, k.defaultStep);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 600.0);
    EXPECT_EQ(e->directionValue(), 2);
    EXPECT_EQ(e->count(), k.count);
    for (int p = 0; p < ParamCount; ++p)
        EXPECT_DOUBLE_EQ(e->parameter(Param(p)), k.params[p]) << p;

    // The panel shows the values; the box holds at most 200.
    EXPECT_EQ(e->countBox()->value(), std::min(k.count, 200));
    EXPECT_DOUBLE_EQ(e->parameterControl(Brightness)->val(), k.params[Brightness] * 1000.0);
    EXPECT_EQ(e->parameterControl(Size)->TextLabel()->text(), QString::fromUtf8(k.sizeLabel));
    EXPECT_EQ(e->parameterControl(DetailA)->TextLabel()->text(), QString::fromUtf8(k.detailA));
    EXPECT_EQ(e->parameterControl(DetailB)->TextLabel()->text(), QString::fromUtf8(k.detailB));
    EXPECT_EQ(e->speedControl()->TextLabel()->text(), QStringLiteral("BPM"));
    EXPECT_EQ(e->parameterControl(Spread)->isHidden(), k.variant == CometTrail);
    EXPECT_EQ(e->directionButtonText(1), QStringLiteral("<Y>"));
    EXPECT_EQ(e->directionButtonText(0), QStringLiteral("X"));
}

TEST(ParticleBurst, TitlesAndLabelsFollowTheLanguage)
{
    RainDropEffect e;
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e.effectTitle(), QStringLiteral("雨滴"));
    EXPECT_EQ(e.parameterControl(Size)->TextLabel()->text(), QStringLiteral("雨幕宽"));
    EXPECT_EQ(e.parameterControl(DetailA)->TextLabel()->text(), QStringLiteral("风向"));
    EXPECT_EQ(e.speedControl()->TextLabel()->text(), QStringLiteral("速度"));
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    EXPECT_EQ(e.effectTitle(), QStringLiteral("Rain Drop"));
    EXPECT_EQ(e.parameterControl(DetailB)->TextLabel()->text(), QStringLiteral("Streak"));
}

// ---------------------------------------------------------------------------
// Drawing

TEST_P(ParticleKinds, EmptyCellsAreNeverWrittenAndLampCellsAre)
{
    EffectPtr e = make();
    LayerBuffer layer(24, 18, 2, kUntouched);
    int lit = 0;
    ASSERT_NO_FATAL_FAILURE(
        expectEmptyCellsNeverWritten(e.get(), layer, 40, [](int word) { return alphaOf(word) > 0; }, &lit));
    EXPECT_GT(lit, 0);
}

TEST_P(ParticleKinds, EachFrameStartsFromAClearedLayer)
{
    EffectPtr e = make();
    LayerBuffer layer(16, 12, 1, int(0x7F123456));
    layer.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    // Whatever no particle covers is black: the stale fill is gone.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_NE(layer.colour(x, y), int(0x7F123456)) << x << "," << y;
}

TEST_P(ParticleKinds, OpacityZeroWritesAlphaZero)
{
    // the same seed: the same particles, so the same colours where one lies
    expectZeroOpacityKeepsTheColours([this] { return make(3); }, 20, 14, 12);
}

TEST_P(ParticleKinds, MapPositionShiftsThePicture)
{
    EffectPtr reference = make(11);
    EffectPtr shifted = make(11);
    shifted->setPosition(3, 2, 0);
    LayerBuffer a(20, 16, 1);
    LayerBuffer b(20, 16, 1);
    a.bind(reference.get());
    b.bind(shifted.get());
    ASSERT_TRUE(renderFrames(15, {reference.get(), shifted.get()}));
    for (int y = 2; y < 16; ++y)
        for (int x = 3; x < 20; ++x)
            ASSERT_EQ(b.colour(x, y), a.colour(x - 3, y - 2)) << x << "," << y;
}

// A 1 × 1 × 1 layer: every plot covers the one cell with its own weight, and
// every star lies in it. The last star wins: brightness (0.45 + 0.55 ·
// |sin(0.31 x)|) · fade with |x| ≤ 0.02 at time 0, times Brightness.
TEST(ParticleBurst, SingleCellStarFieldHasTheWorkedOutWord)
{
    StarFieldEffect e;
    e.setRandomSeed(5);
    LayerBuffer layer(1, 1, 1);
    layer.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    const double fade = 0.92 + 0.18 * 1.35;
    const double alpha = 0.45 * fade * 1.35 * 255;  // 180.2, sin term at most +0.7
    const unsigned word = unsigned(layer.colour(0, 0));
    EXPECT_NEAR(double(word >> 24), alpha + 0.35, 1.0);
    // star colours (200..255, 200..255, 255) times 0.85 + 0.45 · 1.35 saturate
    EXPECT_EQ(word & 0xFFFFFFu, 0xFFFFFFu);
}

// The comet head is plotted last with (255, 255, 220) at full intensity;
// on a 1 × 1 × 1 layer it enters the cell on the second frame.
TEST(ParticleBurst, SingleCellCometHeadIsWhiteAtTheLayerOpacity)
{
    CometTrailEffect e;
    e.setOpacity(128);
    LayerBuffer layer(1, 1, 1);
    layer.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_EQ(unsigned(layer.colour(0, 0)), 0x80FFFFFFu);
}

TEST(ParticleBurst, PoolFollowsLayerAndCount)
{
    struct Case
    {
        int kind;
        int x, y;
        int count;  // given to the Count box; 0 keeps the default
        int pool;
    };
    const Case cases[] = {
        // Count 200 on 100 × 100: Rain Drop wants int(4.4 · 100); the
        // Firework's int(4 · 100^(2/3)) = 86 is raised to 200.
        {0, 100, 100, 200, 200},
        {1, 100, 100, 200, 320},
        {2, 100, 100, 200, 200},
        {3, 100, 100, 200, 200},
        {4, 100, 100, 200, 440},
        // 544 × 320 with the defaults
        {0, 544, 320, 0, 223},
        {1, 544, 320, 0, 1335},
        {2, 544, 320, 0, 111},
        {3, 544, 320, 0, 751},
        {4, 544, 320, 0, 1835},
        // the pool's limit
        {4, 1200, 600, 0, 2400},
        // a tiny layer keeps Count
        {1, 3, 2, 0, 160},
    };
    for (const Case& c : cases) {
        const Kind& k = kinds()[size_t(c.kind)];
        EffectPtr e(k.make());
        if (c.count)
            e->setCountThroughBox(c.count);
        LayerBuffer layer(c.x, c.y, 1);
        layer.bind(e.get());
        ASSERT_TRUE(e->RenderFrame());
        EXPECT_EQ(e->poolSize(), c.pool) << k.name << " " << c.x << "x" << c.y;
    }
}

// Restarts and new counts are requested on the GUI thread and applied by the
// next frame, never while one runs.
TEST(ParticleBurst, PoolChangesWaitForTheNextFrame)
{
    FireworkEffect e;
    LayerBuffer layer(10, 10, 1);
    layer.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    ASSERT_EQ(e.poolSize(), 64);
    for (int f = 0; f < 5; ++f)
        ASSERT_TRUE(e.RenderFrame());
    const double time = e.time();
    EXPECT_GT(time, 0.0);

    e.setCountThroughBox(150);
    e.AnimateReset();
    EXPECT_EQ(e.poolSize(), 64);
    EXPECT_DOUBLE_EQ(e.time(), time);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_EQ(e.poolSize(), 150);
    EXPECT_DOUBLE_EQ(e.time(), 0.06);  // restarted at 0, then one step
}

TEST_P(ParticleKinds, NothingBoundOrAZeroSizeDrawsNothing)
{
    EffectPtr e = make();
    EXPECT_FALSE(e->RenderFrame());
    LayerBuffer layer(4, 4, 1);
    e->setTmpShape(layer.data(), 4, 0, 1);
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), 0.0);
    EXPECT_EQ(e->poolSize(), 0);
}

TEST_P(ParticleKinds, ReleasedLayerIsNotDrawn)
{
    EffectPtr e = make();
    expectReleasedLayerStops(e.get(), 6, 6);
}

TEST(ParticleBurst, ClockStandsAtBpmZeroAndWrapsAboveAThousand)
{
    RainDropEffect e;
    LayerBuffer layer(8, 8, 1);
    layer.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    e.setSpeed(-1);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_DOUBLE_EQ(e.time(), 0.07);
    e.setBpm(600);
    e.setTime(999.95);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_DOUBLE_EQ(e.time(), 0.0);
}

// Particles thrown far away by values a file may hold are not drawn, and
// loops sized by such values stay bounded.
TEST_P(ParticleKinds, ExtremeValuesFromAFileStayHarmless)
{
    EffectPtr e = make();
    const QString keys = QStringLiteral("<Spread>1e300</Spread><Energy>-1e300</Energy><Tail>1e9</Tail>"
                                        "<Size>1e300</Size><DetailA>-1e300</DetailA><DetailB>1e300</DetailB>");
    ASSERT_NE(readXml(e.get(), layerXml(GetParam().rtype, keys)), nullptr);
    LayerBuffer layer(12, 10, 2);
    layer.bind(e.get());
    ASSERT_TRUE(renderFrames(20, {e.get()}));
}

// ---------------------------------------------------------------------------
// Persistence

void setDistinctValues(ParticleBurstEffectBase* e)
{
    e->setParameter(Spread, 0.61);
    e->setParameter(Energy, 0.27);
    e->setParameter(Tail, 0.83);
    e->setParameter(Brightness, 1.9);
    e->setParameter(Size, 0.12);
    e->setParameter(DetailA, 0.71);
    e->setParameter(DetailB, 0.19);
    e->setCountThroughBox(77);
    e->setDirection(4);
    e->setOpacity(200);
    e->setPosition(2, 1, 0);
}

TEST_P(ParticleKinds, WriteReadWriteGivesTheSameDocument)
{
    EffectPtr source = make();
    setDistinctValues(source.get());
    source->setSpeed(777);
    EffectPtr copy = make();
    QString first;
    ASSERT_TRUE(rewritesTheSameDocument(source.get(), copy.get(), &first));
    EXPECT_TRUE(first.contains(QStringLiteral("<Speed>777</Speed><Spread>0.61</Spread>")));
    EXPECT_TRUE(first.contains(QStringLiteral("<Count>77</Count><Direction>4</Direction><SpeedUnit>bpm</SpeedUnit>")));
    EXPECT_DOUBLE_EQ(copy->parameter(Tail), 0.83);
    EXPECT_EQ(copy->count(), 77);
    EXPECT_EQ(copy->directionValue(), 4);
    EXPECT_EQ(copy->Opacity(), 200);
    EXPECT_EQ(copy->mapPosition(), QVector3D(2, 1, 0));
}

TEST_P(ParticleKinds, KeysInAnyOrderAndMissingKeysKeepTheirValues)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    const QString keys = QStringLiteral("<Direction>1</Direction><DetailB>0.3</DetailB><Skip><Tail>0.9</Tail></Skip>"
                                        "<SpeedUnit>bpm</SpeedUnit><Count>50</Count><Speed>120</Speed>"
                                        "<Energy>0.2</Energy>");
    ASSERT_NE(readXml(e.get(), layerXml(k.rtype, keys)), nullptr);
    EXPECT_EQ(e->directionValue(), 1);
    EXPECT_DOUBLE_EQ(e->parameter(DetailB), 0.3);
    EXPECT_DOUBLE_EQ(e->parameter(Energy), 0.2);
    EXPECT_EQ(e->count(), 50);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 120.0);
    // absent (the nested Tail belongs to an unknown element)
    EXPECT_DOUBLE_EQ(e->parameter(Tail), k.params[Tail]);
    EXPECT_DOUBLE_EQ(e->parameter(Size), k.params[Size]);
}

TEST(ParticleBurst, ReadingKeepsWhatTheBoxesAllow)
{
    struct Case
    {
        const char* keys;
        int count;
        int direction;
        const char* buttons;  // X, Y, Z texts joined
    };
    const Case cases[] = {
        {"<Count>1000</Count>", 200, 2, "X<Y>Z"},  // the box shows at most 200
        {"<Count>x</Count>", 6, 2, "X<Y>Z"},       // malformed: 0, the box's 6
        {"<Count>-4</Count>", 6, 2, "X<Y>Z"},
        {"<Direction>3</Direction>", 40, 3, "XYZ"},  // kept; no button marked
        {"<Direction>0</Direction>", 40, 2, "X<Y>Z"},
        {"<Direction>12</Direction>", 40, 4, "XY<Z>"},
    };
    for (const Case& c : cases) {
        CometTrailEffect e;
        e.setCountThroughBox(40);
        ASSERT_NE(readXml(&e, layerXml(20, QString::fromLatin1(c.keys))), nullptr) << c.keys;
        EXPECT_EQ(e.count(), c.count) << c.keys;
        EXPECT_EQ(e.directionValue(), c.direction) << c.keys;
        EXPECT_EQ(e.directionButtonText(0) + e.directionButtonText(1) + e.directionButtonText(2),
                  QString::fromLatin1(c.buttons))
            << c.keys;
    }
}

TEST(ParticleBurst, RainDropKeepsItsCountAboveTheBoxRange)
{
    RainDropEffect e;
    EXPECT_EQ(e.count(), 220);
    EXPECT_EQ(e.countBox()->value(), 200);
    readXml(&e, layerXml(23, QStringLiteral("<Count>250</Count>")));
    EXPECT_EQ(e.count(), 220);
    readXml(&e, layerXml(23, QStringLiteral("<Count>120</Count>")));
    EXPECT_EQ(e.count(), 120);
}

TEST(ParticleBurst, RealsAreReadUnclamped)
{
    FireworkEffect e;
    readXml(&e, layerXml(10, QStringLiteral("<Spread>5</Spread><Tail>-0.5</Tail>")));
    EXPECT_DOUBLE_EQ(e.parameter(Spread), 5.0);
    EXPECT_DOUBLE_EQ(e.parameterControl(Spread)->val(), 5000.0);
    EXPECT_DOUBLE_EQ(e.parameter(Tail), -0.5);
}

TEST(ParticleBurst, ReadingStopsAtTheEndOfItsOwnElement)
{
    StarFieldEffect e;
    const QString doc = QStringLiteral("<Stack><RItem RType=\"19\" MapPos=\"0,0,0\"><Alpha>99</Alpha>"
                                       "<Speed>300</Speed><SpeedUnit>bpm</SpeedUnit></RItem>"
                                       "<RItem RType=\"19\"><Alpha>255</Alpha><Count>7</Count></RItem><After/></Stack>");
    QXmlStreamReader r(doc);
    while (!(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    ASSERT_EQ(e.ReadSettingIn(&r), &e);
    EXPECT_EQ(e.count(), 60);  // the next layer's key is not taken
    EXPECT_DOUBLE_EQ(e.cSpeed(), 300.0);
    EXPECT_EQ(e.Opacity(), 99);
}

TEST(ParticleBurst, WriteWithoutWriterReportsIt)
{
    CometTrailEffect e;
    EXPECT_TRUE(
        writeWithoutWriterReports(&e, QStringLiteral("ParticleBurstEffectBase::WriteSettingOut(): xml_w is nullptr")));
}

TEST_P(ParticleKinds, SmallBpmSurvivesSavingAndCloning)
{
    expectSmallBpmSurvivesSavingAndCloning([this] { return make(); });
}

TEST(ParticleBurst, OldFilesWithoutSpeedUnitHoldRawSteps)
{
    expectOldFilesHoldRawSteps([] { return Owned<FireworkEffect>(new FireworkEffect); }, 10,
                               {
                                   {QStringLiteral("0.06"), 600.0},  // the Firework's own step
                                   {QStringLiteral("0.03"), 300.0},
                                   {QStringLiteral("1"), 9999.0},    // 1 / 0.06 × 600 = 10000, limited
                                   {QStringLiteral("2"), 9999.0},
                                   {QStringLiteral("x"), 0.0},       // malformed: 0
                                   {QStringLiteral("300"), 300.0},   // above 2: already a BPM
                               },
                               1.0);
}

TEST_P(ParticleKinds, SpeedRule)
{
    expectSpeedRule([this] { return make(); }, GetParam().defaultStep);
}

// ---------------------------------------------------------------------------
// Cloning

TEST_P(ParticleKinds, CloneCopiesTheSettingsAndRendersTheSameFrames)
{
    EffectPtr source = make(21);
    setDistinctValues(source.get());
    source->setDirection(2);
    source->setSpeed(450);
    LayerBuffer a(24, 16, 1);
    EffectPtr clone = cloneAfterFrames(source.get(), a, 9);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->mapPosition(), source->mapPosition());
    EXPECT_DOUBLE_EQ(clone->time(), 0.0);  // a clone starts afresh

    // Restarted, the source and its clone draw the same frames.
    source->AnimateReset();
    LayerBuffer b(24, 16, 1);
    b.bind(clone.get());
    for (int f = 0; f < 12; ++f) {
        ASSERT_TRUE(renderFrames(1, {source.get(), clone.get()})) << "frame " << f;
        ASSERT_TRUE(sameColours(a, b)) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ParticleKinds, ::testing::ValuesIn(kinds()), kindName<Kind>);

// ---------------------------------------------------------------------------
// Plug-in libraries

TEST(ParticlePlugins, EachLibraryOffersItsEffect)
{
    const LibraryScan scan(QStringLiteral(EFFECTS_DIR));
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const QString title = QString::fromUtf8(k.title);
        const LibraryEffect library = scan.check({QString::fromLatin1(k.pluginWord), title});
        ASSERT_NE(library.effect, nullptr);
        EXPECT_EQ(library.effect->getRType(), k.rtype);
        IEffect* effect = library.effect;

        // The library's effect reads and writes the same settings.
        EffectPtr local(k.make());
        setDistinctValues(local.get());
        const QString xml = writeXml(local.get());
        ASSERT_NE(readXml(effect, xml), nullptr);
        EXPECT_EQ(writeXml(effect), xml);

        LayerBuffer layer(10, 6, 1);
        layer.bind(effect);
        ASSERT_TRUE(renderFrames(3, {effect}));
    }
}

// ---------------------------------------------------------------------------
// Pictures to look at: a strip of frames of every effect on a 64 × 32 map.

TEST(ParticleScreenshots, StripOfFramesPerEffect)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const int X = 64;
    const int Y = 32;
    const int scale = 4;
    const int frames = 6;
    const StripAxis axes[] = {{2, ""}, {1, "_axisX"}};
    for (const Kind& k : kinds()) {
        for (const StripAxis& axis : axes) {
            EffectPtr e(k.make());
            e->setRandomSeed(2024);
            e->setDirection(axis.direction);
            LayerBuffer layer(X, Y, 1);
            layer.bind(e.get());
            // Past the start, where every particle is born at once (the
            // Firework shows its first burst from the start).
            ASSERT_TRUE(renderFrames(k.variant == Firework ? 0 : 60, {e.get()}));
            const QString path = QStringLiteral(SCREENSHOT_DIR "/particle_%1%2.png")
                                     .arg(QLatin1String(k.name), QLatin1String(axis.suffix));
            EXPECT_TRUE(saveStrip(e.get(), frames, 5, scale, [&] { return planePicture(layer); }, path));
        }
    }
}

// One frame of every effect on the full 544 × 320 map of the benchmark.
TEST(ParticleScreenshots, FrameOnALargeMap)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const int X = 544;
    const int Y = 320;
    for (const Kind& k : kinds()) {
        EffectPtr e(k.make());
        e->setRandomSeed(2024);
        LayerBuffer layer(X, Y, 1);
        layer.bind(e.get());
        ASSERT_TRUE(renderFrames(k.variant == Firework ? 12 : 80, {e.get()}));
        const QImage frame = planePicture(layer);
        const QString path = QStringLiteral(SCREENSHOT_DIR "/particle_%1_large.png").arg(QLatin1String(k.name));
        EXPECT_TRUE(frame.save(path)) << path.toStdString();
    }
}

} // namespace
