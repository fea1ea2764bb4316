#pragma once

// Direct drawing of the shapes the stages draw by the thousand (short
// strokes, dots, small polygons, full-canvas gradients) into the painter's
// own picture. QPainter builds, flattens and scan-converts an outline for
// every stroke; for a few pixels' worth of coverage that costs far more than
// the pixels themselves, and a frame has to fit in a few milliseconds.
//
// Each call draws only when the painter's state is one it reproduces: an
// active raster painter on an ARGB32 premultiplied image of pixel ratio 1,
// no clip, antialiasing on, a translate or uniform-scale transform,
// SourceOver or Plus, a solid colour. Otherwise it returns false and leaves
// the picture untouched, and the caller draws through QPainter as before.
// Edges are a box-filtered estimate of coverage, not QPainter's exact one:
// the same colour overall, antialiased edges within a few levels.

#include <QColor>
#include <QGradient>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>

namespace stageraster {

// One stroke with the pen's cap (round, square or flat). A line without
// length draws nothing, as in QPainter.
bool segment(QPainter* p, const QPointF& a, const QPointF& b, const QPen& pen);

// Strokes of changing pens into one painter whose other state stays put
// while they are drawn: the picture and the painter's state are taken once,
// and no QPen is needed for a stroke drawn directly.
class Strokes
{
public:
    explicit Strokes(QPainter* p);
    // As segment() with a solid pen of this colour, width and cap; false
    // when it is not drawn (the caller draws through QPainter).
    bool segment(const QPointF& a, const QPointF& b, double width, Qt::PenCapStyle cap, const QColor& colour) const;

private:
    bool m_valid = false;
    uchar* m_bits = nullptr;
    qsizetype m_bpl = 0;
    int m_w = 0;
    int m_h = 0;
    double m_s = 1.0;
    double m_dx = 0.0;
    double m_dy = 0.0;
    bool m_plus = false;
    double m_opacity = 1.0;
};

// Lines of one pen stroked as one path: every pixel is blended once, with
// the largest coverage of its segments, as QPainter strokes a path.
bool lines(QPainter* p, const QLineF* lines, int n, const QPen& pen);
// The polyline through the points, stroked as one path.
bool polyline(QPainter* p, const QPointF* points, int n, const QPen& pen);

// A filled disc (no pen).
bool disc(QPainter* p, const QPointF& centre, double radius, const QColor& colour);
// drawPoints with a round-capped pen: a disc of the pen's width at each.
bool roundPoints(QPainter* p, const QPointF* points, int n, const QPen& pen);

// A filled convex polygon (no pen); a polygon that is not convex is refused.
bool convexPolygon(QPainter* p, const QPointF* points, int n, const QColor& colour);

// fillRect(rect, gradient) through a kept picture of a radial gradient: the same
// source pixels blitted in the painter's own composition mode, so any state
// the blit supports gives QPainter's result within rounding. Falls back to
// fillRect itself where the picture cannot stand in.
void fillGradient(QPainter* p, const QRectF& rect, const QGradient& gradient);
int gradientCacheSize();

} // namespace stageraster
