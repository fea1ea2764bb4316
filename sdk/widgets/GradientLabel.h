#pragma once

#include "lumenkit_global.h"

#include <QLabel>

// A label that paints its text filled with the theme's accent gradient, and
// paints as a plain label where there is no gradient to show.
class LUMENKIT_EXPORT GradientLabel : public QLabel
{
    Q_OBJECT
public:
    explicit GradientLabel(QWidget* parent = nullptr);
    explicit GradientLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
