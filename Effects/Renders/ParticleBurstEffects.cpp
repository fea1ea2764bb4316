#include "ParticleBurstEffects.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

using namespace particleburst;

// ---------------------------------------------------------------------------
// Random numbers

namespace particleburst {

void Random::seed64(std::uint64_t seed)
{
    // splitmix64 spreads any seed (0 included) over the whole state.
    for (std::uint64_t& word : m_s) {
        seed += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word = z ^ (z >> 31);
    }
}

std::uint64_t Random::next()
{
    auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
}

double Random::real()
{
    return double(next() >> 11) * (1.0 / 9007199254740992.0);
}

int Random::below(int n)
{
    if (n <= 0)
        return 0;
    const int v = int(real() * n);
    return v < n ? v : n - 1;
}

} // namespace particleburst

namespace {

using procedural::ParamSpec;

// Panel rows and generic defaults; the control shows value × 1000.
const ParamSpec kParams[ParamCount] = {
    {kSpread, "Spread", "扩散", 50, 1000, 0.45},
    {kEnergy, "Energy", "能量", 50, 1000, 0.7},
    {kTail, "Tail", "尾迹", 0, 1000, 0.35},
    {kBrightness, "Brightness", "亮度", 50, 2400, 1.35},
    {kSize, "Size", "粒径", 0, 1000, 0.35},
    {kDetailA, "Detail A", "细节A", 0, 1000, 0.55},
    {kDetailB, "Detail B", "细节B", 0, 1000, 0.45},
};
constexpr int kDefaultCount = 40;

struct VariantSpec
{
    const char* chinese;
    double step;
    double params[ParamCount];
    int count;
    const char* size[2];  // English, Chinese
    const char* detailA[2];
    const char* detailB[2];
    QRgb coverInner;
    QRgb coverOuter;
};

const VariantSpec kVariants[5] = {
    {"烟花", 0.06, {0.58, 0.78, 0.48, 1.7, 0.52, 0.66, 0.58}, 64, {"Size", "粒径"}, {"Burst", "爆裂"},
     {"Ember", "余烬"}, qRgb(255, 110, 72), qRgb(32, 12, 40)},
    {"粒子喷泉", 0.05, {0.45, 0.7, 0.35, 1.7, 0.92, 0.78, 0.72}, 160, {"Wall Width", "墙宽"},
     {"Nozzle", "喷口"}, {"Spray", "散射"}, qRgb(16, 225, 255), qRgb(0, 56, 108)},
    {"彗星尾迹", 0.04, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, 36, {"Size", "粒径"}, {"Core", "彗核"},
     {"Tail", "彗尾"}, qRgb(255, 245, 190), qRgb(40, 76, 176)},
    {"星野", 0.03, {0.45, 0.7, 0.35, 1.35, 0.35, 0.55, 0.45}, 60, {"Size", "粒径"}, {"Density", "密度"},
     {"Twinkle", "闪烁"}, qRgb(255, 255, 255), qRgb(12, 22, 58)},
    {"雨滴", 0.07, {0.45, 0.7, 0.35, 1.6, 1.0, 0.58, 0.78}, 220, {"Rain Width", "雨幕宽"}, {"Wind", "风向"},
     {"Streak", "拖痕"}, qRgb(135, 210, 255), qRgb(4, 20, 60)},
};

bool validVariant(int v)
{
    return v >= 0 && v <= 4;
}

inline double clamp01(double x)
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// 8-bit channel of a fraction, rounded as QColor stores and reads it.
inline unsigned channel8(double f)
{
    return unsigned(qRound(clamp01(f) * 65535.0)) >> 8;
}

// Trail and loop counts are whole numbers of segments; values from files are
// not clamped, so a count is kept to what the panel can reach and a little
// more (a loop is never sized by an unchecked number).
constexpr int kMaxSegments = 64;
int segmentCount(double n)
{
    if (!(n >= 1.0))
        return 1;
    return n > kMaxSegments ? kMaxSegments : int(n);
}

// Particle coordinates beyond this are never drawn (parameters from a file
// can throw particles far away; their cell number must stay an int).
constexpr double kFarAway = 1.0e6;

constexpr double kTwoPi = 6.28318530717958647692;

} // namespace

