// The effect object model: defaults, setters, the common-effect test and
// summary, the clear-pending frame step, copying and resetting common
// settings, the BPM scale and the hand-over to the common post-processing.
#include "CommonPostProcess.h"
#include "EffectTestSupport.h"
#include "IEffect.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <functional>
#include <limits>

using effect_test::LayerBuffer;

namespace {

// Records the virtual setters copyCommonSettingsTo must go through.
class RecordingRender : public IRender
{
public:
    void setOpacity(int v) override
    {
        opacityCalls << v;
        IRender::setOpacity(v);
    }
    void setOutputBrightness(int v) override
    {
        brightnessCalls << v;
        IRender::setOutputBrightness(v);
    }
    QVector<int> opacityCalls;
    QVector<int> brightnessCalls;
};

class BpmRender : public IRender
{
public:
    using IRender::setSpeedOnBpmScale;
};

// Every common field away from its default.
void setEveryCommonField(IEffect& e)
{
    lumensdk::CommonFxSettings s;
    s.CommonBlur = 2;
    s.CommonBrightnessMap = 3;
    s.CommonColorCorrection = 4;
    s.CommonColorSwap = QStringLiteral("BGR");
    s.CommonColorMask = QStringLiteral("RG");
    s.CommonKaleidoscope = 8;
    s.CommonQuantize = 2;
    s.CommonStyle = 3;
    s.CommonMirror = 5;
    s.CommonExchange = 6;
    s.mapPosition = QVector3D(4, -5, 6);
    s.MapSize[0] = 50; s.MapSize[1] = 12.5; s.MapSize[2] = 75;
    s.MapRotation[0] = 10; s.MapRotation[1] = -20; s.MapRotation[2] = 30;
    s.MapTileCount = 3;
    s.MapTilePos[0] = 1; s.MapTilePos[1] = 2; s.MapTilePos[2] = 3;
    s.MapTileSize[0] = 40; s.MapTileSize[1] = 50; s.MapTileSize[2] = 60;
    s.MapTileOffset[0] = -1; s.MapTileOffset[1] = -2; s.MapTileOffset[2] = -3;
    s.MapTileMode = 4;
    s.MapMirrorMode = 7;
    s.MapUnitMode = 1;
    s.MapRotationMode[0] = 1; s.MapRotationMode[2] = 1;
    s.MapRotationAA = 2;
    e.setCommonFxSettings(s);
    auto lock = e.lockSettings();
    e.LayerBlendMode = 9;
}

void expectSameSettings(const lumensdk::CommonFxSettings& a, const lumensdk::CommonFxSettings& b)
{
    EXPECT_EQ(a.CommonBlur, b.CommonBlur);
    EXPECT_EQ(a.CommonBrightnessMap, b.CommonBrightnessMap);
    EXPECT_EQ(a.CommonColorCorrection, b.CommonColorCorrection);
    EXPECT_EQ(a.CommonColorSwap, b.CommonColorSwap);
    EXPECT_EQ(a.CommonColorMask, b.CommonColorMask);
    EXPECT_EQ(a.CommonKaleidoscope, b.CommonKaleidoscope);
    EXPECT_EQ(a.CommonQuantize, b.CommonQuantize);
    EXPECT_EQ(a.CommonStyle, b.CommonStyle);
    EXPECT_EQ(a.CommonMirror, b.CommonMirror);
    EXPECT_EQ(a.CommonExchange, b.CommonExchange);
    EXPECT_EQ(a.mapPosition, b.mapPosition);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.MapSize[i], b.MapSize[i]) << i;
        EXPECT_EQ(a.MapRotation[i], b.MapRotation[i]) << i;
        EXPECT_EQ(a.MapTilePos[i], b.MapTilePos[i]) << i;
        EXPECT_EQ(a.MapTileSize[i], b.MapTileSize[i]) << i;
        EXPECT_EQ(a.MapTileOffset[i], b.MapTileOffset[i]) << i;
        EXPECT_EQ(a.MapRotationMode[i], b.MapRotationMode[i]) << i;
    }
    EXPECT_EQ(a.MapTileCount, b.MapTileCount);
    EXPECT_EQ(a.MapTileMode, b.MapTileMode);
    EXPECT_EQ(a.MapMirrorMode, b.MapMirrorMode);
    EXPECT_EQ(a.MapUnitMode, b.MapUnitMode);
    EXPECT_EQ(a.MapRotationAA, b.MapRotationAA);
}

} // namespace

