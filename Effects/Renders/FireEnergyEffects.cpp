#include "FireEnergyEffects.h"

#include "FireEnergyShared.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"
#include "SdkFlags.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

using namespace fireenergy;
using namespace fxshared;
using procedural::ParamSpec;

namespace {

// Panel rows and defaults; the control shows value × 1000.
const ParamSpec kParams[ParamCount] = {
    {kSize, "Size", "尺寸", 50, 1000, 0.6},
    {kTurbulence, "Turbulence", "湍流", 0, 1000, 0.5},
    {kHue, "Hue", "色相", 0, 1000, 0.0},
    {kBrightness, "Brightness", "亮度", 50, 2400, 1.0},
    {kDetailA, "Detail A", "细节A", 0, 1000, 0.5},
    {kDetailB, "Detail B", "细节B", 0, 1000, 0.5},
};

struct VariantSpec
{
    const char* chinese;
    double step;
    const char* detailA[2];  // English, Chinese
    const char* detailB[2];
};

const VariantSpec kVariants[6] = {
    {"火焰", 0.03, {"Flicker", "闪烁"}, {"Embers", "火星"}},
    {"双火焰", 0.03, {"Flicker", "闪烁"}, {"Second Hue", "第二色相"}},
    {"脉冲", 0.02, {"Rings", "环数"}, {"Decay", "衰减"}},
    {"呼吸", 0.012, {"Depth", "深度"}, {"Glow", "光晕"}},
    {"噪点闪烁", 0.05, {"Rate", "频率"}, {"Density", "密度"}},
    {"闪电", 0.02, {"Strikes", "频次"}, {"Branches", "分支"}},
};

bool validVariant(int v)
{
    return v >= 0 && v <= 5;
}

// Everything a frame reads, loaded once at its start.
struct FrameParams
{
    float size, turbulence, hue, brightness, detailA, detailB;
    int variant;
    float t;
    bool benchmark;
};

// Seeds of the pictures' noise.
constexpr std::uint32_t kFlameSeed = 0x1234567u;
constexpr std::uint32_t kSecondFlameSeed = 0x7654321u;
constexpr std::uint32_t kCellSeed = 0x5eed5eedu;

void fireTable(Lut& lut, double hueTurns)
{
    const Stop stops[] = {{0.0f, qRgb(0, 0, 0)},        {0.18f, qRgb(90, 4, 0)},
                          {0.38f, qRgb(205, 32, 0)},    {0.58f, qRgb(255, 112, 0)},
                          {0.8f, qRgb(255, 204, 48)},   {1.0f, qRgb(255, 250, 225)}};
    fillGradient(lut, stops, 6);
    rotateHue(lut, hueTurns);
}

// Black through the hue at full colour to a pale tint of it.
void energyTable(Lut& lut, double hueDegrees, double saturation, double hueTurns)
{
    const double h = std::fmod(hueDegrees + 360.0 * (hueTurns - std::floor(hueTurns)), 360.0);
    const QColor dim = QColor::fromHsvF(h / 360.0, saturation, 0.35);
    const QColor full = QColor::fromHsvF(h / 360.0, saturation, 1.0);
    const QColor pale = QColor::fromHsvF(h / 360.0, saturation * 0.25, 1.0);
    const Stop stops[] = {{0.0f, qRgb(0, 0, 0)}, {0.25f, dim.rgb()}, {0.7f, full.rgb()}, {1.0f, pale.rgb()}};
    fillGradient(lut, stops, 4);
}

void lightningTable(Lut& lut, double hueTurns)
{
    const Stop stops[] = {{0.0f, qRgb(0, 0, 0)},       {0.2f, qRgb(38, 0, 86)},
                          {0.5f, qRgb(70, 90, 255)},   {0.8f, qRgb(175, 205, 255)},
                          {1.0f, qRgb(255, 255, 255)}};
    fillGradient(lut, stops, 5);
    rotateHue(lut, hueTurns);
}

// The cell geometry of a frame: which axis the picture runs along and the
// normalised coordinate of every index on each axis.
struct Geometry
{
    int axisA = 1;  // along the flame or bolt
    int axisU = 0;  // across
    int axisW = 2;  // the remaining one
    int dims[3] = {1, 1, 1};
    float length = 1.0f;  // cells per unit
    float hMax = 0.0f;  // the largest h
    float uMax = 0.0f;
    float wMax = 0.0f;
};

Geometry makeGeometry(int x, int y, int z, int direction, std::vector<float> coords[3])
{
    Geometry g;
    g.dims[0] = x;
    g.dims[1] = y;
    g.dims[2] = z;
    if (direction & 1) {
        g.axisA = 0; g.axisU = 1; g.axisW = 2;
    } else if (direction & 4) {
        g.axisA = 2; g.axisU = 0; g.axisW = 1;
    }
    const int dimA = g.dims[g.axisA];
    const int dimU = g.dims[g.axisU];
    // One unit is the length of the axis (of the cross direction for a
    // one-cell axis), so pictures keep their proportions.
    const float length = dimA > 1 ? float(dimA - 1) : float(std::max(1, dimU - 1));
    for (int axis = 0; axis < 3; ++axis) {
        const int n = g.dims[axis];
        std::vector<float>& out = coords[axis];
        out.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            // Along Y the base is the bottom row (row 0 is the top).
            const int from = (axis == g.axisA && axis == 1) ? n - 1 - i : i;
            out[size_t(i)] = float(from) / length;
        }
    }
    g.length = length;
    g.hMax = float(dimA - 1) / length;
    g.uMax = float(dimU - 1) / length;
    g.wMax = float(g.dims[g.axisW] - 1) / length;
    return g;
}

