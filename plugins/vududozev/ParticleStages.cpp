// The Particle category: bubbles, embers, drops, dragons, swarms, flow
// trails and metaballs. Classes in alphabetical order; each paint opens with
// the background gradient.
#include "ParticleStages.h"

#include "StageKit.h"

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
    p->setPen(stroke);
    const QLineF line(a, b);
    p->drawLines(&line, 1);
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
    const QColor deep = rgb(0x1A1856);
    const QColor violet = rgb(0x6046C8);
    const QColor rim = rgb(0xF0FAFF);
    for (int py = 0; py < Hf; ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(fieldImage.scanLine(py));
        for (int px = 0; px < Wf; ++px) {
            double S = 0.0;
            for (const MetaBlob& b : blobs) {
                const double dx = px - b.x;
                const double dy = py - b.y;
                S += b.radius * b.radius / (dx * dx + dy * dy + 6.0);
            }
            if (S < 0.92)
                continue;
            const double B = std::min(1.0 / S, 1.0);
            const QColor c1 = mix(deep, violet, particlestages::smoothstep(0.0, 0.55, B));
            const QColor c2 = mix(c1, glow, 0.95 * particlestages::smoothstep(0.3, 0.97, B));
            const double e = 5.5 * (S - 1.02);
            const QColor c3 = mix(c2, rim, stagekit::clamp01(0.45 * std::exp(-e * e)));
            const double cover = 255.0 * particlestages::smoothstep(0.92, 1.05, S);
            const int A = std::min(int(cover), 255);
            const int r = std::min(A, int(c3.red() * cover / 255.0));
            const int g = std::min(A, int(c3.green() * cover / 255.0));
            const int bl = std::min(A, int(c3.blue() * cover / 255.0));
            line[px] = (quint32(A) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(bl);
        }
    }
    p->fillRect(rect, backgroundGradient(rect, glow, 0.08));
    p->setPen(stagekit::pen(alpha(stagekit::white(), 5), 1));
    for (int X = 0; X < int(f.w); X += 56)
        p->drawLine(QPointF(X, 0), QPointF(X, f.h));
    for (int Y = 0; Y < int(f.h); Y += 56)
        p->drawLine(QPointF(0, Y), QPointF(f.w, Y));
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
