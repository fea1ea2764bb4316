// The Light category: fireworks, bokeh, beams, bursts, crystals, orbs,
// fibres, flares, tunnels, rain, pillars and warps. Classes in alphabetical
// order; each paint follows the same opening (background gradient, saved
// painter, blend mode).
#include "LightStages.h"

#include "PainterCatalogue.h"
#include "StageKit.h"

#include <QTransform>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

namespace lightstages {

constexpr double kGolden = 2.39996;

// The clock-driven firework palette.
QColor fireworkBase(int k)
{
    switch (k % 3) {
    case 0:
        return rgb(0xFFBE78);
    case 1:
        return rgb(0x8CDCFF);
    default:
        return rgb(0xFF8CD2);
    }
}

// A shape's points turned by theta radians about its origin, then moved to s.
QPolygonF placed(const QPolygonF& shape, const QPointF& s, double theta)
{
    QTransform tr;
    tr.translate(s.x(), s.y());
    tr.rotateRadians(theta);
    return tr.map(shape);
}

// The seeded streaks of the warp stages: per streak, in this order, the
// angle 2π·bounded(1000)/1000, the speed 0.25 + speedSpan·bounded(100)/100,
// the length lengthBase + lengthSpan·bounded(100)/100 and the phase
// bounded(1000)/1000.
// One warp streak at time t: it flies from the centre to 0.95·Rw on an
// ellipse flattened by flatten; its tail trails by length·Rw·(f + lead);
// e is its brightness, reaching 1 at 5/6 of the trip.
struct WarpStreak
{
    QPointF tail, head;
    double e;
};

WarpStreak warpStreak(const Frame& f, double Rw, double angle, double speed, double length, double phase, double t,
                      double lead, double flatten)
{
    const double fr = std::fmod(phase + t * speed, 1.0);
    const double r1 = 0.95 * Rw * fr;
    const double r0 = std::max(0.0, r1 - length * Rw * (fr + lead));
    return {QPointF(f.cx + r0 * std::cos(angle), f.cy + flatten * r0 * std::sin(angle)),
            QPointF(f.cx + r1 * std::cos(angle), f.cy + flatten * r1 * std::sin(angle)), stagekit::clamp01(1.2 * fr)};
}

struct WarpLayout
{
    quint32 seed;
    int count;
    double speedSpan, lengthBase, lengthSpan;
};

void fillWarpStreaks(QVector<double>& angle, QVector<double>& speed, QVector<double>& length, QVector<double>& phase,
                     const WarpLayout& layout)
{
    QRandomGenerator g(layout.seed);
    for (int i = 0; i < layout.count; ++i) {
        angle.append(stagekit::kTau * stagekit::draw(g, 1000) / 1000.0);
        speed.append(0.25 + layout.speedSpan * stagekit::draw(g, 100) / 100.0);
        length.append(layout.lengthBase + layout.lengthSpan * stagekit::draw(g, 100) / 100.0);
        phase.append(stagekit::draw(g, 1000) / 1000.0);
    }
}

// The small stars of the clock-driven firework skies, drawn before the save:
// star i at (fract(a·i + 0.03)·w, ySpan·h·fract(b·i + yOffset)), twinkling.
struct FireworkSky
{
    int count;
    double a, b, ySpan, yOffset, speed, amplitude;
};

void fireworkStars(QPainter* p, const Frame& f, double t, const FireworkSky& sky)
{
    p->setPen(Qt::NoPen);
    for (int i = 0; i < sky.count; ++i) {
        p->setBrush(alpha(rgb(0xDCEBFF), byteOf(20 + sky.amplitude * (0.5 + 0.5 * std::sin(sky.speed * t + i)))));
        p->drawEllipse(QRectF(f.x0 + stagekit::fract(sky.a * i + 0.03) * f.w - 0.8,
                              f.y0 + sky.ySpan * f.h * stagekit::fract(sky.b * i + sky.yOffset) - 0.8, 1.6, 1.6));
    }
}

// One spark of a clock-driven burst: its trail from tail to head, a glow
// sprite at the head at the given opacity and half-size, and a white dot.
void burstSpark(QPainter* p, const QPointF& tail, const QPointF& head, const QColor& col, int a, double opacity,
                double half, double dot)
{
    stagekit::strokeLine(p, tail, head, stagekit::pen(alpha(col, a), 2.4, true));
    p->setPen(Qt::NoPen);
    p->setOpacity(opacity);
    stagekit::sprite(p, 32, alpha(col, 255), stagekit::circleRect(head, half));
    p->setOpacity(1.0);
    stagekit::fillCircle(p, head, dot, alpha(stagekit::white(), a));
}

} // namespace lightstages

// ---------------------------------------------------------------- ArcSweep

ArcSweepStage::ArcSweepStage(QObject* parent)
    : StageWidget(parent)
{
}

void ArcSweepStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x141437), 0.1);
    p->setBrush(Qt::NoBrush);
    const double R = 0.34 * f.m;
    const int n = scaledCount(4);
    for (int i = 0; i < n; ++i) {
        const double r = n == 1 ? R * 0.79 : R * (0.55 + 0.48 * i / (n - 1));
        const double span = 55 + 35 * std::sin(1.3 * i + 0.8 * t);
        const double start = i % 2 == 0 ? 40.0 * i + (18.0 * i + 30) * t : 40.0 * i - (18.0 * i + 30) * t;
        const QColor col = i % 2 == 0 ? mix(glow, rgb(0xFF82DC), 0.4) : glow;
        const QRectF box = stagekit::circleRect(f.c(), r);
        const int a16 = stageArcAngle16(start);
        const int s16 = int(span * 16);
        p->setPen(stagekit::pen(alpha(col, stagekit::themed(this, 30, 20)), 10, true));
        p->drawArc(box, a16, s16);
        p->setPen(stagekit::pen(alpha(col, 235), 2.2, true));
        p->drawArc(box, a16, s16);
    }
    stagekit::fillCircle(p, f.c(), 0.35 * R,
                         stagekit::radial(f.c(), 0.35 * R, {{0.0, alpha(mix(glow, stagekit::white(), 0.5), 160)}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Beams

BeamsStage::BeamsStage(QObject* parent)
    : StageWidget(parent)
{
}

void BeamsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1428), 0.1);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(5);
    for (int i = 0; i < n; ++i) {
        const double fr = n == 1 ? 0.5 : 0.18 + 0.64 * i / (n - 1);
        const double b = f.x0 + fr * f.w + 0.05 * f.w * std::sin(0.9 * i + 0.35 * t);
        const double tw = f.w * (0.035 + 0.01 * (i % 2));
        QPolygonF poly;
        poly << QPointF(b + 0.08 * f.w - tw / 2, f.y0) << QPointF(b + 0.08 * f.w + tw / 2, f.y0)
             << QPointF(b - 0.04 * f.w + 1.6 * tw, f.y0 + f.h) << QPointF(b - 0.04 * f.w - 1.6 * tw, f.y0 + f.h);
        const QColor col = i % 2 == 0 ? mix(glow, stagekit::white(), 0.35) : glow;
        p->setBrush(stagekit::linear(QPointF(0, f.y0), QPointF(0, f.y0 + f.h),
                                     {{0.0, alpha(col, stagekit::themed(this, 40, 26))},
                                      {0.65, alpha(col, stagekit::themed(this, 110, 70))},
                                      {1.0, alpha(col, stagekit::themed(this, 18, 10))}}));
        p->drawPolygon(poly, Qt::OddEvenFill);
    }
    p->setBrush(stagekit::radial(QPointF(f.cx, f.y0 + f.h), 0.4 * f.w,
                                 {{0.0, alpha(glow, stagekit::themed(this, 60, 40))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.4 * f.w, f.y0 + f.h - 0.1 * f.h, 0.8 * f.w, 0.2 * f.h));
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- BokehRings

BokehRingsStage::BokehRingsStage(QObject* parent)
    : StageWidget(parent)
{
}

void BokehRingsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1432), 0.1);
    if (centres.isEmpty()) {
        const int n = scaledCount(10);
        QRandomGenerator g(45255);
        for (int j = 0; j < n; ++j) {
            const double y = stagekit::draw(g, 10000) / 10000.0;
            const double x = stagekit::draw(g, 10000) / 10000.0;
            centres.append(QPointF(x, y));
            sizes.append(stagekit::draw(g, 100) / 100.0 * 0.16 + 0.06);
        }
    }
    p->setBrush(Qt::NoBrush);
    for (int j = 0; j < centres.size(); ++j) {
        const QPointF P(f.x0 + stagekit::frac(centres[j].x() + (0.01 + 0.002 * j) * t) * f.w,
                        f.y0 + (centres[j].y() + 0.03 * std::sin(0.2 * t + j)) * f.h);
        const double r = f.m * sizes[j] * (0.9 + 0.15 * std::sin(0.8 * t + j));
        const QColor col = j % 3 == 0 ? rgb(0xFF96DC) : j % 3 == 1 ? glow : rgb(0x8CD2FF);
        stagekit::strokeCircle(p, P, r, stagekit::pen(alpha(col, stagekit::themed(this, 34, 22)), 14));
        stagekit::strokeCircle(p, P, r, stagekit::pen(alpha(col, stagekit::themed(this, 130, 90)), 1.4));
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- Bokeh

BokehStage::BokehStage(QObject* parent)
    : StageWidget(parent)
{
}

void BokehStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (particles.isEmpty()) {
        const int n = scaledCount(42);
        QRandomGenerator g(45262);
        for (int i = 0; i < n; ++i) {
            BokehParticle b;
            b.fx = stagekit::draw(g, 10000) / 10000.0;
            b.fy = stagekit::draw(g, 10000) / 10000.0;
            b.rise = stagekit::draw(g, 12) / 100.0 + 0.03;
            b.phase = stagekit::draw(g, 628) / 100.0;
            b.wobble = stagekit::draw(g, 10) / 100.0 + 0.04;
            b.radius = stagekit::draw(g, 80) + 24;
            b.sway = stagekit::draw(g, 100) / 100.0;
            b.kind = i % 3;
            particles.append(b);
        }
    }
    stagekit::open(this, p, f, glow, 0.06, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const BokehParticle& b : qAsConst(particles)) {
        const double o = std::fmod(b.rise * t * 0.1 + b.fy, 1.0);
        const QPointF P(f.x0 + (b.fx + 0.06 * b.sway * std::sin(2 * b.wobble * t + b.phase)) * f.w, f.y0 + (1 - o) * f.h);
        const double q = b.radius * (0.85 + 0.15 * std::sin(0.4 * t + b.phase));
        QColor col = b.kind == 0 ? glow : b.kind == 1 ? rgb(0xA78BFA) : rgb(0xFF7AB6);
        if (lightTheme)
            col = mix(col, rgb(0x3C465A), 0.35);
        p->setOpacity(lightTheme ? 0.18 : 0.3);
        stagekit::sprite(p, 64, alpha(col, 255), stagekit::circleRect(P, q));
        p->setOpacity(1.0);
        stagekit::strokeCircle(p, P, 0.55 * q, stagekit::pen(alpha(col, stagekit::themed(this, 60, 40)), 0.9));
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, stagekit::themed(this, 10, 4), stagekit::themed(this, 140, 34));
}

// ---------------------------------------------------------------- Breath

BreathStage::BreathStage(QObject* parent)
    : StageWidget(parent)
{
}

void BreathStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, glow, 0.05);
    p->setBrush(Qt::NoBrush);
    const double b = 0.5 + 0.5 * std::sin(0.45 * t);
    const double R = 0.3 * f.m;
    const double aMul = 0.55 + 0.45 * b;
    const double rMul = 0.92 + 0.16 * b;
    const int n = scaledCount(5);
    for (int i = 0; i < n; ++i) {
        double o = 0.76, g = 0.94;
        if (n > 1) {
            const double v = double(i) / (n - 1);
            o = 1 - 0.48 * v;
            g = 0.5 + 0.88 * v;
        }
        stagekit::strokeCircle(p, f.c(), g * R * rMul,
                               stagekit::pen(alpha(glow, byteOf(stagekit::themed(this, 80, 55) * o * aMul)), 2 + 0.6 * i));
    }
    stagekit::fillCircle(p, f.c(), 0.8 * R,
                         stagekit::radial(f.c(), 0.8 * R,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.5), byteOf((0.4 + 0.6 * b) * stagekit::themed(this, 70, 40)))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- CrystalBurst

