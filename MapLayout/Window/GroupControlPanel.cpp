#include "GroupControlPanel.h"

#include "FixtureGroup.h"
#include "MapLayout.h"
#include "ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

GroupControlPanel::GroupControlPanel(MapLayout* layout, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupControlPanel"));
    m_steady.start();
    auto* root = new QVBoxLayout(this);
    m_faderColumn = new QVBoxLayout();
    root->addLayout(m_faderColumn);

    auto* presetRow = new QHBoxLayout();
    m_slot = new QSpinBox(this);
    m_slot->setRange(kMinPresetSlot, kMaxPresetSlot);
    m_presetName = new QLineEdit(this);
    m_transition = new QSpinBox(this);
    m_transition->setRange(0, kMaxTransitionMs);
    m_transition->setSuffix(QStringLiteral(" ms"));
    presetRow->addWidget(m_slot);
    presetRow->addWidget(m_presetName, 1);
    presetRow->addWidget(m_transition);
    root->addLayout(presetRow);

    auto* buttons = new QHBoxLayout();
    auto* recall = new QPushButton(QStringLiteral("Recall"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    auto* defaults = new QPushButton(QStringLiteral("Default"), this);
    for (QPushButton* b : {recall, save, clear, defaults})
        buttons->addWidget(b);
    root->addLayout(buttons);
    m_status = new QLabel(this);
    root->addWidget(m_status);
    root->addStretch(1);

    connect(recall, &QPushButton::clicked, this, [this] { recallPreset(m_slot->value()); });
    connect(save, &QPushButton::clicked, this, &GroupControlPanel::savePreset);
    connect(clear, &QPushButton::clicked, this, &GroupControlPanel::clearPreset);
    connect(defaults, &QPushButton::clicked, this, &GroupControlPanel::applyDefaults);
    m_fadeTimer.setInterval(kFadeIntervalMs);
    connect(&m_fadeTimer, &QTimer::timeout, this, &GroupControlPanel::fadeTick);

    setMapLayout(layout);
}

void GroupControlPanel::setMapLayout(MapLayout* layout)
{
    if (layout == m_layout)
        return;
    if (m_layout)
        disconnect(m_layout, nullptr, this, nullptr);
    m_layout = layout;
    if (m_layout) {
        connect(m_layout, &MapLayout::groupControlStateChanged, this, &GroupControlPanel::refresh,
            Qt::UniqueConnection);
        connect(m_layout, &MapLayout::layoutModified, this, &GroupControlPanel::refresh, Qt::UniqueConnection);
    }
    refresh();
}

qint64 GroupControlPanel::now() const
{
    return m_clock ? m_clock() : m_steady.elapsed();
}

void GroupControlPanel::refresh()
{
    if (!m_layout)
        return;
    m_layout->syncGroupControl();
    const QList<GroupControlGroup> groups = m_layout->groupControlGroups();
    QSet<int> present;
    for (const GroupControlGroup& g : groups) {
        present.insert(g.groupId);
        QSlider* slider = m_faders.value(g.groupId, nullptr);
        if (!slider) {
            auto* row = new QWidget(this);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* name = new QLabel(row);
            name->setObjectName(QStringLiteral("groupControlName"));
            slider = new QSlider(Qt::Horizontal, row);
            slider->setRange(0, kMaxGroupLevel);
            line->addWidget(name, 1);
            line->addWidget(slider, 2);
            m_faderColumn->addWidget(row);
            m_faders.insert(g.groupId, slider);
            const int id = g.groupId;
            connect(slider, &QSlider::valueChanged, this, [this, id](int value) {
                if (m_layout)
                    m_layout->setGroupLevel(id, value, false, true);
            });
        }
        if (auto* name = slider->parentWidget()->findChild<QLabel*>(QStringLiteral("groupControlName")))
            name->setText(QStringLiteral("%1 (%2)").arg(g.name).arg(g.fixtureCount));
        const QSignalBlocker blocker(slider);
        slider->setValue(g.level);
    }
    for (auto it = m_faders.begin(); it != m_faders.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->parentWidget()->deleteLater();
        it = m_faders.erase(it);
    }
    const QSignalBlocker blocker(m_slot);
    m_slot->setValue(m_layout->selectedPresetSlot());
}

void GroupControlPanel::applyDefaults()
{
    m_fadeTimer.stop();
    if (m_layout)
        m_layout->setGroupLevels(m_layout->defaultGroupLevels(), true, true);
}

void GroupControlPanel::recallPreset(int slot)
{
    if (!m_layout)
        return;
    m_fadeTimer.stop();
    m_layout->setSelectedPresetSlot(slot, true, true);
    const GroupControlPreset preset = m_layout->groupPreset(slot);
    if (preset.levels.isEmpty())
        return;
    const QMap<int, int> live = m_layout->liveGroupLevels();
    bool differs = false;
    for (auto it = preset.levels.cbegin(); it != preset.levels.cend(); ++it)
        differs = differs || live.value(it.key(), -1) != it.value();
    if (preset.transitionMs > 0 && differs) {
        m_fadeFrom = live;
        m_fadeTo = preset.levels;
        m_fadeMs = preset.transitionMs;
        m_fadeStart = now();
        m_firstTick = true;
        m_fadeTimer.start();
        return;
    }
    m_layout->setGroupLevels(preset.levels, true, true);
}

void GroupControlPanel::fadeTick()
{
    if (!m_layout) {
        m_fadeTimer.stop();
        return;
    }
    const double progress = m_fadeMs > 0 ? qMin(1.0, double(now() - m_fadeStart) / m_fadeMs) : 1.0;
    if (progress >= 1.0) {
        m_fadeTimer.stop();
        m_layout->setGroupLevels(m_fadeTo, true, false);
        return;
    }
    QMap<int, int> levels;
    for (auto it = m_fadeTo.cbegin(); it != m_fadeTo.cend(); ++it) {
        const int start = m_fadeFrom.value(it.key(), kMaxGroupLevel);
        levels.insert(it.key(), start + qRound((it.value() - start) * progress));
    }
    m_layout->setGroupLevels(levels, false, m_firstTick);
    m_firstTick = false;
}

void GroupControlPanel::savePreset()
{
    if (!m_layout)
        return;
    const QMap<int, int> live = m_layout->liveGroupLevels();
    if (live.isEmpty()) {
        m_status->setText(QStringLiteral("No groups to save."));
        return;
    }
    GroupControlPreset preset;
    preset.slot = m_slot->value();
    preset.name = m_presetName->text().trimmed();
    preset.transitionMs = m_transition->value();
    preset.levels = live;
    m_layout->saveGroupPreset(preset, true);
    m_status->clear();
}

void GroupControlPanel::clearPreset()
{
    if (m_layout)
        m_layout->clearGroupPreset(m_layout->selectedPresetSlot(), true);
}
