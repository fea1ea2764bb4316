// Wave field effects: pictures, persistence, cloning, speed and the plug-in
// libraries that offer them.
#include "LayerBuffer.h"
#include "WaveAndFieldEffects.h"

#include "CSliderSpinbox.h"
#include "ProceduralFamily.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPluginLoader>
#include <QVector3D>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace wavefield;

namespace {

struct Kind
{
    const char* name;
    int rtype;
    int variant;
    const char* title;
    double defaultStep;
    std::function<WaveFieldEffectBase*()> make;
    const char* pluginWord;
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

const Kind kKinds[] = {
    {"CollisionWave", 12, 0, "Collision Wave", 0.055, [] { return new CollisionWaveEffect; }, "collisionwave"},
    {"DiffusionRing", 13, 1, "Diffusion Ring", 0.045, [] { return new DiffusionRingEffect; }, "diffusionring"},
    {"Ripple", 17, 2, "Ripple", 0.04, [] { return new RippleEffect; }, "ripple"},
    {"Vortex", 18, 3, "Vortex", 0.035, [] { return new VortexEffect; }, "vortex"},
    {"ScanLine", 22, 4, "Scan Line", 0.06, [] { return new ScanLineEffect; }, "scanline"},
};

// Titles and labels are checked in English unless a test switches.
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
using EffectPtr = std::unique_ptr<WaveFieldEffectBase, EffectDeleter>;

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

// The saved form of a layer, with the family keys given (Speed first).
QString layerXml(int rtype, const QString& keys)
{
    return QStringLiteral("<RItem RType=\"%1\" MapPos=\"0,0,0\"><Alpha>255</Alpha>"
                          "<OutputBrightness>255</OutputBrightness>%2</RItem>")
        .arg(rtype)
        .arg(keys);
}

class WaveKinds : public ::testing::TestWithParam<Kind>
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

TEST_P(WaveKinds, StartsWithItsTypeTitleAndSpeed)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    EXPECT_EQ(e->getRType(), k.rtype);
    EXPECT_EQ(e->variant(), k.variant);
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(k.title));
    EXPECT_DOUBLE_EQ(e->cSpeed(), 600.0);
    EXPECT_DOUBLE_EQ(e->speedStep(), k.defaultStep);
    EXPECT_DOUBLE_EQ(e->baseStep(), k.defaultStep);
    EXPECT_EQ(e->directionValue(), 2);
    EXPECT_FALSE(e->isActive());
    EXPECT_FALSE(e->coverPixmap().isNull());
    EXPECT_EQ(e->coverPixmap().size(), QSize(100, 67));
}

// ---------------------------------------------------------------------------
// Pictures

// The centre of a 1 × 1 × 1 layer at time 0 with the defaults: ρ = 0, a = 0,
// so each picture reduces to a number worked out by hand.
struct CentreCase
{
    int variant;
    double intensity;  // before shaping
    double value;      // HSV value
    double hue;        // degrees
    double saturation;
};

const CentreCase kCentre[] = {
    // 0.8425 from the core term plus two fronts at a = ±0: limited to 1.
    {0, 1.0, 1.0, 180 + 120 * 0.35, 0.85},
    // ring radius 0.1 at t = 0; sharpness 24·0.16 + 7 + 10·0.45 = 15.34
    {1, std::exp(-0.1 * 15.34), std::exp(-0.1 * 15.34) + 0.25, 120 + 120 * 0.35, 0.78},
    // 1 · 0.5 · 1 · 2.1 = 1.05, limited to 1
    {2, 1.0, 1.0, 195 + 90 * 0.35, 0.88},
    // 0.5 · 1 · 1.35
    {3, 0.675, 0.675, 260 + 70 * 0.35, 0.85},
    // 0.22·0.45 + 0.88 = 0.979
    {4, 0.979, 1.0, 120 + 80 * 0.35, 0.72},
};

