#include "StageRaster.h"

#include <QImage>
#include <QPaintEngine>
#include <QTransform>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <vector>

namespace stageraster {
namespace {

// Shapes this far outside the picture, or this large, go to QPainter: the
// direct path is for small shapes, and the limits keep every int in range.
constexpr double kFar = 1.0e6;
constexpr double kPi = 3.14159265358979323846;

// Where and how a shape lands: device = s · user + (dx, dy).
struct Target
{
    uchar* bits = nullptr;
    qsizetype bpl = 0;
    int w = 0;
    int h = 0;
    double s = 1.0;
    double dx = 0.0;
    double dy = 0.0;
    bool plus = false;
    double opacity = 1.0;

    QPointF map(const QPointF& q) const { return QPointF(q.x() * s + dx, q.y() * s + dy); }
    quint32* row(int y) const { return reinterpret_cast<quint32*>(bits + y * bpl); }
};

bool targetOf(QPainter* p, Target& t)
{
    if (p == nullptr || !p->isActive())
        return false;
    QPaintDevice* device = p->device();
    QPaintEngine* engine = p->paintEngine();
    if (device == nullptr || engine == nullptr || device->devType() != QInternal::Image
        || engine->type() != QPaintEngine::Raster)
        return false;
    auto* image = static_cast<QImage*>(device);
    // A shared picture would copy itself on bits(), and the painter would go
    // on drawing into the old copy.
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->devicePixelRatioF() != 1.0
        || !image->isDetached() || image->isNull())
        return false;
    if (p->hasClipping() || !p->testRenderHint(QPainter::Antialiasing))
        return false;
    const QPainter::CompositionMode mode = p->compositionMode();
    if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Plus)
        return false;
    const QTransform m = p->combinedTransform();
    if (m.type() > QTransform::TxScale || m.m11() != m.m22() || !(m.m11() > 0.0))
        return false;
    t.bits = image->bits();
    t.bpl = image->bytesPerLine();
    t.w = image->width();
    t.h = image->height();
    t.s = m.m11();
    t.dx = m.dx();
    t.dy = m.dy();
    t.plus = mode == QPainter::CompositionMode_Plus;
    t.opacity = p->opacity();
    return std::isfinite(t.s) && std::isfinite(t.dx) && std::isfinite(t.dy);
}

bool finitePoint(const QPointF& q)
{
    return std::isfinite(q.x()) && std::isfinite(q.y()) && std::abs(q.x()) < kFar && std::abs(q.y()) < kFar;
}

// The colour premultiplied, with the painter's opacity, as a packed pixel.
struct Source
{
    quint32 pixel;
};

Source sourceOf(const QColor& c, double opacity)
{
    const QRgb v = c.rgba();
    const int a = std::clamp(int(qAlpha(v) * opacity + 0.5), 0, 255);
    const QRgb unpremultiplied = qRgba(qRed(v), qGreen(v), qBlue(v), a);
    return Source{qPremultiply(unpremultiplied)};
}

// Every channel of x times a / 255, rounded, two channels at a time.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// Channel-wise sum, each channel saturated at 255: one saturating byte
// add, the instruction the additive stages spend most of their pixels in.
inline quint32 addSaturated(quint32 a, quint32 b)
{
    return quint32(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(int(a)), _mm_cvtsi32_si128(int(b)))));
}

inline void blendFull(quint32& d, quint32 s, bool plus)
{
    d = plus ? addSaturated(d, s) : s + byteMul(d, 255 - (s >> 24));
}

inline void blendPixel(quint32& d, const Source& s, float cov, bool plus)
{
    if (cov <= 0.0f)
        return;
    const quint32 c = cov >= 1.0f ? 255u : quint32(cov * 255.0f + 0.5f);
    if (c == 0)
        return;
    blendFull(d, c == 255 ? s.pixel : byteMul(s.pixel, c), plus);
}

// Length of [v - 0.5, v + 0.5] inside [lo, hi]: a pixel's box filter across
// a straight edge.
inline float overlap(double v, double lo, double hi)
{
    const double o = std::min(v + 0.5, hi) - std::max(v - 0.5, lo);
    return o <= 0.0 ? 0.0f : o >= 1.0 ? 1.0f : float(o);
}

// Pixel columns whose centres lie in [xl, xr], inside the picture.
inline bool columns(double xl, double xr, int w, int& x0, int& x1)
{
    if (!(xl <= xr))
        return false;
    x0 = std::max(0, int(std::ceil(xl - 0.5)));
    x1 = std::min(w - 1, int(std::floor(xr - 0.5)));
    return x0 <= x1;
}

