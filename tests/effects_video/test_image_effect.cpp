// The image layer: frames of PNG and GIF fixtures, fit, BPM, the limits on
// what a file may make us decode, and project round trips through the
// hidden plug-in.

#include "BuiltinEffectPlugins.h"
#include "EffectFamilyTestSupport.h"
#include "EffectRegistry.h"
#include "ImageEffect.h"
#include "RenderOutput.h"
#include "VideoTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <zlib.h>

#include <gtest/gtest.h>

using effecttest::LayerBuffer;

namespace {

class ImageLayer : public ::testing::Test
{
protected:
    QTemporaryDir dir;

    QString png(const QString& name, QSize size, QColor colour)
    {
        QImage img(size, QImage::Format_ARGB32);
        img.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path, "PNG"));
        return path;
    }

    // A GIF of three solid frames: red, green, blue.
    QString gif()
    {
        const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i)
            png(QStringLiteral("f%1.png").arg(i), QSize(8, 8), colours[i]);
        const QString out = dir.filePath(QStringLiteral("anim.gif"));
        if (!videotest::runFfmpeg({QStringLiteral("-framerate"), QStringLiteral("10"), QStringLiteral("-i"),
                                   dir.filePath(QStringLiteral("f%d.png")), out}))
            return QString();
        return out;
    }

    // A PNG whose header announces w × h pixels; the data is cut off.
    QString announcedPng(quint32 w, quint32 h)
    {
        QByteArray ihdr("IHDR");
        auto be32 = [](QByteArray& b, quint32 v) {
            b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
        };
        be32(ihdr, w);
        be32(ihdr, h);
        ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
        QByteArray file("\x89PNG\r\n\x1a\n", 8);
        be32(file, 13);
        file += ihdr;
        be32(file, quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()))));
        QByteArray idat("IDAT");
        idat.append(QByteArray(16, '\0'));
        be32(file, 16);
        file += idat;
        be32(file, quint32(crc32(0, reinterpret_cast<const Bytef*>(idat.constData()), uInt(idat.size()))));
        const QString path = dir.filePath(QStringLiteral("huge.png"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        return path;
    }
};

int frameColourAt(const LayerBuffer& layer, int x, int y)
{
    return layer.colour(x, y) & 0xFFFFFF;
}

TEST_F(ImageLayer, StillPictureWithTheLayerOpacity)
{
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    ASSERT_TRUE(e->loadImage(png(QStringLiteral("still.png"), QSize(4, 4), QColor(10, 20, 30, 0))));
    EXPECT_EQ(e->effectTitle(), QStringLiteral("still"));
    LayerBuffer layer(4, 4, 2);
    layer.lamp(1, 1, 1) = 0;
    layer.colour(1, 1, 1) = 0x5A5A5A5A;
    layer.bind(e.get());
    e->setOpacity(128);
    for (double phase : {0.0, 0.7, 55.0}) {
        e->setPhase(phase);
        ASSERT_TRUE(e->RenderFrame());
        EXPECT_EQ(quint32(layer.colour(0, 0, 0)), 0x800A141Eu) << phase;
        EXPECT_EQ(quint32(layer.colour(3, 3, 1)), 0x800A141Eu) << phase;
        EXPECT_EQ(layer.colour(1, 1, 1), 0x5A5A5A5A);
    }
}

TEST_F(ImageLayer, AnimatedFramesFollowThePhase)
{
    const QString anim = gif();
    if (anim.isEmpty())
        GTEST_SKIP() << "the ffmpeg program is needed for the GIF fixture";
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    ASSERT_TRUE(e->loadImage(anim));
    ASSERT_EQ(e->frameCount(), 3);
    LayerBuffer layer(8, 8, 1);
    layer.bind(e.get());
    struct Case
    {
        double phase;
        int dominant; // 0 red, 1 green, 2 blue
    };
    for (const Case& c : {Case{0.0, 0}, Case{0.4, 1}, Case{0.7, 2}, Case{1.0, 0}}) {
        e->setPhase(c.phase);
        ASSERT_TRUE(e->RenderFrame());
        const int w = frameColourAt(layer, 3, 3);
        const int channels[3] = {(w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF};
        for (int k = 0; k < 3; ++k) {
            if (k == c.dominant)
                EXPECT_GT(channels[k], 200) << c.phase;
            else
                EXPECT_LT(channels[k], 50) << c.phase;
        }
    }
}

TEST_F(ImageLayer, FitKeepsTheAspectRatioAndStretchFills)
{
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    ASSERT_TRUE(e->loadImage(png(QStringLiteral("wide.png"), QSize(40, 10), Qt::white)));
    LayerBuffer layer(20, 20, 1, 0x01010101);
    layer.bind(e.get());
    e->setFitMode(1);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.countLampCells([](int w) { return (w & 0xFFFFFF) == 0xFFFFFF; }), 20 * 5);
    EXPECT_EQ(layer.countLampCells([](int w) { return w == 0; }), 20 * 15);
    e->setFitMode(0);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.countLampCells([](int w) { return (w & 0xFFFFFF) == 0xFFFFFF; }), 400);
    // A saved 5 means "Fit".
    effecttest::readXml(e.get(), effecttest::layerXml(77, QStringLiteral("<ImageFit>5</ImageFit>")));
    EXPECT_EQ(e->fitControl()->currentIndex(), 1);
}

