#include "StageLightingEffects.h"

#include "CSliderSpinbox.h"
#include "LanguageNotifier.h"

#include <QAction>
#include <QActionGroup>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace stagelight;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// A parameter's initial value holds before the variant's own values.
using ParamSpec = procedural::ParamSpec;

// Panel rows and generic defaults; the control shows value × 1000.
const ParamSpec kParams[ParamCount] = {
    {kWidth, "Width", "宽度", 50, 1000, 0.28},
    {kFocus, "Focus", "聚焦", 0, 1000, 0.72},
    {kSweep, "Sweep", "扫描", 0, 1000, 0.55},
    {kTone, "Tone", "色调", 0, 1000, 0.0},
    {kBrightness, "Brightness", "亮度", 50, 2600, 1.45},
    {kGlow, "Glow", "辉光", 0, 1000, 0.5},
    {kDetailA, "Detail A", "细节A", 0, 1000, 0.5},
    {kDetailB, "Detail B", "细节B", 0, 1000, 0.45},
    {kColorR, "Red", "红", 0, 1000, 0.18},
    {kColorG, "Green", "绿", 0, 1000, 0.92},
    {kColorB, "Blue", "蓝", 0, 1000, 0.55},
};

struct VariantSpec
{
    const char* chinese;
    double step;
    double values[ParamCount];  // in Param order
    const char* detailA[2];     // English, Chinese
    const char* detailB[2];
    int coverBase[3];
    double coverWeight;
    int coverEnd[3];
};

const VariantSpec kVariants[VariantCount] = {
    {"体积光束", 0.03, {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.45, 0.82, 1.0},
     {"Cone", "锥角"}, {"Haze", "雾量"}, {92, 190, 255}, 0.82, {10, 18, 54}},
    {"激光扇", 0.06, {0.74, 0.54, 0.76, 0, 2.15, 0.74, 0.78, 0.64, 0.12, 1.0, 0.38},
     {"Beams", "束数"}, {"Span", "张角"}, {0, 255, 132}, 0.92, {0, 34, 18}},
    {"爆闪", 0.09, {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.8, 0.88, 1.0},
     {"Duty", "占空"}, {"Decay", "余辉"}, {255, 255, 255}, 0.7, {76, 76, 126}},
    {"摇头扫场", 0.05, {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 1.0, 0.72, 0.24},
     {"Pan", "摆幅"}, {"Edge", "边缘"}, {255, 224, 128}, 0.8, {52, 34, 12}},
    {"矩阵盲灯", 0.075, {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 1.0, 0.95, 0.72},
     {"Cells", "阵列"}, {"Bloom", "绽放"}, {255, 255, 244}, 0.68, {68, 68, 42}},
    {"隧道扫描", 0.045, {0.28, 0.72, 0.55, 0, 1.45, 0.5, 0.5, 0.45, 0.18, 0.96, 0.92},
     {"Rings", "环数"}, {"Spin", "转速"}, {0, 226, 255}, 0.86, {10, 14, 34}},
};

const int kRepeatChoices[4] = {1, 6, 8, 12};

bool validVariant(int v)
{
    return v >= 0 && v < VariantCount;
}

// Limited to [0, 1]; NaN counts as not above 0. Spelt as maxsd then minsd:
// the compiler turns std::max/std::min into branches on the data here, and
// these mispredict wherever a picture crosses a limit.
inline double clamp01(double x)
{
#if defined(__SSE2__)
    const __m128d lifted = _mm_max_sd(_mm_set_sd(x), _mm_setzero_pd());
    return _mm_cvtsd_f64(_mm_min_sd(lifted, _mm_set_sd(1.0)));
#else
    return std::min(std::max(0.0, x), 1.0);
#endif
}

// 8-bit channel of a real component in [0, 1], rounded as QColor stores
// and reads it.
inline unsigned channel8(double c)
{
    const unsigned c16 = unsigned(c * 65535.0 + 0.5);
    return (c16 - (c16 >> 8) + 0x80u) >> 8;
}

// The target index of a source index moved by a map coordinate: the integer
// part of their sum, or -1 outside 0..size-1 (also for coordinates too large
// for an int).
inline int shiftedIndex(int index, double offset, int size)
{
    const double d = double(index) + offset;
    if (!(d > -1.0 && d < double(size)))
        return -1;
    return int(d);
}

// Normalised coordinate of index i along an axis of n cells: -1 .. 1, and -1
// for a single cell.
inline double normalised(int i, int n)
{
    const double d = n >= 2 ? double(n - 1) : 1.0;
    return 2.0 * i / d - 1.0;
}

// Everything a frame reads of the effect, loaded once at its start.
struct FrameParams
{
    double W, F, Sw, T, B, G, A, D;
    double cr, cg, cb;  // configured colour, limited to [0, 1]
    int variant;
    int repeat;
    int post;
    double t;
};

// Per-variant lift, hue, saturation and tint weight.
struct Look
{
    double lift;
    double hue;
    double saturation;
    double tint;
};

Look lookOf(const FrameParams& p)
{
    switch (p.variant) {
    case VolumetricBeam: return {0.2, 190 + 120 * p.T, 0.45, 0.84};
    case LaserFan: return {0.2, 120 + 90 * p.T, 0.95, 0.92};
    case StrobeBurst: return {0.25, 210 + 120 * p.T, 0.12 + 0.2 * p.W, 0.72};
    case MovingHeadSweep: return {0.18, 32 + 70 * p.T, 0.65, 0.82};
    case MatrixBlinder: return {0.22, 45 + 30 * p.T, 0.08 + 0.1 * p.W, 0.7};
    case TunnelScanner: return {0.18, 185 + 130 * p.T, 0.82, 0.86};
    default: return {0.0, 0.0, 0.0, 0.0};
    }
}

// The colour of a cell from its intensity, without building a QColor per
// cell: HSV is linear in the value, so the hue's colour at value 1 is
// scaled, then mixed with the configured colour and brightened.
struct Shader
{
    double lift;
    double hrKeep, hgKeep, hbKeep;  // hue and saturation at value 1, × (1 - tint)
    double cr, cg, cb;     // configured colour × tint
    double bright;
    double B;
    double glowGain;       // 1.1 + 0.12 Glow
    double opacity;
    bool quantize;
    int levels;

    // The colour word of a covered cell with intensity I (any real).
    Q_ALWAYS_INLINE int word(double I) const
    {
        I = clamp01(I);
        const double value = clamp01(I + lift);
        const double r = clamp01(clamp01(cr + hrKeep * value) * bright);
        const double g = clamp01(clamp01(cg + hgKeep * value) * bright);
        const double b = clamp01(clamp01(cb + hbKeep * value) * bright);
        if (quantize)
            I = std::floor(I * levels) / double(levels - 1);
        const double alphaF = clamp01(I * B);
        if (!(alphaF > 0.01))
            return 0;
        const double a = clamp01(alphaF * glowGain) * opacity;
        const unsigned alpha = std::min(unsigned(a), 255u);
        return int((alpha << 24) | (channel8(r) << 16) | (channel8(g) << 8) | channel8(b));
    }

