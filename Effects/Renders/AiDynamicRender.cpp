// The frame step of the AI layer: the thirteen template patterns, the grid of
// instances for the figure modes, and the image projection.
#include "AiDynamicEffect.h"

#include "AiSilhouettes.h"


#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace aidynrender {

constexpr double kPi = 3.1415926;

double clamp01(double v)
{
    return v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v);
}

bool isFigureMode(int mode)
{
    return mode >= AiModeHeart && mode <= AiModePortrait;
}

bool isSilhouetteMode(int mode)
{
    return mode >= AiModeCreature && mode <= AiModePortrait;
}

// What one instance needs, prepared once per frame.
struct Instance
{
    double t = 0;
    double s = 1, ca = 1, sa = 0; // scale and rotation of the shape frame
    double mx = 0, my = 0;        // drift
    double cx = 0, cy = 0;        // grid centre with jitter (layer units)
    int silhouette = -1;
    const AiSilhouetteBounds* bounds = nullptr; // where the silhouette stays negligible
    double reach2 = 1e300;        // squared reach around the drifted centre (instance units)
    double modeA = 0, modeB = 0, modeC = 0; // per-mode constants of t
    // The sparkle's angle is Φ(cell) + ψ(instance): sin and cos of ψ.
    double sinPsi = 0, cosPsi = 1;
};

// sin and cos of the sparkle angle's share that depends on the cell only,
// worked out once per cell for all the grid's instances, when first needed.
struct CellAngle
{
    double phi = 0;
    bool ready = false;
    double sinPhi = 0, cosPhi = 1;
};

