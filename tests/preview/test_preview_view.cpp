// The preview's view logic without a screen: camera fit, angles, the cube
// list, the 2-D zoom and pan, input, the deferred repaint and the menu.
#include "CL_ShowWindow.h"
#include "PreviewTestSupport.h"
#include "TopLevel.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTest>
#include <QTranslator>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace {

using preview_test::Lamp;

// A preview sized to a matrix with every cell a fixture.
struct Sized
{
    Sized(int x, int y, int z, int w = 400, int h = 320)
    {
        QVector<Lamp> lamps;
        int u = 1, n = 0;
        for (int k = 1; k <= z; ++k)
            for (int j = 1; j <= y; ++j)
                for (int i = 1; i <= x; ++i) {
                    lamps << Lamp{u, i, j, k};
                    if (++n == 170) {
                        n = 0;
                        ++u;
                    }
                }
        layout = preview_test::layoutWith(lamps);
        preview.resize(w, h);
        preview.rebuildColorBuffers(QVector3D(x, y, z), layout->patchTable, 1024, layout.get());
    }
    std::unique_ptr<MapLayout> layout;
    CL_ShowWindow preview;
};

// A preview of lamps at the given cells (1-based x, y, z) of a matrix.
struct Placed
{
    Placed(QSize matrix, const QVector<QPoint>& cells, int w = 400, int h = 320, int depth = 1)
    {
        QVector<Lamp> lamps;
        int n = 0;
        for (int k = 1; k <= depth; ++k)
            for (const QPoint& c : cells)
                lamps << Lamp{1 + n++ / 170, c.x(), c.y(), k};
        layout = preview_test::layoutWith(lamps);
        preview.resize(w, h);
        preview.rebuildColorBuffers(QVector3D(matrix.width(), matrix.height(), depth), layout->patchTable, 1024,
                                    layout.get());
    }
    std::unique_ptr<MapLayout> layout;
    CL_ShowWindow preview;
};

QVector<QPoint> block(int x0, int y0, int w, int h)
{
    QVector<QPoint> cells;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            cells << QPoint(x, y);
    return cells;
}

