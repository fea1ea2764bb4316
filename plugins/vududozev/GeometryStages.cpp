// The Geometry category: wireframe solids, round bodies, lattices, grids and
// cell arrays. Classes in alphabetical order; the turntable placement of the
// 3-D stages is shared.
#include "GeometryStages.h"

#include "StageKit.h"

#include <QPainterPath>
#include <QVector3D>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::clamp01;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;
using stagekit::themed;
using stagekit::white;

Turntable::Turntable(double a, double b, double D_, double k_, double S_, const QPointF& c)
    : ca(std::cos(a))
    , sa(std::sin(a))
    , cb(std::cos(b))
    , sb(std::sin(b))
    , D(D_)
    , k(k_)
    , S(S_)
    , centre(c)
{
}

TurntablePoint Turntable::place(double x, double y, double z) const
{
    const double x1 = x * ca + z * sa;
    const double z1 = z * ca - x * sa;
    const double y2 = y * cb - z1 * sb;
    const double z2 = z1 * cb + y * sb;
    const double denominator = k * z2 + D;
    const double f = D / denominator;
    return {QPointF(centre.x() + x1 * S * f, centre.y() + y2 * S * f), z2, f, denominator};
}

bool Turntable::inFront(const TurntablePoint& p) const
{
    // Points at or behind the eye would be thrown across the canvas.
    return p.denominator >= 0.1 * D;
}

namespace geometrystages {

constexpr double kPhi = 1.6180339887;
constexpr double kInvPhi = 0.618033988768953;
constexpr double kGoldenAngle = 2.399963229728653;

QPen roundPen(const QColor& c, double width)
{
    return stagekit::pen(QBrush(c), width, true);
}

QPen roundJoinPen(const QColor& c, double width)
{
    return QPen(QBrush(c), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The backdrop alone, for stages whose layer stays in SourceOver.
void backdrop(StageWidget* s, QPainter* p, const Frame& f, const QColor& tint, double amount)
{
    p->fillRect(f.rect, QBrush(s->backgroundGradient(f.rect, tint, amount)));
}

// save, antialiasing on, no brush; composition left as it is.
void plainLayer(QPainter* p)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
}

// A soft disc of the colour fading to nothing at its rim.
void coreGlow(QPainter* p, const QPointF& c, double r, const QColor& inner, const QColor& outer)
{
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(c, r, {{0.0, inner}, {1.0, alpha(outer, 0)}}));
    p->drawEllipse(stagekit::circleRect(c, r));
}

// A model point of the solids, in double precision.
struct ModelPoint
{
    double x, y, z;
};

QVector<TurntablePoint> placeAll(const Turntable& tt, const QVector<ModelPoint>& model)
{
    QVector<TurntablePoint> out;
    out.reserve(model.size());
    for (const ModelPoint& v : model)
        out.append(tt.place(v.x, v.y, v.z));
    return out;
}

QVector<TurntablePoint> placeAll(const Turntable& tt, const QVector<QVector3D>& model)
{
    QVector<TurntablePoint> out;
    out.reserve(model.size());
    for (const QVector3D& v : model)
        out.append(tt.place(double(v.x()), double(v.y()), double(v.z())));
    return out;
}

// How an edge of a wireframe solid looks from its nearness n:
// colour mixed (mix0 + mixN·n) toward `toward`, alpha aN·n + a0,
// width wN·n + w0.
struct EdgeLook
{
    double c;
    double mix0, mixN;
    QColor toward;
    double aN, a0, wN, w0;
    bool roundJoin;
};

void drawEdge(QPainter* p, const QColor& glow, const TurntablePoint& a, const TurntablePoint& b, double n,
              const EdgeLook& look)
{
    n = clamp01(n);
    const QColor c = alpha(mix(glow, look.toward, look.mix0 + look.mixN * n), byteOf(look.aN * n + look.a0));
    const double width = look.wN * n + look.w0;
    stagekit::strokeLine(p, a.screen, b.screen, look.roundJoin ? roundJoinPen(c, width) : roundPen(c, width));
}

// The dots at the vertices: nearness v = 0.5 − c·depth; alpha 240 beyond
// 1, `low` at or below 0, else aN·v + low.
struct DotLook
{
    double c;
    int low;
    double aN;
    double radius;
};

void drawVertexDots(QPainter* p, const QColor& glow, const QVector<TurntablePoint>& pts, const DotLook& look)
{
    p->setPen(Qt::NoPen);
    for (const TurntablePoint& q : pts) {
        const double v = 0.5 - look.c * q.depth;
        const int a = v > 1.0 ? 240 : (v <= 0.0 ? look.low : byteOf(look.aN * v + look.low));
        stagekit::fillCircle(p, q.screen, look.radius, alpha(mix(glow, white(), 0.6), a));
    }
}

// Every pair i < j whose model distance passes the test, in pair order.
template <class P, class Test>
void drawPairEdges(QPainter* p, const QColor& glow, const QVector<P>& model,
                   const QVector<TurntablePoint>& pts, const EdgeLook& look, Test test)
{
    for (int i = 0; i < model.size(); ++i) {
        for (int j = i + 1; j < model.size(); ++j) {
            if (test(model[i], model[j]))
                drawEdge(p, glow, pts[i], pts[j], 0.5 - look.c * (pts[i].depth + pts[j].depth), look);
        }
    }
}

double squaredDistance(const ModelPoint& a, const ModelPoint& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The turntable of the solids: yaw ωa·t, tilt b0 + b1·sin(ωb·t).
Turntable solidTurntable(const Frame& f, double t, double wa, double b0, double b1, double wb, double S, double D,
                         double k)
{
    return Turntable(wa * t, b0 + b1 * std::sin(wb * t), D, k, S * f.m, f.c());
}

// The cell centres of an array with a margin of one step on every side.
struct CellLayout
{
    CellLayout(const Frame& f, int cols_, int rows_)
        : cols(cols_)
        , rows(rows_)
        , cw(f.w / (cols_ + 1))
        , ch(f.h / (rows_ + 1))
        , x0(f.x0)
        , y0(f.y0)
    {
    }
    QPointF centre(int e, int i) const { return QPointF(x0 + (i + 1) * cw, y0 + (e + 1) * ch); }
    double cell() const { return std::min(cw, ch); }
    int cols, rows;
    double cw, ch, x0, y0;
};

// The walk over a row-major mesh: per point, the pen its own values select,
// then the line to its right neighbour and the line to the one below.
// The pen of a mesh point: stagekit::pen(colour, width, round).
struct MeshPen
{
    QColor colour;
    double width;
    bool round;
};

// A dense mesh is thousands of strokes whose pens all differ: they are
// drawn straight into the picture where it allows, and a QPen is made only
// for a stroke QPainter draws; the painter is left with the last pen.
template <class PenOf>
void meshWalk(QPainter* p, const QVector<QPointF>& pts, int rows, int cols, PenOf penOf)
{
    const stageraster::Strokes direct(p);
    MeshPen last{QColor(), 0.0, false};
    auto stroke = [&](const QPointF& a, const QPointF& b, const MeshPen& pen) {
        last = pen;
        if (!direct.segment(a, b, pen.width, pen.round ? Qt::RoundCap : Qt::SquareCap, pen.colour)) {
            p->setPen(stagekit::pen(QBrush(pen.colour), pen.width, pen.round));
            p->drawLine(a, b);
        }
    };
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const int idx = i * cols + j;
            const MeshPen pen = penOf(idx);
            if (j + 1 < cols)
                stroke(pts[idx], pts[idx + 1], pen);
            if (i + 1 < rows)
                stroke(pts[idx], pts[idx + cols], pen);
        }
    }
    if (last.width > 0.0)
        p->setPen(stagekit::pen(QBrush(last.colour), last.width, last.round));
}