CrystalBurstStage::CrystalBurstStage(QObject* parent)
    : StageWidget(parent)
{
}

void CrystalBurstStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double ph = std::fmod(t, 3.6) / 3.6;
    stagekit::open(this, p, f, rgb(0x080A1E), 0.12);
    if (angles.isEmpty()) {
        const int n = scaledCount(40);
        QRandomGenerator g(51125);
        for (int i = 0; i < n; ++i) {
            angles.append(stagekit::kTau * stagekit::draw(g, 1000) / 1000.0);
            speeds.append(0.9 * stagekit::draw(g, 100) / 100.0 + 0.5);
            sizes.append(26 * stagekit::draw(g, 100) / 100.0 + 13);
            spins.append(6 * (stagekit::draw(g, 1000) / 1000.0 - 0.5));
        }
    }
    const double q = 1 - ph;
    const double Rf = 0.12 * f.w * q + 10;
    stagekit::fillCircle(p, f.c(), Rf,
                         stagekit::radial(f.c(), Rf,
                                          {{0.0, alpha(stagekit::white(), int(240 * q))},
                                           {0.5, alpha(mix(glow, stagekit::white(), 0.5), byteOf(120 * q))},
                                           {1.0, alpha(glow, 0)}}));
    const int A = int(220 * q);
    const double pp = std::pow(ph, 0.8);
    for (int i = 0; i < angles.size(); ++i) {
        const double d = 0.42 * f.w * speeds[i] * pp;
        const QPointF S(f.cx + std::cos(angles[i]) * d, f.cy + 0.85 * std::sin(angles[i]) * d + 0.18 * f.h * ph * ph);
        const double theta = angles[i] + spins[i] * ph;
        const double z = sizes[i] * (1 - 0.35 * ph);
        QPolygonF shard;
        shard << QPointF(z, 0) << QPointF(-0.55 * z, 0.35 * z) << QPointF(-0.25 * z, -0.55 * z);
        const QColor col = mix(glow, stagekit::white(), stagekit::clamp01(0.35 + 0.175 * (i % 3)));
        QPen edge = stagekit::pen(alpha(stagekit::white(), byteOf(A)), 1.2, true);
        edge.setJoinStyle(Qt::RoundJoin);
        p->setPen(edge);
        p->setBrush(alpha(col, byteOf(0.7 * A)));
        p->drawPolygon(lightstages::placed(shard, S, theta), Qt::OddEvenFill);
        p->setOpacity(0.45);
        stagekit::sprite(p, 32, alpha(col, 255), stagekit::circleRect(S, 22));
        p->setOpacity(1.0);
        stagekit::fillCircle(p, S, 2, alpha(stagekit::white(), byteOf(A)));
    }
    const double rx = 0.44 * f.w * ph;
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.55), byteOf(160 * q)), 2));
    p->drawEllipse(QRectF(f.cx - rx, f.cy - 0.7 * rx, 2 * rx, 1.4 * rx));
    p->restore();
}

// ---------------------------------------------------------------- CrystalRain

CrystalRainStage::CrystalRainStage(QObject* parent)
    : StageWidget(parent)
{
}

void CrystalRainStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double F = f.y0 + f.h - 0.1 * f.h;
    stagekit::open(this, p, f, rgb(0x080A1C), 0.12);
    if (columns.isEmpty()) {
        const int n = scaledCount(62);
        QRandomGenerator g(51361);
        for (int e = 0; e < n; ++e) {
            columns.append(stagekit::draw(g, 1000) / 1000.0);
            speeds.append(0.28 * stagekit::draw(g, 100) / 100.0 + 0.18);
            sizes.append(13 * stagekit::draw(g, 100) / 100.0 + 9);
            angles.append(6.28 * stagekit::draw(g, 1000) / 1000.0);
            phases.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    QPen edge = stagekit::pen(alpha(stagekit::white(), 200), 1.2, true);
    edge.setJoinStyle(Qt::RoundJoin);
    for (int e = 0; e < columns.size(); ++e) {
        const double fall = std::fmod(speeds[e] * t + phases[e], 1.0);
        const QPointF S(f.x0 + columns[e] * f.w + 10 * std::sin(0.7 * t + e), f.y0 - 20 + fall * (F - f.y0 + 20));
        const double z = sizes[e];
        QPolygonF diamond;
        diamond << QPointF(0, -z) << QPointF(0.5 * z, 0) << QPointF(0, z) << QPointF(-0.5 * z, 0);
        const QColor col = mix(glow, stagekit::white(), stagekit::clamp01(0.4 + 0.15 * (e % 3)));
        p->setPen(edge);
        p->setBrush(alpha(col, 70));
        p->drawPolygon(lightstages::placed(diamond, S, (0.6 + 0.3 * (e % 3)) * t + angles[e]), Qt::OddEvenFill);
        stagekit::fillCircle(p, S, 1.4, alpha(stagekit::white(), 220));
    }
    p->setPen(Qt::NoPen);
    p->fillRect(QRectF(f.x0, F, f.w, f.y0 + f.h - F),
                stagekit::linear(QPointF(0, F), QPointF(0, f.y0 + f.h),
                                 {{0.0, alpha(mix(glow, stagekit::white(), 0.4), stagekit::themed(this, 80, 50))}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- DoubleBurst

DoubleBurstStage::DoubleBurstStage(QObject* parent)
    : StageWidget(parent)
{
}

void DoubleBurstStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x050714), 0.16));
    lightstages::fireworkStars(p, f, t, {scaledCount(40), 0.618, 0.382, 0.75, 0.08, 1.7, 100});
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int n = scaledCount(3);
    const int primary = scaledCount(44);
    const int secondary = scaledCount(26);
    for (int k = 0; k < n; ++k) {
        const double pc = std::fmod(1.15 * k + t, 3.4);
        if (pc > 2.8)
            continue;
        const double lx = f.x0 + (n == 1 ? 0.5 : 0.22 + 0.56 * k / (n - 1)) * f.w + 20 * std::sin(2.0 * k);
        const double G = f.y0 + f.h - 0.12 * f.h;
        const double A = 0.28 * f.h;
        if (pc < 0.7) {
            const double fr = 1 - pc / 0.7;
            const double hy = G - A * (1 - fr * fr);
            stagekit::strokeLine(p, QPointF(lx, G + 20), QPointF(lx, hy), stagekit::pen(alpha(rgb(0xFFDCAA), 220), 2.2, true));
            stagekit::fillCircle(p, QPointF(lx, hy), 2.4, alpha(rgb(0xFFF0D2), 240));
            continue;
        }
        const QPointF B(lx, G - A);
        const double q = (pc - 0.7) / 2.1;
        if (q < 0.1) {
            const double s = 1 - q / 0.1;
            const double Rf = 110 * s + 30;
            stagekit::fillCircle(p, B, Rf,
                                 stagekit::radial(B, Rf,
                                                  {{0.0, alpha(stagekit::white(), byteOf(240 * s))},
                                                   {0.5, alpha(mix(rgb(0xFFC88C), glow, 0.5), byteOf(120 * s))},
                                                   {1.0, alpha(rgb(0xFFA05A), 0)}}));
        }
        const QColor c1 = mix(lightstages::fireworkBase(k), glow, 0.55);
        qreal hue, sat, val, alf;
        glow.getHsvF(&hue, &sat, &val, &alf);
        const double turned = std::fmod(double(hue) + 0.45 + 1.0, 1.0);
        const QColor c2 = mix(QColor::fromHsvF(turned, stagekit::clamp01(sat), stagekit::clamp01(val), alf), stagekit::white(), 0.35);
        const double u = std::max(0.0, q - 0.12);
        const int A8 = byteOf(235 * (1 - q));
        for (int j = 0; j < primary; ++j) {
            const double a = lightstages::kGolden * j + k;
            const double R = f.h * (0.4 + 0.14 * (j % 4) / 3.0);
            auto P = [&](double s) {
                return B + stagekit::dir(a) * R * s * (1 - 0.6 * std::pow(s, 1.8)) + QPointF(0, 0.12 * f.h * s * s);
            };
            lightstages::burstSpark(p, P(u), P(q), c1, A8, 0.5, 16, 1.8);
        }
        if (q > 0.55) {
            const double q2 = (q - 0.55) / 0.45;
            const int A2 = byteOf(220 * (1 - q2));
            for (int j = 0; j < secondary; ++j) {
                const double a = lightstages::kGolden * j + k + 0.5;
                const double R2 = (0.1 + 0.06 * (j % 3)) * f.h;
                stagekit::fillCircle(p, B + stagekit::dir(a) * R2 * q2 + QPointF(0, 0.16 * f.h * q2 * q2), 1.8, alpha(c2, A2));
            }
        }
    }
    p->restore();
}

// ---------------------------------------------------------------- EnergyBurst

EnergyBurstStage::EnergyBurstStage(QObject* parent)
    : StageWidget(parent)
{
}

void EnergyBurstStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x060A1E), 0.14);
    p->setBrush(Qt::NoBrush);
    const double R = 0.42 * f.m;
    const double sq = 0.5 + 0.5 * std::sin(1.8 * t);
    const double s = sq * sq;
    const double rr = (0.35 + 0.1 * s) * R;
    stagekit::strokeCircle(p, c, rr + 6, stagekit::pen(alpha(mix(rgb(0xFF3C50), glow, 0.35), 90), 2));
    stagekit::strokeCircle(p, c, rr + 2, stagekit::pen(alpha(rgb(0x50C8FF), 90), 2));
    stagekit::strokeCircle(p, c, rr - 3, stagekit::pen(alpha(rgb(0x78FFA0), 80), 2));
    const int waves = scaledCount(4);
    for (int i = 0; i < waves; ++i) {
        const double fr = std::fmod(double(i) / waves + 0.45 * t, 1.0);
        const double r = (0.12 + 0.95 * fr) * R;
        stagekit::strokeCircle(p, c, r, stagekit::pen(alpha(mix(rgb(0xA0DCFF), glow, 0.65), byteOf(180 * (1 - fr))), 2 + 2 * (1 - fr)));
        stagekit::strokeCircle(p, c, r, stagekit::pen(alpha(mix(rgb(0x78B4FF), glow, 0.65), byteOf(70 * (1 - fr))), 12 * (1 - fr)));
    }
    const int rays = scaledCount(20);
    const QPen rayPen = stagekit::pen(alpha(mix(rgb(0xBEEBFF), glow, 0.55), byteOf(60 + 160 * s)), 1.2 + 1.6 * s, true);
    for (int i = 0; i < rays; ++i) {
        const double a = stagekit::kTau * i / rays + 0.3 * t;
        stagekit::strokeLine(p, c + (0.12 + 0.05 * s) * R * stagekit::dir(a), c + (0.55 + 0.35 * s) * R * stagekit::dir(a), rayPen);
    }
    const double rc = (0.3 + 0.08 * s) * R;
    const QColor deep = mix(rgb(0x508CFF), glow, 0.7);
    stagekit::fillCircle(p, c, rc,
                         stagekit::radial(c, rc,
                                          {{0.0, alpha(stagekit::white(), 250)},
                                           {0.3, alpha(mix(rgb(0xA0DCFF), glow, 0.6), 180)},
                                           {0.7, alpha(deep, 60)},
                                           {1.0, alpha(deep, 0)}}));
    const int sparks = scaledCount(60);
    const QColor sparkCol = mix(rgb(0xC8F0FF), glow, 0.6);
    for (int i = 0; i < sparks; ++i) {
        const double fr = std::fmod(0.137 * i + 0.6 * t, 1.0);
        const double a = lightstages::kGolden * i;
        const double d = (0.2 + 0.85 * fr) * R;
        stagekit::fillCircle(p, QPointF(f.cx + d * std::cos(a), f.cy + 0.95 * d * std::sin(a)), 1.4, alpha(sparkCol, byteOf(200 * (1 - fr))));
    }
    p->restore();
}

