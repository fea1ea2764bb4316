// The group side panel and the group inspector kept in step with the canvas
// selection, group edits from the inspector, and the panels' self-test.

#include "WindowTestSupport.h"

#include "FixtureGroup.h"
#include "GroupInspectorPanel.h"
#include "GroupSidePanel.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include "ThemeManager.h"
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

TEST(GroupSidePanelSync, RowsAreSentAgainWhenAFixtureJoinsAGroup)
{
    auto layout = makeWindow();
    place(*layout, {{1, 1, 1, 1, 7, LampRGB}, {2, 1, 1, 1, 1, LampRGB}});
    layout->showSidePanelUniverse(1);
    GroupSidePanel* side = layout->groupSidePanel;
    const int sent = side->fixtureRowsSetCount();
    // Same ids, channels and names: only the group differs.
    makeGroup(*layout, {1}, 3, "Front");
    layout->showSidePanelUniverse(1);
    EXPECT_GT(side->fixtureRowsSetCount(), sent);
    ASSERT_EQ(tableIds(side), (QList<int>{2, 1}));
    for (int column : {0, 1})
        EXPECT_EQ(side->fixtureTable()->item(1, column)->data(GroupSidePanel::GroupIdRole).toInt(), 3);
    EXPECT_EQ(side->fixtureTable()->item(0, 0)->data(GroupSidePanel::GroupIdRole).toInt(), 0);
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
    // Members by channel: the fixture id in role 256, "not a group" in 257,
    // the parent group in 258.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole).toInt(), 2);
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 1).toBool());
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->data(0, Qt::UserRole + 2).toInt(), 3);
    EXPECT_TRUE(tree->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool());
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

    // Nothing shown: the inspector's controls are off and it sends nothing;
    // the layout's own refusal answers a request that arrives anyway.
    QSignalSpy sent(inspector, &GroupInspectorPanel::generalApplyRequested);
    EXPECT_FALSE(inspector->generalApplyButton()->isEnabled());
    QMetaObject::invokeMethod(inspector, "emitGeneralApply");
    QMetaObject::invokeMethod(inspector, "emitControlApply");
    EXPECT_EQ(sent.count(), 0);
    clearHint(*layout);
    emit inspector->generalApplyRequested(QStringLiteral("x"), QColor(Qt::red), 3);
    EXPECT_EQ(hint(*layout), QStringLiteral("请选择灯具组"));
    clearHint(*layout);
    emit inspector->controlApplyRequested(1, 2, 3);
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

// ---- the side panel on its own ------------------------------------------------

namespace {

QList<GroupSideLampEntry> lampRows(const QList<QPair<int, bool>>& idsPlaced)
{
    QList<GroupSideLampEntry> rows;
    int channel = 1;
    for (const auto& p : idsPlaced) {
        GroupSideLampEntry e;
        e.lampId = p.first;
        e.groupId = 0;
        e.channel = channel;
        channel += 3;
        e.name = QStringLiteral("Lamp %1").arg(p.first);
        e.placed = p.second;
        rows.append(e);
    }
    return rows;
}

QList<GroupSideGroupEntry> oneGroup(int groupId, const QList<int>& lampIds)
{
    GroupSideGroupEntry g;
    g.groupId = groupId;
    g.name = QStringLiteral("Group %1").arg(groupId);
    for (int id : lampIds) {
        GroupSideLampEntry e;
        e.lampId = id;
        e.groupId = groupId;
        e.name = QStringLiteral("Lamp %1").arg(id);
        g.lamps.append(e);
    }
    return {g};
}

QAction* universeEntry(GroupSidePanel& panel, int universe)
{
    const QList<QAction*> subs = panel.universeMenu()->actions();
    QMenu* sub = subs.at((universe - 1) / 256)->menu();
    return sub->actions().at((universe - 1) % 256);
}

// Every signal of the panel into one ordered list of readable lines.
struct SignalLog
{
    QStringList lines;
    explicit SignalLog(GroupSidePanel* p)
    {
        QObject::connect(p, &GroupSidePanel::lampSelectionChanged, [this](QList<int> ids) {
            QStringList s;
            for (int id : ids)
                s << QString::number(id);
            lines << QStringLiteral("lamps(%1)").arg(s.join(QLatin1Char(',')));
        });
        QObject::connect(p, &GroupSidePanel::groupActivated, [this](int id) { lines << QStringLiteral("group(%1)").arg(id); });
        QObject::connect(p, &GroupSidePanel::selectionCleared, [this] { lines << QStringLiteral("cleared"); });
        QObject::connect(p, &GroupSidePanel::universeRequested, [this](int u) { lines << QStringLiteral("universe(%1)").arg(u); });
        QObject::connect(p, &GroupSidePanel::previousUniverseRequested, [this] { lines << QStringLiteral("previous"); });
        QObject::connect(p, &GroupSidePanel::nextUniverseRequested, [this] { lines << QStringLiteral("next"); });
    }
};

} // namespace