inline void rows(double y0, double y1, int h, int& r0, int& r1)
{
    r0 = std::max(0, int(std::floor(y0)));
    r1 = std::min(h - 1, int(std::ceil(y1)));
}

// Intersects [lo, hi] with the x for which lo2 <= k·x + c <= hi2.
inline void slab(double k, double c, double lo2, double hi2, double& lo, double& hi)
{
    if (std::abs(k) < 1e-12) {
        if (c < lo2 || c > hi2) {
            lo = 1.0;
            hi = 0.0;
        }
        return;
    }
    double a = (lo2 - c) / k;
    double b = (hi2 - c) / k;
    if (a > b)
        std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
}

// Sinks take the coverage of single pixels, sink(x, y, c), and runs of
// wholly covered pixels, sink.span(y, x0, x1): the inside of a wide stroke
// or a large polygon costs one blend per pixel and no geometry.
struct DirectSink
{
    const Target& t;
    Source s;
    void operator()(int x, int y, float c) const { blendPixel(t.row(y)[x], s, c, t.plus); }
    void row(int, int, int) const {}
    void span(int y, int x0, int x1) const
    {
        quint32* d = t.row(y);
        int x = x0;
        if (t.plus) {
            // Four pixels at a time.
            const __m128i add = _mm_set1_epi32(int(s.pixel));
            for (; x + 3 <= x1; x += 4) {
                __m128i* at = reinterpret_cast<__m128i*>(d + x);
                _mm_storeu_si128(at, _mm_adds_epu8(_mm_loadu_si128(at), add));
            }
        }
        for (; x <= x1; ++x)
            blendFull(d[x], s.pixel, t.plus);
    }
};

// One row of a shape: the edge pixels of x0..x1 one by one, the wholly
// covered run i0..i1 (empty when i0 > i1) at once.
template<typename Edge, typename Sink>
void fillRow(int y, int x0, int x1, int i0, int i1, Edge&& edge, Sink&& sink)
{
    if (i0 > i1) {
        for (int x = x0; x <= x1; ++x)
            edge(x);
        return;
    }
    for (int x = x0; x < i0; ++x)
        edge(x);
    sink.span(y, i0, i1);
    for (int x = i1 + 1; x <= x1; ++x)
        edge(x);
}

// A stroke in device coordinates.
struct Stroke
{
    QPointF a, b;
    double hw;  // half the width
    Qt::PenCapStyle cap;
};

// The x of the centres on row yc within distance R of the stroke's core
// (its segment for a round cap; its rectangle grown by `grow` otherwise).
struct StrokeFrame
{
    QPointF a, b;
    double ux, uy, L;
    bool round;
    void span(double yc, double R, double grow, double& lo, double& hi) const
    {
        lo = -kFar;
        hi = kFar;
        const double ry = yc - a.y();
        slab(ux, ry * uy - a.x() * ux, round ? 0.0 : -grow, round ? L : L + grow, lo, hi);
        slab(-uy, ry * ux + a.x() * uy, -R, R, lo, hi);
        if (!round || R <= 0.0)
            return;
        for (const QPointF& e : {a, b}) {
            const double dy = yc - e.y();
            if (std::abs(dy) <= R) {
                const double dx = std::sqrt(R * R - dy * dy);
                if (lo > hi) {
                    lo = e.x() - dx;
                    hi = e.x() + dx;
                } else {
                    lo = std::min(lo, e.x() - dx);
                    hi = std::max(hi, e.x() + dx);
                }
            }
        }
    }
};

