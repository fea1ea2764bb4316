// Fixture groups without a view: group levels in the patch table, live
// levels, presets, the group-control document, the group commands and the
// ".gctl.json" files.

#include "FixtureGroup.h"
#include "GroupControl.h"
#include "LanguageNotifier.h"
#include "LayoutTestSupport.h"
#include "ReadCuts.h"
#include "ReadableFile.h"
#include "TopLevel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "TestEnv.h"

using namespace layout_test;

namespace {

QString hint(const MapLayout& layout)
{
    return layout.hintLabel->text();
}

QString tempFile(const QString& name)
{
    return QDir(testing_env::tempRoot()).filePath(name);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Fixtures 1..n in a row on layer 1, universe 1, patched.
std::unique_ptr<MapLayout> rowOfFixtures(int n)
{
    auto layout = makeLayout();
    for (int i = 1; i <= n; ++i)
        layout->createLampItem(i, 1, 1, 1, 1 + 3 * (i - 1), LampRGB, i, LampPlain, nullptr, 0, false);
    layout->nextFixtureId = n + 1;
    layout->rebuildPatchTable(false);
    return layout;
}

QList<QGraphicsItem*> cells(const MapLayout& layout, const QList<int>& ids)
{
    QList<QGraphicsItem*> out;
    for (int id : ids)
        out.append(layout.itemsById.value(id));
    return out;
}

LampRecord recordOf(const MapLayout& layout, int id)
{
    LampRecord r;
    EXPECT_TRUE(layout.findRecordById(id, &r)) << id;
    return r;
}

// Fixtures 1, 2 in group 3 and fixtures 3, 4 in group 5.
std::unique_ptr<MapLayout> twoGroups()
{
    auto layout = rowOfFixtures(4);
    EXPECT_TRUE(layout->createGroupFromItems(cells(*layout, {1, 2}), 3, QStringLiteral("A"), QColor(Qt::red)));
    EXPECT_TRUE(layout->createGroupFromItems(cells(*layout, {3, 4}), 5, QString(), QColor()));
    layout->rebuildPatchTable(false);
    return layout;
}

// ---------------------------------------------------------------------------
// Names, ids and bounds
// ---------------------------------------------------------------------------

TEST(GroupRecords, DefaultNamesHaveAtLeastTwoDigits)
{
    const QPair<int, const char*> cases[] = {{1, "Group #01"}, {7, "Group #07"}, {12, "Group #12"}, {123, "Group #123"}};
    for (const auto& c : cases)
        EXPECT_EQ(defaultGroupName(c.first), QString::fromLatin1(c.second)) << c.first;
}

TEST(GroupRecords, LevelsAreClampedToTheGroupsBounds)
{
    auto layout = makeLayout();
    FixtureGroup narrow;
    narrow.id = 2;
    narrow.minLevel = 40;
    narrow.maxLevel = 90;
    FixtureGroup inverted;
    inverted.id = 3;
    inverted.minLevel = 200;
    inverted.maxLevel = 100;
    layout->fixtureGroups.insert(2, narrow);
    layout->fixtureGroups.insert(3, inverted);
    const struct
    {
        int id, level, expected;
    } cases[] = {{2, 10, 40}, {2, 60, 60}, {2, 255, 90}, {3, 0, 200}, {3, 255, 200}, {9, 300, 255}, {9, -4, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(layout->clampGroupLevel(c.id, c.level), c.expected) << c.id << " " << c.level;
}

TEST(GroupRecords, NextFreeIdLooksAtBothGroupMaps)
{
    auto layout = twoGroups(); // items 3 and 5
    FixtureGroup defined;
    defined.id = 4;
    layout->fixtureGroups.insert(4, defined);
    layout->currentGroupId = 3;
    const struct
    {
        int preferred, expected;
    } cases[] = {{0, 6}, {9, 9}, {4, 6}, {5, 6}, {-1, 6}};
    for (const auto& c : cases)
        EXPECT_EQ(layout->nextFreeGroupId(c.preferred), c.expected) << c.preferred;
    layout->currentGroupId = 1;
    EXPECT_EQ(layout->nextFreeGroupId(0), 1);
}

// ---------------------------------------------------------------------------
// Group levels in the patch table
// ---------------------------------------------------------------------------

TEST(GroupLevels, AFixturesLevelIsTheProductOfItsGroups)
{
    struct Case
    {
        const char* what;
        QMap<int, int> levels;
        int min5, max5;
        int expected;
    } cases[] = {
        {"both full", {{3, 255}, {5, 255}}, 0, 255, 255},
        {"both half", {{3, 128}, {5, 128}}, 0, 255, 64},
        {"one dark", {{3, 0}, {5, 200}}, 0, 255, 0},
        {"one half", {{3, 128}, {5, 255}}, 0, 255, 128},
        {"bounds of group 5 win", {{3, 255}, {5, 10}}, 200, 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = makeLayout();
        // As a patch file gives it: one fixture in groups 3 and 5.
        LampRecord r;
        r.x = r.y = r.z = 1;
        r.id = 1;
        r.universe = 1;
        r.channel = 1;
        r.colorType = LampRGB;
        r.kind = LampPatchGroup;
        r.groupIds = {3, 5};
        layout->fixturesByUniverse[1].placedFixtures.append(r);
        FixtureGroup g5;
        g5.id = 5;
        g5.minLevel = c.min5;
        g5.maxLevel = c.max5;
        layout->fixtureGroups.insert(5, g5);
        layout->rebuildPatchTable(false);
        layout->setGroupLevels(c.levels, false, false);
        EXPECT_EQ(level(*layout, 1, 0), c.expected) << "written without a new addressing pass";
        layout->rebuildPatchTable(false);
        EXPECT_EQ(level(*layout, 1, 0), c.expected);
        EXPECT_EQ(recordOf(*layout, 1).groupColors.value(5).value(3), layout->clampGroupLevel(5, c.levels[5]));
    }
}

TEST(GroupLevels, SettingALevelReachesOnlyTheGroupsFixtures)
{
    auto layout = twoGroups();
    QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
    QSignalSpy modified(layout.get(), &MapLayout::groupControlModified);
    layout->setGroupLevel(5, 100, false, true);
    EXPECT_EQ(level(*layout, 1, 0), 255);
    EXPECT_EQ(level(*layout, 1, 1), 255);
    EXPECT_EQ(level(*layout, 1, 2), 100);
    EXPECT_EQ(level(*layout, 1, 3), 100);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(modified.count(), 1);
    const auto* cell = dynamic_cast<const CustomRectItem*>(layout->itemsById.value(3));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->groupColor(5), (QList<int>{0xB7, 0xE6, 0x1D, 100, 100}));

    // The same level again changes nothing and says nothing.
    layout->setGroupLevel(5, 100, true, true);
    layout->setGroupLevels({{5, 100}, {3, 255}}, true, true);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(modified.count(), 1);

    layout->setGroupLevels({{3, 20}, {5, 100}, {0, 7}}, true, false);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(level(*layout, 1, 0), 20);
    EXPECT_EQ(layout->liveGroupLevels(), (QMap<int, int>{{3, 20}, {5, 100}}));
    EXPECT_EQ(layout->defaultGroupLevels(), (QMap<int, int>{{3, 255}, {5, 255}}));
}

TEST(GroupLevels, DefinedGroupsWithoutCellsAreListedButNotLive)
{
    auto layout = twoGroups();
    FixtureGroup empty;
    empty.id = 8;
    empty.name = QStringLiteral("empty");
    layout->fixtureGroups.insert(8, empty);
    EXPECT_FALSE(layout->liveGroupLevels().contains(8));
    const QList<GroupControlGroup> faders = layout->groupControlGroups();
    ASSERT_EQ(faders.size(), 3);
    EXPECT_EQ(faders[0].groupId, 3);
    EXPECT_EQ(faders[0].name, QStringLiteral("A"));
    EXPECT_EQ(faders[0].fixtureCount, 2);
    EXPECT_EQ(faders[1].name, QStringLiteral("Group #05"));
    EXPECT_EQ(faders[2].groupId, 8);
    EXPECT_EQ(faders[2].fixtureCount, 0);
    EXPECT_EQ(faders[2].level, 255);
}

// ---------------------------------------------------------------------------
// Presets, slot and document
// ---------------------------------------------------------------------------

TEST(GroupPresets, SavedPresetsAreClampedAndSelected)
{
    struct Case
    {
        int slot, transition, level;
        int storedSlot, storedTransition, storedLevel;
    } cases[] = {{0, 100, 10, 1, 100, 10}, {300, -5, 300, 255, 0, 255}, {17, 0, -3, 17, 0, 0}};
    for (const Case& c : cases) {
        auto layout = makeLayout();
        QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
        QSignalSpy modified(layout.get(), &MapLayout::groupControlModified);
        GroupControlPreset p;
        p.slot = c.slot;
        p.name = QStringLiteral("p");
        p.transitionMs = c.transition;
        p.levels = {{4, c.level}};
        layout->saveGroupPreset(p, false);
        const GroupControlPreset stored = layout->groupPreset(c.storedSlot);
        EXPECT_EQ(layout->groupPresets.keys(), QList<int>{c.storedSlot});
        EXPECT_EQ(stored.transitionMs, c.storedTransition);
        EXPECT_EQ(stored.levels.value(4), c.storedLevel);
        EXPECT_EQ(layout->selectedPresetSlot(), c.storedSlot);
        EXPECT_EQ(state.count(), 1);
        EXPECT_EQ(modified.count(), 0);
    }
}

TEST(GroupPresets, ClearingAndSelecting)
{
    auto layout = makeLayout();
    QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
    layout->clearGroupPreset(9, true);
    EXPECT_EQ(state.count(), 0) << "an empty slot clears silently";
    const GroupControlPreset empty = layout->groupPreset(400);
    EXPECT_EQ(empty.slot, 255);
    EXPECT_TRUE(empty.name.isEmpty());
    EXPECT_TRUE(empty.levels.isEmpty());

    GroupControlPreset p;
    p.slot = 9;
    layout->saveGroupPreset(p, false);
    layout->clearGroupPreset(9, false);
    EXPECT_EQ(layout->selectedPresetSlot(), 9) << "clearing keeps the selected slot";
    EXPECT_EQ(state.count(), 2);

    layout->setSelectedPresetSlot(9, true, true);
    EXPECT_EQ(state.count(), 2) << "the same slot again says nothing";
    layout->setSelectedPresetSlot(0, true, false);
    EXPECT_EQ(layout->selectedPresetSlot(), 1);
    EXPECT_EQ(state.count(), 3);
}

TEST(GroupDocument, ApplyingReplacesPresetsSlotAndLevels)
{
    auto layout = twoGroups();
    GroupControlPreset old;
    old.slot = 40;
    layout->saveGroupPreset(old, false);

    GroupControlDocument doc;
    doc.selectedSlot = 0;
    doc.liveLevels = {{3, 300}, {5, 64}, {77, 10}}; // 77 has no cells
    GroupControlPreset p;
    p.slot = 2;
    p.transitionMs = -1;
    p.levels = {{3, 999}};
    doc.presets.insert(2, p);
    QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
    QSignalSpy modified(layout.get(), &MapLayout::groupControlModified);
    layout->applyGroupControlDocument(doc, true, false);

    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(layout->selectedPresetSlot(), 1);
    EXPECT_EQ(layout->liveLevels, (QMap<int, int>{{3, 255}, {5, 64}}));
    EXPECT_EQ(layout->groupPresets.keys(), QList<int>{2});
    EXPECT_EQ(layout->groupPreset(2).transitionMs, 0);
    EXPECT_EQ(layout->groupPreset(2).levels.value(3), 255);
    EXPECT_EQ(level(*layout, 1, 2), 64);

    const GroupControlDocument back = layout->groupControlDocument();
    EXPECT_EQ(back.version, 1);
    EXPECT_EQ(back.liveLevels, (QMap<int, int>{{3, 255}, {5, 64}}));
    EXPECT_EQ(back.presets.keys(), QList<int>{2});
}

// ---------------------------------------------------------------------------
// Group commands
// ---------------------------------------------------------------------------

TEST(GroupCommands, CreatingAGroupTakesCellsOutOfTheirOldGroups)
{
    auto layout = rowOfFixtures(4);
    ASSERT_TRUE(layout->createGroupFromItems(cells(*layout, {1, 2}), 5, QString(), QColor()));
    // Group 5's item and one loose fixture become group 6.
    QList<QGraphicsItem*> selection{layout->groupItems->value(5), layout->itemsById.value(4)};
    ASSERT_TRUE(layout->createGroupFromItems(selection, 6, QStringLiteral("  Six  "), QColor(Qt::blue)));

    EXPECT_EQ(layout->groupItems->keys(), QList<int>{6}) << "the emptied group item is gone";
    const CustomGraphicsItemGroup* six = layout->groupItems->value(6);
    ASSERT_EQ(six->members.size(), 3);
    const int order[] = {1, 2, 4};
    for (int k = 0; k < 3; ++k) {
        const LampRecord r = recordOf(*layout, order[k]);
        EXPECT_EQ(six->members[k], layout->itemsById.value(order[k]));
        EXPECT_EQ(r.kind, LampGroupMember);
        EXPECT_EQ(r.groupId, 6);
        EXPECT_EQ(r.groupSerial, k + 1);
        EXPECT_EQ(r.groupName, QStringLiteral("Six"));
        EXPECT_EQ(r.groupIds, QList<int>{6});
        EXPECT_EQ(itemRole(six->members[k], RoleGroupIds).value<QList<int>>(), QList<int>{6});
    }
    EXPECT_EQ(layout->group(6).color, QColor(Qt::blue));
    EXPECT_EQ(recordOf(*layout, 3).kind, LampPlain);
    EXPECT_GE(layout->currentGroupId, 7);
}

TEST(GroupCommands, AGroupTakingPartOfAnotherLeavesTheRestInOrder)
{
    auto layout = rowOfFixtures(6);
    ASSERT_TRUE(layout->createGroupFromItems(cells(*layout, {1, 2, 3, 4}), 5, QString(), QColor()));
    ASSERT_TRUE(layout->createGroupFromItems(cells(*layout, {4, 2, 5}), 6, QString(), QColor()));
    auto ids = [&](int group) {
        QList<int> out;
        for (const QGraphicsItem* m : layout->groupItems->value(group)->members)
            out << itemRole(m, RoleId).toInt();
        return out;
    };
    ASSERT_EQ(layout->groupItems->keys(), (QList<int>{5, 6}));
    EXPECT_EQ(ids(5), (QList<int>{1, 3}));
    EXPECT_EQ(ids(6), (QList<int>{4, 2, 5}));
    EXPECT_EQ(itemRole(layout->groupItems->value(5), RoleId).toInt(), 1);
    for (int id : {1, 3})
        EXPECT_EQ(recordOf(*layout, id).groupId, 5) << id;
    for (int id : {2, 4, 5})
        EXPECT_EQ(recordOf(*layout, id).groupIds, QList<int>{6}) << id;
    // Rebuilding the group items from the records changes nothing.
    layout->refreshGroups();
    EXPECT_EQ(ids(5), (QList<int>{1, 3}));
    EXPECT_EQ(ids(6), (QList<int>{4, 2, 5}));
}

TEST(GroupCommands, CreationIsRefusedBeforeAnythingChanges)
{
    struct Case
    {
        const char* what;
        QList<int> fixtures;
        int id;
        const char* hint;
    } cases[] = {
        {"nothing selected", {}, 9, "请先在画布中选中灯具"},
        {"two layers", {1, 5}, 9, "仅支持同一 Z 层创建灯具组"},
        {"id of a group on the canvas", {1}, 3, "灯具组 ID 冲突"},
        {"id of a defined group without cells", {1}, 7, "灯具组 ID 冲突"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = twoGroups();
        layout->ResizeMatrix(100, 100, 2);
        layout->createLampItem(1, 1, 2, 2, 1, LampRGB, 5, LampPlain, nullptr, 0, false);
        FixtureGroup defined;
        defined.id = 7;
        layout->fixtureGroups.insert(7, defined);
        EXPECT_FALSE(layout->createGroupFromItems(cells(*layout, c.fixtures), c.id, QString(), QColor()));
        EXPECT_EQ(hint(*layout), QString::fromUtf8(c.hint));
        EXPECT_EQ(layout->groupItems->keys(), (QList<int>{3, 5}));
        EXPECT_EQ(recordOf(*layout, 1).groupId, 3);
    }
}

TEST(GroupCommands, ARenumberedGroupLeavesNoOldIdBehind)
{
    auto layout = twoGroups();
    layout->setGroupLevel(3, 128, false, false);
    GroupControlPreset p;
    p.slot = 1;
    p.levels = {{3, 40}};
    layout->saveGroupPreset(p, false);

    layout->shownGroupId = 3;
    ASSERT_TRUE(layout->applyGroupGeneral(QStringLiteral("Renamed"), QColor(), 10));
    EXPECT_EQ(layout->groupItems->keys(), (QList<int>{5, 10}));
    EXPECT_FALSE(layout->fixtureGroups.contains(3));
    EXPECT_EQ(layout->shownGroupId, 10);
    EXPECT_EQ(layout->currentGroupId, 11);
    for (int id : {1, 2}) {
        const LampRecord r = recordOf(*layout, id);
        EXPECT_EQ(r.groupId, 10);
        EXPECT_EQ(r.groupName, QStringLiteral("Renamed"));
        EXPECT_EQ(r.groupIds, QList<int>{10});
        EXPECT_EQ(itemRole(layout->itemsById.value(id), RoleGroupIds).value<QList<int>>(), QList<int>{10});
    }
    EXPECT_EQ(layout->liveGroupLevels().value(10), 128) << "the group keeps its level";
    EXPECT_EQ(layout->groupPreset(1).levels, (QMap<int, int>{{10, 40}}));

    // A new group 3 elsewhere dims only its own fixtures.
    layout->createLampItem(9, 9, 1, 2, 1, LampRGB, 9, LampPlain, nullptr, 0, false);
    ASSERT_TRUE(layout->createGroupFromItems(cells(*layout, {9}), 3, QString(), QColor()));
    layout->rebuildPatchTable(false);
    layout->setGroupLevel(3, 0, false, false);
    EXPECT_EQ(level(*layout, 1, 0), 128);
    EXPECT_EQ(level(*layout, 1, 1), 128);
    EXPECT_EQ(level(*layout, 2, 0), 0);
}

TEST(GroupCommands, RenumberingIsRefusedForIdsInEitherMap)
{
    struct Case
    {
        int shown, newId;
        const char* hint;
    } cases[] = {
        {0, 10, "请选择灯具组"},
        {4, 10, "请选择灯具组"},
        {3, 5, "灯具组 ID 冲突"},
        {3, 7, "灯具组 ID 冲突"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newId);
        auto layout = twoGroups();
        FixtureGroup defined;
        defined.id = 7;
        layout->fixtureGroups.insert(7, defined);
        layout->shownGroupId = c.shown;
        EXPECT_FALSE(layout->applyGroupGeneral(QStringLiteral("x"), QColor(), c.newId));
        EXPECT_EQ(hint(*layout), QString::fromUtf8(c.hint));
        EXPECT_EQ(layout->groupItems->keys(), (QList<int>{3, 5}));
        EXPECT_EQ(recordOf(*layout, 1).groupName, QStringLiteral("A"));
    }
}

TEST(GroupCommands, RenamingKeepsTheIdAndAnEmptyNameTakesTheDefault)
{
    auto layout = twoGroups();
    layout->shownGroupId = 5;
    ASSERT_TRUE(layout->applyGroupGeneral(QStringLiteral("   "), QColor(Qt::green), 0));
    EXPECT_EQ(layout->group(5).name, QStringLiteral("Group #05"));
    EXPECT_EQ(layout->group(5).color, QColor(Qt::green));
    EXPECT_EQ(recordOf(*layout, 3).groupColors.value(5).mid(0, 3), (QList<int>{0, 255, 0}));
}

TEST(GroupCommands, ControlBoundsAreOrderedAndTheDefaultFitsThem)
{
    auto layout = twoGroups();
    layout->shownGroupId = 3;
    QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
    QSignalSpy modified(layout.get(), &MapLayout::groupControlModified);
    ASSERT_TRUE(layout->applyGroupControl(255, 200, 50));
    const FixtureGroup g = layout->group(3);
    EXPECT_EQ(g.minLevel, 50);
    EXPECT_EQ(g.maxLevel, 200);
    EXPECT_EQ(g.defaultLevel, 200);
    EXPECT_EQ(layout->liveGroupLevels().value(3), 200);
    EXPECT_EQ(level(*layout, 1, 0), 200);
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(modified.count(), 0);

    layout->shownGroupId = 0;
    EXPECT_FALSE(layout->applyGroupControl(1, 2, 3));
    EXPECT_EQ(hint(*layout), QStringLiteral("请选择灯具组"));
}

// ---------------------------------------------------------------------------
// ".gctl.json"
// ---------------------------------------------------------------------------

GroupControlDocument decode(const QByteArray& json, QStringList* notices, int* entries = nullptr)
{
    GroupControlDocument doc;
    EXPECT_TRUE(groupControlDocumentFromJson(QJsonDocument::fromJson(json).object(), &doc, nullptr, notices, entries));
    return doc;
}

TEST(GroupControlFile, DecodingClampsAndSkipsBadEntries)
{
    struct Case
    {
        const char* what;
        QByteArray json;
        int selectedSlot;
        QMap<int, int> live;
        QMap<int, QMap<int, int>> presetLevels; // slot -> levels
        int notices;                            // one per kind, each a cut of the read
        int entries;                            // every entry skipped, replaced, cut or defaulted
    } cases[] = {
        {"empty object", "{}", 1, {}, {}, 0, 0},
        // A slot outside 1..255 is skipped: clamped it would replace slot 1 or 255.
        {"selected slot and levels clamped, bad slots skipped",
            R"({"selectedSlot":999,"presets":[{"slot":0,"levels":[{"groupId":2,"brightness":400}]},)"
            R"({"slot":300,"levels":[{"groupId":3,"brightness":-5}]},{"slot":7,"levels":[{"groupId":3,"brightness":-5}]}]})",
            255, {}, {{7, {{3, 0}}}}, 3, 4},
        {"brightness defaults to 255", R"({"selectedSlot":-3,"liveLevels":[{"groupId":4}]})", 1, {{4, 255}}, {}, 1, 1},
        // Numbers that do not fit an int take the default.
        {"huge numbers", R"({"liveLevels":[{"groupId":4,"brightness":1e300}],"selectedSlot":1e300})", 1,
            {{4, 255}}, {}, 1, 2},
        {"bad live entries are skipped, the rest is read",
            R"({"liveLevels":["x",{"groupId":0,"brightness":9},{"groupId":2.5},)"
            R"({"groupId":3,"brightness":"high"},{"brightness":1},{"groupId":4,"brightness":12}]})",
            1, {{3, 255}, {4, 12}}, {}, 4, 5},
        {"bad presets are skipped, wrong-typed members take their defaults",
            R"({"presets":[{"name":"no slot"},{"slot":"2"},{"slot":2,"name":7},{"slot":3,"levels":{"groupId":1}},)"
            R"({"slot":4,"transitionMs":"slow"},{"slot":5,"levels":[{"groupId":1,"brightness":9},7]},)"
            R"({"slot":6.5},"text"]})",
            1, {}, {{2, {}}, {3, {}}, {4, {}}, {5, {{1, 9}}}}, 5, 8},
        {"keys of the wrong type", R"({"presets":"none","liveLevels":{},"selectedSlot":"2"})", 1, {}, {}, 2, 3},
        {"later entries replace earlier ones",
            R"({"liveLevels":[{"groupId":2,"brightness":10},{"groupId":2,"brightness":20}],)"
            R"("presets":[{"slot":5,"levels":[{"groupId":1,"brightness":1}]},{"slot":5,"levels":[]}]})",
            1, {{2, 20}}, {{5, {}}}, 2, 2},
        // The longest name a preset keeps reads back whole; one past is cut and told.
        {"a name at the bound", QByteArray(R"({"presets":[{"slot":1,"name":")") + QByteArray(4096, 'n') + R"("}]})", 1,
            {}, {{1, {}}}, 0, 0},
        {"names past the bound", QByteArray(R"({"presets":[{"slot":1,"name":")") + QByteArray(4097, 'n')
                + R"("},{"slot":2,"name":")" + QByteArray(90000, 'n') + R"("}]})",
            1, {}, {{1, {}}, {2, {}}}, 1, 2},
        // Members this reader does not know are passed over alone; values
        // brought into range are told, not changed silently.
        {"unknown members and values out of range",
            R"({"future":{"a":1},"liveLevels":[{"groupId":2,"brightness":300,"x":1}],)"
            R"("presets":[{"slot":3,"transitionMs":-5,"later":true}]})",
            1, {{2, 255}}, {{3, {}}}, 3, 5},
        // 100,000 bad entries are one notice, not 100,000.
        {"a flood of one kind", QByteArray(R"({"liveLevels":[)") + QByteArray("7,").repeated(99999) + "7]}", 1, {}, {},
            1, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList notices;
        int entries = -1;
        const quint64 cutsBefore = lumensdk::readCutCount();
        const GroupControlDocument doc = decode(c.json, &notices, &entries);
        EXPECT_EQ(doc.selectedSlot, c.selectedSlot);
        EXPECT_EQ(doc.liveLevels, c.live);
        EXPECT_EQ(doc.presets.keys(), c.presetLevels.keys());
        for (auto it = c.presetLevels.cbegin(); it != c.presetLevels.cend(); ++it) {
            EXPECT_EQ(doc.presets.value(it.key()).slot, it.key());
            EXPECT_EQ(doc.presets.value(it.key()).levels, it.value());
            EXPECT_LE(doc.presets.value(it.key()).name.size(), lumensdk::kMaxDisplayTextChars);
        }
        EXPECT_EQ(notices.size(), c.notices) << notices.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(lumensdk::readCutCount() - cutsBefore, quint64(c.notices));
    }
}

// Each kind is named for what it is, in the interface's language.
TEST(GroupControlFile, EachKindIsNamedForWhatItIs)
{
    const struct
    {
        const char* json;
        const char* english;
        const char* chinese;
    } cases[] = {
        {R"({"liveLevels":[{"groupId":"x"}]})", "liveLevels[0].groupId: not a whole number", "不是整数"},
        {R"({"liveLevels":[{"groupId":-2}]})", "liveLevels[0]: group id below 1", "分组编号小于 1"},
        {R"({"liveLevels":[{"brightness":3}]})", "liveLevels[0]: no group id", "没有分组编号"},
        {R"({"presets":[7]})", "presets[0]: not an object", "不是对象"},
        {R"({"presets":[{"slot":0}]})", "presets[0]: preset slot out of range", "预设槽位超出范围"},
        {R"({"presets":[{"name":"a"}]})", "presets[0]: no preset slot, or not a whole number", "没有预设槽位"},
        {R"({"selectedSlot":999})", "selectedSlot = 999: selected slot outside 1-255, clamped", "所选槽位超出 1-255"},
        {R"({"liveLevels":[{"groupId":1,"brightness":300}]})",
            "liveLevels[0].brightness = 300: brightness outside 0-255, clamped", "亮度超出 0-255"},
        {R"({"presets":[{"slot":1,"transitionMs":-5}]})",
            "presets[0].transitionMs = -5: transition outside 0-600000 ms, clamped", "过渡时间超出"},
        {R"({"future":1})", "future: unknown member, passed over", "未知成员"},
    };
    TopLevel ui(tempFile(QStringLiteral("Config.list")));
    topLevel() = &ui;
    for (const auto& c : cases) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(c.json) + (language == 1 ? " zh" : " en"));
            ui.language = language;
            lumensdk::appLanguage() = language;
            QStringList notices;
            decode(c.json, &notices);
            ASSERT_EQ(notices.size(), 1) << notices.join(QStringLiteral("; ")).toStdString();
            EXPECT_TRUE(notices.first().contains(QString::fromUtf8(language == 1 ? c.chinese : c.english)))
                << notices.first().toStdString();
        }
    }
    lumensdk::appLanguage() = 1;
    topLevel() = nullptr;
}