    // word() of two cells at once, lane by lane the same operations (so the
    // same words); without quantizing, which needs a floor per lane.
    Q_ALWAYS_INLINE void words(double I0, double I1, int& w0, int& w1) const
    {
#if defined(__SSE2__)
        const __m128d zero = _mm_setzero_pd();
        const __m128d one = _mm_set1_pd(1.0);
        auto clamp = [&](__m128d x) { return _mm_min_pd(_mm_max_pd(x, zero), one); };
        const __m128d I = clamp(_mm_set_pd(I1, I0));
        const __m128d value = clamp(_mm_add_pd(I, _mm_set1_pd(lift)));
        const __m128d brightV = _mm_set1_pd(bright);
        auto channel = [&](double c, double keep) {
            const __m128d x = clamp(_mm_mul_pd(clamp(_mm_add_pd(_mm_set1_pd(c), _mm_mul_pd(_mm_set1_pd(keep), value))), brightV));
            // channel8: the 16-bit value (below 2^31, so a signed conversion
            // gives the same integer), then 8 bits.
            const __m128i c16 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(65535.0)), _mm_set1_pd(0.5)));
            return _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(c16, _mm_srli_epi32(c16, 8)), _mm_set1_epi32(0x80)), 8);
        };
        const __m128i r = channel(cr, hrKeep);
        const __m128i g = channel(cg, hgKeep);
        const __m128i b = channel(cb, hbKeep);
        const __m128d alphaF = clamp(_mm_mul_pd(I, _mm_set1_pd(B)));
        const __m128d lit = _mm_cmpgt_pd(alphaF, _mm_set1_pd(0.01));
        // a lies in [0, 255]: no limit needed after the conversion.
        const __m128d a = _mm_mul_pd(clamp(_mm_mul_pd(alphaF, _mm_set1_pd(glowGain))), _mm_set1_pd(opacity));
        const __m128i alpha = _mm_cvttpd_epi32(a);
        __m128i w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(alpha, 24), _mm_slli_epi32(r, 16)),
                                 _mm_or_si128(_mm_slli_epi32(g, 8), b));
        // The 64-bit lane masks to the two low 32-bit lanes.
        w = _mm_and_si128(w, _mm_shuffle_epi32(_mm_castpd_si128(lit), _MM_SHUFFLE(3, 3, 2, 0)));
        w0 = _mm_cvtsi128_si32(w);
        w1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 1, 1)));
#else
        w0 = word(I0);
        w1 = word(I1);
#endif
    }
};

// The Laser Fan's beam series Σ exp(-k |φ - c_i|) over evenly spaced centres
// c_i = c0 + i·δ, i = 0..count-1, in constant time per cell: the beams on
// each side of φ form a geometric series from the nearest one.
struct BeamSeries
{
    int count = 0;
    double c0 = 0.0;
    double delta = 0.0;
    double k = 0.0;
    bool direct = true;            // sum term by term (one beam, or spacing unfit for the series)
    double invDelta = 0.0;
    double ratio = 0.0;            // r = exp(-k δ)
    const double* sums = nullptr;  // sums[j] = Σ_{m<j} r^m

    void prepare(std::vector<double>& storage)
    {
        const double kd = k * delta;
        direct = count <= 1 || !(delta > 0.0) || !(k >= 0.0) || !(kd <= 600.0);
        if (direct)
            return;
        invDelta = 1.0 / delta;
        ratio = std::exp(-kd);
        storage.assign(size_t(count) + 1, 0.0);
        for (int j = 1; j <= count; ++j)
            storage[size_t(j)] = storage[size_t(j) - 1] * ratio + 1.0;
        sums = storage.data();
    }

    Q_ALWAYS_INLINE double at(double phi) const
    {
        if (count <= 0)
            return 0.0;
        if (direct) {
            double sum = 0.0;
            for (int i = 0; i < count; ++i)
                sum += std::exp(-k * std::fabs(phi - (c0 + i * delta)));
            return sum;
        }
        // Beams 0..j-1 lie at or left of φ, j..count-1 right of it.
        const double rel = (phi - c0) * invDelta;
        if (!(rel >= 0.0))
            return std::exp(-k * (c0 - phi)) * sums[count];
        if (rel >= double(count - 1)) {
            const double last = c0 + (count - 1) * delta;
            if (phi >= last)
                return std::exp(-k * (phi - last)) * sums[count];
        }
        int j = std::min(int(rel) + 1, count - 1);
        if (c0 + j * delta <= phi)
            ++j;
        if (j >= count)
            return std::exp(-k * (phi - (c0 + (count - 1) * delta))) * sums[count];
        // 0 < j < count: φ lies between beams j-1 and j (within rounding), so
        // the left term is in [r, 1] and the right one is r over it.
        const double left = std::exp(-k * std::max(0.0, phi - (c0 + (j - 1) * delta)));
        const double right = std::min(1.0, ratio / left);
        return left * sums[j] + right * sums[count - j];
    }

    // at() in two halves for the series form (not direct, count > 0), so
    // that a row's exponentials can be taken in one tight loop: split gives
    // the exponent of φ's one exponential and a code for join (-1: the whole
    // series scaled by it; j: φ lies between beams j-1 and j); join turns the
    // exponential into the sum. Same operations as at().
    Q_ALWAYS_INLINE int split(double phi, double& exponent) const
    {
        const double rel = (phi - c0) * invDelta;
        if (!(rel >= 0.0)) {
            exponent = -k * (c0 - phi);
            return -1;
        }
        if (rel >= double(count - 1)) {
            const double last = c0 + (count - 1) * delta;
            if (phi >= last) {
                exponent = -k * (phi - last);
                return -1;
            }
        }
        int j = std::min(int(rel) + 1, count - 1);
        if (c0 + j * delta <= phi)
            ++j;
        if (j >= count) {
            exponent = -k * (phi - (c0 + (count - 1) * delta));
            return -1;
        }
        exponent = -k * std::max(0.0, phi - (c0 + (j - 1) * delta));
        return j;
    }

    Q_ALWAYS_INLINE double join(double e, int j) const
    {
        if (j < 0)
            return e * sums[count];
        const double right = std::min(1.0, ratio / e);
        return e * sums[j] + right * sums[count - j];
    }
};

// Cells of a row taken together where a cell takes several library calls
// (a divisor of 1024, so that the stop request is polled where the cell loop
// polls it).
constexpr int kCallChunk = 256;

// n of the Laser Fan, the integer part of 7 A + 4 F, kept to the beam limit
// (below -3 no beam is drawn).
int laserBeamIndex(double A, double F)
{
    const double n = std::trunc(7 * A + 4 * F);
    if (std::isnan(n))
        return -4;
    return int(std::clamp(n, -4.0, double(kMaxLaserBeams - 4)));
}

} // namespace

