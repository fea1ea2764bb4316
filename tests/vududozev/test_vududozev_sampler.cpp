// The lamp sampler: positions, colour words and the fill rules.
#include "LampSampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A layer buffer of d planes, h rows, each w colours then w marks.
struct Layer
{
    Layer(int w, int h, int d)
        : w(w), h(h), d(d), cells(static_cast<size_t>(w * h * d * 2), 0), rows(static_cast<size_t>(h * d)),
          planes(static_cast<size_t>(d))
    {
        for (int z = 0; z < d; ++z) {
            planes[static_cast<size_t>(z)] = &rows[static_cast<size_t>(z * h)];
            for (int y = 0; y < h; ++y)
                rows[static_cast<size_t>(z * h + y)] = &cells[static_cast<size_t>((z * h + y) * 2 * w)];
        }
    }
    int& colour(int x, int y, int z) { return planes[static_cast<size_t>(z)][y][x]; }
    int& mark(int x, int y, int z) { return planes[static_cast<size_t>(z)][y][w + x]; }
    int*** buffer() { return planes.data(); }
    int w, h, d;
    std::vector<int> cells;
    std::vector<int*> rows;
    std::vector<int**> planes;
};

QImage solid(QRgb premultiplied, int w = 4, int h = 4)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(premultiplied);
    return img;
}

} // namespace

TEST(LampSampler, ColourWords)
{
    struct Case { QRgb pixel; int opacity; int planes; quint32 word; const char* what; };
    const Case cases[] = {
        {0xFF000000u, 255, 1, 0u, "black"},
        {0xFFFF0000u, 255, 1, 0xFFFF0000u, "opaque red"},
        {0xFF808080u, 255, 1, 0x80808080u, "grey"},
        {0xFF0A0A0Au, 20, 1, 0u, "faint at low opacity, one plane"},
        {0xFF0A0A0Au, 20, 2, 0x000A0A0Au, "faint at low opacity, two planes"},
        {qRgba(64, 0, 0, 128), 255, 1, 0x80800000u, "half transparent"},
    };
    for (const Case& c : cases) {
        const QImage img = solid(c.pixel);
        LampSampler s(img.size(), 4, 4, c.planes, c.opacity, 1, 1, 1);
        EXPECT_EQ(s.lampWord(img, 1, 1, 0), c.word) << c.what;
    }
}

TEST(LampSampler, Adjustments)
{
    struct Case { QRgb pixel; double contrast, saturation, gamma; int r, g, b; };
    const Case cases[] = {
        {0xFF404040u, 1, 1, 2.0, 128, 128, 128},   // 0.25 -> 0.5 (64/255 is about 0.251)
        {0xFFBFBFBFu, 2.0, 1, 1, 255, 255, 255},   // 0.75 -> 1.0
        {0xFF808080u, 2.0, 1, 1, 128, 128, 128},   // 0.5 stays (128/255 rounds back)
        {0xFFFF0000u, 1, 0.0, 1, 76, 76, 76},      // pure red turns grey
    };
    for (const Case& c : cases) {
        const QImage img = solid(c.pixel);
        LampSampler s(img.size(), 4, 4, 1, 255, c.contrast, c.saturation, c.gamma);
        EXPECT_FALSE(s.plain);
        const quint32 w = s.lampWord(img, 0, 0, 0);
        EXPECT_NEAR(int((w >> 16) & 0xFF), c.r, 1);
        EXPECT_NEAR(int((w >> 8) & 0xFF), c.g, 1);
        EXPECT_NEAR(int(w & 0xFF), c.b, 1);
    }
    EXPECT_TRUE(LampSampler(QSize(4, 4), 1, 1, 1, 255, 1.0, 1.0 + 1e-14, 1.0).plain);
}

