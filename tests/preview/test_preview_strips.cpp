// The strips around the preview, offscreen, in both languages.
#include "PreviewStrips.h"
#include "ThemeManager.h"
#include "TopLevel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The process-wide language store, set to the language a test needs.
struct Language
{
    explicit Language(int lang)
    {
        if (!topLevel())
            topLevel() = new TopLevel(qApp);
        topLevel()->language = lang;
    }
};

TEST(PreviewControlStrip, SettersClampAndEmitNothing)
{
    Language english(2);
    PreviewControlStrip strip;
    QSignalSpy brightness(&strip, &PreviewControlStrip::globalBrightnessChanged);
    QSignalSpy volume(&strip, &PreviewControlStrip::audioOutputVolumeChanged);
    QSignalSpy agc(&strip, &PreviewControlStrip::agcToggled);
    strip.setGlobalBrightness(300);
    strip.setAudioOutputVolume(-5);
    strip.setAudioInputGain(101);
    strip.setAgcEnabled(true);
    EXPECT_EQ(strip.globalBrightness(), 255);
    EXPECT_EQ(strip.brightnessValueLabel()->text(), QStringLiteral("255"));
    EXPECT_EQ(strip.volumeValueLabel()->text(), QStringLiteral("0"));
    EXPECT_EQ(strip.gainValueLabel()->text(), QStringLiteral("100"));
    EXPECT_TRUE(strip.agcButton()->isChecked());
    EXPECT_EQ(brightness.count() + volume.count() + agc.count(), 0);
    EXPECT_EQ(strip.height(), 244);
}

TEST(PreviewControlStrip, BlackoutHoldsTheSliderBack)
{
    Language english(2);
    PreviewControlStrip strip;
    QSignalSpy spy(&strip, &PreviewControlStrip::globalBrightnessChanged);
    strip.brightnessSlider()->setValue(200);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 200);
    strip.blackoutButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 0);
    EXPECT_TRUE(strip.isBlackout());
    strip.brightnessSlider()->setValue(90);
    EXPECT_EQ(spy.count(), 0) << "no signal while blacked out";
    EXPECT_EQ(strip.brightnessValueLabel()->text(), QStringLiteral("90"));
    strip.blackoutButton()->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 90);

    QSignalSpy gain(&strip, &PreviewControlStrip::audioInputGainChanged);
    QSignalSpy mute(&strip, &PreviewControlStrip::audioInputMuteToggled);
    strip.gainSlider()->setValue(40);
    strip.inputMuteButton()->click();
    EXPECT_EQ(gain.count(), 1);
    EXPECT_EQ(mute.count(), 1);
    EXPECT_TRUE(mute.first().at(0).toBool());
}

TEST(InputLevelMeter, SmallChangesAreDroppedAndTheBarIsClamped)
{
    InputLevelMeter meter;
    EXPECT_EQ(meter.size(), QSize(10, 136));
    meter.setLevel(0.005f);
    EXPECT_EQ(meter.repaintRequests(), 0);
    EXPECT_FLOAT_EQ(meter.level(), 0.0f);
    meter.setLevel(0.5f);
    EXPECT_EQ(meter.barHeight(), 66);
    meter.setLevel(2.0f);
    EXPECT_FLOAT_EQ(meter.level(), 1.0f);
    EXPECT_EQ(meter.barHeight(), 132);
    // The bar is painted from the bottom with the accent brush.
    const QImage shot = meter.grab().toImage();
    EXPECT_NE(shot.pixelColor(5, 130), shot.pixelColor(5, 1)) << "bar below, background above it";
}

TEST(PreviewStrips, TextsFollowTheLanguage)
{
    struct Case
    {
        int language;
        const char* header;
        const char* blackout;
        const char* master;
        int maxWidth;
    };
    const Case cases[] = {{1, "总亮度", "黑场", "集控", 56}, {2, "Brightness", "Blackout", "Master", 68}};
    PreviewControlStrip strip;
    CurrentEffectBrightnessStrip master;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Language lang(c.language);
        emit topLevel()->LanguageChange(c.language);
        EXPECT_EQ(strip.brightnessHeader()->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(strip.blackoutButton()->text(), QString::fromUtf8(c.blackout));
        EXPECT_EQ(strip.agcButton()->text(), QStringLiteral("AGC"));
        EXPECT_EQ(master.masterButton()->text(), QString::fromUtf8(c.master));
        EXPECT_EQ(master.maximumWidth(), c.maxWidth);
    }
    Language english(2);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&strip, &change);
    EXPECT_EQ(strip.audioInHeader()->toolTip(), QStringLiteral("Audio input level"));
}