// The camera and the 2-D zoom fit the fixtures, not the matrix around them:
// a block in a corner of a large matrix is seen as the same block filling a
// matrix of its own size. The user may come closer and step back from there.
TEST(PreviewView, TheViewFitsTheFixturesNotTheMatrix)
{
    struct Case
    {
        const char* what;
        QSize matrix;
        QVector<QPoint> cells;
        QSize alone; // the same fixtures filling a matrix of their own
        int depth;
    };
    const Case cases[] = {
        {"a 10 x 10 block in the corner of 100 x 100", {100, 100}, block(1, 1, 10, 10), {10, 10}, 1},
        {"a 10 x 10 block in the middle of 100 x 100", {100, 100}, block(45, 45, 10, 10), {10, 10}, 1},
        {"a line of 30 at the foot of 200 x 50", {200, 50}, block(60, 50, 30, 1), {30, 1}, 1},
        {"a 4 x 4 block on three layers of 40 x 40", {40, 40}, block(37, 2, 4, 4), {4, 4}, 3},
        {"two lamps at opposite corners", {20, 8}, {QPoint(1, 1), QPoint(20, 8)}, {20, 8}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placed placed(c.matrix, c.cells, 400, 320, c.depth);
        Sized alone(c.alone.width(), c.alone.height(), c.depth);
        EXPECT_NEAR(placed.preview.cameraDistance(), alone.preview.cameraDistance(), 1e-4);
        EXPECT_LE(placed.preview.farthestDistance(), placed.preview.cameraDistance());
        EXPECT_GE(placed.preview.nearestDistance(), placed.preview.cameraDistance());
        placed.preview.switchTo2DView();
        alone.preview.switchTo2DView();
        // In 2-D the layers lie side by side, each the matrix's width.
        if (c.depth == 1) {
            EXPECT_FLOAT_EQ(placed.preview.zoom2D(), alone.preview.zoom2D());
        }
        EXPECT_EQ(placed.preview.pan2D(), QPointF()) << "the fixtures sit in the middle";
        // The fixtures take the view's width or height, less its margin.
        const QSizeF shown = placed.preview.lampRect2D().size() * double(placed.preview.zoom2D());
        EXPECT_TRUE(qAbs(shown.width() - (400 - 32)) < 0.5 || qAbs(shown.height() - (320 - 32)) < 0.5)
            << shown.width() << " x " << shown.height();
        EXPECT_LE(shown.width(), 400 - 32 + 0.5);
        EXPECT_LE(shown.height(), 320 - 32 + 0.5);
    }
}

// In a square view the longest side of the fixtures decides how far the
// camera stands, whichever side it is; a shorter side changes nothing, and
// a map too long for the far plane stops the camera inside it.
TEST(PreviewView, TheLongestSideDecidesTheFit)
{
    const float forty = Sized(40, 1, 1, 320, 320).preview.cameraDistance();
    EXPECT_LT(forty, -1.0f);
    struct Case
    {
        int x, y;
        bool asForty; // else farther than forty
    };
    for (const Case& c : {Case{1, 40, true}, Case{40, 25, true}, Case{25, 40, true}, Case{40, 40, true},
                          Case{80, 1, false}, Case{1, 80, false}, Case{80, 40, false}}) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        Sized s(c.x, c.y, 1, 320, 320);
        if (c.asForty)
            EXPECT_NEAR(s.preview.cameraDistance(), forty, 1e-4);
        else
            EXPECT_LT(s.preview.cameraDistance(), forty * 1.9f) << "twice as long, about twice as far";
        EXPECT_FLOAT_EQ(s.preview.farthestDistance(), std::max(4.0f * s.preview.cameraDistance(), -900.0f));
        EXPECT_FLOAT_EQ(s.preview.nearestDistance(), -0.35f);
    }
    Sized longest(6000, 1, 1, 320, 320);
    EXPECT_FLOAT_EQ(longest.preview.cameraDistance(), -900.0f);
    EXPECT_FLOAT_EQ(longest.preview.farthestDistance(), -900.0f);
}

// A new size fits the view again in both modes, the camera stepping back
// for a wide map in a narrow view, unless the user zoomed or panned: then
// their view stays until they reset it.
TEST(PreviewView, TheFitFollowsTheSizeUntilTheUserChoosesTheirOwn)
{
    Sized s(40, 4, 1, 400, 320);
    // The preview is not shown here: hand it the resize event a shown one
    // gets (the grip, the window, the layout).
    auto resize = [&](int w, int h) {
        const QSize old = s.preview.size();
        s.preview.resize(w, h);
        QResizeEvent event(QSize(w, h), old);
        QApplication::sendEvent(&s.preview, &event);
    };
    const float wide = s.preview.cameraDistance();
    resize(200, 320);
    EXPECT_LT(s.preview.cameraDistance(), wide) << "a narrower view of a wide map moves the camera back";
    s.preview.switchTo2DView();
    const float narrow2D = s.preview.zoom2D();
    resize(400, 320);
    EXPECT_GT(s.preview.zoom2D(), narrow2D);
    EXPECT_FLOAT_EQ(s.preview.cameraDistance(), wide);

    struct Choice
    {
        const char* what;
        std::function<void()> act;
    };
    const Choice choices[] = {
        {"a wheel step", [&] {
             QWheelEvent in(QPointF(200, 160), QPointF(200, 160), QPoint(), QPoint(0, 120), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&s.preview, &in);
         }},
        {"a pan", [&] { s.preview.pan2DView(25, -10); }},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.what);
        resize(400, 320);
        s.preview.resetView();
        s.preview.switchTo2DView();
        EXPECT_FALSE(s.preview.userMovedView());
        choice.act();
        EXPECT_TRUE(s.preview.userMovedView());
        const float zoom = s.preview.zoom2D();
        const QPointF pan = s.preview.pan2D();
        const float distance = s.preview.cameraDistance();
        resize(300, 240);
        EXPECT_FLOAT_EQ(s.preview.zoom2D(), zoom);
        EXPECT_EQ(s.preview.pan2D(), pan);
        EXPECT_FLOAT_EQ(s.preview.cameraDistance(), distance);
        s.preview.resetView();
        EXPECT_FALSE(s.preview.userMovedView());
        EXPECT_FLOAT_EQ(s.preview.zoom2D(), s.preview.fitZoom2D());
        EXPECT_EQ(s.preview.pan2D(), QPointF());
    }
}

