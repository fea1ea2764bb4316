// Behaviour shared by every colour effect, then the rules of each one.

#include "ColourEffectKinds.h"
#include "EffectFamilyTestSupport.h"

#include "ColorList.h"
#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <gtest/gtest.h>

#include <memory>

using namespace colourtest;
using namespace effecttest;

namespace {

using EffectPtr = Owned<IRender>;

class EveryColourEffect : public KindTest<EffectKind, IRender>
{
protected:
    void SetUp() override { lumensdk::appLanguage() = 0; }
};

TEST_P(EveryColourEffect, KnowsItsTypeAndTitle)
{
    EffectPtr e = make();
    EXPECT_EQ(e->getRType(), GetParam().rtype);
    EXPECT_EQ(e->effectTitle(), QString::fromUtf8(GetParam().englishTitle));
    EXPECT_FALSE(e->coverPixmap().isNull());
}

TEST_P(EveryColourEffect, NeverColoursACellWithoutALamp)
{
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured" : "defaults");
        EffectPtr e = make();
        if (configured)
            GetParam().configure(e.get());
        LampGrid grid(6, 5, 2, someHoles);
        grid.bind(e.get());
        for (int frame = 0; frame < 12; ++frame)
            ASSERT_TRUE(renderShown(e.get()));
        EXPECT_EQ(grid.touchedHoles(), 0);
    }
}

TEST_P(EveryColourEffect, WritesBackExactlyWhatItRead)
{
    EffectPtr first = make();
    GetParam().configure(first.get());
    first->setPosition(1, 2, 0);
    const QString written = writeSettings(first.get());

    EffectPtr second = make();
    bool passedEnd = false;
    ASSERT_TRUE(readSettings(second.get(), written, &passedEnd));
    EXPECT_FALSE(passedEnd) << "the reader went past the effect's own element";
    EXPECT_EQ(writeSettings(second.get()), written);

    EffectPtr third = make();
    ASSERT_TRUE(readSettings(third.get(), writeSettings(second.get())));
    EXPECT_EQ(writeSettings(third.get()), written);
}

TEST_P(EveryColourEffect, CloneRendersTheSameFrame)
{
    EffectPtr original = make();
    GetParam().configure(original.get());
    EffectPtr clone(static_cast<IRender*>(original->cloneNewObj()));
    ASSERT_TRUE(clone);
    EXPECT_EQ(writeSettings(clone.get()), writeSettings(original.get()));
    if (GetParam().seed) {
        GetParam().seed(original.get());
        GetParam().seed(clone.get());
    }
    LampGrid a(6, 5, 2, someHoles);
    LampGrid b(6, 5, 2, someHoles);
    a.bind(original.get());
    b.bind(clone.get());
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(renderShown(original.get()));
        ASSERT_TRUE(renderShown(clone.get()));
        ASSERT_EQ(a.colours(), b.colours()) << "frame " << frame;
    }
}

TEST_P(EveryColourEffect, ReleasedLayerIsLeftAlone)
{
    EffectPtr e = make();
    LampGrid grid(6, 5, 2);
    grid.bind(e.get());
    releaseLayer(e.get());
    const std::vector<int> before = grid.colours();
    for (int frame = 0; frame < 6; ++frame) {
        e->RenderFrame();
        waitFor([&] {
            auto* m = dynamic_cast<SnowDropEffect*>(e.get());
            return !m || m->workerIdle();
        });
    }
    EXPECT_EQ(grid.colours(), before);
}

TEST_P(EveryColourEffect, UnboundEffectRendersNothing)
{
    EffectPtr e = make();
    EXPECT_FALSE(e->RenderFrame());
}

INSTANTIATE_TEST_SUITE_P(Colour, EveryColourEffect, ::testing::ValuesIn(colourKinds()), kindName<EffectKind>);

// --- single colour ---------------------------------------------------------------

TEST(SingleColor, ColourWordCarriesOpacityAndLowChannelBytes)
{
    struct Case
    {
        int opacity, r, g, b;
        unsigned expected;
    };
    const Case cases[] = {
        {255, 64, 128, 255, 0xFF4080FFu},
        {128, 64, 128, 255, 0x804080FFu},
        {0, 1, 2, 3, 0x00010203u},
    };
    for (const Case& c : cases) {
        CSingleColor e;
        e.setOpacity(c.opacity);
        e.channelControl(0)->setVal(c.r);
        e.channelControl(1)->setVal(c.g);
        e.channelControl(2)->setVal(c.b);
        LampGrid grid(6, 3, 1, someHoles);
        grid.bind(&e);
        EXPECT_FALSE(e.RenderFrame());
        EXPECT_EQ(unsigned(grid.colour(0, 0, 0)), c.expected);
        EXPECT_EQ(unsigned(grid.colour(4, 2, 0)), c.expected);
        EXPECT_EQ(grid.touchedHoles(), 0);
    }
}