// ---------------------------------------------------------------- EnergyOrb

EnergyOrbStage::EnergyOrbStage(QObject* parent)
    : StageWidget(parent)
{
}

void EnergyOrbStage::buildSphere()
{
    const int n = scaledCount(130);
    for (int i = 0; i < n; ++i) {
        const double y = n == 1 ? 0.0 : 1 - 2.0 * i / (n - 1);
        const double r = 1 - y * y > 0 ? std::sqrt(1 - y * y) : 0.0;
        spherePoints.append(QPointF(std::cos(2.399963229728653 * i) * r, y));
    }
}

void EnergyOrbStage::spawnArc()
{
    EnergyArc arc;
    arc.life = randomBetween(0.35, 0.8);
    const double a = randomBetween(0, 6.283185307179586);
    const double reach = randomBetween(0.16, 0.33);
    arc.points.append(QPointF(0.5, 0.5));
    for (int k = 1; k <= 7; ++k) {
        const double j = k < 7 ? 4 * randomBetween(-0.035, 0.035) : 0.0;
        arc.points.append(QPointF(0.5 + std::cos(a + j) * reach * k / 7, 0.5 + std::sin(a + j) * reach * k / 7));
    }
    arcs.append(arc);
}

void EnergyOrbStage::step(double dt)
{
    spawnTimer -= dt;
    if (spawnTimer <= 0) {
        spawnTimer = randomBetween(0.12, 0.22);
        spawnArc();
        if (QRandomGenerator::global()->bounded(quint32(100)) < 35)
            spawnArc();
    }
    for (int i = arcs.size() - 1; i >= 0; --i) {
        arcs[i].age += dt;
        if (arcs[i].age >= arcs[i].life)
            arcs.removeAt(i);
    }
}

void EnergyOrbStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QColor ink = inkColor();
    stagekit::open(this, p, f, glow, 0.08);
    if (spherePoints.isEmpty())
        buildSphere();
    const double d = 0.16 * f.m;
    stagekit::fillCircle(p, f.c(), 2.6 * d,
                         stagekit::radial(f.c(), 2.6 * d,
                                          {{0.0, alpha(mix(glow, ink, 0.65), 230)}, {0.35, alpha(glow, 120)}, {1.0, alpha(glow, 0)}}));
    const double cY = std::cos(0.5 * t), sY = std::sin(0.5 * t);
    const double D = 0.42 + 0.12 * std::sin(0.35 * t);
    const double cD = std::cos(D), sD = std::sin(D);
    const QColor dot = mix(glow, ink, 0.4);
    for (const QPointF& sp : qAsConst(spherePoints)) {
        const double x = sp.x(), y = sp.y();
        const double zz = 1 - x * x - y * y;
        double z = zz > 0 ? std::sqrt(zz) : 0.0;
        if (!(x > 0))
            z = -z;
        const double x1 = x * cY + z * sY;
        const double z1 = z * cY - x * sY;
        const double y2 = y * cD - z1 * sD;
        const double z2 = y * sD + z1 * cD;
        const double k = 1 / (1.7 - 0.35 * z2);
        stagekit::fillCircle(p, QPointF(f.cx + 2.2 * d * k * x1, f.cy + 2.2 * d * k * y2), 1 + 0.4 * (z2 + 1),
                             alpha(dot, byteOf(60 + 75 * (z2 + 1))));
    }
    const QColor mid = mix(glow, ink, 0.6);
    for (const EnergyArc& arc : qAsConst(arcs)) {
        const double L = 1 - arc.age / arc.life;
        QPolygonF line;
        for (const QPointF& pt : arc.points)
            line << QPointF(f.x0 + pt.x() * f.w, f.y0 + pt.y() * f.h);
        p->setBrush(Qt::NoBrush);
        const struct
        {
            QColor col;
            double a, width;
        } passes[3] = {{glow, 26, 9}, {mid, 110, 3}, {stagekit::white(), 220, 1.2}};
        for (const auto& pass : passes) {
            QPen pen = stagekit::pen(alpha(pass.col, byteOf(pass.a * L)), pass.width, true);
            pen.setJoinStyle(Qt::RoundJoin);
            p->setPen(pen);
            p->drawPolyline(line);
        }
    }
    p->setBrush(Qt::NoBrush);
    const int rings = scaledCount(2);
    for (int i = 0; i < rings; ++i) {
        p->save();
        p->translate(f.c());
        // The angle grows with the clock: reduced before the painter sees it.
        p->rotate(std::fmod((9.0 * i + 12) * t + 60.0 * i, 360.0));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(glow, 50), 1));
        const double hh = (1.05 + 0.35 * i) * d;
        p->drawEllipse(QRectF(-2.4 * d, -hh, 4.8 * d, 2 * hh));
        p->restore();
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.6, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 30));
}

// ---------------------------------------------------------------- EnergyWeb

EnergyWebStage::EnergyWebStage(QObject* parent)
    : StageWidget(parent)
{
}

void EnergyWebStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x060A1A), 0.12);
    if (nodeX.isEmpty()) {
        const int n = scaledCount(24);
        QRandomGenerator g(58545);
        for (int j = 0; j < n; ++j) {
            nodeX.append(0.8 * stagekit::draw(g, 1000) / 1000.0 + 0.1);
            nodeY.append(0.76 * stagekit::draw(g, 1000) / 1000.0 + 0.12);
            rates.append(stagekit::draw(g, 100) / 100.0 + 0.4);
            phases.append(6.28 * stagekit::draw(g, 1000) / 1000.0);
        }
    }
    QVector<QPointF> pos;
    pos.reserve(nodeX.size());
    for (int j = 0; j < nodeX.size(); ++j)
        pos.append(QPointF(f.x0 + (nodeX[j] + 0.012 * std::sin(0.5 * t * rates[j] + phases[j])) * f.w,
                           f.y0 + (nodeY[j] + 0.02 * std::cos(0.4 * t * rates[j] + phases[j])) * f.h));
    const double D = 0.16 * f.w;
    const QColor link = mix(glow, stagekit::white(), 0.35);
    for (int i = 0; i < pos.size(); ++i) {
        for (int j = i + 1; j < pos.size(); ++j) {
            const double d = std::hypot(pos[j].x() - pos[i].x(), pos[j].y() - pos[i].y());
            if (d > D)
                continue;
            const double v = D > 0 ? 1 - d / D : 1.0;
            const double pulse = std::sin(2 * t + 0.7 * i + 1.3 * j);
            stagekit::strokeLine(p, pos[i], pos[j], stagekit::pen(alpha(link, byteOf(30 + 110 * v * (0.55 + 0.45 * pulse))), 0.8 + 1.4 * v, true));
        }
    }
    p->setPen(Qt::NoPen);
    const QColor halo = mix(glow, stagekit::white(), 0.4);
    for (int k = 0; k < pos.size(); ++k) {
        const double fr = 0.5 + 0.5 * std::sin(k + 2.4 * t);
        const double rg = 16 + 8 * fr;
        stagekit::fillCircle(p, pos[k], rg,
                             stagekit::radial(pos[k], rg,
                                              {{0.0, alpha(stagekit::white(), 200)}, {0.35, alpha(halo, byteOf(120 + 80 * fr))}, {1.0, alpha(glow, 0)}}));
        stagekit::fillCircle(p, pos[k], 1.8, alpha(stagekit::white(), 230));
    }
    p->restore();
}