// ---------------------------------------------------------------------------
// Construction

ParticleBurstEffectBase::ParticleBurstEffectBase(int rtype, const QString& englishTitle, int variant)
    : ProceduralEffectBase(rtype, englishTitle, variant)
    , m_params(kParams, ParamCount)
{
    m_count.store(kDefaultCount);
    storeDirection(2);
    setDefaultStep(0.0);
    setChineseTitle(QString());
    if (validVariant(variant)) {
        const VariantSpec& v = kVariants[variant];
        setChineseTitle(QString::fromUtf8(v.chinese));
        setDefaultStep(v.step);
        for (int i = 0; i < ParamCount; ++i)
            m_params.store(i, v.params[i]);
        m_count.store(v.count);
    }
    m_seed.store(QRandomGenerator::global()->generate64());
    finishConstruction();
    AnimateReset();
}

ParticleBurstEffectBase::~ParticleBurstEffectBase() = default;

QString ParticleBurstEffectBase::familyName() const
{
    return QStringLiteral("ParticleBurstEffectBase");
}

// ---------------------------------------------------------------------------
// Parameters

void ParticleBurstEffectBase::setParameter(Param p, double value)
{
    m_params.set(p, value);
}

QSpinBox* ParticleBurstEffectBase::countBox() const
{
    return m_countBox.data();
}

void ParticleBurstEffectBase::setCountThroughBox(int n)
{
    if (QSpinBox* box = m_countBox.data())
        box->setValue(n);  // its change signal stores the count
    else
        m_count.store(std::clamp(n, kMinCount, kMaxCount));
}

void ParticleBurstEffectBase::setDirection(int d)
{
    m_axes.mark(storeDirection(d));
    AnimateReset();
}

void ParticleBurstEffectBase::setRandomSeed(std::uint64_t seed)
{
    m_seed.store(seed);
    AnimateReset();
}

void ParticleBurstEffectBase::AnimateReset()
{
    // The pool belongs to the render thread: the restart waits for the start
    // of the next frame instead of emptying the pool under a running one.
    m_restartPending.store(true);
    requestBufferClear();
}

// ---------------------------------------------------------------------------
// Persistence and cloning

QStringList ParticleBurstEffectBase::familyKeys() const
{
    return m_params.keys() << kCount << kDirection;
}

void ParticleBurstEffectBase::writeFamilyKeys(QXmlStreamWriter* w)
{
    m_params.write(w);
    w->writeTextElement(kCount, QString::number(m_count.load()));
    w->writeTextElement(kDirection, QString::number(directionValue()));
}

void ParticleBurstEffectBase::readFamilyKey(const QString& name, const QString& text)
{
    const int i = m_params.indexOf(name);
    if (i >= 0)
        setParameter(Param(i), procedural::readReal(text));
    else if (name == kCount)
        setCountThroughBox(procedural::readInt(text));
    else if (name == kDirection)
        setDirection(procedural::readInt(text));
}

IEffect* ParticleBurstEffectBase::ReadSettingIn(QXmlStreamReader* reader)
{
    IEffect* result = ProceduralEffectBase::ReadSettingIn(reader);
    if (result)
        AnimateReset();
    return result;
}

void ParticleBurstEffectBase::copyFamilyStateTo(ProceduralEffectBase* target)
{
    auto* clone = dynamic_cast<ParticleBurstEffectBase*>(target);
    if (!clone)
        return;
    for (int i = 0; i < ParamCount; ++i)
        clone->setParameter(Param(i), m_params.value(i));
    clone->setCountThroughBox(m_count.load());
    clone->m_seed.store(m_seed.load());
    clone->setDirection(directionValue());
    // The pool and the clock are not copied: the clone starts afresh.
    clone->AnimateReset();
}

