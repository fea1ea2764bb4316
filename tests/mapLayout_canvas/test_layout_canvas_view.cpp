// The layout view (zoom, scrolling, overlays, crosshair), cell geometry,
// cell painting by level of detail, rulers, and the DXF view classes.

#include "CanvasTestSupport.h"
#include "DxfCanvas.h"
#include "LibraryData.h"
#include "SelectItem.h"
#include "ThemeManager.h"
#include "XmlData.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace canvas_test;

namespace {

class CanvasView : public CanvasFixture
{
protected:
    void wheel(int delta, Qt::KeyboardModifiers m = Qt::NoModifier, QPoint p = QPoint(200, 150))
    {
        QWheelEvent ev(QPointF(p), QPointF(port()->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, m,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(port(), &ev);
    }
    double scale() const { return view->transform().m11(); }
};

} // namespace

// --- cell geometry ----------------------------------------------------------

TEST(CanvasGeometry, CellOfPointAndCellRectangles)
{
    const struct
    {
        double v;
        int cell;
    } cases[] = {
        {7.05, 1}, {12.04, 1}, {12.05, 2}, {17.05, 2}, {2.75, 1}, {0, 1}, {-100, 1}, {997.05, 100}, {1002.0, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cellOfPoint(c.v), c.cell) << c.v;

    EXPECT_EQ(cellRect(3, 4), QRectF(22.75, 32.75, 8.6, 8.6));
    // Every cell's centre maps back to the cell.
    for (int cell = 1; cell <= 300; ++cell)
        EXPECT_EQ(cellOfPoint(cellRect(cell, 1).center().x()), cell);
    // The repaint rectangle is the cell rectangle grown by 2.
    EXPECT_EQ(CustomGraphicsScene::cellRepaintRect(3, 4), cellRect(3, 4).adjusted(-2, -2, 2, 2));
}

TEST(CanvasGeometry, ShapeLineIsAnUnbrokenRunOfCells)
{
    EXPECT_EQ(CustomGraphicsScene::shapeLine({1, 1}, {1, 1}), QVector<QPoint>({{1, 1}}));
    EXPECT_EQ(CustomGraphicsScene::shapeLine({1, 1}, {4, 1}), QVector<QPoint>({{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(CustomGraphicsScene::shapeLine({1, 1}, {4, 3}), QVector<QPoint>({{1, 1}, {2, 2}, {3, 2}, {4, 3}}));
    const QPoint ends[][2] = {{{5, 5}, {1, 2}}, {{2, 9}, {3, 1}}, {{7, 1}, {1, 7}}, {{1, 4}, {9, 4}}};
    for (const auto& e : ends) {
        const QVector<QPoint> line = CustomGraphicsScene::shapeLine(e[0], e[1]);
        ASSERT_FALSE(line.isEmpty());
        EXPECT_EQ(line.first(), e[0]);
        EXPECT_EQ(line.last(), e[1]);
        EXPECT_EQ(line.size(), qMax(std::abs(e[1].x() - e[0].x()), std::abs(e[1].y() - e[0].y())) + 1);
        for (int i = 1; i < line.size(); ++i) {
            EXPECT_LE(std::abs(line[i].x() - line[i - 1].x()), 1);
            EXPECT_LE(std::abs(line[i].y() - line[i - 1].y()), 1);
        }
    }
}

TEST(CanvasGeometry, RulerLabelsFollowThePixelsPerCell)
{
    const struct
    {
        double start, end, ppc;
        int count, first, last, step;
    } cases[] = {
        {0, 400, 10, 100, 1, 40, 5},    // below 12 pixels per cell: every fifth
        {0, 400, 12, 100, 1, 40, 2},    // below 24: every second
        {0, 400, 23.9, 100, 1, 40, 2},
        {0, 400, 24, 100, 1, 40, 1},    // every cell
        {25, 1000, 40, 50, 3, 50, 1},   // clipped to the matrix
        {0, 400, 0.5, 100, 0, 0, 0},    // under a pixel per cell: nothing
        {0, 400, 10, 0, 0, 0, 0},       // no matrix: nothing
    };
    for (const auto& c : cases) {
        const RulerLabels l = rulerLabels(c.start, c.end, c.ppc, c.count);
        EXPECT_EQ(l.step, c.step) << c.ppc;
        if (c.step) {
            EXPECT_EQ(l.first, c.first) << c.start;
            EXPECT_EQ(l.last, c.last) << c.end;
        }
    }
}

// --- zoom and scrolling -----------------------------------------------------

TEST_F(CanvasView, WheelZoomStopsAtLevelsThreeAndEleven)
{
    view->horizontalScrollBar()->setValue(600);
    view->verticalScrollBar()->setValue(600);
    const QPoint cursor(150, 120);
    const QPointF under = view->mapToScene(cursor);
    wheel(120, Qt::NoModifier, cursor);
    EXPECT_EQ(layout->zoomLevel, 6);
    EXPECT_DOUBLE_EQ(scale(), 2.0);
    // The scene point under the cursor stays under it.
    EXPECT_NEAR(view->mapToScene(cursor).x(), under.x(), 1.0);
    EXPECT_NEAR(view->mapToScene(cursor).y(), under.y(), 1.0);

    for (int i = 0; i < 10; ++i)
        wheel(120);
    EXPECT_EQ(layout->zoomLevel, 11);
    EXPECT_DOUBLE_EQ(scale(), 64.0);
    for (int i = 0; i < 12; ++i)
        wheel(-120);
    EXPECT_EQ(layout->zoomLevel, 3);
    EXPECT_DOUBLE_EQ(scale(), 0.25);
}

TEST_F(CanvasView, CtrlAndShiftWheelScrollInsteadOfZooming)
{
    view->verticalScrollBar()->setValue(200);
    view->horizontalScrollBar()->setValue(200);
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), 200 - 5 * 4);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), 200);
    wheel(-120, Qt::ShiftModifier);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 200 + 5 * 4);
    EXPECT_EQ(layout->zoomLevel, 5);
    EXPECT_DOUBLE_EQ(scale(), 1.0);
}

TEST_F(CanvasView, KeyZoomAndOneRepaintAfterABurst)
{
    key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(layout->zoomLevel, 6);
    key(Qt::Key_Minus, Qt::ControlModifier);
    key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(layout->zoomLevel, 4);
    layout->zoomLevel = 11;
    key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(layout->zoomLevel, 11);

    // Updates wait until the burst is over.
    EXPECT_TRUE(view->zoomInteractionActive());
    EXPECT_EQ(view->viewportUpdateMode(), QGraphicsView::NoViewportUpdate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->zoomInteractionActive(); }, 2000));
    EXPECT_EQ(view->viewportUpdateMode(), QGraphicsView::SmartViewportUpdate);
}

