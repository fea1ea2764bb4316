#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumensdk::CommonFxSettings;
using namespace pptest;

namespace {

using Change = std::function<void(CommonFxSettings&)>;

struct StripCase
{
    const char* name;
    int length;
    Change change;
    std::vector<int> expected; // source cell per cell, -1 = black
};

std::vector<int> shifted(int n, int by)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
        out.push_back(i - by >= 0 && i - by < n ? i - by : -1);
    return out;
}

// Whole 3 × 3 pictures, row-major, named by the source cell of each cell.
const std::vector<std::string> kSame = {at(0, 0), at(1, 0), at(2, 0), at(0, 1), at(1, 1),
                                        at(2, 1), at(0, 2), at(1, 2), at(2, 2)};
const std::vector<std::string> kQuarterTurn = {at(0, 2), at(0, 1), at(0, 0), at(1, 2), at(1, 1),
                                               at(1, 0), at(2, 2), at(2, 1), at(2, 0)};
const std::vector<std::string> kHalfTurn = {at(2, 2), at(1, 2), at(0, 2), at(2, 1), at(1, 1),
                                            at(0, 1), at(2, 0), at(1, 0), at(0, 0)};
const std::vector<std::string> kThreeQuarterTurn = {at(2, 0), at(2, 1), at(2, 2), at(1, 0), at(1, 1),
                                                    at(1, 2), at(0, 0), at(0, 1), at(0, 2)};
const std::vector<std::string> kFlipRows = {at(0, 2), at(1, 2), at(2, 2), at(0, 1), at(1, 1),
                                            at(2, 1), at(0, 0), at(1, 0), at(2, 0)};
const std::vector<std::string> kFlipColumns = {at(2, 0), at(1, 0), at(0, 0), at(2, 1), at(1, 1),
                                               at(0, 1), at(2, 2), at(1, 2), at(0, 2)};

std::vector<std::string> gridAfter(const CommonFxSettings& s, qint64 epochMs)
{
    Layer layer(3, 3, 1);
    paintCoordinates(layer);
    layer.apply(s, epochMs);
    return planeNames(layer);
}

} // namespace

