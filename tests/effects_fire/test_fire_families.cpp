// Fire-and-energy and heavy-dynamics effects: identity, pictures, speed,
// persistence, cloning, threads and the plug-in libraries that offer them.
#include "FireKinds.h"
#include "LayerBuffer.h"

#include "CSliderSpinbox.h"
#include "ColorList.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"
#include "SdkFlags.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPluginLoader>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace fire_test;

namespace {

class EnglishUi : public ::testing::Environment
{
public:
    void SetUp() override { lumensdk::LanguageNotifier::instance()->setLanguage(0); }
};
const auto* const kEnglishUi = ::testing::AddGlobalTestEnvironment(new EnglishUi);

struct EffectDeleter
{
    void operator()(IEffect* e) const { delete e; }
};
using EffectPtr = std::unique_ptr<ProceduralEffectBase, EffectDeleter>;

QString writeXml(IEffect* effect)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    EXPECT_EQ(effect->WriteSettingOut(&w), nullptr);
    w.writeEndDocument();
    return xml;
}

IEffect* readXml(IEffect* effect, const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.isStartElement())
        r.readNext();
    return effect->ReadSettingIn(&r);
}

QString layerXml(int rtype, const QString& keys)
{
    return QStringLiteral("<RItem RType=\"%1\" MapPos=\"0,0,0\"><Alpha>255</Alpha>"
                          "<OutputBrightness>255</OutputBrightness>%2</RItem>")
        .arg(rtype)
        .arg(keys);
}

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

class FireKinds : public ::testing::TestWithParam<Kind>
{
protected:
    EffectPtr make() const { return EffectPtr(GetParam().make()); }
};

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param.name;
}

// ---------------------------------------------------------------------------
// Identity and defaults

TEST_P(FireKinds, StartsWithItsTypeTitleAndSpeed)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    EXPECT_EQ(e->getRType(), k.rtype);
    EXPECT_EQ(e->effectId(), QStringLiteral("legacy.%1").arg(k.rtype));
    EXPECT_EQ(e->variant(), k.variant);
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(k.title));
    EXPECT_EQ(e->title(), QString::fromUtf8(k.title));
    EXPECT_DOUBLE_EQ(e->bpmValue(), 600.0);
    EXPECT_DOUBLE_EQ(e->speedStep(), k.defaultStep);
    EXPECT_DOUBLE_EQ(e->baseStep(), k.defaultStep);
    EXPECT_DOUBLE_EQ(e->cSpeed(), k.rtype == 24 ? 60.0 : 600.0);
    EXPECT_FALSE(e->isActive());
    EXPECT_EQ(e->coverPixmap().size(), QSize(100, 67));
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
    const int fill = int(0x5A5A5A5A);
    LayerBuffer layer(24, 16, 2, fill);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x)
                layer.lamp(x, y, z) = (x + 2 * y + z) % 3 == 0 ? 0 : 1;
    e->setTmpShape(layer.data(), 24, 16, 2);
    int lit = 0;
    for (int f = 0; f < 120; ++f) {
        ASSERT_TRUE(e->RenderFrame());
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    if (layer.lamp(x, y, z) == 0)
                        ASSERT_EQ(layer.colour(x, y, z), fill) << x << "," << y << "," << z << " frame " << f;
                    else if (layer.colour(x, y, z) != 0 && layer.colour(x, y, z) != fill)
                        ++lit;
                }
    }
    EXPECT_GT(lit, 0) << "nothing was ever lit";
}

TEST_P(FireKinds, OpacityScalesAlphaButKeepsTheColour)
{
    EffectPtr full = make();
    EffectPtr none = make();
    none->setOpacity(0);
    LayerBuffer a(16, 12, 1);
    LayerBuffer b(16, 12, 1);
    full->setTmpShape(a.data(), 16, 12, 1);
    none->setTmpShape(b.data(), 16, 12, 1);
    for (int f = 0; f < 6; ++f) {
        ASSERT_TRUE(full->RenderFrame());
        ASSERT_TRUE(none->RenderFrame());
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(unsigned(b.colour(x, y)) >> 24, 0u);
            EXPECT_EQ(b.colour(x, y) & 0xFFFFFF, a.colour(x, y) & 0xFFFFFF) << x << "," << y;
        }
}

