// The Space category: nebulae, galaxies, meteors, dust, orbits, star fields
// and stellar outbursts. Classes in alphabetical order; each paint follows
// the same opening (background gradient, saved painter, blend mode).
#include "SpaceStages.h"

#include "PainterCatalogue.h"
#include "StageKit.h"
#include "StageRaster.h"

#include <QPainterPath>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

// ---------------------------------------------------------------- BlackHole

namespace {

// Strokes the ellipse of half-axes a and b about centre, turned by degrees
// as QPainter::rotate turns it, straight into the picture: QPainter builds
// and strokes a Bézier outline per ring, which was most of the frame. The
// outline is a closed polygon fine enough (under 0.02 px from the curve)
// that its round joins lie where the curve's stroke lies. False when the
// painter's state is not one the direct path draws; nothing is drawn then.
bool strokeEllipse(QPainter* p, QVector<QPointF>& points, const QPointF& centre, double a, double b,
                   double degrees, const QColor& colour, double width)
{
    const double r = std::max(std::fabs(a), std::fabs(b));
    if (!std::isfinite(r) || r > 1.0e5)
        return false;
    const int n = std::max(24, int(std::ceil(12.0 * std::sqrt(r))));
    const double turn = degrees * stagekit::kPi / 180.0;
    const double ct = std::cos(turn);
    const double st = std::sin(turn);
    points.resize(n + 1);
    // Successive points by the angle-sum rule from one step's sine and cosine.
    const double step = 2.0 * stagekit::kPi / n;
    const double cs = std::cos(step);
    const double ss = std::sin(step);
    double c = 1.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = a * c;
        const double y = b * s;
        points[i] = QPointF(centre.x() + x * ct - y * st, centre.y() + x * st + y * ct);
        const double nc = c * cs - s * ss;
        s = s * cs + c * ss;
        c = nc;
    }
    points[n] = points[0];
    const QPen pen(QBrush(colour), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return stageraster::polyline(p, points.constData(), n + 1, pen);
}

} // namespace

BlackHoleStage::BlackHoleStage(QObject* parent)
    : StageWidget(parent)
{
}

void BlackHoleStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.34 * f.m;
    stagekit::open(this, p, f, rgb(0x04040E), 0.1);
    p->setBrush(Qt::NoBrush);

    const int n = scaledCount(34);
    const QColor warm = mix(glow, rgb(0xFF8C3C), 0.5);
    for (int i = 0; i < n; ++i) {
        const double u = n == 1 ? 0.0 : double(i) / (n - 1);
        const double fade = 1.0 - u;
        const double rr = (n == 1 ? 0.34 : 0.34 + 0.9 * u) * R;
        const QColor hot = mix(rgb(0xFFFFF0), warm, stagekit::clamp01(u));
        const QColor col = alpha(mix(hot, rgb(0xFF5A28), stagekit::clamp01(0.35 * u)), byteOf(190 * fade * fade + 50));
        const double hh = 2 * rr * (0.2 + 0.03 * std::sin(0.7 * i));
        if (strokeEllipse(p, ringPoints, f.c(), rr, hh, -18, col, 3 * fade + 1.2))
            continue;
        p->save();
        p->translate(f.c());
        p->rotate(-18);
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(col, 3 * fade + 1.2));
        p->drawEllipse(QRectF(-rr, -hh, 2 * rr, 2 * hh));
        p->restore();
    }

    p->setBrush(Qt::NoBrush);
    const QRectF photon(f.cx - 0.3 * R, f.cy - 0.126 * R, 0.6 * R, 0.252 * R);
    for (const auto& ring : {std::make_pair(alpha(rgb(0xFFFFF5), 235), 2.4), std::make_pair(alpha(rgb(0xFFFAE6), 90), 8.0)}) {
        if (!strokeEllipse(p, ringPoints, photon.center(), 0.5 * photon.width(), 0.5 * photon.height(), 0, ring.first,
                           ring.second)) {
            p->setPen(stagekit::pen(ring.first, ring.second));
            p->drawEllipse(photon);
        }
    }

    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::black());
    p->drawEllipse(QRectF(f.cx - 0.26 * R, f.cy - 0.1092 * R, 0.52 * R, 0.2184 * R));

    for (int s : {-1, 1}) {
        const QLinearGradient g = stagekit::linear(
            f.c(), QPointF(f.cx, f.cy + 0.45 * s * f.h),
            {{0.0, alpha(mix(glow, stagekit::white(), 0.5), 0)},
             {0.35, alpha(mix(glow, rgb(0xB4DCFF), 0.4), stagekit::themed(this, 70, 40))},
             {1.0, alpha(glow, 0)}});
        QPolygonF quad;
        quad << QPointF(f.cx - 0.0048 * f.w, f.cy + 0.02 * s * f.h) << QPointF(f.cx - 0.0192 * f.w, f.cy + 0.45 * s * f.h)
             << QPointF(f.cx + 0.0192 * f.w, f.cy + 0.45 * s * f.h) << QPointF(f.cx + 0.0048 * f.w, f.cy + 0.02 * s * f.h);
        p->setPen(Qt::NoPen);
        p->setBrush(g);
        p->drawPolygon(quad, Qt::OddEvenFill);
    }

    const int motes = scaledCount(60);
    const QColor moteCol = mix(rgb(0xFFF0DC), glow, 0.35);
    for (int i = 0; i < motes; ++i) {
        const double a = (0.5 + 0.2 * (i % 3)) * t + 2.39996 * i;
        const double q = (0.36 + 0.09375 * (i % 9)) * R;
        stagekit::fillCircle(p, QPointF(f.cx + q * std::cos(a), f.cy + 0.36 * q * std::sin(a)), 1.4,
                             alpha(moteCol, byteOf(140 * std::sin(2 * t + i) + 80)));
    }

    stagekit::fillCircle(p, f.c(), 1.5 * R,
                         stagekit::radial(f.c(), 1.5 * R,
                                          {{0.0, alpha(glow, 0)},
                                           {0.42, alpha(glow, stagekit::themed(this, 26, 14))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Comet

CometStage::CometStage(QObject* parent)
    : StageWidget(parent)
{
}

void CometStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0A1432), 0.1));
    if (stars.isEmpty()) {
        QRandomGenerator g(49383);
        stagekit::appendSeededPoints(stars, g, scaledCount(90));
    }
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double tw = 0.5 + 0.5 * std::sin(i + 1.3 * t);
        const QColor col = lightTheme ? alpha(rgb(0x5A6478), int(50 * tw + 20)) : alpha(rgb(0xDCE8FF), int(110 * tw + 25));
        p->setBrush(col);
        p->drawEllipse(QRectF(f.x0 + stars[i].x() * f.w - 0.9, f.y0 + stars[i].y() * f.h - 0.9, 1.8, 1.8));
    }

    const double a = 0.35 * t;
    const double A = 0.3 * f.w;
    const double B = 0.2 * f.h;
    const QPointF H(f.cx + A * std::cos(a), f.cy + B * std::sin(a));
    const QPointF v(-A * std::sin(a), B * std::cos(a));
    const double len = std::hypot(v.x(), v.y());
    const QPointF u = len > 0.001 ? v / len : QPointF(1, 0);
    const QPointF nrm(-u.y(), u.x());

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const double L = 0.42 * f.m;
    QPolygonF tail;
    tail << H + 8 * nrm << H - L * u << H - 8 * nrm;
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(H, L,
                                 {{0.0, alpha(mix(glow, stagekit::white(), 0.5), 180)},
                                  {0.4, alpha(glow, 60)},
                                  {1.0, alpha(glow, 0)}}));
    p->drawPolygon(tail, Qt::OddEvenFill);
    stagekit::fillCircle(p, H, 26,
                         stagekit::radial(H, 26, {{0.0, alpha(stagekit::white(), 245)}, {0.35, alpha(glow, 200)}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Constellation

ConstellationStage::ConstellationStage(QObject* parent)
    : StageWidget(parent)
{
}

void ConstellationStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    if (nodes.isEmpty()) {
        const int n = scaledCount(72);
        QRandomGenerator g(31793);
        for (int i = 0; i < n; ++i) {
            Node node;
            node.y = 0.9 * stagekit::draw(g, 8800) / 10000.0 + 0.05;
            node.x = 0.92 * stagekit::draw(g, 9200) / 10000.0 + 0.04;
            node.phase = stagekit::draw(g, 628) / 100.0;
            node.speed = stagekit::draw(g, 30) / 100.0 + 0.1;
            node.size = stagekit::draw(g, 160) / 100.0 + 1.0;
            nodes.append(node);
        }
    }
    QVector<QPointF> pos;
    pos.reserve(nodes.size());
    for (const Node& n : qAsConst(nodes))
        pos.append(QPointF(f.x0 + (n.x + 0.018 * std::sin(n.speed * t + n.phase)) * f.w,
                           f.y0 + (n.y + 0.022 * std::cos(1.7 * n.phase + 0.83 * n.speed * t)) * f.h));

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const double D = 0.22 * f.m;
    for (int i = 0; i < pos.size(); ++i) {
        for (int j = i + 1; j < pos.size(); ++j) {
            const double d = std::hypot(pos[j].x() - pos[i].x(), pos[j].y() - pos[i].y());
            if (d > D)
                continue;
            const int a = byteOf((1 - d / D) * 52 * (0.65 + 0.35 * std::sin(0.7 * i + 1.6 * t + 0.3 * j)));
            stagekit::strokeLine(p, pos[i], pos[j], stagekit::pen(alpha(glow, a), 0.9));
        }
    }
    p->setPen(Qt::NoPen);
    for (int i = 0; i < pos.size(); ++i) {
        const double tw = 0.55 + 0.45 * std::sin(nodes[i].phase + 1.7 * t);
        stagekit::fillCircle(p, pos[i], 0.8 * nodes[i].size, alpha(glow, byteOf(90 * tw + 150)));
        if (i % 5 == 0) {
            p->setOpacity(0.35 * tw);
            stagekit::sprite(p, 32, alpha(glow, 255), QRectF(pos[i].x() - 16, pos[i].y() - 16, 32, 32));
            p->setOpacity(1.0);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, stagekit::themed(this, 14, 6), stagekit::themed(this, 150, 45));
}

// ---------------------------------------------------------------- Corona

CoronaStage::CoronaStage(QObject* parent)
    : StageWidget(parent)
{
}

void CoronaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.2 * f.m;
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x140804), 0.14);

    stagekit::fillCircle(p, c, 3.2 * R,
                         stagekit::radial(c, 3.2 * R,
                                          {{0.0, alpha(rgb(0xFFF0C8), 120)},
                                           {0.18, alpha(mix(rgb(0xFFBE78), glow, 0.4), 70)},
                                           {0.45, alpha(mix(rgb(0xFF783C), glow, 0.45), 26)},
                                           {1.0, alpha(rgb(0xFF5A28), 0)}}));

    const int n = scaledCount(36);
    const QColor bright = mix(rgb(0xFFDCA0), glow, 0.45);
    const QColor warm = mix(rgb(0xFF965A), glow, 0.4);
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.08 * t;
        const double L = (1.6 + 1.2 * (0.5 + 0.5 * std::sin(1.7 * i + 0.9 * t))) * R;
        const double b = a + 0.012 + 0.01 * (0.5 + 0.5 * std::sin(1.3 * t + i));
        QPainterPath path(c + 0.95 * R * stagekit::dir(a));
        path.quadTo(c + 0.6 * L * stagekit::dir(b), c + L * stagekit::dir(a));
        const QColor col = alpha(i % 4 == 0 ? bright : warm, byteOf((0.5 + 0.5 * std::sin(2 * t + i)) * 90 + 50));
        p->setPen(stagekit::pen(col, 2, true));
        p->drawPath(path);
    }

    const int loops = scaledCount(4);
    const double rho = 1.15 * R;
    for (int k = 0; k < loops; ++k) {
        const double a = 1.6 * k + 0.2 * t;
        QPainterPath path(c + rho * stagekit::dir(a - 0.25));
        path.cubicTo(c + 1.5 * rho * stagekit::dir(a - 0.1), c + 1.5 * rho * stagekit::dir(a + 0.1), c + rho * stagekit::dir(a + 0.25));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(mix(rgb(0xFF825A), glow, 0.45), 170), 2.4, true));
        p->drawPath(path);
    }

    stagekit::fillCircle(p, c, R,
                         stagekit::radial(c, R,
                                          {{0.0, alpha(rgb(0xFFFFF0), 250)},
                                           {0.55, alpha(rgb(0xFFE6AA), 245)},
                                           {0.9, alpha(mix(rgb(0xFFAA5A), glow, 0.45), 240)},
                                           {1.0, alpha(mix(rgb(0xFF783C), glow, 0.55), 200)}}));

    const double fl = std::pow(0.5 + 0.5 * std::sin(0.9 * t), 6);
    if (fl > 0.05) {
        const QPointF fc = c + 0.7 * R * QPointF(0.8632093666488737, -0.5048461045998576);
        const double r = (fl + 0.5) * R;
        stagekit::fillCircle(p, fc, r,
                             stagekit::radial(fc, r,
                                              {{0.0, alpha(stagekit::white(), std::min(int(200 * fl), 255))},
                                               {0.5, alpha(mix(rgb(0xFFDC96), glow, 0.35), std::min(int(120 * fl), 255))},
                                               {1.0, alpha(rgb(0xFFB464), 0)}}));
    }
    p->restore();
}

