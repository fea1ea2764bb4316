// A stack with a video, an image and a 3-D model layer is written, read back
// into a fresh stack through the plug-ins and rendered.
#include "EngineTestSupport.h"
#include "VideoTestSupport.h"

#include "BuiltinEffectPlugins.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "Model3DEffect.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace engine_test;

namespace {

class MediaProject : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        lumensdk::LanguageNotifier::instance()->setLanguage(0);
        QStringList problems;
        effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
        ensureBuiltinEffectsRegistered();
    }
    void SetUp() override
    {
        if (!videotest::clips().ok)
            GTEST_SKIP() << "the ffmpeg program is needed to make the test clips";
        effectsAppClosing() = false;
        rig = std::make_unique<Rig>(64, 32, 1, QVector<Fx>{{1, 1, 1, 1, 1, 2}, {32, 16, 1, 1, 4, 2}, {64, 32, 1, 2, 1, 2}});
    }
    void TearDown() override { rig.reset(); }
    std::unique_ptr<Rig> rig;
};

TEST_F(MediaProject, VideoImageAndModelLayersComeBack)
{
    IEffectPlugin* videoPlugin = effectRegistry().pluginByLegacyRType(99);
    ASSERT_NE(videoPlugin, nullptr) << "the generalvideo library was not found in " << EFFECTS_DIR;
    auto* video = dynamic_cast<IVRender*>(videoPlugin->create());
    ASSERT_NE(video, nullptr);
    video->setVideoPath(videotest::clips().h264);

    QImage pic(8, 4, QImage::Format_ARGB32);
    pic.fill(QColor(200, 30, 60));
    const QString picPath = videotest::clips().dir.filePath(QStringLiteral("layer.png"));
    ASSERT_TRUE(pic.save(picPath));
    auto* image = new ImageEffect;
    ASSERT_TRUE(image->loadImage(picPath));

    const QString objPath = videotest::clips().dir.filePath(QStringLiteral("layer.obj"));
    QFile obj(objPath);
    ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
    obj.write("v 0 0 0\nv 1 0 0\nv 1 1 1\nv 0 1 1\nf 1 2 3 4\n");
    obj.close();
    auto* model = new Model3DEffect(true);
    ASSERT_TRUE(model->loadModel(objPath));

    QString saved;
    {
        MapRender stack;
        stack.StartMapRender(0);
        stack.exitAndWait(1000);
        ASSERT_TRUE(stack.AddRender(image));
        ASSERT_TRUE(stack.AddRender(model));
        ASSERT_TRUE(stack.AddRender(video));
        QXmlStreamWriter w(&saved);
        w.writeStartElement(QStringLiteral("MRender"));
        stack.WriteOutProp(&w);
        w.writeEndElement();
    }
    EXPECT_TRUE(saved.contains(QStringLiteral("<FilePath>%1</FilePath>").arg(videotest::clips().h264)));
    EXPECT_TRUE(saved.contains(QStringLiteral("<ImagePath>%1</ImagePath>").arg(picPath)));
    EXPECT_TRUE(saved.contains(QStringLiteral("<ModelPath>%1</ModelPath>").arg(objPath)));

    MapRender again;
    again.StartMapRender(0);
    again.exitAndWait(1000);
    QXmlStreamReader r(saved);
    while (!r.atEnd() && !(r.isStartElement() && r.name() == QLatin1String("MRender")))
        r.readNext();
    ASSERT_TRUE(again.ReadInProp(&r));
    ASSERT_EQ(again.layerCount(), 3);
    const int want[3] = {77, 97, 99};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(again.layerAt(i), nullptr);
        EXPECT_EQ(again.layerAt(i)->getRType(), want[i]);
    }
    EXPECT_EQ(dynamic_cast<ImageEffect*>(again.layerAt(0))->frameCount(), 1);
    EXPECT_FALSE(dynamic_cast<Model3DEffect*>(again.layerAt(1))->samples().isEmpty());
    again.layerAt(2)->StartContinue(0);
    EXPECT_TRUE(again.layerAt(2)->isActive());
    for (int f = 0; f < 3; ++f)
        ASSERT_TRUE(again.renderFrameSynchronously());
    QString rewritten;
    {
        QXmlStreamWriter w(&rewritten);
        w.writeStartElement(QStringLiteral("MRender"));
        again.WriteOutProp(&w);
        w.writeEndElement();
    }
    EXPECT_TRUE(rewritten.contains(QStringLiteral("<FilePath>%1</FilePath>").arg(videotest::clips().h264)));
}

} // namespace