TEST(PostProcessMapTransform, StripsMoveScaleAndMirror)
{
    const StripCase cases[] = {
        {"position 5 on 20 cells", 20, [](CommonFxSettings& s) { s.mapPosition = QVector3D(5, 0, 0); },
         shifted(20, 5)},
        {"position -3 on 10 cells", 10, [](CommonFxSettings& s) { s.mapPosition = QVector3D(-3, 0, 0); },
         shifted(10, -3)},
        // Half cells round up: the picture point -0.5 is outside, 0.5 shows cell 1.
        {"position 0.5", 5, [](CommonFxSettings& s) { s.mapPosition = QVector3D(0.5f, 0, 0); },
         {-1, 1, 2, 3, 4}},
        {"position -0.5", 5, [](CommonFxSettings& s) { s.mapPosition = QVector3D(-0.5f, 0, 0); },
         {1, 2, 3, 4, -1}},
        {"position off the strip in y", 5, [](CommonFxSettings& s) { s.mapPosition = QVector3D(0, 1, 0); },
         {-1, -1, -1, -1, -1}},
        {"size 50 on 21 cells", 21, [](CommonFxSettings& s) { s.MapSize[0] = 50; },
         {-1, -1, -1, -1, -1, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, -1, -1, -1, -1, -1}},
        {"size 200", 5, [](CommonFxSettings& s) { s.MapSize[0] = 200; }, {1, 2, 2, 3, 3}},
        {"size 0 keeps only the centre", 5, [](CommonFxSettings& s) { s.MapSize[0] = 0; },
         {-1, -1, 2, -1, -1}},
        {"size 50 around a moved centre", 21,
         [](CommonFxSettings& s) {
             s.MapSize[0] = 50;
             s.mapPosition = QVector3D(2, 0, 0);
         },
         {-1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, -1, -1, -1}},
        {"map mirror H", 10, [](CommonFxSettings& s) { s.MapMirrorMode = 1; },
         {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"map mirror V on a strip", 4, [](CommonFxSettings& s) { s.MapMirrorMode = 2; }, {0, 1, 2, 3}},
        {"map mirror after the shift", 10,
         [](CommonFxSettings& s) {
             s.MapMirrorMode = 1;
             s.mapPosition = QVector3D(2, 0, 0);
         },
         {-1, -1, 9, 8, 7, 6, 5, 4, 3, 2}},
        {"half turn about z", 7, [](CommonFxSettings& s) { s.MapRotation[2] = 180; },
         {6, 5, 4, 3, 2, 1, 0}},
        {"half turn about y", 7, [](CommonFxSettings& s) { s.MapRotation[1] = 180; },
         {6, 5, 4, 3, 2, 1, 0}},
        {"half turn about x", 7, [](CommonFxSettings& s) { s.MapRotation[0] = 180; },
         {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);
        EXPECT_EQ(stripSources(c.length, s), c.expected);
    }
}

TEST(PostProcessMapTransform, RotationTurnsAboutTheCentre)
{
    struct Case
    {
        const char* name;
        Change change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"quarter turn about z", [](CommonFxSettings& s) { s.MapRotation[2] = 90; }, kQuarterTurn},
        {"half turn about z", [](CommonFxSettings& s) { s.MapRotation[2] = 180; }, kHalfTurn},
        {"three quarters about z", [](CommonFxSettings& s) { s.MapRotation[2] = 270; },
         kThreeQuarterTurn},
        {"minus a quarter about z", [](CommonFxSettings& s) { s.MapRotation[2] = -90; },
         kThreeQuarterTurn},
        {"full turn", [](CommonFxSettings& s) { s.MapRotation[2] = 360; }, kSame},
        // A flat layout flipped about x or y keeps every row and column.
        {"half turn about x flips rows", [](CommonFxSettings& s) { s.MapRotation[0] = 180; }, kFlipRows},
        {"half turn about y flips columns", [](CommonFxSettings& s) { s.MapRotation[1] = 180; },
         kFlipColumns},
        {"a quarter about x leaves the plane",
         [](CommonFxSettings& s) { s.MapRotation[0] = 90; },
         {"none", "none", "none", at(0, 1), at(1, 1), at(2, 1), "none", "none", "none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);
        EXPECT_EQ(gridAfter(s, 0), c.expected);
    }

    // The centre moves with the map position.
    CommonFxSettings s;
    s.MapRotation[2] = 180;
    s.mapPosition = QVector3D(1, 0, 0);
    Layer layer(5, 5, 1);
    paintCoordinates(layer);
    layer.apply(s, 0);
    EXPECT_EQ(cellName(layer.colour(3, 2)), at(2, 2));
    EXPECT_EQ(cellName(layer.colour(1, 0)), at(4, 4));
    EXPECT_EQ(cellName(layer.colour(4, 4)), at(1, 0));
    EXPECT_EQ(cellName(layer.colour(0, 2)), "none");
}

TEST(PostProcessMapTransform, LoopRotationFollowsTheClock)
{
    struct Case
    {
        const char* name;
        double value;
        int mode;
        qint64 epochMs;
        std::vector<std::string> expected;
    };
    const qint64 tenMinuteMark = 1700000400000; // a multiple of ten minutes
    const Case cases[] = {
        {"36/s at 0 s", 36, 1, 0, kSame},
        {"36/s at 2.5 s", 36, 1, 2500, kQuarterTurn},
        {"36/s at 5 s", 36, 1, 5000, kHalfTurn},
        {"36/s at 10 s is a full turn", 36, 1, 10000, kSame},
        {"36/s at 602.5 s restarts after ten minutes", 36, 1, 602500, kQuarterTurn},
        {"36/s on today's clock", 36, 1, tenMinuteMark + 2500, kQuarterTurn},
        {"-36/s at 2.5 s", -36, 1, 2500, kThreeQuarterTurn},
        // 0.25/s stands at 90 degrees after 360 s; without the restart it
        // would stand at 150 after 600 s and at 240 after 960 s.
        {"0.25/s at 360 s", 0.25, 1, 360000, kQuarterTurn},
        {"0.25/s at the ten-minute mark", 0.25, 1, 600000, kSame},
        {"0.25/s at 960 s", 0.25, 1, 960000, kQuarterTurn},
        {"0.25/s at a ten-minute mark of today's clock", 0.25, 1, tenMinuteMark, kSame},
        {"0.25/s 360 s after it", 0.25, 1, tenMinuteMark + 360000, kQuarterTurn},
        {"Fixed ignores the clock", 90, 0, 2500, kQuarterTurn},
        {"mode 2 is not Loop", 90, 2, 2500, kQuarterTurn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        s.MapRotation[2] = c.value;
        s.MapRotationMode[2] = c.mode;
        EXPECT_EQ(gridAfter(s, c.epochMs), c.expected);
    }
}

TEST(PostProcessMapTransform, AntiAliasingAveragesSubCellSamples)
{
    struct Case
    {
        const char* name;
        int aa;
        int x, y, z;
        std::vector<int> red;   // plane 0, row-major
        std::vector<int> alpha;
    };
    // Sub-samples outside the buffer count as black: edges and corners fade.
    const std::vector<int> fadedRed = {50, 100, 50, 100, 200, 100, 50, 100, 50};
    const std::vector<int> fadedAlpha = {63, 127, 63, 127, 255, 127, 63, 127, 63};
    const Case cases[] = {
        {"four samples", 1, 3, 3, 1, fadedRed, fadedAlpha},
        // A flat layout has no depth to spread into: the samples stay in the plane.
        {"eight samples on one plane", 2, 3, 3, 1, fadedRed, fadedAlpha},
        {"four samples on a strip", 1, 3, 1, 1, {100, 200, 100}, {127, 255, 127}},
        {"eight samples on a strip", 2, 3, 1, 1, {100, 200, 100}, {127, 255, 127}},
        // The front plane of a cube: half of the eight samples lie in front of it.
        {"eight samples on a cube", 2, 3, 3, 3, {25, 50, 25, 50, 100, 50, 25, 50, 25},
         {31, 63, 31, 63, 127, 63, 31, 63, 31}},
        {"no anti-aliasing", 0, 3, 1, 2, {200, 200, 200}, {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(c.x, c.y, c.z);
        layer.fill(argb(255, 200, 200, 200));
        CommonFxSettings s;
        s.MapRotationAA = c.aa;
        s.MapUnitMode = 1; // lets the step run with AA off
        layer.apply(s, 0);
        std::vector<int> red, alpha;
        for (int y = 0; y < c.y; ++y) {
            for (int x = 0; x < c.x; ++x) {
                red.push_back(redOf(layer.colour(x, y)));
                alpha.push_back(alphaOf(layer.colour(x, y)));
                EXPECT_EQ(blueOf(layer.colour(x, y)), red.back());
            }
        }
        EXPECT_EQ(red, c.red);
        EXPECT_EQ(alpha, c.alpha);
    }
}

TEST(PostProcessMapTransform, TilesRepeatThePicture)
{
    const auto alongX = [](CommonFxSettings& s, int count, int mode) {
        s.MapTileCount = count;
        s.MapTileMode = mode;
        // No spacing in y and z, so the tiles lie along x only.
        s.MapTileOffset[1] = -1;
        s.MapTileOffset[2] = -1;
    };
    const StripCase cases[] = {
        // Default spacing is one buffer per axis: on a single plane the outer
        // tiles sit a whole plane away in z and only the middle one shows.
        {"three default tiles on one plane", 6,
         [](CommonFxSettings& s) {
             s.MapTileCount = 3;
             s.MapTileMode = 1;
         },
         {0, 1, 2, 3, 4, 5}},
        {"three half-size tiles", 9,
         [&](CommonFxSettings& s) {
             alongX(s, 3, 1);
             s.MapSize[0] = 50;
         },
         {5, 7, 0, 2, 4, 6, 8, 1, 3}},
        {"three half-size tiles, odd ones mirrored", 9,
         [&](CommonFxSettings& s) {
             alongX(s, 3, 2);
             s.MapSize[0] = 50;
         },
         {5, 7, 8, 6, 4, 2, 0, 1, 3}},
        {"tile mirror on y leaves a strip alone", 9,
         [&](CommonFxSettings& s) {
             alongX(s, 3, 3);
             s.MapSize[0] = 50;
         },
         {5, 7, 0, 2, 4, 6, 8, 1, 3}},
        {"tile size halves the tile", 9,
         [&](CommonFxSettings& s) {
             alongX(s, 3, 1);
             s.MapTileSize[0] = 50;
         },
         {5, 7, 0, 2, 4, 6, 8, 1, 3}},
        {"tile row shifted", 9,
         [&](CommonFxSettings& s) {
             alongX(s, 3, 1);
             s.MapSize[0] = 50;
             s.MapTilePos[0] = 1;
         },
         {3, 5, 7, 0, 2, 4, 6, 8, 1}},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);
        EXPECT_EQ(stripSources(c.length, s), c.expected);
    }
}

TEST(PostProcessMapTransform, OverlappingTilesShowTheMostOpaqueColour)
{
    // Two tiles half a cell either side: cell i sees cells i + 1 (tile 0) and i (tile 1).
    Layer layer(5, 1, 1);
    const int alphas[5] = {10, 200, 50, 50, 0};
    for (int i = 0; i < 5; ++i)
        layer.setColour(i, 0, 0, argb(alphas[i], i + 1, 0, 0));
    CommonFxSettings s;
    s.MapTileCount = 2;
    s.MapTileMode = 1;
    s.MapTileOffset[0] = -4;
    s.MapTileOffset[1] = -1;
    s.MapTileOffset[2] = -1;
    layer.apply(s, 0);

    EXPECT_EQ(layer.colour(0), argb(200, 2, 0, 0)); // only tile 0 lies inside
    EXPECT_EQ(layer.colour(1), argb(200, 2, 0, 0)); // tile 1 is more opaque
    EXPECT_EQ(layer.colour(2), argb(50, 4, 0, 0));  // equal alpha: tile 0 wins
    EXPECT_EQ(layer.colour(3), argb(50, 4, 0, 0));  // tile 0 is transparent
    EXPECT_EQ(layer.colour(4), 0u);                 // a transparent colour never wins
}
