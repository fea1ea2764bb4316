#include "AiSilhouettes.h"

#include "AiEffectSpec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace aisil {

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace aisil

double aiEllipseMask(double x, double y, double cx, double cy, double rx, double ry, double s)
{
    const double dx = (x - cx) / std::max(rx, 0.001);
    const double dy = (y - cy) / std::max(ry, 0.001);
    const double d = std::sqrt(dx * dx + dy * dy);
    return aisil::clamp01((s - (d - 1.0)) / std::max(s, 0.001));
}

double aiBoxMask(double x, double y, double cx, double cy, double hw, double hh, double s)
{
    const double e = std::max(std::abs(x - cx) - hw, std::abs(y - cy) - hh);
    return aisil::clamp01((s - e) / std::max(s, 0.001));
}

double aiSegmentGlow(double x, double y, double x1, double y1, double x2, double y2, double w)
{
    const double ex = x2 - x1, ey = y2 - y1;
    const double p = aisil::clamp01(((x - x1) * ex + (y - y1) * ey) / std::max(ex * ex + ey * ey, 0.0001));
    const double dx = x - (x1 + p * ex), dy = y - (y1 + p * ey);
    return std::exp(-(10.0 + 80.0 * w) * std::sqrt(dx * dx + dy * dy));
}

double aiEllipseRing(double x, double y, double cx, double cy, double rx, double ry, double w)
{
    const double dx = (x - cx) / std::max(rx, 0.001);
    const double dy = (y - cy) / std::max(ry, 0.001);
    const double d = std::sqrt(dx * dx + dy * dy);
    return std::exp(-(18.0 + 90.0 * w) * std::abs(d - 1.0));
}

QString aiSilhouetteName(int mode, const QString& maskId, double variant)
{
    const QString mask = maskId.trimmed().toLower();
    if (!mask.isEmpty())
        return mask;
    const int i = aiRoundParam(variant);
    switch (mode) {
    case 10:
        if (i == 1 || i == 4)
            return QStringLiteral("fish");
        if (i == 2 || i == 5)
            return QStringLiteral("bird");
        return QStringLiteral("butterfly");
    case 11:
        if (i >= 1 && i <= 6 && (i % 2) == 1)
            return QStringLiteral("leaf");
        return QStringLiteral("tree");
    case 12:
        return i <= 2 ? QStringLiteral("portrait_head") : QStringLiteral("person_full");
    default:
        return QString();
    }
}

namespace aisil {

// E ellipse (softness s), B box (s), S segment glow (w = k·t), R ellipse
// ring (w = k·t), L the leaf's widened ellipse, T the fish tail.
enum Kind : char { E, B, S, R, L, T };

struct Prim
{
    Kind kind;
    double weight;
    double a, b, c, d;
    double k;          // S, R: thickness factor
    double lnWeight = 0.0;
    double invLen2 = 0.0; // S: 1 / max(squared length, 0.0001)
};

struct Shape
{
    const char* name;
    std::vector<Prim> prims;
};

Prim e(double cx, double cy, double rx, double ry, double w = 1.0) { return {E, w, cx, cy, rx, ry, 0}; }
Prim b(double cx, double cy, double hw, double hh, double w = 1.0) { return {B, w, cx, cy, hw, hh, 0}; }
Prim s(double x1, double y1, double x2, double y2, double k, double w = 1.0) { return {S, w, x1, y1, x2, y2, k}; }
Prim r(double cx, double cy, double rx, double ry, double k, double w = 1.0) { return {R, w, cx, cy, rx, ry, k}; }

std::vector<Shape> buildShapes();

const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> table = buildShapes();
    return table;
}

