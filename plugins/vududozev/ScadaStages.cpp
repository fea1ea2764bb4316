// The SCADA category: instrument faces, readouts and control-room screens.
// Classes in alphabetical order. Stages that draw with SourceOver open with
// the background gradient and a saved painter but keep the painter's mode.
#include "ScadaStages.h"

#include "PainterCatalogue.h"
#include "StageKit.h"

#include <QFont>
#include <QPainterPath>
#include <QRandomGenerator>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;

namespace scadastages {

constexpr double kDeg = stagekit::kPi / 180.0;

// The point at screen angle a (radians) and radius r around p.
QPointF polar(const QPointF& p, double r, double a)
{
    return QPointF(p.x() + r * std::cos(a), p.y() + r * std::sin(a));
}

// Background gradient, save, antialiasing; composition mode left as is.
void openPlain(StageWidget* s, QPainter* p, const Frame& f, const QColor& tint, double amount)
{
    p->fillRect(f.rect, s->backgroundGradient(f.rect, tint, amount));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
}

// The bold "Consolas" at a pixel size of at least 1 (a canvas of a few
// pixels gives a formula below 1, which the font refuses).
QFont readoutFont(double pixels)
{
    QFont font(QStringLiteral("Consolas"));
    font.setWeight(75);
    font.setPixelSize(std::max(1, int(pixels)));
    return font;
}

// The instrument vignette: black from alpha 0 through a1 at 0.62 to a2.
void instrumentVignette(StageWidget* s, QPainter* p, const Frame& f, int a1Light, int a1Dark, int a2Light, int a2Dark)
{
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, stagekit::themed(s, a1Dark, a1Light), stagekit::themed(s, a2Dark, a2Light));
}

// "Consolas" at normal weight and the pixel size given.
QFont plainFont(int pixels)
{
    QFont font(QStringLiteral("Consolas"));
    font.setPixelSize(pixels);
    return font;
}

// A halo: the cached sprite scaled into the side × side square at c.
void halo(QPainter* p, const QPointF& c, double side, const QColor& colour, double opacity)
{
    p->setOpacity(opacity);
    stagekit::sprite(p, 32, alpha(colour, 255), stagekit::circleRect(c, side / 2.0));
    p->setOpacity(1.0);
}

// Ticks around a dial: k = 0..count-1 at angle start + k·stepDeg (degrees),
// major every majorEvery, from their inner radius to outer.
struct TickScale
{
    int count;
    double startDeg, stepDeg;
    int majorEvery;
    int majorAlpha;
    double majorWidth, majorInner;
    int minorAlpha;
    double minorWidth, minorInner;
    double outer;
};

void drawTicks(QPainter* p, const QPointF& c, const QColor& colour, const TickScale& s)
{
    for (int k = 0; k < s.count; ++k) {
        const bool major = k % s.majorEvery == 0;
        const double a = (s.startDeg + s.stepDeg * k) * kDeg;
        p->setPen(stagekit::pen(alpha(colour, major ? s.majorAlpha : s.minorAlpha), major ? s.majorWidth : s.minorWidth));
        p->drawLine(polar(c, major ? s.majorInner : s.minorInner, a), polar(c, s.outer, a));
    }
}

// A dashed flow pen: round caps, the pattern in pen widths, the offset
// reduced to one period of the pattern (the same dashes, kept precise at
// long uptimes).
QPen flowPen(const QColor& colour, double width, const QVector<qreal>& pattern, double offset)
{
    QPen pen(colour, width, Qt::CustomDashLine, Qt::RoundCap, Qt::BevelJoin);
    pen.setDashPattern(pattern);
    double period = 0;
    for (qreal v : pattern)
        period += v;
    pen.setDashOffset(std::fmod(offset, period));
    return pen;
}

} // namespace scadastages

using scadastages::polar;

// ---------------------------------------------------------------- Alarm

void AlarmStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QColor A = rgb(0xFF785A);
    const QPointF O(f.cx, f.y0 + 0.46 * f.h);
    const double r = 0.18 * f.m;
    const double e = 0.5 + 0.5 * std::sin(2.4 * t);
    stagekit::open(this, p, f, rgb(0x3C1919), 0.12);
    stagekit::fillCircle(p, O, 3.2 * r,
                         stagekit::radial(O, 3.2 * r,
                                          {{0.0, alpha(A, byteOf(50 * e + 30))}, {0.5, alpha(A, byteOf(14 * e + 8))}, {1.0, alpha(A, 0)}}));
    p->setPen(stagekit::pen(alpha(A, byteOf(40 * e + 30)), 2));
    const int n = scaledCount(10);
    const double wobble = 0.15 * std::sin(0.9 * t);
    for (int k = 0; k < n; ++k) {
        const double theta = (k + 0.5) * stagekit::kPi / n - stagekit::kPi + wobble;
        p->drawLine(polar(O, 0.95 * r, theta), polar(O, (1.7 + 0.5 * e) * r, theta));
    }
    QPainterPath dome;
    dome.moveTo(O.x() - r, O.y());
    dome.arcTo(QRectF(O.x() - r, O.y() - 1.15 * r, 2 * r, 2.3 * r), 180, -180);
    dome.closeSubpath();
    p->setBrush(alpha(A, byteOf(60 * e + 120)));
    p->setPen(stagekit::pen(alpha(rgb(0xFFDCD2), 230), 1.4));
    p->drawPath(dome);
    p->setBrush(alpha(glow, 160));
    p->drawRoundedRect(QRectF(O.x() - 1.02 * r, O.y(), 2.04 * r, 0.24 * r), 3, 3);

    // The strip is drawn over the beacon's glow layers, source-over.
    const QRectF S(f.x0 + 0.12 * f.w, f.y0 + 0.78 * f.h, 0.76 * f.w, 0.075 * f.h);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(A, 26));
    p->drawRoundedRect(S, 0.4 * S.height(), 0.4 * S.height());
    const double pos = std::fmod(0.28 * t, 1.0);
    QLinearGradient band(QPointF(S.x(), 0), QPointF(S.right(), 0));
    band.setColorAt(0.0, alpha(A, 0));
    band.setColorAt(std::clamp(pos - 0.12, 0.01, 0.98), alpha(A, 0));
    band.setColorAt(std::clamp(pos, 0.0, 1.0), alpha(A, 120));
    band.setColorAt(std::clamp(pos + 0.12, 0.01, 1.0), alpha(A, 0));
    band.setColorAt(1.0, alpha(A, 0));
    p->setBrush(band);
    p->drawRoundedRect(S, 0.4 * S.height(), 0.4 * S.height());
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(A, 90), 1));
    p->drawRoundedRect(S, 0.4 * S.height(), 0.4 * S.height());
    p->restore();
}

// ---------------------------------------------------------------- AlarmRows

void AlarmRowsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, backgroundGradient(f.rect, rgb(0x2D1E1E), 0.08));
    const int n = scaledCount(6);
    const double top = f.y0 + 0.12 * f.h;
    // The room is 0.69·h + 40, more than the 0.88·h below the list's top on
    // canvases under about 210 px: there the last rows run past the bottom.
    const double Y = 0.69 * f.h + 40;
    const double g = std::min(8.0, Y / (2.2 * n));
    const double e = std::max(4.0, std::min(0.115 * f.h, (Y - (n - 1) * g) / n));
    const QFont font = scadastages::plainFont(int(0.34 * e));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const int active = int(std::fmod(0.6 * t, double(n)));
    static const char* const labels[3] = {"OVER TEMP", "LOW FLOW", "DOOR OPEN"};
    const QColor severities[3] = {rgb(0xFF6E64), rgb(0xFFBE5A), glow};
    for (int i = 0; i < n; ++i) {
        const QRectF R(f.x0 + 0.1 * f.w, top + i * (e + g), 0.8 * f.w, e);
        const bool on = i == active;
        const bool flash = std::sin(1.7 * i + 3 * t) > 0.75;
        p->setPen(stagekit::pen(alpha(glow, on ? 120 : 60), 1));
        p->setBrush(alpha(glow, on ? stagekit::themed(this, 38, 26) : stagekit::themed(this, 16, 10)));
        p->drawRoundedRect(R, 6, 6);
        QColor K = severities[i % 3];
        if (lightTheme)
            K = mix(K, rgb(0x323C50), 0.25);
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(K, 220));
        p->drawRoundedRect(QRectF(R.x() + 6, R.y() + 5, 4, R.height() - 10), 2, 2);
        const QPointF Q(R.x() + 26, R.center().y());
        if (i == 0 || flash)
            stagekit::fillCircle(p, Q, 14, stagekit::radial(Q, 14, {{0.0, alpha(K, 90)}, {1.0, alpha(K, 0)}}));
        p->setBrush(alpha(K, flash ? 245 : 150));
        p->drawEllipse(stagekit::circleRect(Q, 3.4));
        p->setFont(font);
        p->setPen(alpha(mix(glow, stagekit::white(), 0.55), on ? 240 : 175));
        p->drawText(QRectF(R.x() + 44, R.y(), 0.4 * R.width(), R.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("ALM-%1  %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(labels[i % 3])));
        // The text pen stays set: the bar carries a thin outline in it.
        p->setBrush(alpha(K, on ? 120 : 45));
        p->drawRoundedRect(QRectF(R.right() - 90, R.center().y() - 3, 78, 6), 3, 3);
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- BorderLight

void BorderLightStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QRectF F(f.x0 + 0.1 * f.w, f.y0 + 0.14 * f.h, 0.8 * f.w, 0.72 * f.h);
    const double k = 0.1 * std::min(F.width(), F.height());
    stagekit::open(this, p, f, glow, 0.06);
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 60, 40)), 1.2));
    p->drawRoundedRect(F, k, k);
    const double m = lightTheme ? 16 : 26;
    p->setPen(stagekit::pen(alpha(glow, byteOf((1 + 0.5 * std::sin(0.9 * t)) * m)), 7));
    p->drawRoundedRect(F, k, k);

    QPainterPath frame;
    frame.addRoundedRect(F, k, k);
    const double phase = std::fmod(0.16 * t, 1.0);
    const int n = scaledCount(3);
    for (int j = 0; j < n; ++j) {
        const QPointF Q = frame.pointAtPercent(std::fmod(double(j) / n + phase, 1.0));
        stagekit::fillCircle(p, Q, 46,
                             stagekit::radial(Q, 46,
                                              {{0.0, alpha(mix(glow, inkColor(), 0.7), 230)}, {0.35, alpha(glow, 90)}, {1.0, alpha(glow, 0)}}));
    }
    for (const QPointF& corner : {F.topLeft(), F.topRight(), F.bottomLeft(), F.bottomRight()})
        stagekit::fillCircle(p, corner, 3, alpha(glow, 240));
    p->restore();
}

