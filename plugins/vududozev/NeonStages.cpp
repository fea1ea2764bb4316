// The Neon category: tunnels, rings, towers, a night city, circuits, glyph
// rain and light streams. Classes in alphabetical order; the pulse-ring
// scheme two of them share and the rain's glyphs and font are in the
// neonstages namespace.
#include "NeonStages.h"

#include "StageKit.h"

#include <QFontDatabase>
#include <QLineF>

#include <mutex>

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

// ---------------------------------------------------------------- Circuit

CircuitStage::CircuitStage(QObject* parent)
    : StageWidget(parent)
    , builtSize(-1, -1)
{
}

void CircuitStage::resized(const QSizeF&)
{
    traces.clear();
    builtSize = QSize(-1, -1);
}

void CircuitStage::buildTraces()
{
    traces.clear();
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    if (W <= 0 || H <= 0)
        return;
    QRandomGenerator g(49601);
    const quint32 cols = quint32(std::max(4, W / 42) + 1);
    const quint32 rows = quint32(std::max(4, H / 42) + 1);
    const int n = scaledCount(26);
    traces.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The start stays on its grid cell, even past a small canvas.
        double y = stagekit::draw(g, rows) * 42;
        double x = stagekit::draw(g, cols) * 42;
        CircuitTrace trace;
        trace.path = QPainterPath(QPointF(x, y));
        bool vertical = g.bounded(2u) == 1;
        const int segments = int(g.bounded(7u)) + 4;
        for (int s = 0; s < segments; ++s) {
            const double step = (stagekit::draw(g, 3) + 1) * 42;
            const double signedStep = g.bounded(2u) == 1 ? step : -step;
            if (vertical)
                y += signedStep;
            else
                x += signedStep;
            x = std::clamp(x, -42.0, W + 42.0);
            y = std::clamp(y, -42.0, H + 42.0);
            trace.path.lineTo(QPointF(x, y));
            vertical = !vertical;
        }
        trace.length = std::max(1.0, trace.path.length());
        trace.speed = stagekit::draw(g, 20) / 100.0 + 0.1;
        trace.phase = stagekit::draw(g, 1000) / 1000.0;
        traces.append(trace);
    }
    builtSize = QSize(W, H);
}

void CircuitStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (traces.isEmpty() || builtSize != canvasSize)
        buildTraces();
    const Frame f(rect);
    neonstages::glowLayer(this, p, f, glow, 0.06);
    const QPen tracePen = neonstages::pen(alpha(glow, stagekit::themed(this, 46, 34)), 1, Qt::SquareCap);
    const QColor padColour = alpha(glow, stagekit::themed(this, 90, 60));
    const QColor pulse = mix(glow, inkColor(), 0.55);
    const QColor spriteColour = alpha(glow, 255);
    for (const CircuitTrace& trace : traces) {
        p->setBrush(Qt::NoBrush);
        p->setPen(tracePen);
        p->drawPath(trace.path);
        stagekit::fillCircle(p, trace.path.pointAtPercent(1.0), 2.2, padColour);
        const double base = std::fmod(t * trace.speed + trace.phase, 1.0);
        for (int k = 0; k < 2; ++k) {
            const double at = std::fmod(0.5 * k + base, 1.0);
            const QPointF P = trace.path.pointAtPercent(stagekit::clamp01(at));
            const double fade = stagekit::clamp01(1.0 - 0.35 * at);
            stagekit::fillCircle(p, P, 2.6, alpha(pulse, byteOf(200 * fade)));
            p->setOpacity(0.45 * fade);
            stagekit::sprite(p, 32, spriteColour, stagekit::circleRect(P, 16));
            p->setOpacity(1.0);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 10, 4), stagekit::themed(this, 150, 32));
}

// ---------------------------------------------------------------- City

CityStage::CityStage(QObject* parent)
    : StageWidget(parent)
{
}

void CityStage::resized(const QSizeF&)
{
    buildSkyline();
}

void CityStage::buildSkyline()
{
    buildings.clear();
    QRandomGenerator g(3095);
    stars.clear();
    stagekit::appendSeededPoints(stars, g, scaledCount(120), 6500);
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    if (W <= 0 || H <= 0)
        return;
    g.seed(792549);
    double bx = -30;
    while (bx < W + 30) {
        CityBuilding b;
        b.x = bx;
        b.width = stagekit::draw(g, 110) + 40;
        b.height = (stagekit::draw(g, 34) / 100.0 + 0.1) * H;
        b.seed = g.generate();
        buildings.append(b);
        bx += b.width + stagekit::draw(g, 10);
    }
}

