#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

using lumensdk::CommonFxSettings;
using lumensdk::hasCommonFx;
using namespace pptest;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct GateCase
{
    const char* name;
    std::function<void(CommonFxSettings&)> change;
    bool expected;
};

} // namespace

TEST(PostProcessGate, HasCommonFxFollowsEverySetting)
{
    const GateCase cases[] = {
        {"defaults", [](CommonFxSettings&) {}, false},
        {"blur", [](CommonFxSettings& s) { s.CommonBlur = 1; }, true},
        {"negative blur is on", [](CommonFxSettings& s) { s.CommonBlur = -1; }, true},
        {"brightness map", [](CommonFxSettings& s) { s.CommonBrightnessMap = 1; }, true},
        {"colour correction", [](CommonFxSettings& s) { s.CommonColorCorrection = 3; }, true},
        {"style", [](CommonFxSettings& s) { s.CommonStyle = 2; }, true},
        {"mirror", [](CommonFxSettings& s) { s.CommonMirror = 1; }, true},
        {"exchange", [](CommonFxSettings& s) { s.CommonExchange = 7; }, true},
        {"swap text", [](CommonFxSettings& s) { s.CommonColorSwap = "BGR"; }, true},
        {"blank swap text is not empty", [](CommonFxSettings& s) { s.CommonColorSwap = " "; }, true},
        {"mask text", [](CommonFxSettings& s) { s.CommonColorMask = "R"; }, true},
        {"kaleidoscope", [](CommonFxSettings& s) { s.CommonKaleidoscope = 6; }, true},
        {"negative kaleidoscope is off", [](CommonFxSettings& s) { s.CommonKaleidoscope = -1; }, false},
        {"quantize", [](CommonFxSettings& s) { s.CommonQuantize = 1; }, true},
        {"negative quantize is off", [](CommonFxSettings& s) { s.CommonQuantize = -2; }, false},
        {"map position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(3, 0, 0); }, true},
        {"negative zero position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(0, -0.0f, 0); }, false},
        {"NaN position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(0, 0, float(kNaN)); }, true},
        {"map size", [](CommonFxSettings& s) { s.MapSize[1] = 50; }, true},
        {"NaN map size", [](CommonFxSettings& s) { s.MapSize[2] = kNaN; }, true},
        {"rotation", [](CommonFxSettings& s) { s.MapRotation[0] = 0.5; }, true},
        {"NaN rotation", [](CommonFxSettings& s) { s.MapRotation[1] = kNaN; }, true},
        {"tile count 0", [](CommonFxSettings& s) { s.MapTileCount = 0; }, true},
        {"tile count 2", [](CommonFxSettings& s) { s.MapTileCount = 2; }, true},
        {"tile position", [](CommonFxSettings& s) { s.MapTilePos[2] = 1; }, true},
        {"tile size", [](CommonFxSettings& s) { s.MapTileSize[0] = 99.999; }, true},
        {"tile offset", [](CommonFxSettings& s) { s.MapTileOffset[1] = -1; }, true},
        {"tile mode", [](CommonFxSettings& s) { s.MapTileMode = 1; }, true},
        {"map mirror", [](CommonFxSettings& s) { s.MapMirrorMode = 1; }, true},
        {"unit mode", [](CommonFxSettings& s) { s.MapUnitMode = 1; }, true},
        {"rotation mode", [](CommonFxSettings& s) { s.MapRotationMode[2] = 1; }, true},
        {"anti-aliasing", [](CommonFxSettings& s) { s.MapRotationAA = 1; }, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);
        EXPECT_EQ(hasCommonFx(s), c.expected);
    }
}

// Settings that make the step run but leave the lamp cells as rendered.
TEST(PostProcessGate, PictureStaysAsRenderedWhenNothingReshapesIt)
{
    const GateCase cases[] = {
        {"defaults", [](CommonFxSettings&) {}, true},
        {"unit mode only", [](CommonFxSettings& s) { s.MapUnitMode = 1; }, true},
        {"tile count without tile mode", [](CommonFxSettings& s) { s.MapTileCount = 3; }, true},
        {"tile mode with one tile", [](CommonFxSettings& s) { s.MapTileMode = 2; }, true},
        {"tile values without tiling",
         [](CommonFxSettings& s) {
             s.MapTileSize[0] = 40;
             s.MapTilePos[1] = 2;
             s.MapTileOffset[2] = 5;
         },
         true},
        {"Loop axis at zero speed", [](CommonFxSettings& s) { s.MapRotationMode[2] = 1; }, true},
        {"brightness map XYZ", [](CommonFxSettings& s) { s.CommonBrightnessMap = 1; }, true},
        {"unknown mirror value", [](CommonFxSettings& s) { s.MapMirrorMode = 8; }, true},
        {"unknown correction value", [](CommonFxSettings& s) { s.CommonColorCorrection = 5; }, true},
        {"unknown anti-aliasing value", [](CommonFxSettings& s) { s.MapRotationAA = 3; }, true},
        {"swap text of two letters", [](CommonFxSettings& s) { s.CommonColorSwap = "RG"; }, true},
        {"exchange on axes of size 1", [](CommonFxSettings& s) { s.CommonExchange = 6; }, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(5, 1, 1);
        for (int i = 0; i < 5; ++i)
            layer.setColour(i, 0, 0, argb(i * 40, 200 - i, i, 77));
        layer.setMark(2, 0, 0, 0);
        const std::vector<int> before = layer.words();
        CommonFxSettings s;
        c.change(s);
        layer.apply(s, 123456);
        EXPECT_EQ(layer.words(), before);
    }
}

TEST(PostProcessGate, MissingOrEmptyBufferIsIgnored)
{
    CommonFxSettings s;
    s.CommonBlur = 2;
    lumensdk::applyCommonPostProcess(nullptr, 4, 4, 1, s, 0);

    Layer layer(3, 2, 1);
    layer.fill(argb(255, 9, 9, 9));
    const std::vector<int> before = layer.words();
    for (const auto& size : {std::array<int, 3>{0, 2, 1}, std::array<int, 3>{3, 0, 1},
                             std::array<int, 3>{3, 2, 0}, std::array<int, 3>{-3, 2, 1}}) {
        lumensdk::applyCommonPostProcess(layer.data(), size[0], size[1], size[2], s, 0);
        EXPECT_EQ(layer.words(), before);
    }
}
