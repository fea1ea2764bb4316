#include "GroupSidePanel.h"

#include "ThemeManager.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace group_side_panel {

// Brackets the panel's own changes: no handler reacts and no signal leaves.
struct UpdatingScope
{
    explicit UpdatingScope(bool& flag)
        : flag(flag)
        , previous(flag)
    {
        flag = true;
    }
    ~UpdatingScope() { flag = previous; }
    bool& flag;
    bool previous;
};

const char* const kPanelStyle
    = "QWidget#groupSidePanel, QWidget#groupSideHeader, QWidget#groupSideSection {background-color: %1;color: %2;}"
      "QLabel#groupSideTitle, QLabel#groupSideSectionTitle {color: %2;}"
      "QToolButton#groupSideUniverseButton {background-color: %3;color: %2;border: 1px solid %4;border-radius: 4px;"
      "padding: 2px 18px 2px 6px;min-height: 22px;text-align: left;}"
      "QToolButton#groupSideUniverseButton::menu-indicator {subcontrol-origin: padding;"
      "subcontrol-position: right center;right: 6px;}"
      "QToolButton#groupSideUniverseButton:hover {background-color: %5;}"
      // Without the padding the style's default clips "<" and ">" at the buttons' fixed 24 px.
      "QPushButton#groupSideNavButton {background-color: %3;color: %2;border: 1px solid %4;border-radius: 4px;"
      "min-height: 22px;padding: 0px;}"
      "QPushButton#groupSideNavButton:hover {background-color: %5;}"
      "QTableWidget#groupSideLampTable, QTreeWidget#groupSideGroupTree {background-color: %1;color: %2;"
      "border: 1px solid %4;selection-background-color: %6;selection-color: @ACCENT_FG@;}"
      "QTableWidget#groupSideLampTable::item:selected {background-color: %6;color: @ACCENT_FG@;}"
      "QTreeWidget#groupSideGroupTree::item:selected {background-color: %6;color: @ACCENT_FG@;}"
      "QHeaderView::section {background-color: %3;color: %2;border: 0;padding: 4px;}";

const char* const kMenuStyle
    = "QMenu#groupSideUniverseMenu, QMenu#groupSideUniverseSubMenu {background-color: %1;color: %2;"
      "border: 1px solid %3;padding: 4px;}"
      "QMenu#groupSideUniverseMenu::item, QMenu#groupSideUniverseSubMenu::item {padding: 6px 24px;"
      "border-radius: 4px;}"
      "QMenu#groupSideUniverseMenu::item:checked, QMenu#groupSideUniverseSubMenu::item:checked {"
      "background-color: %4;color: @ACCENT_FG@;}"
      "QMenu#groupSideUniverseMenu::item:selected, QMenu#groupSideUniverseSubMenu::item:selected {"
      "background-color: %4;color: @ACCENT_FG@;}"
      "QMenu#groupSideUniverseMenu::indicator, QMenu#groupSideUniverseSubMenu::indicator {width: 0px;height: 0px;}";

// Writes a brush role only when it changes, so restyling repaints nothing unchanged.
void setBrushRole(QTableWidgetItem* item, int role, const QColor& colour)
{
    const QVariant held = item->data(role);
    const QBrush current = held.canConvert<QBrush>() ? held.value<QBrush>() : QBrush();
    const QBrush wanted(colour);
    if (current != wanted)
        item->setData(role, wanted);
}

void setBoldRole(QTableWidgetItem* item, bool selected)
{
    const QVariant held = item->data(Qt::FontRole);
    QFont font = held.canConvert<QFont>() ? held.value<QFont>() : QFont();
    const bool bold = font.weight() > 57;
    if (bold != selected) {
        font.setWeight(selected ? 75 : 50);
        item->setData(Qt::FontRole, font);
    }
}

} // namespace group_side_panel