// ---------------------------------------------------------------------------
// Rendering

bool ParticleBurstEffectBase::RenderFrame()
{
    // A released layer is left as it is: its buffer goes back to the stack.
    if (isReleased())
        return false;
    // Every frame starts from a cleared layer; trails are drawn again.
    requestBufferClear();
    if (!IRender::RenderFrame())
        return false;
    const procedural::FrameTarget t = frameTarget();
    if (!t.buffer)
        return false;

    Step s;
    s.buffer = t.buffer;
    s.dims[0] = t.x;
    s.dims[1] = t.y;
    s.dims[2] = t.z;
    s.offset[0] = int(t.posX);
    s.offset[1] = int(t.posY);
    s.offset[2] = int(t.posZ);
    s.opacity = std::clamp(t.opacity, 0, 255);
    if (t.direction & 1) {
        s.main = 0; s.c1 = 1; s.c2 = 2;
    } else if (t.direction & 4) {
        s.main = 2; s.c1 = 0; s.c2 = 1;
    } else {
        s.main = 1; s.c1 = 0; s.c2 = 2;
    }
    s.L = s.dims[s.main];
    s.L1 = s.dims[s.c1];
    s.L2 = s.dims[s.c2];
    s.mainScale = s.L / 18.0 > 1.0 ? s.L / 18.0 : 1.0;
    s.stepSize = t.step;
    s.k = 10.0 * t.step + 0.6;
    for (int i = 0; i < ParamCount; ++i)
        s.p[i] = m_params.value(i, std::memory_order_relaxed);
    s.count = m_count.load(std::memory_order_relaxed);
    s.variant = variant();
    s.fade = 0.92 + 0.18 * s.p[Brightness];
    const double w = 0.08 + 0.42 * s.p[Size];
    if (w > 0.49) {
        s.bandLo = 0.01;
        s.bandHi = 0.99;
    } else {
        s.bandLo = 0.5 - w;
        s.bandHi = 0.5 + w;
    }
    const double largest = std::max({s.dims[0], s.dims[1], s.dims[2]});
    double radius = (largest / 55.0 + 0.45) * (1.4 * s.p[Size] + 0.75 * s.p[DetailB]);
    if (!(radius >= 0.0))
        radius = 0.0;
    s.radius = radius > 2.0 ? 2 : int(radius);
    s.colourGain = 0.85 + 0.45 * s.p[Brightness];
    s.ringFall = 0.32 - 0.08 * s.p[DetailB];
    s.trailReach = std::max(1.0, largest / 28.0) * (1.6 + 4.8 * s.p[Tail] + 3.2 * s.p[DetailB]);

    if (m_restartPending.exchange(false))
        restart(s);
    stepSimulation(s);
    return true;
}

void ParticleBurstEffectBase::restart(const Step& s)
{
    m_particles.clear();
    m_poolSize.store(0);
    m_time.store(0.0);
    m_random.seed64(m_seed.load());
    m_head[s.main] = -2.0f;
    m_head[s.c1] = float(0.45 * s.L1);
    m_head[s.c2] = float(0.5 * s.L2);
    startBurst(s);
}

void ParticleBurstEffectBase::resizePool(const Step& s)
{
    const double area = double(std::max(1, s.dims[0])) * std::max(1, s.dims[1]);
    const double q = std::cbrt(std::max(1, s.dims[2]) * area);
    const double root = std::sqrt(area);
    double wanted = s.count;
    switch (s.variant) {
    case Firework: wanted = 4.0 * q; break;
    case ParticleFountain: wanted = 3.2 * root; break;
    case CometTrail: wanted = 2.0 * q; break;
    case StarField: wanted = 1.8 * root; break;
    case RainDrop: wanted = 4.4 * root; break;
    default: break;
    }
    // At least Count, at most the pool's limit (Count never exceeds it).
    int size = wanted > kMaxPool ? kMaxPool : int(wanted);
    size = std::min(std::max(size, s.count), kMaxPool);
    if (size == int(m_particles.size()))
        return;
    m_particles.assign(size_t(size), Particle());
    m_poolSize.store(size);
}