TEST(GroupControlFile, TransitionIsClampedBothWays)
{
    const struct
    {
        const char* json;
        int stored;
    } cases[] = {{R"({"presets":[{"slot":1,"transitionMs":700000}]})", 600000},
        {R"({"presets":[{"slot":1,"transitionMs":-20}]})", 0}, {R"({"presets":[{"slot":1}]})", 0},
        {R"({"presets":[{"slot":1,"transitionMs":1500}]})", 1500}};
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.json, nullptr).presets.value(1).transitionMs, c.stored) << c.json;
}

TEST(GroupControlFile, ExportWritesTheWholeStateAndImportReadsItBack)
{
    auto layout = twoGroups();
    layout->setGroupLevel(5, 33, false, false);
    const QString path = tempFile(QStringLiteral("state.gctl.json"));
    ASSERT_TRUE(writeFile(path, QByteArray(4096, 'x'))); // an older, longer file
    QString error;
    ASSERT_TRUE(layout->exportGroupControl(path, &error)) << error.toStdString();

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(json.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("selectedSlot")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("presets")).toArray().size(), 0);
    const QJsonArray live = json.value(QStringLiteral("liveLevels")).toArray();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[1].toObject().value(QStringLiteral("groupId")).toInt(), 5);
    EXPECT_EQ(live[1].toObject().value(QStringLiteral("brightness")).toInt(), 33);

    GroupControlPreset p;
    p.slot = 12;
    p.name = QStringLiteral("evening");
    p.transitionMs = 800;
    p.levels = {{3, 1}, {5, 2}};
    layout->saveGroupPreset(p, false);
    ASSERT_TRUE(layout->exportGroupControl(path));

    auto other = twoGroups();
    QSignalSpy state(other.get(), &MapLayout::groupControlStateChanged);
    QSignalSpy modified(other.get(), &MapLayout::groupControlModified);
    QStringList notices;
    ASSERT_TRUE(other->importGroupControl(path, &error, true, &notices)) << error.toStdString();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(modified.count(), 1);
    const GroupControlDocument a = layout->groupControlDocument();
    const GroupControlDocument b = other->groupControlDocument();
    EXPECT_EQ(b.selectedSlot, 12);
    EXPECT_EQ(b.liveLevels, a.liveLevels);
    ASSERT_EQ(b.presets.keys(), QList<int>{12});
    EXPECT_EQ(b.presets[12].name, QStringLiteral("evening"));
    EXPECT_EQ(b.presets[12].transitionMs, 800);
    EXPECT_EQ(b.presets[12].levels, p.levels);
    EXPECT_EQ(level(*other, 1, 2), 33);
}