TEST_P(WaveKinds, CentreCellHasTheWorkedOutColour)
{
    const Kind& k = GetParam();
    const CentreCase& c = kCentre[k.variant];
    EffectPtr e = make();
    LayerBuffer layer(1, 1, 1);
    e->setTmpShape(layer.data(), 1, 1, 1);
    ASSERT_TRUE(e->RenderFrame());

    const double gamma = 1.0 - 0.45 * 0.42;
    const double shaped = std::min(1.0, std::pow(c.intensity, gamma) * 1.65);
    const int alpha = int(std::min(1.0, 1.16 * shaped) * 255);
    const QColor hsv = QColor::fromHsvF(c.hue / 360.0, c.saturation, std::min(1.0, c.value));
    const double gain = 0.82 + 0.38 * 1.65;
    auto chan = [gain](double f) { return int(std::lround(std::min(1.0, f * gain) * 255)); };

    const unsigned word = unsigned(layer.colour(0, 0));
    EXPECT_EQ(int(word >> 24), alpha);
    EXPECT_NEAR(int((word >> 16) & 0xFF), chan(hsv.redF()), 1);
    EXPECT_NEAR(int((word >> 8) & 0xFF), chan(hsv.greenF()), 1);
    EXPECT_NEAR(int(word & 0xFF), chan(hsv.blueF()), 1);

    // the time advanced by one step
    EXPECT_DOUBLE_EQ(e->time(), k.defaultStep);
}

TEST_P(WaveKinds, EmptyCellsAreNeverWrittenAndLampCellsAre)
{
    EffectPtr e = make();
    LayerBuffer layer(9, 7, 2, int(0x5A5A5A5A));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                layer.lamp(x, y, z) = (x + 2 * y + z) % 3 == 0 ? 0 : 1;
    e->setTmpShape(layer.data(), 9, 7, 2);
    e->setPosition(0, 0, 0);
    for (int f = 0; f < 12; ++f)
        ASSERT_TRUE(e->RenderFrame());

    int changed = 0;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                if (layer.lamp(x, y, z) == 0)
                    EXPECT_EQ(layer.colour(x, y, z), int(0x5A5A5A5A)) << x << "," << y << "," << z;
                else if (layer.colour(x, y, z) != int(0x5A5A5A5A))
                    ++changed;
            }
    EXPECT_GT(changed, 0);
}

TEST_P(WaveKinds, MapPositionShiftsWithoutWrapping)
{
    EffectPtr reference = make();
    EffectPtr shifted = make();
    LayerBuffer a(8, 6, 1);
    LayerBuffer b(8, 6, 1);
    reference->setTmpShape(a.data(), 8, 6, 1);
    shifted->setTmpShape(b.data(), 8, 6, 1);
    shifted->setPosition(3, 2, 0);
    // The first frame blanks the layer (a new effect starts from black).
    ASSERT_TRUE(reference->RenderFrame());
    ASSERT_TRUE(shifted->RenderFrame());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            b.colour(x, y) = int(0x11111111);
    ASSERT_TRUE(reference->RenderFrame());
    ASSERT_TRUE(shifted->RenderFrame());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x < 3 || y < 2)
                EXPECT_EQ(b.colour(x, y), int(0x11111111)) << "wrapped into " << x << "," << y;
            else
                EXPECT_EQ(b.colour(x, y), a.colour(x - 3, y - 2)) << x << "," << y;
        }
}

TEST_P(WaveKinds, QuantizeWithRepeatOneGivesThreeLevels)
{
    EffectPtr e = make();
    e->setParameter(Softness, 0.0);    // gamma 1
    e->setParameter(Brightness, 1.0);  // no gain on the intensity
    e->setTransform(Quantize);
    LayerBuffer layer(20, 10, 1);
    e->setTmpShape(layer.data(), 20, 10, 1);
    for (int f = 0; f < 5; ++f)
        ASSERT_TRUE(e->RenderFrame());
    const int half = int(1.16 * 0.5 * 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const int alpha = int(unsigned(layer.colour(x, y)) >> 24);
            EXPECT_TRUE(layer.colour(x, y) == 0 || alpha == half || alpha == 255)
                << x << "," << y << " alpha " << alpha;
        }
}

