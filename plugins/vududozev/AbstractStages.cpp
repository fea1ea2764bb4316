// The Abstract category: figures laid out around the centre of the canvas.
// Classes in alphabetical order; the drawing words they share (double
// stroke, centre glow, vignette) are in the abstractstages namespace.
#include "AbstractStages.h"

#include "StageKit.h"

#include <QLineF>
#include <QRandomGenerator>
#include <QPainterPath>

#include <cstring>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

namespace abstractstages {

// A pen of the colour: solid, non-cosmetic, with the given cap and join.
QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, cap, join);
}

// The same path twice: the wide faint glow pen, then the thin bright core.
void doubleStroke(QPainter* p, const QPainterPath& path, const QPen& glowPen, const QPen& corePen)
{
    // Flattened once for both pens.
    const QPolygonF line = stagekit::pathPolyline(path);
    stagekit::strokePath(p, path, line, glowPen);
    stagekit::strokePath(p, path, line, corePen);
}

// No pen; a radial gradient disc of radius r about the point.
void centreGlow(QPainter* p, const QPointF& at, double r, std::initializer_list<std::pair<double, QColor>> stops)
{
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(at, r, stops));
    p->drawEllipse(stagekit::circleRect(at, r));
}

// Black from alpha 0 at the centre through a1 at 0.62 to a2 at f · M.
void vignette(QPainter* p, const Frame& f, double factor, int a1, int a2)
{
    stagekit::vignette(p, f, factor * f.M, 0.62, a1, a2);
}

// The opening of the ribbon stages: backdrop, glow layer and no brush.
void ribbonLayer(StageWidget* s, QPainter* p, const Frame& f, const QColor& tint, double amount)
{
    stagekit::open(s, p, f, tint, amount);
    p->setBrush(Qt::NoBrush);
}

// An open polyline through the points.
QPainterPath polyline(const QVector<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points[0]);
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

struct RingParams
{
    double r0, spread, depth, turn, glowRadius;
    int baseCount, segments;
    double glowWidth, coreWidth;
    int glowLight, glowDark, coreAlpha;
};

// The wobbling rings of the two ring stages; frequency, phase and colour
// differ per stage.
template <class Freq, class Phase, class Colour>
void wobblingRings(StageWidget* s, QPainter* p, const QRectF& rect, double t, const RingParams& k, Freq freq, Phase phase,
                   Colour colour)
{
    const Frame f(rect);
    stagekit::open(s, p, f, rgb(0x0F0F2D), 0.1);
    p->setBrush(Qt::NoBrush);
    const double R0 = k.r0 * f.m;
    const int n = s->scaledCount(k.baseCount);
    const double step = n >= 2 ? k.spread / (n - 1) : 0.0;
    for (int i = 0; i < n; ++i) {
        const int sg = i % 2 == 0 ? 1 : -1;
        const double ri = (1 + step * i) * R0;
        const double F = freq(i);
        const double P = phase(t, sg, i);
        QPainterPath path;
        for (int j = 0; j <= k.segments; ++j) {
            const double th = stagekit::kTau * j / k.segments;
            const double rho = ri * (1 + k.depth * std::sin(F * th + P));
            const double phi = th + k.turn * t * sg;
            const QPointF pt = f.c() + rho * stagekit::dir(phi);
            if (j == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        path.closeSubpath();
        const QColor col = colour(i);
        doubleStroke(p, path, pen(alpha(col, stagekit::themed(s, k.glowDark, k.glowLight)), k.glowWidth, Qt::RoundCap, Qt::RoundJoin),
                     pen(alpha(col, k.coreAlpha), k.coreWidth, Qt::RoundCap, Qt::RoundJoin));
    }
    centreGlow(p, f.c(), k.glowRadius * R0, {{0.0, alpha(s->glow, stagekit::themed(s, 40, 26))}, {1.0, alpha(s->glow, 0)}});
    p->restore();
}

} // namespace abstractstages

// ---------------------------------------------------------------- AudioBars

AudioBarsStage::AudioBarsStage(QObject* parent)
    : StageWidget(parent)
    , barCount(0)
{
}

void AudioBarsStage::ensureBars()
{
    const int n = scaledCount(56);
    if (n == barCount && n == levels.size())
        return;
    barCount = n;
    levels = QVector<double>(n, 0.15);
}

void AudioBarsStage::resized(const QSizeF&)
{
    ensureBars();
}

void AudioBarsStage::step(double dt)
{
    ensureBars();
    const int n = barCount;
    const double T = time;
    const double g = 0.72 + 0.28 * std::sin(2.1 * T) * std::sin(0.53 * T + 1);
    for (int i = 0; i < n; ++i) {
        const double pos = double(i) / std::max(1, n - 1);
        const double a = 0.35 + 0.65 * std::sin(stagekit::kPi * pos);
        const double o = 0.55 + 0.45 * std::sin((2 + 0.35 * (i % 7)) * T + 1.7 * i);
        double target = (0.1 + 1.5 * a * o) * g;
        target = target > 1.0 ? 1.0 : std::max(0.04, target);
        if (i % 11 == 3)
            target *= 0.25;
        const double rate = target > levels[i] ? std::min(1.0, 22 * dt) : std::min(1.0, 6 * dt);
        levels[i] += (target - levels[i]) * rate;
    }
}

void AudioBarsStage::paint(QPainter* p, const QRectF& rect, double)
{
    ensureBars();
    const int n = barCount;
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    const double yb = f.y0 + 0.54 * f.h;
    const double e = f.w / (1.55 * n);
    const double bw = 0.66 * e;
    const double x0 = f.x0 + 0.5 * f.w - 0.5 * (n - 1) * e;
    const double rr = 0.45 * bw;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    const QColor pale = mix(glow, stagekit::white(), 0.35);
    for (int i = 0; i < n; ++i) {
        const double pos = double(i) / std::max(1, n - 1);
        const double H = std::max(2.0, levels[i] * 0.34 * f.h);
        // The left edge steps from the centre line: the row sits half a bar
        // right of centre, as the look was designed.
        const double bx = x0 + i * e;
        const QColor C = pos < 0.5 ? pale : mix(glow, rgb(0xFF7AB6), stagekit::clamp01(1.6 * (pos - 0.5)));
        p->setBrush(stagekit::linear(QPointF(bx, yb - H), QPointF(bx, yb), {{0.0, alpha(C, 235)}, {1.0, alpha(C, 70)}}));
        p->drawRoundedRect(QRectF(bx, yb - H, bw, H), rr, rr);
        p->setBrush(stagekit::linear(QPointF(bx, yb), QPointF(bx, yb + 0.55 * H), {{0.0, alpha(C, 90)}, {1.0, alpha(C, 0)}}));
        p->drawRoundedRect(QRectF(bx, yb, bw, 0.55 * H), rr, rr);
    }
    p->setBrush(Qt::NoBrush);
    p->setPen(abstractstages::pen(alpha(glow, 70), 1, Qt::SquareCap, Qt::BevelJoin));
    p->drawLine(QPointF(f.x0 + 0.03 * f.w, yb), QPointF(f.x0 + f.w - 0.03 * f.w, yb));
    p->restore();
    p->fillRect(rect, stagekit::radial(QPointF(f.cx, yb), 0.45 * f.w, {{0.0, alpha(glow, stagekit::themed(this, 40, 26))}, {1.0, alpha(glow, 0)}}));
}

// ---------------------------------------------------------------- Braid

BraidStage::BraidStage(QObject* parent)
    : StageWidget(parent)
{
}

void BraidStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x140F2D), 0.1);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(3);
    for (int i = 0; i < n; ++i) {
        QPainterPath strand;
        for (int j = 0; j <= 70; ++j) {
            const double v = j / 70.0;
            const QPointF pt(f.x0 + v * f.w, f.y0 + 0.5 * f.h + 0.16 * f.h * std::sin(6 * v + 1.1 * t + stagekit::kTau * i / n));
            if (j == 0)
                strand.moveTo(pt);
            else
                strand.lineTo(pt);
        }
        const QColor col = i == 0 ? glow : i % 2 == 1 ? rgb(0xFF8CC8) : rgb(0x8CD2FF);
        abstractstages::doubleStroke(p, strand, abstractstages::pen(alpha(col, stagekit::themed(this, 40, 28)), 10, Qt::RoundCap, Qt::BevelJoin),
                                     abstractstages::pen(alpha(col, 235), 2, Qt::RoundCap, Qt::BevelJoin));
    }
    p->restore();
}

// ---------------------------------------------------------------- Concentric

ConcentricStage::ConcentricStage(QObject* parent)
    : StageWidget(parent)
{
}

void ConcentricStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const abstractstages::RingParams k{0.16, 1.65, 0.07, 0.12, 0.9, 4, 90, 8, 1.4, 26, 38, 210};
    abstractstages::wobblingRings(
        this, p, rect, t, k, [](int i) { return 3.0 + i; }, [](double tt, int s, int i) { return 1.1 * tt * s + i; },
        [this](int i) {
            return mix(glow, i % 2 == 1 ? rgb(0xFF96DC) : stagekit::white(), stagekit::clamp01(0.1 * i + 0.1));
        });
}

