#include "PictureMapping.h"

#include "IEffect.h"

#include <algorithm>
#include <cmath>

namespace picturemap {

namespace detail {
double fracOf(double v)
{
    double f = std::fmod(v, 1.0);
    if (f < 0.0)
        f += 1.0;
    return f;
}

double mirrorOf(double v)
{
    const double t = v + 0.5;
    double f = fracOf(t);
    if (std::fmod(std::fabs(std::floor(t)), 2.0) == 1.0)
        f = 1.0 - f;
    return f - 0.5;
}
} // namespace detail

Sampler::Sampler(const QImage& picture, const Mapping& mapping, int X, int Y, int Z)
    : m_map(mapping), m_X(X), m_Y(Y), m_Z(Z)
{
    if (picture.isNull() || X <= 0 || Y <= 0)
        return;
    const double zoom = std::max(mapping.scale / 100.0, 0.01);
    const double a = -mapping.rotation * 0.017453292519943295;
    const double c = std::cos(a), s = std::sin(a);
    // A non-finite scale or rotation shows nothing rather than garbage.
    if (!std::isfinite(zoom) || !std::isfinite(c) || !std::isfinite(s))
        return;
    m_zoom = zoom;
    m_cos = c;
    m_sin = s;
    m_picture = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
                    ? picture
                    : picture.convertToFormat(QImage::Format_ARGB32);
    m_opaque = m_picture.format() == QImage::Format_RGB32;
    m_bits = m_picture.constBits();
    m_stride = m_picture.bytesPerLine();
    m_W = m_picture.width();
    m_H = m_picture.height();
}

quint32 Sampler::sample(int x, int y, int z) const
{
    if (!m_bits)
        return 0;
    int p = x, q = y, Nu = m_X, Nv = m_Y;
    if (m_map.direction == 2) {
        p = y;
        Nu = m_Y;
        q = x;
        Nv = m_X;
    } else if (m_map.direction == 4 && m_Z > 1) {
        q = z;
        Nv = m_Z;
    }
    const double nu = ((p + 0.5) / Nu - 0.5 - m_map.xOffset / Nu) / m_zoom;
    const double nv = ((q + 0.5) / Nv - 0.5 - m_map.yOffset / Nv) / m_zoom;
    double u = nu * m_cos - nv * m_sin;
    double t = nv * m_cos + nu * m_sin;
    if (m_map.fitMode == 1 || m_map.fitMode == 2) {
        const double am = std::max(double(Nu) / Nv, 0.001);
        const double ai = std::max(double(m_W) / m_H, 0.001);
        if (m_map.fitMode == 1) {
            if (ai > am)
                t /= std::max(am / ai, 0.001);
            else
                u /= std::max(ai / am, 0.001);
        } else {
            if (ai > am)
                u /= std::max(ai / am, 0.001);
            else
                t /= std::max(am / ai, 0.001);
        }
    }
    if (m_map.tileMode == 1) {
        u = detail::fracOf(u + 0.5) - 0.5;
        t = detail::fracOf(t + 0.5) - 0.5;
    } else if (m_map.tileMode == 2) {
        u = detail::mirrorOf(u);
        t = detail::mirrorOf(t);
    } else if (!(u >= -0.5 && u <= 0.5 && t >= -0.5 && t <= 0.5)) {
        return 0;
    }
    if (!std::isfinite(u) || !std::isfinite(t))
        return 0;
    const int col = std::clamp(int(std::clamp((u + 0.5) * m_W, -1.0, double(m_W))), 0, m_W - 1);
    const int row = std::clamp(int(std::clamp((t + 0.5) * m_H, -1.0, double(m_H))), 0, m_H - 1);
    const quint32 v = reinterpret_cast<const quint32*>(m_bits + row * m_stride)[col];
    return m_opaque ? (v | 0xFF000000u) : v;
}

quint32 samplePixel(const QImage& picture, int X, int Y, int x, int y, const Mapping& mapping)
{
    Mapping planar = mapping;
    planar.direction = 1;
    return Sampler(picture, planar, X, Y).sample(x, y);
}

quint32 samplePixel(const QImage& picture, int X, int Y, int Z, int x, int y, int z, const Mapping& mapping)
{
    return Sampler(picture, mapping, X, Y, Z).sample(x, y, z);
}

QImage adjusted(const QImage& picture, const Colour& colour)
{
    if (picture.isNull() || colour.neutral())
        return picture;
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    const float sat = colour.saturation / 100.0f;
    const float con = colour.contrast / 100.0f;
    const float bri = colour.brightness / 100.0f;
    // In HSL a colour is its lightness plus an offset whose direction is the
    // hue and whose size is half the chroma, s·min(l, 1 − l). Scaling the
    // saturation and mapping the lightness therefore rescales that offset
    // around the new lightness: no trigonometry, no QColor per pixel.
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
            const float s2 = colour.grayscale ? 0.0f : std::clamp(s * sat, 0.0f, 1.0f);
            const float l2 = std::clamp(((l - 0.5f) * con + 0.5f) * bri, 0.0f, 1.0f);
            const float half2 = s2 * std::min(l2, 1.0f - l2);
            const float k = half > 0.0f ? half2 / half : 0.0f;
            auto channel = [&](float c) { return std::clamp(int((l2 + (c - l) * k) * 255.0f + 0.5f), 0, 255); };
            line[x] = qRgba(channel(r), channel(g), channel(b), qAlpha(px));
        }
    }
    return out;
}

void applyColorAdjust(QImage* picture, const Colour& colour)
{
    if (!picture || picture->isNull() || colour.neutral())
        return;
    *picture = adjusted(*picture, colour);
}

bool drawPicture(IEffect* effect, const QImage& picture, const Mapping& mapping)
{
    IEffect::SettingsLock lock = effect->lockSettings();
    int*** buffer = effect->layerBuffer;
    const int X = effect->sizeX, Y = effect->sizeY, Z = effect->sizeZ;
    const QVector3D pos = effect->mapPos;
    const quint32 alphaTop = quint32(std::clamp(effect->opacity, 0, 255)) << 24;
    lock.unlock();
    if (!buffer || picture.isNull())
        return false;
    const Sampler sampler(picture, mapping, X, Y, Z);
    for (int z = 0; z < Z; ++z) {
        const int zz = int(float(z) + pos.z());
        for (int y = 0; y < Y; ++y) {
            const int yy = int(float(y) + pos.y());
            {
                // The released flag is polled once a row: a lock per cell
                // would cost more than the cell.
                IEffect::SettingsLock poll = effect->lockSettings();
                if (effect->spareFlag)
                    return true;
            }
            for (int x = 0; x < X; ++x) {
                const int xx = int(float(x) + pos.x());
                if (zz < 0 || zz >= Z || yy < 0 || yy >= Y || xx < 0 || xx >= X)
                    continue;
                int* row = buffer[zz][yy];
                if (row[X + xx] == 0)
                    continue;
                const quint32 s = sampler.sample(x, y, z);
                row[xx] = (s >> 24) == 0 ? 0 : int(alphaTop | (s & 0xFFFFFFu));
            }
        }
    }
    return true;
}

} // namespace picturemap