// --- overlays ---------------------------------------------------------------

TEST_F(CanvasView, OverlaysShowAndHide)
{
    view->setRubberBand(QRectF(10, 10, 0, 20), true);
    EXPECT_FALSE(view->rubberBandVisible());
    view->setRubberBand(QRectF(50, 40, -30, -20), true); // normalised
    EXPECT_TRUE(view->rubberBandVisible());
    EXPECT_EQ(view->rubberBandRect().topLeft(), view->mapFromScene(QPointF(20, 20)));
    view->setRubberBand(QRectF(20, 20, 30, 20), false);
    EXPECT_FALSE(view->rubberBandVisible());

    view->setDragOutline(QRectF(10, 10, 30, 30), QPointF(20, 0), true);
    ASSERT_TRUE(view->dragOutlineVisible());
    EXPECT_EQ(view->dragOutlines().size(), 1);
    EXPECT_EQ(view->dragOutlines().first().topLeft(), view->mapFromScene(QPointF(30, 10)));
    view->hideDragOutline();
    EXPECT_FALSE(view->dragOutlineVisible());

    // The crosshair follows the cursor and leaves with it.
    move(QPoint(100, 80));
    EXPECT_TRUE(view->crosshairVisible());
    EXPECT_EQ(view->crosshairPos(), QPoint(100, 80));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(port(), &leave);
    EXPECT_FALSE(view->crosshairVisible());
}

TEST_F(CanvasView, ShiftReleaseEndsTheRubberBand)
{
    QTest::keyPress(view, Qt::Key_Shift);
    EXPECT_TRUE(layout->shiftHeld);
    view->setRubberBand(QRectF(20, 20, 30, 20), true);
    scene()->outlinePath.addRect(0, 0, 5, 5);
    QTest::keyRelease(view, Qt::Key_Shift);
    EXPECT_FALSE(layout->shiftHeld);
    EXPECT_FALSE(view->rubberBandVisible());
    EXPECT_TRUE(scene()->outlinePath.isEmpty());
}

