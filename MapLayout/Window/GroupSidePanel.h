#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;

// One row of the side panel's fixture table, and one member of a group in
// its tree.
struct FixtureRow
{
    int fixtureId = 0;
    int groupId = 0;
    int universe = 0;
    int channel = 0; // DMX start channel
    QString name;    // display name
    bool placed = false; // the fixture has a cell on the canvas
};

// One group of the side panel's tree.
struct GroupTreeNode
{
    int groupId = 0;
    QString name;
    QColor color;
    QList<FixtureRow> members;
};

// The navigator left of the layout canvas: a universe switcher, the fixtures
// of one universe ("Fixture | Channel") and the tree of fixture groups.
//
// The layout feeds it; the panel reports the user's choices through its
// signals. Every set/select call made by the layout is silent: it emits
// nothing, so the layout's own selection changes do not come back to it.
class GroupSidePanel : public QWidget
{
    Q_OBJECT
public:
    // Item data roles of the table's first column.
    enum Role {
        FixtureIdRole = Qt::UserRole,     // 256
        GroupIdRole = Qt::UserRole + 1,   // 257
        PlacedRole = Qt::UserRole + 2,    // 258
    };

    explicit GroupSidePanel(QWidget* parent = nullptr);

    void setOccupiedUniverses(const QSet<int>& universes);
    // Values below 1 become 1; rebuilds the universe menu and the header.
    void setCurrentUniverse(int universe);
    void setFixtureRows(const QList<FixtureRow>& rows);
    void selectLamp(int fixtureId);
    void selectLamps(const QList<int>& fixtureIds);
    void clearSelection();
    void setGroupTree(const QList<GroupTreeNode>& nodes);
    void selectGroup(int groupId);

    void applyTheme();
    void setChineseLanguage(bool chinese);

    // What the panel shows (tests and the self-test read these).
    int currentUniverse() const { return m_universe; }
    QSet<int> occupiedUniverses() const { return m_occupied; }
    QTableWidget* fixtureTable() const { return m_table; }
    QTreeWidget* groupTree() const { return m_tree; }
    QMenu* universeMenu() const { return m_universeMenu; }
    int fixtureRowsSetCount() const { return m_rowsSet; }

signals:
    void previousUniverseRequested();
    void nextUniverseRequested();
    void universeRequested(int universe);
    void lampSelectionChanged(QList<int> itemIds);
    void groupActivated(int groupId);
    void selectionCleared();

private:
    void onTableSelectionChanged();
    void onTreeItemClicked();
    void rebuildUniverseMenu();
    void applyTexts();

    QPushButton* m_prevButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QPushButton* m_universeButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QMenu* m_universeMenu = nullptr;
    QLabel* m_fixturesTitle = nullptr;
    QLabel* m_groupsTitle = nullptr;
    QTableWidget* m_table = nullptr;
    QTreeWidget* m_tree = nullptr;
    QSet<int> m_occupied;
    int m_universe = 1;
    bool m_chinese = true;
    int m_rowsSet = 0;
};
