// The screen capture effect without a screen: its sampling and colour rules,
// its settings, the grab rate and the one-grab-in-flight rule, the Wayland
// refusal, its panel and the region selector driven through QTest.

#include "CSliderSpinbox.h"
#include "PictureMapping.h"
#include "EffectFamilyTestSupport.h"
#include "LanguageNotifier.h"
#include "ScreenCaptureEffect.h"
#include "ScreenGrabber.h"
#include "ScreenRegionSelector.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

using effecttest::LayerBuffer;
using effecttest::Owned;

namespace {

// A 4 × 2 picture, each pixel its own colour: red = 10·(x + 1), green = 10·(y + 1).
QImage quadPicture()
{
    QImage img(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            img.setPixel(x, y, qRgb(10 * (x + 1), 10 * (y + 1), 0));
    return img;
}

QString writeXml(IEffect* effect)
{
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Stack"));
    effect->WriteSettingOut(&w);
    w.writeEndElement();
    w.writeEndDocument();
    return QString::fromUtf8(bytes);
}

void readXml(IEffect* effect, const QString& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("RItem")))
        r.readNext();
    effect->ReadSettingIn(&r);
}

// Reads one settings element into a fresh effect.
Owned<ScreenCaptureEffect> readOne(const QString& element, const QString& text)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    readXml(e.get(), QStringLiteral("<RItem><Alpha>255</Alpha><%1>%2</%1></RItem>").arg(element, text));
    return e;
}

class Capture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumensdk::LanguageNotifier::instance()->setLanguage(0);
        screengrab::setFrameSource([](const QRect&) { return quadPicture(); });
    }
    void TearDown() override { screengrab::setFrameSource(nullptr); }
};

} // namespace

TEST(CaptureSampling, PlanesFitTilesAndRotation)
{
    const QImage pic = quadPicture();
    auto at = [&](picturemap::Mapping p, int x, int y, int z, int X, int Y, int Z) {
        const unsigned int c = picturemap::samplePixel(pic, X, Y, Z, x, y, z, p);
        return c == 0 ? QString(QStringLiteral("-")) : QStringLiteral("%1/%2").arg(qRed(c)).arg(qGreen(c));
    };
    picturemap::Mapping stretch;
    // Stretch on a 4 × 2 plane: one cell per pixel.
    EXPECT_EQ(at(stretch, 0, 0, 0, 4, 2, 1), QStringLiteral("10/10"));
    EXPECT_EQ(at(stretch, 3, 1, 0, 4, 2, 1), QStringLiteral("40/20"));
    // Direction 2: horizontal runs along Y.
    picturemap::Mapping ydir;
    ydir.direction = 2;
    EXPECT_EQ(at(ydir, 1, 3, 0, 2, 4, 1), QStringLiteral("40/20"));
    // Direction 4 with Z = 1 samples as direction 1; with Z > 1 vertical is Z.
    picturemap::Mapping zdir;
    zdir.direction = 4;
    EXPECT_EQ(at(zdir, 3, 1, 0, 4, 2, 1), at(stretch, 3, 1, 0, 4, 2, 1));
    EXPECT_EQ(at(zdir, 3, 0, 1, 4, 1, 2), QStringLiteral("40/20"));
    // Scale 50 without tiling lights only the middle half.
    picturemap::Mapping half;
    half.scale = 50;
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            lit += picturemap::samplePixel(pic, 8, 8, 1, x, y, 0, half) != 0;
    EXPECT_EQ(lit, 16);
    half.tileMode = 1;
    EXPECT_NE(picturemap::samplePixel(pic, 8, 8, 1, 0, 0, 0, half), 0u);
    half.tileMode = 2;
    EXPECT_NE(picturemap::samplePixel(pic, 8, 8, 1, 0, 0, 0, half), 0u);
    // Contain on a square plane leaves the top and bottom bands empty.
    picturemap::Mapping contain;
    contain.fitMode = 1;
    EXPECT_EQ(at(contain, 4, 0, 0, 8, 8, 1), QStringLiteral("-"));
    EXPECT_NE(at(contain, 4, 4, 0, 8, 8, 1), QStringLiteral("-"));
    // Cover fills the plane.
    picturemap::Mapping cover;
    cover.fitMode = 2;
    EXPECT_NE(at(cover, 0, 0, 0, 8, 8, 1), QStringLiteral("-"));
    // Rotation 360 equals rotation 0; 180 turns the picture round.
    picturemap::Mapping turned;
    turned.rotation = 360;
    EXPECT_EQ(at(turned, 0, 0, 0, 4, 2, 1), at(stretch, 0, 0, 0, 4, 2, 1));
    turned.rotation = 180;
    EXPECT_EQ(at(turned, 0, 0, 0, 4, 2, 1), QStringLiteral("40/20"));
    // A quarter turn on a square plane: each cell shows the pixel a quarter
    // turn away.
    QImage square(2, 2, QImage::Format_ARGB32);
    square.setPixel(0, 0, qRgb(1, 0, 0));
    square.setPixel(1, 0, qRgb(2, 0, 0));
    square.setPixel(0, 1, qRgb(3, 0, 0));
    square.setPixel(1, 1, qRgb(4, 0, 0));
    picturemap::Mapping quarter;
    quarter.rotation = 90;
    auto redAt = [&](int x, int y) { return qRed(picturemap::samplePixel(square, 2, 2, 1, x, y, 0, quarter)); };
    EXPECT_EQ(redAt(0, 0), 3);
    EXPECT_EQ(redAt(1, 0), 1);
    EXPECT_EQ(redAt(1, 1), 2);
    EXPECT_EQ(redAt(0, 1), 4);
    // A shift by one cell along X.
    picturemap::Mapping shifted;
    shifted.xOffset = 1;
    EXPECT_EQ(at(shifted, 1, 0, 0, 4, 2, 1), QStringLiteral("10/10"));
    EXPECT_EQ(at(shifted, 0, 0, 0, 4, 2, 1), QStringLiteral("-"));
}

