#pragma once

// Relative luminance and contrast ratio of two colours, as the common
// accessibility rule reckons them (at least 3 : 1 for large text and
// controls, 4.5 : 1 for body text).

#include <QRgb>

#include <algorithm>
#include <cmath>

namespace testing_env {

inline double relativeLuminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrastRatio(QRgb a, QRgb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace testing_env
