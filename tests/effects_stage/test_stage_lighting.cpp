// Stage lighting effects: pictures, persistence, cloning, speed, the panel
// and the plug-in libraries that offer them.
#include "EffectFamilyTestSupport.h"
#include "StageReference.h"
#include "StageLightingEffects.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"
#include "ProceduralFamily.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPluginLoader>
#include <QPushButton>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace effecttest;
using namespace stagelight;

namespace {

struct Kind
{
    const char* name;
    int rtype;
    int variant;
    const char* title;
    const char* chinese;
    double defaultStep;
    double defaults[ParamCount];  // Width .. ColorB
    const char* detailA;
    const char* detailB;
    std::function<StageLightingEffectBase*()> make;
    const char* pluginWord;
};

void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.name;
}

const Kind kKinds[] = {
    {"VolumetricBeam", 29, 0, "Volumetric Beam", "体积光束", 0.03,
     {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.45, 0.82, 1.0}, "Cone", "Haze",
     [] { return new VolumetricBeamEffect; }, "volumetricbeam"},
    {"LaserFan", 30, 1, "Laser Fan", "激光扇", 0.06,
     {0.74, 0.54, 0.76, 0, 2.15, 0.74, 0.78, 0.64, 0.12, 1.0, 0.38}, "Beams", "Span",
     [] { return new LaserFanEffect; }, "laserfan"},
    {"StrobeBurst", 31, 2, "Strobe Burst", "爆闪", 0.09,
     {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.8, 0.88, 1.0}, "Duty", "Decay",
     [] { return new StrobeBurstEffect; }, "strobeburst"},
    {"MovingHeadSweep", 32, 3, "Moving Head Sweep", "摇头扫场", 0.05,
     {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 1.0, 0.72, 0.24}, "Pan", "Edge",
     [] { return new MovingHeadSweepEffect; }, "movingheadsweep"},
    {"MatrixBlinder", 33, 4, "Matrix Blinder", "矩阵盲灯", 0.075,
     {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 1.0, 0.95, 0.72}, "Cells", "Bloom",
     [] { return new MatrixBlinderEffect; }, "matrixblinder"},
    {"TunnelScanner", 34, 5, "Tunnel Scanner", "隧道扫描", 0.045,
     {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.18, 0.96, 0.92}, "Rings", "Spin",
     [] { return new TunnelScannerEffect; }, "tunnelscanner"},
};

using EffectPtr = Owned<StageLightingEffectBase>;

// What the reference needs of an effect, as it stands before its next frame.
stageref::Params referenceParams(StageLightingEffectBase* e)
{
    stageref::Params p;
    p.variant = e->variant();
    p.W = e->parameter(Width);
    p.F = e->parameter(Focus);
    p.Sw = e->parameter(Sweep);
    p.T = e->parameter(Tone);
    p.B = e->parameter(Brightness);
    p.G = e->parameter(Glow);
    p.A = e->parameter(DetailA);
    p.D = e->parameter(DetailB);
    p.cr = e->parameter(ColorR);
    p.cg = e->parameter(ColorG);
    p.cb = e->parameter(ColorB);
    p.c = e->repeatCount();
    p.post = e->transform();
    p.t = e->time();
    p.opacity = e->Opacity();
    return p;
}

// Renders one frame and compares every cell with the reference; returns the
// number of lit cells.
int renderAndCompare(StageLightingEffectBase* e, LayerBuffer& layer, const std::string& what)
{
    const stageref::Params p = referenceParams(e);
    EXPECT_TRUE(e->RenderFrame()) << what;
    int lit = 0;
    int mismatches = 0;
    for (int z = 0; z < layer.z(); ++z)
        for (int y = 0; y < layer.y(); ++y)
            for (int x = 0; x < layer.x(); ++x) {
                const stageref::Cell want = stageref::cell(p, x, y, z, layer.x(), layer.y(), layer.z());
                const unsigned got = unsigned(layer.colour(x, y, z));
                if (got != 0)
                    ++lit;
                if (want.onEdge)
                    continue;
                bool same = (want.word == 0) == (got == 0);
                for (int shift = 0; same && shift < 32; shift += 8)
                    same = std::abs(int((want.word >> shift) & 0xFF) - int((got >> shift) & 0xFF)) <= 1;
                if (!same && ++mismatches <= 5)
                    ADD_FAILURE() << what << " cell " << x << "," << y << "," << z << std::hex << " want " << want.word
                                  << " got " << got;
            }
    return lit;
}

using StageKinds = KindTest<Kind, StageLightingEffectBase>;

// ---------------------------------------------------------------------------
// Identity and defaults

