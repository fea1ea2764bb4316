#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumensdk::CommonFxSettings;
using namespace pptest;

namespace {

// One lit lamp in the middle of a black 5 × 5 plane.
void lightCentre(Layer& layer, quint32 c)
{
    layer.fill(0);
    layer.setColour(2, 2, 0, c);
}

} // namespace

TEST(PostProcessNeighbourhood, BlurOfOneLitLampSpreadsByTheWeights)
{
    // An ARGB of 255 everywhere, so red shows the rounded share and alpha
    // its integer part.
    struct Case
    {
        const char* name;
        int blur;
        int dx, dy; // cell relative to the lit lamp
        int red, alpha;
    };
    const Case cases[] = {
        {"box: the lamp", 1, 0, 0, 28, 28},
        {"box: a diagonal neighbour", 1, 1, 1, 28, 28},
        {"box: two away", 1, 2, 0, 0, 0},
        {"B-spline: the lamp", 2, 0, 0, 36, 35},
        {"B-spline: a neighbour", 2, 1, 0, 24, 23},
        {"B-spline: a diagonal neighbour", 2, -1, 1, 16, 15},
        {"B-spline: the far corner", 2, 2, 2, 1, 0},
        {"Catmull-Rom: the lamp", 3, 0, 0, 64, 63},
        {"Catmull-Rom: a neighbour", 3, 0, -1, 32, 31},
        {"Catmull-Rom: two away", 3, 2, 0, 0, 0},
        {"Gaussian: the lamp", 4, 0, 0, 64, 63},
        {"Gaussian: a diagonal neighbour", 4, 1, -1, 16, 15},
        {"Mitchell: the lamp", 5, 0, 0, 28, 28},
        {"Mitchell: a neighbour", 5, -1, 0, 21, 21},
        {"Mitchell: two away", 5, 0, 2, 7, 7},
        {"Mitchell: the far corner", 5, -2, -2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(5, 5, 1);
        lightCentre(layer, argb(255, 255, 255, 255));
        CommonFxSettings s;
        s.CommonBlur = c.blur;
        layer.apply(s, 0);
        const quint32 got = layer.colour(2 + c.dx, 2 + c.dy);
        EXPECT_EQ(redOf(got), c.red);
        EXPECT_EQ(alphaOf(got), c.alpha);
    }
}

TEST(PostProcessNeighbourhood, BoxBlurGivesEachNeighbourANinth)
{
    Layer layer(5, 5, 1);
    lightCentre(layer, argb(255, 180, 90, 27));
    CommonFxSettings s;
    s.CommonBlur = 1;
    layer.apply(s, 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            SCOPED_TRACE(at(x, y));
            const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_EQ(layer.colour(x, y), near ? argb(28, 20, 10, 3) : 0u);
        }
    }
}