TEST(EffectModel, NewRenderStartsFromTheDocumentedDefaults)
{
    IRender e;
    EXPECT_EQ(e.Opacity(), 255);
    EXPECT_EQ(e.outputBrightness(), 255);
    EXPECT_EQ(e.RPlayTime(), 10);
    EXPECT_EQ(e.cSpeed(), 0.0);
    EXPECT_EQ(e.bpm, IRender::kEffectDefaultBpm);
    EXPECT_FALSE(e.hasCommonFx());
    EXPECT_EQ(e.commonFxSummary(false), QStringLiteral("None"));
    EXPECT_EQ(e.commonFxSummary(true), QStringLiteral("无效果"));
    EXPECT_EQ(e.effectId(), QStringLiteral("legacy.0"));
    EXPECT_EQ(e.title(), QStringLiteral("Not Set"));
    EXPECT_EQ(e.layoutMatrix(), QVector3D(0, 0, 0));
    EXPECT_EQ(e.TabWidgetUI(), nullptr);
    EXPECT_EQ(e.MapButton(), nullptr);
    EXPECT_EQ(e.cloneNewObj(), nullptr);
    EXPECT_FALSE(e.isActive());
    EXPECT_FALSE(effectsAppClosing());

    const QImage cover = e.coverPixmap().toImage();
    EXPECT_EQ(cover.size(), QSize(100, 67));
    EXPECT_EQ(QColor(cover.pixel(50, 30)), QColor(Qt::gray));

    e.setRType(2);
    EXPECT_EQ(e.effectId(), QStringLiteral("legacy.2"));
    EXPECT_EQ(e.getRType(), 2);
}

TEST(EffectModel, OutputBrightnessIsClampedOpacityIsNot)
{
    const struct { int in; int brightness; } cases[] = {
        {300, 255}, {-5, 0}, {128, 128}, {0, 0}, {255, 255},
        {std::numeric_limits<int>::min(), 0}, {std::numeric_limits<int>::max(), 255},
    };
    for (const auto& c : cases) {
        IRender e;
        e.setOutputBrightness(c.in);
        e.setOpacity(c.in);
        EXPECT_EQ(e.outputBrightness(), c.brightness) << c.in;
        EXPECT_EQ(e.Opacity(), c.in) << c.in;
    }
}

TEST(EffectModel, HasCommonFxAndSummaryFollowTheActiveSettings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(IRender&)> change;
        bool has;
        const char* en;
    } cases[] = {
        {"nothing", [](IRender&) {}, false, "None"},
        {"blend, opacity and brightness are not common effects",
         [](IRender& e) { e.LayerBlendMode = 5; e.setOpacity(0); e.setOutputBrightness(3); }, false, "None"},
        {"map position only", [](IRender& e) { e.setPosition(3, 0, 0); }, true, "None"},
        {"mirror and exchange give one label",
         [](IRender& e) { e.CommonMirror = 1; e.CommonExchange = 2; }, true, "Transform"},
        {"sharpen and quantize",
         [](IRender& e) { e.CommonBlur = 6; e.CommonQuantize = 2; }, true, "Blur/Sharpen / Quantize"},
        {"negative kaleidoscope is off", [](IRender& e) { e.CommonKaleidoscope = -1; }, false, "None"},
        {"negative quantize is off", [](IRender& e) { e.CommonQuantize = -1; }, false, "None"},
        {"negative blur is on", [](IRender& e) { e.CommonBlur = -1; }, true, "Blur/Sharpen"},
        {"colour swap text", [](IRender& e) { e.CommonColorSwap = QStringLiteral("BGR"); }, true, "Color Swap"},
        {"NaN size counts as changed", [nan](IRender& e) { e.MapSize[1] = nan; }, true, "None"},
        {"loop rotation mode", [](IRender& e) { e.MapRotationMode[2] = 1; }, true, "None"},
        {"unit mode", [](IRender& e) { e.MapUnitMode = 1; }, true, "None"},
        {"every common effect, in label order",
         [](IRender& e) {
             e.CommonStyle = 1; e.CommonMirror = 1; e.CommonQuantize = 1; e.CommonKaleidoscope = 6;
             e.CommonColorMask = QStringLiteral("R"); e.CommonColorSwap = QStringLiteral("GBR");
             e.CommonColorCorrection = 2; e.CommonBrightnessMap = 4; e.CommonBlur = 3;
         },
         true,
         "Blur/Sharpen / Brightness Map / Color Correction / Color Swap / Color Mask / Kaleidoscope / "
         "Quantize / Style / Transform"},
    };
    for (const auto& c : cases) {
        IRender e;
        {
            auto lock = e.lockSettings();
            c.change(e);
        }
        EXPECT_EQ(e.hasCommonFx(), c.has) << c.what;
        EXPECT_EQ(e.commonFxSummary(false), QString::fromUtf8(c.en)) << c.what;
    }

    IRender zh;
    zh.CommonBlur = 1;
    zh.CommonExchange = 3;
    EXPECT_EQ(zh.commonFxSummary(true), QStringLiteral("模糊/锐化 / 变形"));
}