TEST_P(WaveKinds, OpacityScalesAlphaButKeepsTheColour)
{
    EffectPtr full = make();
    EffectPtr none = make();
    none->setOpacity(0);
    LayerBuffer a(6, 4, 1);
    LayerBuffer b(6, 4, 1);
    full->setTmpShape(a.data(), 6, 4, 1);
    none->setTmpShape(b.data(), 6, 4, 1);
    ASSERT_TRUE(full->RenderFrame());
    ASSERT_TRUE(none->RenderFrame());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(unsigned(b.colour(x, y)) >> 24, 0u);
            EXPECT_EQ(b.colour(x, y) & 0xFFFFFF, a.colour(x, y) & 0xFFFFFF);
        }
}

TEST_P(WaveKinds, ReleasedLayerStopsAtOnceAndKeepsTheTime)
{
    EffectPtr e = make();
    LayerBuffer layer(5, 5, 1);
    e->setTmpShape(layer.data(), 5, 5, 1);
    ASSERT_TRUE(e->RenderFrame());
    const double time = e->time();
    layer.colour(2, 2) = 77;
    {
        auto lock = e->lockSettings();
        e->spareFlag = true;
    }
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), time);
    EXPECT_EQ(layer.colour(2, 2), 77);
}

TEST_P(WaveKinds, NothingBoundDrawsNothing)
{
    EffectPtr e = make();
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), 0.0);
}

TEST(WaveField, TimeWrapsAboveAThousand)
{
    RippleEffect e;
    LayerBuffer layer(2, 2, 1);
    e.setTmpShape(layer.data(), 2, 2, 1);
    e.setTime(999.99);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_DOUBLE_EQ(e.time(), 0.0);
    e.AnimateReset();
    EXPECT_DOUBLE_EQ(e.time(), 0.0);
}

// ---------------------------------------------------------------------------
// Persistence

void setDistinctValues(WaveFieldEffectBase* e)
{
    e->setParameter(Radius, 0.61);
    e->setParameter(Thickness, 0.27);
    e->setParameter(Twist, 0.83);
    e->setParameter(Tone, 0.12);
    e->setParameter(Brightness, 1.9);
    e->setParameter(Softness, 0.33);
    e->setParameter(DetailA, 0.71);
    e->setParameter(DetailB, 0.19);
    e->setDirection(4);
    e->setRepeatCount(6);
    e->setTransform(Warp);
    e->setOpacity(200);
}

TEST_P(WaveKinds, WriteReadWriteGivesTheSameDocument)
{
    EffectPtr source = make();
    setDistinctValues(source.get());
    source->setSpeed(777);
    const QString first = writeXml(source.get());

    EffectPtr copy = make();
    ASSERT_EQ(readXml(copy.get(), first), copy.get());
    EXPECT_EQ(writeXml(copy.get()), first);
    EXPECT_DOUBLE_EQ(copy->parameter(Twist), 0.83);
    EXPECT_EQ(copy->directionValue(), 4);
    EXPECT_EQ(copy->repeatCount(), 6);
    EXPECT_EQ(copy->transform(), int(Warp));
    EXPECT_EQ(copy->Opacity(), 200);
}

// A BPM of 2 or less used to come back as a raw step (BPM 1 as 9999).
TEST_P(WaveKinds, SmallBpmSurvivesSavingAndCloning)
{
    for (double bpm : {0.0, 1.0, 2.0, 2.5}) {
        EffectPtr source = make();
        source->speedControl()->setVal(bpm);  // as the user sets it
        ASSERT_DOUBLE_EQ(source->cSpeed(), bpm);

        EffectPtr read = make();
        ASSERT_NE(readXml(read.get(), writeXml(source.get())), nullptr);
        EXPECT_DOUBLE_EQ(read->cSpeed(), bpm) << "reloaded";
        EXPECT_DOUBLE_EQ(read->speedStep(), source->speedStep());

        std::unique_ptr<IEffect, EffectDeleter> clone(source->cloneNewObj());
        auto* wave = dynamic_cast<WaveFieldEffectBase*>(clone.get());
        ASSERT_NE(wave, nullptr);
        EXPECT_DOUBLE_EQ(wave->cSpeed(), bpm) << "cloned";
        EXPECT_DOUBLE_EQ(wave->speedStep(), source->speedStep());
    }
}