// ---------------------------------------------------------------- DataWave

DataWaveStage::DataWaveStage(QObject* parent)
    : StageWidget(parent)
{
}

void DataWaveStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    p->setPen(abstractstages::pen(alpha(glow, stagekit::themed(this, 22, 14)), 1, Qt::SquareCap, Qt::BevelJoin));
    for (double X = f.x0; X <= f.x0 + f.w; X += 64)
        p->drawLine(QPointF(X, f.y0), QPointF(X, f.y0 + f.h));
    for (double Y = f.y0; Y <= f.y0 + f.h; Y += 64)
        p->drawLine(QPointF(f.x0, Y), QPointF(f.x0 + f.w, Y));
    const double sx = f.x0 + std::fmod(0.22 * t, 1.0) * f.w;
    p->fillRect(QRectF(sx - 60, f.y0, 120, f.h),
                stagekit::linear(QPointF(sx - 60, 0), QPointF(sx + 60, 0),
                                 {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, stagekit::themed(this, 60, 40))}, {1.0, alpha(glow, 0)}}));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int n = scaledCount(6);
    const int d = std::max(1, n - 1);
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    for (int i = 0; i < n; ++i) {
        const double fr = double(i) / d;
        const double A = (0.055 - 0.03 * fr) * f.h;
        const double B = f.y0 + (0.18 + 0.64 * fr) * f.h;
        const double om = (0.8 + 0.17 * i) * t;
        auto at = [&](double F) {
            return QPointF(f.x0 + F * f.w, B + A * std::sin(9 * F + om + i) + 0.35 * A * std::sin(23 * F - 0.7 * om + 2 * i) +
                                               0.5 * A * std::sin(3 * F + 0.4 * t));
        };
        QPainterPath wave(at(0));
        for (int j = 1; j <= 150; ++j)
            wave.lineTo(at(j / 150.0));
        const QColor col = colours[i % 3];
        p->setBrush(Qt::NoBrush);
        abstractstages::doubleStroke(p, wave, abstractstages::pen(alpha(col, stagekit::themed(this, 26, 18)), 9, Qt::RoundCap, Qt::RoundJoin),
                                     abstractstages::pen(alpha(col, stagekit::themed(this, 200, 150)), 1.5, Qt::RoundCap, Qt::RoundJoin));
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(col, 180));
        for (int j = 0; j <= 150; j += 25)
            p->drawEllipse(stagekit::circleRect(at(j / 150.0), 2));
    }
    p->restore();
    abstractstages::vignette(p, f, 0.86, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- Funnel

FunnelStage::FunnelStage(QObject* parent)
    : StageWidget(parent)
{
}

void FunnelStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF fc(f.cx, f.y0 + 0.56 * f.h);
    const double R = 0.44 * f.m;
    stagekit::open(this, p, f, rgb(0x0F0A2D), 0.1);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(36);
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.35 * t;
        const double Ri = (0.85 + 0.15 * std::sin(1.2 * t + i)) * R;
        const QPointF o(fc.x() + Ri * std::cos(a), fc.y() + 0.75 * Ri * std::sin(a) - 0.15 * R);
        const QPointF q(fc.x() + 0.45 * Ri * std::cos(a), fc.y() + 0.32 * Ri * std::sin(a));
        // The ends widen along the screen diagonal by fixed pixels, so a blade
        // lying along that diagonal has no width: the look as designed.
        QPolygonF blade;
        blade << o + QPointF(-1.5, -1.5) << o + QPointF(1.5, 1.5) << q + QPointF(1, 1) << q + QPointF(-1, -1);
        const double g = 0.5 + 0.5 * std::sin(2 * t + 0.6 * i);
        p->setBrush(alpha(mix(glow, stagekit::white(), stagekit::clamp01(0.2 + 0.3 * g)), byteOf(60 + 130 * g)));
        p->drawPolygon(blade, Qt::OddEvenFill);
    }
    abstractstages::centreGlow(p, fc, 0.42 * R,
                               {{0.0, alpha(mix(glow, stagekit::white(), 0.5), 190)}, {0.5, alpha(glow, 70)}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- GlassOrb

GlassOrbStage::GlassOrbStage(QObject* parent)
    : StageWidget(parent)
{
}

bool GlassOrbStage::supportsCount() const
{
    return false;
}

void GlassOrbStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x141E37), 0.08));
    const double R = 0.26 * f.m;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx - 0.3 * R, f.cy - 0.35 * R), 1.5 * R,
                                 {{0.0, alpha(mix(glow, stagekit::white(), 0.55), stagekit::themed(this, 230, 180))},
                                  {0.45, alpha(glow, stagekit::themed(this, 170, 120))},
                                  {1.0, alpha(mix(glow, stagekit::black(), 0.65), stagekit::themed(this, 140, 90))}}));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    const QPointF p1(f.cx - 0.36 * R, f.cy - 0.42 * R);
    p->setBrush(stagekit::radial(p1, 0.55 * R, {{0.0, alpha(stagekit::white(), stagekit::themed(this, 240, 190))}, {1.0, alpha(stagekit::white(), 0)}}));
    p->drawEllipse(stagekit::circleRect(p1, 0.55 * R));
    const QPointF p2(f.cx + 0.2 * R, f.cy + 0.6 * R);
    p->setBrush(stagekit::radial(p2, 0.6 * R, {{0.0, alpha(stagekit::white(), stagekit::themed(this, 90, 60))}, {1.0, alpha(stagekit::white(), 0)}}));
    p->drawEllipse(stagekit::circleRect(p2, 0.6 * R));
    p->setBrush(Qt::NoBrush);
    p->setPen(abstractstages::pen(alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 170, 110)), 2, Qt::SquareCap, Qt::BevelJoin));
    p->save();
    p->translate(f.c());
    p->rotate(-18);
    p->drawEllipse(QRectF(-1.35 * R, -0.42 * R, 2.7 * R, 0.84 * R));
    p->restore();
    const double al = 0.9 * t;
    const double ex = 1.35 * R * std::cos(al);
    const double ey = 0.42 * R * std::sin(al);
    const QPointF moon = f.c() + QPointF(0.9510565162951535 * ex + 0.3090169943749474 * ey,
                                         -0.3090169943749474 * ex + 0.9510565162951535 * ey);
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(stagekit::white(), 240));
    p->drawEllipse(stagekit::circleRect(moon, 3));
    p->restore();
}

// ---------------------------------------------------------------- GlassShards

GlassShardsStage::GlassShardsStage(QObject* parent)
    : StageWidget(parent)
    , shardCount(0)
{
}

void GlassShardsStage::ensureShards()
{
    const int n = scaledCount(16);
    if (n == shardCount && n == shards.size())
        return;
    shardCount = n;
    shards.resize(0);
    QRandomGenerator g(24997);
    for (int i = 0; i < n; ++i) {
        Shard s;
        s.y = g.bounded(10000) / 10000.0;
        s.x = g.bounded(10000) / 10000.0;
        s.size = 0.1 + 0.18 * g.bounded(60) / 100.0;
        s.angle = g.bounded(628) / 100.0;
        const double sign = g.bounded(2) == 1 ? 1.0 : -1.0;
        s.spin = sign * (0.05 + g.bounded(10) / 100.0);
        s.drift = g.bounded(1000) / 1000.0;
        s.phase = g.bounded(628) / 100.0;
        s.colourIndex = i % 3;
        shards.append(s);
    }
}

void GlassShardsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    ensureShards();
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x1E3C78), 0.1);
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF8CBE)};
    for (const Shard& s : shards) {
        const QPointF c(f.x0 + f.w * (s.x + 0.05 * s.drift * std::sin(0.07 * t + s.phase)),
                        f.y0 + f.h * (s.y + 0.05 * std::cos(1.7 * s.phase + 0.05 * t)));
        const double r = f.m * s.size * (0.85 + 0.15 * std::sin(s.phase + 0.4 * t));
        const double rho = s.spin * t + s.angle;
        QPointF v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = c + r * stagekit::dir(rho + 2.094 * j + 0.3 * std::sin(j + 0.2 * t));
        QColor col = colours[s.colourIndex];
        if (lightTheme)
            col = mix(col, rgb(0x283246), 0.2);
        p->setBrush(stagekit::linear(v[0], v[2], {{0.0, alpha(col, stagekit::themed(this, 55, 40))}, {1.0, alpha(col, stagekit::themed(this, 18, 12))}}));
        p->setPen(abstractstages::pen(alpha(col, stagekit::themed(this, 150, 100)), 1, Qt::SquareCap, Qt::BevelJoin));
        p->drawPolygon(v, 3, Qt::OddEvenFill);
    }
    // The sheen is placed in absolute coordinates, not from the rectangle's
    // origin, as the look was designed.
    const double q = std::fmod(0.1 * t, 1.0) * (f.w + f.h);
    p->setPen(Qt::NoPen);
    p->fillRect(rect, stagekit::linear(QPointF(q - 220, 0), QPointF(q + 220, f.h),
                                       {{0.0, alpha(stagekit::white(), 0)},
                                        {0.5, alpha(stagekit::white(), stagekit::themed(this, 26, 16))},
                                        {1.0, alpha(stagekit::white(), 0)}}));
    p->restore();
    abstractstages::vignette(p, f, 0.86, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 30));
}