TEST(GroupControlFile, ImportFailuresKeepTheStateAndSayWhy)
{
    const QString missing = tempFile(QStringLiteral("missing.gctl.json"));
    const QString array = tempFile(QStringLiteral("array.gctl.json"));
    const QString broken = tempFile(QStringLiteral("broken.gctl.json"));
    ASSERT_TRUE(writeFile(array, "[1, 2]"));
    ASSERT_TRUE(writeFile(broken, "{\"presets\": [ {\"slot\": 1 "));
    const struct
    {
        QString path;
        const char* error;
        const char* english;
    } cases[] = {
        {missing, "无法打开组控制文件", "The group control file cannot be opened"},
        {array, "组控制文件格式无效", "The group control file is not valid"},
        {broken, "组控制文件格式无效", "The group control file is not valid"},
    };
    // The failure is told wholly in the interface's language.
    TopLevel ui(tempFile(QStringLiteral("Config.list")));
    topLevel() = &ui;
    for (const auto& c : cases) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(c.error) + (language == 1 ? " zh" : " en"));
            ui.language = language;
            auto layout = twoGroups();
            layout->setGroupLevel(3, 90, false, false);
            GroupControlPreset p;
            p.slot = 4;
            layout->saveGroupPreset(p, false);
            QSignalSpy state(layout.get(), &MapLayout::groupControlStateChanged);
            QString error;
            EXPECT_FALSE(layout->importGroupControl(c.path, &error, true));
            EXPECT_EQ(error, QString::fromUtf8(language == 1 ? c.error : c.english));
            EXPECT_EQ(state.count(), 0);
            EXPECT_EQ(layout->selectedPresetSlot(), 4);
            EXPECT_EQ(layout->liveGroupLevels().value(3), 90);
            EXPECT_EQ(layout->groupPresets.keys(), QList<int>{4});
        }
    }
    topLevel() = nullptr;
}