GroupSidePanel::GroupSidePanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupSidePanel"));
    setMinimumWidth(220);
    setMaximumWidth(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("groupSideHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(8, 8, 8, 4);
    headerColumn->setSpacing(6);
    titleLabel = new QLabel(header);
    titleLabel->setObjectName(QStringLiteral("groupSideTitle"));
    headerColumn->addWidget(titleLabel);
    auto* navigation = new QWidget(header);
    auto* navRow = new QHBoxLayout(navigation);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(4);
    previousButton = new QPushButton(QStringLiteral("<"), navigation);
    previousButton->setObjectName(QStringLiteral("groupSideNavButton"));
    previousButton->setFixedWidth(24);
    universeButtonWidget = new QToolButton(navigation);
    universeButtonWidget->setObjectName(QStringLiteral("groupSideUniverseButton"));
    universeButtonWidget->setToolButtonStyle(Qt::ToolButtonTextOnly);
    universeButtonWidget->setPopupMode(QToolButton::InstantPopup);
    universeButtonWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    universeButtonWidget->setMinimumHeight(24);
    nextButton = new QPushButton(QStringLiteral(">"), navigation);
    nextButton->setObjectName(QStringLiteral("groupSideNavButton"));
    nextButton->setFixedWidth(24);
    navRow->addWidget(previousButton, 0);
    navRow->addWidget(universeButtonWidget, 1);
    navRow->addWidget(nextButton, 0);
    headerColumn->addWidget(navigation);
    universeMenuWidget = new QMenu(universeButtonWidget);
    universeMenuWidget->setObjectName(QStringLiteral("groupSideUniverseMenu"));
    universeButtonWidget->setMenu(universeMenuWidget);
    column->addWidget(header, 0);

    auto* lampSection = new QWidget(this);
    lampSection->setObjectName(QStringLiteral("groupSideSection"));
    auto* lampColumn = new QVBoxLayout(lampSection);
    lampColumn->setContentsMargins(0, 0, 0, 0);
    lampColumn->setSpacing(4);
    lampSectionTitle = new QLabel(lampSection);
    lampSectionTitle->setObjectName(QStringLiteral("groupSideSectionTitle"));
    lampTable = new QTableWidget(lampSection);
    lampTable->setObjectName(QStringLiteral("groupSideLampTable"));
    lampTable->setColumnCount(2);
    lampTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lampTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    lampTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lampTable->setShowGrid(false);
    lampTable->verticalHeader()->hide();
    lampTable->horizontalHeader()->setStretchLastSection(false);
    lampTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    lampTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    lampColumn->addWidget(lampSectionTitle);
    lampColumn->addWidget(lampTable, 1);
    column->addWidget(lampSection, 3);

    auto* groupSection = new QWidget(this);
    groupSection->setObjectName(QStringLiteral("groupSideSection"));
    auto* groupColumn = new QVBoxLayout(groupSection);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    groupColumn->setSpacing(4);
    groupSectionTitle = new QLabel(groupSection);
    groupSectionTitle->setObjectName(QStringLiteral("groupSideSectionTitle"));
    groupTreeWidget = new QTreeWidget(groupSection);
    groupTreeWidget->setObjectName(QStringLiteral("groupSideGroupTree"));
    groupTreeWidget->setColumnCount(1);
    groupTreeWidget->setHeaderHidden(true);
    groupTreeWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    groupColumn->addWidget(groupSectionTitle);
    groupColumn->addWidget(groupTreeWidget, 1);
    column->addWidget(groupSection, 2);

    lampTable->horizontalHeader()->installEventFilter(this);
    groupTreeWidget->viewport()->installEventFilter(this);

    connect(previousButton, &QPushButton::clicked, this, &GroupSidePanel::previousUniverseRequested);
    connect(nextButton, &QPushButton::clicked, this, &GroupSidePanel::nextUniverseRequested);
    connect(universeButtonWidget, &QToolButton::pressed, this, &GroupSidePanel::showUniverseMenu);
    connect(lampTable, &QTableWidget::itemClicked, this, &GroupSidePanel::handleLampItemClicked);
    connect(lampTable, &QTableWidget::itemSelectionChanged, this, &GroupSidePanel::handleLampSelectionChanged);
    connect(groupTreeWidget, &QTreeWidget::itemSelectionChanged, this, &GroupSidePanel::handleGroupSelectionChanged);
    connect(groupTreeWidget, &QTreeWidget::itemClicked, this, &GroupSidePanel::handleGroupItemClicked);
    auto* selectAll = new QShortcut(QKeySequence::SelectAll, lampTable);
    selectAll->setContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QShortcut::activated, this, [this] {
        if (lampTable->rowCount() > 0)
            selectAllLamps();
    });

    rebuildUniverseMenu();
    retranslateTexts();
    applyTheme();
}