TEST_P(StageKinds, StartsWithItsTypeTitleDefaultsAndSpeed)
{
    const Kind& k = GetParam();
    EffectPtr e = make();
    expectIdentity(e.get(), k.rtype, k.variant, k.title, k.defaultStep);
    EXPECT_EQ(e->chineseTitle(), QString::fromUtf8(k.chinese));
    EXPECT_DOUBLE_EQ(e->cSpeed(), 600.0);
    for (int i = 0; i < ParamCount; ++i) {
        EXPECT_DOUBLE_EQ(e->parameter(Param(i)), k.defaults[i]) << "parameter " << i;
        EXPECT_NEAR(e->parameterControl(Param(i))->val(), k.defaults[i] * 1000.0, 1e-9) << "control " << i;
    }
    EXPECT_EQ(e->repeatCount(), 1);
    EXPECT_EQ(e->transform(), 0);
    EXPECT_DOUBLE_EQ(e->time(), 0.0);
    EXPECT_EQ(e->parameterControl(DetailA)->TextLabel()->text(), QString::fromLatin1(k.detailA));
    EXPECT_EQ(e->parameterControl(DetailB)->TextLabel()->text(), QString::fromLatin1(k.detailB));
    EXPECT_EQ(e->speedControl()->TextLabel()->text(), QStringLiteral("BPM"));
}

// ---------------------------------------------------------------------------
// Pictures

// Cells of a 3 × 3 × 3 layer worked out by hand at time 0 with the defaults.
TEST(StagePictures, CentreCellsWorkedOutByHand)
{
    // Tunnel Scanner at the centre: ρ = 0, φ = 0, so the spoke term is 1, the
    // ring exp(-22.8 · 0.42) and the depth 1: I = 0.85004, value 1. The hue
    // 185° at saturation 0.82 is (0.18, 0.93167, 1), tinted 0.86 towards
    // (0.18, 0.96, 0.92) and brightened by 1.449: (0.2608, 1, 1); alpha 255.
    {
        TunnelScannerEffect e;
        LayerBuffer layer(3, 3, 3);
        e.setTmpShape(layer.data(), 3, 3, 3);
        ASSERT_TRUE(e.RenderFrame());
        const unsigned w = unsigned(layer.colour(1, 1, 1));
        EXPECT_EQ(w >> 24, 255u);
        EXPECT_NEAR(int((w >> 16) & 0xFF), 67, 1);
        EXPECT_EQ((w >> 8) & 0xFF, 255u);
        EXPECT_EQ(w & 0xFF, 255u);
    }
    // Moving Head Sweep at the centre: p' = 0, q' = -sin(1.4) · 0.326, θ = 0,
    // so e1 = 1, e2 = exp(-0.10321 · 3.57) = 0.69182 and the fall
    // 0.5^0.42 · 0.55 = 0.41115: I = 0.50592, value 0.68592. Hue 32° at
    // 0.65 gives (0.68592, 0.47786, 0.24007); tinted 0.82 towards
    // (1, 0.72, 0.24) and brightened: (1, 0.98012, 0.34778). Alpha
    // int(0.50592 · 1.45 · 1.16 · 255) = 216.
    {
        MovingHeadSweepEffect e;
        LayerBuffer layer(3, 3, 3);
        e.setTmpShape(layer.data(), 3, 3, 3);
        ASSERT_TRUE(e.RenderFrame());
        const unsigned w = unsigned(layer.colour(1, 1, 1));
        EXPECT_NEAR(int(w >> 24), 216, 1);
        EXPECT_EQ((w >> 16) & 0xFF, 255u);
        EXPECT_NEAR(int((w >> 8) & 0xFF), 250, 1);
        EXPECT_NEAR(int(w & 0xFF), 89, 1);
    }
}

// Every transform and repeat count, on a layer with depth, over several
// frames: the renderer against the cell-by-cell account.
TEST_P(StageKinds, EveryCellMatchesTheFormulas)
{
    struct Setup
    {
        int transform;
        int repeat;
    };
    const Setup setups[] = {{0, 1}, {0, 6}, {1, 1}, {1, 8}, {2, 1}, {2, 12}, {3, 1}, {3, 6}};
    for (const Setup& s : setups) {
        EffectPtr e = make();
        e->setTransform(s.transform);
        e->setRepeatCount(s.repeat);
        e->setSpeed(1900);
        LayerBuffer layer(17, 11, 3);
        e->setTmpShape(layer.data(), 17, 11, 3);
        int lit = 0;
        for (int f = 0; f < 12; ++f) {
            const std::string what = "transform " + std::to_string(s.transform) + " repeat " +
                                     std::to_string(s.repeat) + " frame " + std::to_string(f);
            lit += renderAndCompare(e.get(), layer, what);
        }
        EXPECT_GT(lit, 0) << "transform " << s.transform << " repeat " << s.repeat;
    }
}

