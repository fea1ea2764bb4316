// The group control panel: faders follow the groups, defaults, the 255
// preset slots, presets saved and recalled at once or with a timed fade
// (injected clock), edit lock, texts, and the preset file buttons.

#include "WindowTestSupport.h"

#include "FixtureGroup.h"
#include "GroupControlPanel.h"
#include "LibraryData.h"
#include "XmlData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

using namespace window_test;

namespace {

void groupOf(MapLayout& layout, const QList<int>& ids, int groupId)
{
    layout.clearLayoutSelection();
    layout.selectFixturesByIds(ids);
    layout.createGroupAnswer = [groupId](QString*, QColor*, int* id) {
        *id = groupId;
        return true;
    };
    layout.createGroupFromSelection();
}

void tick(GroupControlPanel& panel)
{
    QMetaObject::invokeMethod(&panel, "advanceTransition");
}

// A block of four library fixtures of two RGB cells each, in row y: every
// fixture becomes a group of its own.
void placeLibraryRow(MapLayout& layout, int y)
{
    LibraryData block;
    block.StartY = y;
    block.QuantityX = 4;
    block.StartUniverse = y;
    XmlData entry;
    entry.pixel_count_x = 2;
    entry.pixel_count_y = entry.pixel_count_z = 1;
    entry.dmx_channel_count = 6;
    entry.color_depth = 3;
    for (int i = 0; i < 2; ++i) {
        XmlDataChannel channel;
        channel.number = i * 3;
        channel.x = i;
        entry.channels.append(channel);
    }
    layout.DrawLightLibrary(block, false, 0, 0, LampRGB, 170, entry, LampGroupMember, 0);
}

} // namespace

TEST(GroupControlPanel, FadersFollowTheGroupsAndSetLiveLevels)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    GroupControlPanel panel(layout.get());
    EXPECT_EQ(panel.fader(5), nullptr);
    ASSERT_NE(panel.noGroupsText(), nullptr);
    EXPECT_EQ(panel.noGroupsText()->text(), QStringLiteral("No groups"));
    for (const char* b : {"Save", "Clear", "Default"})
        EXPECT_FALSE(panel.actionButton(QLatin1String(b))->isEnabled()) << b;
    EXPECT_TRUE(panel.actionButton(QStringLiteral("Import"))->isEnabled());
    EXPECT_TRUE(panel.actionButton(QStringLiteral("Export"))->isEnabled());
    EXPECT_FALSE(panel.transitionSpin()->isEnabled());
    EXPECT_FALSE(panel.presetNameEdit()->isEnabled());
    panel.editButton()->click();
    EXPECT_TRUE(panel.editing()) << "without faders the lock does nothing";

    groupOf(*layout, {1}, 5);
    ASSERT_NE(panel.fader(5), nullptr);
    EXPECT_EQ(panel.noGroupsText(), nullptr);
    EXPECT_EQ(panel.fader(5)->value(), 255);
    EXPECT_EQ(panel.fader(5)->maximum(), 255);
    EXPECT_EQ(panel.fader(5)->height(), 186);

    QSignalSpy modified(layout.get(), SIGNAL(groupControlModified()));
    QSignalSpy state(layout.get(), SIGNAL(groupControlStateChanged()));
    panel.fader(5)->setValue(100);
    EXPECT_EQ(layout->liveGroupLevels().value(5), 100);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(state.count(), 0) << "a fader move does not rebuild the panel";

    panel.actionButton(QStringLiteral("Default"))->click();
    EXPECT_EQ(layout->liveGroupLevels().value(5), 255);
    EXPECT_EQ(panel.fader(5)->value(), 255);
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Default levels restored."));
}

