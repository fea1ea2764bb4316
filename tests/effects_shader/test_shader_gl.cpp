// Shader rendering on a real X server with Mesa's software renderer: colours,
// orientation, program and framebuffer reuse, failures and overruns, clones
// and every built-in preset.

#include "EffectFamilyTestSupport.h"
#include "LogCapture.h"
#include "ShaderEffect.h"
#include "ShaderLibrary.h"
#include "ShaderToyGl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using effecttest::LayerBuffer;
using effecttest::Owned;

namespace {

const QString kRed = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(1.0, 0.0, 0.0, 0.0); }\n");
const QString kRows = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(f.y / iResolution.y, 0.0, 0.0, 1.0); }\n");
const QString kBlue = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = vec4(0.0, 0.0, 1.0, 1.0); }\n");

int red(int w) { return (w >> 16) & 0xFF; }
int green(int w) { return (w >> 8) & 0xFF; }
int blue(int w) { return w & 0xFF; }

// A worker on its own surface, as the front makes it.
struct WorkerRig
{
    QOffscreenSurface surface;
    std::unique_ptr<ShaderToyGlWorker> worker;
    WorkerRig()
    {
        QSurfaceFormat f;
        f.setVersion(3, 2);
        f.setProfile(QSurfaceFormat::CoreProfile);
        surface.setFormat(f);
        surface.create();
        worker.reset(new ShaderToyGlWorker(&surface));
        worker->start();
    }
    bool render(const QString& src, int w, int h, QVector<unsigned int>& px, float tone = 0.0f)
    {
        ShaderToyParams p;
        p.tone = tone;
        return worker->request(src, 0.0, w, h, p, px, 5000, nullptr);
    }
};

class ShaderGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QOpenGLContext probe;
        QSurfaceFormat f;
        f.setVersion(3, 2);
        f.setProfile(QSurfaceFormat::CoreProfile);
        probe.setFormat(f);
        if (!probe.create() || probe.format().majorVersion() < 3)
            GTEST_SKIP() << "no OpenGL 3.2 core context on this display";
        ShaderToyGl::setTimeLimits(4000, 6000);
    }
};

} // namespace

TEST_F(ShaderGl, ToneTurnsRedToCyanAndAlphaIsOpaque)
{
    WorkerRig rig;
    QVector<unsigned int> px;
    ASSERT_TRUE(rig.render(kRed, 4, 4, px, 0.5f));
    ASSERT_EQ(px.size(), 16);
    const int w = int(px[5]);
    EXPECT_EQ(unsigned(w) >> 24, 0xFFu);
    EXPECT_NEAR(red(w), 0, 1);
    EXPECT_NEAR(green(w), 170, 1);
    EXPECT_NEAR(blue(w), 170, 1);
    for (float tone : {0.0f, 1.0f}) {
        ASSERT_TRUE(rig.render(kRed, 4, 4, px, tone));
        EXPECT_NEAR(red(int(px[0])), 255, 1);
        EXPECT_NEAR(green(int(px[0])), 0, 1);
    }
}

TEST_F(ShaderGl, ProgramsAndFramebuffersAreReused)
{
    WorkerRig rig;
    QVector<unsigned int> px;
    for (const QString& s : {kRed, kBlue, kRed})
        ASSERT_TRUE(rig.render(s, 8, 8, px));
    EXPECT_EQ(rig.worker->programBuilds(), 3);

    WorkerRig sizes;
    for (int w : {16, 16, 32})
        ASSERT_TRUE(sizes.render(kRed, w, 8, px));
    EXPECT_EQ(sizes.worker->framebufferBuilds(), 2);
    EXPECT_FALSE(sizes.render(kRed, 0, 8, px));
    // Larger than any texture: refused without allocating; the worker goes on.
    EXPECT_FALSE(sizes.render(kRed, 1 << 20, 8, px));
    EXPECT_TRUE(sizes.render(kRed, 16, 8, px));
}

