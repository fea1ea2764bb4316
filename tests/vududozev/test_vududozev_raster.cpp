// The stages' direct drawing against QPainter's own: the same shapes on the
// same backdrop must come out the same colour overall and close at every
// pixel, a path's pixels blend once, and every painter state the direct path
// does not reproduce is left to QPainter with the picture untouched.
#include "GeometryStages.h"
#include "ParticleStages.h"
#include "SpaceStages.h"
#include "StageRaster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>

namespace {

QImage backdrop(QSize size = QSize(64, 48))
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qPremultiply(qRgba(20 + x, 30 + y, 90, 200)));
    return img;
}

struct Compare
{
    int maxDiff = 0;
    double addedA = 0.0;  // colour QPainter added over the backdrop
    double addedB = 0.0;
};

Compare compare(const QImage& base, const QImage& a, const QImage& b)
{
    Compare c;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p0 = base.pixel(x, y), pa = a.pixel(x, y), pb = b.pixel(x, y);
            for (int sh : {0, 8, 16, 24}) {
                const int v0 = (p0 >> sh) & 0xFF, va = (pa >> sh) & 0xFF, vb = (pb >> sh) & 0xFF;
                c.maxDiff = std::max(c.maxDiff, std::abs(va - vb));
                c.addedA += std::abs(va - v0);
                c.addedB += std::abs(vb - v0);
            }
        }
    }
    return c;
}

using Draw = std::function<bool(QPainter&, bool direct)>;

// Draws the case both ways from the same painter set-up; where the direct
// path declines, QPainter draws, as the stage toolkit does.
Compare both(const Draw& draw, QPainter::CompositionMode mode, double scale, bool* usedDirect = nullptr)
{
    const QImage base = backdrop();
    QImage a = base, b = base;
    a.detach();
    b.detach();
    for (int k = 0; k < 2; ++k) {
        QPainter p(k == 0 ? &a : &b);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setCompositionMode(mode);
        p.scale(scale, scale);
        if (k == 0) {
            EXPECT_TRUE(draw(p, false));
        } else {
            const bool drawn = draw(p, true);
            if (!drawn)
                draw(p, false);
            if (usedDirect)
                *usedDirect = drawn;
        }
    }
    return compare(base, a, b);
}