// ---------------------------------------------------------------- Kaleidoscope

KaleidoscopeStage::KaleidoscopeStage(QObject* parent)
    : StageWidget(parent)
    , geometrySize(-1, -1)
{
}

void KaleidoscopeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    const int iw = std::clamp(int(f.w / 3.2), 180, 420);
    const int ih = std::clamp(f.w > 1.0 ? int(f.h * iw / f.w) : int(f.h * iw), 100, 260);
    if (image.size() != QSize(iw, ih))
        image = QImage(iw, ih, QImage::Format_ARGB32_Premultiplied);
    const int k = scaledCount(12);
    const double seg = stagekit::kTau / k;
    if (geometrySize != image.size() || geometryWedges != k) {
        geometry.resize(iw * ih);
        for (int py = 0; py < ih; ++py) {
            const double ny = 2.0 * (double(py) / ih - 0.5);
            for (int px = 0; px < iw; ++px) {
                const double nx = 2.0 * (double(px) / iw - 0.5);
                PixelGeometry& g = geometry[py * iw + px];
                const double r = std::sqrt(nx * nx + ny * ny);
                const double D = (r - 1.05) / -0.9;
                g.mask = D > 1 ? 1.0 : D > 0 ? D * D * (3 - 2 * D) : 0.0;
                g.s35 = std::sin(3.5 * r);
                g.c35 = std::cos(3.5 * r);
                g.s8 = std::sin(8 * r);
                g.c8 = std::cos(8 * r);
                g.s6 = std::sin(6 * r);
                g.c6 = std::cos(6 * r);
                const double fold = 6 * stagekit::kPi * std::atan2(ny, nx) / seg;
                g.sFold = std::sin(fold);
                g.cFold = std::cos(fold);
            }
        }
        geometrySize = image.size();
        geometryWedges = k;
    }
    qreal h0 = 0, hs = 0, hv = 0, ha = 0;
    glow.getHsvF(&h0, &hs, &hv, &ha);
    const double sat = lightTheme ? 0.45 : 0.7;
    const double maxAlpha = lightTheme ? 150 : 235;
    const double s09 = std::sin(0.9 * t), c09 = std::cos(0.9 * t);
    const double s16 = std::sin(1.6 * t), c16 = std::cos(1.6 * t);
    const double s04 = std::sin(0.4 * t), c04 = std::cos(0.4 * t);
    // The fold cos(3π (a − seg/2) / (seg/2)) with a the turned angle modulo
    // a wedge equals −cos(6π (angle + 0.18 t) / seg): the wrap drops out.
    const double turn = 6 * stagekit::kPi * std::fmod(0.18 * t, seg) / seg;
    const double sTurn = std::sin(turn), cTurn = std::cos(turn);
    for (int py = 0; py < ih; ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(py));
        const PixelGeometry* g = geometry.constData() + py * iw;
        for (int px = 0; px < iw; ++px, ++g) {
            if (g->mask <= 0.0) {
                line[px] = 0;  // outside the mask: no alpha, whatever the colour
                continue;
            }
            const double fold = -(g->cFold * cTurn - g->sFold * sTurn);
            const double wave1 = g->s35 * c09 + g->c35 * s09;  // sin(3.5 r + 0.9 t)
            const double wave2 = g->s8 * c16 - g->c8 * s16;    // sin(8 r − 1.6 t)
            const double I = 0.5 + 0.5 * (0.4 * wave1 + 0.6 * fold * wave2);
            // Wrapped into 0..1: an achromatic accent reports hue −1, which
            // would otherwise give negative hues (invalid colours and a
            // warning per pixel).
            const double drift = s04 * g->c6 + c04 * g->s6;  // sin(0.4 t + 6 r)
            const double hue = stagekit::frac(0.18 * drift + h0 + 1);
            const double value = lightTheme ? 0.45 + 0.4 * I : 0.3 + 0.7 * I;
            const QColor col = QColor::fromHsvF(std::min(hue, 1.0), sat, value, 1.0);
            const int A = std::clamp(int(g->mask * I * maxAlpha), 0, 255);
            line[px] = qPremultiply(qRgba(col.red(), col.green(), col.blue(), A));
        }
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, image, QRectF(0, 0, iw, ih));
    p->fillRect(rect, stagekit::radial(f.c(), 0.22 * f.m,
                                       {{0.0, alpha(mix(glow, inkColor(), 0.5), stagekit::themed(this, 160, 90))}, {1.0, alpha(glow, 0)}}));
}

// ---------------------------------------------------------------- LiquidRing

LiquidRingStage::LiquidRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void LiquidRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0F192D), 0.08));
    const double R = 0.28 * f.m;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(3);
    const int d = std::max(1, n - 1);
    const QColor body = mix(glow, stagekit::black(), 0.2);
    for (int i = 0; i < n; ++i) {
        const double fr = double(i) / d;
        p->setPen(abstractstages::pen(alpha(body, byteOf(60 - 24 * fr)), (0.16 - 0.06 * fr) * R, Qt::RoundCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(f.c(), (1 - 0.07 * fr) * R));
    }
    const int arcs = scaledCount(2);
    const QRectF box(f.cx - R, f.cy - R, 2 * R, 2 * R);
    for (int i = 0; i < arcs; ++i) {
        p->setPen(abstractstages::pen(alpha(mix(glow, stagekit::white(), 0.65), 210), 0.05 * R, Qt::RoundCap, Qt::BevelJoin));
        // The start grows with the clock: reduced modulo a turn before the
        // int conversion.
        const int start = stageArcAngle16((60 + 35 * i) * t + 360.0 * i / arcs);
        const int span = int(16 * (70 + 30 * std::sin(i + 0.8 * t)));
        p->drawArc(box, start, span);
    }
    p->setPen(abstractstages::pen(alpha(stagekit::black(), stagekit::themed(this, 40, 10)), 0.1 * R, Qt::SquareCap, Qt::BevelJoin));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.8 * R));
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx - 0.25 * R, f.cy - 0.3 * R), 0.7 * R,
                                 {{0.0, alpha(glow, stagekit::themed(this, 30, 20))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->restore();
    abstractstages::vignette(p, f, 0.86, stagekit::themed(this, 10, 4), stagekit::themed(this, 145, 26));
}

// ---------------------------------------------------------------- Mandala

MandalaStage::MandalaStage(QObject* parent)
    : StageWidget(parent)
{
}

void MandalaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x643CA0), 0.14));
    const double a = 0.48 * f.m;
    const double o = 1 + 0.045 * std::sin(0.85 * t);
    const double g = 0.5 * a;
    p->save();
    p->translate(f.c());
    p->setCompositionMode(blendMode());
    p->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath petal(QPointF(0, 0));
    petal.cubicTo(QPointF(0.1 * a, -0.2 * a), QPointF(0.3 * a, -0.28 * a), QPointF(0.46 * a, 0));
    petal.cubicTo(QPointF(0.3 * a, 0.28 * a), QPointF(0.1 * a, 0.2 * a), QPointF(0, 0));
    const QColor violet = rgb(0xA78BFA);
    const QColor pink = rgb(0xFF7AB6);
    p->rotate(std::fmod(6 * t, 360.0));
    const int P = scaledCount(12);
    const int Q = scaledCount(8);
    const int K = scaledCount(3);
    const int D = scaledCount(36);
    for (int i = 0; i < P; ++i) {
        p->save();
        p->rotate(360.0 * i / P);
        p->save();
        const double sc = (0.92 + 0.08 * std::sin(1.2 * t + 0.52 * i)) * o;
        p->scale(sc, sc);
        const QColor col = i % 3 == 0 ? pink : i % 3 == 1 ? glow : violet;
        p->setBrush(stagekit::linear(QPointF(0, 0), QPointF(g, 0), {{0.0, alpha(col, 0)}, {0.55, alpha(col, 46)}, {1.0, alpha(col, 12)}}));
        p->setPen(abstractstages::pen(alpha(col, 190), 1.1, Qt::SquareCap, Qt::BevelJoin));
        p->drawPath(petal);
        p->save();
        p->scale(0.62, 0.62);
        p->setPen(abstractstages::pen(alpha(col, 90), 0.9, Qt::SquareCap, Qt::BevelJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(petal);
        p->restore();
        p->restore();
        p->restore();
    }
    p->save();
    p->rotate(std::fmod(-1.7 * 6 * t, 360.0));
    for (int i = 0; i < Q; ++i) {
        p->save();
        p->rotate(360.0 * i / Q);
        p->scale(0.52 * o, 0.52 * o);
        p->setBrush(stagekit::linear(QPointF(0, 0), QPointF(g, 0),
                                     {{0.0, alpha(glow, 0)}, {0.6, alpha(glow, 34)}, {1.0, alpha(violet, 10)}}));
        p->setPen(abstractstages::pen(alpha(glow, 150), 1, Qt::SquareCap, Qt::BevelJoin));
        p->drawPath(petal);
        p->restore();
    }
    p->restore();
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < K; ++i) {
        const double r = K == 1 ? 0.55 * a * o : (0.55 + 0.32 * i / (K - 1)) * a * o;
        p->setPen(abstractstages::pen(alpha(i == 1 ? violet : glow, std::min(255, 26 + 14 * i)), 1, Qt::SquareCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(QPointF(0, 0), r));
    }
    p->rotate(std::fmod(0.6 * 6 * t, 360.0));
    for (int i = 0; i < D; ++i) {
        p->save();
        p->rotate(360.0 * i / D);
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(i % 2 == 1 ? glow : violet, 150));
        const double A = 1 + 1.4 * (0.5 + 0.5 * std::sin(1.6 * t + 0.7 * i));
        p->drawEllipse(stagekit::circleRect(QPointF((0.86 + 0.02 * std::sin(2 * t + i)) * a, 0), A));
        p->restore();
    }
    p->restore();
    p->save();
    p->setCompositionMode(blendMode());
    p->setOpacity(0.5 + 0.1 * std::sin(1.1 * t));
    stagekit::sprite(p, 96, alpha(glow, 200), QRectF(f.cx - g, f.cy - g, 2 * g, 2 * g));
    p->restore();
    abstractstages::vignette(p, f, 0.85, 12, 165);
}

