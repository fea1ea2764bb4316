#pragma once

#include <QColor>

// Opaque mix of a and b: each of red, green and blue is
// (a * (255 - t) + b * t) / 255 in integer arithmetic, t clamped to 0..255.
QColor blendColor(const QColor& a, const QColor& b, int t);
