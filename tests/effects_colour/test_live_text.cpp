// Live text: rasterising, sampling, scrolling and its settings.

#include "ColourTestSupport.h"

#include "CSliderSpinbox.h"
#include "LayerReadLimits.h"
#include "ReadCuts.h"
#include "TextFiledsEffect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>

#include <memory>

using namespace colourtest;

namespace {

int litCount(LampGrid& grid)
{
    int n = 0;
    for (int v : grid.colours())
        n += (v & 0xFFFFFF) != 0 && v != kUntouched;
    return n;
}

TEST(LiveText, ImageFitsTheTextWithinAFewPasses)
{
    const QString texts[] = {QStringLiteral("Revudazede"), QStringLiteral(""), QStringLiteral("A much longer line of text"),
                             QStringLiteral("W")};
    TextFiledsEffect e;
    LampGrid grid(40, 12, 1);
    grid.bind(&e);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        e.setText(text);
        EXPECT_LE(e.lastLayoutPasses(), TextFiledsEffect::kMaxLayoutPasses);
        EXPECT_EQ(e.imageSize(), e.textBounds().size());
    }
}

TEST(LiveText, BackgroundInsideTheTextRectangle)
{
    struct Case
    {
        bool clear;
        bool expectBlack; // cells of the rectangle away from glyphs
    };
    const Case cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        TextFiledsEffect e;
        e.setAnimated(false);
        e.setBackgroundClear(c.clear);
        e.setOpacity(128);
        e.setText(QStringLiteral("I"));
        LampGrid grid(30, 30, 1);
        grid.bind(&e);
        ASSERT_TRUE(e.RenderFrame());
        const QSize size = e.imageSize();
        int black = 0;
        int zero = 0;
        for (int y = 0; y < std::min(30, size.height()); ++y)
            for (int x = 0; x < std::min(30, size.width()); ++x) {
                black += unsigned(grid.colour(x, y, 0)) == 0x80000000u;
                zero += grid.colour(x, y, 0) == 0;
            }
        EXPECT_EQ(black > 0, c.expectBlack);
        EXPECT_EQ(zero > 0, !c.expectBlack);
        EXPECT_GT(litCount(grid), 0) << "the glyph itself is drawn";
    }
}

TEST(LiveText, EmptyTextLightsNothing)
{
    TextFiledsEffect e;
    e.setBackgroundClear(true);
    e.setText(QString());
    LampGrid grid(20, 10, 1, someHoles);
    grid.bind(&e);
    for (int frame = 0; frame < 3; ++frame)
        e.RenderFrame();
    EXPECT_EQ(litCount(grid), 0);
    EXPECT_EQ(grid.touchedHoles(), 0);
}

TEST(LiveText, ScrollsInFromTheLeftAlongX)
{
    TextFiledsEffect e;
    e.setBackgroundClear(true);
    e.setSpeed(0.25);
    LampGrid grid(40, 16, 1);
    grid.bind(&e);
    const int width = e.imageSize().width();
    // Frame 1 shows the text at offset 0; the next starts it one text width
    // left of column 0, so nothing is lit; later frames bring it in.
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_GT(litCount(grid), 0);
    ASSERT_TRUE(e.RenderFrame());
    EXPECT_EQ(litCount(grid), 0);
    ASSERT_TRUE(e.RenderFrame());
    const int scroll = int((40 + width) * 0.25 - width);
    int leftmost = 40;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            if ((grid.colour(x, y, 0) & 0xFFFFFF) != 0)
                leftmost = std::min(leftmost, x);
    EXPECT_GE(leftmost, std::max(0, scroll));
}

TEST(LiveText, DirectionButtonsAndMask)
{
    TextFiledsEffect e;
    EXPECT_EQ(e.axisButton(0)->text(), QStringLiteral("<X>"));
    e.axisButton(0)->click();
    EXPECT_EQ(e.directionMask(), 0);
    TextFiledsEffect reread;
    ASSERT_TRUE(readSettings(&reread, writeSettings(&e)));
    EXPECT_EQ(reread.directionMask(), 0);
    for (int a = 0; a < 3; ++a)
        EXPECT_FALSE(reread.axisButton(a)->text().startsWith(QLatin1Char('<')));
    e.axisButton(1)->click();
    e.axisButton(2)->click();
    EXPECT_EQ(e.directionMask(), 6);
    EXPECT_EQ(e.axisButton(2)->text(), QStringLiteral("<Z>"));
}

TEST(LiveText, EditWithoutSetIsSavedButNotShown)
{
    TextFiledsEffect e;
    e.textEdit()->setPlainText(QStringLiteral("typed"));
    EXPECT_EQ(e.text(), QStringLiteral("Revudazede"));
    EXPECT_TRUE(writeSettings(&e).contains(QStringLiteral("<Text>typed</Text>")));
}

TEST(LiveText, SpeedGoesThroughTheIncrementControl)
{
    TextFiledsEffect e;
    EXPECT_DOUBLE_EQ(e.cSpeed(), 0.002);
    e.setSpeed(0.005);
    EXPECT_DOUBLE_EQ(e.cSpeed(), 0.005);
    EXPECT_DOUBLE_EQ(e.incrementControl()->val(), 5);
}