double ParticleBurstEffectBase::bandCoordinate(const Step& s, int axis)
{
    return s.dims[axis] * (s.bandLo + m_random.real() * (s.bandHi - s.bandLo));
}

void ParticleBurstEffectBase::startBurst(const Step& s)
{
    const double dA = s.p[DetailA];
    const double dB = s.p[DetailB];
    auto between = [this](double lo, double hi) { return lo + m_random.real() * (hi - lo); };
    const double X = s.dims[0];
    const double Y = s.dims[1];
    const double Z = s.dims[2];
    m_burstCentre[s.main] = float(between(0.12 * s.L, (0.34 + 0.22 * dA) * s.L));
    if (s.main == 0) {
        m_burstCentre[1] = float(between((0.2 - 0.1 * dB) * Y, (0.8 + 0.1 * dB) * Y));
        m_burstCentre[2] = float(between((0.25 - 0.1 * dA) * Z, (0.75 + 0.1 * dA) * Z));
    } else if (s.main == 2) {
        m_burstCentre[0] = float(between((0.2 - 0.1 * dB) * X, (0.8 + 0.1 * dB) * X));
        m_burstCentre[1] = float(between((0.2 - 0.1 * dB) * Y, (0.8 + 0.1 * dB) * Y));
    } else {
        m_burstCentre[0] = float(between((0.25 - 0.1 * dA) * X, (0.75 + 0.1 * dA) * X));
        m_burstCentre[2] = float(between((0.25 - 0.1 * dA) * Z, (0.75 + 0.1 * dA) * Z));
    }
    m_burstColour = QColor::fromHsv(m_random.below(360), 220, 255);

    const double spread = s.p[Spread] + 0.75;
    for (Particle& p : m_particles) {
        for (int a = 0; a < 3; ++a)
            p.position[a] = m_burstCentre[a];
        const double theta = kTwoPi * m_random.real();
        const double e = std::sin(1.3 * m_random.real() - 0.65);
        const double speed = (0.1 + m_random.real() * (0.1 + 0.28 * dA)) * spread;
        // The sphere is the same on every axis; only gravity follows the main one.
        p.velocity[0] = float(std::cos(theta) * speed);
        p.velocity[2] = float(std::sin(theta) * speed);
        p.velocity[1] = float((0.82 + 0.18 * dB) * e * speed - (0.02 + 0.03 * dA));
        p.colour = m_burstColour.lighter(100 + m_random.below(70)).rgb();
        p.brightness = 1.0;
        p.life = 0.58 + 0.5 * m_random.real();
    }
}