// ---------------------------------------------------------------- FiberOptics

FiberOpticsStage::FiberOpticsStage(QObject* parent)
    : StageWidget(parent)
{
}

void FiberOpticsStage::rebuild()
{
    fibers.clear();
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    if (W > 0 && H > 0) {
        QRandomGenerator g(61886);
        const int n = scaledCount(16);
        auto clampY = [H](double v) { return std::max(20.0, std::min(H - 20.0, v)); };
        for (int i = 0; i < n; ++i) {
            const double ys = g.bounded(quint32(H));
            const double s1 = g.bounded(quint32(2)) == 1 ? 1.0 : -1.0;
            const double r1 = g.bounded(quint32(160));
            const double s2 = g.bounded(quint32(2)) == 1 ? 1.0 : -1.0;
            const double r2 = g.bounded(quint32(200));
            const double r3 = g.bounded(quint32(160));
            const double r4 = g.bounded(quint32(240));
            const double y3 = clampY(clampY(ys + s1 * (60 + r1)) + s2 * (40 + r2));
            OpticFiber fib;
            fib.path.moveTo(-40, ys);
            fib.path.cubicTo(QPointF(0.3 * W, ys - 120 + r4), QPointF(0.7 * W, y3 - 80 + r3), QPointF(W + 40, y3));
            fib.speed = g.bounded(quint32(16)) / 100.0 + 0.08;
            fib.phase = g.bounded(quint32(1000)) / 1000.0;
            fib.kind = i % 3;
            fib.line = fib.path.toSubpathPolygons().value(0);
            fibers.append(fib);
        }
    }
    builtFor = canvasSize;
}

void FiberOpticsStage::resized(const QSizeF&)
{
    builtFor = QSize(-1, -1);
}

void FiberOpticsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (fibers.isEmpty() || builtFor != canvasSize)
        rebuild();
    const QColor ink = inkColor();
    stagekit::open(this, p, f, glow, 0.06);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(2);
    for (const OpticFiber& fib : qAsConst(fibers)) {
        QColor col = fib.kind == 0 ? glow : fib.kind == 1 ? rgb(0xA78BFA) : rgb(0xFF7AB6);
        if (lightTheme)
            col = mix(col, rgb(0x323C50), 0.3);
        p->setBrush(Qt::NoBrush);
        stagekit::strokePath(p, fib.path, fib.line, stagekit::pen(alpha(col, stagekit::themed(this, 40, 26)), 5, true));
        stagekit::strokePath(p, fib.path, fib.line, stagekit::pen(alpha(col, stagekit::themed(this, 120, 90)), 1.2, true));
        for (int k = 0; k < n; ++k) {
            const double fr = std::fmod(fib.speed * t + fib.phase + double(k) / n, 1.0);
            const QPointF head = fib.path.pointAtPercent(fr);
            const QPointF tail = fib.path.pointAtPercent(std::max(0.0, fr - 0.03));
            stagekit::strokeLine(p, tail, head,
                                 stagekit::pen(stagekit::linear(tail, head, {{0.0, alpha(col, 0)}, {1.0, alpha(mix(col, ink, 0.5), 230)}}), 2.6, true));
            stagekit::fillCircle(p, head, 2.4, alpha(mix(col, ink, 0.6), 240));
            p->setOpacity(0.5);
            stagekit::sprite(p, 32, alpha(col, 255), stagekit::circleRect(head, 18));
            p->setOpacity(1.0);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 155, 30));
}

// ---------------------------------------------------------------- Finale

FinaleStage::FinaleStage(QObject* parent)
    : StageWidget(parent)
{
}

void FinaleStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x060816), 0.16));
    lightstages::fireworkStars(p, f, t, {scaledCount(50), 0.6180339, 0.381966, 0.7, 0.09, 1.6, 90});
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int n = scaledCount(5);
    const int sparks = scaledCount(54);
    for (int i = 0; i < n; ++i) {
        const double pc = std::fmod(t + 0.9 * i, 2.6);
        if (pc > 1.7)
            continue;
        const double E = pc / 1.7;
        const QPointF B(f.x0 + (n == 1 ? 0.5 : 0.18 + 0.64 * i / (n - 1)) * f.w + 0.03 * std::sin(0.9 * i),
                        f.y0 + (0.22 + 0.08 * (i % 3)) * f.h);
        const QColor col = mix(lightstages::fireworkBase(i), glow, i % 2 ? 0.75 : 0.55);
        if (E < 0.18) {
            const double F = 1 - E / 0.18;
            const double Rf = 20 + 90 * F;
            stagekit::fillCircle(p, B, Rf,
                                 stagekit::radial(B, Rf,
                                                  {{0.0, alpha(stagekit::white(), byteOf(220 * F))}, {0.5, alpha(col, byteOf(120 * F))}, {1.0, alpha(col, 0)}}));
        }
        const double u = std::max(0.0, E - 0.14);
        const int A = byteOf(240 * (1 - E));
        for (int j = 0; j < sparks; ++j) {
            const double a = lightstages::kGolden * j + i;
            const double R = (0.36 + 0.04 * (j % 5)) * f.h;
            auto P = [&](double s) {
                return B + stagekit::dir(a) * R * s * (1 - 0.55 * std::pow(s, 1.6)) + QPointF(0, 0.1 * f.h * s * s);
            };
            lightstages::burstSpark(p, P(u), P(E), col, A, 0.45, 14, 1.6);
        }
    }
    p->restore();
}

// ---------------------------------------------------------------- Fireworks

FireworksStage::FireworksStage(QObject* parent)
    : StageWidget(parent)
{
}

QColor FireworksStage::pickColour(bool secondary) const
{
    const quint32 k = QRandomGenerator::global()->bounded(quint32(100));
    if (secondary)
        return k <= 44 ? rgb(0xA78BFA) : k <= 79 ? rgb(0xFF7AB6) : rgb(0xFFD278);
    if (k <= 41)
        return glow;
    if (k <= 61)
        return mix(glow, stagekit::white(), 0.55);
    if (k <= 81)
        return rgb(0xA78BFA);
    if (k <= 93)
        return rgb(0xFF7AB6);
    return rgb(0xFFD682);
}

void FireworksStage::spawnRocket()
{
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    FireworkRocket r;
    const double x = randomBetween(0.18 * W, 0.82 * W);
    const double lift = randomBetween(0.62 * H, 0.92 * H);
    const double vx = randomBetween(-28, 28);
    r.fuse = randomBetween(1.05, 1.5);
    r.primary = pickColour(false);
    r.secondary = pickColour(true);
    r.pos = r.prev = QPointF(x, H + 8);
    r.vel = QPointF(vx, -lift);
    rockets.append(r);
}

void FireworksStage::burst(const FireworkRocket& rocket)
{
    FireworkRing ring;
    ring.pos = rocket.pos;
    ring.life = ring.maxLife = 0.45;
    ring.radius = 0.22 * std::min(canvasSize.width(), canvasSize.height());
    ring.colour = rocket.primary;
    rings.append(ring);
    const int n = scaledCount(130 + int(QRandomGenerator::global()->bounded(quint32(70))));
    for (int i = 0; i < n; ++i) {
        FireworkSpark s;
        const double a = randomBetween(0, stagekit::kTau);
        const double v = randomBetween(40, 280);
        s.life = s.maxLife = randomBetween(1.1, 2.3);
        s.size = randomBetween(1.2, 2.6);
        s.phase = randomBetween(0, 6.28);
        const double fast = i % 5 == 0 ? 1.35 : 1.0;
        s.vel = QPointF(std::cos(a) * v * fast, 0.92 * std::sin(a) * v * fast);
        s.colour = i % 7 == 0 ? rocket.secondary : rocket.primary;
        s.pos = rocket.pos;
        sparks.append(s);
    }
    const int embers = scaledCount(18);
    for (int i = 0; i < embers; ++i) {
        FireworkSpark s;
        const double a = randomBetween(0, stagekit::kTau);
        const double sy = randomBetween(4, 40);
        const double sx = randomBetween(4, 40);
        s.life = s.maxLife = randomBetween(0.18, 0.4);
        s.size = randomBetween(2, 3.4);
        s.vel = QPointF(std::cos(a) * sx, std::sin(a) * sy);
        s.colour = rgb(0xFFFAEB);
        s.phase = 0;
        s.pos = rocket.pos;
        sparks.append(s);
    }
}

void FireworksStage::step(double dt)
{
    launchTimer -= dt;
    if (launchTimer <= 0) {
        launchTimer = randomBetween(0.55, 1.35);
        if (sparks.size() < 1400) {
            spawnRocket();
            if (QRandomGenerator::global()->bounded(quint32(4)) == 0)
                spawnRocket();
        }
    }
    for (int i = rockets.size() - 1; i >= 0; --i) {
        FireworkRocket& r = rockets[i];
        r.prev = r.pos;
        r.vel.ry() += 250 * dt;
        r.pos.rx() += r.vel.x() * dt;
        r.pos.ry() += r.vel.y() * dt;
        r.fuse -= dt;
        if (r.fuse <= 0 || r.vel.y() >= -10) {
            const FireworkRocket done = r;
            rockets.removeAt(i);
            burst(done);
        }
    }
    const double drag = std::pow(0.3, dt);
    for (int i = sparks.size() - 1; i >= 0; --i) {
        FireworkSpark& s = sparks[i];
        s.vel.rx() *= drag;
        s.vel.ry() = s.vel.y() * drag + 85 * dt;
        s.pos += s.vel * dt;
        s.life -= dt;
        if (s.life <= 0)
            sparks.removeAt(i);
    }
    for (int i = rings.size() - 1; i >= 0; --i) {
        rings[i].life -= dt;
        if (rings[i].life <= 0)
            rings.removeAt(i);
    }
}

