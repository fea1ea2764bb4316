#include "GroupSidePanel.h"

#include "ThemeManager.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMaxUniverse = 1024;

// The tree's items carry the group id; member rows also the fixture id.
constexpr int kTreeGroupRole = Qt::UserRole;
constexpr int kTreeFixtureRole = Qt::UserRole + 1;
} // namespace

GroupSidePanel::GroupSidePanel(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    root->setSpacing(6);

    auto* nav = new QHBoxLayout();
    nav->setSpacing(4);
    m_prevButton = new QPushButton(QStringLiteral("◀"), this);
    m_nextButton = new QPushButton(QStringLiteral("▶"), this);
    m_universeButton = new QPushButton(this);
    m_universeButton->setObjectName(QStringLiteral("groupSideUniverseButton"));
    for (QPushButton* b : {m_prevButton, m_nextButton}) {
        b->setObjectName(QStringLiteral("groupSideNavButton"));
        b->setFixedWidth(30);
    }
    m_universeMenu = new QMenu(this);
    m_universeButton->setMenu(m_universeMenu);
    nav->addWidget(m_prevButton);
    nav->addWidget(m_universeButton, 1);
    nav->addWidget(m_nextButton);
    root->addLayout(nav);

    m_fixturesTitle = new QLabel(this);
    m_fixturesTitle->setObjectName(QStringLiteral("groupSideTitle"));
    root->addWidget(m_fixturesTitle);

    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("groupSideFixtureTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(1, 72);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    root->addWidget(m_table, 3);

    auto* groupRow = new QHBoxLayout();
    m_groupsTitle = new QLabel(this);
    m_groupsTitle->setObjectName(QStringLiteral("groupSideTitle"));
    m_clearButton = new QPushButton(this);
    m_clearButton->setObjectName(QStringLiteral("groupSideClearButton"));
    groupRow->addWidget(m_groupsTitle, 1);
    groupRow->addWidget(m_clearButton);
    root->addLayout(groupRow);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("groupSideGroupTree"));
    m_tree->setColumnCount(2);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setStretchLastSection(false);
    root->addWidget(m_tree, 2);

    connect(m_prevButton, &QPushButton::clicked, this, &GroupSidePanel::previousUniverseRequested);
    connect(m_nextButton, &QPushButton::clicked, this, &GroupSidePanel::nextUniverseRequested);
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        clearSelection();
        emit selectionCleared();
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &GroupSidePanel::onTableSelectionChanged);
    connect(m_tree, &QTreeWidget::itemClicked, this, &GroupSidePanel::onTreeItemClicked);

    applyTexts();
    rebuildUniverseMenu();
    applyTheme();
}

void GroupSidePanel::setOccupiedUniverses(const QSet<int>& universes)
{
    if (universes == m_occupied)
        return;
    m_occupied = universes;
    rebuildUniverseMenu();
}

void GroupSidePanel::setCurrentUniverse(int universe)
{
    m_universe = qBound(1, universe, kMaxUniverse);
    rebuildUniverseMenu();
    applyTexts();
}

void GroupSidePanel::setFixtureRows(const QList<FixtureRow>& rows)
{
    ++m_rowsSet;
    const QSignalBlocker blocker(m_table);
    m_table->clearContents();
    m_table->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const FixtureRow& r = rows.at(i);
        auto* name = new QTableWidgetItem(r.name);
        name->setData(FixtureIdRole, r.fixtureId);
        name->setData(GroupIdRole, r.groupId);
        name->setData(PlacedRole, r.placed);
        if (!r.placed)
            name->setForeground(QColor(ThemeManager::mutedTextColor()));
        auto* channel = new QTableWidgetItem(QString::number(r.channel));
        channel->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(i, 0, name);
        m_table->setItem(i, 1, channel);
    }
}

void GroupSidePanel::selectLamp(int fixtureId)
{
    selectLamps(QList<int>{fixtureId});
}

void GroupSidePanel::selectLamps(const QList<int>& fixtureIds)
{
    const QSignalBlocker blocker(m_table);
    m_table->clearSelection();
    const QSet<int> wanted(fixtureIds.begin(), fixtureIds.end());
    QTableWidgetItem* first = nullptr;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem* item = m_table->item(row, 0);
        if (!item || !wanted.contains(item->data(FixtureIdRole).toInt()))
            continue;
        for (int c = 0; c < m_table->columnCount(); ++c) {
            if (QTableWidgetItem* cell = m_table->item(row, c))
                cell->setSelected(true);
        }
        if (!first)
            first = item;
    }
    if (first)
        m_table->scrollToItem(first);
}

void GroupSidePanel::clearSelection()
{
    const QSignalBlocker tableBlocker(m_table);
    const QSignalBlocker treeBlocker(m_tree);
    m_table->clearSelection();
    m_tree->clearSelection();
}

void GroupSidePanel::setGroupTree(const QList<GroupTreeNode>& nodes)
{
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    for (const GroupTreeNode& node : nodes) {
        auto* top = new QTreeWidgetItem(m_tree);
        top->setText(0, node.name);
        top->setText(1, QString::number(node.members.size()));
        top->setData(0, kTreeGroupRole, node.groupId);
        top->setData(0, kTreeFixtureRole, 0);
        if (node.color.isValid())
            top->setIcon(0, [&] {
                QPixmap swatch(10, 10);
                swatch.fill(node.color);
                return QIcon(swatch);
            }());
        for (const FixtureRow& m : node.members) {
            auto* child = new QTreeWidgetItem(top);
            child->setText(0, m.name);
            child->setText(1, QStringLiteral("U%1 C%2").arg(m.universe).arg(m.channel));
            child->setData(0, kTreeGroupRole, node.groupId);
            child->setData(0, kTreeFixtureRole, m.fixtureId);
        }
        top->setExpanded(true);
    }
}