TEST(WaveField, OldFilesWithoutSpeedUnitHoldRawSteps)
{
    struct Case
    {
        const char* speed;
        double bpm;
    };
    const Case cases[] = {
        {"0.04", 600.0},    // the Ripple's own step
        {"0.02", 300.0},
        {"1", 9999.0},      // 1 / 0.04 × 600 = 15000, limited
        {"300", 300.0},     // above 2: already a BPM
    };
    for (const Case& c : cases) {
        RippleEffect e;
        ASSERT_NE(readXml(&e, layerXml(17, QStringLiteral("<Speed>%1</Speed>").arg(c.speed))), nullptr);
        EXPECT_DOUBLE_EQ(e.cSpeed(), c.bpm) << c.speed;
    }
    // With the unit marker the same number is a BPM.
    RippleEffect marked;
    readXml(&marked, layerXml(17, QStringLiteral("<Speed>1</Speed><SpeedUnit>bpm</SpeedUnit>")));
    EXPECT_DOUBLE_EQ(marked.cSpeed(), 1.0);
}

TEST(WaveField, ReadingClampsWhatTheFormatLimits)
{
    struct Case
    {
        const char* keys;
        int repeat;
        int transform;
        int direction;
    };
    const Case cases[] = {
        {"<TransformScale>20</TransformScale>", 12, 0, 2},
        {"<TransformScale>-3</TransformScale>", 1, 0, 2},
        {"<TransformPost>7</TransformPost>", 1, 3, 2},
        {"<TransformPost>x</TransformPost>", 1, 0, 2},
        {"<Direction>0</Direction>", 1, 0, 2},
        {"<Direction>6</Direction>", 1, 0, 6},
        {"<Direction>9</Direction>", 1, 0, 1},
    };
    for (const Case& c : cases) {
        RippleEffect e;
        ASSERT_NE(readXml(&e, layerXml(17, QString::fromLatin1(c.keys))), nullptr) << c.keys;
        EXPECT_EQ(e.repeatCount(), c.repeat) << c.keys;
        EXPECT_EQ(e.transform(), c.transform) << c.keys;
        EXPECT_EQ(e.directionValue(), c.direction) << c.keys;
    }
}

TEST(WaveField, ReadKeepsUnclampedRealsAndSkipsUnknownElements)
{
    VortexEffect e;
    const QString keys = QStringLiteral("<Unknown><Radius>0.9</Radius></Unknown><Radius>2.0</Radius>"
                                        "<Tone>0.8</Tone>");
    ASSERT_NE(readXml(&e, layerXml(18, keys)), nullptr);
    EXPECT_DOUBLE_EQ(e.parameter(Radius), 2.0);
    EXPECT_DOUBLE_EQ(e.parameter(Tone), 0.8);
    EXPECT_DOUBLE_EQ(e.parameter(Twist), 0.5);  // absent: default kept
}

TEST(WaveField, WriteWithoutWriterReportsIt)
{
    ScanLineEffect e;
    std::unique_ptr<QString> error(e.WriteSettingOut(nullptr));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, QStringLiteral("WaveFieldEffectBase::WriteSettingOut(): xml_w is nullptr"));
}

TEST(WaveField, TransformTextsFollowTheValues)
{
    RippleEffect e;
    readXml(&e, layerXml(17, QStringLiteral("<TransformScale>20</TransformScale><TransformPost>2</TransformPost>")));
    EXPECT_EQ(e.repeatButtonText(), QStringLiteral("Repeat: 12x"));
    EXPECT_EQ(e.transformButtonText(), QStringLiteral("Brightness Map: Quantize"));
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e.transformButtonText(), QStringLiteral("亮度图: 量化"));
    EXPECT_EQ(e.effectTitle(), QStringLiteral("涟漪"));
    EXPECT_EQ(e.parameterControl(DetailA)->TextLabel()->text(), QStringLiteral("波数"));
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    EXPECT_EQ(e.parameterControl(DetailA)->TextLabel()->text(), QStringLiteral("Bands"));
}