// ---------------------------------------------------------------- Clock

ClockStage::ClockStage(QObject* parent)
    : ScadaStage(parent)
    , timeSource([] { return QTime::currentTime(); })
{
}

void ClockStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    const double R = 0.33 * f.m;
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.05));
    const QTime now = timeSource ? timeSource() : QTime::currentTime();
    const double sigma = (now.msec() / 1000.0 + now.second()) / 60.0;
    const double mu = (now.minute() + sigma) / 60.0;
    const double eta = (now.hour() % 12) + mu;

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(alpha(glow, stagekit::themed(this, 12, 8)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 160, 120)), 2));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.94 * R));

    scadastages::drawTicks(p, f.c(), glow, {60, -90, 6, 5, 210, 2, 0.78 * R, 90, 1, 0.835 * R, 0.88 * R});

    const struct
    {
        double angle, length, width;
        QColor colour;
    } hands[] = {{eta / 12.0 * 360.0 - 90.0, 0.48 * R, 5, alpha(mix(glow, inkColor(), 0.4), 245)},
                 {mu * 360.0 - 90.0, 0.68 * R, 3.2, alpha(mix(glow, inkColor(), 0.6), 245)},
                 {sigma * 360.0 - 90.0, 0.78 * R, 1.4, alpha(rgb(0xFF786E), 230)}};
    for (const auto& hand : hands)
        stagekit::strokeLine(p, f.c(), polar(f.c(), hand.length, hand.angle * scadastages::kDeg),
                             stagekit::pen(hand.colour, hand.width, true));

    stagekit::fillCircle(p, f.c(), 0.045 * R, alpha(glow, 245));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Compass

void CompassStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.36 * f.m;
    stagekit::open(this, p, f, glow, 0.05);
    p->setBrush(Qt::NoBrush);

    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 120, 90)), 1.4));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->setPen(stagekit::pen(alpha(glow, 50), 1));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.92 * R));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.4 * R));

    scadastages::drawTicks(p, f.c(), glow, {72, -90, 5, 9, 190, 1.8, 0.82 * R, 70, 1, 0.88 * R, 0.96 * R});

    // The card turns with the clock; the angle is reduced to a turn so that
    // it keeps its precision after a long uptime (same picture).
    p->save();
    p->translate(f.c());
    p->rotate(std::fmod(4.0 * t, 360.0));
    p->setPen(stagekit::pen(alpha(glow, 40), 1));
    for (int j = 0; j < 12; ++j) {
        p->save();
        p->rotate(30.0 * j);
        p->drawLine(QPointF(0.46 * R, 0), QPointF(0.7 * R, 0));
        p->restore();
    }
    p->restore();

    const double m = (value - 0.5) * stagekit::kTau - stagekit::kPi / 2 + 0.35 * std::sin(0.45 * t) + 0.05 * std::sin(1.7 * t);
    const QPointF tip = polar(f.c(), 0.72 * R, m);
    QPolygonF needle;
    needle << tip << polar(f.c(), 0.055 * R, m + stagekit::kPi / 2) << polar(f.c(), 0.18 * R, m + stagekit::kPi)
           << polar(f.c(), 0.055 * R, m - stagekit::kPi / 2);
    p->setBrush(stagekit::linear(tip, polar(f.c(), 0.2 * R, m + stagekit::kPi),
                                 {{0.0, alpha(rgb(0xFF788C), stagekit::themed(this, 240, 220))},
                                  {0.55, alpha(rgb(0xFF788C), 140)},
                                  {1.0, alpha(rgb(0xFFC8D2), 120)}}));
    p->setPen(stagekit::pen(alpha(stagekit::white(), 90), 0.8));
    p->drawPolygon(needle, Qt::OddEvenFill);

    stagekit::fillCircle(p, f.c(), 0.34 * R,
                         stagekit::radial(f.c(), 0.34 * R,
                                          {{0.0, alpha(mix(glow, inkColor(), 0.7), 200)}, {0.4, alpha(glow, 80)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 10, 30, 150);
}

// ---------------------------------------------------------------- Conveyor

void ConveyorStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double F = 2.0 * value;
    const double d = 0.14 * f.h;
    const double yb = f.y0 + 0.55 * f.h;
    scadastages::openPlain(this, p, f, rgb(0x232D3C), 0.08);
    p->setBrush(alpha(glow, stagekit::themed(this, 22, 16)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 100, 70)), 2));
    p->drawRoundedRect(QRectF(f.x0 + 0.1 * f.w, yb - d / 2, 0.8 * f.w, d), d / 2, d / 2);

    const int n = scaledCount(9);
    const double rho = 0.3 * d;
    for (int i = 0; i < n; ++i) {
        const QPointF c(f.x0 + 0.1 * f.w + (i + 0.5) * 0.8 * f.w / n, yb);
        p->setBrush(alpha(glow, stagekit::themed(this, 35, 25)));
        p->setPen(stagekit::pen(alpha(glow, 70), 1));
        p->drawEllipse(stagekit::circleRect(c, rho));
        // The spoke's angle is reduced to a turn: the same picture, kept
        // precise at long uptimes.
        stagekit::strokeLine(p, c, polar(c, 0.8 * rho, std::fmod(0.7 * i + 2.2 * t * F, stagekit::kTau)),
                             stagekit::pen(alpha(glow, 120), 1.2));
    }

    const int m = scaledCount(4);
    const double b = 0.8 * d;
    for (int j = 0; j < m; ++j) {
        const double phase = stagekit::fract(double(j) / m + 0.12 * t * F);
        const QRectF box((f.x0 + 0.1 * f.w - b) + phase * (0.8 * f.w + 1.6 * d), (yb - d / 2) - b + 3, 0.95 * d, b);
        p->setBrush(alpha(mix(glow, stagekit::white(), 0.25), stagekit::themed(this, 120, 90)));
        p->setPen(stagekit::pen(alpha(glow, 160), 1.2));
        p->drawRoundedRect(box, 3, 3);
        stagekit::strokeLine(p, QPointF(box.left() + 4, box.center().y()), QPointF(box.right() - 4, box.center().y()),
                             stagekit::pen(alpha(glow, 90), 1));
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- DataColumns

void DataColumnsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.06));
    const int n = scaledCount(12);
    const double yf = f.y0 + 0.8 * f.h;
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 24, 16)), 1));
    for (int k = 0; k <= n; ++k) {
        const double xk = f.x0 + k * f.w / n;
        p->drawLine(QPointF(xk, yf), QPointF(f.cx + 1.6 * (xk - f.cx), f.y0 + f.h));
    }
    p->drawLine(QPointF(0.8 * f.x0, yf), QPointF(1.1 * (f.x0 + f.w), yf));

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const double q = f.w / n;
    const double b = 0.52 * q;
    const double d = 0.42 * b;
    const double E = 0.42 * f.h;
    const QColor palette[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    for (int i = 0; i < n; ++i) {
        const double e = E * stagekit::clamp01(0.25 + 0.75 * (0.5 + 0.5 * std::sin((0.7 + 0.06 * i) * t + 0.9 * i)) + (value - 0.5));
        const double yt = yf - e;
        const double xi = f.x0 + (i + 0.5) * q;
        const double l = xi - b / 2;
        const double r = xi + b / 2;
        QColor K = palette[i % 3];
        if (lightTheme)
            K = mix(K, stagekit::white(), 0.15);
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::linear(QPointF(xi, yt), QPointF(xi, yf),
                                     {{0.0, alpha(K, stagekit::themed(this, 220, 170))}, {1.0, alpha(K, stagekit::themed(this, 60, 45))}}));
        p->drawRect(QRectF(l, yt, b, e));
        p->setBrush(alpha(mix(K, stagekit::white(), 0.45), stagekit::themed(this, 240, 220)));
        p->drawPolygon(QPolygonF({QPointF(l, yt), QPointF(l + d, yt - 0.55 * d), QPointF(r + d, yt - 0.55 * d), QPointF(r, yt)}),
                       Qt::OddEvenFill);
        p->setBrush(alpha(mix(K, stagekit::black(), 0.35), stagekit::themed(this, 240, 220)));
        p->drawPolygon(QPolygonF({QPointF(r, yt), QPointF(r + d, yt - 0.55 * d), QPointF(r + d, yf - 0.55 * d), QPointF(r, yf)}),
                       Qt::OddEvenFill);
        stagekit::strokeLine(p, QPointF(l, yt), QPointF(l + d, yt - 0.55 * d), stagekit::pen(alpha(mix(K, stagekit::white(), 0.6), 200), 1));
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 10, 30, 150);
}

