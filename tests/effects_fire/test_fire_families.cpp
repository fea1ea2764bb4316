// Fire-and-energy and heavy-dynamics effects: identity, pictures, speed,
// persistence, cloning, threads and the plug-in libraries that offer them.
#include "EffectFamilyTestSupport.h"
#include "FireKinds.h"

#include "CSliderSpinbox.h"
#include "ColorList.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"
#include "SdkFlags.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace effecttest;
using namespace fire_test;

namespace {

using EffectPtr = Owned<ProceduralEffectBase>;

FireEnergyEffectBase* asFire(ProceduralEffectBase* e)
{
    return dynamic_cast<FireEnergyEffectBase*>(e);
}

HeavyDynamicsEffectBase* asHeavy(ProceduralEffectBase* e)
{
    return dynamic_cast<HeavyDynamicsEffectBase*>(e);
}

double timeOf(ProceduralEffectBase* e)
{
    if (FireEnergyEffectBase* f = asFire(e))
        return f->time();
    return asHeavy(e)->time();
}

// The family's real keys with a value each, in file order.
struct KeyValue
{
    const char* key;
    double value;
};

const KeyValue kFireValues[] = {{"Size", 0.31},      {"Turbulence", 0.77}, {"Hue", 0.42},
                                {"Brightness", 1.7}, {"DetailA", 0.13},    {"DetailB", 0.88}};
const KeyValue kHeavyValues[] = {{"Size", 0.31},   {"Density", 0.64}, {"Turbulence", 0.77}, {"Brightness", 1.7},
                                 {"Decay", 0.21},  {"DetailA", 0.13}, {"DetailB", 0.88}};

double parameterOf(ProceduralEffectBase* e, int index)
{
    if (FireEnergyEffectBase* f = asFire(e))
        return f->parameter(fireenergy::Param(index));
    return asHeavy(e)->parameter(heavydynamics::Param(index));
}

void setDistinctValues(ProceduralEffectBase* e)
{
    if (FireEnergyEffectBase* f = asFire(e)) {
        for (int i = 0; i < fireenergy::ParamCount; ++i)
            f->setParameter(fireenergy::Param(i), kFireValues[i].value);
        f->setDirection(4);
    } else {
        HeavyDynamicsEffectBase* h = asHeavy(e);
        for (int i = 0; i < heavydynamics::ParamCount; ++i)
            h->setParameter(heavydynamics::Param(i), kHeavyValues[i].value);
        h->setPalette({0xFF102030u, 0xFFA0B0C0u, 0x80FFFFFFu});
    }
    e->setOpacity(200);
}

using FireKinds = KindTest<Kind, ProceduralEffectBase>;

// ---------------------------------------------------------------------------
// Identity and defaults

TEST_P(FireKinds, StartsWithItsTypeTitleAndSpeed)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    expectIdentity(e.get(), k.rtype, k.variant, k.title, k.defaultStep);
    EXPECT_EQ(e->title(), QString::fromUtf8(k.title));
    EXPECT_DOUBLE_EQ(e->bpmValue(), 600.0);
    EXPECT_DOUBLE_EQ(e->cSpeed(), k.rtype == 24 ? 60.0 : 600.0);
    EXPECT_DOUBLE_EQ(timeOf(e.get()), 0.0);
    if (FireEnergyEffectBase* f = asFire(e.get())) {
        EXPECT_EQ(f->directionValue(), 2);
    }
}

TEST_P(FireKinds, LabelsAndTitleFollowTheLanguage)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    CSliderSpinbox* detail = asFire(e.get()) ? asFire(e.get())->parameterControl(fireenergy::DetailA)
                                             : asHeavy(e.get())->parameterControl(heavydynamics::DetailA);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->TextLabel()->text(), QString::fromUtf8(k.detailA));
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(k.chineseTitle));
    EXPECT_NE(detail->TextLabel()->text(), QString::fromUtf8(k.detailA));
    EXPECT_EQ(e->speedControl()->TextLabel()->text(), QStringLiteral("速度"));
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    EXPECT_EQ(detail->TextLabel()->text(), QString::fromUtf8(k.detailA));
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(k.title));
}

// ---------------------------------------------------------------------------
// Pictures

