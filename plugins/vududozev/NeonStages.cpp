// The Neon category: tunnels, rings and towers of light. Classes in
// alphabetical order; the pulse-ring scheme two of them share is in the
// neonstages namespace.
#include "NeonStages.h"

#include "StageKit.h"

#include <QLineF>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

namespace neonstages {

QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    return QPen(QBrush(colour), width, Qt::SolidLine, cap, Qt::BevelJoin);
}

// Backdrop, then the glow layer with no brush.
void glowLayer(StageWidget* s, QPainter* p, const Frame& f, const QColor& tint, double amount)
{
    stagekit::open(s, p, f, tint, amount);
    p->setBrush(Qt::NoBrush);
}

struct PulseRings
{
    int N;
    double q, k1, k2;
    QColor tint;
    double s, a0, ka, kw, w0;
};

// Innermost ring first; draw(i, scale) strokes ring i with the pen set.
template <class Draw>
void pulseRings(StageWidget* st, QPainter* p, double t, const PulseRings& k, Draw draw)
{
    const int n = st->scaledCount(k.N);
    for (int i = n - 1; i >= 0; --i) {
        const double scale = std::pow(k.q, double(k.N) / n * i);
        const double P = 0.5 * std::sin(k.k1 * t - k.k2 * i) + 0.5;
        const QColor col = mix(st->glow, k.tint, std::min(1.0, k.s * (i % 3)));
        p->setPen(pen(alpha(col, byteOf((1.0 - double(i) / n) * k.ka * P + k.a0)), k.kw * P + k.w0));
        draw(i, scale);
    }
}

} // namespace neonstages

// ---------------------------------------------------------------- NeonRing

