#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumensdk::CommonFxSettings;
using namespace pptest;

namespace {

using Change = std::function<void(CommonFxSettings&)>;

struct Spot
{
    int x, y, z;
    std::string expected;
};

struct GridCase
{
    const char* name;
    int sx, sy, sz;
    Change change;
    std::vector<Spot> spots;
};

void runGridCases(const std::vector<GridCase>& cases)
{
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(c.sx, c.sy, c.sz);
        paintCoordinates(layer);
        CommonFxSettings s;
        c.change(s);
        layer.apply(s, 0);
        for (const Spot& spot : c.spots) {
            SCOPED_TRACE("cell " + at(spot.x, spot.y, spot.z));
            EXPECT_EQ(cellName(layer.colour(spot.x, spot.y, spot.z)), spot.expected);
        }
    }
}

Change brightnessMap(int v)
{
    return [v](CommonFxSettings& s) { s.CommonBrightnessMap = v; };
}

} // namespace

TEST(PostProcessCommonGeometry, BrightnessMapReordersAxes)
{
    runGridCases({
        {"YXZ on 4 x 2", 4, 2, 1, brightnessMap(3),
         {{0, 0, 0, at(0, 0)}, {1, 0, 0, at(0, 1)}, {0, 1, 0, at(1, 0)}, {1, 1, 0, at(1, 1)},
          {2, 0, 0, "none"}, {3, 1, 0, "none"}}},
        {"XYZ", 2, 3, 4, brightnessMap(1), {{1, 2, 3, at(1, 2, 3)}}},
        {"unknown value", 2, 3, 4, brightnessMap(7), {{1, 2, 3, at(1, 2, 3)}}},
        {"XZY", 2, 3, 4, brightnessMap(2),
         {{1, 2, 0, at(1, 0, 2)}, {1, 1, 2, at(1, 2, 1)}, {0, 0, 3, "none"}}},
        {"YXZ", 2, 3, 4, brightnessMap(3), {{1, 0, 2, at(0, 1, 2)}, {0, 2, 1, "none"}}},
        {"YZX", 2, 3, 4, brightnessMap(4),
         {{1, 1, 1, at(1, 1, 1)}, {0, 1, 2, at(1, 2, 0)}, {1, 2, 0, "none"}}},
        {"ZXY", 2, 3, 4, brightnessMap(5),
         {{1, 2, 0, at(0, 1, 2)}, {1, 1, 1, at(1, 1, 1)}, {0, 0, 3, "none"}}},
        {"ZYX", 2, 3, 4, brightnessMap(6), {{1, 2, 0, at(0, 2, 1)}, {0, 1, 3, "none"}}},
        // Source rows far beyond the buffer still meet the map shift.
        {"YXZ behind a map shift", 8, 2, 1,
         [](CommonFxSettings& s) {
             s.CommonBrightnessMap = 3;
             s.mapPosition = QVector3D(0, 3, 0);
         },
         {{3, 0, 0, at(0, 0)}, {4, 1, 0, at(1, 1)}, {4, 0, 0, at(0, 1)}, {5, 0, 0, "none"},
          {2, 1, 0, "none"}}},
    });
}

TEST(PostProcessCommonGeometry, MirrorAndExchangeOnStrips)
{
    struct Case
    {
        const char* name;
        int length;
        Change change;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"mirror H", 10, [](CommonFxSettings& s) { s.CommonMirror = 1; }, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"mirror HVD", 4, [](CommonFxSettings& s) { s.CommonMirror = 7; }, {3, 2, 1, 0}},
        {"mirror V on a strip", 4, [](CommonFxSettings& s) { s.CommonMirror = 2; }, {0, 1, 2, 3}},
        // The picture mirror acts on the source cell, before the map shift.
        {"mirror before the shift", 10,
         [](CommonFxSettings& s) {
             s.CommonMirror = 1;
             s.mapPosition = QVector3D(2, 0, 0);
         },
         {7, 6, 5, 4, 3, 2, 1, 0, -1, -1}},
        {"exchange on 10 cells", 10, [](CommonFxSettings& s) { s.CommonExchange = 1; },
         {5, 6, 7, 8, 9, 0, 1, 2, 3, 4}},
        {"exchange on 4 cells", 4, [](CommonFxSettings& s) { s.CommonExchange = 1; }, {2, 3, 0, 1}},
        {"exchange on 3 cells", 3, [](CommonFxSettings& s) { s.CommonExchange = 1; }, {1, 2, 0}},
        {"exchange on 2 cells", 2, [](CommonFxSettings& s) { s.CommonExchange = 1; }, {1, 0}},
        {"exchange on 1 cell", 1, [](CommonFxSettings& s) { s.CommonExchange = 7; }, {0}},
        {"exchange after the mirror", 10,
         [](CommonFxSettings& s) {
             s.CommonMirror = 1;
             s.CommonExchange = 1;
         },
         {4, 3, 2, 1, 0, 9, 8, 7, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);
        EXPECT_EQ(stripSources(c.length, s), c.expected);
    }
}