// The vignette of these stages: radius r·max(w, h).
void vignetteOf(QPainter* p, const Frame& f, double r, double s, int a1, int a2)
{
    stagekit::vignette(p, f, r * f.M, s, a1, a2);
}

} // namespace geometrystages

using geometrystages::backdrop;
using geometrystages::CellLayout;
using geometrystages::coreGlow;
using geometrystages::DotLook;
using geometrystages::EdgeLook;
using geometrystages::ModelPoint;
using geometrystages::plainLayer;
using geometrystages::roundJoinPen;
using geometrystages::roundPen;
using geometrystages::vignetteOf;

// ------------------------------------------------------------------ ArcArray

ArcArrayStage::ArcArrayStage(QObject* parent)
    : StageWidget(parent)
{
}

void ArcArrayStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const CellLayout cells(f, scaledCount(8), scaledCount(4));
    const double r = 0.3 * cells.cell();
    plainLayer(p);
    for (int e = 0; e < cells.rows; ++e) {
        for (int i = 0; i < cells.cols; ++i) {
            const double phi = 0.4 * i + 0.9 * t + 0.7 * e;
            const double s = std::sin(phi);
            const double u = 0.5 + 0.5 * s;
            const QColor c = mix(glow, white(), clamp01(0.15 + 0.35 * u));
            // The start grows with the clock: reduced modulo a turn before
            // the int conversion.
            const int start = stageArcAngle16(phi * 60.0);
            const int span = int((120.0 + 80.0 * s) * 16.0);
            const QRectF circle = stagekit::circleRect(cells.centre(e, i), r);
            p->setPen(roundPen(alpha(c, byteOf(150 * u + 80)), 1.8));
            p->drawArc(circle, start, span);
            p->setPen(roundPen(alpha(c, byteOf(40 * u + 20)), 5));
            p->drawArc(circle, start, span);
        }
    }
    p->restore();
}

// ----------------------------------------------------------------- Buckyball

BuckyballStage::BuckyballStage(QObject* parent)
    : StageWidget(parent)
{
}

bool BuckyballStage::supportsCount() const
{
    return false;
}

void BuckyballStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    QVector<QVector3D> model;
    model.reserve(60);
    for (int i = 0; i < 60; ++i) {
        const float y = 1.0f - (float(i) / 59.0f) * 2.0f;
        const float r = 1.0f - y * y > 0.0f ? std::sqrt(1.0f - y * y) : 0.0f;
        const double th = i * geometrystages::kGoldenAngle;
        model.append(QVector3D(float(std::cos(th)) * r, y, float(std::sin(th)) * r));
    }
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.4, 0.35, 0.2, 0.3, 0.26, 3, 0.35);
    const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
    plainLayer(p);
    const EdgeLook look{0.22, 0.15, 0.45, white(), 170, 50, 1, 0.8, false};
    geometrystages::drawPairEdges(p, glow, model, pts, look,
                                  [](const QVector3D& a, const QVector3D& b) { return (a - b).length() <= 0.46f; });
    p->restore();
}

// ------------------------------------------------------------------ CoinSpin

CoinSpinStage::CoinSpinStage(QObject* parent)
    : StageWidget(parent)
{
}

bool CoinSpinStage::supportsCount() const
{
    return false;
}

void CoinSpinStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double H = 0.28 * f.m;
    const double M = std::max(std::fabs(std::cos(0.9 * t)) * H, 0.04 * H);
    stagekit::open(this, p, f, rgb(0x0F1432), 0.08);
    p->setBrush(Qt::NoBrush);
    const QRectF hoop(f.cx - M, f.cy - H, 2 * M, 2 * H);
    p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 40, 26))), 16));
    p->drawEllipse(hoop);
    p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.5), 235)), 3));
    p->drawEllipse(hoop);
    p->setPen(stagekit::pen(QBrush(alpha(mix(glow, rgb(0xFF96DC), 0.4), 160)), 1.2));
    p->drawEllipse(QRectF(f.cx - 0.72 * M, f.cy - 0.72 * H, 1.44 * M, 1.44 * H));
    p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 80, 50))), 1));
    p->drawLine(QLineF(f.cx, f.cy - 1.15 * H, f.cx, f.cy + 1.15 * H));
    coreGlow(p, f.c(), 0.3 * H, alpha(mix(glow, white(), 0.5), themed(this, 80, 50)), glow);
    p->restore();
}

// ---------------------------------------------------------------------- Cube

CubeStage::CubeStage(QObject* parent)
    : StageWidget(parent)
{
}

void CubeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int n = std::max(2, scaledCount(4));
    // The lattice never outgrows its size at n = 4: with a fixed spacing the
    // near corners of a dense lattice pass behind the eye.
    const double spacing = 0.52 * std::min(1.0, 3.0 / (n - 1));
    const Turntable tt(0.42 * t, 0.55 + 0.16 * std::sin(0.31 * t), 2.1, 1, 0.3 * f.m, f.c());
    QVector<TurntablePoint> pts(n * n * n);
    const double mid = (n - 1) / 2.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < n; ++l)
                pts[i * n * n + j * n + l] = tt.place((i - mid) * spacing, (j - mid) * spacing, (l - mid) * spacing);
    stagekit::open(this, p, f, glow, 0.07);
    const QColor violet = rgb(0xA78BFA);
    auto strut = [&](int a, int b) {
        if (!tt.inFront(pts[a]) || !tt.inFront(pts[b]))
            return;
        const double F = clamp01(0.5 - (pts[a].depth + pts[b].depth) * 0.5 * 0.5);
        p->setPen(stagekit::pen(QBrush(alpha(mix(violet, glow, F), byteOf(95 * F + 20))), 1.2 * F + 0.8));
        p->drawLine(QLineF(pts[a].screen, pts[b].screen));
    };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int l = 0; l < n; ++l) {
                const int idx = i * n * n + j * n + l;
                if (i + 1 < n)
                    strut(idx, idx + n * n);
                if (j + 1 < n)
                    strut(idx, idx + n);
                if (l + 1 < n)
                    strut(idx, idx + 1);
            }
        }
    }
    p->setPen(Qt::NoPen);
    for (int idx = 0; idx < pts.size(); ++idx) {
        if (!tt.inFront(pts[idx]))
            continue;
        const double w = clamp01(0.5 - 0.5 * pts[idx].depth);
        const double A = 180 * w + 40;
        p->setBrush(alpha(glow, byteOf((0.4 * std::sin(2 * t + 0.7 * idx) + 0.6) * A)));
        p->drawEllipse(stagekit::circleRect(pts[idx].screen, 1.8 * w + 0.8));
    }
    coreGlow(p, f.c(), 0.15 * f.m, alpha(glow, themed(this, 70, 40)), glow);
    p->restore();
    vignetteOf(p, f, 0.85, 0.65, themed(this, 12, 4), themed(this, 155, 36));
}

