#include "GroupControlPanel.h"
#include "FileFilters.h"
#include "FileFilterText.h"
#include "SaveFileDialog.h"

#include "FixtureGroup.h"
#include "GroupControl.h"
#include "MapLayout.h"
#include "ThemeManager.h"
#include "TopLevel.h"

#include <QCoreApplication>
#include <QEvent>
#include "ChooserFolder.h"
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace group_control_panel {

// English source text through the catalogue (context "Revudazede"); the
// built-in Chinese when the Chinese catalogue has no entry.
QString text(const char* english, const char* chinese)
{
    const QString translated = QCoreApplication::translate("Revudazede", english);
    const int language = topLevel() ? topLevel()->language : 1;
    if (language == 1 && translated == QLatin1String(english))
        return QString::fromUtf8(chinese);
    if (language != 1)
        return QLatin1String(english) == translated ? QString::fromUtf8(english) : translated;
    return translated;
}

QString threeDigits(int value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

const char* const kStyleTemplate
    = "#groupControlPanel { background: %1; }"
      "#groupControlPresetPanel, #groupControlFaderPanel, #groupControlRightPanel, #groupControlSettingsPanel {"
      " background: %2; border: 1px solid %3; border-radius: 6px; }"
      "#groupControlPresetTitle, #groupControlEditorTitle { color: %4; font-weight: 600; }"
      "#groupControlPresetSummary, #groupControlTransitionLabel, #groupControlStatusLabel,"
      " #groupControlSettingsButton { color: %4; }"
      "#groupControlSettingsButton { background: %5; border: 1px solid %3; border-radius: 4px; padding: 3px 8px; }"
      "#groupControlActionButton { background: %5; color: %4; border: 1px solid %3; border-radius: 4px;"
      " min-height: 24px; }"
      "#groupControlActionButton:hover, #groupControlSettingsButton:hover { border-color: %6; }"
      "QPushButton[presetButton=\"true\"] { background: %5; color: %4; border: 1px solid %3; border-radius: 3px;"
      " min-width: 26px; max-width: 26px; min-height: 22px; max-height: 22px; padding: 0px; }"
      "QPushButton[presetButton=\"true\"][presetFilled=\"true\"] { color: @ACCENT_TEXT@; border-color: %6; }"
      "QPushButton[presetButton=\"true\"][activePreset=\"true\"] { background: %6; color: @ACCENT_FG@;"
      " border-color: %6; font-weight: 600; }"
      "QPushButton[presetButton=\"true\"]:disabled { color: %7; }"
      "#groupControlScrollArea, #groupControlPresetScrollArea { background: %1; border: none; }"
      // The scroll areas' content widgets would otherwise paint the platform's light base.
      "#groupControlFaderContainer, #groupControlPresetContainer { background: %2; }"
      "#groupControlFaderCard { background: transparent; border: none; }"
      "#groupControlValueLabel { color: @ACCENT_TEXT@; font-weight: 700; qproperty-alignment: AlignCenter; }"
      "#groupControlNameLabel { color: %4; background: %5; border: 1px solid %3; border-radius: 3px;"
      " padding: 2px 6px; }"
      "#groupControlMetaLabel { color: %7; qproperty-alignment: AlignCenter; }"
      "QSlider#groupControlSlider::groove:vertical { width: 5px; background: %8; border-radius: 2px; }"
      "QSlider#groupControlSlider::sub-page:vertical { background: %6; border-radius: 2px; }"
      "QSlider#groupControlSlider::add-page:vertical { background: %8; border-radius: 2px; }"
      "QSlider#groupControlSlider::handle:vertical { background: %6; border: 1px solid %6; height: 12px;"
      " margin: 0 -5px; border-radius: 6px; }";

// The preset column as wide as its four buttons a row and the scroll bar
// beside them, so no column of buttons lies under the bar (the theme sets
// both sizes).
void fitPresetColumn(QWidget* panel, QScrollArea* scroll, QWidget* container)
{
    if (!panel || !scroll || !container || !container->layout())
        return;
    container->ensurePolished();
    const int grid = container->layout()->minimumSize().width();
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    const QMargins m = panel->layout() ? panel->layout()->contentsMargins() : QMargins();
    const int need = grid + bar + 2 * scroll->frameWidth() + m.left() + m.right();
    panel->setMinimumWidth(std::max(132, need));
    panel->setMaximumWidth(std::max(150, need));
}

} // namespace group_control_panel

GroupControlPanel::GroupControlPanel(MapLayout* layout, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupControlPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);

    // Preset column.
    presetPanel = new QWidget(this);
    presetPanel->setObjectName(QStringLiteral("groupControlPresetPanel"));
    presetPanel->setMinimumWidth(132);
    presetPanel->setMaximumWidth(150);
    auto* presetColumn = new QVBoxLayout(presetPanel);
    presetColumn->setContentsMargins(6, 6, 6, 6);
    presetColumn->setSpacing(6);
    auto* titleRow = new QHBoxLayout();
    presetTitle = new QLabel(presetPanel);
    presetTitle->setObjectName(QStringLiteral("groupControlPresetTitle"));
    settingsButton = new QToolButton(presetPanel);
    settingsButton->setObjectName(QStringLiteral("groupControlSettingsButton"));
    settingsButton->setCheckable(true);
    settingsButton->setAutoRaise(false);
    settingsButton->setChecked(false);
    // The title on a line of its own: beside the settings button the
    // narrow column cut it ("Group Pres").
    presetColumn->addWidget(presetTitle);
    titleRow->addWidget(settingsButton);
    titleRow->addStretch();
    presetColumn->addLayout(titleRow);
    settingsPanel = new QWidget(presetPanel);
    settingsPanel->setObjectName(QStringLiteral("groupControlSettingsPanel"));
    auto* settingsColumn = new QVBoxLayout(settingsPanel);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(4);
    nameCaption = new QLabel(settingsPanel);
    nameEdit = new QLineEdit(settingsPanel);
    nameEdit->setMaxLength(64);
    settingsColumn->addWidget(nameCaption);
    settingsColumn->addWidget(nameEdit);
    settingsPanel->hide();
    presetColumn->addWidget(settingsPanel);
    presetScroll = new QScrollArea(presetPanel);
    presetScroll->setObjectName(QStringLiteral("groupControlPresetScrollArea"));
    presetScroll->setWidgetResizable(true);
    presetScroll->setFrameShape(QFrame::NoFrame);
    presetScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    presetContainer = new QWidget(presetScroll);
    presetContainer->setObjectName(QStringLiteral("groupControlPresetContainer"));
    presetScroll->setWidget(presetContainer);
    presetColumn->addWidget(presetScroll, 1);
    summaryLabel = new QLabel(presetPanel);
    summaryLabel->setObjectName(QStringLiteral("groupControlPresetSummary"));
    presetColumn->addWidget(summaryLabel);
    row->addWidget(presetPanel);

    // Fader column.
    auto* faderPanel = new QWidget(this);
    faderPanel->setObjectName(QStringLiteral("groupControlFaderPanel"));
    auto* faderColumn = new QVBoxLayout(faderPanel);
    faderColumn->setContentsMargins(8, 8, 8, 8);
    faderColumn->setSpacing(6);
    editorTitle = new QLabel(faderPanel);
    editorTitle->setObjectName(QStringLiteral("groupControlEditorTitle"));
    faderColumn->addWidget(editorTitle);
    faderScroll = new QScrollArea(faderPanel);
    faderScroll->setObjectName(QStringLiteral("groupControlScrollArea"));
    faderScroll->setWidgetResizable(true);
    faderScroll->setFrameShape(QFrame::NoFrame);
    faderScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    faderScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    faderContainer = new QWidget(faderScroll);
    faderContainer->setObjectName(QStringLiteral("groupControlFaderContainer"));
    faderRow = new QHBoxLayout(faderContainer);
    faderRow->setContentsMargins(6, 12, 6, 6);
    faderRow->setSpacing(18);
    faderRow->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    faderScroll->setWidget(faderContainer);
    faderColumn->addWidget(faderScroll, 1);
    row->addWidget(faderPanel, 1);

    // Action column.
    auto* rightPanel = new QWidget(this);
    rightPanel->setObjectName(QStringLiteral("groupControlRightPanel"));
    rightPanel->setMinimumWidth(92);
    rightPanel->setMaximumWidth(110);
    auto* actions = new QVBoxLayout(rightPanel);
    actions->setContentsMargins(6, 6, 6, 6);
    actions->setSpacing(6);
    auto button = [rightPanel]() {
        auto* b = new QPushButton(rightPanel);
        b->setObjectName(QStringLiteral("groupControlActionButton"));
        return b;
    };
    defaultButton = button();
    lockButton = button();
    saveButton = button();
    importButton = button();
    exportButton = button();
    clearButton = button();
    actions->addWidget(defaultButton);
    actions->addWidget(lockButton);
    actions->addSpacing(8);
    actions->addWidget(saveButton);
    actions->addWidget(importButton);
    actions->addWidget(exportButton);
    actions->addWidget(clearButton);
    actions->addSpacing(8);
    timeLabel = new QLabel(rightPanel);
    timeLabel->setObjectName(QStringLiteral("groupControlTransitionLabel"));
    timeSpin = new QSpinBox(rightPanel);
    timeSpin->setObjectName(QStringLiteral("groupControlTransitionSpin"));
    timeSpin->setRange(0, kMaxTransitionMs);
    timeSpin->setSingleStep(50);
    actions->addWidget(timeLabel);
    actions->addWidget(timeSpin);
    actions->addStretch(1);
    statusText = new QLabel(rightPanel);
    statusText->setObjectName(QStringLiteral("groupControlStatusLabel"));
    statusText->setWordWrap(true);
    actions->addWidget(statusText);
    row->addWidget(rightPanel);

    const QPalette inputs = themedInputPalette();
    for (QWidget* w : {static_cast<QWidget*>(nameEdit), static_cast<QWidget*>(presetScroll),
             static_cast<QWidget*>(faderScroll), static_cast<QWidget*>(timeSpin)})
        w->setPalette(inputs);

    connect(saveButton, &QPushButton::clicked, this, &GroupControlPanel::saveCurrentPreset);
    connect(clearButton, &QPushButton::clicked, this, &GroupControlPanel::clearCurrentPreset);
    connect(importButton, &QPushButton::clicked, this, &GroupControlPanel::importPresets);
    connect(exportButton, &QPushButton::clicked, this, &GroupControlPanel::exportPresets);
    connect(defaultButton, &QPushButton::clicked, this, &GroupControlPanel::applyDefaultPreset);
    connect(lockButton, &QPushButton::clicked, this, &GroupControlPanel::toggleEditMode);
    connect(settingsButton, &QToolButton::clicked, this, &GroupControlPanel::toggleSettingsPanel);
    transitionTimer.setInterval(kTransitionIntervalMs);
    connect(&transitionTimer, &QTimer::timeout, this, &GroupControlPanel::advanceTransition);
    transitionClock.start();

    buildPresetButtons();
    if (topLevel())
        connect(topLevel(), &TopLevel::LanguageChange, this, &GroupControlPanel::retranslateTexts);
    retranslateTexts();
    refreshThemeStyle();
    setEditMode(true);
    // Binding here (not storing the pointer first) makes the panel follow its
    // layout's signals on its own, whoever creates it.
    setMapLayout(layout);
    if (!m_layout)
        refreshFromLayout();
}

