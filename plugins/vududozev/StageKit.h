#pragma once

// Small drawing words the stage sources share: the frame's measures, colour
// mixing at an alpha, clamped bytes, pens, circles, sprites, vignettes and
// the seeded layout draws. Everything is inline and lives in one namespace,
// so the category sources can be built together.

#include "StageRaster.h"
#include "StageWidget.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace stagekit {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTau = 2.0 * kPi;

// The measures every paint starts from.
struct Frame
{
    explicit Frame(const QRectF& r)
        : rect(r)
        , x0(r.x())
        , y0(r.y())
        , w(r.width())
        , h(r.height())
        , cx(r.x() + r.width() / 2.0)
        , cy(r.y() + r.height() / 2.0)
        , m(std::min(r.width(), r.height()))
        , M(std::max(r.width(), r.height()))
    {
    }
    QPointF c() const { return QPointF(cx, cy); }
    QRectF rect;
    double x0, y0, w, h, cx, cy, m, M;
};

// x truncated toward zero, then clamped to 0..255 (NaN gives 0).
inline int byteOf(double x)
{
    if (!(x >= 1.0))
        return 0;
    if (x >= 255.0)
        return 255;
    return int(x);
}

inline QColor rgb(unsigned v)
{
    return QColor(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
}

inline QColor mix(const QColor& a, const QColor& b, double k)
{
    return stageMixColour(a, b, k);
}

inline QColor alpha(QColor c, int a)
{
    c.setAlpha(std::clamp(a, 0, 255));
    return c;
}

inline double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

inline double fract(double v)
{
    return std::fmod(v, 1.0);
}

inline double frac(double v)
{
    return v - std::floor(v);
}

inline QPointF dir(double a)
{
    return QPointF(std::cos(a), std::sin(a));
}

inline QColor white()
{
    return QColor(255, 255, 255);
}

inline QColor black()
{
    return QColor(0, 0, 0);
}

// A pen of a brush: solid, square cap and bevel join unless round.
inline QPen pen(const QBrush& brush, double width, bool round = false)
{
    return QPen(brush, width, Qt::SolidLine, round ? Qt::RoundCap : Qt::SquareCap, Qt::BevelJoin);
}

inline QRectF circleRect(const QPointF& p, double r)
{
    return QRectF(p.x() - r, p.y() - r, 2.0 * r, 2.0 * r);
}

// Fills the circle with no pen.
inline void fillCircle(QPainter* p, const QPointF& c, double r, const QBrush& brush)
{
    p->setPen(Qt::NoPen);
    p->setBrush(brush);
    if (brush.style() == Qt::SolidPattern && stageraster::disc(p, c, r, brush.color()))
        return;
    p->drawEllipse(circleRect(c, r));
}

// Strokes the circle with no brush.
inline void strokeCircle(QPainter* p, const QPointF& c, double r, const QPen& stroke)
{
    p->setBrush(Qt::NoBrush);
    p->setPen(stroke);
    p->drawEllipse(circleRect(c, r));
}

inline void strokeLine(QPainter* p, const QPointF& a, const QPointF& b, const QPen& stroke)
{
    p->setPen(stroke);
    if (!stageraster::segment(p, a, b, stroke))
        p->drawLine(a, b);
}

// Lines of one pen, stroked as one path (each pixel blended once).
inline void strokeLines(QPainter* p, const QVector<QLineF>& lines, const QPen& stroke)
{
    p->setPen(stroke);
    if (!stageraster::lines(p, lines.constData(), lines.size(), stroke))
        p->drawLines(lines);
}

// The open polyline through the points, with no brush.
inline void strokePolyline(QPainter* p, const QPolygonF& points, const QPen& stroke)
{
    p->setPen(stroke);
    p->setBrush(Qt::NoBrush);
    if (!stageraster::polyline(p, points.constData(), points.size(), stroke))
        p->drawPolyline(points);
}

// The points of a path made of one run of straight lines (a closed run ends
// on its first point); empty for any other path.
inline QPolygonF pathPolyline(const QPainterPath& path)
{
    QPolygonF out;
    const int n = path.elementCount();
    if (n < 2 || path.elementAt(0).type != QPainterPath::MoveToElement)
        return out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (i > 0 && e.type != QPainterPath::LineToElement)
            return QPolygonF();
        out.append(QPointF(e.x, e.y));
    }
    return out;
}