QPen roundPen(QColor c, double w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

TEST(StageRaster, StrokesAndDiscsMatchQPainter)
{
    const QColor warm(255, 180, 60, 200);
    struct Case
    {
        const char* name;
        Draw draw;
        double penWidth;  // 0 for a disc
    };
    auto seg = [](QPointF a, QPointF b, QPen pen) {
        return [=](QPainter& p, bool direct) {
            if (direct)
                return stageraster::segment(&p, a, b, pen);
            p.setPen(pen);
            p.drawLine(a, b);
            return true;
        };
    };
    auto disc = [](QPointF c, double r, QColor col) {
        return [=](QPainter& p, bool direct) {
            if (direct)
                return stageraster::disc(&p, c, r, col);
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawEllipse(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
            return true;
        };
    };
    const Case cases[] = {
        {"thick round", seg({8.3, 10.7}, {50.2, 35.1}, roundPen(warm, 6.0)), 6.0},
        {"thin diagonal", seg({4.2, 40.5}, {58.7, 6.1}, roundPen(warm, 1.3)), 1.3},
        {"narrow square", seg({3.5, 20.5}, {60.5, 22.0}, QPen(warm, 2.0, Qt::SolidLine, Qt::SquareCap)), 2.0},
        {"flat", seg({10, 10}, {40, 30}, QPen(warm, 4.0, Qt::SolidLine, Qt::FlatCap)), 4.0},
        {"steep", seg({30.4, 2.2}, {33.1, 45.8}, roundPen(warm, 2.5)), 2.5},
        {"no length", seg({20, 20}, {20, 20}, roundPen(warm, 5.0)), 5.0},
        {"leaving the picture", seg({-30, 10}, {90, 60}, roundPen(warm, 3.0)), 3.0},
        {"disc", disc({31.3, 22.8}, 9.4, warm), 0.0},
        {"sub-pixel disc", disc({12.4, 30.6}, 0.6, QColor(255, 255, 255, 230)), 0.0},
        {"thin line, QPainter's own", seg({4.2, 40.5}, {58.7, 6.1}, roundPen(warm, 0.8)), 0.8},
    };
    for (const Case& c : cases) {
        for (auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Plus}) {
            for (double scale : {1.0, 0.5}) {
                SCOPED_TRACE(std::string(c.name) + (mode == QPainter::CompositionMode_Plus ? " plus" : " over")
                             + " scale " + std::to_string(scale));
                bool direct = false;
                const Compare r = both(c.draw, mode, scale, &direct);
                // Lines of at most a pixel stay with QPainter's thin-line rasteriser.
                EXPECT_EQ(direct, c.penWidth == 0.0 || c.penWidth * scale > 1.0);
                EXPECT_LE(r.maxDiff, 60);
                if (r.addedA > 200.0) {
                    EXPECT_NEAR(r.addedB / r.addedA, 1.0, 0.12);
                } else {
                    EXPECT_LE(std::abs(r.addedB - r.addedA), 160.0);
                }
            }
        }
    }
}

TEST(StageRaster, APathBlendsEachPixelOnce)
{
    // A half-transparent pen: a pixel blended twice where segments meet or
    // cross would be far brighter than QPainter's single blend.
    const QPen pen = roundPen(QColor(255, 255, 255, 110), 0);
    QPolygonF zigzag;
    for (int i = 0; i < 9; ++i)
        zigzag << QPointF(4 + 7 * i, i % 2 ? 8.5 : 40.2);
    zigzag << QPointF(4, 24) << QPointF(60, 26);  // back across every segment
    QPolygonF star;
    for (int i = 0; i < 6; ++i) {
        const double a = i * 4.0 * M_PI / 5.0;
        star << QPointF(32 + 20 * std::cos(a), 24 + 20 * std::sin(a));
    }
    QPainterPath cubic(QPointF(5, 40));
    cubic.cubicTo(QPointF(20, -10), QPointF(40, 70), QPointF(60, 8));
    const QPolygonF curve = cubic.toSubpathPolygons().value(0);
    for (double width : {2.5, 7.0}) {
        QPen p = pen;
        p.setWidthF(width);
        // Joints come out round (the caps of the segments that meet).
        QPen reference = p;
        reference.setJoinStyle(Qt::RoundJoin);
        for (const QPolygonF& line : {zigzag, star, curve}) {
            SCOPED_TRACE("width " + std::to_string(width) + " points " + std::to_string(line.size()));
            const Compare r = both(
                [&](QPainter& painter, bool direct) {
                    if (direct)
                        return stageraster::polyline(&painter, line.constData(), line.size(), p);
                    painter.setPen(reference);
                    painter.drawPolyline(line);
                    return true;
                },
                QPainter::CompositionMode_SourceOver, 1.0);
            EXPECT_LE(r.maxDiff, 75);
        }
    }
    // The same segments as a set of lines.
    QVector<QLineF> set;
    for (int i = 0; i + 1 < zigzag.size(); ++i)
        set << QLineF(zigzag[i], zigzag[i + 1]);
    const QPen wide = roundPen(QColor(120, 255, 200, 120), 3.0);
    const Compare r = both(
        [&](QPainter& painter, bool direct) {
            if (direct)
                return stageraster::lines(&painter, set.constData(), set.size(), wide);
            QPainterPath path;
            for (const QLineF& l : set) {
                path.moveTo(l.p1());
                path.lineTo(l.p2());
            }
            painter.strokePath(path, wide);
            return true;
        },
        QPainter::CompositionMode_SourceOver, 1.0);
    EXPECT_LE(r.maxDiff, 75);
}

TEST(StageRaster, ConvexPolygonsMatchAndOthersAreRefused)
{
    const QColor col(90, 200, 255, 180);
    const QVector<QPolygonF> convex = {
        QPolygonF({QPointF(10, 5), QPointF(50, 12), QPointF(40, 40), QPointF(8, 30)}),
        QPolygonF({QPointF(5, 5), QPointF(60, 5.3), QPointF(60, 6.1)}),  // a sliver
        QPolygonF({QPointF(-20, -5), QPointF(80, 10), QPointF(30, 70)}),  // past the picture
        QPolygonF({QPointF(32, 4), QPointF(52, 24), QPointF(32, 44), QPointF(12, 24)}),
    };
    for (const QPolygonF& poly : convex) {
        for (auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Plus}) {
            const Compare r = both(
                [&](QPainter& p, bool direct) {
                    if (direct)
                        return stageraster::convexPolygon(&p, poly.constData(), poly.size(), col);
                    p.setPen(Qt::NoPen);
                    p.setBrush(col);
                    p.drawPolygon(poly);
                    return true;
                },
                mode, 1.0);
            EXPECT_LE(r.maxDiff, 45);
            if (r.addedA > 200.0 && &poly != &convex[1]) {  // the sliver's tip is estimated wider
                EXPECT_NEAR(r.addedB / r.addedA, 1.0, 0.03);
            }
        }
    }
    QImage img = backdrop();
    const QImage before = img.copy();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPolygonF crossed({QPointF(5, 5), QPointF(50, 40), QPointF(50, 5), QPointF(5, 40)});
    EXPECT_FALSE(stageraster::convexPolygon(&p, crossed.constData(), crossed.size(), col));
    p.end();
    EXPECT_EQ(img, before);
}

