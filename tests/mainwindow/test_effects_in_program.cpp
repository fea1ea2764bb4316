// Every effect plug-in the build ships, played as a layer in the running
// program on a 64 x 32 map of fixtures: a strip of what the fixtures show
// over a few frames goes to <build>/tests/screenshots/program_<plug-in>.png
// for a person to judge. The test rules out effects that show nothing.
#include "MainWindowTestSupport.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "LampRecord.h"
#include "LibraryData.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "PatchLock.h"
#include "PluginInterfaces.h"
#include "TopLevel.h"
#include "XmlData.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 6;
constexpr int kScale = 4;


} // namespace

TEST(EffectsInProgram, EveryShippedEffectPlaysAsALayer)
{
    ensureTopLevel();
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();

    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, kWidth, kHeight));
    ASSERT_EQ(layout->fixtureCount(), kWidth * kHeight);

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    int played = 0;
    for (const EffectRegistry::Entry& entry : effectRegistry().entries()) {
        if (!entry.loaded || !entry.path.startsWith(QStringLiteral(EFFECTS_DIR)))
            continue;
        const QString word = QFileInfo(entry.path).completeBaseName().remove(QStringLiteral("revudazede_effect_"));
        SCOPED_TRACE(word.toStdString());
        // The SDK example's effect is no layer; the program never plays it.
        if (word == QLatin1String("example"))
            continue;
        auto* effect = dynamic_cast<IEffect*>(entry.plugin->create());
        ASSERT_NE(effect, nullptr);
        MapRender* stack = g_effectsform()->defaultRender();
        ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
        ASSERT_TRUE(stack->AddRender(effect));
        g_effectsform()->restoreDefaultRender();

        QImage strip(kWidth * kScale * kFrames + (kFrames - 1) * 4, kHeight * kScale, QImage::Format_RGB32);
        strip.fill(QColor(60, 60, 60));
        QPainter painter(&strip);
        // The first frame can take a while on a loaded machine: wait for a
        // lit fixture, bounded, before the strip's frames. The music-rhythm
        // layer stays dark without sound, so it gets a plain head start.
        const bool staysDark = word == QLatin1String("musicrhythm");
        bool litOnce = false;
        if (staysDark)
            QTest::qWait(400);
        else
            litOnce = QTest::qWaitFor([&] { return litFixtures(layout) > 0; }, 10000);
        int lit = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            QTest::qWait(160);
            const QImage shot = fixtureColours(layout, kWidth, kHeight);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    lit += (shot.pixel(x, y) & 0xFFFFFF) != 0;
            painter.drawImage(QRect(frame * (kWidth * kScale + 4), 0, kWidth * kScale, kHeight * kScale), shot);
        }
        painter.end();
        EXPECT_TRUE(strip.save(folder + QStringLiteral("/program_%1.png").arg(word)));
        // The music-rhythm layer draws its library's own audio features;
        // with no sound playing it stays dark (its modes are tested with
        // features of their own in test_music_rhythm).
        // A strobe is dark between its flashes, and the strip's frames can
        // all fall between them: a lit fixture seen while waiting counts.
        if (!staysDark) {
            EXPECT_TRUE(litOnce || lit > 0) << "the fixtures stayed dark";
        }
        ++played;
    }
    EXPECT_GE(played, 30) << problems.join(QLatin1Char('\n')).toStdString();
    window.close();
    effectsAppClosing() = false;
}
