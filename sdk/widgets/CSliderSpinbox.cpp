#include "CSliderSpinbox.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <climits>
#include <cmath>

namespace lumensdk {

int sliderPositionForValue(double offset, double range, int sliderMax)
{
    if (sliderMax <= 0 || !(range > 0.0) || !std::isfinite(range))
        return 0;
    const double p = sliderMax * offset / range;
    // Limit before converting: a value far outside the range (or NaN) must
    // not reach an int conversion it does not fit into.
    if (!(p > 0.0))
        return 0;
    if (p >= sliderMax)
        return sliderMax;
    return static_cast<int>(std::trunc(p));
}

double sliderValueForPosition(int pos, double minimum, double range, int sliderMax, bool integer)
{
    if (sliderMax <= 0)
        return minimum;
    const double v = range * pos / sliderMax;
    if (integer)
        return std::floor(v + 0.5) + minimum;
    return v + minimum;
}

int sliderClickPosition(int px, int widthPx, int handleWidthPx, int sliderMax)
{
    if (widthPx <= 0)
        return 0;
    const int half = widthPx / 2;
    double g = px;
    if (px > half)
        g = double(px - half) * handleWidthPx / widthPx + px;
    const double p = std::trunc(double(sliderMax) * g / widthPx);
    if (p <= INT_MIN)
        return INT_MIN;
    if (p >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(p);
}

} // namespace lumensdk

namespace {
// Values beyond int are limited first (the spin box clamps them to its range
// anyway).
int limitedToInt(double x)
{
    if (std::isnan(x))
        return 0;
    if (x <= double(INT_MIN))
        return INT_MIN;
    if (x >= double(INT_MAX))
        return INT_MAX;
    return static_cast<int>(x);
}

// The integer spin box shows the nearest whole number, halves away from
// zero. Panels hand in scaled values (1.019 x 1000 is 1018.9999999999999):
// truncating them would show one step less than was saved.
int roundToInt(double x)
{
    return limitedToInt(std::round(x));
}

// A limit keeps its whole part (a limit must not be passed), but float noise
// of a scaled whole number (-1.019 x 1000) is no fraction and goes.
int limitToInt(double x)
{
    const double nearest = std::round(x);
    if (std::fabs(x - nearest) <= 1e-9 * std::max(1.0, std::fabs(x)))
        return limitedToInt(nearest);
    return limitedToInt(std::trunc(x));
}
} // namespace

CSliderSpinbox::CSliderSpinbox(CSliderSpinbox::SpinType type, QWidget* parent)
    : QWidget(parent)
    , currentType(type)
{
    labelFont.setPointSize(8);
    InitalContrls();

    connect(this, &CSliderSpinbox::SpinboxTypeChanged, this, &CSliderSpinbox::onTypeSwapped);
    connect(horizontalSlider, &QSlider::valueChanged, this, &CSliderSpinbox::onSliderMoved);
    connect(spinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this](int v) { onSpinEdited(spinBox, v); });
    connect(d_spinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this](double v) { onSpinEdited(d_spinBox, v); });

    setSpinButtonEnable(false);
}

CSliderSpinbox::~CSliderSpinbox()
{
    // A spin box that loses the focus while it is torn down may still report
    // a value; that must not reach the handlers of a half-destroyed control.
    spinBox->disconnect(this);
    d_spinBox->disconnect(this);
    horizontalSlider->disconnect(this);
    horizontalSlider->removeEventFilter(this);
    if (textLabel)
        textLabel->removeEventFilter(this);
}