GroupSidePanel::~GroupSidePanel() = default;

QPixmap GroupSidePanel::swatchPixmap(const QColor& colour) const
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(QColor(ThemeManager::borderColor()), 1));
    p.setBrush(colour);
    p.drawRect(QRectF(0.5, 0.5, 11, 11));
    return pixmap;
}

QString GroupSidePanel::universeMenuStyleSheet() const
{
    QString sheet = QString::fromLatin1(group_side_panel::kMenuStyle)
                        .arg(ThemeManager::panelBackgroundColor(), ThemeManager::textColor(),
                            ThemeManager::borderColor(), ThemeManager::accentColor());
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    return sheet;
}

void GroupSidePanel::applyMenuStyle(QMenu* menu)
{
    if (!menu)
        return;
    menu->setStyleSheet(universeMenuStyleSheet());
    menu->style()->unpolish(menu);
    menu->style()->polish(menu);
    menu->update();
}

void GroupSidePanel::rebuildUniverseMenu()
{
    if (!universeMenuWidget)
        return;
    // clear() drops the entries but not the sub-menus addMenu made: each
    // rebuild (a theme switch, a language switch, each opening) would leave
    // four more windows of 256 entries behind. Later, not at once: a rebuild
    // may come from an entry of one of them being chosen.
    const QList<QMenu*> oldSubMenus = universeMenuWidget->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    universeMenuWidget->clear();
    for (QMenu* old : oldSubMenus)
        old->deleteLater();
    applyMenuStyle(universeMenuWidget);
    const QString sheet = universeMenuStyleSheet();
    // Two swatches serve all 1024 entries.
    const QIcon accent(swatchPixmap(QColor(ThemeManager::accentColor())));
    const QIcon muted(swatchPixmap(QColor(ThemeManager::mutedTextColor())));
    const QString pattern = chineseLanguage ? QStringLiteral("DMX 空间 %1 - %2") : QStringLiteral("DMX Universe %1 - %2");
    for (int start = 1; start <= 769; start += 256) {
        const int end = start + 255;
        QMenu* sub = universeMenuWidget->addMenu(pattern.arg(start).arg(end));
        sub->setObjectName(QStringLiteral("groupSideUniverseSubMenu"));
        sub->setStyleSheet(sheet);
        sub->style()->unpolish(sub);
        sub->style()->polish(sub);
        bool anyOccupied = false;
        for (int u = start; u <= end && !anyOccupied; ++u)
            anyOccupied = m_occupiedUniverses.contains(u);
        sub->menuAction()->setIcon(anyOccupied ? accent : QIcon());
        for (int u = start; u <= end; ++u) {
            QAction* entry = sub->addAction(QString::number(u));
            entry->setCheckable(true);
            const bool current = u == m_currentUniverse;
            entry->setChecked(current);
            if (current) {
                QFont bold = entry->font();
                bold.setWeight(75);
                entry->setFont(bold);
            }
            if (m_occupiedUniverses.contains(u))
                entry->setIcon(accent);
            else if (!current)
                entry->setIcon(muted);
            connect(entry, &QAction::triggered, this, [this, u] { emit universeRequested(u); });
        }
    }
}