NeonRingStage::NeonRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void NeonRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    const double R = 0.3 * f.m;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(60);
    for (int i = 0; i < n; ++i) {
        const bool major = i % 5 == 0;
        p->setPen(neonstages::pen(alpha(glow, major ? 120 : 45), major ? 1.6 : 1.0, Qt::SquareCap));
        const double a = i * stagekit::kPi / (0.5 * n) + std::fmod(0.1 * t, stagekit::kTau);
        const QPointF d = stagekit::dir(a);
        p->drawLine(f.c() + 1.28 * R * d, f.c() + (1.28 * R + (major ? 0.09 : 0.045) * R) * d);
    }
    const int k = std::min(scaledCount(3), 6);
    for (int i = 0; i < k; ++i) {
        const double r = (1 - 0.16 * i) * R;
        const double span = 40 * std::sin(i + 0.7 * t) + 120;
        const double start = i % 2 == 0 ? 90 * i + (0.5 + 0.25 * i) * t : 90 * i - (0.5 + 0.25 * i) * t;
        const QColor K = i == 0 ? mix(glow, inkColor(), 0.35) : mix(glow, rgb(0xFF78C8), std::min(1.0, 0.25 * i));
        const QRectF box(f.cx - r, f.cy - r, 2 * r, 2 * r);
        // The start grows with the clock: reduced modulo a turn first.
        const int a16 = stageArcAngle16(start);
        p->setPen(QPen(QBrush(alpha(K, stagekit::themed(this, 30, 22))), 0.1 * R, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        p->drawArc(box, a16, int(16 * span));
        p->setPen(neonstages::pen(alpha(K, 240), 3));
        p->drawArc(box, a16, int(16 * span));
    }
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(f.c(), 0.55 * R, {{0.0, alpha(glow, stagekit::themed(this, 55, 30))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.55 * R));
    p->restore();
}

// ---------------------------------------------------------------- NeonTubes

NeonTubesStage::NeonTubesStage(QObject* parent)
    : StageWidget(parent)
    , builtSize(-1, -1)
{
}

void NeonTubesStage::resized(const QSizeF&)
{
    builtSize = QSize(-1, -1);
}

void NeonTubesStage::buildTubes()
{
    tubes.clear();
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    if (W <= 0 || H <= 0)
        return;
    QRandomGenerator g(40459);
    const int n = scaledCount(9);
    for (int i = 0; i < n; ++i) {
        double y = g.bounded(quint32(H));
        double x = g.bounded(quint32(W));
        NeonTube tube;
        tube.path = QPainterPath(QPointF(x, y));
        const int segments = int(g.bounded(4u)) + 4;
        for (int s = 0; s < segments; ++s) {
            const bool horizontal = g.bounded(2u) == 1;
            const double sign = g.bounded(2u) == 1 ? 1.0 : -1.0;
            // Upper bound first, then the lower: a canvas of 40 pixels or
            // less puts the coordinate at 20.
            if (horizontal)
                x = std::max(20.0, std::min(x + sign * (g.bounded(160u) + 80.0), W - 20.0));
            else
                y = std::max(20.0, std::min(y + sign * (g.bounded(140u) + 60.0), H - 20.0));
            tube.path.lineTo(QPointF(x, y));
        }
        tube.length = std::max(1.0, tube.path.length());
        tube.phase = g.bounded(1000u) / 1000.0;
        tube.colourIndex = i % 3;
        tubes.append(tube);
    }
    builtSize = QSize(W, H);
}

void NeonTubesStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (tubes.isEmpty() || builtSize != canvasSize)
        buildTubes();
    const Frame f(rect);
    neonstages::glowLayer(this, p, f, glow, 0.05);
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    for (const NeonTube& tube : tubes) {
        QColor K = colours[tube.colourIndex];
        if (lightTheme)
            K = mix(K, rgb(0x323C50), 0.25);
        const double d = 0.25 * std::sin(0.9 * t + tube.phase) + 0.75;
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(QBrush(alpha(K, byteOf(22 * d))), 13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(tube.path);
        p->setPen(QPen(QBrush(alpha(K, byteOf(150 * d))), 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(tube.path);
        p->setPen(QPen(QBrush(alpha(mix(K, inkColor(), 0.55), byteOf(230 * d))), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(tube.path);
        const QPointF P = tube.path.pointAtPercent(stagekit::clamp01(std::fmod(0.18 * t + tube.phase, 1.0)));
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(mix(K, inkColor(), 0.6), 240));
        p->drawEllipse(stagekit::circleRect(P, 3));
        p->setOpacity(0.55);
        stagekit::sprite(p, 32, alpha(K, 255), QRectF(P.x() - 20, P.y() - 20, 40, 40));
        p->setOpacity(1.0);
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 30));
}

// ---------------------------------------------------------------- RingTunnel

RingTunnelStage::RingTunnelStage(QObject* parent)
    : StageWidget(parent)
{
}

void RingTunnelStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    neonstages::glowLayer(this, p, f, rgb(0x0A0A23), 0.12);
    const double R = 0.62 * f.m;
    neonstages::pulseRings(this, p, t, {16, 0.83, 1.8, 0.5, rgb(0xFF82DC), 0.3, 25, 170, 1.2, 1.4},
                           [&](int, double scale) { p->drawEllipse(stagekit::circleRect(f.c(), 0.5 * R * scale)); });
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(f.c(), 0.16 * R, {{0.0, alpha(mix(glow, stagekit::white(), 0.6), 220)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.16 * R));
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.6, stagekit::themed(this, 10, 4), stagekit::themed(this, 170, 30));
}

// ---------------------------------------------------------------- SpiralTower

SpiralTowerStage::SpiralTowerStage(QObject* parent)
    : StageWidget(parent)
{
}

void SpiralTowerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double T = 0.62 * f.h;
    const double yb = f.cy + 0.5 * T;
    const double U = 0.22 * f.m;
    const int m = std::max(2, scaledCount(14));
    neonstages::glowLayer(this, p, f, rgb(0x0C0C2A), 0.1);
    for (int j = m - 1; j >= 0; --j) {
        const double r = double(j) / (m - 1);
        const double u = (0.55 * std::sin(0.85 * stagekit::kPi * r + 0.2) + 0.45) * U;
        const double yj = yb - T * r;
        const double J = 0.5 * std::sin(1.4 * t - 0.35 * j) + 0.5;
        const QColor K = mix(glow, rgb(0xFF96DC), std::min(1.0, 0.35 * r));
        p->setPen(neonstages::pen(alpha(K, byteOf(150 * J + 30)), 1.4 + J));
        p->drawEllipse(QRectF(f.cx - u, yj - 0.26 * u, 2 * u, 0.52 * u));
        const double v = 0.7 * t + 2.2 * r;
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(mix(K, stagekit::white(), 0.5), 230));
        p->drawEllipse(stagekit::circleRect(QPointF(f.cx + u * std::cos(v), yj + 0.26 * u * std::sin(v)), 2.4));
        p->setBrush(Qt::NoBrush);
    }
    p->setPen(neonstages::pen(alpha(glow, stagekit::themed(this, 60, 40)), 1, Qt::SquareCap));
    p->drawLine(QPointF(f.cx, f.cy - 0.55 * T), QPointF(f.cx, f.cy + 0.55 * T));
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 155, 28));
}

