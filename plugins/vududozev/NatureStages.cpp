// The Nature category: auroras, fire, storms, landscapes, rain and smoke.
// Classes in alphabetical order.
#include "NatureStages.h"

#include "PainterCatalogue.h"
#include "StageKit.h"

#include <QPainterPath>

#include <vector>

using stagekit::alpha;
using stagekit::byteOf;
using stagekit::Frame;
using stagekit::mix;
using stagekit::rgb;
using stagekit::themed;
using stagekit::white;

namespace naturestages {

// fromHsv with the hue trunc(h) taken modulo a turn in double first, so that
// a hue growing with the clock never overflows the int conversion.
QColor hsvTurn(double h, int s, int v)
{
    double hue = std::fmod(std::trunc(h), 360.0);
    if (!(hue >= 0.0))
        hue = std::isfinite(hue) ? hue + 360.0 : 0.0;
    return QColor::fromHsv(std::min(359, int(hue)), s, v, 255);
}

// The twinkling field of fixed stars (golden-ratio scatter), drawn before
// the glow layer.
struct StarField
{
    int n;
    double a, b, c, d, s;
    QColor colour;
    double A, B, p, q;
};

void drawStarField(QPainter* p, const Frame& f, const StarField& sf, double t)
{
    p->setPen(Qt::NoPen);
    for (int i = 0; i < sf.n; ++i) {
        const double sx = f.x0 + f.w * std::fmod(sf.a * i + sf.b, 1.0);
        const double sy = f.y0 + sf.s * f.h * std::fmod(sf.c * i + sf.d, 1.0);
        p->setBrush(alpha(sf.colour, byteOf(sf.A * (0.5 * std::sin(sf.p * t + sf.q * i) + 0.5) + sf.B)));
        p->drawEllipse(QRectF(sx - 0.9, sy - 0.9, 1.8, 1.8));
    }
}

QPen roundCapPen(const QBrush& brush, double width)
{
    return QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

} // namespace naturestages

using naturestages::drawStarField;
using naturestages::hsvTurn;
using naturestages::roundCapPen;
using naturestages::StarField;

// --------------------------------------------------------------- AuroraCrown

AuroraCrownStage::AuroraCrownStage(QObject* parent)
    : StageWidget(parent)
{
}

void AuroraCrownStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x060A1C), 0.1)));
    drawStarField(p, f, {scaledCount(60), 0.618, 0.05, 0.382, 0.08, 0.65, mix(rgb(0xE1F0FF), glow, 0.35), 120, 30, 1.5, 1}, t);
    const QPointF O(f.cx, bottom - 0.06 * f.h);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int m = scaledCount(46);
    const int den = std::max(1, m - 1);
    p->setPen(Qt::NoPen);
    for (int j = 0; j < m; ++j) {
        const double u = double(j) / den;
        const double L = f.h * (0.45 + 0.35 * std::sin(stagekit::kPi * u)) * (0.85 + 0.15 * std::sin(7 * u + 0.9 * t));
        const double e = 0.035 + 0.02 * std::sin(1.3 * t + j);
        const double a = stagekit::kPi * u - stagekit::kPi;
        QPainterPath path(O);
        path.lineTo(O + L * stagekit::dir(a - e));
        path.lineTo(O + L * stagekit::dir(a + e));
        path.closeSubpath();
        const QColor K = mix(hsvTurn(150 + 90 * u + 10 * t, themed(this, 200, 120), themed(this, 255, 210)), glow, 0.35);
        p->setBrush(stagekit::radial(O, std::max(L, 1e-6), {{0.0, alpha(K, 0)}, {0.25, alpha(K, themed(this, 70, 40))},
                                                           {0.75, alpha(K, themed(this, 95, 55))}, {1.0, alpha(K, 0)}}));
        p->drawPath(path);
    }
    p->setBrush(stagekit::linear(QPointF(0, O.y() - 0.16 * f.h), QPointF(0, bottom),
                                 {{0.0, alpha(mix(glow, white(), 0.4), 0)},
                                  {0.65, alpha(mix(glow, white(), 0.3), themed(this, 80, 46))},
                                  {1.0, alpha(glow, themed(this, 70, 40))}}));
    p->drawRect(QRectF(f.x0, O.y() - 0.16 * f.h, f.w, 0.22 * f.h));
    p->restore();
}

// ---------------------------------------------------------------- AuroraFall

AuroraFallStage::AuroraFallStage(QObject* parent)
    : StageWidget(parent)
{
}

void AuroraFallStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x060C1E), 0.1)));
    drawStarField(p, f, {scaledCount(46), 0.6180339, 0.07, 0.381966, 0.11, 0.5, rgb(0xE6F0FF), 130, 30, 1.4, 2}, t);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const QPointF upper(f.cx, f.y0 + 0.35 * f.h);
    p->setBrush(stagekit::radial(upper, 0.55 * f.w, {{0.0, alpha(rgb(0x3C82AA), themed(this, 44, 26))},
                                                     {1.0, alpha(rgb(0x1E3C78), 0)}}));
    p->drawEllipse(upper, 0.55 * f.w, 0.55 * f.h);
    const int m = scaledCount(58);
    const int den = std::max(1, m - 1);
    for (int j = 0; j < m; ++j) {
        const double B = double(j) / den;
        const double s = (0.012 + 0.01 * std::sin(5 * B + 1)) * f.w;
        const double J = f.y0 + (0.02 + 0.04 * std::sin(7 * B)) * f.h;
        const double I = (0.6 + 0.22 * std::sin(9 * B - 0.3 * t)) * f.h;
        const double X0 = f.x0 + B * f.w;
        QPainterPath path;
        for (int k = 0; k <= 8; ++k) {
            const double K = k / 8.0;
            const QPointF pt(X0 + s * std::sin(8 * B + 0.5 * t + 4 * K) + 0.4 * s * std::sin(9 * K - 0.7 * t), J + K * I);
            if (k == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        const QColor S = mix(hsvTurn(150 + 110 * B + 18 * std::sin(4 * B + 0.3 * t), themed(this, 200, 130),
                                     themed(this, 255, 200)),
                             glow, 0.22);
        const double Y = 0.5 * std::sin(0.9 * t + 23 * B) + 0.5;
        const double a = 0.6 * Y + 0.4;
        const QLinearGradient g = stagekit::linear(QPointF(0, J), QPointF(0, J + I),
                                                   {{0.0, alpha(S, 0)}, {0.18, alpha(S, byteOf(themed(this, 80, 50) * a))},
                                                    {0.6, alpha(S, byteOf(themed(this, 120, 70) * a))}, {1.0, alpha(S, 0)}});
        p->setBrush(Qt::NoBrush);
        p->setPen(roundCapPen(QBrush(g), 1.4 + 2.6 * Y));
        p->drawPath(path);
        if (j % 10 == 0) {
            p->setPen(roundCapPen(QBrush(g), 5 * (1.4 + 2.6 * Y)));
            p->setOpacity(0.3);
            p->drawPath(path);
            p->setOpacity(1.0);
        }
    }
    // The pen is left as the last strand's on purpose: the ground ellipse is
    // stroked with that strand's gradient pen.
    p->setBrush(stagekit::radial(QPointF(f.cx, bottom), 0.6 * f.w,
                                 {{0.0, alpha(rgb(0x78DCFF), themed(this, 40, 24))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.6 * f.w, bottom - 0.18 * f.h, 1.2 * f.w, 0.36 * f.h));
    p->restore();
}

// -------------------------------------------------------------------- Aurora

double curtainEdge(double X, const AuroraLayer& L, double t)
{
    return L.baseY + L.amplitude * std::sin(5.2 * X + L.speed * t + L.phase)
           + 0.34 * L.amplitude * std::sin(13 * X - 0.57 * t + 2.1 * L.phase)
           + 0.12 * L.amplitude * std::sin(33 * X + 0.91 * t + 0.7 * L.phase)
           + 0.028 * std::sin(2.1 * X + 0.17 * t + 0.4 * L.phase);
}

AuroraStage::AuroraStage(QObject* parent)
    : StageWidget(parent)
    , skySize(-1, -1)
    , skyRatio(0)
    , decayTable(256)
{
    for (int k = 0; k < 256; ++k)
        decayTable[k] = std::exp(-k / 32.0);
    ensureTables();
}

void AuroraStage::ensureTables()
{
    const int n = scaledCount(170);
    const int m = scaledCount(26);
    if (n != starPositions.size() || n != starBrightness.size() || m != sparkleSeeds.size()) {
        // One seed for all three: a larger count keeps the earlier stars.
        QRandomGenerator g(41120);
        starPositions.clear();
        starBrightness.clear();
        sparkleSeeds.clear();
        for (int i = 0; i < n; ++i) {
            const double y = stagekit::draw(g, 10000) / 10000.0;
            const double x = stagekit::draw(g, 10000) / 10000.0;
            starPositions.append(QPointF(x, y));
            starBrightness.append(0.25 + 0.75 * stagekit::draw(g, 1000) / 1000.0);
        }
        for (int i = 0; i < m; ++i)
            sparkleSeeds.append(stagekit::draw(g, 10000) / 10000.0);
        skySize = QSize(-1, -1);
    }
    if (layers.size() != std::min(scaledCount(4), 8))
        rebuildLayers();
}

void AuroraStage::rebuildLayers()
{
    const int count = std::min(scaledCount(4), 8);
    const AuroraLayer kinds[4] = {
        {glow, 0.52, 0.09, 0.26, 0, 0.95},
        {mix(glow, rgb(0x00FFA0), 0.72), 0.6, 0.075, 0.21, 1.7, 0.62},
        {rgb(0xA78BFA), 0.668, 0.062, 0.17, 3.1, 0.42},
        {rgb(0xFF7AB6), 0.44, 0.055, 0.14, 4.4, 0.26},
    };
    layers.clear();
    for (int i = 0; i < count; ++i) {
        const int kind = i % 4;
        const int c = i / 4;
        AuroraLayer L = kinds[kind];
        if (c > 0) {
            L.phase += 1.9 * c;
            L.baseY += (kind == 0 || kind == 2 ? -0.045 : 0.045) * c;
            L.intensity /= 1 + 0.5 * c;
        }
        layers.append(L);
    }
}

void AuroraStage::rebuildSky()
{
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    const double r = pixelRatio;
    skyImage = QImage(std::max(1, qRound(W * r)), std::max(1, qRound(H * r)), QImage::Format_ARGB32_Premultiplied);
    skyImage.setDevicePixelRatio(r);
    skyImage.fill(Qt::transparent);
    {
        QPainter p(&skyImage);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF all(0, 0, W, H);
        p.fillRect(all, backgroundGradient(all, rgb(0x785AC8), 0.12));
        p.setPen(stagekit::pen(QBrush(alpha(white(), 5)), 1));
        for (int X = 0; X <= W; X += 40)
            p.drawLine(QLineF(X, 0, X, H));
        for (int Y = 0; Y <= H; Y += 40)
            p.drawLine(QLineF(0, Y, W, Y));
        for (int i = 0; i < starPositions.size(); ++i) {
            const double b = starBrightness[i];
            const QPointF c(W * starPositions[i].x(), 0.95 * H * starPositions[i].y());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(220, 235, 255, int(150 * b + 30)));
            const double d = b > 0.88 ? 3.0 : 1.6;
            p.drawEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d));
            if (b > 0.93) {
                p.setBrush(Qt::NoBrush);
                p.setPen(stagekit::pen(QBrush(alpha(rgb(0xDCEBFF), 26)), 0.8));
                p.drawEllipse(QRectF(c.x() - 3.2, c.y() - 3.2, 6.4, 6.4));
            }
        }
        p.fillRect(all, stagekit::radial(QPointF(0.34 * W, -0.1 * H), std::max(0.9 * W, 1e-6),
                                         {{0.0, alpha(glow, 40)}, {0.45, alpha(glow, 12)}, {1.0, alpha(glow, 0)}}));
        p.fillRect(all, stagekit::radial(QPointF(0.9 * W, 0.12 * H), std::max(0.55 * W, 1e-6),
                                         {{0.0, alpha(rgb(0xA78BFA), 22)}, {1.0, alpha(rgb(0xA78BFA), 0)}}));
    }
    skySize = QSize(W, H);
    skyRatio = r;
}

