#include "GroupInspectorPanel.h"

#include "ThemeManager.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace group_inspector_panel {

const char* const kStyle
    = "QWidget#groupInspectorPanel, QWidget#groupInspectorSection {background-color: %1;color: %2;}"
      "QLabel#groupInspectorTitle {color: %2;min-height: 24px;}"
      "QWidget#groupInspectorRow {background-color: %1;}"
      "QLineEdit, QPushButton {background-color: %3;color: %2;border: 1px solid %4;border-radius: 4px;"
      "min-height: 22px;}"
      "QSpinBox {background-color: %3;color: %2;border: 1px solid %4;border-radius: 6px;min-height: 22px;"
      "padding: 1px 18px 1px 6px;}"
      "QSpinBox::up-button, QSpinBox::down-button {subcontrol-origin: border;width: 14px;background: transparent;"
      "border: none;}"
      "QSpinBox::up-button {subcontrol-position: top right;}"
      "QSpinBox::down-button {subcontrol-position: bottom right;}"
      "QSpinBox::up-button:hover, QSpinBox::down-button:hover {background-color: %5;}"
      "QSpinBox::up-arrow {image: url(%6);width: 8px;height: 5px;}"
      "QSpinBox::down-arrow {image: url(%7);width: 8px;height: 5px;}"
      "QPushButton:hover {background-color: %5;}"
      "QTableWidget#groupInspectorPropertyTable {background-color: %1;color: %2;border: 1px solid %4;}"
      "QHeaderView::section {background-color: %3;color: %2;border: 0;padding: 4px;}";

QWidget* makeSection(QWidget* parent, QVBoxLayout** column)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("groupInspectorSection"));
    *column = new QVBoxLayout(section);
    (*column)->setContentsMargins(0, 5, 0, 5);
    (*column)->setSpacing(4);
    return section;
}

} // namespace group_inspector_panel

GroupInspectorPanel::GroupInspectorPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupInspectorPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto title = [](QWidget* parent) {
        auto* l = new QLabel(parent);
        l->setObjectName(QStringLiteral("groupInspectorTitle"));
        return l;
    };

    QVBoxLayout* general = nullptr;
    QWidget* generalSection = group_inspector_panel::makeSection(this, &general);
    generalTitle = title(generalSection);
    general->addWidget(generalTitle);
    nameLabel = new QLabel(generalSection);
    nameField = new QLineEdit(generalSection);
    general->addWidget(makeFormRow(generalSection, nameLabel, nameField));
    colourLabel = new QLabel(generalSection);
    colourButton = new QPushButton(generalSection);
    colourButton->setMinimumHeight(22);
    general->addWidget(makeFormRow(generalSection, colourLabel, colourButton));
    groupIdLabel = new QLabel(generalSection);
    groupIdSpin = makeSpinBox(generalSection, 1, 99999);
    general->addWidget(makeFormRow(generalSection, groupIdLabel, groupIdSpin));
    generalApply = new QPushButton(generalSection);
    general->addWidget(makeButtonRow(generalSection, generalApply));
    column->addWidget(generalSection);

    QVBoxLayout* control = nullptr;
    QWidget* controlSection = group_inspector_panel::makeSection(this, &control);
    controlTitle = title(controlSection);
    control->addWidget(controlTitle);
    defaultLabel = new QLabel(controlSection);
    defaultLevelSpin = makeSpinBox(controlSection, 0, 255);
    control->addWidget(makeFormRow(controlSection, defaultLabel, defaultLevelSpin));
    minimumLabel = new QLabel(controlSection);
    minimumLevelSpin = makeSpinBox(controlSection, 0, 255);
    control->addWidget(makeFormRow(controlSection, minimumLabel, minimumLevelSpin));
    maximumLabel = new QLabel(controlSection);
    maximumLevelSpin = makeSpinBox(controlSection, 0, 255);
    control->addWidget(makeFormRow(controlSection, maximumLabel, maximumLevelSpin));
    controlApply = new QPushButton(controlSection);
    control->addWidget(makeButtonRow(controlSection, controlApply));
    column->addWidget(controlSection);

    QVBoxLayout* props = nullptr;
    QWidget* propertiesSection = group_inspector_panel::makeSection(this, &props);
    propertiesTitle = title(propertiesSection);
    props->addWidget(propertiesTitle);
    properties = new QTableWidget(2, 2, propertiesSection);
    properties->setObjectName(QStringLiteral("groupInspectorPropertyTable"));
    properties->verticalHeader()->hide();
    properties->horizontalHeader()->setStretchLastSection(true);
    properties->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    properties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    properties->setSelectionMode(QAbstractItemView::NoSelection);
    properties->setFocusPolicy(Qt::NoFocus);
    properties->setShowGrid(false);
    props->addWidget(properties);
    column->addWidget(propertiesSection);

    connect(colourButton, &QPushButton::clicked, this, &GroupInspectorPanel::chooseColor);
    connect(generalApply, &QPushButton::clicked, this, &GroupInspectorPanel::emitGeneralApply);
    connect(controlApply, &QPushButton::clicked, this, &GroupInspectorPanel::emitControlApply);

    clearGroup();
    retranslateTexts();
    applyTheme();
}