GroupControlPanel::~GroupControlPanel() = default;

QPalette GroupControlPanel::themedInputPalette() const
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Base, QColor(ThemeManager::elevatedPanelColor()));
    pal.setBrush(QPalette::Button, QColor(ThemeManager::elevatedPanelColor()));
    pal.setBrush(QPalette::Text, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::ButtonText, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::WindowText, QColor(ThemeManager::textColor()));
    pal.setBrush(QPalette::Window, QColor(ThemeManager::panelBackgroundColor()));
    pal.setBrush(QPalette::Highlight, QColor(ThemeManager::accentColor()));
    pal.setBrush(QPalette::HighlightedText, QColor(ThemeManager::accentForegroundColor()));
    return pal;
}

void GroupControlPanel::buildPresetButtons()
{
    if (!presetButtons.isEmpty() || !presetContainer)
        return;
    auto* grid = new QGridLayout(presetContainer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int slot = kMinPresetSlot; slot <= kMaxPresetSlot; ++slot) {
        auto* b = new QPushButton(QString::number(slot), presetContainer);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setProperty("presetButton", true);
        b->setProperty("presetSlot", slot);
        b->setProperty("presetFilled", false);
        b->setProperty("activePreset", false);
        connect(b, &QPushButton::clicked, this, &GroupControlPanel::selectPresetSlot);
        grid->addWidget(b, (slot - 1) / 4, (slot - 1) % 4);
        presetButtons.append(b);
    }
    grid->setRowStretch(64, 1);
}

