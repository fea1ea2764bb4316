// Saves a strip of frames of every colour effect as a picture, for a person
// to look at, and checks that each strip shows what the effect promises.

#include "ColourEffectKinds.h"
#include "EffectFamilyTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <set>

using namespace colourtest;
using namespace effecttest;

namespace {

constexpr int kW = 48;
constexpr int kH = 24;
constexpr int kScale = 4;
constexpr int kFrames = 6;

struct StripCase
{
    const char* name;
    int framesBetween;
    std::function<void(IRender*)> setup;
};

QImage frameImage(LampGrid& grid)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            img.setPixel(x, y, 0xFF000000u | (unsigned(grid.colour(x, y, 0)) & 0xFFFFFFu));
    return img;
}

class ColourScreens : public ::testing::TestWithParam<StripCase>
{
};

TEST_P(ColourScreens, SavesAStripOfFrames)
{
    const StripCase& c = GetParam();
    Owned<IRender> effect;
    for (const EffectKind& k : colourKinds())
        if (QLatin1String(k.name) == QLatin1String(c.name))
            effect.reset(k.make());
    ASSERT_NE(effect, nullptr);
    if (c.setup)
        c.setup(effect.get());
    LampGrid grid(kW, kH, 1);
    grid.bind(effect.get());

    PictureStrip strip(kW, kH, kScale, kFrames);
    std::set<std::vector<int>> distinct;
    int lit = 0;
    for (int f = 0; f < kFrames; ++f) {
        for (int n = 0; n < c.framesBetween; ++n)
            ASSERT_TRUE(renderShown(effect.get()));
        distinct.insert(grid.colours());
        for (int v : grid.colours())
            lit += (v & 0xFFFFFF) != 0;
        strip.place(f, frameImage(grid));
    }
    const QString dir = QStringLiteral(REVUDAZEDE_TEST_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(strip.save(dir + QStringLiteral("/colour_%1.png").arg(QLatin1String(c.name))));
    EXPECT_GT(lit, 0) << "nothing was ever lit";
    const bool still = QLatin1String(c.name) == QLatin1String("SingleColor");
    EXPECT_EQ(distinct.size() == 1, still) << "a moving effect must change between frames";
}

const StripCase kStrips[] = {
    {"SingleColor", 1, {}},
    {"RainBow", 70, {}},
    {"SnowDrop", 3,
     [](IRender* e) {
         auto* m = static_cast<SnowDropEffect*>(e);
         m->setRandomSeed(4);
         m->setPointCount(40);
         m->setTrailLength(5);
         m->setDensity(10);
         e->setSpeed(1.0);
     }},
    {"MagicEllipsoid", 20, {}},
    {"GradualChange", 12, [](IRender* e) { static_cast<GradualChange*>(e)->setGradient(true); }},
    {"TextFileds", 18,
     [](IRender* e) {
         auto* t = static_cast<TextFiledsEffect*>(e);
         t->setText(QStringLiteral("Revudazede"));
         t->setTextColour(QColor(255, 220, 40));
         t->setSpeed(0.01);
     }},
};

INSTANTIATE_TEST_SUITE_P(Colour, ColourScreens, ::testing::ValuesIn(kStrips), kindName<StripCase>);

} // namespace