TEST_P(FireKinds, EmptyCellsAreNeverWrittenAndLampCellsAre)
{
    EffectPtr e = make();
    LayerBuffer layer(24, 16, 2, kUntouched);
    int lit = 0;
    ASSERT_NO_FATAL_FAILURE(expectEmptyCellsNeverWritten(
        e.get(), layer, 120, [](int word) { return word != 0 && word != kUntouched; }, &lit));
    EXPECT_GT(lit, 0) << "nothing was ever lit";
}

TEST_P(FireKinds, OpacityScalesAlphaButKeepsTheColour)
{
    expectZeroOpacityKeepsTheColours([this] { return make(); }, 16, 12, 6);
}

TEST_P(FireKinds, MapPositionShiftsWithoutWrapping)
{
    expectMapPositionShiftsWithoutWrapping([this] { return make(); }, 10, 8, 3);
}

// Maps of one cell, one row, one column and several planes, on every axis.
TEST_P(FireKinds, DrawsOnEveryMapShape)
{
    struct Shape
    {
        int x, y, z;
    };
    const Shape shapes[] = {{1, 1, 1}, {1, 9, 1}, {9, 1, 1}, {5, 4, 3}, {2, 2, 7}};
    for (const Shape& s : shapes) {
        for (int direction : {1, 2, 4}) {
            EffectPtr e = make();
            if (FireEnergyEffectBase* f = asFire(e.get()))
                f->setDirection(direction);
            LayerBuffer layer(s.x, s.y, s.z);
            layer.bind(e.get());
            ASSERT_TRUE(renderFrames(30, {e.get()})) << s.x << "x" << s.y << "x" << s.z;
        }
    }
}

// Files are read unclamped; the renderer still keeps its counts, loops and
// buffers bounded (a negative branch count once sized a vector).
TEST_P(FireKinds, ExtremeValuesFromAFileStillRender)
{
    const Kind& k = GetParam();
    const bool fire = k.family == Family::Fire;
    const KeyValue* values = fire ? kFireValues : kHeavyValues;
    const int count = fire ? int(fireenergy::ParamCount) : int(heavydynamics::ParamCount);
    for (const char* extreme : {"1e9", "-1e9", "nan", "inf"}) {
        QString keys;
        for (int i = 0; i < count; ++i)
            keys += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(values[i].key), QLatin1String(extreme));
        EffectPtr e = make();
        ASSERT_EQ(readXml(e.get(), layerXml(k.rtype, keys)), e.get());
        LayerBuffer layer(40, 24, 1);
        layer.bind(e.get());
        ASSERT_TRUE(renderFrames(20, {e.get()})) << extreme;
        EXPECT_EQ(writeXml(e.get()).isEmpty(), false);
    }
}

TEST_P(FireKinds, ReleasedLayerStopsAtOnceAndKeepsTheTime)
{
    EffectPtr e = make();
    expectReleasedLayerStops(e.get(), 8, 8, timeOf);
}

TEST_P(FireKinds, NothingBoundDrawsNothing)
{
    EffectPtr e = make();
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(timeOf(e.get()), 0.0);
}

TEST_P(FireKinds, TimeWrapsAboveAThousandAndResets)
{
    EffectPtr e = make();
    LayerBuffer layer(4, 4, 1);
    layer.bind(e.get());
    if (FireEnergyEffectBase* f = asFire(e.get()))
        f->setTime(999.999);
    else
        asHeavy(e.get())->setTime(999.999);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(timeOf(e.get()), 0.0);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_GT(timeOf(e.get()), 0.0);
    e->AnimateReset();
    EXPECT_DOUBLE_EQ(timeOf(e.get()), 0.0);
}

// ---------------------------------------------------------------------------
// Persistence