void GroupSidePanel::showUniverseMenu()
{
    rebuildUniverseMenu();
}

void GroupSidePanel::retranslateTexts()
{
    const bool zh = chineseLanguage;
    titleLabel->setText(zh ? QStringLiteral("DMX 空间") : QStringLiteral("DMX Universe"));
    if (universeButtonWidget) {
        universeButtonWidget->setText(
            (zh ? QStringLiteral("DMX 空间 %1") : QStringLiteral("DMX Universe %1")).arg(m_currentUniverse));
    }
    lampSectionTitle->setText(zh ? QStringLiteral("灯具 / 通道") : QStringLiteral("Fixtures / Channel"));
    groupSectionTitle->setText(zh ? QStringLiteral("灯具组") : QStringLiteral("Fixture Groups"));
    lampTable->setHorizontalHeaderLabels(zh ? QStringList{QStringLiteral("灯具"), QStringLiteral("通道")}
                                            : QStringList{QStringLiteral("Fixture"), QStringLiteral("Channel")});
}

void GroupSidePanel::setOccupiedUniverses(const QSet<int>& universes)
{
    m_occupiedUniverses = universes;
}

void GroupSidePanel::setCurrentUniverse(int universe)
{
    m_currentUniverse = qMax(1, universe);
    rebuildUniverseMenu();
    retranslateTexts();
}

void GroupSidePanel::setChineseLanguage(bool chinese)
{
    if (chinese == chineseLanguage)
        return;
    chineseLanguage = chinese;
    rebuildUniverseMenu();
    retranslateTexts();
}

void GroupSidePanel::refreshRowStyles()
{
    if (!lampTable)
        return;
    lampTable->setUpdatesEnabled(false);
    const QColor accent(ThemeManager::accentColor());
    const QColor accentText(ThemeManager::accentForegroundColor());
    const QColor window(ThemeManager::windowBackgroundColor());
    const QColor text(ThemeManager::textColor());
    const QColor muted(ThemeManager::mutedTextColor());
    for (int row = 0; row < lampTable->rowCount(); ++row) {
        QTableWidgetItem* first = lampTable->item(row, 0);
        if (!first)
            continue;
        const bool selected = first->isSelected();
        const bool placed = first->data(PlacedRole).toBool();
        const QColor background = selected ? accent : window;
        const QColor foreground = selected ? accentText : (placed ? text : muted);
        group_side_panel::setBrushRole(first, Qt::BackgroundRole, background);
        group_side_panel::setBrushRole(first, Qt::ForegroundRole, foreground);
        const QVariant icon = first->data(Qt::DecorationRole);
        if (icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull())
            first->setData(Qt::DecorationRole, QIcon());
        group_side_panel::setBoldRole(first, selected);
        if (QTableWidgetItem* second = lampTable->item(row, 1)) {
            group_side_panel::setBrushRole(second, Qt::BackgroundRole, background);
            group_side_panel::setBrushRole(second, Qt::ForegroundRole, foreground);
            group_side_panel::setBoldRole(second, selected);
        }
    }
    lampTable->setUpdatesEnabled(true);
}

void GroupSidePanel::setFixtureRows(const QList<GroupSideLampEntry>& rows)
{
    group_side_panel::UpdatingScope scope(updating);
    ++rowsSetCount;
    lampTable->setUpdatesEnabled(false);
    lampTable->clearContents();
    lampTable->setRowCount(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const GroupSideLampEntry& e = rows.at(i);
        auto* name = new QTableWidgetItem(e.name);
        auto* channel = new QTableWidgetItem(QString::number(e.channel));
        channel->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));
        for (QTableWidgetItem* item : {name, channel}) {
            item->setData(FixtureIdRole, e.lampId);
            item->setData(GroupIdRole, e.groupId);
            item->setData(PlacedRole, e.placed);
        }
        lampTable->setItem(i, 0, name);
        lampTable->setItem(i, 1, channel);
    }
    refreshRowStyles();
    lampTable->setUpdatesEnabled(true);
}