TEST(CaptureSampling, ColourAdjustment)
{
    QImage pic(1, 1, QImage::Format_ARGB32);
    pic.setPixel(0, 0, qRgba(200, 100, 50, 77));
    picturemap::Colour neutral;
    EXPECT_EQ(picturemap::adjusted(pic, neutral).pixel(0, 0), pic.pixel(0, 0));
    picturemap::Colour grey;
    grey.grayscale = true;
    const QRgb g = picturemap::adjusted(pic, grey).pixel(0, 0);
    EXPECT_EQ(qRed(g), qGreen(g));
    EXPECT_EQ(qGreen(g), qBlue(g));
    EXPECT_EQ(qAlpha(g), 77);
    picturemap::Colour dark;
    dark.brightness = 0;
    EXPECT_EQ(picturemap::adjusted(pic, dark).pixel(0, 0) & 0xFFFFFFu, 0u);
}

// The adjustment works in RGB; it must agree with the HSL definition
// (QColor's getHslF / setHslF) to within one step per channel.
TEST(CaptureSampling, ColourAdjustmentMatchesTheHslDefinition)
{
    QImage pic(64, 64, QImage::Format_ARGB32);
    quint32 seed = 12345;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pic.setPixel(x, y, qRgba(int(next()), int(next()), int(next()), int(next())));
    const picturemap::Colour settings[] = {
        {150, 100, 100, false}, {100, 40, 100, false}, {100, 250, 100, false}, {100, 100, 0, false},
        {100, 100, 300, false}, {80, 130, 170, false}, {120, 90, 150, true}, {300, 300, 300, false},
    };
    for (const picturemap::Colour& a : settings) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4").arg(a.brightness).arg(a.contrast).arg(a.saturation).arg(a.grayscale).toStdString());
        const QImage fast = picturemap::adjusted(pic, a);
        int worst = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb px = pic.pixel(x, y);
                QColor c = QColor::fromRgba(px);
                qreal h, s, l, al;
                c.getHslF(&h, &s, &l, &al);
                const qreal s2 = a.grayscale ? 0.0 : qBound(0.0, s * a.saturation / 100.0, 1.0);
                const qreal l2 = qBound(0.0, ((l - 0.5) * a.contrast / 100.0 + 0.5) * a.brightness / 100.0, 1.0);
                c.setHslF(h, s2, l2, al);
                const QRgb got = fast.pixel(x, y);
                ASSERT_EQ(qAlpha(got), qAlpha(px));
                worst = std::max({worst, std::abs(qRed(got) - c.red()), std::abs(qGreen(got) - c.green()),
                                  std::abs(qBlue(got) - c.blue())});
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST_F(Capture, SettingsReadAsTheTableSays)
{
    struct Case
    {
        const char* element;
        const char* text;
        std::function<void(ScreenCaptureEffect*)> check;
    };
    const Case cases[] = {
        {"CaptureFps", "0", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->frameRate(), 1); }},
        {"CaptureFps", "75", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->frameRate(), 60); }},
        {"CaptureFps", "14.5", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->frameRate(), 15); }},
        {"CaptureFps", "14.4", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->frameRate(), 14); }},
        {"CaptureFps", "inf", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->frameRate(), 15); }},
        {"CaptureDirection", "3", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().direction, 1); }},
        {"CaptureDirection", "4", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().direction, 4); }},
        {"CaptureFitMode", "7", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().fitMode, 2); }},
        {"CaptureTileMode", "-1", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().tileMode, 0); }},
        {"CaptureScale", "0.5", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().scale, 1.0); }},
        {"CaptureScale", "800", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().scale, 800.0); }},
        {"CaptureScale", "nan", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().scale, 100.0); }},
        {"CaptureBrightness", "400", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->colourAdjust().brightness, 300); }},
        {"CaptureOffset", "2.5", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().xOffset, 0.0); }},
        {"CaptureOffset", "2.5,-1", [](ScreenCaptureEffect* e) { EXPECT_EQ(e->projection().yOffset, -1.0); }},
        {"CaptureGrayscale", "2", [](ScreenCaptureEffect* e) { EXPECT_TRUE(e->colourAdjust().grayscale); }},
        {"CaptureRegion", "0,0,0,0",
         [](ScreenCaptureEffect* e) { EXPECT_EQ(e->captureRegion(), ScreenCaptureEffect::defaultCaptureRegion()); }},
        {"CaptureRegion", "5,6,7", [](ScreenCaptureEffect* e) {
             EXPECT_EQ(e->captureRegion(), ScreenCaptureEffect::defaultCaptureRegion());
         }},
        {"CaptureRegion", "5,6,70,80", [](ScreenCaptureEffect* e) {
             EXPECT_EQ(e->captureRegion(), QRect(5, 6, 70, 80));
             EXPECT_EQ(e->regionSpinBoxes()[2]->value(), 70);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + c.text);
        Owned<ScreenCaptureEffect> e = readOne(QString::fromLatin1(c.element), QString::fromLatin1(c.text));
        c.check(e.get());
    }
}