void GroupControlPanel::setMapLayout(MapLayout* layout)
{
    if (!layout)
        layout = g_mapLayout();
    if (layout == m_layout) {
        if (layout)
            refreshFromLayout();
        return;
    }
    if (m_layout)
        disconnect(m_layout, nullptr, this, nullptr);
    m_layout = layout;
    if (m_layout) {
        connect(m_layout, &MapLayout::groupControlStateChanged, this, &GroupControlPanel::followLayout,
            Qt::UniqueConnection);
        connect(m_layout, &MapLayout::layoutModified, this, &GroupControlPanel::followLayout,
            Qt::UniqueConnection);
    }
    // Unbound, the panel shows "No groups" rather than the old layout's faders.
    refreshFromLayout();
}

// One placement reports the layout changed several times, and a layout can
// hold a hundred thousand groups: rebuilding every fader card on each report
// made a large placement take minutes, most of it for a panel nobody saw.
// A report only marks the panel stale. A shown panel refreshes once after
// the event turn; a hidden one when it is shown, or as soon as a widget is
// read or an action runs, so what a reader sees is always the layout's state.
void GroupControlPanel::followLayout()
{
    stale = true;
    if (isVisible())
        queueRefresh();
}

void GroupControlPanel::queueRefresh()
{
    if (refreshQueued)
        return;
    refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued = false;
        // Mid-placement (its progress box lets events run) or before the
        // deferred re-addressing, the layout reports again when it is done.
        if (m_layout && (m_layout->batchDepth > 0 || m_layout->rebuildPending))
            return;
        catchUp();
    });
}