// The flame's per-frame constants and its value at a cell.
struct FlameShape
{
    float height;      // h at which the flame dies out
    float invHeight;
    float turbulence;
    float embers;      // 0 for none
    float t;
    std::uint32_t seed;
};

inline float flameHeatOf(const FlameShape& f, float n, float h)
{
    return (0.42f + 1.05f * n) * (1.0f + 0.35f * f.turbulence * (n - 0.5f)) - h * f.invHeight;
}

// Three octaves of noise as fbm() sums them; after each octave the bounds
// of the rest decide whether the cell is surely dark (0) or surely white
// hot (1), and the remaining octaves are skipped. The heat rises with the
// noise when Turbulence is within 0..1, which the bounds need.
inline float flameValue(const FlameShape& f, float x, float y, float h)
{
    const bool monotonic = f.turbulence >= 0.0f && f.turbulence <= 1.0f;
    constexpr float kNorm = 0.875f;
    float sum = 0.0f;
    float amplitude = 0.5f;
    float rest = 0.375f;  // what the octaves still to come can add at most
    for (int o = 0; o < 3; ++o) {
        sum += amplitude * valueNoise(x, y, f.seed + std::uint32_t(o) * 1013u);
        if (monotonic && o < 2) {
            if (flameHeatOf(f, (sum + rest) / kNorm, h) * 1.35f <= 0.0f)
                return 0.0f;
            if (flameHeatOf(f, sum / kNorm, h) * 1.35f >= 1.0f)
                return 1.0f;
        }
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        amplitude *= 0.5f;
        rest -= amplitude;
    }
    return clamp01f(flameHeatOf(f, sum / kNorm, h) * 1.35f);
}

// The flame's body at a cell, before the sparks.
inline float flameBody(const FlameShape& f, float u, float h, float w, float wobble)
{
    return flameValue(f, u * 5.0f + wobble + w * 7.3f, h * 4.0f - f.t * 3.0f, h);
}

// Sparks on a lattice that scrolls upwards faster than the flame, over v.
inline float withEmbers(const FlameShape& f, float u, float h, float w, float v)
{
    if (f.embers <= 0.0f || v >= 1.0f)
        return v;
    const float qx = u * 22.0f + w * 13.0f;
    const float qy = h * 22.0f - f.t * 7.0f;
    const float fx = floorFast(qx);
    const float fy = floorFast(qy);
    const std::uint32_t hv = hash3(int(fx), int(fy), 3, f.seed);
    if (unit(hv) < f.embers) {
        const float cx = 0.25f + 0.5f * unit(hv * 747796405u + 1u);
        const float dx = qx - fx - cx;
        const float dy = qy - fy - 0.5f;
        const float spark = 1.0f - (dx * dx + dy * dy) * 10.0f;
        const float fade = 1.0f - h / (f.height * 2.4f);
        if (spark > 0.0f && fade > 0.0f)
            v = std::max(v, spark * fade * 0.9f);
    }
    return v;
}