TEST_P(FireKinds, WriteReadWriteGivesTheSameDocument)
{
    EffectPtr source = make();
    setDistinctValues(source.get());
    source->setBpm(777);
    if (GetParam().rtype == 24)
        source->setSpeed(144);  // the burst BPM of Explosion Debris
    EffectPtr copy = make();
    QString first;
    ASSERT_TRUE(rewritesTheSameDocument(source.get(), copy.get(), &first));
    EXPECT_TRUE(first.contains(QStringLiteral("<SpeedUnit>bpm</SpeedUnit></RItem>"))) << first.toStdString();
    EXPECT_DOUBLE_EQ(copy->bpmValue(), 777.0);
    EXPECT_DOUBLE_EQ(copy->cSpeed(), source->cSpeed());
    EXPECT_EQ(copy->Opacity(), 200);
    EXPECT_DOUBLE_EQ(parameterOf(copy.get(), 1), parameterOf(source.get(), 1));
    if (FireEnergyEffectBase* f = asFire(copy.get())) {
        EXPECT_EQ(f->directionValue(), 4);
    } else {
        EXPECT_EQ(asHeavy(copy.get())->palette(), (QVector<unsigned int>{0xFF102030u, 0xFFA0B0C0u, 0x80FFFFFFu}));
    }
}

// Keys in any order; a missing key keeps its value.
TEST_P(FireKinds, ReorderedAndMissingKeysRead)
{
    const Kind& k = GetParam();
    const bool fire = k.family == Family::Fire;
    const KeyValue* values = fire ? kFireValues : kHeavyValues;
    const int count = fire ? int(fireenergy::ParamCount) : int(heavydynamics::ParamCount);
    EffectPtr defaults = make();

    // Backwards, every other key left out, the unit marker first.
    QString keys = QStringLiteral("<SpeedUnit>bpm</SpeedUnit>");
    for (int i = count - 1; i >= 0; --i)
        if (i % 2 == 0)
            keys += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(values[i].key)).arg(values[i].value);
    keys += QStringLiteral("<Speed>1.5</Speed>");
    EffectPtr e = make();
    ASSERT_EQ(readXml(e.get(), layerXml(k.rtype, keys)), e.get());
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            EXPECT_DOUBLE_EQ(parameterOf(e.get(), i), values[i].value) << values[i].key;
        } else {
            EXPECT_DOUBLE_EQ(parameterOf(e.get(), i), parameterOf(defaults.get(), i)) << values[i].key;
        }
    }
    EXPECT_DOUBLE_EQ(e->bpmValue(), 1.5);  // marked as a BPM: no raw step
    if (FireEnergyEffectBase* f = asFire(e.get())) {
        EXPECT_EQ(f->directionValue(), 2);
    } else {
        EXPECT_EQ(asHeavy(e.get())->palette(), asHeavy(defaults.get())->palette());
    }
}

TEST_P(FireKinds, OldFilesWithoutSpeedUnitHoldRawSteps)
{
    const Kind& k = GetParam();
    struct Case
    {
        double speed;
        double bpm;
    };
    const Case cases[] = {
        {k.defaultStep, 600.0},
        {k.defaultStep / 2.0, 300.0},
        {2.0, 9999.0},  // 2 / step × 600, limited
        {300.0, 300.0},
    };
    for (const Case& c : cases) {
        EffectPtr e = make();
        const double burst = e->cSpeed();
        ASSERT_NE(readXml(e.get(), layerXml(k.rtype, QStringLiteral("<Speed>%1</Speed>").arg(c.speed))), nullptr);
        EXPECT_NEAR(e->bpmValue(), c.bpm, 1e-9) << c.speed;
        if (k.rtype == 24) {
            EXPECT_DOUBLE_EQ(e->cSpeed(), burst) << "the file's Speed is the frame's, not the bursts'";
        }
    }
}

TEST_P(FireKinds, SmallBpmSurvivesSavingAndCloning)
{
    expectSmallBpmSurvivesSavingAndCloning([this] { return make(); },
                                           [](ProceduralEffectBase* e) { return e->bpmValue(); });
}

TEST(FireFamilies, WriteWithoutWriterReportsIt)
{
    FlameEffect fire;
    PlasmaFieldEffect heavy;
    EXPECT_TRUE(
        writeWithoutWriterReports(&fire, QStringLiteral("FireEnergyEffectBase::WriteSettingOut(): xml_w is nullptr")));
    EXPECT_TRUE(writeWithoutWriterReports(
        &heavy, QStringLiteral("HeavyDynamicsEffectBase::WriteSettingOut(): xml_w is nullptr")));
    EXPECT_EQ(fire.ReadSettingIn(nullptr), &fire);
    EXPECT_EQ(heavy.ReadSettingIn(nullptr), &heavy);
}

