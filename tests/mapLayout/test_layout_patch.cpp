// The DMX addressing pass: patch rows, the 512 rule, group levels and the
// next-address proposal.

#include "FixtureGroup.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>

using namespace layout_test;

namespace {

struct RowCase
{
    const char* name;
    QVector<Fx> fixtures;
    int universe;
    QVector<Slot> expected;
};

class PatchRows : public ::testing::TestWithParam<RowCase>
{
};

TEST_P(PatchRows, RowHoldsTheExpectedFixtures)
{
    const RowCase& c = GetParam();
    auto layout = makeLayout();
    layout->overlapAllowed = true;
    place(*layout, c.fixtures);
    layout->rebuildPatchTable(false);

    EXPECT_EQ(row(*layout, c.universe), c.expected);
    EXPECT_EQ(rowCount(*layout, c.universe), c.expected.size());
    EXPECT_TRUE(tailIsZero(*layout, c.universe));
}

INSTANTIATE_TEST_SUITE_P(Addressing, PatchRows,
    ::testing::Values(
        RowCase{"SortedByStartChannel",
            {{3, 1, 1, 1, 7, LampRGB}, {1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}}, 1,
            {{1, 1, 1, 1, LampRGB}, {2, 1, 1, 4, LampRGB}, {3, 1, 1, 7, LampRGB}}},
        RowCase{"RgbFirstDropsRgbw",
            {{1, 1, 1, 2, 1, LampRGB}, {2, 1, 1, 2, 4, LampRGBW}, {3, 1, 1, 2, 8, LampRGB}}, 2,
            {{1, 1, 1, 1, LampRGB}, {3, 1, 1, 8, LampRGB}}},
        RowCase{"RgbwFirstDropsRgb",
            {{1, 1, 1, 2, 5, LampRGB}, {2, 1, 1, 2, 1, LampRGBW}, {3, 1, 1, 2, 9, LampRGBW}}, 2,
            {{2, 1, 1, 1, LampRGBW}, {3, 1, 1, 9, LampRGBW}}},
        RowCase{"RepeatedStartChannelPatchedOnce",
            {{1, 1, 1, 1, 4, LampRGB}, {1, 1, 1, 1, 4, LampRGB}, {2, 1, 1, 1, 1, LampRGB}}, 1,
            {{2, 1, 1, 1, LampRGB}, {1, 1, 1, 4, LampRGB}}},
        RowCase{"OutsideMatrixSkippedNotCounted",
            {{1, 1, 1, 1, 1, LampRGB}, {101, 1, 1, 1, 4, LampRGB}, {1, 101, 1, 1, 7, LampRGB},
                {1, 1, 2, 1, 10, LampRGB}, {5, 5, 1, 1, 13, LampRGB}},
            1, {{1, 1, 1, 1, LampRGB}, {5, 5, 1, 13, LampRGB}}},
        RowCase{"OtherUniverseUntouched", {{1, 1, 1, 3, 1, LampRGB}}, 4, {}},
        // The last channel may not pass 512: RGB up to 510, RGBW up to 509.
        RowCase{"RgbAt510Patched", {{1, 1, 1, 5, 510, LampRGB}}, 5, {{1, 1, 1, 510, LampRGB}}},
        RowCase{"RgbAt511Left", {{1, 1, 1, 5, 511, LampRGB}}, 5, {}},
        RowCase{"RgbwAt509Patched", {{1, 1, 1, 5, 509, LampRGBW}}, 5, {{1, 1, 1, 509, LampRGBW}}},
        RowCase{"RgbwAt510Left", {{1, 1, 1, 5, 510, LampRGBW}}, 5, {}},
        RowCase{"RgbwAt512Left", {{1, 1, 1, 5, 1, LampRGBW}, {2, 1, 1, 5, 512, LampRGBW}}, 5,
            {{1, 1, 1, 1, LampRGBW}}},
        // A fixture that cannot be output does not decide the universe's type.
        RowCase{"ChannelZeroDoesNotChooseTheType",
            {{1, 1, 1, 6, 0, LampRGBW}, {2, 1, 1, 6, 1, LampRGB}, {3, 1, 1, 6, 4, LampRGB}}, 6,
            {{2, 1, 1, 1, LampRGB}, {3, 1, 1, 4, LampRGB}}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(PatchTable, UniverseHoldsAtMost170Fixtures)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(200, 1, 1);
    QVector<Fx> fixtures;
    for (int i = 0; i < 200; ++i)
        fixtures.append({i + 1, 1, 1, 7, 1 + i * 2, LampRGB});
    place(*layout, fixtures);
    layout->rebuildPatchTable(false);

    EXPECT_EQ(rowCount(*layout, 7), 170);
    EXPECT_EQ(layout->patchByUniverse.at(7).patchedFixtures.size(), 200);
    EXPECT_EQ(layout->patchedCount(7), 170);
    EXPECT_EQ(layout->fixturesByUniverse.at(7).placedFixtures.size(), 200);
}

TEST(PatchTable, ReaderWalkIsBoundedByListAndCount)
{
    int ints[kPatchSlots][kPatchInts] = {};
    int* rowPtrs[kPatchSlots];
    for (int s = 0; s < kPatchSlots; ++s)
        rowPtrs[s] = ints[s];
    struct Case
    {
        int count, listLength, expected;
    };
    const Case cases[] = {{170, 200, 170}, {5, 3, 3}, {3, 5, 3}, {500, 900, 170}, {-4, 10, 0}, {12, 0, 0}};
    for (const Case& c : cases) {
        ints[kPatchCountSlot][0] = c.count;
        EXPECT_EQ(patchRowCount(rowPtrs, c.listLength), c.expected) << c.count << " / " << c.listLength;
    }
    EXPECT_EQ(patchRowCount(nullptr, 4), 0);
}

TEST(PatchTable, RowsFollowRemovingAndMovingFixtures)
{
    auto layout = makeLayout();
    layout->ResizeMatrix(20, 20, 2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 2, 1, 7, LampRGB},
                       {4, 1, 1, 2, 1, LampRGB}});
    layout->rebuildPatchTable(false);
    ASSERT_EQ(rowCount(*layout, 1), 3);

    // Move fixture 2 to another cell and universe, as an edit does.
    QVector<LampRecord>& u1 = layout->fixturesByUniverse[1].placedFixtures;
    LampRecord moved;
    for (int i = 0; i < u1.size(); ++i) {
        if (u1[i].id == 2) {
            moved = u1.takeAt(i);
            break;
        }
    }
    moved.x = 9;
    moved.y = 9;
    moved.universe = 2;
    moved.channel = 4;
    layout->fixturesByUniverse[2].placedFixtures.append(moved);
    layout->rebuildPatchTable(false);
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 1, 1, 1, LampRGB}, {3, 1, 2, 7, LampRGB}}));
    EXPECT_EQ(row(*layout, 2), (QVector<Slot>{{4, 1, 1, 1, LampRGB}, {9, 9, 1, 4, LampRGB}}));
    EXPECT_TRUE(tailIsZero(*layout, 1));

    // Dropping layer 2 deletes its fixtures with their records.
    ASSERT_TRUE(layout->ResizeMatrix(20, 20, 1));
    EXPECT_EQ(row(*layout, 1), (QVector<Slot>{{1, 1, 1, 1, LampRGB}}));
    EXPECT_FALSE(layout->itemsById.contains(3));
    EXPECT_FALSE(layout->findRecordById(3, nullptr));

    // Shrinking X leaves the fixture's record but not its slot.
    ASSERT_TRUE(layout->ResizeMatrix(5, 20, 1));
    EXPECT_EQ(row(*layout, 2), (QVector<Slot>{{4, 1, 1, 1, LampRGB}}));
    EXPECT_TRUE(layout->findRecordById(2, nullptr));

    // After the last fixture goes, every row is empty and zero.
    layout->removeAllFixtures();
    for (int u : {1, 2}) {
        EXPECT_EQ(rowCount(*layout, u), 0);
        EXPECT_TRUE(tailIsZero(*layout, u));
    }
}