TEST(GroupControlFile, ImportWithSkippedEntriesTellsTheUser)
{
    auto layout = twoGroups();
    const QString path = tempFile(QStringLiteral("partly.gctl.json"));
    ASSERT_TRUE(writeFile(path, R"({"liveLevels":[{"groupId":"3","brightness":1},{"groupId":5,"brightness":7}]})"));
    QString error = QStringLiteral("stale");
    QStringList notices;
    ASSERT_TRUE(layout->importGroupControl(path, &error, false, &notices));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(hint(*layout), QStringLiteral("已跳过 1 个无效条目"));
    EXPECT_EQ(layout->liveGroupLevels(), (QMap<int, int>{{3, 255}, {5, 7}}));
}

TEST(GroupControlFile, ExportFailureReachesTheUser)
{
    auto layout = twoGroups();
    const QString path = tempFile(QStringLiteral("no-such-folder/state.gctl.json"));
    QString error;
    EXPECT_FALSE(layout->exportGroupControl(path, &error));
    EXPECT_EQ(error, QStringLiteral("无法写入组控制文件"));
    EXPECT_EQ(hint(*layout), QStringLiteral("无法写入组控制文件"));
    EXPECT_FALSE(layout->exportGroupControl(path)) << "no error text asked for: the hint alone tells";
    EXPECT_FALSE(QFile::exists(path));
    {
        // In the English interface, wholly in English.
        TopLevel ui(tempFile(QStringLiteral("Config.list")));
        ui.language = 2;
        topLevel() = &ui;
        EXPECT_FALSE(layout->exportGroupControl(path, &error));
        topLevel() = nullptr;
        EXPECT_EQ(error, QStringLiteral("The group control file cannot be written"));
        EXPECT_EQ(hint(*layout), QStringLiteral("The group control file cannot be written"));
    }

    // Data larger than an import reads is not written: every file of ours
    // reads back. A user's file at the path stays as it was.
    const QString kept = tempFile(QStringLiteral("kept.gctl.json"));
    ASSERT_TRUE(writeFile(kept, "{\"version\":1}"));
    GroupControlPreset huge;
    huge.slot = 3;
    huge.name = QString(int(gctl::kMaxFileBytes), QLatin1Char('n'));
    layout->groupPresets.insert(3, huge);
    EXPECT_FALSE(layout->exportGroupControl(kept, &error));
    EXPECT_TRUE(error.contains(QString::number(gctl::kMaxFileBytes))) << error.left(300).toStdString();
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"version\":1}"));
}

} // namespace