void AuroraStage::resized(const QSizeF&)
{
    rebuildSky();
}

void AuroraStage::coloursChanged()
{
    rebuildLayers();
    rebuildSky();
}

void AuroraStage::fillCurtains(QImage& buffer, double t) const
{
    const int bw = buffer.width();
    const int bh = buffer.height();
    const double D = 0.085 * bh;
    const double q = 32.0 / D;
    const double R = 4.2 * D;
    const double F = 1.2 * D;
    // Plain arrays in the per-pixel loop: at most 8 layers.
    std::vector<double> rw(static_cast<size_t>(bh));
    for (int r = 0; r < bh; ++r)
        rw[size_t(r)] = std::sin(0.055 * r);
    const int Lc = std::min(8, int(layers.size()));
    double E[8], S[8], T[8], red[8], green[8], blue[8];
    const double* decay = decayTable.constData();
    for (int l = 0; l < Lc; ++l) {
        red[l] = layers[l].colour.redF();
        green[l] = layers[l].colour.greenF();
        blue[l] = layers[l].colour.blueF();
    }
    // Every wave of a column is sin(k·X + φ) with one of eight k and a
    // phase φ of the layer and the clock: the columns' sin and cos of k·X
    // and the layers' of φ are taken once, and each wave is their angle sum
    // (the curtain edge, the strength and the rays as curtainEdge and the
    // formulas below give them, to the last few bits).
    constexpr int kWaves = 8;
    constexpr double kSlope[kWaves] = {5.2, 13, 33, 2.1, 6.3, 95, 233, 420};
    double sinPhase[8][kWaves], cosPhase[8][kWaves], steady[8];
    for (int l = 0; l < Lc; ++l) {
        const AuroraLayer& L = layers[l];
        const double phase[kWaves] = {L.speed * t + L.phase, -0.57 * t + 2.1 * L.phase, 0.91 * t + 0.7 * L.phase,
                                      0.17 * t + 0.4 * L.phase, 0.31 * t + 1.3 * L.phase, 1.3 * t + 3 * L.phase,
                                      2.05 * t + 5 * L.phase + 1.7, -0.9 * t + 2 * L.phase};
        for (int m = 0; m < kWaves; ++m) {
            sinPhase[l][m] = std::sin(phase[m]);
            cosPhase[l][m] = std::cos(phase[m]);
        }
        steady[l] = 0.82 + 0.18 * std::sin(0.33 * t + 1.7 * L.phase);
    }
    for (int c = 0; c < bw; ++c) {
        const double X = (c + 0.5) / bw;
        double sinX[kWaves], cosX[kWaves];
        for (int m = 0; m < kWaves; ++m) {
            sinX[m] = std::sin(kSlope[m] * X);
            cosX[m] = std::cos(kSlope[m] * X);
        }
        double Emin = bh;
        double Emax = 0;
        for (int l = 0; l < Lc; ++l) {
            const AuroraLayer& L = layers[l];
            double w[kWaves];
            for (int m = 0; m < kWaves; ++m)
                w[m] = sinX[m] * cosPhase[l][m] + cosX[m] * sinPhase[l][m];
            E[l] = (L.baseY + L.amplitude * w[0] + 0.34 * L.amplitude * w[1] + 0.12 * L.amplitude * w[2] + 0.028 * w[3])
                   * bh;
            S[l] = (0.62 + 0.38 * w[4]) * L.intensity * steady[l];
            T[l] = 0.5 + 0.28 * w[5] + 0.15 * w[6] + 0.07 * w[7];
            Emin = std::min(Emin, E[l]);
            Emax = std::max(Emax, E[l]);
        }
        const int r0 = std::max(0, int(Emin - R));
        const int r1 = std::min(int(Emax + 2), bh - 1);
        for (int r = r0; r <= r1; ++r) {
            const double fr = 1 + 0.1 * rw[size_t(r)];
            double A = 0, Rs = 0, Gs = 0, Bs = 0;
            for (int l = 0; l < Lc; ++l) {
                const double d = E[l] - r;
                if (d < -2 || d > R)
                    continue;
                double m;
                if (d < 0) {
                    m = 1 + 0.45 * d;
                } else {
                    const int k = int(q * d);
                    if (k > 250)
                        continue;
                    m = decay[k];
                }
                if (m < 0.003)
                    continue;
                if (d > R - F)
                    m *= (R - d) / F;
                m *= S[l] * (0.55 * T[l] + 0.45) * fr;
                A += m;
                Rs += red[l] * m;
                Gs += green[l] * m;
                Bs += blue[l] * m;
            }
            if (A < 0.004)
                continue;
            const int a = std::min(255, int(255 * A));
            if (a < 2)
                continue;
            auto* line = reinterpret_cast<QRgb*>(buffer.scanLine(r));
            line[c] = qRgba(std::min(a, int(255 * Rs)), std::min(a, int(255 * Gs)), std::min(a, int(255 * Bs)), a);
        }
    }
}

void AuroraStage::blurCurtains(QImage& buffer)
{
    const int bw = buffer.width();
    const int bh = buffer.height();
    if (bw <= 2 || bh <= 2)
        return;
    auto mixRgb = [](QRgb a, QRgb b, QRgb c) {
        return qRgba((qRed(a) + 2 * qRed(b) + qRed(c)) >> 2, (qGreen(a) + 2 * qGreen(b) + qGreen(c)) >> 2,
                     (qBlue(a) + 2 * qBlue(b) + qBlue(c)) >> 2, (qAlpha(a) + 2 * qAlpha(b) + qAlpha(c)) >> 2);
    };
    QImage across(bw, bh, buffer.format());
    for (int r = 0; r < bh; ++r) {
        const auto* in = reinterpret_cast<const QRgb*>(buffer.constScanLine(r));
        auto* out = reinterpret_cast<QRgb*>(across.scanLine(r));
        for (int c = 0; c < bw; ++c)
            out[c] = mixRgb(in[std::max(0, c - 1)], in[c], in[std::min(bw - 1, c + 1)]);
    }
    for (int r = 0; r < bh; ++r) {
        const auto* up = reinterpret_cast<const QRgb*>(across.constScanLine(std::max(0, r - 1)));
        const auto* mid = reinterpret_cast<const QRgb*>(across.constScanLine(r));
        const auto* down = reinterpret_cast<const QRgb*>(across.constScanLine(std::min(bh - 1, r + 1)));
        auto* out = reinterpret_cast<QRgb*>(buffer.scanLine(r));
        for (int c = 0; c < bw; ++c)
            out[c] = mixRgb(up[c], mid[c], down[c]);
    }
}

void AuroraStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    ensureTables();
    if (skyImage.isNull() || skySize != canvasSize || !qFuzzyCompare(skyRatio, pixelRatio))
        rebuildSky();
    p->drawImage(QPointF(0, 0), skyImage);

    const int bw = std::clamp(int(f.w / 2.2), 200, 560);
    const int bh = std::clamp(int(f.h / 2.2), 120, 320);
    if (curtainImage.size() != QSize(bw, bh))
        curtainImage = QImage(bw, bh, QImage::Format_ARGB32_Premultiplied);
    curtainImage.fill(Qt::transparent);
    fillCurtains(curtainImage, t);
    blurCurtains(curtainImage);

    p->save();
    p->setCompositionMode(blendMode());
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->drawImage(rect, curtainImage, QRectF(0, 0, bw, bh));
    p->setBrush(Qt::NoBrush);
    for (int l = 0; l < std::min(2, int(layers.size())); ++l) {
        QPainterPath path;
        for (int j = 0; j <= 180; ++j) {
            const QPointF pt(f.x0 + (j / 180.0) * f.w, f.y0 + curtainEdge(j / 180.0, layers[l], t) * f.h);
            if (j == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        const QPolygonF line = stagekit::pathPolyline(path);
        stagekit::strokePath(p, path, line, roundCapPen(QBrush(alpha(layers[l].colour, 16)), 9));
        stagekit::strokePath(p, path, line, roundCapPen(QBrush(alpha(layers[l].colour, 54)), 1.3));
    }
    p->restore();

    const int n = std::clamp(qRound(0.125 * f.w), 48, 260);
    const QColor hillColours[3] = {glow, rgb(0xA78BFA), rgb(0xFF7AB6)};
    const int topAlpha[3] = {90, 62, 38};
    for (int j = 0; j < 3; ++j) {
        const double b = bottom - (0.1 + 0.075 * j) * f.h;
        const double g = (0.038 - 0.008 * j) * f.h;
        QPainterPath path(QPointF(f.x0, bottom));
        for (int k = 0; k <= n; ++k) {
            const double D = double(k) / n;
            path.lineTo(f.x0 + D * f.w, b + g * std::sin(6.5 * D + (1.05 + 0.42 * j) * t + 1.7 * j)
                                            + 0.38 * g * std::sin(14 * D - 0.8 * t + j));
        }
        path.lineTo(f.x0 + f.w, bottom);
        path.closeSubpath();
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::linear(QPointF(f.x0, b - g), QPointF(f.x0, bottom),
                                     {{0.0, alpha(hillColours[j], topAlpha[j])}, {1.0, alpha(hillColours[j], 4)}}));
        p->drawPath(path);
        p->setPen(stagekit::pen(QBrush(alpha(hillColours[j], j == 0 ? 140 : 60)), 1.1));
        p->setBrush(Qt::NoBrush);
        p->drawPath(path);
    }

    p->save();
    p->setCompositionMode(blendMode());
    for (int k = 0; k < sparkleSeeds.size(); ++k) {
        const double s = sparkleSeeds[k];
        const QPointF P(f.x0 + (0.5 + 0.5 * std::sin((0.08 * s + 0.11) * t + 9 * s)) * f.w,
                        f.y0 + (0.42 + 0.46 * std::sin((0.06 * s + 0.17) * t + 13 * s + 1.3)) * f.h);
        const double Rk = 0.25 + 0.75 * (0.5 + 0.5 * std::sin(1.6 * t + 20 * s));
        const QColor colour = k % 4 == 0 ? rgb(0xFFDCA0) : rgb(0xC8F0FF);
        const double E = 12 + 6 * (k % 3);
        p->setOpacity(0.5 * Rk);
        stagekit::sprite(p, 32, colour, QRectF(P.x() - E / 2, P.y() - E / 2, E, E));
        p->setOpacity(1.0);
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(rgb(0xF0FAFF), byteOf(110 * Rk)));
        p->drawEllipse(QRectF(P.x() - 1, P.y() - 1, 2, 2));
    }
    p->restore();

    stagekit::fillGradient(p, f.rect, stagekit::radial(QPointF(f.cx, f.y0 + 0.5 * f.h), 0.75 * f.M,
                                                      {{0.0, alpha(stagekit::black(), 0)}, {0.62, alpha(stagekit::black(), 8)},
                                                       {1.0, alpha(stagekit::black(), 125)}}));
}

// --------------------------------------------------------------- AuroraStorm

AuroraStormStage::AuroraStormStage(QObject* parent)
    : StageWidget(parent)
{
}

void AuroraStormStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x05091A), 0.1)));
    drawStarField(p, f, {scaledCount(70), 0.618, 0.03, 0.382, 0.05, 0.7, mix(rgb(0xE1F0FF), glow, 0.4), 120, 25, 1.6, 1.3}, t);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int m = scaledCount(15);
    const int den = std::max(1, m - 1);
    for (int g = 0; g < 3; ++g) {
        const double L = f.x0 + (0.06 + 0.31 * g) * f.w;
        const double Q = 0.26 * f.w;
        for (int s = 0; s < m; ++s) {
            const double e = double(s) / den;
            const double X0 = L + e * Q;
            QPainterPath path;
            for (int k = 0; k <= 14; ++k) {
                const double u = k / 14.0;
                const QPointF pt(X0 + 0.12 * Q * std::sin(5 * u + 0.8 * t + 1.3 * g), f.y0 + (0.04 + 0.72 * u) * f.h);
                if (k == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            const QColor S = mix(hsvTurn(150 + 80 * e + 15 * g + 12 * t, themed(this, 190, 110), themed(this, 255, 210)),
                                 glow, 0.3);
            const double Hs = 0.5 * std::sin(14 * e + 1.1 * t + g) + 0.5;
            const double a = 0.5 * Hs + 0.5;
            const QLinearGradient grad = stagekit::linear(
                QPointF(0, f.y0), QPointF(0, f.y0 + 0.78 * f.h),
                {{0.0, alpha(S, 0)}, {0.22, alpha(S, byteOf(themed(this, 60, 40) * a))},
                 {0.7, alpha(S, byteOf(themed(this, 95, 55) * a))}, {1.0, alpha(S, 0)}});
            p->setBrush(Qt::NoBrush);
            p->setPen(roundCapPen(QBrush(grad), 3 + 4 * Hs));
            p->drawPath(path);
        }
    }
    for (int b = 0; b < 2; ++b) {
        const double ph = std::fmod(0.5 * b + 0.5 * t, 1.0);
        if (!(ph <= 0.2))
            continue;
        const double F = 220 * (1 - ph / 0.2);
        const QPointF P0(f.x0 + (0.28 + 0.32 * b) * f.w, f.y0 + 0.1 * f.h);
        QPainterPath path(P0);
        for (int i = 1; i <= 9; ++i) {
            const double u = i / 9.0;
            path.lineTo(P0.x() + 22 * std::sin(23 * u + 5 * b + 6 * t), f.y0 + (0.1 + 0.55 * u) * f.h);
        }
        p->setBrush(Qt::NoBrush);
        p->setPen(roundCapPen(QBrush(alpha(mix(glow, white(), 0.6), byteOf(0.4 * F))), 8));
        p->drawPath(path);
        p->setPen(roundCapPen(QBrush(alpha(white(), byteOf(F))), 1.8));
        p->drawPath(path);
    }
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, bottom), 0.55 * f.w,
                                 {{0.0, alpha(mix(glow, white(), 0.4), themed(this, 50, 30))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.55 * f.w, bottom - 0.16 * f.h, 1.1 * f.w, 0.32 * f.h));
    p->restore();
}

// --------------------------------------------------------------------- Dunes

DunesStage::DunesStage(QObject* parent)
    : StageWidget(parent)
{
    buildStars(130);
}

void DunesStage::buildStars(int n)
{
    // One seed: every count keeps the same leading stars.
    stars.clear();
    QRandomGenerator g(53477);
    for (int i = 0; i < n; ++i) {
        const double y = stagekit::draw(g, 7000) / 10000.0;
        const double x = stagekit::draw(g, 10000) / 10000.0;
        stars.append(QPointF(x, y));
    }
}

void DunesStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x3C1E6E), 0.14)));
    const int n = scaledCount(130);
    if (n != stars.size())
        buildStars(n);
    p->setPen(Qt::NoPen);
    for (int i = 0; i < stars.size(); ++i) {
        const double k = 0.5 * std::sin(1.3 * i + 0.9 * t) + 0.5;
        p->setBrush(lightTheme ? QColor(80, 90, 110, int(60 * k + 25)) : QColor(220, 232, 255, int(120 * k + 20)));
        p->drawEllipse(QRectF(f.x0 + stars[i].x() * f.w - 0.8, f.y0 + 0.6 * stars[i].y() * f.h - 0.8, 1.6, 1.6));
    }
    const QPointF M(f.x0 + 0.72 * f.w, f.y0 + 0.24 * f.h);
    p->save();
    p->setCompositionMode(blendMode());
    p->setOpacity(0.55);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(M, std::max(0.3 * f.h, 1e-6), {{0.0, alpha(rgb(0xDCEBFF), 190)}, {0.35, alpha(rgb(0xBED7FF), 70)},
                                                      {1.0, alpha(rgb(0xA0BEFF), 0)}}));
    p->drawEllipse(stagekit::circleRect(M, 0.3 * f.h));
    p->restore();
    p->setPen(Qt::NoPen);
    p->setBrush(lightTheme ? rgb(0xFAFAF5) : rgb(0xEBF2FF));
    p->drawEllipse(stagekit::circleRect(M, 0.045 * f.h));
    const int k = scaledCount(7);
    const int den = std::max(1, k - 1);
    for (int i = 0; i < k; ++i) {
        const double m = double(i) / den;
        const double Y0 = f.y0 + (0.46 + 0.52 * m * m) * f.h;
        const double A = 0.055 * (1 - 0.55 * m) * f.h;
        QPainterPath path(QPointF(f.x0, bottom));
        for (int j = 0; j <= 40; ++j) {
            const double C = j / 40.0;
            path.lineTo(f.x0 + C * f.w, Y0 + A * std::sin(7 * C + (0.2 + 0.03 * i) * t + 1.7 * i)
                                            + 0.4 * A * std::sin(17 * C - 0.16 * t + 2.3 * i)
                                            + 0.6 * A * std::sin(3 * C + 0.1 * t + i));
        }
        path.lineTo(f.x0 + f.w, bottom);
        path.closeSubpath();
        const QColor D = mix(mix(rgb(0x46328C), glow, stagekit::clamp01(0.25 + 0.55 * m)), rgb(0xFF96BE),
                             stagekit::clamp01(0.1 + 0.18 * m));
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::linear(QPointF(f.x0, Y0 - 2 * A), QPointF(f.x0, bottom),
                                     {{0.0, alpha(D, themed(this, 150, 90))}, {0.35, alpha(D, themed(this, 85, 55))},
                                      {1.0, alpha(mix(D, stagekit::black(), 0.55), themed(this, 40, 30))}}));
        p->drawPath(path);
        p->setBrush(Qt::NoBrush);
        p->setPen(stagekit::pen(QBrush(alpha(mix(D, white(), 0.35), themed(this, 110, 60))), 1));
        p->drawPath(path);
    }
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, themed(this, 10, 4), themed(this, 150, 30));
}

