// The video effect on clips made by the ffmpeg program: its play clock on an
// injected clock, the picture on the layer, copies, saved settings and panel.

#include "EffectFamilyTestSupport.h"
#include "CSliderSpinbox.h"
#include "DrawableText.h"
#include "GeneralVideoCP.h"
#include "GpuVideoFrameSource.h"
#include "LogCapture.h"
#include "VideoTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;
using videotest::clips;

namespace {

qint64 g_fakeNow = 0;
qint64 fakeClock()
{
    return g_fakeNow;
}

class VideoEffect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        g_fakeNow = 1000;
        GeneralVideoCP::setClock(&fakeClock);
    }
    void TearDown() override { GeneralVideoCP::setClock(nullptr); }
};

TEST_F(VideoEffect, RangeLoopAndSpeedFollowTheClock)
{
    struct Step
    {
        qint64 advance;
        qint64 position;
        bool playing;
    };
    struct Case
    {
        const char* name;
        qint64 start, end;
        bool loop, rangeLoop;
        double speed;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"range without loops stops at its end", 2000, 3000, false, false, 1.0,
         {{0, 2000, true}, {500, 2500, true}, {600, 3000, false}, {500, 3000, false}}},
        {"range loop comes back to the start", 2000, 3000, false, true, 1.0,
         {{0, 2000, true}, {1000, 2000, true}, {300, 2300, true}}},
        {"a loop keeps the time past the end", 2000, 3000, true, true, 1.0,
         {{0, 2000, true}, {1016, 2016, true}, {1017, 2033, true}, {2990, 2023, true}}},
        {"a loop at double speed keeps it too", 0, 1000, true, false, 2.0,
         {{0, 0, true}, {520, 40, true}, {490, 20, true}}},
        {"double speed", 0, 0, true, true, 2.0, {{0, 0, true}, {500, 1000, true}, {250, 1500, true}}},
        {"end above the duration is cut", 3500, 99999, false, false, 1.0, {{0, 3500, true}, {2000, 4000, false}}},
    };
    for (const Case& c : cases) {
        effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
        e->setLoopMode(c.loop);
        e->setRangeLoop(c.rangeLoop);
        e->setSpeed(c.speed);
        e->setRange(c.start, c.end);
        e->StartContinue(0);
        ASSERT_TRUE(e->isActive()) << c.name;
        for (const Step& s : c.steps) {
            g_fakeNow += s.advance;
            e->advancePosition();
            EXPECT_EQ(e->positionMs(), s.position) << c.name << " after +" << s.advance;
            EXPECT_EQ(e->isActive(), s.playing) << c.name << " after +" << s.advance;
        }
    }
}

TEST_F(VideoEffect, PauseKeepsThePositionAndStopGoesBackToTheStart)
{
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
    e->setRange(1000, 0);
    e->StartContinue(0);
    g_fakeNow += 700;
    e->StopPause(1);
    EXPECT_EQ(e->positionMs(), 1700);
    EXPECT_FALSE(e->isActive());
    g_fakeNow += 5000;
    e->advancePosition();
    EXPECT_EQ(e->positionMs(), 1700);
    e->StartContinue(0);
    g_fakeNow += 100;
    e->advancePosition();
    EXPECT_EQ(e->positionMs(), 1800);
    e->StopPause(0);
    EXPECT_EQ(e->positionMs(), 1000);
    EXPECT_FALSE(e->isActive());
}

TEST_F(VideoEffect, FramesLandOnTheLayerWithItsOpacity)
{
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
    LayerBuffer layer(16, 8, 2, 0x11223344);
    layer.lamp(3, 3, 1) = 0;
    layer.bind(e.get());
    e->setOpacity(200);
    e->StartContinue(0);
    e->RenderFrame();
    const QImage want = videotest::referenceFrame(clips().h264, 0, 16, 8);
    ASSERT_FALSE(want.isNull());
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                if (x == 3 && y == 3 && z == 1) {
                    EXPECT_EQ(layer.colour(x, y, z), 0x11223344);
                    continue;
                }
                const quint32 w = layer.colour(x, y, z);
                EXPECT_EQ(w >> 24, 200u);
                const QRgb r = want.pixel(x, y);
                EXPECT_NEAR(int((w >> 16) & 0xFF), qRed(r), 2);
                EXPECT_NEAR(int((w >> 8) & 0xFF), qGreen(r), 2);
                EXPECT_NEAR(int(w & 0xFF), qBlue(r), 2);
            }
        }
    }
    // Released: the layer goes blank at the next frame and stays so.
    e->stopAndReleaseSource();
    EXPECT_EQ(e->source(), nullptr);
    e->RenderFrame();
    EXPECT_EQ(layer.countLampCells([](int w) { return w != 0; }), 0);
}

