#pragma once

#include <QMainWindow>
#include <QMultiMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTextEdit;

// The form of the DXF import window, built in code.
class Ui_DXF
{
public:
    QWidget* centralwidget = nullptr;
    QWidget* widget = nullptr;
    QPushButton* pushButton_ImportDXF = nullptr;
    QWidget* widget_2 = nullptr;
    QLabel* label_2 = nullptr;
    QComboBox* comboBox_RgbType = nullptr;
    QWidget* widget_3 = nullptr;
    QLabel* label_Ratio = nullptr;
    QComboBox* comboBox_Ratio = nullptr;
    QTextEdit* textEdit = nullptr;
    QLabel* label = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The DXF import window: reads a wiring drawing (lamps as circles, wires as
// lines, controller ports as text labels) into the scratch tables of lw.db,
// orders the lamps into port chains, shows the drawing and hands the chains
// to the pixel map. One per process, shown and hidden.
class DXF : public QMainWindow
{
    Q_OBJECT
public:
    explicit DXF(QWidget* parent = nullptr);
    ~DXF() override;

    // --- entity reader and scratch tables ---------------------------------
    // Replaces the scratch tables with the entities of the file. False, with
    // lastReadError set and the tables as they were (unopened file) or empty,
    // when the file cannot be read or a row cannot be stored.
    bool ReadDxfFiel(const QString& path);
    void clearScratchTables();
    void computeLampExtent();
    void showProgressDialog();
    static bool isAllDigits(const QString& text);

    // --- port-chain analysis ----------------------------------------------
    void DxfDataDispose();

    // --- window -----------------------------------------------------------
    bool importDxfFileForAutomation(const QString& path, bool drawToMapLayout);
    void DeleteItem();
    void showDxfScene();
    void showMessages(const QStringList& entries);
    void applyTheme();
    QString themeStyleSheet() const;

    Ui_DXF* ui = nullptr;
    int minX = 0;
    int minY = 0;
    int cellsX = 0;
    int cellsY = 0;
    int ratioX = 1;
    int ratioY = 1;
    QStringList lineList;
    QProgressDialog* progressDialog = nullptr;
    QTextEdit* textEdit = nullptr;
    // Label key up to its first "-" -> "key:lamps", in insertion order.
    QMultiMap<QString, QString> chainSummary;
    // Lines the analysis adds below the summary (refused ports, shared
    // addresses).
    QStringList importNotes;
    QString lastReadError;
    int circleCount = 0;
    int lineCount = 0;
    int textCount = 0;
    // Asked for the file of the interactive import; tests answer it.
    std::function<QString(QWidget* parent)> fileChooser;

    // Files above this size are refused before they are read.
    static constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;
    static constexpr int kMaxPort = 1024;

signals:
    void closeEvent();

public slots:
    void on_pushButton_ImportDXF_clicked();
    void LanguageChange(int language);
    void on_comboBox_Ratio_currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Steps shared by both import flows after the checks: pause, remove the
    // old drawing, read, analyse, show, place (when asked), resume.
    bool runImport(const QString& path, bool drawToMapLayout);
    void warnAboutSharedUniverses();
    QSize recordedLabelSize;
};

// The DXF window; null until the main window fetched it from its plug-in.
DXF*& g_dxfLayout();

// Makes the DXF window the widget of the "core.dxfview" feature.
void installDxfViewFeature();