TEST_F(Capture, RoundTripAndClone)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    e->setCaptureRegion(QRect(10, 20, 300, 200));
    e->setSpeed(30);
    e->setDirection(2);
    picturemap::Mapping p = e->projection();
    p.fitMode = 1;
    p.tileMode = 2;
    p.xOffset = 1.25;
    p.yOffset = -3;
    p.scale = 150;
    p.rotation = 45.5;
    e->setProjection(p);
    e->setColourAdjust({120, 90, 200, true});
    {
        auto lock = e->lockSettings();
        e->CommonBlur = 4;
        e->MapTileMode = 3;
    }
    const QString xml = writeXml(e.get());
    EXPECT_TRUE(xml.contains(QStringLiteral("<CaptureRegion>10,20,300,200</CaptureRegion>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<CaptureOffset>1.25,-3</CaptureOffset>")));

    Owned<ScreenCaptureEffect> back(new ScreenCaptureEffect);
    readXml(back.get(), xml);
    Owned<ScreenCaptureEffect> clone(static_cast<ScreenCaptureEffect*>(e->cloneNewObj()));
    for (ScreenCaptureEffect* other : {back.get(), clone.get()}) {
        EXPECT_EQ(other->captureRegion(), QRect(10, 20, 300, 200));
        EXPECT_EQ(other->frameRate(), 30);
        EXPECT_EQ(other->frameRateControl()->val(), 30);
        EXPECT_EQ(other->projection().direction, 2);
        EXPECT_EQ(other->projection().fitMode, 1);
        EXPECT_EQ(other->projection().rotation, 45.5);
        EXPECT_EQ(other->colourAdjust().saturation, 200);
        EXPECT_TRUE(other->colourAdjust().grayscale);
        // The panel shows what was read, the common filter group included:
        // its combos follow fit and source tile in the panel.
        const QList<QComboBox*> combos = other->TabWidgetUI()->findChildren<QComboBox*>();
        ASSERT_EQ(combos.size(), 8);
        EXPECT_EQ(combos[0]->currentData().toInt(), 1);
        EXPECT_EQ(combos[2]->currentData().toInt(), 3);
        EXPECT_EQ(combos[4]->currentData().toInt(), 4);
    }
}

TEST_F(Capture, TheLayerShowsTheGrabWithTheOpacity)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    e->setOpacity(200);
    LayerBuffer layer(4, 2, 1);
    layer.lamp(2, 1) = 0;
    layer.bind(e.get());
    EXPECT_TRUE(e->RenderFrame()); // GUI thread: grabs at once
    EXPECT_EQ(unsigned(layer.colour(0, 0)), (200u << 24) | 0x0A0A00u);
    EXPECT_EQ(unsigned(layer.colour(3, 1)), (200u << 24) | 0x281400u);
    EXPECT_EQ(layer.colour(2, 1), 0);
}