// ---------------------------------------------------------------- DigitFlip

void DigitFlipStage::step(double dt)
{
    const double phi = 2.0 * value * dt;
    for (FlipDigit& d : digits) {
        if (d.flip > 0) {
            d.flip -= phi;
            if (d.flip <= 0) {
                d.flip = 0;
                d.current = d.target;
                d.wait = QRandomGenerator::global()->bounded(110) / 100.0 + 0.35;
            }
        } else {
            d.wait -= phi;
            if (d.wait <= 0) {
                d.flip = 0.26;
                d.target = int(QRandomGenerator::global()->bounded(10));
            }
        }
    }
}

void DigitFlipStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.05));
    const int n = scaledCount(6);
    if (!initialised || !(density == cachedDensity) || digits.size() != n) {
        digits = QVector<FlipDigit>(n);
        initialised = true;
        cachedDensity = density;
    }
    const double u = std::min(f.w / (1.45 * n), 0.5 * f.h);
    const double W = (n - 1) * 0.22 * u + n * u;
    const double x0 = f.x0 + f.w / 2 - W / 2;

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = scadastages::readoutFont(0.7 * u);
    const QColor ink = inkColor();
    for (int i = 0; i < n; ++i) {
        const FlipDigit& d = digits[i];
        const QRectF card(x0 + i * 1.22 * u, f.cy - u / 2, u, u);
        p->setBrush(stagekit::linear(card.topLeft(), card.bottomLeft(),
                                     {{0.0, alpha(glow, stagekit::themed(this, 28, 18))},
                                      {0.5, alpha(glow, stagekit::themed(this, 14, 10))},
                                      {1.0, alpha(glow, stagekit::themed(this, 28, 18))}}));
        p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 130, 90)), 1));
        p->drawRoundedRect(card, 0.12 * u, 0.12 * u);
        stagekit::strokeLine(p, QPointF(card.x() + 6, card.center().y()), QPointF(card.x() + u - 6, card.center().y()),
                             stagekit::pen(alpha(glow, 60), 1));

        double squash = 1.0;
        int shown = d.target;
        if (d.flip > 0) {
            const double progress = 1.0 - d.flip / 0.26;
            squash = std::fabs(std::cos(stagekit::kPi * progress));
            shown = progress > 0.5 ? d.target : d.current;
        }
        p->save();
        p->translate(card.center());
        p->scale(1.0, std::max(squash, 0.04));
        p->setFont(font);
        p->setPen(alpha(mix(glow, ink, 0.55), 245));
        p->drawText(QRectF(-u / 2, -u / 2, u, u), Qt::AlignCenter, QString::number(shown));
        p->restore();

        stagekit::strokeLine(p, QPointF(card.x() + 5, card.y() + 3), QPointF(card.x() + u - 5, card.y() + 3),
                             stagekit::pen(alpha(mix(glow, stagekit::white(), 0.5), 90), 1));
    }
    const double yb = f.cy + 0.7 * u;
    const QLinearGradient base = stagekit::linear(
        QPointF(x0, yb), QPointF(x0 + W, yb),
        {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, stagekit::themed(this, 130, 80))}, {1.0, alpha(glow, 0)}});
    stagekit::strokeLine(p, QPointF(x0, yb), QPointF(x0 + W, yb), stagekit::pen(base, 1.6));
    p->restore();
}

// ---------------------------------------------------------------- DotGrid

void DotGridStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int nc = scaledCount(26);
    const int nr = scaledCount(14);
    const double dx = f.w / (nc + 1);
    const double dy = f.h / (nr + 1);
    const double D = std::sqrt(f.cx * f.cx + f.cy * f.cy);
    stagekit::open(this, p, f, glow, 0.06);
    p->setPen(Qt::NoPen);
    const QColor sky = rgb(0x78C8FF);
    for (int j = 1; j <= nr; ++j) {
        for (int i = 1; i <= nc; ++i) {
            const QPointF d(f.x0 + i * dx, f.y0 + j * dy);
            const double o = std::hypot(d.x() - f.cx, d.y() - f.cy) / D;
            const double e = 0.5 * std::sin(9 * o - 1.8 * t) + 0.5;
            p->setBrush(alpha(mix(glow, sky, stagekit::clamp01(0.25 + 0.35 * e)), byteOf(205 * e * (1 - 0.4 * o) + 45)));
            p->drawEllipse(stagekit::circleRect(d, (1 - 0.55 * o) * 2.6 * e + 1.1));
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.6, stagekit::themed(this, 8, 3), stagekit::themed(this, 140, 26));
}

// ---------------------------------------------------------------- FlowMeter

void FlowMeterStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.27 * f.m;
    const QPointF d(f.x0 + 0.5 * f.w, f.y0 + 0.45 * f.h);
    scadastages::openPlain(this, p, f, glow, 0.06);
    p->setBrush(alpha(glow, stagekit::themed(this, 14, 10)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 150, 110)), 2));
    p->drawEllipse(stagekit::circleRect(d, R));

    scadastages::drawTicks(p, d, glow, {41, 135, 6.75, 5, 200, 1.8, 0.72 * R, 90, 1, 0.79 * R, 0.86 * R});

    const double reading = stagekit::clamp01(0.32 * std::sin(0.7 * t) + 0.5 + (value - 0.5));
    const double theta = (135.0 + 270.0 * reading) * scadastages::kDeg;
    stagekit::strokeLine(p, d, polar(d, 0.78 * R, theta), stagekit::pen(alpha(mix(glow, rgb(0xFF786E), 0.6), 245), 2.6, true));
    stagekit::fillCircle(p, d, 0.06 * R, alpha(glow, 245));

    const QRectF box(d.x() - 0.52 * R, d.y() + 0.38 * R, 1.04 * R, 0.3 * R);
    p->setBrush(lightTheme ? alpha(rgb(0xFAFCFF), 220) : alpha(rgb(0x080E18), 210));
    p->setPen(stagekit::pen(alpha(glow, 110), 1));
    p->drawRoundedRect(box, 4, 4, Qt::AbsoluteSize);
    p->setFont(scadastages::readoutFont(0.6 * box.height()));
    p->setPen(alpha(mix(glow, inkColor(), 0.5), 240));
    p->drawText(box, Qt::AlignCenter, QString::number(reading * 999.0, 'f', 1));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Gauge

void GaugeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    stagekit::open(this, p, f, glow, 0.05);
    const QColor ink = inkColor();
    const QColor ringColours[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    for (int i = 0; i < 3; ++i) {
        const double g = stagekit::clamp01(0.5 * std::sin((0.17 * i + 0.5) * t + 1.7 * i) + 0.5 + (value - 0.5));
        const QColor K = ringColours[i];
        const double R = (0.38 - 0.1 * i) * f.m;
        const QRectF square = stagekit::circleRect(f.c(), R);
        p->setBrush(Qt::NoBrush);
        QPainterPath track;
        track.arcMoveTo(square, 225);
        track.arcTo(square, 225, -270);
        p->setPen(stagekit::pen(alpha(K, 40), 6, true));
        p->drawPath(track);
        QPainterPath arc;
        arc.arcMoveTo(square, 225);
        arc.arcTo(square, 225, -g * 270);
        p->setPen(stagekit::pen(alpha(K, stagekit::themed(this, 210, 160)), 4, true));
        p->drawPath(arc);

        scadastages::drawTicks(p, f.c(), K, {31, 135, 9, 5, 150, 1.4, R - 12, 60, 0.9, R - 7, R - 2});

        const QPointF dot = polar(f.c(), R, (135.0 + g * 270.0) * scadastages::kDeg);
        stagekit::fillCircle(p, dot, 4, alpha(mix(K, ink, 0.6), 240));
        scadastages::halo(p, dot, 36, K, 0.5);
    }
    stagekit::fillCircle(p, f.c(), 0.12 * f.m,
                         stagekit::radial(f.c(), 0.12 * f.m, {{0.0, alpha(mix(glow, ink, 0.6), 200)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 10, 30, 150);
}

// ---------------------------------------------------------------- Globe

void GlobeStage::ensureGeometry()
{
    if (initialised && density == cachedDensity)
        return;
    initialised = true;
    cachedDensity = density;

    const int n = scaledCount(760);
    points.clear();
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double y = n == 1 ? 0.0 : 1.0 - 2.0 * i / (n - 1);
        const double q = 1.0 - y * y;
        const double r = n == 1 ? 1.0 : (q <= 0 ? 0.0 : std::sqrt(q));
        const double theta = i * 2.399963229728653;
        points.append({r * std::cos(theta), y, r * std::sin(theta)});
    }

    arcs.clear();
    const int m = scaledCount(8);
    QRandomGenerator g(24081);
    for (int k = 0; k < m; ++k) {
        const int from = int(g.bounded(quint32(n)));
        const int to = int(g.bounded(quint32(n)));
        const double phase = g.bounded(quint32(1000)) / 1000.0;
        arcs.append({from, to, phase});
    }
}

void GlobeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    ensureGeometry();
    const Frame f(rect);
    const double G = 0.33 * f.m;
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.07));
    const double psi = 0.35 * t;
    const double tau = 0.1 * std::sin(0.4 * t) - 0.32;
    const double cp = std::cos(psi), sp = std::sin(psi), ct = std::cos(tau), st = std::sin(tau);
    // Screen point and depth (depth ≥ 0 faces the viewer).
    const auto project = [&](double x, double y, double z, double* depth) {
        const double x1 = x * cp + z * sp;
        const double z1 = z * cp - x * sp;
        const double y2 = y * ct - z1 * st;
        const double d = z1 * ct + y * st;
        if (depth)
            *depth = d;
        const double k = 1.0 / (1.55 - 0.42 * d);
        return QPointF(f.cx + 1.15 * G * k * x1, f.cy + 1.15 * G * k * y2);
    };

    p->save();
    stagekit::fillCircle(p, f.c(), 1.25 * G,
                         stagekit::radial(f.c(), 1.25 * G,
                                          {{0.0, alpha(glow, stagekit::themed(this, 55, 30))},
                                           {0.7, alpha(glow, stagekit::themed(this, 16, 10))},
                                           {1.0, alpha(glow, 0)}}));
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 34, 26)), 0.9));
    for (int i = -2; i <= 2; ++i) {
        const double lambda = 0.38 * i;
        QPainterPath ring;
        for (int j = 0; j <= 64; ++j) {
            const double phi = stagekit::kTau * j / 64.0;
            const QPointF q = project(std::cos(lambda) * std::cos(phi), std::sin(lambda), std::cos(lambda) * std::sin(phi), nullptr);
            if (j == 0)
                ring.moveTo(q);
            else
                ring.lineTo(q);
        }
        p->drawPath(ring);
    }
    p->restore();

    p->save();
    p->setCompositionMode(blendMode());
    QVector<QPointF> back, front;
    back.reserve(points.size());
    front.reserve(points.size());
    for (const GlobePoint& pt : points) {
        double d = 0;
        const QPointF q = project(pt.x, pt.y, pt.z, &d);
        (d < 0 ? back : front).append(q);
    }
    const QColor K = mix(glow, inkColor(), 0.25);
    p->setPen(stagekit::pen(alpha(K, 70), 1));
    p->drawPoints(back.constData(), back.size());
    p->setPen(stagekit::pen(alpha(K, 200), 1.5));
    p->drawPoints(front.constData(), front.size());
    p->restore();

    p->save();
    p->setCompositionMode(blendMode());
    p->setBrush(Qt::NoBrush);
    for (const GlobeArc& arc : arcs) {
        if (arc.from < 0 || arc.to < 0 || arc.from >= points.size() || arc.to >= points.size())
            continue;
        const GlobePoint& A = points[arc.from];
        const GlobePoint& B = points[arc.to];
        const double dot = A.x * B.x + A.y * B.y + A.z * B.z;
        // Antipodal ends span no single great circle: the division by a
        // vanishing sine would throw the samples off to nowhere.
        if (dot > 1 || dot <= -1 + 1e-9)
            continue;
        const double omega = std::acos(dot);
        if (omega < 0.15)
            continue;
        const double so = std::sin(omega);
        QVector<QPointF> samples;
        samples.reserve(29);
        QPainterPath path;
        for (int j = 0; j <= 28; ++j) {
            const double u = j / 28.0;
            const double a = std::sin((1 - u) * omega) / so;
            const double b = std::sin(u * omega) / so;
            const double lift = 1 + 0.22 * std::sin(stagekit::kPi * u);
            const QPointF q = project((a * A.x + b * B.x) * lift, (a * A.y + b * B.y) * lift, (a * A.z + b * B.z) * lift, nullptr);
            samples.append(q);
            if (j == 0)
                path.moveTo(q);
            else
                path.lineTo(q);
        }
        // Unfilled: the head dot's brush would otherwise fill the next arcs.
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(glow, 90), 1));
        p->drawPath(path);
        const int h = std::clamp(int(std::fmod(0.35 * t + arc.phase, 1.0) * 28), 0, 28);
        stagekit::fillCircle(p, samples[h], 2.2, alpha(mix(glow, inkColor(), 0.5), 230));
        scadastages::halo(p, samples[h], 24, glow, 0.6);
    }
    p->restore();
}

// ---------------------------------------------------------------- Hud

void HudStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    scadastages::openPlain(this, p, f, rgb(0x142846), 0.1);
    const int nc = scaledCount(16);
    const int nr = scaledCount(9);
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 22, 16)), 1));
    for (int i = 1; i < nc; ++i) {
        const double x = f.x0 + i * f.w / nc;
        p->drawLine(QPointF(x, f.y0), QPointF(x, f.y0 + f.h));
    }
    for (int i = 1; i < nr; ++i) {
        const double y = f.y0 + i * f.h / nr;
        p->drawLine(QPointF(f.x0, y), QPointF(f.x0 + f.w, y));
    }
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 20, 12)), 1));
    for (int k = 0; k < int(f.h); k += 4)
        p->drawLine(QPointF(f.x0, f.y0 + k), QPointF(f.x0 + f.w, f.y0 + k));

    const double yb = f.y0 + std::fmod(0.1 * t, 1.0) * f.h;
    p->fillRect(QRectF(f.x0, yb - 40, f.w, 80),
                stagekit::linear(QPointF(0, yb - 40), QPointF(0, yb + 40),
                                 {{0.0, alpha(glow, 0)}, {0.5, alpha(glow, stagekit::themed(this, 70, 40))}, {1.0, alpha(glow, 0)}}));
    stagekit::strokeLine(p, QPointF(f.x0, yb), QPointF(f.x0 + f.w, yb), stagekit::pen(alpha(mix(glow, inkColor(), 0.6), 200), 1.2));

    const double B = 0.07 * f.m;
    p->setPen(stagekit::pen(alpha(glow, 220), 2));
    const struct
    {
        double x, y, sx, sy;
    } corners[] = {{f.x0 + 18, f.y0 + 18, 1, 1},
                   {f.x0 + f.w - 18, f.y0 + 18, -1, 1},
                   {f.x0 + 18, f.y0 + f.h - 18, 1, -1},
                   {f.x0 + f.w - 18, f.y0 + f.h - 18, -1, -1}};
    for (const auto& c : corners) {
        p->drawLine(QPointF(c.x, c.y), QPointF(c.x + c.sx * B, c.y));
        p->drawLine(QPointF(c.x, c.y), QPointF(c.x, c.y + c.sy * B));
    }
    p->setPen(stagekit::pen(alpha(glow, 120), 1));
    p->drawLine(QPointF(f.cx - 26, f.cy), QPointF(f.cx + 26, f.cy));
    p->drawLine(QPointF(f.cx, f.cy - 26), QPointF(f.cx, f.cy + 26));
    stagekit::fillCircle(p, f.c(), 2.2, alpha(glow, 220));
    p->restore();
}

// ---------------------------------------------------------------- Lamps

void LampsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const int n = scaledCount(9);
    const double g = std::min(f.w / (1.6 * n), 0.34 * f.h);
    const double rho = 0.23 * g;
    stagekit::open(this, p, f, glow, 0.05);
    const QColor palette[3] = {rgb(0xFF786E), rgb(0xFFC85A), glow};
    for (int i = 0; i < n; ++i) {
        const QPointF P(f.x0 + f.w / 2 - n * g / 2 + g / 2 + i * g, f.cy);
        const bool lit = 0.5 + 0.5 * std::sin((0.07 * i + 1.1) * t + 0.9 * i) > 0.55;
        QColor K = palette[i % 3];
        if (lightTheme)
            K = mix(K, rgb(0x3C465A), 0.35);
        p->setPen(stagekit::pen(alpha(glow, 70), 1));
        p->setBrush(alpha(glow, stagekit::themed(this, 20, 14)));
        p->drawEllipse(stagekit::circleRect(P, 1.55 * rho));
        QColor lens;
        if (lit) {
            stagekit::fillCircle(p, P, 2.6 * rho, stagekit::radial(P, 2.6 * rho, {{0.0, alpha(K, 40)}, {1.0, alpha(K, 0)}}));
            lens = alpha(K, 245);
        } else {
            p->setPen(Qt::NoPen);
            lens = alpha(mix(K, rgb(0x141A24), 0.75), 200);
        }
        stagekit::fillCircle(p, P, rho, lens);
        stagekit::fillCircle(p, QPointF(P.x() - 0.3 * rho, P.y() - 0.3 * rho), 0.28 * rho, alpha(stagekit::white(), lit ? 170 : 40));
    }
    p->restore();
}