// ---------------------------------------------------------------- DustBand

DustBandStage::DustBandStage(QObject* parent)
    : StageWidget(parent)
{
}

void DustBandStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0F142D), 0.1));
    if (motes.isEmpty()) {
        QRandomGenerator g(53335);
        stagekit::appendSeededPoints(motes, g, scaledCount(90));
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    const QColor col = mix(glow, stagekit::white(), 0.4);
    for (int i = 0; i < motes.size(); ++i) {
        const double u = stagekit::fract(motes[i].x() + (0.02 + 0.004 * (i % 5)) * t);
        const QPointF pt(f.x0 + u * f.w,
                         f.y0 + f.h * (0.74 - 0.48 * u + 0.14 * (motes[i].y() - 0.5) + 0.008 * std::sin(0.4 * t + 0.9 * i)));
        const double tw = 0.5 + 0.5 * std::sin(0.7 * i + 2 * t);
        stagekit::fillCircle(p, pt, 0.3 * (i % 4) + 1.6 * tw + 1, alpha(col, byteOf(160 * tw + 70)));
    }
    p->setPen(Qt::NoPen);
    p->fillRect(rect, stagekit::linear(QPointF(f.x0, f.y0 + f.h), QPointF(f.x0 + f.w, f.y0),
                                       {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, stagekit::themed(this, 20, 12))}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Dust

DustStage::DustStage(QObject* parent)
    : StageWidget(parent)
{
}

void DustStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, glow, 0.05));
    if (motes.isEmpty()) {
        const int n = scaledCount(340);
        QRandomGenerator g(53335);
        for (int i = 0; i < n; ++i) {
            Mote m;
            m.y = stagekit::draw(g, 10000) / 10000.0;
            m.x = stagekit::draw(g, 10000) / 10000.0;
            m.weight = stagekit::draw(g, 850) / 1000.0 + 0.15;
            m.speed = stagekit::draw(g, 100) / 100.0 + 0.4;
            m.phase = stagekit::draw(g, 628) / 100.0;
            motes.append(m);
        }
    }
    p->save();
    p->setCompositionMode(blendMode());
    for (int k = 0; k < 5; ++k) {
        p->setOpacity(lightTheme ? 0.05 : 0.08);
        const QPointF centre(f.x0 + (0.15 + 0.18 * k) * f.w, f.y0 + (0.4 + 0.2 * std::sin(2.1 * k)) * f.h);
        const double s = 0.7 * f.h;
        stagekit::sprite(p, 64, alpha(glow, 255), QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s));
    }
    p->restore();

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (const Mote& m : qAsConst(motes)) {
        const double v = stagekit::fract(m.y + 0.012 * t * m.speed);
        const double u = m.x + 0.02 * std::sin(0.15 * t * m.speed + m.phase);
        const double tw = 0.5 + 0.5 * std::sin((m.speed + 0.6) * t + m.phase);
        const double r = 2.2 * m.weight + 0.6;
        const QPointF pt(f.x0 + u * f.w, f.y0 + v * f.h);
        QColor k = m.weight <= 0.8 ? glow : mix(glow, rgb(0xFFF0D2), 0.5);
        if (lightTheme)
            k = mix(k, rgb(0x283246), 0.35);
        stagekit::fillCircle(p, pt, r, alpha(k, byteOf((0.15 + 0.85 * tw) * m.weight * 170 + 30)));
        if (m.weight > 0.9) {
            p->setOpacity(0.25 * tw);
            stagekit::sprite(p, 32, alpha(k, 255), QRectF(pt.x() - 10, pt.y() - 10, 20, 20));
            p->setOpacity(1.0);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 145, 28));
}

// ---------------------------------------------------------------- DustVortex

DustVortexStage::DustVortexStage(QObject* parent)
    : StageWidget(parent)
{
}

void DustVortexStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F0A28), 0.1);
    p->setPen(Qt::NoPen);
    if (phases.isEmpty()) {
        const int n = scaledCount(110);
        QRandomGenerator g(31281);
        for (int i = 0; i < n; ++i) {
            phases.append(stagekit::draw(g, 1000) / 1000.0);
            angles.append(stagekit::kTau * stagekit::draw(g, 1000) / 1000.0);
            speeds.append(stagekit::draw(g, 60) / 100.0 + 0.7);
        }
    }
    for (int i = 0; i < phases.size(); ++i) {
        const double u = stagekit::fract(phases[i] + 0.06 * t * speeds[i]);
        const double rho = (1 - u) * 0.38 * f.m + 6;
        const double a = angles[i] + 7 * u + 0.4 * t;
        const QPointF pt(f.cx + rho * std::cos(a), f.cy + 0.85 * rho * std::sin(a));
        const QColor col = mix(glow, stagekit::white(), stagekit::clamp01(0.3 + 0.3 * u));
        stagekit::fillCircle(p, pt, 1.6 * u + 0.8, alpha(col, byteOf((0.6 + 0.4 * std::sin(i + 2 * t)) * u * 200 + 40)));
    }
    const double r = 0.114 * f.m;
    stagekit::fillCircle(p, f.c(), r,
                         stagekit::radial(f.c(), r,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 120, 70))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- GalaVortex

GalaVortexStage::GalaVortexStage(QObject* parent)
    : StageWidget(parent)
{
}

void GalaVortexStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.44 * f.m;
    stagekit::open(this, p, f, rgb(0x060618), 0.16);
    p->setPen(Qt::NoPen);
    if (radii.isEmpty()) {
        const int n = scaledCount(420);
        QRandomGenerator g(27162);
        for (int i = 0; i < n; ++i) {
            const double u = stagekit::draw(g, 10000) / 10000.0;
            const double j = stagekit::draw(g, 1000) / 1000.0;
            const double s = stagekit::draw(g, 100) / 100.0;
            const double v = stagekit::draw(g, 1000) / 1000.0;
            const double up = std::pow(u, 0.6);
            radii.append(0.95 * up + 0.03);
            angles.append(0.5 * (j - 0.5) + (i % 4) * stagekit::kPi / 2 + 2.4 * up);
            sizes.append(2.2 * s + 0.8);
            tones.append(v);
            spins.append(0.1 / (u + 0.2) + 0.06);
        }
    }
    stagekit::fillCircle(p, f.c(), R,
                         stagekit::radial(f.c(), R,
                                          {{0.0, alpha(rgb(0xB4C8FF), 40)}, {0.45, alpha(rgb(0x7878E6), 18)}, {1.0, alpha(glow, 0)}}));
    for (int i = 0; i < radii.size(); ++i) {
        const double a = angles[i] + 0.25 * spins[i] * t;
        const double rho = radii[i] * R;
        const QPointF pt(f.cx + rho * std::cos(a), f.cy + 0.62 * rho * std::sin(a));
        const QColor col = mix(mix(rgb(0xB4D2FF), rgb(0xFFB4DC), stagekit::clamp01(0.35 * tones[i])), stagekit::white(),
                               stagekit::clamp01(0.35 * (1 - radii[i])));
        const int a8 = byteOf((1 - 0.45 * radii[i]) * (0.5 + 0.5 * std::sin(0.6 * i + 1.3 * t)) * 170 + 40);
        stagekit::fillCircle(p, pt, sizes[i], alpha(col, a8));
    }
    const double rc = 0.2 * R;
    stagekit::fillCircle(p, f.c(), rc,
                         stagekit::radial(f.c(), rc,
                                          {{0.0, alpha(stagekit::white(), 245)},
                                           {0.35, alpha(rgb(0xFFF0D2), 180)},
                                           {0.7, alpha(rgb(0xFFD2AA), 60)},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- GalaxyCollision

GalaxyCollisionStage::GalaxyCollisionStage(QObject* parent)
    : StageWidget(parent)
{
}

void GalaxyCollisionStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    const QPointF A(f.cx - 0.55 * R, f.cy - 0.15 * R);
    const QPointF B(f.cx + 0.55 * R, f.cy + 0.1 * R);
    stagekit::open(this, p, f, rgb(0x060616), 0.14);
    p->setPen(Qt::NoPen);
    if (radii.isEmpty()) {
        const int n = scaledCount(420);
        QRandomGenerator g(27164);
        for (int i = 0; i < n; ++i) {
            radii.append(0.95 * std::pow(stagekit::draw(g, 1000) / 1000.0, 0.6) + 0.05);
            angles.append((i % 3) * 2.0944 + 2.2 * std::pow(stagekit::draw(g, 1000) / 1000.0, 0.6));
            sizes.append(2 * (stagekit::draw(g, 100) / 100.0) + 0.9);
        }
    }
    const int b = scaledCount(80);
    const QColor bridge = mix(glow, stagekit::white(), 0.4);
    for (int i = 0; i < b; ++i) {
        const double u = b == 1 ? 0.0 : double(i) / (b - 1);
        const QPointF pt(A.x() + (B.x() - A.x()) * u + 18 * std::sin(0.6 * t + 6 * u),
                         A.y() + (B.y() - A.y()) * u + 14 * std::cos(5 * u - 0.5 * t));
        stagekit::fillCircle(p, pt, 1.4, alpha(bridge, byteOf(60 * std::sin(t + i) + 60)));
    }
    const struct
    {
        QPointF centre;
        double d, k;
    } galaxies[2] = {{A, 1.0, 0.15}, {B, -1.0, 0.45}};
    for (const auto& gx : galaxies) {
        for (int j = 0; j < radii.size(); ++j) {
            const double a = angles[j] + (0.1 / (radii[j] + 0.2) + 0.2) * gx.d * t;
            const double rho = radii[j] * R;
            const QPointF pt(gx.centre.x() + rho * std::cos(a), gx.centre.y() + 0.62 * rho * std::sin(a));
            const QColor col = mix(mix(glow, rgb(0xFFC8F0), gx.k), stagekit::white(), stagekit::clamp01(0.3 * (1 - radii[j])));
            const int a8 = byteOf((1 - 0.4 * radii[j]) * (0.5 + 0.5 * std::sin(0.7 * j + 1.4 * t)) * 150 + 35);
            stagekit::fillCircle(p, pt, sizes[j], alpha(col, a8));
        }
        stagekit::fillCircle(p, gx.centre, 0.16 * R,
                             stagekit::radial(gx.centre, 0.16 * R,
                                              {{0.0, alpha(stagekit::white(), 240)},
                                               {0.4, alpha(mix(glow, rgb(0xFFEBD2), 0.4), 170)},
                                               {1.0, alpha(glow, 0)}}));
    }
    p->restore();
}

// ---------------------------------------------------------------- Galaxy

GalaxyStage::GalaxyStage(QObject* parent)
    : StageWidget(parent)
{
    GalaxyStage::coloursChanged();
}

void GalaxyStage::coloursChanged()
{
    palette[0] = mix(rgb(0xFFF6DC), glow, 0.25);
    palette[1] = glow;
    palette[2] = mix(glow, rgb(0xA78BFA), 0.55);
    palette[3] = rgb(0xA78BFA);
    palette[4] = rgb(0xFF7AB6);
    palette[5] = rgb(0xFFAAD2);
}

void GalaxyStage::buildParticles()
{
    const int n = scaledCount(3800);
    const int s = scaledCount(220);
    QRandomGenerator g(27153);
    particles.reserve(n);
    for (int i = 0; i < n; ++i) {
        Particle pt;
        pt.radius = 0.96 * std::pow(stagekit::draw(g, 10000) / 10000.0, 0.62) + 0.035;
        pt.angle = stagekit::kPi * (i % 2) + 5.1 * pt.radius + 0.36 * (stagekit::draw(g, 20000) / 10000.0 - 1.0);
        g.bounded(quint32(1000));
        const double r = pt.radius;
        if (r < 0.12)
            pt.colour = 0;
        else if (r < 0.3)
            pt.colour = i % 5 == 0 ? 1 : 0;
        else if (r < 0.58)
            pt.colour = 2;
        else if (r < 0.82)
            pt.colour = 3;
        else
            pt.colour = i % 3 == 0 ? 5 : 4;
        particles.append(pt);
    }
    stagekit::appendSeededPoints(stars, g, s);
}

void GalaxyStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = f.m / 2;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x463282), 0.14));
    if (particles.isEmpty())
        buildParticles();
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i)
        stagekit::fillCircle(p, QPointF(f.x0 + stars[i].x() * f.w, f.y0 + stars[i].y() * f.h), 0.8,
                             alpha(rgb(0xD2E1FF), int((0.55 + 0.45 * std::sin(2.1 * i + 0.7 * t)) * 95 + 25)));

    p->save();
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->save();
    p->translate(f.c());
    p->scale(1, 0.62);
    p->setBrush(stagekit::radial(QPointF(0, 0), 0.95 * R, {{0.0, alpha(glow, 70)}, {0.4, alpha(glow, 26)}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(-R, -R, 2 * R, 2 * R));
    p->restore();
    p->restore();

    QVector<QPointF> lists[6];
    for (auto& l : lists)
        l.reserve(760);
    for (const Particle& pt : qAsConst(particles)) {
        const double a = pt.angle + 0.06 * t + 0.2 * t / (pt.radius + 0.3);
        lists[pt.colour].append(QPointF(f.cx + std::cos(a) * pt.radius * R, f.cy + std::sin(a) * pt.radius * 0.62 * R));
    }
    p->save();
    p->setCompositionMode(blendMode());
    for (int k = 0; k < 6; ++k) {
        if (!lists[k].isEmpty())
            stagekit::roundPoints(p, lists[k].constData(), lists[k].size(),
                                  stagekit::pen(alpha(palette[k], k == 0 ? 225 : 185), 1.45, true));
        else
            p->setPen(stagekit::pen(alpha(palette[k], k == 0 ? 225 : 185), 1.45, true));
    }
    p->restore();

    p->save();
    p->setCompositionMode(blendMode());
    p->setOpacity(0.55);
    stagekit::sprite(p, 96, rgb(0xFFF0DC), QRectF(f.cx - 0.55 * R, f.cy - 0.55 * R, 1.1 * R, 1.1 * R));
    p->setOpacity(0.7);
    stagekit::sprite(p, 64, stagekit::white(), QRectF(f.cx - 0.13 * R, f.cy - 0.13 * R, 0.26 * R, 0.26 * R));
    p->restore();

    stagekit::vignette(p, f, 0.85 * f.M, 0.6, 12, 165);
}

// ---------------------------------------------------------------- GravityLens

GravityLensStage::GravityLensStage(QObject* parent)
    : StageWidget(parent)
{
}

void GravityLensStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x060614), 0.1);
    p->setPen(Qt::NoPen);
    if (starX.isEmpty()) {
        const int n = scaledCount(260);
        QRandomGenerator g(28229);
        for (int i = 0; i < n; ++i) {
            starX.append(stagekit::draw(g, 1000) / 1000.0);
            starY.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    const QColor starCol = mix(rgb(0xE1EBFF), glow, 0.45);
    for (int i = 0; i < starX.size(); ++i) {
        QPointF pt(f.x0 + starX[i] * f.w, f.y0 + starY[i] * f.h);
        QPointF d = pt - c;
        const double L = std::hypot(d.x(), d.y());
        if (L < 1.6 * R) {
            double k = R * R;
            if (L >= 1) {
                k = R * R / L;
                d /= L;
            }
            pt += 0.55 * k * d;
        }
        stagekit::fillCircle(p, pt, 1, alpha(starCol, byteOf((0.5 + 0.5 * std::sin(1.4 * t + i)) * 130 + 30)));
    }

    const int n = scaledCount(9);
    const QColor arcCol = mix(glow, stagekit::white(), 0.45);
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < n; ++i) {
        const double u = n == 1 ? 0.0 : double(i) / (n - 1);
        const double fade = 1 - u;
        const double factor = 0.95 + 0.75 * u;
        const int A = n == 1 ? 150 : byteOf(150 * fade);
        const double rr = factor * R;
        p->setPen(stagekit::pen(alpha(arcCol, A), 2 * fade + 1));
        const QRectF box(f.cx - rr, f.cy - 0.62 * rr, 2 * rr, 1.24 * rr);
        p->drawArc(box, stageArcAngle16(6 * i - 40 + 12 * t), int((190 - 8 * i) * 16));
        p->drawArc(box, stageArcAngle16(5 * i + 140 - 10 * t), int((150 - 6 * i) * 16));
    }

    stagekit::fillCircle(p, c, 0.55 * R,
                         stagekit::radial(c, 0.55 * R,
                                          {{0.0, alpha(stagekit::white(), 240)},
                                           {0.12, alpha(mix(glow, stagekit::white(), 0.5), 220)},
                                           {0.35, alpha(glow, 90)},
                                           {1.0, alpha(glow, 0)}}));
    const QRectF ring(f.cx - 0.62 * R, f.cy - 0.4092 * R, 1.24 * R, 0.8184 * R);
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(stagekit::white(), 220), 2.2));
    p->drawEllipse(ring);
    p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.5), 90), 9));
    p->drawEllipse(ring);
    p->restore();
}

// ---------------------------------------------------------------- Links

LinksStage::LinksStage(QObject* parent)
    : StageWidget(parent)
{
}

void LinksStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0F1937), 0.08));
    if (points.isEmpty()) {
        const int n = scaledCount(52);
        QRandomGenerator g(4517);
        for (int i = 0; i < n; ++i) {
            Point pt;
            pt.y = stagekit::draw(g, 10000) / 10000.0;
            pt.x = stagekit::draw(g, 10000) / 10000.0;
            pt.vy = 0.02 * (stagekit::draw(g, 1000) / 1000.0 - 0.5);
            pt.vx = 0.02 * (stagekit::draw(g, 1000) / 1000.0 - 0.5);
            pt.tone = stagekit::draw(g, 1000) / 1000.0;
            points.append(pt);
        }
    }
    QVector<QPointF> pos;
    pos.reserve(points.size());
    for (const Point& pt : qAsConst(points))
        pos.append(QPointF(f.x0 + f.w * stagekit::frac(pt.x + pt.vx * t), f.y0 + f.h * stagekit::frac(pt.y + pt.vy * t)));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const double D = 0.22 * f.m;
    for (int i = 0; i < pos.size(); ++i) {
        for (int j = i + 1; j < pos.size(); ++j) {
            const double d = std::hypot(pos[j].x() - pos[i].x(), pos[j].y() - pos[i].y());
            if (d <= D)
                stagekit::strokeLine(p, pos[i], pos[j], stagekit::pen(alpha(glow, byteOf((1 - d / D) * 110 + 20)), 0.9));
        }
    }
    const QColor col = mix(glow, stagekit::white(), 0.5);
    for (int i = 0; i < pos.size(); ++i) {
        const double tw = 0.5 + 0.5 * std::sin(9 * points[i].tone + 1.7 * t);
        stagekit::fillCircle(p, pos[i], 1.2 * tw + 1.6, alpha(col, byteOf(150 * tw + 90)));
    }
    p->restore();
}

// ---------------------------------------------------------------- MeteorImpact

MeteorImpactStage::MeteorImpactStage(QObject* parent)
    : StageWidget(parent)
{
}

void MeteorImpactStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double ph = std::fmod(t, 4.2) / 4.2;
    const QPointF I(f.x0 + 0.62 * f.w, f.y0 + 0.68 * f.h);
    const QPointF S(f.x0 + 0.12 * f.w, f.y0 - 0.05 * f.h);
    stagekit::open(this, p, f, rgb(0x08081A), 0.12);
    p->setPen(Qt::NoPen);
    const int stars = scaledCount(40);
    p->setBrush(alpha(mix(rgb(0xDCEBFF), glow, 0.5), 120));
    for (int i = 0; i < stars; ++i)
        p->drawEllipse(QRectF(f.x0 + stagekit::fract(0.618 * i + 0.04) * f.w - 0.9,
                              f.y0 + stagekit::fract(0.382 * i + 0.12) * 0.55 * f.h - 0.9, 1.8, 1.8));
    if (ph < 0.42) {
        const double g = ph / 0.42;
        const double e = 0.7 * g * g + 0.3 * g;
        const double fe = std::max(g - 0.26, 0.0);
        const QPointF H = S + e * (I - S);
        const QPointF T = S + fe * (I - S);
        const QLinearGradient lg = stagekit::linear(T, H,
                                                    {{0.0, alpha(glow, 0)},
                                                     {0.7, alpha(mix(glow, rgb(0xFFF0D2), 0.55), 200)},
                                                     {1.0, alpha(stagekit::white(), 240)}});
        stagekit::strokeLine(p, T, H, stagekit::pen(lg, 5, true));
        p->setOpacity(0.28);
        stagekit::strokeLine(p, T, H, stagekit::pen(lg, 22, true));
        p->setOpacity(1.0);
        p->setPen(Qt::NoPen);
        p->setOpacity(0.6);
        stagekit::sprite(p, 64, mix(glow, stagekit::white(), 0.5), QRectF(H.x() - 60, H.y() - 60, 120, 120));
        p->setOpacity(1.0);
        stagekit::fillCircle(p, H, 5, alpha(stagekit::white(), 250));
    } else {
        const double q = (ph - 0.42) / (1 - 0.42);
        if (q < 0.18) {
            const double fl = 1 - q / 0.18;
            const double rho = 0.3 * f.h * fl + 20;
            stagekit::fillCircle(p, I, rho,
                                 stagekit::radial(I, rho,
                                                  {{0.0, alpha(stagekit::white(), byteOf(250 * fl))},
                                                   {0.45, alpha(mix(glow, rgb(0xFFDCAA), 0.4), byteOf(150 * fl))},
                                                   {1.0, alpha(glow, 0)}}));
        }
        const QColor ringCol = mix(glow, rgb(0xFFF0DC), 0.5);
        for (int k = 0; k < 2; ++k) {
            double s = (q - 0.12 * k) / 0.85;
            if (s <= 0)
                continue;
            s = std::min(s, 1.0);
            const double r = 0.55 * f.w * s + 0.05 * f.w;
            p->setBrush(Qt::NoBrush);
            p->setPen(stagekit::pen(alpha(ringCol, byteOf(190 * (1 - s))), 3 * (1 - s) + 2));
            p->drawEllipse(QRectF(I.x() - r, I.y() - 0.42 * r, 2 * r, 0.84 * r));
        }
        p->setPen(Qt::NoPen);
        const int n = scaledCount(46);
        const double d = 1.4 * q;
        const QColor debris = mix(glow, rgb(0xFFDCB4), 0.6);
        for (int i = 0; i < n; ++i) {
            const double L = (0.1 + 0.045 * (i % 5)) * f.w;
            double travel = 0, size = 1;
            int a8 = 230;
            if (d > 1) {
                travel = 1;
                size = 0;
                a8 = 0;
            } else if (d > 0) {
                travel = d;
                size = 1 - d;
                a8 = byteOf(230 * (1 - d));
            }
            const double ang = 2.39996 * i;
            const QPointF pt(I.x() + L * std::cos(ang) * travel, I.y() + 0.55 * L * std::sin(ang) * travel - 0.35 * L * travel * travel);
            stagekit::fillCircle(p, pt, 2 * size + 0.6, alpha(debris, a8));
        }
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::radial(I, 0.16 * f.w, {{0.0, alpha(glow, byteOf(120 * (1 - q)))}, {1.0, alpha(glow, 0)}}));
        p->drawEllipse(QRectF(I.x() - 0.16 * f.w, I.y() - 0.05 * f.w, 0.32 * f.w, 0.1 * f.w));
    }
    p->restore();
}

// ---------------------------------------------------------------- MeteorShower

MeteorShowerStage::MeteorShowerStage(QObject* parent)
    : StageWidget(parent)
{
}

void MeteorShowerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x06081A), 0.12);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(90);
    const QColor starCol = mix(rgb(0xE1F0FF), glow, 0.4);
    for (int i = 0; i < n; ++i) {
        p->setBrush(alpha(starCol, byteOf((0.5 + 0.5 * std::sin(1.3 * t + 1.7 * i)) * 110 + 25)));
        p->drawEllipse(QRectF(f.x0 + stagekit::fract(0.618 * i + 0.03) * f.w - 0.9,
                              f.y0 + stagekit::fract(0.382 * i + 0.07) * 0.8 * f.h - 0.9, 1.8, 1.8));
    }
    if (starts.isEmpty()) {
        const int k = scaledCount(34);
        QRandomGenerator g(15994);
        for (int i = 0; i < k; ++i) {
            starts.append(stagekit::draw(g, 1000) / 1000.0);
            speeds.append(0.28 * stagekit::draw(g, 100) / 100.0 + 0.1);
            lengths.append(0.22 * stagekit::draw(g, 100) / 100.0 + 0.1);
            widths.append(2.6 * stagekit::draw(g, 100) / 100.0 + 1.2);
            phases.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    for (int j = 0; j < starts.size(); ++j) {
        const double u = stagekit::fract(phases[j] + speeds[j] * t);
        const QPointF H(f.x0 + 1.1 * f.w * (starts[j] - 0.2 + 0.9 * u), f.y0 - 0.08 * f.h + 1.1 * f.h * u);
        const double L = lengths[j] * f.h;
        const QPointF T(H.x() - 0.55 * L, H.y() - L);
        stagekit::strokeLine(p, T, H,
                             stagekit::pen(stagekit::linear(T, H,
                                                            {{0.0, alpha(glow, 0)},
                                                             {0.55, alpha(mix(glow, stagekit::white(), 0.5), 150)},
                                                             {1.0, alpha(stagekit::white(), 240)}}),
                                           widths[j], true));
        p->setPen(Qt::NoPen);
        p->setOpacity(0.5);
        stagekit::sprite(p, 32, mix(glow, stagekit::white(), 0.6), QRectF(H.x() - 20, H.y() - 20, 40, 40));
        p->setOpacity(1.0);
        stagekit::fillCircle(p, H, widths[j] / 2, alpha(stagekit::white(), 240));
    }
    p->restore();
}

// ---------------------------------------------------------------- Meteor

MeteorStage::MeteorStage(QObject* parent)
    : StageWidget(parent)
{
}

void MeteorStage::spawnMeteor(bool initial)
{
    Meteor m;
    const double theta = stagekit::kPi * (randomBetween(-0.05, 0.08) + 0.16);
    m.y = initial ? randomBetween(0, 0.8 * canvasSize.height()) : -randomBetween(20, 160);
    m.x = canvasSize.width() * randomBetween(-0.1, 1.1);
    m.dirX = std::cos(theta);
    m.dirY = std::sin(theta);
    m.speed = randomBetween(260, 620);
    m.length = randomBetween(180, 430);
    m.life = m.maxLife = randomBetween(2.4, 4.2);
    const quint32 k = QRandomGenerator::global()->bounded(quint32(100));
    m.colour = k < 55 ? stagekit::white() : k < 85 ? mix(glow, stagekit::white(), 0.3) : rgb(0xFFBE96);
    meteors.append(m);
}

void MeteorStage::reseed()
{
    meteors.clear();
    const int n = scaledCount(6);
    for (int i = 0; i < n; ++i)
        spawnMeteor(true);
    seededSize = canvasSize;
}

void MeteorStage::step(double d)
{
    if (meteors.isEmpty() || canvasSize.width() != seededSize.width() || canvasSize.height() != seededSize.height())
        reseed();
    spawnTimer -= d;
    if (spawnTimer <= 0) {
        spawnTimer = randomBetween(0.16, 0.42);
        if (meteors.size() < scaledCount(18))
            spawnMeteor(false);
    }
    for (int i = meteors.size() - 1; i >= 0; --i) {
        Meteor& m = meteors[i];
        m.x += m.dirX * m.speed * d;
        m.y += m.dirY * m.speed * d;
        m.life -= d;
        if (m.life <= 0)
            meteors.removeAt(i);
    }
}

void MeteorStage::resized(const QSizeF&)
{
    seededSize = QSize(-1, -1);
    meteors.clear();
}

void MeteorStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x28285A), 0.08));
    if (stars.isEmpty()) {
        const int n = scaledCount(190);
        QRandomGenerator g(11665);
        for (int i = 0; i < n; ++i) {
            const double y = stagekit::draw(g, 10000) / 10000.0;
            const double x = stagekit::draw(g, 10000) / 10000.0;
            stars.append(QPointF(x, y));
            starPhases.append(stagekit::draw(g, 628) / 100.0);
        }
    }
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double tw = 0.5 + 0.5 * std::sin(1.1 * t + starPhases[i]);
        const QColor col = lightTheme ? alpha(rgb(0x465268), int(90 * tw + 20)) : alpha(rgb(0xDCE8FF), int(120 * tw + 20));
        stagekit::fillCircle(p, QPointF(f.x0 + stars[i].x() * f.w, f.y0 + stars[i].y() * f.h), 0.5 * tw + 0.8, col);
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    for (const Meteor& m : qAsConst(meteors)) {
        const double fade = stagekit::clamp01(m.life / m.maxLife);
        const double reach = 0.5 + 0.5 * fade;
        const QPointF H(m.x, m.y);
        const QPointF E(m.x - m.dirX * m.length * reach, m.y - m.dirY * m.length * reach);
        const QColor k = lightTheme ? mix(m.colour, rgb(0x181E2D), 0.72) : m.colour;
        stagekit::strokeLine(p, H, E,
                             stagekit::pen(stagekit::linear(H, E,
                                                            {{0.0, alpha(k, byteOf(230 * fade))},
                                                             {0.35, alpha(k, byteOf(90 * fade))},
                                                             {1.0, alpha(k, 0)}}),
                                           2.8, true));
        stagekit::fillCircle(p, H, 2, alpha(k, byteOf(200 * fade)));
        p->setOpacity(0.7 * fade);
        stagekit::sprite(p, 32, alpha(k, 255), QRectF(m.x - 18, m.y - 18, 36, 36));
        p->setOpacity(1.0);
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, stagekit::themed(this, 12, 4), stagekit::themed(this, 150, 36));
}

// ---------------------------------------------------------------- NebulaBurst

NebulaBurstStage::NebulaBurstStage(QObject* parent)
    : StageWidget(parent)
{
}

void NebulaBurstStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.42 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x08081C), 0.14));
    if (angles.isEmpty()) {
        const int n = scaledCount(160);
        QRandomGenerator g(45061);
        for (int i = 0; i < n; ++i) {
            angles.append(stagekit::draw(g, 1000) / 1000.0 * stagekit::kTau);
            radii.append(0.2 + 0.8 * stagekit::draw(g, 1000) / 1000.0);
            sizes.append(1 + 3 * stagekit::draw(g, 100) / 100.0);
            tones.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    const double phi = std::fmod(t, 5) / 5;
    const double pulse = 0.55 + 0.45 * std::sin(stagekit::kPi * phi);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (int i = 0; i < angles.size(); ++i) {
        const double a = angles[i] + 0.6 * stagekit::kPi * phi;
        const QPointF q(f.cx + R * radii[i] * pulse * std::cos(a), f.cy + 0.9 * R * radii[i] * pulse * std::sin(a));
        const double fl = 0.5 + 0.5 * std::sin(0.7 * i + 1.6 * t);
        const QColor col = mix(mix(mix(rgb(0x96BEFF), rgb(0xFFA0DC), stagekit::clamp01(0.6 * tones[i])), glow, 0.7),
                               stagekit::white(), stagekit::clamp01(0.3 * (1 - radii[i])));
        stagekit::fillCircle(p, q, 2.4 * sizes[i], alpha(col, byteOf(120 * fl + 30)));
        stagekit::fillCircle(p, q, 0.6 * sizes[i], alpha(col, byteOf(160 * fl + 90)));
    }
    const double rc = (0.2 + 0.1 * pulse) * R;
    stagekit::fillCircle(p, f.c(), rc,
                         stagekit::radial(f.c(), rc,
                                          {{0.0, alpha(stagekit::white(), 235)},
                                           {0.35, alpha(mix(rgb(0xC8DCFF), glow, 0.7), 150)},
                                           {1.0, alpha(mix(rgb(0x8CAAFF), glow, 0.8), 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- NebulaPulse

NebulaPulseStage::NebulaPulseStage(QObject* parent)
    : StageWidget(parent)
{
}

void NebulaPulseStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.42 * f.m;
    const double b = 0.5 + 0.5 * std::sin(0.8 * t);
    stagekit::open(this, p, f, rgb(0x08081C), 0.1);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(9);
    for (int i = 0; i < n; ++i) {
        const double a = 0.9 * i + 0.1 * t;
        const double l = (0.2 + 0.35 * ((7 * i) % 10) / 9.0) * R;
        const QPointF q(f.cx + l * std::cos(a), f.cy + 0.75 * l * std::sin(a));
        const double r = (0.28 + 0.12 * std::sin(0.6 * t + i)) * R * (0.85 + 0.25 * b);
        const QColor c1 = mix(glow, rgb(0xFF8CE1), stagekit::clamp01(0.45 + 0.35 * ((3 * i) % 4) / 3.0));
        const QColor col = mix(c1, rgb(0x78C8FF), 0.1 * ((5 * i) % 3));
        p->setBrush(stagekit::radial(q, r,
                                     {{0.0, alpha(col, stagekit::themed(this, 62, 34))},
                                      {0.5, alpha(col, stagekit::themed(this, 32, 18))},
                                      {1.0, alpha(col, 0)}}));
        p->drawEllipse(QRectF(q.x() - r, q.y() - 0.8 * r, 2 * r, 1.6 * r));
    }
    const double rc = (0.16 + 0.05 * b) * R;
    stagekit::fillCircle(p, f.c(), rc,
                         stagekit::radial(f.c(), rc,
                                          {{0.0, alpha(stagekit::white(), 230)},
                                           {0.4, alpha(mix(glow, stagekit::white(), 0.5), 150)},
                                           {1.0, alpha(glow, 0)}}));
    const int motes = scaledCount(90);
    const QColor moteCol = mix(rgb(0xE6F0FF), glow, 0.4);
    for (int i = 0; i < motes; ++i) {
        const QPointF q(f.x0 + stagekit::fract(0.618 * i + 0.04) * f.w, f.y0 + stagekit::fract(0.382 * i + 0.09) * f.h);
        stagekit::fillCircle(p, q, 0.9, alpha(moteCol, byteOf((0.5 + 0.5 * std::sin(1.5 * t + 1.7 * i)) * 110 + 20)));
    }
    p->restore();
}

// ---------------------------------------------------------------- NebulaRing

NebulaRingStage::NebulaRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void NebulaRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0E0C2A), 0.1));
    if (angles.isEmpty()) {
        const int n = scaledCount(150);
        QRandomGenerator g(36401);
        for (int i = 0; i < n; ++i) {
            angles.append(stagekit::draw(g, 1000) / 1000.0 * stagekit::kTau);
            radii.append(0.75 + 0.5 * stagekit::draw(g, 1000) / 1000.0);
            sizes.append(2 + 6 * stagekit::draw(g, 100) / 100.0);
            tones.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (int i = 0; i < angles.size(); ++i) {
        const double a = angles[i] + (0.12 + 0.04 * tones[i]) * t;
        const QPointF q(f.cx + R * radii[i] * std::cos(a), f.cy + 0.62 * R * radii[i] * std::sin(a));
        const double tw = 0.5 + 0.5 * std::sin(0.5 * i + 1.1 * t);
        const QColor col = mix(glow, rgb(0xBE78FF), stagekit::clamp01(0.4 * tones[i]));
        stagekit::fillCircle(p, q, sizes[i], alpha(col, byteOf(40 * tw + 20)));
        stagekit::fillCircle(p, q, 0.35 * sizes[i], alpha(col, byteOf(120 * tw + 60)));
    }
    stagekit::fillCircle(p, f.c(), 0.55 * R,
                         stagekit::radial(f.c(), 0.55 * R, {{0.0, alpha(glow, stagekit::themed(this, 30, 18))}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Nebula

NebulaStage::NebulaStage(QObject* parent)
    : StageWidget(parent)
{
}

void NebulaStage::resized(const QSizeF&)
{
    noiseImage = QImage();
}

void NebulaStage::coloursChanged()
{
    noiseImage = QImage();
}

void NebulaStage::buildNoiseImage()
{
    noiseImage = QImage(260, 150, QImage::Format_ARGB32_Premultiplied);
    noiseImage.fill(Qt::transparent);
    const QColor a = rgb(0x5A28AA), b = rgb(0xDC6EDC), blue = rgb(0x3CA0DC);
    for (int y = 0; y < 150; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(noiseImage.scanLine(y));
        for (int x = 0; x < 260; ++x) {
            const double X = 3.0 * x / 260.0;
            const double Y = 3.0 * y / 150.0;
            const double d = stagekit::clamp01((fbmNoise(40635, X, Y, 5) - 0.32) * 1.9);
            const double v = 1.15 - std::hypot(X - 1.5, Y - 1.5) / 1.9;
            const double e = v > 1 ? d : v > 0 ? v * d : 0.0;
            const int A = int(220 * e);
            QColor c = mix(a, b, d);
            c = mix(c, blue, stagekit::clamp01(0.25 * (1 - d)));
            c = mix(c, glow, 0.45);
            auto pre = [A](int ch) {
                const int pv = ch * A;
                return (pv + (pv >> 8) + 128) >> 8;
            };
            line[x] = qRgba(pre(c.red()), pre(c.green()), pre(c.blue()), A);
        }
    }
}

void NebulaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (noiseImage.isNull())
        buildNoiseImage();
    p->fillRect(rect, backgroundGradient(rect, rgb(0x140A28), 0.16));
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->setCompositionMode(blendMode());
    for (int i = 0; i < 3; ++i) {
        const double k = 1 + 0.35 * i;
        const QRectF target(f.x0 + 0.5 * f.w - 0.55 * f.w * k + 0.06 * f.w * std::sin((0.06 + 0.02 * i) * t + 1.7 * i),
                            f.y0 + 0.5 * f.h - 0.55 * f.h * k + 0.05 * f.h * std::cos((0.05 + 0.015 * i) * t + i), 1.1 * f.w * k,
                            1.1 * f.h * k);
        p->setOpacity(i == 1 ? 0.55 : 0.38);
        p->drawImage(target, noiseImage, QRectF(0, 0, noiseImage.width(), noiseImage.height()));
    }
    p->setOpacity(1.0);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(26);
    for (int i = 0; i < n; ++i) {
        const QPointF q(f.x0 + stagekit::fract(0.6180339 * i + 0.13) * f.w, f.y0 + stagekit::fract(0.381966 * i + 0.27) * f.h);
        const double tw = 0.5 + 0.5 * std::sin(1.7 * t + 2.1 * i);
        stagekit::fillCircle(p, q, 1 + 0.8 * tw, alpha(rgb(0xEBF0FF), byteOf(150 * tw + 40)));
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, stagekit::themed(this, 12, 4), stagekit::themed(this, 170, 30));
}

// ---------------------------------------------------------------- OrbitDots

OrbitDotsStage::OrbitDotsStage(QObject* parent)
    : StageWidget(parent)
{
}

void OrbitDotsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double B = 0.16 * f.m;
    stagekit::open(this, p, f, rgb(0x0F1230), 0.08);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(2);
    for (int e = 0; e < 5; ++e) {
        const double k = 0.3 + 0.06 * (e % 2);
        const QColor col = e % 2 ? glow : mix(glow, rgb(0xFF96DC), 0.45);
        const double Re = (1 + 0.42 * e) * B;
        p->save();
        p->translate(f.c());
        p->rotate(36.0 * e);
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(col, stagekit::themed(this, 60, 40)), 1));
        p->drawEllipse(QRectF(-Re, -k * Re, 2 * Re, 2 * k * Re));
        for (int j = 0; j < n; ++j) {
            const double s = j == 0 ? 1.0 : -1.0;
            const double a = stagekit::kPi * j + s * (0.5 + 0.12 * e) * t + e;
            const QPointF pt(Re * std::cos(a), k * Re * std::sin(a));
            stagekit::fillCircle(p, pt, 3, alpha(mix(col, stagekit::white(), 0.5), 240));
            stagekit::fillCircle(p, pt, 16, stagekit::radial(pt, 16, {{0.0, alpha(col, 120)}, {1.0, alpha(col, 0)}}));
            p->setBrush(Qt::NoBrush);
        }
        p->restore();
    }
    stagekit::fillCircle(p, f.c(), 0.5 * B,
                         stagekit::radial(f.c(), 0.5 * B,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 100, 60))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- OrbitRing

OrbitRingStage::OrbitRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void OrbitRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R0 = 0.3 * f.m;
    stagekit::open(this, p, f, rgb(0x14193C), 0.08);
    p->setBrush(Qt::NoBrush);
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF8CBE)};
    const int n = scaledCount(3);
    for (int l = 0; l < 3; ++l) {
        const QColor col = colours[l];
        const double u = 40 * (0.55 + 0.28 * l);
        const double hl = (1 - 0.12 * l) * R0;
        p->setBrush(Qt::NoBrush);
        p->save();
        p->translate(f.c());
        p->rotate(u);
        p->setPen(stagekit::pen(alpha(col, stagekit::themed(this, 110, 70)), 1.4));
        p->drawEllipse(QRectF(-hl, -0.38 * hl, 2 * hl, 0.76 * hl));
        p->restore();
        const double U = u * stagekit::kPi / 180.0;
        for (int i = 0; i < n; ++i) {
            const double a = stagekit::kTau * i / n + (0.6 + 0.2 * l) * t;
            const double C = hl * std::cos(a);
            const double F = 0.38 * hl * std::sin(a);
            const QPointF q(f.cx + C * std::cos(U) - F * std::sin(U), f.cy + C * std::sin(U) + F * std::cos(U));
            stagekit::fillCircle(p, q, 16,
                                 stagekit::radial(q, 16, {{0.0, alpha(mix(col, stagekit::white(), 0.6), 240)}, {1.0, alpha(col, 0)}}));
            stagekit::fillCircle(p, q, 2.4, alpha(stagekit::white(), 235));
        }
    }
    stagekit::fillCircle(p, f.c(), 0.34 * R0,
                         stagekit::radial(f.c(), 0.34 * R0,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 150, 90))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Orbit

OrbitStage::OrbitStage(QObject* parent)
    : StageWidget(parent)
{
}

void OrbitStage::buildLayout()
{
    QRandomGenerator g(2839);
    const int n = scaledCount(4);
    const double fixed[4] = {0.12, 0.19, 0.27, 0.37};
    for (int i = 0; i < n; ++i) {
        Planet pl;
        pl.radius = i < 4 ? fixed[i] : 0.37 + 0.1 * (i - 3);
        pl.speed = 0.65 / (2 * pl.radius + 0.2);
        pl.phase = stagekit::draw(g, 628) / 100.0;
        pl.body = 2 + 0.8 * i;
        pl.colour = i % 3;
        planets.append(pl);
    }
    stagekit::appendSeededPoints(stars, g, scaledCount(140));
}

void OrbitStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double S = 0.5 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x32286E), 0.12));
    if (planets.isEmpty())
        buildLayout();
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double tw = 0.5 + 0.5 * std::sin(1.9 * i + 0.9 * t);
        const QColor col = lightTheme ? alpha(rgb(0x505A6E), int(50 * tw + 20)) : alpha(rgb(0xE1EBFF), int(110 * tw + 20));
        stagekit::fillCircle(p, QPointF(f.x0 + stars[i].x() * f.w, f.y0 + stars[i].y() * f.h), 0.8, col);
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setBrush(Qt::NoBrush);
    for (const Planet& pl : qAsConst(planets)) {
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 55, 40)), 1));
        p->drawEllipse(QRectF(f.cx - pl.radius * S, f.cy - 0.42 * pl.radius * S, 2 * pl.radius * S, 0.84 * pl.radius * S));
    }
    const QColor colours[3] = {glow, rgb(0xA78BFA), rgb(0xFF9678)};
    for (const Planet& pl : qAsConst(planets)) {
        const QColor col = colours[pl.colour];
        const double a = 0.35 * pl.speed * t + pl.phase;
        auto P = [&](double th) { return QPointF(f.cx + pl.radius * S * std::cos(th), f.cy + 0.42 * pl.radius * S * std::sin(th)); };
        for (int k = 0; k < 18; ++k)
            stagekit::strokeLine(p, P(a - 0.035 * k), P(a - 0.035 * (k + 1)),
                                 stagekit::pen(alpha(col, byteOf(150 * (1 - k / 18.0))), 2.2 * (1 - k / 22.0), true));
        const QPointF at = P(a);
        stagekit::fillCircle(p, at, pl.body, alpha(col, 230));
        p->setOpacity(0.5);
        stagekit::sprite(p, 32, alpha(col, 255), QRectF(at.x() - 16, at.y() - 16, 32, 32));
        p->setOpacity(1.0);
    }
    stagekit::fillCircle(p, f.c(), 0.22 * S,
                         stagekit::radial(f.c(), 0.22 * S,
                                          {{0.0, alpha(mix(glow, inkColor(), 0.7), 240)}, {0.4, alpha(glow, 100)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- Parallax

ParallaxStage::ParallaxStage(QObject* parent)
    : StageWidget(parent)
{
}

void ParallaxStage::buildLayers()
{
    QRandomGenerator g(39441);
    const struct
    {
        int count;
        double speed, radius;
        int peak;
    } rows[3] = {{220, 0.01, 0.7, 90}, {150, 0.022, 1.1, 150}, {90, 0.04, 1.8, 230}};
    for (const auto& row : rows) {
        Layer layer;
        layer.speed = row.speed;
        layer.radius = row.radius;
        layer.peak = row.peak;
        stagekit::appendSeededPoints(layer.stars, g, scaledCount(row.count));
        layers.append(layer);
    }
}

void ParallaxStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x1E285A), 0.1));
    if (layers.isEmpty())
        buildLayers();
    p->save();
    p->translate(f.c());
    p->rotate(-24);
    const double hb = 0.15 * f.h;
    p->fillRect(QRectF(-1.6 * f.w, -hb, 3.2 * f.w, 2 * hb),
                stagekit::linear(QPointF(0, -hb), QPointF(0, hb),
                                 {{0.0, alpha(glow, 0)},
                                  {0.45, alpha(glow, stagekit::themed(this, 24, 16))},
                                  {0.55, alpha(rgb(0xC8AAFF), stagekit::themed(this, 22, 14))},
                                  {1.0, alpha(glow, 0)}}));
    p->restore();
    p->save();
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (const Layer& layer : qAsConst(layers)) {
        for (int j = 0; j < layer.stars.size(); ++j) {
            const QPointF s = layer.stars[j];
            const QPointF pt(f.x0 + stagekit::fract(0.35 * layer.speed * t + s.x()) * f.w,
                             f.y0 + stagekit::fract(layer.speed * t + s.y()) * f.h);
            const double tw = 0.65 + 0.35 * std::sin(0.9 * j + 1.4 * t);
            QColor col = j % 9 == 0 ? rgb(0xFFD2B4) : j % 7 == 0 ? rgb(0xBEC8FF) : rgb(0xEBF2FF);
            if (lightTheme)
                col = mix(col, rgb(0x323C50), 0.55);
            stagekit::fillCircle(p, pt, tw * layer.radius, alpha(col, byteOf(layer.peak * tw)));
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- ParticleNebula

ParticleNebulaStage::ParticleNebulaStage(QObject* parent)
    : StageWidget(parent)
{
}

void ParticleNebulaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.4 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0F0C28), 0.1));
    if (radii.isEmpty()) {
        const int n = scaledCount(130);
        QRandomGenerator g(20155);
        for (int i = 0; i < n; ++i) {
            radii.append(0.1 + 0.85 * stagekit::draw(g, 1000) / 1000.0);
            angles.append(stagekit::draw(g, 1000) / 1000.0 * stagekit::kTau);
            sizes.append(1 + 2.6 * stagekit::draw(g, 100) / 100.0);
            tones.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (int i = 0; i < radii.size(); ++i) {
        const double a = angles[i] + (0.05 + 0.04 * (1 - radii[i])) * t;
        const QPointF q(f.cx + R * radii[i] * std::cos(a), f.cy + 0.85 * R * radii[i] * std::sin(a));
        const double tw = 0.5 + 0.5 * std::sin(0.7 * i + 1.3 * t);
        const QColor col = mix(glow, rgb(0xC882FF), stagekit::clamp01(0.3 * tones[i]));
        stagekit::fillCircle(p, q, sizes[i] * (0.8 + 0.4 * tw), alpha(col, byteOf(150 * tw * (0.4 + 0.6 * (1 - radii[i])) + 50)));
    }
    stagekit::fillCircle(p, f.c(), 0.35 * R,
                         stagekit::radial(f.c(), 0.35 * R,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.4), stagekit::themed(this, 100, 60))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Pulsar

PulsarStage::PulsarStage(QObject* parent)
    : StageWidget(parent)
{
}

void PulsarStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.26 * f.m;
    const double pulse = std::pow(0.5 + 0.5 * std::sin(1.6 * t), 3);
    stagekit::open(this, p, f, rgb(0x0A0F2D), 0.12);
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(16);
    const QColor beam = alpha(mix(glow, stagekit::white(), 0.4), byteOf(40 + 170 * pulse));
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.15 * t;
        stagekit::strokeLine(p, f.c() + (0.9 + 0.15 * pulse) * R * stagekit::dir(a), f.c() + (1.5 + 0.9 * pulse) * R * stagekit::dir(a),
                             stagekit::pen(beam, 1.4 + 1.2 * pulse, true));
    }
    for (int k = 0; k < 3; ++k) {
        const double e = stagekit::fract(k / 3.0 + 0.6 * t);
        stagekit::strokeCircle(p, f.c(), (0.8 + 1.8 * e) * R, stagekit::pen(alpha(glow, byteOf(120 * (1 - e))), 1.4));
    }
    const double rc = (0.9 + 0.2 * pulse) * R;
    stagekit::fillCircle(p, f.c(), rc,
                         stagekit::radial(f.c(), rc, {{0.0, alpha(stagekit::white(), 240)}, {0.35, alpha(glow, 160)}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- SolarFlare

SolarFlareStage::SolarFlareStage(QObject* parent)
    : StageWidget(parent)
{
}

void SolarFlareStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF C(f.cx, f.y0 + 1.85 * f.h);
    const double S = 1.35 * f.h;
    const double L = C.y() - S;
    stagekit::open(this, p, f, rgb(0x100604), 0.14);
    p->setPen(Qt::NoPen);
    stagekit::fillCircle(p, C, 1.25 * S,
                         stagekit::radial(C, 1.25 * S,
                                          {{0.0, alpha(mix(glow, rgb(0xFFF0C8), 0.45), 70)},
                                           {0.55, alpha(mix(glow, rgb(0xFF965A), 0.35), 30)},
                                           {1.0, alpha(glow, 0)}}));
    const int n = scaledCount(7);
    const QColor prom = mix(glow, rgb(0xFF8250), 0.4);
    for (int i = 0; i < n; ++i) {
        const double k = std::sin(1.3 * i + 0.8 * t);
        const double u = n == 1 ? 0.0 : double(i) / (n - 1) - 0.5;
        const double xi = f.cx + 1.2 * S * u;
        const double yt = L - (0.08 + 0.1 * (0.5 + 0.5 * k)) * f.h;
        QPainterPath path(QPointF(xi - 0.06 * S, L + 6));
        path.cubicTo(QPointF(xi - 0.05 * S, yt), QPointF(xi + 0.05 * S, yt), QPointF(xi + 0.06 * S, L + 6));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(prom, 200), 4, true));
        p->drawPath(path);
        p->setPen(stagekit::pen(alpha(prom, 70), 14, true));
        p->drawPath(path);
    }
    // The disk keeps the pen of the last prominence stroke: a soft limb.
    p->setBrush(stagekit::radial(C, S,
                                 {{0.0, alpha(rgb(0xFFFADC), 250)},
                                  {0.55, alpha(mix(rgb(0xFFDC96), glow, 0.35), 245)},
                                  {0.8, alpha(mix(rgb(0xFF9650), glow, 0.45), 245)},
                                  {0.93, alpha(mix(rgb(0xFF6E3C), glow, 0.45), 240)},
                                  {0.985, alpha(rgb(0xFFFFEB), 250)},
                                  {1.0, alpha(mix(rgb(0xFFC88C), glow, 0.4), 0)}}));
    p->drawEllipse(stagekit::circleRect(C, S));
    const double fl = std::pow(0.5 + 0.5 * std::sin(0.75 * t), 8);
    if (fl > 0.03) {
        const double xf = f.cx + 0.1 * f.w;
        const double yf = L - (0.1 + 0.3 * fl) * f.h;
        QPainterPath path(QPointF(xf - 0.22 * S, L + 10));
        path.cubicTo(QPointF(xf - 0.18 * S, yf), QPointF(xf + 0.18 * S, yf), QPointF(xf + 0.22 * S, L + 10));
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(rgb(0xFFFFF0), std::min(int(240 * fl), 255)), 1 + 3 * fl, true));
        p->drawPath(path);
        p->setPen(stagekit::pen(alpha(mix(glow, rgb(0xFFE6AA), 0.5), std::min(int(90 * fl), 255)), 2 + 14 * fl, true));
        p->drawPath(path);
    }
    p->setPen(Qt::NoPen);
    const int sparks = scaledCount(40);
    const double d = std::max(1, sparks - 1);
    const QColor sparkCol = mix(rgb(0xFFDCA0), glow, 0.35);
    for (int i = 0; i < sparks; ++i) {
        const double e = stagekit::fract((0.2 + 0.04 * (i % 5)) * t + 0.137 * i);
        const QPointF q(f.cx + 0.9 * f.w * (i / d - 0.5), L - (0.25 + 0.1 * (i % 3)) * f.h * e);
        stagekit::fillCircle(p, q, 0.4 + 1.6 * (1 - e), alpha(sparkCol, byteOf(220 * (1 - e))));
    }
    p->restore();
}