TEST_F(ShaderGl, ACompileErrorIsLoggedOnceAndAFixRecovers)
{
    WorkerRig rig;
    QVector<unsigned int> px;
    const QString broken = QStringLiteral("void mainImage(out vec4 o, in vec2 f) { o = nope; }\n");
    testing_env::LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(rig.render(broken, 4, 4, px));
    EXPECT_EQ(log.lines.filter(QStringLiteral("[shadertoy] fragment error:")).size(), 1);
    EXPECT_TRUE(rig.render(kBlue, 4, 4, px));
    EXPECT_EQ(blue(int(px[0])), 255);
}

TEST_F(ShaderGl, LayerRowZeroIsTheTopAndCarriesTheOpacity)
{
    Owned<ShaderEffect> e(new ShaderEffect(QStringLiteral("rows"), kRows));
    e->toneControl()->setVal(0);
    e->setOpacity(128);
    LayerBuffer layer(6, 8, 2);
    layer.lamp(1, 0) = 0;
    layer.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    for (int y = 1; y < 8; ++y)
        EXPECT_GT(red(layer.colour(0, y - 1)), red(layer.colour(0, y))) << "row " << y;
    EXPECT_EQ(unsigned(layer.colour(0, 0)) >> 24, 128u);
    EXPECT_EQ(layer.colour(1, 0), 0); // no lamp: never written
    EXPECT_EQ(layer.colour(3, 2, 1), layer.colour(3, 2, 0));

    // The cover has the same orientation: its top row is the brightest.
    const QImage cover = e->coverPixmap().toImage();
    ASSERT_EQ(cover.size(), QSize(96, 64));
    EXPECT_GT(qRed(cover.pixel(10, 0)), qRed(cover.pixel(10, 63)));
}

TEST_F(ShaderGl, AMapPositionShiftsByWholeCells)
{
    Owned<ShaderEffect> e(new ShaderEffect(QString(), kBlue));
    e->toneControl()->setVal(0);
    LayerBuffer layer(5, 3, 1);
    layer.bind(e.get());
    e->setPosition(2, 0, 0);
    ASSERT_TRUE(e->RenderFrame());
    EXPECT_EQ(layer.colour(0, 0), 0);
    EXPECT_EQ(layer.colour(1, 0), 0);
    EXPECT_EQ(blue(layer.colour(2, 0)), 255);
}

TEST_F(ShaderGl, ClonesRenderAlike)
{
    ShaderLibraryItem plasma = builtinShaderPresets()[0];
    Owned<ShaderEffect> e(createShaderEffect(plasma));
    e->paramControls()[0]->setVal(700);
    e->toneControl()->setVal(300);
    LayerBuffer a(16, 8, 1), b(16, 8, 1);
    a.bind(e.get());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(e->RenderFrame());
    Owned<ShaderEffect> clone(static_cast<ShaderEffect*>(e->cloneNewObj()));
    b.bind(clone.get());
    ASSERT_TRUE(e->RenderFrame());
    ASSERT_TRUE(clone->RenderFrame());
    EXPECT_TRUE(effecttest::sameColours(a, b));
}

// Frames on a pool thread and covers on the GUI thread use one render front:
// each gets a picture of its own size, never the other's.
TEST_F(ShaderGl, FramesAndCoversTakeTurns)
{
    Owned<ShaderEffect> e(new ShaderEffect(QStringLiteral("blue"), kBlue));
    e->toneControl()->setVal(0);
    LayerBuffer layer(16, 8, 1);
    layer.bind(e.get());
    ASSERT_TRUE(e->RenderFrame());
    std::atomic<int> badFrames{0};
    std::thread frames([&] {
        for (int i = 0; i < 40; ++i) {
            e->RenderFrame();
            if (blue(layer.colour(i % 16, i % 8)) != 255)
                ++badFrames;
        }
    });
    int badCovers = 0;
    for (int i = 0; i < 40; ++i) {
        QVector<unsigned int> cover;
        if (!e->renderFront()->render(kBlue, 0.0, 96, 64, ShaderToyParams(), cover) || cover.size() != 96 * 64)
            ++badCovers;
    }
    frames.join();
    EXPECT_EQ(badFrames.load(), 0);
    EXPECT_EQ(badCovers, 0);
}

