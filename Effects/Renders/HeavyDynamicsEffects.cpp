#include "HeavyDynamicsEffects.h"

#include "FireEnergyShared.h"

#include "CSliderSpinbox.h"
#include "ColorList.h"
#include "WindowOwner.h"
#include "LayerReadLimits.h"
#include "LanguageNotifier.h"

#include <QCursor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

using namespace heavydynamics;
using namespace fxshared;
using procedural::ParamSpec;

namespace {

const ParamSpec kParams[ParamCount] = {
    {kSize, "Size", "尺寸", 50, 1000, 0.5},
    {kDensity, "Density", "密度", 0, 1000, 0.5},
    {kTurbulence, "Turbulence", "湍流", 0, 1000, 0.5},
    {kBrightness, "Brightness", "亮度", 50, 2400, 1.0},
    {kDecay, "Decay", "衰减", 0, 1000, 0.5},
    {kDetailA, "Detail A", "细节A", 0, 1000, 0.5},
    {kDetailB, "Detail B", "细节B", 0, 1000, 0.5},
};

struct VariantSpec
{
    const char* chinese;
    double step;
    const char* detailA[2];
    const char* detailB[2];
    std::initializer_list<unsigned int> palette;
    bool cyclic;
};

const VariantSpec kVariants[5] = {
    {"MADRIX 爆炸", 0.02, {"Gravity", "重力"}, {"Shock", "冲击波"},
     {0xFF3A0000u, 0xFFC81E00u, 0xFFFF7800u, 0xFFFFD040u, 0xFFFFFFE0u}, false},
    {"等离子场", 0.03, {"Contrast", "对比度"}, {"Drift", "漂移"},
     {0xFFFF00C8u, 0xFF4000FFu, 0xFF00C8FFu, 0xFF00FF80u, 0xFFFFE000u, 0xFFFF3000u}, true},
    {"流体火焰", 0.03, {"Swirl", "涡旋"}, {"Rise", "上升"},
     {0xFF200008u, 0xFF9A0A00u, 0xFFFF4800u, 0xFFFFB020u, 0xFFFFF0C0u}, false},
    {"分形闪电", 0.025, {"Jagged", "锯齿"}, {"Glow", "光晕"},
     {0xFF10003Au, 0xFF5020D0u, 0xFF60B0FFu, 0xFFD8F0FFu, 0xFFFFFFFFu}, false},
    {"冲击碎裂", 0.015, {"Cracks", "裂纹"}, {"Spread", "飞散"},
     {0xFF001030u, 0xFF0060C0u, 0xFF30C0FFu, 0xFFC0F4FFu, 0xFFFFFFFFu}, false},
};

bool validVariant(int v)
{
    return v >= 0 && v <= 4;
}

struct FrameParams
{
    float size, density, turbulence, brightness, decay, detailA, detailB;
    int variant;
    float t;
};

// One burst per beat at the engine's nominal 40 frames a second.
constexpr double kBeatsPerFramePerBpm = 1.0 / 2400.0;

// Midpoint displacement of a bolt from (x0, y0) to (x1, y1); forks leave
// from midpoints. depth counts down to the segments.
void buildBolt(std::vector<Segment>& out, float x0, float y0, float x1, float y1, float weight, int depth,
               float jag, float forkChance, std::uint32_t seed, int& salt)
{
    if (depth <= 0 || out.size() > 4000) {
        out.push_back({x0, y0, x1, y1, weight});
        return;
    }
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    ++salt;
    const float offset = (hashUnit(salt, depth, 1, seed) - 0.5f) * length * jag;
    // Displace across the segment.
    const float nx = length > 0.0f ? -dy / length : 0.0f;
    const float ny = length > 0.0f ? dx / length : 0.0f;
    const float mx = (x0 + x1) * 0.5f + nx * offset;
    const float my = (y0 + y1) * 0.5f + ny * offset;
    buildBolt(out, x0, y0, mx, my, weight, depth - 1, jag, forkChance, seed, salt);
    buildBolt(out, mx, my, x1, y1, weight, depth - 1, jag, forkChance, seed, salt);
    if (depth >= 3 && hashUnit(salt, depth, 2, seed) < forkChance) {
        const float turn = (hashUnit(salt, depth, 3, seed) < 0.5f ? -1.0f : 1.0f)
                           * (0.35f + 0.5f * hashUnit(salt, depth, 4, seed));
        const float c = std::cos(turn), s = std::sin(turn);
        const float fx = (dx * c - dy * s) * 0.6f;
        const float fy = (dx * s + dy * c) * 0.6f;
        buildBolt(out, mx, my, mx + fx, my + fy, weight * 0.6f, depth - 2, jag, forkChance * 0.7f, seed, salt);
    }
}

} // namespace

