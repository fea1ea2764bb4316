#pragma once

#include "Xml.h"
#include "XmlData.h"

#include <QLabel>
#include <QMainWindow>

#include <functional>

class QAction;
class QListWidget;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

// The text of one entry row of the library list. Two left presses less than
// 300 ms apart load the entry; the right button offers "Read".
class CustomLabelLampBase : public QLabel
{
    Q_OBJECT
public:
    explicit CustomLabelLampBase(QWidget* parent = nullptr);
    ~CustomLabelLampBase() override;

    QTimer* pressTimer = nullptr;
    QString filePath;
    int pressCount = 0;
    QMenu* menu = nullptr; // no parent: the editor styles it itself
    QAction* readAction = nullptr;
    QAction* deleteAction = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;

signals:
    void clicked();
    void doubleClickedSignals(QString FilePath);
    void deleteActionSignals(QString FilePath);
    void ReadActionSignals(QString FilePath);

public slots:
    void mouseClickedEvent();
    void SlotTimerOut();
    void DeleteActionSlot();
    void ReadActionSlot();

private slots:
    void LanguageChange(int Langu);
};

// The container of one entry row; styled through "selectedLampBase".
class CustonWidgetLampBase : public QWidget
{
    Q_OBJECT
public:
    explicit CustonWidgetLampBase(QWidget* parent = nullptr);
};

// One product picture of the editor; the right button offers "Replace Image".
class CustomLabelPicture : public QLabel
{
    Q_OBJECT
public:
    explicit CustomLabelPicture(QWidget* parent = nullptr);
    ~CustomLabelPicture() override;

    int pressCount = 0;
    QString chosenPath; // a newly chosen picture, applied by the next save
    bool changed = false;
    QMenu* menu = nullptr;
    QAction* replaceAction = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override;

signals:
    void clicked();
    void doubleClicked();
    void deleteAction();
    void ChangeAction();

public slots:
    void mouseClickedEvent();
    void SlotTimerOut();
    void DeleteActionSlot();
    void PictureActionSlot();

private slots:
    void LanguageChange(int Langu);
};

// The widgets of the editor window that the code and the style sheet use.
class Ui_TamroLib
{
public:
    QWidget* centralwidget = nullptr;
    QWidget* widget_LampBase = nullptr;
    QLabel* label_LampBase = nullptr;
    QListWidget* listWidget_LampBase = nullptr;
    QWidget* widget_5 = nullptr;
    QTableWidget* tableWidget = nullptr;
    QLabel* label = nullptr;
    QWidget* widget_3 = nullptr;
    QWidget* widget_4 = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QPushButton* pushButton_Save = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The fixture-library editor: the library's entries on the left, the chosen
// entry's product sheet in a table, its two pictures on the right.
class TamroLib : public QMainWindow
{
    Q_OBJECT
public:
    explicit TamroLib(QWidget* parent = nullptr);
    ~TamroLib() override;

    void AddLampBase(XmlData entry, QString filePath);
    void ClearLampBase();
    void ApplyTheme();

    Ui_TamroLib* form() const { return ui; }
    const QList<CustomLabelLampBase*>& entryLabels() const { return lampLabels; }
    CustomLabelPicture* pictureLabel1() const { return picture1; }
    CustomLabelPicture* pictureLabel2() const { return picture2; }
    QString currentPath() const { return currentFilePath; }

    // Seams for tests: the open-file dialog and the message box.
    std::function<QString()> pictureChooser;
    std::function<void(const QString&)> messageSink;

    static QString libraryMenuStyleSheet();
    static constexpr int kPictureWidth = 280;
    static constexpr int kPictureHeight = 180;

protected:
    void changeEvent(QEvent* event) override;

signals:
    void SignalsModelChange(QString Model);

private slots:
    void ReadXmlFile(QString FilePath);
    void DeleteXmlFile(QString FilePath);
    void ChangeImage();
    void ChangeImage2();
    void TableChange(int row, int column);
    void on_pushButton_Save_clicked();
    void LanguageChange(int Langu);

public:
    // The slots as tests and the placement dialog reach them.
    void readEntry(const QString& path) { ReadXmlFile(path); }
    void save() { on_pushButton_Save_clicked(); }
    void choosePicture(int which) { which == 2 ? ChangeImage2() : ChangeImage(); }

private:
    void chooseInto(CustomLabelPicture* label);
    // Copies the chosen picture into the entry's folder under a name no other
    // file has; the new stored path, or empty when the copy failed.
    QString adoptPicture(const QString& chosen, const QString& entryFolder, const QString& stored);
    bool pictureUsedElsewhere(const QString& absolutePath, const QString& exceptFile) const;
    void tell(const QString& text);
    QString text(const char* chinese, const char* english) const;

    Ui_TamroLib* ui = nullptr;
    Xml xml;
    CustomLabelPicture* picture1 = nullptr;
    CustomLabelPicture* picture2 = nullptr;
    QList<CustomLabelLampBase*> lampLabels;
    QString currentFilePath;
};

namespace tamro_lib {
// The style's unpolish, polish and an update, so property-based rules apply at once.
void repolishWidget(QWidget* widget);
} // namespace tamro_lib