TEST(GroupSidePanelWidget, UniverseMenu)
{
    ensureTopLevel(2);
    GroupSidePanel panel;
    EXPECT_EQ(panel.universeButton()->text(), QStringLiteral("DMX 空间 1"));
    panel.setChineseLanguage(false);
    ASSERT_EQ(panel.universeMenu()->actions().size(), 4);
    EXPECT_EQ(panel.universeMenu()->actions().at(1)->text(), QStringLiteral("DMX Universe 257 - 512"));
    EXPECT_EQ(universeEntry(panel, 256)->text(), QStringLiteral("256"));
    EXPECT_EQ(universeEntry(panel, 257)->text(), QStringLiteral("257"));
    EXPECT_EQ(universeEntry(panel, 1024)->text(), QStringLiteral("1024"));

    for (int bad : {0, -5}) {
        panel.setCurrentUniverse(bad);
        EXPECT_EQ(panel.currentUniverse(), 1);
    }
    panel.setCurrentUniverse(1500);
    EXPECT_EQ(panel.universeButton()->text(), QStringLiteral("DMX Universe 1500"));
    int checked = 0;
    for (QAction* sub : panel.universeMenu()->actions())
        for (QAction* a : sub->menu()->actions())
            checked += a->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 0);

    panel.setCurrentUniverse(1);
    panel.setOccupiedUniverses({300});
    EXPECT_TRUE(panel.universeMenu()->actions().at(1)->icon().isNull()) << "the set alone rebuilds nothing";
    panel.setCurrentUniverse(2);
    EXPECT_FALSE(panel.universeMenu()->actions().at(1)->icon().isNull());
    EXPECT_TRUE(panel.universeMenu()->actions().at(0)->icon().isNull());
    const QImage occupied = universeEntry(panel, 300)->icon().pixmap(12, 12).toImage();
    const QImage other = universeEntry(panel, 301)->icon().pixmap(12, 12).toImage();
    EXPECT_EQ(occupied.pixelColor(6, 6), QColor(ThemeManager::accentColor()));
    EXPECT_EQ(other.pixelColor(6, 6), QColor(ThemeManager::mutedTextColor()));
    EXPECT_TRUE(universeEntry(panel, 2)->icon().isNull());
    EXPECT_TRUE(universeEntry(panel, 2)->isChecked());
    EXPECT_EQ(universeEntry(panel, 2)->font().weight(), 75);

    SignalLog log(&panel);
    universeEntry(panel, 700)->trigger();
    QTest::mouseClick(panel.findChildren<QPushButton*>(QStringLiteral("groupSideNavButton")).at(0), Qt::LeftButton);
    QTest::mouseClick(panel.findChildren<QPushButton*>(QStringLiteral("groupSideNavButton")).at(1), Qt::LeftButton);
    EXPECT_EQ(log.lines, (QStringList{"universe(700)", "previous", "next"}));
}

