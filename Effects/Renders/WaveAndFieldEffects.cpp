#include "WaveAndFieldEffects.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace wavefield;

namespace {

constexpr double kPi = 3.14159265358979323846;

using procedural::ParamSpec;

// Panel rows and defaults; the control shows value × 1000.
const ParamSpec kParams[ParamCount] = {
    {kRadius, "Radius", "半径", 50, 1000, 0.45},
    {kThickness, "Thickness", "厚度", 10, 1000, 0.16},
    {kTwist, "Twist", "扭曲", 0, 1000, 0.5},
    {kTone, "Tone", "色调", 0, 1000, 0.35},
    {kBrightness, "Brightness", "亮度", 50, 2400, 1.65},
    {kSoftness, "Softness", "柔化", 0, 1000, 0.42},
    {kDetailA, "Detail A", "细节A", 0, 1000, 0.55},
    {kDetailB, "Detail B", "细节B", 0, 1000, 0.45},
};

struct VariantSpec
{
    const char* chinese;
    double step;
    const char* detailA[2];  // English, Chinese
    const char* detailB[2];
    QRgb coverFrom;
    QRgb coverTo;
};

const VariantSpec kVariants[5] = {
    {"碰撞波", 0.055, {"Focus", "聚焦"}, {"Core", "爆心"}, qRgb(0, 218, 255), qRgb(0, 40, 70)},
    {"扩散环", 0.045, {"Pulse", "脉频"}, {"Decay", "衰减"}, qRgb(140, 255, 255), qRgb(0, 90, 130)},
    {"涟漪", 0.04, {"Bands", "波数"}, {"Damp", "阻尼"}, qRgb(0, 150, 255), qRgb(0, 35, 100)},
    {"旋涡", 0.035, {"Arms", "旋臂"}, {"Eye", "涡眼"}, qRgb(195, 56, 255), qRgb(24, 0, 46)},
    {"扫描线", 0.06, {"Width", "宽度"}, {"Trail", "余辉"}, qRgb(0, 255, 176), qRgb(0, 36, 30)},
};

const int kRepeatChoices[4] = {1, 6, 8, 12};

inline double clamp01(double x)
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

bool validVariant(int v)
{
    return v >= 0 && v <= 4;
}

// 8-bit channel of a real component, rounded as QColor stores and reads it.
inline unsigned channel8(double c)
{
    const unsigned c16 = unsigned(c * 65535.0 + 0.5);  // c is never negative
    return (c16 - (c16 >> 8) + 0x80u) >> 8;
}

// Everything a frame reads, loaded once at its start.
struct FrameParams
{
    double radius, thickness, twist, tone, brightness, softness, detailA, detailB;
    int variant, repeat, transform;
    double t;
};

// Per-variant values that do not depend on the cell.
struct FrameConstants
{
    double gamma;
    double hueR, hueG, hueB;  // colour of the variant's hue and saturation at value 1
    double gain;
    // Collision Wave
    double s0, cwFocus, cwAxis, cwCore, cwCoreW, cwFront;
    // Diffusion Ring
    double drRadius, drSharp;
    // Ripple
    double rpAxis, rpFreq, rpPhase, rpDamp;
    // Vortex
    double vxArms, vxFreq, vxPhase, vxAxial, vxAxis, vxFall;
    // Scan Line
    double slPos, slGain, slCross, slSharp;
    // warp
    double ws, wq, wt1, wp, wt2, wa, wt3;
    double ellipse;
};

FrameConstants frameConstants(const FrameParams& p)
{
    FrameConstants c{};
    c.gamma = std::max(1.0 - 0.45 * p.softness, 0.42);
    double h = 0.0;
    double s = 0.0;
    switch (p.variant) {
    case CollisionWave: h = 180 + 120 * p.tone; s = 0.85; break;
    case DiffusionRing: h = 120 + 120 * p.tone; s = 0.78; break;
    case Ripple: h = 195 + 90 * p.tone; s = 0.88; break;
    case Vortex: h = 260 + 70 * p.tone; s = 0.85; break;
    case ScanLine: h = 120 + 80 * p.tone; s = 0.72; break;
    default: break;
    }
    const QColor base = QColor::fromHsvF(clamp01(h / 360.0), clamp01(s), 1.0, 1.0);
    c.hueR = base.redF();
    c.hueG = base.greenF();
    c.hueB = base.blueF();
    c.gain = 0.82 + 0.38 * p.brightness;

    const double t = p.t;
    c.s0 = std::fabs(std::sin((1.4 * p.detailA + 1.8) * t));
    c.cwFocus = 5 * p.detailA + 2;
    c.cwAxis = 14 * p.thickness + 7;
    c.cwCore = 0.65 * p.detailB + 0.55;
    c.cwCoreW = 6 * p.twist + 1.4 + 5 * p.detailB;
    c.cwFront = 22 * p.thickness + 8;

    const double s1 = std::fabs(std::sin((1.2 * p.detailA + 1.9) * t));
    c.drRadius = (0.62 * p.radius + 0.46) * s1 + 0.1;
    c.drSharp = 24 * p.thickness + 7 + 10 * p.detailB;

    c.rpAxis = 4 * p.detailA + 1.5;
    c.rpFreq = 22 * p.twist + 10 + 10 * p.detailA;
    c.rpPhase = (5 * p.radius + 8) * t;
    c.rpDamp = 3.8 * p.thickness + 0.9 + 2.8 * p.detailB;

    c.vxArms = 8 * p.detailA + 2;
    c.vxFreq = 16 * p.twist + 12;
    c.vxPhase = (3 * p.radius + 7) * t;
    c.vxAxial = 6 * p.detailB + 2;
    c.vxAxis = 4 * p.detailA + 1.8;
    c.vxFall = 3 * p.detailB + 7 * p.thickness + 1.6;

    c.slPos = std::sin((1.6 * p.detailA + 2.1) * t);
    c.slGain = 0.22 * p.detailB + 0.88;
    c.slCross = 0.8 * p.detailB + 0.12;
    c.slSharp = 26 * p.thickness + 6 + 10 * p.detailA;

    c.ws = 0.22 * p.softness + 0.08;
    c.wq = 5 * p.twist + 2;
    c.wt1 = (2 * p.detailA + 1) * t;
    c.wp = 4 * p.radius + 1.8;
    c.wt2 = (2.4 * p.detailB + 0.8) * t;
    c.wa = 2.8 * p.detailB + 1.5;
    c.wt3 = 0.7 * t;
    c.ellipse = 0.54 * p.detailB + 0.28;
    return c;
}

// Each picture splits into terms of the axial coordinate a and terms of the
// cross-section (P, Q), so that a frame can compute each once per row,
// column or plane where the transform allows; the per-cell path uses the
// same functions, so both give the same numbers.
inline AxialTerms axialTerms(int variant, const FrameConstants& c, double a)
{
    AxialTerms t;
    switch (variant) {
    case CollisionWave:
        t.x1 = std::exp(-c.cwAxis * std::fabs(a)) * c.cwCore;
        t.x2 = std::exp(-c.cwFront * std::fabs(a + c.s0)) + std::exp(-c.cwFront * std::fabs(a - c.s0));
        break;
    case DiffusionRing:
        t.x1 = c.ellipse * a * a;
        break;
    case Ripple:
        t.x1 = 0.45 * std::exp(-c.rpAxis * std::fabs(a)) + 0.55;
        break;
    case Vortex: {
        const double y = c.vxAxial * a;
        t.x1 = std::sin(y);
        t.x2 = std::cos(y);
        t.x3 = 0.45 * std::exp(-c.vxAxis * std::fabs(a)) + 0.55;
        break;
    }
    case ScanLine:
        t.x1 = c.slGain * std::exp(-c.slSharp * std::fabs(a - c.slPos));
        break;
    default:
        break;
    }
    return t;
}

inline CrossTerms crossTerms(int variant, const FrameConstants& c, double P, double Q)
{
    CrossTerms t;
    const double rho2 = P * P + Q * Q;
    switch (variant) {
    case CollisionWave: {
        const double rho = std::sqrt(rho2);
        t.c1 = std::exp(-c.cwFocus * rho);
        t.c2 = std::exp(-c.cwCoreW * rho2);
        break;
    }
    case DiffusionRing:
        t.c1 = rho2;
        break;
    case Ripple: {
        const double rho = std::sqrt(rho2);
        const double band = 0.5 * std::sin(c.rpFreq * rho - c.rpPhase) + 0.5;
        t.c1 = band * std::exp(-c.rpDamp * rho) * 2.1;
        break;
    }
    case Vortex: {
        const double rho = std::sqrt(rho2);
        const double x = c.vxArms * std::atan2(Q, P) + c.vxFreq * rho - c.vxPhase;
        t.c1 = std::sin(x);
        t.c2 = std::cos(x);
        t.c3 = std::exp(-c.vxFall * rho) + 0.35;
        break;
    }
    case ScanLine:
        t.c1 = 0.35 * std::exp(-c.slCross * rho2) + 0.65;
        break;
    default:
        break;
    }
    return t;
}

// Intensity and colour value of one cell of the variant's picture.
inline void shade(int variant, const FrameConstants& c, const AxialTerms& x, const CrossTerms& y, double& I,
                  double& V)
{
    switch (variant) {
    case CollisionWave:
        I = clamp01(y.c1 * x.x1 + y.c2 * x.x2);
        V = I;
        break;
    case DiffusionRing: {
        const double delta = std::sqrt(x.x1 + y.c1) - c.drRadius;
        I = clamp01(std::exp(-std::fabs(delta) * c.drSharp));
        V = clamp01(I + 0.25);
        break;
    }
    case Ripple:
        I = clamp01(x.x1 * y.c1);
        V = I;
        break;
    case Vortex: {
        // sin(X + Y) from the parts
        const double spiral = 0.5 * (y.c1 * x.x2 + y.c2 * x.x1) + 0.5;
        I = clamp01(spiral * x.x3 * y.c3);
        V = I;
        break;
    }
    case ScanLine:
        I = clamp01(x.x1 * y.c1);
        V = clamp01(I + 0.25);
        break;
    default:
        I = 0.0;
        V = 0.0;
        break;
    }
}

// The warp's axial rates (k of exp(-k·|x|)) of a variant; 0 where unused.
struct WarpRates
{
    double k[2] = {0.0, 0.0};
    double freq = 0.0;  // the axial wave's frequency
};

WarpRates warpRates(int variant, const FrameConstants& c)
{
    WarpRates r;
    switch (variant) {
    case CollisionWave: r.k[0] = c.cwAxis; r.k[1] = c.cwFront; break;
    case Ripple: r.k[0] = c.rpAxis; break;
    case Vortex: r.k[0] = c.vxAxis; r.freq = c.vxAxial; break;
    case ScanLine: r.k[0] = c.slSharp; break;
    default: break;
    }
    return r;
}

// exp(-k·|x + shift|) from the row's and the shift's parts; the sign test
// takes x + shift as the per-cell formula computes it.
inline double warpFall(double xs, double rowUp, double rowDown, double colUp, double colDown)
{
    return xs >= 0.0 ? rowDown * colDown : rowUp * colUp;
}

WarpRow warpRow(int variant, const FrameConstants& c, const WarpRates& r, double a)
{
    WarpRow w;
    auto pair = [&w](int i, double k, double x) {
        w.up[i] = std::exp(k * x);
        w.down[i] = std::exp(-k * x);
    };
    switch (variant) {
    case CollisionWave:
        pair(0, r.k[0], a);
        pair(1, r.k[1], a + c.s0);
        pair(2, r.k[1], a - c.s0);
        break;
    case Ripple:
    case Vortex:
        pair(0, r.k[0], a);
        break;
    case ScanLine:
        pair(0, r.k[0], a - c.slPos);
        break;
    default:
        break;
    }
    if (r.freq != 0.0) {
        w.sn = std::sin(r.freq * a);
        w.cs = std::cos(r.freq * a);
    }
    return w;
}

// axialTerms(variant, c, a + shift) from the row's parts and the shift's.
inline AxialTerms warpedAxialTerms(int variant, const FrameConstants& c, const WarpRow& w, double a,
                                   const CrossTerms& s)
{
    const double as = a + s.axialShift;
    AxialTerms t;
    switch (variant) {
    case CollisionWave:
        t.x1 = warpFall(as, w.up[0], w.down[0], s.shiftUp[0], s.shiftDown[0]) * c.cwCore;
        t.x2 = warpFall(as + c.s0, w.up[1], w.down[1], s.shiftUp[1], s.shiftDown[1])
               + warpFall(as - c.s0, w.up[2], w.down[2], s.shiftUp[1], s.shiftDown[1]);
        break;
    case DiffusionRing:
        t.x1 = c.ellipse * as * as;
        break;
    case Ripple:
        t.x1 = 0.45 * warpFall(as, w.up[0], w.down[0], s.shiftUp[0], s.shiftDown[0]) + 0.55;
        break;
    case Vortex:
        // sin and cos of y·(a + shift) from the parts
        t.x1 = w.sn * s.shiftCos + w.cs * s.shiftSin;
        t.x2 = w.cs * s.shiftCos - w.sn * s.shiftSin;
        t.x3 = 0.45 * warpFall(as, w.up[0], w.down[0], s.shiftUp[0], s.shiftDown[0]) + 0.55;
        break;
    case ScanLine:
        t.x1 = c.slGain * warpFall(as - c.slPos, w.up[0], w.down[0], s.shiftUp[0], s.shiftDown[0]);
        break;
    default:
        break;
    }
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

WaveFieldEffectBase::WaveFieldEffectBase(int rtype, const QString& englishTitle, int variant)
    : ProceduralEffectBase(rtype, englishTitle, variant)
    , m_params(kParams, ParamCount)
{
    storeDirection(2);
    if (validVariant(variant)) {
        setChineseTitle(QString::fromUtf8(kVariants[variant].chinese));
        setDefaultStep(kVariants[variant].step);
    }
    finishConstruction();
}

WaveFieldEffectBase::~WaveFieldEffectBase() = default;

QString WaveFieldEffectBase::familyName() const
{
    return QStringLiteral("WaveFieldEffectBase");
}

// ---------------------------------------------------------------------------
// Parameters

void WaveFieldEffectBase::setParameter(Param p, double value)
{
    m_params.set(p, value);
    if (p == Tone)
        drawCover(coverPix);
}

void WaveFieldEffectBase::setDirection(int d)
{
    m_axes.mark(storeDirection(d));
    requestBufferClear();
}

void WaveFieldEffectBase::setRepeatCount(int n)
{
    m_repeat.store(std::clamp(n, 1, 12));
    refreshTransformTexts();
}

void WaveFieldEffectBase::setTransform(int t)
{
    m_transform.store(std::clamp(t, 0, 3));
    refreshTransformTexts();
}

void WaveFieldEffectBase::AnimateReset()
{
    m_time.store(0.0);
    requestBufferClear();
}

// ---------------------------------------------------------------------------
// Persistence and cloning

QStringList WaveFieldEffectBase::familyKeys() const
{
    return m_params.keys() << kDirection << kTransformScale << kTransformPost;
}

void WaveFieldEffectBase::writeFamilyKeys(QXmlStreamWriter* w)
{
    m_params.write(w);
    w->writeTextElement(kDirection, QString::number(directionValue()));
    w->writeTextElement(kTransformScale, QString::number(m_repeat.load()));
    w->writeTextElement(kTransformPost, QString::number(m_transform.load()));
}

void WaveFieldEffectBase::readFamilyKey(const QString& name, const QString& text)
{
    const int i = m_params.indexOf(name);
    if (i >= 0)
        setParameter(Param(i), procedural::readReal(text));
    else if (name == kDirection)
        setDirection(procedural::readInt(text));
    else if (name == kTransformScale)
        setRepeatCount(procedural::readInt(text));
    else if (name == kTransformPost)
        setTransform(procedural::readInt(text));
}

void WaveFieldEffectBase::copyFamilyStateTo(ProceduralEffectBase* target)
{
    auto* clone = dynamic_cast<WaveFieldEffectBase*>(target);
    if (!clone)
        return;
    for (int i = 0; i < ParamCount; ++i)
        clone->setParameter(Param(i), m_params.value(i));
    clone->setDirection(directionValue());
    clone->setRepeatCount(m_repeat.load());
    clone->setTransform(m_transform.load());
    clone->m_time.store(m_time.load());
}

// ---------------------------------------------------------------------------
// Rendering

bool WaveFieldEffectBase::RenderFrame()
{
    procedural::FrameTarget target;
    if (!beginFrame(target))
        return false;

    FrameParams p;
    p.radius = m_params.value(Radius, std::memory_order_relaxed);
    p.thickness = m_params.value(Thickness, std::memory_order_relaxed);
    p.twist = m_params.value(Twist, std::memory_order_relaxed);
    p.tone = m_params.value(Tone, std::memory_order_relaxed);
    p.brightness = m_params.value(Brightness, std::memory_order_relaxed);
    p.softness = m_params.value(Softness, std::memory_order_relaxed);
    p.detailA = m_params.value(DetailA, std::memory_order_relaxed);
    p.detailB = m_params.value(DetailB, std::memory_order_relaxed);
    p.variant = variant();
    p.repeat = m_repeat.load(std::memory_order_relaxed);
    p.transform = m_transform.load(std::memory_order_relaxed);
    p.t = m_time.load();
    const FrameConstants c = frameConstants(p);

    const int dims[3] = {target.x, target.y, target.z};  // u, v, w
    const int d = target.direction;
    // Which normalised coordinate (0 = u, 1 = v, 2 = w) is the axis and
    // which two span the cross-section.
    int axisA = 1, axisP = 0, axisQ = 2;
    if (d & 1) {
        axisA = 0; axisP = 1; axisQ = 2;
    } else if (d & 4) {
        axisA = 2; axisP = 0; axisQ = 1;
    }
    const int n = p.repeat;
    const double nScale = n > 1 ? double(n) : 1.0;
    const double sigma = n >= 4 ? 2.0 * kPi / n : 2.0 * kPi / 3.0;
    const int levels = std::clamp(n + 2, 3, 12);
    const bool linearShape = std::fabs(c.gamma - 1.0) < 1e-15;
    const double opacityD = double(target.opacity);
    // Below this intensity a cell stays dark after shaping; checked with a
    // margin so that cells near it still take the exact path.
    const double darkBelow = p.brightness > 0.0 ? std::pow(0.01 / p.brightness, 1.0 / c.gamma) * (1.0 - 1e-9)
                                                 : 2.0;
    // At or above this intensity the shaped and scaled value is at least 1;
    // checked with a margin so that cells near it still take the exact path.
    const double brightAbove = p.brightness > 1.0 && c.gamma > 0.0
                                   ? std::pow(1.0 / p.brightness, 1.0 / c.gamma) * (1.0 + 1e-9)
                                   : (p.brightness >= 1.0 ? 1.0 : 2.0);

    // Normalised coordinates of every index along each axis.
    std::vector<double>* coords = m_coords;
    for (int axis = 0; axis < 3; ++axis) {
        const int size = dims[axis];
        std::vector<double>& out = coords[axis];
        out.resize(size_t(size));
        for (int idx = 0; idx < size; ++idx) {
            if (axis == 0)
                out[idx] = size == 1 ? 0.0 : 2.0 * idx / (size - 1) - 1.0;
            else
                out[idx] = size < 2 ? 0.0 : 2.0 * idx / (size - 1) - 1.0;
        }
    }

    // The transforms act on the cross-section alone (the warp also shifts
    // the axial coordinate by an amount of the cross-section), so the cross
    // terms depend on two indexes and, without warp, the axial terms on one;
    // a one-dimensional cross-section is computed once per index.
    const int variantIndex = p.variant;
    const bool warp = p.transform == Warp;
    // The split of the warped axial terms multiplies exp(±k·x) of a row by
    // exp(±k·shift); it is taken while neither part can overflow (|a| ≤ 1,
    // the offsets s0 and slPos are at most 1), else each cell computes them.
    const WarpRates rates = warpRates(variantIndex, c);
    const double maxShift = 0.55 * std::fabs(c.ws);
    bool splitWarp = warp && std::isfinite(maxShift);
    for (double k : rates.k)
        splitWarp = splitWarp && std::fabs(k) * (2.0 + maxShift) < 300.0;
    auto crossAt = [&c, &p, &rates, splitWarp, variantIndex, sigma](double pp, double qq) {
        double P = pp;
        double Q = qq;
        double shift = 0.0;
        if (p.transform == Kaleidoscope) {
            const double r = std::sqrt(pp * pp + qq * qq);
            double phi = std::fmod(std::fmod(std::atan2(qq, pp) + 2.0 * kPi, 2.0 * kPi), sigma);
            if (phi > sigma / 2.0)
                phi = sigma - phi;
            P = r * std::cos(phi);
            Q = r * std::sin(phi);
        } else if (p.transform == Warp) {
            P = pp + c.ws * std::sin(c.wq * qq + c.wt1);
            Q = qq + c.ws * std::cos(c.wp * pp - c.wt2);
            shift = 0.55 * c.ws * std::sin(c.wa * (P + Q) + c.wt3);
        }
        CrossTerms t = crossTerms(variantIndex, c, P, Q);
        t.axialShift = shift;
        if (splitWarp) {
            for (int i = 0; i < 2; ++i) {
                if (rates.k[i] != 0.0) {
                    t.shiftUp[i] = std::exp(rates.k[i] * shift);
                    t.shiftDown[i] = std::exp(-rates.k[i] * shift);
                }
            }
            if (rates.freq != 0.0) {
                t.shiftSin = std::sin(rates.freq * shift);
                t.shiftCos = std::cos(rates.freq * shift);
            }
        }
        return t;
    };
    int crossAxis = -1;
    if (dims[axisQ] == 1)
        crossAxis = axisP;
    else if (dims[axisP] == 1)
        crossAxis = axisQ;
    if (!warp) {
        m_axial.resize(size_t(dims[axisA]));
        for (int idx = 0; idx < dims[axisA]; ++idx)
            m_axial[idx] = axialTerms(p.variant, c, coords[axisA][idx]);
    } else if (splitWarp) {
        m_warpRows.resize(size_t(dims[axisA]));
        for (int idx = 0; idx < dims[axisA]; ++idx)
            m_warpRows[idx] = warpRow(p.variant, c, rates, coords[axisA][idx]);
    }
    if (crossAxis >= 0) {
        m_cross.resize(size_t(dims[crossAxis]));
        const double fixedP = coords[axisP][0] * nScale;
        const double fixedQ = coords[axisQ][0] * nScale;
        for (int idx = 0; idx < dims[crossAxis]; ++idx) {
            const double value = coords[crossAxis][idx] * nScale;
            m_cross[idx] = crossAxis == axisP ? crossAt(value, fixedQ) : crossAt(fixedP, value);
        }
    }

    const int X = target.x;
    const int Y = target.y;
    const int Z = target.z;
    for (int i = 0; i < Z; ++i) {
        const int pz = int(double(i) + target.posZ);
        if (pz < 0 || pz >= Z || !target.buffer[pz])
            continue;
        for (int j = 0; j < Y; ++j) {
            const int py = int(double(j) + target.posY);
            if (py < 0 || py >= Y || !target.buffer[pz][py])
                continue;
            int* row = target.buffer[pz][py];
            for (int k = 0; k < X; ++k) {
                // The stop request is polled at the start of every row and
                // every 1024 cells of a long one.
                if ((k & 1023) == 0 && isReleased())
                    return false;
                const int px = int(double(k) + target.posX);
                if (px < 0 || px >= X || row[X + px] == 0)
                    continue;

                const int index[3] = {k, j, i};
                const CrossTerms cross = crossAxis >= 0
                                             ? m_cross[index[crossAxis]]
                                             : crossAt(coords[axisP][index[axisP]] * nScale,
                                                       coords[axisQ][index[axisQ]] * nScale);
                const int ia = index[axisA];
                const AxialTerms axial = !warp ? m_axial[ia]
                                         : splitWarp
                                             ? warpedAxialTerms(p.variant, c, m_warpRows[ia], coords[axisA][ia], cross)
                                             : axialTerms(p.variant, c, coords[axisA][ia] + cross.axialShift);

                double I = 0.0;
                double V = 0.0;
                shade(p.variant, c, axial, cross, I, V);

                if (p.transform == Quantize)
                    I = std::floor(clamp01(I) * levels) / double(levels - 1);

                I = clamp01(I);
                if (I < darkBelow) {
                    row[px] = 0;
                    continue;
                }
                if (I >= brightAbove) {
                    I = 1.0;  // shaped and scaled it reaches 1 all the same
                } else {
                    // I^gamma as exp(gamma·log I): within a few units in the
                    // last place of pow, at a fraction of its cost.
                    if (I > 0.0 && I < 1.0 && !linearShape)
                        I = std::exp(c.gamma * std::log(I));
                    I = clamp01(I * p.brightness);
                }

                if (I > 0.01) {
                    const double scale = V * c.gain;
                    const unsigned r8 = channel8(clamp01(c.hueR * scale));
                    const unsigned g8 = channel8(clamp01(c.hueG * scale));
                    const unsigned b8 = channel8(clamp01(c.hueB * scale));
                    unsigned alpha = unsigned(clamp01(1.16 * I) * opacityD);
                    if (alpha > 255u)
                        alpha = 255u;
                    row[px] = int((alpha << 24) | (r8 << 16) | (g8 << 8) | b8);
                } else {
                    row[px] = 0;
                }
            }
        }
    }

    m_time.store(procedural::nextTime(p.t, target.step));
    return true;
}

// ---------------------------------------------------------------------------
// Cover picture

void WaveFieldEffectBase::drawCover(QPixmap& cover)
{
    const int v = variant();
    if (!validVariant(v))
        return;
    procedural::prepareCover(cover);
    QPainter painter(&cover);
    QLinearGradient gradient(0, 0, cover.width(), cover.height());
    gradient.setColorAt(0.0, QColor(kVariants[v].coverFrom));
    gradient.setColorAt(1.0, QColor(kVariants[v].coverTo));
    painter.fillRect(cover.rect(), gradient);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 105), 1.8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QRect arcs[4] = {QRect(12, 8, 64, 30), QRect(10, 14, 74, 38), QRect(8, 20, 84, 46), QRect(6, 26, 94, 54)};
    for (const QRect& r : arcs)
        painter.drawArc(r, 80, 2400);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 48));
    painter.drawEllipse(QRect(60, 8, 24, 20));
}