// ---------------------------------------------------------------------- Fire

FireStage::FireStage(QObject* parent)
    : StageWidget(parent)
    , cols(0)
    , rows(0)
    , tickTime(0)
    , m_cells(QRandomGenerator::global()->generate())
{
    buildPalette();
}

void FireStage::buildPalette()
{
    palette.clear();
    for (int i = 0; i < 256; ++i) {
        const double a = i / 255.0;
        const double b = std::clamp(1.7 * a, 0.0, 1.0);
        QColor C = mix(rgb(0x280000), rgb(0xFF5A00), b);
        C = mix(C, rgb(0xFFD23C), std::clamp((a - 0.45) * 1.8, 0.0, 1.0));
        C = mix(C, rgb(0xFFFAE1), std::clamp((a - 0.78) * 3.2, 0.0, 1.0));
        const double k = (a - 0.55) * 2.2;
        if (k > 0)
            C = mix(C, glow, std::min(1.0, 0.38 * k));
        const unsigned A = 300 * a + 24 > 255 ? 255u : unsigned(300 * a + 24);
        palette.append(A << 24 | (A * unsigned(C.red()) / 255) << 16 | (A * unsigned(C.green()) / 255) << 8
                       | (A * unsigned(C.blue()) / 255));
    }
}

void FireStage::rebuildGrid()
{
    const int W = canvasSize.width();
    const int H = canvasSize.height();
    const int base = std::clamp(W / 6, 80, 168);
    // The grid keeps the canvas's aspect ratio.
    const long long raw = W > 1 ? (long long)H * base / W : (long long)H * base;
    cols = std::clamp(scaledCount(base), 40, 420);
    rows = std::clamp(qRound(double(std::clamp<long long>(raw, 50, 180)) * density), 24, 480);
    heat = QByteArray(cols * rows, '\0');
    fireImage = QImage(cols, rows, QImage::Format_ARGB32_Premultiplied);
    fireImage.fill(Qt::transparent);
    tickTime = 0;
}

void FireStage::stepHeat()
{
    auto* cell = reinterpret_cast<quint8*>(heat.data());
    quint8* seed = cell + (rows - 1) * cols;
    for (int c = 0; c < cols; ++c)
        seed[c] = m_cells.bounded(100u) <= 24 ? 255 : quint8(205 + m_cells.bounded(50u));
    for (int r = 1; r < rows; ++r) {
        const quint8* row = cell + r * cols;
        const quint8* below = cell + std::min(r + 1, rows - 1) * cols;
        quint8* above = cell + (r - 1) * cols;
        for (int c = 0; c < cols; ++c) {
            const int s = row[std::max(c - 1, 0)] + row[c] + row[std::min(c + 1, cols - 1)] + below[c];
            const int v = (s >> 2) - 3 - int(m_cells.generate() >> 30);
            above[c] = quint8(std::max(0, v));
        }
    }
}

void FireStage::step(double dt)
{
    if (heat.isEmpty())
        rebuildGrid();
    tickTime += dt;
    int ticks = 0;
    while (tickTime >= 1.0 / 45.0 && ticks < 3) {
        if (!heat.isEmpty())
            stepHeat();
        tickTime -= 1.0 / 45.0;
        ++ticks;
    }
    // A long frame drops its backlog instead of bursting.
    if (ticks == 3)
        tickTime = 0;
}

void FireStage::resized(const QSizeF&)
{
    rebuildGrid();
}

void FireStage::coloursChanged()
{
    buildPalette();
}

void FireStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    if (heat.isEmpty())
        rebuildGrid();
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, mix(rgb(0x781E00), glow, 0.3), 0.1)));
    const auto* cell = reinterpret_cast<const quint8*>(heat.constData());
    for (int r = 0; r < rows; ++r) {
        const double fade = std::clamp(1.15 * std::pow(double(r) / rows, 0.75), 0.0, 1.0);
        auto* line = reinterpret_cast<quint32*>(fireImage.scanLine(r));
        for (int c = 0; c < cols; ++c)
            line[c] = palette[int(cell[r * cols + c] * fade)];
    }
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!lightTheme) {
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_Plus);
        p->setOpacity(0.5);
        p->drawImage(QRectF(f.x0, f.y0 + 0.02 * f.h, f.w, f.h), fireImage, QRectF(0, 0, cols, rows));
        p->restore();
    }
    p->drawImage(f.rect, fireImage, QRectF(0, 0, cols, rows));
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, themed(this, 10, 4), themed(this, 150, 40));
}

// --------------------------------------------------------------- FireTornado

FireTornadoStage::FireTornadoStage(QObject* parent)
    : StageWidget(parent)
{
}

void FireTornadoStage::ensureParticles()
{
    const int n = scaledCount(200);
    if (n == heights.size())
        return;
    heights.clear();
    radii.clear();
    speeds.clear();
    sizes.clear();
    QRandomGenerator g(61822);
    for (int i = 0; i < n; ++i) {
        heights.append(stagekit::draw(g, 1000) / 1000.0);
        radii.append(0.2 + 0.8 * stagekit::draw(g, 1000) / 1000.0);
        speeds.append(0.6 + 1.4 * stagekit::draw(g, 100) / 100.0);
        sizes.append(1 + 2.6 * stagekit::draw(g, 100) / 100.0);
    }
}

void FireTornadoStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, mix(rgb(0x140806), glow, 0.25), 0.14)));
    const QPointF B(f.cx, f.y0 + f.h - 0.1 * f.h);
    const double R = 0.78 * f.h;
    const double o = 0.16 * f.w;
    ensureParticles();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(B, std::max(0.9 * o, 1e-6), {{0.0, alpha(mix(rgb(0xFFD28C), glow, 0.45), 110)},
                                                {0.5, alpha(mix(rgb(0xFF783C), glow, 0.5), 36)},
                                                {1.0, alpha(rgb(0xFF5028), 0)}}));
    p->drawEllipse(QRectF(B.x() - 0.9 * o, B.y() - 0.3 * o, 1.8 * o, 0.6 * o));
    for (int i = 0; i < heights.size(); ++i) {
        const double pf = std::fmod((0.25 + 0.05 * speeds[i]) * t + heights[i], 1.0);
        const double X = B.x() + (0.95 * pf + 0.18) * o * (0.5 * radii[i] + 0.5) * std::cos(9 * heights[i] + 2.2 * speeds[i] * t);
        const double Y = B.y() - R * pf;
        const QColor base = pf < 0.22 ? rgb(0xFFF5C8) : pf < 0.5 ? rgb(0xFFBE5A) : pf < 0.78 ? rgb(0xFF6E37) : rgb(0xBE3C2D);
        const QColor K = mix(base, glow, 0.4);
        const double s = sizes[i] * (1 - 0.45 * pf);
        p->setOpacity(0.55);
        stagekit::sprite(p, 32, K, QRectF(X - 4 * s, Y - 4 * s, 8 * s, 8 * s));
        p->setOpacity(1.0);
        p->setBrush(alpha(K, byteOf(220 * (1 - 0.6 * pf))));
        p->drawEllipse(QRectF(X - s, Y - s, 2 * s, 2 * s));
    }
    p->restore();
}

// --------------------------------------------------------------- FractalTree

FractalTreeStage::FractalTreeStage(QObject* parent)
    : StageWidget(parent)
{
}

void FractalTreeStage::drawBranch(QPainter* p, const QPointF& from, double angle, double length, int depth,
                                  int maxDepth, double t, bool glowPass)
{
    if (depth < 1 || length < 3)
        return;
    const double a = angle + 0.035 * std::sin(0.9 * t + 0.6 * depth + angle);
    const QPointF E = from + length * stagekit::dir(a);
    const double q = double(depth) / maxDepth;
    const QColor C = mix(mix(glow, rgb(0xA78BFA), stagekit::clamp01(0.35 + 0.4 * q)), rgb(0xFF96C8), stagekit::clamp01(0.3 * q));
    const double s = std::max(0.6, 0.055 * length);
    if (glowPass) {
        p->setPen(roundCapPen(QBrush(alpha(C, 20)), 4.5 * s));
        p->drawLine(QLineF(from, E));
        if (depth == 1)
            return;
    } else {
        p->setPen(roundCapPen(QBrush(alpha(C, 205)), s));
        p->drawLine(QLineF(from, E));
        if (depth == 1) {
            p->setPen(Qt::NoPen);
            p->setBrush(alpha(mix(C, inkColor(), 0.4), 210));
            p->drawEllipse(QRectF(E.x() - 1.6, E.y() - 1.6, 3.2, 3.2));
            return;
        }
    }
    const double e = 0.4 + 0.05 * std::sin(0.5 * t + depth);
    drawBranch(p, E, a - e, 0.72 * length, depth - 1, maxDepth, t, glowPass);
    drawBranch(p, E, a + e, 0.72 * length, depth - 1, maxDepth, t, glowPass);
    if (depth > 3 && depth % 3 == 0)
        drawBranch(p, E, a + 0.08, 0.45 * length, depth - 2, maxDepth, t, glowPass);
}

void FractalTreeStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double bottom = f.y0 + f.h;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x283C50), 0.08)));
    const QPointF R(f.cx, bottom - 0.06 * f.h);
    const int d = std::clamp(scaledCount(9), 5, 11);
    const double L0 = 0.17 * f.h;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    drawBranch(p, R, -stagekit::kPi / 2, L0, d, d, t, true);
    drawBranch(p, R, -stagekit::kPi / 2, L0, d, d, t, false);
    p->restore();
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, bottom), std::max(0.35 * f.w, 1e-6),
                                 {{0.0, alpha(glow, themed(this, 60, 40))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.35 * f.w, bottom - 0.12 * f.h, 0.7 * f.w, 0.24 * f.h));
}

// ----------------------------------------------------------------- Lightning

LightningStage::LightningStage(QObject* parent)
    : StageWidget(parent)
    , flash(0)
    , strikeTimer(1)
    , sinceStrike(10)
    , cloudDrift(0)
    , strikeX(0.5)
    , flashY(0.1)
{
    ensureDrops();
    strikeTimer = 0.4;
}