void ParticleBurstEffectBase::respawnParticle(const Step& s, Particle& p)
{
    auto crossScale = [](double size) { return size / 42.0 > 1.0 ? size / 42.0 : 1.0; };
    const double dA = s.p[DetailA];
    const double dB = s.p[DetailB];
    switch (s.variant) {
    case ParticleFountain: {
        p.position[s.main] = float(s.L - 1.0);
        p.position[s.c1] = float(bandCoordinate(s, s.c1));
        p.position[s.c2] = float(bandCoordinate(s, s.c2));
        const double m = -0.34 - 0.22 * dB;
        p.velocity[s.main] = float(s.mainScale * (m + m_random.real() * (-0.14 - m)) * (s.p[Energy] + 0.7));
        const double side = s.p[Spread] + 0.8 + 0.5 * dA;
        p.velocity[s.c1] = float(crossScale(s.L1) * (0.24 * m_random.real() - 0.12) * side);
        p.velocity[s.c2] = float(crossScale(s.L2) * (0.24 * m_random.real() - 0.12) * side);
        p.colour = qRgb(80, 220, 255);
        p.life = 1.1 + 0.8 * m_random.real();
        break;
    }
    case StarField: {
        for (int a = 0; a < 3; ++a)
            p.position[a] = float(m_random.real() * (s.dims[a] - 1));
        p.velocity[s.main] = float((0.04 + 0.08 * m_random.real()) * (s.p[Spread] + 0.5));
        p.velocity[s.c1] = float(0.04 * m_random.real() - 0.02);
        p.velocity[s.c2] = float(0.02 * m_random.real() - 0.01);
        const int red = 200 + m_random.below(56);
        const int green = 200 + m_random.below(56);
        p.colour = qRgb(red, green, 255);
        p.life = 0.7 + 0.6 * m_random.real();
        break;
    }
    case RainDrop: {
        p.position[s.main] = float(3.0 * m_random.real() - 3.0);
        p.position[s.c1] = float(bandCoordinate(s, s.c1));
        p.position[s.c2] = float(bandCoordinate(s, s.c2));
        p.velocity[s.main] = float(s.mainScale * (0.36 + 0.26 * m_random.real()) * (s.p[Energy] + 0.7));
        p.velocity[s.c1] = float(crossScale(s.L1) * (0.2 * m_random.real() - 0.1) * (s.p[Spread] + 0.55 + 0.45 * dA));
        p.velocity[s.c2] = float(crossScale(s.L2) * (0.12 * m_random.real() - 0.06) * (0.55 + 0.35 * dB));
        p.colour = qRgb(110, 200, 255);
        p.life = 1.3 + 0.8 * m_random.real();
        break;
    }
    case Firework:
        startBurst(s);
        break;
    default:
        break;
    }
    p.brightness = 1.0;
}

void ParticleBurstEffectBase::plotParticle(const Step& s, const float* position, QRgb colour,
                                           double intensity) const
{
    int centre[3];
    for (int a = 0; a < 3; ++a) {
        const double v = position[a];
        if (!(std::fabs(v) < kFarAway))
            return;
        // A layer one cell thick along an axis has no depth there: every
        // particle lies in its one plane. (Rounding the coordinate would put
        // all from 0.5 on outside, and sparks moving along that axis would
        // leave a flat map at once.)
        centre[a] = (s.dims[a] == 1 ? 0 : int(std::floor(v + 0.5))) + s.offset[a];
    }
    const int R = s.radius;
    const int X = s.dims[0];
    const int Y = s.dims[1];
    const int Z = s.dims[2];
    const int x0 = std::max(-R, -centre[0]), x1 = std::min(R, X - 1 - centre[0]);
    const int y0 = std::max(-R, -centre[1]), y1 = std::min(R, Y - 1 - centre[1]);
    const int z0 = std::max(-R, -centre[2]), z1 = std::min(R, Z - 1 - centre[2]);
    if (x0 > x1 || y0 > y1 || z0 > z1)
        return;

    const double gain = s.colourGain;
    const unsigned rgb = (channel8(qRed(colour) / 255.0 * gain) << 16)
                         | (channel8(qGreen(colour) / 255.0 * gain) << 8)
                         | channel8(qBlue(colour) / 255.0 * gain);
    // The colour word for each city-block distance from the centre.
    unsigned words[7];
    for (int d = 0; d <= 3 * R; ++d) {
        double w = intensity;
        if (R > 0) {
            w = 1.0 - d * s.ringFall;
            if (w <= 0.22)
                w = 0.22;
            w *= intensity;
        }
        w = clamp01(w * s.p[Brightness]);
        double alpha = w * s.opacity;
        if (!(alpha > 0.0))
            alpha = 0.0;
        const unsigned a = alpha >= 255.0 ? 255u : unsigned(alpha);
        words[d] = (a << 24) | rgb;
    }

    for (int dz = z0; dz <= z1; ++dz) {
        int** plane = s.buffer[centre[2] + dz];
        if (!plane)
            continue;
        for (int dy = y0; dy <= y1; ++dy) {
            int* row = plane[centre[1] + dy];
            if (!row)
                continue;
            const int reach = std::abs(dz) + std::abs(dy);
            for (int dx = x0; dx <= x1; ++dx) {
                const int x = centre[0] + dx;
                if (row[X + x] != 0)
                    row[x] = int(words[reach + std::abs(dx)]);
            }
        }
    }
}