// Every part of the fader strip stays clear of the others at every height the
// window gives it, in every theme and language: the Audio In column holds
// one button more than the others (AGC), and its value lay over its fader.
TEST(PreviewControlStrip, NoPartLiesOverAnotherAtAnyHeight)
{
    for (const QString& theme : ThemeManager::themeIds()) {
        for (const int language : {1, 2}) {
            Language lang(language);
            QWidget window;
            window.setStyleSheet(ThemeManager::styleSheetForTheme(theme));
            auto* strip = new PreviewControlStrip(&window);
            emit topLevel()->LanguageChange(language);
            window.show();
            for (int height = strip->minimumHeight(); height <= strip->maximumHeight(); height += 20) {
                SCOPED_TRACE(QStringLiteral("%1, language %2, %3 px").arg(theme).arg(language).arg(height).toStdString());
                strip->setGeometry(0, 0, 420, height);
                window.resize(420, height);
                QCoreApplication::processEvents();
                for (QWidget* column : strip->findChildren<QWidget*>(QStringLiteral("previewControlColumn"))) {
                    QList<QWidget*> parts;
                    for (QWidget* w : column->findChildren<QWidget*>())
                        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QSlider*>(w)
                                               || qobject_cast<QToolButton*>(w) || qobject_cast<InputLevelMeter*>(w)))
                            parts << w;
                    for (QWidget* a : parts) {
                        const QRect ra(a->mapTo(strip, QPoint(0, 0)), a->size());
                        EXPECT_TRUE(strip->rect().contains(ra)) << a->objectName().toStdString() << " leaves the strip";
                        for (QWidget* b : parts)
                            if (a < b && !a->isAncestorOf(b) && !b->isAncestorOf(a)) {
                                const QRect rb(b->mapTo(strip, QPoint(0, 0)), b->size());
                                EXPECT_FALSE(ra.intersects(rb))
                                    << a->metaObject()->className() << " " << a->objectName().toStdString() << " over "
                                    << b->metaObject()->className() << " " << b->objectName().toStdString();
                            }
                    }
                }
            }
        }
    }
}

TEST(CurrentEffectBrightnessStrip, PopupClosedByTheButtonDoesNotReopen)
{
    Language english(2);
    QWidget host;
    auto* strip = new CurrentEffectBrightnessStrip(&host);
    host.show();
    QSignalSpy spy(strip, &CurrentEffectBrightnessStrip::brightnessChanged);
    strip->setBrightness(300);
    EXPECT_EQ(strip->valueLabel()->text(), QStringLiteral("255"));
    EXPECT_EQ(spy.count(), 0);

    strip->masterButton()->click();
    EXPECT_TRUE(strip->popup()->isVisible());
    strip->slider()->setValue(40);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(strip->valueLabel()->text(), QStringLiteral("40"));

    // A click outside closes the popup; when it lands on the button the
    // button's own toggle must not open the popup again.
    strip->popup()->hide();
    EXPECT_TRUE(strip->popupJustClosed());
    EXPECT_FALSE(strip->masterButton()->isChecked());
    strip->masterButton()->click();
    EXPECT_FALSE(strip->popup()->isVisible());
    // The guard ends on its own a moment later (waited for by its state:
    // a busy machine only takes longer).
    auto guardEnded = [strip] {
        QElapsedTimer t;
        t.start();
        while (strip->popupJustClosed() && t.elapsed() < 5000)
            QTest::qWait(10);
        return !strip->popupJustClosed();
    };
    ASSERT_TRUE(guardEnded());
    strip->masterButton()->click();
    EXPECT_TRUE(strip->popup()->isVisible());
    strip->popup()->hide();
    ASSERT_TRUE(guardEnded());

    strip->masterButton()->setEnabled(false);
    strip->masterButton()->setChecked(true);
    EXPECT_FALSE(strip->popup()->isVisible()) << "nothing while disabled";
}

TEST(PreviewHudOverlay, StartsHiddenAndSpansItsParent)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* hud = new PreviewHudOverlay(&parent);
    parent.show();
    EXPECT_FALSE(hud->isVisible());
    hud->setHudTexts(QStringLiteral("step 3"), QStringLiteral("31 fps"), QStringLiteral("40 x 40 x 1"));
    hud->setHudVisible(true);
    hud->resize(10, 36);
    QApplication::processEvents();
    EXPECT_EQ(hud->geometry(), QRect(0, 0, 300, 36));
    EXPECT_EQ(hud->centreLabel()->text(), QStringLiteral("31 fps"));
    hud->setHudTexts(QString(), QString(), QString());
    EXPECT_TRUE(hud->isVisible()) << "visibility stays the caller's";
    EXPECT_TRUE(hud->testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace
