// The slider-spinbox: its value <-> slider arithmetic, and the control as a
// user drives it (keys, clicks, typing) and as panels drive it (setVal,
// limits, labels, type swap).

#include "CSliderSpinbox.h"
#include "WheelGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Arithmetic

struct PositionCase
{
    const char* name;
    double offset;
    double range;
    int expected;
};

TEST(SliderMapping, ValueToPosition)
{
    const PositionCase cases[] = {
        {"middle", 50, 100, 500},
        {"truncates, never rounds", 2.79, 100, 27},
        {"negative range start", 7.3, 20, 365},
        {"double range 0..1", 0.333, 1, 333},
        {"above the range clamps to the end", 150, 100, 1000},
        {"below the range clamps to 0", -5, 100, 0},
        {"empty range stays at 0", 5, 0, 0},
        {"far outside does not overflow", 1e300, 1, 1000},
        {"far below does not overflow", -1e300, 1, 0},
        {"NaN value", kNaN, 100, 0},
        {"infinite range", 5, kInf, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumensdk::sliderPositionForValue(c.offset, c.range, 1000), c.expected) << c.name;
}

struct ValueCase
{
    const char* name;
    int pos;
    double minimum;
    double range;
    bool integer;
    double expected;
};

TEST(SliderMapping, PositionToValue)
{
    const ValueCase cases[] = {
        {"half rounds up", 5, 0, 100, true, 1},
        {"below half rounds down", 4, 0, 100, true, 0},
        {"negative minimum added after rounding", 25, -10, 20, true, -9},
        {"negative minimum, round down", 15, -10, 20, true, -10},
        {"end of an integer range", 1000, -10, 20, true, 10},
        {"double keeps fraction", 333, 0, 1, false, 0.333},
        {"double with offset", 500, 2, 4, false, 4},
        {"empty range gives the minimum", 700, 3, 0, true, 3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(lumensdk::sliderValueForPosition(c.pos, c.minimum, c.range, 1000, c.integer),
                         c.expected)
            << c.name;
    EXPECT_EQ(lumensdk::sliderValueForPosition(10, 4, 100, 0, true), 4) << "slider without steps";
}

struct ClickCase
{
    const char* name;
    int px;
    int width;
    int handle;
    int expected;
};

TEST(SliderMapping, ClickPosition)
{
    const ClickCase cases[] = {
        {"left half is proportional", 50, 200, 20, 250},
        {"right half pushed by the handle", 150, 200, 20, 775},
        {"exactly half counts as left", 100, 200, 20, 500},
        {"just right of half keeps the fraction", 101, 200, 20, 505},
        {"right end lands past the maximum", 200, 200, 20, 1050},
        {"left end", 0, 200, 20, 0},
        {"odd width", 3, 7, 4, 428},
        {"no width", 10, 0, 20, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lumensdk::sliderClickPosition(c.px, c.width, c.handle, 1000), c.expected) << c.name;
}

// ---------------------------------------------------------------------------
// The control

struct Control
{
    explicit Control(CSliderSpinbox::SpinType type)
        : w(std::make_unique<CSliderSpinbox>(type))
        , slider(w->findChild<QSlider*>(QStringLiteral("horizontalSlider")))
        , spin(w->findChild<QSpinBox*>(QStringLiteral("spinBox")))
        , dspin(w->findChild<QDoubleSpinBox*>(QStringLiteral("d_spinBox")))
        , changed(w.get(), &CSliderSpinbox::CSliderSpinboxChanged)
    {
    }

    void show()
    {
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }

    QList<double> emitted() const
    {
        QList<double> out;
        for (const auto& args : changed)
            out.append(args.at(0).toDouble());
        return out;
    }

    std::unique_ptr<CSliderSpinbox> w;
    QSlider* slider;
    QSpinBox* spin;
    QDoubleSpinBox* dspin;
    QSignalSpy changed;
};

TEST(SliderSpinbox, ConstructionAndInterface)
{
    Control c(CSliderSpinbox::IntSpin);
    ASSERT_TRUE(c.slider && c.spin && c.dspin);
    EXPECT_EQ(c.slider->minimum(), 0);
    EXPECT_EQ(c.slider->maximum(), 1000);
    EXPECT_EQ(c.spin->minimum(), 0);
    EXPECT_EQ(c.spin->maximum(), 100);
    EXPECT_EQ(c.spin->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(c.dspin->decimals(), 2);
    EXPECT_EQ(c.w->val(), 0.0);
    EXPECT_EQ(c.w->TextLabel(), nullptr);
    c.w->setSpinButtonEnable(true);
    EXPECT_EQ(c.spin->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    EXPECT_EQ(c.dspin->buttonSymbols(), QAbstractSpinBox::UpDownArrows);

    // Plug-ins connect by these meta-object methods; nothing may slip in
    // between or before them.
    const QMetaObject* mo = c.w->metaObject();
    const char* const expected[] = {"SpinboxTypeChanged(CSliderSpinbox::SpinType)",
                                    "CSliderSpinboxChanged(double)",
                                    "setSpinType(CSliderSpinbox::SpinType)"};
    ASSERT_EQ(mo->methodCount() - mo->methodOffset(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mo->method(mo->methodOffset() + i).methodSignature(), QByteArray(expected[i]));
}

struct SetValCase
{
    const char* name;
    CSliderSpinbox::SpinType type;
    double min;
    double max;
    double x;
    double shown;
    int slider;
};

TEST(SliderSpinbox, SetValShowsPlacesStoresAndEmits)
{
    const SetValCase cases[] = {
        {"integer rounds the shown value only", CSliderSpinbox::IntSpin, 0, 100, 2.7, 3, 27},
        {"integer rounds negatives to the nearest too", CSliderSpinbox::IntSpin, -10, 10, -2.7, -3, 365},
        {"integer rounds a half away from zero", CSliderSpinbox::IntSpin, -10, 10, -2.5, -3, 375},
        {"above the range: spin box and slider clamp", CSliderSpinbox::IntSpin, 0, 100, 150, 100, 1000},
        {"double rounds the shown value", CSliderSpinbox::DoubleSpin, 0, 1, 0.333, 0.33, 333},
        {"beyond int does not overflow", CSliderSpinbox::IntSpin, 0, 100, 1e12, 100, 1000},
    };
    for (const auto& k : cases) {
        Control c(k.type);
        c.w->setMinVal(k.min);
        c.w->setMaxVal(k.max);
        c.w->setVal(k.x);
        const double shown = k.type == CSliderSpinbox::IntSpin ? c.spin->value() : c.dspin->value();
        EXPECT_DOUBLE_EQ(shown, k.shown) << k.name;
        EXPECT_EQ(c.slider->value(), k.slider) << k.name;
        EXPECT_EQ(c.w->val(), k.x) << k.name;
        EXPECT_EQ(c.emitted(), QList<double>{k.x}) << k.name;
    }
}

// Panels keep a fraction and show it times 1000 on an integer control; a
// reopened panel must show the step that was saved, whatever float noise the
// product carries (1.019 x 1000 is 1018.9999999999999).
TEST(SliderSpinbox, ScaledValuesShowTheSavedStep)
{
    struct Case
    {
        double saved;
        int shown;
    };
    const Case cases[] = {
        {1.019, 1019}, {0.001, 1}, {-1.019, -1019}, {2.675, 2675}, {1.005, 1005},
        {-2.002, -2002}, {0.0, 0}, {9.999, 9999}, {-0.0004, 0}, {0.0005, 1},
    };
    for (const Case& k : cases) {
        Control c(CSliderSpinbox::IntSpin);
        c.w->setMinVal(-10000);
        c.w->setMaxVal(10000);
        c.w->setVal(k.saved * 1000.0);
        EXPECT_EQ(c.spin->value(), k.shown) << k.saved;
        EXPECT_EQ(c.w->val(), k.saved * 1000.0) << "the stored value stays exact: " << k.saved;
    }

    // Limits made the same way keep their step; a real fraction still drops.
    Control c(CSliderSpinbox::IntSpin);
    c.w->setMinVal(-1.019 * 1000.0);
    c.w->setMaxVal(1.019 * 1000.0);
    EXPECT_EQ(c.spin->minimum(), -1019);
    EXPECT_EQ(c.spin->maximum(), 1019);
    c.w->setMaxVal(1018.6);
    EXPECT_EQ(c.spin->maximum(), 1018);
    c.w->setMinVal(-1018.6);
    EXPECT_EQ(c.spin->minimum(), -1018);
}

TEST(SliderSpinbox, SetValThatChangesNothingEmitsNothing)
{
    Control c(CSliderSpinbox::DoubleSpin);
    c.w->setVal(0.5);
    c.changed.clear();
    c.w->setVal(0.5 + 1e-15);
    EXPECT_TRUE(c.changed.isEmpty()) << "fuzzy-equal value";
    c.w->setVal(kNaN);
    EXPECT_TRUE(c.changed.isEmpty()) << "NaN";
    EXPECT_EQ(c.w->val(), 0.5);

    // A handler that sets the same control while setVal runs is ignored.
    QObject::connect(c.w.get(), &CSliderSpinbox::CSliderSpinboxChanged, c.w.get(),
                     [&](double) { c.w->setVal(0.9); });
    c.w->setVal(0.25);
    EXPECT_EQ(c.emitted(), QList<double>{0.25});
    EXPECT_EQ(c.w->val(), 0.25);
}

TEST(SliderSpinbox, SliderKeysMoveTheValueOnlyWhenTheSpinBoxChanges)
{
    Control c(CSliderSpinbox::IntSpin);
    c.show();
    c.slider->setFocus();
    // 0..100 on 1000 steps: positions 1..4 round to 0, position 5 to 1.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(c.slider, Qt::Key_Right);
    EXPECT_EQ(c.slider->value(), 4);
    EXPECT_TRUE(c.changed.isEmpty());
    QTest::keyClick(c.slider, Qt::Key_Right);
    EXPECT_EQ(c.spin->value(), 1);
    EXPECT_EQ(c.w->val(), 1.0);
    EXPECT_EQ(c.emitted(), QList<double>{1.0});
    EXPECT_EQ(c.slider->value(), 5) << "the slider keeps its own position while it drives";
}

TEST(SliderSpinbox, DraggingADoubleControlStoresTheShownValue)
{
    Control c(CSliderSpinbox::DoubleSpin);
    c.w->setMaxVal(1);
    c.show();
    c.slider->setValue(333);
    EXPECT_DOUBLE_EQ(c.dspin->value(), 0.33);
    EXPECT_DOUBLE_EQ(c.w->val(), 0.33);
    EXPECT_EQ(c.slider->value(), 333);
    EXPECT_EQ(c.emitted(), QList<double>{0.33});
}

TEST(SliderSpinbox, TypedValuesMoveTheSliderAndAreKept)
{
    struct Case
    {
        const char* name;
        int max;
        const char* typed;
        int value;
        int slider;
    };
    const Case cases[] = {
        {"narrow range", 100, "33", 33, 330},
        // Wider than the slider's steps: the slider cannot show 15 exactly,
        // and must not push its coarser position (10) back into the spin box.
        {"wide range keeps what was typed", 10000, "15", 15, 1},
        {"wide range, larger value", 10000, "1234", 1234, 123},
    };
    for (const auto& k : cases) {
        Control c(CSliderSpinbox::IntSpin);
        c.w->setMaxVal(k.max);
        c.show();
        c.spin->setFocus();
        QTest::keyClick(c.spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c.spin, QString::fromLatin1(k.typed));
        QTest::keyClick(c.spin, Qt::Key_Return);
        EXPECT_EQ(c.spin->value(), k.value) << k.name;
        EXPECT_EQ(c.w->val(), double(k.value)) << k.name;
        EXPECT_EQ(c.slider->value(), k.slider) << k.name;
        ASSERT_FALSE(c.changed.isEmpty()) << k.name;
        EXPECT_EQ(c.emitted().last(), double(k.value)) << k.name;
        for (double v : c.emitted())
            EXPECT_NE(v, 0.0) << k.name << ": no step back to the slider's value";
    }
}

TEST(SliderSpinbox, LeftClickJumpsToTheClickedPosition)
{
    Control c(CSliderSpinbox::IntSpin);
    c.slider->setFixedWidth(200);
    c.show();
    ASSERT_EQ(c.slider->width(), 200);
    const int y = c.slider->height() / 2;

    QTest::mousePress(c.slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, y));
    EXPECT_EQ(c.slider->value(), 250);
    EXPECT_EQ(c.spin->value(), 25);
    EXPECT_EQ(c.w->val(), 25.0);
    QTest::mouseRelease(c.slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, y));
    EXPECT_EQ(c.slider->value(), 250) << "the press grabbed the handle; no page step";

    QStyleOptionSlider opt;
    opt.initFrom(c.slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = 0;
    opt.maximum = 1000;
    opt.subControls = QStyle::SC_All;
    const int handle = c.slider->style()
                           ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, c.slider)
                           .width();
    ASSERT_GT(handle, 0);
    const int expected = lumensdk::sliderClickPosition(150, 200, handle, 1000);
    QTest::mousePress(c.slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, y));
    EXPECT_EQ(c.slider->value(), expected);
    EXPECT_EQ(c.w->val(), std::floor(expected / 10.0 + 0.5));
    QTest::mouseRelease(c.slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, y));

    // Other buttons do not jump.
    const int before = c.slider->value();
    QTest::mousePress(c.slider, Qt::RightButton, Qt::NoModifier, QPoint(20, y));
    QTest::mouseRelease(c.slider, Qt::RightButton, Qt::NoModifier, QPoint(20, y));
    EXPECT_EQ(c.slider->value(), before);
}

TEST(SliderSpinbox, RaisingTheMinimumCountsOnlyOnAVisibleControl)
{
    {
        Control c(CSliderSpinbox::IntSpin);
        c.show();
        c.w->setMinVal(10);
        EXPECT_EQ(c.spin->value(), 10);
        EXPECT_EQ(c.w->val(), 10.0);
        EXPECT_EQ(c.slider->value(), 0);
        EXPECT_EQ(c.emitted(), QList<double>{10.0});
        // The range follows the new limits: 55 is half way through 10..100.
        c.w->setVal(55);
        EXPECT_EQ(c.slider->value(), 500);
    }
    {
        Control c(CSliderSpinbox::IntSpin);
        c.w->setMinVal(10.9);
        EXPECT_EQ(c.spin->minimum(), 10) << "integer limits truncate";
        EXPECT_EQ(c.spin->value(), 10);
        EXPECT_EQ(c.w->val(), 0.0);
        EXPECT_TRUE(c.changed.isEmpty());
    }
}

TEST(SliderSpinbox, EmptyRangeKeepsTheSliderAtZero)
{
    Control c(CSliderSpinbox::IntSpin);
    c.w->setMinVal(5);
    c.w->setMaxVal(5);
    c.w->setVal(5);
    EXPECT_EQ(c.slider->value(), 0);
    c.show();
    c.slider->setValue(700);
    EXPECT_EQ(c.spin->value(), 5);
    EXPECT_EQ(c.w->val(), 5.0);
}

TEST(SliderSpinbox, LabelIsPlacedOnceByPosition)
{
    struct Case
    {
        int position;
        int expectedIndex; // -1: last in the row
        Qt::Alignment align;
    };
    const Case cases[] = {
        {0, 0, Qt::AlignRight | Qt::AlignVCenter},
        {1, -1, Qt::AlignLeft | Qt::AlignVCenter},
        {7, -1, Qt::AlignLeft | Qt::AlignVCenter},
    };
    for (const auto& k : cases) {
        Control c(CSliderSpinbox::IntSpin);
        c.w->setTextLabel(QStringLiteral("Speed"), k.position);
        QLabel* label = c.w->TextLabel();
        ASSERT_NE(label, nullptr);
        auto* row = c.w->findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout"));
        ASSERT_NE(row, nullptr);
        const int index = row->indexOf(label);
        EXPECT_EQ(index, k.expectedIndex < 0 ? row->count() - 1 : k.expectedIndex) << k.position;
        EXPECT_EQ(label->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask), k.align)
            << k.position;
        EXPECT_EQ(label->font().pointSize(), 8);

        c.w->setTextLabel(QStringLiteral("Size"), k.position == 0 ? 1 : 0);
        EXPECT_EQ(c.w->TextLabel(), label);
        EXPECT_EQ(label->text(), QStringLiteral("Size"));
        EXPECT_EQ(row->indexOf(label), index) << "a later call does not move the label";
    }
}

TEST(SliderSpinbox, SwappingTheTypeSwapsTheVisibleEditorOnly)
{
    Control c(CSliderSpinbox::IntSpin);
    c.show();
    c.w->setVal(40);
    QSignalSpy swapped(c.w.get(), &CSliderSpinbox::SpinboxTypeChanged);

    c.w->setSpinType(CSliderSpinbox::IntSpin);
    EXPECT_TRUE(swapped.isEmpty());

    c.w->setSpinType(CSliderSpinbox::DoubleSpin);
    EXPECT_EQ(swapped.count(), 1);
    EXPECT_EQ(c.w->spinType(), CSliderSpinbox::DoubleSpin);
    EXPECT_TRUE(c.dspin->isVisible());
    EXPECT_FALSE(c.spin->isVisible());
    EXPECT_EQ(c.w->val(), 40.0) << "the value is not converted";
    EXPECT_EQ(c.spin->value(), 40) << "each editor keeps its own value";

    // Edits now go through the double editor; the hidden one is ignored.
    c.changed.clear();
    c.spin->setValue(3);
    EXPECT_TRUE(c.changed.isEmpty());
    c.dspin->setValue(12.5);
    EXPECT_EQ(c.emitted(), QList<double>{12.5});
    EXPECT_EQ(c.slider->value(), 125);
}


// ---------------------------------------------------------------------------
// The wheel rule and a short panel

// A wheel step over an unfocused value control of any kind scrolls the
// panel around it and leaves the value; the control never asks for the
// focus on a wheel; once focused it takes the step. Outside any scrolled
// area the step is dropped.
TEST(WheelGuard, UnfocusedControlsPassTheWheelToTheirPanel)
{
    lumensdk::installWheelGuard();
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* panel = new QWidget;
    auto* rows = new QVBoxLayout(panel);
    auto* combo = new QComboBox(panel);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    combo->setCurrentIndex(1);
    auto* spin = new QSpinBox(panel);
    spin->setValue(50);
    auto* decimal = new QDoubleSpinBox(panel);
    decimal->setValue(5.5);
    auto* date = new QDateEdit(QDate(2026, 6, 1), panel);
    auto* slider = new QSlider(Qt::Horizontal, panel);
    slider->setRange(0, 100);
    slider->setValue(50);
    auto* tabs = new QTabBar(panel);
    tabs->addTab(QStringLiteral("one"));
    tabs->addTab(QStringLiteral("two"));
    tabs->addTab(QStringLiteral("three"));
    tabs->setCurrentIndex(1);
    auto* row = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
    row->setVal(40);
    for (QWidget* w : std::initializer_list<QWidget*>{combo, spin, decimal, date, slider, tabs, row})
        rows->addWidget(w);
    rows->addSpacing(2000); // taller than the area: it scrolls
    area.setWidget(panel);
    area.resize(300, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    struct Case
    {
        const char* what;
        QWidget* control;
        std::function<QVariant()> value;
    };
    QSlider* rowSlider = row->findChild<QSlider*>();
    QSpinBox* rowSpin = row->findChild<QSpinBox*>();
    const std::vector<Case> cases = {
        {"combo box", combo, [combo] { return QVariant(combo->currentIndex()); }},
        {"spin box", spin, [spin] { return QVariant(spin->value()); }},
        {"decimal box", decimal, [decimal] { return QVariant(decimal->value()); }},
        {"date box", date, [date] { return QVariant(date->date()); }},
        {"slider", slider, [slider] { return QVariant(slider->value()); }},
        {"tab bar", tabs, [tabs] { return QVariant(tabs->currentIndex()); }},
        {"slider row's slider", rowSlider, [row] { return QVariant(row->val()); }},
        {"slider row's number box", rowSpin, [row] { return QVariant(row->val()); }},
    };
    auto wheel = [](QWidget* w, int dy) {
        const QPointF at = QPointF(w->rect().center());
        QWheelEvent event(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.control, nullptr);
        EXPECT_NE(c.control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "asks for the focus on a wheel";
        QApplication::setActiveWindow(&area);
        area.setFocus();
        ASSERT_FALSE(c.control->hasFocus());
        area.verticalScrollBar()->setValue(0);
        const QVariant before = c.value();
        wheel(c.control, -120);
        EXPECT_EQ(c.value(), before) << "an unfocused control took the wheel";
        EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the panel did not scroll";
        wheel(c.control, 120);
        EXPECT_EQ(c.value(), before);
        EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    }
    // Focused by a click, a box takes the wheel.
    QApplication::setActiveWindow(&area);
    spin->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([spin] { return spin->hasFocus(); }, 2000));
    wheel(spin, 120);
    EXPECT_EQ(spin->value(), 51);

    // A dialog without a scrolled area: the step goes nowhere.
    QWidget plain;
    auto* lone = new QComboBox(&plain);
    lone->addItems({QStringLiteral("x"), QStringLiteral("y")});
    plain.setFocusPolicy(Qt::StrongFocus);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    QApplication::setActiveWindow(&plain);
    plain.setFocus();
    ASSERT_FALSE(lone->hasFocus());
    wheel(lone, -120);
    EXPECT_EQ(lone->currentIndex(), 0);
}

// Only focus the user gave lets a control take the wheel. A dialog's first
// control gets the focus when the dialog opens: a wheel step over it (the
// pointer merely passing) must not change it; focus set by code is not the
// user's either. Clicked or tabbed into, it takes the wheel; a click on the
// control its window focused makes it the user's too.
TEST(WheelGuard, FocusGivenByAWindowDoesNotTakeTheWheel)
{
    lumensdk::installWheelGuard();
    struct Kind
    {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
    };
    const std::vector<Kind> kinds = {
        {"combo box",
         [](QWidget* p) {
             auto* c = new QComboBox(p);
             c->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
             c->setCurrentIndex(1);
             return c;
         }},
        {"spin box",
         [](QWidget* p) {
             auto* c = new QSpinBox(p);
             c->setValue(50);
             return c;
         }},
        {"decimal box",
         [](QWidget* p) {
             auto* c = new QDoubleSpinBox(p);
             c->setValue(5.5);
             return c;
         }},
        {"date box", [](QWidget* p) { return new QDateEdit(QDate(2026, 6, 1), p); }},
        {"slider",
         [](QWidget* p) {
             auto* c = new QSlider(Qt::Horizontal, p);
             c->setRange(0, 100);
             c->setValue(50);
             return c;
         }},
        {"tab bar",
         [](QWidget* p) {
             auto* c = new QTabBar(p);
             c->addTab(QStringLiteral("one"));
             c->addTab(QStringLiteral("two"));
             c->addTab(QStringLiteral("three"));
             c->setCurrentIndex(1);
             return c;
         }},
    };
    auto valueOf = [](QWidget* w) -> QVariant {
        if (auto* c = qobject_cast<QComboBox*>(w))
            return c->currentIndex();
        if (auto* c = qobject_cast<QAbstractSpinBox*>(w))
            return c->text();
        if (auto* c = qobject_cast<QAbstractSlider*>(w))
            return c->value();
        if (auto* c = qobject_cast<QTabBar*>(w))
            return c->currentIndex();
        return QVariant();
    };
    auto wheel = [](QWidget* w, int dy) {
        const QPointF at = QPointF(w->rect().center());
        QWheelEvent event(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        QDialog dialog;
        auto* rows = new QVBoxLayout(&dialog);
        QWidget* control = k.make(&dialog);
        auto* other = new QLineEdit(&dialog);
        rows->addWidget(control);
        rows->addWidget(other);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitFor([control] { return control->hasFocus(); }, 2000))
            << "the dialog did not focus its first control";
        QVariant before = valueOf(control);
        wheel(control, -120);
        EXPECT_EQ(valueOf(control), before) << "focused by its dialog's opening, it took the wheel";

        other->setFocus(Qt::OtherFocusReason);
        control->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(control->hasFocus());
        wheel(control, -120);
        EXPECT_EQ(valueOf(control), before) << "focused by code, it took the wheel";

        for (Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason, Qt::BacktabFocusReason}) {
            SCOPED_TRACE(int(reason));
            other->setFocus(Qt::OtherFocusReason);
            control->setFocus(reason);
            ASSERT_TRUE(control->hasFocus());
            if (auto* date = qobject_cast<QDateTimeEdit*>(control))
                date->setCurrentSectionIndex(0); // where a click would put the cursor
            before = valueOf(control);
            wheel(control, 120);
            EXPECT_NE(valueOf(control), before) << "the user focused it, yet it did not take the wheel";
            // Another window and back: still the user's.
            QWidget elsewhere;
            elsewhere.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
            QApplication::setActiveWindow(&elsewhere);
            QApplication::setActiveWindow(&dialog);
            ASSERT_TRUE(QTest::qWaitFor([control] { return control->hasFocus(); }, 2000));
            before = valueOf(control);
            wheel(control, -120);
            EXPECT_NE(valueOf(control), before) << "back from another window, it lost the wheel";
        }
    }

    // Focused by its dialog, then clicked: the user's now.
    QDialog dialog;
    auto* rows = new QVBoxLayout(&dialog);
    auto* spin = new QSpinBox(&dialog);
    spin->setValue(50);
    rows->addWidget(spin);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitFor([spin] { return spin->hasFocus(); }, 2000));
    wheel(spin, 120);
    EXPECT_EQ(spin->value(), 50);
    auto* edit = spin->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
    wheel(spin, 120);
    EXPECT_EQ(spin->value(), 51);
}

// A click on a control of a window that is not the active one brings the
// window forward; the window gives the clicked control the focus only once
// it is active, and that focus is the user's: the control takes the wheel.
// Brought forward without a click, the window's focused control does not.
TEST(WheelGuard, AClickThatBringsItsWindowForwardGivesTheWheel)
{
    lumensdk::installWheelGuard();
    struct Row
    {
        const char* what;
        std::function<QWidget*(QWidget*)> make;
        std::function<QVariant(QWidget*)> value;
    };
    auto spinText = [](QWidget* w) { return QVariant(static_cast<QAbstractSpinBox*>(w)->text()); };
    const std::vector<Row> rows = {
        {"spin box",
         [](QWidget* p) {
             auto* c = new QSpinBox(p);
             c->setValue(50);
             return c;
         },
         spinText},
        {"decimal box",
         [](QWidget* p) {
             auto* c = new QDoubleSpinBox(p);
             c->setValue(5.5);
             return c;
         },
         spinText},
        {"slider",
         [](QWidget* p) {
             auto* c = new QSlider(Qt::Horizontal, p);
             c->setRange(0, 100);
             c->setValue(50);
             return c;
         },
         [](QWidget* w) { return QVariant(static_cast<QSlider*>(w)->value()); }},
    };
    auto wheel = [](QWidget* w, int dy) {
        const QPointF at = QPointF(w->rect().center());
        QWheelEvent event(at, QPointF(w->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    for (const Row& row : rows) {
        for (bool clicked : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (clicked ? ", clicked" : ", not clicked"));
            QDialog dialog;
            auto* column = new QVBoxLayout(&dialog);
            auto* first = new QLineEdit(&dialog);
            QWidget* control = row.make(&dialog);
            column->addWidget(first);
            column->addWidget(control);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QWidget elsewhere;
            elsewhere.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
            QApplication::setActiveWindow(&elsewhere);
            ASSERT_FALSE(dialog.isActiveWindow());
            if (clicked) {
                // Where the pointer lands: a box's text field.
                QWidget* target = control->findChild<QLineEdit*>();
                if (!target)
                    target = control;
                QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
            } else {
                control->setFocus(Qt::OtherFocusReason);
            }
            QApplication::setActiveWindow(&dialog);
            ASSERT_TRUE(QTest::qWaitFor([control] { return control->hasFocus(); }, 2000));
            const QVariant before = row.value(control);
            wheel(control, 120);
            if (clicked)
                EXPECT_NE(row.value(control), before) << "clicked into its window, it did not take the wheel";
            else
                EXPECT_EQ(row.value(control), before) << "focused by its window, it took the wheel";
        }
    }
}

// In a panel shorter than its rows a slider row keeps the height its number
// box needs (the scrolled area around the panel scrolls); squeezed rows drew
// their boxes over one another.
TEST(SliderSpinbox, RowsOfAShortPanelKeepTheirHeight)
{
    // Padded number boxes, as the themes draw them, for the whole program.
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QSpinBox, QDoubleSpinBox { padding: 3px; min-height: 20px; }"));
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* panel = new QWidget;
    auto* rows = new QVBoxLayout(panel);
    rows->setSpacing(1);
    std::vector<CSliderSpinbox*> controls;
    for (int i = 0; i < 12; ++i) {
        auto* c = new CSliderSpinbox(i % 2 ? CSliderSpinbox::DoubleSpin : CSliderSpinbox::IntSpin, panel);
        rows->addWidget(c);
        controls.push_back(c);
    }
    area.setWidget(panel);
    area.resize(320, 120);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QCoreApplication::processEvents();
    EXPECT_GT(area.verticalScrollBar()->maximum(), 0) << "the panel was squeezed into the area";
    for (size_t i = 0; i + 1 < controls.size(); ++i) {
        QAbstractSpinBox* shown = nullptr;
        for (QAbstractSpinBox* b : controls[i]->findChildren<QAbstractSpinBox*>())
            if (b->isVisible())
                shown = b;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(controls[i]->rect().contains(shown->geometry()))
            << "row " << i << " is " << controls[i]->height() << " px high, its box " << shown->height();
        const QRect a(controls[i]->mapTo(panel, shown->geometry().topLeft()), shown->size());
        QAbstractSpinBox* next = nullptr;
        for (QAbstractSpinBox* b : controls[i + 1]->findChildren<QAbstractSpinBox*>())
            if (b->isVisible())
                next = b;
        ASSERT_NE(next, nullptr);
        const QRect b(controls[i + 1]->mapTo(panel, next->geometry().topLeft()), next->size());
        EXPECT_FALSE(a.intersects(b)) << "rows " << i << " and " << i + 1 << " overlap";
    }
    qApp->setStyleSheet(sheet);
}

} // namespace