// Whatever rebuilds the universe menu leaves its four sub-menus and no
// more: the ones of the previous build go (each is a window of 256 entries).
TEST(GroupSidePanelWidget, RebuildingTheUniverseMenuLeavesNoOldSubMenus)
{
    ensureTopLevel(2);
    GroupSidePanel panel;
    // As the layout window answers a chosen entry.
    QObject::connect(&panel, &GroupSidePanel::universeRequested, &panel, &GroupSidePanel::setCurrentUniverse);
    auto subMenus = [&panel] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel.universeMenu()->findChildren<QMenu*>().size();
    };
    ASSERT_EQ(subMenus(), 4);
    const QString theme = ThemeManager::currentThemeId();
    const QStringList themes = ThemeManager::themeIds();
    const struct
    {
        const char* what;
        std::function<void()> rebuild;
    } ways[] = {
        {"the universe shown", [&panel] { panel.setCurrentUniverse(panel.currentUniverse() + 1); }},
        {"the language", [&panel] {
             static bool chinese = false;
             chinese = !chinese;
             panel.setChineseLanguage(chinese);
         }},
        {"the theme", [&panel, &themes] {
             ThemeManager::applyTheme(themes.value((themes.indexOf(ThemeManager::currentThemeId()) + 1) % themes.size()),
                                      false);
             panel.applyTheme();
         }},
        // What pressing the button runs before its menu opens.
        {"opening the menu", [&panel] { QMetaObject::invokeMethod(&panel, "showUniverseMenu"); }},
        {"an entry chosen", [&panel] { universeEntry(panel, 300)->trigger(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        for (int i = 0; i < 3; ++i)
            way.rebuild();
        EXPECT_EQ(subMenus(), 4);
        EXPECT_EQ(panel.universeMenu()->actions().size(), 4);
    }
    EXPECT_EQ(panel.currentUniverse(), 300);
    ThemeManager::applyTheme(theme, false);
}

TEST(GroupSidePanelWidget, ProgrammaticChangesEmitNothing)
{
    GroupSidePanel panel;
    SignalLog log(&panel);
    panel.setFixtureRows(lampRows({{1, true}, {2, false}, {3, true}}));
    panel.setGroupTree(oneGroup(9, {1, 3}));
    panel.selectLamps({1, 3});
    EXPECT_EQ(panel.fixtureTable()->selectedItems().size(), 4);
    panel.selectGroup(9);
    EXPECT_TRUE(panel.fixtureTable()->selectedItems().isEmpty());
    EXPECT_EQ(panel.groupTree()->selectedItems().size(), 1);
    panel.selectLamps({});
    EXPECT_TRUE(panel.groupTree()->selectedItems().isEmpty());
    panel.selectGroup(77);
    panel.selectLamp(2);
    panel.clearSelection();
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(' ').toStdString();
}

TEST(GroupSidePanelWidget, RowStyling)
{
    ThemeManager::applyTheme(QStringLiteral("dark"), false);
    GroupSidePanel panel;
    panel.setFixtureRows(lampRows({{1, true}, {2, false}}));
    QTableWidget* t = panel.fixtureTable();
    EXPECT_EQ(t->item(0, 0)->foreground().color(), QColor(ThemeManager::textColor()));
    EXPECT_EQ(t->item(1, 0)->foreground().color(), QColor(ThemeManager::mutedTextColor()));
    EXPECT_EQ(t->item(1, 1)->foreground().color(), QColor(ThemeManager::mutedTextColor()));
    EXPECT_EQ(t->item(1, 1)->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    panel.selectLamp(2);
    EXPECT_EQ(t->item(1, 0)->background().color(), QColor(ThemeManager::accentColor()));
    EXPECT_EQ(t->item(1, 0)->foreground().color(), QColor(ThemeManager::accentForegroundColor()));
    EXPECT_EQ(t->item(1, 1)->font().weight(), 75);
    EXPECT_EQ(t->item(0, 0)->font().weight(), 50);
    EXPECT_EQ(t->item(0, 0)->background().color(), QColor(ThemeManager::windowBackgroundColor()));
}

TEST(GroupSidePanelWidget, OperatorActions)
{
    GroupSidePanel panel;
    panel.resize(240, 600);
    panel.show();
    panel.setFixtureRows(lampRows({{1, true}, {2, true}, {2, true}, {3, true}}));
    panel.setGroupTree(oneGroup(9, {3, 50}));
    QCoreApplication::processEvents();
    SignalLog log(&panel);
    QTableWidget* t = panel.fixtureTable();

    // A row clicked: the selection change, then the click.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(0, 0)).center());
    EXPECT_EQ(log.lines, (QStringList{"lamps(1)", "lamps(1)"}));

    // Two rows of one fixture id report it once.
    log.lines.clear();
    t->selectAll();
    EXPECT_EQ(log.lines, (QStringList{"lamps(1,2,3)"}));

    // The "Fixture" header selects all; "Channel" does not.
    log.lines.clear();
    t->clearSelection();
    log.lines.clear();
    QHeaderView* header = t->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(1) + 3, header->height() / 2));
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(' ').toStdString();
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(log.lines, (QStringList{"lamps(1,2,3)"}));

    // A group in the tree, then an empty area of the tree.
    log.lines.clear();
    QTreeWidget* tree = panel.groupTree();
    QTreeWidgetItem* group = tree->topLevelItem(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(group).center());
    EXPECT_EQ(log.lines, (QStringList{"group(9)"}));
    // Control-click on the selected group deselects it: cleared, then the group.
    log.lines.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier, tree->visualItemRect(group).center());
    EXPECT_EQ(log.lines, (QStringList{"cleared", "cleared", "group(9)"}));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(group).center());
    log.lines.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(10, tree->viewport()->height() - 5));
    EXPECT_EQ(log.lines, (QStringList{"cleared"}));

    // A member not in the table: the table is cleared and its id still reported.
    log.lines.clear();
    QTreeWidgetItem* missing = group->child(1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(missing).center());
    EXPECT_TRUE(t->selectedItems().isEmpty());
    EXPECT_EQ(log.lines.last(), QStringLiteral("lamps(50)"));
    // A member in the table: its row is selected.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(group->child(0)).center());
    EXPECT_EQ(log.lines.last(), QStringLiteral("lamps(3)"));
    EXPECT_EQ(t->selectedItems().size(), 2);
    panel.hide();
}