// ---------------------------------------------------------------- MagneticField

void MagneticFieldStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double F = 2.0 * value;
    const double R = 0.46 * f.m;
    stagekit::open(this, p, f, glow, 0.06);
    const int n = scaledCount(9);
    // The dipole line r ∝ sin²θ (θ from the upward axis), stretched.
    const auto fieldPoint = [&](double size, double theta) {
        const double r = size * R * std::sin(theta) * std::sin(theta);
        return QPointF(f.cx + 1.6 * r * std::sin(theta), f.cy - 1.1 * r * std::cos(theta));
    };
    const double span = stagekit::kPi - 0.16;
    const QColor dot = alpha(mix(glow, inkColor(), 0.5), 210);
    for (int i = 0; i < n; ++i) {
        const double size = n == 1 ? 0.52 : 0.18 + i * 0.68 / (n - 1);
        QPainterPath line;
        for (int k = 0; k <= 120; ++k) {
            const QPointF q = fieldPoint(size, 0.08 + k * span / 120.0);
            if (k == 0)
                line.moveTo(q);
            else
                line.lineTo(q);
        }
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(alpha(glow, std::clamp(int(30 + 40 * F * (0.6 + 0.4 * std::sin(0.8 * t + 0.7 * i))), 0, 255)), 1));
        p->drawPath(line);
        for (int j = 0; j < 3; ++j) {
            const double theta = 0.08 + span * stagekit::fract(j / 3.0 + 0.12 * t * F + 0.11 * i);
            stagekit::fillCircle(p, fieldPoint(size, theta), 1.8, dot);
        }
    }
    const struct
    {
        double dy;
        QColor colour;
    } poles[] = {{0.55 * R, glow}, {-0.55 * R, rgb(0xFF788C)}};
    for (const auto& pole : poles) {
        const QPointF c(f.cx, f.cy + pole.dy);
        stagekit::fillCircle(p, c, 0.16 * R, stagekit::radial(c, 0.16 * R, {{0.0, alpha(pole.colour, 220)}, {1.0, alpha(pole.colour, 0)}}));
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 10, 30, 150);
}

// ---------------------------------------------------------------- Motor

void MotorStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.3 * f.m;
    scadastages::openPlain(this, p, f, rgb(0x1E283C), 0.08);
    p->setBrush(alpha(glow, stagekit::themed(this, 16, 10)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 140, 100)), 2));
    p->drawEllipse(stagekit::circleRect(f.c(), R));
    p->setPen(stagekit::pen(alpha(glow, 60), 1));
    p->drawEllipse(stagekit::circleRect(f.c(), 0.86 * R));

    const int n = scaledCount(6);
    // The turn is reduced to one revolution: the same blades, kept precise
    // at long uptimes.
    const double a = std::fmod(2.4 * value * t, stagekit::kTau);
    const double m = std::min(0.7, 0.8 * stagekit::kTau / n);
    const QRectF square = stagekit::circleRect(f.c(), 0.8 * R);
    const QColor sky = rgb(0xA0D2FF);
    for (int k = 0; k < n; ++k) {
        QPainterPath blade;
        blade.moveTo(f.c());
        blade.arcTo(square, (stagekit::kTau * k / n + a - m / 2) * 180 / stagekit::kPi, m * 180 / stagekit::kPi);
        blade.closeSubpath();
        const QColor K = mix(glow, sky, k % 2 == 0 ? 0.2 : 0.35);
        p->setBrush(alpha(K, stagekit::themed(this, 95, 70)));
        p->setPen(stagekit::pen(alpha(K, 120), 1));
        p->drawPath(blade);
    }
    stagekit::fillCircle(p, f.c(), 0.14 * R, alpha(mix(glow, stagekit::white(), 0.4), 230));
    for (double k : {0.55, 0.67, 0.79})
        stagekit::strokeCircle(p, f.c(), k * R, stagekit::pen(alpha(glow, 50), 1));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Odometer

void OdometerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.05));
    const int n = scaledCount(6);
    const double l = std::min(f.w / (1.35 * n), 0.52 * f.h);
    const double o = 0.16 * l;
    const double x0 = f.x0 + f.w / 2 - ((n - 1) * o + n * l) / 2;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = scadastages::readoutFont(0.6 * l);
    const QColor ink = inkColor();
    for (int i = 0; i < n; ++i) {
        const QRectF sq(x0 + i * (l + o), f.cy - l / 2, l, l);
        p->setBrush(stagekit::linear(sq.topLeft(), sq.bottomLeft(),
                                     {{0.0, alpha(glow, stagekit::themed(this, 24, 16))},
                                      {0.5, alpha(glow, stagekit::themed(this, 12, 8))},
                                      {1.0, alpha(glow, stagekit::themed(this, 24, 16))}}));
        p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 120, 80)), 1));
        p->drawRoundedRect(sq, 0.1 * l, 0.1 * l);

        const double k = i == n - 1 ? 2.2 : 0.55 + 0.06 * i;
        const double u = k * t * (2 * value) + 1.7 * i;
        const double fl = std::floor(u);
        const int d = int(std::fmod(fl, 10.0));
        const double fr = u - fl;
        p->save();
        p->setClipRect(sq.adjusted(3, 3, -3, -3).normalized(), Qt::ReplaceClip);
        p->setFont(font);
        p->setPen(alpha(mix(glow, ink, 0.6), 240));
        p->drawText(QRectF(sq.x(), sq.y() - fr * l, l, l), Qt::AlignCenter, QString::number(d));
        p->setPen(alpha(mix(glow, ink, 0.25), std::clamp(int(90 * fr), 0, 255)));
        p->drawText(QRectF(sq.x(), sq.y() + (1 - fr) * l, l, l), Qt::AlignCenter, QString::number((d + 1) % 10));
        p->restore();
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- PipeElbow

void PipeElbowStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double F = 2.0 * value;
    const double r = 0.16 * f.m;
    p->fillRect(f.rect, backgroundGradient(f.rect, rgb(0x192D3C), 0.08));
    QPainterPath centre;
    centre.moveTo(f.x0 + 0.12 * f.w, f.cy);
    centre.lineTo(f.cx - r, f.cy);
    centre.quadTo(f.c(), QPointF(f.cx, f.cy - r));
    centre.lineTo(f.cx, f.y0 + 0.14 * f.h);

    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(alpha(glow, stagekit::themed(this, 80, 60)), 46, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p->drawPath(centre);
    p->setPen(QPen(alpha(glow, stagekit::themed(this, 35, 25)), 38, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p->drawPath(centre);
    p->setPen(scadastages::flowPen(alpha(mix(glow, stagekit::white(), 0.5), 220), 6, {1.1, 1.4}, -5 * t * F));
    p->drawPath(centre);

    p->setPen(Qt::NoPen);
    p->setBrush(alpha(glow, stagekit::themed(this, 130, 90)));
    p->drawRoundedRect(QRectF(f.x0 + 0.12 * f.w - 8, f.cy - 30, 12, 60), 3, 3);
    p->drawRoundedRect(QRectF(f.cx - 30, f.y0 + 0.14 * f.h - 4, 60, 12), 3, 3);
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- PipeFlow

void PipeFlowStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double F = 2.0 * value;
    p->fillRect(f.rect, backgroundGradient(f.rect, rgb(0x192D41), 0.1));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    const int n = scaledCount(4);
    const double q = n >= 2 ? 0.54 / (n - 1) : 0.0;
    const double l = f.x0 + 0.06 * f.w;
    const double L = 0.88 * f.w;
    const double T = 0.075 * f.h;
    const int m = scaledCount(5);
    for (int i = 0; i < n; ++i) {
        const double yi = f.y0 + (0.24 + q * i) * f.h;
        p->setBrush(alpha(glow, stagekit::themed(this, 20, 14)));
        p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 80, 60)), 1.4));
        p->drawRoundedRect(QRectF(l, yi - T / 2, L, T), T / 2, T / 2);
        if (i % 2 == 1) {
            p->setCompositionMode(blendMode());
            for (int j = 0; j < m; ++j) {
                const double phase = stagekit::fract(double(j) / m + 0.3 * t * F + 0.13 * i);
                stagekit::fillCircle(p, QPointF(l + T / 2 + phase * (L - T), yi), 2.8, alpha(mix(glow, stagekit::white(), 0.6), 225));
            }
            p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            p->setPen(scadastages::flowPen(alpha(mix(glow, stagekit::white(), 0.45), 220), 0.17 * T, {0.7, 1.1}, -6 * t * F));
            p->drawLine(QPointF(l + T / 2, yi), QPointF(l + L - T / 2, yi));
        }
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(glow, stagekit::themed(this, 130, 90)));
        p->drawRoundedRect(QRectF(l, yi - 0.62 * T, 0.34 * T, 1.24 * T), 2, 2);
        p->drawRoundedRect(QRectF(l + L - 0.34 * T, yi - 0.62 * T, 0.34 * T, 1.24 * T), 2, 2);
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 8, 4), stagekit::themed(this, 140, 26));
}

// ---------------------------------------------------------------- ProgressRings

void ProgressRingsStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    scadastages::openPlain(this, p, f, glow, 0.07);
    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 80, 55)), 1));
    for (int k = 0; k < 72; ++k) {
        const double a = (5.0 * k - 90.0) * scadastages::kDeg;
        const double r0 = 0.42 * f.m;
        p->drawLine(polar(f.c(), r0, a), polar(f.c(), r0 + (k % 6 == 0 ? 0.028 : 0.014) * f.m, a));
    }
    const QColor violet = rgb(0xA78BFA);
    const QColor ringColours[3] = {mix(glow, inkColor(), 0.35), mix(glow, violet, 0.25), mix(glow, violet, 0.5)};
    for (int i = 0; i < 3; ++i) {
        const double R = (0.34 - 0.065 * i) * f.m;
        const QRectF Q = stagekit::circleRect(f.c(), R);
        const double g = stagekit::clamp01(0.55 + 0.35 * std::sin((0.17 * i + 0.5) * t + 2 * i) + (value - 0.5));
        const int a = int(16 * (120 * std::sin(1.3 * i + 0.23 * t) - 90));
        const int n = int(16 * 360 * g);
        p->setPen(stagekit::pen(alpha(ringColours[i], stagekit::themed(this, 32, 22)), 0.03 * f.m, true));
        p->drawArc(Q, a, n);
        p->setPen(stagekit::pen(alpha(ringColours[i], stagekit::themed(this, 235, 170)), 2.4, true));
        p->drawArc(Q, a, n);
    }
    stagekit::fillCircle(p, f.c(), 0.16 * f.m,
                         stagekit::radial(f.c(), 0.16 * f.m, {{0.0, alpha(glow, stagekit::themed(this, 70, 40))}, {1.0, alpha(glow, 0)}}));
    p->restore();
}

// ---------------------------------------------------------------- Pump

void PumpStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.22 * f.m;
    const QPointF c = f.c();
    scadastages::openPlain(this, p, f, rgb(0x192837), 0.08);
    p->setPen(QPen(alpha(glow, 110), 10, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
    p->drawLine(QPointF(f.cx - 2.2 * R, f.cy), QPointF(f.cx - R, f.cy));
    p->drawLine(QPointF(f.cx, f.cy - 2.2 * R), QPointF(f.cx, f.cy - R));
    p->setBrush(alpha(glow, stagekit::themed(this, 20, 14)));
    p->setPen(stagekit::pen(alpha(glow, 160), 2));
    p->drawEllipse(stagekit::circleRect(c, R));
    p->setPen(stagekit::pen(alpha(glow, 90), 1.2));
    p->drawEllipse(stagekit::circleRect(c, 0.86 * R));

    const int n = scaledCount(6);
    // Reduced to one revolution: the same vanes, precise at long uptimes.
    const double a = std::fmod(4 * value * t, stagekit::kTau);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(alpha(mix(glow, stagekit::white(), 0.45), 220), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    for (int k = 0; k < n; ++k) {
        const double phi = stagekit::kTau * k / n + a;
        QPainterPath vane;
        vane.moveTo(polar(c, 0.18 * R, phi));
        vane.quadTo(polar(c, 0.62 * R, phi + 0.5), polar(c, 0.8 * R, phi + 0.35));
        p->drawPath(vane);
    }
    stagekit::fillCircle(p, c, 0.13 * R, alpha(mix(glow, stagekit::white(), 0.4), 235));

    const int arrows = scaledCount(3);
    p->setPen(Qt::NoPen);
    for (int k = 0; k < arrows; ++k) {
        const double q = std::fmod(double(k) / arrows + value * t, 1.0);
        const double ya = f.cy - (1.1 + 0.9 * q) * R;
        p->setBrush(alpha(glow, byteOf(200 * (1 - q))));
        p->drawPolygon(QPolygonF({QPointF(f.cx - 5, ya + 8), QPointF(f.cx + 5, ya + 8), QPointF(f.cx, ya - 4)}), Qt::OddEvenFill);
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Radar

void RadarStage::ensureTargets()
{
    if (initialised && density == cachedDensity)
        return;
    initialised = true;
    cachedDensity = density;
    targets.clear();
    const int n = scaledCount(11);
    QRandomGenerator g(15060);
    for (int i = 0; i < n; ++i) {
        const double angle = stagekit::draw(g, 628) / 100.0;
        const double radius = stagekit::draw(g, 7200) / 10000.0 * 0.78 + 0.18;
        const double size = stagekit::draw(g, 100) / 100.0 + 0.6;
        targets.append({angle, radius, size});
    }
}

void RadarStage::paint(QPainter* p, const QRectF& rect, double t)
{
    ensureTargets();
    const Frame f(rect);
    const double R = 0.42 * f.m;
    const double b = 1.15 * t;
    scadastages::openPlain(this, p, f, glow, 0.05);
    stagekit::fillCircle(p, f.c(), R,
                         stagekit::radial(f.c(), R, {{0.0, alpha(glow, stagekit::themed(this, 26, 18))}, {1.0, alpha(glow, 0)}}));
    for (int k = 1; k <= 4; ++k)
        stagekit::strokeCircle(p, f.c(), 0.25 * k * R, stagekit::pen(alpha(glow, k == 4 ? 120 : 40), k == 4 ? 1.4 : 1));
    p->setPen(stagekit::pen(alpha(glow, 34), 1));
    p->drawLine(QPointF(f.cx - R, f.cy), QPointF(f.cx + R, f.cy));
    p->drawLine(QPointF(f.cx, f.cy - R), QPointF(f.cx, f.cy + R));
    scadastages::drawTicks(p, f.c(), glow, {36, 0, 10, 9, 100, 1, 0.9 * R, 40, 1, 0.955 * R, R});

    // Reduced to a turn: the same direction, kept precise at long uptimes.
    QConicalGradient sweep(f.c(), std::fmod(-b * 180.0 / stagekit::kPi, 360.0));
    sweep.setColorAt(0.0, alpha(glow, stagekit::themed(this, 110, 70)));
    sweep.setColorAt(0.1, alpha(glow, 26));
    sweep.setColorAt(0.22, alpha(glow, 0));
    sweep.setColorAt(1.0, alpha(glow, 0));
    stagekit::fillCircle(p, f.c(), R, sweep);
    stagekit::strokeLine(p, f.c(), polar(f.c(), R, b), stagekit::pen(alpha(mix(glow, inkColor(), 0.4), 190), 2));

    for (const RadarTarget& target : targets) {
        const QPointF pos = polar(f.c(), target.radius * R, target.angle);
        double g = std::fmod(b - target.angle, stagekit::kTau);
        if (g < 0)
            g += stagekit::kTau;
        const double N = 0.85 * std::exp(-0.55 * g) + 0.15 * (0.5 + 0.5 * std::sin(2 * t + target.angle));
        stagekit::strokeCircle(p, pos, 4 * N + 5, stagekit::pen(alpha(glow, byteOf(150 * N + 30)), 1));
        stagekit::fillCircle(p, pos, 1.6 + target.size, alpha(glow, byteOf(120 * N + 120)));
        scadastages::halo(p, pos, 28, glow, 0.5 * N);
    }
    p->restore();
}

// ---------------------------------------------------------------- Ruler

void RulerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, backgroundGradient(f.rect, glow, 0.05));
    const double X = (value - 0.5) * 100 + 26 * t;
    const double pitch = 9.0 / density;
    const double o = std::fmod(X, pitch);
    const double phase = std::fmod(X / pitch, 10.0);
    const double runs = (X / pitch - phase) / 10; // a whole number
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(Qt::NoBrush);
    p->setFont(scadastages::plainFont(11));
    const int N = int(f.w / pitch) + 2;
    for (int k = 0; k < N; ++k) {
        const double xk = f.x0 + k * pitch - o;
        // The number is taken at k·p + X, not at the tick's own position
        // (k·p − o + X): the labels sit one tick off where X is not a whole
        // number of ticks, as the ruler has always drawn them.
        // Only m's place in a run of ten matters to the tick, so the phase is
        // wrapped to one run before rounding (long uptimes leave the int
        // range); the label adds the whole runs back.
        const int m = qRound(k + phase);
        double length = 9;
        if (m % 10 == 0) {
            p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 230, 180)), 1.4));
            length = 26;
        } else {
            p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 100, 70)), 1));
            if (m % 5 == 0)
                length = 16;
        }
        p->drawLine(QPointF(xk, f.cy - length / 2), QPointF(xk, f.cy + length / 2));
        if (m % 10 == 0) {
            p->setPen(alpha(glow, stagekit::themed(this, 190, 150)));
            p->drawText(QRectF(xk - 18, f.cy + 18, 36, 16), Qt::AlignCenter, QString::number(runs + m / 10, 'f', 0));
        }
    }
    stagekit::strokeLine(p, QPointF(f.cx, f.cy - 46), QPointF(f.cx, f.cy + 46), stagekit::pen(alpha(mix(glow, inkColor(), 0.6), 240), 2));
    stagekit::fillCircle(p, QPointF(f.cx, f.cy - 46), 3.2, alpha(glow, 240));

    const QRectF W(f.cx - 44, f.cy - 80, 88, 26);
    p->setBrush(lightTheme ? alpha(rgb(0xFAFCFF), 225) : alpha(rgb(0x0A101C), 215));
    p->setPen(stagekit::pen(alpha(glow, 120), 1));
    p->drawRoundedRect(W, 7, 7);
    p->setPen(alpha(mix(glow, inkColor(), 0.5), 235));
    p->drawText(W, Qt::AlignCenter, QString::number(X / pitch, 'f', 2));
    p->restore();
}