void FireworksStage::resized(const QSizeF&)
{
    clearTrailBuffer(trail);
    trailSize = QSize(-1, -1);
    rockets.clear();
    sparks.clear();
    rings.clear();
}

void FireworksStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (stars.isEmpty()) {
        // The upper 70 % of the sky.
        QRandomGenerator g(48879);
        stagekit::appendSeededPoints(stars, g, scaledCount(130), 7000);
    }
    if (canvasSize != trailSize) {
        trailSize = canvasSize;
        ensureTrailBuffer(trail, QSizeF(f.w, f.h), 1.0);
        clearTrailBuffer(trail);
    }
    if (!trail.isNull()) {
        fadeTrailBuffer(trail, 26);
        QPainter tp(&trail);
        tp.setRenderHint(QPainter::Antialiasing, true);
        tp.setCompositionMode(blendMode());
        tp.setPen(Qt::NoPen);
        for (const FireworkRocket& r : qAsConst(rockets)) {
            stagekit::strokeLine(&tp, r.prev, r.pos, stagekit::pen(alpha(r.primary, 120), 2, true));
            stagekit::fillCircle(&tp, r.pos, 2.2, alpha(rgb(0xFFF0DC), 220));
            stagekit::fillCircle(&tp, r.pos, 5, alpha(r.primary, 90));
        }
        for (const FireworkSpark& s : qAsConst(sparks)) {
            const double r = s.life / s.maxLife;
            const double A = r > 1 ? 235 : r > 0 ? 235 * r : 0;
            stagekit::fillCircle(&tp, s.pos, s.size, alpha(s.colour, byteOf((0.65 + 0.35 * std::sin(s.phase + 26 * t)) * A)));
        }
        tp.end();
    }
    p->fillRect(rect, backgroundGradient(rect, rgb(0x281E50), 0.1));
    p->setPen(Qt::NoPen);
    for (int j = 0; j < stars.size(); ++j) {
        p->setBrush(alpha(rgb(0xD2E1FF), 40 + (37 * j) % 90));
        p->drawEllipse(QRectF(stars[j].x() * f.w - 0.8, stars[j].y() * f.h - 0.8, 1.6, 1.6));
    }
    p->fillRect(QRectF(f.x0, 0.86 * f.h, f.w, 0.14 * f.h),
                stagekit::linear(QPointF(0, 0.86 * f.h), QPointF(0, f.h), {{0.0, alpha(rgb(0x1E162E), 0)}, {1.0, alpha(rgb(0x341E3C), 120)}}));
    p->save();
    p->setCompositionMode(blendMode());
    for (const FireworkRing& ring : qAsConst(rings)) {
        const double r = ring.life / ring.maxLife;
        double opacity = 0, scale = 1.6;
        if (r > 1) {
            opacity = 0.55;
            scale = 1;
        } else if (r > 0) {
            opacity = 0.55 * r;
            scale = 1.6 - 0.6 * r;
        }
        p->setOpacity(opacity);
        stagekit::sprite(p, 96, alpha(ring.colour, 255), stagekit::circleRect(ring.pos, scale * ring.radius));
    }
    if (!trail.isNull()) {
        p->setOpacity(1.0);
        p->drawImage(QPointF(0, 0), trail);
    }
    p->restore();
    stagekit::vignette(p, f, 0.8 * f.M, 0.65, 8, 140);
}

// ---------------------------------------------------------------- GodRays

GodRaysStage::GodRaysStage(QObject* parent)
    : StageWidget(parent)
{
}

void GodRaysStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, mix(rgb(0x0A0E22), glow, 0.22), 0.12);
    p->setPen(Qt::NoPen);
    const QPointF S(f.x0 + 0.5 * f.w, f.y0 + 0.2 * f.h);
    const double L = 1.2 * f.h;
    const double sway = 0.06 * std::sin(0.12 * t);
    const int n = scaledCount(16);
    const double step = n >= 2 ? 1.5 / (n - 1) : 0.0;
    const double middle = n >= 2 ? (n - 1) / 2.0 : 0.0;
    const QRadialGradient rays = stagekit::radial(S, L,
                                                  {{0.0, alpha(mix(rgb(0xFFF5D2), glow, 0.45), 120)},
                                                   {0.4, alpha(mix(rgb(0xFFDCA0), glow, 0.55), 40)},
                                                   {1.0, alpha(mix(rgb(0xFFC88C), glow, 0.55), 0)}});
    for (int i = 0; i < n; ++i) {
        const double a = (i - middle) * step + stagekit::kPi / 2 + sway;
        const double hw = 0.012 + 0.01 * (0.5 + 0.5 * std::sin(i + 0.7 * t));
        QPolygonF tri;
        tri << S << S + L * stagekit::dir(a - hw) << S + L * stagekit::dir(a + hw);
        p->setBrush(rays);
        p->drawPolygon(tri);
    }
    QRandomGenerator g(42);
    const int clouds = scaledCount(10);
    const QColor cloud = rgb(0x0A0E1E);
    for (int k = 0; k < clouds; ++k) {
        const double x = f.x0 + (stagekit::draw(g, 1000) / 1000.0) * f.w;
        const double y = f.y0 + (0.04 + 0.16 * stagekit::draw(g, 100) / 100.0) * f.h;
        const double R = (0.1 + 0.12 * stagekit::draw(g, 100) / 100.0) * f.w;
        const double Ry = (0.18 + 0.12 * stagekit::draw(g, 100) / 100.0) * R;
        p->setBrush(stagekit::radial(QPointF(x, y), R, {{0.0, alpha(cloud, 200)}, {0.7, alpha(cloud, 120)}, {1.0, alpha(cloud, 0)}}));
        p->drawEllipse(QRectF(x - R, y - Ry, 2 * R, 2 * Ry));
    }
    stagekit::fillCircle(p, S, 0.18 * f.h,
                         stagekit::radial(S, 0.18 * f.h,
                                          {{0.0, alpha(rgb(0xFFFFF5), 245)},
                                           {0.3, alpha(mix(rgb(0xFFEBBE), glow, 0.35), 160)},
                                           {1.0, alpha(rgb(0xFFD296), 0)}}));
    const int motes = scaledCount(36);
    for (int i = 0; i < motes; ++i) {
        const double fx = std::fmod(0.6180339 * i + 0.01 * t, 1.0);
        const double fy = std::fmod(0.754877 * i + 0.006 * t, 1.0);
        p->setBrush(alpha(rgb(0xFFF0D2), byteOf((0.5 + 0.5 * std::sin(2 * t + i)) * 120 + 30)));
        p->drawEllipse(QRectF(f.x0 + fx * f.w - 1, f.y0 + fy * f.h - 1, 2, 2));
    }
    p->restore();
}

// ---------------------------------------------------------------- LaserGrid

LaserGridStage::LaserGridStage(QObject* parent)
    : StageWidget(parent)
{
}

void LaserGridStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QColor ink = inkColor();
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    const double g = density > 0.25 ? 56 / density : 224.0;
    const double sx = f.x0 + (f.w + f.h) * std::fmod(0.16 * t, 1.0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    QVector<double> xs, ys;
    for (int k = 0; f.x0 + k * g <= f.x0 + f.w; ++k)
        xs.append(f.x0 + k * g);
    for (int k = 0; f.y0 + k * g <= f.y0 + f.h; ++k)
        ys.append(f.y0 + k * g);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 34, 26)), 1));
    for (double x : qAsConst(xs))
        p->drawLine(QPointF(x, f.y0), QPointF(x, f.y0 + f.h));
    for (double y : qAsConst(ys))
        p->drawLine(QPointF(f.x0, y), QPointF(f.x0 + f.w, y));
    p->fillRect(rect, stagekit::linear(QPointF(sx - 160, f.y0), QPointF(sx + 160, f.y0 + f.h),
                                       {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, stagekit::themed(this, 45, 30))}, {1.0, alpha(glow, 0)}}));
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    const QColor node = mix(glow, ink, 0.5);
    for (double x : qAsConst(xs)) {
        for (double y : qAsConst(ys)) {
            const double dd = x + y - sx;
            const double e = std::exp(-dd * dd / 16200.0);
            if (e < 0.02)
                continue;
            stagekit::fillCircle(p, QPointF(x, y), 2.2 * e + 1, alpha(node, byteOf(210 * e + 30)));
        }
    }
    stagekit::strokeLine(p, QPointF(sx - f.h / 2, f.y0 + f.h), QPointF(sx + f.h / 2, f.y0), stagekit::pen(alpha(mix(glow, ink, 0.6), 170), 1.4));
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 145, 28));
}

// ---------------------------------------------------------------- LensFlare

LensFlareStage::LensFlareStage(QObject* parent)
    : StageWidget(parent)
{
}

void LensFlareStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x14183C), 0.1);
    const QPointF L(f.cx + 0.3 * f.w * std::sin(0.23 * t), f.cy + 0.22 * f.h * std::cos(0.19 * t));
    const QPointF d = f.c() - L;
    stagekit::fillCircle(p, L, 0.28 * f.m,
                         stagekit::radial(L, 0.28 * f.m,
                                          {{0.0, alpha(rgb(0xFFFAEB), 240)}, {0.12, alpha(glow, 170)}, {0.45, alpha(glow, 45)}, {1.0, alpha(glow, 0)}}));
    const QLinearGradient streak = stagekit::linear(QPointF(L.x() - f.w / 2, 0), QPointF(L.x() + f.w / 2, 0),
                                                    {{0.0, alpha(glow, 0)},
                                                     {0.35, alpha(glow, 70)},
                                                     {0.5, alpha(stagekit::white(), 160)},
                                                     {0.65, alpha(glow, 70)},
                                                     {1.0, alpha(glow, 0)}});
    for (int i = 0; i < 3; ++i) {
        p->setOpacity(0.35 + 0.25 * i);
        const double th = (0.026 - 0.007 * i) * f.m;
        p->fillRect(QRectF(L.x() - f.w / 2, L.y() - th / 2, f.w, th), streak);
    }
    p->setOpacity(1.0);
    const int n = scaledCount(6);
    for (int k = 1; k <= n; ++k) {
        const QPointF G = L + (1.32 * k / n) * d;
        const double r = (0.02 + 0.035 * ((7 * k) % 5)) * f.m;
        const QColor col = k % 3 == 0 ? rgb(0x8CDCFF) : k % 3 == 1 ? rgb(0xFFA0C8) : rgb(0xB4FFBE);
        p->setPen(stagekit::pen(alpha(col, 40), 0.8));
        p->setBrush(stagekit::radial(G, r, {{0.0, alpha(col, 0)}, {0.55, alpha(col, 26)}, {0.85, alpha(col, 60)}, {1.0, alpha(col, 0)}}));
        p->drawEllipse(stagekit::circleRect(G, r));
    }
    const int rings = scaledCount(3);
    for (int i = 0; i < rings; ++i)
        stagekit::strokeCircle(p, L, (0.18 + 0.09 * i) * f.m * (1 + 0.02 * std::sin(i + t)),
                               stagekit::pen(alpha(stagekit::white(), std::max(0, 14 - 3 * i)), 1));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 12, 4), stagekit::themed(this, 165, 30));
}