template<typename Sink>
void rasterStroke(const Target& t, const Stroke& st, Sink&& sink)
{
    QPointF a = st.a;
    QPointF b = st.b;
    const double vx = b.x() - a.x();
    const double vy = b.y() - a.y();
    double L = std::hypot(vx, vy);
    if (!(L > 0.0))
        return;  // a line without length draws nothing
    const double ux = vx / L;
    const double uy = vy / L;
    const double hw = st.hw;
    const bool round = st.cap == Qt::RoundCap;
    if (st.cap == Qt::SquareCap) {
        a -= QPointF(ux * hw, uy * hw);
        b += QPointF(ux * hw, uy * hw);
        L += 2.0 * hw;
    }
    const StrokeFrame frame{a, b, ux, uy, L, round};
    const double R = hw + 0.5;
    const double Rin = hw - 0.5;
    int r0, r1;
    rows(std::min(a.y(), b.y()) - R, std::max(a.y(), b.y()) + R, t.h, r0, r1);
    for (int y = r0; y <= r1; ++y) {
        const double yc = y + 0.5;
        const double ry = yc - a.y();
        double lo, hi;
        frame.span(yc, R, 0.5, lo, hi);
        int x0, x1;
        if (!columns(lo, hi, t.w, x0, x1))
            continue;
        sink.row(y, x0, x1);
        // Centres at least half a pixel inside the outline are wholly covered.
        int i0 = x1 + 1, i1 = x1;
        if (Rin > 0.0) {
            double ilo, ihi;
            frame.span(yc, Rin, -0.5, ilo, ihi);
            if (!round) {
                // The inner rectangle ends half a pixel inside each end.
                double elo = -kFar, ehi = kFar;
                slab(ux, ry * uy - a.x() * ux, 0.5, L - 0.5, elo, ehi);
                ilo = std::max(ilo, elo);
                ihi = std::min(ihi, ehi);
            }
            int c0, c1;
            if (columns(ilo, ihi, t.w, c0, c1) && c0 >= x0 && c1 <= x1) {
                i0 = c0;
                i1 = c1;
            }
        }
        auto edge = [&](int x) {
            const double px = x + 0.5 - a.x();
            const double along = px * ux + ry * uy;
            const double perp = -px * uy + ry * ux;
            float cov;
            if (round) {
                const double k = std::clamp(along, 0.0, L);
                cov = overlap(std::sqrt((along - k) * (along - k) + perp * perp), -hw, hw);
            } else {
                cov = overlap(along, 0.0, L) * overlap(perp, -hw, hw);
            }
            if (cov > 0.0f)
                sink(x, y, cov);
        };
        fillRow(y, x0, x1, i0, i1, edge, sink);
    }
}

template<typename Sink>
void rasterDisc(const Target& t, const QPointF& c, double r, Sink&& sink)
{
    if (!(r > 0.0))
        return;
    if (r < 0.75) {
        // Smaller than a pixel: its area, split over the four nearest pixels.
        const float area = float(kPi * r * r);
        const double fx = c.x() - 0.5;
        const double fy = c.y() - 0.5;
        const int x = int(std::floor(fx));
        const int y = int(std::floor(fy));
        const float ax = float(fx - x);
        const float ay = float(fy - y);
        const float wgt[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
        for (int k = 0; k < 4; ++k) {
            const int px = x + (k & 1);
            const int py = y + (k >> 1);
            if (px >= 0 && py >= 0 && px < t.w && py < t.h)
                sink(px, py, area * wgt[k]);
        }
        return;
    }
    const double R = r + 0.5;
    const double Rin = r - 0.5;
    int r0, r1;
    rows(c.y() - R, c.y() + R, t.h, r0, r1);
    for (int y = r0; y <= r1; ++y) {
        const double dy = y + 0.5 - c.y();
        if (std::abs(dy) > R)
            continue;
        const double span = std::sqrt(R * R - dy * dy);
        int x0, x1;
        if (!columns(c.x() - span, c.x() + span, t.w, x0, x1))
            continue;
        int i0 = x1 + 1, i1 = x1;
        if (Rin > 0.0 && std::abs(dy) < Rin) {
            const double inner = std::sqrt(Rin * Rin - dy * dy);
            int c0, c1;
            if (columns(c.x() - inner, c.x() + inner, t.w, c0, c1)) {
                i0 = c0;
                i1 = c1;
            }
        }
        auto edge = [&](int x) {
            const double ex = x + 0.5 - c.x();
            const float cov = overlap(std::sqrt(ex * ex + dy * dy), -r, r);
            if (cov > 0.0f)
                sink(x, y, cov);
        };
        fillRow(y, x0, x1, i0, i1, edge, sink);
    }
}

// Per-thread coverage of one path: the largest coverage per pixel, then one
// blend per pixel. Only the runs a path touched are visited and cleared
// (a ring's outline touches two short runs on most of its rows).
struct PathCoverage
{
    struct Run
    {
        int y, x0, x1;
    };
    std::vector<float> cov;
    std::vector<Run> runs;
    int w = 0, h = 0;

    void begin(int width, int height)
    {
        if (width != w || height != h) {
            w = width;
            h = height;
            cov.assign(size_t(w) * size_t(h), 0.0f);
        }
        runs.clear();
    }
    void row(int y, int x0, int x1) { runs.push_back(Run{y, x0, x1}); }
    void operator()(int x, int y, float c)
    {
        float& v = cov[size_t(y) * size_t(w) + size_t(x)];
        if (c > v)
            v = c;
    }
    void span(int y, int x0, int x1)
    {
        float* r = &cov[size_t(y) * size_t(w)];
        std::fill(r + x0, r + x1 + 1, 1.0f);
    }
    void flush(const Target& t, const Source& s)
    {
        for (const Run& run : runs) {
            float* c = &cov[size_t(run.y) * size_t(w)];
            quint32* d = t.row(run.y);
            for (int x = run.x0; x <= run.x1; ++x) {
                if (c[x] > 0.0f) {
                    blendPixel(d[x], s, c[x], t.plus);
                    c[x] = 0.0f;
                }
            }
        }
        runs.clear();
    }
};

PathCoverage& pathCoverage()
{
    thread_local PathCoverage c;
    return c;
}

// The pen's width in device pixels, when the direct path draws it. Lines of
// at most a pixel stay with QPainter: its thin-line rasteriser draws them
// straight into the picture already, with no outline to build.
bool penWidth(const QPen& pen, const Target& t, double& width)
{
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic())
        return false;
    width = pen.widthF() * t.s;
    return width > 1.0 && width < 4096.0;
}

} // namespace