std::vector<Shape> buildShapes()
{
    std::vector<Shape> table = {
        {"butterfly", {e(-0.32, 0.18, 0.3, 0.44), e(0.32, 0.18, 0.3, 0.44), e(-0.24, -0.3, 0.22, 0.3),
                       e(0.24, -0.3, 0.22, 0.3), b(0, -0.04, 0.06, 0.58), s(0, 0.46, -0.18, 0.72, 0.45),
                       s(0, 0.46, 0.18, 0.72, 0.45), s(-0.1, 0.12, -0.48, 0.42, 0.35, 0.65),
                       s(0.1, 0.12, 0.48, 0.42, 0.35, 0.65)}},
        {"fish", {e(-0.05, 0, 0.55, 0.28), {T, 1.0, 0, 0, 0, 0, 0}, e(0.46, 0.04, 0.18, 0.13, 0.85),
                  s(0.1, 0, 0.55, 0.18, 1), s(-0.12, 0.16, -0.4, 0.44, 0.75), s(-0.08, -0.16, -0.32, -0.38, 0.65),
                  e(0.42, 0.08, 0.035, 0.035, 0.9)}},
        {"bird", {e(0, -0.08, 0.24, 0.16), e(0.22, -0.02, 0.13, 0.1, 0.9), s(-0.05, -0.02, -0.82, 0.34, 1),
                  s(0.05, -0.02, 0.82, 0.34, 1), s(-0.05, -0.08, -0.58, -0.34, 0.8), s(0.05, -0.08, 0.58, -0.34, 0.8),
                  s(0.34, 0, 0.52, 0.06, 0.45), s(-0.2, -0.12, -0.46, -0.3, 0.45)}},
        {"cat", {e(-0.04, -0.12, 0.5, 0.32), e(0.36, 0.09, 0.19, 0.17), e(0.24, 0.24, 0.09, 0.09, 0.88),
                 e(0.46, 0.22, 0.09, 0.09, 0.88), s(0.28, 0.18, 0.16, 0.38, 0.65), s(-0.34, -0.04, -0.68, 0.18, 0.72),
                 s(-0.66, 0.18, -0.56, 0.42, 0.55), s(-0.2, -0.3, -0.22, -0.52, 0.88), s(0.16, -0.3, 0.16, -0.52, 0.88),
                 s(-0.02, -0.28, -0.06, -0.5, 0.68), s(0.44, 0.08, 0.66, 0.14, 0.32), s(0.44, 0.02, 0.66, -0.02, 0.32)}},
        {"dog", {e(-0.06, -0.12, 0.5, 0.25), e(0.46, 0.06, 0.22, 0.18), e(0.64, 0, 0.12, 0.09, 0.9),
                 s(0.44, 0.18, 0.36, 0.48, 1), s(0.56, 0.17, 0.66, 0.42, 1), s(-0.48, 0, -0.78, 0.3, 1),
                 s(-0.78, 0.3, -0.7, 0.5, 0.7), s(-0.28, -0.3, -0.3, -0.62, 1), s(0.2, -0.3, 0.2, -0.62, 1),
                 s(-0.04, -0.3, -0.08, -0.6, 0.75), s(0.44, -0.02, 0.76, -0.02, 0.45)}},
        {"crab", {e(0, -0.04, 0.44, 0.25), e(-0.18, 0.25, 0.055, 0.075), e(0.18, 0.25, 0.055, 0.075),
                  s(-0.16, 0.17, -0.19, 0.34, 0.45), s(0.16, 0.17, 0.19, 0.34, 0.45), s(-0.34, 0.06, -0.68, 0.32, 0.85),
                  s(0.34, 0.06, 0.68, 0.32, 0.85), e(-0.78, 0.38, 0.13, 0.1), e(0.78, 0.38, 0.13, 0.1),
                  s(-0.72, 0.36, -0.88, 0.5, 0.45), s(-0.72, 0.36, -0.94, 0.28, 0.45), s(0.72, 0.36, 0.88, 0.5, 0.45),
                  s(0.72, 0.36, 0.94, 0.28, 0.45), s(-0.3, -0.1, -0.62, -0.28, 0.55), s(-0.16, -0.18, -0.48, -0.48, 0.55),
                  s(0.16, -0.18, 0.48, -0.48, 0.55), s(0.3, -0.1, 0.62, -0.28, 0.55), s(-0.36, 0, -0.7, -0.08, 0.55),
                  s(-0.28, -0.2, -0.58, -0.58, 0.55), s(0.28, -0.2, 0.58, -0.58, 0.55), s(0.36, 0, 0.7, -0.08, 0.55)}},
        {"car", {b(0, -0.08, 0.62, 0.18), b(-0.08, 0.16, 0.34, 0.16), b(-0.22, 0.16, 0.14, 0.1, 0.55),
                 b(0.12, 0.16, 0.16, 0.1, 0.55), b(0.64, -0.06, 0.08, 0.08, 0.85), r(-0.36, -0.32, 0.16, 0.16, 1),
                 r(0.36, -0.32, 0.16, 0.16, 1), e(-0.36, -0.32, 0.06, 0.06, 0.75), e(0.36, -0.32, 0.06, 0.06, 0.75)}},
        {"bicycle", {r(-0.42, -0.28, 0.22, 0.22, 1), r(0.42, -0.28, 0.22, 0.22, 1), s(-0.42, -0.28, -0.08, 0.1, 1),
                     s(-0.08, 0.1, 0.42, -0.28, 1), s(-0.42, -0.28, 0.1, -0.28, 1), s(0.1, -0.28, -0.08, 0.1, 1),
                     s(0.1, 0.02, 0.34, 0.2, 0.8), s(-0.1, 0.12, -0.1, 0.32, 0.6), s(-0.18, 0.32, 0.08, 0.32, 0.45)}},
        {"motorcycle", {r(-0.42, -0.28, 0.19, 0.19, 1), r(0.42, -0.28, 0.19, 0.19, 1), b(-0.02, -0.08, 0.4, 0.16),
                        e(-0.1, 0.12, 0.22, 0.12, 0.9), s(0.18, 0.08, 0.62, 0.26, 1), s(-0.2, 0.02, -0.48, 0.22, 1),
                        s(0.44, 0.1, 0.7, 0.08, 0.55)}},
        {"airplane", {b(0, 0, 0.68, 0.06), e(0.64, 0, 0.16, 0.08), s(-0.1, 0, -0.52, 0.42, 1), s(-0.1, 0, -0.52, -0.42, 1),
                      s(0.48, 0, 0.78, 0.22, 1), s(0.48, 0, 0.78, -0.22, 1), s(-0.46, 0, -0.72, 0.18, 0.75),
                      s(-0.46, 0, -0.72, -0.18, 0.75)}},
        {"ball", {e(0, 0, 0.48, 0.48), s(-0.42, 0, 0.42, 0, 0.5, 0.65), s(0, -0.42, 0, 0.42, 0.5, 0.65)}},
        {"football", {e(0, 0, 0.58, 0.34), s(-0.28, -0.08, 0.28, -0.08, 0.5), s(-0.24, 0.08, 0.24, 0.08, 0.5)}},
        {"basketball", {e(0, 0, 0.5, 0.5), s(-0.48, 0, 0.48, 0, 0.5, 0.75), s(0, -0.48, 0, 0.48, 0.5, 0.75),
                        s(-0.28, -0.42, 0.28, 0.42, 0.45, 0.65), s(0.28, -0.42, -0.28, 0.42, 0.45, 0.65)}},
        {"racket", {e(0, 0.22, 0.34, 0.46), e(0, 0.22, 0.22, 0.32, 0.45), s(0, -0.18, 0, -0.78, 1),
                    s(-0.18, 0.22, 0.18, 0.22, 0.45, 0.6), s(0, -0.08, 0, 0.5, 0.45, 0.6)}},
        {"dumbbell", {b(0, 0, 0.46, 0.06), b(-0.56, 0, 0.14, 0.28), b(0.56, 0, 0.14, 0.28), b(-0.36, 0, 0.08, 0.22),
                      b(0.36, 0, 0.08, 0.22)}},
        {"tree", {b(0, -0.46, 0.1, 0.36), s(0, -0.2, -0.28, 0.22, 0.9), s(0, -0.16, 0.3, 0.18, 0.9), e(0, 0.28, 0.5, 0.42),
                  e(-0.3, 0.04, 0.3, 0.26), e(0.3, 0.04, 0.3, 0.26), e(0, 0.58, 0.34, 0.22)}},
        {"leaf", {{L, 1.0, 0, 0, 0.48, 0.8, 0}, s(0, -0.75, 0, 0.78, 0.7, 0.75), s(0, -0.12, -0.24, 0.22, 0.45, 0.75),
                  s(0, 0.04, 0.26, 0.36, 0.45, 0.75)}},
        {"portrait_head", {e(0, 0.22, 0.34, 0.42), b(0, -0.18, 0.16, 0.18), e(0, -0.55, 0.68, 0.26),
                           e(-0.14, 0.26, 0.035, 0.025, 0.65), e(0.14, 0.26, 0.035, 0.025, 0.65),
                           s(-0.12, 0.02, 0.12, 0.02, 0.35, 0.55)}},
        {"person_full", {e(0, 0.62, 0.2, 0.2), b(0, 0.12, 0.22, 0.34), s(-0.17, 0.25, -0.58, -0.12, 1),
                         s(0.17, 0.25, 0.58, -0.12, 1), e(-0.64, -0.15, 0.08, 0.08, 0.85), e(0.64, -0.15, 0.08, 0.08, 0.85),
                         s(-0.1, -0.18, -0.3, -0.78, 1), s(0.1, -0.18, 0.3, -0.78, 1), e(-0.32, -0.82, 0.1, 0.05, 0.85),
                         e(0.32, -0.82, 0.1, 0.05, 0.85)}},
        // The fallback: a plain winged outline for names the table lacks.
        {"", {e(-0.28, 0.12, 0.32, 0.48), e(0.28, 0.12, 0.32, 0.48), e(-0.22, -0.3, 0.24, 0.3), e(0.22, -0.3, 0.24, 0.3),
              b(0, -0.04, 0.07, 0.58)}},
    };
    // Per-primitive constants the cell loop would otherwise recompute.
    for (Shape& shape : table) {
        for (Prim& p : shape.prims) {
            p.lnWeight = std::log(p.weight);
            const double ex = p.c - p.a, ey = p.d - p.b;
            p.invLen2 = 1.0 / std::max(ex * ex + ey * ey, 0.0001);
        }
    }
    return table;
}

