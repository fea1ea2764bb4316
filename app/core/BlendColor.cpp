#include "BlendColor.h"

QColor blendColor(const QColor& a, const QColor& b, int t)
{
    t = qBound(0, t, 255);
    const int s = 255 - t;
    return QColor((a.red() * s + b.red() * t) / 255, (a.green() * s + b.green() * t) / 255,
                  (a.blue() * s + b.blue() * t) / 255);
}