namespace heavydynamics {

QString colorsText(const QVector<unsigned int>& colours)
{
    QStringList words;
    for (unsigned int c : colours)
        words << QStringLiteral("%1").arg(c, 8, 16, QLatin1Char('0'));
    return words.join(QLatin1Char(','));
}

QVector<unsigned int> colorsFromText(const QString& text, int* total)
{
    QVector<unsigned int> colours;
    for (const QString& word : lumensdk::cappedPaletteWords(text, total)) {
        bool ok = false;
        const unsigned int c = word.trimmed().toUInt(&ok, 16);
        if (ok)
            colours << c;
    }
    return colours;
}

} // namespace heavydynamics

// ---------------------------------------------------------------------------
// Construction

HeavyDynamicsEffectBase::HeavyDynamicsEffectBase(int rtype, const QString& englishTitle, int variant)
    : ProceduralEffectBase(rtype, englishTitle, variant)
    , m_params(kParams, ParamCount)
{
    QVector<unsigned int> colours = {0xFFFFFFFFu};
    if (validVariant(variant)) {
        setChineseTitle(QString::fromUtf8(kVariants[variant].chinese));
        setDefaultStep(kVariants[variant].step);
        colours = QVector<unsigned int>(kVariants[variant].palette);
    }
    storeColours(m_palette, colours);
    finishConstruction();
    AnimateReset();
}

HeavyDynamicsEffectBase::~HeavyDynamicsEffectBase()
{
    // The colour table is a window of its own; at exit the application
    // tears the windows down itself.
    if (!effectsAppClosing())
        delete m_table.data();
}

QString HeavyDynamicsEffectBase::familyName() const
{
    return QStringLiteral("HeavyDynamicsEffectBase");
}

// ---------------------------------------------------------------------------
// Parameters and speed

void HeavyDynamicsEffectBase::setParameter(Param p, double value)
{
    m_params.set(p, value);
}

CSliderSpinbox* HeavyDynamicsEffectBase::burstControl() const
{
    return m_burstControl.data();
}

ColorList* HeavyDynamicsEffectBase::colourTable() const
{
    return m_table.data();
}

void HeavyDynamicsEffectBase::setPalette(const QVector<unsigned int>& colours)
{
    if (colours.isEmpty())
        return;
    storeColours(m_palette, colours);
    if (ColorList* table = m_table.data()) {
        QVector<QRgb> rows(colours.cbegin(), colours.cend());
        table->setDefaultColorList(&rows);
    }
    drawCover(coverPix);
}

void HeavyDynamicsEffectBase::setBurstBpm(double value)
{
    if (std::isnan(value) || value < 0.0)
        value = 0.0;
    value = std::min(value, kEffectMaxBpm);
    m_burstBpm.store(value);
    if (CSliderSpinbox* control = m_burstControl.data()) {
        const QSignalBlocker block(control);
        control->setVal(value);
    }
}

void HeavyDynamicsEffectBase::setSpeed(double value)
{
    if (variant() != ExplosionDebris || m_reading) {
        ProceduralEffectBase::setSpeed(value);
        return;
    }
    const double base = baseStep();
    if (value <= 2.0 && base > 1e-9)
        value = value / base * kEffectDefaultBpm;
    setBurstBpm(value);
}

double HeavyDynamicsEffectBase::cSpeed()
{
    if (variant() == ExplosionDebris)
        return m_burstBpm.load();
    return ProceduralEffectBase::cSpeed();
}

IEffect* HeavyDynamicsEffectBase::ReadSettingIn(QXmlStreamReader* reader)
{
    m_reading = true;
    IEffect* result = ProceduralEffectBase::ReadSettingIn(reader);
    m_reading = false;
    return result;
}

void HeavyDynamicsEffectBase::AnimateReset()
{
    m_time.store(0.0);
    m_burstClock.store(0.0);
    requestBufferClear();
}

// ---------------------------------------------------------------------------
// Persistence and cloning

QStringList HeavyDynamicsEffectBase::familyKeys() const
{
    QStringList keys = m_params.keys() << kColors;
    if (variant() == ExplosionDebris)
        keys << kBurstBpm;
    return keys;
}

void HeavyDynamicsEffectBase::writeFamilyKeys(QXmlStreamWriter* w)
{
    m_params.write(w);
    w->writeTextElement(kColors, colorsText(palette()));
    if (variant() == ExplosionDebris)
        w->writeTextElement(kBurstBpm, procedural::realText(m_burstBpm.load()));
}

void HeavyDynamicsEffectBase::readFamilyKey(const QString& name, const QString& text)
{
    const int i = m_params.indexOf(name);
    if (i >= 0)
        setParameter(Param(i), procedural::readReal(text));
    else if (name == kColors) {
        int total = 0;
        setPalette(colorsFromText(text, &total));
        if (total > lumensdk::kMaxPaletteColours)
            lumensdk::noteLayerRead(lumensdk::paletteCutNotice(total));
    }
    else if (name == kBurstBpm)
        setBurstBpm(procedural::readReal(text));
}

void HeavyDynamicsEffectBase::copyFamilyStateTo(ProceduralEffectBase* target)
{
    auto* clone = dynamic_cast<HeavyDynamicsEffectBase*>(target);
    if (!clone)
        return;
    for (int i = 0; i < ParamCount; ++i)
        clone->setParameter(Param(i), m_params.value(i));
    clone->setPalette(palette());
    clone->setBurstBpm(m_burstBpm.load());
    clone->m_time.store(m_time.load());
    clone->m_burstClock.store(m_burstClock.load());
}

