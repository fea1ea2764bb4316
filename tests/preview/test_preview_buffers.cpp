// The preview's colour model: buffers, marking from the patch table, swaps,
// the output grid, reset to black, detach and the colour rules.
#include "PreviewColorBuffers.h"
#include "PreviewTestSupport.h"

#include <gtest/gtest.h>

namespace {

using preview_test::Lamp;

QImage icon(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

const float* cell(float*** b, int z, int y, int x)
{
    return b[z][y] + 3 * x;
}

bool allNegative(float*** b, int x, int y, int z)
{
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < 3 * x; ++i)
                if (b[k][j][i] != -1.0f)
                    return false;
    return true;
}

TEST(PreviewBuffers, StartupImageUntilTheFirstBufferRequest)
{
    PreviewColorBuffers colours(icon(4, 3, QColor(255, 0, 51)));
    EXPECT_TRUE(colours.startupMode());
    EXPECT_EQ(colours.X(), 4);
    EXPECT_EQ(colours.Y(), 3);
    EXPECT_EQ(colours.Z(), 5);
    EXPECT_TRUE(colours.isLampCell(4, 2, 3));
    EXPECT_FALSE(colours.isLampCell(5, 0, 0));
    EXPECT_EQ(colours.cellColor(0, 0, 0, nullptr), QColor(255, 0, 51));
    // A swap before any buffer was asked for changes nothing.
    colours.swapColorBuffers();
    EXPECT_EQ(colours.writeIndex(), 0);
    EXPECT_TRUE(colours.startupMode());

    // A frame written before the first rebuild lands in an icon-sized buffer.
    float*** back = colours.backColorBuffer();
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(colours.startupMode());
    EXPECT_FLOAT_EQ(cell(back, 4, 2, 3)[0], 1.0f);
    EXPECT_FLOAT_EQ(cell(back, 4, 2, 3)[2], 0.2f);
    back[0][0][0] = 0.5f;
    colours.swapColorBuffers();
    EXPECT_EQ(colours.writeIndex(), 1);
    EXPECT_FLOAT_EQ(cell(colours.frontBuffer(), 0, 0, 0)[0], 0.5f);
    EXPECT_NE(colours.backColorBuffer(), back);
}

TEST(PreviewBuffers, RebuildMarksFixturesOfEveryUniverseUpTo1024)
{
    auto layout = preview_test::layoutWith({
        {1, 1, 1, 1},    // first cell
        {7, 3, 2, 2},    // last cell of a 3 x 2 x 2 matrix
        {1024, 2, 1, 1}, // the last universe counts too
        {2, 4, 1, 1},    // x = X + 1: outside
        {3, 0, 1, 1},    // a coordinate of 0: outside
    });
    PreviewColorBuffers colours{QImage()};
    float*** back = colours.rebuildColorBuffers(QVector3D(3, 2, 2), layout->patchTable, 1024, layout.get());
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(colours.startupMode());
    EXPECT_EQ(colours.writeIndex(), 0);
    for (float*** b : {back, colours.frontBuffer()}) {
        EXPECT_FLOAT_EQ(cell(b, 0, 0, 0)[0], 0.0f);
        EXPECT_FLOAT_EQ(cell(b, 0, 0, 0)[1], -1.0f);
        EXPECT_FLOAT_EQ(cell(b, 1, 1, 2)[0], 0.0f);
        EXPECT_FLOAT_EQ(cell(b, 0, 0, 1)[0], 0.0f) << "universe 1024";
        EXPECT_FLOAT_EQ(cell(b, 0, 0, 2)[0], -1.0f);
    }
    EXPECT_TRUE(colours.isLampCell(0, 0, 1));
    EXPECT_FALSE(colours.isLampCell(0, 1, 0));
    EXPECT_FALSE(colours.isLampCell(0, 0, 3)) << "outside the size";

    // A universe count of 2 scans row 1 only.
    colours.rebuildColorBuffers(QVector3D(3, 2, 2), layout->patchTable, 2, layout.get());
    EXPECT_TRUE(colours.isLampCell(0, 0, 0));
    EXPECT_FALSE(colours.isLampCell(0, 0, 1));
}

TEST(PreviewBuffers, SameSizeRefillsInPlaceOtherSizesReallocate)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1}});
    PreviewColorBuffers colours{QImage()};
    float*** first = colours.rebuildColorBuffers(QVector3D(2, 2, 1), layout->patchTable, 2, layout.get());
    colours.swapColorBuffers();
    first[0][1][0] = 0.7f;
    float*** again = colours.rebuildColorBuffers(QVector3D(2.9f, 2, 1), layout->patchTable, 2, layout.get());
    EXPECT_EQ(again, first) << "same size after truncation: no reallocation";
    EXPECT_EQ(colours.writeIndex(), 0);
    EXPECT_FLOAT_EQ(again[0][1][0], -1.0f);

    auto none = preview_test::layoutWith({});
    float*** bigger = colours.rebuildColorBuffers(QVector3D(3, 2, 1), none->patchTable, 2, none.get());
    ASSERT_NE(bigger, nullptr);
    EXPECT_TRUE(allNegative(bigger, 3, 2, 1)) << "a new buffer holds -1 everywhere";
    EXPECT_EQ(colours.X(), 3);
    EXPECT_EQ(colours.busy(), 0);

    // No table or no layout: nothing changes.
    EXPECT_EQ(colours.rebuildColorBuffers(QVector3D(5, 5, 5), nullptr, 2, layout.get()), nullptr);
    EXPECT_EQ(colours.rebuildColorBuffers(QVector3D(5, 5, 5), layout->patchTable, 2, nullptr), nullptr);
    EXPECT_EQ(colours.X(), 3);

    // A zero size gives empty buffers.
    float*** empty = colours.rebuildColorBuffers(QVector3D(0, 2, 1), layout->patchTable, 2, layout.get());
    EXPECT_NE(empty, nullptr);
    EXPECT_FALSE(colours.isLampCell(0, 0, 0));
}

