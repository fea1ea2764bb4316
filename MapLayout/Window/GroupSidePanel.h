#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One fixture as the layout hands it to the side panel.
struct GroupSideLampEntry
{
    int lampId = 0;
    int groupId = 0;     // 0: in no group
    int universe = 1;    // carried, not shown
    int channel = 1;     // DMX start channel
    QString name;        // display name
    bool placed = false; // the fixture has a cell on the canvas
};

// One group with its member fixtures, in the order they are listed.
struct GroupSideGroupEntry
{
    int groupId = 0;
    QString name;
    QColor color; // carried, not shown
    QList<GroupSideLampEntry> lamps;
};

// The navigator left of the layout canvas: a universe switcher, the fixtures
// of one universe ("Fixture | Channel") and the tree of fixture groups.
//
// The layout feeds it; the panel reports the operator's choices through its
// signals. Every set/select call made by the layout runs under `updating`
// and emits nothing, so the layout's own selection changes do not come back.
class GroupSidePanel : public QWidget
{
    Q_OBJECT
public:
    // Item data roles.
    enum Role {
        FixtureIdRole = Qt::UserRole,   // 256: fixture id (table, tree children), group id (tree groups)
        GroupIdRole = Qt::UserRole + 1, // 257: group id (table); "is a group" (tree)
        PlacedRole = Qt::UserRole + 2,  // 258: placed (table); parent group id (tree children)
    };

    explicit GroupSidePanel(QWidget* parent = nullptr);
    ~GroupSidePanel() override;

    void setOccupiedUniverses(const QSet<int>& universes);
    // Values below 1 become 1; rebuilds the universe menu and the texts.
    void setCurrentUniverse(int universe);
    void setFixtureRows(const QList<GroupSideLampEntry>& rows);
    void setGroupTree(const QList<GroupSideGroupEntry>& groups);
    void clearSelection();
    void selectGroup(int groupId);
    void selectLamps(const QList<int>& lampIds);
    void selectLamp(int lampId);
    void setChineseLanguage(bool chinese);
    void applyTheme();

    // What the panel shows (tests and the self-test read these).
    int currentUniverse() const { return m_currentUniverse; }
    QSet<int> occupiedUniverses() const { return m_occupiedUniverses; }
    QTableWidget* fixtureTable() const { return lampTable; }
    QTreeWidget* groupTree() const { return groupTreeWidget; }
    QMenu* universeMenu() const { return universeMenuWidget; }
    QToolButton* universeButton() const { return universeButtonWidget; }
    int fixtureRowsSetCount() const { return rowsSetCount; }
    bool isUpdating() const { return updating; }

signals:
    void previousUniverseRequested();
    void nextUniverseRequested();
    void universeRequested(int universe);
    void lampSelectionChanged(QList<int> itemIds);
    void groupActivated(int groupId);
    void selectionCleared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void handleLampItemClicked(QTableWidgetItem* item);
    void handleLampSelectionChanged();
    void handleGroupSelectionChanged();
    void handleGroupItemClicked(QTreeWidgetItem* item, int column);
    void showUniverseMenu();

private:
    void rebuildUniverseMenu();
    void retranslateTexts();
    void refreshRowStyles();
    QList<int> selectedLampIds() const;
    QTreeWidgetItem* findGroupItem(int groupId) const;
    void selectAllLamps();
    QString universeMenuStyleSheet() const;
    void applyMenuStyle(QMenu* menu);
    QPixmap swatchPixmap(const QColor& colour) const;

    QLabel* titleLabel = nullptr;
    QPushButton* previousButton = nullptr;
    QToolButton* universeButtonWidget = nullptr;
    QPushButton* nextButton = nullptr;
    QMenu* universeMenuWidget = nullptr;
    QLabel* lampSectionTitle = nullptr;
    QTableWidget* lampTable = nullptr;
    QLabel* groupSectionTitle = nullptr;
    QTreeWidget* groupTreeWidget = nullptr;

    QSet<int> m_occupiedUniverses;
    int m_currentUniverse = 1;
    bool chineseLanguage = true;
    bool updating = false;
    int rowsSetCount = 0;
};