// A looped 10 fps clip on a 30 fps layer through three rounds: the layer
// shows the frame due at each position (the last frame until the clip's end,
// then the first, never one out of order), the position keeps the clock's
// time past each end, and each round seeks at most once.
TEST_F(VideoEffect, LoopedClipStaysInOrderAcrossThreeWraps)
{
    if (!videotest::playbackClips().ok)
        GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
    const QString clip = videotest::playbackClips().hueLoop;
    const QVector<QImage> frames = videotest::allFrames(clip, 32, 24);
    ASSERT_EQ(frames.size(), 10);
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clip));
    LayerBuffer layer(32, 24, 1, 0);
    layer.bind(e.get());
    e->setOpacity(255);
    e->StartContinue(0);
    ASSERT_EQ(e->durationMs(), 1000);
    GpuVideoFrameSource::resetProfileStats();
    int wrong = 0;
    for (qint64 elapsed = 0; elapsed <= 3300; elapsed += 33) {
        g_fakeNow = 1000 + elapsed;
        e->RenderFrame();
        const qint64 p = e->positionMs();
        ASSERT_EQ(p, elapsed % 1000) << "after " << elapsed << " ms";
        QImage wire(32, 24, QImage::Format_ARGB32);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                wire.setPixel(x, y, 0xFF000000u | (quint32(layer.colour(x, y)) & 0xFFFFFFu));
        const int due = std::min<int>(9, int(p / 100));
        double diff = 0;
        const int seen = videotest::closestFrame(wire, frames, &diff);
        if (seen != due || diff > 3) {
            ADD_FAILURE() << "at " << p << " ms the layer shows frame " << seen << " (diff " << diff
                          << ") instead of " << due;
            if (++wrong > 5)
                break;
        }
    }
    EXPECT_LE(GpuVideoFrameSource::profileStats().seeks, 3u);
}

TEST_F(VideoEffect, ClonesCarryEverySetting)
{
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
    e->setSpeed(1.7);
    e->setLoopMode(false);
    e->setRangeLoop(false);
    e->setRange(500, 1500);
    picturemap::Mapping m;
    m.fitMode = 2;
    m.tileMode = 1;
    m.xOffset = 3.5;
    m.yOffset = -2;
    m.scale = 80;
    m.rotation = 45;
    e->setMapping(m);
    e->setColour({150, 70, 20, true});
    effecttest::Owned<GeneralVideoCP> c(static_cast<GeneralVideoCP*>(e->cloneNewObj()));
    EXPECT_EQ(c->filePath(), clips().h264);
    EXPECT_DOUBLE_EQ(c->speed(), 1.7);
    EXPECT_FALSE(c->loop());
    EXPECT_FALSE(c->rangeLoop());
    EXPECT_EQ(c->rangeStart(), 500);
    EXPECT_EQ(c->rangeEnd(), 1500);
    EXPECT_EQ(c->mapping().fitMode, 2);
    EXPECT_EQ(c->mapping().tileMode, 1);
    EXPECT_DOUBLE_EQ(c->mapping().xOffset, 3.5);
    EXPECT_DOUBLE_EQ(c->mapping().rotation, 45);
    EXPECT_EQ(c->colour().brightness, 150);
    EXPECT_TRUE(c->colour().grayscale);
    EXPECT_EQ(effecttest::writeXml(c.get()), effecttest::writeXml(e.get()));
}

TEST_F(VideoEffect, SettingsRoundTripAndBadNumbersKeepTheirValues)
{
    effecttest::Owned<GeneralVideoCP> a(new GeneralVideoCP(clips().h264));
    a->setSpeed(2.5);
    a->setRange(100, 900);
    picturemap::Mapping m;
    m.fitMode = 1;
    m.xOffset = -1.25;
    m.scale = 250;
    a->setMapping(m);
    a->setColour({120, 80, 200, false});
    effecttest::Owned<GeneralVideoCP> b(new GeneralVideoCP);
    QString doc;
    EXPECT_TRUE(effecttest::rewritesTheSameDocument(a.get(), b.get(), &doc));
    EXPECT_TRUE(doc.contains(QStringLiteral("<VideoOffset>-1.25,0</VideoOffset>")));
    EXPECT_EQ(b->fitCombo->currentData().toInt(), 1);

    const QString odd = effecttest::layerXml(
        99, QStringLiteral("<FilePath>  a   b.mp4 </FilePath><PlaySpeed>nan</PlaySpeed><VideoScale>inf</VideoScale>"
                           "<VideoOffset>1e999,2</VideoOffset><VideoFitMode>9</VideoFitMode>"
                           "<VideoBrightness>900</VideoBrightness><VideoTileMode>-4</VideoTileMode>"));
    effecttest::readXml(b.get(), odd);
    EXPECT_EQ(b->filePath(), QStringLiteral("  a   b.mp4 ")); // as written: blanks belong to the name
    EXPECT_DOUBLE_EQ(b->speed(), 2.5);
    EXPECT_DOUBLE_EQ(b->mapping().scale, 250);
    EXPECT_DOUBLE_EQ(b->mapping().xOffset, -1.25);
    EXPECT_EQ(b->mapping().fitMode, 2);
    EXPECT_EQ(b->mapping().tileMode, 0);
    EXPECT_EQ(b->colour().brightness, 300);
    EXPECT_EQ(b->fitCombo->currentData().toInt(), 2);
}