int fallbackIndex()
{
    return int(shapes().size()) - 1;
}

// The value of one primitive, weighted, or 0 when it cannot exceed best
// (lnBest = log(best)); skipping those changes no maximum.
inline double primValue(const Prim& p, double x, double y, double t, double sft, double lnBest)
{
    switch (p.kind) {
    case E:
    case L: {
        const double xx = p.kind == L ? x * (1.0 + 0.7 * std::abs(y)) : x;
        const double dx = (xx - p.a) / std::max(p.c, 0.001);
        const double dy = (y - p.b) / std::max(p.d, 0.001);
        const double d2 = dx * dx + dy * dy;
        if (d2 <= 1.0 && sft >= 0.001)
            return p.weight;
        const double lim = 1.0 + sft;
        if (d2 >= lim * lim)
            return 0.0;
        return p.weight * clamp01((sft - (std::sqrt(d2) - 1.0)) / std::max(sft, 0.001));
    }
    case B: {
        const double ee = std::max(std::abs(x - p.a) - p.c, std::abs(y - p.b) - p.d);
        return p.weight * clamp01((sft - ee) / std::max(sft, 0.001));
    }
    case S: {
        const double ex = p.c - p.a, ey = p.d - p.b;
        const double q = clamp01(((x - p.a) * ex + (y - p.b) * ey) * p.invLen2);
        const double dx = x - (p.a + q * ex), dy = y - (p.b + q * ey);
        const double kk = 10.0 + 80.0 * p.k * t;
        // w·exp(−kk·dist) > best  ⇔  kk·dist < ln w − ln best
        const double room = p.lnWeight - lnBest;
        const double d2 = dx * dx + dy * dy;
        if (room <= 0.0 || kk * kk * d2 >= room * room)
            return 0.0;
        return p.weight * std::exp(-kk * std::sqrt(d2));
    }
    case R: {
        const double dx = (x - p.a) / std::max(p.c, 0.001);
        const double dy = (y - p.b) / std::max(p.d, 0.001);
        const double off = std::abs(std::sqrt(dx * dx + dy * dy) - 1.0);
        const double kk = 18.0 + 90.0 * p.k * t;
        if (kk * off >= p.lnWeight - lnBest)
            return 0.0;
        return p.weight * std::exp(-kk * off);
    }
    case T: {
        if (x < -0.92 || x > -0.48)
            return 0.0;
        const double h = 0.42 * clamp01(-(x + 0.48) / 0.38);
        return p.weight * clamp01((sft - (std::abs(y) - h)) / std::max(sft, 0.001));
    }
    }
    return 0.0;
}

