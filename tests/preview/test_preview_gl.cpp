// The preview's drawing on a real OpenGL context (xvfb-run with Mesa's
// software renderer): cube faces, unlit grey, show-black, the 2-D cell and
// image modes, the shaders, and screenshots per theme and language.
#include "CL_ShowWindow.h"
#include "PreviewTestSupport.h"
#include "TestEnv.h"
#include "PreviewStrips.h"
#include "ThemeManager.h"
#include "TopLevel.h"

#include <QApplication>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using preview_test::Lamp;

QTemporaryDir* g_root = nullptr;

bool haveGl()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    return context.create() && context.makeCurrent(&surface) && context.format().majorVersion() >= 3;
}

#define REQUIRE_GL()                                                                                         \
    if (!haveGl())                                                                                            \
    GTEST_SKIP() << "no OpenGL 3.3 context on this display (run under xvfb-run for the GL tests)"

struct Scene
{
    Scene(const QVector<Lamp>& lamps, int x, int y, int z, QSize size = QSize(240, 240))
    {
        layout = preview_test::layoutWith(lamps);
        preview.resize(size);
        preview.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&preview));
        preview.rebuildColorBuffers(QVector3D(x, y, z), layout->patchTable, 1024, layout.get());
    }
    // Writes the lamps' colours (0..255) as a frame and swaps it in.
    void frame(const QVector<Lamp>& lamps)
    {
        float*** back = preview.backColorBuffer();
        for (const Lamp& l : lamps) {
            float* c = back[l.z - 1][l.y - 1] + 3 * (l.x - 1);
            c[0] = l.r / 255.0f;
            c[1] = l.g / 255.0f;
            c[2] = l.b / 255.0f;
        }
        preview.swapColorBuffers();
    }
    QImage shot() { return preview.grabFramebuffer(); }
    std::unique_ptr<MapLayout> layout;
    CL_ShowWindow preview;
};

QColor at(const QImage& image, double fx, double fy)
{
    return image.pixelColor(int(fx * image.width()), int(fy * image.height()));
}

void expectNear(const QColor& got, int r, int g, int b, int tolerance = 3)
{
    EXPECT_NEAR(got.red(), r, tolerance) << got.name().toStdString();
    EXPECT_NEAR(got.green(), g, tolerance) << got.name().toStdString();
    EXPECT_NEAR(got.blue(), b, tolerance) << got.name().toStdString();
}

TEST(PreviewGl, ZoomedCubesShowTheirColourLessATenthTowardTheViewer)
{
    REQUIRE_GL();
    const QVector<Lamp> lamps = {{1, 1, 1, 1, 255, 0, 0}, {1, 2, 1, 1, 0, 255, 0}, {1, 1, 2, 1, 0, 0, 255},
                                 {1, 2, 2, 1, 255, 255, 255}};
    Scene s(lamps, 2, 2, 1);
    s.frame(lamps);
    // The default format gets a compatibility context, where quads exist.
    EXPECT_EQ(s.preview.context()->format().profile(), QSurfaceFormat::CompatibilityProfile);
    // The fit already fills the view with the four cubes; zooming in stops
    // there (nothing nearer than the fit is closer than the cubes' faces).
    for (int i = 0; i < 6; ++i) {
        QWheelEvent in(QPointF(120, 120), QPointF(120, 120), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.preview, &in);
    }
    const QImage image = s.shot();
    image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR)).filePath(QStringLiteral("cubes_2x2.png")));
    const int less = qRound(0.10 * 255);
    // Row 0 at the top, column 0 at the left; the gap between the four
    // cubes sits at the centre.
    expectNear(at(image, 0.19, 0.19), 255 - less, 0, 0);
    expectNear(at(image, 0.81, 0.19), 0, 255 - less, 0);
    expectNear(at(image, 0.19, 0.81), 0, 0, 255 - less);
    expectNear(at(image, 0.81, 0.81), 255 - less, 255 - less, 255 - less);
    expectNear(at(image, 0.5, 0.5), 0, 0, 0);
    expectNear(at(image, 0.02, 0.02), 0, 0, 0);
}

TEST(PreviewGl, BlackFixturesAreGreyUnlessShowBlack)
{
    REQUIRE_GL();
    const QVector<Lamp> lamps = {{1, 1, 1, 1}};
    Scene s(lamps, 1, 1, 1);
    s.frame(lamps);
    for (int i = 0; i < 14; ++i) {
        QWheelEvent in(QPointF(120, 120), QPointF(120, 120), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.preview, &in);
    }
    const int grey = 35 - qRound(0.10 * 255);
    expectNear(at(s.shot(), 0.5, 0.5), qMax(grey, 0), qMax(grey, 0), qMax(grey, 0));
    s.preview.resetColorsToBlack();
    // Shown black, the cube is black now.
    expectNear(at(s.shot(), 0.5, 0.5), 0, 0, 0);
}