// The description's pattern, prepared for one phase.
class Pattern
{
public:
    // tiles (when given): also pass over the parts of each silhouette that
    // stay below the bound, with the bounds kept there from frame to frame.
    Pattern(const AiEffectSpec& spec, double t, double brightness, AiBoundsCache* tiles)
        : bounds(tiles)
    {
        // A handful of shapes at most; settings that changed start afresh.
        // Trimmed only here: the instances built below keep pointers into
        // the cache, so it never shrinks while a pattern is being built.
        if (bounds && bounds->size() >= 8)
            bounds->clear();
        mode = spec.mode;
        R = spec.paramValue(QStringLiteral("radius"), 0.55);
        T = std::max(spec.paramValue(QStringLiteral("thickness"), 0.16), 0.01);
        D = spec.paramValue(QStringLiteral("density"), 0.8);
        W = spec.paramValue(QStringLiteral("twist"), 0.45);
        S = std::max(spec.paramValue(QStringLiteral("scale"), 1.0), 0.1);
        P = spec.paramValue(QStringLiteral("pulse"), 0.35);
        K = spec.paramValue(QStringLiteral("sparkle"), 0.25);
        motionX = spec.paramValue(QStringLiteral("motion_x"), 0.0);
        motionY = spec.paramValue(QStringLiteral("motion_y"), 0.0);
        petals = std::clamp(aiRoundParam(spec.paramValue(QStringLiteral("petals"), 4 * D + 5)), 3, 12);
        rays = std::clamp(aiRoundParam(spec.paramValue(QStringLiteral("rays"), 10 * D + 10)), 6, 32);
        points = std::clamp(aiRoundParam(spec.paramValue(QStringLiteral("points"), 5)), 3, 12);
        softness = std::max(0.9 * T, 0.03);

        const double rotation = spec.paramValue(QStringLiteral("rotation"), 0.0);
        const double variant = spec.paramValue(QStringLiteral("variant"), 0.0);
        const int n = std::min(aiRoundParam(spec.paramValue(QStringLiteral("count"), 1.0)), 64);
        const AiEffectParam* variantParam = spec.findParam(QStringLiteral("variant"));
        const AiEffectParam* rotationParam = spec.findParam(QStringLiteral("rotation"));

        grid = n > 1 && isFigureMode(mode);
        if (!grid) {
            // A lone silhouette is left out where it stays below 1/255.
            Instance in = prepare(spec, t, rotation, variant);
            if (in.silhouette >= 0) {
                const double eps = 1.0 / (255.0 * (1.0 + std::abs(K)) * std::max(1.0, brightness));
                in.bounds = tiles ? boundsFor(in.silhouette, eps) : nullptr;
                const double r = aiSilhouetteReach(in.silhouette, T, softness, eps) * in.s;
                in.reach2 = r * r;
            }
            instances.push_back(in);
            cell = 1.0;
            return;
        }
        const int columns = std::max(1, int(std::ceil(std::sqrt(double(n)))));
        int rows = int(std::ceil(double(n) / columns));
        if (rows <= 1)
            rows = 1;
        cell = std::clamp(1.42 / (rows > 1 ? std::max(rows, columns) : columns), 0.22, 0.86);
        const double spanX = columns > 1 ? 1.5 : 0.0;
        const double spanY = rows != 1 ? 1.35 : 0.0;
        // A grid instance that stays below eps everywhere near the cell is
        // left out; all left-out instances together stay within 1/255.
        const double eps = 1.0 / (255.0 * (1.0 + std::abs(K)) * n * std::max(1.0, brightness));
        for (int i = 0; i < n; ++i) {
            double v = variant, a = rotation;
            if (variantParam)
                v = aiClampToRange(variant + i, variantParam->min, variantParam->max);
            if (rotationParam)
                a = aiClampToRange(rotation + ((i % 5) - 2) * 0.16, rotationParam->min, rotationParam->max);
            Instance in = prepare(spec, t + 0.23 * i, a, v);
            in.cx = (columns > 1 ? (i % columns) * spanX / (columns - 1) - spanX / 2 : 0.0)
                    + 0.045 * std::sin(1.37 * i + 0.35 * t);
            in.cy = (rows > 1 ? spanY / 2 - (i / columns) * spanY / (rows - 1) : 0.0)
                    + 0.035 * std::cos(1.91 * i + 0.31 * t);
            if (in.silhouette >= 0) {
                in.bounds = tiles ? boundsFor(in.silhouette, eps) : nullptr;
                const double r = aiSilhouetteReach(in.silhouette, T, softness, eps) * in.s;
                in.reach2 = r * r;
            }
            const double psi = -(D + 1) * (13 * in.cx + 17 * in.cy) / cell + 7 * in.t;
            in.sinPsi = std::sin(psi);
            in.cosPsi = std::cos(psi);
            instances.push_back(in);
        }
    }

    // The instances whose reach touches the row at layer height y.
    void rowCandidates(double y, std::vector<int>* out) const
    {
        out->clear();
        for (int i = 0; i < int(instances.size()); ++i) {
            const Instance& in = instances[size_t(i)];
            if (in.reach2 >= 1e299) {
                out->push_back(i);
                continue;
            }
            const double ly = (y - in.cy) / cell - in.my;
            if (ly * ly <= in.reach2)
                out->push_back(i);
        }
    }

    double at(double x, double y, double z, const std::vector<int>* candidates) const
    {
        if (!grid) {
            const Instance& in = instances[0];
            const double dx = x - in.mx, dy = y - in.my;
            return dx * dx + dy * dy > in.reach2 ? 0.0 : single(in, x, y, z);
        }
        double acc = 0.0;
        // (13x_l + 17y_l + 11z)(D + 1) + 7t_i with x_l = (x − cx_i) / cell
        // splits into a part of the cell and a part of the instance.
        CellAngle angle;
        angle.phi = (D + 1) * ((13 * x + 17 * y) / cell + 11 * z);
        const int count = candidates ? int(candidates->size()) : int(instances.size());
        for (int c = 0; c < count; ++c) {
            const Instance& in = instances[size_t(candidates ? (*candidates)[size_t(c)] : c)];
            const double lx = (x - in.cx) / cell, ly = (y - in.cy) / cell;
            const double dx = lx - in.mx, dy = ly - in.my;
            if (dx * dx + dy * dy > in.reach2)
                continue;
            acc += 0.92 * single(in, lx, ly, z, &angle);
            if (acc > 1.0)
                return 1.0;
            if (acc <= 0.0)
                acc = 0.0;
            if (acc >= 0.995)
                break;
        }
        return acc;
    }

private:
    const AiSilhouetteBounds* boundsFor(int index, double eps)
    {
        for (const auto& b : *bounds) {
            if (b->sameAs(index, T, softness, eps))
                return b.get();
        }
        bounds->push_back(std::make_unique<AiSilhouetteBounds>(index, T, softness, eps));
        return bounds->back().get();
    }