// ---------------------------------------------------------------- Pinwheel

PinwheelStage::PinwheelStage(QObject* parent)
    : StageWidget(parent)
{
}

void PinwheelStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x140F2D), 0.1);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(6);
    const double R = 0.34 * f.m;
    for (int i = 0; i < n; ++i) {
        const double e = stagekit::kTau * i / n + 0.7 * t;
        QPainterPath blade(f.c());
        blade.quadTo(f.c() + 0.62 * R * stagekit::dir(e + 0.55), f.c() + R * stagekit::dir(e + 0.15));
        const QColor col = i % 2 == 1 ? glow : mix(glow, rgb(0xFF8CD2), 0.4);
        abstractstages::doubleStroke(p, blade, abstractstages::pen(alpha(col, stagekit::themed(this, 44, 30)), 12, Qt::RoundCap, Qt::BevelJoin),
                                     abstractstages::pen(alpha(col, 235), 2, Qt::RoundCap, Qt::BevelJoin));
    }
    abstractstages::centreGlow(p, f.c(), 0.22 * R, {{0.0, alpha(mix(glow, stagekit::white(), 0.6), 220)}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- PolarBloom

PolarBloomStage::PolarBloomStage(QObject* parent)
    : StageWidget(parent)
{
}

void PolarBloomStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.08));
    const double R = 0.34 * f.m;
    p->save();
    p->translate(f.c());
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int n = scaledCount(120);
    for (int i = 0; i < n; ++i) {
        const double phi = stagekit::kTau * i / n + 0.12 * t;
        const double A = 0.25 + 0.75 * std::fabs(std::sin(0.41 * i + 1.7 * t) * std::sin(0.13 * i + 0.63 * t + 1));
        const QColor col = alpha(mix(glow, rgb(0xFF7AB6), stagekit::clamp01(double(i) / n)), byteOf(140 * A + 60));
        p->setPen(abstractstages::pen(col, 1.6, Qt::RoundCap, Qt::BevelJoin));
        const QLineF ray(0.72 * R * stagekit::dir(phi), (0.72 * R + (0.34 * A + 0.06) * R) * stagekit::dir(phi));
        p->drawLines(&ray, 1);
    }
    const int k = scaledCount(3);
    const int d = std::max(1, k - 1);
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    for (int i = 0; i < k; ++i) {
        const double fr = double(i) / d;
        const int L = 2 * i + 5;
        const double q = (0.9 - 0.44 * fr) * t + 1.7 * i;
        QPainterPath bloom;
        for (int j = 0; j <= 360; ++j) {
            const double th = stagekit::kTau * j / 360;
            const double rho = (0.62 - 0.2 * fr) * R * (0.62 + 0.38 * std::fabs(std::sin(L * th / 2 + q)));
            if (j == 0)
                bloom.moveTo(rho * stagekit::dir(th));
            else
                bloom.lineTo(rho * stagekit::dir(th));
        }
        bloom.closeSubpath();
        const QColor col = colours[i % 3];
        p->setBrush(alpha(col, 12));
        p->setPen(abstractstages::pen(alpha(col, byteOf(90 - 36 * fr)), 1.1, Qt::SquareCap, Qt::BevelJoin));
        p->drawPath(bloom);
    }
    p->setBrush(Qt::NoBrush);
    const int rings = scaledCount(3);
    for (int i = 1; i <= rings; ++i) {
        p->setPen(abstractstages::pen(alpha(glow, std::min(255, 40 + 12 * i)), 0.9, Qt::SquareCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(QPointF(0, 0), 0.42 * R * i / rings));
    }
    abstractstages::centreGlow(p, QPointF(0, 0), 0.35 * R,
                               {{0.0, alpha(mix(glow, inkColor(), 0.6), 200)}, {0.35, alpha(glow, 90)}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- PolarRibbon

PolarRibbonStage::PolarRibbonStage(QObject* parent)
    : StageWidget(parent)
{
}

void PolarRibbonStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x140F32), 0.1);
    const int k = scaledCount(6);
    const double R = 0.32 * f.m;
    p->setPen(Qt::NoPen);
    for (int i = 0; i < 72; ++i) {
        const double th0 = stagekit::kTau * i / 72 + 0.25 * t;
        const double th1 = stagekit::kTau * (i + 1.001) / 72 + 0.25 * t;
        const double e0 = (0.1 + 0.07 * std::sin(k * th0 + 1.4 * t)) * R;
        const double e1 = (0.1 + 0.07 * std::sin(k * th1 + 1.4 * t)) * R;
        QPolygonF quad;
        quad << f.c() + (R - e0) * stagekit::dir(th0) << f.c() + (R + e0) * stagekit::dir(th0)
             << f.c() + (R + e1) * stagekit::dir(th1) << f.c() + (R - e1) * stagekit::dir(th1);
        QColor col = QColor::fromHsv(int(std::fmod(5.0 * i + 30.0 * t, 360.0)), 170, 255, 255);
        col = lightTheme ? alpha(mix(col, stagekit::white(), 0.35), 90) : alpha(col, 140);
        p->setBrush(col);
        p->drawPolygon(quad, Qt::OddEvenFill);
    }
    abstractstages::centreGlow(p, f.c(), 0.5 * R, {{0.0, alpha(glow, stagekit::themed(this, 50, 30))}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- PolarRings

PolarRingsStage::PolarRingsStage(QObject* parent)
    : StageWidget(parent)
{
}

void PolarRingsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const abstractstages::RingParams k{0.3, 0.42, 0.1, 0.15, 0.55, 2, 96, 9, 1.6, 30, 42, 220};
    abstractstages::wobblingRings(
        this, p, rect, t, k, [](int) { return 5.0; }, [](double tt, int s, int i) { return 1.2 * tt * s + 2 * i; },
        [this](int i) { return i == 0 ? glow : mix(glow, rgb(0xFF96DC), 0.45); });
}

// ---------------------------------------------------------------- PulseBlocks

PulseBlocksStage::PulseBlocksStage(QObject* parent)
    : StageWidget(parent)
{
}

void PulseBlocksStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, glow, 0.05);
    const int cols = scaledCount(14);
    const int rows = scaledCount(7);
    const double cw = f.w / (cols + 1);
    const double ch = f.h / (rows + 1);
    const double b = 0.52 * std::min(cw, ch);
    const double D = std::sqrt(f.cx * f.cx + f.cy * f.cy);
    p->setPen(Qt::NoPen);
    for (int r = 1; r <= rows; ++r) {
        for (int q = 1; q <= cols; ++q) {
            const QPointF c(f.x0 + q * cw, f.y0 + r * ch);
            const double dn = std::hypot(c.x() - f.cx, c.y() - f.cy) / D;
            const double v = 0.5 + 0.5 * std::sin(10 * dn - 2 * t);
            p->setBrush(alpha(mix(glow, stagekit::white(), stagekit::clamp01(0.1 + 0.35 * v)), byteOf(30 + 190 * v * (1 - 0.4 * dn))));
            const double s = (0.45 + 0.55 * v) * b;
            p->drawRoundedRect(QRectF(c.x() - s / 2, c.y() - s / 2, s, s), 0.15 * s, 0.15 * s);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.6, stagekit::themed(this, 8, 3), stagekit::themed(this, 140, 26));
}

// ---------------------------------------------------------------- PulseRings

PulseRingsStage::PulseRingsStage(QObject* parent)
    : StageWidget(parent)
    , spawnTimer(0.15)
{
}

void PulseRingsStage::step(double dt)
{
    const int limit = scaledCount(14);
    spawnTimer -= dt;
    if (spawnTimer <= 0.0) {
        spawnTimer = randomBetween(0.22, 0.5) / std::max(density, 0.25);
        Pulse pulse;
        pulse.y = randomBetween(0.15, 0.85);
        pulse.x = randomBetween(0.15, 0.85);
        pulse.life = randomBetween(2.4, 4.2);
        pulse.size = randomBetween(0.18, 0.45);
        pulse.phase = randomBetween(0, 6.28);
        pulse.age = 0.0;
        pulses.append(pulse);
        while (pulses.size() > limit)
            pulses.removeFirst();
    }
    for (int i = pulses.size() - 1; i >= 0; --i) {
        pulses[i].age += dt;
        if (pulses[i].age >= pulses[i].life)
            pulses.remove(i);
    }
}

void PulseRingsStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    stagekit::open(this, p, f, glow, 0.06);
    for (const Pulse& pulse : pulses) {
        const double e = pulse.age / pulse.life;
        double fb, gr;
        if (e > 1.0) {
            fb = 0.0;
            gr = 1.0;
        } else if (e > 0.0) {
            fb = 1.0 - e;
            gr = 1.0 - fb * fb;
        } else {
            fb = 1.0;
            gr = 0.0;
        }
        const double F = std::pow(fb, 1.6);
        const double r = f.m * pulse.size * gr;
        const QPointF c(f.x0 + f.w * pulse.x, f.y0 + f.h * pulse.y);
        const QColor C = std::fmod(pulse.phase, 2.0) > 1.0 ? rgb(0xA78BFA) : glow;
        p->setBrush(Qt::NoBrush);
        p->setPen(abstractstages::pen(alpha(C, byteOf(30 * F)), 10, Qt::SquareCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(c, r));
        p->setPen(abstractstages::pen(alpha(mix(C, inkColor(), 0.45), byteOf(190 * F)), 1.6, Qt::SquareCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(c, r));
        p->setPen(abstractstages::pen(alpha(C, byteOf(80 * F)), 1, Qt::SquareCap, Qt::BevelJoin));
        p->drawEllipse(stagekit::circleRect(c, 0.92 * r));
    }
    abstractstages::centreGlow(p, f.c(), 0.4 * f.m, {{0.0, alpha(glow, stagekit::themed(this, 30, 20))}, {1.0, alpha(glow, 0)}});
    p->restore();
    abstractstages::vignette(p, f, 0.85, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 30));
}

// ---------------------------------------------------------------- RibbonField

RibbonFieldStage::RibbonFieldStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonFieldStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int n = scaledCount(22);
    const double s = f.w / (n + 1);
    const double yb = f.y0 + f.h - 0.16 * f.h;
    const double q = 0.15 * s;
    abstractstages::ribbonLayer(this, p, f, rgb(0x0F142D), 0.08);
    p->setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const double ph = 0.45 * i + 0.9 * t;
        const double xi = f.x0 + (i + 1) * s;
        const double H = (0.18 + 0.1 * std::sin(0.7 * ph)) * f.h;
        const double S = 0.9 * s * std::sin(ph);
        QPainterPath blade(QPointF(xi - q, yb));
        blade.quadTo(QPointF(xi - q + S / 2, yb - H / 2), QPointF(xi + S, yb - H));
        blade.quadTo(QPointF(xi + q + S / 2, yb - H / 2), QPointF(xi + q, yb));
        blade.closeSubpath();
        const QColor col = mix(glow, stagekit::white(), stagekit::clamp01(0.1 + 0.35 * (0.5 + 0.5 * std::sin(1.3 * ph + 1))));
        p->fillPath(blade, stagekit::linear(QPointF(0, yb - H), QPointF(0, yb),
                                            {{0.0, alpha(col, stagekit::themed(this, 200, 110))}, {1.0, alpha(col, stagekit::themed(this, 30, 20))}}));
    }
    p->restore();
    abstractstages::vignette(p, f, 0.9, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- RibbonKnot

RibbonKnotStage::RibbonKnotStage(QObject* parent)
    : StageWidget(parent)
{
}

bool RibbonKnotStage::supportsCount() const
{
    return false;
}

void RibbonKnotStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.2 * f.m;
    const double a = 0.4 * t;
    const double ca = std::cos(a), sa = std::sin(a);
    QVector<QPointF> pts;
    pts.reserve(221);
    for (int k = 0; k <= 220; ++k) {
        const double th = stagekit::kTau * k / 220;
        const double X = (2 + std::cos(3 * th)) * std::cos(2 * th);
        const double Y = (2 + std::cos(3 * th)) * std::sin(2 * th);
        const double Z = std::sin(3 * th);
        const double Xr = X * ca + 0.8 * Z * sa;
        const double D = 0.8 * Z * ca - X * sa;
        const double pp = 3.4 / (3.4 + 0.25 * D);
        pts.append(QPointF(f.cx + 0.5 * R * pp * Xr, f.cy + 0.5 * R * pp * Y));
    }
    abstractstages::ribbonLayer(this, p, f, rgb(0x140F2D), 0.1);
    abstractstages::doubleStroke(p, abstractstages::polyline(pts),
                                 abstractstages::pen(alpha(glow, stagekit::themed(this, 46, 30)), 11, Qt::RoundCap, Qt::RoundJoin),
                                 abstractstages::pen(alpha(mix(glow, stagekit::white(), 0.55), 235), 2, Qt::RoundCap, Qt::RoundJoin));
    p->restore();
}