TEST_P(FireKinds, MapPositionShiftsWithoutWrapping)
{
    EffectPtr reference = make();
    EffectPtr shifted = make();
    LayerBuffer a(10, 8, 1);
    LayerBuffer b(10, 8, 1);
    reference->setTmpShape(a.data(), 10, 8, 1);
    shifted->setTmpShape(b.data(), 10, 8, 1);
    shifted->setPosition(3, 2, 0);
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(reference->RenderFrame());
        ASSERT_TRUE(shifted->RenderFrame());
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            b.colour(x, y) = int(0x11111111);
    ASSERT_TRUE(reference->RenderFrame());
    ASSERT_TRUE(shifted->RenderFrame());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            if (x < 3 || y < 2)
                EXPECT_EQ(b.colour(x, y), int(0x11111111)) << "wrapped into " << x << "," << y;
            else
                EXPECT_EQ(b.colour(x, y), a.colour(x - 3, y - 2)) << x << "," << y;
        }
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
            e->setTmpShape(layer.data(), s.x, s.y, s.z);
            for (int f = 0; f < 30; ++f)
                ASSERT_TRUE(e->RenderFrame()) << s.x << "x" << s.y << "x" << s.z;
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
        e->setTmpShape(layer.data(), 40, 24, 1);
        for (int f = 0; f < 20; ++f)
            ASSERT_TRUE(e->RenderFrame()) << extreme;
        EXPECT_EQ(writeXml(e.get()).isEmpty(), false);
    }
}

TEST_P(FireKinds, ReleasedLayerStopsAtOnceAndKeepsTheTime)
{
    EffectPtr e = make();
    LayerBuffer layer(8, 8, 1);
    e->setTmpShape(layer.data(), 8, 8, 1);
    ASSERT_TRUE(e->RenderFrame());
    const double time = timeOf(e.get());
    layer.colour(2, 2) = 77;
    {
        auto lock = e->lockSettings();
        e->spareFlag = true;
    }
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(timeOf(e.get()), time);
    EXPECT_EQ(layer.colour(2, 2), 77);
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
    e->setTmpShape(layer.data(), 4, 4, 1);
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
    const QString first = writeXml(source.get());
    EXPECT_TRUE(first.contains(QStringLiteral("<SpeedUnit>bpm</SpeedUnit></RItem>"))) << first.toStdString();

    EffectPtr copy = make();
    ASSERT_EQ(readXml(copy.get(), first), copy.get());
    EXPECT_EQ(writeXml(copy.get()), first);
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
    for (double bpm : {0.0, 1.0, 2.0, 2.5}) {
        EffectPtr source = make();
        source->speedControl()->setVal(bpm);
        ASSERT_DOUBLE_EQ(source->bpmValue(), bpm);
        EffectPtr read = make();
        ASSERT_NE(readXml(read.get(), writeXml(source.get())), nullptr);
        EXPECT_DOUBLE_EQ(read->bpmValue(), bpm) << "reloaded";
        EXPECT_DOUBLE_EQ(read->speedStep(), source->speedStep());
        std::unique_ptr<IEffect, EffectDeleter> clone(source->cloneNewObj());
        auto* copy = dynamic_cast<ProceduralEffectBase*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_DOUBLE_EQ(copy->bpmValue(), bpm) << "cloned";
    }
}