    Instance prepare(const AiEffectSpec& spec, double t, double rotation, double variant) const
    {
        Instance in;
        in.t = t;
        in.s = std::max((P * std::sin(1.6 * t) * 0.1 + 1.0) * S, 0.1);
        const double a = rotation + std::sin(0.45 * t) * W * 0.35;
        in.ca = std::cos(a);
        in.sa = std::sin(a);
        in.mx = std::sin(0.75 * t) * motionX * 0.35;
        in.my = std::cos(0.68 * t) * motionY * 0.35;
        if (isSilhouetteMode(mode))
            in.silhouette = aiSilhouetteIndex(aiSilhouetteName(mode, spec.maskId, variant));
        switch (mode) {
        case AiModeHeart:
            in.modeA = 0.25 * std::sin((P + 2.2) * t) + 0.75;
            break;
        case AiModeCreature:
        case AiModePlant:
        case AiModePortrait:
            in.modeA = 0.25 * std::sin((P + 1.5) * t) + 0.75;
            break;
        default:
            break;
        }
        // The grid's reach test does not apply to a lone pattern.
        in.reach2 = 1e300;
        return in;
    }

    double sparkle(double x, double y, double z, double t, const Instance& in, CellAngle* angle) const
    {
        double sine = 0.0;
        if (angle) {
            if (!angle->ready) {
                angle->sinPhi = std::sin(angle->phi);
                angle->cosPhi = std::cos(angle->phi);
                angle->ready = true;
            }
            sine = angle->sinPhi * in.cosPsi + angle->cosPhi * in.sinPsi;
        } else {
            sine = std::sin((13 * x + 17 * y + 11 * z) * (D + 1) + 7 * t);
        }
        return ((0.5 * sine + 0.5) * 0.75 + 0.25) * K + 1.0;
    }