TEST(PostProcessNeighbourhood, KernelsOnFlatAndLitAreas)
{
    struct Case
    {
        const char* name;
        int style;
        int blur;
        bool flat;   // flat grey everywhere, else one lit lamp in black
        int value;   // the grey or the lamp's channels
        int dx, dy;  // cell relative to the centre
        int expected;
    };
    const Case cases[] = {
        {"edge on flat", 1, 0, true, 60, 0, 0, 0},
        {"edge enhance on flat", 2, 0, true, 60, 0, 0, 0},
        {"emboss on flat", 3, 0, true, 60, 0, 0, 188},
        {"emboss enhance on flat", 4, 0, true, 60, 0, 0, 215},
        {"emboss on bright flat is limited", 3, 0, true, 200, 0, 0, 255},
        {"edge on a lit lamp", 1, 0, false, 20, 0, 0, 160},
        {"edge enhance on a lit lamp", 2, 0, false, 20, 0, 0, 232},
        {"edge beside a lit lamp", 1, 0, false, 20, 1, 1, 0},
        {"emboss below-right of a lit lamp", 3, 0, false, 20, 1, 1, 88},
        {"emboss above-left of a lit lamp", 3, 0, false, 20, -1, -1, 168},
        {"style wins over blur", 3, 1, true, 60, 0, 0, 188},
        {"sharpen on flat", 0, 6, true, 60, 0, 0, 60},
        {"sharpen on a lit lamp", 0, 6, false, 40, 0, 0, 200},
        {"sharpen on a bright lamp is limited", 0, 6, false, 60, 0, 0, 255},
        {"sharpen beside a lit lamp", 0, 6, false, 40, 1, 0, 0},
        {"sharpen ignores diagonals", 0, 6, false, 40, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(5, 5, 1);
        const quint32 colour = argb(255, c.value, c.value, c.value);
        if (c.flat)
            layer.fill(colour);
        else
            lightCentre(layer, colour);
        CommonFxSettings s;
        s.CommonStyle = c.style;
        s.CommonBlur = c.blur;
        layer.apply(s, 0);
        const quint32 got = layer.colour(2 + c.dx, 2 + c.dy);
        EXPECT_EQ(redOf(got), c.expected);
        EXPECT_EQ(greenOf(got), c.expected);
        EXPECT_EQ(blueOf(got), c.expected);
        // Alpha comes from the cell's own picture value.
        EXPECT_EQ(alphaOf(got), (c.flat || (c.dx == 0 && c.dy == 0)) ? 255 : 0);
    }
}

TEST(PostProcessNeighbourhood, OutsideTheBufferReadsBlack)
{
    // Box blur of a flat 3 × 3: a corner sees four of its nine samples.
    Layer layer(3, 3, 1);
    layer.fill(argb(255, 90, 90, 90));
    CommonFxSettings s;
    s.CommonBlur = 1;
    layer.apply(s, 0);
    EXPECT_EQ(layer.colour(0, 0), argb(113, 40, 40, 40));
    EXPECT_EQ(layer.colour(1, 0), argb(170, 60, 60, 60));
    EXPECT_EQ(layer.colour(1, 1), argb(255, 90, 90, 90));
}

// Whether a lamp cell's colour is right must not depend on how many other
// cells carry a lamp: a dense layout and a sparse one with the same rendered
// colours agree at every lamp the sparse one has.
TEST(PostProcessNeighbourhood, SparseAndDenseLayoutsAgree)
{
    struct Case
    {
        const char* name;
        std::function<void(CommonFxSettings&)> change;
    };
    const Case cases[] = {
        {"blur with a turned, anti-aliased map",
         [](CommonFxSettings& s) {
             s.CommonBlur = 2;
             s.MapRotation[2] = 30;
             s.MapRotationAA = 2;
             s.mapPosition = QVector3D(1.5f, -2, 0);
         }},
        {"emboss with tiles",
         [](CommonFxSettings& s) {
             s.CommonStyle = 4;
             s.MapTileCount = 3;
             s.MapTileMode = 2;
             s.MapSize[0] = 40;
             s.MapTileOffset[2] = -1;
         }},
        {"sharpen with a shift and a mirror",
         [](CommonFxSettings& s) {
             s.CommonBlur = 6;
             s.mapPosition = QVector3D(-3, 1, 0);
             s.MapMirrorMode = 3;
         }},
        {"Catmull-Rom blur with an anti-aliased zoom at the edge",
         [](CommonFxSettings& s) {
             s.CommonBlur = 3;
             s.MapRotationAA = 1;
             s.MapSize[0] = 150;
             s.MapSize[1] = 70;
             s.mapPosition = QVector3D(14, 0, 0);
         }},
    };
    const int n = 30;
    const int lit[][2] = {{3, 3}, {5, 4}, {12, 9}, {15, 15}, {16, 15}, {28, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonFxSettings s;
        c.change(s);

        Layer dense(n, n, 1);
        dense.fill(0);
        for (const auto& p : lit)
            dense.setColour(p[0], p[1], 0, argb(255, 40 * p[0] % 256, 17 * p[1], 200));

        // The sparse layout keeps the lit lamps, the corners and a few cells
        // that the dense run lit up.
        std::vector<std::pair<int, int>> cells = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
        for (const auto& p : lit)
            cells.emplace_back(p[0], p[1]);
        {
            Layer probe(n, n, 1);
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    probe.setColour(x, y, 0, dense.colour(x, y));
            probe.apply(s, 0);
            int picked = 0;
            for (int y = 0; y < n && picked < 8; ++y) {
                for (int x = 0; x < n && picked < 8; x += 3) {
                    if (probe.colour(x, y) != 0) {
                        cells.emplace_back(x, y);
                        ++picked;
                    }
                }
            }
            ASSERT_GT(picked, 0) << "the case shows nothing to compare";
        }

        Layer sparse(n, n, 1);
        sparse.fill(0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                sparse.setMark(x, y, 0, 0);
        for (const auto& p : lit)
            sparse.setColour(p[0], p[1], 0, dense.colour(p[0], p[1]));
        for (const auto& cell : cells)
            sparse.setMark(cell.first, cell.second, 0, 1);

        dense.apply(s, 0);
        sparse.apply(s, 0);
        for (const auto& cell : cells) {
            EXPECT_EQ(sparse.colour(cell.first, cell.second), dense.colour(cell.first, cell.second))
                << at(cell.first, cell.second);
        }
    }
}