TEST(PatchTable, SizeAnnouncementFollowsTheFlags)
{
    struct Case
    {
        bool quiet, benchmark, timing, emitRequested;
        int expected;
    };
    const Case cases[] = {
        {false, false, false, true, 1},
        {false, false, false, false, 0},
        {true, false, false, true, 0},
        {false, true, false, true, 0},
        {false, true, true, true, 1},
    };
    for (const Case& c : cases) {
        auto layout = makeLayout();
        QSignalSpy spy(layout.get(), &MapLayout::MatrixSizeChanged);
        g_layoutQuietRebuild() = c.quiet;
        layoutBenchmarkRunning() = c.benchmark;
        batchAddTimingActive() = c.timing;
        layout->rebuildPatchTable(c.emitRequested);
        EXPECT_EQ(spy.count(), c.expected) << c.quiet << c.benchmark << c.timing << c.emitRequested;
        if (spy.count() == 1) {
            EXPECT_EQ(spy.at(0), (QList<QVariant>{100, 100, 1}));
        }
        g_layoutQuietRebuild() = false;
        layoutBenchmarkRunning() = false;
        batchAddTimingActive() = false;
    }
}

TEST(PatchTable, PassRestoresThePauseFlagItFound)
{
    for (bool before : {false, true}) {
        auto layout = makeLayout();
        outputDeviceRoot()->pauseFlag() = before;
        layout->rebuildPatchTable(false);
        EXPECT_EQ(outputDeviceRoot()->pauseFlag().load(), before);
    }
    outputDeviceRoot()->pauseFlag() = false;
}