// The file path comes back as it was written, blanks before, after and
// between included, and is written again the same.
TEST_F(VideoEffect, FilePathsComeBackAsWritten)
{
    for (const QString& v : {QStringLiteral("/show/Show  2024/clip 1.mp4"), QStringLiteral(" lead.mp4"),
                             QStringLiteral("trail.mp4 "), QStringLiteral("/show/tab\there  and\t\ttwo.mp4")}) {
        SCOPED_TRACE(v.toStdString());
        effecttest::Owned<GeneralVideoCP> a(new GeneralVideoCP(v));
        ASSERT_EQ(a->filePath(), v);
        effecttest::Owned<GeneralVideoCP> b(new GeneralVideoCP);
        QString doc;
        EXPECT_TRUE(effecttest::rewritesTheSameDocument(a.get(), b.get(), &doc)) << doc.toStdString();
        EXPECT_EQ(b->filePath(), v);
    }
}

TEST_F(VideoEffect, PanelButtonsAndTimeText)
{
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
    for (int i = 0; i < 30; ++i)
        e->speedUpButton->click();
    EXPECT_EQ(e->speedField->text(), QStringLiteral("3"));
    for (int i = 0; i < 40; ++i)
        e->speedDownButton->click();
    EXPECT_EQ(e->speedField->text(), QStringLiteral("0.1"));
    e->loopButton->click();
    EXPECT_FALSE(e->loop());
    EXPECT_EQ(e->loopButton->text(), QStringLiteral("→"));
    // The transport's symbols (both of the loop button's among them) are
    // characters the installed fonts can draw, not empty boxes.
    for (QPushButton* b : {e->stopButton, e->playButton, e->pauseButton, e->loopButton, e->speedUpButton,
                           e->speedDownButton}) {
        EXPECT_EQ(drawable_text::undrawable(b->font(), b->text()).toStdString(), "") << qPrintable(b->text());
        EXPECT_FALSE(b->text().isEmpty());
    }
    e->loopButton->click();
    EXPECT_EQ(drawable_text::undrawable(e->loopButton->font(), e->loopButton->text()).toStdString(), "");
    e->loopButton->click();
    e->playButton->click();
    EXPECT_TRUE(e->isActive());
    EXPECT_TRUE(e->progressTimer()->isActive());
    e->pauseButton->click();
    EXPECT_FALSE(e->progressTimer()->isActive());
    EXPECT_EQ(GeneralVideoCP::timeText(3723000), QStringLiteral("01:02:03"));
    EXPECT_EQ(GeneralVideoCP::timeText(86400000 + 5000), QStringLiteral("00:00:05"));
    EXPECT_EQ(e->effectTitle(), QStringLiteral("h264.mp4"));
    EXPECT_FALSE(e->coverPixmap().isNull());
}

TEST_F(VideoEffect, MissingFilesLeaveTheLayerClosed)
{
    testing_env::LogCapture log;
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP);
    e->StartContinue(0);
    EXPECT_TRUE(log.contains(QStringLiteral("file path is empty!")));
    e->setVideoPath(QStringLiteral("/nonexistent/clip.mp4"));
    e->StartContinue(0);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not open Video file")));
    EXPECT_FALSE(e->isActive());
    e->setVideoPath(clips().audioOnly);
    e->StartContinue(0);
    EXPECT_TRUE(log.contains(QStringLiteral("Could not create GPU video source:")));
    EXPECT_TRUE(e->coverPixmap().isNull());
}

} // namespace

// Squeezed to its least height under a theme that pads number boxes, the
// panel still shows every number box whole.
TEST_F(VideoEffect, PanelNumberBoxesKeepTheirHeightWhenSqueezed)
{
    effecttest::Owned<GeneralVideoCP> e(new GeneralVideoCP(clips().h264));
    QWidget* panel = e->TabWidgetUI();
    ASSERT_NE(panel, nullptr);
    panel->setStyleSheet(QStringLiteral("QSpinBox { padding: 3px 20px 3px 8px; min-height: 20px; }"));
    panel->show();
    QCoreApplication::processEvents();
    panel->resize(panel->width(), panel->minimumSizeHint().height());
    QCoreApplication::processEvents();
    for (CSliderSpinbox* control : {e->startControl, e->endControl, e->xOffsetControl, e->yOffsetControl,
             e->scaleControl, e->rotationControl, e->brightnessControl, e->tileCountControl}) {
        auto* box = control->findChild<QSpinBox*>(QStringLiteral("spinBox"));
        ASSERT_NE(box, nullptr);
        // Room for a line of text inside the sheet's padding, and the whole
        // box inside its control.
        EXPECT_GE(box->height(), qMax(box->minimumHeight(), box->fontMetrics().height() + 6));
        EXPECT_GE(box->geometry().bottom(), 0);
        EXPECT_LE(box->geometry().bottom(), control->height() - 1);
    }
}