// Parameters away from the defaults, on a flat map as most installations are.
TEST_P(StageKinds, OtherParametersMatchTheFormulasOnAFlatMap)
{
    EffectPtr e = make();
    e->setParameter(Width, 0.9);
    e->setParameter(Focus, 0.15);
    e->setParameter(Sweep, 0.3);
    e->setParameter(Tone, 0.6);
    e->setParameter(Brightness, 0.8);
    e->setParameter(Glow, 0.9);
    e->setParameter(DetailA, 0.2);
    e->setParameter(DetailB, 0.85);
    e->setParameter(ColorR, 0.3);
    e->setParameter(ColorG, 0.1);
    e->setParameter(ColorB, 0.9);
    e->setOpacity(180);
    e->setSpeed(5000);
    for (int transform = 0; transform < 4; ++transform) {
        e->setTransform(transform);
        LayerBuffer layer(32, 20, 1);
        e->setTmpShape(layer.data(), 32, 20, 1);
        for (int f = 0; f < 8; ++f)
            renderAndCompare(e.get(), layer, "transform " + std::to_string(transform) + " frame " + std::to_string(f));
    }
}

TEST_P(StageKinds, SingleColumnRowAndPlaneUseTheDivisorOne)
{
    // X = Y = Z = 1: every normalised coordinate is -1 and v = 0.
    for (int f = 0; f < 3; ++f) {
        EffectPtr e = make();
        e->setTime(0.7 * f);
        LayerBuffer layer(1, 1, 1);
        e->setTmpShape(layer.data(), 1, 1, 1);
        renderAndCompare(e.get(), layer, "1x1x1");
    }
    EffectPtr e = make();
    LayerBuffer column(1, 9, 1);
    e->setTmpShape(column.data(), 1, 9, 1);
    renderAndCompare(e.get(), column, "1x9x1");
}

TEST_P(StageKinds, EmptyCellsAreNeverWrittenAndLampCellsAlwaysAre)
{
    EffectPtr e = make();
    LayerBuffer layer(9, 7, 2, kUntouched);
    // The first frame of a new effect starts from a cleared layer; refill.
    ASSERT_NO_FATAL_FAILURE(expectEmptyCellsNeverWritten(e.get(), layer, 1));
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                layer.colour(x, y, z) = kUntouched;
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_TRUE(emptyCellsHold(layer, kUntouched));
    EXPECT_EQ(layer.countLampCells([](int word) { return word == kUntouched; }), 0);
}

TEST_P(StageKinds, FaintCellsAreWrittenAsTransparentBlack)
{
    EffectPtr e = make();
    e->setParameter(Brightness, 0.005);  // alpha factor at most 0.005
    const int sentinel = int(0x7F7F7F7F);
    LayerBuffer layer(8, 6, 1);
    e->setTmpShape(layer.data(), 8, 6, 1);
    ASSERT_TRUE(e->RenderFrame());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            layer.colour(x, y) = sentinel;
    ASSERT_TRUE(e->RenderFrame());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(layer.colour(x, y), 0) << x << "," << y;
}

TEST_P(StageKinds, MapPositionShiftsWithoutWrapping)
{
    expectMapPositionShiftsWithoutWrapping([this] { return make(); }, 8, 6, 1);
}

TEST(StagePictures, MapPositionsOutsideTheLayerDrawNothing)
{
    MovingHeadSweepEffect e;
    LayerBuffer layer(6, 4, 1, 42);
    e.setTmpShape(layer.data(), 6, 4, 1);
    ASSERT_TRUE(e.RenderFrame());  // the first frame clears
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            layer.colour(x, y) = 42;
    for (const QVector3D& pos : {QVector3D(6, 0, 0), QVector3D(-6, 0, 0), QVector3D(0, 0, 1),
                                 QVector3D(3e9f, 0, 0), QVector3D(0, -3e9f, 0)}) {
        {
            auto lock = e.lockSettings();
            e.mapPos = pos;
            e.mapPosTransform = pos;
        }
        ASSERT_TRUE(e.RenderFrame());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(layer.colour(x, y), 42) << pos.x() << "," << pos.y() << "," << pos.z();
    }
}

TEST_P(StageKinds, QuantizeWithRepeatOneGivesThreeLevels)
{
    EffectPtr e = make();
    e->setParameter(Brightness, 1.0);
    e->setParameter(Glow, 0.0);
    e->setTransform(Quantize);
    LayerBuffer layer(20, 10, 3);
    e->setTmpShape(layer.data(), 20, 10, 3);
    // I ∈ {0, 0.5, 1, 1.5}: alpha 0, int(0.55 · 255) or 255.
    for (int f = 0; f < 6; ++f) {
        ASSERT_TRUE(e->RenderFrame());
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int alpha = int(unsigned(layer.colour(x, y, z)) >> 24);
                    EXPECT_TRUE(layer.colour(x, y, z) == 0 || alpha == 140 || alpha == 255)
                        << x << "," << y << "," << z << " alpha " << alpha;
                }
    }
}