namespace {

// The rational approximation of atan(t) - t on t² (numerator, denominator).
constexpr double kAtanP[5] = {-8.750608600031904122785e-1, -1.615753718733365076637e1, -7.500855792314704667340e1,
                              -1.228866684490136173410e2, -6.485021904942025371773e1};
constexpr double kAtanQ[5] = {2.485846490142306297962e1, 1.650270098316988542046e2, 4.328810604912902668951e2,
                              4.853903996359136964868e2, 1.945506571482613964425e2};

Q_ALWAYS_INLINE double arcTangentInline(double y, double x)
{
    // Range reduction to |t| <= 0.66 and a rational approximation of
    // atan(t) - t on t², with the π/4 and π/2 offsets split in two parts so
    // that their rounding does not show.
    const double* const P = kAtanP;
    const double* const Q = kAtanQ;
    constexpr double kTan3Pi8 = 2.41421356237309504880;
    constexpr double kMoreBits = 6.123233995736765886130e-17;
    constexpr double kPiOver2 = 1.57079632679489661923;
    constexpr double kPiOver4 = 7.85398163397448309616e-1;

    if (std::isnan(x) || std::isnan(y))
        return x + y;
    if (x == 0.0) {
        if (y == 0.0)
            return std::signbit(x) ? std::copysign(kPi, y) : y;
        return std::copysign(kPiOver2, y);
    }
    if (std::isinf(x) || std::isinf(y))
        return std::atan2(y, x);

    // atan(|y / x|) from |x| and |y| with a single division for the
    // reduction: t = |y|/|x|, (|y| - |x|)/(|y| + |x|) or -|x|/|y|.
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool far = ay > kTan3Pi8 * ax;
    const bool mid = ay > 0.66 * ax;
    const double num = far ? -ax : (mid ? ay - ax : ay);
    const double den = far ? ay : (mid ? ay + ax : ax);
    const double base = far ? kPiOver2 : (mid ? kPiOver4 : 0.0);
    const double extra = far ? kMoreBits : (mid ? 0.5 * kMoreBits : 0.0);
    const double a = num / den;
    const double z = a * a;
    const double pz = (((P[0] * z + P[1]) * z + P[2]) * z + P[3]) * z + P[4];
    const double qz = ((((z + Q[0]) * z + Q[1]) * z + Q[2]) * z + Q[3]) * z + Q[4];
    double angle = base + (a * (z * pz / qz) + a + extra);
    // angle is atan(|y / x|) in [0, π/2]; place it in its quadrant.
    if (x < 0.0)
        angle = kPi - angle;
    return std::copysign(angle, y);
}

#if defined(__SSE2__)
// e^x of two values at once for the Laser Fan's chunks, within about half a
// unit in the last place like the library's (the colour words it gives are
// the library's): x = n ln2/64 + r with |r| <= ln2/128, e^r - 1 by its Taylor
// series to r^6, 2^(n/64) from a table as a rounded part and its remainder.
// Values beyond ±700 and NaN go to std::exp.
struct ExpTable
{
    double hi[64];
    double lo[64];
    ExpTable()
    {
        for (int j = 0; j < 64; ++j) {
            const long double v = std::exp2l((long double)j / 64.0L);
            hi[j] = double(v);
            lo[j] = double(v - (long double)hi[j]);
        }
    }
};

const ExpTable& expTable()
{
    static const ExpTable table;
    return table;
}

Q_ALWAYS_INLINE __m128d expPair(__m128d x, const ExpTable& table)
{
    const __m128d limit = _mm_set1_pd(700.0);
    const __m128d ax = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    // Not (|x| <= 700): also true for NaN.
    if (_mm_movemask_pd(_mm_cmpnle_pd(ax, limit)) != 0) {
        double v[2];
        _mm_storeu_pd(v, x);
        return _mm_set_pd(std::exp(v[1]), std::exp(v[0]));
    }
    constexpr double kInvStep = 64.0 / 0.693147180559945309417232121458;  // 64 / ln 2
    // ln2/64 in two parts; the first has its low 16 bits zero, so n times it
    // is exact for |n| < 2^16 (|x| <= 700 gives |n| <= 64640).
    constexpr double kStepHi = 0x1.62e42fefa0000p-7;
    constexpr double kStepLo = 0x1.cf79abc9e3b3ap-46;
    const __m128d shifter = _mm_set1_pd(0x1.8p52);
    const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kInvStep)), shifter);
    const __m128d n = _mm_sub_pd(shifted, shifter);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(n, _mm_set1_pd(kStepHi))), _mm_mul_pd(n, _mm_set1_pd(kStepLo)));
    // e^r - 1 = r + r^2 (1/2 + r (1/6 + r (1/24 + r (1/120 + r/720)))).
    __m128d poly = _mm_add_pd(_mm_mul_pd(r, _mm_set1_pd(1.0 / 720.0)), _mm_set1_pd(1.0 / 120.0));
    poly = _mm_add_pd(_mm_mul_pd(poly, r), _mm_set1_pd(1.0 / 24.0));
    poly = _mm_add_pd(_mm_mul_pd(poly, r), _mm_set1_pd(1.0 / 6.0));
    poly = _mm_add_pd(_mm_mul_pd(poly, r), _mm_set1_pd(0.5));
    const __m128d em1 = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, r), poly));
    // n sits in the low bits of the shifted value's mantissa.
    const __m128i bits = _mm_castpd_si128(shifted);
    const int n0 = _mm_cvtsi128_si32(bits);
    const int n1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128d hi = _mm_set_pd(table.hi[n1 & 63], table.hi[n0 & 63]);
    const __m128d lo = _mm_set_pd(table.lo[n1 & 63], table.lo[n0 & 63]);
    const __m128d mantissa = _mm_add_pd(hi, _mm_add_pd(_mm_mul_pd(hi, em1), lo));
    // 2^(n >> 6), exact: |n >> 6| <= 1010 keeps it a normal number.
    const __m128i e = _mm_set_epi64x((long long)((n1 >> 6) + 1023) << 52, (long long)((n0 >> 6) + 1023) << 52);
    return _mm_mul_pd(mantissa, _mm_castsi128_pd(e));
}

// std::exp over an array in place, two at a time.
void expArray(double* v, int m)
{
    const ExpTable& table = expTable();
    int i = 0;
    for (; i + 1 < m; i += 2)
        _mm_storeu_pd(v + i, expPair(_mm_loadu_pd(v + i), table));
    if (i < m)
        _mm_store_sd(v + i, expPair(_mm_set1_pd(v[i]), table));
}
#else
void expArray(double* v, int m)
{
    for (int i = 0; i < m; ++i)
        v[i] = std::exp(v[i]);
}
#endif

#if defined(__SSE2__)
// arcTangentInline of two (y, x) pairs, lane by lane the same operations;
// false (nothing written) when a lane needs one of its special cases (a NaN,
// an infinity or x = 0).
Q_ALWAYS_INLINE bool arcTangentPair(__m128d y, __m128d x, double* out)
{
    constexpr double kTan3Pi8 = 2.41421356237309504880;
    constexpr double kMoreBits = 6.123233995736765886130e-17;
    constexpr double kPiOver2 = 1.57079632679489661923;
    constexpr double kPiOver4 = 7.85398163397448309616e-1;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d ax = _mm_andnot_pd(sign, x);
    const __m128d ay = _mm_andnot_pd(sign, y);
    const __m128d inf = _mm_set1_pd(HUGE_VAL);
    const __m128d special = _mm_or_pd(_mm_or_pd(_mm_cmpunord_pd(x, y), _mm_cmpeq_pd(x, _mm_setzero_pd())),
                                      _mm_or_pd(_mm_cmpeq_pd(ax, inf), _mm_cmpeq_pd(ay, inf)));
    if (_mm_movemask_pd(special) != 0)
        return false;
    auto select = [](__m128d mask, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); };
    const __m128d far = _mm_cmpgt_pd(ay, _mm_mul_pd(_mm_set1_pd(kTan3Pi8), ax));
    const __m128d mid = _mm_cmpgt_pd(ay, _mm_mul_pd(_mm_set1_pd(0.66), ax));
    const __m128d num = select(far, _mm_xor_pd(ax, sign), select(mid, _mm_sub_pd(ay, ax), ay));
    const __m128d den = select(far, ay, select(mid, _mm_add_pd(ay, ax), ax));
    const __m128d base = select(far, _mm_set1_pd(kPiOver2), _mm_and_pd(mid, _mm_set1_pd(kPiOver4)));
    const __m128d extra = select(far, _mm_set1_pd(kMoreBits), _mm_and_pd(mid, _mm_set1_pd(0.5 * kMoreBits)));
    const __m128d a = _mm_div_pd(num, den);
    const __m128d z = _mm_mul_pd(a, a);
    auto step = [&](__m128d acc, double c) { return _mm_add_pd(_mm_mul_pd(acc, z), _mm_set1_pd(c)); };
    const __m128d pz = step(step(step(step(_mm_set1_pd(kAtanP[0]), kAtanP[1]), kAtanP[2]), kAtanP[3]), kAtanP[4]);
    const __m128d qz =
        step(step(step(step(_mm_add_pd(z, _mm_set1_pd(kAtanQ[0])), kAtanQ[1]), kAtanQ[2]), kAtanQ[3]), kAtanQ[4]);
    const __m128d ratio = _mm_div_pd(_mm_mul_pd(z, pz), qz);
    __m128d angle = _mm_add_pd(base, _mm_add_pd(_mm_add_pd(_mm_mul_pd(a, ratio), a), extra));
    angle = select(_mm_cmplt_pd(x, _mm_setzero_pd()), _mm_sub_pd(_mm_set1_pd(kPi), angle), angle);
    angle = _mm_or_pd(_mm_andnot_pd(sign, angle), _mm_and_pd(sign, y));
    _mm_storeu_pd(out, angle);
    return true;
}
#endif

} // namespace

double stagelight::arcTangent2(double y, double x)
{
    return arcTangentInline(y, x);
}

void stagelight::exponentials(double* values, int count)
{
    expArray(values, count);
}

QColor stagelight::hsvColour(double hue, double saturation, double value)
{
    return QColor::fromHsvF(clamp01(hue / 360.0), clamp01(saturation), clamp01(value), 1.0);
}

// ---------------------------------------------------------------------------
// Construction