TEST(GroupSidePanelWidget, EmptyTableHeaderClickReachesTheHeader)
{
    GroupSidePanel panel;
    panel.show();
    SignalLog log(&panel);
    QHeaderView* header = panel.fixtureTable()->horizontalHeader();
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(5, header->height() / 2));
    EXPECT_TRUE(log.lines.isEmpty());
    panel.hide();
}

// ---- the inspector on its own ---------------------------------------------------

TEST(GroupInspectorWidget, EmptyStateAndApply)
{
    GroupInspectorPanel panel;
    QSignalSpy general(&panel, &GroupInspectorPanel::generalApplyRequested);
    QSignalSpy control(&panel, &GroupInspectorPanel::controlApplyRequested);
    EXPECT_FALSE(panel.colorButton()->isEnabled());
    EXPECT_FALSE(panel.generalApplyButton()->isEnabled());
    EXPECT_FALSE(panel.propertyTable()->isEnabled());
    EXPECT_EQ(panel.idSpin()->value(), 1);
    EXPECT_EQ(panel.defaultSpin()->value(), 255);
    EXPECT_EQ(panel.color(), QColor(QStringLiteral("#B7E61D")));
    EXPECT_TRUE(panel.groupIdText().isEmpty());
    QMetaObject::invokeMethod(&panel, "emitGeneralApply");
    QMetaObject::invokeMethod(&panel, "emitControlApply");
    EXPECT_EQ(general.count() + control.count(), 0);

    // A shown group of id 0: enabled, but nothing is sent.
    FixtureGroup zero;
    zero.id = 0;
    panel.setGroup(zero, 3, true);
    EXPECT_TRUE(panel.generalApplyButton()->isEnabled());
    EXPECT_EQ(panel.idSpin()->value(), 1);
    EXPECT_EQ(panel.groupIdText(), QStringLiteral("0"));
    panel.generalApplyButton()->click();
    EXPECT_EQ(general.count(), 0);

    FixtureGroup g;
    g.id = 12;
    g.name = QStringLiteral("Front");
    g.color = QColor(Qt::red);
    panel.setGroup(g, 4, true);
    int colourCalls = 0;
    panel.colorChooser = [&colourCalls](const QColor&) {
        ++colourCalls;
        return colourCalls == 1 ? QColor() : QColor(Qt::blue);
    };
    panel.colorButton()->click(); // cancelled
    EXPECT_EQ(panel.color(), QColor(Qt::red));
    panel.colorButton()->click();
    EXPECT_EQ(panel.color(), QColor(Qt::blue));
    EXPECT_TRUE(panel.colorButton()->styleSheet().contains(QStringLiteral("#0000ff")));
    EXPECT_EQ(general.count(), 0) << "a colour goes out with the next Apply";
    panel.nameEdit()->setText(QStringLiteral("   "));
    panel.generalApplyButton()->click();
    ASSERT_EQ(general.count(), 1);
    EXPECT_EQ(general.at(0).at(0).toString(), QString());
    EXPECT_EQ(general.at(0).at(1).value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(general.at(0).at(2).toInt(), 12);

    panel.minimumSpin()->setValue(200);
    panel.maximumSpin()->setValue(100);
    panel.defaultSpin()->setValue(50);
    panel.controlApplyButton()->click();
    ASSERT_EQ(control.count(), 1);
    EXPECT_EQ(control.at(0), (QList<QVariant>{50, 200, 100}));

    // A language switch keeps the count and recomputes the id.
    panel.setChineseLanguage(false);
    EXPECT_EQ(panel.propertyTable()->item(1, 0)->text(), QStringLiteral("Fixture Count"));
    EXPECT_EQ(panel.fixtureCountText(), QStringLiteral("4"));
    EXPECT_EQ(panel.groupIdText(), QStringLiteral("12"));
    EXPECT_EQ(panel.generalApplyButton()->text(), QStringLiteral("Apply"));
}