// A placement reports the layout changed several times; the panel builds its
// fader cards once for it when shown, and not at all while hidden until it
// is read or shown again.
TEST(GroupControlPanel, PlacementsRebuildTheFadersOnce)
{
    auto layout = makeWindow(2);
    ASSERT_TRUE(layout->ResizeMatrix(16, 8, 1));
    GroupControlPanel panel(layout.get());
    const int atStart = panel.faderRebuilds();

    for (int y = 1; y <= 3; ++y) {
        placeLibraryRow(*layout, y);
        settle();
    }
    EXPECT_EQ(panel.faderRebuilds(), atStart) << "hidden: nothing built";
    ASSERT_NE(panel.fader(12), nullptr) << "a read catches up";
    EXPECT_EQ(panel.fader(13), nullptr);
    EXPECT_EQ(panel.faderRebuilds(), atStart + 1);
    EXPECT_EQ(panel.noGroupsText(), nullptr);
    EXPECT_EQ(panel.faderRebuilds(), atStart + 1) << "up to date: no second build";

    panel.show();
    settle();
    int before = panel.faderRebuilds();
    for (int y = 4; y <= 6; ++y) {
        placeLibraryRow(*layout, y);
        settle();
        EXPECT_EQ(panel.faderRebuilds(), before + 1) << "row " << y;
        before = panel.faderRebuilds();
    }
    EXPECT_NE(panel.fader(24), nullptr);

    panel.hide();
    placeLibraryRow(*layout, 7);
    settle();
    EXPECT_EQ(panel.faderRebuilds(), before);
    panel.show();
    settle();
    EXPECT_EQ(panel.faderRebuilds(), before + 1) << "shown again: caught up once";
    EXPECT_NE(panel.fader(28), nullptr);
    EXPECT_EQ(panel.faderRebuilds(), before + 1);
    panel.hide();
}

TEST(GroupControlPanel, PresetsSaveRecallAndFade)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    GroupControlPanel panel(layout.get());
    QMetaObject::invokeMethod(&panel, "saveCurrentPreset");
    EXPECT_EQ(panel.statusLabel()->text(), "No groups to save.");

    groupOf(*layout, {1}, 2);
    layout->setGroupLevel(2, 200, true, false);
    panel.presetButton(3)->click();
    EXPECT_EQ(panel.statusLabel()->text(), "Selected empty preset.");
    panel.presetNameEdit()->setText("  Dim ");
    panel.transitionSpin()->setValue(1000);
    panel.actionButton(QStringLiteral("Save"))->click();
    EXPECT_EQ(panel.statusLabel()->text(), "Preset saved.");
    EXPECT_EQ(layout->groupPreset(3).name, "Dim");
    EXPECT_EQ(layout->groupPreset(3).levels.value(2), 200);
    EXPECT_TRUE(panel.presetButton(3)->property("presetFilled").toBool());
    EXPECT_TRUE(panel.presetButton(3)->property("activePreset").toBool());
    EXPECT_EQ(panel.presetButton(3)->toolTip(), QStringLiteral("#003 - Dim"));

    qint64 clock = 0;
    panel.setClock([&clock] { return clock; });
    layout->setGroupLevel(2, 0, true, false);
    panel.presetButton(3)->click();
    EXPECT_TRUE(panel.transitionRunning());
    EXPECT_EQ(panel.statusLabel()->text(), "Preset transitioning...");
    clock = 250;
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(2), 50);
    EXPECT_EQ(panel.fader(2)->value(), 50);
    clock = 1000;
    tick(panel);
    EXPECT_FALSE(panel.transitionRunning());
    EXPECT_EQ(layout->liveGroupLevels().value(2), 200);
    EXPECT_EQ(panel.statusLabel()->text(), "Preset applied.");

    // Without a transition the levels come at once.
    layout->saveGroupPreset(GroupControlPreset{4, QStringLiteral("Off"), 0, {{2, 0}}}, false);
    panel.refreshFromLayout();
    panel.presetButton(4)->click();
    EXPECT_FALSE(panel.transitionRunning());
    EXPECT_EQ(layout->liveGroupLevels().value(2), 0);
    EXPECT_EQ(layout->selectedPresetSlot(), 4);
    EXPECT_EQ(panel.statusLabel()->text(), "Preset applied.");

    panel.actionButton(QStringLiteral("Clear"))->click();
    EXPECT_TRUE(layout->groupPreset(4).levels.isEmpty());
    EXPECT_EQ(panel.statusLabel()->text(), "Preset cleared.");
    panel.actionButton(QStringLiteral("Clear"))->click();
    EXPECT_EQ(panel.statusLabel()->text(), "Preset cleared.") << "also on an empty slot";
}

