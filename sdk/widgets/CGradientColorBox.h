#pragma once

#include "lumenkit_global.h"

#include <QVector>
#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

// The "Gradient Box": five vertical sliders R, G, B, W, A (0..255) and a
// preview of the (R, G, B) colour. Closing the window only hides it, so it
// keeps its values between uses.
class LUMENKIT_EXPORT CGradientColorBox : public QWidget
{
    Q_OBJECT
public:
    explicit CGradientColorBox(QWidget* parent = nullptr);
    ~CGradientColorBox() override;

    // Moves the sliders (each clamped to 0..255) without colorValuesChanged.
    void setColorValues(int r, int g, int b, int w, int a);

    QSlider* createSlider(const QString& name, int index);
    void syncPreview();
    void emitCurrentColor();
    void retranslateTexts();
    void ApplyThemeStyles();

signals:
    void colorValuesChanged(int r, int g, int b, int w, int a);
    void colorValuesCommitted();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applySliderValues(int r, int g, int b, int w, int a);
    void onGradientSliderMoved();

    QVector<QSlider*> sliders;
    QVector<QLabel*> valueLabels;
    QLabel* preview = nullptr;
    QPushButton* gradientCloseButton = nullptr;
    bool updatingSliders = false;
};