// ---------------------------------------------------------------------------
// Settings panel

void WaveFieldEffectBase::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    addSpeedControl();

    m_params.addControls(panel, panelLayout, lifetimeGuard(), false, [this](int i) {
        if (i == Tone)
            drawCover(coverPix);
    });
    panelLayout->addWidget(m_axes.build(panel, panelFont, lifetimeGuard(), [this](int bit) { setDirection(bit); }));

    // Transform and repeat count come from files and clones only; the
    // buttons exist (hidden) so that their texts follow the values.
    auto* transformButton = new QPushButton(panel);
    auto* transformMenu = new QMenu(transformButton);
    auto* transformGroup = new QActionGroup(transformMenu);
    transformGroup->setExclusive(true);
    for (int t = 0; t < 4; ++t) {
        QAction* action = transformMenu->addAction(QString());
        action->setCheckable(true);
        transformGroup->addAction(action);
        m_transformActions[t] = action;
        QObject::connect(action, &QAction::triggered, lifetimeGuard(), [this, t]() { setTransform(t); });
    }
    transformButton->setMenu(transformMenu);
    m_transformButton = transformButton;
    m_transformMenu = transformMenu;

    auto* repeatButton = new QPushButton(panel);
    auto* repeatMenu = new QMenu(repeatButton);
    auto* repeatGroup = new QActionGroup(repeatMenu);
    repeatGroup->setExclusive(true);
    for (int r = 0; r < 4; ++r) {
        const int count = kRepeatChoices[r];
        QAction* action = repeatMenu->addAction(QStringLiteral("%1x").arg(count));
        action->setCheckable(true);
        repeatGroup->addAction(action);
        m_repeatActions[r] = action;
        QObject::connect(action, &QAction::triggered, lifetimeGuard(), [this, count]() { setRepeatCount(count); });
    }
    repeatButton->setMenu(repeatMenu);
    m_repeatButton = repeatButton;
    m_repeatMenu = repeatMenu;

    panelLayout->addWidget(transformButton);
    panelLayout->addWidget(repeatButton);
    transformButton->hide();
    repeatButton->hide();
    panelLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    followLanguage([this]() { refreshLabels(); });
    setDirection(directionValue());
}