// ---------------------------------------------------------------- SpinDisk

SpinDiskStage::SpinDiskStage(QObject* parent)
    : StageWidget(parent)
{
}

void SpinDiskStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.4 * f.m;
    stagekit::open(this, p, f, rgb(0x0C0C23), 0.1);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(34);
    for (int k = 0; k < 3; ++k) {
        const QColor base = k == 0 ? mix(glow, stagekit::white(), 0.3) : mix(glow, rgb(0xC88CFF), stagekit::clamp01(0.35 * k));
        for (int i = 0; i < n; ++i) {
            const double u = double(i) / n;
            const double A = 3.4 * u + stagekit::kTau * k / 3 + 0.18 * t;
            const double tw = 0.5 + 0.5 * std::sin(0.5 * i + 1.4 * t + k);
            const double r = (0.1 + 0.9 * u) * R;
            const double s = 2 * tw * (1 - u) + 1.2;
            stagekit::fillCircle(p, QPointF(f.cx + r * std::cos(A), f.cy + 0.62 * r * std::sin(A)), s,
                                 alpha(base, byteOf((1 - 0.55 * u) * 150 * tw + 40)));
        }
    }
    stagekit::fillCircle(p, f.c(), 0.3 * R,
                         stagekit::radial(f.c(), 0.3 * R,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.5), stagekit::themed(this, 120, 70))},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- StardustStorm