TEST(SingleColor, ReadsChannelsAsWrittenAndStopsAtItsOwnEnd)
{
    struct Case
    {
        const char* children;
        int r, g, b;
    };
    const Case cases[] = {
        {"<R>300</R><G>1</G><B>2</B>", 300, 1, 2},
        {"<G>7</G>", 64, 7, 255},
        {"<R>abc</R>", 0, 128, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        CSingleColor e;
        const QString xml = QStringLiteral("<Stack><RItem RType=\"2\" MapPos=\"0,0,0\"><Alpha>255</Alpha>%1</RItem>"
                                           "<RItem RType=\"2\"><R>9</R><G>9</G><B>9</B></RItem></Stack>")
                                .arg(QString::fromLatin1(c.children));
        ASSERT_TRUE(readSettings(&e, xml));
        EXPECT_EQ(e.red(), c.r);
        EXPECT_EQ(e.green(), c.g);
        EXPECT_EQ(e.blue(), c.b);
    }
    CSingleColor e;
    ASSERT_TRUE(readSettings(&e, QStringLiteral("<RItem RType=\"2\"><Alpha>255</Alpha><R>300</R></RItem>")));
    LampGrid grid(2, 1, 1);
    grid.bind(&e);
    e.RenderFrame();
    EXPECT_EQ((unsigned(grid.colour(0, 0, 0)) >> 16) & 0xFF, 44u);
}

TEST(SingleColor, MapPositionShiftsThePaintedColumns)
{
    CSingleColor e;
    e.setPosition(2, 0, 0);
    LampGrid grid(5, 2, 1);
    grid.bind(&e);
    e.RenderFrame();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid.colour(i, 1, 0) != 0, i >= 2) << "column " << i;
}

TEST(SingleColor, SpeedIsAlwaysZeroAndCloneTruncatesPosition)
{
    CSingleColor e;
    e.setSpeed(2.0);
    EXPECT_EQ(e.cSpeed(), 0.0);
    e.channelControl(0)->setVal(10);
    e.channelControl(1)->setVal(20);
    e.channelControl(2)->setVal(30);
    e.setCommonFxSettings([&] {
        lumensdk::CommonFxSettings s = e.commonFxSettings();
        s.mapPosition = QVector3D(1.7f, 0, 0);
        return s;
    }());
    {
        IEffect::SettingsLock lock = e.lockSettings();
        e.mapPos = QVector3D(1.7f, 0, 0);
    }
    std::unique_ptr<CSingleColor> clone(static_cast<CSingleColor*>(e.cloneNewObj()));
    EXPECT_EQ(clone->red(), 10);
    EXPECT_EQ(clone->green(), 20);
    EXPECT_EQ(clone->blue(), 30);
    EXPECT_EQ(clone->mapPosition(), QVector3D(1, 0, 0));
}

// --- colour change ---------------------------------------------------------------

unsigned paintedRgb(LampGrid& grid)
{
    return unsigned(grid.colour(0, 1, 0)) & 0xFFFFFFu;
}

TEST(RainBow, FadesThroughTheDefaultListAtBpm600)
{
    RainBow e(nullptr);
    LampGrid grid(6, 3, 1, someHoles);
    grid.bind(&e);
    struct Step
    {
        int frame;
        unsigned rgb;
    };
    // 200 frames per fade; the frame after a fade paints the to-colour exactly.
    const Step steps[] = {{0, 0xFF0000u}, {200, 0xFFFF00u}, {400, 0x00FF00u}, {600, 0x00FFFFu},
                          {800, 0x0000FFu}, {1000, 0xFF00FFu}, {1200, 0xFF0000u}};
    int frame = 0;
    for (const Step& s : steps) {
        while (frame < s.frame) {
            e.RenderFrame();
            ++frame;
        }
        e.RenderFrame();
        ++frame;
        EXPECT_EQ(paintedRgb(grid), s.rgb) << "frame " << s.frame;
    }
    EXPECT_EQ(grid.touchedHoles(), 0);
}

