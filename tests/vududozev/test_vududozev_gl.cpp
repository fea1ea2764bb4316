// The GLSL renderer and the GPU presets on a real X server (Xvfb, Mesa).
#include "AuroraGlRenderer.h"
#include "PresetRegistry.h"
#include "PresetThumbnail.h"
#include "ShaderStage.h"
#include "VududoZevFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <thread>

namespace {

class RegistryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { installPainterBlock(fixturePainterBlock); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

const char* const kRedFromY = "varying vec2 vUv;\nvoid main() { gl_FragColor = vec4(vUv.y, 0.0, 0.0, 1.0); }\n";

QString glslangValidator()
{
    return QStringLiteral("/usr/bin/glslangValidator");
}

} // namespace

TEST(GlslRenderer, GpuRowsFollowThePainterBlock)
{
    ASSERT_TRUE(glslPresetsAvailable()) << "no OpenGL under this X server";
    const PresetTable& t = presetRegistry();
    ASSERT_EQ(t.size(), 216);
    EXPECT_EQ(t.at(196).id, "alarmrows");
    EXPECT_EQ(t.at(197).id, "gpu-plasma");
    EXPECT_EQ(t.at(215).id, "gpu-grid");
    for (int i = 197; i < 216; ++i) {
        EXPECT_TRUE(t.at(i).nameEn.endsWith(" GPU")) << i;
        EXPECT_TRUE(t.at(i).descZh.endsWith("（GPU）")) << i;
    }
    EXPECT_EQ(presetCategoryIndex(197, t.size()), 8);
}

TEST(GlslRenderer, EveryProgramCompiles)
{
    ASSERT_TRUE(AuroraGlRenderer::instance()->isAvailable());
    ASSERT_EQ(gpuProgramCount(), 19);
    const bool validator = QFile::exists(glslangValidator());
    QTemporaryDir dir;
    for (int i = 0; i < gpuProgramCount(); ++i) {
        const QString body = QString::fromLatin1(gpuPrograms()[i].body);
        const QImage img = AuroraGlRenderer::instance()->render(body, QSize(64, 36), 1.5, QColor(79, 209, 255),
                                                                QColor(5, 7, 14), QColor(11, 10, 24), false);
        EXPECT_FALSE(img.isNull()) << gpuPrograms()[i].id;
        if (!validator)
            continue;
        for (bool es : {false, true}) {
            const QString path = dir.path() + QStringLiteral("/p%1%2.frag").arg(i).arg(es ? "es" : "");
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write((AuroraGlRenderer::versionPrefix(es) + body).toLatin1());
            f.close();
            QProcess p;
            p.start(glslangValidator(), {path});
            ASSERT_TRUE(p.waitForFinished(20000));
            EXPECT_EQ(p.exitCode(), 0) << gpuPrograms()[i].id << (es ? " (ES)" : "") << "\n"
                                       << p.readAllStandardOutput().constData();
        }
    }
}

TEST(GlslRenderer, OrientationAndFramebufferReuse)
{
    AuroraGlRenderer* r = AuroraGlRenderer::instance();
    ASSERT_TRUE(r->isAvailable());
    const QString src = QString::fromLatin1(kRedFromY);
    const QImage a = r->render(src, QSize(200, 100), 0, Qt::red, Qt::black, Qt::black, false);
    ASSERT_EQ(a.size(), QSize(200, 100));
    EXPECT_GT(qRed(a.pixel(100, 0)), 240);   // top row bright
    EXPECT_LT(qRed(a.pixel(100, 99)), 15);   // bottom row dark
    const int made = r->framebuffersMade();
    r->render(src, QSize(200, 100), 0, Qt::red, Qt::black, Qt::black, false);
    EXPECT_EQ(r->framebuffersMade(), made);
    r->render(src, QSize(201, 100), 0, Qt::red, Qt::black, Qt::black, false);
    EXPECT_EQ(r->framebuffersMade(), made + 1);
    EXPECT_TRUE(r->render(src, QSize(0, 100), 0, Qt::red, Qt::black, Qt::black, false).isNull());
    const int compiled = r->programsCompiled();
    r->render(src, QSize(10, 10), 0, Qt::red, Qt::black, Qt::black, false);
    EXPECT_EQ(r->programsCompiled(), compiled);
    EXPECT_TRUE(r->render(QStringLiteral("void main() { syntax error }"), QSize(8, 8), 0, Qt::red, Qt::black,
                          Qt::black, false)
                    .isNull());
}

TEST(GlslRenderer, SecondThreadWaitsItsTurn)
{
    AuroraGlRenderer* r = AuroraGlRenderer::instance();
    ASSERT_TRUE(r->isAvailable());
    const QString src = QString::fromLatin1(kRedFromY);
    QImage images[2];
    std::thread t1([&] { images[0] = r->render(src, QSize(120, 60), 0, Qt::red, Qt::black, Qt::black, false); });
    std::thread t2([&] { images[1] = r->render(src, QSize(60, 120), 0, Qt::red, Qt::black, Qt::black, false); });
    t1.join();
    t2.join();
    EXPECT_EQ(images[0].size(), QSize(120, 60));
    EXPECT_EQ(images[1].size(), QSize(60, 120));
}

TEST(GlslRenderer, ShaderStageAndThumbnailCard)
{
    std::unique_ptr<StageWidget> stage(presetRegistry().at(197).factory(nullptr));
    auto* shader = qobject_cast<ShaderStage*>(stage.get());
    ASSERT_TRUE(shader);
    EXPECT_FALSE(shader->supportsCount());
    EXPECT_EQ(shader->targetSize(QRectF(0, 0, 1920, 1080)), QSize(960, 540));
    EXPECT_EQ(shader->targetSize(QRectF(0, 0, 2000, 300)), QSize(960, 300));
    EXPECT_EQ(shader->targetSize(QRectF(0, 0, 0.4, 10)), QSize(1, 10));
    QImage img;
    stage->setCornerRadius(0);
    stage->renderInto(img);
    EXPECT_EQ(img.size(), QSize(320, 180));

    const QPixmap card = presetThumbnail(QStringLiteral("gpu-plasma"), QSize(100, 67));
    EXPECT_EQ(card.size(), QSize(100, 67));
    EXPECT_TRUE(QFile::exists(thumbnailDir() + "/gpu-plasma.png"));
}

TEST(GlslRenderer, LightThemeSendsTheGlowColour)
{
    // The program shows what it receives: uAccent where uLight is 1.
    ShaderStage stage(QStringLiteral("varying vec2 vUv;\nuniform vec3 uAccent;\nuniform float uLight;\n"
                                     "void main() { gl_FragColor = vec4(uAccent * uLight, 1.0); }\n"),
                      nullptr);
    stage.setCornerRadius(0);
    stage.setCanvasSize(QSize(40, 20));
    stage.setAccent(QColor::fromHsvF(200.0 / 360.0, 0.5, 1.0));
    stage.setBackground(QColor(0xF1, 0xEE, 0xE6), QColor(0xD6, 0xCE, 0xBC));
    ASSERT_TRUE(stage.lightTheme);
    QImage img;
    stage.renderInto(img);
    const QColor got = img.pixelColor(20, 10);
    EXPECT_NEAR(got.red(), stage.glow.red(), 2);
    EXPECT_NEAR(got.green(), stage.glow.green(), 2);
    EXPECT_NEAR(got.blue(), stage.glow.blue(), 2);
    EXPECT_NE(stage.glow, stage.accent);
}

// Last: shutdown during a request ends cleanly, and nothing starts again.
TEST(GlslRenderer, ShutdownDuringRequest)
{
    AuroraGlRenderer* r = AuroraGlRenderer::instance();
    ASSERT_TRUE(r->isAvailable());
    const QString src = QString::fromLatin1(gpuPrograms()[2].body);
    std::thread caller([&] {
        for (int i = 0; i < 20; ++i)
            r->render(src, QSize(320, 180), i * 0.1, Qt::red, Qt::black, Qt::black, false);
    });
    QThread::msleep(30);
    r->shutdown();
    caller.join();
    EXPECT_FALSE(r->isAvailable());
    EXPECT_TRUE(r->render(src, QSize(8, 8), 0, Qt::red, Qt::black, Qt::black, false).isNull());
}