FlameShape flameShape(const FrameParams& p, float heightScale, std::uint32_t seed, float timeOffset)
{
    FlameShape f;
    const float flicker = 1.0f + p.detailA * 0.7f * (valueNoise1((p.t + timeOffset) * 3.0f, seed + 7u) - 0.5f);
    f.height = std::max(0.05f, heightScale * flicker);
    f.invHeight = 1.0f / f.height;
    f.turbulence = p.turbulence;
    f.embers = (p.variant == Flame && !p.benchmark) ? p.detailB * 0.09f : 0.0f;
    f.t = p.t + timeOffset;
    f.seed = seed;
    return f;
}

// Sideways sway of the flame at height h, growing towards the tip.
inline float flameWobble(const FrameParams& p, float h, float t, std::uint32_t seed)
{
    return p.turbulence * 2.2f * (valueNoise1(h * 2.5f - t * 1.7f, seed + 11u) - 0.5f) * std::min(1.0f, h * 2.0f);
}

// A lightning bolt along the axis: the cross position at every index of the
// axis, with a slope factor that thins steep segments.
struct BoltRow
{
    float x;
    float slopeNorm;  // 1 / sqrt(1 + slope²)
    float weight;     // 0 where this bolt is absent
};

} // namespace

// ---------------------------------------------------------------------------
// Construction

FireEnergyEffectBase::FireEnergyEffectBase(int rtype, const QString& englishTitle, int variant)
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

FireEnergyEffectBase::~FireEnergyEffectBase() = default;

QString FireEnergyEffectBase::familyName() const
{
    return QStringLiteral("FireEnergyEffectBase");
}

// ---------------------------------------------------------------------------
// Parameters

void FireEnergyEffectBase::setParameter(Param p, double value)
{
    m_params.set(p, value);
    if (p == Hue)
        drawCover(coverPix);
}

void FireEnergyEffectBase::setDirection(int d)
{
    m_axes.mark(storeDirection(d));
    requestBufferClear();
}

void FireEnergyEffectBase::setTmpShape(int*** buffer, int x, int y, int z)
{
    ProceduralEffectBase::setTmpShape(buffer, x, y, z);
    m_cacheStale.store(true);
}

void FireEnergyEffectBase::setPosition(int x, int y, int z)
{
    ProceduralEffectBase::setPosition(x, y, z);
    m_cacheStale.store(true);
}

void FireEnergyEffectBase::AnimateReset()
{
    m_time.store(0.0);
    requestBufferClear();
}

// ---------------------------------------------------------------------------
// Persistence and cloning

QStringList FireEnergyEffectBase::familyKeys() const
{
    return m_params.keys() << kDirection;
}

void FireEnergyEffectBase::writeFamilyKeys(QXmlStreamWriter* w)
{
    m_params.write(w);
    w->writeTextElement(kDirection, QString::number(directionValue()));
}

void FireEnergyEffectBase::readFamilyKey(const QString& name, const QString& text)
{
    const int i = m_params.indexOf(name);
    if (i >= 0)
        setParameter(Param(i), procedural::readReal(text));
    else if (name == kDirection)
        setDirection(procedural::readInt(text));
}

void FireEnergyEffectBase::copyFamilyStateTo(ProceduralEffectBase* target)
{
    auto* clone = dynamic_cast<FireEnergyEffectBase*>(target);
    if (!clone)
        return;
    for (int i = 0; i < ParamCount; ++i)
        clone->setParameter(Param(i), m_params.value(i));
    clone->setDirection(directionValue());
    clone->m_time.store(m_time.load());
}

// ---------------------------------------------------------------------------
// Rendering

// Hashes of the picture's own cells: the map position only moves where the
// picture lands, so the grain moves with it.
void FireEnergyEffectBase::rebuildCellCache(int x, int y, int z)
{
    m_cellHash.resize(size_t(x) * size_t(y) * size_t(z));
    size_t n = 0;
    for (int i = 0; i < z; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < x; ++k)
                m_cellHash[n++] = hash3(k, j, i, kCellSeed);
}