// --- painting ---------------------------------------------------------------

namespace {

// Paints one cell item at a scale into an image filled with a key colour.
QImage paintCell(CustomRectItem& item, double scale, bool selected)
{
    const QSize size(int(std::ceil(12 * scale)), int(std::ceil(12 * scale)));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3));
    QPainter painter(&image);
    painter.setTransform(QTransform::fromScale(scale, scale));
    QStyleOptionGraphicsItem option;
    if (selected)
        option.state |= QStyle::State_Selected;
    item.paint(&painter, &option, nullptr);
    return image;
}

// Pixels of the inner area (away from the outline) that are not the fill.
int innerMarks(const QImage& image, double scale, const QColor& fill)
{
    int marks = 0;
    const QRect inner(int((2.75 + 1.5) * scale), int((2.75 + 1.5) * scale), int(5.6 * scale), int(5.6 * scale));
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (image.pixelColor(x, y) != fill)
                ++marks;
    return marks;
}

} // namespace

TEST(CanvasPainting, CellDetailGrowsWithTheZoom)
{
    CustomRectItem item;
    item.setRect(cellRect(1, 1));
    item.setData(RoleId, 42);
    item.setData(RoleChannel, 7);
    item.setData(RoleUniverse, 3);
    item.setData(RoleRotation, 90);
    const QColor fill(ThemeManager::elevatedPanelColor());

    // Up to 4 pixels per unit: one filled square, edge to edge.
    QImage plain = paintCell(item, 4.0, false);
    EXPECT_EQ(plain.pixelColor(int(2.75 * 4) + 1, int(2.75 * 4) + 1), fill);
    EXPECT_EQ(plain.pixelColor(int(7.05 * 4), int(7.05 * 4)), fill);
    EXPECT_EQ(innerMarks(plain, 4.0, fill), 0);

    // Above 4: an outline, but a text area under 28 pixels shows no text.
    QImage outlined = paintCell(item, 4.2, false);
    EXPECT_NE(outlined.pixelColor(int(2.75 * 4.2) + 1, int(7.05 * 4.2)), fill);
    EXPECT_EQ(innerMarks(outlined, 4.2, fill), 0);

    // From a 28-pixel text area on, the address texts and the arrow appear.
    QImage texts = paintCell(item, 5.0, false);
    EXPECT_GT(innerMarks(texts, 5.0, fill), 20);

    // A selected cell and a focused (highlighted) cell take the selection fill.
    QImage selected = paintCell(item, 1.0, true);
    EXPECT_NE(selected.pixelColor(7, 7), fill);
    item.setHighlight(1);
    EXPECT_EQ(paintCell(item, 1.0, false).pixelColor(7, 7), selected.pixelColor(7, 7));
}