// The four part readers and writers of the codec.
TEST(GroupControlFile, PresetAndLevelCodec)
{
    struct Case
    {
        const char* json;
        bool ok;
        const char* error;
        int slot, transition;
        const char* name;
        QMap<int, int> levels;
    };
    const Case cases[] = {
        {R"({"slot":9,"name":"x","transitionMs":700000,"levels":[{"groupId":1,"brightness":300},{"groupId":2,"brightness":-1}]})",
            true, "", 9, 600000, "x", {{1, 255}, {2, 0}}},
        {R"({"slot":1})", true, "", 1, 0, "", {}},
        {R"({"slot":255,"transitionMs":-5})", true, "", 255, 0, "", {}},
        {R"({"slot":0})", false, "preset slot out of range", 0, 0, "", {}},
        {R"({"slot":256})", false, "preset slot out of range", 0, 0, "", {}},
        {R"({"slot":2.5})", false, "no preset slot, or not a whole number", 0, 0, "", {}},
        {R"({"slot":"3"})", false, "no preset slot, or not a whole number", 0, 0, "", {}},
        {R"({"name":"none"})", false, "no preset slot, or not a whole number", 0, 0, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        GroupControlPreset p;
        p.slot = 77; // untouched on failure
        QString error = QStringLiteral("kept");
        EXPECT_EQ(groupControlPresetFromJson(QJsonDocument::fromJson(c.json).object(), &p, &error), c.ok);
        EXPECT_EQ(error, c.ok ? QStringLiteral("kept") : QString::fromUtf8(c.error));
        if (c.ok) {
            EXPECT_EQ(p.slot, c.slot);
            EXPECT_EQ(p.transitionMs, c.transition);
            EXPECT_EQ(p.name, QString::fromUtf8(c.name));
            EXPECT_EQ(p.levels, c.levels);
        } else {
            EXPECT_EQ(p.slot, 77);
        }
    }
    QString error;
    EXPECT_FALSE(groupControlPresetFromJson(QJsonObject(), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("preset pointer is null"));
    EXPECT_FALSE(groupControlDocumentFromJson(QJsonObject(), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("document pointer is null"));

    EXPECT_EQ(groupControlLevelsFromJson(QJsonValue(QStringLiteral("x"))), (QMap<int, int>{}));
    EXPECT_EQ(groupControlLevelsFromJson(QJsonDocument::fromJson(R"([{"groupId":4},{"groupId":4,"brightness":9}])").array()),
        (QMap<int, int>{{4, 9}}));

    GroupControlPreset wide;
    wide.slot = 400;
    wide.transitionMs = 900000;
    wide.levels = {{2, 999}};
    const QJsonObject written = groupControlPresetToJson(wide);
    EXPECT_EQ(written.value(QStringLiteral("slot")).toInt(), 255);
    EXPECT_EQ(written.value(QStringLiteral("transitionMs")).toInt(), 600000);
    EXPECT_EQ(groupControlLevelsToJson(wide.levels).at(0).toObject().value(QStringLiteral("brightness")).toInt(), 255);
    EXPECT_EQ(wide.slot, 400) << "the record itself is not changed";

    GroupControlDocument doc;
    EXPECT_TRUE(groupControlDocumentFromJson(QJsonDocument::fromJson(R"({"version":7})").object(), &doc));
    EXPECT_EQ(doc.version, 7);
    EXPECT_EQ(groupControlDocumentToJson(doc).value(QStringLiteral("version")).toInt(), 1);
}

// Members come out sorted, so the export reads the same through `jq -S`.
TEST(GroupControlFile, ExportIsStableUnderSortedKeys)
{
    auto layout = twoGroups();
    GroupControlPreset p;
    p.slot = 3;
    p.name = QStringLiteral("a");
    p.levels = {{5, 7}, {3, 9}};
    layout->saveGroupPreset(p, false);
    const QString path = tempFile(QStringLiteral("sorted.gctl.json"));
    ASSERT_TRUE(layout->exportGroupControl(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\n    \"liveLevels\"")) << "four spaces per level";
    if (QStandardPaths::findExecutable(QStringLiteral("jq")).isEmpty())
        GTEST_SKIP() << "jq not installed";
    auto run = [&path](const QStringList& args) {
        QProcess jq;
        jq.start(QStringLiteral("jq"), args + QStringList{QStringLiteral("."), path});
        jq.waitForFinished(10000);
        return jq.readAllStandardOutput();
    };
    const QByteArray plain = run({});
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_EQ(plain, run({QStringLiteral("-S")}));
}