// ------------------------------------------------------------------ Diamonds

DiamondsStage::DiamondsStage(QObject* parent)
    : StageWidget(parent)
{
}

void DiamondsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const CellLayout cells(f, scaledCount(11), scaledCount(6));
    const double base = 0.34 * cells.cell();
    plainLayer(p);
    for (int e = 0; e < cells.rows; ++e) {
        for (int i = 0; i < cells.cols; ++i) {
            const double phi = 0.3 * i + 1.1 * t - 0.25 * e;
            const double u = 0.5 + 0.5 * std::sin(phi);
            const double size = (0.75 * u + 0.35) * base;
            const QPointF c = cells.centre(e, i);
            QPolygonF poly;
            for (int j = 0; j < 4; ++j) {
                const double a = j * stagekit::kPi / 2 + 0.35 * phi + 0.7853981633974483;
                poly << QPointF(c.x() + std::cos(a) * size, c.y() + std::sin(a) * size * 1.25);
            }
            p->setPen(roundJoinPen(alpha(mix(glow, white(), clamp01(0.12 + 0.4 * u)), byteOf(160 * u + 70)), 1.3));
            p->drawPolygon(poly, Qt::OddEvenFill);
        }
    }
    p->restore();
}

// -------------------------------------------------------------------- Dodeca

DodecaStage::DodecaStage(QObject* parent)
    : StageWidget(parent)
{
}

bool DodecaStage::supportsCount() const
{
    return false;
}

void DodecaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    using geometrystages::kInvPhi;
    using geometrystages::kPhi;
    QVector<ModelPoint> model;
    for (int sx : {1, -1})
        for (int sy : {1, -1})
            for (int sz : {1, -1})
                model.append({double(sx), double(sy), double(sz)});
    for (int s : {-1, 1}) {
        for (int u : {-1, 1}) {
            model.append({0, s * kInvPhi, u * kPhi});
            model.append({s * kInvPhi, u * kPhi, 0});
            model.append({s * kPhi, 0, u * kInvPhi});
        }
    }
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.4, 0.35, 0.2, 0.27, 0.14, 3.4, 0.3);
    const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
    plainLayer(p);
    const EdgeLook look{0.15, 0.15, 0.5, white(), 170, 60, 1, 1, false};
    geometrystages::drawPairEdges(p, glow, model, pts, look, [](const ModelPoint& a, const ModelPoint& b) {
        return geometrystages::squaredDistance(a, b) <= 1.7;
    });
    p->restore();
}

// ------------------------------------------------------------------- DotMesh

DotMeshStage::DotMeshStage(QObject* parent)
    : StageWidget(parent)
{
}

void DotMeshStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int cols = std::max(2, scaledCount(40));
    const int rows = std::max(2, scaledCount(24));
    stagekit::open(this, p, f, glow, 0.05);
    QVector<QPointF> pts(rows * cols);
    QVector<double> heights(rows * cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const double C = double(j) / (cols - 1);
            const double R = double(i) / (rows - 1);
            const double v = 1.6 * (std::sin(7 * C + 1.1 * t) * std::cos(6 * R - 0.8 * t)
                                    + 0.5 * std::sin(11 * (C + R) + 0.6 * t));
            heights[i * cols + j] = v;
            pts[i * cols + j] = QPointF(f.x0 + j * f.w / (cols - 1), f.y0 + i * f.h / (rows - 1) - 9 * v);
        }
    }
    geometrystages::meshWalk(p, pts, rows, cols, [&](int idx) {
        const double q = 0.35 * heights[idx] + 0.25;
        const int a = q > 1 ? 50 : (q > 0 ? byteOf(40 * q + 10) : 10);
        return geometrystages::MeshPen{alpha(glow, a), 0.7, false};
    });
    p->setPen(Qt::NoPen);
    for (int idx = 0; idx < pts.size(); ++idx) {
        const double B = clamp01(0.5 * heights[idx] + 0.5);
        p->setBrush(alpha(mix(glow, white(), 0.35 * B), byteOf(170 * B + 60)));
        p->drawEllipse(stagekit::circleRect(pts[idx], 1.8 * B + 0.8));
    }
    p->restore();
    vignetteOf(p, f, 0.86, 0.62, themed(this, 10, 4), themed(this, 150, 28));
}

// ----------------------------------------------------------------- DotSphere

DotSphereStage::DotSphereStage(QObject* parent)
    : StageWidget(parent)
{
}

void DotSphereStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1432), 0.08);
    const int n = std::max(2, scaledCount(220));
    const Turntable tt(0, 0, 3, 0.5, 0.3 * f.m, f.c());
    p->setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        const double y = 1.0 - 2.0 * i / (n - 1);
        const double r = 1.0 - y * y > 0 ? std::sqrt(1.0 - y * y) : 0.0;
        const double th = geometrystages::kGoldenAngle * i + 0.4 * t;
        const TurntablePoint q = tt.place(r * std::cos(th), y, r * std::sin(th));
        const double o = clamp01(0.55 - 0.35 * q.depth);
        p->setBrush(alpha(mix(glow, white(), 0.2 + 0.4 * o), byteOf(200 * o + 50)));
        p->drawEllipse(stagekit::circleRect(q.screen, 1.4 * o + 1.2));
    }
    coreGlow(p, f.c(), 0.27 * f.m, alpha(glow, themed(this, 26, 16)), glow);
    p->restore();
}

// ------------------------------------------------------------------ FlagGrid

FlagGridStage::FlagGridStage(QObject* parent)
    : StageWidget(parent)
{
}

void FlagGridStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const int cols = scaledCount(26);
    const int rows = scaledCount(12);
    const double cw = f.w / cols;
    const double ch = f.h / rows;
    // Only y moves, so the vertical lines never drift sideways.
    auto at = [&](double x, double y) {
        return QPointF(x, y + 0.05 * f.h * (0.5 * std::sin(6 * x / f.w + 1.1 * t) + 0.5 * std::sin(4 * y / f.h - 0.8 * t)));
    };
    plainLayer(p);
    for (int c = 0; c <= cols; ++c) {
        const double x = f.x0 + c * cw;
        QPainterPath path(at(x, f.y0));
        for (int i = 1; i <= rows; ++i)
            path.lineTo(at(x, f.y0 + i * ch));
        const double g = double(c) / cols;
        const double sg = std::sin(stagekit::kPi * g);
        p->setPen(stagekit::pen(
            QBrush(alpha(glow, byteOf((0.5 * std::sin(9 * g - 2 * t) + 0.5) * 110 * sg + (40 * sg + 28)))), 1));
        p->drawPath(path);
    }
    for (int r = 0; r <= rows; ++r) {
        const double y = f.y0 + r * ch;
        QPainterPath path(at(f.x0, y));
        for (int i = 1; i <= cols; ++i)
            path.lineTo(at(f.x0 + i * cw, y));
        p->setPen(stagekit::pen(QBrush(alpha(glow, byteOf(90 * (1 - double(r) / rows) + 24))), 1));
        p->drawPath(path);
    }
    p->restore();
}