// ---------------------------------------------------------------- RibbonNet

RibbonNetStage::RibbonNetStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonNetStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, rgb(0x120E2D), 0.08);
    const int n = scaledCount(9);
    const int d = std::max(1, n - 1);
    QVector<QPointF> across, down;
    for (int i = 0; i < n; ++i) {
        const double fr = double(i) / d;
        const double q = 0.5 * i + 0.6 * t;
        across.clear();
        down.clear();
        for (int j = 0; j <= 40; ++j) {
            const double u = j / 40.0;
            across.append(QPointF(f.x0 + u * f.w, f.y0 + fr * f.h + 0.05 * f.h * std::sin(4 * u + q)));
            down.append(QPointF(f.x0 + fr * f.w + 0.05 * f.w * std::sin(4 * u - q), f.y0 + u * f.h));
        }
        p->setPen(abstractstages::pen(alpha(mix(glow, rgb(0xFF96DC), stagekit::clamp01(0.3 * (i % 3))), stagekit::themed(this, 90, 60)),
                                      1.4, Qt::RoundCap, Qt::BevelJoin));
        p->drawPath(abstractstages::polyline(across));
        p->drawPath(abstractstages::polyline(down));
    }
    p->restore();
}

// ---------------------------------------------------------------- RibbonSphere

