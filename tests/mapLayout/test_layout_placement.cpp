// Block placement without a view: the sixteen wiring orders, addressing and
// its wraps, refusals, library fixtures and the patch rows that follow.

#include "FixtureGroup.h"
#include "LayoutTestSupport.h"
#include "LibraryData.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPoint>
#include <QSignalSpy>

#include <algorithm>

using namespace layout_test;

namespace {

LibraryData block(int qx, int qy, int qz = 1, int universe = 1, int channel = 1)
{
    LibraryData d;
    d.QuantityX = qx;
    d.QuantityY = qy;
    d.QuantityZ = qz;
    d.StartUniverse = universe;
    d.StartChannel = channel;
    return d;
}

// Every record of the layout, in (universe, channel) order.
QVector<LampRecord> records(const MapLayout& layout)
{
    QVector<LampRecord> all;
    for (const UniverseBucket& b : layout.fixturesByUniverse)
        all += b.placedFixtures;
    std::stable_sort(all.begin(), all.end(), [](const LampRecord& a, const LampRecord& b) {
        return a.universe != b.universe ? a.universe < b.universe : a.channel < b.channel;
    });
    return all;
}

QString hint(const MapLayout& layout)
{
    return layout.hintLabel ? layout.hintLabel->text() : QString();
}

// ---------------------------------------------------------------------------
// The sixteen wiring orders
// ---------------------------------------------------------------------------

struct OrderCase
{
    const char* name;
    int orientation;
    bool snake;
    int corner;
    QVector<QPoint> cells; // in wiring order of a 3 x 2 block from (1, 1)
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class WiringOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(WiringOrder, PlacesCellsInOrderWithConsecutiveChannels)
{
    const OrderCase& c = GetParam();
    auto layout = makeLayout();
    layout->DrawLightLibrary(block(3, 2), c.snake, c.corner, c.orientation, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);

    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), c.cells.size());
    for (int i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QPoint(placed[i].x, placed[i].y), c.cells[i]);
        EXPECT_EQ(placed[i].universe, 1);
        EXPECT_EQ(placed[i].channel, 1 + 3 * i);
        EXPECT_EQ(placed[i].id, 1 + i); // IDs follow the wiring
    }
    EXPECT_EQ(layout->shownNextChannel, 19);
    EXPECT_EQ(layout->shownNextUniverse, 1);
}