void ParticleBurstEffectBase::drawTrail(const Step& s, const Particle& p, int segments) const
{
    for (int i = 0; i < segments; ++i) {
        const double h = double(i) / segments;
        const double back = h * s.trailReach;
        const float at[3] = {float(p.position[0] - p.velocity[0] * back), float(p.position[1] - p.velocity[1] * back),
                             float(p.position[2] - p.velocity[2] * back)};
        plotParticle(s, at, p.colour, p.brightness * (1.0 - h));
    }
}

void ParticleBurstEffectBase::stepSimulation(const Step& s)
{
    resizePool(s);
    const double k = s.k;
    const double t = m_time.load();
    const double dA = s.p[DetailA];
    const double dB = s.p[DetailB];
    const double tail = s.p[Tail];
    const int main = s.main;

    switch (s.variant) {
    case Firework: {
        const double gravity = (0.008 + 0.01 * dB) * k;
        const double decay = (0.016 + 0.012 * dB) * (s.p[Energy] + 0.55);
        const int segments = segmentCount(6 * dB + 8 * tail + 2);
        bool alive = false;
        double peak = 0.0;
        for (Particle& p : m_particles) {
            if (p.life <= 0.0)
                continue;
            alive = true;
            for (int a = 0; a < 3; ++a)
                p.position[a] = float(p.position[a] + k * p.velocity[a]);
            p.velocity[main] = float(p.velocity[main] + gravity);
            p.life -= decay;
            p.brightness = std::max(0.0, p.life * s.fade);
            peak = std::max(peak, p.brightness);
            drawTrail(s, p, segments);
        }
        if (alive) {
            QColor core = m_burstColour.lighter(130);
            const double boost = 1.1 + 0.15 * s.p[Brightness];
            core.setRgbF(clamp01(core.redF() * boost), clamp01(core.greenF() * boost), clamp01(core.blueF() * boost));
            plotParticle(s, m_burstCentre, core.rgb(), clamp01((0.6 + 0.35 * dA + 0.2 * dB) * peak));
            const float arm = float(0.7 + 0.9 * dA + 0.8 * s.p[Size]);
            const QRgb colour = m_burstColour.rgb();
            const float* c = m_burstCentre;
            const float right[3] = {c[0] + arm, c[1], c[2]};
            const float left[3] = {c[0] - arm, c[1], c[2]};
            const float down[3] = {c[0], c[1] + arm, c[2]};
            const float back[3] = {c[0], c[1], c[2] + arm};
            const float front[3] = {c[0], c[1], c[2] - arm};
            plotParticle(s, right, colour, 0.44 * peak);
            plotParticle(s, left, colour, 0.44 * peak);
            plotParticle(s, down, colour, 0.38 * peak);
            plotParticle(s, back, colour, 0.4 * peak);
            plotParticle(s, front, colour, 0.4 * peak);
        } else {
            startBurst(s);
        }
        break;
    }
    case ParticleFountain: {
        const double gravity = (0.022 + 0.018 * dB) * s.mainScale * k;
        const double decay = (0.006 + 0.004 * dB) * (s.p[Energy] + 0.6);
        const int segments = segmentCount(10 * tail + 1 + 6 * dA);
        for (Particle& p : m_particles) {
            if (p.life <= 0.0)
                respawnParticle(s, p);
            for (int a = 0; a < 3; ++a)
                p.position[a] = float(p.position[a] + k * p.velocity[a]);
            p.velocity[main] = float(p.velocity[main] + gravity);
            p.life -= decay;
            p.brightness = std::max(0.0, s.fade * p.life);
            if (p.position[main] > s.L + 3.0 || p.life <= 0.0)
                respawnParticle(s, p);
            drawTrail(s, p, segments);
        }
        break;
    }
    case CometTrail: {
        const double A = 0.3 + (0.1 + 0.2 * dB) * std::sin((1.4 + 1.6 * dA) * t);
        const double B = 0.5 + (0.2 + 0.2 * dB) * std::sin((1.0 + 1.4 * dA) * t);
        const double v = (0.7 + 0.55 * dA) * k;
        m_head[main] = float(m_head[main] + v);
        m_head[s.c1] = float(A * s.L1);
        m_head[s.c2] = float(B * s.L2);
        if (m_head[main] > s.L + 3.0) {
            m_head[main] = -2.0f;
            m_head[s.c1] = float(0.45 * s.L1);
            m_head[s.c2] = float(0.5 * s.L2);
        }
        const double decay = 0.02 + 0.02 * dB;
        const double m = -0.16 - 0.1 * dA;
        const double side = 0.08 + 0.08 * dB;
        const int segments = segmentCount(8 * dB + 12 * tail + 3);
        for (Particle& p : m_particles) {
            if (p.life <= 0.0) {
                for (int a = 0; a < 3; ++a)
                    p.position[a] = m_head[a];
                p.velocity[main] = float(m + m_random.real() * (0.02 - m));
                p.velocity[s.c1] = float(0.12 * m_random.real() - 0.06);
                p.velocity[s.c2] = float((2.0 * m_random.real() - 1.0) * side);
                p.colour = qRgb(255, 240, 180);
                p.life = 0.45 + 0.55 * m_random.real();
                p.brightness = 1.0;
            }
            for (int a = 0; a < 3; ++a)
                p.position[a] = float(p.position[a] + k * p.velocity[a]);
            p.life -= decay;
            p.brightness = std::max(0.0, p.life * s.fade);
            drawTrail(s, p, segments);
        }
        plotParticle(s, m_head, qRgb(255, 255, 220), 1.0);
        break;
    }
    case StarField: {
        const double decay = (s.p[Energy] + 0.8) * 0.005;
        for (Particle& p : m_particles) {
            if (p.life <= 0.0)
                respawnParticle(s, p);
            for (int a = 0; a < 3; ++a)
                p.position[a] = float(p.position[a] + k * p.velocity[a]);
            p.life -= decay;
            p.brightness = (0.45 + 0.55 * std::fabs(std::sin(3.0 * t + 0.31 * p.position[0]))) * s.fade;
            if (p.position[main] > s.L + 1.0 || p.life <= 0.0)
                respawnParticle(s, p);
            plotParticle(s, p.position, p.colour, p.brightness);
        }
        break;
    }
    case RainDrop: {
        const double decay = (s.p[Energy] + 0.8) * 0.006;
        const int segments = segmentCount(10 * tail + 2);
        for (Particle& p : m_particles) {
            if (p.life <= 0.0)
                respawnParticle(s, p);
            for (int a = 0; a < 3; ++a)
                p.position[a] = float(p.position[a] + k * p.velocity[a]);
            p.life -= decay;
            p.brightness = std::max(0.0, s.fade * p.life);
            if (p.position[main] > s.L + 1.0 || p.life <= 0.0)
                respawnParticle(s, p);
            drawTrail(s, p, segments);
        }
        break;
    }
    default:
        break;
    }

    m_time.store(procedural::nextTime(t, s.stepSize));
}