TEST_F(ImageLayer, BpmSetsTheStep)
{
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    struct Case
    {
        double bpm;
        double step;
    };
    for (const Case& c : {Case{600, 0.05}, Case{1200, 0.1}, Case{5000, 0.3}, Case{9999, 0.3}, Case{0, 0.0},
                          Case{-3, 0.0}}) {
        e->speedControl()->setVal(c.bpm);
        e->applyBpm(c.bpm);
        EXPECT_NEAR(e->step(), c.step, 1e-12) << c.bpm;
    }
    ASSERT_TRUE(e->loadImage(png(QStringLiteral("p.png"), QSize(2, 2), Qt::red)));
    LayerBuffer layer(2, 2, 1);
    layer.bind(e.get());
    e->applyBpm(600);
    e->setPhase(9999.99);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(e->phase(), 0.0);
}

TEST_F(ImageLayer, OversizedPicturesAreRefusedWithAReason)
{
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    QString why;
    EXPECT_FALSE(e->loadImage(announcedPng(100000, 100000), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("too large"))) << why.toStdString();
    EXPECT_EQ(e->frameCount(), 0);
    EXPECT_FALSE(e->loadImage(dir.filePath(QStringLiteral("missing.png"))));
}

TEST_F(ImageLayer, ProjectRoundTripThroughTheHiddenPlugin)
{
    ensureBuiltinEffectsRegistered();
    IEffectPlugin* plugin = effectRegistry().pluginByLegacyRType(77);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->category(), QStringLiteral("ai"));
    effecttest::Owned<ImageEffect> a(new ImageEffect);
    ASSERT_TRUE(a->loadImage(png(QStringLiteral("round.png"), QSize(3, 3), Qt::blue)));
    a->setFitMode(1);
    a->setPhase(1.5);
    effecttest::Owned<IEffect> b(dynamic_cast<IEffect*>(plugin->create()));
    ASSERT_NE(b, nullptr);
    QString doc;
    EXPECT_TRUE(effecttest::rewritesTheSameDocument(a.get(), b.get(), &doc));
    EXPECT_TRUE(doc.contains(QStringLiteral("<ImagePhase>1.5000</ImagePhase>")));
    effecttest::Owned<ImageEffect> c(static_cast<ImageEffect*>(a->cloneNewObj()));
    EXPECT_EQ(c->frameCount(), 1);
    EXPECT_EQ(effecttest::writeXml(c.get()), effecttest::writeXml(a.get()));
}

// A paused GIF must stay paused after the project is reopened: the Speed
// control's value goes into the file and comes back, panel and step alike.
TEST_F(ImageLayer, SpeedSurvivesReopening)
{
    const QString path = png(QStringLiteral("speed.png"), QSize(2, 2), Qt::green);
    for (double bpm : {0.0, 250.0, 1200.0, 9999.0}) {
        effecttest::Owned<ImageEffect> a(new ImageEffect);
        ASSERT_TRUE(a->loadImage(path));
        a->speedControl()->setVal(bpm);
        effecttest::Owned<ImageEffect> b(new ImageEffect);
        ASSERT_NE(effecttest::readXml(b.get(), effecttest::writeXml(a.get())), nullptr);
        EXPECT_EQ(b->speedControl()->val(), bpm);
        EXPECT_EQ(b->bpmValue(), bpm);
        EXPECT_DOUBLE_EQ(b->step(), a->step()) << bpm;
    }

    // A file without the element (older), or with a broken one, keeps the
    // speed the layer has.
    for (const QString& keys : {QString(), QStringLiteral("<ImageSpeed>fast</ImageSpeed>"),
                                QStringLiteral("<ImageSpeed>nan</ImageSpeed>")}) {
        effecttest::Owned<ImageEffect> e(new ImageEffect);
        effecttest::readXml(e.get(), effecttest::layerXml(77, keys));
        EXPECT_EQ(e->speedControl()->val(), 600.0) << keys.toStdString();
        EXPECT_DOUBLE_EQ(e->step(), 0.05) << keys.toStdString();
    }
    // Above the control's range the speed rule's cap holds, as when typed.
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    effecttest::readXml(e.get(), effecttest::layerXml(77, QStringLiteral("<ImageSpeed>20000</ImageSpeed>")));
    EXPECT_EQ(e->bpmValue(), 9999.0);
    EXPECT_DOUBLE_EQ(e->step(), 0.3);
}

TEST_F(ImageLayer, AFailedLoadKeepsThePathAndTellsTheUser)
{
    QStringList notices;
    setStackReadNotice([&notices](const QString& text) { notices << text; });
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    effecttest::Owned<ImageEffect> e(new ImageEffect);
    effecttest::readXml(e.get(), effecttest::layerXml(77, QStringLiteral("<ImagePath>%1</ImagePath>").arg(gone)));
    setStackReadNotice(nullptr);
    EXPECT_EQ(e->frameCount(), 0);
    EXPECT_EQ(e->imagePath(), gone);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(gone));
    EXPECT_TRUE(effecttest::writeXml(e.get()).contains(QStringLiteral("<ImagePath>%1</ImagePath>").arg(gone)));
    LayerBuffer layer(2, 2, 1);
    layer.bind(e.get());
    EXPECT_FALSE(e->RenderFrame());
}

} // namespace