StageLightingEffectBase::StageLightingEffectBase(int rtype, const QString& englishTitle, int variant)
    : ProceduralEffectBase(rtype, englishTitle, variant)
{
    for (int i = 0; i < ParamCount; ++i)
        m_params[i].store(kParams[i].initial);
    double step = 0.0;
    if (validVariant(variant)) {
        const VariantSpec& v = kVariants[variant];
        for (int i = 0; i < ParamCount; ++i)
            m_params[i].store(v.values[i]);
        setChineseTitle(QString::fromUtf8(v.chinese));
        step = v.step;
    }
    setDefaultStep(step);
    finishConstruction();
}

StageLightingEffectBase::~StageLightingEffectBase() = default;

QString StageLightingEffectBase::familyName() const
{
    return QStringLiteral("StageLightingEffectBase");
}

// ---------------------------------------------------------------------------
// Parameters

double StageLightingEffectBase::parameter(Param p) const
{
    return m_params[p].load();
}

void StageLightingEffectBase::setParameter(Param p, double value)
{
    if (CSliderSpinbox* control = m_controls[p].data())
        control->setVal(value * 1000.0);
    // setVal ignores a value equal to the one shown, and value × 1000 / 1000
    // need not give value back: the stored value is set as given.
    m_params[p].store(value);
    if (p == Tone || p == ColorR || p == ColorG || p == ColorB)
        drawCover(coverPix);
}

CSliderSpinbox* StageLightingEffectBase::parameterControl(Param p) const
{
    return m_controls[p].data();
}

void StageLightingEffectBase::setRepeatCount(int n)
{
    m_repeat.store(std::clamp(n, 1, 12));
    refreshTransformTexts();
}

void StageLightingEffectBase::setTransform(int t)
{
    m_transform.store(std::clamp(t, 0, 3));
    refreshTransformTexts();
}

void StageLightingEffectBase::AnimateReset()
{
    m_time.store(0.0);
    requestBufferClear();
}

QColor StageLightingEffectBase::tintWithConfigured(const QColor& colour, double m) const
{
    m = clamp01(m);
    const double cr = clamp01(m_params[ColorR].load());
    const double cg = clamp01(m_params[ColorG].load());
    const double cb = clamp01(m_params[ColorB].load());
    return QColor::fromRgbF(clamp01(cr * m + colour.redF() * (1.0 - m)), clamp01(cg * m + colour.greenF() * (1.0 - m)),
                            clamp01(cb * m + colour.blueF() * (1.0 - m)));
}

// ---------------------------------------------------------------------------
// Persistence and cloning

QStringList StageLightingEffectBase::familyKeys() const
{
    QStringList keys;
    for (const ParamSpec& s : kParams)
        keys << s.key;
    keys << kTransformScale << kTransformPost;
    return keys;
}

void StageLightingEffectBase::writeFamilyKeys(QXmlStreamWriter* w)
{
    for (int i = 0; i < ParamCount; ++i)
        w->writeTextElement(kParams[i].key, procedural::realText(m_params[i].load()));
    w->writeTextElement(kTransformScale, QString::number(m_repeat.load()));
    w->writeTextElement(kTransformPost, QString::number(m_transform.load()));
}

void StageLightingEffectBase::readFamilyKey(const QString& name, const QString& text)
{
    for (int i = 0; i < ParamCount; ++i) {
        if (name == kParams[i].key) {
            setParameter(Param(i), procedural::readReal(text));
            return;
        }
    }
    if (name == kTransformScale)
        setRepeatCount(procedural::readInt(text));
    else if (name == kTransformPost)
        setTransform(procedural::readInt(text));
}

void StageLightingEffectBase::copyFamilyStateTo(ProceduralEffectBase* target)
{
    auto* clone = dynamic_cast<StageLightingEffectBase*>(target);
    if (!clone)
        return;
    for (int i = 0; i < ParamCount; ++i)
        clone->setParameter(Param(i), m_params[i].load());
    clone->setRepeatCount(m_repeat.load());
    clone->setTransform(m_transform.load());
    // The copy continues the animation where this one stands.
    clone->m_time.store(m_time.load());
}

// ---------------------------------------------------------------------------
// Rendering

bool StageLightingEffectBase::RenderFrame()
{
    if (!IRender::RenderFrame())
        return false;
    const procedural::FrameTarget target = frameTarget();
    if (!target.buffer) {
        // A bound layer without cells: nothing to draw, the clock runs on.
        const double next = time() + target.step;
        m_time.store(next > 1000.0 ? 0.0 : next);
        return true;
    }
    return shadeFrame(target);
}