StardustStormStage::StardustStormStage(QObject* parent)
    : StageWidget(parent)
{
}

void StardustStormStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double G = 0.44 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0A0A1E), 0.12));
    if (radii.isEmpty()) {
        const int n = scaledCount(320);
        QRandomGenerator g(23813);
        for (int i = 0; i < n; ++i) {
            const double r = 0.05 + 0.95 * std::pow(stagekit::draw(g, 1000) / 1000.0, 0.55);
            radii.append(r);
            angles.append(stagekit::draw(g, 1000) / 1000.0 * stagekit::kTau);
            sizes.append(0.8 + 2 * stagekit::draw(g, 100) / 100.0);
            tones.append(stagekit::draw(g, 1000) / 1000.0);
            speeds.append(0.55 / (r + 0.2) + 0.3);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    for (int j = 0; j < 4; ++j) {
        const double J = 1.6 * j + 0.12 * t;
        const QPointF q(f.cx + 0.42 * G * std::cos(J), f.cy + 0.3 * G * std::sin(J));
        p->setBrush(stagekit::radial(q, 0.55 * G, {{0.0, alpha(mix(glow, rgb(0xFFC8F0), 0.35), 26)}, {1.0, alpha(glow, 0)}}));
        p->drawEllipse(QRectF(q.x() - 0.55 * G, q.y() - 0.45 * G, 1.1 * G, 0.9 * G));
    }
    stagekit::fillCircle(p, f.c(), G,
                         stagekit::radial(f.c(), G,
                                          {{0.0, alpha(mix(glow, stagekit::white(), 0.4), stagekit::themed(this, 46, 30))},
                                           {0.6, alpha(glow, 16)},
                                           {1.0, alpha(glow, 0)}}));
    for (int i = 0; i < radii.size(); ++i) {
        const double a = angles[i] + 0.35 * speeds[i] * t;
        const QPointF q(f.cx + radii[i] * G * std::cos(a), f.cy + 0.7 * radii[i] * G * std::sin(a));
        const double fl = 0.5 + 0.5 * std::sin(0.9 * i + 1.8 * t);
        const QColor c1 = mix(glow, stagekit::white(), stagekit::clamp01(0.45 * tones[i] + 0.25));
        const QColor col = mix(c1, rgb(0xFFBEF0), stagekit::clamp01(0.18 * tones[i]));
        const double X = (2.1 - 0.5 * radii[i]) * sizes[i];
        stagekit::fillCircle(p, q, X, alpha(col, byteOf(180 * fl + 40)));
        if (i % 5 == 0)
            stagekit::fillCircle(p, q, 0.4 * X, alpha(stagekit::white(), byteOf(120 * fl)));
    }
    stagekit::fillCircle(p, f.c(), 0.18 * G,
                         stagekit::radial(f.c(), 0.18 * G,
                                          {{0.0, alpha(stagekit::white(), 235)},
                                           {0.5, alpha(mix(glow, stagekit::white(), 0.5), 140)},
                                           {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Starfall

StarfallStage::StarfallStage(QObject* parent)
    : StageWidget(parent)
{
}

void StarfallStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(rect, backgroundGradient(rect, rgb(0x0A0E28), 0.1));
    if (starts.isEmpty()) {
        const int n = scaledCount(80);
        QRandomGenerator g(64017);
        for (int i = 0; i < n; ++i) {
            starts.append(stagekit::draw(g, 1000) / 1000.0);
            speeds.append(0.1 + 0.25 * stagekit::draw(g, 100) / 100.0);
            lengths.append(0.06 + 0.16 * stagekit::draw(g, 100) / 100.0);
            phases.append(stagekit::draw(g, 1000) / 1000.0);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const QColor head = mix(glow, stagekit::white(), 0.7);
    for (int i = 0; i < starts.size(); ++i) {
        const double e = stagekit::fract(speeds[i] * t + phases[i]);
        const QPointF H(f.x0 + starts[i] * f.w + 0.18 * f.w * e, f.y0 - 0.1 * f.h + 1.2 * f.h * e);
        const QPointF T(H.x() - 0.35 * lengths[i] * f.h, H.y() - lengths[i] * f.h);
        stagekit::strokeLine(p, T, H, stagekit::pen(stagekit::linear(T, H, {{0.0, alpha(glow, 0)}, {1.0, alpha(head, 240)}}), 1.6, true));
        stagekit::fillCircle(p, H, 1.4, alpha(stagekit::white(), 220));
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, stagekit::themed(this, 8, 4), stagekit::themed(this, 150, 26));
}

// ---------------------------------------------------------------- StartrailRing

StartrailRingStage::StartrailRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void StartrailRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    stagekit::open(this, p, f, rgb(0x080A1E), 0.12);
    p->setBrush(Qt::NoBrush);
    stagekit::fillCircle(p, f.c(), 0.18 * R, stagekit::radial(f.c(), 0.18 * R, {{0.0, alpha(stagekit::white(), 220)}, {1.0, alpha(glow, 0)}}));
    p->setBrush(Qt::NoBrush);
    const int n = scaledCount(54);
    for (int i = 0; i < n; ++i) {
        const double s = 0.5 + 0.5 * std::sin(i + 1.2 * t);
        const double g = std::sin(2.3 * i);
        const double e = std::sin(1.7 * i);
        p->setPen(stagekit::pen(alpha(mix(rgb(0xB4D2FF), glow, stagekit::clamp01(0.4 * s)), byteOf(160 * s + 40)), 1.1, true));
        const double r = (0.55 + 0.45 * (0.5 + 0.5 * g)) * R;
        const double startDeg = (stagekit::kTau * i / n + 0.05 * t) * 180.0 / stagekit::kPi;
        p->drawArc(stagekit::circleRect(f.c(), r), stageArcAngle16(startDeg), int((6 + 10 * (0.5 + 0.5 * e)) * 16));
    }
    p->restore();
}

// ---------------------------------------------------------------- StarTrails

StarTrailsStage::StarTrailsStage(QObject* parent)
    : StageWidget(parent)
{
}

void StarTrailsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QPointF P0(f.cx, f.y0 + 0.22 * f.h);
    const double Rmax = 0.95 * f.m;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x1E285A), 0.1));
    if (trails.isEmpty()) {
        const int n = scaledCount(260);
        QRandomGenerator g(22439);
        for (int i = 0; i < n; ++i) {
            Trail tr;
            tr.phase = stagekit::draw(g, 628) / 100.0;
            tr.radius = 0.06 + 0.9 * stagekit::draw(g, 9400) / 10000.0;
            tr.speed = stagekit::draw(g, 70) / 100.0 / (tr.radius + 0.2) + 0.1;
            tr.width = 0.8 + stagekit::draw(g, 120) / 100.0;
            tr.colour = i % 5;
            trails.append(tr);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    for (const Trail& tr : qAsConst(trails)) {
        const double u = tr.phase + 0.12 * tr.speed * t;
        const double L = 0.55 + 0.9 * tr.radius;
        QColor col = tr.colour == 0 ? rgb(0xFFD2B4) : tr.colour == 1 ? rgb(0xBECDFF) : rgb(0xE6F0FF);
        if (lightTheme)
            col = mix(col, rgb(0x3C465A), 0.55);
        auto Q = [&](double th) { return QPointF(f.cx + Rmax * tr.radius * std::cos(th), P0.y() + 0.72 * Rmax * tr.radius * std::sin(th)); };
        for (int k = 0; k < 16; ++k) {
            const double D = 1 - k / 16.0;
            const int a8 = byteOf(150 * D * D);
            if (a8 == 0)
                continue;  // the last segment: invisible, and strokes are costly
            stagekit::strokeLine(p, Q(u - k * L / 16), Q(u - (k + 1) * L / 16),
                                 stagekit::pen(alpha(col, a8), (0.5 + 0.5 * D) * tr.width, true));
        }
    }
    stagekit::fillCircle(p, P0, 0.12 * Rmax,
                         stagekit::radial(P0, 0.12 * Rmax, {{0.0, alpha(mix(glow, inkColor(), 0.7), 220)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 28));
}

// ---------------------------------------------------------------- SupernovaRing

SupernovaRingStage::SupernovaRingStage(QObject* parent)
    : StageWidget(parent)
{
}

void SupernovaRingStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.4 * f.m;
    const double phi = std::fmod(t, 7) / 7;
    stagekit::open(this, p, f, rgb(0x060616), 0.1);
    p->setBrush(Qt::NoBrush);
    const QColor warm = mix(glow, rgb(0xFF785A), 0.4);
    const QColor pale = mix(glow, stagekit::white(), 0.35);
    for (int k = 0; k < 3; ++k) {
        const double fk = phi - 0.12 * k;
        if (fk <= 0)
            continue;
        const double g = 1 - fk;
        const double rho = (0.1 + 0.95 * fk) * R;
        auto E = [&](double x) {
            const double W = 0.85 + 0.15 * std::sin(9 * x + 1.5 * t + k);
            return QPointF(f.cx + rho * W * std::cos(x), f.cy + 0.92 * rho * W * std::sin(x));
        };
        for (int j = 0; j < 60; ++j) {
            const double th = stagekit::kTau * j / 60;
            const double a8 = (0.5 + 0.5 * std::sin(5 * th + t)) * 200 * g;
            stagekit::strokeLine(p, E(th), E(th + stagekit::kTau / 60), stagekit::pen(alpha(j % 4 == 0 ? warm : pale, byteOf(a8)), 1.4 + 2 * g));
        }
    }
    const double q = std::pow(0.5 + 0.5 * std::sin(4 * t), 3);
    const double rc = (0.1 + 0.05 * q) * R;
    stagekit::fillCircle(p, f.c(), rc,
                         stagekit::radial(f.c(), rc,
                                          {{0.0, alpha(stagekit::white(), 250)},
                                           {0.35, alpha(mix(glow, rgb(0xC8E6FF), 0.5), 200)},
                                           {1.0, alpha(glow, 0)}}));
    const int n = scaledCount(70);
    const QColor debris = alpha(mix(glow, rgb(0xFFC8AA), 0.45), byteOf(160 * (1 - phi)));
    const double grow = 0.25 + 0.8 * std::pow(phi, 0.8);
    for (int i = 0; i < n; ++i) {
        const double b = 2.39996 * i;
        const double d = (0.7 + 0.075 * (i % 5)) * grow * R;
        stagekit::fillCircle(p, QPointF(f.cx + d * std::cos(b), f.cy + 0.92 * d * std::sin(b)), 1.4, debris);
    }
    p->restore();
}

// ---------------------------------------------------------------- Supernova

SupernovaStage::SupernovaStage(QObject* parent)
    : StageWidget(parent)
{
}

void SupernovaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.55 * f.m;
    const double pulse = 0.5 + 0.5 * std::sin(1.3 * t);
    const QPointF c = f.c();
    stagekit::open(this, p, f, rgb(0x08081C), 0.14);
    stagekit::fillCircle(p, c, R,
                         stagekit::radial(c, R,
                                          {{0.0, alpha(rgb(0xFFF0DC), 120)},
                                           {0.25, alpha(rgb(0xFFAA78), 60)},
                                           {0.6, alpha(glow, 26)},
                                           {1.0, alpha(glow, 0)}}));
    const int n = scaledCount(28);
    const QColor tones[3] = {rgb(0xFFDCB4), rgb(0xA0DCFF), rgb(0xFFA0D2)};
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::kTau * i / n + 0.12 * t;
        const double hw = 0.01 + 0.008 * (0.5 + 0.5 * std::sin(2.1 * t + i));
        const double l = (0.75 + 0.25 * std::sin(1.3 * i + 1.7 * t)) * R;
        const QColor col = tones[i % 3];
        QPolygonF tri;
        tri << c << c + l * stagekit::dir(a - hw) << c + l * stagekit::dir(a + hw);
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::radial(c, l, {{0.0, alpha(col, 150)}, {0.5, alpha(col, 40)}, {1.0, alpha(col, 0)}}));
        p->drawPolygon(tri, Qt::OddEvenFill);
    }
    for (int k = 0; k < 3; ++k) {
        const double e = stagekit::fract(k / 3.0 + 0.35 * t);
        const double r = (0.15 + 0.9 * e) * R;
        stagekit::strokeCircle(p, c, r, stagekit::pen(alpha(rgb(0xFFF0DC), byteOf(200 * (1 - e))), 3 + 3 * (1 - e)));
        stagekit::strokeCircle(p, c, r, stagekit::pen(alpha(rgb(0xFFC896), byteOf(90 * (1 - e))), 14 * (1 - e)));
    }
    stagekit::fillCircle(p, c, (0.22 + 0.06 * pulse) * R,
                         stagekit::radial(c, 0.3 * R,
                                          {{0.0, alpha(stagekit::white(), 250)},
                                           {0.25, alpha(rgb(0xFFEBC8), 220)},
                                           {0.6, alpha(rgb(0xFFAA78), 90)},
                                           {1.0, alpha(glow, 0)}}));
    const int sparks = scaledCount(70);
    for (int i = 0; i < sparks; ++i) {
        const double l = stagekit::fract((0.15 + 0.02 * (i % 7)) * t + 0.137 * i);
        const double b = 2.39996 * i;
        const double d = (0.1 + 0.95 * l) * R;
        const QPointF q(f.cx + d * std::cos(b), f.cy + 0.92 * d * std::sin(b));
        const double r = 1 + 1.8 * (1 - l);
        stagekit::fillCircle(p, q, r, alpha(rgb(0xFFF5E6), byteOf(255 * (1 - l))));
        if (i % 3 == 0)
            stagekit::fillCircle(p, q, 3 * r, alpha(rgb(0xFFBE8C), byteOf(127.5 * (1 - l))));
    }
    p->restore();
}

// ---------------------------------------------------------------- rows

void appendSpacePresets(PresetTable& registry)
{
    registry.append(presetRow<NebulaStage>("nebula", "星云", "Nebula", "噪声星云在深空里分层漂移、呼吸"));
    registry.append(presetRow<GalaxyStage>("galaxy", "星系", "Galaxy", "旋臂粒子以不同角速度旋转，核心炽白"));
    registry.append(presetRow<ConstellationStage>("constellation", "星座", "Constellation", "漂浮的节点彼此连线，像一张呼吸的网"));
    registry.append(presetRow<MeteorStage>("meteor", "流星", "Meteors", "流星拖着渐隐的长尾划过星空"));
    registry.append(presetRow<DustStage>("dust", "星尘", "Dust", "细小的尘埃在光雾里漂浮、闪烁"));
    registry.append(presetRow<ParallaxStage>("parallax", "视差星空", "Parallax", "三层星空以不同速度漂移，银河横贯"));
    registry.append(presetRow<OrbitStage>("orbit", "轨道", "Orbits", "行星沿椭圆轨道运行，拖着光尾"));
    registry.append(presetRow<StarTrailsStage>("startrails", "星轨", "Star Trails", "长曝光式的星轨绕着极星旋转"));
    registry.append(presetRow<CometStage>("comet", "彗星", "Comet", "拖着长尾绕行的彗星"));
    registry.append(presetRow<OrbitRingStage>("orbitring", "星环", "Orbit Ring", "倾斜光环上运行的光点"));
    registry.append(presetRow<LinksStage>("links", "星座连线", "Constellation Links", "漂浮光点之间的连线"));
    registry.append(presetRow<DustBandStage>("dustband", "星尘光带", "Dust Band", "斜向流动的星尘"));
    registry.append(presetRow<ParticleNebulaStage>("particlenebula", "粒子星云", "Particle Nebula", "缓慢旋转的发光星云"));
    registry.append(presetRow<SpinDiskStage>("spindisk", "螺旋星系盘", "Spiral Disk", "由光点组成的旋臂"));
    registry.append(presetRow<StartrailRingStage>("startrailring", "星轨环", "Star Trail Ring", "长曝光式的环形星轨"));
    registry.append(presetRow<PulsarStage>("pulsar", "脉冲星", "Pulsar", "脉冲放射的星体"));
    registry.append(presetRow<DustVortexStage>("dustvortex", "星尘涡流", "Dust Vortex", "螺旋坠入中心的光尘"));
    registry.append(presetRow<OrbitDotsStage>("orbitdots", "光点轨道群", "Orbiting Dots", "多条倾斜轨道上的光点"));
    registry.append(presetRow<StarfallStage>("starfall", "星尘瀑布", "Starfall", "斜向坠落的星光"));
    registry.append(presetRow<NebulaRingStage>("nebularing", "星云环", "Nebula Ring", "缓慢旋转的星云光环"));
    registry.append(presetRow<SupernovaStage>("supernova", "超新星", "Supernova", "爆发核心、冲击波与火花"));
    registry.append(presetRow<GalaVortexStage>("galavortex", "银河旋涡", "Galactic Vortex", "高密度旋臂与亮核的星系"));
    registry.append(presetRow<NebulaBurstStage>("nebulaburst", "星云爆发", "Nebula Burst", "光尘云团的爆发与回缩"));
    registry.append(presetRow<CoronaStage>("corona", "日冕", "Solar Corona", "太阳日冕与耀斑"));
    registry.append(presetRow<MeteorImpactStage>("meteorimpact", "彗星撞击", "Meteor Impact", "彗星坠落与冲击波"));
    registry.append(presetRow<StardustStormStage>("starduststorm", "星尘风暴", "Stardust Storm", "盘旋的星尘风暴"));
    registry.append(presetRow<SolarFlareStage>("solarflare", "太阳耀斑", "Solar Flare", "日面上的爆发与日珥"));
    registry.append(presetRow<GalaxyCollisionStage>("galaxycollision", "星系相撞", "Galaxy Collision", "两个星系交缠融合"));
    registry.append(presetRow<MeteorShowerStage>("meteorshower", "流星雨", "Meteor Shower", "满天斜落的流星"));
    registry.append(presetRow<BlackHoleStage>("blackhole", "黑洞", "Black Hole", "吸积盘与引力透镜"));
    registry.append(presetRow<SupernovaRingStage>("supernovaring", "超新星遗迹", "Supernova Remnant", "膨胀的丝状遗迹"));
    registry.append(presetRow<NebulaPulseStage>("nebulapulse", "星云脉动", "Nebula Pulse", "呼吸般明灭的星云"));
    registry.append(presetRow<GravityLensStage>("gravitylens", "引力透镜", "Gravity Lens", "被引力扭曲的星光"));
}