// A cheap lower bound of log(v) for v > 0 (ln m ≥ 1 − 1/m): pruning with it
// never drops a primitive that could exceed v.
double lnLowerBound(double v)
{
    int e = 0;
    const double m = std::frexp(v, &e);
    return e * 0.69314718055994530942 + (1.0 - 1.0 / m);
}

} // namespace aisil

int aiSilhouetteIndex(const QString& name)
{
    const QString n = name.trimmed().toLower();
    const auto& table = aisil::shapes();
    for (int i = 0; i + 1 < int(table.size()); ++i) {
        if (n == QLatin1String(table[size_t(i)].name))
            return i;
    }
    return aisil::fallbackIndex();
}

double aiSilhouetteValue(int index, double x, double y, double t, double s)
{
    const auto& table = aisil::shapes();
    if (index < 0 || index >= int(table.size()))
        index = aisil::fallbackIndex();
    double best = 0.0;
    double lnBest = -std::numeric_limits<double>::infinity();
    for (const aisil::Prim& p : table[size_t(index)].prims) {
        const double v = aisil::primValue(p, x, y, t, s, lnBest);
        if (v > best) {
            best = v;
            if (best >= 1.0)
                return 1.0;
            lnBest = aisil::lnLowerBound(best);
        }
    }
    return best;
}

