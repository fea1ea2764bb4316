#include "PictureMapping.h"

#include "IEffect.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace picturemap {

namespace detail {
double fracOf(double v)
{
    double f = std::fmod(v, 1.0);
    if (f < 0)
        f += 1.0;
    return f;
}
} // namespace detail

Sampler::Sampler(const QImage& image, int matrixX, int matrixY, const Mapping& mapping)
    : m_image(image), m_x(matrixX), m_y(matrixY), m_map(mapping)
{
    if (image.isNull() || matrixX <= 0 || matrixY <= 0)
        return;
    m_w = image.width();
    m_h = image.height();
    m_zoom = std::max(mapping.scale / 100.0, 0.01);
    const double a = -mapping.rotation * 0.017453292519943295;
    m_cos = std::cos(a);
    m_sin = std::sin(a);
    m_am = std::max(double(matrixX) / matrixY, 0.001);
    m_ai = std::max(m_h < 2 ? double(m_w) : double(m_w) / m_h, 0.001);
    m_valid = std::isfinite(m_zoom) && std::isfinite(m_cos) && std::isfinite(m_sin);
}

quint32 Sampler::sample(int x, int y) const
{
    if (!m_valid)
        return 0;
    const double nx = ((x + 0.5) / m_x - 0.5 - m_map.xOffset / m_x) / m_zoom;
    const double ny = ((y + 0.5) / m_y - 0.5 - m_map.yOffset / m_y) / m_zoom;
    double u = nx * m_cos - ny * m_sin;
    double t = ny * m_cos + nx * m_sin;
    if (m_map.fitMode == 1) {
        if (m_ai > m_am)
            t /= std::max(m_am / m_ai, 0.001);
        else
            u /= std::max(m_ai / m_am, 0.001);
    } else if (m_map.fitMode == 2) {
        if (m_ai > m_am)
            u /= std::max(m_ai / m_am, 0.001);
        else
            t /= std::max(m_am / m_ai, 0.001);
    }
    if (m_map.tileMode == 1) {
        u = detail::fracOf(u + 0.5) - 0.5;
        t = detail::fracOf(t + 0.5) - 0.5;
    } else if (m_map.tileMode == 2) {
        auto mirror = [](double v) {
            double f = detail::fracOf(v + 0.5);
            if (std::fmod(std::floor(v + 0.5), 2.0) != 0.0)
                f = 1.0 - f;
            return f - 0.5;
        };
        u = mirror(u);
        t = mirror(t);
    } else if (u < -0.5 || u > 0.5 || t < -0.5 || t > 0.5) {
        return 0;
    }
    if (!std::isfinite(u) || !std::isfinite(t))
        return 0;
    const int row = std::clamp(int(m_h * (t + 0.5)), 0, m_h - 1);
    const int col = std::clamp(int(m_w * (u + 0.5)), 0, m_w - 1);
    return m_image.pixel(col, row);
}

quint32 samplePixel(const QImage& image, int matrixX, int matrixY, int x, int y, const Mapping& mapping)
{
    return Sampler(image, matrixX, matrixY, mapping).sample(x, y);
}

void applyColorAdjust(QImage* picture, const Colour& colour)
{
    if (!picture || picture->isNull() || colour.neutral())
        return;
    QImage img = picture->convertToFormat(QImage::Format_ARGB32);
    const double sat = colour.saturation / 100.0;
    const double con = colour.contrast / 100.0;
    const double bri = colour.brightness / 100.0;
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = line[x];
            QColor c = QColor::fromRgba(px);
            double h = 0, s = 0, l = 0, a = 0;
            c.getHslF(&h, &s, &l, &a);
            const double s2 = colour.grayscale ? 0.0 : std::clamp(sat * s, 0.0, 1.0);
            const double l2 = std::clamp(bri * (con * (l - 0.5) + 0.5), 0.0, 1.0);
            c.setHslF(h < 0 ? 0.0 : h, s2, l2, a);
            line[x] = qRgba(std::clamp(c.red(), 0, 255), std::clamp(c.green(), 0, 255), std::clamp(c.blue(), 0, 255),
                            qAlpha(px));
        }
    }
    *picture = img;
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
    const Sampler sampler(picture, X, Y, mapping);
    for (int z = 0; z < Z; ++z) {
        const int zz = int(float(z) + pos.z());
        for (int y = 0; y < Y; ++y) {
            const int yy = int(float(y) + pos.y());
            {
                // The released flag is polled once a row: a stop ends the frame.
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
                const quint32 s = sampler.sample(x, y);
                row[xx] = (s >> 24) == 0 ? 0 : int(alphaTop | (s & 0xFFFFFFu));
            }
        }
    }
    return true;
}

} // namespace picturemap