// ----------------------------------------------------------------- GridPulse

GridPulseStage::GridPulseStage(QObject* parent)
    : StageWidget(parent)
{
}

void GridPulseStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, rgb(0x0A0C28), 0.12);
    const double hy = f.y0 + 0.42 * f.h;
    const double yb = f.y0 + f.h;
    plainLayer(p);
    const int n = scaledCount(10);
    p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 40, 26))), 1));
    for (int i = -n; i <= n; ++i)
        p->drawLine(QLineF(f.cx, hy, f.cx + 3.6 * f.w * i / n, yb));
    const int k = scaledCount(9);
    for (int j = 1; j <= k; ++j) {
        const double l = double(j) / k;
        const double y = hy + (yb - hy) * std::pow(l, 1.8);
        p->setPen(stagekit::pen(QBrush(alpha(glow, byteOf(60 * l + 20))), 1));
        p->drawLine(QLineF(f.x0, y, f.x0 + f.w, y));
    }
    p->fillRect(QRectF(f.x0, hy - 30, f.w, 60),
                stagekit::linear(QPointF(0, hy - 30), QPointF(0, hy + 30),
                                 {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, themed(this, 70, 40))}, {1.0, alpha(glow, 0)}}));
    const int sweeps = scaledCount(3);
    for (int j = 0; j < sweeps; ++j) {
        const double l = std::fmod(double(j) / sweeps + 0.35 * t, 1.0);
        const double y = hy + (yb - hy) * std::pow(l, 1.8);
        p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.4), byteOf((1 - l) * 200))), 1.6));
        p->drawLine(QLineF(f.x0, y, f.x0 + f.w, y));
    }
    p->restore();
}

// ------------------------------------------------------------------ GridWarp

GridWarpStage::GridWarpStage(QObject* parent)
    : StageWidget(parent)
{
}

void GridWarpStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double hy = f.y0 + 0.42 * f.h;
    const double yb = f.y0 + f.h;
    stagekit::open(this, p, f, rgb(0x060818), 0.16);
    const int n = scaledCount(14);
    const double step = 0.11 * f.w * 14 / n;
    for (int i = -n; i <= n; ++i) {
        const double d = std::min(1.0, std::abs(i) / double(n + 2));
        p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.15 + 0.4 * (1 - d)), byteOf((1 - d) * 110 + 30))), 1));
        p->drawLine(QLineF(f.cx, hy, f.cx + i * step, yb));
    }
    const int g = scaledCount(16);
    for (int j = 0; j < g; ++j) {
        const double D = std::pow(std::fmod(double(j) / g + 0.35 * t, 1.0), 2.4);
        p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.35), byteOf(170 * D + 30))), 1.6 * D + 1));
        const double y = hy + (yb - hy) * D;
        const double half = (0.94 * D + 0.06) * f.w;
        p->drawLine(QLineF(f.cx - half, y, f.cx + half, y));
    }
    p->setPen(Qt::NoPen);
    const int k = scaledCount(40);
    for (int j = 0; j < k; ++j) {
        const double G = std::fmod(0.137 * j + 0.8 * t, 1.0);
        const double u = 0.5 * f.w * G * G;
        const double a = 2.39996 * j;
        p->setBrush(alpha(mix(glow, white(), 0.6), byteOf(200 * G)));
        p->drawEllipse(stagekit::circleRect(QPointF(f.cx + u * std::cos(a), hy + 0.8 * u * std::sin(a)), 1.2 * G + 1));
    }
    p->setBrush(stagekit::linear(QPointF(0, hy - 0.1 * f.h), QPointF(0, hy + 0.12 * f.h),
                                 {{0.0, alpha(glow, 0)}, {0.55, alpha(mix(glow, white(), 0.45), 70)}, {1.0, alpha(glow, 0)}}));
    p->drawRect(QRectF(f.x0, hy - 0.1 * f.h, f.w, 0.22 * f.h));
    p->restore();
}

// ------------------------------------------------------------------ HaloGrid

HaloGridStage::HaloGridStage(QObject* parent)
    : StageWidget(parent)
{
}

void HaloGridStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const CellLayout cells(f, scaledCount(6), scaledCount(3));
    const double base = 0.42 * cells.cell();
    stagekit::open(this, p, f, glow, 0.05);
    p->setPen(Qt::NoPen);
    for (int e = 0; e < cells.rows; ++e) {
        for (int i = 0; i < cells.cols; ++i) {
            const double o = 0.5 + 0.5 * std::sin(0.55 * i + t + 0.8 * e);
            const double r = (0.45 * o + 0.55) * base;
            const QColor K = (i + e) % 3 == 0 ? rgb(0xFFA0C8) : glow;
            const QPointF c = cells.centre(e, i);
            p->setBrush(stagekit::radial(c, r,
                                         {{0.0, alpha(mix(K, white(), 0.6), byteOf(110 * o + 120))},
                                          {0.35, alpha(K, byteOf(80 * o + 50))},
                                          {1.0, alpha(K, 0)}}));
            p->drawEllipse(stagekit::circleRect(c, r));
        }
    }
    p->restore();
    vignetteOf(p, f, 0.9, 0.62, themed(this, 10, 4), themed(this, 150, 28));
}

// --------------------------------------------------------------------- Helix

HelixStage::HelixStage(QObject* parent)
    : StageWidget(parent)
{
}

void HelixStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1432), 0.08);
    p->setPen(Qt::NoPen);
    const int n = scaledCount(60);
    const double A = 0.12 * f.w;
    const double H = 0.34 * f.h;
    const QColor strands[2] = {glow, rgb(0xFF8CD2)};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < n; ++i) {
            const double s = double(i) / n;
            const double phi = 4 * stagekit::kPi * s + 1.2 * t + k * stagekit::kPi;
            const double v = 0.5 + 0.5 * std::sin(phi);
            p->setBrush(alpha(strands[k], byteOf(170 * v + 70)));
            // Narrower toward both ends.
            const QPointF c(f.cx + (0.4 * std::sin(stagekit::kPi * s) + 0.6) * A * std::cos(phi), f.cy - H + 2 * H * s);
            p->drawEllipse(stagekit::circleRect(c, 2.4 * v + 1.6));
        }
    }
    p->setBrush(alpha(glow, themed(this, 50, 30)));
    p->drawRoundedRect(QRectF(f.cx - 2, f.cy - H, 4, 2 * H), 2, 2);
    p->restore();
}