void CSliderSpinbox::InitalContrls()
{
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(5, 1, 5, 1);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    horizontalSlider = new QSlider(this);
    horizontalSlider->setObjectName(QStringLiteral("horizontalSlider"));
    horizontalSlider->setMinimumSize(120, 0);
    horizontalSlider->setOrientation(Qt::Horizontal);
    horizontalSlider->setMinimum(0);
    horizontalSlider->setFixedHeight(15);
    horizontalSlider->setMaximum(1000);
    horizontalSlider->installEventFilter(this);
    horizontalLayout->addWidget(horizontalSlider);

    spinBox = new QSpinBox(this);
    spinBox->setObjectName(QStringLiteral("spinBox"));
    spinBox->setSingleStep(1);
    spinBox->setMinimumSize(40, 0);
    spinBox->setMaximum(100);
    spinBox->setMinimum(0);

    d_spinBox = new QDoubleSpinBox(this);
    d_spinBox->setObjectName(QStringLiteral("d_spinBox"));
    d_spinBox->setSingleStep(0.01);
    d_spinBox->setMinimumSize(40, 0);
    d_spinBox->setMaximum(100);
    d_spinBox->setMinimum(0);

    // The least height is what the row's number box needs: a fixed 20
    // pixels let a short panel squeeze its rows until the boxes overlapped,
    // where it should have scrolled.
    setMinimumWidth(210);

    if (currentType == IntSpin) {
        d_spinBox->hide();
        horizontalLayout->addWidget(spinBox);
        range = spinBox->maximum() - spinBox->minimum();
    } else {
        spinBox->hide();
        horizontalLayout->addWidget(d_spinBox);
        range = d_spinBox->maximum() - d_spinBox->minimum();
    }

    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 1);
}

double CSliderSpinbox::currentMinimum() const
{
    return currentType == IntSpin ? double(spinBox->minimum()) : d_spinBox->minimum();
}

void CSliderSpinbox::recomputeRange()
{
    if (currentType == IntSpin)
        range = double(spinBox->maximum()) - double(spinBox->minimum());
    else
        range = d_spinBox->maximum() - d_spinBox->minimum();
}

void CSliderSpinbox::setMinVal(double v)
{
    if (currentType == IntSpin)
        spinBox->setMinimum(limitToInt(v));
    else
        d_spinBox->setMinimum(v);
    recomputeRange();
}

void CSliderSpinbox::setMaxVal(double v)
{
    if (currentType == IntSpin)
        spinBox->setMaximum(limitToInt(v));
    else
        d_spinBox->setMaximum(v);
    recomputeRange();
}

void CSliderSpinbox::setVal(double x)
{
    if (settingValue)
        return;
    // NaN can be neither shown nor compared; it would stick as the value.
    if (std::isnan(x))
        return;
    if (qFuzzyCompare(1 + value, 1 + x))
        return;

    settingValue = true;
    const bool sliderWasBlocked = horizontalSlider->blockSignals(true);
    const bool spinWasBlocked = spinBox->blockSignals(true);
    const bool dSpinWasBlocked = d_spinBox->blockSignals(true);

    double f = 0.0;
    if (currentType != IntSpin) {
        d_spinBox->setValue(x);
        f = x - d_spinBox->minimum();
    } else {
        spinBox->setValue(roundToInt(x));
        f = x - spinBox->minimum();
    }
    horizontalSlider->setValue(
        lumensdk::sliderPositionForValue(f, range, horizontalSlider->maximum()));
    value = x;
    emit CSliderSpinboxChanged(x);

    settingValue = false;
    horizontalSlider->blockSignals(sliderWasBlocked);
    spinBox->blockSignals(spinWasBlocked);
    d_spinBox->blockSignals(dSpinWasBlocked);
}

double CSliderSpinbox::val()
{
    return value;
}

void CSliderSpinbox::setTextLabel(const QString& text, int position)
{
    if (!textLabel) {
        textLabel = new QLabel(this);
        textLabel->setFont(labelFont);
        textLabel->setMinimumSize(70, 0);
        // The caption keeps its whole text whatever font a theme gives it;
        // the slider gives way.
        textLabel->installEventFilter(this);
        labelPosition = position;
        if (position == 0) {
            textLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            horizontalLayout->insertWidget(0, textLabel);
        } else {
            textLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
            horizontalLayout->addWidget(textLabel);
        }
    }
    textLabel->setText(text);
    fitTextLabel();
}

