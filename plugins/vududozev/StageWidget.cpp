#include "StageWidget.h"

#include <QRandomGenerator>

#include <QHash>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vududozev_stage {

// A clamp that lets no NaN or infinity through: such a value is rejected and
// the current value kept.
bool finiteValue(double v)
{
    return std::isfinite(v);
}

bool themeIsLight(const QColor& a, const QColor& b)
{
    return (a.lightnessF() + b.lightnessF()) / 2.0 > 0.55;
}

struct GlowCache
{
    std::mutex mutex;
    QHash<quint64, QImage> images;
};

GlowCache& glowCache()
{
    static GlowCache cache;
    return cache;
}

} // namespace vududozev_stage

StageWidget::StageWidget(QObject*)
    : QObject(nullptr)
    , accent(0x4F, 0xD1, 0xFF)
    , glow(accent)
    , bg0(0x05, 0x07, 0x0E)
    , bg1(0x0B, 0x0A, 0x18)
    , time(0.0)
    , speed(1.0)
    , cornerRadius(22.0)
    , pixelRatio(1.0)
    , quality(1.0)
    , playing(true)
    , lightTheme(false)
    , canvasSize(320, 180)
    , density(1.0)
    , value(0.5)
{
    lightTheme = vududozev_stage::themeIsLight(bg0, bg1);
    applyGlowRule();
}

StageWidget::~StageWidget() = default;

bool StageWidget::supportsCount() const
{
    return true;
}

bool StageWidget::supportsValue() const
{
    return false;
}

void StageWidget::step(double)
{
}

void StageWidget::resized(const QSizeF&)
{
}

void StageWidget::coloursChanged()
{
}

void StageWidget::backgroundChanged()
{
}

void StageWidget::setCanvasSize(QSize size)
{
    const QSize s(std::max(1, size.width()), std::max(1, size.height()));
    if (s == canvasSize)
        return;
    canvasSize = s;
    pixelRatio = 1.0;
    resized(QSizeF(s.width(), s.height()));
}

void StageWidget::setAccent(const QColor& colour)
{
    if (!colour.isValid() || colour == accent)
        return;
    accent = colour;
    applyGlowRule();
    coloursChanged();
    emit accentColorChanged(accent);
}

void StageWidget::setBackground(const QColor& c0, QColor c1)
{
    if (!c0.isValid())
        return;
    if (!c1.isValid())
        c1 = c0;
    if (c0 == bg0 && c1 == bg1)
        return;
    bg0 = c0;
    bg1 = c1;
    lightTheme = vududozev_stage::themeIsLight(bg0, bg1);
    applyGlowRule();
    coloursChanged();
    backgroundChanged();
    emit backgroundColorChanged(bg0);
}

void StageWidget::setSpeed(double v)
{
    if (vududozev_stage::finiteValue(v))
        speed = std::clamp(v, 0.05, 8.0);
}

void StageWidget::setCornerRadius(double v)
{
    if (vududozev_stage::finiteValue(v))
        cornerRadius = v > 0.0 ? v : 0.0;
}

void StageWidget::setQuality(double v)
{
    if (vududozev_stage::finiteValue(v))
        quality = std::clamp(v, 0.3, 1.0);
}

void StageWidget::setDensity(double v)
{
    if (vududozev_stage::finiteValue(v))
        density = std::clamp(v, 0.25, 3.0);
}

void StageWidget::setValue(double v)
{
    if (vududozev_stage::finiteValue(v))
        value = std::clamp(v, 0.0, 1.0);
}

void StageWidget::setPlaying(bool on)
{
    if (on == playing)
        return;
    playing = on;
    emit playingChanged(playing);
}

void StageWidget::advance(double dt)
{
    if (!(dt > 0.0) || !std::isfinite(dt))
        return;
    time += dt * speed;
    step(dt * speed);
}

void StageWidget::resetTime()
{
    time = 0.0;
}

void StageWidget::renderInto(QImage& image)
{
    if (image.size() != canvasSize || image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = QImage(canvasSize, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(1.0);
    }
    image.fill(0);
    QPainter painter(&image);
    paintWithQuality(&painter, QRectF(0, 0, canvasSize.width(), canvasSize.height()));
    painter.end();
}

void StageWidget::paintWithQuality(QPainter* painter, const QRectF& rect)
{
    if (quality < 0.999 && rect.width() * quality > 80.0 && rect.height() * quality > 60.0) {
        const int sw = std::max(1, int(std::ceil(rect.width() * quality)));
        const int sh = std::max(1, int(std::ceil(rect.height() * quality)));
        QImage small(sw, sh, QImage::Format_ARGB32_Premultiplied);
        small.fill(0);
        {
            QPainter p(&small);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            p.scale(quality, quality);
            paintFrame(&p, rect);
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(rect, small, QRectF(0, 0, sw, sh));
        return;
    }
    paintFrame(painter, rect);
}

void StageWidget::paintFrame(QPainter* painter, const QRectF& rect)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (cornerRadius > 0.0) {
        QPainterPath clip;
        clip.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius, Qt::AbsoluteSize);
        painter->setClipPath(clip, Qt::ReplaceClip);
    }
    painter->fillRect(rect, bg0);
    paint(painter, rect, time);
    painter->restore();
}

void StageWidget::applyGlowRule()
{
    if (!lightTheme) {
        glow = accent;
        return;
    }
    const QColor hsv = accent.toHsv();
    const double h = std::max(0.0, hsv.hsvHueF());
    glow = QColor::fromHsvF(h, std::min(1.0, 1.25 * hsv.hsvSaturationF()), std::max(0.18, 0.52 * hsv.valueF()),
                            accent.alphaF());
}