bool StageLightingEffectBase::shadeFrame(const procedural::FrameTarget& target)
{
    FrameParams p;
    p.W = m_params[Width].load(std::memory_order_relaxed);
    p.F = m_params[Focus].load(std::memory_order_relaxed);
    p.Sw = m_params[Sweep].load(std::memory_order_relaxed);
    p.T = m_params[Tone].load(std::memory_order_relaxed);
    p.B = m_params[Brightness].load(std::memory_order_relaxed);
    p.G = m_params[Glow].load(std::memory_order_relaxed);
    p.A = m_params[DetailA].load(std::memory_order_relaxed);
    p.D = m_params[DetailB].load(std::memory_order_relaxed);
    p.cr = clamp01(m_params[ColorR].load(std::memory_order_relaxed));
    p.cg = clamp01(m_params[ColorG].load(std::memory_order_relaxed));
    p.cb = clamp01(m_params[ColorB].load(std::memory_order_relaxed));
    p.variant = variant();
    p.repeat = m_repeat.load(std::memory_order_relaxed);
    p.post = m_transform.load(std::memory_order_relaxed);
    p.t = m_time.load();
    const double t = p.t;

    // --- colour of a cell from its intensity ---------------------------------
    const Look look = lookOf(p);
    const QColor hue = stagelight::hsvColour(look.hue, look.saturation, 1.0);
    Shader sh;
    sh.lift = look.lift;
    const double tint = clamp01(look.tint);
    sh.hrKeep = hue.redF() * (1.0 - tint);
    sh.hgKeep = hue.greenF() * (1.0 - tint);
    sh.hbKeep = hue.blueF() * (1.0 - tint);
    sh.cr = p.cr * tint;
    sh.cg = p.cg * tint;
    sh.cb = p.cb * tint;
    sh.bright = 0.84 + 0.42 * p.B;
    sh.B = p.B;
    sh.glowGain = 1.1 + 0.12 * p.G;
    sh.opacity = double(std::clamp(target.opacity, 0, 255));
    sh.quantize = p.post == Quantize;
    sh.levels = std::clamp(p.repeat + 2, 3, 12);

    // --- coordinates ---------------------------------------------------------
    const int X = target.x;
    const int Y = target.y;
    const int Z = target.z;
    m_nx.resize(size_t(X));
    m_ny.resize(size_t(Y));
    m_nz.resize(size_t(Z));
    m_v.resize(size_t(Y));
    for (int i = 0; i < X; ++i)
        m_nx[size_t(i)] = normalised(i, X);
    for (int i = 0; i < Y; ++i) {
        m_ny[size_t(i)] = normalised(i, Y);
        m_v[size_t(i)] = double(i) / (Y >= 2 ? double(Y - 1) : 1.0);
    }
    for (int i = 0; i < Z; ++i)
        m_nz[size_t(i)] = normalised(i, Z);
    const double c = p.repeat > 1 ? double(p.repeat) : 1.0;
    const bool warp = p.post == Warp;
    const bool kaleidoscope = p.post == Kaleidoscope;
    const double sector = p.repeat >= 4 ? kTwoPi / p.repeat : kTwoPi / 3.0;

    // Warp constants.
    const double wg = 0.1 + 0.24 * p.G;
    const double wqk = 2.2 + 5 * p.W, wqt = (1.2 + 2 * p.Sw) * t;
    const double wpk = 2 + 4 * p.F, wpt = (1 + 2 * p.D) * t;
    const double wsk = 1.2 + 2.2 * p.A, wst = 0.8 * t;

    // --- per-variant constants ------------------------------------------------
    const double W = p.W, F = p.F, Sw = p.Sw, A = p.A, D = p.D;
    // Volumetric Beam
    const double vbShift = std::sin((1.2 + 2.4 * Sw) * t) * (0.12 + 0.65 * Sw);
    const double vbWave = (0.18 + 0.1 * A) * 0.35;
    const double vbWaveK = 2.5 + 5 * F + 4 * D, vbWaveT = 0.9 * t;
    const double vbCore = 8 + 22 * F + 12 * D;
    const double vbHaloQ = 0.22 + 0.26 * D, vbHalo = 2.2 + 4.5 * W;
    const double vbFallE = 0.45 + 0.25 * A, vbFallK = 1.2 + 1.8 * D;
    const double vbGain = 0.3 + 0.9 * W;
    // Laser Fan
    const double lfOsc = std::sin((2 + 5 * Sw) * t);
    const int n = laserBeamIndex(A, F);
    BeamSeries beams;
    if (n >= -3) {
        const int last = n + 3;  // beams i = 0 .. last
        const double spread = 0.92 + 1.55 * W + 1.1 * D;
        beams.count = last + 1;
        beams.delta = spread / std::max(1, last);
        beams.c0 = (0.35 + 1.1 * Sw) * lfOsc - spread * 0.5;
        beams.k = 8 + 12 * F + 8 * D;
        beams.prepare(m_beamSums);
    }
    const double lfE1 = 0.18 + 0.55 * W + 0.45 * D;
    const double lfE2 = 0.16 + 0.48 * W;
    const double lfE3 = 0.32 + 0.8 * F;
    const double lfE4 = 1 + F, lfE4P = 0.9 + 1.2 * W;
    const double lfGain = 0.86 + 0.42 * F;
    // e4 splits into a column and a row factor when neither can overflow.
    const bool lfSplitE4 = lfE4 >= 0.0 && lfE4P >= 0.0;
    const bool lfWarpJoined = lfSplitE4 && lfE3 >= 0.0 && lfE2 >= 0.0;
    // Strobe Burst
    const double sbPulse = 0.5 + 0.5 * std::sin((14 + 26 * Sw) * t);
    const double sbH = 0.78 - 0.26 * F - 0.18 * A;
    const double sbFlash = sbPulse <= sbH ? 0.0 : clamp01((sbPulse - sbH) / std::max(1 - sbH, 0.04));
    const double sbRadius = sbPulse * (0.2 + 0.55 * W + 0.3 * D) + 0.08;
    const double sbRingK = 8 + 18 * F + 10 * D;
    const double sbSparkK = 10 + 18 * Sw, sbSparkT = 10 * t;
    const double sbFlashTerm = 0.75 * sbFlash;
    // Moving Head Sweep
    const double mhP = std::sin((1.8 + 3.6 * Sw) * t) * (0.25 + 0.6 * Sw);
    const double mhQ = std::sin((1.2 + 2.8 * F + 2.2 * A) * t + 1.4) * (0.2 + 0.45 * W);
    const double mhTheta = (0.9 + 0.6 * A) * std::sin((1.2 + 1.8 * Sw) * t);
    const double mhCos = std::cos(mhTheta), mhSin = std::sin(mhTheta);
    const double mhE1 = 10 + 30 * F + 16 * D;
    const double mhE2 = 1.6 + 3.5 * W + 2.2 * D;
    const double mhFallT = 6 * t;
    // Matrix Blinder
    const double mbGate = 0.5 + 0.5 * std::sin((9 + 20 * Sw) * t) <= 0.64 - 0.16 * F - 0.16 * D ? 0.18 : 1.0;
    const double mbCx = (4 + 7 * W + 10 * A) * kPi;
    const double mbCy = (3 + 5 * F + 8 * A) * kPi;
    const double mbE = 0.45 + 0.6 * W;
    const double mbGlowK = 0.65 + 1.8 * W + 2.6 * D;
    const double mbCellGain = 0.75 + 0.35 * D;
    const bool mbSplitGlow = mbGlowK >= 0.0;
    const bool mbExpLog = mbE > 0.0 && std::isfinite(mbE);
    // Tunnel Scanner
    const double tsRingK = 10 + 20 * W + 16 * D;
    const double tsRadius = 0.42 + 0.2 * std::sin((1.4 + 1.8 * A) * t);
    const double tsSpokeK = 3 + 12 * F;
    const double tsSpokeF = 2 + 4 * F + 4 * A;
    const double tsSpokeT = (2.5 + 5 * Sw + 3.5 * D) * t;
    const double tsDepthK = 0.9 + 1.8 * W;

    const int variantIndex = p.variant;

    // --- terms of a row (y); with warp s moves per column, so only the parts
    // that depend on y alone are kept --------------------------------------------
    m_rowTerm.assign(size_t(Y), 0.0);
    m_rowTerm2.assign(size_t(Y), 0.0);
    m_rowSin.assign(size_t(Y), 0.0);
    m_rowCos.assign(size_t(Y), 0.0);
    for (int j = 0; j < Y; ++j) {
        const double s = m_ny[size_t(j)];
        const double v = m_v[size_t(j)];
        double& r1 = m_rowTerm[size_t(j)];
        double& r2 = m_rowTerm2[size_t(j)];
        switch (variantIndex) {
        case VolumetricBeam:
            r1 = std::pow(1.0 - v, vbFallE);
            if (!warp)
                r2 = clamp01(r1 * (0.45 + 0.55 * std::exp(-vbFallK * std::fabs(s + 0.9))));
            break;
        case LaserFan:
            if (!warp) {
                const double s1 = s - 0.94;
                r1 = std::exp(-lfE3 * std::fabs(s1));
                r2 = lfSplitE4 ? std::exp(-0.26 * s1 * s1 * lfE4) : 0.0;
            }
            break;
        case MovingHeadSweep:
            r1 = std::pow(1.0 - v, 0.42);
            if (!warp) {
                r2 = clamp01(r1 * (0.55 + 0.45 * std::sin(mhFallT + 5 * s)));
            } else {
                // sin(6t + 5s) with s = ny + shift: the row's part here, the
                // column's in the column terms.
                m_rowSin[size_t(j)] = std::sin(mhFallT + 5 * s);
                m_rowCos[size_t(j)] = std::cos(mhFallT + 5 * s);
            }
            break;
        case MatrixBlinder:
            if (!warp) {
                r1 = std::pow(0.5 + 0.5 * std::sin(mbCy * (s + 1)), mbE);
                r2 = mbSplitGlow ? std::exp(-s * s * mbGlowK) : 0.0;
            } else {
                m_rowSin[size_t(j)] = std::sin(mbCy * (s + 1));
                m_rowCos[size_t(j)] = std::cos(mbCy * (s + 1));
            }
            break;
        case TunnelScanner:
            if (!warp)
                r1 = std::exp(-tsDepthK * std::fabs(s));
            break;
        default:
            break;
        }
    }

    m_targetX.resize(size_t(X));
    for (int k = 0; k < X; ++k)
        m_targetX[size_t(k)] = shiftedIndex(k, target.posX, X);
    m_colP.resize(size_t(X));
    m_colQ.resize(size_t(X));
    m_colShift.resize(size_t(X));
    m_colTerm.resize(size_t(X));
    m_colTerm2.resize(size_t(X));
    m_colTerm3.resize(size_t(X));
    m_colSin.resize(size_t(X));
    m_colCos.resize(size_t(X));

    for (int i = 0; i < Z; ++i) {
        const int pz = shiftedIndex(i, target.posZ, Z);
        if (pz < 0 || !target.buffer[pz])
            continue;

        // --- terms of the columns (x) of this plane: (p, q) after the
        // transform depend on x and z only ------------------------------------
        const double nz = m_nz[size_t(i)];
        for (int k = 0; k < X; ++k) {
            double P = c * m_nx[size_t(k)];
            double Q = c * nz;
            double shift = 0.0;
            if (kaleidoscope) {
                const double r = std::sqrt(P * P + Q * Q);
                double a = std::fmod(std::fmod(std::atan2(Q, P) + kTwoPi, kTwoPi), sector);
                if (a > sector / 2.0)
                    a = sector - a;
                P = r * std::cos(a);
                Q = r * std::sin(a);
            } else if (warp) {
                const double P2 = P + wg * std::sin(wqk * Q + wqt);
                const double Q2 = Q + 0.82 * wg * std::cos(wpk * P - wpt);
                shift = 0.42 * wg * std::sin(wsk * (P2 + Q2) + wst);
                P = P2;
                Q = Q2;
            }
            m_colP[size_t(k)] = P;
            m_colQ[size_t(k)] = Q;
            m_colShift[size_t(k)] = shift;
            double& c1 = m_colTerm[size_t(k)];
            double& c2 = m_colTerm2[size_t(k)];
            double& c3 = m_colTerm3[size_t(k)];
            switch (variantIndex) {
            case VolumetricBeam: {
                const double u = P - vbShift - vbWave * std::sin(vbWaveK * Q + vbWaveT);
                const double core = std::exp(-vbCore * std::fabs(u));
                const double halo = std::exp(-(vbHaloQ * std::fabs(Q) + std::fabs(u)) * vbHalo);
                c1 = (0.55 * halo + core) * vbGain;
                break;
            }
            case LaserFan:
                c1 = std::exp(-lfE1 * std::fabs(Q));
                c2 = lfSplitE4 ? std::exp(-(0.16 * Q * Q + lfE4P * P * P) * lfE4) : 0.0;
                c3 = 0.08 * Q * Q;
                break;
            case StrobeBurst:
                c1 = 0.6 + 0.4 * std::sin(sbSparkK * (Q + P) + sbSparkT);
                c2 = Q * Q + P * P;
                break;
            case MovingHeadSweep: {
                const double p1 = P - mhP;
                const double q1 = Q - mhQ;
                const double e1 = std::exp(-mhE1 * std::fabs(mhCos * p1 + mhSin * q1));
                const double e2 = std::exp(-(q1 * q1 + p1 * p1) * mhE2);
                c1 = 0.85 * e1 + 0.55 * e2;
                if (warp) {
                    m_colSin[size_t(k)] = std::sin(5 * shift);
                    m_colCos[size_t(k)] = std::cos(5 * shift);
                }
                break;
            }
            case MatrixBlinder:
                c1 = std::pow(0.5 + 0.5 * std::sin(mbCx * (P + 1)), mbE);
                c2 = P * P + 0.6 * Q * Q;
                c3 = mbSplitGlow ? std::exp(-c2 * mbGlowK) : 0.0;
                if (warp) {
                    m_colSin[size_t(k)] = std::sin(mbCy * shift);
                    m_colCos[size_t(k)] = std::cos(mbCy * shift);
                }
                break;
            case TunnelScanner: {
                const double rho = std::sqrt(P * P + Q * Q);
                const double phi = std::atan2(Q, P);
                const double ring = std::exp(-tsRingK * std::fabs(rho - tsRadius));
                const double spoke = std::exp(-tsSpokeK * std::fabs(std::sin(tsSpokeF * (phi - tsSpokeT))));
                c1 = 0.55 * ring + 0.85 * spoke;
                break;
            }
            default:
                break;
            }
        }

        // A Laser Fan row in chunks: first every term up to the exponents
        // (no calls, so nothing is spilled around them), then each kind of
        // exponential in a loop of its own, then the sum and the colour. The
        // operations and their order are those of the cell loop below.
        auto shadeLaserRow = [&](auto warpTag, int* row, double ny, double r1, double r2) -> bool {
            constexpr bool kWarp = decltype(warpTag)::value;
            const double* colP = m_colP.data();
            const double* colQ = m_colQ.data();
            const double* colShift = m_colShift.data();
            const double* col1 = m_colTerm.data();
            const double* col2 = m_colTerm2.data();
            const double* col3 = m_colTerm3.data();
            const int* tx = m_targetX.data();
            // Which exponentials a cell takes besides the fan's.
            const bool joined = kWarp && lfWarpJoined;
            const bool needB = joined || !lfSplitE4 || kWarp;  // e4 (or e2·e3·e4 joined)
            const bool needC = kWarp && !joined;               // e3 of the cell's own row
            int cellK[kCallChunk];
            int code[kCallChunk];
            double xFan[kCallChunk], xA[kCallChunk], xB[kCallChunk], xC[kCallChunk];
            double cellS1[kCallChunk], cellRho[kCallChunk], cellPhi[kCallChunk];
            for (int k0 = 0; k0 < X; k0 += kCallChunk) {
                if ((k0 & 1023) == 0 && isReleased())
                    return false;
                const int kEnd = std::min(X, k0 + kCallChunk);
                int m = 0;
                for (int k = k0; k < kEnd; ++k) {
                    const int px = tx[k];
                    if (px < 0 || row[X + px] == 0)
                        continue;
                    const double s = kWarp ? ny + colShift[k] : ny;
                    cellS1[m] = s - 0.94;
                    cellK[m] = k;
                    ++m;
                }
                // Distance and angle two cells at a time.
                int c = 0;
#if defined(__SSE2__)
                for (; c + 1 < m; c += 2) {
                    const int k0c = cellK[c], k1c = cellK[c + 1];
                    const __m128d P = _mm_set_pd(colP[k1c], colP[k0c]);
                    const __m128d s1 = _mm_loadu_pd(cellS1 + c);
                    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(P, P), _mm_mul_pd(s1, s1)),
                                                   _mm_set_pd(col3[k1c], col3[k0c]));
                    _mm_storeu_pd(cellRho + c, _mm_sqrt_pd(sum));
                    if (!arcTangentPair(s1, P, cellPhi + c)) {
                        cellPhi[c] = arcTangentInline(cellS1[c], colP[k0c]);
                        cellPhi[c + 1] = arcTangentInline(cellS1[c + 1], colP[k1c]);
                    }
                }
#endif
                for (; c < m; ++c) {
                    const int k = cellK[c];
                    const double P = colP[k];
                    const double s1 = cellS1[c];
                    cellRho[c] = std::sqrt(P * P + s1 * s1 + col3[k]);
                    cellPhi[c] = arcTangentInline(s1, P);
                }
                for (c = 0; c < m; ++c) {
                    const int k = cellK[c];
                    const double P = colP[k];
                    const double s1 = cellS1[c];
                    const double rho = cellRho[c];
                    code[c] = beams.split(cellPhi[c], xFan[c]);
                    if (joined) {
                        const double e32 = -lfE3 * std::fabs(s1) - lfE2 * rho;
                        xA[c] = e32;
                        xB[c] = e32 - 0.26 * s1 * s1 * lfE4;
                    } else {
                        xA[c] = -lfE2 * rho;
                        if (!lfSplitE4) {
                            const double Q = colQ[k];
                            xB[c] = -(0.16 * Q * Q + lfE4P * P * P + 0.26 * s1 * s1) * lfE4;
                        } else if (kWarp) {
                            xB[c] = -0.26 * s1 * s1 * lfE4;
                        }
                        if (kWarp)
                            xC[c] = -lfE3 * std::fabs(s1);
                    }
                }
                expArray(xFan, m);
                expArray(xA, m);
                if (needB)
                    expArray(xB, m);
                if (needC)
                    expArray(xC, m);
                auto intensity = [&](int i) {
                    const int k = cellK[i];
                    const double fan = beams.join(xFan[i], code[i]);
                    if (joined) {
                        const double e23 = xA[i];
                        const double e234 = col2[k] * xB[i];
                        return col1[k] * (0.88 * fan * e23 + 0.55 * e234) * lfGain;
                    }
                    const double e3 = kWarp ? xC[i] : r1;
                    const double e2 = xA[i];
                    double e4;
                    if (!lfSplitE4)
                        e4 = xB[i];
                    else if (kWarp)
                        e4 = col2[k] * xB[i];
                    else
                        e4 = col2[k] * r2;
                    return e3 * col1[k] * e2 * (0.88 * fan + 0.55 * e4) * lfGain;
                };
                c = 0;
                if (!sh.quantize) {
                    for (; c + 1 < m; c += 2) {
                        int w0, w1;
                        sh.words(intensity(c), intensity(c + 1), w0, w1);
                        row[tx[cellK[c]]] = w0;
                        row[tx[cellK[c + 1]]] = w1;
                    }
                }
                for (; c < m; ++c)
                    row[tx[cellK[c]]] = sh.word(intensity(c));
            }
            return true;
        };
        // A warped Matrix Blinder row the same way: its power and glow take
        // three library calls per cell.
        auto shadeWarpedBlinderRow = [&](int* row, double ny, double rowSin, double rowCos) -> bool {
            const double* colShift = m_colShift.data();
            const double* col1 = m_colTerm.data();
            const double* col2 = m_colTerm2.data();
            const double* col3 = m_colTerm3.data();
            const int* tx = m_targetX.data();
            const double* colSin = m_colSin.data();
            const double* colCos = m_colCos.data();
            int cellK[kCallChunk];
            double cy[kCallChunk], glow[kCallChunk];
            for (int k0 = 0; k0 < X; k0 += kCallChunk) {
                if ((k0 & 1023) == 0 && isReleased())
                    return false;
                const int kEnd = std::min(X, k0 + kCallChunk);
                int m = 0;
                for (int k = k0; k < kEnd; ++k) {
                    const int px = tx[k];
                    if (px < 0 || row[X + px] == 0)
                        continue;
                    const double s = ny + colShift[k];
                    const double wave = 0.5 + 0.5 * (rowSin * colCos[k] + rowCos * colSin[k]);
                    cy[m] = mbExpLog ? std::max(0.0, wave) : wave;
                    glow[m] = mbSplitGlow ? -s * s * mbGlowK : -(col2[k] + s * s) * mbGlowK;
                    cellK[m] = k;
                    ++m;
                }
                // x^e as exp(e log x) where that is pow's value (e > 0; a
                // rounding below 0 is 0).
                if (mbExpLog) {
                    for (int i = 0; i < m; ++i)
                        cy[i] = std::log(cy[i]);
                    for (int i = 0; i < m; ++i)
                        cy[i] = std::exp(mbE * cy[i]);
                } else {
                    for (int i = 0; i < m; ++i)
                        cy[i] = std::pow(cy[i], mbE);
                }
                for (int i = 0; i < m; ++i)
                    glow[i] = std::exp(glow[i]);
                for (int i = 0; i < m; ++i) {
                    const int k = cellK[i];
                    const double g = mbSplitGlow ? col3[k] * glow[i] : glow[i];
                    const double I = (cy[i] * col1[k] * mbCellGain + 0.45 * g) * mbGate;
                    row[tx[k]] = sh.word(I);
                }
            }
            return true;
        };

        // The cells of the plane, with the variant and the warp fixed at
        // compile time so that the inner loop carries no switch.
        auto shadePlane = [&](auto variantTag, auto warpTag) -> bool {
            constexpr int V = decltype(variantTag)::value;
            constexpr bool kWarp = decltype(warpTag)::value;
            const double* colP = m_colP.data();
            const double* colQ = m_colQ.data();
            const double* colShift = m_colShift.data();
            const double* col1 = m_colTerm.data();
            const double* col2 = m_colTerm2.data();
            const double* col3 = m_colTerm3.data();
            const int* tx = m_targetX.data();
            const double* colSin = m_colSin.data();
            const double* colCos = m_colCos.data();
            for (int j = 0; j < Y; ++j) {
                const int py = shiftedIndex(j, target.posY, Y);
                if (py < 0 || !target.buffer[pz][py])
                    continue;
                int* row = target.buffer[pz][py];
                const double ny = m_ny[size_t(j)];
                const double r1 = m_rowTerm[size_t(j)];
                const double r2 = m_rowTerm2[size_t(j)];
                const double rowSin = m_rowSin[size_t(j)];
                const double rowCos = m_rowCos[size_t(j)];
                if constexpr (V == LaserFan) {
                    if (beams.count > 0 && !beams.direct) {
                        if (!shadeLaserRow(warpTag, row, ny, r1, r2))
                            return false;
                        continue;
                    }
                } else if constexpr (V == MatrixBlinder && kWarp) {
                    if (!shadeWarpedBlinderRow(row, ny, rowSin, rowCos))
                        return false;
                    continue;
                }
                for (int k = 0; k < X; ++k) {
                    // The stop request is polled at the start of every row and
                    // every 1024 cells of a long one.
                    if ((k & 1023) == 0 && isReleased())
                        return false;
                    const int px = tx[k];
                    if (px < 0 || row[X + px] == 0)
                        continue;

                    const double s = kWarp ? ny + colShift[k] : ny;
                    double I = 0.0;
                    if constexpr (V == VolumetricBeam) {
                        double fall = r2;
                        if constexpr (kWarp)
                            fall = clamp01(r1 * (0.45 + 0.55 * std::exp(-vbFallK * std::fabs(s + 0.9))));
                        I = fall * col1[k];
                    } else if constexpr (V == LaserFan) {
                        const double P = colP[k];
                        const double s1 = s - 0.94;
                        const double rho = std::sqrt(P * P + s1 * s1 + col3[k]);
                        const double fan = beams.at(arcTangentInline(s1, P));
                        if (kWarp && lfWarpJoined) {
                            // e3 moves per cell too: e3·e2 and e3·e2·e4 as one
                            // exponential each (all exponents are at most 0).
                            const double e32 = -lfE3 * std::fabs(s1) - lfE2 * rho;
                            const double e23 = std::exp(e32);
                            const double e234 = col2[k] * std::exp(e32 - 0.26 * s1 * s1 * lfE4);
                            I = col1[k] * (0.88 * fan * e23 + 0.55 * e234) * lfGain;
                        } else {
                            double e3 = r1;
                            if constexpr (kWarp)
                                e3 = std::exp(-lfE3 * std::fabs(s1));
                            const double e2 = std::exp(-lfE2 * rho);
                            double e4;
                            if (!lfSplitE4) {
                                const double Q = colQ[k];
                                e4 = std::exp(-(0.16 * Q * Q + lfE4P * P * P + 0.26 * s1 * s1) * lfE4);
                            } else if constexpr (kWarp) {
                                e4 = col2[k] * std::exp(-0.26 * s1 * s1 * lfE4);
                            } else {
                                e4 = col2[k] * r2;
                            }
                            I = e3 * col1[k] * e2 * (0.88 * fan + 0.55 * e4) * lfGain;
                        }
                    } else if constexpr (V == StrobeBurst) {
                        const double ring = std::exp(-std::fabs(std::sqrt(col2[k] + s * s) - sbRadius) * sbRingK);
                        I = (sbFlashTerm + 0.9 * ring) * col1[k];
                    } else if constexpr (V == MovingHeadSweep) {
                        double fall = r2;
                        if constexpr (kWarp)  // sin of the row's angle plus the column's
                            fall = clamp01(r1 * (0.55 + 0.45 * (rowSin * colCos[k] + rowCos * colSin[k])));
                        I = col1[k] * fall;
                    } else if constexpr (V == MatrixBlinder) {
                        double cy = r1;
                        if constexpr (kWarp) {
                            const double wave = 0.5 + 0.5 * (rowSin * colCos[k] + rowCos * colSin[k]);
                            // x^e as exp(e log x) where that is pow's value
                            // (e > 0; a rounding below 0 is 0).
                            cy = mbExpLog ? std::exp(mbE * std::log(std::max(0.0, wave))) : std::pow(wave, mbE);
                        }
                        double glow;
                        if (!mbSplitGlow)
                            glow = std::exp(-(col2[k] + s * s) * mbGlowK);
                        else if constexpr (kWarp)
                            glow = col3[k] * std::exp(-s * s * mbGlowK);
                        else
                            glow = col3[k] * r2;
                        I = (cy * col1[k] * mbCellGain + 0.45 * glow) * mbGate;
                    } else if constexpr (V == TunnelScanner) {
                        double depth = r1;
                        if constexpr (kWarp)
                            depth = std::exp(-tsDepthK * std::fabs(s));
                        I = col1[k] * depth;
                    }
                    row[px] = sh.word(I);
                }
            }
            return true;
        };
        auto withWarp = [&](auto variantTag) {
            return warp ? shadePlane(variantTag, std::true_type()) : shadePlane(variantTag, std::false_type());
        };
        bool completed = true;
        switch (variantIndex) {
        case VolumetricBeam: completed = withWarp(std::integral_constant<int, VolumetricBeam>()); break;
        case LaserFan: completed = withWarp(std::integral_constant<int, LaserFan>()); break;
        case StrobeBurst: completed = withWarp(std::integral_constant<int, StrobeBurst>()); break;
        case MovingHeadSweep: completed = withWarp(std::integral_constant<int, MovingHeadSweep>()); break;
        case MatrixBlinder: completed = withWarp(std::integral_constant<int, MatrixBlinder>()); break;
        case TunnelScanner: completed = withWarp(std::integral_constant<int, TunnelScanner>()); break;
        default: completed = withWarp(std::integral_constant<int, -1>()); break;
        }
        if (!completed)
            return false;
    }

    // The clock advances after every completed frame, also over an empty
    // layer, and wraps past 1000.
    const double next = t + target.step;
    m_time.store(next > 1000.0 ? 0.0 : next);
    return true;
}

