#include "GroupInspectorPanel.h"

#include "ThemeManager.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

GroupInspectorPanel::GroupInspectorPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupInspectorPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 5, 0, 5);
    root->setSpacing(4);

    auto makeTitle = [this] {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("groupInspectorTitle"));
        label->setMinimumHeight(24);
        return label;
    };
    auto makeSpin = [this](int lo, int hi) {
        auto* spin = new QSpinBox(this);
        spin->setRange(lo, hi);
        spin->setAlignment(Qt::AlignCenter);
        spin->setMinimumHeight(22);
        return spin;
    };

    m_generalTitle = makeTitle();
    root->addWidget(m_generalTitle);
    auto* general = new QFormLayout();
    general->setContentsMargins(6, 0, 6, 0);
    m_name = new QLineEdit(this);
    m_colorButton = new QPushButton(this);
    m_colorButton->setMinimumHeight(22);
    m_id = makeSpin(1, 99999);
    m_nameLabel = new QLabel(this);
    m_colorLabel = new QLabel(this);
    m_idLabel = new QLabel(this);
    general->addRow(m_nameLabel, m_name);
    general->addRow(m_colorLabel, m_colorButton);
    general->addRow(m_idLabel, m_id);
    root->addLayout(general);
    m_generalApply = new QPushButton(this);
    m_generalApply->setObjectName(QStringLiteral("groupInspectorApply"));
    auto* generalRow = new QHBoxLayout();
    generalRow->setContentsMargins(80, 2, 6, 0);
    generalRow->addWidget(m_generalApply);
    root->addLayout(generalRow);

    m_controlTitle = makeTitle();
    root->addWidget(m_controlTitle);
    auto* control = new QFormLayout();
    control->setContentsMargins(6, 0, 6, 0);
    m_default = makeSpin(0, 255);
    m_min = makeSpin(0, 255);
    m_max = makeSpin(0, 255);
    m_defaultLabel = new QLabel(this);
    m_minLabel = new QLabel(this);
    m_maxLabel = new QLabel(this);
    control->addRow(m_defaultLabel, m_default);
    control->addRow(m_minLabel, m_min);
    control->addRow(m_maxLabel, m_max);
    root->addLayout(control);
    m_controlApply = new QPushButton(this);
    m_controlApply->setObjectName(QStringLiteral("groupInspectorApply"));
    auto* controlRow = new QHBoxLayout();
    controlRow->setContentsMargins(80, 2, 6, 0);
    controlRow->addWidget(m_controlApply);
    root->addLayout(controlRow);

    m_idProperty = new QLabel(this);
    m_countProperty = new QLabel(this);
    for (QLabel* l : {m_idProperty, m_countProperty}) {
        l->setObjectName(QStringLiteral("groupInspectorProperty"));
        l->setContentsMargins(6, 0, 6, 0);
        root->addWidget(l);
    }

    connect(m_colorButton, &QPushButton::clicked, this, &GroupInspectorPanel::pickColor);
    connect(m_generalApply, &QPushButton::clicked, this,
        [this] { emit generalApplyRequested(m_name->text(), m_color, m_id->value()); });
    connect(m_controlApply, &QPushButton::clicked, this,
        [this] { emit controlApplyRequested(m_default->value(), m_min->value(), m_max->value()); });

    clearGroup();
    applyTheme();
}

void GroupInspectorPanel::setGroup(const FixtureGroup& group, int fixtureCount, bool hasGroup)
{
    m_hasGroup = hasGroup;
    m_groupId = qMax(1, group.id);
    m_count = fixtureCount;
    m_name->setText(group.name);
    m_id->setValue(m_groupId);
    m_default->setValue(group.defaultLevel);
    m_min->setValue(group.minLevel);
    m_max->setValue(group.maxLevel);
    setColor(group.color.isValid() ? group.color : defaultGroupColor());
    applyTexts();
}