TEST(FireFamilies, DirectionIsReadAsTheAxisBits)
{
    struct Case
    {
        const char* text;
        int direction;
    };
    const Case cases[] = {{"0", 2}, {"1", 1}, {"4", 4}, {"6", 6}, {"9", 1}, {"x", 2}};
    for (const Case& c : cases) {
        LightningEffect e;
        ASSERT_NE(readXml(&e, layerXml(16, QStringLiteral("<Direction>%1</Direction>").arg(QLatin1String(c.text)))),
                  nullptr);
        EXPECT_EQ(e.directionValue(), c.direction) << c.text;
    }
}

TEST(FireFamilies, ColourTableTextKeepsTheTableWhenUnreadable)
{
    struct Case
    {
        const char* text;
        QVector<unsigned int> palette;  // empty: the default stays
    };
    const Case cases[] = {
        {"ff010203,ff040506", {0xFF010203u, 0xFF040506u}},
        {" ff010203 , nonsense ,,ff040506", {0xFF010203u, 0xFF040506u}},
        {"", {}},
        {"zz,yy", {}},
    };
    for (const Case& c : cases) {
        FluidFlameEffect e;
        const QVector<unsigned int> defaults = e.palette();
        ASSERT_NE(readXml(&e, layerXml(26, QStringLiteral("<Colors>%1</Colors>").arg(QLatin1String(c.text)))), nullptr);
        EXPECT_EQ(e.palette(), c.palette.isEmpty() ? defaults : c.palette) << c.text;
    }
}

TEST(FireFamilies, ColourTableWindowChangesThePalette)
{
    ShockShatterEffect e;
    ColorList* table = e.colourTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cvector->size(), e.palette().size());
    table->AddColorToList(QColor(1, 2, 3));
    EXPECT_EQ(e.palette().last(), 0xFF010203u);
    e.setPalette({0xFF00FF00u});
    EXPECT_EQ(*table->cvector, (QVector<QRgb>{0xFF00FF00u}));
}

// ---------------------------------------------------------------------------
// Cloning and speed

TEST_P(FireKinds, CloneRendersTheSameFrame)
{
    EffectPtr source = make();
    setDistinctValues(source.get());
    source->setSpeed(450);
    source->setPosition(1, 0, 0);
    LayerBuffer a(20, 14, 2);
    EffectPtr clone = cloneAfterFrames(source.get(), a, 9);
    ASSERT_NE(clone, nullptr);
    EXPECT_DOUBLE_EQ(timeOf(clone.get()), timeOf(source.get()));
    EXPECT_DOUBLE_EQ(clone->cSpeed(), source->cSpeed());
    expectSameNextFrame(source.get(), a, clone.get());
}

TEST_P(FireKinds, SpeedRule)
{
    const Kind& k = GetParam();
    const double base = k.defaultStep;
    if (k.rtype != 24) {
        expectSpeedRule([this] { return make(); }, base);
        return;
    }
    // Explosion Debris: its own burst BPM; the frame's speed stays.
    for (const SpeedCase& c : speedRuleCases(base)) {
        EffectPtr e = make();
        e->setSpeed(c.given);
        EXPECT_NEAR(e->cSpeed(), c.bpm, 1e-9) << c.given;
        EXPECT_NEAR(asHeavy(e.get())->burstControl()->val(), c.bpm, 1e-9) << c.given;
        EXPECT_DOUBLE_EQ(e->speedStep(), base);
        EXPECT_DOUBLE_EQ(e->bpmValue(), 600.0);
    }
}

TEST_P(FireKinds, CellCacheIsEmptiedByShapeAndPosition)
{
    EffectPtr e = make();
    FireEnergyEffectBase* f = asFire(e.get());
    if (!f)
        GTEST_SKIP() << "only the fire family keeps a per-cell cache";
    LayerBuffer layer(6, 5, 1);
    layer.bind(f);
    EXPECT_TRUE(f->cellCacheEmpty());
    ASSERT_TRUE(f->RenderFrame());
    EXPECT_FALSE(f->cellCacheEmpty());
    f->setPosition(1, 1, 0);
    EXPECT_TRUE(f->cellCacheEmpty());
    ASSERT_TRUE(f->RenderFrame());
    layer.bind(f);
    EXPECT_TRUE(f->cellCacheEmpty());
}