TEST(StageRaster, StatesItDoesNotReproduceAreLeftToQPainter)
{
    const QPen pen = roundPen(QColor(255, 255, 255), 3.0);
    struct Case
    {
        const char* name;
        std::function<void(QPainter&)> setUp;
    };
    const Case cases[] = {
        {"clip", [](QPainter& p) { p.setClipRect(QRect(0, 0, 30, 30)); }},
        {"rotation", [](QPainter& p) { p.rotate(10); }},
        {"non-uniform scale", [](QPainter& p) { p.scale(1.0, 0.5); }},
        {"no antialiasing", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }},
        {"screen", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Screen); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img = backdrop();
        const QImage before = img.copy();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        c.setUp(p);
        EXPECT_FALSE(stageraster::segment(&p, QPointF(5, 5), QPointF(40, 30), pen));
        EXPECT_FALSE(stageraster::disc(&p, QPointF(20, 20), 5, Qt::white));
        const QPointF pts[] = {QPointF(10, 10), QPointF(20, 12)};
        EXPECT_FALSE(stageraster::roundPoints(&p, pts, 2, pen));
        p.end();
        EXPECT_EQ(img, before);
    }
    QImage rgb32(32, 32, QImage::Format_RGB32);
    rgb32.fill(Qt::black);
    QPainter p(&rgb32);
    p.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(stageraster::segment(&p, QPointF(2, 2), QPointF(30, 30), pen));
}

TEST(StageRaster, WildInputStaysInsideThePicture)
{
    // Run under AddressSanitizer too: every write must land in the picture.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen pen = roundPen(Qt::white, 4.0);
    EXPECT_FALSE(stageraster::segment(&p, QPointF(nan, 3), QPointF(10, 10), pen));
    EXPECT_FALSE(stageraster::segment(&p, QPointF(0, 0), QPointF(inf, 10), pen));
    EXPECT_FALSE(stageraster::disc(&p, QPointF(1e300, 0), 3, Qt::white));
    EXPECT_FALSE(stageraster::disc(&p, QPointF(10, 10), inf, Qt::white));
    EXPECT_TRUE(stageraster::segment(&p, QPointF(-5e5, -4e5), QPointF(5e5, 4e5), pen));
    EXPECT_TRUE(stageraster::disc(&p, QPointF(-100, -100), 5, Qt::white));
    EXPECT_TRUE(stageraster::disc(&p, QPointF(20, 15), 1e4, Qt::white));
    EXPECT_TRUE(stageraster::segment(&p, QPointF(39.9, 29.9), QPointF(60, 50), QPen(Qt::white, 2.0)));
    const QPointF edge[] = {QPointF(-0.4, -0.4), QPointF(40.2, 30.3), QPointF(nan, 1)};
    EXPECT_TRUE(stageraster::roundPoints(&p, edge, 2, pen));
    EXPECT_FALSE(stageraster::roundPoints(&p, edge, 3, pen));
    p.end();
    EXPECT_EQ(img.pixel(20, 15), qRgba(255, 255, 255, 255));
}