TEST(LampSampler, Positions)
{
    // A picture whose red channel is the column and green the row.
    QImage img(101, 101, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x)
            img.setPixel(x, y, qRgb(x + 100, y + 100, 255));
    LampSampler one(img.size(), 1, 1, 1, 255, 1, 1, 1);
    EXPECT_EQ(int((one.lampWord(img, 0, 0, 0) >> 16) & 0xFF), 150);  // u = 0.5
    LampSampler four(img.size(), 4, 4, 1, 255, 1, 1, 1);
    EXPECT_TRUE(four.tableReady);
    EXPECT_EQ(int((four.lampWord(img, 0, 0, 0) >> 16) & 0xFF), 113);  // u = 0.125 -> 12.5
    // Depth 2, height 4: plane 0 row 0 at v = 0.0625, plane 1 row 0 at 0.5625.
    LampSampler deep(img.size(), 4, 4, 2, 255, 1, 1, 1);
    EXPECT_FALSE(deep.tableReady);
    EXPECT_EQ(int((deep.lampWord(img, 0, 0, 0) >> 8) & 0xFF), 106);
    EXPECT_EQ(int((deep.lampWord(img, 0, 0, 1) >> 8) & 0xFF), 156);
}

TEST(LampSampler, FillWritesOccupiedCellsOnly)
{
    const QImage img = solid(0xFFFF0000u);
    Layer layer(4, 2, 1);
    for (int x = 0; x < 4; ++x) {
        layer.colour(x, 0, 0) = 7;
        layer.colour(x, 1, 0) = 7;
        layer.mark(x, 0, 0) = 1;
    }
    LampSampler s(img.size(), 4, 2, 1, 255, 1, 1, 1);
    s.fill(img, layer.buffer(), 0, 0, 0, nullptr);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(quint32(layer.colour(x, 0, 0)), 0xFFFF0000u);
        EXPECT_EQ(layer.colour(x, 1, 0), 7);  // unoccupied: untouched
        EXPECT_EQ(layer.mark(x, 0, 0), 1);
    }

    // An offset of (2, 0, 0) moves columns right; the first two stay as they were.
    for (int x = 0; x < 4; ++x)
        layer.colour(x, 0, 0) = 7;
    s.fill(img, layer.buffer(), 2, 0, 0, nullptr);
    EXPECT_EQ(layer.colour(0, 0, 0), 7);
    EXPECT_EQ(layer.colour(1, 0, 0), 7);
    EXPECT_EQ(quint32(layer.colour(2, 0, 0)), 0xFFFF0000u);

    // A freed layer writes nothing more.
    for (int x = 0; x < 4; ++x)
        layer.colour(x, 0, 0) = 7;
    std::atomic<bool> freed{true};
    s.fill(img, layer.buffer(), 0, 0, 0, &freed);
    EXPECT_EQ(layer.colour(0, 0, 0), 7);
}

TEST(LampSampler, FastRowPathMatchesTheDefinition)
{
    // Random premultiplied pixels; the per-row loop against a real-valued
    // blend written from the definition (within one step of rounding).
    QImage img(37, 23, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 12345;
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 24; };
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int a = int(next());
            img.setPixel(x, y, qRgba(int(next()) * a / 255, int(next()) * a / 255, int(next()) * a / 255, a));
        }
    const int w = 11, h = 7;
    Layer layer(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            layer.mark(x, y, 0) = 1;
    LampSampler s(img.size(), w, h, 1, 255, 1, 1, 1);
    s.fill(img, layer.buffer(), 0, 0, 0, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = (x + 0.5) / w * (img.width() - 1), py = (y + 0.5) / h * (img.height() - 1);
            const int i0 = int(px), j0 = int(py);
            const int i1 = std::min(i0 + 1, img.width() - 1), j1 = std::min(j0 + 1, img.height() - 1);
            const double fx = px - i0, fy = py - j0;
            auto ch = [&](int shift) {
                auto c = [&](int i, int j) { return double((img.pixel(i, j) >> shift) & 0xFF); };
                return int(c(i0, j0) * (1 - fx) * (1 - fy) + c(i1, j0) * fx * (1 - fy) + c(i0, j1) * (1 - fx) * fy +
                           c(i1, j1) * fx * fy + 0.5);
            };
            const QRgb straight = qUnpremultiply(qRgba(ch(16), ch(8), ch(0), ch(24)));
            const quint32 got = quint32(layer.colour(x, y, 0));
            EXPECT_EQ(got, s.lampWord(img, x, y, 0));
            if (got == 0)
                continue;
            EXPECT_NEAR(int((got >> 16) & 0xFF), qRed(straight), 1) << x << "," << y;
            EXPECT_NEAR(int((got >> 8) & 0xFF), qGreen(straight), 1) << x << "," << y;
            EXPECT_NEAR(int(got & 0xFF), qBlue(straight), 1) << x << "," << y;
        }
}