TEST(FireFamilies, WriteWithoutWriterReportsIt)
{
    FlameEffect fire;
    PlasmaFieldEffect heavy;
    std::unique_ptr<QString> a(fire.WriteSettingOut(nullptr));
    std::unique_ptr<QString> b(heavy.WriteSettingOut(nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, QStringLiteral("FireEnergyEffectBase::WriteSettingOut(): xml_w is nullptr"));
    EXPECT_EQ(*b, QStringLiteral("HeavyDynamicsEffectBase::WriteSettingOut(): xml_w is nullptr"));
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
    source->setTmpShape(a.data(), 20, 14, 2);
    for (int f = 0; f < 9; ++f)
        ASSERT_TRUE(source->RenderFrame());

    std::unique_ptr<IEffect, EffectDeleter> holder(source->cloneNewObj());
    auto* clone = dynamic_cast<ProceduralEffectBase*>(holder.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(typeid(*clone), typeid(*source));
    EXPECT_EQ(clone->getRType(), source->getRType());
    EXPECT_DOUBLE_EQ(timeOf(clone), timeOf(source.get()));
    EXPECT_DOUBLE_EQ(clone->cSpeed(), source->cSpeed());
    EXPECT_EQ(writeXml(clone), writeXml(source.get()));

    LayerBuffer b(20, 14, 2);
    clone->setTmpShape(b.data(), 20, 14, 2);
    ASSERT_TRUE(source->RenderFrame());
    ASSERT_TRUE(clone->RenderFrame());
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(b.colour(x, y, z), a.colour(x, y, z)) << x << "," << y << "," << z;
}

TEST_P(FireKinds, SpeedRule)
{
    const Kind& k = GetParam();
    const double base = k.defaultStep;
    struct Case
    {
        double given;
        double bpm;
        double step;
    };
    const Case cases[] = {
        {base * 1.2, 720.0, base * 1.2},  // a raw step
        {2.5, 2.5, base * 2.5 / 600.0},   // above 2: a BPM
        {300.0, 300.0, base * 0.5},
        {3600.0, 3600.0, base * 6.0},
        {20000.0, 9999.0, base * 6.0},    // capped at six times the base step
        {-5.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EffectPtr e = make();
        e->setSpeed(c.given);
        EXPECT_NEAR(e->cSpeed(), c.bpm, 1e-9) << c.given;
        if (k.rtype == 24) {
            // Explosion Debris: its own burst BPM; the frame's speed stays.
            EXPECT_NEAR(asHeavy(e.get())->burstControl()->val(), c.bpm, 1e-9) << c.given;
            EXPECT_DOUBLE_EQ(e->speedStep(), base);
            EXPECT_DOUBLE_EQ(e->bpmValue(), 600.0);
        } else {
            EXPECT_NEAR(e->speedStep(), c.step, 1e-12) << c.given;
            EXPECT_NEAR(e->speedControl()->val(), c.bpm, 1e-9) << c.given;
        }
    }
}

TEST_P(FireKinds, CellCacheIsEmptiedByShapeAndPosition)
{
    EffectPtr e = make();
    FireEnergyEffectBase* f = asFire(e.get());
    if (!f)
        GTEST_SKIP() << "only the fire family keeps a per-cell cache";
    LayerBuffer layer(6, 5, 1);
    f->setTmpShape(layer.data(), 6, 5, 1);
    EXPECT_TRUE(f->cellCacheEmpty());
    ASSERT_TRUE(f->RenderFrame());
    EXPECT_FALSE(f->cellCacheEmpty());
    f->setPosition(1, 1, 0);
    EXPECT_TRUE(f->cellCacheEmpty());
    ASSERT_TRUE(f->RenderFrame());
    f->setTmpShape(layer.data(), 6, 5, 1);
    EXPECT_TRUE(f->cellCacheEmpty());
}

// The preview benchmark gets a steady load: no sparks, a strike every period.
TEST(FireFamilies, BenchmarkFlagGivesRepeatableFrames)
{
    g_previewBenchmarkActive() = true;
    LightningEffect e;
    LayerBuffer layer(30, 20, 1);
    e.setTmpShape(layer.data(), 30, 20, 1);
    int litFrames = 0;
    for (int f = 0; f < 200; ++f) {
        ASSERT_TRUE(e.RenderFrame());
        bool lit = false;
        for (int y = 0; y < 20 && !lit; ++y)
            for (int x = 0; x < 30 && !lit; ++x)
                lit = layer.colour(x, y) != 0;
        litFrames += lit ? 1 : 0;
    }
    g_previewBenchmarkActive() = false;
    EXPECT_GT(litFrames, 50);
}

INSTANTIATE_TEST_SUITE_P(All, FireKinds, ::testing::ValuesIn(kinds()), kindName);

// ---------------------------------------------------------------------------
// Threads: frames on a worker while the GUI thread edits, saves and clones.

TEST(FireThreads, FramesRunWhileThePanelEditsSavesAndClones)
{
    for (const Kind& k : {kinds()[0], kinds()[6], kinds()[9]}) {
        EffectPtr e(k.make());
        LayerBuffer layer(24, 16, 2);
        e->setTmpShape(layer.data(), 24, 16, 2);
        std::atomic<bool> stop{false};
        std::atomic<int> rendered{0};
        std::thread worker([&] {
            while (!stop.load())
                if (e->RenderFrame())
                    ++rendered;
        });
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
            std::unique_ptr<IEffect, EffectDeleter> clone(e->cloneNewObj());
            ASSERT_NE(clone, nullptr);
        }
        while (rendered.load() < 3)
            std::this_thread::yield();
        stop.store(true);
        worker.join();
    }
}

// ---------------------------------------------------------------------------
// Plug-in libraries

TEST(FirePlugins, EachLibraryOffersItsEffect)
{
    EffectRegistry registry;
    QStringList problems;
    registry.scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const QString word = QString::fromLatin1(k.pluginWord);
        const QString id = QStringLiteral("com.revudazede.effects.%1.dll").arg(word);
        IEffectPlugin* plugin = registry.pluginById(id);
        ASSERT_NE(plugin, nullptr) << id.toStdString() << " " << problems.join('\n').toStdString();
        EXPECT_EQ(plugin->displayName(), QString::fromUtf8(k.displayName));
        EXPECT_EQ(plugin->category(), QString::fromLatin1(k.category));
        EXPECT_EQ(plugin->legacyRType(), k.rtype);
        EXPECT_TRUE(plugin->icon().isNull());
        EXPECT_EQ(registry.pluginByLegacyRType(k.rtype), plugin);

        std::unique_ptr<IEffectBase> created(plugin->create());
        auto* effect = dynamic_cast<IEffect*>(created.get());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getRType(), k.rtype);
        EXPECT_EQ(effect->title(), QString::fromUtf8(k.title));

        // The library's effect renders like the one compiled in here.
        EffectPtr local(k.make());
        LayerBuffer a(12, 8, 1);
        LayerBuffer b(12, 8, 1);
        effect->setTmpShape(a.data(), 12, 8, 1);
        local->setTmpShape(b.data(), 12, 8, 1);
        for (int f = 0; f < 5; ++f) {
            ASSERT_TRUE(effect->RenderFrame());
            ASSERT_TRUE(local->RenderFrame());
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(a.colour(x, y), b.colour(x, y));

        QPluginLoader loader(QDir(QStringLiteral(EFFECTS_DIR))
                                 .absoluteFilePath(QStringLiteral("revudazede_effect_%1.so").arg(word)));
        const QJsonObject meta = loader.metaData().value(QStringLiteral("MetaData")).toObject();
        EXPECT_EQ(meta.value(QStringLiteral("id")).toString(), id);
        EXPECT_EQ(meta.value(QStringLiteral("kind")).toString(), QStringLiteral("effect"));
        EXPECT_EQ(meta.value(QStringLiteral("sdkAbi")).toInt(), 1);
        EXPECT_EQ(loader.metaData().value(QStringLiteral("IID")).toString(),
                  QStringLiteral("com.revudazede.IEffectPlugin/1.0"));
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
        e->setTmpShape(layer.data(), X, Y, 1);
        QImage strip(X * scale * frames + (frames - 1) * 4, Y * scale, QImage::Format_RGB32);
        strip.fill(Qt::darkGray);
        QPainter painter(&strip);
        for (int f = 0; f < frames; ++f) {
            for (int step = 0; step < 7; ++step)
                ASSERT_TRUE(e->RenderFrame());
            QImage frame(X, Y, QImage::Format_RGB32);
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    const unsigned w = unsigned(layer.colour(x, y));
                    const double a = (w >> 24) / 255.0;
                    frame.setPixel(x, y, qRgb(int(((w >> 16) & 0xFF) * a), int(((w >> 8) & 0xFF) * a),
                                              int((w & 0xFF) * a)));
                }
            painter.drawImage(QRect(f * (X * scale + 4), 0, X * scale, Y * scale), frame);
        }
        painter.end();
        const QString path = QStringLiteral(SCREENSHOT_DIR "/fire_%1%2.png")
                                 .arg(QLatin1String(k.name), QLatin1String(GetParam().suffix));
        EXPECT_TRUE(strip.save(path)) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FireScreenshots,
                         ::testing::Values(StripSize{68, 40, 4, ""}, StripSize{272, 160, 1, "_large"}),
                         [](const ::testing::TestParamInfo<StripSize>& info) {
                             return std::string(info.param.scale == 1 ? "Large" : "Small");
                         });

} // namespace