TEST(RainBow, SpeedRule)
{
    struct Case
    {
        double set;
        double bpm;
        double step;
    };
    const Case cases[] = {
        {600, 600, 0.005}, {1200, 1200, 0.01}, {9999, 9999, 0.03}, {20000, 9999, 0.03},
        {2, 9999, 0.03},   {1, 9999, 0.03},    {0.005, 600, 0.005}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        RainBow e(nullptr);
        e.setSpeed(c.set);
        EXPECT_DOUBLE_EQ(e.cSpeed(), c.bpm) << c.set;
        EXPECT_NEAR(e.step(), c.step, 1e-12) << c.set;
        EXPECT_DOUBLE_EQ(e.bpmControl()->val(), c.bpm) << c.set;
    }
}

TEST(RainBow, SmallBpmSurvivesSaveReloadAndClone)
{
    const double bpms[] = {0.5, 1, 2, 600};
    for (double bpm : bpms) {
        SCOPED_TRACE(bpm);
        RainBow e(nullptr);
        e.setBpm(bpm);
        EXPECT_DOUBLE_EQ(e.cSpeed(), bpm);
        RainBow reread(nullptr);
        ASSERT_TRUE(readSettings(&reread, writeSettings(&e)));
        EXPECT_DOUBLE_EQ(reread.cSpeed(), bpm);
        std::unique_ptr<RainBow> clone(static_cast<RainBow*>(e.cloneNewObj()));
        EXPECT_DOUBLE_EQ(clone->cSpeed(), bpm);
    }
}

TEST(RainBow, OldFilesWithoutUnitKeepTheRawStepReading)
{
    struct Case
    {
        const char* speed;
        double bpm;
    };
    const Case cases[] = {{"2", 9999}, {"0", 0}, {"0.005", 600}, {"1200", 1200}};
    for (const Case& c : cases) {
        RainBow e(nullptr);
        const QString xml =
            QStringLiteral("<RItem RType=\"6\"><Alpha>255</Alpha><Speed>%1</Speed><Colors>4294901760</Colors></RItem>")
                .arg(QString::fromLatin1(c.speed));
        ASSERT_TRUE(readSettings(&e, xml));
        EXPECT_DOUBLE_EQ(e.cSpeed(), c.bpm) << c.speed;
    }
}

TEST(RainBow, ColourListEdgeCases)
{
    struct Case
    {
        const char* colours;
        std::vector<unsigned> painted; // frames 0, 1 and 300
    };
    const Case cases[] = {
        {"4278255360", {0x00FF00u, 0x00FF00u, 0x00FF00u}},  // one colour: never changes
        {"", {0x000000u, 0x000000u, 0x000000u}},            // empty text: one black
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        RainBow e(nullptr);
        const QString xml =
            QStringLiteral("<RItem RType=\"6\"><Alpha>255</Alpha><Speed>600</Speed><Colors>%1</Colors></RItem>")
                .arg(QString::fromLatin1(c.colours));
        ASSERT_TRUE(readSettings(&e, xml));
        EXPECT_EQ(e.colours().size(), 1);
        LampGrid grid(6, 3, 1);
        grid.bind(&e);
        std::vector<unsigned> seen;
        for (int frame = 0; frame <= 300; ++frame) {
            e.RenderFrame();
            if (frame == 0 || frame == 1 || frame == 300)
                seen.push_back(paintedRgb(grid));
        }
        EXPECT_EQ(seen, c.painted);
    }
}

TEST(RainBow, RenderUsesItsOwnCopyOfTheColourTable)
{
    RainBow e(nullptr);
    ColorList* table = e.colourTable();
    ASSERT_TRUE(table);
    const int before = e.colours().size();
    table->AddColorToList(QColor(1, 2, 3));
    EXPECT_EQ(e.colours().size(), before + 1);
    EXPECT_EQ(e.colours().last() & 0xFFFFFFu, 0x010203u);
    // The render's copy is the effect's own: removing a row changes it only
    // through the table's signal, never by sharing the table's vector.
    const QVector<unsigned int> copy = e.colours();
    table->RemoveColorByRowIndex(0);
    EXPECT_EQ(e.colours().size(), before);
    EXPECT_EQ(copy.size(), before + 1);
}

// --- meteor -----------------------------------------------------------------------

TEST(SnowDrop, FirstFrameOnlyStartsTheWorker)
{
    SnowDropEffect e;
    LampGrid grid(6, 5, 1);
    grid.bind(&e);
    const std::vector<int> before = grid.colours();
    EXPECT_FALSE(e.RenderFrame());
    EXPECT_EQ(grid.colours(), before);
    ASSERT_TRUE(waitFor([&] { return e.workerIdle(); }));
    EXPECT_TRUE(e.RenderFrame());
}