TEST_P(StageKinds, OpacityScalesAlphaButKeepsTheColour)
{
    EffectPtr full = make();
    EffectPtr half = make();
    half->setOpacity(100);
    LayerBuffer a(6, 4, 3);
    LayerBuffer b(6, 4, 3);
    full->setTmpShape(a.data(), 6, 4, 3);
    half->setTmpShape(b.data(), 6, 4, 3);
    ASSERT_TRUE(full->RenderFrame());
    ASSERT_TRUE(half->RenderFrame());
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const unsigned fa = unsigned(a.colour(x, y, z)) >> 24;
                const unsigned ha = unsigned(b.colour(x, y, z)) >> 24;
                EXPECT_NEAR(double(ha), fa * 100 / 255.0, 1.0);
                EXPECT_EQ(b.colour(x, y, z) & 0xFFFFFF, a.colour(x, y, z) & 0xFFFFFF);
            }
}

TEST_P(StageKinds, DirectionHasNoVisibleEffect)
{
    EffectPtr plain = make();
    EffectPtr turned = make();
    turned->setDirection(1);
    expectSameFrames(plain.get(), turned.get(), 10, 6, 2, 3);
}

TEST_P(StageKinds, ReleasedLayerStopsAtOnceAndKeepsTheClock)
{
    expectReleasedLayerStops(make().get(), 5, 5);
}

TEST_P(StageKinds, ClockRunsWithoutLampsAndNotWithoutALayer)
{
    EffectPtr e = make();
    EXPECT_FALSE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), 0.0);

    LayerBuffer dark(4, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            dark.lamp(x, y) = 0;
    e->setTmpShape(dark.data(), 4, 3, 1);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), GetParam().defaultStep);

    // A bound layer of no cells at all.
    e->setTmpShape(dark.data(), 0, 3, 1);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_DOUBLE_EQ(e->time(), 2 * GetParam().defaultStep);
}

TEST(StagePictures, ClockWrapsAboveAThousandAndResets)
{
    StrobeBurstEffect e;
    LayerBuffer layer(2, 2, 1);
    e.setTmpShape(layer.data(), 2, 2, 1);
    e.setTime(999.95);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_DOUBLE_EQ(e.time(), 0.0);
    e.setTime(12.0);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_DOUBLE_EQ(e.time(), 12.09);

    // AnimateReset: clock 0 and the next frame starts from black.
    e.AnimateReset();
    EXPECT_DOUBLE_EQ(e.time(), 0.0);
    {
        auto lock = e.lockSettings();
        EXPECT_TRUE(e.clearPending);
    }
}

TEST(StagePictures, ArcTangentAgreesWithTheLibrary)
{
    double worst = 0.0;
    for (int i = -400; i <= 400; ++i)
        for (int j = -400; j <= 400; ++j) {
            const double y = i * 0.0137 + (i % 7) * 1e-9;
            const double x = j * 0.0091 - (j % 5) * 1e-9;
            worst = std::max(worst, std::fabs(arcTangent2(y, x) - std::atan2(y, x)));
        }
    EXPECT_LT(worst, 2e-15);
    const double specials[][2] = {{0.0, 0.0},   {-0.0, 0.0}, {0.0, -0.0}, {-0.0, -0.0}, {1.0, 0.0},
                                  {-1.0, 0.0},  {0.0, -3.0}, {-0.0, -3.0}, {1e-300, 1e300}, {1e300, -1e-300},
                                  {2.41421356237309504880, 1.0}, {0.66, 1.0}, {-0.66, -1.0}};
    for (const auto& c : specials)
        EXPECT_NEAR(arcTangent2(c[0], c[1]), std::atan2(c[0], c[1]), 1e-15) << c[0] << "," << c[1];
    EXPECT_TRUE(std::isnan(arcTangent2(std::nan(""), 1.0)));
}

// The Laser Fan's exponentials: within a unit in the last place of the
// library's over the ranges a picture uses, the library's own beyond ±700
// and at the special values, and the same whether a value comes alone or
// in a pair.
TEST(StagePictures, ExponentialsAgreeWithTheLibrary)
{
    std::mt19937_64 random(3);
    const double ranges[][2] = {{-1.0, 0.0}, {-60.0, 0.0}, {-700.0, 700.0}, {-1e-9, 1e-9}};
    for (const auto& range : ranges) {
        std::uniform_real_distribution<double> pick(range[0], range[1]);
        std::vector<double> x(4001);
        for (double& v : x)
            v = pick(random);
        std::vector<double> e = x;
        exponentials(e.data(), int(e.size()));
        int far = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = std::exp(x[i]);
            if (std::fabs(e[i] - want) > std::nextafter(want, HUGE_VAL) - want && ++far <= 5)
                ADD_FAILURE() << "e^" << x[i] << " = " << e[i] << ", library " << want;
        }
        double alone = x[1];
        exponentials(&alone, 1);
        EXPECT_EQ(alone, e[1]) << range[0];
    }
    const double specials[] = {0.0, -0.0, 1e-320, 700.5, -745.0, -800.0, 710.0};
    for (double v : specials) {
        double e = v;
        exponentials(&e, 1);
        EXPECT_EQ(e, std::exp(v)) << v;
    }
    double edges[3] = {-HUGE_VAL, HUGE_VAL, std::nan("")};
    exponentials(edges, 3);
    EXPECT_EQ(edges[0], 0.0);
    EXPECT_EQ(edges[1], HUGE_VAL);
    EXPECT_TRUE(std::isnan(edges[2]));
}