// ---------------------------------------------------------------- LightArray

LightArrayStage::LightArrayStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightArrayStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QColor ink = inkColor();
    stagekit::open(this, p, f, glow, 0.05);
    const QPointF T(f.x0 + 0.5 * f.w + 0.26 * f.w * std::sin(0.5 * t), f.y0 + 0.5 * f.h + 0.24 * f.h * std::cos(0.37 * t));
    const int cols = std::max(2, scaledCount(9));
    const int rows = std::max(2, scaledCount(5));
    const QColor head = mix(glow, ink, 0.3);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const QPointF P(f.x0 + (0.1 + 0.8 * i / (cols - 1)) * f.w, f.y0 + (0.18 + 0.64 * j / (rows - 1)) * f.h);
            const double dist = std::hypot(T.x() - P.x(), T.y() - P.y());
            const double k = f.m > 0 ? stagekit::clamp01(1 - dist / (0.55 * f.m)) : 0.0;
            stagekit::strokeLine(p, P, T,
                                 stagekit::pen(stagekit::linear(P, T, {{0.0, alpha(glow, stagekit::themed(this, 60, 40))}, {1.0, alpha(glow, byteOf(80 * k + 20))}}),
                                               0.8 + 1.2 * k));
            stagekit::fillCircle(p, P, 1.6 + 1.6 * k, alpha(head, byteOf(140 * k + 90)));
        }
    }
    stagekit::fillCircle(p, T, 0.12 * f.h,
                         stagekit::radial(T, 0.12 * f.h, {{0.0, alpha(mix(glow, ink, 0.8), 230)}, {0.4, alpha(glow, 100)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 30));
}

// ---------------------------------------------------------------- LightBloom

LightBloomStage::LightBloomStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightBloomStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x0A081C), 0.12);
    const double R = 0.4 * f.m;
    const double pulse = std::sin(1.2 * t);
    const int n = scaledCount(14);
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.12 * t;
        const double len = (0.55 + 0.35 * (0.5 + 0.5 * std::sin(1.7 * i + 1.1 * t))) * R * (0.75 + 0.25 * pulse);
        QPainterPath path(c);
        path.cubicTo(c + 0.55 * len * stagekit::dir(a - 0.2), c + 0.92 * len * stagekit::dir(a - 0.14), c + len * stagekit::dir(a));
        path.cubicTo(c + 0.92 * len * stagekit::dir(a + 0.14), c + 0.55 * len * stagekit::dir(a + 0.2), c);
        path.closeSubpath();
        const QColor pc = mix(glow, stagekit::white(), 0.15 + 0.25 * (i % 3));
        p->setPen(stagekit::pen(alpha(pc, 150), 1));
        p->setBrush(stagekit::radial(c, len, {{0.0, alpha(mix(pc, stagekit::white(), 0.6), 190)}, {0.55, alpha(pc, 90)}, {1.0, alpha(pc, 0)}}));
        p->drawPath(path);
    }
    stagekit::fillCircle(p, c, 0.2 * R,
                         stagekit::radial(c, 0.2 * R,
                                          {{0.0, alpha(stagekit::white(), 245)}, {0.4, alpha(mix(glow, stagekit::white(), 0.5), 170)}, {1.0, alpha(glow, 0)}}));
    const int sparks = scaledCount(40);
    const QColor spark = mix(stagekit::white(), glow, 0.4);
    for (int i = 0; i < sparks; ++i) {
        const double th = 2.39996 * i + 0.3 * t;
        const double r = (0.3 + 0.9 * std::fmod(0.137 * i + 0.15 * t, 1.0)) * R;
        const QPointF P = c + r * stagekit::dir(th);
        p->setBrush(alpha(spark, byteOf(140 * std::sin(2 * t + i) + 60)));
        p->drawEllipse(QRectF(P.x() - 1.3, P.y() - 1.3, 2.6, 2.6));
    }
    p->restore();
}

// ---------------------------------------------------------------- LightFan

LightFanStage::LightFanStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightFanStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0C0F28), 0.12);
    p->setPen(Qt::NoPen);
    const QPointF O(f.x0 + 0.5 * f.w, f.y0 + f.h - 0.12 * f.h);
    const double L = 1.05 * f.h;
    const double swing = std::sin(0.5 * t);
    const int n = scaledCount(9);
    const double step = n >= 2 ? 0.6 / (n - 1) : 0.0;
    const double middle = n >= 2 ? (n - 1) / 2.0 : 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = (i - middle) * step + 0.35 * swing - stagekit::kPi / 2;
        const double hw = 0.012 + 0.004 * (i % 3);
        const QColor col = i == n / 2 ? mix(glow, rgb(0xFFF0C8), 0.5) : glow;
        QPolygonF tri;
        tri << O << O + L * stagekit::dir(a - hw) << O + L * stagekit::dir(a + hw);
        p->setBrush(stagekit::linear(O, O + L * stagekit::dir(a),
                                     {{0.0, alpha(col, stagekit::themed(this, 100, 60))}, {0.7, alpha(col, stagekit::themed(this, 44, 26))}, {1.0, alpha(col, 0)}}));
        p->drawPolygon(tri);
    }
    p->setBrush(stagekit::radial(O, 36, {{0.0, alpha(mix(glow, stagekit::white(), 0.6), 220)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(O.x() - 36, O.y() - 36, 72, 72));
    p->restore();
}

// ---------------------------------------------------------------- LightPillars

LightPillarsStage::LightPillarsStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightPillarsStage::buildLayout()
{
    QRandomGenerator g(37191);
    const int n = scaledCount(46);
    for (int i = 0; i < n; ++i) {
        Pillar pl;
        pl.x = stagekit::draw(g, 10000) / 10000.0;
        pl.width = 0.006 + 0.02 * stagekit::draw(g, 1000) / 10000.0;
        pl.height = 0.18 + 0.62 * stagekit::draw(g, 6000) / 10000.0;
        pl.phase = stagekit::draw(g, 628) / 100.0;
        pl.speed = 0.25 + stagekit::draw(g, 50) / 100.0;
        pl.kind = i % 3;
        pillars.append(pl);
    }
    stagekit::appendSeededPoints(stars, g, scaledCount(90));
}

void LightPillarsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (pillars.isEmpty())
        buildLayout();
    stagekit::open(this, p, f, glow, 0.07);
    const double bottom = f.y0 + f.h;
    p->setPen(Qt::NoPen);
    for (const Pillar& pl : qAsConst(pillars)) {
        const double hp = (0.82 + 0.18 * std::sin(pl.speed * t + pl.phase)) * f.h * pl.height;
        const double px = f.x0 + pl.x * f.w;
        const double wp = f.w * pl.width * (0.85 + 0.15 * std::sin(pl.phase + 1.3 * t));
        QColor col = pl.kind == 0 ? glow : pl.kind == 1 ? rgb(0xA78BFA) : rgb(0xFF96BE);
        if (lightTheme)
            col = mix(col, rgb(0x323C50), 0.3);
        p->fillRect(QRectF(px - wp / 2, bottom - hp, wp, hp),
                    stagekit::linear(QPointF(px, bottom - hp), QPointF(px, bottom),
                                     {{0.0, alpha(col, 0)},
                                      {0.45, alpha(col, stagekit::themed(this, 55, 30))},
                                      {1.0, alpha(col, stagekit::themed(this, 150, 80))}}));
        p->setBrush(stagekit::radial(QPointF(px, bottom), 3.2 * wp, {{0.0, alpha(col, 90)}, {1.0, alpha(col, 0)}}));
        p->drawEllipse(QRectF(px - 3.2 * wp, bottom - 2 * wp, 6.4 * wp, 4 * wp));
    }
    for (int i = 0; i < stars.size(); ++i) {
        const double y = std::fmod(stars[i].y() + 0.01 * t * (1 + (i % 5)), 1.0);
        p->setBrush(alpha(glow, byteOf((0.5 + 0.5 * std::sin(i + 1.5 * t)) * 110 + 40)));
        p->drawEllipse(QRectF(f.x0 + stars[i].x() * f.w - 1, f.y0 + y * f.h - 1, 2, 2));
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 155, 30));
}

// ---------------------------------------------------------------- LightRain