// ---------------------------------------------------------------------------
// Rendering

bool HeavyDynamicsEffectBase::RenderFrame()
{
    procedural::FrameTarget target;
    if (!beginFrame(target))
        return false;

    FrameParams p;
    p.size = renderValue(m_params.value(Size, std::memory_order_relaxed));
    p.density = renderValue(m_params.value(Density, std::memory_order_relaxed));
    p.turbulence = renderValue(m_params.value(Turbulence, std::memory_order_relaxed));
    p.brightness = renderValue(m_params.value(Brightness, std::memory_order_relaxed));
    p.decay = renderValue(m_params.value(Decay, std::memory_order_relaxed));
    p.detailA = renderValue(m_params.value(DetailA, std::memory_order_relaxed));
    p.detailB = renderValue(m_params.value(DetailB, std::memory_order_relaxed));
    p.variant = variant();
    const double time = m_time.load();
    const double clock = m_burstClock.load();
    p.t = float(time);

    Lut lut;
    fillFromList(lut, coloursSnapshot(m_palette), p.variant == PlasmaField);

    const int X = target.x;
    const int Y = target.y;
    const int Z = target.z;
    const int opacity = target.opacity;
    const float span = float(std::max(X, Y));

    // Writes every lamp cell of every plane with word(k, j, i); false when
    // the layer was released meanwhile.
    auto draw = [&](auto&& word) {
        return drawLampCells(target, [](int, int) { return 0; },
                             [&](int k, int j, int i, int) { return word(k, j, i); });
    };
    // A plane-sized field of values, drawn through the table on every plane.
    auto drawField = [&](float coverageGain) {
        return draw([&](int k, int j, int) {
            const float v = clamp01f(m_field[size_t(j) * size_t(X) + size_t(k)] * p.brightness);
            return cellWord(lut, v, std::min(1.0f, v * coverageGain), opacity);
        });
    };
    auto clearField = [&]() {
        m_field.assign(size_t(X) * size_t(Y), 0.0f);
    };
    // Adds v at (x, y) spread over the four nearest cells.
    auto splat = [&](float x, float y, float v) {
        const float fx = std::floor(x), fy = std::floor(y);
        const int ix = int(fx), iy = int(fy);
        const float tx = x - fx, ty = y - fy;
        const float w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
        const int cx[4] = {ix, ix + 1, ix, ix + 1};
        const int cy[4] = {iy, iy, iy + 1, iy + 1};
        for (int n = 0; n < 4; ++n)
            if (cx[n] >= 0 && cx[n] < X && cy[n] >= 0 && cy[n] < Y)
                m_field[size_t(cy[n]) * size_t(X) + size_t(cx[n])] += v * w[n] * 1.6f;
    };

    bool ok = true;
    double nextClock = clock;
    switch (p.variant) {
    case ExplosionDebris: {
        clearField();
        const double base = baseStep();
        const float flight = base > 1e-9 ? float(target.step / base) : 1.0f;
        const float radius = 2.0f + p.size * float(std::min(X, Y)) * 0.55f;
        const long long current = (long long)(std::floor(clock));
        const float gravity = p.detailA * radius * 2.2f;
        const int debris = 16 + int(p.density * 90.0f);
        for (long long burst = current; burst >= current - 1 && burst >= 0; --burst) {
            const float age = float(clock - double(burst)) * std::max(flight, 0.05f);
            if (age > 2.5f)
                continue;
            const auto seed = std::uint32_t(burst) * 2654435761u + 12345u;
            const float cx = float(X - 1) * (0.2f + 0.6f * hashUnit(1, 0, 0, seed));
            const float cy = float(Y - 1) * (0.25f + 0.5f * hashUnit(2, 0, 0, seed));
            // Fireball and shock ring, within their reach.
            const float ballR = radius * 0.45f * (1.0f - std::exp(-age * 8.0f));
            const float ballI = std::max(0.0f, 1.0f - age * (1.1f + p.decay));
            const float ringR = radius * 1.5f * std::sqrt(age);
            const float ringI = p.detailB * std::max(0.0f, 1.0f - age * 1.2f);
            const float reach = std::max(ballR, ringR) + 3.0f;
            const int x0 = std::max(0, int(cx - reach)), x1 = std::min(X - 1, int(cx + reach) + 1);
            const int y0 = std::max(0, int(cy - reach)), y1 = std::min(Y - 1, int(cy + reach) + 1);
            for (int y = y0; y <= y1 && (ballI > 0.0f || ringI > 0.0f); ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const float dx = float(x) - cx, dy = float(y) - cy;
                    float d = std::sqrt(dx * dx + dy * dy);
                    if (p.turbulence > 0.0f)
                        d *= 1.0f + p.turbulence * 0.5f * (valueNoise(float(x) * 0.25f, float(y) * 0.25f, seed) - 0.5f);
                    float v = 0.0f;
                    if (ballR > 0.01f && d < ballR) {
                        const float q = d / ballR;
                        v += ballI * (1.0f - q * q) * 1.2f;
                    }
                    if (ringI > 0.0f)
                        v += ringI * expNeg(std::fabs(d - ringR) * 0.9f) * 0.7f;
                    m_field[size_t(y) * size_t(X) + size_t(x)] += v;
                }
            }
            // Debris on ballistic paths, slowed by drag, with short trails.
            for (int n = 0; n < debris; ++n) {
                const float angle = float(2.0 * kPi) * hashUnit(n, 1, 3, seed);
                const float speed = radius * 1.7f * (0.3f + 0.7f * hashUnit(n, 2, 3, seed));
                const float life = 0.6f + 0.9f * hashUnit(n, 3, 3, seed);
                for (int trail = 0; trail < 4; ++trail) {
                    const float tt = age - float(trail) * 0.035f;
                    if (tt <= 0.0f || tt >= life)
                        continue;
                    const float travel = (1.0f - std::exp(-tt * 2.8f)) / 2.8f * 2.8f;
                    const float x = cx + std::cos(angle) * speed * travel * 0.6f;
                    const float y = cy + std::sin(angle) * speed * travel * 0.6f + gravity * tt * tt;
                    const float fade = std::pow(1.0f - tt / life, 1.0f + p.decay * 2.0f);
                    splat(x, y, fade * (trail == 0 ? 1.0f : 0.55f / float(trail)));
                }
            }
        }
        ok = drawField(1.7f);
        nextClock = clock + m_burstBpm.load() * kBeatsPerFramePerBpm;
        if (nextClock > 1.0e6)
            nextClock = 0.0;
        break;
    }
    case PlasmaField: {
        const float f = (1.5f + (1.0f - p.size) * 9.0f) / span;
        const float t = p.t * 2.0f;
        const float cx = float(X) * (0.5f + 0.3f * std::sin(t * 0.23f));
        const float cy = float(Y) * (0.5f + 0.3f * std::cos(t * 0.31f));
        // Terms of one coordinate only, computed once per column and row:
        // sin(a) and, for the diagonal wave, sin and cos of both parts.
        m_field.resize(size_t(X) * 3 + size_t(Y) * 3);
        float* colSin = m_field.data();
        float* colDiagS = colSin + X;
        float* colDiagC = colDiagS + X;
        float* rowSin = colDiagC + X;
        float* rowDiagS = rowSin + Y;
        float* rowDiagC = rowDiagS + Y;
        for (int k = 0; k < X; ++k) {
            colSin[k] = std::sin(float(k) * f * 2.0f + t);
            colDiagS[k] = std::sin(float(k) * f * 1.7f);
            colDiagC[k] = std::cos(float(k) * f * 1.7f);
        }
        for (int j = 0; j < Y; ++j) {
            rowSin[j] = std::sin((float(j) * f * 2.0f + t) * 0.7f);
            rowDiagS[j] = std::sin(float(j) * f * 1.3f - t * 1.3f);
            rowDiagC[j] = std::cos(float(j) * f * 1.3f - t * 1.3f);
        }
        const float contrast = 0.5f + 2.0f * p.detailA;
        const float drift = p.t * p.detailB * 0.5f;
        const float extra = p.density;
        const float terms = 3.0f + extra + p.turbulence;
        ok = draw([&](int k, int j, int i) {
            const float dx = (float(k) - cx) * f, dy = (float(j) - cy) * f;
            // sin(ax − (by − t)) from the parts
            float v = colSin[k] + rowSin[j] + fastSin(std::sqrt(dx * dx + dy * dy) * 3.0f - t + float(i) * 0.7f)
                      + extra * (colDiagS[k] * rowDiagC[j] - colDiagC[k] * rowDiagS[j]);
            if (p.turbulence > 0.0f)
                v += p.turbulence * 2.0f * (valueNoise(float(k) * 0.06f, float(j) * 0.06f + p.t * 0.3f, 5u) - 0.5f);
            float c = (v / terms) * 0.5f + 0.5f;
            c = c * contrast + drift;
            c = fract(c);
            const float shade = 0.7f + 0.3f * fastSin(v * 1.9f);
            return cellWordScaled(lut, c, clamp01f(shade * p.brightness), opacity);
        });
        break;
    }
    case FluidFlame: {
        const float sc = (2.0f + (1.0f - p.size) * 4.0f) / span;
        const float rise = 1.0f + 3.0f * p.detailB;
        const float warp = (0.6f + 2.6f * p.detailA) * (0.4f + p.turbulence);
        const float flameH = 0.3f + 0.8f * p.size;
        const float fuel = (p.density - 0.5f) * 0.5f;
        const float cooling = 0.7f + p.decay * 0.8f;
        const float t = p.t;
        const float invH = Y > 1 ? 1.0f / float(Y - 1) : 1.0f;
        const float gain = 1.4f * p.brightness;
        // The cooling of each row, and the rows' heat without the noise.
        m_field.resize(size_t(Y));
        for (int j = 0; j < Y; ++j)
            m_field[size_t(j)] = std::pow(float(Y - 1 - j) * invH / flameH, cooling) * 0.95f;
        const float* cool = m_field.data();
        // The finest octave's lattice in cells along the rows: above six,
        // odd cells take the mean of their neighbours.
        RowSampler<1> sampler(X, 1.0f / (sc * 4.12f) >= 6.0f);
        ok = draw([&](int k, int j, int i) {
            const float hc = cool[j];
            const float base = fuel + 0.12f - hc;  // the heat for noise 0
            // Surely dark or surely full whatever the noise: no noise needed.
            if (gain > 0.0f) {
                if ((base + 1.45f) * gain <= 0.004f)
                    return 0;
                if (base * gain >= 1.0f)
                    return cellWord(lut, 1.0f, 1.0f, opacity);
            }
            const float up = float(Y - 1 - j);
            const float y = up * sc;
            const float n = sampler.at(k, j * Z + i, [&](int kk) {
                const float x = float(kk) * sc + float(i) * 3.1f;
                const float q1 = valueNoise(x * 1.3f, y * 1.3f - t * rise * 0.7f, 21u);
                const float q2 = valueNoise(x * 1.3f + 5.2f, y * 1.3f - t * rise * 0.7f + 1.3f, 22u);
                RowSampler<1>::Sample s;
                s.v[0] = fbm(x + warp * (q1 - 0.5f), y - t * rise + warp * (q2 - 0.5f), 3, 23u);
                return s;
            }).v[0];
            const float v = clamp01f((n * 1.45f + base) * gain);
            return cellWord(lut, v, std::min(1.0f, v * 1.6f), opacity);
        });
        break;
    }
    case FractalLightning: {
        clearField();
        m_segments.clear();
        const int bolts = 1 + int(p.density * 2.0f + 0.5f);
        const float jag = 0.25f + 0.6f * p.detailA;
        const float width = std::clamp(0.5f + p.size * 2.5f, 0.3f, 6.0f);
        const float glow = std::clamp(p.detailB, 0.0f, 1.5f);
        const float rate = 0.8f;
        float sky = 0.0f;
        for (int b = 0; b < bolts; ++b) {
            // Each bolt on its own cycle, shifted so they do not strike together.
            const float cycle = p.t * rate + float(b) * 0.37f;
            const int strike = int(std::floor(cycle));
            const float phase = cycle - float(strike);
            const auto seed = std::uint32_t(strike) * 2246822519u + std::uint32_t(b) * 374761393u;
            float intensity = std::exp(-phase * (2.0f + p.decay * 8.0f));
            intensity *= 0.6f + 0.4f * (hashUnit(strike, int(phase * 30.0f), b, 99u) > 0.35f ? 1.0f : 0.2f);
            if (intensity < 0.02f)
                continue;
            sky = std::max(sky, intensity * 0.08f);
            const float x0 = float(X - 1) * (0.1f + 0.8f * hashUnit(b, 0, 1, seed));
            const float x1 = float(X - 1) * (0.1f + 0.8f * hashUnit(b, 0, 2, seed));
            const size_t first = m_segments.size();
            int salt = 0;
            buildBolt(m_segments, x0, -1.0f, x1, float(Y), 1.0f, 7, jag, 0.25f + 0.5f * p.turbulence, seed, salt);
            for (size_t s = first; s < m_segments.size(); ++s)
                m_segments[s].weight *= intensity;
        }
        const float reach = width * 2.0f + glow * 6.0f + 1.0f;
        const float invW = 1.0f / width;
        const float invHalo = 1.0f / (1.0f + glow * 4.0f);
        for (const Segment& s : m_segments) {
            const int xa = std::max(0, int(std::floor(std::min(s.x0, s.x1) - reach)));
            const int xb = std::min(X - 1, int(std::ceil(std::max(s.x0, s.x1) + reach)));
            const int ya = std::max(0, int(std::floor(std::min(s.y0, s.y1) - reach)));
            const int yb = std::min(Y - 1, int(std::ceil(std::max(s.y0, s.y1) + reach)));
            const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
            const float len2 = std::max(1e-6f, dx * dx + dy * dy);
            for (int y = ya; y <= yb; ++y)
                for (int x = xa; x <= xb; ++x) {
                    const float px = float(x) - s.x0, py = float(y) - s.y0;
                    const float u = clamp01f((px * dx + py * dy) / len2);
                    const float ex = px - u * dx, ey = py - u * dy;
                    const float d = std::sqrt(ex * ex + ey * ey);
                    const float core = d * invW;
                    const float v = s.weight * (expNeg(core * core) + glow * 0.45f * expNeg(d * invHalo));
                    float& cell = m_field[size_t(y) * size_t(X) + size_t(x)];
                    cell = std::max(cell, v);
                }
        }
        if (sky > 0.0f)
            for (float& cell : m_field)
                cell += sky;
        ok = drawField(1.8f);
        break;
    }
    case ShockShatter: {
        const float period = 1.0f;
        const float cycle = p.t / period;
        const int impact = int(std::floor(cycle));
        const float phase = cycle - float(impact);
        const auto seed = std::uint32_t(impact) * 2654435761u + 777u;
        const float ix = float(X - 1) * (0.25f + 0.5f * hashUnit(1, 1, 0, seed));
        const float iy = float(Y - 1) * (0.25f + 0.5f * hashUnit(2, 1, 0, seed));
        const float far = std::sqrt(float(X * X + Y * Y));
        const float frontSpeed = far * 1.4f;
        const float front = phase * frontSpeed;
        const float cell = std::max(1.5f, 3.0f + p.size * 22.0f);
        const float invCell = 1.0f / cell;
        const float jitter = 0.15f + 0.85f * p.turbulence;
        const float lit = 0.35f + 0.65f * p.density;
        const float fadeRate = 1.5f + p.decay * 8.0f;
        const float push = p.detailB * cell * 0.8f;
        // How long after the front shards or cracks can still show: beyond
        // it both are below the darkest step whatever the shard.
        float shardsUntil = 1e9f;
        if (fadeRate > 0.0f && p.brightness > 0.0f) {
            const float shard = std::log(p.brightness / 0.004f) / (fadeRate * 0.6f);
            const float crack = p.detailA > 0.0f ? std::log(p.detailA * p.brightness / 0.004f) / (fadeRate * 0.5f)
                                                 : -1.0f;
            shardsUntil = std::max(shard, crack);
        } else if (p.brightness <= 0.0f) {
            shardsUntil = 0.0f;
        }
        // A ring dimmer than the darkest step draws nothing whether or not
        // it beats the shard, so beyond this distance from the front (a
        // cell of margin against rounding) it is not computed.
        const float ringPeak = (1.0f - phase) * p.brightness;
        const float ringReach = ringPeak > 0.004f ? std::log(ringPeak / 0.004f) / 0.7f + 1.0f : -1.0f;
        auto shardSeed = [&](int sx, int sy, float& px, float& py) {
            const std::uint32_t h = hash3(sx, sy, impact & 1023, seed);
            px = float(sx) + 0.5f + (unit(h) - 0.5f) * jitter;
            py = float(sy) + 0.5f + (unit(h * 747796405u + 3u) - 0.5f) * jitter;
        };
        // The seeds of the grid cells the map covers, two cells of margin.
        const int gridW = int(float(X) * invCell) + 5;
        const int gridH = int(float(Y) * invCell) + 5;
        const float gridMaxX = float(X - 1) * invCell;
        const float gridMaxY = float(Y - 1) * invCell;
        m_field.resize(size_t(gridW) * size_t(gridH) * 2);
        for (int gj = 0; gj < gridH; ++gj)
            for (int gi = 0; gi < gridW; ++gi) {
                float* seedAt = &m_field[(size_t(gj) * size_t(gridW) + size_t(gi)) * 2];
                shardSeed(gi - 2, gj - 2, seedAt[0], seedAt[1]);
            }
        // What each shard takes from its hash, once per grid cell: its
        // colour, its brightness (0 when unlit) and its fade rate.
        const size_t seedCount = size_t(gridW) * size_t(gridH);
        m_field.resize(seedCount * 5);
        float* shardInfo = m_field.data() + seedCount * 2;
        for (int gj = 0; gj < gridH; ++gj)
            for (int gi = 0; gi < gridW; ++gi) {
                const std::uint32_t shard = hash3(gi - 2, gj - 2, 11, seed);
                float* info = &shardInfo[(size_t(gj) * size_t(gridW) + size_t(gi)) * 3];
                info[0] = 0.35f + 0.45f * unit(shard);
                info[1] = unit(shard * 40503u + 7u) < lit ? 0.55f + 0.45f * unit(shard * 69069u + 1u) : 0.0f;
                info[2] = fadeRate * (0.6f + 0.8f * unit(shard * 2654435761u));
            }
        const float crackRate = fadeRate * 0.5f;
        ok = draw([&](int k, int j, int) {
            float x = float(k), y = float(j);
            const float rx = x - ix, ry = y - iy;
            const float dist = std::sqrt(rx * rx + ry * ry);
            const float since = (front - dist) / frontSpeed;  // phase since the front passed
            if (since > 0.0f && dist > 0.5f && push > 0.0f) {
                // Pieces pushed outwards after the front passed.
                const float s = push * std::min(1.0f, since * 2.0f) / dist;
                x -= rx * s;
                y -= ry * s;
            }
            float v = 0.0f;
            float c = 1.0f;
            // Shards and cracks show only behind the front, until they fade.
            const bool shards = since > 0.0f && since < shardsUntil;
            if (shards) {
                // Nearest and second-nearest shard seeds on a jittered grid.
                // The pushed point stays between the cell and the impact, so
                // on the map; the clamp only guards the table.
                const float gx = std::clamp(x * invCell, 0.0f, gridMaxX);
                const float gy = std::clamp(y * invCell, 0.0f, gridMaxY);
                const int cx = int(gx), cy = int(gy);
                float d1 = 1e9f, d2 = 1e9f;
                int nearest = 0;
                for (int oy = 0; oy < 3; ++oy) {
                    const float* seedRow = &m_field[(size_t(cy + oy + 1) * size_t(gridW) + size_t(cx + 1)) * 2];
                    for (int ox = 0; ox < 3; ++ox) {
                        const float ddx = gx - seedRow[ox * 2], ddy = gy - seedRow[ox * 2 + 1];
                        const float d = ddx * ddx + ddy * ddy;
                        d2 = std::min(d2, std::max(d1, d));
                        nearest = d < d1 ? oy * 3 + ox : nearest;
                        d1 = std::min(d1, d);
                    }
                }
                const int best = cx + nearest % 3 - 1;
                const int bestY = cy + nearest / 3 - 1;
                const float edge = std::sqrt(d2) - std::sqrt(d1);
                const float* info = &shardInfo[(size_t(bestY + 2) * size_t(gridW) + size_t(best + 2)) * 3];
                c = info[0];
                if (info[1] > 0.0f)
                    v = fastExpNeg(since * info[2]) * info[1];
                const float crack = p.detailA * fastExpNeg(edge * 14.0f) * fastExpNeg(since * crackRate);
                if (crack > v) {
                    v = crack;
                    c = 0.95f;
                }
            }
            const float off = std::fabs(dist - front);
            if (off < ringReach) {
                const float ring = fastExpNeg(off * 0.7f) * (1.0f - phase);
                if (ring > v) {
                    v = std::max(v, ring);
                    c = 1.0f;
                }
            }
            return cellWordScaled(lut, c, clamp01f(v * p.brightness), opacity);
        });
        break;
    }
    default:
        break;
    }
    if (!ok)
        return false;

    m_time.store(procedural::nextTime(time, target.step));
    m_burstClock.store(nextClock);
    return true;
}