// ---------------------------------------------------------------------------
// Cover picture

void StageLightingEffectBase::drawCover(QPixmap& cover)
{
    const int v = variant();
    if (!validVariant(v))
        return;
    const VariantSpec& spec = kVariants[v];
    const double m = spec.coverWeight;
    const double configured[3] = {clamp01(m_params[ColorR].load()), clamp01(m_params[ColorG].load()),
                                  clamp01(m_params[ColorB].load())};
    double start[3];
    for (int i = 0; i < 3; ++i)
        start[i] = clamp01(configured[i] * m + spec.coverBase[i] / 255.0 * (1.0 - m));

    if (cover.size() != QSize(100, 67))
        cover = QPixmap(100, 67);
    cover.fill(Qt::black);
    QPainter painter(&cover);
    QLinearGradient gradient(0, 0, 100, 67);
    gradient.setColorAt(0.0, QColor::fromRgbF(start[0], start[1], start[2]));
    gradient.setColorAt(1.0, QColor(spec.coverEnd[0], spec.coverEnd[1], spec.coverEnd[2]));
    painter.fillRect(cover.rect(), gradient);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 115), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(18, 54), QPointF(46, 16));
    painter.drawLine(QPointF(30, 54), QPointF(60, 12));
    painter.drawLine(QPointF(44, 54), QPointF(78, 20));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 42));
    painter.drawEllipse(QRectF(17, 46.5, 18, 11));
    painter.drawEllipse(QRectF(45, 46.5, 18, 11));
}