TEST(EffectModel, RenderFrameClearsOnlyLampCellsWhenAClearIsPending)
{
    IRender e;
    e.requestBufferClear();
    EXPECT_FALSE(e.RenderFrame()) << "no buffer bound";
    EXPECT_TRUE(e.clearPending) << "the flag waits for a buffer";

    LayerBuffer buf(3, 2, 2);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                buf.colour(x, y, z) = 0x11000000 | (z << 8) | (y << 4) | x;
    buf.mark(0, 0, 0) = 1;
    buf.mark(2, 1, 1) = -7;  // any non-zero mark is a lamp
    LayerBuffer before(buf);
    buf.bindTo(e);

    EXPECT_TRUE(e.RenderFrame());
    EXPECT_FALSE(e.clearPending);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const bool lamp = (x == 0 && y == 0 && z == 0) || (x == 2 && y == 1 && z == 1);
                EXPECT_EQ(buf.colour(x, y, z), lamp ? 0 : before.colour(x, y, z))
                    << x << "," << y << "," << z;
                EXPECT_EQ(buf.mark(x, y, z), before.mark(x, y, z));
            }

    // Without a new request the next frame leaves the picture alone.
    buf.colour(0, 0, 0) = 0x42;
    EXPECT_TRUE(e.RenderFrame());
    EXPECT_EQ(buf.colour(0, 0, 0), 0x42);
}

TEST(EffectModel, CopyCommonSettingsCarriesCommonStateButNotIdentity)
{
    IRender source;
    source.setRType(5);
    setEveryCommonField(source);
    source.setOpacity(77);
    source.setOutputBrightness(66);

    RecordingRender target;
    target.setRType(8);
    source.copyCommonSettingsTo(&target);

    expectSameSettings(target.commonFxSettings(), source.commonFxSettings());
    EXPECT_EQ(target.mapPosition(), QVector3D(4, -5, 6));
    EXPECT_EQ(target.LayerBlendMode, 9);
    EXPECT_EQ(target.MapUnitMode, 1);
    EXPECT_EQ(target.Opacity(), 77);
    EXPECT_EQ(target.outputBrightness(), 66);
    EXPECT_EQ(target.opacityCalls, QVector<int>{77}) << "goes through the virtual setter";
    EXPECT_EQ(target.brightnessCalls, QVector<int>{66});
    EXPECT_EQ(target.getRType(), 8);
    EXPECT_FALSE(target.clearPending);

    source.copyCommonSettingsTo(nullptr);  // nothing happens
    source.copyCommonSettingsTo(&source);  // copying onto itself changes nothing
    EXPECT_EQ(source.Opacity(), 77);
    EXPECT_EQ(source.commonFxSettings().CommonColorSwap, QStringLiteral("BGR"));
}

TEST(EffectModel, ResetCommonFxKeepsBlendModeAndMapTransform)
{
    IRender e;
    setEveryCommonField(e);
    const lumensdk::CommonFxSettings before = e.commonFxSettings();
    e.resetCommonFx();

    const lumensdk::CommonFxSettings after = e.commonFxSettings();
    lumensdk::CommonFxSettings expected = before;
    expected.CommonBlur = expected.CommonBrightnessMap = expected.CommonColorCorrection = 0;
    expected.CommonKaleidoscope = expected.CommonQuantize = expected.CommonStyle = 0;
    expected.CommonMirror = expected.CommonExchange = 0;
    expected.CommonColorSwap.clear();
    expected.CommonColorMask.clear();
    expectSameSettings(after, expected);
    EXPECT_EQ(e.LayerBlendMode, 9);
    EXPECT_TRUE(e.hasCommonFx()) << "the map transform still differs";
    EXPECT_EQ(e.commonFxSummary(false), QStringLiteral("None"));
}

TEST(EffectModel, PositionWritesBothCopies)
{
    IRender e;
    e.setPosition(-3, 7, 2);
    EXPECT_EQ(e.mapPosition(), QVector3D(-3, 7, 2));
    EXPECT_EQ(e.commonFxSettings().mapPosition, QVector3D(-3, 7, 2));

    LayerBuffer buf(4, 5, 6);
    buf.bindTo(e);
    EXPECT_EQ(e.layoutMatrix(), QVector3D(4, 5, 6));
}