// The preview benchmark gets a steady load: no sparks, a strike every period.
TEST(FireFamilies, BenchmarkFlagGivesRepeatableFrames)
{
    g_previewBenchmarkActive() = true;
    LightningEffect e;
    LayerBuffer layer(30, 20, 1);
    layer.bind(&e);
    int litFrames = 0;
    for (int f = 0; f < 200; ++f) {
        ASSERT_TRUE(e.RenderFrame());
        litFrames += layer.countLampCells([](int word) { return word != 0; }) > 0 ? 1 : 0;
    }
    g_previewBenchmarkActive() = false;
    EXPECT_GT(litFrames, 50);
}

INSTANTIATE_TEST_SUITE_P(All, FireKinds, ::testing::ValuesIn(kinds()), kindName<Kind>);

// ---------------------------------------------------------------------------
// Threads: frames on a worker while the GUI thread edits, saves and clones.

TEST(FireThreads, FramesRunWhileThePanelEditsSavesAndClones)
{
    for (const Kind& k : {kinds()[0], kinds()[6], kinds()[9]}) {
        EffectPtr e(k.make());
        LayerBuffer layer(24, 16, 2);
        layer.bind(e.get());
        FrameWorker worker(e.get());
        for (int round = 0; round < 30; ++round) {
            e->speedControl()->setVal(100 + round * 50);
            e->setSpeed(0.02);
            e->setPosition(round % 3, 0, 0);
            e->setOpacity(255 - round);
            if (FireEnergyEffectBase* f = asFire(e.get())) {
                f->parameterControl(fireenergy::Size)->setVal(100 + round * 20);
                f->setDirection(round % 2 ? 1 : 4);
            } else {
                HeavyDynamicsEffectBase* h = asHeavy(e.get());
                h->parameterControl(heavydynamics::Density)->setVal(100 + round * 20);
                h->setPalette({0xFF000000u | unsigned(round * 999), 0xFFFFFFFFu});
            }
            writeXml(e.get());
            ASSERT_NE(cloneOf(e.get()), nullptr);
        }
        worker.finishAfter(3);
    }
}

// ---------------------------------------------------------------------------
// Plug-in libraries

TEST(FirePlugins, EachLibraryOffersItsEffect)
{
    const LibraryScan scan(QStringLiteral(EFFECTS_DIR));
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const LibraryEffect library =
            scan.check({QString::fromLatin1(k.pluginWord), QString::fromUtf8(k.title)});
        ASSERT_NE(library.effect, nullptr);
        EXPECT_EQ(library.effect->getRType(), k.rtype);
        // The library's effect renders like the one compiled in here.
        EffectPtr local(k.make());
        expectSameFrames(library.effect, local.get(), 12, 8, 1, 5);
    }
}

// ---------------------------------------------------------------------------
// Pictures to look at: a strip of frames of every effect.

// The small strips show every effect; the large ones the flames on a map
// big enough for their every-other-cell sampling.
struct StripSize
{
    int x, y, scale;
    const char* suffix;
};

class FireScreenshots : public ::testing::TestWithParam<StripSize>
{
};

TEST_P(FireScreenshots, StripOfFramesPerEffect)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const int X = GetParam().x;
    const int Y = GetParam().y;
    const int scale = GetParam().scale;
    const int frames = 6;
    const bool large = GetParam().scale == 1;
    for (const Kind& k : kinds()) {
        if (large && k.rtype != 8 && k.rtype != 9 && k.rtype != 26)
            continue;
        EffectPtr e(k.make());
        LayerBuffer layer(X, Y, 1);
        layer.bind(e.get());
        const QString path = QStringLiteral(SCREENSHOT_DIR "/fire_%1%2.png")
                                 .arg(QLatin1String(k.name), QLatin1String(GetParam().suffix));
        EXPECT_TRUE(saveStrip(e.get(), frames, 7, scale, [&] { return planePicture(layer); }, path));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FireScreenshots,
                         ::testing::Values(StripSize{68, 40, 4, ""}, StripSize{272, 160, 1, "_large"}),
                         [](const ::testing::TestParamInfo<StripSize>& info) {
                             return std::string(info.param.scale == 1 ? "Large" : "Small");
                         });

} // namespace