void GroupSidePanel::selectGroup(int groupId)
{
    const QSignalBlocker blocker(m_tree);
    m_tree->clearSelection();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        if (top->data(0, kTreeGroupRole).toInt() == groupId) {
            top->setSelected(true);
            m_tree->scrollToItem(top);
            return;
        }
    }
}

void GroupSidePanel::onTableSelectionChanged()
{
    QList<int> ids;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem* item = m_table->item(row, 0);
        if (item && item->isSelected())
            ids.append(item->data(FixtureIdRole).toInt());
    }
    if (!ids.isEmpty())
        emit lampSelectionChanged(ids);
}

void GroupSidePanel::onTreeItemClicked()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    const int fixtureId = item->data(0, kTreeFixtureRole).toInt();
    if (fixtureId > 0)
        emit lampSelectionChanged(QList<int>{fixtureId});
    else
        emit groupActivated(item->data(0, kTreeGroupRole).toInt());
}

void GroupSidePanel::rebuildUniverseMenu()
{
    m_universeMenu->clear();
    QList<int> list(m_occupied.begin(), m_occupied.end());
    if (!list.contains(m_universe))
        list.append(m_universe);
    std::sort(list.begin(), list.end());
    for (int u : qAsConst(list)) {
        QAction* action = m_universeMenu->addAction(QStringLiteral("U%1").arg(u));
        action->setCheckable(true);
        action->setChecked(u == m_universe);
        if (!m_occupied.contains(u))
            action->setText(action->text() + QStringLiteral(" ·"));
        connect(action, &QAction::triggered, this, [this, u] { emit universeRequested(u); });
    }
    m_prevButton->setEnabled(m_universe > 1);
    m_nextButton->setEnabled(m_universe < kMaxUniverse);
}

void GroupSidePanel::setChineseLanguage(bool chinese)
{
    m_chinese = chinese;
    applyTexts();
}

void GroupSidePanel::applyTexts()
{
    m_universeButton->setText(m_chinese ? QStringLiteral("DMX 空间 %1").arg(m_universe)
                                        : QStringLiteral("Universe %1").arg(m_universe));
    m_fixturesTitle->setText(m_chinese ? QStringLiteral("灯具") : QStringLiteral("Fixtures"));
    m_groupsTitle->setText(m_chinese ? QStringLiteral("灯具组") : QStringLiteral("Groups"));
    m_clearButton->setText(m_chinese ? QStringLiteral("清除选择") : QStringLiteral("Clear"));
    m_table->setHorizontalHeaderLabels(m_chinese ? QStringList{QStringLiteral("灯具"), QStringLiteral("通道")}
                                                 : QStringList{QStringLiteral("Fixture"), QStringLiteral("Channel")});
    m_tree->setHeaderLabels(m_chinese ? QStringList{QStringLiteral("灯具组"), QStringLiteral("数量")}
                                      : QStringList{QStringLiteral("Group"), QStringLiteral("Count")});
}

void GroupSidePanel::applyTheme()
{
    const QString sheet = QStringLiteral(
        "GroupSidePanel { background-color: %1; border: 1px solid %3; }"
        "QLabel#groupSideTitle { color: %2; font-weight: 600; background: transparent; }"
        "QTableWidget, QTreeWidget { background-color: %4; color: %2; border: 1px solid %3;"
        " selection-background-color: %5; selection-color: %6; gridline-color: %3; }"
        "QHeaderView::section { background-color: %1; color: %7; border: none;"
        " border-bottom: 1px solid %3; padding: 2px 4px; }"
        "QPushButton { background-color: %4; color: %2; border: 1px solid %3; border-radius: 4px;"
        " padding: 2px 6px; min-height: 20px; }"
        "QPushButton:hover { border-color: %5; }"
        "QPushButton:disabled { color: %7; }")
                              .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::borderColor(), ThemeManager::elevatedPanelColor(),
                                  ThemeManager::accentColor(), ThemeManager::accentForegroundColor(),
                                  ThemeManager::mutedTextColor());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    // The lists carry their rules themselves as well: the window's first
    // theme pass empties every sheet below it, and a list re-polished then
    // kept the plain palette.
    const QString lists = QStringLiteral(
        "QAbstractItemView { background-color: %4; color: %2; border: 1px solid %3;"
        " selection-background-color: %5; selection-color: %6; gridline-color: %3; }"
        "QHeaderView::section { background-color: %1; color: %7; border: none;"
        " border-bottom: 1px solid %3; padding: 2px 4px; }"
        "QTableCornerButton::section { background-color: %1; border: none; }")
                              .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::borderColor(), ThemeManager::elevatedPanelColor(),
                                  ThemeManager::accentColor(), ThemeManager::accentForegroundColor(),
                                  ThemeManager::mutedTextColor());
    for (QWidget* list : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_tree),
             static_cast<QWidget*>(m_table->horizontalHeader()), static_cast<QWidget*>(m_tree->header())}) {
        if (list->styleSheet() != lists)
            list->setStyleSheet(lists);
    }
}