quint32 CityStage::windowHash(int row, int col, int rowStep, int colStep, quint32 seed)
{
    // Quotients truncate toward zero (the first building starts left of the
    // canvas); the rest wraps in 32 bits.
    quint32 h = quint32(row / rowStep) * 668265263u + seed * 144665u + quint32(col / colStep) * 374761393u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h;
}

QSize CityStage::windowPitch(double density)
{
    const double s = std::sqrt(density);
    return QSize(std::max(3, int(std::floor(9 / s + 0.5))), std::max(3, int(std::floor(11 / s + 0.5))));
}

void CityStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (buildings.isEmpty())
        buildSkyline();
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x32285A), 0.1));
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double tw = 0.5 * std::sin(1.7 * i + 1.2 * t) + 0.5;
        p->setBrush(lightTheme ? QColor(90, 100, 120, byteOf(30 + 60 * tw)) : QColor(225, 235, 255, byteOf(20 + 120 * tw)));
        p->drawEllipse(QRectF(f.x0 + stars[i].x() * f.w - 0.8, f.y0 + 0.75 * stars[i].y() * f.h - 0.8, 1.6, 1.6));
    }

    const QSize pitch = windowPitch(density);
    const int colStep = pitch.width();
    const int rowStep = pitch.height();
    const QColor body = mix(backgroundShade(-0.35), rgb(0x1E1A3C), 0.45);
    const QPen roof = neonstages::pen(alpha(glow, stagekit::themed(this, 90, 60)), 1, Qt::SquareCap);
    const QColor lit = rgb(0xFFD68C);
    QVector<int> tall;
    for (int i = 0; i < buildings.size(); ++i) {
        const CityBuilding& b = buildings[i];
        const double top = bottom - b.height;
        p->fillRect(QRectF(b.x, top, b.width, b.height + 2), body);
        p->setPen(roof);
        p->drawLine(QPointF(b.x, top), QPointF(b.x + b.width, top));
        p->setPen(Qt::NoPen);
        const int rowEnd = int(top + b.height + 2) - 6;
        const int colEnd = int(b.x + b.width) - 6;
        for (int row = int(top) + 7; row < rowEnd; row += rowStep) {
            for (int col = int(b.x) + 5; col < colEnd; col += colStep) {
                const quint32 h = windowHash(row, col, rowStep, colStep, b.seed);
                if (h % 100 > 35)
                    continue;
                const double flicker = std::sin(double(h % 97) + (double(h % 50) / 40 + 0.6) * t);
                p->setBrush(alpha(lit, byteOf(70 + 120 * (0.65 + 0.35 * flicker))));
                const QRectF window(col, row, 4, 6);
                p->drawRects(&window, 1);
            }
        }
        if (b.height > 0.3 * canvasSize.height())
            tall.append(i);
    }

    if (!tall.isEmpty()) {
        p->save();
        p->setCompositionMode(blendMode());
        const double L = 0.9 * f.h;
        for (int i = 0; i < std::min(2, tall.size()); ++i) {
            const CityBuilding& b = buildings[tall[i]];
            const QPointF O(b.x + 0.5 * b.width, bottom - b.height);
            const double a = 0.45 * std::sin(2.1 * i + 0.35 * t) - stagekit::kPi / 2;
            QPainterPath beam(O);
            beam.lineTo(O + L * stagekit::dir(a - 0.1));
            beam.lineTo(O + L * stagekit::dir(a + 0.1));
            beam.closeSubpath();
            p->setBrush(stagekit::linear(O, O + L * stagekit::dir(a),
                                         {{0.0, alpha(glow, stagekit::themed(this, 60, 40))}, {1.0, alpha(glow, 0)}}));
            p->drawPath(beam);
        }
        p->restore();
    }

    const double haze = 0.12 * f.h;
    p->fillRect(QRectF(f.x0, bottom - haze, f.w, haze),
                stagekit::linear(QPointF(0, bottom), QPointF(0, bottom - haze),
                                 {{0.0, alpha(glow, 0)}, {1.0, alpha(glow, stagekit::themed(this, 46, 26))}}));
}

// ---------------------------------------------------------------- LightStream

LightStreamStage::LightStreamStage(QObject* parent)
    : StageWidget(parent)
{
}

