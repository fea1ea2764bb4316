#include "MapLayoutForm.h"

#include "FlowLayout.h"
#include "TopLevel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template <typename T>
T* named(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton* toolButton(QWidget* parent, const char* name, int width = 83)
{
    auto* b = named<QPushButton>(parent, name);
    b->setMinimumSize(width, 22);
    b->setMaximumSize(width, 22);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLineEdit* field(QWidget* parent, const char* name, QLayout* layout)
{
    auto* e = named<QLineEdit>(parent, name);
    layout->addWidget(e);
    return e;
}

} // namespace

QString Ui_MapLayout::text(const char* chinese, const char* english) const
{
    const QString source = QString::fromUtf8(chinese);
    const QString translated = QCoreApplication::translate("MapLayout", chinese);
    if (translated != source || language == 1)
        return translated;
    return QString::fromUtf8(english);
}

void Ui_MapLayout::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MapLayout"));
    window->resize(1152, 778);
    language = topLevel() ? topLevel()->language : 1;

    centralwidget = named<QWidget>(window, "centralwidget");
    auto* centralLayout = new QVBoxLayout(centralwidget);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    widget_8 = named<QWidget>(centralwidget, "widget_8");
    centralLayout->addWidget(widget_8);
    auto* column = new QVBoxLayout(widget_8);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    // Toolbar. Its buttons wrap onto a second row where the window is too
    // narrow for one (a small screen, the longer English texts), so none of
    // them, and nothing beside the canvas, is pushed past the window's edge.
    widget = named<QWidget>(widget_8, "widget");
    auto* bar = new FlowLayout(widget, 6, 8);
    bar->setContentsMargins(16, 16, 16, 16);
    pushButton_Matrix = toolButton(widget, "pushButton_Matrix");
    pushButton_Bulb = toolButton(widget, "pushButton_Bulb");
    pushButton_delete = toolButton(widget, "pushButton_delete");
    widget_12 = named<QWidget>(widget, "widget_12");
    auto* layers = new QHBoxLayout(widget_12);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->setSpacing(4);
    pushButton_Subtract = toolButton(widget_12, "pushButton_Subtract");
    comboBox_Z = named<QComboBox>(widget_12, "comboBox_Z");
    comboBox_Z->setMinimumSize(61, 22);
    comboBox_Z->setMaximumSize(61, 22);
    comboBox_Z->setEditable(false);
    for (int i = 1; i <= 10; ++i)
        comboBox_Z->addItem(QString::number(i));
    pushButton_Add = toolButton(widget_12, "pushButton_Add");
    // The theme makes buttons taller than the form's 22 pixels; the layer
    // box follows its buttons' height instead of cutting them at the foot.
    pushButton_Subtract->setMaximumHeight(QWIDGETSIZE_MAX);
    pushButton_Add->setMaximumHeight(QWIDGETSIZE_MAX);
    layers->addWidget(pushButton_Subtract);
    layers->addWidget(comboBox_Z);
    layers->addWidget(pushButton_Add);
    pushButton_Import = toolButton(widget, "pushButton_Import");
    pushButton_Save = toolButton(widget, "pushButton_Save");
    pushButton_Overlap = toolButton(widget, "pushButton_Overlap");
    pushButton_Revocation = toolButton(widget, "pushButton_Revocation", 45);
    pushButton_Recover = toolButton(widget, "pushButton_Recover", 45);
    pushButton_arbitrary = toolButton(widget, "pushButton_arbitrary");
    pushButton_alien = toolButton(widget, "pushButton_alien");
    for (QWidget* w : {static_cast<QWidget*>(pushButton_Matrix), static_cast<QWidget*>(pushButton_Bulb),
             static_cast<QWidget*>(pushButton_delete), widget_12, static_cast<QWidget*>(pushButton_Import),
             static_cast<QWidget*>(pushButton_Save), static_cast<QWidget*>(pushButton_Overlap),
             static_cast<QWidget*>(pushButton_Revocation), static_cast<QWidget*>(pushButton_Recover),
             static_cast<QWidget*>(pushButton_arbitrary), static_cast<QWidget*>(pushButton_alien)})
        bar->addWidget(w);
    column->addWidget(widget);

    // Work area.
    widget_11 = named<QWidget>(widget_8, "widget_11");
    auto* work = new QHBoxLayout(widget_11);
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(1);
    widget_14 = named<QWidget>(widget_11, "widget_14");
    auto* canvasArea = new QHBoxLayout(widget_14);
    canvasArea->setContentsMargins(0, 0, 0, 0);
    canvasArea->setSpacing(0);
    widget_15 = named<QWidget>(widget_14, "widget_15");
    widget_15->setFixedWidth(30);
    auto* left = new QVBoxLayout(widget_15);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    label = named<QLabel>(widget_15, "label");
    label->setFixedSize(30, 25);
    label_AxialY = named<QLabel>(widget_15, "label_AxialY");
    label_AxialY->setFixedWidth(30);
    left->addWidget(label);
    left->addWidget(label_AxialY, 1);
    widget_24 = named<QWidget>(widget_14, "widget_24");
    auto* right = new QVBoxLayout(widget_24);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    label_AxialX = named<QLabel>(widget_24, "label_AxialX");
    label_AxialX->setMinimumHeight(25);
    label_AxialX->setMaximumHeight(25);
    graphicsView = named<QGraphicsView>(widget_24, "graphicsView");
    graphicsView->setMinimumSize(100, 100);
    graphicsView->setFrameShape(QFrame::NoFrame);
    right->addWidget(label_AxialX);
    right->addWidget(graphicsView, 1);
    canvasArea->addWidget(widget_15);
    canvasArea->addWidget(widget_24, 1);
    widget_3 = named<QWidget>(widget_11, "widget_3");
    widget_3->setFixedWidth(260);
    work->addWidget(widget_14, 1);
    work->addWidget(widget_3);
    column->addWidget(widget_11, 1);

    // The form's fixture fields.
    auto* panel = new QVBoxLayout(widget_3);
    widget_Lamp = named<QWidget>(widget_3, "widget_Lamp");
    auto* lamp = new QVBoxLayout(widget_Lamp);
    label_Lamp = named<QLabel>(widget_Lamp, "label_Lamp");
    lamp->addWidget(label_Lamp);
    lineEdit_LampName = field(widget_Lamp, "lineEdit_LampName", lamp);
    lineEdit_ID = field(widget_Lamp, "lineEdit_ID", lamp);
    lineEdit_X = field(widget_Lamp, "lineEdit_X", lamp);
    lineEdit_Y = field(widget_Lamp, "lineEdit_Y", lamp);
    lineEdit_Z = field(widget_Lamp, "lineEdit_Z", lamp);
    widget_DMX = named<QWidget>(widget_3, "widget_DMX");
    auto* dmx = new QVBoxLayout(widget_DMX);
    label_2 = named<QLabel>(widget_DMX, "label_2");
    dmx->addWidget(label_2);
    lineEdit_DMXSpace = field(widget_DMX, "lineEdit_DMXSpace", dmx);
    lineEdit_DMXChennel = field(widget_DMX, "lineEdit_DMXChennel", dmx);
    widget_2 = named<QWidget>(widget_3, "widget_2");
    auto* arbitrary = new QVBoxLayout(widget_2);
    label_3 = named<QLabel>(widget_2, "label_3");
    arbitrary->addWidget(label_3);
    lineEdit_arbitrary_channel = field(widget_2, "lineEdit_arbitrary_channel", arbitrary);
    label_4 = named<QLabel>(widget_2, "label_4");
    arbitrary->addWidget(label_4);
    lineEdit_arbitrary_space = field(widget_2, "lineEdit_arbitrary_space", arbitrary);
    comboBox_arbitrary_type = named<QComboBox>(widget_2, "comboBox_arbitrary_type");
    comboBox_arbitrary_type->addItems({QStringLiteral("RGB"), QStringLiteral("RGBW")});
    arbitrary->addWidget(comboBox_arbitrary_type);
    lineEdit_arbitrary_channel->setText(QStringLiteral("1"));
    lineEdit_arbitrary_space->setText(QStringLiteral("1"));
    panel->addWidget(widget_Lamp);
    panel->addWidget(widget_DMX);
    panel->addWidget(widget_2);
    panel->addStretch(1);

    window->setCentralWidget(centralwidget);
    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

void Ui_MapLayout::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(text("地图布局", "Map Layout"));
    pushButton_Matrix->setText(text("矩阵大小", "Matrix Size"));
    pushButton_Bulb->setText(text("添加灯具", "Add"));
    pushButton_delete->setText(text("删除全部", "Delete All"));
    pushButton_Subtract->setText(text("上一层", "Upper"));
    pushButton_Add->setText(text("下一层", "Next"));
    pushButton_Import->setText(text("导入布局", "Import"));
    pushButton_Save->setText(text("保存布局", "Save"));
    pushButton_Overlap->setText(text("允许重叠", "Overlap"));
    pushButton_arbitrary->setText(text("任意点布局", "Point Layout"));
    pushButton_alien->setText(text("异形布局", "Irregular Layout"));
    label_Lamp->setText(text("灯具信息", "Fixture"));
    label_2->setText(text("DMX 信息", "DMX"));
    label_3->setText(text("起始通道：", "Start Channel:"));
    label_4->setText(text("起始空间：", "Start Universe:"));
}
