#include "LayerFixture.h"

#include <gtest/gtest.h>

#include <functional>

using lumensdk::CommonFxSettings;
using namespace pptest;

namespace {

struct ColourCase
{
    const char* name;
    std::function<void(CommonFxSettings&)> change;
    quint32 in;
    quint32 expected;
};

void runColourCases(const std::vector<ColourCase>& cases)
{
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        Layer layer(1, 1, 1);
        layer.setColour(0, 0, 0, c.in);
        CommonFxSettings s;
        c.change(s);
        layer.apply(s, 0);
        EXPECT_EQ(layer.colour(0), c.expected)
            << std::hex << "got 0x" << layer.colour(0) << ", expected 0x" << c.expected;
    }
}

std::function<void(CommonFxSettings&)> correction(int v)
{
    return [v](CommonFxSettings& s) { s.CommonColorCorrection = v; };
}
std::function<void(CommonFxSettings&)> swap(const char* text)
{
    return [text](CommonFxSettings& s) { s.CommonColorSwap = QString::fromUtf8(text); };
}
std::function<void(CommonFxSettings&)> mask(const char* text)
{
    return [text](CommonFxSettings& s) { s.CommonColorMask = QString::fromUtf8(text); };
}
std::function<void(CommonFxSettings&)> quantize(int v)
{
    return [v](CommonFxSettings& s) { s.CommonQuantize = v; };
}

} // namespace

TEST(PostProcessColourStages, ColourCorrection)
{
    runColourCases({
        {"brighten is limited", correction(1), argb(128, 250, 250, 250), argb(128, 255, 255, 255)},
        {"brighten", correction(1), argb(128, 100, 50, 0), argb(128, 118, 59, 0)},
        {"darken", correction(2), argb(7, 100, 50, 255), argb(7, 78, 39, 199)},
        {"gray", correction(3), argb(255, 100, 50, 200), argb(255, 82, 82, 82)},
        {"invert black", correction(4), argb(0, 0, 0, 0), argb(0, 255, 255, 255)},
        {"invert", correction(4), argb(9, 10, 20, 30), argb(9, 245, 235, 225)},
    });
}

TEST(PostProcessColourStages, ColourSwap)
{
    const quint32 in = argb(77, 10, 20, 30);
    runColourCases({
        {"bgr swaps red and blue", swap("bgr"), in, argb(77, 30, 20, 10)},
        {"two letters change nothing", swap("RG"), in, in},
        {"an unknown letter gives 0", swap("RGX"), in, argb(77, 10, 20, 0)},
        {"blanks around are trimmed", swap("  gbr "), in, argb(77, 20, 30, 10)},
        {"W is the smallest channel", swap("WWW"), in, argb(77, 10, 10, 10)},
        {"letters after the third are ignored", swap("BGRW"), in, argb(77, 30, 20, 10)},
        {"a channel may repeat", swap("bbb"), in, argb(77, 30, 30, 30)},
    });
}

TEST(PostProcessColourStages, ColourMask)
{
    runColourCases({
        {"w keeps the smallest everywhere", mask("w"), argb(5, 10, 20, 30), argb(5, 10, 10, 10)},
        {"R keeps only red", mask("R"), argb(5, 10, 20, 30), argb(5, 10, 0, 0)},
        {"gb", mask(" gb "), argb(5, 10, 20, 30), argb(5, 0, 20, 30)},
        {"RW lifts the others to white", mask("RW"), argb(5, 50, 20, 30), argb(5, 50, 20, 20)},
        {"letters anywhere", mask("xbr"), argb(5, 10, 20, 30), argb(5, 10, 0, 30)},
        {"blanks only keep nothing", mask("  "), argb(5, 10, 20, 30), argb(5, 0, 0, 0)},
    });
}

TEST(PostProcessColourStages, Quantize)
{
    runColourCases({
        {"low 100", quantize(1), argb(1, 100, 128, 255), argb(1, 0, 127, 254)},
        {"medium", quantize(2), argb(1, 255, 100, 50), argb(1, 255, 51, 0)},
        {"high", quantize(3), argb(1, 255, 200, 27), argb(1, 252, 196, 0)},
        {"above high", quantize(9), argb(1, 255, 200, 29), argb(1, 252, 196, 28)},
    });
}

TEST(PostProcessColourStages, StagesRunInOrder)
{
    runColourCases({
        {"brighten before quantize",
         [](CommonFxSettings& s) {
             s.CommonColorCorrection = 1;
             s.CommonQuantize = 1;
         },
         argb(255, 110, 0, 0), argb(255, 127, 0, 0)},
        {"gray before mask",
         [](CommonFxSettings& s) {
             s.CommonColorCorrection = 3;
             s.CommonColorMask = "R";
         },
         argb(255, 100, 50, 200), argb(255, 82, 0, 0)},
        {"swap before mask",
         [](CommonFxSettings& s) {
             s.CommonColorSwap = "BGR";
             s.CommonColorMask = "R";
         },
         argb(255, 10, 20, 30), argb(255, 30, 0, 0)},
        {"gray before swap",
         [](CommonFxSettings& s) {
             s.CommonColorCorrection = 3;
             s.CommonColorSwap = "BGR";
         },
         argb(255, 100, 50, 200), argb(255, 82, 82, 82)},
    });

    // The colour stages work on the picture value, after the blur.
    Layer layer(3, 1, 1);
    layer.fill(0);
    layer.setColour(1, 0, 0, argb(255, 255, 255, 255));
    CommonFxSettings s;
    s.CommonBlur = 1;
    s.CommonColorCorrection = 4;
    layer.apply(s, 0);
    EXPECT_EQ(layer.colour(0), argb(28, 227, 227, 227));
}