// Unlit cubes are the grey less their shading, nearly black toward the
// viewer: their edges are drawn lighter so that an idle map stays readable.
// A lit cube has no such edge, and neither has a fixture shown black.
TEST(PreviewGl, UnlitFixturesShowLightEdges)
{
    REQUIRE_GL();
    // Unlit at the left, blue at the right, an empty cell between.
    const QVector<Lamp> lamps = {{1, 1, 1, 1}, {1, 3, 1, 1, 0, 0, 200}};
    Scene s(lamps, 3, 1, 1);
    s.frame(lamps);
    // The brightest red in a part of the shot (grey edges are red too).
    auto brightestRed = [](const QImage& image, double from, double to) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = int(from * image.width()); x < int(to * image.width()); ++x)
                most = qMax(most, image.pixelColor(x, y).red());
        return most;
    };
    const struct
    {
        const char* what;
        bool showBlack;
        int unlitLeast, unlitMost; // the brightest red over the unlit cube
    } rows[] = {
        {"as drawn", false, 80, 110},
        {"shown black", true, 0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.showBlack)
            s.preview.resetColorsToBlack();
        const QImage image = s.shot();
        if (!row.showBlack)
            image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR)).filePath(QStringLiteral("unlit_and_lit.png")));
        const int unlit = brightestRed(image, 0.0, 0.33);
        EXPECT_GE(unlit, row.unlitLeast) << "the unlit cube's edges";
        EXPECT_LE(unlit, row.unlitMost);
        EXPECT_LE(brightestRed(image, 0.67, 1.0), 3) << "an edge around the lit cube";
        // The unlit face itself keeps the grey less its shading.
        const int grey = row.showBlack ? 0 : 35 - qRound(0.10 * 255);
        expectNear(at(image, 1.0 / 6.0, 0.5), grey, grey, grey);
    }
}

TEST(PreviewGl, TwoDimensionalCellsAndImage)
{
    REQUIRE_GL();
    const QVector<Lamp> lamps = {{1, 1, 1, 1, 255, 0, 0}, {1, 3, 2, 1, 0, 0, 255}};
    Scene s(lamps, 3, 2, 1, QSize(300, 200));
    s.frame(lamps);
    s.preview.switchTo2DView();
    QImage image = s.shot();
    EXPECT_FALSE(s.preview.last2DPaintUsedImage());
    image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR)).filePath(QStringLiteral("cells_2d.png")));
    // Cell squares: 8 of 14 units, centred in their cells.
    const float z = s.preview.zoom2D();
    const QSizeF c = s.preview.contentSize2D();
    auto cellCentre = [&](int x, int y) {
        return QPoint(int(150 + (x * 14 + 7 - c.width() / 2) * z), int(100 + (y * 14 + 7 - c.height() / 2) * z));
    };
    expectNear(image.pixelColor(cellCentre(0, 0)), 255, 0, 0);
    expectNear(image.pixelColor(cellCentre(2, 1)), 0, 0, 255);
    expectNear(image.pixelColor(cellCentre(1, 0)), 0, 0, 0); // empty cells are not painted

    // Below 6 pixels per cell the cached image is drawn instead.
    s.preview.resize(40, 30);
    s.preview.switchTo2DView();
    image = s.shot();
    EXPECT_TRUE(s.preview.last2DPaintUsedImage());
}

TEST(PreviewGl, TwoDimensionalImageModeAboveFiveThousandCells)
{
    REQUIRE_GL();
    // 100 x 50 = 5000 cells: the image mode at any zoom. Left half red,
    // right half blue, one empty column in the middle.
    QVector<Lamp> lamps;
    int n = 0;
    for (int y = 1; y <= 50; ++y)
        for (int x = 1; x <= 100; ++x) {
            if (x == 51)
                continue;
            lamps << Lamp{1 + n++ / 170, x, y, 1, x <= 50 ? 255 : 0, 0, x <= 50 ? 0 : 255};
        }
    Scene s(lamps, 100, 50, 1, QSize(420, 260));
    s.frame(lamps);
    s.preview.switchTo2DView();
    const QImage image = s.shot();
    EXPECT_TRUE(s.preview.last2DPaintUsedImage());
    image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR)).filePath(QStringLiteral("image_2d.png")));
    expectNear(at(image, 0.25, 0.5), 255, 0, 0);
    expectNear(at(image, 0.75, 0.5), 0, 0, 255);
    expectNear(at(image, 0.5, 0.02), 0, 0, 0); // outside the content: black
}

