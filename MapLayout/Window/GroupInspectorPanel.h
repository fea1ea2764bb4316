#pragma once

#include "FixtureGroup.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The inspector of the layout's current fixture group: its name, colour and
// id ("General Group Settings"), its default, minimum and maximum level
// ("Group Control Settings") and read-only properties. Each Apply button
// reports its section's values; the layout validates and stores them.
class GroupInspectorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit GroupInspectorPanel(QWidget* parent = nullptr);

    // Shows a group, or the empty state when hasGroup is false.
    void setGroup(const FixtureGroup& group, int fixtureCount, bool hasGroup);
    // The empty state: colour #B7E61D, default 255, minimum 0, maximum 255.
    void clearGroup();
    void setChineseLanguage(bool chinese);
    void applyTheme();

    // The fields (tests drive them).
    QLineEdit* nameEdit() const { return nameField; }
    QPushButton* colorButton() const { return colourButton; }
    QSpinBox* idSpin() const { return groupIdSpin; }
    QSpinBox* defaultSpin() const { return defaultLevelSpin; }
    QSpinBox* minimumSpin() const { return minimumLevelSpin; }
    QSpinBox* maximumSpin() const { return maximumLevelSpin; }
    QPushButton* generalApplyButton() const { return generalApply; }
    QPushButton* controlApplyButton() const { return controlApply; }
    QTableWidget* propertyTable() const { return properties; }
    QColor color() const { return currentColor; }
    bool hasGroup() const { return currentGroupId > 0 || shownWithGroup; }
    int fixtureCount() const { return shownFixtureCount; }
    QString groupIdText() const;
    QString fixtureCountText() const;

    // Seam for tests: the colour dialog (an invalid colour means cancelled).
    std::function<QColor(const QColor& initial)> colorChooser;

signals:
    void generalApplyRequested(const QString& name, const QColor& color, int groupId);
    void controlApplyRequested(int defaultValue, int minValue, int maxValue);

private slots:
    void chooseColor();
    void emitGeneralApply();
    void emitControlApply();

private:
    void retranslateTexts();
    void updateColorButton();
    void setControlsEnabled(bool enabled);
    void setPropertyRow(int row, const QString& name, const QString& value);
    QWidget* makeFormRow(QWidget* parent, QLabel* label, QWidget* field);
    QWidget* makeButtonRow(QWidget* parent, QPushButton* button);
    QSpinBox* makeSpinBox(QWidget* parent, int minimum, int maximum);
    QString text(const char* english, const char* chinese) const;

    QLabel* generalTitle = nullptr;
    QLabel* controlTitle = nullptr;
    QLabel* propertiesTitle = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* colourLabel = nullptr;
    QLabel* groupIdLabel = nullptr;
    QLabel* defaultLabel = nullptr;
    QLabel* minimumLabel = nullptr;
    QLabel* maximumLabel = nullptr;
    QLineEdit* nameField = nullptr;
    QPushButton* colourButton = nullptr;
    QSpinBox* groupIdSpin = nullptr;
    QSpinBox* defaultLevelSpin = nullptr;
    QSpinBox* minimumLevelSpin = nullptr;
    QSpinBox* maximumLevelSpin = nullptr;
    QPushButton* generalApply = nullptr;
    QPushButton* controlApply = nullptr;
    QTableWidget* properties = nullptr;

    int currentGroupId = 0;
    QColor currentColor = defaultGroupColor();
    bool chineseLanguage = true;
    bool updating = false;
    bool shownWithGroup = false;
    int shownFixtureCount = 0;
};