void GroupSidePanel::setGroupTree(const QList<GroupSideGroupEntry>& groups)
{
    group_side_panel::UpdatingScope scope(updating);
    groupTreeWidget->clear();
    // Handed to the tree at once: row by row, each insertion told the view,
    // and a layout of library fixtures has a group per fixture.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(groups.size());
    for (const GroupSideGroupEntry& g : groups) {
        auto* top = new QTreeWidgetItem();
        rows.append(top);
        top->setText(0, g.name);
        top->setData(0, FixtureIdRole, g.groupId);
        top->setData(0, GroupIdRole, true);
        for (const GroupSideLampEntry& lamp : g.lamps) {
            auto* child = new QTreeWidgetItem(top);
            child->setText(0, lamp.name);
            child->setData(0, FixtureIdRole, lamp.lampId);
            child->setData(0, GroupIdRole, false);
            child->setData(0, PlacedRole, g.groupId);
        }
    }
    groupTreeWidget->addTopLevelItems(rows);
    groupTreeWidget->expandAll();
}

QList<int> GroupSidePanel::selectedLampIds() const
{
    QList<int> ids;
    for (QTableWidgetItem* item : lampTable->selectedItems()) {
        if (item->column() != 0)
            continue;
        const int id = item->data(FixtureIdRole).toInt();
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QTreeWidgetItem* GroupSidePanel::findGroupItem(int groupId) const
{
    for (int i = 0; i < groupTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = groupTreeWidget->topLevelItem(i);
        if (item->data(0, FixtureIdRole).toInt() == groupId)
            return item;
    }
    return nullptr;
}

void GroupSidePanel::clearSelection()
{
    group_side_panel::UpdatingScope scope(updating);
    lampTable->clearSelection();
    lampTable->selectionModel()->clearCurrentIndex();
    groupTreeWidget->clearSelection();
    groupTreeWidget->selectionModel()->clearCurrentIndex();
    refreshRowStyles();
}

void GroupSidePanel::selectGroup(int groupId)
{
    group_side_panel::UpdatingScope scope(updating);
    lampTable->clearSelection();
    lampTable->selectionModel()->clearCurrentIndex();
    groupTreeWidget->clearSelection();
    if (QTreeWidgetItem* item = findGroupItem(groupId)) {
        item->setSelected(true);
        groupTreeWidget->scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
    refreshRowStyles();
}

void GroupSidePanel::selectLamps(const QList<int>& lampIds)
{
    group_side_panel::UpdatingScope scope(updating);
    lampTable->clearSelection();
    groupTreeWidget->clearSelection();
    groupTreeWidget->selectionModel()->clearCurrentIndex();
    if (!lampIds.isEmpty()) {
        const QSet<int> wanted(lampIds.cbegin(), lampIds.cend());
        QItemSelection selection;
        bool scrolled = false;
        QAbstractItemModel* model = lampTable->model();
        for (int row = 0; row < lampTable->rowCount(); ++row) {
            QTableWidgetItem* first = lampTable->item(row, 0);
            if (!first || !wanted.contains(first->data(FixtureIdRole).toInt()))
                continue;
            selection.select(model->index(row, 0), model->index(row, lampTable->columnCount() - 1));
            if (!scrolled) {
                lampTable->scrollToItem(first, QAbstractItemView::EnsureVisible);
                scrolled = true;
            }
        }
        if (!selection.isEmpty())
            lampTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    refreshRowStyles();
}

void GroupSidePanel::selectLamp(int lampId)
{
    selectLamps(QList<int>{lampId});
}

void GroupSidePanel::handleLampSelectionChanged()
{
    if (updating)
        return;
    refreshRowStyles();
    const QList<int> ids = selectedLampIds();
    if (!ids.isEmpty())
        emit lampSelectionChanged(ids);
    else if (groupTreeWidget->selectedItems().isEmpty())
        emit selectionCleared();
}

void GroupSidePanel::handleLampItemClicked(QTableWidgetItem* item)
{
    if (updating || !item)
        return;
    refreshRowStyles();
    emit lampSelectionChanged(selectedLampIds());
}

void GroupSidePanel::handleGroupSelectionChanged()
{
    if (updating)
        return;
    if (groupTreeWidget->selectionModel()->selectedIndexes().isEmpty())
        emit selectionCleared();
}

void GroupSidePanel::handleGroupItemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column)
    if (updating || !item)
        return;
    if (!item->isSelected())
        emit selectionCleared();
    if (item->data(0, GroupIdRole).toBool()) {
        emit groupActivated(item->data(0, FixtureIdRole).toInt());
        return;
    }
    const int lampId = item->data(0, FixtureIdRole).toInt();
    {
        group_side_panel::UpdatingScope scope(updating);
        int found = -1;
        for (int row = 0; row < lampTable->rowCount() && found < 0; ++row) {
            QTableWidgetItem* first = lampTable->item(row, 0);
            if (first && first->data(FixtureIdRole).toInt() == lampId)
                found = row;
        }
        if (found >= 0) {
            QAbstractItemModel* model = lampTable->model();
            lampTable->selectionModel()->select(
                QItemSelection(model->index(found, 0), model->index(found, lampTable->columnCount() - 1)),
                QItemSelectionModel::ClearAndSelect);
            lampTable->scrollToItem(lampTable->item(found, 0), QAbstractItemView::EnsureVisible);
        } else {
            lampTable->clearSelection();
        }
        refreshRowStyles();
    }
    emit lampSelectionChanged(QList<int>{lampId});
}

void GroupSidePanel::selectAllLamps()
{
    {
        group_side_panel::UpdatingScope scope(updating);
        lampTable->selectAll();
        refreshRowStyles();
    }
    emit lampSelectionChanged(selectedLampIds());
}

bool GroupSidePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && !updating) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            QHeaderView* header = lampTable ? lampTable->horizontalHeader() : nullptr;
            if (watched == header) {
                const int position = int(std::lround(
                    header->orientation() == Qt::Horizontal ? press->localPos().x() : press->localPos().y()));
                if (header->logicalIndexAt(position) == 0 && lampTable->rowCount() > 0) {
                    selectAllLamps();
                    return true;
                }
            } else if (groupTreeWidget && watched == groupTreeWidget->viewport()) {
                if (!groupTreeWidget->indexAt(press->pos()).isValid())
                    groupTreeWidget->clearSelection();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GroupSidePanel::applyTheme()
{
    QString sheet = QString::fromLatin1(group_side_panel::kPanelStyle)
                        .arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                            ThemeManager::panelBackgroundColor(), ThemeManager::borderColor(),
                            ThemeManager::hoverColor(), ThemeManager::accentColor());
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lampTable),
             static_cast<QAbstractItemView*>(groupTreeWidget)}) {
        QPalette pal = view->palette();
        pal.setBrush(QPalette::Base, QColor(ThemeManager::windowBackgroundColor()));
        pal.setBrush(QPalette::AlternateBase, QColor(ThemeManager::panelBackgroundColor()));
        pal.setBrush(QPalette::Text, QColor(ThemeManager::textColor()));
        pal.setBrush(QPalette::Highlight, QColor(ThemeManager::accentColor()));
        pal.setBrush(QPalette::HighlightedText, QColor(ThemeManager::accentForegroundColor()));
        view->setPalette(pal);
        view->setAlternatingRowColors(false);
    }
    applyMenuStyle(universeMenuWidget);
    rebuildUniverseMenu();
    refreshRowStyles();
}