RibbonSphereStage::RibbonSphereStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonSphereStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, rgb(0x0F1230), 0.08);
    const int n = scaledCount(11);
    const int d = std::max(1, n - 1);
    const double R = 0.3 * f.m;
    for (int i = 0; i < n; ++i) {
        const double phi = (double(i) / d - 0.5) * stagekit::kPi;
        const double rx = R * std::cos(phi);
        if (rx < 2)
            continue;
        const double A = 0.5 + 0.5 * std::sin(1.2 * t + 0.7 * i);
        const double yc = f.cy + R * std::sin(phi);
        p->setPen(abstractstages::pen(alpha(mix(glow, rgb(0xFF96DC), stagekit::clamp01(0.25 * (i % 3))), byteOf(50 + 150 * A)), 2 + 2 * A,
                                      Qt::RoundCap, Qt::BevelJoin));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(QRectF(f.cx - rx, yc - 0.32 * rx, 2 * rx, 0.64 * rx));
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(stagekit::white(), 220));
        const double psi = 1.3 * i + 0.9 * t;
        p->drawEllipse(QRectF(f.cx + rx * std::cos(psi) - 2, yc + 0.32 * rx * std::sin(psi) - 2, 4, 4));
        p->setBrush(Qt::NoBrush);
    }
    abstractstages::centreGlow(p, f.c(), R,
                               {{0.0, alpha(glow, stagekit::themed(this, 28, 18))}, {0.9, alpha(glow, stagekit::themed(this, 10, 6))}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- Ribbon

RibbonStage::RibbonStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, rgb(0x190F2D), 0.1);
    const int n = scaledCount(7);
    const int d = std::max(1, n - 1);
    QVector<QPointF> centre(65);
    for (int i = 0; i < n; ++i) {
        const double e = (0.012 + 0.006 * (i % 2)) * f.h;
        const double b = f.y0 + (0.16 + 0.68 * i / d) * f.h;
        const double A = (0.05 + 0.012 * (i % 3)) * f.h;
        const QColor C = mix(glow, rgb(0xFF8CDC), stagekit::clamp01(0.12 * (i % 4)));
        for (int j = 0; j <= 64; ++j) {
            const double u = j / 64.0;
            centre[j] = QPointF(f.x0 + u * f.w, b + A * std::sin(4.2 * u + 0.8 * t + 0.8 * i) + 0.35 * A * std::sin(9 * u - 0.5 * t + 0.8 * i));
        }
        QPainterPath band(centre[0] - QPointF(0, e));
        for (int j = 1; j <= 64; ++j)
            band.lineTo(centre[j] - QPointF(0, e));
        for (int j = 64; j >= 0; --j)
            band.lineTo(centre[j] + QPointF(0, e));
        band.closeSubpath();
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::linear(QPointF(f.x0, 0), QPointF(f.x0 + f.w, 0),
                                     {{0.0, alpha(C, 0)},
                                      {0.25, alpha(C, stagekit::themed(this, 110, 70))},
                                      {0.55, alpha(mix(C, stagekit::white(), 0.4), stagekit::themed(this, 150, 100))},
                                      {0.8, alpha(C, stagekit::themed(this, 110, 70))},
                                      {1.0, alpha(C, 0)}}));
        p->drawPath(band);
        p->setBrush(Qt::NoBrush);
        p->setPen(abstractstages::pen(alpha(mix(C, stagekit::white(), 0.55), 200), 1.2, Qt::RoundCap, Qt::BevelJoin));
        p->drawPath(abstractstages::polyline(centre));
    }
    p->restore();
    abstractstages::vignette(p, f, 0.9, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- RibbonStar

RibbonStarStage::RibbonStarStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonStarStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.28 * f.m;
    const double rock = 0.25 * std::sin(0.5 * t);
    const int n = scaledCount(5);
    QVector<QPointF> pts;
    for (int k = 0; k <= n; ++k)
        pts.append(f.c() + R * stagekit::dir(rock - stagekit::kPi / 2 + k * 2 * stagekit::kTau / n));
    abstractstages::ribbonLayer(this, p, f, rgb(0x120E2D), 0.08);
    abstractstages::doubleStroke(p, abstractstages::polyline(pts),
                                 abstractstages::pen(alpha(glow, stagekit::themed(this, 44, 30)), 12, Qt::RoundCap, Qt::RoundJoin),
                                 abstractstages::pen(alpha(mix(glow, stagekit::white(), 0.55), 235), 2.4, Qt::RoundCap, Qt::RoundJoin));
    abstractstages::centreGlow(p, f.c(), 0.5 * R,
                               {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 80, 50))}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- RibbonVortex

RibbonVortexStage::RibbonVortexStage(QObject* parent)
    : StageWidget(parent)
{
}

void RibbonVortexStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, rgb(0x120C2D), 0.1);
    const int n = scaledCount(5);
    const double R = 0.42 * f.m;
    QVector<QPointF> pts(71);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= 70; ++j) {
            const double v = j / 70.0;
            const double a = 2.6 * v + stagekit::kTau * i / n + 0.5 * t;
            const double r = (1 - 0.92 * v) * R;
            pts[j] = QPointF(f.cx + r * std::cos(a), f.cy + 0.9 * r * std::sin(a));
        }
        const QColor col = i % 2 == 1 ? glow : mix(glow, rgb(0xFF96DC), 0.45);
        abstractstages::doubleStroke(p, abstractstages::polyline(pts),
                                     abstractstages::pen(alpha(col, stagekit::themed(this, 40, 26)), 9, Qt::RoundCap, Qt::BevelJoin),
                                     abstractstages::pen(alpha(col, 225), 1.6, Qt::RoundCap, Qt::BevelJoin));
    }
    abstractstages::centreGlow(p, f.c(), 0.2 * R,
                               {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 110, 70))}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- Ripple

RippleStage::RippleStage(QObject* parent)
    : StageWidget(parent)
    , gridCols(0)
    , gridRows(0)
    , dropTimer(0.4)
{
}

void RippleStage::buildRingKernel()
{
    ringKernel.resize(512);
    for (int k = -256; k < 256; ++k) {
        const double d = 0.00025 * k;
        ringKernel[k + 256] = float(std::sin(stagekit::kTau * d / 0.03) * std::exp(-d * d / 0.000225));
    }
}

void RippleStage::allocateGrid()
{
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    gridCols = std::clamp(int(W / 3.4), 160, 380);
    gridRows = std::clamp(W > 1 ? int(double(H * gridCols) / W) : H * gridCols, 80, 260);
    heightField = QVector<float>(gridCols * gridRows, 0.0f);
    waterImage = QImage(gridCols, gridRows, QImage::Format_ARGB32_Premultiplied);
    if (!drops.isEmpty())
        drops.clear();
}

void RippleStage::resized(const QSizeF&)
{
    allocateGrid();
}

void RippleStage::spawnDrop(double t)
{
    QRandomGenerator* g = QRandomGenerator::global();
    Drop d;
    d.x = 0.08 + g->bounded(8400) / 10000.0;
    d.y = 0.08 + g->bounded(8400) / 10000.0;
    d.strength = 0.55 + g->bounded(45) / 100.0;
    d.birth = t;
    drops.append(d);
    while (drops.size() > scaledCount(9))
        drops.removeFirst();
}

void RippleStage::step(double dt)
{
    if (heightField.isEmpty())
        allocateGrid();
    dropTimer -= dt;
    if (dropTimer <= 0.0) {
        dropTimer = (0.55 + QRandomGenerator::global()->bounded(70) / 100.0) / std::max(density, 0.25);
        spawnDrop(time);
    }
    for (int i = drops.size() - 1; i >= 0; --i) {
        if (time - drops[i].birth > 7.5)
            drops.remove(i);
    }
}

void RippleStage::accumulateRings(double t)
{
    if (ringKernel.size() != 512)
        buildRingKernel();
    const double a = double(gridRows) / std::max(1, gridCols);
    std::fill(heightField.begin(), heightField.end(), 0.0f);
    for (const Drop& d : drops) {
        const double age = t - d.birth;
        if (age < 0)
            continue;
        const double rho = 0.13 * age;
        if (rho > 1.8)
            continue;
        const double E = d.strength * std::exp(-0.5 * age);
        // Only the cells within the ring's reach can pass the distance test
        // below; the bounds carry a cell of margin, so the sum is unchanged.
        const double reach = rho + 0.064;
        const int r0 = std::max(0, int(std::floor((d.y - reach / a) * gridRows)) - 1);
        const int r1 = std::min(gridRows - 1, int(std::ceil((d.y + reach / a) * gridRows)) + 1);
        const int c0 = std::max(0, int(std::floor((d.x - reach) * gridCols)) - 1);
        const int c1 = std::min(gridCols - 1, int(std::ceil((d.x + reach) * gridCols)) + 1);
        for (int r = r0; r <= r1; ++r) {
            const double dy = (double(r) / gridRows - d.y) * a;
            float* row = heightField.data() + r * gridCols;
            for (int c = c0; c <= c1; ++c) {
                const double dx = double(c) / gridCols - d.x;
                const double dist = std::sqrt(dx * dx + dy * dy);
                const double delta = dist - rho;
                if (delta < -0.064 || delta > 0.064)
                    continue;
                const int i = int((delta + 0.064) * 4000);
                if (i > 511)
                    continue;
                row[c] += float(E * ringKernel[i] / (1 + 2.5 * dist));
            }
        }
    }
}

