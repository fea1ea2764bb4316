// A project with a video, an image and a 3-D model layer on a 64 x 32 map of
// fixtures in the running program: it plays, saves, opens again with the
// three layers restored through the program's plug-ins and plays again. A
// strip of what the fixtures show before and after goes to
// <build>/tests/screenshots/program_media_project.png for a person to judge.
#include "EffectLibraryTable.h"
#include "MainWindowTestSupport.h"
#include "VideoTestSupport.h"
#include "EffectRegistry.h"
#include "Effectsform.h"
#include "IEffect.h"
#include "ImageEffect.h"
#include "MainWindow.h"
#include "MapLayout.h"
#include "MapRender.h"
#include "Model3DEffect.h"
#include "PatchLock.h"
#include "PluginInterfaces.h"
#include "TestEnv.h"
#include "TopLevel.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace mainwindow_test;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int kFrames = 4;
constexpr int kScale = 4;


// Plays the live stack for a few frames into one row of the strip; returns
// how many fixture samples were lit and how many distinct pictures came.
std::pair<int, int> playIntoStrip(MapLayout* layout, QPainter& painter, int row)
{
    int lit = 0;
    QSet<quint64> pictures;
    // The first picture can take a while on a loaded machine: wait for it,
    // bounded; then a frame every 200 ms.
    (void)QTest::qWaitFor(
        [&] {
            const QImage shot = fixtureColours(layout, kWidth, kHeight);
            int on = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    on += (shot.pixel(x, y) & 0xFFFFFF) != 0;
            return on > kWidth * kHeight / 2;
        },
        10000);
    for (int frame = 0; frame < kFrames; ++frame) {
        QTest::qWait(200);
        const QImage shot = fixtureColours(layout, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                lit += (shot.pixel(x, y) & 0xFFFFFF) != 0;
        pictures.insert(qHashBits(shot.constBits(), size_t(shot.sizeInBytes())));
        painter.drawImage(QRect(frame * (kWidth * kScale + 4), row * (kHeight * kScale + 4), kWidth * kScale,
                              kHeight * kScale),
                          shot);
    }
    return {lit, pictures.size()};
}

QList<int> layerTypes(MapRender* stack)
{
    QList<int> types;
    for (int i = 0; i < stack->count(); ++i)
        types << stack->layerAt(i)->getRType();
    return types;
}

} // namespace

TEST(MediaProjectInProgram, SavesOpensAndPlays)
{
    if (!videotest::haveFfmpeg())
        GTEST_SKIP() << "the ffmpeg program is needed to make the test clip";
    ensureTopLevel();
    QStringList problems;
    effectRegistry().scanDirectory(QStringLiteral(EFFECTS_DIR), &problems);
    IEffectPlugin* videoPlugin = effectRegistry().pluginByLegacyRType(effectlibraries::library("generalvideo").rtype);
    ASSERT_NE(videoPlugin, nullptr) << problems.join(QLatin1Char('\n')).toStdString();

    const QString folder = testing_env::tempRoot();
    const QString clip = folder + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(videotest::makeClip(clip, QStringLiteral("320x160"), 25, 4, videotest::h264Args(25)));
    QImage pic(64, 32, QImage::Format_ARGB32);
    pic.fill(Qt::black);
    QPainter(&pic).fillRect(4, 4, 24, 24, QColor(240, 120, 20));
    const QString picPath = folder + QStringLiteral("/picture.png");
    ASSERT_TRUE(pic.save(picPath));
    const QString objPath = folder + QStringLiteral("/pyramid.obj");
    {
        QFile obj(objPath);
        ASSERT_TRUE(obj.open(QIODevice::WriteOnly));
        obj.write("v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv 0 0 1\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\nf 1 2 3 4\n");
    }

    MainWindow window(quietOptions());
    silence(window);
    window.openInitialProject(QString());
    window.show();
    MapLayout* layout = g_mapLayout();
    ASSERT_TRUE(placePlainBlock(layout, kWidth, kHeight));

    MapRender* stack = g_effectsform()->defaultRender();
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    g_effectsform()->restoreDefaultRender();
    // The video on the left, the picture and the model over it at half
    // opacity, so each of the three shows in the fixtures.
    auto* video = dynamic_cast<IEffect*>(videoPlugin->create());
    ASSERT_NE(video, nullptr);
    dynamic_cast<IVRender*>(video)->setVideoPath(clip);
    auto* image = new ImageEffect;
    ASSERT_TRUE(image->loadImage(picPath));
    image->setOpacity(160);
    auto* model = new Model3DEffect(true);
    ASSERT_TRUE(model->loadModel(objPath));
    model->setOpacity(160);
    // A playing stack takes one change at a time: each add waits for the last.
    for (IEffect* layer : {video, static_cast<IEffect*>(image), static_cast<IEffect*>(model)}) {
        const int before = stack->count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->AddRender(layer); }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return stack->count() == before + 1; }, 3000));
    }
    ASSERT_EQ(layerTypes(stack), (QList<int>{99, 77, 97}));

    QImage strip(kWidth * kScale * kFrames + (kFrames - 1) * 4, kHeight * kScale * 2 + 4, QImage::Format_RGB32);
    strip.fill(QColor(60, 60, 60));
    QPainter painter(&strip);
    const auto [litBefore, picturesBefore] = playIntoStrip(layout, painter, 0);
    EXPECT_GT(litBefore, kWidth * kHeight * kFrames / 2);
    EXPECT_GT(picturesBefore, 1) << "the video did not move";

    const QString path = folder + QStringLiteral("/media.lw");
    QString error;
    ASSERT_TRUE(window.saveProject(path, &error)) << error.toStdString();
    {
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        for (const QString& named : {clip, picPath, objPath})
            EXPECT_TRUE(bytes.contains(named.toUtf8())) << named.toStdString();
    }
    ASSERT_GE(stack->removeAllLayersSynchronously(true), 0);
    QStringList notices;
    ASSERT_TRUE(window.loadProject(path, &notices)) << notices.join(QLatin1Char('\n')).toStdString();

    MapRender* reopened = g_effectsform()->defaultRender();
    ASSERT_EQ(layerTypes(reopened), (QList<int>{99, 77, 97}));
    EXPECT_EQ(reopened->layerAt(1)->Opacity(), 160);
    EXPECT_EQ(dynamic_cast<ImageEffect*>(reopened->layerAt(1))->frameCount(), 1);
    EXPECT_FALSE(dynamic_cast<Model3DEffect*>(reopened->layerAt(2))->samples().isEmpty());
    const auto [litAfter, picturesAfter] = playIntoStrip(layout, painter, 1);
    EXPECT_GT(litAfter, kWidth * kHeight * kFrames / 2);
    EXPECT_GT(picturesAfter, 1) << "the reopened video did not move";
    painter.end();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(strip.save(QStringLiteral(SCREENSHOT_DIR "/program_media_project.png")));

    ASSERT_GE(reopened->removeAllLayersSynchronously(true), 0);
    window.close();
    effectsAppClosing() = false;
}
