#include "LampLibrayDataShow.h"

#include "FixtureLibrary.h"
#include "FixtureWindowStyle.h"
#include "ThemeManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

void Ui_LampLibrayDataShow::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("LampLibrayDataShow"));
    form->resize(640, 370);
    form->setMinimumSize(630, 370);
    form->setMaximumSize(640, 370);
    gridLayout = new QGridLayout(form);
    gridLayout->setContentsMargins(10, 18, 10, 10);

    auto* upper = new QHBoxLayout();
    upper->setSpacing(10);
    auto* sheet = new QWidget(form);
    sheet->setObjectName(QStringLiteral("widget_Sheet"));
    sheet->setMinimumSize(350, 264);
    auto* sheetGrid = new QGridLayout(sheet);
    sheetGrid->setSpacing(1);
    sheetGrid->setContentsMargins(1, 1, 1, 1);
    auto label = [form](const char* name) {
        auto* l = new QLabel(form);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    label_NameName = label("label_NameName");
    label_ValueName = label("label_ValueName");
    label_NameModel = label("label_NameModel");
    label_ValueModel = label("label_ValueModel");
    label_NameWab = label("label_NameWab");
    label_ValueWab = label("label_ValueWab");
    label_NameVoltage = label("label_NameVoltage");
    label_ValueVoltage = label("label_ValueVoltage");
    label_NamePixelQty = label("label_NamePixelQty");
    label_ValuePixelQty = label("label_ValuePixelQty");
    label_NameLedQty = label("label_NameLedQty");
    label_ValueLedQty = label("label_ValueLedQty");
    label_NamePower = label("label_NamePower");
    label_ValuePower = label("label_ValuePower");
    label_NameBeamAngle = label("label_NameBeamAngle");
    label_ValueBeamAngle = label("label_ValueBeamAngle");
    label_NameGreyscale = label("label_NameGreyscale");
    label_ValueGreyscale = label("label_ValueGreyscale");
    label_NameSize = label("label_NameSize");
    label_ValueSize = label("label_ValueSize");
    label_NameIPGrade = label("label_NameIPGrade");
    label_ValueIPGrade = label("label_ValueIPGrade");
    label_NameDescription = label("label_NameDescription");
    label_ValueDescription = label("label_ValueDescription");
    label_Picture = label("label_Picture");
    label_Picture2 = label("label_Picture2");
    for (int row = 0; row < XmlData::SheetDescription; ++row) {
        sheetGrid->addWidget(captionLabel(row), row, 0);
        sheetGrid->addWidget(valueLabel(row), row, 1);
    }
    label_ValueName->setMinimumHeight(35);
    upper->addWidget(sheet, 1);

    auto* pictures = new QVBoxLayout();
    pictures->setSpacing(10);
    for (QLabel* p : {label_Picture, label_Picture2}) {
        p->setFixedSize(LampLibrayDataShow::kPictureWidth, LampLibrayDataShow::kPictureHeight);
        pictures->addWidget(p);
    }
    upper->addLayout(pictures);
    gridLayout->addLayout(upper, 0, 0);

    label_NameDescription->setMaximumHeight(20);
    QFont bold = label_NameDescription->font();
    bold.setPointSize(9);
    bold.setWeight(75);
    label_NameDescription->setFont(bold);
    label_ValueDescription->setMaximumHeight(50);
    label_ValueDescription->setWordWrap(true);
    label_ValueDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    gridLayout->addWidget(label_NameDescription, 1, 0);
    gridLayout->addWidget(label_ValueDescription, 2, 0);
    retranslateUi(form);
}

