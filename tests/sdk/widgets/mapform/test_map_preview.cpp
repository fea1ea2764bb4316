// The dialog's preview: where each layer's rectangle lies, which layers it
// shows and in which colours, when it follows the layer stack, what dragging
// a rectangle does to the layers, and what it paints.
#include "MapFormTestSupport.h"

#include <QImage>

namespace {

using namespace mapform_test;

const QColor kEditedOutline(255, 210, 70);
const QColor kEditedFill(190, 235, 0, 165);

// Geometry of the edited layer, in map widths, on an X × 50 buffer.
struct GeometryCase
{
    const char* what;
    int bufferX;
    float posX;
    double sizeX;
    double left, width;  // the drawn rectangle
    double ownLeft;      // the own rectangle, limited to −1 … 2 − width
};

class MapPreviewGeometryTest : public MapFormTest, public ::testing::WithParamInterface<GeometryCase>
{
};

TEST_P(MapPreviewGeometryTest, EditedLayerRectangle)
{
    const GeometryCase& c = GetParam();
    setBuffer(c.bufferX, 50, 1);
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[0] = c.sizeX;
    }
    effect->setPosition(int(c.posX), 0, 0);
    MapPreviewWidget* preview = previewOf(open());
    ASSERT_NE(preview, nullptr);

    ASSERT_EQ(preview->rects().size(), 1);
    const MapPreviewRect& r = preview->rects().first();
    EXPECT_DOUBLE_EQ(r.left, c.left);
    EXPECT_DOUBLE_EQ(r.width, c.width);
    EXPECT_DOUBLE_EQ(r.top, 0.0);
    EXPECT_DOUBLE_EQ(r.height, 1.0);
    EXPECT_TRUE(r.filled);
    EXPECT_TRUE(r.marked);
    EXPECT_EQ(r.layer, effect);
    EXPECT_EQ(r.outline, kEditedOutline);
    EXPECT_EQ(r.fill, kEditedFill);
    EXPECT_DOUBLE_EQ(preview->ownRect().left(), c.ownLeft);
    EXPECT_EQ(preview->mapColumns(), std::max(c.bufferX, 1));
    EXPECT_EQ(preview->mapRows(), 50);
}

const GeometryCase kGeometryCases[] = {
    {"default_is_map_area", 100, 0, 100, 0.0, 1.0, 0.0},
    {"half_size_moved_right", 100, 50, 50, 0.75, 0.5, 0.75},
    {"far_right_own_limited", 100, 200, 50, 2.25, 0.5, 1.5},
    {"largest_size", 100, 0, 500, -1.0, 3.0, -1.0},
    {"no_size_smallest_share", 100, 0, 0, 0.49, 0.02, 0.49},
    {"empty_buffer_centred", 0, 30, 100, 0.0, 1.0, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Preview, MapPreviewGeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.what); });

TEST_F(MapFormTest, OtherLayersAreOutlinedByStackIndexAndTheEditedOneDrawnLast)
{
    PanelEffect* below = addLayer();
    stack->layers.move(1, 0);               // below, edited
    PanelEffect* above = addLayer();        // below, edited, above
    for (int i = 0; i < 3; ++i)
        addLayer();                         // indexes 3, 4, 5
    MapPreviewWidget* preview = previewOf(open());

    const QVector<MapPreviewRect>& rects = preview->rects();
    ASSERT_EQ(rects.size(), 6);
    EXPECT_EQ(rects[0].layer, below);
    EXPECT_EQ(rects[0].outline, QColor(255, 80, 80));
    EXPECT_EQ(rects[1].layer, above);
    EXPECT_EQ(rects[1].outline, QColor(220, 220, 80));
    EXPECT_EQ(rects[2].outline, QColor(80, 190, 255));
    EXPECT_EQ(rects[3].outline, QColor(220, 80, 255));
    EXPECT_EQ(rects[4].outline, QColor(255, 80, 80)) << "the palette repeats every five layers";
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(rects[i].filled);
        EXPECT_FALSE(rects[i].marked);
        EXPECT_EQ(rects[i].fill.alpha(), 0);
    }
    EXPECT_EQ(rects[5].layer, effect);
    EXPECT_TRUE(rects[5].filled);
}