    double single(const Instance& in, double x, double y, double z, CellAngle* angle = nullptr) const
    {
        const double t = in.t;
        auto shapeFrame = [&](double* u, double* v) {
            const double xs = (x - in.mx) / in.s, ys = (y - in.my) / in.s;
            *u = in.ca * xs - in.sa * ys;
            *v = in.ca * ys + in.sa * xs;
        };
        auto fade = [&] { return z == 0.0 ? 1.0 : std::exp(-(0.45 * D + 0.45) * std::abs(z)); };
        double value = 0.0;
        switch (mode) {
        case AiModeScan: {
            const double rho = std::sqrt(x * x + z * z);
            const double b = y + 0.22 * std::sin((W + 1) * t + 4 * D * z) - R * std::sin(1.8 * t);
            value = std::exp(-(30 * T + 8) * std::abs(b)) * (std::exp(-(2.2 * D + 0.9) * rho) + 0.55);
            break;
        }
        case AiModeNoise: {
            const double r3 = std::sqrt(x * x + y * y + z * z);
            const double q = std::sin(1.2 * (std::cos((5 * D + 7) * z + 0.9 * t) + std::sin(1.7 * t + (8 * D + 6) * x)
                                             + std::sin((8 * W + 5) * y - 1.2 * t))
                                      + 4 * r3 - t);
            value = std::pow(0.5 * q + 0.5, 2 * T + 1) * std::exp(-(0.35 * R + 0.25) * r3);
            break;
        }
        case AiModePulse: {
            const double r3 = std::sqrt(x * x + y * y + z * z);
            value = std::exp(-(34 * T + 8) * std::abs(r3 - ((0.5 * std::sin(2.2 * t) + 0.5) * R + 0.08)))
                    + (0.35 * std::sin(3 * t) + 0.35) * std::exp(-(2 * D + 2) * r3);
            break;
        }
        case AiModeVortex: {
            const double rho = std::sqrt(x * x + z * z);
            const double q = std::sin(std::atan2(z, x) * (6 * W + 2) + (10 * D + 8) * rho - 4 * t);
            value = 1.8 * std::exp(-(3 * T + 0.35) * std::abs(y)) * std::exp(-(1.6 * R + 0.6) * rho) * (0.5 * q + 0.5);
            break;
        }
        case AiModeBeam: {
            const double b = x - 0.8 * R * std::sin((W + 1.2) * t) - 0.18 * std::sin((3 * D + 2) * z + t);
            value = std::exp(-(36 * T + 8) * std::abs(b)) * std::exp(-(0.5 * D + 0.25) * std::abs(z))
                    * clamp01(1 - (y + 1) * 0.25);
            break;
        }
        case AiModeHeart: {
            double u, v;
            shapeFrame(&u, &v);
            const double h = 1.35 * u, k = 1.45 * v + 0.35;
            const double q = h * h + k * k - 1;
            const double f = q * q * q - h * h * k * k * k;
            const double e = std::exp(-(36 * T + 7) * std::abs(f)) + (f <= 0 ? 0.45 : 0.0);
            value = sparkle(x, y, z, t, in, angle) * fade() * e * in.modeA;
            break;
        }
        case AiModeFlower: {
            double u, v;
            shapeFrame(&u, &v);
            const double th = std::atan2(v, u), r = std::sqrt(u * u + v * v);
            const double p = std::pow(0.5 * std::cos(petals * th - (W + 0.7) * t) + 0.5, 1.8);
            const double e = std::exp(-(28 * T + 7) * std::abs(r - (0.22 * p + 0.5) * R));
            value = sparkle(x, y, z, t, in, angle) * fade() * (0.9 * std::exp(-(5 + 3 * D) * r) + e);
            break;
        }
        case AiModeFirework: {
            const double c = (0.22 * P + 0.2) * t, f = c - std::floor(c);
            const double r2 = std::sqrt(x * x + y * y);
            const double th = std::atan2(y, x);
            const double ray = std::pow(std::max(0.5 * std::cos(W * std::sin(t) + rays * th) + 0.5, 0.0), 18 * T + 8);
            const double front = 1.35 * R * f + 0.08;
            const double ring = std::exp(-(40 * T + 12) * std::abs(r2 - front));
            const double trail = std::exp(-(3 * D + 2.5) * std::max(front - r2, 0.0));
            value = sparkle(x, y, z, t, in, angle) * std::exp(-0.75 * std::abs(z))
                    * (std::exp(-(4 * D + 8) * r2) * std::exp(-5 * f) + trail * ring * ray);
            break;
        }
        case AiModeStar: {
            double u, v;
            shapeFrame(&u, &v);
            const double th = std::atan2(v, u), r = std::sqrt(u * u + v * v);
            const double p = std::pow(std::max(0.5 * std::cos(points * th - (W + 0.6) * t) + 0.5, 0.0), 2.5);
            const double e = (0.38 + 0.34 * p) * R;
            value = sparkle(x, y, z, t, in, angle) * fade() * (std::exp(-(36 * T + 9) * std::abs(r - e)) + (r < e ? 0.35 : 0.0));
            break;
        }
        case AiModeCreature:
        case AiModePlant:
        case AiModePortrait: {
            double u, v;
            shapeFrame(&u, &v);
            double m = 0.0;
            if (in.bounds) {
                const quint32 live = in.bounds->livePrimitives(u, v);
                if (live == 0)
                    return 0.0;
                m = in.bounds->value(live, u, v);
            } else {
                m = aiSilhouetteValue(in.silhouette, u, v, T, softness);
            }
            if (m <= 0.0)
                return 0.0;
            value = sparkle(x, y, z, t, in, angle) * fade() * m
                    * (0.3 * std::sin((v + 1) * (5 * D + 4) - (W + 1.8) * t) + 0.7) * in.modeA;
            break;
        }
        default: { // ripple, and any mode without a pattern of its own
            const double rho = std::sqrt(x * x + z * z);
            const double r3 = std::sqrt(x * x + y * y + z * z);
            const double w = 0.5 * std::sin((16 * D + 8) * rho - 5 * t + 4 * W * y) + 0.5;
            const double ring = std::exp(-(4 + 24 * T) * std::abs(r3 - (0.35 * std::sin(t) + 0.55) * R));
            value = (0.55 * w + ring) * std::exp(-0.55 * rho);
            break;
        }
        }
        return clamp01(value);
    }

public:
    int mode = 0;
    double R = 0.55, T = 0.16, D = 0.8, W = 0.45, S = 1, P = 0.35, K = 0.25;
    double motionX = 0, motionY = 0;
    int petals = 8, rays = 18, points = 5;
    double softness = 0.144;
    bool grid = false;
    double cell = 1.0;
    std::vector<Instance> instances;
    AiBoundsCache* bounds = nullptr;
};