void LightningStage::ensureDrops()
{
    const int n = scaledCount(240);
    if (n == rainDrops.size())
        return;
    rainDrops.clear();
    rainDrops.reserve(n);
    QRandomGenerator g(30481);
    for (int i = 0; i < n; ++i) {
        LightningDrop d{};
        d.y = stagekit::draw(g, 10000) / 10000.0;
        d.x = stagekit::draw(g, 10000) / 10000.0;
        d.speed = stagekit::draw(g, 900) / 1000.0 * 1.5 + 0.55;
        d.length = stagekit::draw(g, 400) / 10000.0 + 0.012;
        rainDrops.append(d);
    }
}

void LightningStage::subdivideBolt(QVector<QLineF>& out, QPointF p0, QPointF p1, int depth, double jitter)
{
    const double len = QLineF(p0, p1).length();
    if (depth <= 0 || len < 0.012) {
        out.append(QLineF(p0, p1));
        return;
    }
    const QPointF d = (p1 - p0) / len;
    const QPointF n(-d.y(), d.x());
    const double off = randomBetween(-jitter, jitter);
    const QPointF mid = (p0 + p1) / 2 + off * n;
    subdivideBolt(out, p0, mid, depth - 1, 0.56 * jitter);
    subdivideBolt(out, mid, p1, depth - 1, 0.56 * jitter);
    if (depth >= 4 && QRandomGenerator::global()->bounded(100u) < 22) {
        const double side = randomBetween(0.03, 0.09);
        const double ahead = randomBetween(0.01, 0.05);
        // The fork always leaves on the side of the normal.
        subdivideBolt(out, mid, mid + ahead * d + side * n, depth - 3, 0.55 * jitter);
    }
}

void LightningStage::strike()
{
    boltSegments.clear();
    sinceStrike = 0;
    flash = 1;
    const double sx = randomBetween(0.12, 0.88);
    const double ex = std::clamp(sx + randomBetween(-0.28, 0.28), 0.08, 0.92);
    const double ey = randomBetween(0.62, 0.86);
    strikeX = sx;
    flashY = 0.18;
    subdivideBolt(boltSegments, QPointF(sx, -0.02), QPointF(ex, ey), 7, 0.075);
    if (QRandomGenerator::global()->bounded(100u) < 45) {
        flash = 1.25;
        const double ey2 = randomBetween(0.55, 0.8);
        const double ex2 = ex + randomBetween(-0.06, 0.06);
        const double sx2 = sx + randomBetween(-0.05, 0.05);
        QVector<QLineF> second;
        subdivideBolt(second, QPointF(sx2, -0.02), QPointF(ex2, ey2), 6, 0.06);
        boltSegments += second;
    }
}

void LightningStage::step(double dt)
{
    ensureDrops();
    strikeTimer -= dt;
    if (strikeTimer <= 0) {
        strike();
        strikeTimer = randomBetween(0.8, 1.5);
    }
    flash *= std::pow(0.006, dt);
    if (flash < 0.002)
        flash = 0;
    sinceStrike += dt;
    for (LightningDrop& d : rainDrops) {
        d.y += d.speed * dt;
        d.x += 0.1 * dt;
        if (d.y > 1.05) {
            d.y = -0.05;
            d.x = randomBetween(0, 1);
        }
    }
    cloudDrift += 0.008 * dt;
}

void LightningStage::resized(const QSizeF&)
{
    cloudTexture = QImage();
}

void LightningStage::ensureCloudTexture()
{
    if (!cloudTexture.isNull())
        return;
    QImage noise(192, 192, QImage::Format_ARGB32_Premultiplied);
    noise.fill(Qt::transparent);
    for (int r = 0; r < 192; ++r) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(r));
        for (int c = 0; c < 192; ++c) {
            const double v = (fbmNoise(1780797, 0.022 * c, 0.045 * r, 5) - 0.42) * 2.6;
            int q = 0;
            if (v > 1)
                q = 210;
            else if (v > 0)
                q = int(v * v * 210);
            line[c] = qRgba(q, q, q, q);
        }
    }
    cloudTexture = QImage(192, 192, QImage::Format_ARGB32_Premultiplied);
    cloudTexture.fill(Qt::transparent);
    QPainter p(&cloudTexture);
    p.drawImage(QPointF(0, 0), noise);
    // The clouds take the tint and keep their alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(cloudTexture.rect(), mix(rgb(0x343E58), bg0, 0.25));
}

void LightningStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    ensureCloudTexture();
    ensureDrops();
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x192346), 0.18)));
    if (!cloudTexture.isNull()) {
        const double W = 1.45 * f.w;
        const double H = 0.52 * W;
        for (int L = 0; L < 2; ++L) {
            const double e = std::fmod((0.6 + 0.5 * L) * cloudDrift + 0.37 * L, 1.0);
            p->setOpacity((0.55 + 0.35 * flash) * (L == 1 ? 0.7 : 1.0));
            p->drawImage(QRectF(-0.15 * W - 0.28 * W * e, -0.3 * H + 0.16 * f.h * L, W, H), cloudTexture,
                         QRectF(cloudTexture.rect()));
        }
        p->setOpacity(1.0);
    }
    p->setPen(stagekit::pen(QBrush(alpha(rgb(0xAFC8EB), 70)), 1));
    for (const LightningDrop& d : rainDrops)
        p->drawLine(QLineF(d.x * f.w, d.y * f.h, d.x * f.w - 2, d.y * f.h - d.length * f.h));
    if (!boltSegments.isEmpty() && sinceStrike < 0.9) {
        const double k = std::clamp((0.9 - sinceStrike) / 0.55, 0.0, 1.0);
        const QColor c = lightTheme ? mix(glow, rgb(0x141E3C), 0.55) : mix(rgb(0xEBF5FF), glow, 0.35);
        p->save();
        p->setCompositionMode(blendMode());
        p->setRenderHint(QPainter::Antialiasing, true);
        const double passes[3][2] = {{26, 20}, {90, 7}, {255, 2.1}};
        for (const auto& pass : passes) {
            p->setPen(QPen(QBrush(alpha(c, byteOf(pass[0] * k))), pass[1], Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            for (const QLineF& s : boltSegments)
                p->drawLine(QLineF(s.x1() * f.w, s.y1() * f.h, s.x2() * f.w, s.y2() * f.h));
        }
        p->restore();
    }
    if (flash > 0.002) {
        p->fillRect(f.rect, stagekit::radial(QPointF(strikeX * f.w, flashY * f.h), std::max(0.62 * f.w, 1e-6),
                                             {{0.0, alpha(rgb(0xAFC8F5), std::min(80, byteOf(62 * flash)))},
                                              {0.5, alpha(rgb(0x8CAAE1), std::min(34, byteOf(26 * flash)))},
                                              {1.0, alpha(rgb(0x7896DC), 0)}}));
        p->fillRect(f.rect, alpha(rgb(0x8CAADC), std::min(26, byteOf(18 * flash))));
    }
    stagekit::vignette(p, f, 0.8 * f.M, 0.6, 14, 160);
}

// ------------------------------------------------------------------- Thunder

QPainterPath thunderBoltPath(QPointF start, QPointF end, int seed, double t)
{
    QPainterPath path(start);
    for (int i = 1; i <= 14; ++i) {
        const double e = i / 14.0;
        path.lineTo(start.x() + (end.x() - start.x()) * e + 46 * (1 - e) * std::sin(27 * e + 12.9 * seed + 3 * t),
                    start.y() + (end.y() - start.y()) * e + 12 * std::cos(19 * e + 7.1 * seed));
    }
    return path;
}

ThunderStage::ThunderStage(QObject* parent)
    : StageWidget(parent)
{
}

void ThunderStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x0A0C1E), 0.14)));
    p->setPen(stagekit::pen(QBrush(alpha(mix(rgb(0xA0BEE6), glow, 0.45), 70)), 1));
    const int n = scaledCount(70);
    for (int i = 0; i < n; ++i) {
        const double x = f.x0 + std::fmod(0.618 * i + 0.02 * t, 1.0) * f.w;
        const double y = f.y0 + std::fmod(0.55 * t + 0.377 * i, 1.0) * f.h;
        p->drawLine(QLineF(x, y, x - 5, y + 18));
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(0, f.y0), QPointF(0, f.y0 + 0.26 * f.h),
                                 {{0.0, alpha(rgb(0x121628), 210)}, {0.6, alpha(rgb(0x161B30), 120)},
                                  {1.0, alpha(rgb(0x181E34), 0)}}));
    p->drawRect(QRectF(f.x0, f.y0, f.w, 0.26 * f.h));
    const int m = scaledCount(7);
    for (int i = 0; i < m; ++i) {
        const QPointF c(f.x0 + (i * 1.02 / std::max(1, m - 1) - 0.06) * f.w, f.y0 + 0.02 * f.h);
        p->setBrush(stagekit::radial(c, std::max(0.22 * f.w, 1e-6), {{0.0, alpha(rgb(0x1E243E), 90)}, {0.7, alpha(rgb(0x181E34), 30)},
                                                    {1.0, alpha(rgb(0x141A2E), 0)}}));
        p->drawEllipse(QRectF(c.x() - 0.22 * f.w, c.y() - 0.1 * f.h, 0.44 * f.w, 0.2 * f.h));
    }
    for (int b = 0; b < 3; ++b) {
        const double c = std::fmod(0.55 * b + t, 1.6);
        if (!(c <= 0.5))
            continue;
        const double s = (1 - 2 * c) * 255;
        const QPointF start(f.x0 + (0.22 + 0.28 * b) * f.w + 0.05 * f.w * std::sin(0.5 * t + b), f.y0 + 0.08 * f.h);
        const QPointF end(start.x() + 0.18 * f.w * std::sin(2.1 * b), f.y0 + (0.55 + 0.1 * b) * f.h);
        const QPainterPath path = thunderBoltPath(start, end, b + 1, t);
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(QBrush(alpha(mix(rgb(0xAAD2FF), glow, 0.55), byteOf(0.45 * s))), 14, Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin));
        p->drawPath(path);
        p->setPen(QPen(QBrush(alpha(mix(rgb(0xF0F8FF), glow, 0.35), byteOf(s))), 2.6, Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin));
        p->drawPath(path);
        p->setPen(roundCapPen(QBrush(alpha(mix(rgb(0xDCEBFF), glow, 0.45), byteOf(0.7 * s))), 1.2));
        p->drawPath(thunderBoltPath(end, end + QPointF(0.1 * f.w, 0.12 * f.h), b + 7, t));
        p->setPen(Qt::NoPen);
        p->setBrush(stagekit::radial(end, std::max(0.25 * f.h, 1e-6), {{0.0, alpha(rgb(0xDCEBFF), byteOf(0.5 * s))},
                                                      {1.0, alpha(mix(rgb(0xA0C8FF), glow, 0.6), 0)}}));
        p->drawEllipse(stagekit::circleRect(end, 0.25 * f.h));
    }
    p->restore();
    stagekit::vignette(p, f, 0.9 * f.M, 0.62, themed(this, 10, 4), themed(this, 170, 30));
}