void GroupControlPanel::catchUp() const
{
    // Readers are const; the refresh only brings the widgets up to date.
    if (stale)
        const_cast<GroupControlPanel*>(this)->refreshFromLayout();
}

void GroupControlPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    group_control_panel::fitPresetColumn(presetPanel, presetScroll, presetContainer);
    // After the event turn: the main window binds (and so refreshes) the
    // panel right after its tab is shown.
    if (stale)
        queueRefresh();
}

void GroupControlPanel::refreshFromLayout()
{
    if (m_layout) {
        m_layout->syncGroupControl();
    } else if (g_mapLayout()) {
        setMapLayout(g_mapLayout());
        return;
    }
    stale = false;
    refreshing = true;
    for (int slot = kMinPresetSlot; slot <= kMaxPresetSlot; ++slot)
        refreshPresetButton(slot);
    rebuildFaders();
    refreshPresetEditor();
    refreshing = false;
}

int GroupControlPanel::currentSlot() const
{
    return m_layout ? m_layout->selectedPresetSlot() : 1;
}

QSlider* GroupControlPanel::fader(int groupId) const
{
    catchUp();
    return faders.contains(groupId) ? faders.value(groupId).slider : nullptr;
}

QPushButton* GroupControlPanel::presetButton(int slot) const
{
    catchUp();
    return slotButton(slot);
}

bool GroupControlPanel::editing() const
{
    catchUp();
    return editMode;
}

bool GroupControlPanel::transitionRunning() const
{
    catchUp();
    return transitionTimer.isActive();
}