LightRainStage::LightRainStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightRainStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    const double g = bottom - 0.12 * f.h;
    if (dropX.isEmpty()) {
        const int n = scaledCount(90);
        QRandomGenerator gen(6679);
        for (int i = 0; i < n; ++i) {
            dropX.append(stagekit::draw(gen, 1000) / 1000.0);
            dropSpeed.append(0.2 + 0.45 * stagekit::draw(gen, 100) / 100.0);
            dropLength.append(0.05 + 0.14 * stagekit::draw(gen, 100) / 100.0);
            dropTone.append(stagekit::draw(gen, 1000) / 1000.0);
        }
    }
    stagekit::open(this, p, f, rgb(0x080C1E), 0.12);
    for (int i = 0; i < dropX.size(); ++i) {
        const double fr = std::fmod(dropX[i] + t * dropSpeed[i], 1.0);
        const double px = f.x0 + dropX[i] * f.w + 0.06 * f.w * fr;
        const double hy = f.y0 + (g - f.y0) * fr;
        const double ty = hy - dropLength[i] * f.h;
        const double tone = dropTone[i];
        const QColor base = tone > 0.7 ? rgb(0xB4DCFF) : tone > 0.4 ? rgb(0x96C8FF) : rgb(0x78AAFF);
        const QColor col = mix(base, glow, 0.65);
        const QPointF a(px - 3, ty), b(px, hy);
        stagekit::strokeLine(p, a, b,
                             stagekit::pen(stagekit::linear(a, b, {{0.0, alpha(col, 0)}, {0.8, alpha(col, 170)}, {1.0, alpha(stagekit::white(), 230)}}), 1.6, true));
        if (fr > 0.86) {
            const double s = 1 - (fr - 0.86) / 0.14;
            const double rr = 4 + 26 * s;
            const double hh = 2 + 8 * s;
            p->setPen(Qt::NoPen);
            p->setBrush(stagekit::radial(QPointF(px, g), rr, {{0.0, alpha(mix(rgb(0xC8EBFF), glow, 0.6), byteOf(160 * s))}, {1.0, alpha(rgb(0x8CBEFF), 0)}}));
            p->drawEllipse(QRectF(px - rr, g - hh, 2 * rr, 2 * hh));
        }
    }
    p->setPen(Qt::NoPen);
    p->fillRect(QRectF(f.x0, g, f.w, bottom - g),
                stagekit::linear(QPointF(f.x0, g), QPointF(f.x0, bottom),
                                 {{0.0, alpha(mix(rgb(0x78B4FF), glow, 0.65), stagekit::themed(this, 60, 40))}, {1.0, alpha(rgb(0x2850A0), 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- LightRibbon

LightRibbonStage::LightRibbonStage(QObject* parent)
    : StageWidget(parent)
{
}

bool LightRibbonStage::supportsCount() const
{
    return false;
}

void LightRibbonStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double A = 0.1 * f.h;
    auto yc = [&](double u) { return f.y0 + 0.5 * f.h + A * std::sin(5 * u + 0.9 * t) + 0.35 * A * std::sin(11 * u - 0.6 * t); };
    QPainterPath band;
    QPainterPath edge;
    for (int i = 0; i <= 80; ++i) {
        const double u = i / 80.0;
        const QPointF pt(f.x0 + u * f.w, yc(u) - 0.09 * f.h);
        if (i == 0) {
            band.moveTo(pt);
            edge.moveTo(pt);
        } else {
            band.lineTo(pt);
            edge.lineTo(pt);
        }
    }
    for (int i = 80; i >= 0; --i) {
        const double u = i / 80.0;
        band.lineTo(f.x0 + u * f.w, yc(u) + 0.09 * f.h);
    }
    band.closeSubpath();
    stagekit::open(this, p, f, rgb(0x190F2D), 0.1);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(f.x0, 0), QPointF(f.x0 + f.w, 0),
                                 {{0.0, alpha(glow, 0)},
                                  {0.35, alpha(glow, stagekit::themed(this, 130, 90))},
                                  {0.6, alpha(mix(glow, stagekit::white(), 0.4), stagekit::themed(this, 170, 120))},
                                  {0.85, alpha(glow, stagekit::themed(this, 110, 70))},
                                  {1.0, alpha(glow, 0)}}));
    p->drawPath(band);
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.7), 200), 1.4, true));
    p->drawPath(edge);
    p->setPen(Qt::NoPen);
    p->fillRect(rect, stagekit::radial(f.c(), 0.45 * f.w, {{0.0, alpha(glow, stagekit::themed(this, 28, 18))}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- LightTunnel

LightTunnelStage::LightTunnelStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightTunnelStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F0A28), 0.1);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(14);
    for (int k = n - 1; k >= 0; --k) {
        const double s = 0.62 * f.m * std::pow(0.84, k);
        const double pulse = 0.5 + 0.5 * std::sin(1.6 * t - 0.55 * k);
        const QColor col = alpha(mix(glow, rgb(0xFF78DC), stagekit::clamp01(0.25 * (k % 3))), byteOf((1 - double(k) / n) * pulse * 160 + 30));
        QPen pen = stagekit::pen(col, 1.2 + 0.9 * pulse, true);
        pen.setJoinStyle(Qt::RoundJoin);
        p->save();
        p->translate(f.c());
        p->rotate(8 * std::sin(0.25 * t) + 2.0 * k);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(-s / 2, -0.31 * s, s, 0.62 * s), 0.08 * s, 0.08 * s, Qt::AbsoluteSize);
        p->restore();
    }
    const double r = 0.1364 * f.m;
    stagekit::fillCircle(p, f.c(), r, stagekit::radial(f.c(), r, {{0.0, alpha(mix(glow, stagekit::white(), 0.6), 200)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.6, stagekit::themed(this, 10, 4), stagekit::themed(this, 170, 30));
}

// ---------------------------------------------------------------- Portal

PortalStage::PortalStage(QObject* parent)
    : StageWidget(parent)
{
}

void PortalStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x08081C), 0.12);
    const double R = 0.3 * f.m;
    const double pulse = std::sin(1.2 * t);
    stagekit::fillCircle(p, c, 1.9 * R,
                         stagekit::radial(c, 1.9 * R, {{0.0, alpha(mix(glow, stagekit::white(), 0.35), 90)}, {0.4, alpha(glow, 40)}, {1.0, alpha(glow, 0)}}));
    const int n = scaledCount(14);
    for (int i = 0; i < n; ++i) {
        const double v = n >= 2 ? double(i) / (n - 1) : 0.0;
        const double rx = (0.28 + 0.72 * v) * R;
        const double ry = (0.3 + 0.1 * std::sin(0.4 * i + 0.5 * t)) * rx;
        p->save();
        p->translate(c);
        // The angle grows with the clock: reduced before the painter sees it.
        p->rotate(std::fmod((0.05 * i + 0.15 * t) * 57.2958, 360.0));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), stagekit::clamp01(0.25 + 0.35 * (1 - v))),
                                      byteOf((0.6 + 0.4 * (0.5 + 0.5 * pulse)) * (1 - v) * 170 + 50)),
                                1.2 + 2.4 * (1 - v)));
        p->drawEllipse(QRectF(-rx, -ry, 2 * rx, 2 * ry));
        p->restore();
    }
    const int arms = scaledCount(3);
    const QColor col = mix(glow, stagekit::white(), 0.45);
    p->setBrush(Qt::NoBrush);
    for (int j = 0; j < arms; ++j) {
        QPainterPath path;
        for (int i = 0; i <= 40; ++i) {
            const double v = i / 40.0;
            const double th = 3.6 * v + j * stagekit::kTau / arms + 0.9 * t;
            const double r = (0.1 + 0.85 * v) * R;
            const QPointF pt(f.cx + r * std::cos(th), f.cy + 0.55 * r * std::sin(th));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p->setPen(stagekit::pen(alpha(col, 150), 2.4, true));
        p->drawPath(path);
        p->setPen(stagekit::pen(alpha(col, 60), 9, true));
        p->drawPath(path);
    }
    stagekit::fillCircle(p, c, 0.3 * R,
                         stagekit::radial(c, 0.3 * R,
                                          {{0.0, alpha(stagekit::white(), 245)}, {0.35, alpha(mix(glow, stagekit::white(), 0.5), 190)}, {1.0, alpha(glow, 0)}}));
    const int sparks = scaledCount(50);
    const QColor spark = mix(glow, stagekit::white(), 0.6);
    for (int i = 0; i < sparks; ++i) {
        const double th = 2.39996 * i + 1.4 * t;
        const double r = (0.35 + 0.65 * (i % 7) / 6.0) * R;
        const QPointF P(f.cx + r * std::cos(th), f.cy + 0.5 * r * std::sin(th));
        p->setBrush(alpha(spark, byteOf(100 * std::sin(2 * t + i) + 120)));
        p->drawEllipse(QRectF(P.x() - 1.6, P.y() - 1.6, 3.2, 3.2));
    }
    p->restore();
}

// ---------------------------------------------------------------- Prism

PrismStage::PrismStage(QObject* parent)
    : StageWidget(parent)
{
}

void PrismStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x080A1E), 0.14);
    const double s = 0.24 * f.m;
    const double wob = 0.01 * f.w * std::sin(0.4 * t);
    const QPointF A(f.cx + wob, f.cy - s), B(f.cx - 0.9 * s + wob, f.cy + 0.7 * s), D(f.cx + 0.9 * s + wob, f.cy + 0.7 * s);
    const QPointF P0(f.cx - 0.45 * f.w, f.cy - 0.22 * f.h);
    const QPointF E(f.cx - 0.2 * s + wob, f.cy - 0.1 * s);
    stagekit::strokeLine(p, P0, E,
                         stagekit::pen(stagekit::linear(P0, f.c(),
                                                        {{0.0, alpha(stagekit::white(), 0)},
                                                         {0.6, alpha(mix(stagekit::white(), glow, 0.35), 120)},
                                                         {1.0, alpha(mix(stagekit::white(), glow, 0.45), 220)}}),
                                       4, true));
    const QPointF X(f.cx + 0.55 * s + wob, f.cy);
    const int n = scaledCount(7);
    for (int i = 0; i < n; ++i) {
        double a = 0.18;
        int hue = 0;
        if (n > 1) {
            const double v = double(i) / (n - 1);
            a = 0.18 + 0.3 * v;
            hue = int(300 * v);
        }
        a += 0.03 * std::sin(i + 0.7 * t);
        const QPointF Q = X + 0.55 * f.w * stagekit::dir(a);
        const QColor col = QColor::fromHsv(hue, 230, 255, 255);
        const QLinearGradient g = stagekit::linear(X, Q, {{0.0, alpha(col, 220)}, {0.7, alpha(col, 90)}, {1.0, alpha(col, 0)}});
        stagekit::strokeLine(p, X, Q, stagekit::pen(g, 5, true));
        p->setOpacity(0.35);
        stagekit::strokeLine(p, X, Q, stagekit::pen(g, 16, true));
        p->setOpacity(1.0);
    }
    QPolygonF tri;
    tri << A << B << D;
    const QRectF box = tri.boundingRect();
    QPen edge = stagekit::pen(alpha(mix(rgb(0xDCF5FF), glow, 0.45), 220), 2, true);
    edge.setJoinStyle(Qt::RoundJoin);
    p->setPen(edge);
    p->setBrush(stagekit::linear(box.topLeft(), box.bottomRight(),
                                 {{0.0, alpha(mix(rgb(0xC8F0FF), glow, 0.55), 60)},
                                  {0.5, alpha(stagekit::white(), 20)},
                                  {1.0, alpha(mix(rgb(0xB4DCFF), glow, 0.55), 45)}}));
    p->drawPolygon(tri, Qt::OddEvenFill);
    p->setPen(Qt::NoPen);
    const int k = scaledCount(16);
    const QColor sparkle = mix(stagekit::white(), glow, 0.6);
    for (int i = 0; i < k; ++i) {
        const double th = 2.39996 * i + 0.2 * t;
        const double r = (0.2 + 0.9 * (0.5 + 0.5 * std::sin(i + t))) * s;
        const QPointF P(f.cx + r * std::cos(th), f.cy + 0.7 * r * std::sin(th));
        p->setBrush(alpha(sparkle, byteOf((0.5 + 0.5 * std::sin(2 * t + i)) * 120 + 80)));
        p->drawEllipse(QRectF(P.x() - 1.6, P.y() - 1.6, 3.2, 3.2));
    }
    p->restore();
}