// -------------------------------------------------------------- ThunderCloud

ThunderCloudStage::ThunderCloudStage(QObject* parent)
    : StageWidget(parent)
{
}

void ThunderCloudStage::ensurePuffs()
{
    const int n = scaledCount(7);
    if (n == puffX.size())
        return;
    puffX.clear();
    puffY.clear();
    puffSize.clear();
    puffPhase.clear();
    QRandomGenerator g(49421);
    for (int i = 0; i < n; ++i) {
        puffX.append(stagekit::draw(g, 1000) / 1000.0);
        puffY.append(stagekit::draw(g, 1000) / 1000.0 * 0.62 + 0.18);
        puffSize.append(stagekit::draw(g, 1000) / 1000.0 * 0.14 + 0.14);
        puffPhase.append(stagekit::draw(g, 1000) / 1000.0);
    }
}

void ThunderCloudStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x080A18), 0.14)));
    ensurePuffs();
    double fl = 0;
    for (int i = 0; i < 3; ++i) {
        const double u = std::fmod(0.37 * i + 0.55 * t, 1.0);
        if (u < 0.16)
            fl = std::max(fl, 1 - u / 0.16);
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    const QColor base = mix(rgb(0x1A2038), glow, 0.25);
    const QColor lit = mix(base, rgb(0xC8DCFF), stagekit::clamp01(0.55 * fl));
    for (int k = 0; k < puffX.size(); ++k) {
        const QPointF c(f.x0 + (puffX[k] + 0.02 * std::sin(6.28 * puffPhase[k] + 0.15 * t)) * f.w, f.y0 + puffY[k] * f.h);
        const double r = puffSize[k] * f.w * 0.95;
        p->setBrush(stagekit::radial(c, r, {{0.0, alpha(lit, byteOf(50 * fl + 34))}, {0.45, alpha(lit, byteOf(34 * fl + 20))},
                                            {1.0, alpha(lit, 0)}}));
        p->drawEllipse(QRectF(c.x() - r, c.y() - 0.55 * r, 2 * r, 1.1 * r));
    }
    p->setBrush(Qt::NoBrush);
    for (int j = 0; j < 4; ++j) {
        const double u = std::fmod(0.29 * j + 0.8 * t, 1.0);
        if (!(u <= 0.42))
            continue;
        const double A = 230 * (1 - u / 0.42);
        const QPointF start(f.x0 + (0.15 + 0.22 * j) * f.w, f.y0 + 0.3 * f.h);
        const QPointF end(f.x0 + (0.3 + 0.18 * j) * f.w, f.y0 + 0.72 * f.h);
        QPainterPath path(start);
        for (int k = 1; k <= 10; ++k) {
            const double e = k / 10.0;
            path.lineTo(start.x() + (end.x() - start.x()) * e + 26 * std::sin(31 * e + 7 * j + 5 * t),
                        start.y() + (end.y() - start.y()) * e);
        }
        p->setPen(roundCapPen(QBrush(alpha(mix(glow, white(), 0.55), byteOf(0.4 * A))), 10));
        p->drawPath(path);
        p->setPen(roundCapPen(QBrush(alpha(white(), byteOf(A))), 2));
        p->drawPath(path);
    }
    if (fl > 0.01) {
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(mix(glow, rgb(0xDCEBFF), 0.6), byteOf(38 * fl)));
        p->drawRect(QRectF(f.x0, f.y0, f.w, 0.75 * f.h));
    }
    p->restore();
    p->fillRect(QRectF(f.x0, f.y0 + 0.55 * f.h, f.w, 0.45 * f.h),
                stagekit::linear(QPointF(0, f.y0 + 0.55 * f.h), QPointF(0, f.y0 + f.h),
                                 {{0.0, alpha(stagekit::black(), 0)}, {1.0, alpha(stagekit::black(), themed(this, 110, 18))}}));
}

// ------------------------------------------------------------------ LavaFall

LavaFallStage::LavaFallStage(QObject* parent)
    : StageWidget(parent)
{
}

void LavaFallStage::ensureDroplets()
{
    const int n = scaledCount(110);
    if (n == dropletOffsets.size())
        return;
    dropletOffsets.clear();
    dropletSpeeds.clear();
    dropletSizes.clear();
    dropletPhases.clear();
    QRandomGenerator g(6906);
    for (int i = 0; i < n; ++i) {
        dropletOffsets.append((stagekit::draw(g, 1000) / 1000.0 - 0.5) * 0.3);
        dropletSpeeds.append(stagekit::draw(g, 100) / 100.0 * 0.55 + 0.35);
        dropletSizes.append(stagekit::draw(g, 100) / 100.0 * 3.6 + 1.4);
        dropletPhases.append(stagekit::draw(g, 1000) / 1000.0);
    }
}

void LavaFallStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    const double top = f.y0 + 0.12 * f.h;
    const double bottom = f.y0 + 0.9 * f.h;
    const double fall = bottom - top;
    const double b = 0.075 * f.w;
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x100606), 0.14)));
    ensureDroplets();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    QPainterPath sheet;
    for (int i = 0; i <= 24; ++i) {
        const double fr = i / 24.0;
        const QPointF pt(f.cx + 0.012 * f.w * std::sin(2 * t + 7 * fr)
                             - (1 + 0.1 * std::sin(9 * fr + 3 * t)) * (0.55 + 0.45 * fr) * b,
                         top + fr * fall);
        if (i == 0)
            sheet.moveTo(pt);
        else
            sheet.lineTo(pt);
    }
    for (int i = 24; i >= 0; --i) {
        const double fr = i / 24.0;
        sheet.lineTo(f.cx + 0.012 * f.w * std::sin(2 * t + 7 * fr)
                         + (1 + 0.1 * std::sin(9 * fr + 3 * t + 1.7)) * (0.55 + 0.45 * fr) * b,
                     top + fr * fall);
    }
    sheet.closeSubpath();
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::linear(QPointF(0, top), QPointF(0, bottom),
                                 {{0.0, alpha(mix(rgb(0xFFC878), glow, 0.22), 90)},
                                  {0.4, alpha(mix(rgb(0xFF963C), glow, 0.4), 190)},
                                  {0.85, alpha(mix(rgb(0xFF6428), glow, 0.35), 230)},
                                  {1.0, alpha(rgb(0xFFF0BE), 245)}}));
    p->drawPath(sheet);
    const int m = scaledCount(26);
    for (int j = 0; j < m; ++j) {
        const double v = std::fmod((0.3 + 0.05 * (j % 5)) * t + 0.137 * j, 1.0);
        const double x = f.cx + (double(j) / std::max(1, m - 1) - 0.5) * 0.95 * b;
        const double yEnd = top + v * fall;
        const double yStart = yEnd - (0.04 + 0.03 * (j % 3)) * f.h;
        p->setPen(roundCapPen(QBrush(stagekit::linear(QPointF(x, yStart), QPointF(x, yEnd),
                                                      {{0.0, alpha(rgb(0xFFF5C8), 0)}, {1.0, alpha(rgb(0xFFFADC), 230)}})),
                              1.8 + (j % 3)));
        p->drawLine(QLineF(x, yStart, x, yEnd));
    }
    p->setPen(Qt::NoPen);
    const QColor drop = mix(rgb(0xFFD282), glow, 0.35);
    for (int k = 0; k < dropletOffsets.size(); ++k) {
        const double u = std::fmod(t * dropletSpeeds[k] + dropletPhases[k], 1.0);
        p->setBrush(alpha(drop, byteOf((1 - 0.3 * u) * 235)));
        p->drawEllipse(stagekit::circleRect(QPointF(f.cx + dropletOffsets[k] * f.w + 4 * std::sin(k + 3 * t), top + u * fall),
                                            0.55 * dropletSizes[k]));
    }
    p->setBrush(stagekit::radial(QPointF(f.cx, bottom), std::max(0.2 * f.w, 1e-6),
                                 {{0.0, alpha(rgb(0xFFF5D2), 220)}, {0.22, alpha(mix(rgb(0xFFA046), glow, 0.4), 160)},
                                  {0.6, alpha(mix(rgb(0xFF5A28), glow, 0.3), 60)}, {1.0, alpha(rgb(0xFF3C14), 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.2 * f.w, bottom - 0.055 * f.h, 0.4 * f.w, 0.11 * f.h));
    const int s = scaledCount(22);
    const QColor spark = mix(rgb(0xFFE6A0), glow, 0.35);
    for (int j = 0; j < s; ++j) {
        const double g = std::fmod((0.6 + 0.12 * (j % 4)) * t + 0.21 * j, 1.0);
        const double angle = (double(j) / std::max(1, s - 1) - 0.5) * 0.9 * stagekit::kPi - stagekit::kPi / 2;
        const double d = 0.2 * f.w * g;
        p->setBrush(alpha(spark, byteOf(210 * (1 - g))));
        p->drawEllipse(stagekit::circleRect(
            QPointF(f.cx + d * std::cos(angle), bottom + 0.5 * d * std::sin(angle) - 0.05 * f.h * g), 1.8 * (1 - g) + 0.5));
    }
    p->restore();
}

// ---------------------------------------------------------------------- Lava

LavaStage::LavaStage(QObject* parent)
    : StageWidget(parent)
    , cracksWidth(-1)
    , cracksHeight(-1)
{
}

void LavaStage::ensureCracks(const QRectF& rect)
{
    const int n = scaledCount(12);
    if (n == crackPaths.size() && qFuzzyCompare(cracksWidth, rect.width()) && qFuzzyCompare(cracksHeight, rect.height()))
        return;
    crackPaths.clear();
    crackPaths.reserve(n);
    QRandomGenerator g(6778);
    for (int i = 0; i < n; ++i) {
        const double y = rect.y() + stagekit::draw(g, 1000) / 1000.0 * rect.height();
        const double x = rect.x() + stagekit::draw(g, 1000) / 1000.0 * rect.width();
        QPainterPath path(QPointF(x, y));
        double dy = stagekit::draw(g, 1000) / 1000.0 - 0.5;
        double dx = stagekit::draw(g, 1000) / 1000.0 - 0.5;
        QPointF at(x, y);
        for (int k = 0; k < 9; ++k) {
            // A random walk of the direction, never normalised.
            const double stepLength = stagekit::draw(g, 120) + 60;
            dy += (stagekit::draw(g, 1000) / 1000.0 - 0.5) * 0.8;
            dx += (stagekit::draw(g, 1000) / 1000.0 - 0.5) * 0.8;
            at += QPointF(stepLength * dx, stepLength * dy);
            path.lineTo(at);
        }
        crackPaths.append(path);
    }
    cracksWidth = rect.width();
    cracksHeight = rect.height();
}

void LavaStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, mix(rgb(0x160806), glow, 0.25), 0.14)));
    ensureCracks(rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, f.y0 + f.h), std::max(0.6 * f.w, 1e-6),
                                 {{0.0, alpha(mix(rgb(0xFF7828), glow, 0.45), themed(this, 70, 40))},
                                  {1.0, alpha(rgb(0xFF3C14), 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.6 * f.w, f.y0 + f.h - 0.35 * f.h, 1.2 * f.w, 0.7 * f.h));
    p->setBrush(Qt::NoBrush);
    const QColor glowC = mix(rgb(0xFF5A1E), glow, 0.5);
    const QColor core = mix(rgb(0xFFC878), glow, 0.35);
    for (int k = 0; k < crackPaths.size(); ++k) {
        const double s = 0.5 * std::sin(0.9 * k + 1.1 * t) + 0.5;
        p->setPen(QPen(QBrush(alpha(glowC, byteOf(70 * s + 40))), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(crackPaths[k]);
        p->setPen(QPen(QBrush(alpha(core, byteOf(100 * s + 150))), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(crackPaths[k]);
    }
    p->setPen(Qt::NoPen);
    const int m = scaledCount(40);
    const QColor ember = mix(rgb(0xFFB45A), glow, 0.4);
    for (int i = 0; i < m; ++i) {
        const double u = std::fmod((0.15 + 0.03 * (i % 5)) * t + 0.137 * i, 1.0);
        p->setBrush(alpha(ember, byteOf(220 * (1 - u))));
        p->drawEllipse(stagekit::circleRect(
            QPointF(f.x0 + std::fmod(0.618 * i, 1.0) * f.w + 12 * std::sin(i + t), f.y0 + f.h - 0.7 * f.h * u),
            1.4 * (1 - u) + 1.6));
    }
    p->restore();
}

// ------------------------------------------------------------------- LowPoly

LowPolyStage::LowPolyStage(QObject* parent)
    : StageWidget(parent)
{
    buildStars(140);
}

void LowPolyStage::buildStars(int n)
{
    starPoints.clear();
    starPoints.reserve(n);
    QRandomGenerator g(4263);
    for (int i = 0; i < n; ++i) {
        const double y = stagekit::draw(g, 6000) / 10000.0;
        const double x = stagekit::draw(g, 10000) / 10000.0;
        starPoints.append(QPointF(x, y));
    }
}

void LowPolyStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x283C82), 0.12)));
    const int n = scaledCount(140);
    if (n != starPoints.size())
        buildStars(n);
    p->setPen(Qt::NoPen);
    for (int i = 0; i < starPoints.size(); ++i) {
        const double g = 0.5 * std::sin(i + t) + 0.5;
        p->setBrush(lightTheme ? alpha(rgb(0x5A6E8C), int(50 * g + 20)) : alpha(rgb(0xE1EBFF), int(110 * g + 25)));
        p->drawEllipse(stagekit::circleRect(QPointF(f.x0 + starPoints[i].x() * f.w, f.y0 + starPoints[i].y() * 0.45 * f.h), 0.8));
    }
    QPointF P[10][21];
    double Hh[10][21];
    for (int r = 0; r < 10; ++r) {
        const double o = r / 9.0;
        const double depth = 0.15 + 0.85 * o;
        const double scale = 2.1 / (2.6 - depth);
        for (int c = 0; c <= 20; ++c) {
            const double v = (c / 20.0 - 0.5) * 2.4;
            const double height = (0.55 * std::sin(2.1 * v + 0.5 * t) + 0.3 * std::sin(4.7 * v - 0.33 * t + 2 * o)
                                   + 0.18 * std::cos(9 * v + 3 * o + 0.8 * t))
                                  * (0.35 + 0.65 * o);
            Hh[r][c] = height;
            P[r][c] = QPointF(f.x0 + 0.5 * f.w + v * scale * 0.52 * f.w,
                              f.y0 + 0.34 * f.h + depth * 0.86 * f.h - height * scale * 0.09 * f.h);
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 20; ++c) {
            const double shade =
                stagekit::clamp01(0.35 + 0.7 * (Hh[r][c] + Hh[r][c + 1] + Hh[r + 1][c] + Hh[r + 1][c + 1]) / 4);
            const QColor c2 = mix(mix(rgb(0x1E1646), glow, shade), rgb(0xFF82BE), stagekit::clamp01(0.35 * r / 9.0));
            const QColor face = lightTheme ? mix(c2, white(), stagekit::clamp01(0.15 * r / 9.0 + 0.15)) : c2;
            p->setPen(stagekit::pen(QBrush(alpha(face, 230)), 0.7));
            p->setBrush(alpha(face, themed(this, 245, 235)));
            const QPointF a[3] = {P[r][c], P[r][c + 1], P[r + 1][c]};
            const QPointF b[3] = {P[r][c + 1], P[r + 1][c + 1], P[r + 1][c]};
            p->drawPolygon(a, 3, Qt::OddEvenFill);
            p->drawPolygon(b, 3, Qt::OddEvenFill);
        }
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.62, themed(this, 10, 4), themed(this, 150, 28));
}

// ------------------------------------------------------------ RainbowAurora

RainbowAuroraStage::RainbowAuroraStage(QObject* parent)
    : StageWidget(parent)
{
}

void RainbowAuroraStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x05081A), 0.12)));
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setCompositionMode(blendMode());
    const int n = scaledCount(7);
    const int div = std::max(1, n - 1);
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        const double cx = f.x0 + (0.1 + 0.2 * i) * f.w;
        const double m = std::sin(1.3 * i);
        for (int j = 0; j < n; ++j) {
            QPainterPath path;
            for (int k = 0; k <= 26; ++k) {
                const double s = k / 26.0;
                const QPointF pt(cx + (double(j) / div - 0.5) * 0.16 * f.w + 0.08 * f.w * std::sin(3.4 * s + 0.6 * t + 1.3 * i),
                                 f.y0 + s * f.h * (0.78 + 0.06 * m));
                if (k == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            const QColor c = mix(hsvTurn(26 * j + 150 + 12 * i + 8 * t, themed(this, 210, 120), themed(this, 255, 200)), glow, 0.3);
            p->setPen(roundCapPen(QBrush(stagekit::linear(QPointF(0, f.y0), QPointF(0, f.y0 + f.h),
                                                          {{0.0, alpha(c, 0)}, {0.25, alpha(c, themed(this, 70, 40))},
                                                           {0.7, alpha(c, themed(this, 95, 55))}, {1.0, alpha(c, 0)}})),
                                  7));
            p->drawPath(path);
        }
    }
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, f.y0 + f.h), std::max(0.55 * f.w, 1e-6),
                                 {{0.0, alpha(rgb(0x8CDCFF), themed(this, 44, 26))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - 0.55 * f.w, f.y0 + f.h - 0.18 * f.h, 1.1 * f.w, 0.36 * f.h));
    p->restore();
}

// ---------------------------------------------------------------------- Rain

RainStage::RainStage(QObject* parent)
    : StageWidget(parent)
    , layoutSize(-1, -1)
{
}

void RainStage::rebuildDrops()
{
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    drops.clear();
    const int n = scaledCount(85);
    drops.reserve(n);
    for (int i = 0; i < n; ++i) {
        RainDrop d{};
        d.y = randomBetween(-H, H);
        d.x = randomBetween(0, W);
        d.radius = randomBetween(2.5, 9);
        d.speed = randomBetween(10, 70);
        d.trail = randomBetween(30, 220);
        d.phase = randomBetween(0, 6.28);
        drops.append(d);
    }
    layoutSize = canvasSize;
}

void RainStage::resized(const QSizeF&)
{
    drops.clear();
}

void RainStage::step(double dt)
{
    if (drops.isEmpty() || layoutSize != canvasSize || drops.size() != scaledCount(85))
        rebuildDrops();
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    for (RainDrop& d : drops) {
        d.y += d.speed * dt;
        d.x += 4 * std::sin(0.8 * time + d.phase) * dt;
        if (d.y - d.trail > H + 30) {
            d.y = randomBetween(-260, -40);
            d.x = randomBetween(0, W);
            d.radius = randomBetween(2.5, 9);
            d.speed = randomBetween(10, 70);
            d.trail = randomBetween(30, 220);
        }
    }
}