// The image projection, prepared for one phase.
struct Projection
{
    Projection(const AiEffectSpec& spec, double t_, const QImage& image_, const QImage& mask_)
        : image(image_)
        , mask(mask_)
        , t(t_)
    {
        const double S = std::max(spec.paramValue(QStringLiteral("scale"), 1.0), 0.1);
        const double P = spec.paramValue(QStringLiteral("pulse"), 0.35);
        K = spec.paramValue(QStringLiteral("sparkle"), 0.25);
        s = std::max((0.06 * P * std::sin(1.4 * t) + 1) * S, 0.1);
        const double a = spec.paramValue(QStringLiteral("rotation"), 0.0);
        ca = std::cos(a);
        sa = std::sin(a);
        mx = 0.25 * spec.paramValue(QStringLiteral("motion_x"), 0.0) * std::sin(0.55 * t);
        my = 0.25 * spec.paramValue(QStringLiteral("motion_y"), 0.0) * std::cos(0.5 * t);
        flipU = spec.paramValue(QStringLiteral("texture_flip_u"), 0.0) >= 0.5;
        flipV = spec.paramValue(QStringLiteral("texture_flip_v"), 0.0) >= 0.5;
        const AiImageAsset& asset = spec.imageAsset;
        threshold = clamp01(spec.paramValue(QStringLiteral("alpha_threshold"), asset.alphaThreshold));
        depthStrength = spec.paramValue(QStringLiteral("depth_strength"), asset.depthStrength);
        scanStrength = spec.paramValue(QStringLiteral("scan_strength"), asset.scanStrength);
        edgeGlow = spec.paramValue(QStringLiteral("edge_glow"), asset.edgeGlow);
        if (isSilhouetteMode(spec.mode)) {
            const QString name =
                aiSilhouetteName(spec.mode, spec.maskId, spec.paramValue(QStringLiteral("variant"), 0.0));
            if (!name.isEmpty()) {
                silhouette = aiSilhouetteIndex(name);
                const double thickness = spec.paramValue(QStringLiteral("thickness"), 0.16);
                silT = thickness > 0.01 ? thickness : 0.01;
                silW = thickness > 0.01 ? std::max(0.9 * silT, 0.03) : 0.03;
            }
        }
    }

