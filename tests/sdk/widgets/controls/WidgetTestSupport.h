#pragma once

// Small helpers shared by the widget tests.

#include "LanguageNotifier.h"

#include <QApplication>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVariant>

namespace widget_test {

// Restores the UI language a test switched.
class LanguageGuard
{
public:
    LanguageGuard() : saved(lumensdk::appLanguage()) {}
    ~LanguageGuard() { lumensdk::LanguageNotifier::instance()->setLanguage(saved); }
    LanguageGuard(const LanguageGuard&) = delete;
    LanguageGuard& operator=(const LanguageGuard&) = delete;

private:
    int saved;
};

// Restores the applied theme id a test set on the application.
class ThemeGuard
{
public:
    ThemeGuard() : saved(qApp->property("RevudazedeTheme")) {}
    ~ThemeGuard() { qApp->setProperty("RevudazedeTheme", saved); }
    ThemeGuard(const ThemeGuard&) = delete;
    ThemeGuard& operator=(const ThemeGuard&) = delete;

private:
    QVariant saved;
};

// Centre of a slider's handle in slider coordinates, as its style places it.
inline QPoint sliderHandleCentre(QSlider* s)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.upsideDown = s->orientation() == Qt::Horizontal
                         ? (s->invertedAppearance() != (s->layoutDirection() == Qt::RightToLeft))
                         : !s->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

} // namespace widget_test
