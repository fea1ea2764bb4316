#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using lumensdk::CommonFxSettings;
using namespace pptest;

namespace {

using Change = std::function<void(CommonFxSettings&)>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(PostProcessMarks, CellsWithoutALampKeepTheirColour)
{
    struct Case
    {
        const char* name;
        Change change;
    };
    const Case cases[] = {
        {"map position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(1, 1, 0); }},
        {"blur", [](CommonFxSettings& s) { s.CommonBlur = 2; }},
        {"turned and anti-aliased",
         [](CommonFxSettings& s) {
             s.MapRotation[2] = 33;
             s.MapRotationMode[1] = 1;
             s.MapRotation[1] = 20;
             s.MapRotationAA = 2;
         }},
        {"tiles", [](CommonFxSettings& s) {
             s.MapTileCount = 4;
             s.MapTileMode = 5;
             s.MapSize[1] = 60;
         }},
        {"every common effect", [](CommonFxSettings& s) {
             s.CommonBrightnessMap = 4;
             s.CommonMirror = 3;
             s.CommonExchange = 5;
             s.CommonKaleidoscope = 8;
             s.CommonStyle = 4;
             s.CommonColorCorrection = 4;
             s.CommonColorSwap = "GBR";
             s.CommonColorMask = "RW";
             s.CommonQuantize = 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(6, 4, 2);
        const int markValues[] = {1, 7, -1};
        int n = 0;
        for (int z = 0; z < 2; ++z) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x, ++n) {
                    layer.setColour(x, y, z, argb(255, 10 + n, 200 - n, 3 * n));
                    layer.setMark(x, y, z, (x + y + z) % 2 ? 0 : markValues[n % 3]);
                }
            }
        }
        const std::vector<int> before = layer.words();
        CommonFxSettings s;
        c.change(s);
        layer.apply(s, 1234567);

        int changedLampCells = 0;
        for (int z = 0; z < 2; ++z) {
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 6; ++x) {
                    const std::size_t row = (std::size_t(z) * 4 + y) * 12;
                    EXPECT_EQ(layer.mark(x, y, z), before[row + 6 + x]) << at(x, y, z);
                    if (layer.mark(x, y, z) == 0) {
                        EXPECT_EQ(int(layer.colour(x, y, z)), before[row + x]) << at(x, y, z);
                    } else {
                        changedLampCells += int(layer.colour(x, y, z)) != before[row + x];
                    }
                }
            }
        }
        EXPECT_GT(changedLampCells, 0) << "the settings left every lamp cell as it was";
    }
}

TEST(PostProcessMarks, CellsWithoutALampReadAsBlack)
{
    Layer layer(5, 1, 1);
    for (int i = 0; i < 5; ++i)
        layer.setColour(i, 0, 0, stripColour(i));
    layer.setMark(1, 0, 0, 0);
    CommonFxSettings s;
    s.mapPosition = QVector3D(1, 0, 0);
    layer.apply(s, 0);
    EXPECT_EQ(stripSource(layer.colour(0)), -1);
    EXPECT_EQ(stripSource(layer.colour(1)), 1); // no lamp: untouched
    EXPECT_EQ(stripSource(layer.colour(2)), -1); // would show cell 1
    EXPECT_EQ(stripSource(layer.colour(3)), 2);
    EXPECT_EQ(stripSource(layer.colour(4)), 3);
}

// Values read from a damaged project file must neither crash the render
// task nor show garbage.
TEST(PostProcessLimits, NonFiniteSettingsShowNothing)
{
    struct Case
    {
        const char* name;
        Change change;
        bool black; // every lamp cell ends black
    };
    const Case cases[] = {
        {"NaN size", [](CommonFxSettings& s) { s.MapSize[0] = kNaN; }, true},
        {"NaN position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(float(kNaN), 0, 0); }, true},
        {"infinite position", [](CommonFxSettings& s) { s.mapPosition = QVector3D(0, float(kInf), 0); },
         true},
        {"infinite fixed rotation", [](CommonFxSettings& s) { s.MapRotation[2] = kInf; }, true},
        {"NaN Loop speed",
         [](CommonFxSettings& s) {
             s.MapRotation[0] = kNaN;
             s.MapRotationMode[0] = 1;
         },
         true},
        {"infinite tile offset",
         [](CommonFxSettings& s) {
             s.MapTileCount = 3;
             s.MapTileMode = 1;
             s.MapTileOffset[0] = kInf;
         },
         true},
        {"NaN tile size",
         [](CommonFxSettings& s) {
             s.MapTileCount = 2;
             s.MapTileMode = 1;
             s.MapTileSize[1] = kNaN;
             s.CommonBlur = 5;
         },
         false},
        {"huge size with anti-aliasing",
         [](CommonFxSettings& s) {
             s.MapSize[0] = 1e300;
             s.MapRotationAA = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(4, 3, 2);
        layer.fill(argb(255, 50, 60, 70));
        layer.setMark(0, 0, 0, 0);
        CommonFxSettings s;
        c.change(s);
        layer.apply(s, 5000);
        EXPECT_EQ(layer.colour(0, 0, 0), argb(255, 50, 60, 70));
        if (c.black) {
            for (int z = 0; z < 2; ++z) {
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 4; ++x) {
                        if (layer.mark(x, y, z)) {
                            EXPECT_EQ(layer.colour(x, y, z), 0u) << at(x, y, z);
                        }
                    }
                }
            }
        }
    }
}

TEST(PostProcessLimits, KaleidoscopeLimitsFarSourceCells)
{
    // Swapping x and y on a wide, two-row buffer sends the kaleidoscope
    // coordinates far outside; the folded cell is limited to the last column
    // (its unlimited value does not fit an int).
    const int width = 50000;
    Layer layer(width, 2, 1);
    layer.fill(argb(255, 9, 9, 9));
    layer.setColour(width - 1, 1, 0, argb(255, 1, 2, 3));
    CommonFxSettings s;
    s.CommonBrightnessMap = 3;
    s.CommonKaleidoscope = 4;
    layer.apply(s, 0);
    EXPECT_EQ(layer.colour(width - 1, 0), argb(255, 1, 2, 3));
}