TEST(StageRaster, GradientPictureMatchesFillRect)
{
    QRadialGradient radial(QPointF(30, 20), 40);
    radial.setColorAt(0.0, QColor(0, 0, 0, 0));
    radial.setColorAt(0.6, QColor(0, 0, 0, 40));
    radial.setColorAt(1.0, QColor(10, 20, 30, 180));
    QLinearGradient linear(QPointF(0, 0), QPointF(0, 48));
    linear.setColorAt(0.0, QColor(30, 40, 120));
    linear.setColorAt(1.0, QColor(200, 90, 40, 120));
    const QRectF rects[] = {QRectF(0, 0, 64, 48), QRectF(3, 2, 50, 40), QRectF(0.5, 0.25, 40.5, 30)};
    for (const QGradient* g : {static_cast<const QGradient*>(&radial), static_cast<const QGradient*>(&linear)}) {
        for (auto mode : {QPainter::CompositionMode_SourceOver, QPainter::CompositionMode_Plus,
                          QPainter::CompositionMode_Multiply}) {
            for (const QRectF& rect : rects) {
                for (bool scaled : {false, true}) {
                    const QImage base = backdrop();
                    QImage a = base, b = base;
                    a.detach();
                    b.detach();
                    for (int k = 0; k < 2; ++k) {
                        QPainter p(k == 0 ? &a : &b);
                        p.setCompositionMode(mode);
                        p.setOpacity(0.7);
                        if (scaled)
                            p.scale(0.5, 0.5);
                        if (k == 0)
                            p.fillRect(rect, *g);
                        else
                            stageraster::fillGradient(&p, rect, *g);
                    }
                    EXPECT_LE(compare(base, a, b).maxDiff, 3) << int(mode) << " " << scaled << " " << rect.x() << " " << g->type();
                }
            }
        }
    }
    EXPECT_LE(stageraster::gradientCacheSize(), 12);
    for (int i = 0; i < 20; ++i) {
        QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        QRadialGradient g(QPointF(8, 8), i + 1);
        g.setColorAt(0, Qt::red);
        stageraster::fillGradient(&p, QRectF(0, 0, 16, 16), g);
    }
    EXPECT_EQ(stageraster::gradientCacheSize(), 12);
}

// Whole frames of the stages that stroke straight into the picture, against
// the same frames drawn by QPainter alone (a clip makes the direct path
// decline): the same picture up to antialiasing, which adds up where many
// thin additive strokes overlap.
TEST(StageRaster, DirectStagesLookAsQPainterDrawsThem)
{
    struct Case
    {
        const char* name;
        std::function<StageWidget*()> make;
        int maxDiff;
    };
    const Case cases[] = {
        {"blackhole", [] { return new BlackHoleStage; }, 110},
        {"knot", [] { return new TorusKnotStage; }, 90},
        {"metaballs", [] { return new MetaballStage; }, 8},
    };
    const QSize size(320, 190);
    const QRectF rect(QPointF(0, 0), size);
    for (const Case& c : cases) {
        for (double density : {1.0, 3.0}) {
            for (double t : {0.7, 3.3}) {
                const QImage base = [&] {
                    QImage img(size, QImage::Format_ARGB32_Premultiplied);
                    img.fill(0xFF000000);
                    return img;
                }();
                QImage a = base, b = base;
                a.detach();
                b.detach();
                for (int k = 0; k < 2; ++k) {
                    std::unique_ptr<StageWidget> stage(c.make());
                    stage->setCanvasSize(size);
                    stage->setDensity(density);
                    QPainter p(k == 0 ? &a : &b);
                    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                    if (k == 0)
                        p.setClipRect(rect);
                    stage->paint(&p, rect, t);
                }
                const Compare r = compare(base, a, b);
                EXPECT_LE(r.maxDiff, c.maxDiff) << c.name << " " << density << " " << t;
                EXPECT_NEAR(r.addedB / r.addedA, 1.0, 0.03) << c.name << " " << density << " " << t;
            }
        }
    }
}

} // namespace