TEST(PostProcessCommonGeometry, MirrorAndExchangeOnAllAxes)
{
    const auto mirror = [](int v) { return [v](CommonFxSettings& s) { s.CommonMirror = v; }; };
    const auto exchange = [](int v) { return [v](CommonFxSettings& s) { s.CommonExchange = v; }; };
    runGridCases({
        {"mirror V", 3, 4, 2, mirror(2), {{0, 0, 0, at(0, 3, 0)}, {2, 1, 1, at(2, 2, 1)}}},
        {"mirror D", 3, 4, 2, mirror(4), {{0, 0, 0, at(0, 0, 1)}, {2, 1, 1, at(2, 1, 0)}}},
        {"mirror HV", 3, 4, 2, mirror(3), {{0, 0, 0, at(2, 3, 0)}}},
        {"mirror HD", 3, 4, 2, mirror(5), {{0, 0, 0, at(2, 0, 1)}}},
        {"mirror VD", 3, 4, 2, mirror(6), {{0, 0, 0, at(0, 3, 1)}}},
        {"mirror HVD", 3, 4, 2, mirror(7), {{0, 0, 0, at(2, 3, 1)}}},
        {"exchange HVD", 3, 4, 2, exchange(7), {{0, 0, 0, at(1, 2, 1)}, {2, 3, 1, at(0, 1, 0)}}},
        {"exchange V", 5, 6, 1, exchange(2), {{4, 0, 0, at(4, 3)}, {4, 5, 0, at(4, 2)}}},
    });
}

TEST(PostProcessCommonGeometry, KaleidoscopeFoldsIntoOneWedge)
{
    const auto kaleidoscope = [](int k) {
        return [k](CommonFxSettings& s) { s.CommonKaleidoscope = k; };
    };
    // Four segments on 5 × 5: every cell reads the wedge right of and below
    // the centre, between angle 0 and 45 degrees.
    runGridCases({
        {"four segments", 5, 5, 1, kaleidoscope(4),
         {{2, 2, 0, at(2, 2)},
          {4, 2, 0, at(4, 2)},
          {0, 2, 0, at(4, 2)},
          {2, 0, 0, at(4, 2)},
          {2, 4, 0, at(4, 2)},
          {0, 0, 0, at(4, 4)},
          {4, 0, 0, at(4, 4)},
          {4, 4, 0, at(4, 4)},
          {3, 2, 0, at(3, 2)},
          {1, 2, 0, at(3, 2)},
          {3, 3, 0, at(3, 3)},
          {1, 3, 0, at(3, 3)},
          {4, 3, 0, at(4, 3)},
          {3, 4, 0, at(4, 3)}}},
        {"six segments fold a strip at its centre", 5, 1, 1, kaleidoscope(6),
         {{0, 0, 0, at(4, 0)}, {1, 0, 0, at(3, 0)}, {2, 0, 0, at(2, 0)}, {4, 0, 0, at(4, 0)}}},
        {"planes fold alike", 3, 3, 2, kaleidoscope(4),
         {{0, 1, 1, at(2, 1, 1)}, {1, 0, 1, at(2, 1, 1)}}},
        {"zero segments is off", 3, 3, 1, kaleidoscope(0), {{0, 1, 0, at(0, 1)}}},
    });
}