// ---------------------------------------------------------------------------
// Cover picture

void ParticleBurstEffectBase::drawCover(QPixmap& cover)
{
    const int v = variant();
    if (!validVariant(v))
        return;
    const QColor inner(kVariants[v].coverInner);
    const QColor outer(kVariants[v].coverOuter);
    procedural::prepareCover(cover);
    QPainter painter(&cover);
    QRadialGradient gradient(QPointF(50, 33), 48);
    gradient.setColorAt(0.0, inner);
    gradient.setColorAt(1.0, outer);
    painter.fillRect(cover.rect(), gradient);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        QColor brush = i % 2 == 0 ? QColor(255, 255, 255, 145) : inner;
        if (i % 2 != 0)
            brush.setAlpha(120);
        painter.setBrush(brush);
        const double r = 3.0 + 0.4 * i;
        painter.drawEllipse(QRectF(18 + 11 * i - r, 20 + 8 * (i % 3) - r, 2 * r, 2 * r));
    }
    painter.setPen(QPen(QColor(255, 255, 255, 95), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(18, 45), QPointF(72, 18));
    painter.drawLine(QPointF(28, 50), QPointF(78, 27));
}

// ---------------------------------------------------------------------------
// Settings panel

void ParticleBurstEffectBase::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    addSpeedControl();

    // Shown before the handlers are connected: the defaults stay exact.
    m_params.addControls(panel, panelLayout, lifetimeGuard(), true);
    panelLayout->addWidget(m_axes.build(panel, panelFont, lifetimeGuard(), [this](int bit) { setDirection(bit); }));

    auto* countRow = new QWidget(panel);
    QBoxLayout* countLayout = procedural::rowLayout(countRow);
    m_countLabel = procedural::rowLabel(countRow, panelFont);
    countLayout->addWidget(m_countLabel.data());
    auto* box = new QSpinBox(countRow);
    box->setRange(kMinCount, kMaxCount);
    // Filled before its handler is connected: a count above the box's range
    // (the Rain Drop's 220) stays until the box's value changes.
    box->setValue(m_count.load());
    m_countBox = box;
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), lifetimeGuard(),
                     [this](int value) { m_count.store(value); });
    countLayout->addWidget(box);
    panelLayout->addWidget(countRow);

    panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));

    followLanguage([this]() { refreshLabels(); });
    m_axes.mark(directionValue());
}