// ---------------------------------------------------------------------------
// Cloning and speed

TEST_P(WaveKinds, CloneRendersTheSameFrame)
{
    EffectPtr source = make();
    setDistinctValues(source.get());
    source->setTransform(Kaleidoscope);
    source->setSpeed(450);
    source->setPosition(1, 0, 0);
    LayerBuffer a(12, 8, 2);
    source->setTmpShape(a.data(), 12, 8, 2);
    for (int f = 0; f < 7; ++f)
        ASSERT_TRUE(source->RenderFrame());

    std::unique_ptr<IEffect, EffectDeleter> cloneHolder(source->cloneNewObj());
    auto* clone = dynamic_cast<WaveFieldEffectBase*>(cloneHolder.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getRType(), source->getRType());
    EXPECT_DOUBLE_EQ(clone->time(), source->time());
    EXPECT_EQ(writeXml(clone), writeXml(source.get()));

    LayerBuffer b(12, 8, 2);
    clone->setTmpShape(b.data(), 12, 8, 2);
    ASSERT_TRUE(source->RenderFrame());
    ASSERT_TRUE(clone->RenderFrame());
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(b.colour(x, y, z), a.colour(x, y, z)) << x << "," << y << "," << z;
}

TEST_P(WaveKinds, SpeedRule)
{
    const double base = GetParam().defaultStep;
    struct Case
    {
        double given;
        double bpm;
        double step;
    };
    const Case cases[] = {
        {base * 1.2, 720.0, base * 1.2},   // a raw step
        {2.5, 2.5, base * 2.5 / 600.0},    // above 2: a BPM
        {300.0, 300.0, base * 0.5},
        {3600.0, 3600.0, base * 6.0},
        {20000.0, 9999.0, base * 6.0},     // capped at six times the base step
        {-5.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        EffectPtr e = make();
        e->setSpeed(c.given);
        EXPECT_NEAR(e->cSpeed(), c.bpm, 1e-9) << c.given;
        EXPECT_NEAR(e->speedStep(), c.step, 1e-12) << c.given;
        EXPECT_NEAR(e->speedControl()->val(), c.bpm, 1e-9) << c.given;
    }
}

INSTANTIATE_TEST_SUITE_P(All, WaveKinds, ::testing::ValuesIn(kKinds), kindName);

// ---------------------------------------------------------------------------
// Threads: frames on a worker while the GUI thread edits, saves and clones.

TEST(WaveThreads, FramesRunWhileThePanelEditsSavesAndClones)
{
    VortexEffect e;
    LayerBuffer layer(24, 16, 2);
    e.setTmpShape(layer.data(), 24, 16, 2);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread worker([&] {
        while (!stop.load()) {
            if (e.RenderFrame())
                ++rendered;
        }
    });
    for (int round = 0; round < 40; ++round) {
        e.parameterControl(Twist)->setVal(100 + round * 20);
        e.speedControl()->setVal(100 + round * 50);
        e.setSpeed(0.02);
        e.setDirection(round % 2 ? 1 : 4);
        e.setTransform(round % 4);
        e.setRepeatCount(round % 12 + 1);
        e.setPosition(round % 3, 0, 0);
        e.setOpacity(255 - round);
        writeXml(&e);
        std::unique_ptr<IEffect, EffectDeleter> clone(e.cloneNewObj());
        ASSERT_NE(clone, nullptr);
    }
    while (rendered.load() < 5)
        std::this_thread::yield();
    stop.store(true);
    worker.join();
    EXPECT_GE(rendered.load(), 5);
}

// ---------------------------------------------------------------------------
// The family frame on its own: a small family that paints a colour list, as
// the families with palettes do.

class PaletteFamily : public ProceduralEffectBase
{
public:
    PaletteFamily()
        : ProceduralEffectBase(90, QStringLiteral("Palette"), 0)
    {
        setChineseTitle(QStringLiteral("调色板"));
        setDefaultStep(0.05);
        finishConstruction();
    }
    ProceduralEffectBase* createInstance() override { return new PaletteFamily; }
    void designerUi() override
    {
        IRender::designerUi();
        addSpeedControl();
    }
    bool RenderFrame() override
    {
        if (!IRender::RenderFrame())
            return false;
        const procedural::FrameTarget t = frameTarget();
        const QVector<unsigned int> colours = coloursSnapshot(m_palette);
        if (!t.buffer || colours.isEmpty())
            return false;
        for (int y = 0; y < t.y; ++y)
            for (int x = 0; x < t.x; ++x)
                if (t.buffer[0][y][t.x + x])
                    t.buffer[0][y][x] = int(colours.at(x % colours.size()));
        return true;
    }
    void setPalette(const QVector<unsigned int>& colours) { storeColours(m_palette, colours); }
    QVector<unsigned int> palette() const { return coloursSnapshot(m_palette); }

protected:
    QString familyName() const override { return QStringLiteral("PaletteFamily"); }
    QStringList familyKeys() const override { return {QStringLiteral("Palette")}; }
    void writeFamilyKeys(QXmlStreamWriter* w) override
    {
        QStringList words;
        for (unsigned int c : palette())
            words << QString::number(c, 16);
        w->writeTextElement(QStringLiteral("Palette"), words.join(QLatin1Char(',')));
    }
    void readFamilyKey(const QString&, const QString& text) override
    {
        QVector<unsigned int> colours;
        for (const QString& word : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            colours << word.toUInt(nullptr, 16);
        setPalette(colours);
    }
    void copyFamilyStateTo(ProceduralEffectBase* clone) override
    {
        static_cast<PaletteFamily*>(clone)->setPalette(palette());
    }
    void drawCover(QPixmap& cover) override
    {
        cover = QPixmap(100, 67);
        cover.fill(Qt::red);
    }

private:
    QVector<unsigned int> m_palette;
};

TEST(FamilyFrame, ColourListIsSavedClonedAndReadAsACopy)
{
    PaletteFamily e;
    QVector<unsigned int> colours = {0xFF112233u, 0xFF445566u};
    e.setPalette(colours);
    colours[0] = 0;  // the caller's list is not the effect's
    e.setSpeed(1.0);  // a raw step: 1 / 0.05 × 600, limited to 9999
    EXPECT_DOUBLE_EQ(e.cSpeed(), 9999.0);
    e.setBpm(1.5);

    PaletteFamily read;
    const QString xml = writeXml(&e);
    ASSERT_NE(readXml(&read, xml), nullptr);
    EXPECT_EQ(read.palette(), (QVector<unsigned int>{0xFF112233u, 0xFF445566u}));
    EXPECT_DOUBLE_EQ(read.cSpeed(), 1.5);
    EXPECT_EQ(writeXml(&read), xml);

    std::unique_ptr<IEffect, EffectDeleter> clone(e.cloneNewObj());
    auto* copy = dynamic_cast<PaletteFamily*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->palette(), e.palette());
    EXPECT_DOUBLE_EQ(copy->cSpeed(), 1.5);
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(copy->effectTitle(), QStringLiteral("调色板"));
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
}

TEST(FamilyFrame, ColourListChangesWhileFramesRun)
{
    PaletteFamily e;
    e.setPalette({0xFF0000FFu});
    LayerBuffer layer(16, 4, 1);
    e.setTmpShape(layer.data(), 16, 4, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> rendered{0};
    std::thread worker([&] {
        while (!stop.load())
            if (e.RenderFrame())
                ++rendered;
    });
    for (int round = 0; round < 200; ++round) {
        QVector<unsigned int> colours;
        for (int c = 0; c <= round % 7; ++c)
            colours << (0xFF000000u | unsigned(round * 31 + c));
        e.setPalette(colours);
    }
    while (rendered.load() < 5)
        std::this_thread::yield();
    stop.store(true);
    worker.join();
    // Every cell holds a colour of some list (never a torn or freed one).
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(unsigned(layer.colour(x, 0)) >> 24, 0xFFu);
}

TEST(FamilyFrame, ReadingStopsAtTheEndOfItsOwnElement)
{
    PaletteFamily e;
    const QString doc = QStringLiteral("<Stack><RItem RType=\"90\" MapPos=\"2,1,0\"><Alpha>128</Alpha>"
                                       "<Speed>300</Speed></RItem><RItem><Palette>ff00ff00</Palette></RItem></Stack>");
    QXmlStreamReader r(doc);
    while (!(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    ASSERT_EQ(e.ReadSettingIn(&r), &e);
    EXPECT_TRUE(e.palette().isEmpty());  // the next layer's key is not taken
    EXPECT_DOUBLE_EQ(e.cSpeed(), 300.0);
    EXPECT_EQ(e.Opacity(), 128);
    EXPECT_EQ(e.mapPosition(), QVector3D(2, 1, 0));
}

// ---------------------------------------------------------------------------
// Plug-in libraries

TEST(WavePlugins, EachLibraryOffersItsEffect)
{
    EffectRegistry registry;
    QStringList problems;
    registry.scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    for (const Kind& k : kKinds) {
        const QString word = QString::fromLatin1(k.pluginWord);
        const QString id = QStringLiteral("com.revudazede.effects.%1.dll").arg(word);
        IEffectPlugin* plugin = registry.pluginById(id);
        ASSERT_NE(plugin, nullptr) << id.toStdString() << " " << problems.join('\n').toStdString();
        EXPECT_EQ(plugin->displayName(), QString::fromUtf8(k.title) + QStringLiteral(" (DLL)"));
        EXPECT_EQ(plugin->category(), QStringLiteral("dynamics"));
        EXPECT_EQ(plugin->legacyRType(), k.rtype);
        EXPECT_TRUE(plugin->icon().isNull());
        EXPECT_EQ(registry.pluginByLegacyRType(k.rtype), plugin);

        std::unique_ptr<IEffectBase> created(plugin->create());
        auto* effect = dynamic_cast<IEffect*>(created.get());
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getRType(), k.rtype);
        EXPECT_EQ(effect->title(), QString::fromUtf8(k.title));

        // The library's effect renders like the one compiled in here.
        EffectPtr local = EffectPtr(k.make());
        LayerBuffer a(10, 6, 1);
        LayerBuffer b(10, 6, 1);
        effect->setTmpShape(a.data(), 10, 6, 1);
        local->setTmpShape(b.data(), 10, 6, 1);
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(effect->RenderFrame());
            ASSERT_TRUE(local->RenderFrame());
        }
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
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

TEST(WaveScreenshots, StripOfFramesPerEffect)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const int X = 64;
    const int Y = 40;
    const int scale = 4;
    const int frames = 6;
    struct Axis
    {
        int direction;
        const char* suffix;
    };
    // Y is the default axis; Z shows the whole cross-section on a flat map.
    const Axis axes[] = {{2, ""}, {4, "_axisZ"}};
    for (const Kind& k : kKinds) {
        for (const Axis& axis : axes) {
            EffectPtr e(k.make());
            e->setDirection(axis.direction);
            LayerBuffer layer(X, Y, 1);
            e->setTmpShape(layer.data(), X, Y, 1);
            QImage strip(X * scale * frames + (frames - 1) * 4, Y * scale, QImage::Format_RGB32);
            strip.fill(Qt::darkGray);
            QPainter painter(&strip);
            for (int f = 0; f < frames; ++f) {
                for (int step = 0; step < 8; ++step)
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
            const QString path = QStringLiteral(SCREENSHOT_DIR "/wave_%1%2.png")
                                     .arg(QLatin1String(k.name), QLatin1String(axis.suffix));
            EXPECT_TRUE(strip.save(path)) << path.toStdString();
        }
    }
}

} // namespace