double aiSilhouetteMask(const QString& name, double x, double y, double t, double s)
{
    return aiSilhouetteValue(aiSilhouetteIndex(name), x, y, t, s);
}

double aiSilhouetteReach(int index, double t, double s, double eps)
{
    const auto& table = aisil::shapes();
    if (index < 0 || index >= int(table.size()))
        index = aisil::fallbackIndex();
    eps = std::max(eps, 1e-12);
    double reach = 0.0;
    for (const aisil::Prim& p : table[size_t(index)].prims) {
        double ext = 0.0;
        switch (p.kind) {
        case aisil::E:
        case aisil::L:
            ext = std::hypot(p.a, p.b) + std::max(std::max(p.c, p.d), 0.001) * (1.0 + s);
            break;
        case aisil::B:
            ext = std::hypot(std::abs(p.a) + p.c + s, std::abs(p.b) + p.d + s);
            break;
        case aisil::S: {
            const double kk = 10.0 + 80.0 * p.k * t;
            const double glow = p.weight > eps ? std::log(p.weight / eps) / kk : 0.0;
            ext = std::max(std::hypot(p.a, p.b), std::hypot(p.c, p.d)) + glow;
            break;
        }
        case aisil::R: {
            const double kk = 18.0 + 90.0 * p.k * t;
            const double glow = p.weight > eps ? std::log(p.weight / eps) / kk : 0.0;
            ext = std::hypot(p.a, p.b) + std::max(std::max(p.c, p.d), 0.001) * (1.0 + glow);
            break;
        }
        case aisil::T:
            ext = std::hypot(0.92, 0.42 + s);
            break;
        }
        reach = std::max(reach, ext);
    }
    return reach;
}