QPushButton* GroupControlPanel::actionButton(const QString& englishText) const
{
    catchUp();
    const QPair<const char*, QPushButton*> buttons[] = {{"Default", defaultButton}, {"Lock", lockButton},
        {"Save", saveButton}, {"Import", importButton}, {"Export", exportButton}, {"Clear", clearButton}};
    for (const auto& b : buttons) {
        if (englishText == QLatin1String(b.first))
            return b.second;
    }
    return nullptr;
}

void GroupControlPanel::clearFaders()
{
    faders.clear();
    noGroupsLabel = nullptr;
    while (QLayoutItem* item = faderRow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void GroupControlPanel::rebuildFaders()
{
    ++rebuildCount;
    clearFaders();
    const QList<GroupControlGroup> groups = m_layout ? m_layout->groupControlGroups() : QList<GroupControlGroup>();
    if (groups.isEmpty()) {
        noGroupsLabel = new QLabel(group_control_panel::text("No groups", "当前没有可控制的灯具组"), faderContainer);
        noGroupsLabel->setObjectName(QStringLiteral("groupControlStatusLabel"));
        noGroupsLabel->setWordWrap(true);
        faderRow->addWidget(noGroupsLabel);
        faderRow->addStretch(1);
        for (QWidget* w : {static_cast<QWidget*>(saveButton), static_cast<QWidget*>(clearButton),
                 static_cast<QWidget*>(defaultButton), static_cast<QWidget*>(timeSpin),
                 static_cast<QWidget*>(nameEdit)})
            w->setEnabled(false);
        return;
    }
    editMode = true;
    for (QWidget* w : {static_cast<QWidget*>(saveButton), static_cast<QWidget*>(clearButton),
             static_cast<QWidget*>(defaultButton), static_cast<QWidget*>(timeSpin)})
        w->setEnabled(true);
    for (const GroupControlGroup& g : groups) {
        GroupControlFader f;
        f.card = new QWidget(faderContainer);
        f.card->setObjectName(QStringLiteral("groupControlFaderCard"));
        f.card->setMinimumWidth(86);
        f.card->setMaximumWidth(96);
        auto* column = new QVBoxLayout(f.card);
        column->setContentsMargins(2, 0, 2, 0);
        column->setSpacing(4);
        column->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        f.slider = new QSlider(Qt::Vertical, f.card);
        f.slider->setObjectName(QStringLiteral("groupControlSlider"));
        f.slider->setRange(0, kMaxGroupLevel);
        f.slider->setTickPosition(QSlider::TicksBothSides);
        f.slider->setTickInterval(25);
        f.slider->setFixedHeight(186);
        f.slider->setValue(g.level);
        f.nameLabel = new QLabel(g.name, f.card);
        f.nameLabel->setObjectName(QStringLiteral("groupControlNameLabel"));
        f.nameLabel->setAlignment(Qt::AlignCenter);
        f.nameLabel->setWordWrap(false);
        f.metaLabel = new QLabel(group_control_panel::threeDigits(g.groupId), f.card);
        f.metaLabel->setObjectName(QStringLiteral("groupControlMetaLabel"));
        f.valueLabel = new QLabel(QString::number(g.level), f.card);
        f.valueLabel->setObjectName(QStringLiteral("groupControlValueLabel"));
        column->addWidget(f.slider, 0, Qt::AlignHCenter);
        column->addWidget(f.nameLabel);
        column->addWidget(f.metaLabel);
        column->addWidget(f.valueLabel);
        const int id = g.groupId;
        connect(f.slider, &QSlider::valueChanged, this, [this, id](int value) { onFaderMoved(id, value); });
        faderRow->addWidget(f.card);
        faders.insert(g.groupId, f);
    }
    faderRow->addStretch(1);
    setEditMode(editMode);
}

void GroupControlPanel::onFaderMoved(int groupId, int value)
{
    const auto it = faders.constFind(groupId);
    if (it != faders.constEnd())
        it->valueLabel->setText(QString::number(value));
    if (refreshing)
        return;
    if (m_layout)
        m_layout->setGroupLevel(groupId, value, false, true);
}

void GroupControlPanel::setEditMode(bool on)
{
    editMode = on;
    lockButton->setText(on ? group_control_panel::text("Lock", "锁定") : group_control_panel::text("Edit", "编辑"));
    const bool any = !faders.isEmpty();
    nameEdit->setEnabled(on && any);
    saveButton->setEnabled(any);
    clearButton->setEnabled(any);
    for (const GroupControlFader& f : qAsConst(faders))
        f.slider->setEnabled(on);
}

void GroupControlPanel::toggleEditMode()
{
    catchUp();
    if (!faders.isEmpty())
        setEditMode(!editMode);
}

void GroupControlPanel::toggleSettingsPanel()
{
    catchUp();
    const bool show = !settingsPanel->isVisibleTo(this);
    settingsPanel->setVisible(show);
    settingsButton->setChecked(show);
}

void GroupControlPanel::refreshPresetButton(int slot)
{
    QPushButton* b = slotButton(slot);
    if (!b)
        return;
    const GroupControlPreset preset = m_layout ? m_layout->groupPreset(slot) : GroupControlPreset();
    const bool filled = !preset.levels.isEmpty();
    const bool active = m_layout && slot == m_layout->selectedPresetSlot();
    QString tip = QStringLiteral("#") + group_control_panel::threeDigits(slot);
    const QString name = preset.name.trimmed();
    if (!name.isEmpty())
        tip += QStringLiteral(" - %1").arg(name);
    else if (filled)
        tip += QStringLiteral(" - %1").arg(group_control_panel::text("Saved preset", "已保存预设"));
    if (b->property("presetFilled").toBool() == filled && b->property("activePreset").toBool() == active
        && b->toolTip() == tip)
        return;
    b->setText(QString::number(slot));
    b->setProperty("presetFilled", filled);
    b->setProperty("activePreset", active);
    b->setToolTip(tip);
    b->style()->unpolish(b);
    b->style()->polish(b);
    b->update();
}

void GroupControlPanel::refreshPresetEditor()
{
    const int slot = currentSlot();
    const GroupControlPreset preset = m_layout ? m_layout->groupPreset(slot) : GroupControlPreset();
    {
        const QSignalBlocker nameBlock(nameEdit);
        const QSignalBlocker timeBlock(timeSpin);
        nameEdit->setText(preset.name);
        timeSpin->setValue(preset.transitionMs);
    }
    const QString name = preset.name.trimmed();
    summaryLabel->setText(
        QStringLiteral("#%1  %2").arg(group_control_panel::threeDigits(slot), name.isEmpty() ? group_control_panel::text("Empty", "空") : name));
    if (m_layout)
        showFaderLevels(m_layout->liveGroupLevels());
}

void GroupControlPanel::showFaderLevels(const QMap<int, int>& levels)
{
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        const auto f = faders.constFind(it.key());
        if (f == faders.constEnd())
            continue;
        if (f->slider->value() != it.value()) {
            const QSignalBlocker block(f->slider);
            f->slider->setValue(it.value());
        }
        f->valueLabel->setText(QString::number(it.value()));
    }
}

void GroupControlPanel::saveCurrentPreset()
{
    catchUp();
    if (!m_layout)
        return;
    const QMap<int, int> levels = m_layout->liveGroupLevels();
    if (levels.isEmpty()) {
        statusText->setText(group_control_panel::text("No groups to save.", "当前没有可保存的灯具组。"));
        return;
    }
    GroupControlPreset preset;
    preset.slot = currentSlot();
    preset.name = nameEdit->text().trimmed();
    preset.transitionMs = timeSpin->value();
    preset.levels = levels;
    m_layout->saveGroupPreset(preset, true);
    for (int slot = kMinPresetSlot; slot <= kMaxPresetSlot; ++slot)
        refreshPresetButton(slot);
    refreshPresetEditor();
    statusText->setText(group_control_panel::text("Preset saved.", "预设已保存。"));
}

void GroupControlPanel::clearCurrentPreset()
{
    catchUp();
    if (!m_layout)
        return;
    stopTransition();
    m_layout->clearGroupPreset(currentSlot(), true);
    for (int slot = kMinPresetSlot; slot <= kMaxPresetSlot; ++slot)
        refreshPresetButton(slot);
    refreshPresetEditor();
    statusText->setText(group_control_panel::text("Preset cleared.", "预设已清除。"));
}

void GroupControlPanel::applyDefaultPreset()
{
    catchUp();
    if (!m_layout)
        return;
    stopTransition();
    m_layout->setGroupLevels(m_layout->defaultGroupLevels(), true, true);
    statusText->setText(group_control_panel::text("Default levels restored.", "已恢复默认亮度。"));
}

void GroupControlPanel::selectPresetSlot()
{
    if (refreshing || !m_layout)
        return;
    catchUp();
    auto* b = qobject_cast<QPushButton*>(sender());
    if (!b)
        return;
    const int slot = b->property("presetSlot").toInt();
    if (slot < kMinPresetSlot || slot > kMaxPresetSlot)
        return;
    stopTransition();
    m_layout->setSelectedPresetSlot(slot, true, true);
    for (int s = kMinPresetSlot; s <= kMaxPresetSlot; ++s)
        refreshPresetButton(s);
    refreshPresetEditor();
    const GroupControlPreset preset = m_layout->groupPreset(slot);
    if (preset.levels.isEmpty()) {
        statusText->setText(group_control_panel::text("Selected empty preset.", "已选中空预设。"));
        return;
    }
    QMap<int, int> target = m_layout->liveGroupLevels();
    for (auto it = preset.levels.cbegin(); it != preset.levels.cend(); ++it)
        target.insert(it.key(), it.value());
    applyPresetLevels(target, preset.transitionMs);
}

void GroupControlPanel::stopTransition()
{
    if (transitionTimer.isActive())
        transitionTimer.stop();
    transitionMs = 0;
    modifiedReported = false;
    startLevels.clear();
    targetLevels.clear();
}

qint64 GroupControlPanel::elapsedMs() const
{
    return m_clock ? m_clock() : transitionClock.elapsed();
}

void GroupControlPanel::applyPresetLevels(const QMap<int, int>& levels, int ms)
{
    if (!m_layout)
        return;
    stopTransition();
    if (levels.isEmpty())
        return;
    if (ms <= 0 || m_layout->liveGroupLevels() == levels) {
        m_layout->setGroupLevels(levels, true, true);
        statusText->setText(group_control_panel::text("Preset applied.", "预设已应用。"));
        return;
    }
    transitionMs = ms;
    modifiedReported = false;
    startLevels = m_layout->liveGroupLevels();
    targetLevels = levels;
    transitionStart = elapsedMs();
    transitionTimer.start();
    statusText->setText(group_control_panel::text("Preset transitioning...", "预设切换中..."));
}

void GroupControlPanel::advanceTransition()
{
    catchUp();
    if (!m_layout) {
        stopTransition();
        return;
    }
    double t = transitionMs < 1 ? 1.0 : qMin(1.0, double(elapsedMs() - transitionStart) / transitionMs);
    if (t < 0)
        t = 0;
    QMap<int, int> levels;
    for (auto it = targetLevels.cbegin(); it != targetLevels.cend(); ++it) {
        const int s = startLevels.value(it.key(), kMaxGroupLevel);
        // Halves round towards positive infinity (-2.5 gives -2, 2.5 gives 3).
        levels.insert(it.key(), s + int(std::floor((it.value() - s) * t + 0.5)));
    }
    m_layout->setGroupLevels(levels, false, !modifiedReported);
    modifiedReported = true;
    showFaderLevels(levels);
    if (t >= 1.0) {
        transitionTimer.stop();
        const QMap<int, int> target = targetLevels;
        m_layout->setGroupLevels(target, true, false);
        statusText->setText(group_control_panel::text("Preset applied.", "预设已应用。"));
    }
}

void GroupControlPanel::warn(const QString& title, const QString& message)
{
    if (warningSink)
        warningSink(title, message);
    else
        QMessageBox::warning(this, title, message, QMessageBox::Ok);
}

void GroupControlPanel::importPresets()
{
    catchUp();
    if (!m_layout)
        return;
    const QString title = group_control_panel::text("Import Group Control", "导入组控制");
    const QString path = fileChooser ? fileChooser(false)
                                     : QFileDialog::getOpenFileName(this, title, lumensdk::chooserFolder(QStringLiteral("group-control")),
                                         lumensdk::fileFilter(lumensdk::file_filters::groupControl));
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("group-control"), path);
    QString error;
    QStringList skipped; // one line per kind
    if (!m_layout->importGroupControl(path, &error, true, &skipped)) {
        warn(title, error);
        return;
    }
    statusText->setText(group_control_panel::text("Group control data imported.", "组控制数据已导入。"));
    // What the file held that the import could not take, once per kind.
    if (!skipped.isEmpty()) {
        warn(title, group_control_panel::text("The group control data was imported, except for:",
                                              "组控制数据已导入，但以下内容未能读取：")
                        + QLatin1Char('\n') + skipped.join(QLatin1Char('\n')));
    }
}