TEST(EffectModel, SpeedFollowsTheBpmScale)
{
    const struct { double in; double base; double bpm; double speed; } cases[] = {
        {0.05, 0.05, 600.0, 0.05},     // old units: the base speed is the default BPM
        {0.025, 0.05, 300.0, 0.025},
        {2.0, 0.05, 9999.0, 0.3},       // 24000 BPM limited, speed capped at 6 × base
        {120.0, 0.05, 120.0, 0.01},     // above 2: already a BPM
        {5000.0, 0.05, 5000.0, 0.3},
        {0.0, 0.05, 0.0, 0.0},
        {-5.0, 0.05, 0.0, 0.0},
        {1.0, 0.0, 1.0, 0.0},           // no base speed: the value is a BPM
        {std::numeric_limits<double>::quiet_NaN(), 0.05, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        BpmRender e;
        e.baseSpeed = c.base;
        e.setSpeedOnBpmScale(c.in);
        EXPECT_NEAR(e.bpm, c.bpm, 1e-9) << c.in;
        EXPECT_NEAR(e.cSpeed(), c.speed, 1e-12) << c.in;
    }

    IRender plain;
    plain.setSpeed(42.5);  // the base only stores
    EXPECT_EQ(plain.cSpeed(), 42.5);
}

namespace {

qint64 g_fakeNow = 0;
qint64 fakeClock()
{
    return g_fakeNow;
}

struct ClockGuard
{
    ~ClockGuard() { IEffect::setEpochClock(nullptr); }
};

void fillPicture(LayerBuffer& buf)
{
    buf.markAll();
    for (int y = 0; y < buf.y(); ++y)
        for (int x = 0; x < buf.x(); ++x)
            buf.colour(x, y, 0) = int(0xFF000000u | unsigned(x * 40) << 16 | unsigned(y * 50) << 8 | 7u);
}

} // namespace

TEST(EffectModel, PostProcessUsesTheFrameSnapshotAndTheInjectedClock)
{
    ClockGuard guard;
    IEffect::setEpochClock(&fakeClock);

    IRender e;
    {
        auto lock = e.lockSettings();
        e.MapRotation[2] = 90.0;  // degrees per second in Loop mode
        e.MapRotationMode[2] = 1;
        e.CommonColorSwap = QStringLiteral("bgr");
    }
    const lumensdk::CommonFxSettings s = e.commonFxSettings();

    const qint64 times[] = {1000, 2000, 600000 + 1000};
    QVector<std::vector<int>> results;
    for (qint64 t : times) {
        g_fakeNow = t;
        LayerBuffer live(5, 5, 1);
        fillPicture(live);
        LayerBuffer expected(live);
        live.bindTo(e);
        e.applyCommonPostProcess();
        lumensdk::applyCommonPostProcess(expected.data(), 5, 5, 1, s, t);
        EXPECT_EQ(live.words(), expected.words()) << t;
        results << live.words();
    }
    EXPECT_NE(results[0], results[1]) << "a quarter turn more after one second";
    EXPECT_EQ(results[0], results[2]) << "the angle restarts every ten minutes";
}

TEST(EffectModel, PostProcessLeavesThePictureAloneWhenThereIsNothingToDo)
{
    const struct {
        const char* what;
        int x, y, z;
        bool bind;
        bool fx;
    } cases[] = {
        {"default settings", 4, 3, 1, true, false},
        {"no buffer bound", 4, 3, 1, false, true},
        {"zero width", 0, 3, 1, true, true},
        {"zero planes", 4, 3, 0, true, true},
    };
    for (const auto& c : cases) {
        IRender e;
        if (c.fx)
            e.CommonColorCorrection = 4;
        LayerBuffer buf(4, 3, 1);
        fillPicture(buf);
        const std::vector<int> before = buf.words();
        if (c.bind)
            e.setTmpShape(buf.data(), c.x, c.y, c.z);
        e.applyCommonPostProcess();
        EXPECT_EQ(buf.words(), before) << c.what;
    }

    // Sanity: the same buffer with the effect on does change.
    IRender on;
    on.CommonColorCorrection = 4;
    LayerBuffer buf(4, 3, 1);
    fillPicture(buf);
    const std::vector<int> before = buf.words();
    buf.bindTo(on);
    on.applyCommonPostProcess();
    EXPECT_NE(buf.words(), before);
}

TEST(EffectModel, VideoBaseReadsAndWritesTheSharedState)
{
    effect_test::TestVideoEffect v;
    v.setRType(99);
    v.setPosition(1, 2, 3);
    v.setOutputBrightness(999);
    EXPECT_EQ(v.effectId(), QStringLiteral("legacy.99"));
    EXPECT_EQ(v.title(), QStringLiteral("video"));
    EXPECT_EQ(v.mapPosition(), QVector3D(1, 2, 3));
    EXPECT_EQ(v.outputBrightness(), 255);
    EXPECT_FALSE(v.RenderFrame());
}
