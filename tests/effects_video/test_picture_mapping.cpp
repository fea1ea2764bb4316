// The projection of a picture onto the matrix and the colour adjustment that
// the picture effects share.

#include "PictureMapping.h"

#include <QColor>

#include <limits>

#include <gtest/gtest.h>

namespace {

// A 2 × 2 picture, one colour per quadrant, sampled on an 8 × 8 matrix.
QImage quadrants()
{
    QImage img(2, 2, QImage::Format_ARGB32);
    img.setPixel(0, 0, 0xFFFF0000u);
    img.setPixel(1, 0, 0xFF00FF00u);
    img.setPixel(0, 1, 0xFF0000FFu);
    img.setPixel(1, 1, 0xFFFFFFFFu);
    return img;
}

TEST(PictureMapping, ProjectionTable)
{
    const QImage img = quadrants();
    struct Case
    {
        const char* name;
        picturemap::Mapping map;
        int x, y;
        quint32 want;
    };
    picturemap::Mapping half;
    half.scale = 50;
    picturemap::Mapping halfMirror = half;
    halfMirror.tileMode = 2;
    picturemap::Mapping halfRepeat = half;
    halfRepeat.tileMode = 1;
    picturemap::Mapping quarterTurn;
    quarterTurn.rotation = 90;
    picturemap::Mapping shifted;
    shifted.xOffset = 4; // half the matrix to the right
    const std::vector<Case> cases = {
        {"stretch top left", {}, 0, 0, 0xFFFF0000u},
        {"stretch bottom right", {}, 7, 7, 0xFFFFFFFFu},
        {"half scale outside", half, 0, 0, 0u},
        {"half scale outside right", half, 7, 3, 0u},
        {"half scale middle top left", half, 2, 2, 0xFFFF0000u},
        {"half scale middle bottom right", half, 5, 5, 0xFFFFFFFFu},
        {"mirror around the middle", halfMirror, 1, 2, 0xFFFF0000u},
        {"repeat around the middle", halfRepeat, 1, 2, 0xFF00FF00u},
        {"quarter turn top left", quarterTurn, 0, 0, 0xFF0000FFu},
        {"quarter turn top right", quarterTurn, 7, 0, 0xFFFF0000u},
        {"offset pushes the picture right", shifted, 4, 0, 0xFFFF0000u},
        {"offset leaves the left dark", shifted, 0, 0, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picturemap::samplePixel(img, 8, 8, c.x, c.y, c.map), c.want) << c.name;
    EXPECT_EQ(picturemap::samplePixel(QImage(), 8, 8, 0, 0, {}), 0u);
    EXPECT_EQ(picturemap::samplePixel(img, 0, 8, 0, 0, {}), 0u);
}

TEST(PictureMapping, ColourAdjustmentTable)
{
    struct Case
    {
        const char* name;
        picturemap::Colour colour;
        QRgb in;
        QRgb want;
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"neutral leaves it", {}, qRgba(10, 200, 30, 77), qRgba(10, 200, 30, 77), 0},
        {"brightness 0 is black", {0, 100, 100, false}, qRgb(200, 100, 50), qRgb(0, 0, 0), 0},
        {"contrast 0 is mid grey lightness", {100, 0, 0, false}, qRgb(200, 10, 50), qRgb(128, 128, 128), 1},
        {"grayscale keeps lightness", {100, 100, 100, true}, qRgb(255, 0, 0), qRgb(128, 128, 128), 1},
        {"alpha kept", {50, 100, 100, false}, qRgba(255, 255, 255, 40), qRgba(128, 128, 128, 40), 1},
    };
    for (const Case& c : cases) {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setPixel(0, 0, c.in);
        picturemap::applyColorAdjust(&img, c.colour);
        const QRgb got = img.pixel(0, 0);
        EXPECT_NEAR(qRed(got), qRed(c.want), c.tolerance) << c.name;
        EXPECT_NEAR(qGreen(got), qGreen(c.want), c.tolerance) << c.name;
        EXPECT_NEAR(qBlue(got), qBlue(c.want), c.tolerance) << c.name;
        EXPECT_EQ(qAlpha(got), qAlpha(c.want)) << c.name;
    }
}

} // namespace

namespace {

// Non-finite settings show nothing, tiled or not, instead of a clamped pixel;
// pictures without alpha come out opaque and premultiplied ones unmultiplied.
TEST(PictureMapping, NonFiniteSettingsAndPictureFormats)
{
    const QImage img = quadrants();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int tile = 0; tile < 3; ++tile) {
        picturemap::Mapping m;
        m.tileMode = tile;
        m.rotation = inf;
        EXPECT_EQ(picturemap::samplePixel(img, 8, 8, 3, 3, m), 0u) << "rotation, tile " << tile;
        m.rotation = 0;
        m.scale = nan;
        EXPECT_EQ(picturemap::samplePixel(img, 8, 8, 3, 3, m), 0u) << "scale, tile " << tile;
        m.scale = 100;
        m.xOffset = nan;
        EXPECT_EQ(picturemap::samplePixel(img, 8, 8, 3, 3, m), 0u) << "offset, tile " << tile;
    }

    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(QColor(10, 20, 30));
    EXPECT_EQ(picturemap::samplePixel(rgb, 4, 4, 1, 1, {}), 0xFF0A141Eu);
    QImage pre(1, 1, QImage::Format_ARGB32_Premultiplied);
    pre.fill(QColor(200, 100, 0, 128));
    const quint32 got = picturemap::samplePixel(pre, 4, 4, 1, 1, {});
    EXPECT_EQ(qAlpha(got), 128);
    EXPECT_NEAR(qRed(got), 200, 2);
    EXPECT_NEAR(qGreen(got), 100, 2);
}

} // namespace