bool segment(QPainter* p, const QPointF& a, const QPointF& b, const QPen& pen)
{
    Target t;
    double width;
    if (!targetOf(p, t) || !penWidth(pen, t, width))
        return false;
    const QPointF da = t.map(a);
    const QPointF db = t.map(b);
    if (!finitePoint(da) || !finitePoint(db))
        return false;
    rasterStroke(t, Stroke{da, db, width / 2.0, pen.capStyle()}, DirectSink{t, sourceOf(pen.color(), t.opacity)});
    return true;
}

Strokes::Strokes(QPainter* p)
{
    Target t;
    if (!targetOf(p, t))
        return;
    m_valid = true;
    m_bits = t.bits;
    m_bpl = t.bpl;
    m_w = t.w;
    m_h = t.h;
    m_s = t.s;
    m_dx = t.dx;
    m_dy = t.dy;
    m_plus = t.plus;
    m_opacity = t.opacity;
}

bool Strokes::segment(const QPointF& a, const QPointF& b, double width, Qt::PenCapStyle cap, const QColor& colour) const
{
    if (!m_valid)
        return false;
    Target t;
    t.bits = m_bits;
    t.bpl = m_bpl;
    t.w = m_w;
    t.h = m_h;
    t.s = m_s;
    t.dx = m_dx;
    t.dy = m_dy;
    t.plus = m_plus;
    t.opacity = m_opacity;
    // The limits of penWidth for a solid, non-cosmetic pen.
    const double w = width * t.s;
    if (!(w > 1.0 && w < 4096.0))
        return false;
    const QPointF da = t.map(a);
    const QPointF db = t.map(b);
    if (!finitePoint(da) || !finitePoint(db))
        return false;
    rasterStroke(t, Stroke{da, db, w / 2.0, cap}, DirectSink{t, sourceOf(colour, t.opacity)});
    return true;
}

namespace {

// Segments 0..n-1 of one pen, segmentAt(i, a, b), stroked as one path.
template<typename SegmentAt>
bool strokeAsOnePath(QPainter* p, int n, const QPen& pen, SegmentAt&& segmentAt)
{
    Target t;
    double width;
    if (!targetOf(p, t) || !penWidth(pen, t, width))
        return false;
    QPointF a, b;
    for (int i = 0; i < n; ++i) {
        segmentAt(i, a, b);
        if (!finitePoint(t.map(a)) || !finitePoint(t.map(b)))
            return false;
    }
    PathCoverage& pc = pathCoverage();
    pc.begin(t.w, t.h);
    for (int i = 0; i < n; ++i) {
        segmentAt(i, a, b);
        rasterStroke(t, Stroke{t.map(a), t.map(b), width / 2.0, pen.capStyle()}, pc);
    }
    pc.flush(t, sourceOf(pen.color(), t.opacity));
    return true;
}

} // namespace

bool lines(QPainter* p, const QLineF* ls, int n, const QPen& pen)
{
    return strokeAsOnePath(p, n, pen, [ls](int i, QPointF& a, QPointF& b) {
        a = ls[i].p1();
        b = ls[i].p2();
    });
}