// drawPath with the pen and the painter's brush; `line` is the path's
// pathPolyline, drawn directly where it is not empty and nothing is filled.
inline void strokePath(QPainter* p, const QPainterPath& path, const QPolygonF& line, const QPen& stroke)
{
    p->setPen(stroke);
    if (!line.isEmpty() && p->brush().style() == Qt::NoBrush
        && stageraster::polyline(p, line.constData(), line.size(), stroke))
        return;
    p->drawPath(path);
}

inline void strokePath(QPainter* p, const QPainterPath& path, const QPen& stroke)
{
    strokePath(p, path, pathPolyline(path), stroke);
}

// drawPoints with the pen (a round pen draws a dot at each).
inline void roundPoints(QPainter* p, const QPointF* points, int n, const QPen& stroke)
{
    p->setPen(stroke);
    if (!stageraster::roundPoints(p, points, n, stroke))
        p->drawPoints(points, n);
}

// A filled convex polygon with no pen (any other polygon goes to QPainter).
inline void fillPolygon(QPainter* p, const QPolygonF& polygon, const QBrush& brush,
                        Qt::FillRule rule = Qt::OddEvenFill)
{
    p->setPen(Qt::NoPen);
    p->setBrush(brush);
    if (brush.style() == Qt::SolidPattern
        && stageraster::convexPolygon(p, polygon.constData(), polygon.size(), brush.color()))
        return;
    p->drawPolygon(polygon, rule);
}

// fillRect with a gradient that stays the same from frame to frame.
inline void fillGradient(QPainter* p, const QRectF& r, const QGradient& g)
{
    stageraster::fillGradient(p, r, g);
}

inline QRadialGradient radial(const QPointF& c, double r, std::initializer_list<std::pair<double, QColor>> stops)
{
    QRadialGradient g(c, r);
    for (const auto& s : stops)
        g.setColorAt(s.first, s.second);
    return g;
}

inline QLinearGradient linear(const QPointF& a, const QPointF& b,
                              std::initializer_list<std::pair<double, QColor>> stops)
{
    QLinearGradient g(a, b);
    for (const auto& s : stops)
        g.setColorAt(s.first, s.second);
    return g;
}

// The cached glow sprite scaled from its whole image into target.
inline void sprite(QPainter* p, int size, const QColor& colour, const QRectF& target)
{
    const QImage img = glowSprite(size, colour);
    p->drawImage(target, img, QRectF(0, 0, img.width(), img.height()));
}

// Radial black from alpha 0 at the centre through a1 at stop s to a2 at the
// rim, over the whole rectangle (drawn source-over by the caller's state).
inline void vignette(QPainter* p, const Frame& f, double radius, double s, int a1, int a2)
{
    fillGradient(p, f.rect, radial(f.c(), radius, {{0.0, alpha(black(), 0)}, {s, alpha(black(), a1)}, {1.0, alpha(black(), a2)}}));
}

// The opening of most paints: the background gradient, then a saved painter
// with antialiasing and the stage's blend mode. The caller restores.
inline void open(StageWidget* s, QPainter* p, const Frame& f, const QColor& tint, double amount, bool antialias = true)
{
    p->fillRect(f.rect, s->backgroundGradient(f.rect, tint, amount));
    p->save();
    if (antialias)
        p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(s->blendMode());
}

// Dark or light value by the stage's theme.
inline int themed(const StageWidget* s, int dark, int light)
{
    return s->lightTheme ? light : dark;
}

// bounded(k) of a seeded layout: (32-bit draw × k) >> 32, as a double.
inline double draw(QRandomGenerator& g, quint32 k)
{
    return double(g.bounded(k));
}

// n points of a seeded field, each from two draws: first the height
// fraction bounded(ySpan)/10000, then the width fraction bounded(10000)/10000.
inline void appendSeededPoints(QVector<QPointF>& points, QRandomGenerator& g, int n, quint32 ySpan = 10000)
{
    points.reserve(points.size() + n);
    for (int i = 0; i < n; ++i) {
        const double y = draw(g, ySpan) / 10000.0;
        const double x = draw(g, 10000) / 10000.0;
        points.append(QPointF(x, y));
    }
}

} // namespace stagekit