TEST(SnowDrop, BackgroundFollowsBgClear)
{
    struct Case
    {
        bool clear;
        unsigned background;
    };
    const Case cases[] = {{true, 0u}, {false, 0x80000000u}};
    for (const Case& c : cases) {
        SnowDropEffect e;
        e.setOpacity(128);
        e.setBackgroundClear(c.clear);
        e.setPointCount(1);
        LampGrid grid(40, 8, 1);
        grid.bind(&e);
        ASSERT_TRUE(renderShown(&e));
        int background = 0;
        for (int v : grid.colours())
            background += unsigned(v) == c.background;
        // One streak of length 1 lights at most a couple of lamps.
        EXPECT_GE(background, 40 * 8 - 4) << c.clear;
    }
}

TEST(SnowDrop, RepeatModeShowsTheSamePictureOnEveryPlane)
{
    for (bool repeat : {true, false}) {
        SnowDropEffect e;
        e.setRandomSeed(3);
        e.setRepeatMode(repeat);
        e.setPointCount(60);
        e.setDensity(1);
        e.setTrailLength(4);
        LampGrid grid(10, 8, 3);
        grid.bind(&e);
        bool planesDiffer = false;
        for (int frame = 0; frame < 8; ++frame) {
            ASSERT_TRUE(renderShown(&e));
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 10; ++i)
                    planesDiffer |= grid.colour(i, j, 0) != grid.colour(i, j, 1)
                                    || grid.colour(i, j, 0) != grid.colour(i, j, 2);
        }
        EXPECT_EQ(planesDiffer, !repeat) << (repeat ? "repeat" : "slice");
    }
}

TEST(SnowDrop, PointCountRuleAppliedByTheWorker)
{
    struct Step
    {
        int quantity;
        int live;
        int drawn;
    };
    const Step steps[] = {{30, 30, 30}, {50, 50, 50}, {10, 50, 10}, {40, 50, 40}, {60, 60, 60}};
    SnowDropEffect e;
    LampGrid grid(8, 8, 1);
    grid.bind(&e);
    for (const Step& s : steps) {
        e.setPointCount(s.quantity);
        // Up to three images drawn before the change are still in the ring.
        for (int frame = 0; frame < 4; ++frame)
            ASSERT_TRUE(renderShown(&e));
        EXPECT_EQ(e.livePointCount(), s.live) << s.quantity;
        EXPECT_EQ(e.drawnPointCount(), s.drawn) << s.quantity;
    }
}

TEST(SnowDrop, SpeedIsTheFallStepWithoutBpmScale)
{
    const double speeds[] = {0.5, 2, 50};
    for (double v : speeds) {
        SnowDropEffect e;
        const QString xml = QStringLiteral("<RItem RType=\"3\"><Alpha>255</Alpha><Speed>%1</Speed></RItem>").arg(v);
        ASSERT_TRUE(readSettings(&e, xml));
        EXPECT_DOUBLE_EQ(e.cSpeed(), v);
    }
}

TEST(SnowDrop, PauseStopsTheStreaksAndContinueRestartsThem)
{
    SnowDropEffect e;
    e.setRandomSeed(11);
    e.setPointCount(40);
    e.setDensity(1);
    LampGrid grid(10, 10, 1);
    grid.bind(&e);
    ASSERT_TRUE(renderShown(&e));
    e.StopPause(0);
    EXPECT_FALSE(e.isActive());
    int shown = 0;
    for (int frame = 0; frame < 8; ++frame) {
        ASSERT_TRUE(waitFor([&] { return e.workerIdle(); }));
        shown += e.RenderFrame() ? 1 : 0;
    }
    EXPECT_LE(shown, 3);
    e.StartContinue(1);
    ASSERT_TRUE(renderShown(&e));
    EXPECT_TRUE(renderShown(&e));
}

} // namespace

namespace {

// The lowest row with a lit lamp, or -1.
int lowestLitRow(LampGrid& grid)
{
    int lowest = -1;
    for (int j = 0; j < grid.y(); ++j)
        for (int i = 0; i < grid.x(); ++i)
            if ((grid.colour(i, j, 0) & 0xFFFFFF) != 0)
                lowest = j;
    return lowest;
}

TEST(SnowDrop, FramesAreShownInTheOrderTheyWereDrawn)
{
    SnowDropEffect e;
    e.setRandomSeed(1);
    e.setPointCount(1);
    e.setSpeed(1.0);
    e.setTrailLength(2);
    LampGrid grid(6, 60, 1);
    grid.bind(&e);
    int previous = -1;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(renderShown(&e));
        const int row = lowestLitRow(grid);
        EXPECT_GT(row, previous) << "frame " << frame << ": the streak moved back up";
        previous = row;
    }
}

} // namespace