void GroupControlPanel::exportPresets()
{
    catchUp();
    if (!m_layout)
        return;
    const QString title = group_control_panel::text("Export Group Control", "导出组控制");
    // The import's filter: a ".json" name is kept, any other gets ".gctl.json".
    const QString filter = lumensdk::fileFilter(lumensdk::file_filters::groupControl);
    const QString path = lumensdk::withFilterSuffix(
        fileChooser ? fileChooser(true)
                    : lumensdk::getSaveFileName(this, title, lumensdk::chooserFolder(QStringLiteral("group-control")), filter),
        filter);
    if (path.isEmpty())
        return;
    lumensdk::rememberChooserFolder(QStringLiteral("group-control"), path);
    QString error;
    if (m_layout->exportGroupControl(path, &error))
        statusText->setText(group_control_panel::text("Group control data exported.", "组控制数据已导出。"));
    else
        warn(title, error);
}

void GroupControlPanel::retranslateTexts()
{
    presetTitle->setText(group_control_panel::text("Group Preset", "组预设"));
    settingsButton->setText(group_control_panel::text("Settings", "设置"));
    nameCaption->setText(group_control_panel::text("Preset Name", "预设名称"));
    editorTitle->setText(group_control_panel::text("Group Control", "组控制"));
    defaultButton->setText(group_control_panel::text("Default", "默认"));
    saveButton->setText(group_control_panel::text("Save", "保存"));
    importButton->setText(group_control_panel::text("Import", "导入"));
    exportButton->setText(group_control_panel::text("Export", "导出"));
    clearButton->setText(group_control_panel::text("Clear", "清除"));
    lockButton->setText(editMode ? group_control_panel::text("Lock", "锁定") : group_control_panel::text("Edit", "编辑"));
    timeLabel->setText(group_control_panel::text("Time (ms)", "切换时间"));
    if (noGroupsLabel)
        noGroupsLabel->setText(group_control_panel::text("No groups", "当前没有可控制的灯具组"));
    // Tool tips carry texts of the language too: compare fresh.
    for (QPushButton* b : qAsConst(presetButtons))
        b->setToolTip(QString());
    for (int slot = kMinPresetSlot; slot <= kMaxPresetSlot; ++slot)
        refreshPresetButton(slot);
    refreshPresetEditor();
}

void GroupControlPanel::refreshThemeStyle()
{
    if (styleGuard)
        return;
    styleGuard = true;
    QString sheet = QString::fromLatin1(group_control_panel::kStyleTemplate)
                        .arg(ThemeManager::windowBackgroundColor(), ThemeManager::panelBackgroundColor(),
                            ThemeManager::borderColor(), ThemeManager::textColor(), ThemeManager::elevatedPanelColor(),
                            ThemeManager::accentColor(), ThemeManager::mutedTextColor(), ThemeManager::borderColor());
    sheet.replace(QLatin1String("@ACCENT_FG@"), ThemeManager::accentForegroundColor());
    sheet.replace(QLatin1String("@ACCENT_TEXT@"), ThemeManager::accentTextColor());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    group_control_panel::fitPresetColumn(presetPanel, presetScroll, presetContainer);
    styleGuard = false;
}

void GroupControlPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        refreshThemeStyle();
}
