// Particle burst effects on a worker thread while the GUI thread changes
// their settings: restarts, counts and directions are requested between
// frames and the pool is never emptied or resized under a running frame.
#include "ParticleTestSupport.h"

#include "CSliderSpinbox.h"

#include <QSpinBox>

#include <gtest/gtest.h>

using namespace particleburst;
using namespace particletest;

namespace {

class ParticleThreads : public ::testing::TestWithParam<Kind>
{
};

TEST_P(ParticleThreads, FramesRunWhileThePanelRestartsReadsAndClones)
{
    const Kind& k = GetParam();
    EffectPtr e(k.make());
    LayerBuffer layer(40, 24, 2);
    layer.bind(e.get());
    FrameWorker worker(e.get());
    for (int round = 0; round < 30; ++round) {
        e->countBox()->setValue(6 + (round * 37) % 195);
        e->setDirection(1 << (round % 3));
        e->AnimateReset();
        e->parameterControl(Tail)->setVal(100 + round * 30);
        e->parameterControl(Size)->setVal(round * 33);
        e->speedControl()->setVal(100 + round * 90);
        e->setSpeed(0.02);
        e->setOpacity(255 - round);
        e->setPosition(round % 3, round % 2, 0);
        e->setRandomSeed(std::uint64_t(round));
        const QString xml = writeXml(e.get());
        ASSERT_NE(readXml(e.get(), xml), nullptr);
        ASSERT_NE(cloneOf(e.get()), nullptr);
        if (round % 5 == 0)
            worker.waitFrames(1);
    }
    worker.waitFrames(3);
    worker.stop();
    EXPECT_GE(worker.frames(), 3);
    // After the last request the pool fits the layer and the last count.
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_GE(e->poolSize(), e->count());
}

// The layer is rebound to a buffer of another size while frames run (the
// engine keeps both buffers alive across the change).
TEST_P(ParticleThreads, LayerResizedWhileFramesRun)
{
    const Kind& k = GetParam();
    EffectPtr e(k.make());
    LayerBuffer small(12, 8, 1);
    LayerBuffer large(60, 36, 2);
    small.bind(e.get());
    FrameWorker worker(e.get());
    for (int round = 0; round < 40; ++round) {
        if (round % 2)
            large.bind(e.get());
        else
            small.bind(e.get());
        e->countBox()->setValue(round % 2 ? 200 : 6);
        if (round % 8 == 0)
            worker.waitFrames(1);
    }
    worker.waitFrames(2);
    worker.stop();
    EXPECT_GE(worker.frames(), 2);
}

INSTANTIATE_TEST_SUITE_P(All, ParticleThreads, ::testing::ValuesIn(kinds()), kindName<Kind>);

} // namespace
