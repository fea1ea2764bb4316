#pragma once

#include "lumenkit_global.h"

#include <QFont>
#include <QWidget>

class QDoubleSpinBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;

namespace lumensdk {

// The slider <-> value arithmetic of CSliderSpinbox, kept apart from the
// widget so it can be checked without a screen.

// Slider position of a value: trunc(sliderMax * offset / range), where offset
// is the value minus the spin box minimum. The result is already limited to
// 0..sliderMax (what the slider would clamp it to); an empty or broken range
// gives 0.
LUMENKIT_EXPORT int sliderPositionForValue(double offset, double range, int sliderMax);

// Value of a slider position: range * pos / sliderMax + minimum; integer
// controls round half up (floor(x + 0.5)) before adding the minimum.
LUMENKIT_EXPORT double sliderValueForPosition(int pos, double minimum, double range, int sliderMax,
                                              bool integer);

// Position a left click at pixel px of a slider widthPx wide jumps to. Clicks
// in the right half are pushed right by a share of the handle width so that
// the handle ends up under the cursor. A slider without width gives 0.
LUMENKIT_EXPORT int sliderClickPosition(int px, int widthPx, int handleWidthPx, int sliderMax);

} // namespace lumensdk

// One row of a slider and a spin box (integer or double) with an optional
// label. Whichever control the user moves, the other follows; the value is
// reported with CSliderSpinboxChanged.
class LUMENKIT_EXPORT CSliderSpinbox : public QWidget
{
    Q_OBJECT
public:
    enum SpinType { IntSpin = 0, DoubleSpin = 1 };

    explicit CSliderSpinbox(CSliderSpinbox::SpinType type, QWidget* parent = nullptr);
    ~CSliderSpinbox() override;

    // Limits of the spin box of the current type; the slider is not moved.
    // The integer type keeps a limit's whole part (float noise of a scaled
    // whole number counts as that number).
    void setMinVal(double v);
    void setMaxVal(double v);
    // Sets the value and emits CSliderSpinboxChanged when it differs from the
    // stored one. The stored value is kept exactly as given; the integer
    // spin box shows it rounded to the nearest whole number (halves away
    // from zero).
    void setVal(double x);
    double val();

    // Creates the label on the first call (position 0: before the slider,
    // otherwise after the spin box); later calls only change its text.
    void setTextLabel(const QString& text, int position);
    QLabel* TextLabel();

    void setSpinButtonEnable(bool enable);
    CSliderSpinbox::SpinType spinType();

    // Click-to-jump of the slider; the event still reaches the slider.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Builds the children; called once by the constructor.
    void InitalContrls();

signals:
    void SpinboxTypeChanged(CSliderSpinbox::SpinType type);
    void CSliderSpinboxChanged(double val);

public slots:
    void setSpinType(CSliderSpinbox::SpinType type);

private:
    void fitTextLabel();
    // Handlers connected by function pointer, so they add no meta-object
    // methods after the three above.
    void onTypeSwapped(CSliderSpinbox::SpinType type);
    void onSliderMoved(int p);
    void onSpinEdited(QWidget* source, double v);
    double currentMinimum() const;
    void recomputeRange();

    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpinBox* spinBox = nullptr;
    QDoubleSpinBox* d_spinBox = nullptr;
    QFont labelFont;
    int labelPosition = 0;
    QLabel* textLabel = nullptr;
    QSlider* horizontalSlider = nullptr;
    int currentType = IntSpin;
    double range = 100.0;
    double value = 0.0;
    bool sliderDriven = false;
    bool settingValue = false;
};