// A 2000 ms fade on 33 ms ticks: the faders move every tick, the layout is
// told "modified" once and "state changed" never before the end.
TEST(GroupControlPanel, TwoSecondFade)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    groupOf(*layout, {1}, 1);
    groupOf(*layout, {2}, 2);
    GroupControlPanel panel(layout.get());
    layout->saveGroupPreset(GroupControlPreset{12, QString(), 2000, {{1, 0}, {2, 100}, {9, 10}}}, false);
    layout->setGroupLevels({{1, 255}, {2, 0}}, true, false);
    panel.refreshFromLayout();
    EXPECT_EQ(panel.presetButton(12)->toolTip(), QStringLiteral("#012 - Saved preset"));

    qint64 clock = 0;
    panel.setClock([&clock] { return clock; });
    QSignalSpy modified(layout.get(), SIGNAL(groupControlModified()));
    panel.presetButton(12)->click();
    EXPECT_EQ(panel.presetSummary()->text(), QStringLiteral("#012  Empty"));
    modified.clear();
    QSignalSpy state(layout.get(), SIGNAL(groupControlStateChanged()));
    int ticks = 0;
    int previous = 255;
    while (panel.transitionRunning() && ticks < 200) {
        clock += GroupControlPanel::kTransitionIntervalMs;
        tick(panel);
        ++ticks;
        const int now = layout->liveGroupLevels().value(1);
        EXPECT_LE(now, previous);
        previous = now;
        if (panel.transitionRunning()) {
            EXPECT_EQ(state.count(), 0);
            EXPECT_EQ(panel.fader(1)->value(), now);
        }
    }
    EXPECT_EQ(ticks, 61); // 61 x 33 ms = 2013 ms
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(panel.fader(2)->value(), 100);
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Preset applied."));
    EXPECT_EQ(layout->liveGroupLevels().value(1), 0);
    EXPECT_EQ(layout->liveGroupLevels().value(2), 100);
}

// Halves round towards positive infinity on the way.
TEST(GroupControlPanel, TransitionRounding)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    groupOf(*layout, {1}, 1);
    groupOf(*layout, {2}, 2);
    GroupControlPanel panel(layout.get());
    layout->saveGroupPreset(GroupControlPreset{2, QString(), 1000, {{1, 0}, {2, 15}}}, false);
    layout->setGroupLevels({{1, 5}, {2, 10}}, true, false);
    qint64 clock = 0;
    panel.setClock([&clock] { return clock; });
    panel.presetButton(2)->click();
    clock = 500; // t = 0.5: 5 - 2.5 -> 3 (-2.5 rounds to -2); 10 + 2.5 -> 13
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(1), 3);
    EXPECT_EQ(layout->liveGroupLevels().value(2), 13);
}

// Transition edge cases: equal levels apply at once, a new slot starts from the
// levels reached, a fader move is overwritten by the next tick, and a group
// without a start level fades from 255.
TEST(GroupControlPanel, TransitionEdges)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    groupOf(*layout, {1}, 1);
    GroupControlPanel panel(layout.get());
    qint64 clock = 0;
    panel.setClock([&clock] { return clock; });

    layout->setGroupLevels({{1, 80}}, true, false);
    layout->saveGroupPreset(GroupControlPreset{5, QString(), 3000, {{1, 80}}}, false);
    panel.refreshFromLayout();
    panel.presetButton(5)->click();
    EXPECT_FALSE(panel.transitionRunning());
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Preset applied."));

    layout->saveGroupPreset(GroupControlPreset{6, QString(), 1000, {{1, 0}}}, false);
    layout->saveGroupPreset(GroupControlPreset{7, QString(), 1000, {{1, 200}}}, false);
    panel.refreshFromLayout();
    panel.presetButton(6)->click();
    clock += 500;
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(1), 40);
    panel.fader(1)->setValue(250); // overwritten by the next tick
    panel.presetButton(7)->click(); // from 250 towards 200
    clock += 500;
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(1), 225);
    panel.fader(1)->setValue(10);
    clock += 250;
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(1), 213) << "250 - 50 * 0.75 = 212.5 rounds up";
    clock += 250;
    tick(panel);
    EXPECT_FALSE(panel.transitionRunning());
    EXPECT_EQ(layout->liveGroupLevels().value(1), 200);

    // A group created after the start levels were taken fades from 255.
    layout->saveGroupPreset(GroupControlPreset{8, QString(), 1000, {{1, 200}, {2, 55}}}, false);
    panel.refreshFromLayout();
    layout->setGroupLevels({{1, 100}}, true, false);
    panel.presetButton(8)->click();
    groupOf(*layout, {2}, 2);
    clock += 500;
    tick(panel);
    EXPECT_EQ(layout->liveGroupLevels().value(2), 155);
}