void CSliderSpinbox::fitTextLabel()
{
    if (!textLabel)
        return;
    const QMargins m = textLabel->contentsMargins();
    const int needed = textLabel->fontMetrics().horizontalAdvance(textLabel->text()) + 2 * textLabel->margin()
                       + m.left() + m.right() + 2;
    textLabel->setMinimumWidth(qMax(70, needed));
}

QLabel* CSliderSpinbox::TextLabel()
{
    return textLabel;
}

void CSliderSpinbox::setSpinButtonEnable(bool enable)
{
    const auto symbols = enable ? QAbstractSpinBox::UpDownArrows : QAbstractSpinBox::NoButtons;
    spinBox->setButtonSymbols(symbols);
    d_spinBox->setButtonSymbols(symbols);
}

CSliderSpinbox::SpinType CSliderSpinbox::spinType()
{
    return static_cast<SpinType>(currentType);
}

void CSliderSpinbox::setSpinType(CSliderSpinbox::SpinType type)
{
    if (type == currentType)
        return;
    currentType = type;
    emit SpinboxTypeChanged(type);
}

void CSliderSpinbox::onTypeSwapped(CSliderSpinbox::SpinType type)
{
    if (type == DoubleSpin) {
        spinBox->hide();
        d_spinBox->show();
        delete horizontalLayout->replaceWidget(spinBox, d_spinBox);
    } else {
        d_spinBox->hide();
        spinBox->show();
        delete horizontalLayout->replaceWidget(d_spinBox, spinBox);
    }
}

void CSliderSpinbox::onSliderMoved(int p)
{
    sliderDriven = true;
    const int m = horizontalSlider->maximum();
    if (currentType == IntSpin) {
        const double v = lumensdk::sliderValueForPosition(p, spinBox->minimum(), range, m, true);
        spinBox->setValue(roundToInt(v));
    } else {
        d_spinBox->setValue(
            lumensdk::sliderValueForPosition(p, d_spinBox->minimum(), range, m, false));
    }
    sliderDriven = false;
}

void CSliderSpinbox::onSpinEdited(QWidget* source, double v)
{
    if (!source->isVisible())
        return;
    value = v;
    if (!sliderDriven) {
        // The slider only follows here. Letting it report back would map its
        // coarser position onto the spin box again and overwrite what the
        // user typed whenever the range is wider than the slider's steps.
        const QSignalBlocker block(horizontalSlider);
        horizontalSlider->setValue(lumensdk::sliderPositionForValue(
            v - currentMinimum(), range, horizontalSlider->maximum()));
    }
    emit CSliderSpinboxChanged(v);
}

bool CSliderSpinbox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == textLabel && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        fitTextLabel();
    if (watched == horizontalSlider && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            QStyleOptionSlider opt;
            opt.initFrom(horizontalSlider);
            opt.orientation = Qt::Horizontal;
            opt.minimum = horizontalSlider->minimum();
            opt.maximum = horizontalSlider->maximum();
            opt.sliderPosition = horizontalSlider->sliderPosition();
            opt.sliderValue = horizontalSlider->value();
            opt.singleStep = horizontalSlider->singleStep();
            opt.pageStep = horizontalSlider->pageStep();
            opt.tickPosition = horizontalSlider->tickPosition();
            opt.tickInterval = horizontalSlider->tickInterval();
            opt.upsideDown = horizontalSlider->invertedAppearance();
            opt.subControls = QStyle::SC_All;
            const QRect handle = horizontalSlider->style()->subControlRect(
                QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, horizontalSlider);
            const int px = qRound(me->localPos().x());
            horizontalSlider->setSliderPosition(lumensdk::sliderClickPosition(
                px, horizontalSlider->width(), handle.width(), horizontalSlider->maximum()));
        }
    }
    return QWidget::eventFilter(watched, event);
}