// A file may give any DetailA: the beam count must not run away with it.
TEST(StagePictures, LaserFanBeamCountIsBoundedForAnyDetail)
{
    for (double detail : {1e9, -1e9, 1e300, -1e300}) {
        LaserFanEffect e;
        ASSERT_NE(readXml(&e, layerXml(30, QStringLiteral("<DetailA>%1</DetailA>").arg(detail, 0, 'g', 17))), nullptr);
        EXPECT_DOUBLE_EQ(e.parameter(DetailA), detail);
        LayerBuffer layer(64, 32, 1);
        e.setTmpShape(layer.data(), 64, 32, 1);
        ASSERT_TRUE(e.RenderFrame());
        ASSERT_TRUE(e.RenderFrame());
    }
    // Focus and DetailA at 0: n = 0, four beams, as the formula has them.
    LaserFanEffect four;
    four.setParameter(DetailA, 0.0);
    four.setParameter(Focus, 0.0);
    LayerBuffer layer(24, 16, 1);
    four.setTmpShape(layer.data(), 24, 16, 1);
    for (int f = 0; f < 4; ++f)
        renderAndCompare(&four, layer, "four beams");
}

// Parameters far outside the panel's ranges (as a file may hold them) give
// a picture, never a crash or an undefined conversion.
TEST_P(StageKinds, ExtremeParametersStayDefined)
{
    const double values[] = {-1e6, -3.0, 0.0, 40.0, 1e6};
    for (double v : values) {
        EffectPtr e = make();
        for (int i = 0; i < ParamCount; ++i)
            e->setParameter(Param(i), v);
        for (int transform = 0; transform < 4; ++transform) {
            e->setTransform(transform);
            e->setRepeatCount(transform * 4);
            LayerBuffer layer(9, 5, 2);
            e->setTmpShape(layer.data(), 9, 5, 2);
            ASSERT_TRUE(e->RenderFrame());
            ASSERT_TRUE(e->RenderFrame());
        }
    }
}

// ---------------------------------------------------------------------------
// Persistence

void setDistinctValues(StageLightingEffectBase* e)
{
    const double values[ParamCount] = {0.61, 0.27, 0.83, 0.12, 1.9, 0.33, 0.71, 0.19, 0.4, 0.5, 0.6};
    for (int i = 0; i < ParamCount; ++i)
        e->setParameter(Param(i), values[i]);
    e->setRepeatCount(8);
    e->setTransform(Warp);
    e->setOpacity(200);
}

TEST_P(StageKinds, WriteReadWriteGivesTheSameDocument)
{
    const EffectPtr copy = rewrittenCopy([this] { return make(); }, [](StageLightingEffectBase* e) {
        setDistinctValues(e);
        e->setSpeed(777);
    });
    ASSERT_NE(copy, nullptr);
    EXPECT_DOUBLE_EQ(copy->parameter(Sweep), 0.83);
    EXPECT_DOUBLE_EQ(copy->parameter(ColorB), 0.6);
    EXPECT_EQ(copy->repeatCount(), 8);
    EXPECT_EQ(copy->transform(), int(Warp));
    EXPECT_EQ(copy->Opacity(), 200);
    EXPECT_DOUBLE_EQ(copy->cSpeed(), 777.0);
}

TEST(StagePersistence, KeysAreWrittenInTheirOrder)
{
    LaserFanEffect e;
    QXmlStreamReader r(writeXml(&e));
    QStringList names;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (depth == 1)
                names << r.name().toString();
            ++depth;
        } else if (r.isEndElement()) {
            --depth;
        }
    }
    const QStringList family = {"Speed", "Width", "Focus", "Sweep", "Tone", "Brightness", "Glow", "DetailA",
                                "DetailB", "ColorR", "ColorG", "ColorB", "TransformScale", "TransformPost",
                                "SpeedUnit"};
    ASSERT_GE(names.size(), family.size());
    EXPECT_EQ(names.mid(names.size() - family.size()), family);
}

TEST(StagePersistence, MissingAndReorderedKeysAndUnknownElements)
{
    MatrixBlinderEffect e;
    const QString keys = QStringLiteral(
        "<TransformPost>1</TransformPost><Unknown><Width>0.9</Width></Unknown><ColorG>0.25</ColorG>"
        "<Speed>300</Speed><Width>3.5</Width><Tone>0.8</Tone><SpeedUnit>bpm</SpeedUnit>");
    ASSERT_EQ(readXml(&e, layerXml(33, keys)), &e);
    EXPECT_DOUBLE_EQ(e.parameter(Width), 3.5);   // unclamped, the nested one skipped
    EXPECT_DOUBLE_EQ(e.parameter(Tone), 0.8);
    EXPECT_DOUBLE_EQ(e.parameter(ColorG), 0.25);
    EXPECT_EQ(e.transform(), int(Kaleidoscope));
    EXPECT_DOUBLE_EQ(e.cSpeed(), 300.0);
    EXPECT_DOUBLE_EQ(e.parameter(Focus), 0.72);  // absent: kept
    EXPECT_DOUBLE_EQ(e.parameter(ColorR), 1.0);
    EXPECT_EQ(e.repeatCount(), 1);
}

