// The preview in the main window: the panel's preview, the strips and their
// handlers, the audio engine behind them, the layout's on/off relay.
#include "AudioEngine.h"
#include "AudioFeatureStore.h"
#include "CL_ShowWindow.h"
#include "EffectSendManager.h"
#include "Effectsform.h"
#include "EffectsAudioSettings.h"
#include "MainWindowTestSupport.h"
#include "MapLayout.h"
#include "PreviewBenchmarkDialog.h"
#include "PreviewBenchmarkRunner.h"
#include "PreviewStrips.h"
#include "RenderOutput.h"

#include <QAction>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace mainwindow_test;

// One window for the program: the layout window is made once per process.
struct Window
{
    Window()
    {
        static MainWindow* shared = [] {
            ensureTopLevel();
            auto* made = new MainWindow(quietOptions());
            silence(*made);
            return made;
        }();
        window = shared;
    }
    MainWindow* window;
};

TEST(MainWindowPreview, ThePreviewIsThePanelsAndNoCaptureOpensAtStart)
{
    Window w;
    CL_ShowWindow* preview = w.window->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(g_showWindow(), static_cast<MapRenderPreview*>(preview));
    EXPECT_EQ(g_renderPreview(), static_cast<MapRenderPreview*>(preview));
    EXPECT_GE(preview->minimumHeight(), 320);
    EXPECT_EQ(w.window->findChild<QLabel*>(QStringLiteral("previewPlaceholder")), nullptr);
    ASSERT_NE(w.window->previewControlStrip(), nullptr);
    ASSERT_NE(w.window->currentEffectBrightnessStrip(), nullptr);
    ASSERT_NE(w.window->previewHud(), nullptr);
    EXPECT_FALSE(w.window->previewHud()->isVisible());

    AudioEngine* engine = AudioEngine::instance();
    EXPECT_EQ(engine->sourceMode(), 0) << "no capture device at start-up";
    EXPECT_FALSE(engine->microphoneOpen());
    // The panel's saved audio settings are the engine's.
    effectsAudioSettings()->setOutputVolume(42);
    EXPECT_EQ(engine->outputVolume(), 42);
    EXPECT_EQ(w.window->previewControlStrip()->volumeSlider()->value(), 42);
    effectsAudioSettings()->setOutputVolume(80);
}

TEST(MainWindowPreview, StripHandlersReachTheEngineAndMarkTheProject)
{
    Window w;
    PreviewControlStrip* strip = w.window->previewControlStrip();
    struct Case
    {
        const char* key;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"preview_audio_input_gain", [&] { strip->gainSlider()->setValue(30); }},
        {"preview_audio_input_mute", [&] { strip->inputMuteButton()->click(); }},
        {"preview_audio_input_agc", [&] { strip->agcButton()->click(); }},
        {"preview_audio_output_volume", [&] { strip->volumeSlider()->setValue(55); }},
        {"preview_audio_output_mute", [&] { strip->outputMuteButton()->click(); }},
        {"preview_global_output_brightness", [&] { strip->brightnessSlider()->setValue(77); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        c.act();
        EXPECT_TRUE(w.window->dirtyReasons().contains(QString::fromLatin1(c.key)));
    }
    AudioEngine* engine = AudioEngine::instance();
    EXPECT_EQ(engine->inputGain(), 30);
    EXPECT_TRUE(engine->inputMuted());
    EXPECT_TRUE(engine->agcEnabled());
    EXPECT_EQ(engine->outputVolume(), 55);
    EXPECT_TRUE(engine->outputMuted());
    EXPECT_EQ(engine->sourceMode(), 1) << "the Audio In controls open the input on first use";
    EXPECT_EQ(globalOutputBrightness(), 77);
    engine->setSource(0);
    engine->setInputMuted(false);
    engine->setAgcEnabled(false);
    engine->setOutputMuted(false);
    engine->setInputGain(100);
}

TEST(MainWindowPreview, RefreshShowsTheLevelOnlyForFreshLiveInput)
{
    Window w;
    AudioEngine* engine = AudioEngine::instance();
    engine->setSource(0);
    float bands[26] = {};
    audioFeatureStore()->publishFeatures(bands, 26, 0, 0.8f, 0, nullptr, 0);
    w.window->refreshPreviewStrips();
    EXPECT_FLOAT_EQ(w.window->previewControlStrip()->levelMeter()->level(), 0.0f) << "no live source";
    engine->setSource(AudioEngine::SourceMicrophone);
    audioFeatureStore()->publishFeatures(bands, 26, 0, 0.8f, 0, nullptr, 0);
    w.window->refreshPreviewStrips();
    EXPECT_FLOAT_EQ(w.window->previewControlStrip()->levelMeter()->level(), 0.8f);
    engine->setSource(0);
}

TEST(MainWindowPreview, LayoutSwitchesThePreviewAndTheHudFollowsItsTexts)
{
    Window w;
    CL_ShowWindow* preview = w.window->previewWindow();
    MapLayout* layout = g_mapLayout();
    ASSERT_NE(layout, nullptr);
    emit layout->OnOff(0);
    EXPECT_FALSE(preview->previewActive());
    emit layout->OnOff(1);
    EXPECT_TRUE(preview->previewActive());

    w.window->show();
    w.window->showPreviewHud(QStringLiteral("step 1"), QString(), QString());
    EXPECT_TRUE(w.window->previewHud()->isVisible());
    w.window->showPreviewHud(QString(), QString(), QString());
    EXPECT_FALSE(w.window->previewHud()->isVisible());
    w.window->hide();
}

TEST(MainWindowPreview, TheBenchmarkRunnerDrivesTheHudAndItsDialogOpensOnce)
{
    Window w;
    PreviewBenchmarkRunner* runner = w.window->previewBenchmarkRunner();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->parent(), w.window);
    w.window->show();
    emit runner->hudUpdate(QStringLiteral("Benchmark"), QStringLiteral("4×4×4"), QStringLiteral("FPS : 61.0"));
    PreviewHudOverlay* hud = w.window->previewHud();
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->centreLabel()->text(), QStringLiteral("4×4×4"));
    emit runner->finished(PreviewBenchmarkResult());
    EXPECT_FALSE(hud->isVisible());

    EXPECT_EQ(w.window->previewBenchmarkDialog(), nullptr);
    QAction* action = w.window->findChild<QAction*>(QStringLiteral("action_PreviewBenchmark"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    PreviewBenchmarkDialog* dialog = w.window->previewBenchmarkDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    action->trigger();
    EXPECT_EQ(w.window->previewBenchmarkDialog(), dialog) << "the same window with its log and state";
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
    w.window->hide();
}

} // namespace