// ---------------------------------------------------------------- Synthwave

SynthwaveStage::SynthwaveStage(QObject* parent)
    : StageWidget(parent)
    , sunSize(-1, -1)
    , sceneBuilt(false)
{
}

void SynthwaveStage::resized(const QSizeF&)
{
    sunImage = QImage();
}

void SynthwaveStage::coloursChanged()
{
    sunImage = QImage();
}

void SynthwaveStage::ensureScene()
{
    if (!sceneBuilt)
        buildScene();
}

void SynthwaveStage::buildScene()
{
    QRandomGenerator g(33009);
    stars.clear();
    stagekit::appendSeededPoints(stars, g, scaledCount(160), 6000);
    buildRidges();
    sceneBuilt = true;
}

void SynthwaveStage::buildRidges()
{
    frontRidge.clear();
    backRidge.clear();
    QRandomGenerator g(12049);
    const int m = std::max(2, scaledCount(96));
    double ph[5];
    for (double& v : ph)
        v = g.bounded(628u) / 100.0;
    frontRidge.reserve(m);
    backRidge.reserve(m);
    for (int i = 0; i < m; ++i) {
        const double f = double(i) / (m - 1);
        frontRidge.append(std::clamp(0.42 + 0.3 * std::sin(7.1 * f + ph[0]) + 0.18 * std::sin(13.7 * f + ph[1]) + 0.1 * std::sin(27 * f + ph[2]), 0.1, 1.0));
        backRidge.append(std::clamp(0.28 + 0.26 * std::sin(5.3 * f + ph[3] + 1.2) + 0.14 * std::sin(11 * f + ph[4]) + 0.08 * std::sin(23 * f + 0.4), 0.06, 1.0));
    }
}

void SynthwaveStage::ensureSun()
{
    const int S = std::max(48, int(0.46 * std::min(canvasSize.width(), canvasSize.height())));
    if (sunSize == QSize(S, S) && !sunImage.isNull())
        return;
    sunImage = QImage(S, S, QImage::Format_ARGB32_Premultiplied);
    sunImage.fill(Qt::transparent);
    QPainter sp(&sunImage);
    sp.setRenderHint(QPainter::Antialiasing, true);
    sp.setPen(Qt::NoPen);
    sp.setBrush(stagekit::radial(QPointF(S / 2.0, S / 2.0), S / 2.0,
                                 {{0.0, rgb(0xFFF8D6)}, {0.32, rgb(0xFFD682)}, {0.62, rgb(0xFF7A8C)}, {0.86, rgb(0xFF3884)}, {1.0, rgb(0xFF2878)}}));
    sp.drawEllipse(QRectF(0, 0, S, S));
    sp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    for (int i = 0; i < 8; ++i)
        sp.fillRect(QRectF(0, 0.46 * S + 0.072 * i * S, S, (0.006 + 0.0055 * i) * S), Qt::black);
    sp.end();
    sunSize = QSize(S, S);
}

