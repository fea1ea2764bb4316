// The group side panel and the group inspector kept in step with the canvas
// selection, group edits from the inspector, and the panels' self-test.

#include "WindowTestSupport.h"

#include "FixtureGroup.h"
#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

using namespace window_test;

namespace {

QList<int> tableIds(GroupSidePanel* panel)
{
    QList<int> ids;
    for (int row = 0; row < panel->fixtureTable()->rowCount(); ++row)
        ids << panel->fixtureTable()->item(row, 0)->data(GroupSidePanel::FixtureIdRole).toInt();
    return ids;
}

QList<int> selectedTableIds(GroupSidePanel* panel)
{
    QList<int> ids;
    for (int row = 0; row < panel->fixtureTable()->rowCount(); ++row) {
        if (panel->fixtureTable()->item(row, 0)->isSelected())
            ids << panel->fixtureTable()->item(row, 0)->data(GroupSidePanel::FixtureIdRole).toInt();
    }
    return ids;
}

// A group of the given fixtures through the Create Group command.
void makeGroup(MapLayout& layout, const QList<int>& ids, int groupId, const QString& name)
{
    layout.clearLayoutSelection();
    layout.selectFixturesByIds(ids);
    layout.createGroupAnswer = [groupId, name](QString* n, QColor*, int* id) {
        *n = name;
        *id = groupId;
        return true;
    };
    layout.createGroupFromSelection();
}

} // namespace

TEST(GroupSidePanelSync, UniverseNavigationIsClamped)
{
    auto layout = makeWindow();
    GroupSidePanel* side = layout->groupSidePanel;
    ASSERT_NE(side, nullptr);
    emit side->previousUniverseRequested();
    EXPECT_EQ(layout->sidePanelUniverse, 1);
    emit side->universeRequested(2000);
    EXPECT_EQ(layout->sidePanelUniverse, 1024);
    EXPECT_EQ(side->currentUniverse(), 1024);
    emit side->nextUniverseRequested();
    EXPECT_EQ(layout->sidePanelUniverse, 1024);
    emit side->universeRequested(0);
    EXPECT_EQ(layout->sidePanelUniverse, 1);
    emit side->nextUniverseRequested();
    EXPECT_EQ(side->currentUniverse(), 2);
}

TEST(GroupSidePanelSync, RowsAreSortedByChannelThenIdAndSentOnlyWhenChanged)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 7, LampRGB}, {2, 1, 1, 1, 1, LampRGB}, {3, 1, 1, 1, 7, LampRGB},
                       {4, 1, 1, 3, 1, LampRGB}});
    layout->showSidePanelUniverse(1);
    GroupSidePanel* side = layout->groupSidePanel;
    EXPECT_EQ(tableIds(side), (QList<int>{2, 1, 3}));
    EXPECT_EQ(side->occupiedUniverses(), (QSet<int>{1, 3}));
    const int sent = side->fixtureRowsSetCount();
    layout->showSidePanelUniverse(1);
    EXPECT_EQ(side->fixtureRowsSetCount(), sent);
    layout->showSidePanelUniverse(3);
    EXPECT_EQ(side->fixtureRowsSetCount(), sent + 1);
    EXPECT_EQ(tableIds(side), (QList<int>{4}));
}

