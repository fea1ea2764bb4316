// A stack with a video, an image and a 3-D model layer is written, read back
// into a fresh stack through the plug-ins and rendered.
#include "EffectLibraryTable.h"
#include "EffectFamilyTestSupport.h"
#include "EngineTestSupport.h"
#include "VideoTestSupport.h"

#include "BuiltinEffectPlugins.h"
#include "EffectRegistry.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "LanguageNotifier.h"
#include "MapRender.h"
#include "Model3DEffect.h"

#include <QDir>
#include <QPainter>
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
    const effectlibraries::LibraryRow& videoRow = effectlibraries::library("generalvideo");
    IEffectPlugin* videoPlugin = effectRegistry().pluginByLegacyRType(videoRow.rtype);
    ASSERT_NE(videoPlugin, nullptr) << "the generalvideo library was not found in " << EFFECTS_DIR;
    EXPECT_EQ(videoPlugin->id(), videoRow.id());
    EXPECT_EQ(videoPlugin->displayName(), QString::fromUtf8(videoRow.displayName));
    EXPECT_EQ(videoPlugin->category(), QLatin1String(videoRow.category));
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
    const int want[3] = {77, 97, effectlibraries::library("generalvideo").rtype};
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

// Strips of four frames of each layer on a 64 × 32 map, one row per layer,
// saved for a look: the video's test picture, the image's flat colour and the
// model's turning point cloud.
TEST_F(MediaProject, FrameStripsOfTheThreeLayers)
{
    IEffectPlugin* videoPlugin = effectRegistry().pluginByLegacyRType(effectlibraries::library("generalvideo").rtype);
    ASSERT_NE(videoPlugin, nullptr);
    effecttest::Owned<IEffect> video(dynamic_cast<IEffect*>(videoPlugin->create()));
    dynamic_cast<IVRender*>(video.get())->setVideoPath(videotest::clips().h264);
    video->StartContinue(0);
    QImage pic(64, 32, QImage::Format_ARGB32);
    pic.fill(Qt::black);
    QPainter(&pic).fillRect(8, 4, 48, 24, QColor(240, 120, 20));
    const QString picPath = videotest::clips().dir.filePath(QStringLiteral("strip.png"));
    ASSERT_TRUE(pic.save(picPath));
    effecttest::Owned<ImageEffect> image(new ImageEffect);
    ASSERT_TRUE(image->loadImage(picPath));
    const QString objPath = videotest::clips().dir.filePath(QStringLiteral("strip.obj"));
    QFile obj(objPath);
    ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
    obj.write("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv 0 0 1\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 2 3 4\n");
    obj.close();
    effecttest::Owned<Model3DEffect> model(new Model3DEffect(true));
    ASSERT_TRUE(model->loadModel(objPath));
    model->applyBpm(9999);

    const int X = 64, Y = 32, frames = 4;
    QImage strip(X * frames + (frames - 1) * 2, Y * 3 + 4, QImage::Format_RGB32);
    strip.fill(QColor(40, 40, 40));
    IEffect* layers[3] = {video.get(), image.get(), model.get()};
    for (int row = 0; row < 3; ++row) {
        effecttest::LayerBuffer buffer(X, Y, 1);
        buffer.bind(layers[row]);
        int lit = 0;
        for (int f = 0; f < frames; ++f) {
            for (int k = 0; k < 6; ++k)
                layers[row]->RenderFrame();
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x) {
                    const int w = buffer.colour(x, y);
                    lit += (w & 0xFFFFFF) != 0;
                    strip.setPixel(f * (X + 2) + x, row * (Y + 2) + y, 0xFF000000u | (quint32(w) & 0xFFFFFFu));
                }
        }
        EXPECT_GT(lit, 0) << row;
    }
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(strip.scaled(strip.size() * 4).save(QStringLiteral(SCREENSHOT_DIR "/media_layers.png")));
}

} // namespace