TEST_F(MapFormTest, WithoutHostOnlyTheEditedLayerIsShown)
{
    PanelEffect loose;
    loose.setTmpShape(nullptr, 20, 20, 1);
    loose.MapButton()->click();
    settle();
    MapPreviewWidget* preview = previewOf(loose.mapDialog);
    ASSERT_EQ(preview->rects().size(), 1);
    EXPECT_EQ(preview->rects().first().layer, &loose);
    EXPECT_TRUE(loose.previewHost.isNull());

    // A host that is not a layer stack shows nothing more either.
    QWidget notAStack;
    loose.setMapPreviewRender(&notAStack);
    EXPECT_EQ(loose.previewHostInterface, nullptr);
    loose.MapButton()->click();
    EXPECT_EQ(preview->rects().size(), 1);
}

TEST_F(MapFormTest, HostGivenByTheInspectorIsUsedWhenThePanelIsNotInAStack)
{
    PanelEffect loose;
    loose.setTmpShape(nullptr, 40, 20, 1);
    stack->layers.append(&loose);
    loose.setMapPreviewRender(stack.get());
    loose.MapButton()->click();
    settle();
    EXPECT_EQ(previewOf(loose.mapDialog)->rects().size(), 2);
    stack->layers.removeOne(&loose);
}

TEST_F(MapFormTest, StackSignalsRefreshOnlyWhileTheDialogIsShown)
{
    QDialog* dialog = open();
    MapPreviewWidget* preview = previewOf(dialog);
    ASSERT_EQ(preview->rects().size(), 1);

    addLayer();
    emit stack->layerStackChanged();
    EXPECT_EQ(preview->rects().size(), 2);
    addLayer();
    emit stack->currentChanged(1);
    EXPECT_EQ(preview->rects().size(), 3);

    clickButton(dialog, QStringLiteral("Close"));
    ASSERT_FALSE(dialog->isVisible());
    addLayer();
    emit stack->layerStackChanged();
    emit stack->currentChanged(0);
    EXPECT_EQ(preview->rects().size(), 3);

    effect->MapButton()->click();
    EXPECT_EQ(effect->mapDialog, dialog) << "closing only hides the dialog";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(preview->rects().size(), 4);
}

TEST_F(MapFormTest, ForgottenHostIsFoundAgainAndFollowedThroughThePanel)
{
    QDialog* dialog = open();
    clickButton(dialog, QStringLiteral("Close"));
    effect->setMapPreviewRender(nullptr);
    addLayer();

    effect->MapButton()->click();
    MapPreviewWidget* preview = previewOf(dialog);
    EXPECT_EQ(effect->previewHost.data(), stack.get());
    EXPECT_EQ(preview->rects().size(), 2);

    addLayer();
    emit stack->layerStackChanged();
    EXPECT_EQ(preview->rects().size(), 3);
}

// ---------------------------------------------------------------------------
// Dragging

class MapPreviewDragTest : public MapFormTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(MapPreviewDragTest, EditedLayerStopsAtTheRightEdge)
{
    const bool pixels = GetParam();
    QDialog* dialog = open();
    if (pixels)
        clickButton(dialog, QStringLiteral("Pixel"));
    MapPreviewWidget* preview = previewOf(dialog);
    const QPoint start = toPixel(preview, 0.5, 0.5);
    pressAt(preview, start);
    ASSERT_TRUE(preview->isDragging());
    EXPECT_EQ(preview->draggedLayer(), effect);
    dragTo(preview, QPoint(preview->width() + 400, start.y()));
    releaseAt(preview, QPoint(preview->width() + 400, start.y()));