namespace aisil {

// Distance between two axis-aligned rectangles (0 when they meet).
double rectGap(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1)
{
    const double dx = std::max({bx0 - ax1, ax0 - bx1, 0.0});
    const double dy = std::max({by0 - ay1, ay0 - by1, 0.0});
    return std::sqrt(dx * dx + dy * dy);
}

// An upper bound of a primitive's weighted value over a rectangle.
double primBound(const Prim& p, double t, double s, double eps, double x0, double y0, double x1, double y1)
{
    switch (p.kind) {
    case E:
    case L: {
        const double rx = std::max(p.c, 0.001) * (1.0 + s), ry = std::max(p.d, 0.001) * (1.0 + s);
        return rectGap(x0, y0, x1, y1, p.a - rx, p.b - ry, p.a + rx, p.b + ry) > 0.0 ? 0.0 : p.weight;
    }
    case B:
        return rectGap(x0, y0, x1, y1, p.a - p.c - s, p.b - p.d - s, p.a + p.c + s, p.b + p.d + s) > 0.0 ? 0.0
                                                                                                      : p.weight;
    case S: {
        // No point of the tile is nearer the segment than its centre's
        // distance less half the tile's diagonal.
        const double kk = 10.0 + 80.0 * p.k * t;
        const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
        const double ex = p.c - p.a, ey = p.d - p.b;
        const double q = clamp01(((cx - p.a) * ex + (cy - p.b) * ey) * p.invLen2);
        const double dx = cx - (p.a + q * ex), dy = cy - (p.b + q * ey);
        const double gap = std::max(0.0, std::sqrt(dx * dx + dy * dy) - 0.5 * std::hypot(x1 - x0, y1 - y0));
        return p.weight * std::exp(-kk * gap);
    }
    case R: {
        // Outside the outline grown by the glow's reach the value is below eps.
        const double kk = 18.0 + 90.0 * p.k * t;
        const double grow = 1.0 + (p.weight > eps ? std::log(p.weight / eps) / kk : 0.0);
        const double rx = std::max(p.c, 0.001) * grow, ry = std::max(p.d, 0.001) * grow;
        return rectGap(x0, y0, x1, y1, p.a - rx, p.b - ry, p.a + rx, p.b + ry) > 0.0 ? std::min(eps, p.weight)
                                                                                   : p.weight;
    }
    case T:
        return rectGap(x0, y0, x1, y1, -0.92, -0.42 - s, -0.48, 0.42 + s) > 0.0 ? 0.0 : p.weight;
    }
    return p.weight;
}

} // namespace aisil

AiSilhouetteBounds::AiSilhouetteBounds(int index, double t, double s, double eps)
    : m_index(index)
    , m_t(t)
    , m_s(s)
    , m_eps(eps)
    , m_reach(aiSilhouetteReach(index, t, s, eps))
    , m_scale(kCells / (2.0 * m_reach))
    , m_live(size_t(kCells * kCells), 0u)
{
    const auto& table = aisil::shapes();
    if (m_index < 0 || m_index >= int(table.size()))
        m_index = aisil::fallbackIndex();
    const auto& prims = table[size_t(m_index)].prims;
    const double step = 2.0 * m_reach / kCells;
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            const double x0 = -m_reach + i * step, y0 = -m_reach + j * step;
            quint32 live = 0;
            for (size_t k = 0; k < prims.size() && k < 32; ++k) {
                if (aisil::primBound(prims[k], t, s, eps, x0, y0, x0 + step, y0 + step) > eps)
                    live |= 1u << k;
            }
            m_live[size_t(j * kCells + i)] = live;
        }
    }
}

double AiSilhouetteBounds::value(quint32 live, double x, double y) const
{
    const auto& prims = aisil::shapes()[size_t(m_index)].prims;
    double best = 0.0;
    double lnBest = -std::numeric_limits<double>::infinity();
    for (; live != 0; live &= live - 1) {
        const double v = aisil::primValue(prims[size_t(__builtin_ctz(live))], x, y, m_t, m_s, lnBest);
        if (v > best) {
            best = v;
            if (best >= 1.0)
                return 1.0;
            lnBest = aisil::lnLowerBound(best);
        }
    }
    return best;
}
