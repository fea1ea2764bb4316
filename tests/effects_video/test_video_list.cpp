// The program's video list from "demoList.elist", its menu actions and the
// seam that stops and releases video layers.

#include "BuiltinEffectPlugins.h"
#include "EffectRegistry.h"
#include "CListWidget.h"
#include "Effectsform.h"
#include "FormTestSupport.h"
#include "GeneralVideoCP.h"
#include "GpuVideoFrameSource.h"
#include "PluginInterfaces.h"
#include "RenderOutput.h"
#include "VideoList.h"
#include "VideoTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using videotest::clips;

namespace {

// Stands in for the generalvideo library in the program's registry.
class TestVideoPlugin : public IEffectPlugin
{
public:
    QString id() const override { return QStringLiteral("com.revudazede.effects.generalvideo.dll"); }
    QString displayName() const override { return QStringLiteral("General Video (DLL)"); }
    QString category() const override { return QStringLiteral("video"); }
    QPixmap icon() const override { return QPixmap(); }
    IEffectBase* create() override { return new GeneralVideoCP; }
    int legacyRType() const override { return 99; }
};

class VideoList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        static TestVideoPlugin plugin;
        static bool registered = false;
        if (!registered) {
            effectRegistry().registerPlugin(&plugin);
            registered = true;
        }
        ensureBuiltinEffectsRegistered();
        QFile::remove(videolist::demoListPath());
    }
};

TEST_F(VideoList, FileKeepsItsEntries)
{
    const QString file = videolist::demoListPath();
    ASSERT_TRUE(videolist::writeDemoList(file, {clips().h264, QStringLiteral("/a b/ü.mp4")}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\n# a note\n   \n");
    f.close();
    EXPECT_EQ(videolist::readDemoList(file), (QStringList{clips().h264, QStringLiteral("/a b/ü.mp4")}));
    EXPECT_TRUE(videolist::readDemoList(QDir(clips().dir.path()).filePath(QStringLiteral("none"))).isEmpty());
}

TEST_F(VideoList, PanelListsOneVideoPerEntryAndTheMenuEditsIt)
{
    form_test::LayoutRig rig(8, 4, 1, {});
    ASSERT_TRUE(videolist::writeDemoList(videolist::demoListPath(), {clips().h264}));
    Effectsform panel;
    ASSERT_EQ(panel.VideoWidget->count(), 1);
    ASSERT_TRUE(videolist::addVideos(&panel, panel.VideoWidget, {clips().mpeg2, clips().h264}));
    EXPECT_EQ(panel.VideoWidget->count(), 2);
    EXPECT_EQ(videolist::readDemoList(videolist::demoListPath()), (QStringList{clips().h264, clips().mpeg2}));
    ASSERT_TRUE(videolist::removeVideo(&panel, panel.VideoWidget, 0));
    EXPECT_EQ(videolist::readDemoList(videolist::demoListPath()), QStringList{clips().mpeg2});
    EXPECT_EQ(panel.VideoWidget->count(), 1);
    EXPECT_FALSE(videolist::removeVideo(&panel, panel.VideoWidget, 5));
}

TEST_F(VideoList, ReleaseSeamReachesTheVideoEffect)
{
    IEffect* e = videolist::createVideoEffect(clips().h264);
    ASSERT_NE(e, nullptr);
    auto* video = dynamic_cast<GeneralVideoCP*>(e);
    ASSERT_NE(video, nullptr);
    e->StartContinue(0);
    ASSERT_NE(video->source(), nullptr);
    releaseVideoLayer(e);
    EXPECT_EQ(video->source(), nullptr);
    EXPECT_FALSE(e->isActive());
    delete e;
}

} // namespace