const OrderCase kOrders[] = {
    {"HorizontalUpLeft", 0, false, 0, {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
    {"HorizontalUpRight", 0, false, 1, {{3, 1}, {2, 1}, {1, 1}, {3, 2}, {2, 2}, {1, 2}}},
    {"HorizontalLowLeft", 0, false, 2, {{1, 2}, {2, 2}, {3, 2}, {1, 1}, {2, 1}, {3, 1}}},
    {"HorizontalLowRight", 0, false, 3, {{3, 2}, {2, 2}, {1, 2}, {3, 1}, {2, 1}, {1, 1}}},
    {"HorizontalSnakeUpLeft", 0, true, 0, {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}},
    {"HorizontalSnakeUpRight", 0, true, 1, {{3, 1}, {2, 1}, {1, 1}, {1, 2}, {2, 2}, {3, 2}}},
    {"HorizontalSnakeLowLeft", 0, true, 2, {{1, 2}, {2, 2}, {3, 2}, {3, 1}, {2, 1}, {1, 1}}},
    {"HorizontalSnakeLowRight", 0, true, 3, {{3, 2}, {2, 2}, {1, 2}, {1, 1}, {2, 1}, {3, 1}}},
    {"VerticalUpLeft", 1, false, 0, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
    {"VerticalUpRight", 1, false, 1, {{3, 1}, {3, 2}, {2, 1}, {2, 2}, {1, 1}, {1, 2}}},
    {"VerticalLowLeft", 1, false, 2, {{1, 2}, {1, 1}, {2, 2}, {2, 1}, {3, 2}, {3, 1}}},
    {"VerticalLowRight", 1, false, 3, {{3, 2}, {3, 1}, {2, 2}, {2, 1}, {1, 2}, {1, 1}}},
    {"VerticalSnakeUpLeft", 1, true, 0, {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {3, 1}, {3, 2}}},
    {"VerticalSnakeUpRight", 1, true, 1, {{3, 1}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}}},
    {"VerticalSnakeLowLeft", 1, true, 2, {{1, 2}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 1}}},
    {"VerticalSnakeLowRight", 1, true, 3, {{3, 2}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Placement, WiringOrder, ::testing::ValuesIn(kOrders),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(PlacementGeometry, IntervalsOffsetsAndLayers)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(20, 20, 4);
    LibraryData d = block(2, 1, 2);
    d.StartX = 3;
    d.StartY = 5;
    d.IntervalX = 2;
    d.IntervalZ = 1;
    // Snake runs carry their alternation into the next layer.
    layout->DrawLightLibrary(d, true, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), 4);
    const QVector<QVector<int>> expected = {{3, 5, 1}, {6, 5, 1}, {6, 5, 3}, {3, 5, 3}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((QVector<int>{placed[i].x, placed[i].y, placed[i].z}), expected[i]) << i;
}

// ---------------------------------------------------------------------------
// Addressing: wraps, limits and the next address
// ---------------------------------------------------------------------------

TEST(PlacementAddressing, RunsMoveToTheNextUniverseBeforeChannel512)
{
    struct Case
    {
        const char* what;
        int colorType, lampsPerUniverse, startChannel, count;
        int lastUniverse, lastChannel;
    } cases[] = {
        {"170 RGB per universe: 171st opens universe 2", LampRGB, 170, 1, 171, 2, 1},
        {"10 RGB per universe", LampRGB, 10, 1, 11, 2, 1},
        {"RGB starting at 510 moves on at once", LampRGB, 170, 510, 1, 2, 1},
        {"RGB with 171 per universe still stops at 508", LampRGB, 171, 1, 171, 2, 1},
        {"128 RGBW fit one universe", LampRGBW, 128, 1, 128, 1, 509},
        {"RGBW with 170 per universe: the 129th would pass 512", LampRGBW, 170, 1, 129, 2, 1},
        {"RGBW starting at 510 would pass 512", LampRGBW, 170, 510, 1, 2, 1},
        {"RGBW starting at 509 fits", LampRGBW, 170, 509, 1, 1, 509},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = makeLayout();
        layout->ResizeMatrix(200, 2, 1);
        layout->DrawLightLibrary(block(c.count, 1, 1, 1, c.startChannel), false, 0, 0, c.colorType,
            c.lampsPerUniverse, XmlData::singlePixel(), LampPlain, 0);
        const QVector<LampRecord> placed = records(*layout);
        ASSERT_EQ(placed.size(), c.count);
        EXPECT_EQ(placed.last().universe, c.lastUniverse);
        EXPECT_EQ(placed.last().channel, c.lastChannel);
        for (const LampRecord& r : placed)
            EXPECT_TRUE(fixtureChannelsFit(r.channel, r.colorType)) << r.id << " at " << r.channel;
    }
}

TEST(PlacementAddressing, NextAddressIsProposedAfterTheBlock)
{
    auto layout = makeLayout();
    QVector<QPair<int, int>> sink;
    layout->placementStartAddressSink = [&](int channel, int universe) { sink.append({channel, universe}); };
    layout->DrawLightLibrary(block(2, 2), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    EXPECT_EQ(sink, (QVector<QPair<int, int>>{{13, 1}}));
    EXPECT_EQ(layout->shownNextChannel, 13);
    EXPECT_EQ(layout->shownNextUniverse, 1);
    EXPECT_EQ(layout->nextFixtureId, 5);
}

TEST(PlacementAddressing, UniverseLimitStopsBeforeUniverse1025)
{
    auto layout = makeLayout();
    layout->showNextAddress(77, 77);
    // One fixture per universe from universe 1023: two fit, the third stops.
    layout->DrawLightLibrary(block(5, 1, 1, 1023), false, 0, 0, LampRGB, 1, XmlData::singlePixel(), LampPlain, 0);
    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].universe, 1023);
    EXPECT_EQ(placed[1].universe, 1024);
    EXPECT_EQ(hint(*layout), QStringLiteral("空间达到最大值！"));
    EXPECT_EQ(layout->shownNextChannel, 77) << "the next address is left alone";
    EXPECT_EQ(layout->shownNextUniverse, 77);
    // The placement still ends normally: one undo step, re-addressing queued.
    EXPECT_EQ(layout->undoStep, 1);
    EXPECT_TRUE(layout->rebuildPending);
}

// ---------------------------------------------------------------------------
// Refusals and the undo step
// ---------------------------------------------------------------------------

TEST(PlacementRefusal, BlocksReachingPastTheLayersPlaceNothing)
{
    XmlData deep = rowEntry(2, 3);
    deep.channels[1].z = 1; // its second pixel sits one layer up
    struct Case
    {
        const char* what;
        int startZ, quantityZ, intervalZ, kind;
        XmlData entry;
    } cases[] = {
        {"more layers than the matrix", 1, 3, 0, LampPlain, XmlData::singlePixel()},
        {"starting on the top layer", 2, 2, 0, LampPlain, XmlData::singlePixel()},
        {"a layer interval past the top", 1, 2, 1, LampPlain, XmlData::singlePixel()},
        {"a pixel above the top layer", 2, 1, 0, LampGroupMember, deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = makeLayout();
        layout->ResizeMatrix(10, 10, 2);
        QSignalSpy onOff(layout.get(), &MapLayout::OnOff);
        LibraryData d = block(1, 1, c.quantityZ);
        d.StartZ = c.startZ;
        d.IntervalZ = c.intervalZ;
        layout->DrawLightLibrary(d, false, 0, 0, LampRGB, 170, c.entry, c.kind, 0);
        EXPECT_EQ(layout->fixtureCount(), 0);
        EXPECT_EQ(hint(*layout), QStringLiteral("Z层越界,请更改设置或调整Z层大小！"));
        EXPECT_EQ(onOff.count(), 0);
        EXPECT_EQ(layout->undoStep, 0);
    }
}

TEST(PlacementRefusal, OverlapRefusesTheWholeBlockUnlessAllowed)
{
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        auto layout = makeLayout();
        layout->createLampItem(2, 2, 1, 5, 1, LampRGB, 1, LampPlain, nullptr, 0, false);
        layout->nextFixtureId = 2;
        const int stepBefore = layout->undoStep;
        layout->overlapAllowed = allowed;
        QSignalSpy onOff(layout.get(), &MapLayout::OnOff);
        layout->DrawLightLibrary(block(2, 2), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
        if (allowed) {
            EXPECT_EQ(layout->fixtureCount(), 5);
            EXPECT_EQ(layout->undoStep, stepBefore + 1);
        } else {
            EXPECT_EQ(layout->fixtureCount(), 1);
            EXPECT_EQ(hint(*layout), QStringLiteral("灯具位置重叠！"));
            EXPECT_EQ(layout->undoStep, stepBefore);
            EXPECT_EQ(onOff.count(), 2); // 0 and 1 around the refused attempt
        }
    }
}

TEST(PlacementRefusal, UnknownOrientationPlacesNothingButTakesAStep)
{
    auto layout = makeLayout();
    QSignalSpy modified(layout.get(), &MapLayout::layoutModified);
    layout->DrawLightLibrary(block(2, 2), false, 0, 2, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_EQ(layout->undoStep, 1);
    EXPECT_TRUE(layout->rebuildPending);
    QCoreApplication::processEvents();
    EXPECT_FALSE(layout->rebuildPending);
    EXPECT_EQ(modified.count(), 1);
}

TEST(PlacementBatch, EachBlockIsOneUndoStepAndAddressesDeferred)
{
    auto layout = makeLayout();
    QSignalSpy sizes(layout.get(), &MapLayout::MatrixSizeChanged);
    QSignalSpy modified(layout.get(), &MapLayout::layoutModified);
    layout->DrawLightLibrary(block(3, 1), false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    EXPECT_EQ(layout->batchDepth, 0);
    EXPECT_FALSE(outputDeviceRoot()->pauseFlag());
    EXPECT_EQ(rowCount(*layout, 1), 0) << "addressing waits for the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(rowCount(*layout, 1), 3);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(sizes.count(), 1);

    LibraryData second = block(3, 1, 1, 2);
    second.StartY = 2;
    layout->DrawLightLibrary(second, false, 0, 0, LampRGB, 170, XmlData::singlePixel(), LampPlain, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(layout->fixtureCount(), 6);
    EXPECT_EQ(rowCount(*layout, 2), 3);
    EXPECT_EQ(layout->undoStep, 2);
    int step0 = 0, step1 = 0;
    for (const UndoEntry& e : layout->undoHistory) {
        EXPECT_EQ(e.operation, UndoAdd);
        step0 += e.step == 0;
        step1 += e.step == 1;
    }
    EXPECT_EQ(step0, 3);
    EXPECT_EQ(step1, 3);
    EXPECT_TRUE(layout->undoEnabled);
    EXPECT_FALSE(layout->redoEnabled);
}

// ---------------------------------------------------------------------------
// Patch rows after placement
// ---------------------------------------------------------------------------

TEST(PlacementPatch, RowsFollowTheWiringAcrossUniverses)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(4, 4, 1);
    // Two fixtures per universe, vertical snake from the lower right.
    layout->DrawLightLibrary(block(2, 2), true, 3, 1, LampRGBW, 2, XmlData::singlePixel(), LampPlain, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{2, 2, 1, 1, LampRGBW}, {2, 1, 1, 5, LampRGBW}}));
    EXPECT_EQ(row(*layout, 2), (QVector<Slot>{{1, 1, 1, 1, LampRGBW}, {1, 2, 1, 5, LampRGBW}}));
    EXPECT_EQ(rowCount(*layout, 3), 0);
    EXPECT_TRUE(tailIsZero(*layout, 1));
    EXPECT_EQ(level(*layout, 1, 0), 255);
}

// ---------------------------------------------------------------------------
// Library fixtures
// ---------------------------------------------------------------------------

TEST(LibraryPlacement, EachFixtureIsAGroupOfItsCells)
{
    auto layout = makeLayout();
    layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(3, 3), LampGroupMember, 0);
    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), 6);
    const QVector<QVector<int>> expected = {
        // x, y, channel, group, serial
        {1, 1, 1, 1, 1}, {2, 1, 4, 1, 2}, {3, 1, 7, 1, 3}, {4, 1, 10, 2, 1}, {5, 1, 13, 2, 2}, {6, 1, 16, 2, 3}};
    for (int i = 0; i < 6; ++i) {
        const LampRecord& r = placed[i];
        EXPECT_EQ((QVector<int>{r.x, r.y, r.channel, r.groupId, r.groupSerial}), expected[i]) << i;
        EXPECT_EQ(r.kind, LampGroupMember);
        EXPECT_TRUE(r.groupIds.contains(r.groupId));
    }
    ASSERT_TRUE(layout->groupItems);
    EXPECT_EQ(layout->groupItems->keys(), (QList<int>{1, 2}));
    EXPECT_EQ(layout->groupItems->value(1)->members.size(), 3);
    EXPECT_EQ(layout->group(2).name, QStringLiteral("Group #02"));
    EXPECT_EQ(layout->currentGroupId, 3);
    EXPECT_EQ(layout->shownNextChannel, 19);
}

