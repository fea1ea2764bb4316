// The Particle category: bubbles, embers, drops, dragons, swarms, flow
// trails and metaballs. Classes in alphabetical order; each paint opens with
// the background gradient.
#include "ParticleStages.h"

#include "StageKit.h"
#include "StageRaster.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>
#include <QPainterPath>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

namespace particlestages {

// 0 below e0, 1 above e1, the cubic step between.
double smoothstep(double e0, double e1, double x)
{
    const double s = (x - e0) / (e1 - e0);
    if (s > 1.0)
        return 1.0;
    if (s > 0.0)
        return s * s * (3.0 - 2.0 * s);
    return 0.0;
}

// One 32-bit draw quantised as the process-wide random function does.
double quantisedDraw(QRandomGenerator& g)
{
    return double((quint64(g.generate()) * 100000u) >> 32) / 100000.0;
}

void drawSegment(QPainter* p, const QPointF& a, const QPointF& b, const QPen& stroke)
{
    stagekit::strokeLine(p, a, b, stroke);
}

// The three strokes of a dragon body segment: wide faint, middle, bright core.
void dragonSegment(QPainter* p, const QPointF& a, const QPointF& b, const QColor& body, int outerAlpha, double outerWidth,
                   int middleAlpha, double middleWidth, int coreAlpha, double coreWidth)
{
    drawSegment(p, a, b, QPen(QBrush(alpha(body, outerAlpha)), outerWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSegment(p, a, b, stagekit::pen(alpha(body, middleAlpha), middleWidth, true));
    drawSegment(p, a, b, stagekit::pen(alpha(mix(body, stagekit::white(), 0.6), coreAlpha), coreWidth, true));
}

// The glowing head and its two whiskers.
void dragonHead(QPainter* p, const QPointF& hd, double rho, const QColor& glow, double headMix, const QPointF& c1,
                const QPointF& c2, const QPointF& tip, double sway, double whiskerMix, double whiskerWidth)
{
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(hd, rho,
                                 {{0.0, alpha(stagekit::white(), 245)},
                                  {0.35, alpha(mix(glow, stagekit::white(), headMix), 190)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(hd, rho));
    for (int d : {-1, 1}) {
        QPainterPath path(hd);
        path.cubicTo(QPointF(hd.x() + c1.x() * d, hd.y() + c1.y()), QPointF(hd.x() + c2.x() * d, hd.y() + c2.y()),
                     QPointF(hd.x() + (tip.x() + sway) * d, hd.y() + tip.y()));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), whiskerMix), 190), whiskerWidth, true));
        p->drawPath(path);
    }
}

} // namespace particlestages

// ---------------------------------------------------------------- Bubbles

BubblesStage::BubblesStage(QObject* parent)
    : StageWidget(parent)
    , builtSize(-1, -1)
{
}

void BubblesStage::rebuildBubbles()
{
    bubbles.clear();
    const int n = scaledCount(58);
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    bubbles.reserve(n);
    for (int i = 0; i < n; ++i) {
        Bubble b;
        b.y = randomBetween(0, H);
        b.x = randomBetween(0, W);
        b.radius = randomBetween(4, 26);
        b.speed = randomBetween(18, 70);
        b.phase = randomBetween(0, 6.28);
        bubbles.append(b);
    }
    builtSize = canvasSize;
}

void BubblesStage::resized(const QSizeF&)
{
    bubbles.clear();
}

void BubblesStage::step(double dt)
{
    if (bubbles.isEmpty() || builtSize != canvasSize)
        rebuildBubbles();
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    for (Bubble& b : bubbles) {
        b.y -= b.speed * dt;
        b.x += std::sin(b.phase + 1.3 * time) * 8.0 * dt;
        if (b.y < -2.0 * b.radius) {
            b.y = H + 2.0 * b.radius;
            b.x = randomBetween(0, W);
            b.radius = randomBetween(4, 26);
            b.speed = randomBetween(18, 70);
        }
    }
}

void BubblesStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (bubbles.isEmpty())
        rebuildBubbles();
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x1E5A82), 0.1));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const QPen rim = stagekit::pen(alpha(glow, stagekit::themed(this, 150, 110)), 1.1);
    const QColor highlight = alpha(stagekit::white(), stagekit::themed(this, 120, 160));
    for (const Bubble& b : bubbles) {
        const double r = b.radius;
        const double s = 1.0 + 0.04 * std::sin(b.phase + 3.0 * t);
        const QRectF body(b.x - s * r, b.y - r, 2.0 * s * r, 2.0 * r);
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::radial(QPointF(b.x - 0.3 * r, b.y - 0.35 * r), 1.4 * r,
                                     {{0.0, alpha(glow, stagekit::themed(this, 45, 26))},
                                      {0.7, alpha(glow, stagekit::themed(this, 18, 10))},
                                      {1.0, alpha(glow, 0)}}));
        p->drawEllipse(body);
        p->setBrush(Qt::NoBrush);
        p->setPen(rim);
        p->drawEllipse(body);
        p->setPen(Qt::NoPen);
        p->setBrush(highlight);
        p->drawEllipse(QRectF(b.x - s * r + 0.48 * r, b.y - 0.58 * r, 0.44 * r, 0.36 * r));
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 145, 30));
}

// ---------------------------------------------------------------- DragonFlight

DragonFlightStage::DragonFlightStage(QObject* parent)
    : StageWidget(parent)
{
}

void DragonFlightStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x060C14), 0.12));
    const int n = scaledCount(64);
    const double hd = 0.075 * t + 0.18;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setBrush(Qt::NoBrush);

    auto sample = [&](double u) {
        return QPointF(f.x0 + f.w * std::fmod(u, 1.0) * 1.15,
                       f.y0 + 0.5 * f.h + std::sin(14.0 * u) * 0.14 * f.h + std::sin(31.0 * u) * 0.03 * f.h);
    };
    double prevU = hd;
    QPointF prev = sample(hd);
    for (int i = 1; i <= n; ++i) {
        const double u = hd - 0.48 * i / n;
        const QPointF s = sample(u);
        const double e = 1.0 - double(i) / n;
        // The segment whose samples straddle the wrap would cross the canvas.
        if (std::trunc(u) == std::trunc(prevU)) {
            const QColor body = mix(glow, stagekit::white(), stagekit::clamp01(0.2 + 0.3 * e));
            const double v = 13.0 * e + 3.0;
            particlestages::dragonSegment(p, prev, s, body, byteOf(60 * e + 30), 1.5 * v, byteOf(120 * e + 120), v,
                                          byteOf(90 * e + 150), 0.35 * v);
        }
        if (i % 5 == 0) {
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(mix(glow, stagekit::white(), 0.6), 150));
            p->drawEllipse(QRectF(s.x() - 2.2, s.y() - 12.0 * e - 2.2, 4.4, 4.4));
        }
        prev = s;
        prevU = u;
    }
    const QPointF head(f.x0 + f.w * std::fmod(hd, 1.0) * 1.15, f.y0 + 0.5 * f.h + std::sin(14.0 * hd) * 0.14 * f.h);
    particlestages::dragonHead(p, head, 0.045 * f.h, glow, 0.45, QPointF(24, -30), QPointF(46, -16), QPointF(56, 10),
                               5.0 * std::sin(2.0 * t), 0.55, 2.0);
    p->restore();
}

// ---------------------------------------------------------------- Dragon

DragonStage::DragonStage(QObject* parent)
    : StageWidget(parent)
{
}

void DragonStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x060E12), 0.12));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(90);
    auto spine = [&](double m) {
        return QPointF(f.x0 + 0.94 * f.w * m, f.y0 + 0.5 * f.h + std::sin(5.2 * m - 1.4 * t) * 0.16 * f.h +
                                                  std::sin(11.0 * m - 2.1 * t) * 0.04 * f.h);
    };
    QPointF prev;
    for (int i = 0; i <= n; ++i) {
        const double m = double(i) / n;
        const QPointF s = spine(m);
        const double T = std::pow(std::sin(stagekit::kPi * std::clamp(m, 0.02, 0.98)), 0.45);
        if (i >= 1) {
            const double e = 1.0 - m;
            const QColor body = mix(glow, stagekit::white(), stagekit::clamp01(0.35 * std::sin(9.0 * m + 3.0 * t) + 0.15));
            particlestages::dragonSegment(p, prev, s, body, byteOf(60 * e + 30), 34 * T + 10, byteOf(120 * e + 90),
                                          20 * T + 4, byteOf(100 * e + 150), 5 * T + 1.4);
        }
        if (i % 3 == 0) {
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(mix(glow, stagekit::white(), 0.6), 150));
            p->drawEllipse(QRectF(s.x() - 2.2, s.y() - 14.0 * T - 2.2, 4.4, 4.4));
        }
        prev = s;
    }
    const QPointF head(f.x0 + 0.94 * f.w, f.y0 + 0.5 * f.h + std::sin(5.2 - 1.4 * t) * 0.16 * f.h);
    particlestages::dragonHead(p, head, 0.075 * f.w, glow, 0.4, QPointF(30, -26), QPointF(54, -10), QPointF(66, 12),
                               6.0 * std::sin(2.0 * t), 0.5, 1.8);
    p->setPen(Qt::NoPen);
    const int k = scaledCount(60);
    const QColor spark = mix(glow, stagekit::white(), 0.5);
    for (int j = 0; j < k; ++j) {
        const double fr = std::fmod(double(j) / k + 0.05 * t, 1.0);
        const QPointF s = spine(fr) + QPointF(0, ((j % 7) - 3) * 5.0);
        p->setBrush(alpha(spark, byteOf((0.5 * std::sin(3.0 * t + j) + 0.5) * 150 + 40)));
        p->drawEllipse(QRectF(s.x() - 1.2, s.y() - 1.2, 2.4, 2.4));
    }
    p->restore();
}

// ---------------------------------------------------------------- EmberStorm

EmberStormStage::EmberStormStage(QObject* parent)
    : StageWidget(parent)
{
}

void EmberStormStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x140806), 0.12));
    const double R = 0.4 * f.m;
    const QPointF c(f.x0 + 0.5 * f.w, f.y0 + 0.56 * f.h);
    const int n = scaledCount(260);
    if (n != emberOrbit.size()) {
        QRandomGenerator g(59582);
        emberOrbit.clear();
        emberAngle.clear();
        emberSize.clear();
        emberSpin.clear();
        emberHeat.clear();
        for (int i = 0; i < n; ++i) {
            const double orbit = g.bounded(1000) / 1000.0 * 0.88 + 0.12;
            emberOrbit.append(orbit);
            emberAngle.append(g.bounded(1000) / 1000.0 * stagekit::kTau);
            emberSize.append(g.bounded(100) / 100.0 * 2.4 + 0.8);
            emberSpin.append(0.9 / (orbit + 0.3) + 0.35);
            emberHeat.append(g.bounded(1000) / 1000.0);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(c, 0.55 * R,
                                 {{0.0, alpha(mix(glow, rgb(0xFFDCA0), 0.45), stagekit::themed(this, 70, 40))},
                                  {0.6, alpha(mix(glow, rgb(0xFF783C), 0.35), 24)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(c, 0.55 * R));
    for (int k = 0; k < n; ++k) {
        const double th = emberAngle[k] + emberSpin[k] * t * 0.3;
        const double rho = R * emberOrbit[k] * (0.15 * std::sin(0.9 * t + k) + 0.85);
        const QPointF pos(c.x() + std::cos(th) * rho, c.y() + std::sin(th) * rho * 0.72);
        const double fl = 0.5 * std::sin(2.4 * t + 1.1 * k) + 0.5;
        const double heat = emberHeat[k];
        const QColor col = mix(mix(glow, rgb(0xFFC478), stagekit::clamp01(0.55 + 0.35 * heat)), rgb(0xFF6E37),
                               stagekit::clamp01(0.3 * (1 - heat)));
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(col, byteOf(190 * fl + 50)));
        p->drawEllipse(stagekit::circleRect(pos, emberSize[k] * (2.2 - 0.6 * emberOrbit[k])));
        if (k % 4 == 0) {
            p->setOpacity(0.35);
            stagekit::sprite(p, 32, alpha(col, 255), QRectF(pos.x() - 18, pos.y() - 18, 36, 36));
            p->setOpacity(1.0);
        }
        if (k % 3 == 0) {
            const QPointF q(c.x() + std::cos(th - 0.1) * rho * 0.97, c.y() + std::sin(th - 0.1) * rho * 0.72);
            p->setBrush(Qt::NoBrush);
            particlestages::drawSegment(p, q, pos,
                                        stagekit::pen(stagekit::linear(q, pos, {{0.0, alpha(col, 0)}, {1.0, alpha(col, byteOf(120 * fl))}}),
                                                      1.2, true));
        }
    }
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(c, 0.16 * R,
                                 {{0.0, alpha(stagekit::white(), 240)},
                                  {0.4, alpha(mix(glow, rgb(0xFFF0C8), 0.5), 170)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(c, 0.16 * R));
    p->restore();
}

// ---------------------------------------------------------------- FlowField

double flowAngle(double x, double y, double T)
{
    return 2.0 * std::sin(0.0035 * x + 0.25 * T) + 1.7 * std::cos(0.0041 * y - 0.19 * T) +
           1.1 * std::sin(0.0022 * (x + y) + 0.13 * T) + 0.8 * std::cos(0.0029 * (x - y) - 0.31 * T);
}

FlowFieldStage::FlowFieldStage(QObject* parent)
    : StageWidget(parent)
    , builtSize(-1, -1)
{
    FlowFieldStage::coloursChanged();
}

void FlowFieldStage::coloursChanged()
{
    auto hueMoved = [this](double d) {
        qreal h = 0, s = 0, v = 0, a = 0;
        glow.getHsvF(&h, &s, &v, &a);
        return QColor::fromHsvF(std::clamp(std::fmod(h + d + 1.0, 1.0), 0.0, 1.0), std::clamp(double(s), 0.0, 1.0),
                                std::clamp(double(v), 0.0, 1.0), a);
    };
    palette.clear();
    palette << glow << mix(glow, rgb(0x00FFBE), 0.5) << hueMoved(0.08) << hueMoved(-0.1) << rgb(0xA78BFA) << rgb(0xFF7AB6)
            << mix(glow, stagekit::white(), 0.45) << hueMoved(0.18);
}

void FlowFieldStage::rebuildParticles()
{
    QRandomGenerator g(32570);
    const int n = scaledCount(1500);
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    particles.clear();
    particles.reserve(n);
    for (int i = 0; i < n; ++i) {
        FlowParticle fp;
        fp.tint = g.bounded(10000) / 10000.0;
        fp.speed = particlestages::quantisedDraw(g) * 85 + 45;
        fp.maxLife = particlestages::quantisedDraw(g) * 4 + 2;
        fp.y = H * particlestages::quantisedDraw(g);
        fp.x = W * particlestages::quantisedDraw(g);
        fp.prevX = fp.x;
        fp.prevY = fp.y;
        fp.life = (fp.maxLife - 0.2) * particlestages::quantisedDraw(g) + 0.2;
        particles.append(fp);
    }
    builtSize = canvasSize;
}

void FlowFieldStage::respawn(FlowParticle& fp, bool)
{
    fp.y = randomBetween(0, canvasSize.height());
    fp.x = randomBetween(0, canvasSize.width());
    fp.prevX = fp.x;
    fp.prevY = fp.y;
    fp.life = fp.maxLife = randomBetween(2, 6);
    fp.speed = randomBetween(45, 130);
}

void FlowFieldStage::resized(const QSizeF&)
{
    particles.clear();
    clearTrailBuffer(trail);
}

void FlowFieldStage::step(double dt)
{
    if (particles.isEmpty())
        return;
    const QRectF bounds(0, 0, canvasSize.width(), canvasSize.height());
    const double T = time;
    for (FlowParticle& fp : particles) {
        fp.prevX = fp.x;
        fp.prevY = fp.y;
        const double th = flowAngle(fp.x, fp.y, T);
        fp.x += std::cos(th) * fp.speed * dt;
        fp.y += std::sin(th) * fp.speed * dt;
        fp.life -= dt;
        if (fp.life <= 0.0 || !bounds.contains(fp.x, fp.y))
            respawn(fp, false);
    }
}

void FlowFieldStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    if (particles.isEmpty() || builtSize != canvasSize)
        rebuildParticles();
    const int N = palette.size();
    auto colourOf = [&](const FlowParticle& fp) { return palette[int(N * fp.tint) % N]; };
    auto lifeOf = [](const FlowParticle& fp) { return fp.life / fp.maxLife; };
    ensureTrailBuffer(trail, QSizeF(f.w, f.h), 1.0);
    if (!trail.isNull()) {
        fadeTrailBuffer(trail, 9);
        QPainter tp(&trail);
        tp.setRenderHint(QPainter::Antialiasing, true);
        tp.setCompositionMode(blendMode());
        for (const FlowParticle& fp : particles) {
            const double r = lifeOf(fp);
            const int a = r > 1.0 ? 88 : r > 0.0 ? byteOf(60 * r + 28) : 28;
            particlestages::drawSegment(&tp, QPointF(fp.prevX, fp.prevY), QPointF(fp.x, fp.y),
                                        stagekit::pen(alpha(colourOf(fp), a), 1.5, true));
        }
    }
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    p->save();
    p->setClipRect(rect);
    p->setPen(stagekit::pen(alpha(stagekit::white(), 5), 1));
    for (int X = 0; X < int(f.w); X += 64)
        p->drawLine(QPointF(X, 0), QPointF(X, f.h));
    for (int Y = 0; Y < int(f.h); Y += 64)
        p->drawLine(QPointF(0, Y), QPointF(f.w, Y));
    p->restore();
    p->save();
    p->setCompositionMode(blendMode());
    p->drawImage(QPointF(0, 0), trail);
    p->restore();
    p->save();
    p->setCompositionMode(blendMode());
    for (int i = 0; i < particles.size(); i += 37) {
        const FlowParticle& fp = particles[i];
        const double r = lifeOf(fp);
        p->setOpacity(r > 1.0 ? 0.5 : r > 0.0 ? 0.5 * r : 0.0);
        stagekit::sprite(p, 32, alpha(colourOf(fp), 255), QRectF(fp.x - 9, fp.y - 9, 18, 18));
    }
    p->restore();
    stagekit::vignette(p, f, 0.78 * f.M, 0.65, 18, 150);
}

// ---------------------------------------------------------------- Fountain

FountainStage::FountainStage(QObject* parent)
    : StageWidget(parent)
    , dropsBuilt(false)
    , builtSize(-1, -1)
{
}

void FountainStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0F1432), 0.1));
    const QPointF N(f.x0 + 0.5 * f.w, f.y0 + f.h - 0.14 * f.h);
    const double G = f.h * 1.6 / 2.0;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    const QSizeF built(builtSize);
    if (!dropsBuilt || !qFuzzyCompare(built.width(), f.w) || !qFuzzyCompare(built.height(), f.h)) {
        const int n = scaledCount(80);
        QRandomGenerator g(61447);
        dropVx.clear();
        dropVy.clear();
        dropPhase.clear();
        for (int i = 0; i < n; ++i) {
            dropVx.append((g.bounded(1000) / 1000.0 - 0.5) * f.w * 0.55);
            dropVy.append((g.bounded(100) / 100.0 * 0.55 + 0.55) * f.h);
            dropPhase.append(g.bounded(1000) / 1000.0);
        }
        builtSize = QSize(qRound(f.w), qRound(f.h));
        dropsBuilt = true;
    }
    for (int k = 0; k < dropVx.size(); ++k) {
        const double u = std::fmod(dropPhase[k] * 1.1 + 0.55 * t, 1.1) / 1.1;
        const QPointF P(N.x() + dropVx[k] * u, N.y() - dropVy[k] * u + G * u * u);
        const double v = std::max(u - 0.1, 0.0);
        const QPointF Q(N.x() + dropVx[k] * v, N.y() - dropVy[k] * v + G * v * v);
        QColor col = k % 3 == 0 ? rgb(0xFFBE78) : glow;
        if (lightTheme)
            col = mix(col, rgb(0x3C465A), 0.3);
        p->setBrush(alpha(col, byteOf(220 * (1 - u))));
        p->drawEllipse(QRectF(P.x() - 2.2, P.y() - 2.2, 4.4, 4.4));
        p->setPen(stagekit::pen(alpha(col, byteOf(120 * (1 - u))), 1.4, true));
        p->drawLine(Q, P);
        p->setPen(Qt::NoPen);
    }
    p->setBrush(stagekit::radial(N, 0.07 * f.w, {{0.0, alpha(glow, stagekit::themed(this, 110, 70))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(N.x() - 0.07 * f.w, N.y() - 0.035 * f.h, 0.14 * f.w, 0.07 * f.h));
    p->restore();
}

// ---------------------------------------------------------------- Metaball

MetaballStage::MetaballStage(QObject* parent)
    : StageWidget(parent)
{
    rebuildBalls();
}

void MetaballStage::rebuildBalls()
{
    const int n = scaledCount(8);
    QRandomGenerator g(11134);
    balls.clear();
    balls.reserve(n);
    for (int i = 0; i < n; ++i) {
        MetaBall b;
        b.phase = g.bounded(628) / 100.0;
        b.speed = g.bounded(45) / 100.0 + 0.3;
        b.radius = g.bounded(50) / 100.0 * 0.07 + 0.095;
        b.ampX = g.bounded(14) / 100.0 + 0.24;
        b.ampY = g.bounded(14) / 100.0 + 0.22;
        balls.append(b);
    }
    blobs.clear();
}

void MetaballStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int Wf = 220;
    const int Hf = std::clamp(f.w > 1.0 ? int(220.0 * f.h / f.w) : int(220.0 * f.h), 90, 200);
    if (fieldImage.width() != Wf || fieldImage.height() != Hf)
        fieldImage = QImage(Wf, Hf, QImage::Format_ARGB32_Premultiplied);
    fieldImage.fill(0);
    const int n = scaledCount(8);
    if (n != balls.size())
        rebuildBalls();
    blobs.resize(n);
    for (int k = 0; k < n; ++k) {
        const MetaBall& b = balls[k];
        const double ph = b.phase + b.speed * t;
        blobs[k] = MetaBlob{(b.ampX * std::sin(1.13 * ph) + 0.5) * Wf, (b.ampY * std::cos(0.87 * ph + 0.7) + 0.5) * Hf,
                            (0.14 * std::sin(1.9 * ph) + 1.0) * b.radius * Hf};
    }
    // QColor's mixing per pixel cost most of the frame: the same arithmetic
    // on its 16-bit channels (fromRgbF rounds to them, red() etc. round
    // back to bytes), without building colours.
    struct Channels
    {
        int c[3];
    };
    auto channels = [](const QColor& q) { return Channels{{q.rgba64().red(), q.rgba64().green(), q.rgba64().blue()}}; };
    auto mix16 = [](const Channels& a, const Channels& b, double k) {
        Channels out;
        for (int i = 0; i < 3; ++i) {
            const double x = a.c[i] / 65535.0;
            out.c[i] = qRound((x + (b.c[i] / 65535.0 - x) * k) * 65535.0);
        }
        return out;
    };
    auto byte16 = [](int x) { return (x + 128) / 257; };
    const Channels deep = channels(rgb(0x1A1856));
    const Channels violet = channels(rgb(0x6046C8));
    const Channels rim = channels(rgb(0xF0FAFF));
    const Channels glowChannels = channels(glow);
    // A row's squared vertical distances and the squared radii are the same
    // for every pixel of it: taken once per row, in the same arithmetic.
    blobRow.resize(2 * n);
    double* const dy2 = blobRow.data();
    double* const r2 = blobRow.data() + n;
    for (int k = 0; k < n; ++k)
        r2[k] = blobs[k].radius * blobs[k].radius;
    for (int py = 0; py < Hf; ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(fieldImage.scanLine(py));
        for (int k = 0; k < n; ++k) {
            const double dy = py - blobs[k].y;
            dy2[k] = dy * dy;
        }
        for (int px = 0; px < Wf; ++px) {
            double S = 0.0;
            for (int k = 0; k < n; ++k) {
                const double dx = px - blobs[k].x;
                S += r2[k] / (dx * dx + dy2[k] + 6.0);
            }
            if (S < 0.92)
                continue;
            const double B = std::min(1.0 / S, 1.0);
            const Channels c1 = mix16(deep, violet, particlestages::smoothstep(0.0, 0.55, B));
            const Channels c2 = mix16(c1, glowChannels, 0.95 * particlestages::smoothstep(0.3, 0.97, B));
            // Away from the rim its weight, under 0.45 · e^-12, moves a 16-bit
            // channel by less than 0.2 of a step: none changes, so exp() (most
            // of the field's time) is not taken there.
            const double e = 5.5 * (S - 1.02);
            const double e2 = e * e;
            const Channels c3 = e2 > 12.0 ? c2 : mix16(c2, rim, stagekit::clamp01(0.45 * std::exp(-e2)));
            const double cover = 255.0 * particlestages::smoothstep(0.92, 1.05, S);
            const int A = std::min(int(cover), 255);
            const int r = std::min(A, int(byte16(c3.c[0]) * cover / 255.0));
            const int g = std::min(A, int(byte16(c3.c[1]) * cover / 255.0));
            const int bl = std::min(A, int(byte16(c3.c[2]) * cover / 255.0));
            line[px] = (quint32(A) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(bl);
        }
    }
    p->fillRect(rect, backgroundGradient(rect, glow, 0.08));
    const QColor gridColour = alpha(stagekit::white(), 5);
    p->setPen(stagekit::pen(gridColour, 1));
    {
        // Canvas-long hairlines cost QPainter's stroker far more than their pixels.
        const stageraster::Strokes direct(p);
        auto gridLine = [&](const QPointF& a, const QPointF& b) {
            if (!direct.segment(a, b, 1.0, Qt::SquareCap, gridColour))
                p->drawLine(a, b);
        };
        for (int X = 0; X < int(f.w); X += 56)
            gridLine(QPointF(X, 0), QPointF(X, f.h));
        for (int Y = 0; Y < int(f.h); Y += 56)
            gridLine(QPointF(0, Y), QPointF(f.w, Y));
    }
    p->save();
    p->setCompositionMode(blendMode());
    for (const MetaBlob& b : blobs) {
        p->setOpacity(0.16);
        const QPointF Q(f.x0 + b.x / Wf * f.w, f.y0 + b.y / Hf * f.h);
        const double D = b.radius / Hf * f.h * 3.2;
        stagekit::sprite(p, 64, alpha(glow, 255), QRectF(Q.x() - D, Q.y() - D, 2 * D, 2 * D));
    }
    p->restore();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, fieldImage, QRectF(0, 0, Wf, Hf));
    stagekit::vignette(p, f, 0.82 * f.M, 0.66, 10, 140);
}

// ---------------------------------------------------------------- NanoSwarm

NanoSwarmStage::NanoSwarmStage(QObject* parent)
    : StageWidget(parent)
{
}

void NanoSwarmStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x060A1A), 0.14));
    const QPointF C = f.c();
    const int n = scaledCount(520);
    if (n != botU.size()) {
        QRandomGenerator g(23071);
        botU.clear();
        botV.clear();
        botSpeed.clear();
        botSize.clear();
        botPhase.clear();
        for (int i = 0; i < n; ++i) {
            botU.append(g.bounded(1000) / 1000.0);
            botV.append(g.bounded(1000) / 1000.0);
            botSpeed.append(g.bounded(100) / 100.0 * 1.2 + 0.4);
            botSize.append(g.bounded(100) / 100.0 * 1.8 + 0.8);
            botPhase.append(g.bounded(1000) / 1000.0 * stagekit::kTau);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(C, 0.2 * f.w, {{0.0, alpha(mix(glow, stagekit::white(), 0.5), 60)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(C.x() - 0.2 * f.w, C.y() - 0.2 * f.h, 0.4 * f.w, 0.4 * f.h));
    const QColor tints[3] = {mix(glow, stagekit::white(), 0.25), mix(glow, stagekit::white(), 0.5),
                             mix(glow, stagekit::white(), 0.75)};
    for (int k = 0; k < n; ++k) {
        const double a = botPhase[k] + botSpeed[k] * t * 0.8;
        const double x = C.x() + (2 * botU[k] - 1) * 0.3 * f.w * (0.4 * std::sin(0.7 * a + k) + 0.6) + 8 * std::sin(a);
        const double y = C.y() + (2 * botV[k] - 1) * 0.24 * f.h * (0.4 * std::cos(0.6 * a + 0.7 * k) + 0.6) +
                         6 * std::cos(1.3 * a);
        p->setBrush(alpha(tints[k % 3], byteOf((0.5 * std::sin(2.2 * t + k) + 0.5) * 180 + 50)));
        p->drawEllipse(stagekit::circleRect(QPointF(x, y), botSize[k]));
    }
    const QPointF K(C.x() + std::sin(0.9 * t) * 0.24 * f.w, C.y() + std::cos(1.1 * t) * 0.18 * f.h);
    p->setBrush(stagekit::radial(K, 0.05 * f.w,
                                 {{0.0, alpha(stagekit::white(), 245)}, {0.4, alpha(glow, 180)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(K, 0.05 * f.w));
    p->restore();
}

// ---------------------------------------------------------------- ParticleText

ParticleTextStage::ParticleTextStage(QObject* parent)
    : StageWidget(parent)
    , texts({QStringLiteral("AURORA"), QString::fromUtf8("极光"), QStringLiteral("SCADA"), QStringLiteral("2026")})
    , textIndex(0)
    , lastSwitchTime(-10.0)
    , maskWidth(-1)
    , maskHeight(-1)
{
    rebuildParticles();
}

void ParticleTextStage::rebuildParticles()
{
    const int n = scaledCount(1500);
    QRandomGenerator g(32369);
    particles.clear();
    particles.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = g.bounded(10000);
        const double b = g.bounded(10000);
        const double c = g.bounded(10000);
        TextParticle d;
        d.x = b / 10000.0;
        d.y = a / 10000.0;
        d.targetX = d.x;
        d.targetY = d.y;
        d.seed = c / 10000.0;
        particles.append(d);
    }
    targets.clear();
    maskWidth = maskHeight = -1;
    lastSwitchTime = -10.0;
}

QSize ParticleTextStage::maskSize(QSize canvas)
{
    const int W = canvas.width();
    const int H = canvas.height();
    const int mw = W > 1801 ? 900 : std::max(200, W / 2);
    const int mh = std::max(60, int(double(H) * mw / W));
    return QSize(mw, mh);
}

void ParticleTextStage::buildTargets(const QString& text)
{
    targets.clear();
    const QSize mask = maskSize(canvasSize);
    maskWidth = mask.width();
    maskHeight = mask.height();
    QImage img(mask, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter mp(&img);
        mp.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform, false);
        mp.setRenderHint(QPainter::TextAntialiasing, true);
        // Where this family is missing, the font system substitutes one with
        // CJK glyphs.
        QFont font(QStringLiteral("Microsoft YaHei UI"));
        font.setWeight(QFont::Bold);
        const int px = int(0.55 * maskHeight);
        font.setPixelSize(px);
        const int advance = QFontMetrics(font).horizontalAdvance(text);
        if (advance > 0 && advance > 0.86 * maskWidth)
            font.setPixelSize(std::max(10, int(px * 0.86 * maskWidth / advance)));
        mp.setFont(font);
        mp.setPen(stagekit::white());
        mp.drawText(QRectF(0, 0, maskWidth, maskHeight), Qt::AlignCenter, text);
    }
    for (int r = 0; r < maskHeight; r += 3) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(r));
        for (int c = 0; c < maskWidth; c += 3) {
            if (qAlpha(line[c]) > 110)
                targets.append(QPointF(double(c) / maskWidth, double(r) / maskHeight));
        }
    }
    if (targets.isEmpty())
        targets.append(QPointF(0.5, 0.5));
    QRandomGenerator g(quint32(textIndex * 977 + 13));
    for (int i = 0; i < particles.size(); ++i) {
        const QPointF T = targets[i % targets.size()];
        const double a = g.bounded(1000);
        const double b = g.bounded(1000);
        particles[i].targetY = T.y() + (a / 1000.0 - 0.5) * 0.018;
        particles[i].targetX = T.x() + (b / 1000.0 - 0.5) * 0.012;
    }
}

void ParticleTextStage::nextText(double now)
{
    textIndex = (textIndex + 1) % texts.size();
    lastSwitchTime = now;
    buildTargets(texts[textIndex]);
}

void ParticleTextStage::resized(const QSizeF&)
{
    maskWidth = maskHeight = -1;
    lastSwitchTime = -10.0;
}

void ParticleTextStage::step(double dt)
{
    if (particles.size() != scaledCount(1500))
        rebuildParticles();
    if (targets.isEmpty() || maskSize(canvasSize) != QSize(maskWidth, maskHeight))
        buildTargets(texts[textIndex]);
    if (time - lastSwitchTime > 6.5)
        nextText(time);
    const double k = 1.0 - std::exp(-7.5 * dt);
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    for (TextParticle& d : particles) {
        const double phi = (d.seed + 0.13 * time) * 6.28;
        d.y += (d.targetY * H - d.y) * k + std::sin(phi) * 7.0 * dt;
        d.x += (d.targetX * W - d.x) * k + std::cos(phi) * 7.0 * dt;
    }
}

void ParticleTextStage::paint(QPainter* p, const QRectF& rect, double)
{
    if (particles.size() != scaledCount(1500))
        rebuildParticles();
    const Frame f(rect);
    stagekit::open(this, p, f, glow, 0.06);
    const QColor bands[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    p->setPen(Qt::NoPen);
    for (const TextParticle& d : particles) {
        QColor col = bands[d.seed > 0.82 ? 2 : d.seed > 0.6 ? 1 : 0];
        if (lightTheme)
            col = mix(col, rgb(0x283246), 0.3);
        p->setBrush(alpha(col, int(80 * d.seed) + 150));
        const double r = 1.1 * d.seed + 1.0;
        p->drawEllipse(QRectF(d.x - r, d.y - r, 2 * r, 2 * r));
    }
    p->setBrush(stagekit::radial(f.c(), 0.5 * f.m, {{0.0, alpha(glow, stagekit::themed(this, 22, 14))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.5 * f.m));
    p->restore();
}

// ---------------------------------------------------------------- PhoenixFlight

PhoenixFlightStage::PhoenixFlightStage(QObject* parent)
    : StageWidget(parent)
{
}

void PhoenixFlightStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double d = std::fmod(t, 9.0) / 9.0;
    const double hx = f.x0 - 0.15 * f.w + 1.3 * f.w * std::fmod(0.3 + d, 1.0);
    const double hy = f.y0 + 0.5 * f.h + 0.12 * f.h * std::sin(6 * d);
    const double flap = 0.5 * std::sin(6 * t) + 0.5;
    stagekit::open(this, p, f, rgb(0x0E0810), 0.12);
    p->setPen(Qt::NoPen);

    const int n = scaledCount(50);
    const QColor ember = mix(glow, rgb(0xFFAA5A), 0.4);
    for (int i = 0; i < n; ++i) {
        const double o = n == 1 ? 0.0 : double(i) / (n - 1);
        const double m = 1.0 - o;
        p->setBrush(alpha(ember, byteOf(140 * m)));
        p->drawEllipse(stagekit::circleRect(
            QPointF(hx - 0.22 * f.w * o, hy + 0.06 * f.h * std::sin(6 * d - 2.4 * o) + 6 * o), 3 * m + 0.6));
    }
    const double b = 0.11 * f.w;
    const QColor edge = mix(glow, rgb(0xFFF0BE), 0.45);
    const QColor dot = mix(glow, rgb(0xFFE6AA), 0.5);
    for (int s : {-1, 1}) {
        QPointF prev;
        for (int i = 0; i <= 22; ++i) {
            const double o = i / 22.0;
            const QPointF P(hx + s * o * b, hy - std::sin(0.9 * stagekit::kPi * o) * 0.11 * f.h * flap - 8 * o);
            if (i >= 1)
                particlestages::drawSegment(p, prev, P, stagekit::pen(alpha(edge, byteOf(200 * (1 - 0.5 * o))), 2.4, true));
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(dot, byteOf(120 * (1 - o) + 90)));
            p->drawEllipse(stagekit::circleRect(P, 1.6));
            prev = P;
        }
    }
    QPainterPath body(QPointF(hx, hy - 0.035 * f.h));
    body.cubicTo(QPointF(hx + 0.012 * f.w, hy), QPointF(hx + 0.008 * f.w, hy + 0.03 * f.h), QPointF(hx, hy + 0.05 * f.h));
    body.cubicTo(QPointF(hx - 0.008 * f.w, hy + 0.03 * f.h), QPointF(hx - 0.012 * f.w, hy), QPointF(hx, hy - 0.035 * f.h));
    p->setBrush(stagekit::linear(QPointF(hx, hy - 0.035 * f.h), QPointF(hx, hy + 0.05 * f.h),
                                 {{0.0, alpha(rgb(0xFFFFF0), 240)},
                                  {0.5, alpha(mix(glow, rgb(0xFFDCA0), 0.5), 210)},
                                  {1.0, alpha(rgb(0xFF8C46), 140)}}));
    p->drawPath(body);
    const QPointF head(hx, hy);
    p->setBrush(stagekit::radial(head, 0.03 * f.h,
                                 {{0.0, alpha(stagekit::white(), 245)},
                                  {0.5, alpha(mix(glow, rgb(0xFFDC96), 0.5), 160)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(head, 0.03 * f.h));
    p->restore();
}

// ---------------------------------------------------------------- Phoenix

PhoenixStage::PhoenixStage(QObject* parent)
    : StageWidget(parent)
{
}

void PhoenixStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double cx = f.x0 + 0.5 * f.w;
    const double cy = f.y0 + 0.5 * f.h + 0.04 * f.h;
    const double b = 0.34 * f.w;
    const double flap = 0.45 * std::sin(1.6 * t) + 0.55;
    const double pi = stagekit::kPi;
    auto wingPoint = [&](double u, int s, double k) {
        return QPointF(cx + s * u * b - s * k * std::sin(pi * u),
                       cy - 0.26 * f.h * flap * std::sin(0.95 * pi * u) - 0.06 * f.h * u - 0.6 * k * std::cos(pi * u));
    };
    stagekit::open(this, p, f, rgb(0x12080A), 0.12);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(70);
    const int m = std::max(2, scaledCount(8));
    for (int s : {-1, 1}) {
        QPainterPath membrane(wingPoint(0, s, 0));
        for (int i = 1; i <= 24; ++i)
            membrane.lineTo(wingPoint(i / 24.0, s, 0));
        for (int i = 24; i >= 0; --i) {
            const double u = i / 24.0;
            membrane.lineTo(wingPoint(u, s, (1 - 0.5 * u) * 0.1 * f.h));
        }
        membrane.closeSubpath();
        p->setBrush(stagekit::linear(QPointF(cx, cy), QPointF(cx + s * b, cy - 0.25 * f.h),
                                     {{0.0, alpha(mix(glow, rgb(0xFFF0BE), 0.5), 60)},
                                      {0.6, alpha(mix(glow, rgb(0xFF9650), 0.35), 26)},
                                      {1.0, alpha(glow, 0)}}));
        p->setPen(Qt::NoPen);
        p->drawPath(membrane);

        for (int r = 0; r < 3; ++r) {
            const double g = 0.045 * f.h * r;
            const double sizeFactor = r == 0 ? 1.0 : 0.7;
            const double alphaFactor = r == 0 ? 1.0 : 0.55;
            for (int j = 0; j < n; ++j) {
                const double u = n == 1 ? 0.0 : double(j) / (n - 1);
                const double d = 1.0 - u;
                const double rho = j == 0 ? 0.0 : std::sin(12.9898 * j);
                const double k = (0.5 * rho - 0.5) * g - 0.5 * g;
                const QColor col = mix(mix(glow, rgb(0xFFEBB4), stagekit::clamp01(0.5 * d)), rgb(0xFF783C),
                                       stagekit::clamp01(0.25 * u));
                p->setBrush(alpha(col, byteOf((170 * d + 40) * alphaFactor)));
                p->drawEllipse(stagekit::circleRect(wingPoint(u, s, k), (2.6 * d + 1.2) * sizeFactor));
            }
        }
        for (int j = 0; j < m; ++j) {
            const double u = 0.5 + 0.42 * j / (m - 1);
            const QPointF a = wingPoint(u, s, 0);
            const QPointF e = a + QPointF(0.06 * f.w * s, f.h * (0.05 + 0.025 * j));
            particlestages::drawSegment(
                p, a, e,
                stagekit::pen(stagekit::linear(a, e, {{0.0, alpha(mix(glow, rgb(0xFFF0C8), 0.5), 210)}, {1.0, alpha(rgb(0xFFB45A), 0)}}),
                              2.2, true));
        }
    }
    p->setPen(Qt::NoPen);
    QPainterPath body(QPointF(cx, cy - 0.13 * f.h));
    body.cubicTo(QPointF(cx + 0.05 * f.w, cy - 0.02 * f.h), QPointF(cx + 0.035 * f.w, cy + 0.12 * f.h), QPointF(cx, cy + 0.2 * f.h));
    body.cubicTo(QPointF(cx - 0.035 * f.w, cy + 0.12 * f.h), QPointF(cx - 0.05 * f.w, cy - 0.02 * f.h), QPointF(cx, cy - 0.13 * f.h));
    body.closeSubpath();
    p->setBrush(stagekit::linear(QPointF(cx, cy - 0.13 * f.h), QPointF(cx, cy + 0.2 * f.h),
                                 {{0.0, alpha(mix(glow, stagekit::white(), 0.7), 230)},
                                  {0.5, alpha(mix(glow, rgb(0xFFE6AA), 0.5), 200)},
                                  {1.0, alpha(rgb(0xFFA05A), 120)}}));
    p->drawPath(body);

    const int k = std::max(2, scaledCount(9));
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < k; ++i) {
        QPainterPath streamer(QPointF(cx, cy + 0.18 * f.h));
        for (int j = 1; j <= 14; ++j) {
            const double v = j / 14.0;
            streamer.lineTo(QPointF(cx + f.w * (double(i) / (k - 1) - 0.5) * 0.22 * v + 6 * std::sin(2 * t + 4 * v + i),
                                    cy + 0.18 * f.h + 0.32 * f.h * v));
        }
        p->setPen(stagekit::pen(alpha(mix(glow, rgb(0xFFC878), stagekit::clamp01(0.4 + 0.3 * std::sin(i))), 170), 2.0, true));
        p->drawPath(streamer);
    }
    const QPointF head(cx + 4 * std::sin(1.2 * t), cy - 0.12 * f.h);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(head, 0.05 * f.w,
                                 {{0.0, alpha(stagekit::white(), 245)},
                                  {0.4, alpha(mix(glow, rgb(0xFFDC96), 0.6), 180)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(head, 0.05 * f.w));
    const int embers = scaledCount(40);
    const QColor ember = mix(glow, rgb(0xFFE6B4), 0.5);
    for (int i = 0; i < embers; ++i) {
        const double fr = std::fmod((0.2 + 0.04 * (i % 5)) * t + 0.137 * i, 1.0);
        const double q = embers == 1 ? -0.5 : double(i) / (embers - 1) - 0.5;
        p->setBrush(alpha(ember, byteOf(200 * (1 - fr))));
        p->drawEllipse(stagekit::circleRect(QPointF(cx + 2.1 * b * q + 8 * std::sin(t + i), cy + 0.2 * f.h - 0.55 * f.h * fr),
                                            0.4 + 1.4 * (1 - fr)));
    }
    p->restore();
}

// ---------------------------------------------------------------- PlasmaOrb

PlasmaOrbStage::PlasmaOrbStage(QObject* parent)
    : StageWidget(parent)
{
}

void PlasmaOrbStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF c = f.c();
    const double R = 0.3 * f.m;
    stagekit::open(this, p, f, rgb(0x0A0A1E), 0.14);
    p->setBrush(stagekit::radial(c, R,
                                 {{0.0, alpha(mix(rgb(0x28508C), glow, 0.55), stagekit::themed(this, 150, 90))},
                                  {0.7, alpha(mix(rgb(0x14285A), glow, 0.4), stagekit::themed(this, 110, 60))},
                                  {1.0, alpha(rgb(0x0A1432), stagekit::themed(this, 70, 30))}}));
    p->setPen(stagekit::pen(alpha(mix(rgb(0x8CC8FF), glow, 0.6), 120), 1.4));
    p->drawEllipse(stagekit::circleRect(c, R));
    const int n = scaledCount(14);
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.25 * t;
        QPainterPath tendril(c);
        for (int j = 1; j <= 7; ++j) {
            const double v = j / 7.0;
            const double q = std::sin(9 * v + 7 * t + 3.1 * i) * 0.1 * R * (1 - v);
            tendril.lineTo(QPointF(f.cx + R * v * std::cos(a) + q * std::cos(a + 1.57),
                                   f.cy + R * v * std::sin(a) + q * std::sin(a + 1.57)));
        }
        const QColor K = i % 3 == 0 ? rgb(0xC8F0FF) : rgb(0x78BEFF);
        p->setPen(QPen(QBrush(alpha(mix(K, glow, 0.55), 200)), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The orb's brush stays set: each tendril is also filled, closed by a
        // chord back to the centre, as the look was designed.
        p->drawPath(tendril);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(c, 0.3 * R,
                                 {{0.0, alpha(stagekit::white(), 245)},
                                  {0.5, alpha(mix(rgb(0x8CD2FF), glow, 0.6), 150)},
                                  {1.0, alpha(rgb(0x64AAFF), 0)}}));
    p->drawEllipse(stagekit::circleRect(c, 0.3 * R));
    p->setBrush(stagekit::radial(c, 1.5 * R,
                                 {{0.0, alpha(mix(rgb(0x64AAFF), glow, 0.75), 40)},
                                  {0.5, alpha(mix(rgb(0x5082FF), glow, 0.8), 16)},
                                  {1.0, alpha(rgb(0x5082FF), 0)}}));
    p->drawEllipse(stagekit::circleRect(c, 1.5 * R));
    p->restore();
}

// ---------------------------------------------------------------- Plasma

PlasmaStage::PlasmaStage(QObject* parent)
    : StageWidget(parent)
{
}

bool PlasmaStage::supportsCount() const
{
    return false;
}

void PlasmaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    const int iw = std::clamp(int(f.w / 5.0), 140, 300);
    const int ih = std::clamp(f.w > 1.0 ? int(f.h * iw / f.w) : int(f.h * iw), 90, 220);
    if (plasmaImage.size() != QSize(iw, ih))
        plasmaImage = QImage(iw, ih, QImage::Format_ARGB32_Premultiplied);
    const QColor p0 = mix(rgb(0x0C0824), glow, 0.5);
    const QColor p1 = mix(glow, rgb(0xA78BFA), 0.55);
    const QColor p2 = rgb(0xFF6EB4);
    const QColor p3 = mix(stagekit::white(), glow, 0.35);
    // The palette blend done as mix() does it (QColor keeps 16 bits a
    // channel: fromRgbF rounds to them, red() divides by 257, rounded),
    // without a QColor per pixel.
    struct Channels
    {
        double c[3];
    };
    auto channels = [](const QColor& q) { return Channels{{q.redF(), q.greenF(), q.blueF()}}; };
    const Channels P[4] = {channels(p0), channels(p1), channels(p2), channels(p3)};
    auto blend = [](const Channels& a, const Channels& b, double k, int out16[3]) {
        for (int ch = 0; ch < 3; ++ch)
            out16[ch] = qRound((a.c[ch] + (b.c[ch] - a.c[ch]) * k) * 65535.0);
    };
    const Channels whiteChannels{{1.0, 1.0, 1.0}};
    // The first wave depends on the column only.
    plasmaColumnWave.resize(iw);
    for (int i = 0; i < iw; ++i) {
        const double U = 2.0 * (double(i) / iw - 0.5) * (double(iw) / ih);
        plasmaColumnWave[i] = std::sin(11 * U + 1.2 * t);
    }
    // The diagonal and the radial wave move with the clock only by their
    // phase: each pixel's own angles are kept per size, and a frame adds the
    // phase by the angle-sum rule (the same values to the last few bits).
    if (plasmaAngles.size() != 4 * iw * ih) {
        plasmaAngles.resize(4 * iw * ih);
        double* a = plasmaAngles.data();
        for (int j = 0; j < ih; ++j) {
            const double S = 2.0 * (double(j) / ih - 0.5);
            for (int i = 0; i < iw; ++i, a += 4) {
                const double U = 2.0 * (double(i) / iw - 0.5) * (double(iw) / ih);
                const double diagonal = 7.1 * (S + U);
                const double radial = 12.5 * std::sqrt(U * U + S * S);
                a[0] = std::sin(diagonal);
                a[1] = std::cos(diagonal);
                a[2] = std::sin(radial);
                a[3] = std::cos(radial);
            }
        }
    }
    const double sinDiagonal = std::sin(0.7 * t);
    const double cosDiagonal = std::cos(0.7 * t);
    const double sinRadial = std::sin(1.5 * t);
    const double cosRadial = std::cos(1.5 * t);
    const double* angle = plasmaAngles.constData();
    for (int j = 0; j < ih; ++j) {
        const double S = 2.0 * (double(j) / ih - 0.5);
        const double s1 = std::sin(9.3 * S - 0.9 * t);
        QRgb* line = reinterpret_cast<QRgb*>(plasmaImage.scanLine(j));
        for (int i = 0; i < iw; ++i, angle += 4) {
            const double diagonal = angle[0] * cosDiagonal + angle[1] * sinDiagonal;
            const double radial = angle[2] * cosRadial - angle[3] * sinRadial;
            const double v = stagekit::clamp01(0.125 * (plasmaColumnWave[i] + s1 + diagonal + radial) + 0.5);
            int col[3];
            if (v < 0.34)
                blend(P[0], P[1], stagekit::clamp01(v / 0.34), col);
            else if (v < 0.68)
                blend(P[1], P[2], stagekit::clamp01((v - 0.34) / 0.34), col);
            else
                blend(P[2], P[3], stagekit::clamp01((v - 0.68) / 0.32), col);
            if (lightTheme) {
                const Channels c{{col[0] / 65535.0, col[1] / 65535.0, col[2] / 65535.0}};
                blend(c, whiteChannels, 0.25, col);
            }
            // QColor's red() of its 16 bits: divided by 257, rounded.
            auto byte = [](int c16) { return (c16 + 0x80 - ((c16 + 0x80) >> 8)) >> 8; };
            line[i] = qRgb(byte(col[0]), byte(col[1]), byte(col[2]));
        }
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, plasmaImage, QRectF(0, 0, iw, ih));
    p->fillRect(rect, stagekit::radial(f.c(), 0.7 * f.M, {{0.0, alpha(glow, stagekit::themed(this, 26, 20))}, {1.0, alpha(glow, 0)}}));
}

// ---------------------------------------------------------------- PlasmaStorm

PlasmaStormStage::PlasmaStormStage(QObject* parent)
    : StageWidget(parent)
{
}

void PlasmaStormStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF c = f.c();
    const double R0 = 0.42 * f.m;
    stagekit::open(this, p, f, rgb(0x08061A), 0.12);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(6);
    for (int i = 0; i < n; ++i) {
        const double a = 6.282 * i / n + 0.25 * t;
        const double rho = (0.25 * std::sin(0.7 * t + i) + 0.35) * R0;
        const QPointF q(f.cx + rho * std::cos(a), f.cy + 0.8 * rho * std::sin(a));
        const double r = (0.18 * std::sin(1.7 * i + 1.1 * t) + 0.35) * R0;
        const QColor C = mix(mix(glow, rgb(0xFF78F0), stagekit::clamp01(0.175 * (i % 3))), stagekit::white(), 0.15);
        p->setBrush(stagekit::radial(q, r, {{0.0, alpha(C, 90)}, {0.55, alpha(C, 34)}, {1.0, alpha(C, 0)}}));
        p->drawEllipse(stagekit::circleRect(q, r));
    }
    const int m = scaledCount(7);
    const QColor halo = mix(glow, stagekit::white(), 0.5);
    for (int i = 0; i < m; ++i) {
        const double e = std::fmod(0.37 * i + 0.9 * t, 1.0);
        if (e > 0.55)
            continue;
        const double s = 235.0 * (1.0 - e / 0.55);
        const double fa = 0.9 * i + 0.4 * t;
        const QPointF A(f.cx + 0.15 * R0 * std::cos(fa), f.cy + 0.15 * R0 * std::sin(fa));
        const double g = fa + 1.6;
        const QPointF B(f.cx + 0.85 * R0 * std::cos(g), f.cy + 0.75 * R0 * std::sin(g));
        QPainterPath bolt(A);
        for (int j = 1; j <= 9; ++j) {
            const double u = j / 9.0;
            bolt.lineTo(A + (B - A) * u + QPointF(22 * std::sin(27 * u + 5 * i + 4 * t), 16 * std::cos(21 * u + 3 * i)));
        }
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(halo, byteOf(0.35 * s)), 7, true));
        p->drawPath(bolt);
        p->setPen(stagekit::pen(alpha(stagekit::white(), byteOf(s)), 1.6, true));
        p->drawPath(bolt);
    }
    // The pen of the last bolt stays: when a bolt was drawn it outlines the
    // core, as the look was designed.
    p->setBrush(stagekit::radial(c, 0.2 * R0,
                                 {{0.0, alpha(stagekit::white(), 240)}, {0.4, alpha(halo, 150)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(c, 0.2 * R0));
    p->restore();
}

// ---------------------------------------------------------------- Vortex

VortexStage::VortexStage(QObject* parent)
    : StageWidget(parent)
    , builtWidth(-1)
    , builtHeight(-1)
{
}

void VortexStage::spawn(VortexParticle& vp, bool initial)
{
    vp.radius = initial ? randomBetween(0.06, 0.75) : randomBetween(0.6, 0.78);
    vp.angle = randomBetween(0, 6.28);
    vp.speed = randomBetween(0.5, 1.4);
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    const double R = 0.46 * std::min(W, H);
    vp.x = 0.5 * W + std::cos(vp.angle) * vp.radius * R;
    vp.y = 0.5 * H + std::sin(vp.angle) * vp.radius * R;
    vp.prevX = vp.x;
    vp.prevY = vp.y;
}

void VortexStage::rebuildParticles()
{
    particles.clear();
    const int n = scaledCount(900);
    particles.resize(n);
    for (VortexParticle& vp : particles)
        spawn(vp, true);
    builtWidth = canvasSize.width();
    builtHeight = canvasSize.height();
}

void VortexStage::resized(const QSizeF&)
{
    particles.clear();
    clearTrailBuffer(trailImage);
}

void VortexStage::step(double dt)
{
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    if (particles.isEmpty() || W != builtWidth || H != builtHeight)
        rebuildParticles();
    const double R = 0.46 * std::min(W, H);
    for (VortexParticle& vp : particles) {
        vp.prevX = vp.x;
        vp.prevY = vp.y;
        const double r0 = vp.radius;
        vp.radius = r0 - ((0.8 - r0) * 0.02 + 0.015) * dt;
        vp.angle += (1.7 / (r0 + 0.25) + 0.55) * dt * vp.speed;
        if (vp.radius < 0.04) {
            spawn(vp, false);
        } else {
            vp.x = 0.5 * W + std::cos(vp.angle) * vp.radius * R;
            vp.y = 0.5 * H + std::sin(vp.angle) * vp.radius * R;
        }
    }
}

void VortexStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (particles.isEmpty())
        rebuildParticles();
    const Frame f(rect);
    ensureTrailBuffer(trailImage, QSizeF(f.w, f.h), 1.0);
    if (!trailImage.isNull()) {
        fadeTrailBuffer(trailImage, 12);
        QPainter tp(&trailImage);
        tp.setRenderHint(QPainter::Antialiasing, true);
        tp.setCompositionMode(blendMode());
        for (const VortexParticle& vp : particles) {
            QColor col = mix(glow, rgb(0xFF7AB6), 0.7 * stagekit::clamp01(vp.radius / 0.8));
            if (lightTheme)
                col = mix(col, rgb(0x283246), 0.35);
            particlestages::drawSegment(&tp, QPointF(vp.prevX, vp.prevY), QPointF(vp.x, vp.y),
                                        stagekit::pen(alpha(col, 110), 1.1, true));
        }
    }
    p->fillRect(rect, backgroundGradient(rect, glow, 0.06));
    p->save();
    p->setCompositionMode(blendMode());
    p->drawImage(QPointF(0, 0), trailImage);
    const double r = 0.22 * f.m;
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(f.c(), r,
                                 {{0.0, alpha(mix(glow, inkColor(), 0.55), 200)}, {0.3, alpha(glow, 90)}, {1.0, alpha(glow, 0)}}));
    p->setOpacity(0.75 + 0.1 * std::sin(1.3 * t));
    p->drawEllipse(stagekit::circleRect(f.c(), r));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 155, 32));
}

// ---------------------------------------------------------------- Warp

double warpFactor(double t)
{
    return 0.18 + 0.82 * std::pow(0.5 * std::sin(0.62 * t - 1.2) + 0.5, 7.0);
}

WarpStage::WarpStage(QObject* parent)
    : StageWidget(parent)
{
    buildStars();
}

namespace particlestages {

// The three colour bands of the warp stars.
QColor warpStarColour(quint32 k, const QColor& glow)
{
    if (k < 62)
        return rgb(0xEBF5FF);
    if (k < 86)
        return mix(glow, stagekit::white(), 0.25);
    return rgb(0xFF8CBE);
}

} // namespace particlestages

void WarpStage::buildStars()
{
    const int n = scaledCount(760);
    QRandomGenerator g(21417);
    stars.clear();
    stars.reserve(n);
    for (int i = 0; i < n; ++i) {
        WarpStar s;
        s.x = g.bounded(20000) / 10000.0 - 1.0;
        s.y = g.bounded(20000) / 10000.0 - 1.0;
        s.z = g.bounded(10000) / 10000.0 * 0.98 + 0.02;
        s.colour = particlestages::warpStarColour(g.bounded(100), glow);
        stars.append(s);
    }
}

void WarpStage::step(double dt)
{
    if (stars.size() != scaledCount(760))
        buildStars();
    const double fw = warpFactor(time);
    QRandomGenerator* g = QRandomGenerator::global();
    for (WarpStar& s : stars) {
        s.z -= (0.28 + 2.6 * fw) * dt;
        if (s.z <= 0.015) {
            s.x = g->bounded(20000) / 10000.0 - 1.0;
            s.y = g->bounded(20000) / 10000.0 - 1.0;
            s.z = 1.0;
            s.colour = particlestages::warpStarColour(g->bounded(100), glow);
        }
    }
}

void WarpStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (stars.size() != scaledCount(760))
        buildStars();
    const double fw = warpFactor(t);
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.1));
    p->fillRect(rect, stagekit::radial(f.c(), 0.55 * f.M, {{0.0, alpha(glow, stagekit::themed(this, 40, 26))}, {1.0, alpha(glow, 0)}}));
    p->save();
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    const double u = 0.72 * f.m;
    for (const WarpStar& s : stars) {
        const double hx = s.x / s.z * u + f.cx;
        if (hx < f.x0 - 80 || hx > f.x0 + f.w + 80)
            continue;
        const double hy = s.y / s.z * u + f.cy;
        if (hy < f.y0 - 80 || hy > f.y0 + f.h + 80)
            continue;
        const double zt = std::min(1.4, s.z + 0.05 + 0.16 * fw);
        const QPointF tail(s.x / zt * u + f.cx, s.y / zt * u + f.cy);
        double q = 1.5 * (1.0 - s.z);
        int a;
        double width;
        if (q > 1.0) {
            a = 240;
            width = 2.9;
            q = 1.0;
        } else if (q > 0.0) {
            a = byteOf(200 * q * q + 40);
            width = 2.4 * q + 0.5;
        } else {
            a = 40;
            width = 0.5;
            q = 0.0;
        }
        particlestages::drawSegment(p, tail, QPointF(hx, hy), stagekit::pen(alpha(s.colour, a), width, true));
        if (q > 0.7) {
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(s.colour, byteOf(60 * q)));
            p->drawEllipse(QRectF(hx - 2.2, hy - 2.2, 4.4, 4.4));
        }
    }
    for (int i = 0; i < 16; ++i) {
        double ph = std::fmod(0.3 * i - 0.9 * t, 4.8);
        if (ph < 0.0)
            ph += 4.8;
        if (ph >= 4.8)
            ph = 0.0;
        const double B = ph + 0.3;
        const double r = 0.42 * u / B;
        if (r > 1.2 * f.M)
            continue;
        const double fade = stagekit::clamp01(1.0 - B / 4.8);
        stagekit::strokeCircle(p, f.c(), r, stagekit::pen(alpha(glow, byteOf((30 * fw + 36) * fade)), 0.8 + 1.4 / B));
    }
    if (fw > 0.35) {
        for (int i = 0; i < 3; ++i) {
            const double a = std::fmod(0.45 * t + i / 3.0, 1.0);
            stagekit::strokeCircle(p, f.c(), 0.75 * f.M * a,
                                   stagekit::pen(alpha(glow, byteOf((fw - 0.35) * (1 - a) * 150)), 2 * (1 - a) + 1.5));
        }
    }
    p->restore();
    p->save();
    p->setCompositionMode(blendMode());
    const double g = (0.32 + 0.1 * fw) * f.m;
    p->setOpacity(0.55 + 0.35 * fw);
    stagekit::sprite(p, 96, alpha(glow, 220), QRectF(f.cx - g, f.cy - g, 2 * g, 2 * g));
    p->setOpacity(0.3 + 0.3 * fw);
    stagekit::sprite(p, 64, alpha(stagekit::white(), 230), QRectF(f.cx - 0.35 * g, f.cy - 0.35 * g, 0.7 * g, 0.7 * g));
    p->restore();
    stagekit::vignette(p, f, 0.8 * f.M, 0.55, 10, 160);
}
