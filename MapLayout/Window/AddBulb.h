#pragma once

#include "LibraryData.h"
#include "XmlData.h"

#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>

class LampLibrayDataShow;
class MapLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TamroLib;

// The controls of the placement dialog that the code and the style sheet use.
class Ui_AddBulb
{
public:
    QTabWidget* tabWidget = nullptr;
    QWidget* tab = nullptr;
    QWidget* widget_35 = nullptr;
    QLabel* label_Heading = nullptr;
    QLabel* label_Fixture = nullptr;
    QLabel* label_Addressing = nullptr;
    QSpinBox* spinBox_QuantityX = nullptr;
    QSpinBox* spinBox_QuantityY = nullptr;
    QSpinBox* spinBox_QuantityZ = nullptr;
    QSpinBox* spinBox_StartX = nullptr;
    QSpinBox* spinBox_StartY = nullptr;
    QSpinBox* spinBox_StartZ = nullptr;
    QSpinBox* spinBox_IntervalX = nullptr;
    QSpinBox* spinBox_IntervalY = nullptr;
    QSpinBox* spinBox_IntervalZ = nullptr;
    QComboBox* comboBox_initialPosition = nullptr;
    QComboBox* comboBox_orientation = nullptr;
    QCheckBox* checkBox_Snakelike = nullptr;
    QSpinBox* spinBox_DMXStartChannel = nullptr;
    QSpinBox* spinBox_DMXStartSpace = nullptr;
    QSpinBox* spinBox_SpaceNumber = nullptr;
    QComboBox* comboBox_RGB_RGBW = nullptr;
    QComboBox* comboBox_RotationAngle = nullptr;
    QLabel* label_Preview = nullptr;
    QLabel* label_NameName = nullptr;
    QLabel* label_NameModel = nullptr;
    QLabel* label_NameWab = nullptr;
    QLabel* label_HintMessage = nullptr;
    QPushButton* pushButton_Confirm = nullptr;
    // Captions of the controls, in the order of captionTexts().
    QList<QLabel*> captions;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

// The fixture-block placement dialog: a block of plain RGB/RGBW pixels or of
// a fixture-library type, with its start cell, quantities, intervals, wiring
// order and start address, placed through MapLayout::DrawLightLibrary. Owns
// the in-memory fixture library, the library editor and the product sheet.
class AddBulb : public QWidget
{
    Q_OBJECT
public:
    explicit AddBulb(QWidget* parent = nullptr);
    ~AddBulb() override;

    // The layout the block goes to; null: g_mapLayout().
    void setMapLayout(MapLayout* layout) { m_layout = layout; }
    MapLayout* mapLayout() const;

    // (Re)loads every usable ".qnl" file below the library folder.
    void InitLampLibrary();
    // The next block continues the addressing here.
    void SetStartAddress(int channel, int universe);
    void UpdateDirectionPreview();
    void ApplyTheme();
    void CloseLibraryEditor();
    int LibraryCount() const { return library.size(); }
    // Shows the library editor as the Ctrl+1 key does.
    void openLibraryEditor();
    // The layout window's language switch; the texts follow the catalogue.
    void setChineseLanguage(bool chinese);

    Ui_AddBulb* form() const { return ui; }
    TamroLib* libraryEditor() const { return lampLibraryEditor; }
    LampLibrayDataShow* productSheet() const { return dataShow; }
    const QMap<QString, XmlData>& libraryEntries() const { return library; }
    QPoint productSheetOffset() const { return sheetOffset; }
    bool themeRefreshPending() const { return refreshPending; }

    // Tests record the placement here instead of drawing on a layout.
    std::function<void(const LibraryData&, bool snake, int startCorner, int orientation, int colorType,
        int lampsPerUniverse, const XmlData& entry, int kind, int rotation)>
        placementSink;

    // False while InitLampLibrary runs, true after it.
    bool libraryLoaded = false;

    static constexpr int kMaxBlockFixtures = 174080;
    static constexpr int kLibraryFixtureKind = 10;
    static constexpr int kMaxStartUniverse = 1024;

public slots:
    void on_pushButton_Confirm_clicked();
    void on_comboBox_initialPosition_currentIndexChanged(int index);
    void on_comboBox_orientation_currentIndexChanged(int index);
    void on_checkBox_Snakelike_stateChanged(int state);
    void LanguageChange(int language);
    void on_comboBox_RGB_RGBW_currentIndexChanged(int index);
    void on_comboBox_RGB_RGBW_activated(const QString& text);
    void on_comboBox_RGB_RGBW_highlighted(const QString& text);
    void ModelChangeSlots(QString model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showEntryLabels(const XmlData& entry);
    XmlData entryFor(const QString& model) const;
    bool chinese() const;
    QString uiText(const char* chinese, const char* english) const;

    Ui_AddBulb* ui = nullptr;
    QPointer<MapLayout> m_layout;
    TamroLib* lampLibraryEditor = nullptr;
    LampLibrayDataShow* dataShow = nullptr;
    LibraryData block;
    QMap<QString, XmlData> library;
    QPoint sheetOffset;
    bool constructed = false;
    bool applyingTheme = false;
    bool refreshPending = false;
    int skippedEntries = 0;
    int languageOverride = 0; // the layout window's switch, when no language object exists
};