// ------------------------------------------------------------------ HexPulse

HexPulseStage::HexPulseStage(QObject* parent)
    : StageWidget(parent)
{
}

void HexPulseStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = std::clamp(0.055 * f.m, 22.0, 40.0) / std::max(density, 0.25);
    const double rowStep = 1.7320508075688772 * R;
    const double colStep = 1.5 * R;
    const double L = std::sqrt(f.w * f.w + f.h * f.h);
    const QPointF A(f.cx + 0.26 * f.w * std::sin(0.45 * t), f.cy + 0.24 * f.h * std::cos(0.37 * t));
    const double rA = std::fmod(0.26 * t, 1.0) * 1.15 * L;
    const QPointF B(f.cx + 0.3 * f.w * std::cos(0.29 * t + 2), f.cy + 0.26 * f.h * std::sin(0.33 * t + 1));
    const double rB = std::fmod(0.26 * t + 0.5, 1.0) * 1.15 * L;
    const double W = 0.055 * L;
    stagekit::open(this, p, f, glow, 0.06);
    QPainterPath hexagon;
    for (int k = 0; k < 6; ++k) {
        const QPointF v = R * stagekit::dir((30.0 + 60.0 * k) * stagekit::kPi / 180.0);
        if (k == 0)
            hexagon.moveTo(v);
        else
            hexagon.lineTo(v);
    }
    hexagon.closeSubpath();
    auto weight = [W](const QPointF& P, const QPointF& c, double r) {
        const double d = (std::hypot(P.x() - c.x(), P.y() - c.y()) - r) / W;
        return std::exp(-d * d);
    };
    for (int row = 0;; ++row) {
        const double yr = (row - 1) * rowStep;
        if (!(yr < f.h + rowStep))
            break;
        const double off = row % 2 == 1 ? 0.75 * R : 0.0;
        for (int col = 0;; ++col) {
            const double xc = (col - 1) * colStep;
            if (!(xc < f.w + colStep))
                break;
            const QPointF P(f.x0 + xc + off, f.y0 + yr);
            const double g = std::max(weight(P, A, rA), weight(P, B, rB));
            const double K = std::sin((yr + xc) * 0.012 + 0.9 * t);
            p->save();
            p->translate(P);
            if (g > 0.02) {
                p->setPen(Qt::NoPen);
                p->setBrush(alpha(glow, byteOf(38 * g)));
                p->drawPath(hexagon);
            }
            p->setBrush(Qt::NoBrush);
            p->setPen(stagekit::pen(QBrush(alpha(glow, byteOf(170 * g + ((0.5 * K + 0.5) * 24 + 16)))), 1.4 * g + 0.8));
            p->drawPath(hexagon);
            p->restore();
        }
    }
    p->restore();
    vignetteOf(p, f, 0.85, 0.6, themed(this, 12, 4), themed(this, 160, 36));
}

// --------------------------------------------------------------------- Icosa

IcosaStage::IcosaStage(QObject* parent)
    : StageWidget(parent)
{
}

bool IcosaStage::supportsCount() const
{
    return false;
}

void IcosaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double P = geometrystages::kPhi;
    const QVector<ModelPoint> model{{0, 1, P},  {0, -1, P},  {0, 1, -P},  {0, -1, -P}, {1, P, 0},  {-1, P, 0},
                                    {1, -P, 0}, {-1, -P, 0}, {P, 0, 1},   {P, 0, -1},  {-P, 0, 1}, {-P, 0, -1}};
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.45, 0.35, 0.2, 0.3, 0.16, 3.2, 0.35);
    const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
    plainLayer(p);
    const EdgeLook look{0.14, 0.15, 0.5, white(), 170, 70, 1.1, 1, false};
    geometrystages::drawPairEdges(p, glow, model, pts, look, [](const ModelPoint& a, const ModelPoint& b) {
        return std::fabs(geometrystages::squaredDistance(a, b) - 4.0) <= 0.2;
    });
    geometrystages::drawVertexDots(p, glow, pts, DotLook{0.14, 80, 160, 2});
    p->restore();
}

// ------------------------------------------------------------------ MeshWave

MeshWaveStage::MeshWaveStage(QObject* parent)
    : StageWidget(parent)
{
}

void MeshWaveStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int cols = std::max(2, scaledCount(34));
    const int rows = std::max(2, scaledCount(24));
    const double G = 0.66 * f.m;
    // The plane is tilted by 1.02 rad about the horizontal axis.
    const double tc = 0.5233659512516495;
    const double ts = 0.852108021949363;
    struct Rec
    {
        double f, v;
    };
    QVector<QPointF> pts(rows * cols);
    QVector<Rec> recs(rows * cols);
    for (int i = 0; i < rows; ++i) {
        const double pp = (double(i) / (rows - 1) - 0.5) * 2;
        const double rowWave = 0.09 * std::sin(3.4 * pp - 0.85 * t);
        for (int j = 0; j < cols; ++j) {
            const double q = (double(j) / (cols - 1) - 0.5) * 2;
            const double v = 0.16 * std::sin(4.2 * q + 1.15 * t) + rowWave + 0.05 * std::cos(6 * (q + pp) + 0.6 * t);
            const double y1 = pp * tc - v * ts;
            const double z = pp * ts + v * tc;
            const double sc = 3 / (z + 3 + 2.6);
            pts[i * cols + j] = QPointF(f.cx + q * sc * G * 1.15, f.cy + y1 * sc * G * 1.15);
            recs[i * cols + j] = {sc, v};
        }
    }
    stagekit::open(this, p, f, glow, 0.07);
    const QColor violet = rgb(0xA78BFA);
    for (const auto& pass : {std::pair<double, double>(3.2, 14), std::pair<double, double>(0.9, 120)}) {
        geometrystages::meshWalk(p, pts, rows, cols, [&](int idx) {
            const Rec& r = recs[idx];
            return geometrystages::MeshPen{
                alpha(mix(violet, glow, clamp01(2.2 * r.v + 0.5)), byteOf(pass.second * (0.65 * r.f + 0.35))),
                (0.8 * r.f + 0.6) * pass.first, true};
        });
    }
    p->setPen(Qt::NoPen);
    for (int i = 0; i < rows; i += 3) {
        for (int j = 0; j < cols; j += 3) {
            const double v = recs[i * cols + j].v;
            if (v < 0.13)
                continue;
            double s = (v - 0.13) * 5;
            int a = 0;
            if (s > 1) {
                s = 1;
                a = 160;
            } else {
                a = byteOf(160 * s);
            }
            p->setBrush(alpha(rgb(0xEBF5FF), a));
            p->drawEllipse(stagekit::circleRect(pts[i * cols + j], 0.4 + 1.4 * s));
        }
    }
    p->restore();
    p->fillRect(f.rect, stagekit::radial(QPointF(f.cx, f.y0 + 0.18 * f.h), 0.55 * f.w,
                                         {{0.0, alpha(glow, 30)}, {1.0, alpha(glow, 0)}}));
    vignetteOf(p, f, 0.85, 0.6, 12, 170);
}