// ---------------------------------------------------------------------------
// The 512 rule
// ---------------------------------------------------------------------------

TEST(ChannelRule, LastChannelStaysWithin512)
{
    struct Case
    {
        int type, channel;
        bool fits;
    };
    const Case cases[] = {
        {LampRGB, 1, true}, {LampRGB, 510, true}, {LampRGB, 511, false}, {LampRGB, 0, false},
        {LampRGBW, 1, true}, {LampRGBW, 509, true}, {LampRGBW, 510, false}, {LampRGBW, 512, false},
        {LampRGBW, -3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixtureChannelsFit(c.channel, c.type), c.fits) << c.type << " @ " << c.channel;
    EXPECT_EQ(lastStartChannel(LampRGB), 510);
    EXPECT_EQ(lastStartChannel(LampRGBW), 509);
}

TEST(ChannelRule, FaultyFixturesFromAFileAreKeptAndReported)
{
    auto layout = makeLayout();
    putRecord(*layout, {1, 1, 1, 3, 1, LampRGBW, 1});
    putRecord(*layout, {2, 1, 1, 3, 511, LampRGBW, 2});
    putRecord(*layout, {3, 1, 1, 4, 511, LampRGB, 3});
    putRecord(*layout, {4, 1, 1, 4, 508, LampRGB, 4});
    layout->rebuildPatchTable(false);

    EXPECT_EQ(row(*layout, 3), (QVector<Slot>{{1, 1, 1, 1, LampRGBW}}));
    EXPECT_EQ(row(*layout, 4), (QVector<Slot>{{4, 1, 1, 508, LampRGB}}));
    EXPECT_TRUE(layout->findRecordById(2, nullptr));
    EXPECT_TRUE(layout->findRecordById(3, nullptr));

    EXPECT_EQ(layout->reportChannelRangeFaults(QStringLiteral("test")), 2);
    EXPECT_TRUE(layout->hintLabel->isVisible());
    EXPECT_TRUE(layout->hintLabel->text().contains(QStringLiteral("512")));

    auto clean = makeLayout();
    putRecord(*clean, {1, 1, 1, 3, 509, LampRGBW, 1});
    EXPECT_EQ(clean->reportChannelRangeFaults(QStringLiteral("test")), 0);
    EXPECT_FALSE(clean->hintLabel->isVisible());
}

// ---------------------------------------------------------------------------
// Group levels
// ---------------------------------------------------------------------------

struct GroupDef
{
    int id, defaultLevel, minLevel, maxLevel;
};

struct LevelCase
{
    const char* name;
    QVector<GroupDef> groups;
    QMap<int, int> live;
    int kind;
    int groupId;
    QList<int> groupIds;
    int expected;
};

class GroupLevels : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(GroupLevels, SlotCarriesTheProductOfGroupLevels)
{
    const LevelCase& c = GetParam();
    auto layout = makeLayout();
    for (const GroupDef& g : c.groups) {
        FixtureGroup group;
        group.id = g.id;
        group.defaultLevel = g.defaultLevel;
        group.minLevel = g.minLevel;
        group.maxLevel = g.maxLevel;
        layout->fixtureGroups.insert(g.id, group);
    }
    layout->liveLevels = c.live;
    LampRecord r;
    r.x = r.y = r.z = 1;
    r.universe = 1;
    r.channel = 1;
    r.colorType = LampRGB;
    r.id = 1;
    r.kind = c.kind;
    r.groupId = c.groupId;
    r.groupIds = c.groupIds;
    layout->fixturesByUniverse[1].placedFixtures.append(r);
    layout->rebuildPatchTable(false);

    EXPECT_EQ(layout->fixtureGroupLevel(r), c.expected);
    EXPECT_EQ(level(*layout, 1, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Addressing, GroupLevels,
    ::testing::Values(
        LevelCase{"NoGroup", {}, {}, LampPlain, 0, {}, 255},
        LevelCase{"OneGroupAtHalf", {{3, 255, 0, 255}}, {{3, 128}}, LampPlain, 0, {3}, 128},
        LevelCase{"TwoGroupsMultiply", {{3, 255, 0, 255}, {5, 255, 0, 255}}, {{3, 128}, {5, 128}},
            LampPlain, 0, {3, 5}, 64},
        LevelCase{"OwnGroupAndFurtherGroup", {{3, 255, 0, 255}, {5, 255, 0, 255}}, {{3, 128}, {5, 128}},
            LampGroupMember, 3, {5}, 64},
        LevelCase{"SameGroupCountedOnce", {{3, 255, 0, 255}}, {{3, 128}}, LampGroupMember, 3, {3}, 128},
        LevelCase{"ZeroIsDark", {{3, 255, 0, 255}}, {{3, 0}}, LampPlain, 0, {3}, 0},
        LevelCase{"DefaultWithoutLiveLevel", {{3, 100, 0, 255}}, {}, LampPlain, 0, {3}, 100},
        LevelCase{"LiveClampedToMaximum", {{3, 255, 0, 200}}, {{3, 250}}, LampPlain, 0, {3}, 200},
        LevelCase{"CrossedBoundsGiveMinimum", {{3, 255, 200, 100}}, {{3, 50}}, LampPlain, 0, {3}, 200},
        LevelCase{"UndefinedGroupCountsAsFull", {}, {}, LampPlain, 0, {9}, 255},
        LevelCase{"OwnGroupIdIgnoredForOtherKinds", {{3, 255, 0, 255}}, {{3, 10}}, LampPlain, 3, {}, 255}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(GroupLevels, RefreshReachesEveryFixtureSharingACell)
{
    auto layout = makeLayout();
    for (int id : {3, 5}) {
        FixtureGroup g;
        g.id = id;
        layout->fixtureGroups.insert(id, g);
    }
    // Two fixtures on one cell of one universe, in different groups, and a
    // third elsewhere.
    LampRecord a;
    a.x = a.y = 2;
    a.z = 1;
    a.universe = 1;
    a.channel = 1;
    a.colorType = LampRGB;
    a.id = 1;
    a.groupIds = {3};
    LampRecord b = a;
    b.id = 2;
    b.channel = 4;
    b.groupIds = {5};
    LampRecord c = a;
    c.id = 3;
    c.x = 7;
    c.channel = 7;
    c.groupIds = {5};
    layout->fixturesByUniverse[1].placedFixtures = {a, b, c};
    layout->rebuildPatchTable(false);
    ASSERT_EQ(rowCount(*layout, 1), 3);

    layout->liveLevels = {{3, 200}, {5, 51}};
    layout->refreshPatchLevels();
    EXPECT_EQ(level(*layout, 1, 0), 200);
    EXPECT_EQ(level(*layout, 1, 1), 51);
    EXPECT_EQ(level(*layout, 1, 2), 51);

    // A list edited ahead of the table does not write into a slot that now
    // holds another fixture.
    layout->fixturesByUniverse[1].placedFixtures[2].channel = 10;
    layout->liveLevels = {{3, 200}, {5, 90}};
    layout->refreshPatchLevels();
    EXPECT_EQ(level(*layout, 1, 1), 90);
    EXPECT_EQ(level(*layout, 1, 2), 51);
}

// ---------------------------------------------------------------------------
// Next address
// ---------------------------------------------------------------------------

struct NextCase
{
    const char* name;
    QVector<Fx> fixtures;
    int nextId, universe, channel;
};

class NextAddress : public ::testing::TestWithParam<NextCase>
{
};

TEST_P(NextAddress, ProposesTheAddressAfterTheLastFixture)
{
    const NextCase& c = GetParam();
    auto layout = makeLayout();
    for (const Fx& f : c.fixtures)
        putRecord(*layout, f);
    int sinkChannel = -1;
    int sinkUniverse = -1;
    layout->placementStartAddressSink = [&](int ch, int u) {
        sinkChannel = ch;
        sinkUniverse = u;
    };
    layout->nextFixtureId = 77;
    layout->RefreshNextAddress();

    EXPECT_EQ(layout->nextFixtureId, c.nextId);
    EXPECT_EQ(layout->shownNextUniverse, c.universe);
    EXPECT_EQ(layout->shownNextChannel, c.channel);
    EXPECT_EQ(sinkUniverse, c.universe);
    EXPECT_EQ(sinkChannel, c.channel);
}

INSTANTIATE_TEST_SUITE_P(Addressing, NextAddress,
    ::testing::Values(
        NextCase{"Empty", {}, 1, 1, 1},
        NextCase{"RgbContinues", {{1, 1, 1, 2, 1, LampRGB, 4}, {2, 1, 1, 2, 4, LampRGB, 9}}, 10, 2, 7},
        NextCase{"RgbAt508Wraps", {{1, 1, 1, 3, 508, LampRGB, 1}}, 2, 4, 1},
        NextCase{"RgbAt504StaysAt507", {{1, 1, 1, 3, 504, LampRGB, 1}}, 2, 3, 507},
        NextCase{"RgbwAt505Gives509", {{1, 1, 1, 3, 505, LampRGBW, 1}}, 2, 3, 509},
        // 506 + 4 = 510 would put the last channel at 513.
        NextCase{"RgbwAt506Wraps", {{1, 1, 1, 3, 506, LampRGBW, 1}}, 2, 4, 1},
        NextCase{"RgbwAt509Wraps", {{1, 1, 1, 3, 509, LampRGBW, 1}}, 2, 4, 1},
        NextCase{"HighestUniverseWins",
            {{1, 1, 1, 5, 10, LampRGB, 30}, {2, 1, 1, 2, 400, LampRGBW, 2}}, 31, 5, 13},
        NextCase{"HighestChannelTypeDecides",
            {{1, 1, 1, 5, 10, LampRGBW, 1}, {2, 1, 1, 5, 20, LampRGB, 2}}, 3, 5, 23}),
    [](const ::testing::TestParamInfo<NextCase>& info) { return std::string(info.param.name); });

} // namespace
