// The AI layer drawn on a worker thread while the GUI thread changes its
// description, its sliders and the language, and freed while frames run.
#include "EffectFamilyTestSupport.h"

#include "AiDynamicEffect.h"
#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;

namespace {

AiEffectSpec specOf(int mode, int count)
{
    AiEffectSpec s = AiEffectSpec::defaultSpec();
    s.mode = mode;
    s.maskId = mode == 10 ? QStringLiteral("crab") : QString();
    s.setParamValue(QStringLiteral("count"), count);
    return s;
}

} // namespace

TEST(AiLayerThreaded, FramesRunWhileTheSpecSlidersAndLanguageChange)
{
    auto* e = new AiDynamicEffect(specOf(0, 1), QString(), QString());
    LayerBuffer layer(24, 12, 2);
    layer.bind(e);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread worker([&] {
        while (!stop.load()) {
            e->RenderFrame();
            ++frames;
        }
    });
    for (int i = 0; i < 40; ++i) {
        e->setSpec(specOf(i % 13, 1 + i % 5));
        if (!e->paramControls().isEmpty())
            emit static_cast<CSliderSpinbox*>(e->paramControls().at(i % e->paramControls().size()))
                ->CSliderSpinboxChanged(500.0 + i);
        e->setSpeed(0.5 + (i % 3));
        lumensdk::LanguageNotifier::instance()->setLanguage(1 + i % 2);
        e->effectTitle();
        e->AnimateReset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Let the worker draw at least a few frames against the last changes.
    const int seen = frames.load();
    QElapsedTimer bound;
    bound.start();
    while (frames.load() < seen + 3 && bound.elapsed() < 10000)
        std::this_thread::yield();
    stop = true;
    worker.join();
    EXPECT_GE(frames.load(), seen + 3);
    lumensdk::LanguageNotifier::instance()->setLanguage(2);
    delete e;
}

// A layer freed while a frame runs is deleted only after that frame has
// returned; the frame stops at its next cell.
TEST(AiLayerThreaded, FreedWhileFramesRun)
{
    for (int round = 0; round < 5; ++round) {
        auto* e = new AiDynamicEffect(specOf(10, 64), QString(), QString());
        QPointer<QObject> alive(e);
        LayerBuffer layer(96, 48, 1);
        layer.bind(e);
        std::atomic<bool> started{false};
        std::atomic<int> stopped{0};
        std::thread worker([&] {
            for (;;) {
                started = true;
                if (!e->RenderFrame()) {
                    stopped = 1;
                    return; // the layer is being freed: never called again
                }
            }
        });
        while (!started.load())
            std::this_thread::yield();
        e->freeMyObject();
        QElapsedTimer bound;
        bound.start();
        while (!stopped.load() && bound.elapsed() < 10000)
            std::this_thread::yield();
        worker.join();
        ASSERT_EQ(stopped.load(), 1);
        while (!alive.isNull() && bound.elapsed() < 10000)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}