TEST(LibraryPlacement, RotationTurnsTheFixtureAboutItsAnchor)
{
    struct Case
    {
        int rotation;
        QVector<QPoint> firstFixture;
        QPoint secondAnchor; // a turned fixture steps by its turned extent
    } cases[] = {
        {90, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {2, 1}},
        {180, {{4, 1}, {3, 1}, {2, 1}, {1, 1}}, {8, 1}},
        {270, {{1, 4}, {1, 3}, {1, 2}, {1, 1}}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        auto layout = makeLayout();
        layout->DrawLightLibrary(block(2, 1), false, 0, 0, LampRGB, 170, rowEntry(4, 3), LampGroupMember,
            c.rotation);
        const QVector<LampRecord> placed = records(*layout);
        ASSERT_EQ(placed.size(), 8);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(QPoint(placed[i].x, placed[i].y), c.firstFixture[i]) << i;
        EXPECT_EQ(QPoint(placed[4].x, placed[4].y), c.secondAnchor);
    }
}

// Odd widths and two-row fixtures turned in every wiring corner: the cells
// fill exactly the turned footprint of each slot (they once landed a cell off).
TEST(LibraryPlacement, TurnedCellsStayInsideTheTurnedFootprint)
{
    struct Case
    {
        int width, height, rotation, corner;
    };
    QVector<Case> cases;
    for (int w : {3, 5})
        for (int h : {1, 2})
            for (int rotation : {90, 180, 270})
                for (int corner = 0; corner < 4; ++corner)
                    cases.append({w, h, rotation, corner});
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3, corner %4").arg(c.width).arg(c.height).arg(c.rotation).arg(c.corner).toStdString());
        XmlData entry;
        entry.pixel_count_x = c.width;
        entry.pixel_count_y = c.height;
        entry.pixel_count_z = 1;
        entry.color_depth = 3;
        entry.dmx_channel_count = 3 * c.width * c.height;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                XmlDataChannel ch;
                ch.number = 3 * (y * c.width + x);
                ch.x = x;
                ch.y = y;
                entry.channels.append(ch);
            }
        }
        auto layout = makeLayout();
        layout->ResizeMatrix(40, 40, 1);
        layout->DrawLightLibrary(block(2, 2), false, c.corner, 0, LampRGB, 170, entry, LampGroupMember, c.rotation);
        const QVector<LampRecord> placed = records(*layout);
        const bool quarter = c.rotation == 90 || c.rotation == 270;
        const int w = quarter ? c.height : c.width;
        const int h = quarter ? c.width : c.height;
        // Two by two slots of w x h cover a 2w x 2h rectangle at (1, 1), every cell once.
        ASSERT_EQ(placed.size(), 4 * c.width * c.height);
        QSet<QPair<int, int>> cells;
        for (const LampRecord& r : placed) {
            EXPECT_GE(r.x, 1);
            EXPECT_LE(r.x, 2 * w);
            EXPECT_GE(r.y, 1);
            EXPECT_LE(r.y, 2 * h);
            cells.insert(qMakePair(r.x, r.y));
        }
        EXPECT_EQ(cells.size(), placed.size());
    }
}