    void sample(double x, double y, double z, QRgb* rgb, double* intensity) const
    {
        *rgb = 0;
        *intensity = 0.0;
        const double xs = (x - mx) / s, ys = (y - my) / s;
        const double u = ca * xs - sa * ys, v = sa * xs + ca * ys;
        double tu = 0.5 + 0.5 * u, tv = 0.5 - 0.5 * v;
        if (flipU)
            tu = 1 - tu;
        if (flipV)
            tv = 1 - tv;
        if (tu < 0 || tu > 1 || tv < 0 || tv > 1)
            return;
        auto pixel = [tu, tv](const QImage& img) {
            const int col = std::clamp(int(std::lround((img.width() - 1) * tu)), 0, img.width() - 1);
            const int row = std::clamp(int(std::lround((img.height() - 1) * tv)), 0, img.height() - 1);
            return reinterpret_cast<const QRgb*>(img.constScanLine(row))[col];
        };
        const QRgb c = pixel(image);
        double alpha = qAlpha(c) / 255.0;
        if (!mask.isNull()) {
            const QRgb m = pixel(mask);
            alpha *= std::max(std::max(qRed(m), qGreen(m)), std::max(qBlue(m), qAlpha(m))) / 255.0;
        }
        *rgb = c & 0xFFFFFFu;
        if (alpha <= threshold)
            return;
        const double depth = 1 - clamp01(depthStrength * std::abs(z));
        const double scanline = 1 + 0.25 * scanStrength * std::sin(8 * (y + 1) - 2.2 * t);
        const double sparkle = 1 + 0.18 * K * std::sin(15 * x + 11 * y + 7 * z + 6 * t);
        const double glow = edgeGlow * (1 - clamp01(alpha));
        const double luma = (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0;
        double value = clamp01(0.35 * glow * alpha + sparkle * scanline * depth * std::max(luma, 0.12) * alpha);
        if (silhouette >= 0)
            value = clamp01(value * aiSilhouetteValue(silhouette, u, v, silT, silW));
        *intensity = value;
    }

    QImage image;
    QImage mask;
    double t;
    double K = 0.25, s = 1, ca = 1, sa = 0, mx = 0, my = 0;
    bool flipU = false, flipV = false;
    double threshold = 0.08, depthStrength = 0.35, scanStrength = 0.25, edgeGlow = 0.35;
    int silhouette = -1;
    double silT = 0.16, silW = 0.144;
};

double axisCoordinate(int i, int n)
{
    return n <= 1 ? 0.0 : double(i) / (n - 1) * 2.0 - 1.0;
}

} // namespace aidynrender

double AiDynamicEffect::templateIntensity(const AiEffectSpec& spec, double x, double y, double z, double t)
{
    const double brightness = spec.paramValue(QStringLiteral("brightness"), 1.0);
    return aidynrender::Pattern(spec, t, brightness, nullptr).at(x, y, z, nullptr);
}

QColor AiDynamicEffect::mixColors(const QColor& a, const QColor& b, double f)
{
    f = aidynrender::clamp01(f);
    return QColor::fromRgbF(a.redF() * (1 - f) + b.redF() * f, a.greenF() * (1 - f) + b.greenF() * f,
                            a.blueF() * (1 - f) + b.blueF() * f, 1.0);
}

bool AiDynamicEffect::sampleImageAsset(const AiEffectSpec& spec, double x, double y, double z, double t,
                                       QColor* color, double* intensity)
{
    QImage image, mask;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        image = m_cachedImage;
        mask = m_cachedMask;
    }
    if (image.isNull())
        return false;
    QRgb rgb = 0;
    double v = 0.0;
    aidynrender::Projection(spec, t, image, mask).sample(x, y, z, &rgb, &v);
    if (color)
        *color = QColor(rgb);
    if (intensity)
        *intensity = v;
    return true;
}

void AiDynamicEffect::endFrame()
{
    bool deleteNow = false;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        --m_framesRunning;
        if (m_framesRunning == 0 && m_deleteWhenIdle) {
            m_deleteWhenIdle = false;
            deleteNow = true;
        }
        m_frameIdle.notify_all();
    }
    // Nothing of this object is touched after the request: the deletion runs
    // on the object's own thread once this frame has returned.
    if (deleteNow)
        deleteLater();
}

