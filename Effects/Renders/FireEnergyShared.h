#pragma once

// Small building blocks shared by the fire-and-energy and heavy-dynamics
// renderers: a position hash, value noise, colour tables of 256 entries and
// the colour word of a lit cell. Everything here is a pure function, so a
// picture depends only on its parameters, its clocks and the cell.

#include <QColor>
#include <QtGlobal>
#include <QRgb>
#include <QVector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace fxshared {

constexpr double kPi = 3.14159265358979323846;

inline float clamp01f(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

inline double clamp01(double x)
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

// A parameter as a renderer uses it. Files may hold any number (they are
// not clamped), but counts, loop bounds, buffer sizes and clocks derive
// from the parameters, so the renderers see them limited to -16..16.
inline float renderValue(double v)
{
    return std::isfinite(v) ? float(std::clamp(v, -16.0, 16.0)) : 0.0f;
}

// e^-x for x ≥ 0 (0 for NaN); far arguments give 0 directly instead of
// taking the maths library's slow underflow path.
inline float expNeg(float x)
{
    return x < 80.0f ? std::exp(-x) : 0.0f;
}

// e^-x from a table, linear between entries 1/64 apart: the relative error
// stays below 4e-5, far under a colour step. Negative arguments take the
// maths library; far ones and NaN give 0 as expNeg() does.
struct ExpNegTable
{
    static constexpr int kPerUnit = 64;
    static constexpr int kSize = 80 * kPerUnit + 2;
    float v[kSize];
    ExpNegTable()
    {
        for (int i = 0; i < kSize; ++i)
            v[i] = float(std::exp(-double(i) / double(kPerUnit)));
    }
};

inline const ExpNegTable kExpNegTable;

inline float fastExpNeg(float x)
{
    if (x < 0.0f)
        return std::exp(-x);
    if (!(x < 80.0f))
        return 0.0f;
    const float at = x * float(ExpNegTable::kPerUnit);
    const int i = int(at);
    const float t = at - float(i);
    const float a = kExpNegTable.v[i];
    return a + (kExpNegTable.v[i + 1] - a) * t;
}

// sin(x) from a table of 4096 entries a turn, linear between them: the
// error stays below 3e-7, far under a colour step.
struct SinTable
{
    static constexpr int kSize = 4096;
    float v[kSize + 1];
    SinTable()
    {
        for (int i = 0; i <= kSize; ++i)
            v[i] = float(std::sin(double(i) * (2.0 * kPi / double(kSize))));
    }
};

inline const SinTable kSinTable;

inline float fastSin(float x)
{
    const float turns = x * float(double(SinTable::kSize) / (2.0 * kPi));
    if (!(std::fabs(turns) < 1.0e9f))
        return std::sin(x);
    // floor by conversion: the library's floor is a call at this ISA level
    int n = int(turns);
    n -= turns < float(n) ? 1 : 0;
    const float t = turns - float(n);
    const int i = n & (SinTable::kSize - 1);
    const float a = kSinTable.v[i];
    return a + (kSinTable.v[i + 1] - a) * t;
}

// floor(x), by conversion where it fits an int: the library's floor is a
// call at the baseline instruction set.
inline float floorFast(float x)
{
    if (!(std::fabs(x) < 1.0e9f))
        return std::floor(x);
    int n = int(x);
    n -= x < float(n) ? 1 : 0;
    return float(n);
}

// x - floor(x).
inline float fract(float x)
{
    return x - floorFast(x);
}

// A well mixed 32-bit hash of up to three lattice coordinates and a seed.
inline std::uint32_t hash3(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = seed ^ (std::uint32_t(x) * 0x27d4eb2du) ^ (std::uint32_t(y) * 0x165667b1u)
                      ^ (std::uint32_t(z) * 0x9e3779b1u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Uniform in [0, 1).
inline float unit(std::uint32_t h)
{
    return float(h >> 8) * (1.0f / 16777216.0f);
}

inline float hashUnit(int x, int y, int z, std::uint32_t seed)
{
    return unit(hash3(x, y, z, seed));
}

inline float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// Lattice values of the noise: 256 × 256 random numbers in [0, 1), made
// once. A seed picks an offset into the table, so each seed is its own
// noise, repeating every 256 lattice units.
struct NoiseTable
{
    float v[256 * 256];
    NoiseTable()
    {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                v[y * 256 + x] = unit(hash3(x, y, 0, 0x9e3779b9u));
    }
};

// Made when the library loads; read-only afterwards.
inline const NoiseTable kNoiseTable;

inline int floorInt(float x)
{
    const int i = int(x);
    return x < float(i) ? i - 1 : i;
}

// Value noise in [0, 1) on a unit lattice, smooth between lattice points.
Q_ALWAYS_INLINE float valueNoise(float x, float y, std::uint32_t seed)
{
    const float* v = kNoiseTable.v;
    const int ix = floorInt(x);
    const int iy = floorInt(y);
    const float tx = smooth(x - float(ix));
    const float ty = smooth(y - float(iy));
    const int ox = int((seed * 2654435761u) >> 24);
    const int oy = int((seed * 40503u + 0x5bd1e995u) >> 24);
    const int x0 = (ix + ox) & 255, x1 = (ix + ox + 1) & 255;
    const int y0 = ((iy + oy) & 255) << 8, y1 = ((iy + oy + 1) & 255) << 8;
    const float a = v[y0 + x0];
    const float b = v[y0 + x1];
    const float c = v[y1 + x0];
    const float d = v[y1 + x1];
    const float top = a + (b - a) * tx;
    const float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// One-dimensional value noise in [0, 1).
inline float valueNoise1(float x, std::uint32_t seed)
{
    const float fx = std::floor(x);
    const int ix = int(fx);
    const float t = smooth(x - fx);
    const float a = hashUnit(ix, 0, 0, seed);
    const float b = hashUnit(ix + 1, 0, 0, seed);
    return a + (b - a) * t;
}

// Fractal sum of value noise, normalised to [0, 1).
inline float fbm(float x, float y, int octaves, std::uint32_t seed)
{
    float sum = 0.0f;
    float amplitude = 0.5f;
    float norm = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * valueNoise(x, y, seed + std::uint32_t(o) * 1013u);
        norm += amplitude;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.3f;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

// A colour table of 256 entries, index 0 the coldest.
using Lut = std::array<QRgb, 256>;

// Linear gradient through the given stops (positions 0..1, ascending).
struct Stop
{
    float pos;
    QRgb colour;
};

inline void fillGradient(Lut& lut, const Stop* stops, int count)
{
    for (int i = 0; i < 256; ++i) {
        const float v = float(i) / 255.0f;
        int k = 0;
        while (k + 1 < count && stops[k + 1].pos < v)
            ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[std::min(k + 1, count - 1)];
        const float span = b.pos - a.pos;
        const float t = span > 1e-6f ? clamp01f((v - a.pos) / span) : 0.0f;
        auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
        lut[size_t(i)] = qRgb(mix(qRed(a.colour), qRed(b.colour)), mix(qGreen(a.colour), qGreen(b.colour)),
                              mix(qBlue(a.colour), qBlue(b.colour)));
    }
}

// Evenly spaced gradient through a colour list; cyclic joins the last colour
// back to the first (index 255 is then next to index 0).
inline void fillFromList(Lut& lut, const QVector<unsigned int>& colours, bool cyclic)
{
    const int n = colours.size();
    if (n == 0) {
        lut.fill(qRgb(255, 255, 255));
        return;
    }
    if (n == 1) {
        lut.fill(colours.at(0) | 0xFF000000u);
        return;
    }
    const int segments = cyclic ? n : n - 1;
    for (int i = 0; i < 256; ++i) {
        const float pos = float(i) / (cyclic ? 256.0f : 255.0f) * float(segments);
        int k = std::min(int(pos), segments - 1);
        const float t = pos - float(k);
        const QRgb a = colours.at(k);
        const QRgb b = colours.at((k + 1) % n);
        auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
        lut[size_t(i)] = qRgb(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)));
    }
}

// Rotates the hue of every entry by turns (0..1 is a full circle).
inline void rotateHue(Lut& lut, double turns)
{
    const double shift = turns - std::floor(turns);
    if (shift < 1e-9 || shift > 1.0 - 1e-9)
        return;
    for (QRgb& c : lut) {
        QColor colour(c);
        const int h = colour.hsvHue();
        if (h < 0)
            continue;  // grey keeps its colour
        colour.setHsv((h + int(std::lround(shift * 360.0))) % 360, colour.hsvSaturation(), colour.value());
        c = colour.rgb();
    }
}

// The colour word of a lit cell: the table's colour of v, its alpha the
// layer opacity scaled by coverage (both 0..1); 0 for a dark cell.
inline int cellWord(const Lut& lut, float v, float coverage, int opacity)
{
    if (!(v > 0.004f) || !(coverage > 0.004f))
        return 0;
    const int index = v >= 1.0f ? 255 : int(v * 255.0f);
    unsigned alpha = unsigned(clamp01f(coverage) * float(opacity) + 0.5f);
    if (alpha > 255u)
        alpha = 255u;
    return int((alpha << 24) | (lut[size_t(index)] & 0xFFFFFFu));
}

// The colour word of a colour index c (0..1) at brightness b (0..1).
inline int cellWordScaled(const Lut& lut, float c, float b, int opacity)
{
    if (!(b > 0.004f))
        return 0;
    const int index = c >= 1.0f ? 255 : (c <= 0.0f ? 0 : int(c * 255.0f));
    const QRgb rgb = lut[size_t(index)];
    const float s = clamp01f(b);
    const unsigned r = unsigned(float(qRed(rgb)) * s + 0.5f);
    const unsigned g = unsigned(float(qGreen(rgb)) * s + 0.5f);
    const unsigned bl = unsigned(float(qBlue(rgb)) * s + 0.5f);
    unsigned alpha = unsigned(std::min(1.0f, s * 1.5f) * float(opacity) + 0.5f);
    if (alpha > 255u)
        alpha = 255u;
    return int((alpha << 24) | (r << 16) | (g << 8) | bl);
}

// Values of a smooth picture along the rows of the draw loop (index k),
// taken exactly at even k and halfway between its neighbours at odd k when
// the picture's finest detail spans many cells. The two newest samples are
// kept, so every even cell is computed once whichever cells are lamps.
template <int N>
class RowSampler
{
public:
    struct Sample
    {
        float v[N];
    };

    RowSampler(int width, bool halve)
        : m_width(width), m_halve(halve)
    {
    }

    template <class F>
    Sample at(int k, int row, const F& exact)
    {
        if (row != m_row) {
            m_row = row;
            m_k[0] = m_k[1] = -1;
        }
        if (!m_halve || (k & 1) == 0 || k + 1 >= m_width)
            return get(k, exact);
        const Sample a = get(k - 1, exact);
        const Sample b = get(k + 1, exact);
        Sample s;
        for (int n = 0; n < N; ++n)
            s.v[n] = 0.5f * (a.v[n] + b.v[n]);
        return s;
    }

private:
    template <class F>
    Sample get(int k, const F& exact)
    {
        for (int n = 0; n < 2; ++n)
            if (m_k[n] == k)
                return m_s[n];
        m_k[0] = m_k[1];
        m_s[0] = m_s[1];
        m_k[1] = k;
        m_s[1] = exact(k);
        return m_s[1];
    }

    int m_width;
    bool m_halve;
    int m_row = -1;
    int m_k[2] = {-1, -1};
    Sample m_s[2] = {};
};

} // namespace fxshared