void RainStage::paint(QPainter* p, const QRectF& rect, double t)
{
    const Frame f(rect);
    if (drops.isEmpty())
        rebuildDrops();
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x1E3C6E), 0.12)));
    p->save();
    p->setCompositionMode(blendMode());
    for (int i = 0; i < 9; ++i) {
        const double b = std::sin(1.7 * i);
        const double e = std::sin(2.3 * i + 0.05 * t);
        p->setOpacity(lightTheme ? 0.1 : 0.16);
        const double r = 120 + 90 * b;
        stagekit::sprite(p, 64, i % 2 == 0 ? glow : rgb(0xFFBE78),
                         QRectF(f.x0 + (0.08 + 0.11 * i) * f.w - r, f.y0 + (0.55 + 0.3 * e) * f.h - r, 2 * r, 2 * r));
    }
    p->restore();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    for (const RainDrop& d : drops) {
        p->setPen(roundCapPen(QBrush(stagekit::linear(QPointF(d.x, d.y - d.trail), QPointF(d.x, d.y),
                                                      {{0.0, alpha(glow, 0)}, {0.8, alpha(glow, themed(this, 40, 26))},
                                                       {1.0, alpha(glow, themed(this, 70, 40))}})),
                              0.7 * d.radius));
        p->drawLine(QLineF(d.x, d.y - d.trail, d.x, d.y));
        p->setPen(stagekit::pen(QBrush(alpha(glow, themed(this, 120, 90))), 0.9));
        p->setBrush(lightTheme ? alpha(white(), 150) : alpha(rgb(0xBEDCFF), 90));
        p->drawEllipse(QRectF(d.x - d.radius, d.y - 0.9 * d.radius, 2 * d.radius, 1.8 * d.radius));
        p->setPen(Qt::NoPen);
        p->setBrush(alpha(white(), themed(this, 200, 220)));
        p->drawEllipse(QPointF(d.x - 0.3 * d.radius, d.y - 0.35 * d.radius), 0.28 * d.radius, 0.22 * d.radius);
    }
    p->restore();
    stagekit::vignette(p, f, 0.88 * f.M, 0.62, themed(this, 10, 4), themed(this, 150, 30));
}

// --------------------------------------------------------------------- Smoke

SmokeStage::SmokeStage(QObject* parent)
    : StageWidget(parent)
    , layoutSize(-1, -1)
{
}

void SmokeStage::spawnPuff(SmokePuff& puff, bool initial)
{
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    puff.y = initial ? randomBetween(0, H) : H + randomBetween(0, 80);
    puff.x = randomBetween(0, W);
    puff.vy = randomBetween(-46, -16);
    puff.vx = randomBetween(-14, 14);
    puff.life = randomBetween(4, 9);
    puff.age = initial ? randomBetween(0, puff.life) : 0;
    puff.size = randomBetween(60, 170);
    puff.phase = randomBetween(0, 6.28);
}

void SmokeStage::rebuildPuffs()
{
    puffs.clear();
    const int n = scaledCount(95);
    puffs.reserve(n);
    for (int i = 0; i < n; ++i) {
        SmokePuff puff{};
        spawnPuff(puff, true);
        puffs.append(puff);
    }
    layoutSize = canvasSize;
}

void SmokeStage::resized(const QSizeF&)
{
    puffs.clear();
}

void SmokeStage::step(double dt)
{
    if (puffs.isEmpty() || layoutSize != canvasSize || puffs.size() != scaledCount(95))
        rebuildPuffs();
    const double W = canvasSize.width();
    const double k = std::pow(0.55, dt);
    for (SmokePuff& q : puffs) {
        const double th = 1.4 * std::sin(0.004 * q.x + 0.25 * time + q.phase) + 1.2 * std::cos(0.005 * q.y - 0.18 * time);
        q.vx += 26 * std::cos(th) * dt;
        q.vy += 26 * std::sin(th) * dt;
        q.vx *= k;
        q.x += q.vx * dt;
        q.vy = q.vy * k - 9 * dt;
        q.age += dt;
        q.y += q.vy * dt;
        if (q.age >= q.life || q.y < -220 || q.x < -220 || q.x > W + 220)
            spawnPuff(q, false);
    }
}

void SmokeStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    if (puffs.isEmpty())
        rebuildPuffs();
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, glow, 0.07)));
    p->save();
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->setCompositionMode(blendMode());
    const QColor colour = lightTheme ? mix(glow, rgb(0x464C58), 0.6) : mix(glow, rgb(0xDCE4F0), 0.62);
    const QImage img = glowSprite(64, colour);
    auto drawPuffs = [&](QPainter* into) {
        for (const SmokePuff& q : puffs) {
            const double d = q.age / q.life;
            const double e = d > 0 && d <= 1 ? std::sin(stagekit::kPi * d) : 0.0;
            into->setOpacity((lightTheme ? 0.12 : 0.085) * e);
            const double r = (0.6 + 1.3 * d) * q.size;
            into->drawImage(QRectF(q.x - r, q.y - r, 2 * r, 2 * r), img, QRectF(0, 0, img.width(), img.height()));
        }
    };
    // The puffs are soft and large: scaling each one smoothly onto the full
    // canvas costs most of the frame, so they go onto a quarter-size layer
    // scaled up once. Source-over and additive puffs over a clear layer
    // blend onto the backdrop as they would one by one; other modes draw
    // them one by one.
    const QPainter::CompositionMode mode = blendMode();
    const QSize small(std::max(1, int(std::ceil(f.w / 4))), std::max(1, int(std::ceil(f.h / 4))));
    if ((mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Plus) && f.w >= 64
        && f.h >= 64) {
        if (puffLayer.size() != small)
            puffLayer = QImage(small, QImage::Format_ARGB32_Premultiplied);
        puffLayer.fill(0);
        {
            QPainter lp(&puffLayer);
            lp.setRenderHint(QPainter::SmoothPixmapTransform, true);
            lp.setCompositionMode(mode);
            lp.scale(small.width() / f.w, small.height() / f.h);
            lp.translate(-f.x0, -f.y0);
            drawPuffs(&lp);
        }
        p->drawImage(f.rect, puffLayer, QRectF(0, 0, small.width(), small.height()));
    } else {
        drawPuffs(p);
    }
    p->restore();
    stagekit::vignette(p, f, 0.85 * f.M, 0.65, themed(this, 12, 4), themed(this, 150, 38));
}

// ----------------------------------------------------------------- Waterfall

WaterfallStage::WaterfallStage(QObject* parent)
    : StageWidget(parent)
    , layoutSize(-1, -1)
{
}

void WaterfallStage::rebuildParticles()
{
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    particles.clear();
    const int n = scaledCount(620);
    particles.reserve(n);
    for (int i = 0; i < n; ++i) {
        WaterParticle q{};
        q.y = randomBetween(-H, 0.9 * H);
        q.x = randomBetween(0.18 * W, 0.82 * W);
        q.prevX = q.x;
        q.prevY = q.y;
        q.vy = randomBetween(60, 220);
        q.phase = randomBetween(0, 6.28);
        particles.append(q);
    }
    layoutSize = canvasSize;
}

void WaterfallStage::resized(const QSizeF&)
{
    particles.clear();
    clearTrailBuffer(trailImage);
}

void WaterfallStage::step(double dt)
{
    if (particles.isEmpty() || layoutSize != canvasSize || particles.size() != scaledCount(620))
        rebuildParticles();
    const double W = canvasSize.width();
    const double H = canvasSize.height();
    for (WaterParticle& q : particles) {
        q.prevX = q.x;
        q.prevY = q.y;
        q.vy += 620 * dt;
        q.y += q.vy * dt;
        q.x += 14 * std::sin(2 * time + q.phase) * dt;
        if (q.y > 0.94 * H) {
            q.y = randomBetween(-120, -10);
            q.x = randomBetween(0.18 * W, 0.82 * W);
            q.prevX = q.x;
            q.prevY = q.y;
            q.vy = randomBetween(60, 180);
        }
    }
}

void WaterfallStage::paint(QPainter* p, const QRectF& rect, double)
{
    const Frame f(rect);
    if (particles.isEmpty())
        rebuildParticles();
    ensureTrailBuffer(trailImage, QSizeF(f.w, f.h), 1);
    if (!trailImage.isNull()) {
        fadeTrailBuffer(trailImage, 16);
        QPainter tp(&trailImage);
        tp.setRenderHint(QPainter::Antialiasing, true);
        tp.setCompositionMode(blendMode());
        QColor c = mix(rgb(0xC8EBFF), glow, 0.55);
        if (lightTheme)
            c = mix(c, rgb(0x324664), 0.35);
        for (const WaterParticle& q : particles) {
            tp.setPen(roundCapPen(QBrush(alpha(c, byteOf(std::clamp(q.y / f.h, 0.0, 1.0) * 120 + 60))), 1.4));
            tp.drawLine(QLineF(q.prevX, q.prevY, q.x, q.y));
        }
    }
    p->fillRect(f.rect, QBrush(backgroundGradient(f.rect, rgb(0x143C6E), 0.1)));
    const double b = std::min(0.4 * f.w, 0.3 * f.h);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, f.y0), std::max(b, 1e-6),
                                 {{0.0, alpha(glow, themed(this, 70, 40))}, {0.7, alpha(glow, themed(this, 18, 10))},
                                  {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.cx - b, f.y0 - b, 2 * b, 2 * b));
    p->save();
    p->setCompositionMode(blendMode());
    if (!trailImage.isNull())
        p->drawImage(QPointF(0, 0), trailImage);
    p->setPen(Qt::NoPen);
    p->setBrush(stagekit::radial(QPointF(f.cx, f.y0 + f.h), std::max(0.5 * f.w, 1e-6),
                                 {{0.0, alpha(glow, themed(this, 90, 50))}, {1.0, alpha(glow, 0)}}));
    p->drawEllipse(QRectF(f.x0, f.y0 + f.h - 0.16 * f.h, f.w, 0.32 * f.h));
    p->restore();
    stagekit::vignette(p, f, 0.86 * f.M, 0.62, themed(this, 10, 4), themed(this, 150, 28));
}
