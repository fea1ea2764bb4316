#pragma once

#include "lumenkit_global.h"

#include "ColorTableFile.h"

#include <QMetaType>
#include <QPointer>
#include <QRgb>
#include <QVector>
#include <QWidget>

#include <functional>

class CColorWidget;
class CGradientColorBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The "Color Table" editor: an ordered list of colours (five channels, a
// position and a fade value per row) that an effect cycles through or blends
// between. Effects read the rows' RGB colours from the public cvector and
// re-read it on colorListChanged. Closing the window only hides it.
class LUMENKIT_EXPORT ColorList : public QWidget
{
    Q_OBJECT
public:
    // The file dialogs and warning boxes of import and save. An empty member
    // falls back to the standard dialog; tests put their answers here.
    struct FileDialogs
    {
        std::function<QString(QWidget* parent, const QString& title, const QString& proposedName,
                              const QString& filter)>
            saveFileName;
        std::function<QString(QWidget* parent, const QString& title, const QString& filter)>
            openFileName;
        std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
    };

    explicit ColorList(QWidget* parent = nullptr);
    ~ColorList() override;

    // Loads the panel's colours as the table and as what Default restores,
    // without colorListChanged.
    void setDefaultColorList(QVector<QRgb>* colors);
    void AddColorToList(const QColor& c);
    void RemoveColorByRowIndex(int row);
    // Both ask for a file, then report problems in a warning box. True when
    // the table was read or written.
    bool importColorTable();
    bool saveColorTable();
    void notifyColorListChanged();
    int currentRow() const;

    static int clampChannel(int v);
    ColorTableEntry entryFromEditors() const;
    static ColorTableEntry entryFromColor(const QColor& c);
    static QString formatPosition(double pos);

    void refreshColorTable(int select);
    void refreshColorRow(int row);
    void selectRow(int row);
    void syncEditorsFromRow(int row);
    void setEditorValues(const ColorTableEntry& entry);
    void applyEntryToRow(int row, const ColorTableEntry& entry, bool notify);
    void updateCurrentEntryFromEditors();
    void syncLegacyVector(bool notify);
    void initializeDefaultEntries();
    void retranslateTexts();
    void ApplyThemeStyles();

    QVector<ColorTableEntry> entries() const { return tableEntries; }
    QVector<ColorTableEntry> defaults() const { return defaultEntries; }
    void setFileDialogs(const FileDialogs& dialogs) { fileDialogs = dialogs; }

    // The rows' colours as 0xFFrrggbb. Panels keep this pointer beyond the
    // editor's life, so the editor never frees it.
    QVector<QRgb>* cvector = nullptr;

signals:
    void colorListChanged(QVector<QRgb>* cvector);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void onCellEdited(QTableWidgetItem* item);
    void onSwatchColorSelected(const QColor& c);
    void openGradientBox();
    void onGradientValues(int r, int g, int b, int w, int a);
    void duplicateCurrentRow();
    void moveCurrentRow(int delta);
    void invertAll();
    void grayscaleAll();
    void restoreDefaults();
    void addFromEditors();
    void setRowLabel(int number);
    void warn(const QString& title, const QString& text);

    QVector<ColorTableEntry> tableEntries;
    QVector<ColorTableEntry> defaultEntries;
    // Freed with the editor: nothing else uses it.
    QPointer<CGradientColorBox> gradientBox;
    bool updatingTable = false;
    bool refreshingTable = false;
    bool applyingGradient = false;
    FileDialogs fileDialogs;

    CColorWidget* swatch = nullptr;
    QLineEdit* channelEdits[5] = {};
    QLabel* channelLabels[5] = {};
    QPushButton* gradientButton = nullptr;
    QPushButton* invertButton = nullptr;
    QPushButton* grayscaleButton = nullptr;
    QTableWidget* colorTableWidget = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* duplicateButton = nullptr;
    QLabel* colorTableRowLabel = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* upButton = nullptr;
    QPushButton* downButton = nullptr;
    QPushButton* defaultButton = nullptr;
    QPushButton* closeButton = nullptr;
};

// The argument type of colorListChanged, so panels may also connect queued.
Q_DECLARE_METATYPE(QVector<QRgb>*)