TEST(PreviewView, AnglesWrapIntoOneTurn)
{
    CL_ShowWindow preview;
    const int cases[][2] = {{-1, 5759}, {5760, 5760}, {5761, 1}, {-5761, 5759}};
    for (const auto& c : cases) {
        preview.setXRotation(c[0]);
        EXPECT_EQ(preview.xRotation(), c[1]) << c[0];
    }
}

TEST(PreviewView, CellsAreVisitedFromTheMiddleOutwards)
{
    EXPECT_EQ(CL_ShowWindow::centreOutOrder(5), (QVector<int>{2, 1, 3, 0, 4}));
    EXPECT_EQ(CL_ShowWindow::centreOutOrder(4), (QVector<int>{2, 1, 3, 0}));
    EXPECT_EQ(CL_ShowWindow::centreOutOrder(1), (QVector<int>{0}));
    EXPECT_TRUE(CL_ShowWindow::centreOutOrder(0).isEmpty());

    Sized s(4, 3, 1);
    s.preview.rebuildInstances();
    ASSERT_EQ(s.preview.instanceCount(), 12);
    const QVector<float>& d = s.preview.instanceData();
    // First instance: the middle cell (x 2, y 1) at offset 0; an even axis
    // of 4 puts its cells at -0.30, -0.15, 0, 0.15.
    EXPECT_FLOAT_EQ(d[0], 0.0f);
    EXPECT_FLOAT_EQ(d[1], 0.0f);
    QVector<float> xs;
    for (int i = 0; i < s.preview.instanceCount(); ++i)
        if (!xs.contains(d[6 * i]))
            xs << d[6 * i];
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 4);
    EXPECT_NEAR(xs[0], -0.30f, 1e-6);
    EXPECT_NEAR(xs[1], -0.15f, 1e-6);
    EXPECT_NEAR(xs[2], 0.0f, 1e-6);
    EXPECT_NEAR(xs[3], 0.15f, 1e-6);
    // A fixture no frame wrote keeps its mark (red 0, green and blue -1).
    EXPECT_FLOAT_EQ(d[3], 0.0f);
    EXPECT_FLOAT_EQ(d[4], -1.0f);
    EXPECT_EQ(s.preview.cubeVertices().size(), 72);
    EXPECT_FLOAT_EQ(s.preview.cubeVertices()[0], 0.032f);
}