// A few fixtures in a corner of a large matrix: the fitted 2-D view shows
// only their cells, painted one by one with the gaps between them, not the
// cached image of the whole matrix (one block of colour at this size).
TEST(PreviewGl, TwoDimensionalFewFixturesInALargeMatrixAreCells)
{
    REQUIRE_GL();
    QVector<Lamp> lamps;
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x)
            lamps << Lamp{1, x, y, 1, 255, 0, 0};
    Scene s(lamps, 100, 100, 1);
    s.frame(lamps);
    s.preview.switchTo2DView();
    const QImage image = s.shot();
    EXPECT_FALSE(s.preview.last2DPaintUsedImage());
    image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR)).filePath(QStringLiteral("corner_2d.png")));
    // The four fixtures' middle sits at the view's middle, a gap there.
    const double z = s.preview.zoom2D();
    auto cellCentre = [&](int x, int y) { return QPoint(int(120 + (x * 14 + 7 - 28) * z), int(120 + (y * 14 + 7 - 28) * z)); };
    expectNear(image.pixelColor(cellCentre(0, 0)), 255, 0, 0);
    expectNear(image.pixelColor(cellCentre(3, 3)), 255, 0, 0);
    expectNear(image.pixelColor(cellCentre(3, 0)), 255, 0, 0);
    expectNear(at(image, 0.5, 0.5), 0, 0, 0);
}

TEST(PreviewGl, ShadersPassTheReferenceCompiler)
{
    const QString validator = QStringLiteral(GLSLANG_VALIDATOR);
    if (validator.isEmpty() || validator.endsWith(QStringLiteral("NOTFOUND")))
        GTEST_SKIP() << "glslangValidator is not installed (glslang-tools)";
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        const char* source;
    } shaders[] = {{"preview.vert", CL_ShowWindow::vertexShaderSource()},
                   {"preview.frag", CL_ShowWindow::fragmentShaderSource()},
                   {"edge.vert", CL_ShowWindow::edgeVertexShaderSource()},
                   {"edge.frag", CL_ShowWindow::edgeFragmentShaderSource()}};
    for (const auto& sh : shaders) {
        QFile f(dir.filePath(QString::fromLatin1(sh.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sh.source);
        f.close();
        QProcess p;
        p.start(validator, {f.fileName()});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << sh.name << ": " << p.readAllStandardOutput().toStdString();
    }
}

// The preview with its strips and overlay as the main window puts them,
// per theme and language, saved for a look.
TEST(PreviewGl, ScreenshotsPerThemeAndLanguage)
{
    REQUIRE_GL();
    QVector<Lamp> lamps;
    for (int y = 1; y <= 8; ++y)
        for (int x = 1; x <= 12; ++x)
            lamps << Lamp{1 + ((y - 1) * 12 + x - 1) / 170, x, y, 1, x * 20, y * 30, 255 - x * 20};
    if (!topLevel())
        topLevel() = new TopLevel(qApp);
    auto layout = preview_test::layoutWith(lamps);
    for (const QString& theme : ThemeManager::themeIds()) {
        ThemeManager::applyTheme(theme, false);
        for (int language : {1, 2}) {
            topLevel()->language = language;
            QWidget page;
            page.setStyleSheet(ThemeManager::currentStyleSheet());
            page.resize(520, 640);
            auto* column = new QVBoxLayout(&page);
            auto* master = new CurrentEffectBrightnessStrip(&page);
            column->addWidget(master);
            auto* container = new QWidget(&page);
            auto* inner = new QVBoxLayout(container);
            inner->setContentsMargins(0, 0, 0, 0);
            auto* preview = new CL_ShowWindow(container);
            preview->setMinimumSize(100, 320);
            inner->addWidget(preview);
            auto* hud = new PreviewHudOverlay(container);
            column->addWidget(container, 1);
            auto* strip = new PreviewControlStrip(&page);
            column->addWidget(strip);
            page.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
            preview->rebuildColorBuffers(QVector3D(12, 8, 1), layout->patchTable, 1024, layout.get());
            float*** back = preview->backColorBuffer();
            for (const Lamp& l : lamps) {
                float* c = back[0][l.y - 1] + 3 * (l.x - 1);
                c[0] = l.r / 255.0f;
                c[1] = l.g / 255.0f;
                c[2] = l.b / 255.0f;
            }
            preview->swapColorBuffers();
            preview->resetView();
            hud->applyTheme();
            hud->setHudTexts(QStringLiteral("step 4"), QStringLiteral("31.2 fps"), QStringLiteral("48 x 48 x 1"));
            hud->setGeometry(0, 0, container->width(), hud->height());
            hud->setHudVisible(true);
            strip->setInputLevel(0.6f);
            QTest::qWait(50);
            const QImage image = page.grab().toImage();
            EXPECT_FALSE(image.isNull());
            image.save(QDir(QStringLiteral(PREVIEW_SCREENSHOT_DIR))
                           .filePath(QStringLiteral("preview_%1_%2.png").arg(theme).arg(language == 1 ? "zh" : "en")));
        }
    }
}

} // namespace

QString testing_env::tempRoot()
{
    return g_root ? g_root->path() : QString();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root;
    g_root = &root;
    qputenv("REVUDAZEDE_DATA_ROOT", (root.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root.path() + QStringLiteral("/runtime")).toLocal8Bit());
    QDir().mkpath(root.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(QStringLiteral(PREVIEW_SCREENSHOT_DIR));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QSurfaceFormat::setDefaultFormat(CL_ShowWindow::surfaceFormat());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