bool polyline(QPainter* p, const QPointF* pts, int n, const QPen& pen)
{
    // Joints of a round pen are its caps (round where QPainter would bevel:
    // a sliver at each corner); other pens' joints need the path stroker.
    if (pen.capStyle() != Qt::RoundCap && n > 2)
        return false;
    if (n < 2) {
        Target t;
        double width;
        return targetOf(p, t) && penWidth(pen, t, width);
    }
    return strokeAsOnePath(p, n - 1, pen, [pts](int i, QPointF& a, QPointF& b) {
        a = pts[i];
        b = pts[i + 1];
    });
}

bool disc(QPainter* p, const QPointF& centre, double radius, const QColor& colour)
{
    Target t;
    if (!targetOf(p, t))
        return false;
    const QPointF c = t.map(centre);
    const double r = radius * t.s;
    if (!finitePoint(c) || !std::isfinite(r) || r > kFar)
        return false;
    rasterDisc(t, c, r, DirectSink{t, sourceOf(colour, t.opacity)});
    return true;
}

bool roundPoints(QPainter* p, const QPointF* pts, int n, const QPen& pen)
{
    Target t;
    double width;
    if (!targetOf(p, t) || !penWidth(pen, t, width) || pen.capStyle() != Qt::RoundCap)
        return false;
    for (int i = 0; i < n; ++i)
        if (!finitePoint(t.map(pts[i])))
            return false;
    const DirectSink sink{t, sourceOf(pen.color(), t.opacity)};
    for (int i = 0; i < n; ++i)
        rasterDisc(t, t.map(pts[i]), width / 2.0, sink);
    return true;
}

bool convexPolygon(QPainter* p, const QPointF* pts, int n, const QColor& colour)
{
    Target t;
    if (!targetOf(p, t) || n < 3 || n > 64)
        return false;
    QPointF d[64];
    for (int i = 0; i < n; ++i) {
        d[i] = t.map(pts[i]);
        if (!finitePoint(d[i]))
            return false;
    }
    // Every turn the same way, else not convex (a crossed outline has no
    // consistent turn even when its signed area is zero).
    int turnSign = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF& a = d[i];
        const QPointF& b = d[(i + 1) % n];
        const QPointF& c = d[(i + 2) % n];
        const double turn = (b.x() - a.x()) * (c.y() - b.y()) - (b.y() - a.y()) * (c.x() - b.x());
        const int sg = turn > 1e-9 ? 1 : turn < -1e-9 ? -1 : 0;
        if (sg != 0 && turnSign != 0 && sg != turnSign)
            return false;
        if (sg != 0)
            turnSign = sg;
    }
    double area = 0.0;
    for (int i = 0; i < n; ++i) {
        const QPointF& a = d[i];
        const QPointF& b = d[(i + 1) % n];
        area += a.x() * b.y() - b.x() * a.y();
    }
    if (std::abs(area) < 1e-9)
        return true;  // no area, nothing to fill
    const double sign = area > 0 ? 1.0 : -1.0;
    if (turnSign != 0 && double(turnSign) != sign)
        return false;  // winds against its own area: not a simple outline
    // Inward unit normals.
    struct Edge
    {
        double nx, ny, c;
    };
    Edge e[64];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF& a = d[i];
        const QPointF& b = d[(i + 1) % n];
        const double ex = b.x() - a.x();
        const double ey = b.y() - a.y();
        const double len = std::hypot(ex, ey);
        if (len < 1e-12)
            continue;
        const double nx = -ey / len * sign;
        const double ny = ex / len * sign;
        e[m++] = Edge{nx, ny, -(nx * a.x() + ny * a.y())};
    }
    double ymin = d[0].y(), ymax = d[0].y();
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, d[i].y());
        ymax = std::max(ymax, d[i].y());
    }
    const DirectSink sink{t, sourceOf(colour, t.opacity)};
    int r0, r1;
    rows(ymin - 0.5, ymax + 0.5, t.h, r0, r1);
    for (int y = r0; y <= r1; ++y) {
        const double yc = y + 0.5;
        double lo = -kFar, hi = kFar, ilo = -kFar, ihi = kFar;
        for (int k = 0; k < m; ++k) {
            slab(e[k].nx, e[k].ny * yc + e[k].c, -0.5, kFar, lo, hi);
            slab(e[k].nx, e[k].ny * yc + e[k].c, 0.5, kFar, ilo, ihi);
        }
        int x0, x1;
        if (!columns(lo, hi, t.w, x0, x1))
            continue;
        int i0 = x1 + 1, i1 = x1;
        int c0, c1;
        if (columns(ilo, ihi, t.w, c0, c1) && c0 >= x0 && c1 <= x1) {
            i0 = c0;
            i1 = c1;
        }
        auto edge = [&](int x) {
            const double xc = x + 0.5;
            float cov = 1.0f;
            for (int k = 0; k < m && cov > 0.0f; ++k) {
                const double dist = e[k].nx * xc + e[k].ny * yc + e[k].c;
                if (dist < 0.5)
                    cov *= float(std::max(0.0, dist + 0.5));
            }
            if (cov > 0.0f)
                sink(x, y, cov);
        };
        fillRow(y, x0, x1, i0, i1, edge, sink);
    }
    return true;
}