// ---------------------------------------------------------------------------
// Cover picture

void HeavyDynamicsEffectBase::drawCover(QPixmap& cover)
{
    const int v = variant();
    if (!validVariant(v))
        return;
    procedural::prepareCover(cover);
    QPainter painter(&cover);
    painter.setRenderHint(QPainter::Antialiasing);
    Lut lut;
    fillFromList(lut, coloursSnapshot(m_palette), v == PlasmaField);
    auto colourAt = [&lut](float x) { return QColor(lut[size_t(std::clamp(int(x * 255.0f), 0, 255))]); };
    switch (v) {
    case ExplosionDebris: {
        QRadialGradient ball(50, 36, 26);
        ball.setColorAt(0.0, colourAt(1.0f));
        ball.setColorAt(0.5, colourAt(0.6f));
        ball.setColorAt(1.0, Qt::black);
        painter.fillRect(cover.rect(), ball);
        painter.setPen(Qt::NoPen);
        for (int n = 0; n < 24; ++n) {
            const double a = 2.0 * kPi * hashUnit(n, 0, 0, 5u);
            const double r = 18.0 + 22.0 * hashUnit(n, 1, 0, 5u);
            painter.setBrush(colourAt(0.5f + 0.5f * hashUnit(n, 2, 0, 5u)));
            painter.drawEllipse(QPointF(50 + std::cos(a) * r, 36 + std::sin(a) * r * 0.7), 1.6, 1.6);
        }
        break;
    }
    case PlasmaField: {
        QImage image(100, 67, QImage::Format_RGB32);
        for (int y = 0; y < 67; ++y)
            for (int x = 0; x < 100; ++x) {
                const float s = std::sin(x * 0.09f) + std::sin(y * 0.11f) + std::sin((x + y) * 0.06f);
                image.setPixel(x, y, lut[size_t(std::clamp(int((s / 6.0f + 0.5f) * 255.0f), 0, 255))]);
            }
        painter.drawImage(0, 0, image);
        break;
    }
    case FluidFlame: {
        QLinearGradient rise(0, 67, 0, 0);
        rise.setColorAt(0.0, colourAt(1.0f));
        rise.setColorAt(0.45, colourAt(0.6f));
        rise.setColorAt(1.0, Qt::black);
        painter.fillRect(cover.rect(), rise);
        painter.setPen(QPen(colourAt(0.85f), 3.0));
        painter.setBrush(Qt::NoBrush);
        for (int n = 0; n < 3; ++n) {
            QPainterPath swirl;
            swirl.moveTo(20 + 30 * n, 67);
            swirl.cubicTo(5 + 30 * n, 45, 40 + 30 * n, 35, 25 + 30 * n, 12);
            painter.drawPath(swirl);
        }
        break;
    }
    case FractalLightning: {
        painter.fillRect(cover.rect(), colourAt(0.1f));
        std::vector<Segment> segments;
        int salt = 0;
        buildBolt(segments, 50, 0, 45, 67, 1.0f, 5, 0.6f, 0.6f, 17u, salt);
        for (const Segment& s : segments) {
            painter.setPen(QPen(colourAt(0.6f * s.weight + 0.3f), 3.0 * s.weight + 0.6));
            painter.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
            painter.setPen(QPen(colourAt(1.0f), 1.0));
            painter.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
        }
        break;
    }
    case ShockShatter: {
        painter.fillRect(cover.rect(), colourAt(0.2f));
        painter.setPen(QPen(colourAt(1.0f), 1.2));
        for (int n = 0; n < 12; ++n) {
            const double a = 2.0 * kPi * n / 12.0 + 0.2 * hashUnit(n, 0, 0, 3u);
            painter.drawLine(QPointF(50, 33), QPointF(50 + std::cos(a) * 60, 33 + std::sin(a) * 60));
        }
        painter.setBrush(Qt::NoBrush);
        for (int r = 1; r <= 3; ++r)
            painter.drawEllipse(QPointF(50, 33), 9.0 * r + 2 * hashUnit(r, 1, 0, 3u), 7.0 * r);
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Settings panel

void HeavyDynamicsEffectBase::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    addSpeedControl();

    m_params.addControls(panel, panelLayout, lifetimeGuard(), false);

    if (variant() == ExplosionDebris) {
        auto* burst = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        burst->setMinVal(0.0);
        burst->setMaxVal(kEffectMaxBpm);
        m_burstControl = burst;
        QObject::connect(burst, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(),
                         [this](double value) { m_burstBpm.store(std::clamp(value, 0.0, kEffectMaxBpm)); });
        burst->setVal(m_burstBpm.load());
        panelLayout->addWidget(burst);
    }

    // The colour table: a window of its own, shown by the button.
    auto* table = new ColorList(nullptr);
    table->hide();
    // A window of its own, yet this layer's: it keeps the layer while open.
    lumensdk::setWindowOwner(table, lifetimeGuard());
    m_table = table;
    {
        const QVector<unsigned int> colours = palette();
        QVector<QRgb> rows(colours.cbegin(), colours.cend());
        table->setDefaultColorList(&rows);
    }
    QObject::connect(table, &ColorList::colorListChanged, lifetimeGuard(), [this](QVector<QRgb>* list) {
        if (list && !list->isEmpty()) {
            storeColours(m_palette, QVector<unsigned int>(list->cbegin(), list->cend()));
            drawCover(coverPix);
        }
    });
    auto* tableButton = new QPushButton(panel);
    tableButton->setFont(panelFont);
    m_tableButton = tableButton;
    QObject::connect(tableButton, &QPushButton::clicked, lifetimeGuard(), [this]() {
        if (ColorList* t = m_table.data()) {
            t->move(QCursor::pos());
            t->show();
            t->raise();
            t->activateWindow();
        }
    });
    panelLayout->addWidget(tableButton);
    panelLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    followLanguage([this]() { refreshLabels(); });
}

void HeavyDynamicsEffectBase::refreshLabels()
{
    const bool cn = lumensdk::isChineseLanguage();
    refreshSpeedLabel();
    const int v = variant();
    const bool known = validVariant(v);
    m_params.setLabels(cn, {{DetailA, known ? kVariants[v].detailA : nullptr},
                            {DetailB, known ? kVariants[v].detailB : nullptr}});
    if (CSliderSpinbox* burst = m_burstControl.data())
        burst->setTextLabel(cn ? QStringLiteral("爆炸节拍") : QStringLiteral("Bursts BPM"), 0);
    if (QPushButton* button = m_tableButton.data())
        button->setText(cn ? QStringLiteral("颜色表") : QStringLiteral("Color Table"));
}

// ---------------------------------------------------------------------------
// Leaves

ExplosionDebrisEffect::ExplosionDebrisEffect()
    : HeavyDynamicsEffectBase(24, QStringLiteral("MADRIX Explosion"), ExplosionDebris)
{
}

ProceduralEffectBase* ExplosionDebrisEffect::createInstance()
{
    return new ExplosionDebrisEffect;
}

PlasmaFieldEffect::PlasmaFieldEffect()
    : HeavyDynamicsEffectBase(25, QStringLiteral("Plasma Field"), PlasmaField)
{
}

ProceduralEffectBase* PlasmaFieldEffect::createInstance()
{
    return new PlasmaFieldEffect;
}

FluidFlameEffect::FluidFlameEffect()
    : HeavyDynamicsEffectBase(26, QStringLiteral("Fluid Flame"), FluidFlame)
{
}

ProceduralEffectBase* FluidFlameEffect::createInstance()
{
    return new FluidFlameEffect;
}

FractalLightningEffect::FractalLightningEffect()
    : HeavyDynamicsEffectBase(27, QStringLiteral("Fractal Lightning"), FractalLightning)
{
}

ProceduralEffectBase* FractalLightningEffect::createInstance()
{
    return new FractalLightningEffect;
}

ShockShatterEffect::ShockShatterEffect()
    : HeavyDynamicsEffectBase(28, QStringLiteral("Shock Shatter"), ShockShatter)
{
}

ProceduralEffectBase* ShockShatterEffect::createInstance()
{
    return new ShockShatterEffect;
}