// ---------------------------------------------------------------------------
// Settings panel

void StageLightingEffectBase::designerUi()
{
    IRender::designerUi();
    QWidget* panel = settingsPanel;
    addSpeedControl();

    for (int i = 0; i < ParamCount; ++i) {
        auto* control = new CSliderSpinbox(CSliderSpinbox::IntSpin, panel);
        control->setMinVal(kParams[i].min);
        control->setMaxVal(kParams[i].max);
        m_controls[i] = control;
        QObject::connect(control, &CSliderSpinbox::CSliderSpinboxChanged, lifetimeGuard(), [this, i](double value) {
            m_params[i].store(value / 1000.0);
            if (i == Tone || i == ColorR || i == ColorG || i == ColorB)
                drawCover(coverPix);
        });
        // value × 1000 / 1000 need not give value back: the default stays
        // as set.
        const double initial = m_params[i].load();
        control->setVal(initial * 1000.0);
        m_params[i].store(initial);
        panelLayout->addWidget(control);
    }

    // Transform and repeat count come from files, clones and these menus; the
    // buttons exist hidden so that their texts follow the values.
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
    panelLayout->addItem(new QSpacerItem(20, 229, QSizePolicy::Minimum, QSizePolicy::Expanding));

    refreshLabels();
    setLanguageConnection(QObject::connect(lumensdk::LanguageNotifier::instance(),
                                           &lumensdk::LanguageNotifier::languageChanged, lifetimeGuard(),
                                           [this](int) { refreshLabels(); }));
}