void WaveFieldEffectBase::refreshLabels()
{
    const bool cn = lumensdk::isChineseLanguage();
    m_axes.refreshLabel();
    refreshSpeedLabel();

    const int v = variant();
    const bool known = validVariant(v);
    m_params.setLabels(cn, {{DetailA, known ? kVariants[v].detailA : nullptr},
                            {DetailB, known ? kVariants[v].detailB : nullptr}});
    if (CSliderSpinbox* radius = m_params.control(Radius))
        radius->setVisible((v & ~4) != 0);
    if (CSliderSpinbox* twist = m_params.control(Twist))
        twist->setVisible(v != DiffusionRing && v != ScanLine);
    refreshTransformTexts();
}

QString WaveFieldEffectBase::transformButtonText() const
{
    const bool cn = lumensdk::isChineseLanguage();
    switch (m_transform.load()) {
    case Kaleidoscope: return cn ? QStringLiteral("变换: 万花筒") : QStringLiteral("Transform: Kaleidoscope");
    case Quantize: return cn ? QStringLiteral("亮度图: 量化") : QStringLiteral("Brightness Map: Quantize");
    case Warp: return cn ? QStringLiteral("变换: 扭曲") : QStringLiteral("Transform: Warp");
    default: return cn ? QStringLiteral("变换: 无效果") : QStringLiteral("Transform: None");
    }
}