TEST_F(ShaderGl, AnEndlessShaderFailsInTimeWhileOthersPlay)
{
    ShaderToyGl::setTimeLimits(800, 1500);
    // Mesa's software renderer cuts every loop after 65535 turns, so an
    // endless loop is a very long one here: 65535 turns of a hundred sines
    // per pixel.
    const QString endless = QStringLiteral(
        "#define S x = sin(x * 1.37 + iTime);\n"
        "#define T S S S S S S S S S S\n"
        "void mainImage(out vec4 o, in vec2 f) {\n"
        "    float x = fract(f.x * 0.01);\n"
        "    while (x > -1.0) { T T T T T T T T T T }\n"
        "    o = vec4(x);\n"
        "}\n");
    auto* stuck = new ShaderEffect(QStringLiteral("endless"), endless);
    Owned<ShaderEffect> good(new ShaderEffect(QStringLiteral("good"), kBlue));
    good->toneControl()->setVal(0);
    LayerBuffer stuckLayer(16, 16, 1), goodLayer(4, 4, 1);
    stuck->setTmpShape(stuckLayer.data(), 16, 16, 1);
    good->setTmpShape(goodLayer.data(), 4, 4, 1);

    testing_env::LogCapture log;
    QElapsedTimer t;
    t.start();
    std::thread endlessFrame([stuck] { stuck->RenderFrame(); });
    // The good layer keeps playing while the endless one runs.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(good->RenderFrame());
    EXPECT_EQ(blue(goodLayer.colour(0, 0)), 255);
    endlessFrame.join();
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(stuckLayer.colour(0, 0), 0);
    EXPECT_TRUE(ShaderToyGl::isSourceBanned(endless));
    // Never runs again: the next frame returns at once.
    t.restart();
    stuck->RenderFrame();
    EXPECT_LT(t.elapsed(), 200);
    EXPECT_TRUE(log.contains(QStringLiteral("overran")));
    ShaderToyGl::setTimeLimits(4000, 6000);
    // The stand-in ends after some seconds; its worker is freed then.
    EXPECT_EQ(ShaderToyGl::settleAbandonedWorkers(60000), 0);
    delete stuck;
}

TEST_F(ShaderGl, EveryPresetValidatesAndRenders)
{
    const QList<ShaderLibraryItem> presets = builtinShaderPresets();
    const QString validator = QStringLiteral(GLSLANG_VALIDATOR);
    QTemporaryDir tmp;
    const int cw = 48, ch = 24;
    QImage strip(cw * 6 + 7, (ch + 1) * 5 + 1, QImage::Format_RGB32);
    strip.fill(Qt::darkGray);
    for (int i = 0; i < presets.size(); ++i) {
        const ShaderLibraryItem& p = presets[i];
        SCOPED_TRACE(p.id.toStdString());
        if (!validator.isEmpty()) {
            const QString path = tmp.filePath(QStringLiteral("p.frag"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write((shaderFragmentPrologue() + p.source + shaderFragmentEpilogue()).toUtf8());
            f.close();
            QProcess v;
            v.start(validator, {QStringLiteral("-S"), QStringLiteral("frag"), path});
            ASSERT_TRUE(v.waitForFinished(20000));
            EXPECT_EQ(v.exitCode(), 0) << v.readAllStandardOutput().constData();
        }
        Owned<ShaderEffect> e(createShaderEffect(p));
        e->toneControl()->setVal(0);
        LayerBuffer layer(cw, ch, 1);
        layer.bind(e.get());
        for (int k = 0; k < 20; ++k)
            ASSERT_TRUE(e->RenderFrame());
        EXPECT_GT(layer.countLampCells([](int w) { return (w & 0xFFFFFF) != 0; }), 0);
        const int ox = 1 + (i % 6) * (cw + 1), oy = 1 + (i / 6) * (ch + 1);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                strip.setPixel(ox + x, oy + y, 0xFF000000u | (unsigned(layer.colour(x, y)) & 0xFFFFFFu));
    }
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    strip.scaled(strip.size() * 3).save(QStringLiteral(SCREENSHOT_DIR "/shader_presets.png"));
}