void StageLightingEffectBase::refreshLabels()
{
    const bool cn = lumensdk::isChineseLanguage();
    if (CSliderSpinbox* speed = speedControl())
        speed->setTextLabel(cn ? QStringLiteral("速度") : QStringLiteral("BPM"), 0);

    const int v = variant();
    for (int i = 0; i < ParamCount; ++i) {
        CSliderSpinbox* control = m_controls[i].data();
        if (!control)
            continue;
        QString text = QString::fromUtf8(cn ? kParams[i].chinese : kParams[i].english);
        if (validVariant(v) && i == DetailA)
            text = QString::fromUtf8(kVariants[v].detailA[cn ? 1 : 0]);
        if (validVariant(v) && i == DetailB)
            text = QString::fromUtf8(kVariants[v].detailB[cn ? 1 : 0]);
        control->setTextLabel(text, 0);
    }
    refreshTransformTexts();
}

QPushButton* StageLightingEffectBase::transformButton() const
{
    return m_transformButton.data();
}

QPushButton* StageLightingEffectBase::repeatButton() const
{
    return m_repeatButton.data();
}

QMenu* StageLightingEffectBase::transformMenu() const
{
    return m_transformMenu.data();
}

QMenu* StageLightingEffectBase::repeatMenu() const
{
    return m_repeatMenu.data();
}

QString StageLightingEffectBase::transformButtonText() const
{
    const bool cn = lumensdk::isChineseLanguage();
    switch (m_transform.load()) {
    case Kaleidoscope: return cn ? QStringLiteral("变换: 万花筒") : QStringLiteral("Transform: Kaleidoscope");
    case Quantize: return cn ? QStringLiteral("亮度图: 量化") : QStringLiteral("Brightness Map: Quantize");
    case Warp: return cn ? QStringLiteral("变换: 扭曲") : QStringLiteral("Transform: Warp");
    default: return cn ? QStringLiteral("变换: 无效果") : QStringLiteral("Transform: None");
    }
}

QString StageLightingEffectBase::repeatButtonText() const
{
    return (lumensdk::isChineseLanguage() ? QStringLiteral("重复: %1x") : QStringLiteral("Repeat: %1x"))
        .arg(m_repeat.load());
}

void StageLightingEffectBase::refreshTransformTexts()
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
            // entry names (7, from a file) marks none.
            if (kRepeatChoices[r] == repeat) {
                action->setChecked(true);
            } else if (action->isChecked()) {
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

VolumetricBeamEffect::VolumetricBeamEffect()
    : StageLightingEffectBase(29, QStringLiteral("Volumetric Beam"), VolumetricBeam)
{
}

ProceduralEffectBase* VolumetricBeamEffect::createInstance()
{
    return new VolumetricBeamEffect;
}

LaserFanEffect::LaserFanEffect()
    : StageLightingEffectBase(30, QStringLiteral("Laser Fan"), LaserFan)
{
}

ProceduralEffectBase* LaserFanEffect::createInstance()
{
    return new LaserFanEffect;
}

StrobeBurstEffect::StrobeBurstEffect()
    : StageLightingEffectBase(31, QStringLiteral("Strobe Burst"), StrobeBurst)
{
}

ProceduralEffectBase* StrobeBurstEffect::createInstance()
{
    return new StrobeBurstEffect;
}

MovingHeadSweepEffect::MovingHeadSweepEffect()
    : StageLightingEffectBase(32, QStringLiteral("Moving Head Sweep"), MovingHeadSweep)
{
}

ProceduralEffectBase* MovingHeadSweepEffect::createInstance()
{
    return new MovingHeadSweepEffect;
}

MatrixBlinderEffect::MatrixBlinderEffect()
    : StageLightingEffectBase(33, QStringLiteral("Matrix Blinder"), MatrixBlinder)
{
}

ProceduralEffectBase* MatrixBlinderEffect::createInstance()
{
    return new MatrixBlinderEffect;
}

TunnelScannerEffect::TunnelScannerEffect()
    : StageLightingEffectBase(34, QStringLiteral("Tunnel Scanner"), TunnelScanner)
{
}

ProceduralEffectBase* TunnelScannerEffect::createInstance()
{
    return new TunnelScannerEffect;
}