// -------------------------------------------------------------- MinimalArray

MinimalArrayStage::MinimalArrayStage(QObject* parent)
    : StageWidget(parent)
{
}

void MinimalArrayStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const CellLayout cells(f, scaledCount(9), scaledCount(5));
    const double base = 0.28 * cells.cell();
    plainLayer(p);
    for (int e = 0; e < cells.rows; ++e) {
        for (int i = 0; i < cells.cols; ++i) {
            const double phi = 0.35 * i + 0.7 * t + 0.5 * e;
            const double u = 0.5 + 0.5 * std::sin(phi);
            const double rho = phi * 40 * stagekit::kPi / 180;
            const double size = (0.4 * u + 0.7) * base;
            const QPointF c = cells.centre(e, i);
            QPolygonF poly;
            if ((e + i) % 2 == 1) {
                for (int j = 0; j < 4; ++j)
                    poly << c + size * stagekit::dir(j * stagekit::kPi / 2 + rho + stagekit::kPi / 4);
            } else {
                for (int j = 0; j < 3; ++j)
                    poly << c + size * stagekit::dir(j * stagekit::kTau / 3 + rho - stagekit::kPi / 2);
            }
            p->setPen(roundJoinPen(alpha(mix(glow, white(), clamp01(0.15 + 0.35 * u)), byteOf(140 * u + 90)), 1.4));
            p->drawPolygon(poly, Qt::OddEvenFill);
        }
    }
    p->restore();
}

// -------------------------------------------------------------------- Mobius

MobiusStage::MobiusStage(QObject* parent)
    : StageWidget(parent)
{
}

void MobiusStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1432), 0.1);
    const int n = scaledCount(64);
    p->setPen(Qt::NoPen);
    const Turntable tt(0.5 * t, 0, 2.4, 0.35, 0.24 * f.m, f.c());
    // The 0.92 flattens the ring vertically.
    auto band = [&tt](double phi, double s) {
        const double rho = 1 + s * std::cos(phi / 2);
        return tt.place(rho * std::cos(phi), 0.92 * rho * std::sin(phi), s * std::sin(phi / 2)).screen;
    };
    for (int i = 0; i < n; ++i) {
        const double p0 = stagekit::kTau * i / n;
        const double p1 = stagekit::kTau * (i + 1) / n;
        QPolygonF quad;
        quad << band(p0, -0.42) << band(p0, 0.42) << band(p1, 0.42) << band(p1, -0.42);
        p->setBrush(alpha(mix(glow, white(), 0.25 + 0.35 * (0.5 * std::sin(0.8 * t + 2 * p0) + 0.5)),
                          themed(this, 110, 70)));
        p->drawPolygon(quad, Qt::OddEvenFill);
    }
    p->restore();
    vignetteOf(p, f, 0.9, 0.6, themed(this, 10, 4), themed(this, 150, 28));
}

// ---------------------------------------------------------------------- Octa

OctaStage::OctaStage(QObject* parent)
    : StageWidget(parent)
{
}

bool OctaStage::supportsCount() const
{
    return false;
}

void OctaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QVector<ModelPoint> model{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.5, 0.4, 0.25, 0.33, 0.22, 3, 0.4);
    const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
    plainLayer(p);
    const EdgeLook look{0.18, 0.15, 0.5, white(), 170, 70, 1.2, 1.2, false};
    geometrystages::drawPairEdges(p, glow, model, pts, look, [](const ModelPoint& a, const ModelPoint& b) {
        return geometrystages::squaredDistance(a, b) <= 2.5;
    });
    geometrystages::drawVertexDots(p, glow, pts, DotLook{0.18, 80, 160, 2.4});
    p->restore();
}

// ----------------------------------------------------------------- RingArray

RingArrayStage::RingArrayStage(QObject* parent)
    : StageWidget(parent)
{
}

void RingArrayStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const CellLayout cells(f, scaledCount(8), scaledCount(4));
    const double R = 0.48 * cells.cell();
    plainLayer(p);
    for (int e = 0; e < cells.rows; ++e) {
        for (int i = 0; i < cells.cols; ++i) {
            const double phi = std::fmod(0.11 * i + 0.6 * t + 0.19 * e, 1.0);
            const double rho = (0.85 * phi + 0.15) * R;
            const double fade = 1 - phi;
            const QColor c = (e + i) % 2 == 1 ? glow : mix(glow, rgb(0xFFA0DC), 0.4);
            const QPointF centre = cells.centre(e, i);
            p->setPen(roundPen(alpha(c, byteOf(220 * fade)), 1.6));
            p->drawEllipse(stagekit::circleRect(centre, rho));
            p->setPen(roundPen(alpha(c, byteOf(60 * fade)), 5));
            p->drawEllipse(stagekit::circleRect(centre, rho));
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(c, 190));
            p->drawEllipse(stagekit::circleRect(centre, 0.08 * R));
            p->setBrush(Qt::NoBrush);
        }
    }
    p->restore();
}

// -------------------------------------------------------------- RingedSphere

RingedSphereStage::RingedSphereStage(QObject* parent)
    : StageWidget(parent)
{
}

bool RingedSphereStage::supportsCount() const
{
    return false;
}

void RingedSphereStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double E = 0.22 * f.m;
    backdrop(this, p, f, rgb(0x0C102D), 0.08);
    plainLayer(p);
    const QRectF ring(-1.7 * E, -0.45 * E, 3.4 * E, 0.9 * E);
    p->save();
    p->translate(f.cx, f.cy);
    p->rotate(-18);
    p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 80, 50))), 2));
    p->drawArc(ring, 0, 2880);
    p->restore();
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx - 0.35 * E, f.cy - 0.4 * E), 2 * E,
                                 {{0.0, alpha(mix(glow, white(), 0.55), themed(this, 240, 200))},
                                  {0.5, alpha(glow, themed(this, 170, 120))},
                                  {1.0, alpha(mix(glow, stagekit::black(), 0.7), themed(this, 150, 90))}}));
    p->drawEllipse(stagekit::circleRect(f.c(), E));
    p->save();
    p->translate(f.cx, f.cy);
    p->rotate(-18);
    p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.5), 220)), 2.4));
    p->setBrush(Qt::NoBrush);
    p->drawArc(ring, 2880, 2880);
    p->restore();
    // The moon runs on the ring ellipse turned by −18°, always over the planet.
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(white(), 235));
    const double u = 1.7 * E * std::cos(0.8 * t);
    const double v = 0.45 * E * std::sin(0.8 * t);
    const QPointF moon(f.cx + u * 0.9510565162951535 + v * 0.3090169943749474,
                       f.cy - u * 0.3090169943749474 + v * 0.9510565162951535);
    p->drawEllipse(stagekit::circleRect(moon, 2.6));
    p->restore();
}

// ---------------------------------------------------------------- RippleGrid

RippleGridStage::RippleGridStage(QObject* parent)
    : StageWidget(parent)
{
}

void RippleGridStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, rgb(0x0C102D), 0.08);
    const int cols = scaledCount(26);
    const int rows = scaledCount(14);
    const double cw = f.w / cols;
    const double ch = f.h / rows;
    // Both coordinates move by the same amount, along the diagonal.
    auto at = [&](double x, double y) {
        double rho = std::hypot(x - f.cx, y - f.cy);
        if (0.5 * f.w > 1)
            rho /= 0.5 * f.w;
        const double d = 10 * std::sin(18 * rho - 3 * t) * std::exp(-1.6 * rho);
        return QPointF(x + d, y + d);
    };
    plainLayer(p);
    for (int c = 0; c <= cols; ++c) {
        const double x = f.x0 + c * cw;
        QPainterPath path(at(x, f.y0));
        for (int i = 1; i <= rows; ++i)
            path.lineTo(at(x, f.y0 + i * ch));
        p->setPen(stagekit::pen(QBrush(alpha(glow, byteOf(110 * std::sin(stagekit::kPi * c / cols) + 30))), 1));
        p->drawPath(path);
    }
    for (int r = 0; r <= rows; ++r) {
        const double y = f.y0 + r * ch;
        QPainterPath path(at(f.x0, y));
        for (int i = 1; i <= cols; ++i)
            path.lineTo(at(f.x0 + i * cw, y));
        p->setPen(stagekit::pen(QBrush(alpha(glow, byteOf(90 * std::sin(stagekit::kPi * r / rows) + 24))), 1));
        p->drawPath(path);
    }
    p->restore();
}

// -------------------------------------------------------------------- Solids

SolidsStage::SolidsStage(QObject* parent)
    : StageWidget(parent)
{
}

bool SolidsStage::supportsCount() const
{
    return false;
}

void SolidsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, glow, 0.05);
    const QVector<ModelPoint> model{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.55, 0.35, 0.22, 0.37, 0.2, 2.6, 0.45);
    const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
    plainLayer(p);
    const EdgeLook look{0.14, 0.15, 0.45, white(), 170, 70, 1, 1.2, true};
    for (const auto& e : edges) {
        const TurntablePoint& a = pts[e[0]];
        const TurntablePoint& b = pts[e[1]];
        geometrystages::drawEdge(p, glow, a, b, 0.5 - (a.depth + b.depth) * 0.5 * 0.28, look);
    }
    geometrystages::drawVertexDots(p, glow, pts, DotLook{0.28, 90, 150, 2.2});
    coreGlow(p, f.c(), 0.34 * f.m, alpha(glow, themed(this, 24, 14)), glow);
    p->restore();
}

// --------------------------------------------------------------- SpiralArray

SpiralArrayStage::SpiralArrayStage(QObject* parent)
    : StageWidget(parent)
{
}

void SpiralArrayStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.38 * f.m;
    stagekit::open(this, p, f, rgb(0x0F0C2D), 0.1);
    p->setBrush(Qt::NoBrush);
    const int arms = scaledCount(5);
    const int segments = scaledCount(22);
    for (int a = 0; a < arms; ++a) {
        const QColor col = a % 2 == 1 ? glow : mix(glow, rgb(0xFFA0DC), 0.45);
        for (int i = 0; i < segments; ++i) {
            const double c = double(i) / segments;
            const double th = 3 * c + stagekit::kTau * a / arms + 0.22 * t;
            const double v = 0.5 + 0.5 * std::sin(0.6 * i + 1.5 * t + a);
            p->setPen(roundPen(alpha(col, byteOf(v * 190 * (1 - 0.5 * c) + 40)), 1.6 * (1 - c) + 1.2));
            const double K = 0.1 * (1 - c) + 0.1;
            const double r1 = (0.88 * c + 0.12) * R;
            const double r2 = r1 * (1 + 0.5 * K);
            p->drawLine(QLineF(f.c() + r1 * stagekit::dir(th), f.c() + r2 * stagekit::dir(th + K)));
        }
    }
    coreGlow(p, f.c(), 0.22 * R, alpha(mix(glow, white(), 0.5), themed(this, 100, 60)), glow);
    p->restore();
}

// ---------------------------------------------------------------- SpringCoil

SpringCoilStage::SpringCoilStage(QObject* parent)
    : StageWidget(parent)
{
}

void SpringCoilStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, rgb(0x0F1230), 0.08);
    const double L = 0.54 * f.h;
    const double bob = 0.09 * L * std::sin(0.9 * t);
    const double stretch = 1 + 0.12 * std::sin(1.3 * t);
    const double pulse = std::fmod(0.32 * t, 1.0);
    const double r = 0.16 * f.m;
    const double b = 0.45;
    const Turntable tt(0, b, 6, 1.2, r, f.c());
    // On tall canvases the length over a radius taken from the short side
    // would bring the ends behind the eye: the axial extent in model units
    // is limited so that the perspective denominator stays at least a
    // quarter of D (0.65 L is the farthest an end reaches with stretch and
    // bob).
    const double limit = (0.75 * tt.D / tt.k - std::cos(b)) / std::sin(b);
    const double reach = 0.65 * L / r;
    const double axial = reach > limit ? limit / reach : 1.0;
    const int n = scaledCount(300);
    plainLayer(p);
    TurntablePoint last{};
    for (int i = 0; i <= n; ++i) {
        const double e = double(i) / n;
        const double phi = 7 * e * stagekit::kTau + 1.1 * t;
        const double l = (e - 0.5) * L * stretch + bob;
        const TurntablePoint q = tt.place(std::cos(phi), axial * l / r, std::sin(phi));
        if (i >= 1 && tt.inFront(q) && tt.inFront(last)) {
            const double u = clamp01(0.5 - 0.35 * q.depth);
            const double g = std::exp(-160 * (e - pulse) * (e - pulse));
            const QLineF seg(last.screen, q.screen);
            p->setPen(roundPen(alpha(mix(glow, white(), clamp01(0.15 + 0.45 * u)), byteOf(150 * u + 60)), 1.4 * u + 1.2));
            p->drawLine(seg);
            if (g > 0.02) {
                p->setPen(roundPen(alpha(mix(glow, white(), 0.7), std::min(255, int(240 * g))), 3 * g + 2));
                p->drawLine(seg);
            }
        }
        last = q;
    }
    p->restore();
}

// -------------------------------------------------------------------- Stella

StellaStage::StellaStage(QObject* parent)
    : StageWidget(parent)
{
}

bool StellaStage::supportsCount() const
{
    return false;
}

void StellaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const Turntable tt = geometrystages::solidTurntable(f, t, 0.45, 0.35, 0.2, 0.3, 0.2, 3, 0.4);
    plainLayer(p);
    for (int k = 0; k < 2; ++k) {
        const double s = k == 0 ? 1.0 : -1.0;
        const QVector<ModelPoint> model{{s, s, s}, {s, -s, -s}, {-s, s, -s}, {-s, -s, s}};
        const QVector<TurntablePoint> pts = geometrystages::placeAll(tt, model);
        const EdgeLook look{0.18, 0.15, 0.45, k == 0 ? white() : rgb(0xFF96DC), 165, 80, 1.1, 1.2, false};
        geometrystages::drawPairEdges(p, glow, model, pts, look, [](const ModelPoint&, const ModelPoint&) { return true; });
        geometrystages::drawVertexDots(p, glow, pts, DotLook{0.18, 90, 150, 2.4});
    }
    p->restore();
}