void LightStreamStage::paint(QPainter* p, const QRectF& rect, double t)
{
    if (streams.isEmpty()) {
        QRandomGenerator g(5489);
        const int n = scaledCount(30);
        streams.reserve(n);
        for (int i = 0; i < n; ++i) {
            LightStream s;
            s.y = stagekit::draw(g, 8000) / 10000 * 0.85 + 0.1;
            s.speed = stagekit::draw(g, 20) / 100 + 0.1;
            s.length = stagekit::draw(g, 30) / 100 * 0.5 + 0.12;
            s.phase = stagekit::draw(g, 10000) / 10000;
            s.width = stagekit::draw(g, 30) / 10 + 1.2;
            s.colourIndex = i % 4;
            streams.append(s);
        }
    }
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(rect, backgroundGradient(rect, rgb(0x28141E), 0.1));
    p->fillRect(rect, stagekit::linear(QPointF(f.x0, f.y0), QPointF(f.x0, bottom),
                                       {{0.0, alpha(stagekit::black(), 0)},
                                        {0.55, alpha(stagekit::black(), 20)},
                                        {1.0, alpha(stagekit::black(), 90)}}));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const QColor colours[4] = {rgb(0xFFEEC8), rgb(0xFF7878), glow, rgb(0xFFB45A)};
    for (int i = 0; i < streams.size(); ++i) {
        const LightStream& s = streams[i];
        const bool odd = i % 2 == 1;
        double at = std::fmod(s.speed * t + s.phase, 1.0);
        if (odd)
            at = 1.0 - at;
        const double hx = f.x0 + f.w * ((s.length + 1) * at - s.length);
        const double sy = f.y0 + s.y * f.h + 2 * std::sin(9 * s.phase + 1.3 * t);
        const double ex = odd ? hx - s.length * f.w : hx + s.length * f.w;
        const QColor& C = colours[s.colourIndex];
        const QLinearGradient streak = stagekit::linear(
            QPointF(hx, sy), QPointF(ex, sy),
            {{0.0, alpha(C, stagekit::themed(this, 180, 120))}, {0.25, alpha(C, 60)}, {1.0, alpha(C, 0)}});
        p->setPen(QPen(QBrush(streak), s.width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p->drawLine(QPointF(hx, sy), QPointF(ex, sy));
        stagekit::fillCircle(p, QPointF(hx, sy), 0.75 * s.width, alpha(C, stagekit::themed(this, 240, 200)));
        p->setOpacity(0.35);
        stagekit::sprite(p, 32, alpha(C, 255), stagekit::circleRect(QPointF(hx, sy), 14));
        p->setOpacity(1.0);
    }
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(this, 12, 4), stagekit::themed(this, 165, 30));
}

// ---------------------------------------------------------------- MatrixRain

namespace neonstages {

// Half-width katakana, digits and a few letters: 68 code units, U+FF72
// left out.
const char16_t kRainGlyphs[] = u"01ｦｱｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ0123456789ABCDEFXYZ+*";
constexpr int kRainGlyphCount = int(sizeof(kRainGlyphs) / sizeof(kRainGlyphs[0])) - 1;
static_assert(kRainGlyphCount == 68, "the rain draws from 68 glyphs");

// The rain font of the process. A std::mutex (not QMutex, whose contended
// path ThreadSanitizer cannot see into) guards the first build.
struct RainFont
{
    std::mutex mutex;
    QFont font;
    bool ready = false;
};

RainFont& rainFontStore()
{
    static RainFont store;
    return store;
}

} // namespace neonstages

MatrixRainStage::MatrixRainStage(QObject* parent)
    : StageWidget(parent)
    , builtSize(-1, -1)
{
}

const QString& MatrixRainStage::glyphs()
{
    static const QString table = QString::fromUtf16(neonstages::kRainGlyphs, neonstages::kRainGlyphCount);
    return table;
}

QFont MatrixRainStage::rainFontFor(const QStringList& families)
{
    QFont font(QStringLiteral("Consolas"), -1, -1, false);
    if (!families.contains(QStringLiteral("Consolas"), Qt::CaseSensitive))
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    font.setWeight(75);
    return font;
}

QFont MatrixRainStage::rainFont()
{
    neonstages::RainFont& store = neonstages::rainFontStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (!store.ready) {
        store.font = rainFontFor(QFontDatabase().families());
        store.ready = true;
    }
    return store.font;
}

void MatrixRainStage::resized(const QSizeF&)
{
    clearTrailBuffer(trailImage);
    builtSize = QSize(-1, -1);
    columns.clear();
}

void MatrixRainStage::buildColumns()
{
    columns.clear();
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    const double spacing = density > 0.25 ? 22 / density : 88;
    const int n = scaledCount(std::max(8, W / 22));
    columns.reserve(n);
    QRandomGenerator* global = QRandomGenerator::global();
    for (int i = 0; i < n; ++i) {
        RainColumn c;
        c.x = i * spacing + 6 + randomBetween(-2, 2);
        c.y = randomBetween(-H, H);
        c.speed = randomBetween(70, 230);
        c.changeTimer = randomBetween(0, 0.2);
        c.boost = global->bounded(100) < 18 ? 1.6 : 1.0;
        c.glyph = global->bounded(neonstages::kRainGlyphCount);
        columns.append(c);
    }
    builtSize = QSize(W, H);
}

void MatrixRainStage::respawnColumn(RainColumn& c)
{
    QRandomGenerator* global = QRandomGenerator::global();
    c.y = -randomBetween(40, 500);
    c.speed = randomBetween(70, 230);
    c.boost = global->bounded(100) < 18 ? 1.7 : 1.0;
    c.glyph = global->bounded(neonstages::kRainGlyphCount);
}

void MatrixRainStage::step(double dt)
{
    const int H = canvasSize.height();
    for (RainColumn& c : columns) {
        c.y += c.speed * c.boost * dt;
        c.changeTimer -= dt;
        if (c.changeTimer <= 0) {
            c.changeTimer = randomBetween(0.04, 0.26);
            c.glyph = QRandomGenerator::global()->bounded(neonstages::kRainGlyphCount);
        }
        if (c.y > H + 60)
            respawnColumn(c);
    }
}

void MatrixRainStage::paintScanLines(QPainter* p, const QRectF& rect) const
{
    const QColor colour = alpha(stagekit::black(), stagekit::themed(this, 26, 10));
    const int rows = int(rect.height());
    // A one-pixel square-capped stroke covers the rectangle around its line;
    // filled as that rectangle it is the same picture at a fraction of the
    // cost. Near the rounded corners of the clip the strokes stay.
    const double corner = cornerRadius + 1;
    p->setPen(neonstages::pen(colour, 1, Qt::SquareCap));
    for (int sy = 0; sy < rows; sy += 3) {
        if (sy > corner && sy < rect.height() - corner)
            p->fillRect(QRectF(-0.5, sy - 0.5, rect.width() + 1, 1), colour);
        else
            p->drawLine(QPointF(0, sy), QPointF(rect.width(), sy));
    }
}

void MatrixRainStage::paint(QPainter* p, const QRectF& rect, double)
{
    if (columns.isEmpty() || builtSize != canvasSize)
        buildColumns();
    const Frame f(rect);
    ensureTrailBuffer(trailImage, QSizeF(f.w, f.h), 1.0);
    const QFont font = rainFont();
    if (!trailImage.isNull()) {
        fadeTrailBuffer(trailImage, 15);
        QPainter tp(&trailImage);
        tp.setRenderHint(QPainter::TextAntialiasing, true);
        tp.setCompositionMode(blendMode());
        tp.setFont(font);
        const QColor lead = lightTheme ? rgb(0x0A2818) : rgb(0xEBFFF5);
        const QColor body = lightTheme ? mix(glow, rgb(0x002814), 0.55) : mix(glow, stagekit::white(), 0.22);
        const QColor headDot = alpha(glow, 110);
        const QString& table = glyphs();
        for (const RainColumn& c : columns) {
            const double gy = qRound(c.y / 18) * 18.0;
            tp.setPen(alpha(c.boost > 1.2 ? lead : body, 225));
            tp.drawText(QPointF(c.x, gy), QString(table.at(c.glyph)));
            tp.setPen(Qt::NoPen);
            tp.setBrush(headDot);
            tp.drawEllipse(QRectF(c.x + 6 - 2.4, gy - 7 - 2.4, 4.8, 4.8));
        }
        tp.end();
    }
    p->fillRect(rect, backgroundGradient(rect, rgb(0x005A2D), 0.14));
    p->fillRect(rect, stagekit::radial(QPointF(0.5 * f.w, 0.1 * f.h), 0.7 * f.w, {{0.0, alpha(glow, 26)}, {1.0, alpha(glow, 0)}}));
    p->save();
    p->setCompositionMode(blendMode());
    if (!trailImage.isNull())
        p->drawImage(QPointF(0, 0), trailImage);
    p->restore();
    paintScanLines(p, rect);
    stagekit::vignette(p, f, 0.8 * f.M, 0.6, 14, 150);
}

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
