#pragma once

#include <QPointer>
#include <QWidget>

class MapLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The fixture-block placement window ("Matrix Generator"): a block of plain
// fixtures with its start cell, quantities, intervals, start address, wiring
// order and colour order, placed on the layout with DrawLightLibrary.
//
// This is the placement window's minimal form: plain fixtures only; the
// fixture-library entries and their editor come with the fixture library.
class AddBulb : public QWidget
{
    Q_OBJECT
public:
    explicit AddBulb(QWidget* parent = nullptr);

    // The layout the block goes to; null: g_mapLayout().
    void setMapLayout(MapLayout* layout) { m_layout = layout; }
    MapLayout* mapLayout() const;

    // The next block continues the addressing here (channel 1..512).
    void SetStartAddress(int channel, int universe);
    void ApplyTheme();
    void UpdateDirectionPreview();
    // Closes the fixture-library editor window (none in this form).
    void CloseLibraryEditor();
    void setChineseLanguage(bool chinese);

    // The limits of one block.
    static constexpr int kMaxBlockFixtures = 174080;

    // Fields (tests drive them).
    QSpinBox* startX = nullptr;
    QSpinBox* startY = nullptr;
    QSpinBox* startZ = nullptr;
    QSpinBox* quantityX = nullptr;
    QSpinBox* quantityY = nullptr;
    QSpinBox* quantityZ = nullptr;
    QSpinBox* intervalX = nullptr;
    QSpinBox* intervalY = nullptr;
    QSpinBox* intervalZ = nullptr;
    QSpinBox* startUniverse = nullptr;
    QSpinBox* startChannel = nullptr;
    QSpinBox* lampsPerUniverse = nullptr;
    QComboBox* startCorner = nullptr;
    QComboBox* orientation = nullptr;
    QComboBox* colorType = nullptr;
    QCheckBox* snake = nullptr;
    QPushButton* confirmButton = nullptr;
    QLabel* directionPreview = nullptr;

public slots:
    // Places the block; refusals are told in the layout's hint label.
    void onConfirm();

private:
    void applyTexts();

    QPointer<MapLayout> m_layout;
    QList<QLabel*> m_labels;
    bool m_chinese = true;
    bool m_theming = false;
};
