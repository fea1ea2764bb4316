#pragma once

#include "FixtureGroup.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The inspector of one fixture group, shown right of the layout canvas while
// a group is shown: its name, colour and id ("General Group Settings") and
// its default, minimum and maximum level ("Group Control Settings"), each
// with an apply button that reports the fields' values.
class GroupInspectorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GroupInspectorPanel(QWidget* parent = nullptr);

    // Shows a group: name, id (at least 1), levels, colour, and the
    // properties "Group ID" and "Fixture Count".
    void setGroup(const FixtureGroup& group, int fixtureCount, bool hasGroup);
    // An empty group: colour #B7E61D, default 255, minimum 0, maximum 255.
    void clearGroup();

    void applyTheme();
    void setChineseLanguage(bool chinese);

    // The fields (tests drive them).
    QLineEdit* nameEdit() const { return m_name; }
    QPushButton* colorButton() const { return m_colorButton; }
    QSpinBox* idSpin() const { return m_id; }
    QSpinBox* defaultSpin() const { return m_default; }
    QSpinBox* minimumSpin() const { return m_min; }
    QSpinBox* maximumSpin() const { return m_max; }
    QPushButton* generalApplyButton() const { return m_generalApply; }
    QPushButton* controlApplyButton() const { return m_controlApply; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool hasGroup() const { return m_hasGroup; }
    int fixtureCount() const { return m_count; }
    QString groupIdText() const;
    QString fixtureCountText() const;

signals:
    void generalApplyRequested(const QString& name, const QColor& color, int groupId);
    void controlApplyRequested(int defaultValue, int minValue, int maxValue);

private:
    void applyTexts();
    void pickColor();

    QLabel* m_generalTitle = nullptr;
    QLabel* m_controlTitle = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_colorLabel = nullptr;
    QLabel* m_idLabel = nullptr;
    QLabel* m_defaultLabel = nullptr;
    QLabel* m_minLabel = nullptr;
    QLabel* m_maxLabel = nullptr;
    QLabel* m_idProperty = nullptr;
    QLabel* m_countProperty = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_colorButton = nullptr;
    QSpinBox* m_id = nullptr;
    QSpinBox* m_default = nullptr;
    QSpinBox* m_min = nullptr;
    QSpinBox* m_max = nullptr;
    QPushButton* m_generalApply = nullptr;
    QPushButton* m_controlApply = nullptr;
    QColor m_color = defaultGroupColor();
    bool m_hasGroup = false;
    bool m_chinese = true;
    int m_groupId = 0;
    int m_count = 0;
};