TEST(PreviewView, ZoomStaysWithinItsBoundsAndKeepsThePointUnderTheCursor)
{
    Sized s(10, 5, 2);
    s.preview.switchTo2DView();
    ASSERT_TRUE(s.preview.is2DView());
    const QSizeF content = s.preview.contentSize2D();
    EXPECT_DOUBLE_EQ(content.width(), 1 * 18 + 2 * 10 * 14);
    EXPECT_DOUBLE_EQ(content.height(), 5 * 14);
    const float fit = s.preview.fitZoom2D();
    EXPECT_FLOAT_EQ(s.preview.zoom2D(), std::min(fit, 80.0f));

    for (int i = 0; i < 40; ++i) {
        QWheelEvent in(QPointF(200, 160), QPointF(200, 160), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.preview, &in);
    }
    EXPECT_FLOAT_EQ(s.preview.zoom2D(), 80.0f);
    for (int i = 0; i < 80; ++i) {
        QWheelEvent out(QPointF(200, 160), QPointF(200, 160), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
        QApplication::sendEvent(&s.preview, &out);
    }
    EXPECT_FLOAT_EQ(s.preview.zoom2D(), s.preview.minZoom2D());
    EXPECT_GE(s.preview.minZoom2D(), 0.0001f);

    // One step in at an off-centre cursor keeps that content point fixed.
    s.preview.resetView();
    s.preview.switchTo2DView();
    const float z0 = s.preview.zoom2D();
    const QPointF p0 = s.preview.pan2D();
    QWheelEvent step(QPointF(250, 170), QPointF(250, 170), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s.preview, &step);
    const double ex = 250 - 200, ey = 170 - 160;
    const double z1 = s.preview.zoom2D();
    EXPECT_NEAR((ex - s.preview.pan2D().x()) / z1, (ex - p0.x()) / z0, 1e-3);
    EXPECT_NEAR((ey - s.preview.pan2D().y()) / z1, (ey - p0.y()) / z0, 1e-3);
}

// The preview sits in the program's scrolled middle column, and a wheel step
// the preview leaves unaccepted goes on to the column and scrolls it. A step
// over the preview zooms it, in either direction, and is taken there.
TEST(PreviewView, TheWheelZoomsAndIsTakenByThePreview)
{
    Sized s(10, 5, 2);
    auto wheel = [&](int dy) {
        QWheelEvent step(QPointF(200, 160), QPointF(200, 160), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        // As the application hands it on: ignored until a handler takes it.
        step.ignore();
        QApplication::sendEvent(&s.preview, &step);
        return step.isAccepted();
    };
    struct View
    {
        const char* name;
        bool twoD;
    };
    for (const View& v : {View{"3-D", false}, View{"2-D", true}}) {
        SCOPED_TRACE(v.name);
        s.preview.resetView();
        if (v.twoD)
            s.preview.switchTo2DView();
        auto zoom = [&] { return v.twoD ? double(s.preview.zoom2D()) : -double(s.preview.cameraDistance()); };
        const double first = zoom();
        EXPECT_TRUE(wheel(120)) << "a step up would also scroll the column";
        const double in = zoom();
        EXPECT_NE(in, first) << "a step up zooms in";
        EXPECT_TRUE(wheel(-120)) << "a step down would also scroll the column";
        EXPECT_NE(zoom(), in) << "a step down after zooming in zooms out";
    }
}

TEST(PreviewView, DraggingRotatesIn3DAndPansIn2D)
{
    Sized s(3, 3, 1);
    QTest::mousePress(&s.preview, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 100), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s.preview, &move);
    EXPECT_EQ(s.preview.yRotation(), 80);
    EXPECT_EQ(s.preview.xRotation(), 2880);

    s.preview.switchTo2DView();
    s.preview.pan2DView(1e6, -1e6);
    EXPECT_LT(s.preview.pan2D().x(), 1e6) << "the pan is clamped";

    // While inactive the handlers do nothing.
    s.preview.switchTo3DView();
    s.preview.setPreviewActive(false);
    QTest::mousePress(&s.preview, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QMouseEvent moveAgain(QEvent::MouseMove, QPointF(130, 100), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s.preview, &moveAgain);
    EXPECT_EQ(s.preview.yRotation(), 80);
}

TEST(PreviewView, PaintSignalQueuesOneRepaintOnlyWhileActive)
{
    Sized s(2, 2, 1);
    s.preview.setPreviewActive(false);
    emit s.preview.paintSig();
    EXPECT_FALSE(s.preview.repaintPending());
    s.preview.setPreviewActive(true);
    s.preview.requestRepaint();
    EXPECT_TRUE(s.preview.repaintPending());
    QApplication::processEvents();
    EXPECT_FALSE(s.preview.repaintPending());
}

TEST(PreviewView, MenuFollowsTheLanguage)
{
    CL_ShowWindow preview;
    QMenu* menu = preview.viewMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("3D 模式"));
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/qss/English.qm")));
    QApplication::installTranslator(&english);
    QApplication::processEvents();
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("3D Mode"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("2D Mode"));
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Reset View"));
    QApplication::removeTranslator(&english);
    QApplication::processEvents();
    EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("恢复默认查看"));
    // The 2-D action switches the view and moves the check marks.
    menu->actions()[1]->trigger();
    EXPECT_TRUE(preview.is2DView());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
}

} // namespace