TEST(LiveText, CloneKeepsTheFontSizeWhetherTypedOrPicked)
{
    struct Case
    {
        const char* name;
        int pickedSize; // 0: no font picked in the dialog
        int typedSize;  // 0: nothing typed into the spin box
        int expected;
    };
    const Case cases[] = {
        {"untouched", 0, 0, 10},
        {"typed", 0, 24, 24},
        {"picked", 18, 0, 18},
        {"picked then typed", 18, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFiledsEffect e;
        QFont picked = QApplication::font();
        picked.setFamily(QStringLiteral("DejaVu Serif"));
        if (c.pickedSize > 0) {
            picked.setPointSize(c.pickedSize);
            e.setTextFont(picked);
        }
        QSpinBox* box = e.fontSizeBox();
        QWidget* panel = box->window();
        if (c.typedSize > 0) {
            // Only a spin box with the keyboard focus takes a typed size.
            panel->show();
            QApplication::setActiveWindow(panel);
            box->setFocus();
            ASSERT_TRUE(box->hasFocus());
            box->setValue(c.typedSize);
        }
        ASSERT_EQ(e.fontPointSize(), c.expected);

        std::unique_ptr<TextFiledsEffect> clone(static_cast<TextFiledsEffect*>(e.cloneNewObj()));
        EXPECT_EQ(clone->fontPointSize(), c.expected);
        EXPECT_EQ(clone->fontSizeBox()->value(), c.expected);
        // Drawn alike: the same text at the same size is as tall (the image
        // may settle a pixel apart after its re-layout passes).
        LampGrid grid(40, 12, 1);
        grid.bind(&e);
        LampGrid cloneGrid(40, 12, 1);
        cloneGrid.bind(clone.get());
        EXPECT_NEAR(clone->imageSize().height(), e.imageSize().height(), 1);
        panel->hide();
    }
}

TEST(LiveText, FreedPictureStopsRendering)
{
    TextFiledsEffect e;
    LampGrid grid(10, 10, 1);
    grid.bind(&e);
    ASSERT_TRUE(e.RenderFrame());
    e.freeMyObject();
    EXPECT_FALSE(e.RenderFrame());
    EXPECT_FALSE(e.imageSize().isValid());
}

TEST(LiveText, ReadStopsAtItsOwnEnd)
{
    TextFiledsEffect e;
    bool passedEnd = false;
    ASSERT_TRUE(readSettings(&e,
                             QStringLiteral("<Stack><RItem RType=\"4\"><Alpha>255</Alpha><Speed>0.01</Speed>"
                                            "<Text>abc</Text><BGC>1</BGC><Antia>0</Antia><F-Color>4294901760</F-Color>"
                                            "<Animated>0</Animated></RItem><After><Direction>7</Direction></After></Stack>"),
                             &passedEnd));
    EXPECT_FALSE(passedEnd);
    EXPECT_EQ(e.text(), QStringLiteral("abc"));
    EXPECT_EQ(e.textColour(), QColor(255, 0, 0));
    EXPECT_FALSE(e.animated());
    EXPECT_EQ(e.directionMask(), 1);
}

// The layer takes what its box and its picture show: a text of that length
// reads back whole; a longer one (a one-paragraph text of megabytes, which
// held the window for minutes) is cut at once, told, and counted as a cut.
// What is typed past it is saved as the read takes it.
TEST(LiveText, TextPastWhatTheLayerShowsIsCutAtReadAndTold)
{
    const int max = TextFiledsEffect::kMaxTextChars;
    const struct {
        const char* name;
        int size;
    } cases[] = {{"at the bound", max}, {"one past", max + 1}, {"15 MiB in one paragraph", 15 << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFiledsEffect e;
        LampGrid grid(40, 12, 1);
        grid.bind(&e);
        lumensdk::takeLayerReadNotes();
        const quint64 cuts = lumensdk::readCutCount();
        ASSERT_TRUE(readSettings(&e, QStringLiteral("<Stack><RItem RType=\"4\"><Alpha>255</Alpha><Speed>0.01</Speed><Text>%1</Text></RItem></Stack>").arg(QString(c.size, QLatin1Char('w')))));
        EXPECT_EQ(e.text().size(), qMin(c.size, max));
        EXPECT_EQ(e.textEdit()->toPlainText().size(), qMin(c.size, max));
        const bool cut = c.size > max;
        EXPECT_EQ(lumensdk::takeLayerReadNotes().size(), cut ? 1 : 0);
        EXPECT_EQ(lumensdk::readCutCount() != cuts, cut);
    }
    TextFiledsEffect typed;
    typed.textEdit()->setPlainText(QString(max + 10, QLatin1Char('t')));
    EXPECT_TRUE(writeSettings(&typed).contains(QStringLiteral("<Text>%1</Text>").arg(QString(max, QLatin1Char('t')))));
}

} // namespace
