// Output suspensions and the process-wide flags the layout and the output read.
#include "ArtNetDevice.h"
#include "LayoutFlags.h"
#include "OutputFlags.h"
#include "SdkFlags.h"

#include <gtest/gtest.h>

namespace {

struct FlagsReset : ::testing::Test
{
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        discardOutputSuspensions(true);
        g_previewBenchmarkUdpOutput() = true;
        g_layoutQuietRebuild() = false;
        g_layoutClearing() = false;
    }
    static bool paused() { return outputDeviceRoot()->pauseFlag().load(); }
};

TEST(OutputFlagsStart, InitialValuesBeforeAnyoneTouchesThem)
{
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_TRUE(g_previewBenchmarkUdpOutput().load());
    EXPECT_FALSE(g_layoutQuietRebuild().load());
    EXPECT_FALSE(g_layoutClearing().load());
    EXPECT_FALSE(batchAddTimingActive().load());
    EXPECT_FALSE(g_previewBenchmarkActive().load());
}

// Each step: 'b' begin, 'e' end, 'p' another owner sets the pause flag,
// 'c' that owner clears it; then the depth and the flag expected.
TEST_F(FlagsReset, SuspensionsPairAndOnlyTheirOwnPauseIsCleared)
{
    struct Step
    {
        char op;
        int depth;
        bool paused;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one pair", {{'b', 1, true}, {'e', 0, false}}},
        {"nested: the second end clears", {{'b', 1, true}, {'b', 2, true}, {'e', 1, true}, {'e', 0, false}}},
        {"end at zero changes nothing", {{'e', 0, false}, {'b', 1, true}, {'e', 0, false}, {'e', 0, false}}},
        {"a pause another owner set survives the suspension",
         {{'p', 0, true}, {'b', 1, true}, {'e', 0, true}, {'c', 0, false}}},
        {"an end at zero leaves another owner's pause",
         {{'p', 0, true}, {'e', 0, true}, {'c', 0, false}}},
        {"another owner clearing meanwhile is not undone", {{'b', 1, true}, {'c', 1, false}, {'e', 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            switch (s.op) {
            case 'b': beginOutputSuspend(); break;
            case 'e': endOutputSuspend(); break;
            case 'p': outputDeviceRoot()->pauseFlag() = true; break;
            case 'c': outputDeviceRoot()->pauseFlag() = false; break;
            }
            EXPECT_EQ(g_outputSuspendDepth().load(), s.depth);
            EXPECT_EQ(paused(), s.paused);
        }
    }
}

TEST_F(FlagsReset, ScopeOpensAndClosesOneSuspensionOnEveryPath)
{
    {
        const OutputSuspendScope outer;
        EXPECT_EQ(g_outputSuspendDepth().load(), 1);
        {
            const OutputSuspendScope inner;
            EXPECT_EQ(g_outputSuspendDepth().load(), 2);
        }
        EXPECT_TRUE(paused());
    }
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_FALSE(paused());
}

TEST_F(FlagsReset, BenchmarkResetDiscardsOpenSuspensions)
{
    beginOutputSuspend();
    beginOutputSuspend();
    discardOutputSuspensions(true);
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_FALSE(paused());
    // A scope still open when the reset ran closes without going below 0.
    {
        const OutputSuspendScope scope;
        discardOutputSuspensions(true);
    }
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);

    // A run that failed before it began leaves the pause flag alone.
    outputDeviceRoot()->pauseFlag() = true;
    beginOutputSuspend();
    discardOutputSuspensions(false);
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_TRUE(paused());
}

TEST_F(FlagsReset, DepthIsNeverNegative)
{
    for (int i = 0; i < 3; ++i)
        endOutputSuspend();
    EXPECT_EQ(g_outputSuspendDepth().load(), 0);
    EXPECT_FALSE(paused());
}

} // namespace