void ParticleBurstEffectBase::refreshLabels()
{
    const bool cn = lumensdk::isChineseLanguage();
    m_axes.refreshLabel();
    if (QLabel* label = m_countLabel.data())
        label->setText(cn ? QStringLiteral("数量:") : QStringLiteral("Count:"));
    refreshSpeedLabel();

    const int v = variant();
    const VariantSpec* spec = validVariant(v) ? &kVariants[v] : nullptr;
    m_params.setLabels(cn, {{Size, spec ? spec->size : nullptr},
                            {DetailA, spec ? spec->detailA : nullptr},
                            {DetailB, spec ? spec->detailB : nullptr}});
    if (CSliderSpinbox* spread = m_params.control(Spread))
        spread->setVisible(v != CometTrail);
}

// ---------------------------------------------------------------------------
// Leaves

FireworkEffect::FireworkEffect()
    : ParticleBurstEffectBase(10, QStringLiteral("Firework"), Firework)
{
}

ProceduralEffectBase* FireworkEffect::createInstance()
{
    return new FireworkEffect;
}

ParticleFountainEffect::ParticleFountainEffect()
    : ParticleBurstEffectBase(11, QStringLiteral("Particle Fountain"), ParticleFountain)
{
}

ProceduralEffectBase* ParticleFountainEffect::createInstance()
{
    return new ParticleFountainEffect;
}

CometTrailEffect::CometTrailEffect()
    : ParticleBurstEffectBase(20, QStringLiteral("Comet Trail"), CometTrail)
{
}

ProceduralEffectBase* CometTrailEffect::createInstance()
{
    return new CometTrailEffect;
}

StarFieldEffect::StarFieldEffect()
    : ParticleBurstEffectBase(19, QStringLiteral("Star Field"), StarField)
{
}

ProceduralEffectBase* StarFieldEffect::createInstance()
{
    return new StarFieldEffect;
}

RainDropEffect::RainDropEffect()
    : ParticleBurstEffectBase(23, QStringLiteral("Rain Drop"), RainDrop)
{
}

ProceduralEffectBase* RainDropEffect::createInstance()
{
    return new RainDropEffect;
}
