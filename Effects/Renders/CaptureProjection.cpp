#include "CaptureProjection.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace captureproj {

namespace projdetail {
double fracPositive(double t)
{
    double f = std::fmod(t, 1.0);
    if (f < 0.0)
        f += 1.0;
    return f;
}

double mirror(double v)
{
    const double t = v + 0.5;
    double f = fracPositive(t);
    const double n = std::floor(t);
    if (std::fmod(std::fabs(n), 2.0) == 1.0)
        f = 1.0 - f;
    return f - 0.5;
}
} // namespace projdetail

unsigned int sample(const QImage& picture, const Projection& p, int x, int y, int z, int X, int Y, int Z)
{
    if (picture.isNull() || X <= 0 || Y <= 0)
        return 0;
    int pi = x, qi = y, Nu = X, Nv = Y;
    if (p.direction == 2) {
        pi = y;
        Nu = Y;
        qi = x;
        Nv = X;
    } else if (p.direction == 4 && Z > 1) {
        qi = z;
        Nv = Z;
    }
    const double sc = std::max(p.scale / 100.0, 0.01);
    const double U = ((pi + 0.5) / Nu - 0.5 - p.offsetX / Nu) / sc;
    const double V = ((qi + 0.5) / Nv - 0.5 - p.offsetY / Nv) / sc;
    const double theta = -p.rotation * 0.017453292519943295;
    double P = U * std::cos(theta) - V * std::sin(theta);
    double Q = V * std::cos(theta) + U * std::sin(theta);
    const int W = picture.width();
    const int H = picture.height();
    const double am = std::max(double(Nu) / Nv, 0.001);
    const double ai = std::max(double(W) / H, 0.001);
    if (p.fitMode == 1) {
        if (ai > am)
            Q /= std::max(am / ai, 0.001);
        else
            P /= std::max(ai / am, 0.001);
    } else if (p.fitMode == 2) {
        if (ai > am)
            P /= std::max(ai / am, 0.001);
        else
            Q /= std::max(am / ai, 0.001);
    }
    if (p.sourceTile == 1) {
        P = projdetail::fracPositive(P + 0.5) - 0.5;
        Q = projdetail::fracPositive(Q + 0.5) - 0.5;
    } else if (p.sourceTile == 2) {
        P = projdetail::mirror(P);
        Q = projdetail::mirror(Q);
    } else if (!(P >= -0.5 && P <= 0.5 && Q >= -0.5 && Q <= 0.5)) {
        return 0;
    }
    const double fx = (P + 0.5) * W;
    const double fy = (Q + 0.5) * H;
    const int px = std::isfinite(fx) ? std::clamp(int(std::clamp(fx, -1.0, double(W))), 0, W - 1) : 0;
    const int py = std::isfinite(fy) ? std::clamp(int(std::clamp(fy, -1.0, double(H))), 0, H - 1) : 0;
    return picture.pixel(px, py);
}

QImage adjusted(const QImage& picture, const ColourAdjust& a)
{
    if (picture.isNull() || a.neutral())
        return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const double sat = a.saturation / 100.0;
    const double con = a.contrast / 100.0;
    const double bri = a.brightness / 100.0;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            QColor c = QColor::fromRgba(px);
            qreal h, s, l, al;
            c.getHslF(&h, &s, &l, &al);
            const double s2 = a.grayscale ? 0.0 : std::clamp(s * sat, 0.0, 1.0);
            const double l2 = std::clamp(((l - 0.5) * con + 0.5) * bri, 0.0, 1.0);
            c.setHslF(h, s2, l2, al);
            line[x] = qRgba(std::clamp(c.red(), 0, 255), std::clamp(c.green(), 0, 255), std::clamp(c.blue(), 0, 255),
                            qAlpha(px));
        }
    }
    return out;
}

} // namespace captureproj
