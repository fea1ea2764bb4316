// Block placement: a box of plain or library fixtures in one of sixteen
// wiring orders, addressed consecutively, inside the batch bracket.

#include "MapLayout.h"
#include "BusyStep.h"

#include "FixtureGroup.h"
#include "LayoutFlags.h"
#include "LibraryData.h"
#include "SdkFlags.h"
#include "TopLevel.h"
#include "XmlData.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QGraphicsScene>
#include <QProgressDialog>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>

// Per-slot trace of one wiring order; off unless enabled by logging rules.
Q_LOGGING_CATEGORY(lcPlacement, "revudazede.layout.placement", QtInfoMsg)

namespace {

// Reservations stop here; larger blocks grow their lists as they go.
constexpr qint64 kMaxReservedCells = 4 * 1024 * 1024;

bool chineseUi()
{
    return !topLevel() || topLevel()->language == 1;
}

QString uiText(const char* english, const char* chinese)
{
    return chineseUi() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// The four cell layouts of a library fixture, by the walk's direction on
// each axis: X and Y forward 1, Y backward 2, X backward 3, both backward 4.
int cellLayoutFor(bool xForward, bool yForward)
{
    return xForward ? (yForward ? 1 : 2) : (yForward ? 3 : 4);
}

// A library entry's extent; plain fixtures and damaged entries take 1.
struct Extent
{
    int x, y, z;
};
Extent entryExtent(const XmlData& entry)
{
    return {qMax(1, entry.pixel_count_x), qMax(1, entry.pixel_count_y), qMax(1, entry.pixel_count_z)};
}

// The slots of a block in wiring order. The visitor returns false to stop.
struct BlockWalk
{
    LibraryData data;
    bool horizontal = true;
    bool snake = false;
    int corner = 0;
    Extent extent{1, 1, 1}; // already swapped for 90 / 270 degrees

    using Visitor = std::function<bool(int x, int y, int z, int cellLayout)>;

    // True when every slot was visited.
    bool run(const Visitor& visit) const
    {
        const int qx = data.QuantityX;
        const int qy = data.QuantityY;
        const int qz = data.QuantityZ;
        if (qx <= 0 || qy <= 0 || qz <= 0)
            return true;
        const int stepX = extent.x + qMax(0, data.IntervalX);
        const int stepY = extent.y + qMax(0, data.IntervalY);
        const int stepZ = extent.z + qMax(0, data.IntervalZ);
        const bool xForward0 = corner == 0 || corner == 2;
        const bool yForward0 = corner == 0 || corner == 1;
        auto xAt = [&](int i, bool forward) {
            return forward ? data.StartX + i * stepX : data.StartX + (qx - 1 - i) * stepX;
        };
        // A backward Y walk anchors on the last row of each slot.
        auto yAt = [&](int j, bool forward) {
            return forward ? data.StartY + j * stepY : data.StartY + (qy - 1 - j) * stepY + extent.y - 1;
        };
        int runs = 0; // the snake's alternation carries on across layers
        for (int k = 0; k < qz; ++k) {
            const int z = data.StartZ + k * stepZ;
            if (horizontal) {
                for (int j = 0; j < qy; ++j, ++runs) {
                    const int y = yAt(j, yForward0);
                    const bool xForward = snake && (runs % 2) ? !xForward0 : xForward0;
                    const int layout = cellLayoutFor(xForward, yForward0);
                    for (int i = 0; i < qx; ++i) {
                        if (!visit(xAt(i, xForward), y, z, layout))
                            return false;
                    }
                }
            } else {
                for (int i = 0; i < qx; ++i, ++runs) {
                    const int x = xAt(i, xForward0);
                    const bool yForward = snake && (runs % 2) ? !yForward0 : yForward0;
                    const int layout = cellLayoutFor(xForward0, yForward);
                    for (int j = 0; j < qy; ++j) {
                        if (!visit(x, yAt(j, yForward), z, layout))
                            return false;
                    }
                }
            }
        }
        return true;
    }
};

BlockWalk makeWalk(const LibraryData& data, const XmlData& entry, int rotation, bool horizontal, bool snake, int corner)
{
    BlockWalk walk;
    walk.data = data;
    walk.horizontal = horizontal;
    walk.snake = snake;
    walk.corner = corner;
    walk.extent = entryExtent(entry);
    if (rotation == 90 || rotation == 270)
        std::swap(walk.extent.x, walk.extent.y);
    return walk;
}

// The turned cell of one channel by the rotation formula; for some extents
// (odd widths at 180 and 270 degrees among them) the whole fixture comes out
// shifted off its footprint, which libraryCell() corrects.
QPoint turnedLibraryCell(const XmlData& entry, const XmlDataChannel& channel, int x, int y, int cellLayout, int rotation)
{
    if (rotation == 0)
        return cellLayout == 1 ? QPoint(x + channel.x, y + channel.y) : QPoint(x + channel.x, y - channel.y);

    const Extent e = entryExtent(entry);
    const int hx = e.x / 2;
    const int hy = e.y / 2;
    const double cx = 10.0 * ((x - 1) + (e.x <= 1 ? 1 : hx));
    const double cy = 10.0 * ((y - 1) + (e.y <= 1 ? 1 : hy));
    const int v = hx - 1;
    const double X = 10.0 * (x + channel.x);
    const double down = 10.0 * (y + channel.y);
    const double up = 10.0 * (y - channel.y);
    double y1 = down;
    double y2 = down;
    switch (cellLayout) {
    case 2:
        y2 = up;
        break;
    case 3:
    case 4:
        y1 = up;
        break;
    default:
        break;
    }
    double c = 0;
    double s = 0;
    switch (((rotation % 360) + 360) % 360) {
    case 90:
        s = 1;
        break;
    case 180:
        c = -1;
        break;
    case 270:
        s = -1;
        break;
    default: {
        const double r = rotation * 3.14159265358979323846 / 180.0;
        c = std::cos(r);
        s = std::sin(r);
        break;
    }
    }
    int col = int(std::floor(((X - cx) * c - (y1 - cy) * s + cx) / 10.0 + 0.5));
    int row = int(std::floor(((y2 - cy) * c + (X - cx) * s + cy) / 10.0 + 0.5));
    if (rotation == 180)
        return QPoint(col + 1, row);
    if (cellLayout == 1 || cellLayout == 3) {
        if (rotation == 270)
            row += 1;
        return QPoint(col - v, row + v);
    }
    if (rotation == 90)
        row -= 1;
    return QPoint(col - v, row - v);
}

// The cell of one channel of a library fixture anchored at (x, y). A turned
// fixture is moved as a whole so that its footprint's corners land on the
// turned footprint, the walk's slot: columns x .. x + w - 1, rows y .. y + h - 1
// when the walk goes down (cell layouts 1 and 3), else y - h + 1 .. y.
QPoint libraryCell(const XmlData& entry, const XmlDataChannel& channel, int x, int y, int cellLayout, int rotation)
{
    const QPoint turned = turnedLibraryCell(entry, channel, x, y, cellLayout, rotation);
    if (rotation == 0)
        return turned;
    const Extent e = entryExtent(entry);
    int minX = INT_MAX;
    int minY = INT_MAX;
    for (int cx : {0, e.x - 1}) {
        for (int cy : {0, e.y - 1}) {
            XmlDataChannel corner;
            corner.x = cx;
            corner.y = cy;
            const QPoint p = turnedLibraryCell(entry, corner, x, y, cellLayout, rotation);
            minX = qMin(minX, p.x());
            minY = qMin(minY, p.y());
        }
    }
    const bool quarter = rotation == 90 || rotation == 270;
    const int height = quarter ? e.x : e.y;
    const int footprintTop = (cellLayout == 1 || cellLayout == 3) ? y : y - height + 1;
    return QPoint(turned.x() + (x - minX), turned.y() + (footprintTop - minY));
}

// Channels one library fixture spans from its start channel: the entry's
// channel count, or more when a pixel's channels reach further.
int librarySpan(const XmlData& entry, int colorType)
{
    int span = entry.dmx_channel_count;
    for (const XmlDataChannel& ch : entry.channels)
        span = qMax(span, ch.number + fixtureChannelWidth(colorType));
    return span;
}

bool libraryEntryFits(const XmlData& entry, int colorType)
{
    for (const XmlDataChannel& ch : entry.channels) {
        if (ch.number < 0)
            return false;
    }
    return librarySpan(entry, colorType) <= kDmxChannels;
}

// Every cell a fixture of the layout already holds: the occupancy hash and,
// outside batches, every indexed cell (the rule of isPositionOccupied).
QSet<quint64> heldCells(const MapLayout* layout)
{
    QSet<quint64> held;
    held.reserve(layout->occupancy.size() + (layout->batchDepth > 0 ? 0 : layout->itemsById.size()));
    for (auto it = layout->occupancy.cbegin(); it != layout->occupancy.cend(); ++it)
        held.insert(it.key());
    if (layout->batchDepth <= 0) {
        for (const QGraphicsItem* item : layout->itemsById) {
            if (item)
                held.insert(occupancyKey(itemRole(item, RoleRX).toInt(), itemRole(item, RoleRY).toInt(), itemRole(item, RoleZ).toInt()));
        }
    }
    return held;
}

// True when a cell the walk would place is held.
bool walkHitsHeldCells(const MapLayout* layout, const BlockWalk& walk, const XmlData& entry, int kind, int rotation)
{
    if (kind != LampPlain && kind != LampGroupMember)
        return false;
    if (layout->occupancy.isEmpty() && (layout->batchDepth > 0 || layout->itemsById.isEmpty()))
        return false;
    const QSet<quint64> held = heldCells(layout);
    bool hit = false;
    walk.run([&](int x, int y, int z, int cellLayout) {
        if (kind == LampPlain) {
            hit = held.contains(occupancyKey(x, y, z));
            return !hit;
        }
        for (const XmlDataChannel& ch : entry.channels) {
            const QPoint cell = libraryCell(entry, ch, x, y, cellLayout, rotation);
            if (held.contains(occupancyKey(cell.x(), cell.y(), z + ch.z))) {
                hit = true;
                return false;
            }
        }
        return true;
    });
    return hit;
}

// The furthest cell a block reaches on each axis, for the coordinate bound.
bool walkInBounds(const BlockWalk& walk, const XmlData& entry, int kind)
{
    const qint64 limit = MapLayout::kMaxMatrixAxis;
    const LibraryData& d = walk.data;
    auto reach = [](qint64 start, qint64 count, qint64 step, qint64 extent) {
        return start + (count - 1) * step + extent;
    };
    if (d.QuantityX <= 0 || d.QuantityY <= 0 || d.QuantityZ <= 0)
        return true;
    const qint64 far[3] = {
        reach(d.StartX, d.QuantityX, walk.extent.x + qMax(0, d.IntervalX), walk.extent.x),
        reach(d.StartY, d.QuantityY, walk.extent.y + qMax(0, d.IntervalY), walk.extent.y),
        reach(d.StartZ, d.QuantityZ, walk.extent.z + qMax(0, d.IntervalZ), walk.extent.z)};
    if (d.StartX < 1 || d.StartY < 1 || d.StartZ < 1)
        return false;
    for (qint64 f : far) {
        if (f > limit)
            return false;
    }
    if (kind == LampGroupMember) {
        // Channel offsets of a damaged entry may reach far outside the box.
        for (const XmlDataChannel& ch : entry.channels) {
            const qint64 offset = qMax(qAbs(qint64(ch.x)), qAbs(qint64(ch.y)));
            if (offset > limit || qAbs(qint64(ch.z)) > limit)
                return false;
        }
    }
    return true;
}

// True when every layer the block reaches exists: a cell on a layer without
// a scene would be kept in the lists but never shown nor output.
bool layersInMatrix(const LibraryData& d, const XmlData& entry, int kind, int heightZ)
{
    if (d.QuantityX <= 0 || d.QuantityY <= 0 || d.QuantityZ <= 0)
        return true;
    qint64 low = 0;
    qint64 high = 0;
    if (kind == LampGroupMember) {
        for (const XmlDataChannel& ch : entry.channels) {
            low = qMin(low, qint64(ch.z));
            high = qMax(high, qint64(ch.z));
        }
    }
    const qint64 stepZ = qint64(entryExtent(entry).z) + qMax(0, d.IntervalZ);
    const qint64 first = d.StartZ;
    const qint64 last = first + (d.QuantityZ - 1) * stepZ;
    return first + low >= 1 && last + high <= heightZ;
}

} // namespace

// ---------------------------------------------------------------------------
// The dispatcher
// ---------------------------------------------------------------------------

int MapLayout::channelWrapLimit(int colorType) const
{
    // A run moves on when the next start channel reaches the channels per
    // universe, and at the latest where the fixture would pass channel 512
    // (RGB keeps its move at 510).
    return qMin(channelsPerUniverse, qMin(510, lastStartChannel(colorType) + 1));
}

FrozenSceneRects::FrozenSceneRects(MapLayout* layout)
    : m_layout(layout)
{
    for (QGraphicsScene* scene : qAsConst(layout->layerScenes)) {
        if (scene) {
            // A scene that never held an item has a null rectangle, which
            // setSceneRect takes as "none": it holds a point then.
            const QRectF held = scene->sceneRect();
            scene->setSceneRect(held.isNull() ? QRectF(held.topLeft(), QSizeF(1, 1)) : held);
            m_scenes.append(scene);
        }
    }
}

FrozenSceneRects::~FrozenSceneRects()
{
    for (QGraphicsScene* scene : qAsConst(m_scenes)) {
        if (m_layout->layerScenes.contains(scene))
            scene->setSceneRect(QRectF());
    }
}

void MapLayout::DrawLightLibrary(const LibraryData& data, bool snake, int startCorner, int orientation, int colorType,
    int lampsPerUniverse, const XmlData& entry, int kind, int rotation)
{
    const LayoutBusyStep busy(this);
    const lumensdk::BusyStep step("正在批量添加灯具", "Fixtures are being added");
    const bool timing = batchAddTimingActive();
    QElapsedTimer total;
    if (timing)
        total.start();

    if (HeightZ < data.QuantityZ || !layersInMatrix(data, entry, kind, HeightZ)) {
        ShowHint(uiText("Please Change The Settings Or Resize Z Layer！", "Z层越界,请更改设置或调整Z层大小！"));
        return;
    }

    const bool benchmark = g_previewBenchmarkActive();
    const bool quiet = g_layoutQuietRebuild();
    emit OnOff(0);

    if (benchmark || quiet || timing) {
        closePlacementProgress();
        progressStep = 0;
        progressPercent = 0;
    } else {
        openPlacementProgress();
        progressPercent = 0;
        const double count = double(qMax(0, data.QuantityX)) * qMax(0, data.QuantityY) * qMax(0, data.QuantityZ);
        progressStep = count > 0 ? 100.0 / count : 0;
        if (progressDialog)
            progressDialog->setValue(0);
        QCoreApplication::processEvents();
    }

    const bool keepHistory = (kind == LampPlain && benchmark) || quiet;
    if (!keepHistory) {
        if (undoStep - 1000 > undoFloor) {
            undoFloor = undoStep - 1000;
            trimUndoHistory(undoFloor, false);
        }
        trimUndoHistory(undoStep, true);
    }
    if (kind == LampGroupMember) {
        const int depth = entry.color_depth;
        colorType = depth == 3 ? int(LampRGB) : depth == 4 ? int(LampRGBW) : depth - 1;
    }
    if (colorType == LampRGB)
        channelsPerUniverse = qMax(1, lampsPerUniverse) * 3;
    else if (colorType == LampRGBW)
        channelsPerUniverse = qMax(1, lampsPerUniverse) * 4;

    auto refuse = [&](const QString& hint) {
        ShowHint(hint);
        closePlacementProgress();
        emit OnOff(1);
    };

    const bool validOrder = (orientation == 0 || orientation == 1) && startCorner >= 0 && startCorner <= 3;
    const BlockWalk walk = makeWalk(data, entry, rotation, orientation == 0, snake, startCorner);
    if (validOrder && (kind == LampPlain || kind == LampGroupMember)) {
        if (!walkInBounds(walk, entry, kind)) {
            refuse(uiText("Position Out Of Range！", "位置超出范围！"));
            return;
        }
        if (kind == LampGroupMember && (colorType == LampRGB || colorType == LampRGBW)
            && !libraryEntryFits(entry, colorType)) {
            // Such a fixture would pass channel 512 wherever it started.
            refuse(uiText("Fixture Channels Exceed One Universe！", "灯具通道超出一个空间！"));
            return;
        }
    }

    if (!overlapAllowed && validOrder) {
        QElapsedTimer collision;
        collision.start();
        const bool taken = walkHitsHeldCells(this, walk, entry, kind, rotation);
        if (timing)
            addCollisionTime(collision.elapsed());
        if (taken) {
            refuse(uiText("Position Overlap", "灯具位置重叠！"));
            return;
        }
    }

    if (batchDepth < 0)
        batchDepth = 0;
    if (++batchDepth == 1)
        beginBatchPlacement();
    // Layer scenes grow with their items (the view holds the fixed
    // rectangle). A growing scene measures every item whenever events run,
    // and the progress dialog lets them run every 500 fixtures: the scenes
    // keep their rectangle while the block is placed and grow once after.
    // Room for the block's records up front: growing these lists copies
    // every record they already hold.
    if (validOrder && (kind == LampPlain || kind == LampGroupMember)) {
        const qint64 slotCount = qint64(qMax(0, data.QuantityX)) * qMax(0, data.QuantityY) * qMax(0, data.QuantityZ);
        const qint64 cells = kind == LampPlain ? slotCount : slotCount * qMax(1, entry.channels.size());
        if (cells > 0 && cells <= kMaxReservedCells) {
            batchAdded.reserve(batchAdded.size() + int(cells));
            undoHistory.reserve(undoHistory.size() + int(cells));
            occupancy.reserve(occupancy.size() + int(cells));
        }
    }
    auto frozen = std::make_unique<FrozenSceneRects>(this);
    QElapsedTimer loop;
    if (timing)
        loop.start();

    const int groupsBefore = currentGroupId;
    if (orientation == 0) {
        if (!snake) {
            switch (startCorner) {
            case 0: HorizontalDrawLibraryUpLeft(data, entry, kind, colorType, rotation); break;
            case 1: HorizontalDrawLibraryUpRight(data, entry, kind, colorType, rotation); break;
            case 2: HorizontalDrawLibraryLowLeft(data, entry, kind, colorType, rotation); break;
            case 3: HorizontalDrawLibraryLowRight(data, entry, kind, colorType, rotation); break;
            default: break;
            }
        } else {
            switch (startCorner) {
            case 0: HorizontalSnakeDrawLibraryUpLeft(data, entry, kind, colorType, rotation); break;
            case 1: HorizontalSnakeDrawLibraryUpRight(data, entry, kind, colorType, rotation); break;
            case 2: HorizontalSnakeDrawLibraryLowLeft(data, entry, kind, colorType, rotation); break;
            case 3: HorizontalSnakeDrawLibraryLowRight(data, entry, kind, colorType, rotation); break;
            default: break;
            }
        }
    } else if (orientation == 1) {
        if (!snake) {
            switch (startCorner) {
            case 0: VerticalDrawLibraryUpLeft(data, entry, kind, colorType, rotation); break;
            case 1: VerticalDrawLibraryUpRight(data, entry, kind, colorType, rotation); break;
            case 2: VerticalDrawLibraryLowLeft(data, entry, kind, colorType, rotation); break;
            case 3: VerticalDrawLibraryLowRight(data, entry, kind, colorType, rotation); break;
            default: break;
            }
        } else {
            switch (startCorner) {
            case 0: VerticalSnakeDrawLibraryUpLeft(data, entry, kind, colorType, rotation); break;
            case 1: VerticalSnakeDrawLibraryUpRight(data, entry, kind, colorType, rotation); break;
            case 2: VerticalSnakeDrawLibraryLowLeft(data, entry, kind, colorType, rotation); break;
            case 3: VerticalSnakeDrawLibraryLowRight(data, entry, kind, colorType, rotation); break;
            default: break;
            }
        }
    }
    frozen.reset();

    if (!keepHistory)
        ++undoStep;
    if (batchDepth > 0 && --batchDepth == 0)
        endBatchPlacement();
    // The groups of the library fixtures, all at once.
    if (currentGroupId != groupsBefore || !pendingGroupApply.isEmpty())
        refreshGroups();

    if (timing) {
        QElapsedTimer sort;
        sort.start();
        rebuildPatchTable(true);
        addChannelSortTime(sort.elapsed());
        // The draw loop counts from after the overlap test to the end of the addressing pass.
        endBatchAddTiming(total.elapsed(), loop.elapsed());
        closePlacementProgress();
        emit OnOff(1);
        emit layoutModified();
        return;
    }
    if (!rebuildPending)
        scheduleDeferredRebuild();
    closePlacementProgress();
    emit OnOff(1);
}

// ---------------------------------------------------------------------------
// The sixteen wiring orders
// ---------------------------------------------------------------------------

namespace {

// Places the fixtures of one walk; false when the universe limit ended it.
bool placeWalk(MapLayout* layout, const BlockWalk& walk, const XmlData& entry, int kind, int colorType, int rotation,
    bool wrapAfterLibrary, bool traceSlots)
{
    const bool addressed = colorType == LampRGB || colorType == LampRGBW;
    const int wrapAt = layout->channelWrapLimit(colorType);
    int universe = qMax(1, walk.data.StartUniverse);
    int channel = qMax(1, walk.data.StartChannel);
    const QString spaceFull = uiText("Space Reach Maximum！", "空间达到最大值！");

    const bool completed = walk.run([&](int x, int y, int z, int cellLayout) {
        if (traceSlots)
            qCDebug(lcPlacement).nospace() << "countXY=" << x << " " << y;
        if (addressed && channel >= wrapAt) {
            channel = 1;
            ++universe;
        }
        if (universe > kMaxUniverse) {
            layout->ShowHint(spaceFull);
            return false;
        }
        if (kind == LampPlain) {
            layout->createLampItem(x, y, z, universe, channel, colorType, layout->nextFixtureId, LampPlain, nullptr,
                0, false);
            channel += colorType == LampRGB ? 3 : colorType == LampRGBW ? 4 : 0;
            ++layout->nextFixtureId;
        } else if (kind == LampGroupMember) {
            if (!layout->drawLibraryFixture(entry, x, y, z, universe, channel, colorType, cellLayout, rotation)) {
                layout->ShowHint(spaceFull);
                return false;
            }
            if (addressed) {
                channel += entry.dmx_channel_count;
                if (wrapAfterLibrary && channel >= wrapAt) {
                    channel = 1;
                    ++universe;
                }
            }
        }
        return true;
    });
    if (!completed)
        return false;
    if (layout->placementStartAddressSink)
        layout->placementStartAddressSink(channel, universe);
    layout->showNextAddress(channel, universe);
    return true;
}

} // namespace

#define REVUDAZEDE_WIRING_ORDER(name, horizontal, snake, corner, wrapAfterLibrary, trace)                         \
    bool MapLayout::name(const LibraryData& data, const XmlData& entry, int kind, int colorType, int rotation)    \
    {                                                                                                             \
        return placeWalk(this, makeWalk(data, entry, rotation, horizontal, snake, corner), entry, kind, colorType, \
            rotation, wrapAfterLibrary, trace);                                                                   \
    }

REVUDAZEDE_WIRING_ORDER(HorizontalDrawLibraryUpLeft, true, false, 0, true, false)
REVUDAZEDE_WIRING_ORDER(HorizontalDrawLibraryUpRight, true, false, 1, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalDrawLibraryLowLeft, true, false, 2, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalDrawLibraryLowRight, true, false, 3, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalSnakeDrawLibraryUpLeft, true, true, 0, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalSnakeDrawLibraryUpRight, true, true, 1, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalSnakeDrawLibraryLowLeft, true, true, 2, false, false)
REVUDAZEDE_WIRING_ORDER(HorizontalSnakeDrawLibraryLowRight, true, true, 3, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalDrawLibraryUpLeft, false, false, 0, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalDrawLibraryUpRight, false, false, 1, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalDrawLibraryLowLeft, false, false, 2, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalDrawLibraryLowRight, false, false, 3, false, true)
REVUDAZEDE_WIRING_ORDER(VerticalSnakeDrawLibraryUpLeft, false, true, 0, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalSnakeDrawLibraryUpRight, false, true, 1, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalSnakeDrawLibraryLowLeft, false, true, 2, false, false)
REVUDAZEDE_WIRING_ORDER(VerticalSnakeDrawLibraryLowRight, false, true, 3, false, false)

#undef REVUDAZEDE_WIRING_ORDER

// ---------------------------------------------------------------------------
// One library fixture, the overlap pre-check, progress
// ---------------------------------------------------------------------------

bool MapLayout::drawLibraryFixture(const XmlData& entry, int x, int y, int z, int& universe, int& channel,
    int colorType, int cellLayout, int rotation)
{
    // Fit in the universe (RGB up to 510, RGBW up to 512).
    const int span = librarySpan(entry, colorType);
    if ((colorType == LampRGB && span + channel > 510) || (colorType == LampRGBW && span + channel > kDmxChannels)) {
        channel = 1;
        ++universe;
    }
    if (universe > kMaxUniverse)
        return false;
    if (entry.channels.isEmpty() || cellLayout < 1 || cellLayout > 4)
        return true;

    // The group id must be free in both group maps: a defined group without
    // cells would otherwise hand its levels to the new cells.
    currentGroupId = nextFreeGroupId(currentGroupId);
    const int groupId = currentGroupId;
    auto* group = new CustomGraphicsItemGroup();
    QGraphicsItem* first = nullptr;
    int serial = 0;
    for (const XmlDataChannel& ch : entry.channels) {
        const QPoint cell = libraryCell(entry, ch, x, y, cellLayout, rotation);
        QGraphicsItem* item = createLampItem(cell.x(), cell.y(), z + ch.z, universe, channel + ch.number, colorType,
            nextFixtureId, LampGroupMember, group, ++serial, false);
        ++nextFixtureId;
        if (item && !first)
            first = item;
    }
    if (!first) {
        delete group;
        return true;
    }
    for (int role = RoleColorText; role <= RoleY; ++role)
        setItemRole(group, role, itemRole(first, role));
    setItemRole(group, RoleKind, itemRole(first, RoleKind));
    setItemRole(group, RoleColorType, int(LampRGB));
    setItemRole(group, RoleGroupId, groupId);
    if (groupItems) {
        groupItems->insert(groupId, group);
        ensureGroup(groupId);
        if (batchDepth <= 0)
            refreshGroups();
    } else {
        delete group;
    }
    currentGroupId = groupId + 1;
    return true;
}

bool MapLayout::blockOverlaps(const LibraryData& data, const XmlData& entry, int kind, int rotation)
{
    return walkHitsHeldCells(this, makeWalk(data, entry, rotation, true, false, 0), entry, kind, rotation);
}

void MapLayout::openPlacementProgress()
{
    closePlacementProgress();
    const QString title = QCoreApplication::translate("Revudazede", "Being Added...");
    progressDialog = new QProgressDialog();
    progressDialog->setLabelText(title);
    progressDialog->setWindowTitle(title);
    progressDialog->setRange(0, 100);
    progressDialog->setCancelButton(nullptr);
    progressDialog->setFixedSize(300, 60);
    progressDialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    progressDialog->setWindowModality(Qt::WindowModal);
    progressDialog->setMinimumDuration(500);
    progressDialog->show();
}

void MapLayout::closePlacementProgress()
{
    if (!progressDialog)
        return;
    QProgressDialog* dialog = progressDialog;
    progressDialog = nullptr;
    dialog->close();
    delete dialog;
}