// ------------------------------------------------------------- gradients

namespace {

struct GradientPicture
{
    QByteArray key;
    QImage picture;
};

std::mutex& gradientMutex()
{
    static std::mutex m;
    return m;
}

std::list<GradientPicture>& gradientCache()
{
    static std::list<GradientPicture> cache;
    return cache;
}

constexpr int kGradientCacheSize = 12;

QByteArray gradientKey(const QRectF& rect, const QGradient& g)
{
    QByteArray key;
    key.reserve(256);
    auto add = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(rect.x());
    add(rect.y());
    add(rect.width());
    add(rect.height());
    add(g.type());
    add(g.spread());
    add(g.coordinateMode());
    add(g.interpolationMode());
    switch (g.type()) {
    case QGradient::LinearGradient: {
        const auto& l = static_cast<const QLinearGradient&>(g);
        add(l.start().x());
        add(l.start().y());
        add(l.finalStop().x());
        add(l.finalStop().y());
        break;
    }
    case QGradient::RadialGradient: {
        const auto& r = static_cast<const QRadialGradient&>(g);
        add(r.center().x());
        add(r.center().y());
        add(r.centerRadius());
        add(r.focalPoint().x());
        add(r.focalPoint().y());
        add(r.focalRadius());
        break;
    }
    case QGradient::ConicalGradient: {
        const auto& c = static_cast<const QConicalGradient&>(g);
        add(c.center().x());
        add(c.center().y());
        add(c.angle());
        break;
    }
    default:
        break;
    }
    for (const QGradientStop& s : g.stops()) {
        add(s.first);
        add(double(s.second.rgba64()));
    }
    return key;
}

} // namespace

int gradientCacheSize()
{
    std::lock_guard<std::mutex> lock(gradientMutex());
    return int(gradientCache().size());
}

void fillGradient(QPainter* p, const QRectF& rect, const QGradient& gradient)
{
    // Only radial gradients are worth a picture (QPainter fills a linear one
    // faster than it blits). The picture stands in only where the blit gives
    // fillRect's pixels:
    // whole-pixel rect and translation, no other transform, no brush origin,
    // an image device, source-over (QPainter's additive gradient fill rounds
    // its opacity differently from its image blit).
    const QTransform m = p->combinedTransform();
    const QRect whole = rect.toAlignedRect();
    const bool integral = QRectF(whole) == rect && m.type() <= QTransform::TxTranslate && m.dx() == std::floor(m.dx())
                          && m.dy() == std::floor(m.dy());
    if (!integral || whole.isEmpty() || whole.width() > 8192 || whole.height() > 8192 || p->brushOrigin() != QPointF()
        || gradient.type() != QGradient::RadialGradient || p->device() == nullptr
        || p->compositionMode() != QPainter::CompositionMode_SourceOver
        || p->device()->devType() != QInternal::Image) {
        p->fillRect(rect, gradient);
        return;
    }
    const QByteArray key = gradientKey(rect, gradient);
    QImage picture;
    {
        std::lock_guard<std::mutex> lock(gradientMutex());
        auto& cache = gradientCache();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->key == key) {
                cache.splice(cache.begin(), cache, it);
                picture = cache.front().picture;
                break;
            }
        }
    }
    if (picture.isNull()) {
        picture = QImage(whole.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(0);
        {
            QPainter gp(&picture);
            gp.translate(-whole.x(), -whole.y());
            gp.fillRect(rect, gradient);
        }
        std::lock_guard<std::mutex> lock(gradientMutex());
        auto& cache = gradientCache();
        cache.push_front(GradientPicture{key, picture});
        while (int(cache.size()) > kGradientCacheSize)
            cache.pop_back();
    }
    p->drawImage(whole.topLeft(), picture);
}

} // namespace stageraster