// ----------------------------------------------------------------- TorusDots

TorusDotsStage::TorusDotsStage(QObject* parent)
    : StageWidget(parent)
{
}

void TorusDotsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, rgb(0x0F1230), 0.08);
    p->setPen(Qt::NoPen);
    const int rings = scaledCount(44);
    const int tube = std::max(3, scaledCount(8));
    const Turntable tt(0, 0.95, 3, 1.1, 0.26 * f.m, f.c());
    const QColor pink = rgb(0xFFA0DC);
    for (int i = 0; i < rings; ++i) {
        const double g = stagekit::kTau * i / rings + 0.5 * t;
        for (int j = 0; j < tube; ++j) {
            const double u = stagekit::kTau * j / tube;
            const double rho = 1 + 0.38 * std::cos(u);
            const TurntablePoint q = tt.place(rho * std::cos(g), 0.38 * std::sin(u), rho * std::sin(g));
            const double v = clamp01(0.5 - 0.35 * q.depth);
            p->setBrush(alpha(mix(glow, pink, (j % 3) * 0.3), byteOf(190 * v + 40)));
            p->drawEllipse(stagekit::circleRect(q.screen, 1.4 * v + 1));
        }
    }
    p->restore();
}

// ----------------------------------------------------------------- TorusKnot

TorusKnotStage::TorusKnotStage(QObject* parent)
    : StageWidget(parent)
{
}

void TorusKnotStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    backdrop(this, p, f, rgb(0x5A46A0), 0.12);
    const int s = scaledCount(150);
    if (s != starPositions.size()) {
        // The same seed gives the same field for a count, whatever the canvas.
        QRandomGenerator g(40001);
        starPositions.resize(s);
        for (QPointF& star : starPositions) {
            const double y = stagekit::draw(g, 10000) / 10000.0;
            const double x = stagekit::draw(g, 10000) / 10000.0;
            star = QPointF(x, y);
        }
    }
    p->save();
    p->setPen(Qt::NoPen);
    for (int i = 0; i < starPositions.size(); ++i) {
        p->setBrush(alpha(rgb(0xDCE8FF), int((0.5 * std::sin(1.7 * i + 0.9 * t) + 0.5) * 100 + 25)));
        const QPointF& star = starPositions[i];
        p->drawEllipse(QRectF(f.x0 + star.x() * f.w - 0.8, f.y0 + star.y() * f.h - 0.8, 1.6, 1.6));
    }
    p->restore();
    const int N = scaledCount(420);
    const Turntable tt(0.27 * t, 0.42 * t, 6, 1, 0.098 * f.m, f.c());
    QVector<QPointF> P(N + 1);
    QVector<double> F(N + 1);
    for (int j = 0; j <= N; ++j) {
        const double u = 6.283185307179586 * j / N;
        const double rr = 2 + std::cos(3 * u);
        const TurntablePoint q = tt.place(rr * std::cos(2 * u), rr * std::sin(2 * u), 1.55 * std::sin(3 * u));
        P[j] = q.screen;
        F[j] = q.factor;
    }
    p->save();
    p->setCompositionMode(blendMode());
    p->setBrush(Qt::NoBrush);
    const QColor violet = rgb(0xA78BFA);
    const QColor rose = rgb(0xFF7AB6);
    const double passes[3][2] = {{9, 10}, {3.4, 34}, {1.5, 190}};
    // Over a thousand short round strokes, each with its own pen: drawn
    // straight into the picture where it allows.
    const stageraster::Strokes direct(p);
    for (int pass = 0; pass < 3; ++pass) {
        for (int k = 0; k < N; ++k) {
            const double o = (F[k] + F[k + 1]) / 2;
            const double A = pass == 2 ? passes[pass][1] * o * o : passes[pass][1] * o;
            const double tau = double(k) / N;
            const QColor c = tau < 0.5 ? mix(glow, violet, clamp01(2 * tau)) : mix(violet, rose, clamp01(2 * (tau - 0.5)));
            const QColor colour = alpha(c, byteOf(A));
            const double width = (0.65 * o + 0.55) * passes[pass][0];
            if (!direct.segment(P[k], P[k + 1], width, Qt::RoundCap, colour)) {
                p->setPen(roundPen(colour, width));
                p->drawLine(QLineF(P[k], P[k + 1]));
            }
        }
    }
    const int highlights = scaledCount(3);
    const QImage image = glowSprite(64, rgb(0xF0FAFF));
    for (int q = 0; q < highlights; ++q) {
        const double v = std::fmod(double(q) / highlights + 0.1 * t, 1.0);
        const int index = int(v * N);
        const double pf = F[index];
        p->setOpacity(0.35 * pf + 0.55);
        const double half = (0.5 * pf + 0.7) * 26;
        p->drawImage(QRectF(P[index].x() - half, P[index].y() - half, 2 * half, 2 * half), image,
                     QRectF(0, 0, image.width(), image.height()));
    }
    p->restore();
    vignetteOf(p, f, 0.85, 0.6, 10, 160);
}

// ----------------------------------------------------------------- WireGlobe

WireGlobeStage::WireGlobeStage(QObject* parent)
    : StageWidget(parent)
{
}

void WireGlobeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    backdrop(this, p, f, rgb(0x0F1632), 0.08);
    plainLayer(p);
    const int n = scaledCount(3);
    p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 90, 60))), 1));
    for (int i = -n; i <= n; ++i) {
        const double d = i * (stagekit::kPi / 2) / (n + 1);
        const double e = R * std::cos(d);
        if (e < 1)
            continue;
        const double q = 0.98 * R * std::sin(d);
        // q is signed and the rectangle is normalised, so i and −i stroke
        // the same ellipse twice, one over the other.
        p->drawEllipse(QRectF(f.cx - e, f.cy - q, 2 * e, 2 * q));
    }
    const int k = scaledCount(6);
    for (int j = 0; j < k; ++j) {
        const double fj = j * stagekit::kPi / k + 0.35 * t;
        const double g = std::fabs(std::cos(fj)) * R;
        const int a = lightTheme ? 40 : byteOf(std::fabs(std::sin(fj)) * 60 + 40);
        p->setPen(stagekit::pen(QBrush(alpha(glow, a)), 1));
        p->drawEllipse(QRectF(f.cx - std::max(g, 0.5), f.cy - R, g > 0.5 ? 2 * g : 1, 2 * R));
    }
    p->setPen(stagekit::pen(QBrush(alpha(mix(glow, white(), 0.4), 160)), 1.4));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(f.c(), R, {{0.0, alpha(glow, themed(this, 26, 16))},
                                            {0.85, alpha(glow, themed(this, 14, 8))},
                                            {1.0, alpha(glow, 0)}}));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->restore();
}