TEST(StagePersistence, ReadingClampsWhatTheFormatLimits)
{
    struct Case
    {
        const char* keys;
        int repeat;
        int transform;
    };
    const Case cases[] = {
        {"<TransformScale>7</TransformScale>", 7, 0},   // any count in 1..12 stays
        {"<TransformScale>20</TransformScale>", 12, 0},
        {"<TransformScale>-3</TransformScale>", 1, 0},
        {"<TransformScale>many</TransformScale>", 1, 0},
        {"<TransformPost>9</TransformPost>", 1, 3},
        {"<TransformPost>-2</TransformPost>", 1, 0},
        {"<TransformPost>x</TransformPost>", 1, 0},
    };
    for (const Case& c : cases) {
        TunnelScannerEffect e;
        e.setTransform(Quantize);
        e.setRepeatCount(6);
        ASSERT_NE(readXml(&e, layerXml(34, QString::fromLatin1(c.keys))), nullptr) << c.keys;
        if (QByteArray(c.keys).contains("Scale"))
            EXPECT_EQ(e.repeatCount(), c.repeat) << c.keys;
        else
            EXPECT_EQ(e.transform(), c.transform) << c.keys;
    }
}

TEST(StagePersistence, RepeatCountNoEntryNamesMarksNoEntry)
{
    VolumetricBeamEffect e;
    ASSERT_NE(readXml(&e, layerXml(29, QStringLiteral("<TransformScale>6</TransformScale>"))), nullptr);
    auto checkedRepeat = [&e]() {
        QStringList checked;
        for (QAction* a : e.repeatMenu()->actions())
            if (a->isChecked())
                checked << a->text();
        return checked;
    };
    EXPECT_EQ(checkedRepeat(), QStringList{"6x"});
    ASSERT_NE(readXml(&e, layerXml(29, QStringLiteral("<TransformScale>7</TransformScale>"))), nullptr);
    EXPECT_TRUE(checkedRepeat().isEmpty());
    EXPECT_EQ(e.repeatButton()->text(), QStringLiteral("Repeat: 7x"));
    // The menus still work after that.
    e.repeatMenu()->actions().at(3)->trigger();
    EXPECT_EQ(e.repeatCount(), 12);
    EXPECT_EQ(checkedRepeat(), QStringList{"12x"});
    e.transformMenu()->actions().at(2)->trigger();
    EXPECT_EQ(e.transform(), int(Quantize));
    EXPECT_EQ(e.transformButton()->text(), QStringLiteral("Brightness Map: Quantize"));
}

TEST(StagePersistence, MenuButtonsStayHiddenYetAFileChangesThePicture)
{
    TunnelScannerEffect plain;
    TunnelScannerEffect warped;
    ASSERT_NE(readXml(&warped, layerXml(34, QStringLiteral("<TransformPost>3</TransformPost>"))), nullptr);
    EXPECT_TRUE(warped.transformButton()->isHidden());
    EXPECT_TRUE(warped.repeatButton()->isHidden());
    EXPECT_EQ(warped.transformButton()->text(), QStringLiteral("Transform: Warp"));

    LayerBuffer a(16, 10, 1);
    LayerBuffer b(16, 10, 1);
    plain.setTmpShape(a.data(), 16, 10, 1);
    warped.setTmpShape(b.data(), 16, 10, 1);
    for (int f = 0; f < 5; ++f) {
        ASSERT_TRUE(plain.RenderFrame());
        ASSERT_TRUE(warped.RenderFrame());
    }
    int differing = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x)
            differing += a.colour(x, y) != b.colour(x, y);
    EXPECT_GT(differing, 10);
}

TEST(StagePersistence, ReadingDoesNotResetTheClock)
{
    StrobeBurstEffect e;
    e.setTime(42.5);
    ASSERT_NE(readXml(&e, layerXml(31, QStringLiteral("<Glow>0.2</Glow>"))), nullptr);
    EXPECT_DOUBLE_EQ(e.time(), 42.5);
}

TEST(StagePersistence, WriteWithoutWriterReportsIt)
{
    LaserFanEffect e;
    EXPECT_TRUE(
        writeWithoutWriterReports(&e, QStringLiteral("StageLightingEffectBase::WriteSettingOut(): xml_w is nullptr")));
}