QString WaveFieldEffectBase::repeatButtonText() const
{
    return (lumensdk::isChineseLanguage() ? QStringLiteral("重复: %1x") : QStringLiteral("Repeat: %1x"))
        .arg(m_repeat.load());
}

void WaveFieldEffectBase::refreshTransformTexts()
{
    const bool cn = lumensdk::isChineseLanguage();
    static const char* names[4][2] = {
        {"None", "无效果"}, {"Kaleidoscope", "万花筒"}, {"Quantize", "量化"}, {"Warp", "扭曲"}};
    const int transform = m_transform.load();
    const int repeat = m_repeat.load();
    for (int t = 0; t < 4; ++t) {
        if (QAction* action = m_transformActions[t].data()) {
            action->setText(QString::fromUtf8(names[t][cn ? 1 : 0]));
            action->setChecked(t == transform);
        }
    }
    for (int r = 0; r < 4; ++r) {
        if (QAction* action = m_repeatActions[r].data()) {
            // An exclusive group keeps one entry checked; a count that no
            // entry names (3, from a file) marks none.
            if (kRepeatChoices[r] == repeat)
                action->setChecked(true);
            else if (action->isChecked()) {
                QActionGroup* group = action->actionGroup();
                if (group)
                    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
                action->setChecked(false);
                if (group)
                    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            }
        }
    }
    if (QPushButton* b = m_transformButton.data())
        b->setText(transformButtonText());
    if (QPushButton* b = m_repeatButton.data())
        b->setText(repeatButtonText());
}

