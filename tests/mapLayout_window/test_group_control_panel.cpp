// The minimal group control panel: faders follow the groups, defaults,
// presets saved and recalled at once or with a timed fade (injected clock).

#include "WindowTestSupport.h"

#include "FixtureGroup.h"
#include "GroupControlPanel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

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

} // namespace

TEST(GroupControlPanel, FadersFollowTheGroupsAndSetLiveLevels)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}});
    GroupControlPanel panel(layout.get());
    EXPECT_EQ(panel.fader(5), nullptr);
    groupOf(*layout, {1}, 5);
    ASSERT_NE(panel.fader(5), nullptr);
    EXPECT_EQ(panel.fader(5)->value(), 255);

    QSignalSpy modified(layout.get(), SIGNAL(groupControlModified()));
    panel.fader(5)->setValue(100);
    EXPECT_EQ(layout->liveGroupLevels().value(5), 100);
    EXPECT_EQ(modified.count(), 1);

    panel.applyDefaults();
    EXPECT_EQ(layout->liveGroupLevels().value(5), 255);
    EXPECT_EQ(panel.fader(5)->value(), 255);
}

TEST(GroupControlPanel, PresetsSaveRecallAndFade)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}});
    GroupControlPanel panel(layout.get());
    panel.savePreset();
    EXPECT_EQ(panel.statusLabel()->text(), "No groups to save.");

    groupOf(*layout, {1}, 2);
    layout->setGroupLevel(2, 200, true, false);
    panel.slotSpin()->setValue(3);
    panel.presetNameEdit()->setText("  Dim ");
    panel.transitionSpin()->setValue(1000);
    panel.savePreset();
    EXPECT_EQ(layout->groupPreset(3).name, "Dim");
    EXPECT_EQ(layout->groupPreset(3).levels.value(2), 200);

    qint64 clock = 0;
    panel.setClock([&clock] { return clock; });
    layout->setGroupLevel(2, 0, true, false);
    panel.recallPreset(3);
    EXPECT_TRUE(panel.fading());
    clock = 250;
    panel.fadeTick();
    EXPECT_EQ(layout->liveGroupLevels().value(2), 50);
    clock = 1000;
    panel.fadeTick();
    EXPECT_FALSE(panel.fading());
    EXPECT_EQ(layout->liveGroupLevels().value(2), 200);

    // Without a transition the levels come at once.
    layout->saveGroupPreset(GroupControlPreset{4, QStringLiteral("Off"), 0, {{2, 0}}}, false);
    panel.recallPreset(4);
    EXPECT_FALSE(panel.fading());
    EXPECT_EQ(layout->liveGroupLevels().value(2), 0);
    EXPECT_EQ(layout->selectedPresetSlot(), 4);

    panel.clearPreset();
    EXPECT_TRUE(layout->groupPreset(4).levels.isEmpty());
}