    EXPECT_FLOAT_EQ(effect->mapPos.x(), 40.f);
    EXPECT_FLOAT_EQ(effect->mapPos.y(), 0.f);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), pixels ? 40.0 : 100.0);
    EXPECT_FALSE(preview->isDragging());
    EXPECT_DOUBLE_EQ(preview->rects().last().left, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Units, MapPreviewDragTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "pixels" : "percent");
                         });

// A second layer left of the map (its rectangle at −0.35 … −0.15 of the map
// width), under the edited one that covers the map.
class MapPreviewOtherLayerTest : public MapFormTest
{
protected:
    void SetUp() override
    {
        MapFormTest::SetUp();
        other = addLayer();
        stack->layers.move(1, 0);
        {
            IEffect::SettingsLock lock = other->lockSettings();
            other->MapSize[0] = 20;
            other->MapSize[1] = 20;
        }
        other->setPosition(-30, 0, 2);
        dialog = open();
        preview = previewOf(dialog);
    }

    PanelEffect* other = nullptr;
    QDialog* dialog = nullptr;
    MapPreviewWidget* preview = nullptr;
};

TEST_F(MapPreviewOtherLayerTest, DraggingMovesThatLayerAndRendersOnceEachMove)
{
    const QPoint start = toPixel(preview, -0.25, 0.5);
    pressAt(preview, start);
    ASSERT_EQ(preview->draggedLayer(), other);
    {
        IEffect::SettingsLock lock = other->lockSettings();
        other->clearPending = false;
    }

    // Four cells to the right, then two more.
    const double cell = preview->mapArea().width() / 40.0;
    dragTo(preview, start + QPoint(qRound(4 * cell), 0));
    EXPECT_EQ(other->mapPos, QVector3D(-26, 0, 2));
    EXPECT_EQ(other->mapPosTransform, QVector3D(-26, 0, 2));
    EXPECT_TRUE(other->clearPending);
    EXPECT_EQ(stack->renders, 1);

    dragTo(preview, start + QPoint(qRound(6 * cell), 0));
    EXPECT_EQ(other->mapPos, QVector3D(-24, 0, 2));
    EXPECT_EQ(stack->renders, 2);

    releaseAt(preview, start + QPoint(qRound(6 * cell), 0));
    EXPECT_EQ(stack->renders, 2) << "releasing renders nothing";
    EXPECT_EQ(effect->mapPos, QVector3D(0, 0, 0)) << "the edited layer stays";
}

TEST_F(MapPreviewOtherLayerTest, OverlappingRectanglesGiveTheEditedLayer)
{
    other->setPosition(0, 0, 2);
    emit stack->layerStackChanged();
    const QPoint start = toPixel(preview, 0.5, 0.5);
    pressAt(preview, start);
    EXPECT_EQ(preview->draggedLayer(), effect);
    dragTo(preview, start + QPoint(qRound(preview->mapArea().width() / 4), 0));
    EXPECT_FLOAT_EQ(effect->mapPos.x(), 10.f);
    EXPECT_EQ(other->mapPos, QVector3D(0, 0, 2));
    EXPECT_EQ(stack->renders, 0);
}

// The dragged layer leaves the stack in the middle of the drag: announced by
// the stack or not, it is never moved.
class MapPreviewLostLayerTest : public MapPreviewOtherLayerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(MapPreviewLostLayerTest, LayerLeavingTheStackIsNotMoved)
{
    const bool announced = GetParam();
    const QPoint start = toPixel(preview, -0.25, 0.5);
    pressAt(preview, start);
    ASSERT_TRUE(preview->isDragging());

    stack->layers.removeOne(other);
    if (announced) {
        emit stack->layerStackChanged();
        EXPECT_FALSE(preview->isDragging());
    }
    dragTo(preview, start + QPoint(30, 10));
    EXPECT_EQ(other->mapPos, QVector3D(-30, 0, 2));
    EXPECT_EQ(stack->renders, 0);
    EXPECT_EQ(preview->rects().size(), 1) << "the preview shows the stack as it is now";
}