TEST_F(Capture, TheAutomationPictureStandsInForTheScreen)
{
    qputenv("REVUDAZEDE_AUTOMATION_EFFECTS", "1");
    const QImage pic = screengrab::grab(QRect(0, 0, 1000, 50));
    qunsetenv("REVUDAZEDE_AUTOMATION_EFFECTS");
    ASSERT_EQ(pic.size(), QSize(256, 50));
    // The gradient runs from (0, 210, 255) at the top left to (180, 255, 0)
    // at the bottom right.
    const QRgb start = pic.pixel(1, 1);
    EXPECT_LT(qRed(start), 10);
    EXPECT_NEAR(qGreen(start), 210, 3);
    EXPECT_GT(qBlue(start), 245);
    const QRgb end = pic.pixel(255, 49);
    EXPECT_GT(qRed(end), 170);
    EXPECT_LT(qBlue(end), 10);
    // The outline (white, alpha 180) stops at width − 2 and height − 2.
    EXPECT_GT(qBlue(pic.pixel(254, 25)), 150);
    EXPECT_LT(qBlue(pic.pixel(255, 25)), 20);
    EXPECT_GT(qRed(pic.pixel(100, 0)), 150);
    EXPECT_GT(qRed(pic.pixel(100, 48)), 150);
    EXPECT_LT(qRed(pic.pixel(60, 49)), qRed(pic.pixel(60, 48)));
}

TEST_F(Capture, FramesOnPoolThreadsPostOneGrab)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    LayerBuffer layer(4, 2, 1);
    layer.bind(e.get());
    const int before = screengrab::grabCount();
    // Pool threads of their own: a waited-for QtConcurrent task may run on
    // the waiting thread. Two frames find the timer expired (the second one
    // forced) before the GUI thread has run the first grab: one grab.
    std::thread([&] { e->RenderFrame(); }).join();
    std::thread([&] { e->captureFrame(true); }).join();
    EXPECT_EQ(screengrab::grabCount(), before);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(screengrab::grabCount(), before + 1);
    // Then the next one may go; a frame before the interval does not grab.
    std::thread([&] { e->captureFrame(true); }).join();
    std::thread([&] { e->captureFrame(false); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(screengrab::grabCount(), before + 2);
    // On the GUI thread the grab is immediate.
    e->AnimateReset();
    EXPECT_EQ(screengrab::grabCount(), before + 3);
    // A grab posted by an effect that is gone does nothing.
    auto* doomed = new ScreenCaptureEffect;
    std::thread([doomed] { doomed->captureFrame(true); }).join();
    const int beforeDelete = screengrab::grabCount();
    delete doomed;
    QCoreApplication::processEvents();
    EXPECT_EQ(screengrab::grabCount(), beforeDelete);
}

TEST_F(Capture, WhilePausedFramesKeepTheLastPicture)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    LayerBuffer layer(4, 2, 1);
    layer.bind(e.get());
    e->RenderFrame();
    e->StopPause(0);
    EXPECT_FALSE(e->isActive());
    screengrab::setFrameSource([](const QRect&) {
        QImage blue(4, 2, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        return blue;
    });
    e->AnimateReset();
    e->RenderFrame();
    EXPECT_EQ(layer.colour(0, 0) & 0xFFFFFF, 0x0A0A00);
    e->StartContinue(0);
    e->RenderFrame();
    EXPECT_EQ(layer.colour(0, 0) & 0xFFFFFF, 0x0000FF);
}

TEST_F(Capture, UnderWaylandThePanelSaysSoAndThePickerIsOff)
{
    for (int language : {0, 1}) {
        lumensdk::LanguageNotifier::instance()->setLanguage(language);
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
        qunsetenv("WAYLAND_DISPLAY");
        EXPECT_FALSE(e->pickerButton()->isEnabled());
        EXPECT_TRUE(e->unavailableNote()->text().contains(QStringLiteral("Wayland")));
        EXPECT_TRUE(e->unavailableNote()->text().contains(language ? QStringLiteral("截取") : QStringLiteral("capture")));
    }
    lumensdk::LanguageNotifier::instance()->setLanguage(0);
    // The real grab refuses too (no injected source).
    screengrab::setFrameSource(nullptr);
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(screengrab::grab(QRect(0, 0, 10, 10)).isNull());
    qunsetenv("WAYLAND_DISPLAY");
}

TEST_F(Capture, PanelEditsTheRegion)
{
    Owned<ScreenCaptureEffect> e(new ScreenCaptureEffect);
    e->setCaptureRegion(QRect(1, 2, 30, 40));
    const int before = screengrab::grabCount();
    e->regionSpinBoxes()[2]->setValue(64);
    EXPECT_EQ(e->captureRegion(), QRect(1, 2, 64, 40));
    EXPECT_EQ(screengrab::grabCount(), before + 1);
    EXPECT_TRUE(e->regionLine()->text().contains(QStringLiteral("64 x 40")));

    // A cancelled picker changes nothing; a picked region is taken.
    ScreenCaptureEffect::setRegionPicker([](const QRect&) { return QRect(0, 0, 0, 0); });
    e->pickerButton()->click();
    EXPECT_EQ(e->captureRegion(), QRect(1, 2, 64, 40));
    ScreenCaptureEffect::setRegionPicker([](const QRect&) { return QRect(5, 5, 50, 50); });
    e->pickerButton()->click();
    EXPECT_EQ(e->captureRegion(), QRect(5, 5, 50, 50));
    EXPECT_EQ(e->regionSpinBoxes()[3]->value(), 50);
    // The picker's loop may outlive the effect.
    ScreenCaptureEffect* raw = e.release();
    ScreenCaptureEffect::setRegionPicker([raw](const QRect&) {
        delete raw;
        return QRect(7, 7, 70, 70);
    });
    raw->pickRegionFromScreen();
    ScreenCaptureEffect::setRegionPicker(nullptr);
}

namespace {
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void drag(QWidget* w, QPoint from, QPoint to, bool release = true)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
    if (release)
        mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}
} // namespace

