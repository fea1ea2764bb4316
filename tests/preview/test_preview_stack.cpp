// A layer stack composing into the real preview: the grid and buffers it
// hands over, the frame it writes, universe 1024, and reset to black.
#include "CL_ShowWindow.h"
#include "EngineTestSupport.h"
#include "MapRender.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace engine_test;

TEST(PreviewWithAStack, FramesReachThePreviewThroughItsBuffersAndGrid)
{
    registerFakePlugins();
    // The fixture at (2, 1) is patched in universe 1024.
    Rig rig(4, 2, 1, {{1, 1, 1, 1, 1, LampRGB}, {4, 2, 1, 2, 1, LampRGB}, {2, 1, 1, 1024, 1, LampRGB}});
    CL_ShowWindow preview;
    preview.resize(200, 200);
    g_renderPreview() = &preview;
    MapRender stack;
    ASSERT_EQ(stack.showWindow(), &preview);
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
    EXPECT_EQ(preview.colorBufferSize(), QVector3D(4, 2, 1));
    EXPECT_TRUE(preview.colours().hasOutputGrid());
    EXPECT_FALSE(preview.colours().startupMode());
    for (auto cell : {std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(3, 1)})
        EXPECT_TRUE(preview.colours().isLampCell(0, cell.second, cell.first)) << cell.first << "," << cell.second;
    EXPECT_FALSE(preview.colours().isLampCell(0, 1, 0));

    ASSERT_TRUE(stack.AddRender(new FakeEffect(3, argb(255, 255, 128, 0))));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    float*** front = preview.colours().frontBuffer();
    ASSERT_NE(front, nullptr);
    EXPECT_FLOAT_EQ(front[0][0][0], 1.0f);
    EXPECT_NEAR(front[0][0][1], 128.0f / 255.0f, 1e-6);
    EXPECT_FLOAT_EQ(front[0][0][3], 1.0f) << "universe 1024's fixture is written and shown";
    EXPECT_LT(front[0][1][0], 0.0f) << "no fixture there";
    // The grid's slots give the same colours to the 2-D view.
    EXPECT_EQ(preview.colours().cellColor(0, 0, 1, front), QColor(255, 128, 0));

    preview.resetColorsToBlack();
    EXPECT_EQ(preview.colours().cellColor(0, 0, 0, preview.colours().frontBuffer()), QColor(0, 0, 0));
    ASSERT_TRUE(stack.renderFrameSynchronously());
    EXPECT_EQ(preview.colours().cellColor(0, 0, 0, preview.colours().frontBuffer()), QColor(255, 128, 0));
    g_renderPreview() = nullptr;
}

// The preview paints each fixture from the patch slot the send manager's grid
// holds for it. Whatever frees that grid, the preview (and any stack that
// could hand it over again) lets go first; a paint after the free would read
// freed memory.
TEST(PreviewWithAStack, NoPreviewOrStackKeepsAFreedGrid)
{
    registerFakePlugins();
    struct Case
    {
        const char* what;
        std::function<void(Rig&)> freeTheGrid;
    };
    const Case cases[] = {
        {"the send manager goes while its preview stays (the panel before its window)",
         [](Rig& rig) {
             g_effectSendManager() = nullptr;
             rig.manager.reset();
         }},
        {"a stack the preview is not bound to resizes the matrix",
         [](Rig&) {
             MapRenderPreview* preview = g_renderPreview();
             g_renderPreview() = nullptr;
             MapRender other;
             g_renderPreview() = preview;
             ASSERT_EQ(other.showWindow(), nullptr);
             other.resizeMatrix(6, 3, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(4, 2, 1, {{1, 1, 1, 1, 1, LampRGB}, {4, 2, 1, 2, 1, LampRGB}});
        CL_ShowWindow preview;
        g_renderPreview() = &preview;
        {
            MapRender stack;
            stack.StartMapRender(0);
            stack.exitAndWait(1000);
            ASSERT_NE(preview.colours().outputGrid(), nullptr);
            ASSERT_EQ(preview.colours().outputGrid(), rig.manager->fixtureGrid());

            c.freeTheGrid(rig);
            EXPECT_EQ(preview.colours().outputGrid(), nullptr);
            EXPECT_EQ(stack.outputGrid(), nullptr);
            // Binding the stack again hands over nothing freed.
            stack.setShowWindow(&preview);
            EXPECT_EQ(preview.colours().outputGrid(), nullptr);
            // The fixtures stay on show from the colour buffers.
            EXPECT_TRUE(preview.colours().isLampCell(0, 0, 0));
            EXPECT_TRUE(preview.colours().isLampCell(0, 1, 3));
        }
        g_renderPreview() = nullptr;
    }
}

} // namespace