INSTANTIATE_TEST_SUITE_P(Stack, MapPreviewLostLayerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "announced" : "silent");
                         });

// ---------------------------------------------------------------------------
// Painting

bool inkNear(const QImage& image, double x, int y)
{
    for (int px = int(x) - 1; px <= int(x) + 1; ++px) {
        const QColor c = image.pixelColor(px, y);
        if (c.red() > 12 || c.green() > 12 || c.blue() > 12)
            return true;
    }
    return false;
}

TEST(MapPreviewPaint, LargeMapsDrawEverySecondCellLine)
{
    struct Case
    {
        int columns;
        bool firstLine;   // the line after the first cell
        bool secondLine;
    };
    for (const Case& c : {Case{30, true, true}, Case{60, false, true}, Case{8, true, true}}) {
        MapPreviewWidget preview;
        preview.resize(900, 900);
        preview.setMapSize(c.columns, 1);
        const QImage image = preview.grab().toImage();
        const QRectF m = preview.mapArea();
        const int y = int(m.y() + m.height() * 0.1);  // clear of the own rectangle and the centre cross
        const double step = m.width() / c.columns;
        EXPECT_EQ(inkNear(image, m.x() + step, y), c.firstLine) << c.columns << " columns";
        EXPECT_EQ(inkNear(image, m.x() + 2 * step, y), c.secondLine) << c.columns << " columns";
    }
}

TEST(MapPreviewPaint, EditedLayerIsFilledOverTheOthers)
{
    MapPreviewWidget preview;
    preview.resize(600, 600);
    QImage image = preview.grab().toImage();
    const QPointF centre = preview.screenRect(0.35, 0.35, 0.3, 0.3).center();
    EXPECT_EQ(image.pixelColor(centre.toPoint()), QColor(190, 235, 0)) << "the own rectangle before any refresh";

    MapPreviewRect other;
    other.left = other.top = 0.0;
    other.width = other.height = 1.0;
    other.outline = QColor(255, 80, 80);
    other.fill = QColor(0, 0, 0, 0);
    MapPreviewRect edited = other;
    edited.filled = edited.marked = true;
    edited.fill = kEditedFill;
    edited.outline = kEditedOutline;
    preview.setRects({other, edited});
    image = preview.grab().toImage();
    const QColor mid = image.pixelColor(preview.mapArea().center().toPoint() + QPoint(20, 20));
    EXPECT_GT(mid.green(), mid.red());
    EXPECT_GT(mid.red(), 100);
    EXPECT_LT(mid.blue(), 10);
    // The left edge mark is green, the right one red.
    const QRectF m = preview.mapArea();
    const QColor leftMark = image.pixelColor(QPoint(int(m.left()), int(m.center().y()) + 20));
    const QColor rightMark = image.pixelColor(QPoint(int(m.right()) - 1, int(m.center().y()) + 20));
    EXPECT_GT(leftMark.green(), leftMark.red());
    EXPECT_GT(rightMark.red(), rightMark.green());
}

TEST(MapPreviewPaint, RectanglesOutsideTheOuterAreaAreNeitherDrawnNorHit)
{
    MapPreviewWidget preview;
    preview.resize(600, 600);
    // Just right of the outer area, still inside the widget.
    MapPreviewRect far;
    far.left = 2.02;
    far.top = 0.0;
    far.width = far.height = 0.2;
    far.fill = QColor(255, 255, 255);
    far.outline = QColor(255, 255, 255);
    far.filled = true;
    preview.setRects({far});
    const QImage image = preview.grab().toImage();
    const QRectF r = preview.screenRect(far.left, far.top, far.width, far.height);
    ASSERT_GT(r.left(), preview.outerArea().right());
    ASSERT_LT(r.left() + 3, preview.width());
    const QPoint inside(int(r.left()) + 3, int(r.center().y()));
    EXPECT_NE(image.pixelColor(inside), QColor(255, 255, 255));
    pressAt(&preview, inside);
    EXPECT_FALSE(preview.isDragging());
}

} // namespace