void Ui_LampLibrayDataShow::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("LampLibrayDataShow", text); };
    form->setWindowTitle(tr("Form"));
    for (int row = 0; row < XmlData::SheetRowCount; ++row) {
        captionLabel(row)->setText(tr("TextLabel"));
        valueLabel(row)->setText(tr("TextLabel"));
    }
    label_NameName->setText(tr("Name 名称"));
    label_NameModel->setText(tr("Model 型号"));
    label_NameBeamAngle->setText(tr("Beam angle 发光角度"));
    label_NameDescription->setText(tr("Description 描述"));
    label_ValueName->setText(tr("LED pixel bar\n像素灯条"));
    label_ValueModel->setText(tr("LW-0000"));
    label_ValueDescription->setText(tr("Sample description of the fixture.\n灯具的示例描述。"));
    label_Picture->setText(tr("TextLabel"));
    label_Picture2->setText(tr("TextLabel"));
}

QLabel* Ui_LampLibrayDataShow::captionLabel(int row) const
{
    QLabel* const labels[XmlData::SheetRowCount] = {label_NameName, label_NameModel, label_NameWab,
        label_NameVoltage, label_NamePixelQty, label_NameLedQty, label_NamePower, label_NameBeamAngle,
        label_NameGreyscale, label_NameSize, label_NameIPGrade, label_NameDescription};
    return row >= 0 && row < XmlData::SheetRowCount ? labels[row] : nullptr;
}

QLabel* Ui_LampLibrayDataShow::valueLabel(int row) const
{
    QLabel* const labels[XmlData::SheetRowCount] = {label_ValueName, label_ValueModel, label_ValueWab,
        label_ValueVoltage, label_ValuePixelQty, label_ValueLedQty, label_ValuePower, label_ValueBeamAngle,
        label_ValueGreyscale, label_ValueSize, label_ValueIPGrade, label_ValueDescription};
    return row >= 0 && row < XmlData::SheetRowCount ? labels[row] : nullptr;
}

LampLibrayDataShow::LampLibrayDataShow(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_LampLibrayDataShow)
{
    ui->setupUi(this);
    fixture_window_style::prepareFixedWindow(this);
    // The chrome's title bar goes inside the sheet's fixed size.
    setMinimumSize(630, 370);
    setMaximumSize(640, 370);
    ApplyTheme();
}

LampLibrayDataShow::~LampLibrayDataShow()
{
    delete ui;
}

void LampLibrayDataShow::ShowLibraryData(XmlData entry)
{
    for (int row = 0; row < XmlData::SheetRowCount; ++row) {
        ui->captionLabel(row)->setText(entry.sheetLabels[size_t(row)]);
        ui->valueLabel(row)->setText(entry.sheetValues[size_t(row)]);
    }
    const QSize shown(kPictureWidth, kPictureHeight);
    // Paths resolve inside the library folder only; others show nothing.
    const QImage one = fixture_library::readPictureScaled(fixture_library::resolvePicturePath(entry.PictureOne), shown);
    const QImage two = fixture_library::readPictureScaled(fixture_library::resolvePicturePath(entry.PictureTwo), shown);
    ui->label_Picture->setPixmap(QPixmap::fromImage(one));
    ui->label_Picture2->setPixmap(QPixmap::fromImage(two));
}

void LampLibrayDataShow::ApplyTheme()
{
    fixture_window_style::applyPanelPalette(this);

    static const char kTemplate[] =
        "QWidget#LampLibrayDataShow, QWidget#LampLibrayDataShow QWidget { background-color: @PANEL_BG@; color: @TEXT@; }"
        "QWidget#LampLibrayDataShow QLabel { background-color: transparent; color: @TEXT@; border: none; }"
        "QWidget#LampLibrayDataShow QLabel#label_Picture, QWidget#LampLibrayDataShow QLabel#label_Picture2 {"
        " background-color: @ELEVATED_BG@; border: 1px solid @BORDER@; border-radius: 6px; }";
    const QString sheet = ThemeManager::fillStyleTemplate(kTemplate);
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void LampLibrayDataShow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        ApplyTheme();
    } else if (event->type() == QEvent::StyleChange) {
        ApplyTheme();
    }
}