void SynthwaveStage::paint(QPainter* p, const QRectF& rect, double t)
{
    ensureScene();
    ensureSun();
    const Frame f(rect);
    const double hy = f.y0 + 0.62 * f.h;
    const double bottom = f.y0 + f.h;
    p->fillRect(QRectF(f.x0, f.y0, f.w, hy - f.y0),
                stagekit::linear(QPointF(0, f.y0), QPointF(0, hy),
                                 {{0.0, mix(rgb(0x050210), bg0, 0.55)}, {0.45, rgb(0x1A0630)}, {0.78, rgb(0x560C5C)}, {1.0, rgb(0xC62674)}}));
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double a = (0.5 * std::sin(((i % 7) * 0.13 + 0.8) * t + i) + 0.5) * 120 + 30;
        p->setBrush(QColor(235, 240, 255, byteOf(a)));
        p->drawEllipse(QRectF(f.x0 + stars[i].x() * f.w - 0.9, f.y0 + (hy - f.y0) * stars[i].y() * 0.95 - 0.9, 1.8, 1.8));
    }
    if (!sunImage.isNull()) {
        const double S = sunImage.width();
        const QPointF sc(f.cx, hy - 0.18 * S);
        p->save();
        p->setCompositionMode(blendMode());
        p->setOpacity(0.55);
        stagekit::sprite(p, 96, rgb(0xFF5A8C), QRectF(sc.x() - 1.2 * S, sc.y() - 1.2 * S, 2.4 * S, 2.4 * S));
        p->restore();
        p->drawImage(QRectF(sc.x() - S / 2, sc.y() - S / 2, S, S), sunImage, QRectF(0, 0, S, S));
    }
    p->save();
    p->setClipRect(QRectF(f.x0, f.y0, f.w, hy - f.y0 + 2), Qt::ReplaceClip);
    const struct
    {
        const QVector<double>* v;
        double k;
        QColor fill;
        int a;
    } ranges[2] = {{&backRidge, 0.2, rgb(0x160826), 40}, {&frontRidge, 0.15, rgb(0x0A0416), 90}};
    for (const auto& r : ranges) {
        const QVector<double>& V = *r.v;
        QPainterPath ridge(QPointF(f.x0, hy + 2));
        for (int i = 0; i < V.size(); ++i)
            ridge.lineTo(QPointF(f.x0 + double(i) / (V.size() - 1) * f.w, hy - V[i] * f.h * r.k));
        ridge.lineTo(QPointF(f.x0 + f.w, hy + 2));
        ridge.closeSubpath();
        p->setPen(Qt::NoPen);
        p->setBrush(r.fill);
        p->drawPath(ridge);
        p->setBrush(Qt::NoBrush);
        p->setPen(neonstages::pen(alpha(glow, r.a), 1, Qt::SquareCap));
        p->drawPath(ridge);
    }
    p->restore();
    p->fillRect(QRectF(f.x0, hy, f.w, bottom - hy),
                stagekit::linear(QPointF(0, hy), QPointF(0, bottom), {{0.0, rgb(0x220830)}, {0.35, rgb(0x0E041A)}, {1.0, rgb(0x06020E)}}));
    p->save();
    p->setClipRect(QRectF(f.x0, hy, f.w, bottom - hy), Qt::ReplaceClip);
    p->setRenderHint(QPainter::Antialiasing, true);
    const int N = std::max(1, scaledCount(14));
    p->setPen(neonstages::pen(alpha(glow, 70), 1, Qt::SquareCap));
    for (int i = -N; i <= N; ++i)
        p->drawLine(QPointF(f.cx, hy), QPointF(f.cx + i * f.w * 0.085 * (14.0 / N), bottom));
    const int M = std::max(2, scaledCount(26));
    for (int i = 0; i < M; ++i) {
        const double pp = std::fmod(double(i) / M + 0.1 * t, 1.0);
        const double ly = hy + (bottom - hy) * std::pow(std::max(pp, 0.0), 2.6);
        p->setPen(neonstages::pen(alpha(glow, byteOf(150 * pp + 20)), 1.4 * pp + 0.8, Qt::SquareCap));
        p->drawLine(QPointF(f.x0, ly), QPointF(f.x0 + f.w, ly));
    }
    p->setPen(neonstages::pen(alpha(mix(glow, rgb(0xFF78AA), 0.5), 200), 1.6, Qt::SquareCap));
    p->drawLine(QPointF(f.x0, hy), QPointF(f.x0 + f.w, hy));
    p->setPen(neonstages::pen(alpha(glow, 40), 6, Qt::SquareCap));
    p->drawLine(QPointF(f.x0, hy), QPointF(f.x0 + f.w, hy));
    p->restore();
    p->fillRect(QRectF(f.x0, f.y0, f.w, 0.25 * f.h),
                stagekit::linear(QPointF(0, f.y0), QPointF(0, f.y0 + 0.25 * f.h), {{0.0, alpha(stagekit::black(), 90)}, {1.0, alpha(stagekit::black(), 0)}}));
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, 12, 150);
}

// ---------------------------------------------------------------- Tunnel

TunnelStage::TunnelStage(QObject* parent)
    : StageWidget(parent)
{
}

void TunnelStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x783CA0), 0.16));
    if (stars.isEmpty()) {
        QRandomGenerator g(19473);
        stagekit::appendSeededPoints(stars, g, scaledCount(180));
    }
    p->setPen(Qt::NoPen);
    for (int k = 0; k < stars.size(); ++k)
        stagekit::fillCircle(p, QPointF(f.x0 + stars[k].x() * f.w, f.y0 + stars[k].y() * f.h), 0.8,
                             alpha(rgb(0xD2E1FF), 30 + (53 * k) % 120));

    struct TunnelRing
    {
        double depth, twist;
        QPointF points[16];
    };
    const double R = 0.62 * f.m;
    const int n = scaledCount(26);
    const double spacing = 0.6 * 26 / n;
    QVector<TunnelRing> rings;
    rings.reserve(n);
    for (int i = 0; i < n; ++i) {
        TunnelRing ring;
        double d = std::fmod(i * spacing - 2 * t, 15.0);
        if (d < 0)
            d += 15.0;
        if (d >= 15.0)
            d = 0.0;
        ring.depth = d + 0.55;
        ring.twist = 0.2 * ring.depth + std::fmod(0.28 * t, stagekit::kTau);
        const double s = R / ring.depth;
        for (int k = 0; k < 16; ++k) {
            const double th = stagekit::kTau * k / 16 + ring.twist;
            const double wobble = 1 + 0.05 * std::sin(3 * th + 1.8 * t + 0.9 * ring.depth);
            ring.points[k] = QPointF(f.cx + s * wobble * std::cos(th), f.cy + s * wobble * std::sin(th));
        }
        rings.append(ring);
    }
    std::sort(rings.begin(), rings.end(), [](const TunnelRing& a, const TunnelRing& b) { return a.depth > b.depth; });

    p->save();
    p->setCompositionMode(blendMode());
    p->setRenderHint(QPainter::Antialiasing, true);
    for (int i = 1; i < rings.size(); ++i) {
        const TunnelRing& A = rings[i - 1];
        const TunnelRing& B = rings[i];
        const double u = stagekit::clamp01(A.depth / 15);
        const double fade = std::pow(1 - u, 1.5) * stagekit::clamp01((A.depth - 0.55) / 0.75);
        const QColor K = mix(glow, rgb(0xFF3CAA), std::min(1.0, 0.9 * u));
        const double I = 26 * fade + 5;
        for (int k = 0; k < 16; ++k) {
            const int k2 = (k + 1) % 16;
            const QPolygonF quad({A.points[k], A.points[k2], B.points[k2], B.points[k]});
            stagekit::fillPolygon(p, quad, alpha(K, int(I)));
            p->setBrush(Qt::NoBrush);
            stagekit::strokeLine(p, A.points[k], B.points[k], neonstages::pen(alpha(K, int(2 * I)), 3 * fade + 5));
            stagekit::strokeLine(p, A.points[k], B.points[k], neonstages::pen(alpha(K, int(6 * I)), 1.4 * fade + 0.7));
        }
        QVector<QLineF> outline(16);
        for (int k = 0; k < 16; ++k)
            outline[k] = QLineF(A.points[k], A.points[(k + 1) % 16]);
        p->setBrush(Qt::NoBrush);
        stagekit::strokeLines(p, outline, neonstages::pen(alpha(K, byteOf(6 + 28 * fade)), 5));
        stagekit::strokeLines(p, outline, neonstages::pen(alpha(K, byteOf(120 * fade + 20)), 2 * fade + 1));
    }
    p->setOpacity(0.55 * (0.9 + 0.1 * std::sin(1.7 * t)));
    stagekit::sprite(p, 96, alpha(mix(glow, stagekit::white(), 0.4), 255), QRectF(f.cx - R / 2, f.cy - R / 2, R, R));
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.6, 12, 165);
}

// ---------------------------------------------------------------- Wormhole

WormholeStage::WormholeStage(QObject* parent)
    : StageWidget(parent)
{
}

void WormholeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    neonstages::glowLayer(this, p, f, rgb(0x0A0A26), 0.12);
    const double R = 0.64 * f.m;
    neonstages::pulseRings(this, p, t, {22, 0.86, 2, 0.6, rgb(0xFF78DC), 0.35, 20, 180, 1.4, 1.2}, [&](int i, double scale) {
        const double rx = 0.5 * R * scale;
        const double ry = 0.92 * rx;
        p->save();
        p->translate(f.c());
        // The turn grows with the clock: reduced modulo a full turn.
        p->rotate(std::fmod(((0.02 * i + 0.15) * t + 0.25 * i) * 180.0 / stagekit::kPi, 360.0));
        p->drawEllipse(QRectF(-rx, -ry, 2 * rx, 2 * ry));
        p->restore();
    });
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(f.c(), 0.14 * R,
                                 {{0.0, alpha(stagekit::white(), 235)}, {0.4, alpha(glow, 120)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.14 * R));
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.6, stagekit::themed(this, 10, 4), stagekit::themed(this, 170, 30));
}
