// Colour scroll: bands through the palette, directions, cross mode, speed.

#include "ColourTestSupport.h"

#include "GradualChange.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace colourtest;

namespace {

unsigned rgb(LampGrid& grid, int x, int y, int z = 0)
{
    return unsigned(grid.colour(x, y, z)) & 0xFFFFFFu;
}

TEST(GradualChange, SingleCellStepsThroughThePalette)
{
    GradualChange e;
    LampGrid grid(1, 1, 1);
    grid.bind(&e);
    const GradualChange::Palette pal = GradualChange::defaultPalette();
    struct Step
    {
        int frame;
        int entry;
    };
    // One cell: band 1, 0.02 cells per frame at 600 BPM; the pattern moves
    // east, so the cell meets the entries in falling order.
    const Step steps[] = {{10, 0}, {40, 6}, {90, 5}, {140, 4}};
    int frame = 0;
    for (const Step& s : steps) {
        while (frame < s.frame) {
            ASSERT_TRUE(e.RenderFrame());
            ++frame;
        }
        EXPECT_EQ(rgb(grid, 0, 0), pal[s.entry] & 0xFFFFFFu) << "frame " << s.frame;
    }
}

TEST(GradualChange, SpeedZeroStandsStillButDraws)
{
    GradualChange e;
    e.setBpm(0);
    LampGrid grid(8, 4, 1, someHoles);
    grid.bind(&e);
    e.RenderFrame();
    const std::vector<int> first = grid.colours();
    for (int frame = 0; frame < 5; ++frame) {
        grid.colour(0, 1, 0) = 0;
        EXPECT_TRUE(e.RenderFrame());
    }
    EXPECT_EQ(grid.colours(), first);
    EXPECT_EQ(e.phase(), 0.0);
}

TEST(GradualChange, OneColourPaletteFillsEveryLamp)
{
    GradualChange e;
    QVector<unsigned int> one = {0xFF336699u};
    e.setVectorColor(&one);
    e.setOpacity(100);
    LampGrid grid(6, 4, 2, someHoles);
    grid.bind(&e);
    e.RenderFrame();
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if (grid.mark(x, y, z)) {
                    EXPECT_EQ(unsigned(grid.colour(x, y, z)), 0x64336699u);
                }
    EXPECT_EQ(grid.touchedHoles(), 0);
}

TEST(GradualChange, BandsRunAlongTheChosenDirection)
{
    struct Case
    {
        int direction;
        bool rowsUniform;    // every row one colour (bands across x)
        bool columnsUniform; // every column one colour (bands across y)
    };
    const Case cases[] = {{5, false, true}, {3, false, true}, {1, true, false}, {7, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        GradualChange e;
        e.setDirection(c.direction);
        e.setColourWidth(10);
        LampGrid grid(20, 20, 1);
        grid.bind(&e);
        e.RenderFrame();
        bool rowsUniform = true;
        bool columnsUniform = true;
        for (int a = 0; a < 20; ++a)
            for (int b = 1; b < 20; ++b) {
                rowsUniform &= grid.colour(b, a, 0) == grid.colour(0, a, 0);
                columnsUniform &= grid.colour(a, b, 0) == grid.colour(a, 0, 0);
            }
        EXPECT_EQ(rowsUniform, c.rowsUniform);
        EXPECT_EQ(columnsUniform, c.columnsUniform);
    }
}

TEST(GradualChange, DirectionRules)
{
    struct Case
    {
        int set;
        int index;
    };
    const Case cases[] = {{0, 0}, {4, 5}, {8, 8}, {-1, 2}, {9, 5}, {10, 1}, {11, 2}, {16, 5}};
    for (const Case& c : cases) {
        GradualChange e;
        e.setDirection(c.set);
        EXPECT_EQ(e.directionIndex(), c.index) << c.set;
        EXPECT_FALSE(e.crossMode());
    }
    GradualChange e;
    ASSERT_TRUE(readSettings(&e, QStringLiteral("<RItem RType=\"1\"><Alpha>255</Alpha>"
                                                "<DirectionIndex>4</DirectionIndex></RItem>")));
    EXPECT_TRUE(e.crossMode());
    EXPECT_EQ(e.directionIndex(), 5);
}

TEST(GradualChange, SpeedReadingAndUnit)
{
    struct Case
    {
        const char* children;
        double bpm;
    };
    const Case cases[] = {
        {"<Speed>0.5</Speed>", 300},
        {"<Speed>0.5</Speed><Bpm>450</Bpm>", 450},
        {"<Speed>1</Speed>", 600},
        {"<Speed>20000</Speed>", 9999},
        {"<Speed>1</Speed><SpeedUnit>bpm</SpeedUnit>", 1},
    };
    for (const Case& c : cases) {
        GradualChange e;
        ASSERT_TRUE(readSettings(&e, QStringLiteral("<RItem RType=\"1\"><Alpha>255</Alpha>%1</RItem>")
                                         .arg(QString::fromLatin1(c.children))));
        EXPECT_DOUBLE_EQ(e.cSpeed(), c.bpm) << c.children;
    }
    for (double bpm : {0.5, 1.0, 2.0}) {
        GradualChange e;
        e.setBpm(bpm);
        GradualChange reread;
        ASSERT_TRUE(readSettings(&reread, writeSettings(&e)));
        EXPECT_DOUBLE_EQ(reread.cSpeed(), bpm);
        std::unique_ptr<GradualChange> clone(static_cast<GradualChange*>(e.cloneNewObj()));
        EXPECT_DOUBLE_EQ(clone->cSpeed(), bpm);
    }
    GradualChange e;
    e.setSpeed(-3);
    EXPECT_DOUBLE_EQ(e.cSpeed(), 600);
}

TEST(GradualChange, PaletteChangeReachesTheNextFrameWhole)
{
    GradualChange e;
    LampGrid grid(4, 4, 1);
    grid.bind(&e);
    QVector<unsigned int> pal = {0xFF010101u};
    e.setVectorColor(&pal);
    pal[0] = 0xFF020202u; // the effect keeps its own copy
    e.RenderFrame();
    EXPECT_EQ(rgb(grid, 2, 2), 0x010101u);
    QVector<unsigned int> empty;
    e.setVectorColor(&empty); // ignored
    e.setVectorColor(nullptr);
    EXPECT_EQ(e.palette().size(), 1);
}

// A shift out of all range (infinite, or not a number) leaves the pattern
// coordinate without a value: every lamp shows the first palette entry, in
// both edge kinds and in cross mode, instead of a colour made of undefined
// conversions.
TEST(GradualChange, PatternCoordinateWithoutValueShowsTheFirstEntry)
{
    struct Case
    {
        const char* what;
        std::function<void(GradualChange&)> spoil;
    };
    const Case cases[] = {
        {"infinite shift", [](GradualChange& e) { e.setShiftPercent(std::numeric_limits<double>::infinity()); }},
        {"shift NaN", [](GradualChange& e) { e.setShiftPercent(std::numeric_limits<double>::quiet_NaN()); }},
        {"-infinite shift, cross mode",
         [](GradualChange& e) {
             e.setShiftPercent(-std::numeric_limits<double>::infinity());
             e.setCrossMode(true);
         }},
    };
    for (const Case& c : cases) {
        for (bool gradient : {false, true}) {
            GradualChange e;
            QVector<unsigned int> pal = {0xFF102030u, 0xFFA0B0C0u, 0xFF00FF00u};
            e.setVectorColor(&pal);
            e.setGradient(gradient);
            e.setOpacity(200);
            c.spoil(e);
            LampGrid grid(9, 5, 2, someHoles);
            grid.bind(&e);
            for (int frame = 0; frame < 2; ++frame)
                ASSERT_TRUE(e.RenderFrame()) << c.what;
            for (int z = 0; z < 2; ++z)
                for (int y = 0; y < 5; ++y)
                    for (int x = 0; x < 9; ++x)
                        if (grid.mark(x, y, z)) {
                            EXPECT_EQ(unsigned(grid.colour(x, y, z)), 0xC8102030u)
                                << c.what << " gradient " << gradient << " at " << x << "," << y << "," << z;
                        }
            EXPECT_EQ(grid.touchedHoles(), 0) << c.what;
        }
    }
    // A shift so large that no integer holds the band number still gives
    // whole palette entries (hard edges: every position is a band start).
    GradualChange e;
    QVector<unsigned int> pal = {0xFF102030u, 0xFFA0B0C0u, 0xFF00FF00u};
    e.setVectorColor(&pal);
    e.setShiftPercent(1e22);
    LampGrid grid(9, 5, 1);
    grid.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const unsigned c = unsigned(grid.colour(x, y, 0)) | 0xFF000000u;
            EXPECT_TRUE(pal.contains(c)) << std::hex << c << " at " << std::dec << x << "," << y;
        }
}

} // namespace