// ---------------------------------------------------------------------------
// Leaves

CollisionWaveEffect::CollisionWaveEffect()
    : WaveFieldEffectBase(12, QStringLiteral("Collision Wave"), CollisionWave)
{
}

ProceduralEffectBase* CollisionWaveEffect::createInstance()
{
    return new CollisionWaveEffect;
}

DiffusionRingEffect::DiffusionRingEffect()
    : WaveFieldEffectBase(13, QStringLiteral("Diffusion Ring"), DiffusionRing)
{
}

ProceduralEffectBase* DiffusionRingEffect::createInstance()
{
    return new DiffusionRingEffect;
}

RippleEffect::RippleEffect()
    : WaveFieldEffectBase(17, QStringLiteral("Ripple"), Ripple)
{
}

ProceduralEffectBase* RippleEffect::createInstance()
{
    return new RippleEffect;
}

VortexEffect::VortexEffect()
    : WaveFieldEffectBase(18, QStringLiteral("Vortex"), Vortex)
{
}

ProceduralEffectBase* VortexEffect::createInstance()
{
    return new VortexEffect;
}

ScanLineEffect::ScanLineEffect()
    : WaveFieldEffectBase(22, QStringLiteral("Scan Line"), ScanLine)
{
}

ProceduralEffectBase* ScanLineEffect::createInstance()
{
    return new ScanLineEffect;
}