bool FireEnergyEffectBase::RenderFrame()
{
    procedural::FrameTarget target;
    if (!beginFrame(target))
        return false;

    FrameParams p;
    p.size = renderValue(m_params.value(Size, std::memory_order_relaxed));
    p.turbulence = renderValue(m_params.value(Turbulence, std::memory_order_relaxed));
    p.hue = renderValue(m_params.value(Hue, std::memory_order_relaxed));
    p.brightness = renderValue(m_params.value(Brightness, std::memory_order_relaxed));
    p.detailA = renderValue(m_params.value(DetailA, std::memory_order_relaxed));
    p.detailB = renderValue(m_params.value(DetailB, std::memory_order_relaxed));
    p.variant = variant();
    const double time = m_time.load();
    p.t = float(time);
    p.benchmark = g_previewBenchmarkActive().load(std::memory_order_relaxed);

    const int X = target.x;
    const int Y = target.y;
    const int Z = target.z;
    const size_t cells = size_t(X) * size_t(Y) * size_t(Z);
    if (m_cacheStale.exchange(false) || m_cellHash.size() != cells)
        rebuildCellCache(X, Y, Z);

    std::vector<float> coords[3];
    const Geometry g = makeGeometry(X, Y, Z, target.direction, coords);
    const int dimA = g.dims[g.axisA];
    const int opacity = target.opacity;

    // Draws every lamp cell with word(k, j, i, cellHash); false when the
    // layer was released meanwhile.
    auto draw = [&](auto&& word) {
        return drawLampCells(
            target,
            [&](int i, int j) { return &m_cellHash[(size_t(i) * size_t(Y) + size_t(j)) * size_t(X)]; },
            [&](int k, int j, int i, const std::uint32_t* hashes) { return word(k, j, i, hashes[k]); });
    };
    auto axisIndex = [](int k, int j, int i, int axis) { return axis == 0 ? k : (axis == 1 ? j : i); };

    Lut lut;
    bool ok = true;
    switch (p.variant) {
    case Flame:
    case DualFlame: {
        const bool dual = p.variant == DualFlame;
        const float heightScale = dual ? 0.12f + 0.45f * p.size : 0.22f + 0.85f * p.size;
        const FlameShape first = flameShape(p, heightScale, kFlameSeed, 0.0f);
        const FlameShape second = flameShape(p, heightScale, kSecondFlameSeed, 37.0f);
        fireTable(lut, p.hue);
        Lut lut2;
        fireTable(lut2, double(p.hue) + double(p.detailB));
        // The sway depends only on the position along the axis.
        m_scratch.resize(size_t(dimA) * 2);
        for (int a = 0; a < dimA; ++a) {
            const float h = coords[g.axisA][size_t(a)];
            m_scratch[size_t(a) * 2] = flameWobble(p, h, first.t, first.seed);
            m_scratch[size_t(a) * 2 + 1] = flameWobble(p, g.hMax - h, second.t, second.seed);
        }
        const float gain = p.brightness;
        // The finest octave's lattice along the draw loop's rows (X), in
        // cells: above six cells, odd cells take the mean of their
        // neighbours' flame bodies.
        const float finest = g.length / (g.axisA == 0 ? 16.5f : 20.6f);
        RowSampler<2> sampler(X, finest >= 6.0f);
        ok = draw([&](int k, int j, int i, std::uint32_t) {
            const int a = axisIndex(k, j, i, g.axisA);
            const float h = coords[g.axisA][size_t(a)];
            const float u = coords[g.axisU][size_t(axisIndex(k, j, i, g.axisU))];
            const float w = coords[g.axisW][size_t(axisIndex(k, j, i, g.axisW))];
            const auto body = sampler.at(k, j * Z + i, [&](int kk) {
                const int aa = axisIndex(kk, j, i, g.axisA);
                const float hh = coords[g.axisA][size_t(aa)];
                const float uu = coords[g.axisU][size_t(axisIndex(kk, j, i, g.axisU))];
                const float ww = coords[g.axisW][size_t(axisIndex(kk, j, i, g.axisW))];
                RowSampler<2>::Sample s;
                s.v[0] = flameBody(first, uu, hh, ww, m_scratch[size_t(aa) * 2]);
                s.v[1] = dual ? flameBody(second, uu + 3.7f, g.hMax - hh, ww, m_scratch[size_t(aa) * 2 + 1]) : 0.0f;
                return s;
            });
            const float v1 = clamp01f(withEmbers(first, u, h, w, body.v[0]) * gain);
            if (!dual)
                return cellWord(lut, v1, v1 * 1.6f, opacity);
            const float v2 = clamp01f(withEmbers(second, u + 3.7f, g.hMax - h, w, body.v[1]) * gain);
            // The hotter flame gives the colour, the two add up in coverage.
            const int w1 = cellWord(lut, v1, 1.0f, 255);
            const int w2 = cellWord(lut2, v2, 1.0f, 255);
            const QRgb c1 = QRgb(w1), c2 = QRgb(w2);
            const int r = std::min(255, qRed(c1) + qRed(c2));
            const int gg = std::min(255, qGreen(c1) + qGreen(c2));
            const int b = std::min(255, qBlue(c1) + qBlue(c2));
            const float cover = clamp01f((v1 + v2) * 1.6f);
            if (cover <= 0.004f || (w1 == 0 && w2 == 0))
                return 0;
            const unsigned alpha = std::min(255u, unsigned(cover * float(opacity) + 0.5f));
            return int((alpha << 24) | (unsigned(r) << 16) | (unsigned(gg) << 8) | unsigned(b));
        });
        break;
    }
    case Pulse:
    case Breath: {
        const bool pulse = p.variant == Pulse;
        if (pulse)
            energyTable(lut, 345.0, 0.9, p.hue);
        else
            energyTable(lut, 195.0, 0.7, p.hue);
        const float cu = g.uMax * 0.5f, ch = g.hMax * 0.5f, cw = g.wMax * 0.5f;
        const float half = std::max(0.05f, std::max(std::max(cu, ch), cw));
        const float phase = p.t - std::floor(p.t);
        // Pulse: a double beat and ring fronts leaving the centre.
        const float beat = expNeg(phase * 9.0f) + (phase > 0.28f ? 0.75f * expNeg((phase - 0.28f) * 9.0f) : 0.0f);
        const float reach = 0.25f + 1.1f * p.size;
        const float front = phase * reach * 1.6f;
        const int rings = 1 + int(p.detailA * 4.0f + 0.5f);
        const float ringFade = std::pow(1.0f - phase, 1.0f + 3.0f * p.detailB);
        // Breath: a slow in and out between a floor and full.
        const float breathIn = std::pow(0.5f - 0.5f * std::cos(float(2.0 * kPi) * phase), 1.5f);
        const float floorLevel = (1.0f - p.detailA) * 0.55f;
        const float level = floorLevel + (1.0f - floorLevel) * breathIn;
        const float glowR = 0.35f + 0.9f * p.size;
        const float turbulence = p.turbulence;
        const float gain = p.brightness;
        // The pulse depends on the distance alone: a table of it over the
        // distances that occur (r ≤ √3 plus the wobble).
        constexpr int kProfile = 2048;
        constexpr float kProfileMax = 2.0f;
        if (pulse) {
            m_scratch.resize(kProfile + 1);
            for (int n = 0; n <= kProfile; ++n) {
                const float r = float(n) * (kProfileMax / float(kProfile));
                const float core = beat * expNeg((r * r) / (reach * reach) * 2.5f);
                float ring = 0.0f;
                for (int m = 0; m < rings; ++m) {
                    const float rr = front - float(m) * 0.14f;
                    if (rr <= 0.0f)
                        break;
                    ring += expNeg(std::fabs(r - rr) * 26.0f) * (m == 0 ? 1.0f : 0.55f);
                }
                m_scratch[size_t(n)] = clamp01f((core * 0.85f + ring * ringFade * 0.9f) * gain);
            }
        }
        const float* profile = m_scratch.data();
        ok = draw([&](int k, int j, int i, std::uint32_t) {
            const float u = coords[g.axisU][size_t(axisIndex(k, j, i, g.axisU))] - cu;
            const float h = coords[g.axisA][size_t(axisIndex(k, j, i, g.axisA))] - ch;
            const float w = coords[g.axisW][size_t(axisIndex(k, j, i, g.axisW))] - cw;
            const float r2 = (u * u + h * h + w * w) / (half * half);
            float v;
            if (pulse) {
                float r = std::sqrt(r2);
                if (turbulence > 0.0f)
                    r += turbulence * 0.16f * (valueNoise(u * 4.0f, h * 4.0f + p.t * 2.0f, 91u) - 0.5f);
                const float at = clamp01f(r / kProfileMax) * float(kProfile);
                v = profile[int(at)];
                return cellWord(lut, v, v * 1.5f, opacity);
            }
            float spatial = 1.0f - p.detailB * 0.75f * std::min(1.0f, r2 / (glowR * glowR));
            if (turbulence > 0.0f)
                spatial *= 1.0f - turbulence * 0.35f * valueNoise(u * 2.5f, h * 2.5f + p.t * 0.25f, 57u);
            v = clamp01f(level * spatial * gain);
            return cellWord(lut, v, 1.0f, opacity);
        });
        break;
    }
    case NoiseFlicker: {
        energyTable(lut, 35.0, 0.45, p.hue);
        const int block = std::max(1, int(p.size * 8.0f + 0.5f));
        const float rate = 4.0f + p.detailA * 28.0f;
        const float ticks = p.t * rate;
        const int tick = int(std::floor(ticks));
        const float blend = smooth(ticks - float(tick)) * p.turbulence;
        const float density = 0.2f + 0.8f * p.detailB;
        const float gain = p.brightness;
        ok = draw([&](int k, int j, int i, std::uint32_t cell) {
            const int bx = k / block, by = j / block, bz = i / block;
            const float a = hashUnit(bx, by, bz, std::uint32_t(tick) * 2654435761u);
            const float b = hashUnit(bx, by, bz, std::uint32_t(tick + 1) * 2654435761u);
            float v = a + (b - a) * blend;
            const float lit = hashUnit(bx, by, bz ^ 0x55, std::uint32_t(tick) * 40503u + 17u);
            if (lit >= density)
                v *= 0.15f;
            // A little grain inside the block, fixed per cell.
            v *= 0.82f + 0.18f * unit(cell);
            v = clamp01f(v * v * 1.3f * gain);
            return cellWord(lut, v, 1.0f, opacity);
        });
        break;
    }
    case Lightning: {
        lightningTable(lut, p.hue);
        const float rate = 0.25f + 1.5f * p.detailA;
        const float clock = p.t * rate;
        const int strike = int(std::floor(clock));
        const float phase = clock - float(strike);
        const auto seed = std::uint32_t(strike) * 2246822519u + 99u;
        const bool visible = p.benchmark || unit(hash3(strike, 1, 1, 4242u)) < 0.72f;
        const float life = phase / 0.45f;
        float intensity = 0.0f;
        if (visible && life < 1.0f) {
            const bool restrike = unit(hash3(strike, int(phase * 40.0f), 2, 777u)) > 0.3f;
            intensity = (1.0f - life) * (1.0f - life) * (restrike ? 1.0f : 0.55f);
        }
        // The bolts' paths along the axis: nodes of a random walk across it,
        // linear between nodes, the main bolt from end to end and branches
        // from random nodes.
        constexpr int kNodes = 14;
        const int branches = std::clamp(int(p.detailB * 4.0f + 0.5f), 0, 8);
        const int bolts = 1 + branches;
        const float jag = 0.05f + 0.22f * p.turbulence;
        std::vector<float> nodeX(size_t(bolts) * (kNodes + 1), 0.0f);
        std::vector<int> nodeFrom(size_t(bolts), 0);
        std::vector<int> nodeTo(size_t(bolts), kNodes);
        nodeX[0] = g.uMax * (0.15f + 0.7f * unit(hash3(0, 0, 5, seed)));
        for (int n = 1; n <= kNodes; ++n)
            nodeX[size_t(n)] = nodeX[size_t(n - 1)] + (unit(hash3(n, 0, 6, seed)) - 0.5f) * jag;
        for (int b = 1; b < bolts; ++b) {
            const int from = 2 + int(unit(hash3(b, 1, 7, seed)) * float(kNodes - 5));
            const int length = 3 + int(unit(hash3(b, 2, 7, seed)) * 4.0f);
            const float drift = (unit(hash3(b, 3, 7, seed)) < 0.5f ? -1.0f : 1.0f) * jag * 0.6f;
            nodeFrom[size_t(b)] = from;
            nodeTo[size_t(b)] = std::min(kNodes, from + length);
            float* xs = &nodeX[size_t(b) * (kNodes + 1)];
            xs[from] = nodeX[size_t(from)];
            for (int n = from + 1; n <= nodeTo[size_t(b)]; ++n)
                xs[n] = xs[n - 1] + drift + (unit(hash3(n, b, 8, seed)) - 0.5f) * jag;
        }
        // Per index of the axis: position, slope factor and weight per bolt.
        // The bolt runs from the far end of the axis (the sky) to h = 0.
        std::vector<BoltRow> rowsOfBolts(size_t(dimA) * size_t(bolts));
        const float span = g.hMax > 0.0f ? g.hMax : 1.0f;
        for (int a = 0; a < dimA; ++a) {
            const float h = coords[g.axisA][size_t(a)];
            const float s = (1.0f - h / span) * float(kNodes);  // 0 at the sky
            const int n0 = std::min(kNodes - 1, std::max(0, int(s)));
            const float f = s - float(n0);
            for (int b = 0; b < bolts; ++b) {
                BoltRow& r = rowsOfBolts[size_t(a) * size_t(bolts) + size_t(b)];
                const float* xs = &nodeX[size_t(b) * (kNodes + 1)];
                if (n0 < nodeFrom[size_t(b)] || n0 >= nodeTo[size_t(b)]) {
                    r = {0.0f, 1.0f, 0.0f};
                    continue;
                }
                const float slope = (xs[n0 + 1] - xs[n0]) * float(kNodes) / span;
                r.x = xs[n0] + (xs[n0 + 1] - xs[n0]) * f;
                r.slopeNorm = 1.0f / std::sqrt(1.0f + slope * slope);
                // Branches fade out towards their tips.
                r.weight = b == 0 ? 1.0f
                                  : 0.65f * (1.0f - (s - float(nodeFrom[size_t(b)]))
                                                        / float(nodeTo[size_t(b)] - nodeFrom[size_t(b)] + 1));
            }
        }
        const float width = 0.004f + 0.02f * p.size;
        const float invWidth = 1.0f / width;
        const float invHalo = 1.0f / (width * 7.0f);
        const float flash = intensity * 0.22f;
        const float gain = p.brightness;
        ok = draw([&](int k, int j, int i, std::uint32_t) {
            const int a = axisIndex(k, j, i, g.axisA);
            const float u = coords[g.axisU][size_t(axisIndex(k, j, i, g.axisU))];
            const float h = coords[g.axisA][size_t(a)];
            float glow = 0.0f;
            if (intensity > 0.0f) {
                const BoltRow* rows = &rowsOfBolts[size_t(a) * size_t(bolts)];
                for (int b = 0; b < bolts; ++b) {
                    if (rows[b].weight <= 0.0f)
                        continue;
                    const float d = std::fabs(u - rows[b].x) * rows[b].slopeNorm;
                    const float halo = d * invHalo;
                    if (halo > 9.0f)
                        continue;  // below a ten-thousandth
                    const float core = d * invWidth;
                    glow += rows[b].weight * (expNeg(core * core) + 0.35f * expNeg(halo));
                }
            }
            const float sky = flash * (0.55f + 0.45f * h / span);
            const float v = clamp01f((glow * intensity + sky) * gain);
            return cellWord(lut, v, std::min(1.0f, v * 1.8f), opacity);
        });
        break;
    }
    default:
        break;
    }
    if (!ok)
        return false;

    m_time.store(procedural::nextTime(time, target.step));
    return true;
}