bool AiDynamicEffect::RenderFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        ++m_framesRunning;
    }
    struct FrameEnd
    {
        AiDynamicEffect* self;
        ~FrameEnd() { self->endFrame(); }
    } frameEnd{this};

    if (m_deleting.load(std::memory_order_acquire) || !IRender::RenderFrame())
        return false;

    int*** buffer = nullptr;
    int X = 0, Y = 0, Z = 0, px = 0, py = 0, pz = 0, alphaScale = 255;
    {
        SettingsLock lock = lockSettings();
        buffer = layerBuffer;
        X = sizeX;
        Y = sizeY;
        Z = sizeZ;
        px = int(mapPos.x());
        py = int(mapPos.y());
        pz = int(mapPos.z());
        alphaScale = opacity;
        if (spareFlag)
            return false; // released by the stack
    }
    if (!buffer || X <= 0 || Y <= 0 || Z <= 0)
        return false;

    AiEffectSpec spec;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        spec = m_spec.detachedCopy();
    }
    const double speedParam = spec.paramValue(QStringLiteral("speed"), 1.0);
    const double brightness = spec.paramValue(QStringLiteral("brightness"), 1.0);
    const double t = m_phase.load();

    QImage image, mask;
    if (spec.imageAsset.hasImage() && ensureImageLoaded(spec)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        image = m_cachedImage;
        mask = m_cachedMask;
    }
    const bool useImage = !image.isNull();
    std::unique_ptr<aidynrender::Pattern> pattern;
    std::unique_ptr<aidynrender::Projection> projection;
    if (useImage)
        projection = std::make_unique<aidynrender::Projection>(spec, t, image, mask);
    else
        pattern = std::make_unique<aidynrender::Pattern>(spec, t, brightness, &m_boundsCache);
    const QColor colorA = spec.colorA, colorB = spec.colorB;
    std::vector<int> candidates;
    candidates.reserve(64);

    for (int i = 0; i < Z; ++i) {
        const int zz = i + pz;
        const double z = aidynrender::axisCoordinate(i, Z);
        for (int j = 0; j < Y; ++j) {
            {
                SettingsLock lock = lockSettings();
                if (spareFlag)
                    return false;
            }
            const int yy = j + py;
            // Row 0 is the top of the map, where a shape's top (+y) belongs.
            const double y = -aidynrender::axisCoordinate(j, Y);
            const bool rowInside = zz >= 0 && zz < Z && yy >= 0 && yy < Y;
            int* row = rowInside ? buffer[zz][yy] : nullptr;
            if (row && pattern && pattern->grid)
                pattern->rowCandidates(y, &candidates);
            for (int k = 0; k < X; ++k) {
                if (m_deleting.load(std::memory_order_relaxed))
                    return false;
                const int xx = k + px;
                if (!row || xx < 0 || xx >= X || row[X + xx] == 0)
                    continue;
                const double x = aidynrender::axisCoordinate(k, X);
                double v = 0.0;
                QRgb rgb = 0;
                if (useImage) {
                    projection->sample(x, y, z, &rgb, &v);
                    v = aidynrender::clamp01(v * brightness);
                } else {
                    v = pattern->at(x, y, z, pattern->grid ? &candidates : nullptr) * brightness;
                    double angle = 0.0;
                    if (v > 1.0) {
                        v = 1.0;
                        angle = aidynrender::kPi;
                    } else if (v > 0.0) {
                        angle = aidynrender::kPi * v;
                    } else {
                        v = 0.0;
                    }
                    if (v > 0.01)
                        rgb = mixColors(colorA, colorB, 0.5 * std::sin(0.7 * t + angle) + 0.5).rgb() & 0xFFFFFFu;
                }
                if (v <= 0.01) {
                    row[xx] = 0;
                    continue;
                }
                const int alpha = std::clamp(int(alphaScale * v), 0, 255);
                row[xx] = int((quint32(alpha) << 24) | rgb);
            }
        }
    }
    double next = t + std::max(speedParam * 0.035, 0.001);
    if (!std::isfinite(next) || next > 10000.0)
        next = 0.0;
    m_phase.store(next);
    return true;
}