// ---------------------------------------------------------------- Silo

void SiloStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double W = std::min(0.34 * f.w, 0.5 * f.h);
    const double yt = f.y0 + 0.14 * f.h;
    const double ys = f.y0 + 0.48 * f.h;
    const double yo = ys + 0.14 * f.h;
    const double bottom = f.y0 + f.h;
    scadastages::openPlain(this, p, f, rgb(0x28281E), 0.08);
    QPainterPath outline;
    outline.moveTo(f.cx - W / 2, yt);
    outline.lineTo(f.cx + W / 2, yt);
    outline.lineTo(f.cx + W / 2, ys);
    outline.lineTo(f.cx + 0.14 * W, yo);
    outline.lineTo(f.cx - 0.14 * W, yo);
    outline.lineTo(f.cx - W / 2, ys);
    outline.closeSubpath();
    p->setBrush(alpha(glow, stagekit::themed(this, 18, 12)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 150, 110)), 1.8));
    p->drawPath(outline);

    const double level = stagekit::clamp01(0.45 + 0.2 * std::sin(0.4 * t) + (value - 0.5));
    const double yl = ys - level * (ys - yt);
    p->save();
    // Intersected with the frame's rounded clip rather than replacing it.
    p->setClipPath(outline, Qt::IntersectClip);
    p->fillRect(QRectF(f.cx - W, yl, 2 * W, yo - yl),
                stagekit::linear(QPointF(0, yl), QPointF(0, ys),
                                 {{0.0, alpha(mix(glow, rgb(0xFFDC8C), 0.35), stagekit::themed(this, 160, 120))},
                                  {1.0, alpha(glow, stagekit::themed(this, 110, 80))}}));
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(rgb(0xFFF0C8), stagekit::themed(this, 90, 70)));
    const int grains = scaledCount(40);
    for (int i = 0; i < grains; ++i) {
        const double a = ((37 * i) % 100) / 100.0;
        const double b = ((61 * i) % 100) / 100.0;
        p->drawEllipse(QRectF(f.cx - W / 2 + W * a - 1.4, yl + (ys + 0.12 * f.h - yl) * b - 1.4, 2.8, 2.8));
    }
    p->restore();

    p->setPen(Qt::NoPen);
    const int drops = scaledCount(10);
    const QColor drop = mix(glow, rgb(0xFFE6AA), 0.5);
    for (int i = 0; i < drops; ++i) {
        const double s = std::fmod(double(i) / drops + 0.6 * t, 1.0);
        p->setBrush(alpha(drop, byteOf(220 * (1 - s))));
        p->drawEllipse(stagekit::circleRect(QPointF(f.cx, yo + (bottom - yo) * s), 2.2));
    }
    p->setPen(stagekit::pen(alpha(glow, 100), 1.4));
    p->drawLine(QPointF(f.cx - 0.36 * W, ys), QPointF(f.cx - 0.42 * W, f.y0 + 0.94 * f.h));
    p->drawLine(QPointF(f.cx + 0.36 * W, ys), QPointF(f.cx + 0.42 * W, f.y0 + 0.94 * f.h));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Sonar

void SonarStage::ensureTargets()
{
    if (initialised && density == cachedDensity)
        return;
    initialised = true;
    cachedDensity = density;
    targets.clear();
    const int n = scaledCount(12);
    QRandomGenerator g(20647);
    for (int i = 0; i < n; ++i) {
        const double a = stagekit::draw(g, 7000);
        const double b = stagekit::draw(g, 7000);
        const double ph = stagekit::draw(g, 628);
        targets.append({b / 10000.0 + 0.15, a / 10000.0 + 0.15, ph / 100.0, i % 3});
    }
}

void SonarStage::step(double dt)
{
    spawnTimer -= dt;
    if (spawnTimer <= 0) {
        spawnTimer = 0.9;
        pulses.append({0.0, 3.4});
        if (pulses.size() > 5)
            pulses.removeFirst();
    }
    for (int i = pulses.size() - 1; i >= 0; --i) {
        pulses[i].age += dt;
        if (pulses[i].age >= pulses[i].life)
            pulses.removeAt(i);
    }
}

void SonarStage::paint(QPainter* p, const QRectF& rect, double)
{
    ensureTargets();
    const Frame f(rect);
    const double R = 0.46 * f.m;
    stagekit::open(this, p, f, rgb(0x0A3246), 0.12);
    p->setBrush(Qt::NoBrush);
    for (int k = 1; k <= 4; ++k)
        stagekit::strokeCircle(p, f.c(), 0.25 * k * R, stagekit::pen(alpha(glow, 26), 1));
    const QColor groupColours[3] = {glow, rgb(0xA78BFA), rgb(0xFF9678)};
    const QColor ink = inkColor();
    for (const SonarPulse& pulse : pulses) {
        const double u = pulse.age / pulse.life;
        const double fade = std::pow(std::max(0.0, 1 - u), 1.4);
        const double r = u * R;
        stagekit::strokeCircle(p, f.c(), r, stagekit::pen(alpha(glow, byteOf(30 * fade)), 9));
        stagekit::strokeCircle(p, f.c(), r, stagekit::pen(alpha(mix(glow, ink, 0.4), byteOf(200 * fade)), 1.4));
        for (const SonarTarget& target : targets) {
            const QPointF pos(f.x0 + target.x * f.w, f.y0 + target.y * f.h);
            const double miss = std::fabs(std::hypot(pos.x() - f.cx, pos.y() - f.cy) - r);
            if (miss > 12)
                continue;
            const double Q = 1 - miss / 12;
            const QColor K = groupColours[target.group % 3];
            stagekit::fillCircle(p, pos, 3 * Q + 2.5, alpha(K, byteOf(230 * Q * fade)));
            scadastages::halo(p, pos, 32, K, 0.6 * Q * fade);
        }
    }
    stagekit::fillCircle(p, f.c(), 0.12 * f.m,
                         stagekit::radial(f.c(), 0.12 * f.m, {{0.0, alpha(mix(glow, ink, 0.6), 220)}, {1.0, alpha(glow, 0)}}));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 10, 30, 150);
}

// ---------------------------------------------------------------- SweepBar

void SweepBarStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QRectF K(f.x0 + 0.12 * f.w, f.y0 + 0.44 * f.h, 0.76 * f.w, 0.12 * f.h);
    scadastages::openPlain(this, p, f, glow, 0.05);
    p->setBrush(alpha(glow, stagekit::themed(this, 18, 12)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 100, 70)), 1.2));
    p->drawRoundedRect(K, K.height() / 2, K.height() / 2);
    stagekit::strokeLine(p, QPointF(K.x() + 8, K.center().y()), QPointF(K.right() - 8, K.center().y()), stagekit::pen(alpha(glow, 60), 1));

    const double head = K.x() + std::fmod(2 * value * (0.2 * t), 1.0) * K.width();
    const double q = 0.16 * K.width();
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(head - q, 0), QPointF(head + q, 0),
                                 {{0.0, alpha(glow, 0)},
                                  {0.5, alpha(mix(glow, stagekit::white(), 0.6), stagekit::themed(this, 140, 90))},
                                  {1.0, alpha(glow, 0)}}));
    p->drawRoundedRect(QRectF(head - q, K.y() + 2, 2 * q, K.height() - 4), 0.4 * K.height(), 0.4 * K.height());
    p->setBrush(alpha(stagekit::white(), stagekit::themed(this, 240, 190)));
    p->drawRoundedRect(QRectF(head - 1.5, K.y() + 3, 3, K.height() - 6), 1.5, 1.5);

    p->setPen(stagekit::pen(alpha(glow, 90), 1));
    for (int k = 0; k <= 20; ++k) {
        const double x = K.x() + k * K.width() / 20;
        p->drawLine(QPointF(x, K.y() - 4), QPointF(x, K.y() - 4 - (k % 5 == 0 ? 10 : 5)));
    }
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Tank

void TankStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const QRectF T(f.x0 + 0.3 * f.w, f.y0 + 0.17 * f.h, 0.4 * f.w, 0.66 * f.h);
    QPainterPath body;
    body.addRoundedRect(T, 18, 18);
    scadastages::openPlain(this, p, f, rgb(0x143246), 0.1);
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(glow, stagekit::themed(this, 16, 12)));
    p->drawPath(body);

    const double level = stagekit::clamp01(0.56 + 0.16 * std::sin(0.45 * t) + (value - 0.5));
    const double ys = T.bottom() - level * T.height();
    // The liquid runs up the left wall, along the surface and down the right
    // wall: built from lines, since connectPath would drop the lone starting
    // point on the floor and close the fill along a diagonal.
    QPainterPath surface;
    QPainterPath liquid;
    surface.moveTo(T.left(), ys);
    liquid.moveTo(T.left(), T.bottom());
    liquid.lineTo(T.left(), ys);
    for (int i = 1; i <= 32; ++i) {
        const double u = i / 32.0;
        const QPointF point(T.left() + T.width() * u, ys + 3.2 * std::sin(2 * t + 9 * u) + 1.4 * std::sin(17 * u - 1.3 * t));
        surface.lineTo(point);
        liquid.lineTo(point);
    }
    liquid.lineTo(T.right(), T.bottom());
    liquid.closeSubpath();

    p->save();
    p->setClipPath(body, Qt::IntersectClip);
    p->fillPath(liquid, stagekit::linear(QPointF(T.left(), ys), QPointF(T.left(), T.bottom()),
                                         {{0.0, alpha(mix(glow, stagekit::white(), 0.35), stagekit::themed(this, 170, 150))},
                                          {1.0, alpha(glow, stagekit::themed(this, 110, 90))}}));
    p->setPen(Qt::NoPen);
    p->setBrush(alpha(stagekit::white(), stagekit::themed(this, 150, 110)));
    const int n = scaledCount(7);
    for (int i = 0; i < n; ++i) {
        const double q = std::fmod((0.012 * i + 0.1) * t + 0.17 * i, 1.0);
        const double r = 2 + 0.8 * (i % 3);
        const QPointF c(T.left() + T.width() * (0.18 + 0.64 * ((37 * i) % 100) / 100.0), T.bottom() - q * (T.bottom() - ys));
        p->drawEllipse(stagekit::circleRect(c, r));
    }
    p->restore();

    p->setBrush(Qt::NoBrush);
    p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.7), 230), 2));
    p->drawPath(surface);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 190, 140)), 1.6));
    p->drawPath(body);
    p->setPen(stagekit::pen(alpha(glow, 110), 1));
    for (int k = 0; k <= 10; ++k) {
        const double y = T.bottom() - k * T.height() / 10;
        p->drawLine(QPointF(T.left() - 14, y), QPointF(T.left() - 14 + (k % 5 == 0 ? 12 : 6), y));
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 8, 4), stagekit::themed(this, 140, 26));
}

// ---------------------------------------------------------------- Thermometer

void ThermometerStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double u = 0.1 * f.m;
    const double b = 0.95 * u;
    const double T = f.y0 + 0.12 * f.h;
    const double H = (f.y0 + f.h - 0.16 * f.h) - T - 1.3 * b;
    const QPointF B(f.cx, T + H + 0.55 * b);
    const QColor M = rgb(0xFF7850);
    const double level = stagekit::clamp01(0.45 + 0.15 * std::sin(0.55 * t) + (value - 0.5));
    const double ys = T + H * (1 - level);

    scadastages::openPlain(this, p, f, rgb(0x281E14), 0.1);
    p->setBrush(alpha(glow, stagekit::themed(this, 20, 14)));
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 130, 90)), 1.6));
    p->drawRoundedRect(QRectF(f.cx - u / 2, T, u, H), u / 2, u / 2);
    p->drawEllipse(stagekit::circleRect(B, b));

    QPainterPath glass;
    glass.setFillRule(Qt::WindingFill);
    glass.addRoundedRect(QRectF(f.cx - u / 2 + 3, T + 3, u - 6, H - 3), u / 2, u / 2);
    glass.addEllipse(stagekit::circleRect(B, b - 3));
    p->save();
    p->setClipPath(glass, Qt::ReplaceClip);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(0, ys), QPointF(0, B.y() + b),
                                 {{0.0, alpha(mix(M, stagekit::white(), 0.35), 245)}, {1.0, alpha(M, 245)}}));
    p->drawRect(QRectF(f.cx - b, ys, 2 * b, B.y() + b - ys));
    p->restore();

    p->setPen(Qt::NoPen);
    p->setBrush(alpha(rgb(0xFFE2D2), 235));
    p->drawEllipse(QRectF(f.cx - 0.42 * u, ys + 1.5 - 0.22 * u, 0.84 * u, 0.44 * u));

    p->setPen(stagekit::pen(alpha(glow, 110), 1));
    const double x0 = f.cx + u / 2 + 6;
    for (int k = 0; k <= 20; ++k) {
        const double y = T + H - k * H / 20;
        p->drawLine(QPointF(x0, y), QPointF(x0 + (k % 5 == 0 ? 12 : 6), y));
    }
    // The scale's pen is still set: the glow disc keeps its thin outline.
    p->setBrush(stagekit::radial(B, 2.6 * b, {{0.0, alpha(M, 60)}, {1.0, alpha(M, 0)}}));
    p->drawEllipse(stagekit::circleRect(B, 2.6 * b));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Trend

void TrendStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double L = f.x0 + 0.1 * f.w;
    const double T = f.y0 + 0.16 * f.h;
    const double W = 0.82 * f.w;
    const double H = 0.64 * f.h;
    const double R = L + W;
    const double B = T + H;
    scadastages::openPlain(this, p, f, glow, 0.05);
    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 30, 22)), 1));
    for (int k = 0; k <= 4; ++k)
        p->drawLine(QPointF(L, T + k * H / 4), QPointF(R, T + k * H / 4));
    for (int j = 0; j <= 6; ++j)
        p->drawLine(QPointF(L + j * W / 6, T), QPointF(L + j * W / 6, B));

    const int n = scaledCount(88);
    QPainterPath curve;
    QVector<QPointF> points;
    points.reserve(n + 1);
    for (int j = 0; j <= n; ++j) {
        const double u = double(j) / n;
        const double v = stagekit::clamp01(value + 0.22 * std::sin(6.2 * u + 0.9 * t) + 0.1 * std::sin(15 * u - 1.4 * t) +
                                           0.05 * std::sin(31 * u + 2.1 * t));
        const QPointF q(L + u * W, B - v * H);
        points.append(q);
        if (j == 0)
            curve.moveTo(q);
        else
            curve.lineTo(q);
    }
    QPainterPath area = curve;
    area.lineTo(R, B);
    area.lineTo(L, B);
    area.closeSubpath();
    p->fillPath(area, stagekit::linear(QPointF(L, T), QPointF(L, B),
                                       {{0.0, alpha(glow, stagekit::themed(this, 80, 60))}, {1.0, alpha(glow, 0)}}));
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(alpha(glow, stagekit::themed(this, 90, 60)), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->drawPath(curve);
    p->setPen(QPen(alpha(mix(glow, inkColor(), 0.5), 240), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->drawPath(curve);
    stagekit::fillCircle(p, points.last(), 4, alpha(mix(glow, inkColor(), 0.6), 245));

    p->setPen(stagekit::pen(alpha(glow, stagekit::themed(this, 110, 80)), 1.2));
    p->drawLine(QPointF(L, B), QPointF(R, B));
    p->drawLine(QPointF(L, T), QPointF(L, B));
    p->restore();
    scadastages::instrumentVignette(this, p, f, 4, 8, 26, 140);
}

// ---------------------------------------------------------------- Valve

void ValveStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double R = 0.24 * f.m;
    scadastages::openPlain(this, p, f, rgb(0x1E2D46), 0.1);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(f.cx - 2.2 * R, 0), QPointF(f.cx + 2.2 * R, 0),
                                 {{0.0, alpha(glow, 20)}, {0.5, alpha(glow, 60)}, {1.0, alpha(glow, 20)}}));
    p->drawRoundedRect(QRectF(f.cx - 2.2 * R, f.cy - 0.21 * R, 4.4 * R, 0.42 * R), 0.126 * R, 0.126 * R);

    p->setBrush(alpha(mix(glow, rgb(0x0A121C), lightTheme ? 0.55 : 0.35), stagekit::themed(this, 210, 170)));
    p->setPen(stagekit::pen(alpha(mix(glow, stagekit::white(), 0.4), 220), 1.6));
    for (double side : {-1.0, 1.0})
        p->drawPolygon(QPolygonF({QPointF(f.cx + side * 0.9 * R, f.cy - 0.55 * R), QPointF(f.cx + side * 0.9 * R, f.cy + 0.55 * R), f.c()}),
                       Qt::OddEvenFill);
    stagekit::strokeLine(p, QPointF(f.cx, f.cy - 0.55 * R), QPointF(f.cx, f.cy - 1.05 * R), stagekit::pen(alpha(glow, 200), 2));

    const QPointF wc(f.cx, f.cy - 1.25 * R);
    const double C = 0.42 * R;
    stagekit::strokeCircle(p, wc, C, stagekit::pen(alpha(glow, 200), 2.2));
    const int n = scaledCount(5);
    // Reduced to one revolution: the same spokes, precise at long uptimes.
    const double turn = std::fmod(1.6 * value * t, stagekit::kTau);
    p->setPen(stagekit::pen(alpha(glow, 150), 1.4));
    for (int k = 0; k < n; ++k)
        p->drawLine(wc, polar(wc, C, stagekit::kTau * k / n + turn));
    stagekit::fillCircle(p, wc, 0.16 * C, alpha(mix(glow, stagekit::white(), 0.5), 240));

    p->setCompositionMode(blendMode());
    const int dots = scaledCount(6);
    p->setBrush(alpha(mix(glow, stagekit::white(), 0.6), 230));
    for (int k = 0; k < dots; ++k) {
        const double q = std::fmod(double(k) / dots + 0.7 * value * t, 1.0);
        p->drawEllipse(stagekit::circleRect(QPointF(f.cx - 2 * R + 4 * R * q, f.cy), 2.6));
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, stagekit::themed(this, 8, 4), stagekit::themed(this, 140, 26));
}
