#pragma once

#include <QString>

class QComboBox;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QWidget;

// The form of the layout window, built in code with the object names the
// window's style sheet and the name-connected slots rely on.
//
// Texts are Chinese source texts of the "MapLayout" translation context;
// when the UI is English and the installed catalogue has no entry, the
// English text of the form is shown.
class Ui_MapLayout
{
public:
    QWidget* centralwidget = nullptr;
    QWidget* widget_8 = nullptr;

    // Toolbar.
    QWidget* widget = nullptr;
    QPushButton* pushButton_Matrix = nullptr;
    QPushButton* pushButton_Bulb = nullptr;
    QPushButton* pushButton_delete = nullptr;
    QWidget* widget_12 = nullptr;
    QPushButton* pushButton_Subtract = nullptr;
    QComboBox* comboBox_Z = nullptr;
    QPushButton* pushButton_Add = nullptr;
    QPushButton* pushButton_Import = nullptr;
    QPushButton* pushButton_Save = nullptr;
    QPushButton* pushButton_Overlap = nullptr;
    QPushButton* pushButton_Revocation = nullptr;
    QPushButton* pushButton_Recover = nullptr;
    QPushButton* pushButton_arbitrary = nullptr;
    QPushButton* pushButton_alien = nullptr;

    // Work area: canvas with rulers, right panel.
    QWidget* widget_11 = nullptr;
    QWidget* widget_14 = nullptr;
    QWidget* widget_15 = nullptr;
    QLabel* label = nullptr;
    QLabel* label_AxialY = nullptr;
    QWidget* widget_24 = nullptr;
    QLabel* label_AxialX = nullptr;
    QGraphicsView* graphicsView = nullptr;
    QWidget* widget_3 = nullptr;

    // The form's own fixture fields inside widget_3 (the parameter panel
    // replaces them on screen; the model still writes into them).
    QWidget* widget_Lamp = nullptr;
    QLineEdit* lineEdit_LampName = nullptr;
    QLineEdit* lineEdit_ID = nullptr;
    QLineEdit* lineEdit_X = nullptr;
    QLineEdit* lineEdit_Y = nullptr;
    QLineEdit* lineEdit_Z = nullptr;
    QWidget* widget_DMX = nullptr;
    QLineEdit* lineEdit_DMXSpace = nullptr;
    QLineEdit* lineEdit_DMXChennel = nullptr;
    QWidget* widget_2 = nullptr;
    QLineEdit* lineEdit_arbitrary_channel = nullptr;
    QLineEdit* lineEdit_arbitrary_space = nullptr;
    QComboBox* comboBox_arbitrary_type = nullptr;
    QLabel* label_Lamp = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;

    // The UI language the texts are made for (1 Chinese, else English).
    int language = 1;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);

    // A form text in the language above (see the class comment).
    QString text(const char* chinese, const char* english) const;
};