QWidget* GroupInspectorPanel::makeFormRow(QWidget* parent, QLabel* label, QWidget* field)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("groupInspectorRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 0, 6, 0);
    line->setSpacing(4);
    label->setParent(row);
    label->setMinimumWidth(68);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setParent(row);
    line->addWidget(label, 0);
    line->addWidget(field, 1);
    return row;
}

QWidget* GroupInspectorPanel::makeButtonRow(QWidget* parent, QPushButton* button)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("groupInspectorRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(92, 2, 6, 0);
    line->setSpacing(6);
    button->setParent(row);
    line->addWidget(button);
    return row;
}

QSpinBox* GroupInspectorPanel::makeSpinBox(QWidget* parent, int minimum, int maximum)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setAlignment(Qt::AlignCenter);
    spin->setMinimumHeight(22);
    return spin;
}

QString GroupInspectorPanel::text(const char* english, const char* chinese) const
{
    return chineseLanguage ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

void GroupInspectorPanel::setGroup(const FixtureGroup& group, int fixtureCount, bool hasGroup)
{
    updating = true;
    currentGroupId = hasGroup ? group.id : 0;
    shownWithGroup = hasGroup;
    shownFixtureCount = hasGroup ? fixtureCount : 0;
    nameField->setText(hasGroup ? group.name : QString());
    if (hasGroup) {
        groupIdSpin->setValue(group.id > 0 ? group.id : 1);
        defaultLevelSpin->setValue(group.defaultLevel);
        minimumLevelSpin->setValue(group.minLevel);
        maximumLevelSpin->setValue(group.maxLevel);
        currentColor = group.color;
    } else {
        groupIdSpin->setValue(1);
        defaultLevelSpin->setValue(255);
        minimumLevelSpin->setValue(0);
        maximumLevelSpin->setValue(255);
        currentColor = QColor(QStringLiteral("#B7E61D"));
    }
    updateColorButton();
    setPropertyRow(0, text("Group ID", "灯具组 ID"), hasGroup ? QString::number(group.id) : QString());
    setPropertyRow(1, text("Fixture Count", "灯具组计数"), hasGroup ? QString::number(fixtureCount) : QString());
    setControlsEnabled(hasGroup);
    updating = false;
}

void GroupInspectorPanel::clearGroup()
{
    FixtureGroup empty;
    empty.id = 0;
    empty.name.clear();
    empty.color = QColor(QStringLiteral("#B7E61D"));
    empty.defaultLevel = 255;
    empty.minLevel = 0;
    empty.maxLevel = 255;
    setGroup(empty, 0, false);
}

void GroupInspectorPanel::updateColorButton()
{
    colourButton->setText(QString());
    colourButton->setStyleSheet(
        QStringLiteral("QPushButton {background-color: %1;border: 1px solid %2;border-radius: 4px;min-height: 22px;}")
            .arg(currentColor.name(), ThemeManager::borderColor()));
}

void GroupInspectorPanel::setControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(nameField), static_cast<QWidget*>(colourButton),
             static_cast<QWidget*>(groupIdSpin), static_cast<QWidget*>(generalApply),
             static_cast<QWidget*>(defaultLevelSpin), static_cast<QWidget*>(minimumLevelSpin),
             static_cast<QWidget*>(maximumLevelSpin), static_cast<QWidget*>(controlApply),
             static_cast<QWidget*>(properties)})
        w->setEnabled(enabled);
}