// ---------------------------------------------------------------------------
// Cover picture

void FireEnergyEffectBase::drawCover(QPixmap& cover)
{
    const int v = variant();
    if (!validVariant(v))
        return;
    procedural::prepareCover(cover);
    QPainter painter(&cover);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hue = m_params.value(Hue);
    Lut lut;
    auto colourAt = [&lut](float x) { return QColor(lut[size_t(std::clamp(int(x * 255.0f), 0, 255))]); };

    switch (v) {
    case Flame:
    case DualFlame: {
        fireTable(lut, hue);
        auto tongue = [&](double baseY, double dir, double scale, const Lut& table) {
            for (int layer = 0; layer < 3; ++layer) {
                const double s = scale * (1.0 - 0.28 * layer);
                QPainterPath path;
                path.moveTo(50 - 30 * s, baseY);
                path.cubicTo(50 - 34 * s, baseY - dir * 30 * s, 44 - 6 * s, baseY - dir * 40 * s,
                             50, baseY - dir * 58 * s);
                path.cubicTo(56 + 6 * s, baseY - dir * 40 * s, 50 + 34 * s, baseY - dir * 30 * s, 50 + 30 * s, baseY);
                path.closeSubpath();
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(table[size_t(std::min(255, 110 + layer * 70))]));
                painter.drawPath(path);
            }
        };
        if (v == Flame) {
            tongue(67, 1.0, 1.0, lut);
        } else {
            Lut second;
            fireTable(second, hue + m_params.value(DetailB));
            tongue(67, 1.0, 0.55, lut);
            tongue(0, -1.0, 0.55, second);
        }
        break;
    }
    case Pulse:
    case Breath: {
        if (v == Pulse)
            energyTable(lut, 345.0, 0.9, hue);
        else
            energyTable(lut, 195.0, 0.7, hue);
        QRadialGradient glow(50, 33.5, 40);
        glow.setColorAt(0.0, colourAt(1.0f));
        glow.setColorAt(0.5, colourAt(0.6f));
        glow.setColorAt(1.0, Qt::black);
        painter.fillRect(cover.rect(), glow);
        if (v == Pulse) {
            painter.setBrush(Qt::NoBrush);
            for (int r = 0; r < 3; ++r) {
                painter.setPen(QPen(colourAt(0.8f - 0.15f * float(r)), 2.0));
                painter.drawEllipse(QPointF(50, 33.5), 16.0 + 10 * r, 16.0 + 10 * r);
            }
        }
        break;
    }
    case NoiseFlicker: {
        energyTable(lut, 35.0, 0.45, hue);
        for (int by = 0; by < 67; by += 6)
            for (int bx = 0; bx < 100; bx += 6) {
                const float n = hashUnit(bx, by, 0, 31u);
                painter.fillRect(QRect(bx, by, 6, 6), colourAt(n * n));
            }
        break;
    }
    case Lightning: {
        lightningTable(lut, hue);
        QLinearGradient sky(0, 0, 0, 67);
        sky.setColorAt(0.0, colourAt(0.3f));
        sky.setColorAt(1.0, Qt::black);
        painter.fillRect(cover.rect(), sky);
        const QPointF bolt[] = {{55, 0}, {46, 18}, {58, 30}, {44, 46}, {54, 56}, {48, 67}};
        painter.setPen(QPen(colourAt(0.6f), 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(bolt, 6);
        painter.setPen(QPen(colourAt(1.0f), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(bolt, 6);
        painter.drawLine(QPointF(58, 30), QPointF(72, 42));
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Settings panel

void FireEnergyEffectBase::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    addSpeedControl();

    m_params.addControls(panel, panelLayout, lifetimeGuard(), false, [this](int i) {
        if (i == Hue || i == DetailB)
            drawCover(coverPix);
    });
    panelLayout->addWidget(m_axes.build(panel, panelFont, lifetimeGuard(), [this](int bit) { setDirection(bit); }));
    panelLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    followLanguage([this]() { refreshLabels(); });
    setDirection(directionValue());
}

void FireEnergyEffectBase::refreshLabels()
{
    const bool cn = lumensdk::isChineseLanguage();
    m_axes.refreshLabel();
    refreshSpeedLabel();
    const int v = variant();
    const bool known = validVariant(v);
    m_params.setLabels(cn, {{DetailA, known ? kVariants[v].detailA : nullptr},
                            {DetailB, known ? kVariants[v].detailB : nullptr}});
}

// ---------------------------------------------------------------------------
// Leaves

FlameEffect::FlameEffect()
    : FireEnergyEffectBase(8, QStringLiteral("Flame"), Flame)
{
}

ProceduralEffectBase* FlameEffect::createInstance()
{
    return new FlameEffect;
}

DualFlameEffect::DualFlameEffect()
    : FireEnergyEffectBase(9, QStringLiteral("Dual Flame"), DualFlame)
{
}

ProceduralEffectBase* DualFlameEffect::createInstance()
{
    return new DualFlameEffect;
}

PulseEffect::PulseEffect()
    : FireEnergyEffectBase(14, QStringLiteral("Pulse"), Pulse)
{
}

ProceduralEffectBase* PulseEffect::createInstance()
{
    return new PulseEffect;
}

BreathEffect::BreathEffect()
    : FireEnergyEffectBase(15, QStringLiteral("Breath"), Breath)
{
}

ProceduralEffectBase* BreathEffect::createInstance()
{
    return new BreathEffect;
}

NoiseFlickerEffect::NoiseFlickerEffect()
    : FireEnergyEffectBase(21, QStringLiteral("Noise Flicker"), NoiseFlicker)
{
}

ProceduralEffectBase* NoiseFlickerEffect::createInstance()
{
    return new NoiseFlickerEffect;
}

LightningEffect::LightningEffect()
    : FireEnergyEffectBase(16, QStringLiteral("Lightning"), Lightning)
{
}

ProceduralEffectBase* LightningEffect::createInstance()
{
    return new LightningEffect;
}
