#pragma once

#include "XmlData.h"

#include <QWidget>

class QGridLayout;
class QLabel;

// The form of the product sheet: the caption and value label of each of the
// twelve rows and the two picture labels.
class Ui_LampLibrayDataShow
{
public:
    QGridLayout* gridLayout = nullptr;
    QLabel* label_NameName = nullptr;
    QLabel* label_ValueName = nullptr;
    QLabel* label_NameModel = nullptr;
    QLabel* label_ValueModel = nullptr;
    QLabel* label_NameWab = nullptr;
    QLabel* label_ValueWab = nullptr;
    QLabel* label_NameVoltage = nullptr;
    QLabel* label_ValueVoltage = nullptr;
    QLabel* label_NamePixelQty = nullptr;
    QLabel* label_ValuePixelQty = nullptr;
    QLabel* label_NameLedQty = nullptr;
    QLabel* label_ValueLedQty = nullptr;
    QLabel* label_NamePower = nullptr;
    QLabel* label_ValuePower = nullptr;
    QLabel* label_NameBeamAngle = nullptr;
    QLabel* label_ValueBeamAngle = nullptr;
    QLabel* label_NameGreyscale = nullptr;
    QLabel* label_ValueGreyscale = nullptr;
    QLabel* label_NameSize = nullptr;
    QLabel* label_ValueSize = nullptr;
    QLabel* label_NameIPGrade = nullptr;
    QLabel* label_ValueIPGrade = nullptr;
    QLabel* label_NameDescription = nullptr;
    QLabel* label_ValueDescription = nullptr;
    QLabel* label_Picture = nullptr;
    QLabel* label_Picture2 = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);

    // Caption and value label of each sheet row, indexed by XmlData::SheetRow.
    QLabel* captionLabel(int row) const;
    QLabel* valueLabel(int row) const;
};

// The product sheet of one fixture-library entry: twelve rows and two
// pictures. Keeps no entry; the caller hands it a copy to show.
class LampLibrayDataShow : public QWidget
{
    Q_OBJECT
public:
    explicit LampLibrayDataShow(QWidget* parent = nullptr);
    ~LampLibrayDataShow() override;

    // Fills every label and both pictures; neither shows nor moves the window.
    void ShowLibraryData(XmlData entry);
    void ApplyTheme();

    Ui_LampLibrayDataShow* form() const { return ui; }

    static constexpr int kPictureWidth = 260;
    static constexpr int kPictureHeight = 120;

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_LampLibrayDataShow* ui = nullptr;
};