TEST(GroupControlPanel, LockHoldsUntilTheNextRebuild)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    groupOf(*layout, {1}, 7);
    GroupControlPanel panel(layout.get());
    EXPECT_EQ(panel.editButton()->text(), QStringLiteral("Lock"));
    panel.editButton()->click();
    EXPECT_FALSE(panel.editing());
    EXPECT_EQ(panel.editButton()->text(), QStringLiteral("Edit"));
    EXPECT_FALSE(panel.fader(7)->isEnabled());
    EXPECT_FALSE(panel.presetNameEdit()->isEnabled());
    EXPECT_TRUE(panel.presetButton(1)->isEnabled());
    panel.presetButton(2)->click(); // the layout's state change rebuilds the faders
    EXPECT_TRUE(panel.editing());
    EXPECT_TRUE(panel.fader(7)->isEnabled());
    EXPECT_EQ(panel.editButton()->text(), QStringLiteral("Lock"));

    EXPECT_FALSE(panel.settingsArea()->isVisibleTo(&panel));
    panel.settingsToggle()->click();
    EXPECT_TRUE(panel.settingsArea()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.settingsToggle()->isChecked());
}

TEST(GroupControlPanel, TextsFollowTheLanguage)
{
    auto layout = makeWindow(1);
    GroupControlPanel panel(layout.get());
    ensureTopLevel(1)->switchLanguage(1);
    EXPECT_EQ(panel.noGroupsText()->text(), QStringLiteral("当前没有可控制的灯具组"));
    EXPECT_EQ(panel.actionButton(QStringLiteral("Save"))->text(), QStringLiteral("保存"));
    EXPECT_EQ(panel.presetSummary()->text(), QStringLiteral("#001  空"));
    ensureTopLevel(2)->switchLanguage(2);
    EXPECT_EQ(panel.actionButton(QStringLiteral("Save"))->text(), QStringLiteral("Save"));
    EXPECT_EQ(panel.presetSummary()->text(), QStringLiteral("#001  Empty"));
}

TEST(GroupControlPanel, ImportAndExportButtons)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    groupOf(*layout, {1}, 3);
    GroupControlPanel panel(layout.get());
    QStringList warnings;
    QString answer;
    panel.fileChooser = [&answer](bool) { return answer; };
    panel.warningSink = [&warnings](const QString& title, const QString& text) { warnings << title + ": " + text; };

    // Cancelled: nothing happens, nothing shown.
    panel.actionButton(QStringLiteral("Export"))->click();
    panel.actionButton(QStringLiteral("Import"))->click();
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_TRUE(panel.statusLabel()->text().isEmpty());

    const QString base = testing_env::tempRoot() + QStringLiteral("/panel-state");
    struct Case
    {
        QString given;
        QString written;
    };
    for (const Case& c : {Case{base, base + ".gctl.json"}, Case{base + ".JSON", base + ".JSON"},
             Case{base + ".Gctl.Json", base + ".Gctl.Json"}}) {
        answer = c.given;
        panel.actionButton(QStringLiteral("Export"))->click();
        EXPECT_TRUE(QFile::exists(c.written)) << c.written.toStdString();
        EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Group control data exported."));
    }

    layout->setGroupLevel(3, 17, true, false);
    answer = base + ".gctl.json";
    QSignalSpy modified(layout.get(), SIGNAL(groupControlModified()));
    panel.actionButton(QStringLiteral("Import"))->click();
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Group control data imported."));
    EXPECT_EQ(layout->liveGroupLevels().value(3), 255);
    EXPECT_EQ(panel.fader(3)->value(), 255);
    EXPECT_EQ(modified.count(), 1);

    answer = testing_env::tempRoot() + QStringLiteral("/none.gctl.json");
    panel.actionButton(QStringLiteral("Import"))->click();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings.first(), QStringLiteral("Import Group Control: The group control file cannot be opened"));
    EXPECT_EQ(panel.statusLabel()->text(), QStringLiteral("Group control data imported.")) << "unchanged";
}