TEST_F(CanvasView, RulersLabelTheVisibleCells)
{
    auto* rulerX = new CustomLabelAxialX(layout.get());
    auto* rulerY = new CustomLabelAxialY(layout.get());
    installLayoutCanvas(layout.get(), view, rulerX, rulerY);
    rulerX->resize(400, 20);
    rulerY->resize(30, 300);
    rulerX->show();
    rulerY->show();
    auto inked = [](QWidget* w) {
        QImage image(w->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    ++n;
        return n;
    };
    EXPECT_GT(inked(rulerX), 0);
    EXPECT_GT(inked(rulerY), 0);
    // Without a matrix the rulers draw nothing.
    layout->LengthX = 0;
    layout->WidthY = 0;
    EXPECT_EQ(inked(rulerX), 0);
    EXPECT_EQ(inked(rulerY), 0);
}

// --- DXF view classes -------------------------------------------------------

TEST(DxfCanvas, ZoomCounterKeysAndReset)
{
    CustomView view;
    CustomScene scene;
    view.setScene(&scene);
    view.resize(200, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CustomView::zoomStepCounter() = 48;
    auto wheel = [&](int delta) {
        QWheelEvent ev(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &ev);
    };
    for (int i = 0; i < 4; ++i)
        wheel(120);
    EXPECT_EQ(CustomView::zoomStepCounter(), CustomView::kMaxZoomStep);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 4.0);

    // A right click resets scale and rotation but not the counter.
    QTest::mouseClick(view.viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(view.transform().isIdentity());
    wheel(120);
    EXPECT_TRUE(view.transform().isIdentity());
    wheel(-120);
    EXPECT_EQ(CustomView::zoomStepCounter(), 49);

    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_NEAR(std::atan2(view.transform().m12(), view.transform().m11()) * 180 / M_PI, -10.0, 0.01);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_NEAR(std::atan2(view.transform().m12(), view.transform().m11()) * 180 / M_PI, 0.0, 0.01);
    CustomView::zoomStepCounter() = 20;
}

TEST(DxfCanvas, OutlinesKeepTheirScreenWidth)
{
    CustomQGraphicsLineItem line;
    line.setLine(0, 5, 20, 5);
    QPen pen(Qt::black);
    pen.setWidthF(2);
    line.setPen(pen);
    QImage image(100, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setTransform(QTransform::fromScale(4, 4));
        line.paint(&painter, nullptr, nullptr);
    }
    int thick = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(40, y) != QColor(Qt::white))
            ++thick;
    EXPECT_GE(thick, 1);
    EXPECT_LE(thick, 3); // two screen pixels, not eight

    SelectItem outline;
    EXPECT_TRUE(outline.boundingRect().isEmpty() || outline.path().isEmpty());
    QPainterPath path;
    path.addRect(0, 0, 10, 10);
    outline.setPath(path);
    EXPECT_EQ(outline.boundingRect(), QRectF(-2, -2, 14, 14));
}

// --- screenshot -------------------------------------------------------------

class CanvasScreenshot : public CanvasFixture
{
protected:
    int matrixX() const override { return 64; }
    int matrixY() const override { return 32; }
};

TEST_F(CanvasScreenshot, ShotsOfAPlacedLayout)
{
    layout->resize(900, 560);
    // A 48 x 24 snake of RGB fixtures and a few RGBW ones, wired in runs.
    for (int y = 2; y <= 25; ++y)
        layout->placeFixtureLine(y % 2 ? 49 : 2, y, y % 2 ? 2 : 49, y, layout->shownNextUniverse,
            layout->shownNextChannel, LampRGB);
    layout->placeFixtureLine(52, 4, 60, 12, 1, 1, LampRGBW);
    settle();
    ASSERT_GT(layout->fixtureCount(), 1100);

    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // Overview with a selection and a rubber band.
    layout->zoomLevel = 5;
    key(Qt::Key_Minus, Qt::ControlModifier);
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    layout->selectItemsInRect(QRectF(100, 50, 120, 60), 1);
    view->setRubberBand(QRectF(100, 50, 120, 60), true);
    move(view->mapFromScene(QPointF(300, 150)));
    view->finishZoomInteraction();
    const QImage overview = layout->grab().toImage();
    EXPECT_TRUE(overview.save(dir + QStringLiteral("/canvas_overview.png")));

    // Close-up where the address texts show.
    view->hideRubberBand();
    layout->clearLayoutSelection();
    while (layout->zoomLevel < 9)
        view->zoomStep(true, QPoint(0, 0));
    view->finishZoomInteraction();
    view->centerOn(cellRect(4, 3).center());
    click(at(4, 3));
    const QImage closeUp = layout->grab().toImage();
    EXPECT_TRUE(closeUp.save(dir + QStringLiteral("/canvas_closeup.png")));
    EXPECT_FALSE(closeUp.isNull());
}

// --- large layouts: cells painted by their scene ----------------------------

namespace {

// A layout just above the large-layout threshold: 100 x 101 fixtures.
class LargeCanvas : public CanvasFixture
{
protected:
    int matrixX() const override { return 104; }
    int matrixY() const override { return 104; }

    void SetUp() override
    {
        CanvasFixture::SetUp();
        const XmlData entry = XmlData::singlePixel();
        LibraryData block;
        block.QuantityX = 100;
        block.QuantityY = 101;
        layout->DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampPlain, 0);
        settle();
        ASSERT_EQ(layout->itemsById.size(), 10100);
        port()->installEventFilter(&painted);
    }

    // Collects what the viewport repaints.
    struct PaintLog : QObject
    {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;

    QRegion repaintAfter(const std::function<void()>& change)
    {
        settle();
        painted.region = QRegion();
        change();
        settle();
        return painted.region;
    }
    QPoint viewCentre(int x, int y) const { return view->mapFromScene(cellRect(x, y).center()); }

    QImage shot()
    {
        QImage image(port()->size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        port()->render(&image);
        return image;
    }
    CustomRectItem* cell(int x, int y) const { return dynamic_cast<CustomRectItem*>(cellAt(x, y)); }
};

} // namespace

TEST_F(LargeCanvas, ScenePaintsTheCellsAsTheyWouldPaintThemselves)
{
    ASSERT_NE(CellLayerPainter::of(scene()), nullptr);
    EXPECT_EQ(CellLayerPainter::of(scene())->cellCount(), 10100);
    ASSERT_NE(cell(3, 3), nullptr);
    EXPECT_TRUE(cell(3, 3)->paintedByLayer());
    cell(3, 3)->setSelected(true);
    cell(4, 3)->setHighlight(1);

    // Wide (fill only), outlined, and with texts.
    for (const int level : {3, 5, 9}) {
        SCOPED_TRACE(level);
        const double s = std::pow(2.0, level - 5);
        view->setTransform(QTransform::fromScale(s, s));
        view->centerOn(cellRect(4, 4).center());
        view->horizontalScrollBar()->setValue(0);
        view->verticalScrollBar()->setValue(0);
        settle();
        const QImage byScene = shot();
        CellLayerPainter::setEnabled(scene(), false);
        EXPECT_FALSE(cell(3, 3)->paintedByLayer());
        const QImage byCells = shot();
        CellLayerPainter::setEnabled(scene(), true);
        ASSERT_TRUE(cell(3, 3)->paintedByLayer());
        EXPECT_TRUE(byScene == byCells);
    }
}

TEST_F(LargeCanvas, ChangesOfACellRepaintItsPlaces)
{
    CustomRectItem* c = cell(5, 5);
    ASSERT_NE(c, nullptr);
    QRegion r = repaintAfter([&] { layout->setItemCell(c, 90, 90); });
    EXPECT_TRUE(r.contains(viewCentre(5, 5)) || !port()->rect().contains(viewCentre(5, 5)));
    view->centerOn(cellRect(90, 90).center());
    r = repaintAfter([&] { layout->setItemCell(c, 91, 90); });
    EXPECT_TRUE(r.contains(viewCentre(90, 90)));
    EXPECT_TRUE(r.contains(viewCentre(91, 90)));
    EXPECT_FALSE(r.contains(viewCentre(80, 80))) << "only the changed places";

    // Selection, focus mark, a move by position (a drag) and removal.
    r = repaintAfter([&] { c->setSelected(true); });
    EXPECT_TRUE(r.contains(viewCentre(91, 90)));
    CustomRectItem* d = cell(92, 92);
    ASSERT_NE(d, nullptr);
    r = repaintAfter([&] { d->setHighlight(1); });
    EXPECT_TRUE(r.contains(viewCentre(92, 92)));
    r = repaintAfter([&] { d->moveBy(-20, 0); });
    EXPECT_TRUE(r.contains(viewCentre(92, 92)));
    EXPECT_TRUE(r.contains(viewCentre(90, 92)));
    r = repaintAfter([&] { layout->deleteSelectedItems(scene(), {d}); });
    EXPECT_TRUE(r.contains(viewCentre(90, 92)));
}

TEST_F(LargeCanvas, RaisedCellsAndSmallLayoutsPaintThemselves)
{
    CustomRectItem* c = cell(7, 7);
    ASSERT_NE(c, nullptr);
    // A drag raises the cells it moves: they paint above the others again.
    c->setZValue(9999);
    EXPECT_FALSE(c->paintedByLayer());
    EXPECT_FALSE(c->flags() & QGraphicsItem::ItemHasNoContents);
    c->setZValue(1);
    EXPECT_TRUE(c->paintedByLayer());

    // Down to the threshold, every cell paints itself and the painter goes.
    QList<QGraphicsItem*> victims;
    for (int x = 1; x <= 100 && victims.size() < 101; ++x)
        victims.append(cellAt(x, 1));
    ASSERT_EQ(victims.size(), 100);
    victims.append(cellAt(1, 2));
    layout->deleteSelectedItems(scene(), victims);
    settle();
    ASSERT_EQ(layout->itemsById.size(), 9999);
    EXPECT_EQ(CellLayerPainter::of(scene()), nullptr);
    EXPECT_FALSE(c->paintedByLayer());
    EXPECT_FALSE(c->flags() & QGraphicsItem::ItemHasNoContents);
}