void RippleStage::shadeWater()
{
    const double gr = glow.redF(), gg = glow.greenF(), gb = glow.blueF();
    auto H = [this](int i, int j) { return heightField[i * gridCols + j]; };
    // The glint band depends on the column only.
    QVector<double> glintColumn(gridCols);
    for (int j = 0; j < gridCols; ++j) {
        const double v = (j - 0.78 * gridCols) / (0.055 * gridCols);
        glintColumn[j] = std::exp(-v * v);
    }
    for (int i = 0; i < gridRows; ++i) {
        QRgb* line = reinterpret_cast<QRgb*>(waterImage.scanLine(i));
        for (int j = 0; j < gridCols; ++j) {
            const float L = H(i, std::max(j - 1, 0));
            const float R = H(i, std::min(j + 1, gridCols - 1));
            const float U = H(std::max(i - 1, 0), j);
            const float D = H(std::min(i + 1, gridRows - 1), j);
            const float M = H(i, j);
            const double gx = 55.0 * double(R - L);
            const double gy = 55.0 * double(D - U);
            const double l = std::clamp(0.72 + 0.3 * gx - 0.3 * gy, 0.0, 1.7);
            const double s1 = stagekit::clamp01(0.55 * gx - 0.4 * gy);
            const double s3 = s1 * s1 * s1;
            const double s = s3 * s3;
            const double q = std::fabs(gx) + std::fabs(gy);
            const double fo = stagekit::clamp01(0.3 * q);
            const double g = glintColumn[j] * stagekit::clamp01(5 * M + 0.45);
            double red, green, blue;
            if (!lightTheme) {
                red = 8 * l + 14 * gr * g + (42 * s + 12 * fo) * gr;
                green = 20 * l + 20 * gg * g + (56 * s + 16 * fo) * gg;
                blue = 38 * l + 28 * gb * g + (72 * s + 22 * fo) * gb;
            } else {
                const double e = std::clamp(1.06 - 0.22 * gx + 0.22 * gy, 0.55, 1.15);
                const double k = stagekit::clamp01(0.42 * q);
                red = 232 * e - 78 * gr * k;
                green = 238 * e - 72 * gg * k;
                blue = 246 * e - 54 * gb * k;
            }
            line[j] = qRgba(std::clamp(int(red), 0, 255), std::clamp(int(green), 0, 255), std::clamp(int(blue), 0, 255), 255);
        }
    }
    if (waterImage.width() <= 2 || waterImage.height() <= 2)
        return;
    QImage copy = waterImage.copy();
    auto blend = [](QRgb a, QRgb p, QRgb b) {
        return qRgba((qRed(a) + 2 * qRed(p) + qRed(b)) >> 2, (qGreen(a) + 2 * qGreen(p) + qGreen(b)) >> 2,
                     (qBlue(a) + 2 * qBlue(p) + qBlue(b)) >> 2, 255);
    };
    for (int i = 0; i < gridRows; ++i) {
        const QRgb* src = reinterpret_cast<const QRgb*>(waterImage.constScanLine(i));
        QRgb* dst = reinterpret_cast<QRgb*>(copy.scanLine(i));
        for (int j = 0; j < gridCols; ++j)
            dst[j] = blend(src[std::max(j - 1, 0)], src[j], src[std::min(j + 1, gridCols - 1)]);
    }
    for (int i = 0; i < gridRows; ++i) {
        const QRgb* up = reinterpret_cast<const QRgb*>(copy.constScanLine(std::max(i - 1, 0)));
        const QRgb* mid = reinterpret_cast<const QRgb*>(copy.constScanLine(i));
        const QRgb* down = reinterpret_cast<const QRgb*>(copy.constScanLine(std::min(i + 1, gridRows - 1)));
        QRgb* dst = reinterpret_cast<QRgb*>(waterImage.scanLine(i));
        for (int j = 0; j < gridCols; ++j)
            dst[j] = blend(up[j], mid[j], down[j]);
    }
}

void RippleStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (heightField.isEmpty())
        allocateGrid();
    accumulateRings(t);
    shadeWater();
    const Frame f(rect);
    p->fillRect(rect, backgroundShade(-0.2));
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, waterImage, QRectF(0, 0, waterImage.width(), waterImage.height()));
    p->fillRect(rect, stagekit::linear(QPointF(0, 0), QPointF(0, 0.55 * f.h), {{0.0, alpha(rgb(0x050912), 100)}, {1.0, alpha(rgb(0x050912), 0)}}));
    stagekit::vignette(p, f, 0.85 * f.M, 0.6, 16, 175);
}

// ---------------------------------------------------------------- Spectrogram

SpectrogramStage::SpectrogramStage(QObject* parent)
    : StageWidget(parent)
    , baseBands({0.18, 0.32, 0.52, 0.74})
    , bandCount(0)
    , columnClock(0.0)
    , historyCols(0)
    , historyRows(0)
{
}

void SpectrogramStage::ensureBands()
{
    const int n = scaledCount(4);
    if (bandCount == n && bandCentres.size() == n)
        return;
    bandCount = n;
    const int b = baseBands.size();
    if (b <= 0) {
        bandCentres.clear();
        return;
    }
    bandCentres.resize(n);
    if (n == b) {
        bandCentres = baseBands;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double pos = (n == 1 ? 0.5 : double(i) / (n - 1)) * (b - 1);
        const int lo = std::clamp(int(pos), 0, b - 1);
        const int hi = std::min(lo + 1, b - 1);
        bandCentres[i] = baseBands[lo] + (pos - lo) * (baseBands[hi] - baseBands[lo]);
    }
}

void SpectrogramStage::pushColumn(double t)
{
    if (historyImage.isNull())
        return;
    for (int i = 0; i < historyRows; ++i) {
        QRgb* line = reinterpret_cast<QRgb*>(historyImage.scanLine(i));
        std::memmove(line, line + 1, sizeof(QRgb) * size_t(historyCols - 1));
    }
    ensureBands();
    const QColor deep = rgb(0x0A143C);
    for (int i = 0; i < historyRows; ++i) {
        const double c = 1.0 - double(i) / historyRows;
        double sum = 0.0;
        for (int k = 0; k < bandCentres.size(); ++k) {
            const double fb = bandCentres[k] + 0.04 * std::sin((0.31 * k + 0.7) * t + k);
            const double z1 = (c - fb) / 0.022;
            const double z2 = (c - 1.13 * fb) / 0.012;
            const double pulse1 = 0.5 + 0.5 * std::sin((0.7 * k + 2) * t + 1.7 * k);
            const double pulse2 = 0.5 + 0.5 * std::sin((3.1 + k) * t + k);
            sum += pulse1 * std::exp(-z1 * z1) + pulse2 * 0.35 * std::exp(-z2 * z2);
        }
        const double zh = (c - 0.9) / 0.08;
        const double zm = (c - 0.45) / 0.3;
        sum += 0.08 * std::exp(-zh * zh) + (0.5 + 0.5 * std::sin(6 * t + 90 * c)) * 0.06 * std::exp(-zm * zm);
        const double v = stagekit::clamp01(sum);
        const double l = stagekit::clamp01(1.6 * v);
        const QColor col = mix(mix(deep, glow, l), stagekit::white(), stagekit::clamp01((v - 0.7) * 2.2));
        const int A = std::clamp(int(215 * v + 40), 0, 255);
        reinterpret_cast<QRgb*>(historyImage.scanLine(i))[historyCols - 1] = qPremultiply(qRgba(col.red(), col.green(), col.blue(), A));
    }
}

void SpectrogramStage::rebuildHistory()
{
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    historyCols = std::clamp(int(W / 5.0), 160, 320);
    historyRows = std::clamp(W > 1 ? int(double(H * historyCols) / W) : H * historyCols, 90, 200);
    historyImage = QImage(historyCols, historyRows, QImage::Format_ARGB32_Premultiplied);
    historyImage.fill(rgb(0x03060E));
    columnClock = 0.0;
    for (int i = 0; i < historyCols; ++i)
        pushColumn(time - double(historyCols - i - 1) / 30.0);
}

void SpectrogramStage::resized(const QSizeF&)
{
    rebuildHistory();
}

void SpectrogramStage::step(double dt)
{
    if (historyImage.isNull())
        rebuildHistory();
    columnClock += dt;
    int pushed = 0;
    while (columnClock >= 1.0 / 30.0) {
        pushColumn(time);
        columnClock -= 1.0 / 30.0;
        if (++pushed == 4) {
            columnClock = 0.0;
            break;
        }
    }
}

void SpectrogramStage::paint(QPainter* p, const QRectF& rect, double)
{
    if (historyImage.isNull())
        rebuildHistory();
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, historyImage, QRectF(0, 0, historyImage.width(), historyImage.height()));
    const int n = scaledCount(6);
    p->setPen(abstractstages::pen(alpha(glow, stagekit::themed(this, 40, 26)), 1, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 1; i < n; ++i)
        p->drawLine(QPointF(f.x0, f.y0 + i * f.h / n), QPointF(f.x0 + 0.03 * f.w, f.y0 + i * f.h / n));
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 12, 4), stagekit::themed(this, 160, 30));
}

// ---------------------------------------------------------------- Spectrum

SpectrumStage::SpectrumStage(QObject* parent)
    : StageWidget(parent)
{
}

void SpectrumStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    const double R = 0.3 * f.m;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(96);
    const QRectF box(f.cx - R, f.cy - R, 2 * R, 2 * R);
    // Truncated spans leave hairline gaps where n does not divide a turn:
    // the look as designed.
    const int span = int(360.0 / n * 16);
    for (int i = 0; i < n; ++i) {
        const double a = 360.0 * i / n;
        QColor col = QColor::fromHsv(int(std::fmod(a + 20 * t, 360.0)), stagekit::themed(this, 210, 150), stagekit::themed(this, 255, 190), 255);
        col.setAlpha(stagekit::themed(this, 210, 140));
        const double pulse = 0.5 + 0.5 * std::sin(1.4 * t + 0.25 * i);
        p->setPen(QPen(QBrush(col), (0.075 + 0.025 * pulse) * R, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        // The start grows with the clock: reduced modulo a turn first.
        p->drawArc(box, stageArcAngle16(a + 12 * t), span);
    }
    p->setPen(abstractstages::pen(alpha(glow, 80), 1, Qt::SquareCap, Qt::BevelJoin));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.62 * R));
    abstractstages::centreGlow(p, f.c(), 0.62 * R,
                               {{0.0, alpha(stagekit::white(), stagekit::themed(this, 45, 30))},
                                {0.5, alpha(glow, stagekit::themed(this, 22, 14))},
                                {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- SpiralRibbon

SpiralRibbonStage::SpiralRibbonStage(QObject* parent)
    : StageWidget(parent)
{
}

bool SpiralRibbonStage::supportsCount() const
{
    return false;
}

void SpiralRibbonStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    QVector<QPointF> pts;
    pts.reserve(181);
    for (int k = 0; k <= 180; ++k) {
        const double v = k / 180.0;
        const double a = stagekit::kTau * 3.2 * v + 0.5 * t;
        const double r = 0.4 * f.m * v;
        pts.append(QPointF(f.cx + r * std::cos(a), f.cy + 0.86 * r * std::sin(a)));
    }
    const QPainterPath path = abstractstages::polyline(pts);
    abstractstages::ribbonLayer(this, p, f, rgb(0x140F2D), 0.1);
    abstractstages::doubleStroke(p, path, abstractstages::pen(alpha(glow, stagekit::themed(this, 40, 26)), 12, Qt::RoundCap, Qt::BevelJoin),
                                 abstractstages::pen(alpha(mix(glow, stagekit::white(), 0.5), 230), 2, Qt::RoundCap, Qt::BevelJoin));
    const QPointF head = path.pointAtPercent(0.999);
    abstractstages::centreGlow(p, head, 26, {{0.0, alpha(stagekit::white(), 245)}, {0.4, alpha(glow, 160)}, {1.0, alpha(glow, 0)}});
    p->restore();
}

// ---------------------------------------------------------------- Streamer

StreamerStage::StreamerStage(QObject* parent)
    : StageWidget(parent)
{
}

void StreamerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x140F2D), 0.1));
    const int n = scaledCount(2);
    const double A = 0.2 * f.h;
    const double ym = f.y0 + 0.5 * f.h;
    QVector<QPointF> centre(81);
    for (int i = 0; i < n; ++i) {
        const double e = std::max(0.06 - 0.015 * i, 0.012) * f.h;
        const double ph = (0.9 + 0.25 * i) * t;
        for (int j = 0; j <= 80; ++j) {
            const double u = j / 80.0;
            centre[j] = QPointF(f.x0 + u * f.w, ym + A * std::sin(3.4 * u + ph + 2 * i) + 0.2 * A * std::sin(7 * u - 0.5 * t));
        }
        QPainterPath band(centre[0] - QPointF(0, e));
        for (int j = 1; j <= 80; ++j)
            band.lineTo(centre[j] - QPointF(0, e));
        for (int j = 80; j >= 0; --j)
            band.lineTo(centre[j] + QPointF(0, e));
        band.closeSubpath();
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->setCompositionMode(blendMode());
        const QColor C = i == 0 ? mix(glow, stagekit::white(), 0.25) : mix(glow, rgb(0xFF8CD2), 0.5);
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(C, i == 0 ? stagekit::themed(this, 120, 80) : stagekit::themed(this, 60, 40)));
        p->drawPath(band);
        p->setBrush(Qt::NoBrush);
        p->setPen(abstractstages::pen(alpha(mix(C, stagekit::white(), 0.5), 200), 1.2, Qt::SquareCap, Qt::BevelJoin));
        p->drawPath(band);
        p->restore();
    }
}

// ---------------------------------------------------------------- Threads

ThreadsStage::ThreadsStage(QObject* parent)
    : StageWidget(parent)
{
}

void ThreadsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, rgb(0x0F122D), 0.08);
    const int n = scaledCount(5);
    for (int i = 0; i < n; ++i) {
        p->setBrush(Qt::NoBrush);
        const double level = n == 1 ? 0.5 : 0.18 + 0.64 * i / (n - 1);
        const double yi = f.y0 + level * f.h;
        const double g = (0.14 + 0.02 * i) * f.h;
        QPainterPath thread(QPointF(f.x0 - 20, yi));
        thread.cubicTo(QPointF(f.x0 + 0.3 * f.w, yi - g), QPointF(f.x0 + 0.7 * f.w, yi + g), QPointF(f.x0 + f.w + 20, yi - 0.04 * f.h));
        const QColor C = mix(glow, stagekit::white(), stagekit::clamp01(0.15 + 0.12 * i));
        p->setPen(abstractstages::pen(alpha(C, stagekit::themed(this, 60, 40)), 1.2, Qt::RoundCap, Qt::BevelJoin));
        p->drawPath(thread);
        const double s = std::fmod(t * (0.12 + 0.02 * i) + 0.2 * i, 1.0);
        const QPointF P = thread.pointAtPercent(stagekit::clamp01(s));
        const QPointF Q = thread.pointAtPercent(stagekit::clamp01(s - 0.08));
        p->setPen(stagekit::pen(stagekit::linear(Q, P, {{0.0, alpha(C, 0)}, {1.0, alpha(mix(C, stagekit::white(), 0.6), 230)}}), 2.2, true));
        p->drawLine(Q, P);
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(stagekit::white(), 240));
        p->drawEllipse(QRectF(P.x() - 2.2, P.y() - 2.2, 4.4, 4.4));
    }
    p->restore();
    abstractstages::vignette(p, f, 0.9, stagekit::themed(this, 8, 4), stagekit::themed(this, 145, 26));
}

// ---------------------------------------------------------------- WaveBand

WaveBandStage::WaveBandStage(QObject* parent)
    : StageWidget(parent)
{
}

void WaveBandStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    abstractstages::ribbonLayer(this, p, f, glow, 0.07);
    const int n = scaledCount(5);
    const int d = std::max(1, n - 1);
    const int k = n / 2;
    QVector<QPointF> pts(65);
    for (int i = 0; i < n; ++i) {
        const QColor base = i == k ? mix(glow, inkColor(), 0.4) : glow;
        const QColor C = mix(base, rgb(0xA78BFA), stagekit::clamp01(0.18 * i / n));
        const double A = (0.055 + 0.03 * std::sin(1.7 * i)) * f.h;
        const double yi = f.y0 + (0.2 + 0.6 * i / d) * f.h;
        for (int j = 0; j <= 64; ++j) {
            const double u = j / 64.0;
            pts[j] = QPointF(f.x0 + u * f.w, yi + A * std::sin(5.2 * u + (0.6 + 0.08 * i) * t + 1.1 * i) + 0.35 * A * std::sin(11 * u - 0.35 * t + i));
        }
        abstractstages::doubleStroke(p, abstractstages::polyline(pts),
                                     abstractstages::pen(alpha(C, stagekit::themed(this, 24, 16)), 9, Qt::RoundCap, Qt::RoundJoin),
                                     abstractstages::pen(alpha(C, stagekit::themed(this, 170, 120)), 1.6, Qt::RoundCap, Qt::RoundJoin));
    }
    p->restore();
    abstractstages::vignette(p, f, 0.85, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- Wings

WingsStage::WingsStage(QObject* parent)
    : StageWidget(parent)
{
}

void WingsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double S = 0.42 * f.m;
    const double F = 0.9 + 0.1 * std::sin(1.1 * t);
    const QPointF O(f.cx, f.cy + 0.08 * S);
    abstractstages::ribbonLayer(this, p, f, glow, 0.07);
    const int n = scaledCount(6);
    const int d = std::max(1, n - 1);
    for (int s : {-1, 1}) {
        for (int i = 0; i < n; ++i) {
            const double q = double(i) / d;
            const double th = 0.1 + 0.85 * q;
            const double L = (0.95 - 0.55 * q) * F;
            const QPointF T(f.cx + s * std::cos(th) * L * S * 1.35, f.cy + std::sin(th) * L * S * 1.05 - 0.05 * S);
            QPainterPath feather(O);
            feather.cubicTo(QPointF(f.cx + 0.3 * s * S, f.cy + (0.25 * q - 0.55) * S), QPointF(f.cx + 0.85 * s * S, f.cy + (0.5 * q - 0.35) * S), T);
            QColor C = mix(glow, stagekit::white(), stagekit::clamp01(0.65 * q + 0.1));
            if (lightTheme)
                C = mix(C, rgb(0x3C465A), 0.25);
            abstractstages::doubleStroke(p, feather, abstractstages::pen(alpha(C, stagekit::themed(this, 38, 24)), 10, Qt::RoundCap, Qt::BevelJoin),
                                         abstractstages::pen(alpha(C, 215), 1.8, Qt::RoundCap, Qt::BevelJoin));
        }
    }
    abstractstages::centreGlow(p, O, 0.22 * S, {{0.0, alpha(mix(glow, stagekit::white(), 0.6), 230)}, {1.0, alpha(glow, 0)}});
    p->restore();
}