// An import that passes over part of the file tells the user what, once per
// kind (its first place and how many), in the UI language; what it read is
// applied. A file read whole says nothing.
TEST(GroupControlPanel, AnImportTellsWhatItPassedOverOncePerKind)
{
    const QString path = testing_env::tempRoot() + QStringLiteral("/skips.gctl.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"version":1,"liveLevels":[{"groupId":3,"brightness":40},{"groupId":0},{"groupId":-2},{"groupId":-5}],
               "presets":[{"slot":999},{"slot":2,"name":"a"},{"slot":2,"name":"b"}]})");
    f.close();
    const struct
    {
        int language;
        QStringList told;
    } cases[] = {
        {2,
         {QStringLiteral("Import Group Control: The group control data was imported, except for:\n"
                         "liveLevels[1]: group id below 1 (3 in all)\n"
                         "presets[0]: preset slot out of range\n"
                         "presets[2]: a second preset for a slot replaces the first")}},
        {1,
         {QStringLiteral("导入组控制: 组控制数据已导入，但以下内容未能读取：\n"
                         "liveLevels[1]：分组编号小于 1（共 3 处）\n"
                         "presets[0]：预设槽位超出范围，已跳过\n"
                         "presets[2]：同一槽位的后一个预设替换了前一个")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        auto layout = makeWindow(c.language);
        ensureTopLevel(c.language)->switchLanguage(c.language);
        place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
        groupOf(*layout, {1}, 3);
        GroupControlPanel panel(layout.get());
        QStringList warnings;
        QString answer = path;
        panel.fileChooser = [&answer](bool) { return answer; };
        panel.warningSink = [&warnings](const QString& title, const QString& text) { warnings << title + ": " + text; };
        panel.actionButton(QStringLiteral("Import"))->click();
        EXPECT_EQ(warnings, c.told);
        EXPECT_EQ(layout->liveGroupLevels().value(3), 40);
        // Exported and imported again: read whole, nothing told.
        warnings.clear();
        answer = testing_env::tempRoot() + QStringLiteral("/whole.gctl.json");
        panel.actionButton(QStringLiteral("Export"))->click();
        panel.actionButton(QStringLiteral("Import"))->click();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
    ensureTopLevel(2)->switchLanguage(2);
}

// A picture of the panel with three groups and two saved presets:
// <build>/tests/screenshots/group_control_panel.png.
TEST(GroupControlPanel, Screenshot)
{
    auto layout = makeWindow(2);
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB}});
    groupOf(*layout, {1}, 1);
    groupOf(*layout, {2}, 2);
    groupOf(*layout, {3}, 3);
    layout->saveGroupPreset(GroupControlPreset{2, QStringLiteral("Stage"), 500, {{1, 40}, {2, 200}, {3, 90}}}, false);
    layout->saveGroupPreset(GroupControlPreset{7, QString(), 0, {{1, 255}}}, false);
    layout->setGroupLevels({{1, 40}, {2, 200}, {3, 90}}, true, false);
    GroupControlPanel panel(layout.get());
    panel.resize(900, 420);
    panel.show();
    panel.presetButton(2)->click();
    settle();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(panel.grab().save(QStringLiteral(SCREENSHOT_DIR "/group_control_panel.png")));
    panel.hide();
}