TEST(StagePersistence, NoReaderOrAReaderAtItsEndChangesNothing)
{
    MovingHeadSweepEffect e;
    EXPECT_EQ(e.ReadSettingIn(nullptr), &e);
    QXmlStreamReader r(QStringLiteral("<a/>"));
    while (!r.atEnd())
        r.readNext();
    EXPECT_EQ(e.ReadSettingIn(&r), &e);
    EXPECT_DOUBLE_EQ(e.parameter(ColorR), 1.0);
}

// A BPM of 2 or less used to come back as a raw step (BPM 1 as 9999).
TEST_P(StageKinds, SmallBpmSurvivesSavingAndCloning)
{
    expectSmallBpmSurvivesSavingAndCloning([this] { return make(); });
}

TEST_P(StageKinds, OldFilesWithoutSpeedUnitHoldRawSteps)
{
    const Kind& k = GetParam();
    const std::vector<RawStepCase> cases = {
        {QString::number(k.defaultStep, 'g', 6), 600.0},  // the variant's own step
        {QString::number(k.defaultStep / 2, 'g', 6), 300.0},
        {QStringLiteral("2"), 9999.0},                     // 2 / step × 600, limited
        {QStringLiteral("300"), 300.0},                    // above 2: already a BPM
    };
    // With the unit marker the same number 2 is a BPM.
    expectOldFilesHoldRawSteps([this] { return make(); }, k.rtype, cases, 2.0);
}

// ---------------------------------------------------------------------------
// Panel, titles and cover

TEST(StagePanel, TextsFollowTheLanguage)
{
    LaserFanEffect e;
    e.setTransform(Kaleidoscope);
    e.setRepeatCount(12);
    EXPECT_EQ(e.transformButton()->text(), QStringLiteral("Transform: Kaleidoscope"));
    EXPECT_EQ(e.repeatButton()->text(), QStringLiteral("Repeat: 12x"));
    lumensdk::LanguageNotifier::instance()->setLanguage(1);
    EXPECT_EQ(e.effectTitle(), QStringLiteral("激光扇"));
    EXPECT_EQ(e.transformButton()->text(), QStringLiteral("变换: 万花筒"));
    EXPECT_EQ(e.repeatButton()->text(), QStringLiteral("重复: 12x"));
    EXPECT_EQ(e.parameterControl(DetailA)->TextLabel()->text(), QStringLiteral("束数"));
    EXPECT_EQ(e.parameterControl(ColorG)->TextLabel()->text(), QStringLiteral("绿"));
    EXPECT_EQ(e.speedControl()->TextLabel()->text(), QStringLiteral("速度"));
    EXPECT_EQ(e.transformMenu()->actions().at(0)->text(), QStringLiteral("无效果"));
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    EXPECT_EQ(e.effectTitle(), QStringLiteral("Laser Fan"));
    EXPECT_EQ(e.parameterControl(DetailA)->TextLabel()->text(), QStringLiteral("Beams"));
    EXPECT_EQ(e.parameterControl(Brightness)->TextLabel()->text(), QStringLiteral("Brightness"));
}

TEST(StagePanel, PanelSlidersSetTheParametersWithinTheirRanges)
{
    MatrixBlinderEffect e;
    e.parameterControl(Width)->setVal(640);
    EXPECT_DOUBLE_EQ(e.parameter(Width), 0.64);
    e.parameterControl(Brightness)->setVal(2600);
    EXPECT_DOUBLE_EQ(e.parameter(Brightness), 2.6);
    e.speedControl()->setVal(1200);
    EXPECT_DOUBLE_EQ(e.cSpeed(), 1200.0);
    EXPECT_DOUBLE_EQ(e.speedStep(), 0.15);
}

TEST(StagePanel, ToneAndColourRedrawTheCoverOtherParametersDoNot)
{
    StrobeBurstEffect e;
    const QImage before = e.coverPix.toImage();
    e.setParameter(Width, 0.9);
    e.setParameter(Glow, 0.1);
    EXPECT_EQ(e.coverPix.toImage(), before);
    e.parameterControl(ColorR)->setVal(0);  // through the panel
    const QImage red = e.coverPix.toImage();
    EXPECT_NE(red, before);
    // The start corner mixes the configured colour 0.7 into white.
    EXPECT_LT(qRed(red.pixel(0, 0)), qRed(before.pixel(0, 0)));
    e.setParameter(Tone, 0.5);
    // Tone does not enter this cover's colours, yet it is redrawn: same picture.
    EXPECT_EQ(e.coverPix.toImage(), red);
}

// ---------------------------------------------------------------------------
// Cloning and speed

TEST_P(StageKinds, CloneCarriesEverythingAndRendersTheSameFrame)
{
    const auto prepare = [](StageLightingEffectBase* e) {
        setDistinctValues(e);
        e->setTransform(Kaleidoscope);
        e->setSpeed(450);
        e->setPosition(1, 0, 0);
    };
    const auto check = [](StageLightingEffectBase* source, StageLightingEffectBase* clone) {
        EXPECT_EQ(clone->variant(), source->variant());
        EXPECT_DOUBLE_EQ(clone->time(), source->time());  // continues the same phase
        EXPECT_EQ(clone->mapPosition(), source->mapPosition());
        for (int i = 0; i < ParamCount; ++i)
            EXPECT_DOUBLE_EQ(clone->parameter(Param(i)), source->parameter(Param(i)));
    };
    LayerBuffer a(12, 8, 2);
    expectCloneDrawsTheSameNextFrame([this] { return make(); }, prepare, a, 7, check);
}