QLinearGradient StageWidget::backgroundGradient(const QRectF& rect, const QColor& tint, double amount) const
{
    QColor c0 = bg0;
    QColor c1 = bg1;
    if (tint.isValid() && amount > 0.0) {
        c0 = stageMixColour(bg0, tint, std::min(amount, 1.0));
        c1 = stageMixColour(bg1, tint, std::clamp(0.7 * amount, 0.0, 1.0));
    }
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0.0, c0);
    g.setColorAt(0.55, stageMixColour(c0, c1, 0.65));
    g.setColorAt(1.0, c1);
    return g;
}

QColor StageWidget::backgroundShade(double amount) const
{
    const QColor target = amount >= 0.0 ? QColor(255, 255, 255) : QColor(0, 0, 0);
    return stageMixColour(bg0, target, std::clamp(std::fabs(amount), 0.0, 1.0));
}

QColor StageWidget::inkColor() const
{
    return lightTheme ? QColor(0x1A, 0x20, 0x2A) : QColor(255, 255, 255);
}

QPainter::CompositionMode StageWidget::blendMode() const
{
    return lightTheme ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Plus;
}

int StageWidget::scaledCount(int n) const
{
    const double x = n * density;
    const int r = x >= 0.0 ? int(x + 0.5) : int(std::floor(x + 0.5));
    return std::max(1, r);
}

QColor stageMixColour(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

double latticeHash(quint32 seed, int x, int y)
{
    quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + seed * 144665u;
    h = h ^ (h >> 13);
    h = h * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFFu) / 65535.0;
}

double valueNoise(quint32 seed, double x, double y)
{
    const double flx = std::floor(x);
    const double fly = std::floor(y);
    const int ix = int(flx);
    const int iy = int(fly);
    const double fx = x - flx;
    const double fy = y - fly;
    const double sx = fx * fx * (3.0 - 2.0 * fx);
    const double sy = fy * fy * (3.0 - 2.0 * fy);
    const double a = latticeHash(seed, ix, iy);
    const double b = latticeHash(seed, ix + 1, iy);
    const double c = latticeHash(seed, ix, iy + 1);
    const double d = latticeHash(seed, ix + 1, iy + 1);
    const double top = a + (b - a) * sx;
    const double bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

double fbmNoise(quint32 seed, double x, double y, int octaves)
{
    if (octaves <= 0)
        return 0.0;
    double amplitude = 0.5;
    double frequency = 1.0;
    double sum = 0.0;
    double weight = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += valueNoise(seed, x * frequency, y * frequency) * amplitude;
        weight += amplitude;
        frequency *= 2.02;
        amplitude *= 0.5;
    }
    return sum / weight;
}

void ensureTrailBuffer(QImage& buffer, const QSizeF& size, double ratio)
{
    if (!(size.width() > 0.0) || !(size.height() > 0.0))
        return;
    const int pw = std::max(1, int(std::floor(size.width() * ratio + 0.5)));
    const int ph = std::max(1, int(std::floor(size.height() * ratio + 0.5)));
    const double have = buffer.devicePixelRatio();
    const bool sameRatio = std::fabs(have - ratio) * 1e12 <= std::min(std::fabs(have), std::fabs(ratio));
    if (buffer.width() == pw && buffer.height() == ph && sameRatio)
        return;
    buffer = QImage(pw, ph, QImage::Format_ARGB32_Premultiplied);
    buffer.setDevicePixelRatio(ratio);
    buffer.fill(0);
}

void fadeTrailBuffer(QImage& buffer, int alpha)
{
    if (buffer.isNull())
        return;
    QPainter p(&buffer);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    const double r = buffer.devicePixelRatio();
    p.fillRect(QRectF(0, 0, buffer.width() / r, buffer.height() / r), QColor(0, 0, 0, std::clamp(alpha, 0, 255)));
}

void clearTrailBuffer(QImage& buffer)
{
    if (!buffer.isNull())
        buffer.fill(0);
}

QImage glowSprite(int size, const QColor& colour)
{
    if (size < 1)
        return QImage();
    const quint64 key = (quint64(quint32(size)) << 32) | quint64(colour.rgba());
    vududozev_stage::GlowCache& cache = vududozev_stage::glowCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto it = cache.images.constFind(key);
        if (it != cache.images.constEnd())
            return it.value();
        if (cache.images.size() > 512)
            cache.images.clear();
    }
    // Drawn pixel by pixel (no painter): the radial gradient's alpha falls
    // through its stops linearly and is 0 from the rim outward.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const int a = std::clamp(colour.alpha(), 0, 255);
    const double stops[4][2] = {{0.0, double(a)}, {0.28, double(int(a * 0.55))}, {0.62, double(int(a * 0.16))},
                                {1.0, 0.0}};
    const double radius = size / 2.0;
    for (int y = 0; y < size; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const double t = std::sqrt(dx * dx + dy * dy) / radius;
            double alpha = 0.0;
            for (int k = 0; k < 3; ++k) {
                if (t <= stops[k + 1][0]) {
                    const double u = (t - stops[k][0]) / (stops[k + 1][0] - stops[k][0]);
                    alpha = stops[k][1] + (stops[k + 1][1] - stops[k][1]) * u;
                    break;
                }
            }
            const int al = std::clamp(int(alpha + 0.5), 0, 255);
            line[x] = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), al));
        }
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.images.insert(key, image);
    return image;
}

int glowSpriteCacheSize()
{
    vududozev_stage::GlowCache& cache = vududozev_stage::glowCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.images.size();
}

int stageArcAngle16(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    return int(std::fmod(degrees, 360.0) * 16.0);
}

double randomBetween(double a, double b)
{
    return a + (b - a) * double(QRandomGenerator::global()->bounded(quint32(100000))) / 100000.0;
}