TEST(RegionSelector, EditsThroughMouseAndKeys)
{
    ScreenRegionSelector s;
    s.setGeometry(0, 0, 800, 600);
    s.prepare(QRect(100, 100, 400, 300));
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    const QPoint origin = s.mapToGlobal(QPoint(0, 0));
    s.prepare(QRect(origin + QPoint(100, 100), QSize(400, 300)));
    EXPECT_EQ(s.selection(), QRect(100, 100, 400, 300));

    // Hit test: a press 6 px left of the left line, far above, is the left edge.
    EXPECT_EQ(s.hitTest(QPoint(94, 10)), 3);
    EXPECT_EQ(s.hitTest(QPoint(100, 100)), 7);
    EXPECT_EQ(s.hitTest(QPoint(300, 250)), 1);
    EXPECT_EQ(s.hitTest(QPoint(50, 50)), 0);

    // A 5 × 5 drawing leaves the selection; an 8 × 8 one replaces it.
    drag(&s, QPoint(600, 500), QPoint(604, 504));
    EXPECT_EQ(s.selection(), QRect(100, 100, 400, 300));
    drag(&s, QPoint(600, 500), QPoint(607, 507));
    EXPECT_EQ(s.selection(), QRect(600, 500, 8, 8));

    // The left edge dragged past the right one stops at a width of 8.
    s.prepare(QRect(origin + QPoint(100, 100), QSize(400, 300)));
    drag(&s, QPoint(100, 200), QPoint(700, 200));
    EXPECT_EQ(s.selection().width(), 8);

    // Moving half off the desktop shrinks; moving back restores.
    s.prepare(QRect(origin + QPoint(100, 100), QSize(400, 300)));
    drag(&s, QPoint(300, 250), QPoint(700, 250), false);
    EXPECT_EQ(s.selection().width(), 800 - 500);
    mouse(&s, QEvent::MouseMove, QPoint(300, 250), Qt::LeftButton);
    mouse(&s, QEvent::MouseButtonRelease, QPoint(300, 250), Qt::NoButton);
    EXPECT_EQ(s.selection(), QRect(100, 100, 400, 300));

    // A double-click outside does not confirm; Enter does.
    QTest::mouseDClick(&s, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(s.accepted());
    QTest::keyClick(&s, Qt::Key_Return);
    EXPECT_TRUE(s.accepted());
    EXPECT_EQ(s.result(), QRect(origin + QPoint(100, 100), QSize(400, 300)).intersected(s.desktopRect()));
}

TEST(RegionSelector, EscapeAndAWindowManagerCloseCancel)
{
    for (bool byWindowManager : {false, true}) {
        SCOPED_TRACE(byWindowManager);
        QRect result(1, 1, 1, 1);
        QTimer::singleShot(50, [byWindowManager] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* sel = dynamic_cast<ScreenRegionSelector*>(w)) {
                    if (byWindowManager)
                        sel->close();
                    else
                        QTest::keyClick(sel, Qt::Key_Escape);
                }
            }
        });
        result = ScreenRegionSelector::selectRegion(QRect(10, 10, 100, 100));
        EXPECT_TRUE(result.isNull());
    }
}
