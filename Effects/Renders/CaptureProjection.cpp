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

Sampler::Sampler(const QImage& picture, const Projection& p, int X, int Y, int Z)
    : m_p(p), m_X(X), m_Y(Y), m_Z(Z)
{
    if (picture.isNull())
        return;
    m_picture = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
                    ? picture
                    : picture.convertToFormat(QImage::Format_ARGB32);
    m_bits = m_picture.constBits();
    m_stride = m_picture.bytesPerLine();
    m_W = m_picture.width();
    m_H = m_picture.height();
    m_sc = std::max(p.scale / 100.0, 0.01);
    const double theta = -p.rotation * 0.017453292519943295;
    m_cos = std::cos(theta);
    m_sin = std::sin(theta);
}

unsigned int Sampler::at(int x, int y, int z) const
{
    if (!m_bits || m_X <= 0 || m_Y <= 0)
        return 0;
    int pi = x, qi = y, Nu = m_X, Nv = m_Y;
    if (m_p.direction == 2) {
        pi = y;
        Nu = m_Y;
        qi = x;
        Nv = m_X;
    } else if (m_p.direction == 4 && m_Z > 1) {
        qi = z;
        Nv = m_Z;
    }
    const double U = ((pi + 0.5) / Nu - 0.5 - m_p.offsetX / Nu) / m_sc;
    const double V = ((qi + 0.5) / Nv - 0.5 - m_p.offsetY / Nv) / m_sc;
    double P = U * m_cos - V * m_sin;
    double Q = V * m_cos + U * m_sin;
    if (m_p.fitMode == 1 || m_p.fitMode == 2) {
        const double am = std::max(double(Nu) / Nv, 0.001);
        const double ai = std::max(double(m_W) / m_H, 0.001);
        if (m_p.fitMode == 1) {
            if (ai > am)
                Q /= std::max(am / ai, 0.001);
            else
                P /= std::max(ai / am, 0.001);
        } else {
            if (ai > am)
                P /= std::max(ai / am, 0.001);
            else
                Q /= std::max(am / ai, 0.001);
        }
    }
    if (m_p.sourceTile == 1) {
        P = projdetail::fracPositive(P + 0.5) - 0.5;
        Q = projdetail::fracPositive(Q + 0.5) - 0.5;
    } else if (m_p.sourceTile == 2) {
        P = projdetail::mirror(P);
        Q = projdetail::mirror(Q);
    } else if (!(P >= -0.5 && P <= 0.5 && Q >= -0.5 && Q <= 0.5)) {
        return 0;
    }
    const double fx = (P + 0.5) * m_W;
    const double fy = (Q + 0.5) * m_H;
    const int px = std::isfinite(fx) ? std::clamp(int(std::clamp(fx, -1.0, double(m_W))), 0, m_W - 1) : 0;
    const int py = std::isfinite(fy) ? std::clamp(int(std::clamp(fy, -1.0, double(m_H))), 0, m_H - 1) : 0;
    const unsigned int v = reinterpret_cast<const unsigned int*>(m_bits + py * m_stride)[px];
    return m_picture.format() == QImage::Format_RGB32 ? (v | 0xFF000000u) : v;
}

unsigned int sample(const QImage& picture, const Projection& p, int x, int y, int z, int X, int Y, int Z)
{
    return Sampler(picture, p, X, Y, Z).at(x, y, z);
}

QImage adjusted(const QImage& picture, const ColourAdjust& a)
{
    if (picture.isNull() || a.neutral())
        return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const float sat = a.saturation / 100.0f;
    const float con = a.contrast / 100.0f;
    const float bri = a.brightness / 100.0f;
    // In HSL a colour is its lightness plus an offset whose direction is
    // the hue and whose size is half the chroma, s·min(l, 1 − l). Scaling
    // saturation and mapping lightness therefore rescales that offset around
    // the new lightness: no trigonometry, no QColor per pixel.
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb px = line[x];
            const float r = qRed(px) / 255.0f, g = qGreen(px) / 255.0f, b = qBlue(px) / 255.0f;
            const float mx = std::max(r, std::max(g, b));
            const float mn = std::min(r, std::min(g, b));
            const float l = (mx + mn) * 0.5f;
            const float half = (mx - mn) * 0.5f; // s·min(l, 1 − l)
            const float room = std::min(l, 1.0f - l);
            const float s = room > 0.0f ? std::min(half / room, 1.0f) : 0.0f;
            const float s2 = a.grayscale ? 0.0f : std::clamp(s * sat, 0.0f, 1.0f);
            const float l2 = std::clamp(((l - 0.5f) * con + 0.5f) * bri, 0.0f, 1.0f);
            const float half2 = s2 * std::min(l2, 1.0f - l2);
            const float k = half > 0.0f ? half2 / half : 0.0f;
            auto channel = [&](float c) { return std::clamp(int((l2 + (c - l) * k) * 255.0f + 0.5f), 0, 255); };
            line[x] = qRgba(channel(r), channel(g), channel(b), qAlpha(px));
        }
    }
    return out;
}

} // namespace captureproj