TEST(GroupSidePanelSync, CanvasSelectionAndTableFollowEachOther)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 2, 1, LampRGB}, {2, 1, 1, 2, 4, LampRGB}, {3, 1, 1, 2, 7, LampRGB}});
    GroupSidePanel* side = layout->groupSidePanel;

    // One cell selected on the canvas: shown in the panel, its row marked.
    layout->itemsById.value(2)->setSelected(true);
    EXPECT_EQ(layout->shownFixtureId, 2);
    EXPECT_EQ(layout->panelMode, 1);
    EXPECT_FALSE(layout->fixturePanel->isHidden());
    EXPECT_EQ(layout->panelIdSpin->value(), 2);
    EXPECT_EQ(side->currentUniverse(), 2);
    EXPECT_EQ(selectedTableIds(side), (QList<int>{2}));

    // Several cells (a selection area over cells 2 and 3): rows marked, no
    // single fixture shown.
    QPainterPath area;
    area.addRect(QRectF(cellRect(2, 1)).united(cellRect(3, 1)));
    layout->layerScenes.first()->setSelectionArea(area);
    EXPECT_EQ(layout->shownFixtureId, 0);
    EXPECT_EQ(layout->panelMode, 0);
    EXPECT_EQ(selectedTableIds(side), (QList<int>{2, 3}));

    // A row clicked in the table focuses its cell.
    QSignalSpy lamps(side, &GroupSidePanel::lampSelectionChanged);
    side->fixtureTable()->clearSelection();
    side->fixtureTable()->selectRow(0);
    ASSERT_GE(lamps.count(), 1);
    EXPECT_EQ(layout->shownFixtureId, 1);
    EXPECT_EQ(layout->panelMode, 1);
    EXPECT_FALSE(layout->itemsById.value(3)->isSelected());

    // Several IDs from the table select their cells.
    layout->selectFixturesByIds({1, 3});
    EXPECT_TRUE(layout->itemsById.value(1)->isSelected());
    EXPECT_TRUE(layout->itemsById.value(3)->isSelected());
    EXPECT_EQ(layout->panelMode, 0);

    // An ID without a cell clears the canvas and the panels.
    layout->selectFixturesByIds({77});
    EXPECT_TRUE(layout->layerScenes.first()->selectedItems().isEmpty());
    EXPECT_EQ(layout->shownFixtureId, 0);
    EXPECT_EQ(layout->panelMode, 0);

    // The panel's Clear button clears the canvas selection.
    layout->itemsById.value(1)->setSelected(true);
    emit side->selectionCleared();
    EXPECT_TRUE(layout->layerScenes.first()->selectedItems().isEmpty());
    EXPECT_EQ(layout->panelMode, 0);
}

TEST(GroupSidePanelSync, GroupsAppearInTheTreeAndTheInspector)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 7, LampRGB}, {2, 1, 1, 1, 1, LampRGB}, {3, 1, 1, 1, 4, LampRGB}});
    makeGroup(*layout, {1, 2}, 3, "Front");
    ASSERT_TRUE(layout->groupItems->contains(3));
    QTreeWidget* tree = layout->groupSidePanel->groupTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Front");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    // Members by channel.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 1).toInt(), 2);
    EXPECT_TRUE(layout->layerScenes.first()->selectedItems().isEmpty());

    emit layout->groupSidePanel->groupActivated(3);
    EXPECT_EQ(layout->shownGroupId, 3);
    EXPECT_EQ(layout->panelMode, 2);
    EXPECT_FALSE(layout->fixtureGroupPanel->isHidden());
    EXPECT_TRUE(layout->fixturePanel->isHidden());
    GroupInspectorPanel* inspector = layout->groupInspector;
    EXPECT_TRUE(inspector->hasGroup());
    EXPECT_EQ(inspector->nameEdit()->text(), "Front");
    EXPECT_EQ(inspector->fixtureCount(), 2);
    EXPECT_EQ(inspector->idSpin()->value(), 3);
    EXPECT_TRUE(tree->topLevelItem(0)->isSelected());
    // The group's cells are neither selected nor highlighted.
    EXPECT_FALSE(layout->itemsById.value(1)->isSelected());

    // Activating the shown group again clears it.
    emit layout->groupSidePanel->groupActivated(3);
    EXPECT_EQ(layout->shownGroupId, 0);
    EXPECT_EQ(layout->panelMode, 0);
    EXPECT_FALSE(inspector->hasGroup());
}