TEST(LibraryPlacement, FixtureThatWouldNotFitStartsTheNextUniverse)
{
    auto layout = makeLayout();
    // 6 RGBW pixels, 24 channels, from channel 500.
    layout->DrawLightLibrary(block(1, 1, 1, 3, 500), false, 0, 0, LampRGB, 170, rowEntry(6, 4), LampGroupMember,
        0);
    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), 6);
    EXPECT_EQ(placed.first().universe, 4);
    EXPECT_EQ(placed.first().channel, 1);
    EXPECT_EQ(placed.last().channel, 21);
    EXPECT_EQ(placed.first().colorType, LampRGBW) << "the entry's colour depth decides";
}

TEST(LibraryPlacement, EntryReachingPastOneUniverseIsRefused)
{
    auto layout = makeLayout();
    XmlData entry = rowEntry(2, 3);
    entry.channels[1].number = 600;
    layout->DrawLightLibrary(block(1, 1), false, 0, 0, LampRGB, 170, entry, LampGroupMember, 0);
    EXPECT_EQ(layout->fixtureCount(), 0);
    EXPECT_EQ(hint(*layout), QStringLiteral("灯具通道超出一个空间！"));
    EXPECT_EQ(layout->undoStep, 0);
}

TEST(LibraryPlacement, OverlapCheckUsesTheCellsReallyPlaced)
{
    // From the lower left a one-row fixture of two rows' height is drawn
    // upwards from its anchor on the slot's last row.
    XmlData entry;
    entry.pixel_count_x = 1;
    entry.pixel_count_y = 2;
    entry.dmx_channel_count = 6;
    entry.color_depth = 3;
    for (int i = 0; i < 2; ++i) {
        XmlDataChannel ch;
        ch.number = 3 * i;
        ch.y = i;
        entry.channels.append(ch);
    }
    auto layout = makeLayout();
    LibraryData d = block(1, 1);
    d.StartY = 3;
    layout->DrawLightLibrary(d, false, 2, 0, LampRGB, 170, entry, LampGroupMember, 0);
    QVector<QPoint> cells;
    for (const LampRecord& r : records(*layout))
        cells.append(QPoint(r.x, r.y));
    ASSERT_EQ(cells, (QVector<QPoint>{{1, 4}, {1, 3}}));

    // A second block whose slot starts below but whose upper cell lands on
    // (1, 4).
    d.StartY = 5;
    XmlData flat = entry;
    flat.pixel_count_y = 1;
    layout->DrawLightLibrary(d, false, 2, 0, LampRGB, 170, flat, LampGroupMember, 0);
    EXPECT_EQ(hint(*layout), QStringLiteral("灯具位置重叠！"));
    EXPECT_EQ(layout->fixtureCount(), 2);
}

TEST(LibraryPlacement, GroupIdsOfDefinedGroupsAreNotReused)
{
    auto layout = makeLayout();
    FixtureGroup dimmed;
    dimmed.id = 1;
    dimmed.name = QStringLiteral("kept from a file");
    dimmed.defaultLevel = 0;
    dimmed.maxLevel = 0;
    layout->fixtureGroups.insert(1, dimmed);
    layout->DrawLightLibrary(block(1, 1), false, 0, 0, LampRGB, 170, rowEntry(2, 3), LampGroupMember, 0);
    QCoreApplication::processEvents();
    const QVector<LampRecord> placed = records(*layout);
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(placed[0].groupId, 2);
    EXPECT_FALSE(placed[0].groupIds.contains(1));
    EXPECT_EQ(level(*layout, 1, 0), 255) << "the cells are not dimmed by the other group";
}

} // namespace