TEST(PreviewBuffers, TwoSwapsReturnTheWriteIndex)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1}});
    PreviewColorBuffers colours{QImage()};
    float*** a = colours.rebuildColorBuffers(QVector3D(1, 1, 1), layout->patchTable, 2, layout.get());
    colours.swapColorBuffers();
    float*** b = colours.backColorBuffer();
    EXPECT_NE(a, b);
    EXPECT_EQ(colours.frontBuffer(), a);
    colours.swapColorBuffers();
    EXPECT_EQ(colours.writeIndex(), 0);
    EXPECT_EQ(colours.backColorBuffer(), a);
}

TEST(PreviewBuffers, ColourRulesOfBothViews)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 1, 1}});
    PreviewColorBuffers colours{QImage()};
    colours.rebuildColorBuffers(QVector3D(4, 1, 1), layout->patchTable, 2, layout.get());
    float*** back = colours.backColorBuffer();
    const float written[3][3] = {{1.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.7f, -0.2f, 0.0f}};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            back[0][0][3 * x + c] = written[x][c];
    colours.swapColorBuffers();
    float*** front = colours.frontBuffer();

    struct Case
    {
        int x;
        QColor flat;
        float r3, g3, b3;
    };
    const float grey = PreviewColorBuffers::kUnlitGreyF;
    const Case cases[] = {
        {0, QColor(255, 128, 0), 1.0f, 0.5f, 0.0f},
        {1, QColor(35, 35, 35), grey, grey, grey}, // exactly black: unlit grey
        {2, QColor(255, 0, 0), 1.7f, -0.2f, 0.0f}, // 2-D clamps, 3-D passes as is
        {3, QColor(35, 35, 35), -1.0f, -1.0f, -1.0f}, // no fixture: grey in 2-D, never drawn in 3-D
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(colours.cellColor(0, 0, c.x, front), c.flat);
        float rgb[3];
        colours.cellColor3D(0, 0, c.x, front, rgb);
        EXPECT_FLOAT_EQ(rgb[0], c.r3);
        EXPECT_FLOAT_EQ(rgb[1], c.g3);
        EXPECT_FLOAT_EQ(rgb[2], c.b3);
    }
}

