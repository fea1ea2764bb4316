// Wave field effects: pictures, persistence, cloning, speed and the plug-in
// libraries that offer them.
#include "EffectFamilyTestSupport.h"
#include "WaveAndFieldEffects.h"

#include "CSliderSpinbox.h"
#include "ProceduralFamily.h"
#include "EffectRegistry.h"
#include "LanguageNotifier.h"
#include "PluginInterfaces.h"

#include <QColor>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QVector3D>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace effecttest;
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

using EffectPtr = Owned<WaveFieldEffectBase>;
using WaveKinds = KindTest<Kind, WaveFieldEffectBase>;

// ---------------------------------------------------------------------------
// Identity and defaults

TEST_P(WaveKinds, StartsWithItsTypeTitleAndSpeed)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    expectIdentity(e.get(), k.rtype, k.variant, k.title, k.defaultStep);
    EXPECT_DOUBLE_EQ(e->cSpeed(), 600.0);
    EXPECT_EQ(e->directionValue(), 2);
    EXPECT_FALSE(e->coverPixmap().isNull());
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
    layer.bind(e.get());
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
    e->setPosition(0, 0, 0);
    LayerBuffer layer(9, 7, 2, kUntouched);
    ASSERT_NO_FATAL_FAILURE(expectEmptyCellsNeverWritten(e.get(), layer, 12));
    EXPECT_GT(layer.countLampCells([](int word) { return word != kUntouched; }), 0);
}

TEST_P(WaveKinds, MapPositionShiftsWithoutWrapping)
{
    // The first frame blanks the layer (a new effect starts from black).
    expectMapPositionShiftsWithoutWrapping([this] { return make(); }, 8, 6, 1);
}

TEST_P(WaveKinds, QuantizeWithRepeatOneGivesThreeLevels)
{
    EffectPtr e = make();
    e->setParameter(Softness, 0.0);    // gamma 1
    e->setParameter(Brightness, 1.0);  // no gain on the intensity
    e->setTransform(Quantize);
    LayerBuffer layer(20, 10, 1);
    layer.bind(e.get());
    ASSERT_TRUE(renderFrames(5, {e.get()}));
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
    expectZeroOpacityKeepsTheColours([this] { return make(); }, 6, 4, 1);
}

TEST_P(WaveKinds, ReleasedLayerStopsAtOnceAndKeepsTheTime)
{
    EffectPtr e = make();
    expectReleasedLayerStops(e.get(), 5, 5, [](WaveFieldEffectBase* w) { return w->time(); });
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
    layer.bind(&e);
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
    EffectPtr copy = make();
    ASSERT_TRUE(rewritesTheSameDocument(source.get(), copy.get()));
    EXPECT_DOUBLE_EQ(copy->parameter(Twist), 0.83);
    EXPECT_EQ(copy->directionValue(), 4);
    EXPECT_EQ(copy->repeatCount(), 6);
    EXPECT_EQ(copy->transform(), int(Warp));
    EXPECT_EQ(copy->Opacity(), 200);
}

TEST_P(WaveKinds, SmallBpmSurvivesSavingAndCloning)
{
    expectSmallBpmSurvivesSavingAndCloning([this] { return make(); });
}

TEST(WaveField, OldFilesWithoutSpeedUnitHoldRawSteps)
{
    expectOldFilesHoldRawSteps([] { return Owned<RippleEffect>(new RippleEffect); }, 17,
                               {
                                   {QStringLiteral("0.04"), 600.0},  // the Ripple's own step
                                   {QStringLiteral("0.02"), 300.0},
                                   {QStringLiteral("1"), 9999.0},    // 1 / 0.04 × 600 = 15000, limited
                                   {QStringLiteral("300"), 300.0},   // above 2: already a BPM
                               },
                               1.0);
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
    EXPECT_TRUE(
        writeWithoutWriterReports(&e, QStringLiteral("WaveFieldEffectBase::WriteSettingOut(): xml_w is nullptr")));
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
    EffectPtr clone = cloneAfterFrames(source.get(), a, 7);
    ASSERT_NE(clone, nullptr);
    EXPECT_DOUBLE_EQ(clone->time(), source->time());
    expectSameNextFrame(source.get(), a, clone.get());
}

TEST_P(WaveKinds, SpeedRule)
{
    expectSpeedRule([this] { return make(); }, GetParam().defaultStep);
}

INSTANTIATE_TEST_SUITE_P(All, WaveKinds, ::testing::ValuesIn(kKinds), kindName<Kind>);

// ---------------------------------------------------------------------------
// Threads: frames on a worker while the GUI thread edits, saves and clones.

TEST(WaveThreads, FramesRunWhileThePanelEditsSavesAndClones)
{
    VortexEffect e;
    LayerBuffer layer(24, 16, 2);
    layer.bind(&e);
    FrameWorker worker(&e);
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
        ASSERT_NE(cloneOf(&e), nullptr);
    }
    EXPECT_GE(worker.finishAfter(5), 5);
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

    Owned<PaletteFamily> copy = cloneOf(&e);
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
    layer.bind(&e);
    FrameWorker worker(&e);
    for (int round = 0; round < 200; ++round) {
        QVector<unsigned int> colours;
        for (int c = 0; c <= round % 7; ++c)
            colours << (0xFF000000u | unsigned(round * 31 + c));
        e.setPalette(colours);
    }
    worker.finishAfter(5);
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
    const LibraryScan scan(QStringLiteral(EFFECTS_DIR));
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const QString title = QString::fromUtf8(k.title);
        const LibraryEffect library = scan.check({QString::fromLatin1(k.pluginWord), title});
        ASSERT_NE(library.effect, nullptr);
        EXPECT_EQ(library.effect->getRType(), k.rtype);
        // The library's effect renders like the one compiled in here.
        EffectPtr local(k.make());
        expectSameFrames(library.effect, local.get(), 10, 6, 1, 3);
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
    // Y is the default axis; Z shows the whole cross-section on a flat map.
    const StripAxis axes[] = {{2, ""}, {4, "_axisZ"}};
    for (const Kind& k : kKinds) {
        for (const StripAxis& axis : axes) {
            EffectPtr e(k.make());
            e->setDirection(axis.direction);
            LayerBuffer layer(X, Y, 1);
            layer.bind(e.get());
            const QString path = QStringLiteral(SCREENSHOT_DIR "/wave_%1%2.png")
                                     .arg(QLatin1String(k.name), QLatin1String(axis.suffix));
            EXPECT_TRUE(saveStrip(e.get(), frames, 8, scale, [&] { return planePicture(layer); }, path));
        }
    }
}

} // namespace