// ---------------------------------------------------------------- Searchlights

SearchlightsStage::SearchlightsStage(QObject* parent)
    : StageWidget(parent)
{
}

void SearchlightsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0A0F28), 0.12);
    const int n = scaledCount(3);
    for (int i = 0; i < n; ++i) {
        const double fr = n == 1 ? 0.5 : 0.25 + 0.5 * i / (n - 1);
        const QPointF B(f.x0 + fr * f.w, f.y0 + f.h);
        const double L = 1.15 * f.h;
        const double a = 0.55 * std::sin(2.1 * i + 0.35 * t) - stagekit::kPi / 2;
        const QColor col = i == n / 2 ? mix(glow, rgb(0xFFE6B4), 0.4) : glow;
        QPolygonF tri;
        tri << B << B + L * stagekit::dir(a - 0.1) << B + L * stagekit::dir(a + 0.1);
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::linear(B, B + L * stagekit::dir(a), {{0.0, alpha(col, stagekit::themed(this, 120, 70))}, {1.0, alpha(col, 0)}}));
        p->drawPolygon(tri);
        p->setBrush(stagekit::radial(B, 40, {{0.0, alpha(mix(col, stagekit::white(), 0.6), 200)}, {1.0, alpha(col, 0)}}));
        p->drawEllipse(QRectF(B.x() - 40, B.y() - 40, 80, 80));
    }
    p->restore();
}

// ---------------------------------------------------------------- WarpGate

WarpGateStage::WarpGateStage(QObject* parent)
    : StageWidget(parent)
{
}

void WarpGateStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double Rw = 0.62 * f.M;
    if (starAngle.isEmpty())
        lightstages::fillWarpStreaks(starAngle, starSpeed, starLength, starPhase, {31275, scaledCount(170), 0.75, 0.1, 0.35});
    stagekit::open(this, p, f, rgb(0x06081A), 0.14);
    for (int i = 0; i < starAngle.size(); ++i) {
        const lightstages::WarpStreak s =
            lightstages::warpStreak(f, Rw, starAngle[i], starSpeed[i], starLength[i], starPhase[i], t, 0.25, 0.95);
        const QPointF& T = s.tail;
        const QPointF& H = s.head;
        const double e = s.e;
        stagekit::strokeLine(p, T, H, stagekit::pen(alpha(mix(glow, stagekit::white(), 0.15 + 0.5 * e), byteOf(150 * e + 80)), 1.2 + 1.8 * e, true));
        stagekit::strokeLine(p, T + 0.75 * (H - T), H, stagekit::pen(alpha(stagekit::white(), byteOf(160 * e)), 1, true));
    }
    stagekit::fillCircle(p, f.c(), 0.13 * Rw,
                         stagekit::radial(f.c(), 0.13 * Rw,
                                          {{0.0, alpha(stagekit::white(), 250)}, {0.3, alpha(mix(glow, stagekit::white(), 0.55), 200)}, {1.0, alpha(glow, 0)}}));
    const int k = scaledCount(3);
    p->setBrush(Qt::NoBrush);
    for (int j = 0; j < k; ++j) {
        const double q = std::fmod(double(j) / k + 0.6 * t, 1.0);
        const double rr = Rw * (0.05 + 0.75 * q);
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.5), byteOf(140 * (1 - q))), 1.5 + 2 * (1 - q)));
        p->drawEllipse(QRectF(f.cx - rr, f.cy - 0.95 * rr, 2 * rr, 1.9 * rr));
    }
    p->restore();
}

// ---------------------------------------------------------------- WarpStorm

WarpStormStage::WarpStormStage(QObject* parent)
    : StageWidget(parent)
{
}

void WarpStormStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double Rw = 0.62 * f.M;
    if (starAngle.isEmpty())
        lightstages::fillWarpStreaks(starAngle, starSpeed, starLength, starPhase, {42335, scaledCount(200), 0.7, 0.12, 0.3});
    stagekit::open(this, p, f, rgb(0x060818), 0.14);
    for (int i = 0; i < starAngle.size(); ++i) {
        const lightstages::WarpStreak s =
            lightstages::warpStreak(f, Rw, starAngle[i], starSpeed[i], starLength[i], starPhase[i], t, 0.2, 0.92);
        const QPointF& T = s.tail;
        const QPointF& H = s.head;
        const double e = s.e;
        stagekit::strokeLine(p, T, H, stagekit::pen(alpha(mix(glow, stagekit::white(), 0.15 + 0.45 * e), byteOf(140 * e + 70)), 1 + 1.6 * e, true));
    }
    const int k = scaledCount(6);
    p->setBrush(Qt::NoBrush);
    for (int j = 0; j < k; ++j) {
        const double wob = std::sin(j + 2 * t);
        QPainterPath path;
        for (int i = 0; i <= 40; ++i) {
            const double v = i / 40.0;
            const double th = 2.6 * v + (6.3 / k) * j + (0.5 + 0.1 * j) * t;
            const double r = (0.12 + 0.55 * v) * Rw * (0.9 + 0.1 * wob);
            const QPointF pt(f.cx + r * std::cos(th), f.cy + 0.85 * r * std::sin(th));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(mix(glow, rgb(0xFFC8FF), stagekit::clamp01(0.175 * (j % 3))), 120), 2, true));
        p->drawPath(path);
    }
    stagekit::fillCircle(p, f.c(), 0.12 * Rw,
                         stagekit::radial(f.c(), 0.12 * Rw,
                                          {{0.0, alpha(stagekit::white(), 245)}, {0.4, alpha(mix(glow, stagekit::white(), 0.5), 180)}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- rows

void appendLightPresets(PresetTable& registry)
{
    registry.append(presetRow<FireworksStage>("fireworks", "烟花", "Fireworks", "烟花在夜空中炸开，火星带着尾迹落下"));
    registry.append(presetRow<BokehStage>("bokeh", "光斑", "Bokeh", "失焦的光点缓慢上浮、呼吸"));
    registry.append(presetRow<EnergyOrbStage>("energy", "能量球", "Energy Orb", "球面光点与电弧围绕能量核心"));
    registry.append(presetRow<LaserGridStage>("laser", "激光网格", "Laser Grid", "激光网格被一道扫描线依次点亮"));
    registry.append(presetRow<LightPillarsStage>("pillars", "光柱", "Light Pillars", "一排光柱在夜色里起伏呼吸"));
    registry.append(presetRow<LightArrayStage>("lightarray", "光束阵列", "Light Array", "阵列光点指向移动的光源"));
    registry.append(presetRow<LensFlareStage>("lensflare", "镜头光晕", "Lens Flare", "镜头光晕、鬼影与变形宽银幕光条"));
    registry.append(presetRow<FiberOpticsStage>("fiber", "光纤", "Fiber Optics", "弯曲光纤里奔流的光脉冲"));
    registry.append(presetRow<BeamsStage>("beams", "极简光束", "Minimal Beams", "几束扫过的极简光束"));
    registry.append(presetRow<BreathStage>("breath", "光晕呼吸", "Breathing Glow", "缓慢呼吸的同心光晕"));
    registry.append(presetRow<LightTunnelStage>("lighttunnel", "光带隧道", "Light Tunnel", "层层后退的霓虹方环"));
    registry.append(presetRow<LightRibbonStage>("lightribbon", "光带", "Light Ribbon", "流动的宽幅光带"));
    registry.append(presetRow<BokehRingsStage>("bokehrings", "光斑环", "Bokeh Rings", "漂浮的柔光环"));
    registry.append(presetRow<ArcSweepStage>("arcsweep", "光弧扫描", "Arc Sweep", "多层旋转的发光弧"));
    registry.append(presetRow<SearchlightsStage>("searchlights", "光束交叉", "Searchlights", "交叉扫动的探照灯"));
    registry.append(presetRow<LightFanStage>("lightfan", "光束扇", "Light Fan", "扇形扫动的细光束"));
    registry.append(presetRow<PrismStage>("prism", "水晶棱镜", "Crystal Prism", "棱镜分光的彩虹光束"));
    registry.append(presetRow<GodRaysStage>("godrays", "神圣光柱", "God Rays", "云层后的放射光束"));
    registry.append(presetRow<FinaleStage>("finale", "烟花盛典", "Firework Finale", "多组同时绽放的烟花"));
    registry.append(presetRow<EnergyBurstStage>("energyburst", "能量爆发", "Energy Burst", "冲击波与色散光环"));
    registry.append(presetRow<DoubleBurstStage>("doubleburst", "双重烟花", "Double Burst", "升空后二次爆裂的烟花"));
    registry.append(presetRow<LightRainStage>("lightrain", "光之雨", "Light Rain", "发光雨丝与地面溅光"));
    registry.append(presetRow<PortalStage>("portal", "时空传送门", "Time Portal", "旋转的椭圆传送门"));
    registry.append(presetRow<WarpGateStage>("warpgate", "曲速跃迁", "Warp Gate", "向外飞驰的星流"));
    registry.append(presetRow<CrystalBurstStage>("crystalburst", "水晶迸发", "Crystal Burst", "碎裂飞散的水晶"));
    registry.append(presetRow<LightBloomStage>("lightbloom", "光爆之花", "Light Bloom", "旋转绽放的光花瓣"));
    registry.append(presetRow<WarpStormStage>("warpstorm", "曲速风暴", "Warp Storm", "星流与湍流交织"));
    registry.append(presetRow<CrystalRainStage>("crystalrain", "水晶雨", "Crystal Rain", "坠落的水晶碎片"));
    registry.append(presetRow<EnergyWebStage>("energyweb", "能量网络", "Energy Web", "节点与能量连线"));
}