void GroupInspectorPanel::clearGroup()
{
    FixtureGroup empty;
    empty.id = 1;
    setGroup(empty, 0, false);
    m_name->clear();
    m_groupId = 0;
    applyTexts();
}

void GroupInspectorPanel::setColor(const QColor& color)
{
    m_color = color;
    m_colorButton->setText(QString());
    m_colorButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; border-radius: 4px; }")
            .arg(color.name(), ThemeManager::borderColor()));
}

void GroupInspectorPanel::pickColor()
{
    const QColor picked = QColorDialog::getColor(m_color, this,
        m_chinese ? QStringLiteral("选择显示颜色") : QStringLiteral("Choose Display Colour"));
    if (picked.isValid())
        setColor(picked);
}

QString GroupInspectorPanel::groupIdText() const
{
    return m_idProperty->text();
}

QString GroupInspectorPanel::fixtureCountText() const
{
    return m_countProperty->text();
}

void GroupInspectorPanel::setChineseLanguage(bool chinese)
{
    m_chinese = chinese;
    applyTexts();
}

void GroupInspectorPanel::applyTexts()
{
    const bool zh = m_chinese;
    m_generalTitle->setText(zh ? QStringLiteral("常规灯具组设置") : QStringLiteral("General Group Settings"));
    m_controlTitle->setText(zh ? QStringLiteral("灯具组控制设置") : QStringLiteral("Group Control Settings"));
    m_nameLabel->setText(zh ? QStringLiteral("显示名称：") : QStringLiteral("Name:"));
    m_colorLabel->setText(zh ? QStringLiteral("显示颜色：") : QStringLiteral("Colour:"));
    m_idLabel->setText(zh ? QStringLiteral("灯具组 ID：") : QStringLiteral("Group ID:"));
    m_defaultLabel->setText(zh ? QStringLiteral("默认值：") : QStringLiteral("Default:"));
    m_minLabel->setText(zh ? QStringLiteral("最小值：") : QStringLiteral("Minimum:"));
    m_maxLabel->setText(zh ? QStringLiteral("最大值：") : QStringLiteral("Maximum:"));
    m_generalApply->setText(zh ? QStringLiteral("应用") : QStringLiteral("Apply"));
    m_controlApply->setText(zh ? QStringLiteral("应用") : QStringLiteral("Apply"));
    const QString none = QStringLiteral("-");
    m_idProperty->setText((zh ? QStringLiteral("灯具组 ID") : QStringLiteral("Group ID")) + QStringLiteral(": ")
        + (m_hasGroup ? QString::number(m_groupId) : none));
    m_countProperty->setText((zh ? QStringLiteral("灯具组计数") : QStringLiteral("Fixture Count"))
        + QStringLiteral(": ") + (m_hasGroup ? QString::number(m_count) : none));
}

void GroupInspectorPanel::applyTheme()
{
    // Place markers numbered from 1: QString::arg fills the lowest first.
    const QString sheet = QStringLiteral(
        "QLabel { color: %1; background: transparent; }"
        "QLabel#groupInspectorTitle { font-weight: 600; background-color: %4; padding-left: 12px; }"
        "QLabel#groupInspectorProperty { color: %5; }"
        "QLineEdit, QSpinBox { background-color: %3; color: %1; border: 1px solid %2; border-radius: 4px;"
        " padding: 1px 6px; min-height: 22px; }"
        "QPushButton#groupInspectorApply { background-color: %3; color: %1; border: 1px solid %2;"
        " border-radius: 4px; padding: 3px 10px; min-height: 22px; }"
        "QPushButton#groupInspectorApply:hover { background-color: %4; border-color: %6; }")
                              .arg(ThemeManager::textColor(), ThemeManager::borderColor(),
                                  ThemeManager::elevatedPanelColor(), ThemeManager::hoverColor(),
                                  ThemeManager::mutedTextColor(), ThemeManager::accentColor());
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
    setColor(m_color);
}