TEST(GroupSidePanelSync, InspectorRenamesRenumbersAndBoundsTheShownGroup)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB}});
    makeGroup(*layout, {1}, 3, "A");
    makeGroup(*layout, {2}, 4, "B");
    GroupInspectorPanel* inspector = layout->groupInspector;

    // Nothing shown: refused.
    clearHint(*layout);
    inspector->generalApplyButton()->click();
    EXPECT_EQ(hint(*layout), QStringLiteral("请选择灯具组"));
    clearHint(*layout);
    inspector->controlApplyButton()->click();
    EXPECT_EQ(hint(*layout), QStringLiteral("请选择灯具组"));

    layout->selectGroup(3);
    inspector->nameEdit()->setText("Stage");
    inspector->generalApplyButton()->click();
    EXPECT_EQ(layout->group(3).name, "Stage");
    EXPECT_EQ(layout->shownGroupId, 3);
    EXPECT_EQ(layout->panelMode, 2);

    // The id of another group on the canvas: refused, nothing changes.
    clearHint(*layout);
    inspector->idSpin()->setValue(4);
    inspector->generalApplyButton()->click();
    EXPECT_EQ(hint(*layout), QStringLiteral("灯具组 ID 冲突"));
    EXPECT_TRUE(layout->groupItems->contains(3));
    EXPECT_EQ(layout->group(4).name, "B");

    layout->currentGroupId = 5;
    inspector->idSpin()->setValue(10);
    inspector->generalApplyButton()->click();
    EXPECT_TRUE(layout->groupItems->contains(10));
    EXPECT_FALSE(layout->groupItems->contains(3));
    EXPECT_EQ(layout->currentGroupId, 11);
    EXPECT_EQ(layout->shownGroupId, 10);
    EXPECT_EQ(record(*layout, 1).groupId, 10);

    QSignalSpy state(layout.get(), SIGNAL(groupControlStateChanged()));
    QSignalSpy modified(layout.get(), SIGNAL(groupControlModified()));
    inspector->minimumSpin()->setValue(200);
    inspector->maximumSpin()->setValue(50);
    inspector->defaultSpin()->setValue(255);
    inspector->controlApplyButton()->click();
    const FixtureGroup g = layout->group(10);
    EXPECT_EQ(g.minLevel, 50);
    EXPECT_EQ(g.maxLevel, 200);
    EXPECT_EQ(g.defaultLevel, 200);
    EXPECT_GE(state.count(), 1);
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(inspector->maximumSpin()->value(), 200);
}

TEST(GroupPanelSelfTest, ReportsEveryStepOnAFullLayout)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 1, 4, LampRGB}, {3, 1, 1, 1, 7, LampRGB},
                       {1, 2, 1, 1, 10, LampRGB}, {2, 2, 1, 1, 13, LampRGB}, {3, 2, 1, 1, 16, LampRGB}});
    QString details;
    EXPECT_TRUE(layout->runGroupPanelSelfTest(&details));
    EXPECT_EQ(details, "groupSide=1;groupInspector=1;fixturePanel=1;deleted=1 from=6;redrawn=6");
    EXPECT_EQ(layout->fixtureCount(), 6);
}

TEST(GroupPanelSelfTest, EmptyLayoutSkipsTheFixturePanel)
{
    auto layout = makeWindow();
    QString details;
    EXPECT_TRUE(layout->runGroupPanelSelfTest(&details));
    EXPECT_EQ(details, "groupSide=1;groupInspector=1;deleted=1 from=0;redrawn=6");
}

TEST(GroupPanelSelfTest, RefusedPlacementFails)
{
    auto layout = makeWindow();
    // A matrix without a Z layer refuses the block.
    layout->HeightZ = 0;
    QString details;
    EXPECT_FALSE(layout->runGroupPanelSelfTest(&details));
    EXPECT_TRUE(details.endsWith("redrawn=0"));
    layout->HeightZ = 1;
}

TEST(GroupPanelSelfTest, WithoutSidePanel)
{
    auto layout = makeWindow();
    delete layout->groupSidePanel;
    layout->groupSidePanel = nullptr;
    QString details;
    EXPECT_FALSE(layout->runGroupPanelSelfTest(&details));
    EXPECT_EQ(details, "groupSidePanel is null");
}