TEST(PreviewBuffers, ResetToBlackShowsFixturesBlackUntilTheNextSwap)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1}});
    PreviewColorBuffers colours{QImage()};
    colours.rebuildColorBuffers(QVector3D(2, 1, 1), layout->patchTable, 2, layout.get());
    float*** back = colours.backColorBuffer();
    back[0][0][0] = 0.9f;
    colours.swapColorBuffers();
    preview_test::Grid grid(layout.get(), 2, 1, 1);
    colours.setOutputGrid(grid.ptr(), 2, 1, 1);

    colours.resetColorsToBlack();
    EXPECT_FALSE(colours.hasOutputGrid()) << "the grid is dropped";
    EXPECT_TRUE(colours.showBlack());
    float*** front = colours.frontBuffer();
    for (float*** b : {front, colours.backColorBuffer()}) {
        EXPECT_FLOAT_EQ(b[0][0][0], 0.0f);
        EXPECT_FLOAT_EQ(b[0][0][3], -1.0f) << "empty cells stay empty";
    }
    EXPECT_EQ(colours.cellColor(0, 0, 0, front), QColor(0, 0, 0));
    float rgb[3];
    colours.cellColor3D(0, 0, 0, front, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.0f);

    colours.swapColorBuffers();
    EXPECT_FALSE(colours.showBlack());
    EXPECT_EQ(colours.cellColor(0, 0, 0, colours.frontBuffer()), QColor(35, 35, 35));
}

TEST(PreviewBuffers, OutputGridDecidesFixtureCellsAndColours)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1, 300, 128, -4}, {1, 2, 1, 1, 0, 0, 0}});
    PreviewColorBuffers colours{QImage()};
    colours.rebuildColorBuffers(QVector3D(3, 1, 1), layout->patchTable, 2, layout.get());
    preview_test::Grid grid(layout.get(), 3, 1, 1);
    // The float buffers mark a cell the grid does not hold.
    colours.backColorBuffer()[0][0][6] = 0.0f;
    colours.setOutputGrid(grid.ptr(), 3, 1, 1);
    EXPECT_TRUE(colours.isLampCell(0, 0, 0));
    EXPECT_FALSE(colours.isLampCell(0, 0, 2)) << "a null reference is no fixture";
    float*** front = colours.frontBuffer();
    EXPECT_EQ(colours.cellColor(0, 0, 0, front), QColor(255, 128, 0));
    EXPECT_EQ(colours.cellColor(0, 0, 1, front), QColor(35, 35, 35));
    float rgb[3];
    colours.cellColor3D(0, 0, 0, front, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 300.0f / 255.0f);

    colours.setOutputGrid(nullptr, 3, 1, 1);
    EXPECT_TRUE(colours.isLampCell(0, 0, 2)) << "without a grid the buffers decide";
}

TEST(PreviewBuffers, DetachLeavesNothingToPaintAndTheNextRebuildAllocates)
{
    auto layout = preview_test::layoutWith({{1, 1, 1, 1}});
    PreviewColorBuffers colours{QImage()};
    float*** old = colours.rebuildColorBuffers(QVector3D(2, 2, 1), layout->patchTable, 2, layout.get());
    colours.detachColorBuffers();
    EXPECT_EQ(colours.X(), 0);
    EXPECT_EQ(colours.backColorBuffer(), nullptr);
    EXPECT_EQ(colours.frontBuffer(), nullptr);
    EXPECT_FALSE(colours.isLampCell(0, 0, 0));
    float*** fresh = colours.rebuildColorBuffers(QVector3D(2, 2, 1), layout->patchTable, 2, layout.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_FLOAT_EQ(fresh[0][0][0], 0.0f);
    EXPECT_TRUE(allNegative(fresh + 0, 1, 1, 1) == false);
}

} // namespace