void GroupInspectorPanel::setPropertyRow(int row, const QString& name, const QString& value)
{
    if (!properties)
        return;
    auto* nameItem = new QTableWidgetItem(name);
    auto* valueItem = new QTableWidgetItem(value);
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    valueItem->setFlags(valueItem->flags() & ~Qt::ItemIsEditable);
    properties->setItem(row, 0, nameItem);
    properties->setItem(row, 1, valueItem);
}

QString GroupInspectorPanel::groupIdText() const
{
    QTableWidgetItem* item = properties ? properties->item(0, 1) : nullptr;
    return item ? item->text() : QString();
}

QString GroupInspectorPanel::fixtureCountText() const
{
    QTableWidgetItem* item = properties ? properties->item(1, 1) : nullptr;
    return item ? item->text() : QString();
}

void GroupInspectorPanel::chooseColor()
{
    if (updating || currentGroupId <= 0)
        return;
    const QColor chosen = colorChooser
        ? colorChooser(currentColor)
        : QColorDialog::getColor(currentColor, this, text("Select Display Color", "选择显示颜色"));
    if (!chosen.isValid())
        return;
    currentColor = chosen;
    updateColorButton();
}

void GroupInspectorPanel::emitGeneralApply()
{
    if (updating || currentGroupId <= 0)
        return;
    emit generalApplyRequested(nameField->text().trimmed(), currentColor, groupIdSpin->value());
}

void GroupInspectorPanel::emitControlApply()
{
    if (updating || currentGroupId <= 0)
        return;
    emit controlApplyRequested(defaultLevelSpin->value(), minimumLevelSpin->value(), maximumLevelSpin->value());
}

void GroupInspectorPanel::setChineseLanguage(bool chinese)
{
    if (chinese == chineseLanguage)
        return;
    chineseLanguage = chinese;
    retranslateTexts();
}

void GroupInspectorPanel::retranslateTexts()
{
    generalTitle->setText(text("General Group Settings", "常规灯具组设置"));
    controlTitle->setText(text("Group Control Settings", "灯具组控制设置"));
    propertiesTitle->setText(text("Group Properties", "灯具组属性"));
    nameLabel->setText(text("Display Name:", "显示名称："));
    colourLabel->setText(text("Display Color:", "显示颜色："));
    groupIdLabel->setText(text("Group ID:", "灯具组 ID："));
    defaultLabel->setText(text("Default:", "默认值："));
    minimumLabel->setText(text("Min:", "最小值："));
    maximumLabel->setText(text("Max:", "最大值："));
    generalApply->setText(text("Apply", "应用"));
    controlApply->setText(text("Apply", "应用"));
    properties->setHorizontalHeaderLabels({text("Property", "属性"), text("Value", "值")});
    const QString count = fixtureCountText();
    setPropertyRow(0, text("Group ID", "灯具组 ID"), currentGroupId > 0 ? QString::number(currentGroupId) : QString());
    setPropertyRow(1, text("Fixture Count", "灯具组计数"), count);
}

void GroupInspectorPanel::applyTheme()
{
    const bool light = ThemeManager::isLightTheme();
    const QString sheet = QString::fromLatin1(group_inspector_panel::kStyle)
                              .arg(ThemeManager::windowBackgroundColor(), ThemeManager::textColor(),
                                  ThemeManager::panelBackgroundColor(), ThemeManager::borderColor(),
                                  ThemeManager::hoverColor(),
                                  light ? QStringLiteral(":/qss/spinbox_up_light.svg")
                                        : QStringLiteral(":/qss/spinbox_up_dark.svg"),
                                  light ? QStringLiteral(":/qss/spinbox_down_light.svg")
                                        : QStringLiteral(":/qss/spinbox_down_dark.svg"));
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    QPalette pal = properties->palette();
    pal.setBrush(QPalette::Base, QColor(ThemeManager::windowBackgroundColor()));
    pal.setBrush(QPalette::Text, QColor(ThemeManager::textColor()));
    properties->setPalette(pal);
    updateColorButton();
}