TEST_P(StageKinds, SpeedRule)
{
    expectSpeedRule([this] { return make(); }, GetParam().defaultStep);
}

INSTANTIATE_TEST_SUITE_P(All, StageKinds, ::testing::ValuesIn(kKinds), kindName<Kind>);

// ---------------------------------------------------------------------------
// Threads: frames on a worker while the GUI thread edits, saves and clones.

TEST(StageThreads, FramesRunWhileThePanelEditsSavesAndClones)
{
    for (const Kind& k : kKinds) {
        EffectPtr e(k.make());
        LayerBuffer layer(24, 16, 2);
        layer.bind(e.get());
        FrameWorker worker(e.get());
        for (int round = 0; round < 20; ++round) {
            e->parameterControl(Param(round % ParamCount))->setVal(100 + round * 20);
            e->speedControl()->setVal(100 + round * 50);
            e->setSpeed(0.02);
            e->setTransform(round % 4);
            e->setRepeatCount(round % 12 + 1);
            e->setPosition(round % 3, 0, 0);
            e->setOpacity(255 - round);
            writeXml(e.get());
            Owned<IEffect> clone(e->cloneNewObj());
            ASSERT_NE(clone, nullptr);
            readXml(e.get(), layerXml(k.rtype, QStringLiteral("<Width>0.5</Width><TransformPost>2</TransformPost>")));
        }
        EXPECT_GE(worker.finishAfter(5), 5);
    }
}

// ---------------------------------------------------------------------------
// Plug-in libraries

TEST(StagePlugins, EachLibraryOffersItsEffect)
{
    const LibraryScan scan(QStringLiteral(EFFECTS_DIR));
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const QString word = QString::fromLatin1(k.pluginWord);
        const QString title = QString::fromUtf8(k.title);
        const LibraryEffect library =
            scan.check({word, title});
        ASSERT_NE(library.effect, nullptr);
        EXPECT_EQ(library.effect->getRType(), k.rtype);

        // The library's effect renders like the one compiled in here.
        EffectPtr local(k.make());
        expectSameFrames(library.effect, local.get(), 10, 6, 2, 3);

        QPluginLoader loader(QDir(QStringLiteral(EFFECTS_DIR))
                                 .absoluteFilePath(QStringLiteral("revudazede_effect_%1.so").arg(word)));
        QObject* instance = loader.instance();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->qt_metacast("IEffectPlugin"), instance->qt_metacast("com.revudazede.IEffectPlugin/1.0"));
        EXPECT_NE(instance->qt_metacast("IEffectPlugin"), nullptr);
        EXPECT_EQ(instance->qt_metacast("com.revudazede.IEffectPresetPlugin/1.0"), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Pictures to look at: a strip of frames of every effect, on a flat map, on
// a layer with depth seen through its middle plane, across the depth (the
// X-Z plane, where the fixtures' beams and rings lie), and with transforms.

TEST(StageScreenshots, StripOfFramesPerEffect)
{
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    const int scale = 4;
    const int frames = 8;
    struct View
    {
        int x, y, z;
        bool acrossDepth;  // show the X-Z plane at the middle row
        int transform;
        const char* suffix;
    };
    const View views[] = {{64, 32, 1, false, 0, ""},
                          {64, 32, 5, false, 0, "_depth"},
                          {64, 5, 32, true, 0, "_xz"},
                          {64, 32, 1, false, Kaleidoscope, "_kaleidoscope"},
                          {64, 32, 1, false, Warp, "_warp"}};
    for (const Kind& k : kKinds) {
        for (const View& view : views) {
            EffectPtr e(k.make());
            e->setTransform(view.transform);
            if (view.transform == Kaleidoscope)
                e->setRepeatCount(6);
            LayerBuffer layer(view.x, view.y, view.z);
            layer.bind(e.get());
            const auto picture = [&] {
                if (!view.acrossDepth)
                    return planePicture(layer, view.z / 2);
                return pictureOf(view.x, view.z, [&](int u, int v) { return layer.colour(u, view.y / 2, v); });
            };
            // The strobe is shown frame by frame: sampled further apart its
            // flashes may fall between the samples.
            const int between = k.variant == StrobeBurst ? 1 : 5;
            const QString path = QStringLiteral(SCREENSHOT_DIR "/stage_%1%2.png")
                                     .arg(QLatin1String(k.name), QLatin1String(view.suffix));
            EXPECT_TRUE(saveStrip(e.get(), frames, between, scale, picture, path));
        }
    }
}

} // namespace
