#include "CommonPostProcess.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

namespace lumensdk {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The Loop rotation restarts every ten minutes of the wall clock.
constexpr qint64 kLoopPeriodMs = 600000;

// Half-turn rotations leave a coordinate that should be exactly 0 at about
// ±1e-16 (sin π is not 0 in floating point). On an axis of size 1, the usual
// case for z and for the y of a strip, the negative side would fall outside
// and black out half of a flipped picture; points this close count as inside
// and round onto the edge cell.
constexpr double kEdgeTolerance = 1e-6;

// Mirror patterns 1..7 name their axes as bits; every other value is none.
constexpr int kAxisX = 1;
constexpr int kAxisY = 2;
constexpr int kAxisZ = 4;

inline int mirrorAxes(int value)
{
    return (value >= 1 && value <= 7) ? value : 0;
}

// ---- colour words ----------------------------------------------------------

inline int alphaOf(quint32 c) { return int(c >> 24); }
inline int redOf(quint32 c) { return int((c >> 16) & 0xFFu); }
inline int greenOf(quint32 c) { return int((c >> 8) & 0xFFu); }
inline int blueOf(quint32 c) { return int(c & 0xFFu); }

// Integer part of v + 0.5, limited to 0..255. Limiting before the conversion
// keeps NaN and huge sums away from an undefined float-to-int cast.
inline quint32 packChannel(double v)
{
    v += 0.5;
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return quint32(v);
}

inline quint32 packWord(int a, double r, double g, double b)
{
    return (quint32(qBound(0, a, 255)) << 24) | (packChannel(r) << 16) | (packChannel(g) << 8)
        | packChannel(b);
}

// Components already in 0..255.
inline quint32 makeWord(int a, int r, int g, int b)
{
    return (quint32(a) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
}

// Integer part of t limited to 0..maxIndex, without casting out-of-range doubles.
inline int limitIndex(double t, int maxIndex)
{
    if (!(t > 0.0))
        return 0;
    if (t >= double(maxIndex))
        return maxIndex;
    return int(t);
}

// ---- the rendered picture --------------------------------------------------

// Colour snapshot of the layer: one word per cell, 0 where the cell has no
// lamp mark. A look-up that lands on an unmarked cell must yield nothing, and
// 0 is exactly what an unmarked cell adds to every sum, so the words alone
// carry the marks.
struct Picture
{
    const quint32* colours = nullptr;
    int n[3] = {0, 0, 0};
    std::size_t planeStride = 0;

    bool inside(int x, int y, int z) const
    {
        return unsigned(x) < unsigned(n[0]) && unsigned(y) < unsigned(n[1])
            && unsigned(z) < unsigned(n[2]);
    }
    std::size_t index(int x, int y, int z) const
    {
        return std::size_t(x) + std::size_t(n[0]) * std::size_t(y) + planeStride * std::size_t(z);
    }
};

// ---- the map transform -----------------------------------------------------

struct AaOffset
{
    double x, y, z;
};

const AaOffset kAa4[4] = {
    {-0.25, -0.25, 0.0}, {0.25, -0.25, 0.0}, {-0.25, 0.25, 0.0}, {0.25, 0.25, 0.0}};

const AaOffset kAa8[8] = {
    {-0.35, -0.35, -0.15}, {0.35, -0.35, 0.15},  {-0.35, 0.35, 0.15},  {0.35, 0.35, -0.15},
    {-0.15, -0.15, 0.35},  {0.15, -0.15, -0.35}, {-0.15, 0.15, -0.35}, {0.15, 0.15, 0.35}};

// The map transform with tiling: which snapshot colour lands on an integer
// source coordinate. Everything that does not depend on the coordinate is
// worked out once in the constructor.
class MapTransform
{
public:
    MapTransform(const Picture& pic, const CommonFxSettings& s, const double angles[3])
        : m_pic(pic)
    {
        for (int a = 0; a < 3; ++a) {
            m_centre[a] = float((pic.n[a] - 1) * 0.5);
            m_max[a] = double(pic.n[a] - 1);
        }

        m_rotate = !(angles[0] == 0.0 && angles[1] == 0.0 && angles[2] == 0.0);
        const double ax = -angles[0] * kPi / 180.0;
        const double ay = -angles[1] * kPi / 180.0;
        const double az = -angles[2] * kPi / 180.0;
        m_cosX = std::cos(ax);
        m_sinX = std::sin(ax);
        m_cosY = std::cos(ay);
        m_sinY = std::sin(ay);
        m_cosZ = std::cos(az);
        m_sinZ = std::sin(az);

        const int mirror = mirrorAxes(s.MapMirrorMode);
        const int tileMirror = (s.MapTileMode >= 2 && s.MapTileMode <= 8) ? s.MapTileMode - 1 : 0;
        for (int a = 0; a < 3; ++a) {
            const int bit = 1 << a;
            m_signEven[a] = (mirror & bit) ? -1.0f : 1.0f;
            m_signOdd[a] = ((mirror ^ tileMirror) & bit) ? -1.0f : 1.0f;
        }

        const float position[3] = {s.mapPosition.x(), s.mapPosition.y(), s.mapPosition.z()};
        m_tiled = s.MapTileMode != 0 && s.MapTileCount > 1;
        bool unitScale = true;
        if (!m_tiled) {
            for (int a = 0; a < 3; ++a) {
                m_position[a] = position[a];
                const float size = float(s.MapSize[a]);
                m_scale[a] = std::max(double(size) / 100.0, 0.01);
                unitScale = unitScale && m_scale[a] == 1.0;
            }
        } else {
            m_tileCount = s.MapTileCount;
            m_tileCentre = (double(s.MapTileCount) - 1.0) * 0.5;
            for (int a = 0; a < 3; ++a) {
                float ts = float(double(float(s.MapSize[a])) * s.MapTileSize[a] / 100.0);
                double step;
                if (ts > 0.01f) {
                    step = double(ts) / 100.0;
                } else {
                    ts = 0.01f;
                    step = 0.0001;
                }
                m_tileSpacing[a] = double(std::max(pic.n[a], 1)) * step + s.MapTileOffset[a];
                m_tileBase[a] = double(position[a]) + s.MapTilePos[a];
                m_scale[a] = std::max(double(ts) / 100.0, 0.01);
            }
        }

        const AaOffset* aa = nullptr;
        if (s.MapRotationAA == 1) {
            aa = kAa4;
            m_aaCount = 4;
        } else if (s.MapRotationAA == 2) {
            aa = kAa8;
            m_aaCount = 8;
        }
        // An axis one cell deep has no room for sub-cell samples: any offset
        // along it leaves the buffer, which would black out a whole strip
        // (y) or a whole flat layout (z). Samples spread only along axes with
        // more than one cell.
        for (int k = 0; k < m_aaCount; ++k) {
            m_aa[k].x = pic.n[0] > 1 ? aa[k].x : 0.0;
            m_aa[k].y = pic.n[1] > 1 ? aa[k].y : 0.0;
            m_aa[k].z = pic.n[2] > 1 ? aa[k].z : 0.0;
        }

        m_identity = !m_tiled && !m_rotate && mirror == 0 && m_aaCount == 0 && unitScale
            && position[0] == 0.0f && position[1] == 0.0f && position[2] == 0.0f;
    }

    // True when every coordinate simply reads its own snapshot cell.
    bool isIdentity() const { return m_identity; }

    // Without rotation, tiles or anti-aliasing every axis maps on its own:
    // the source cell on an axis depends only on the coordinate on that axis.
    bool isAxisAligned() const { return !m_tiled && !m_rotate && m_aaCount == 0; }

    // The source cell on axis a for coordinate i when isAxisAligned(); -1 outside.
    int axisCell(int a, int i) const
    {
        const float d = float(i) - m_centre[a] - m_position[a];
        return cellOn(a, double(m_centre[a]) + double(d * m_signEven[a]) / m_scale[a]);
    }

    // The colour the map transform (with tiling) brings to (ix, iy, iz).
    quint32 sample(int ix, int iy, int iz) const
    {
        if (!m_tiled)
            return transformed(ix, iy, iz, m_position, m_signEven);

        quint32 best = 0;
        int bestAlpha = 0;
        for (int i = 0; i < m_tileCount; ++i) {
            const double k = double(i) - m_tileCentre;
            const float pos[3] = {float(m_tileBase[0] + k * m_tileSpacing[0]),
                                  float(m_tileBase[1] + k * m_tileSpacing[1]),
                                  float(m_tileBase[2] + k * m_tileSpacing[2])};
            const quint32 c = transformed(ix, iy, iz, pos, (i & 1) ? m_signOdd : m_signEven);
            const int alpha = alphaOf(c);
            // Strictly larger: the lower tile wins a tie and alpha 0 never wins.
            if (alpha > bestAlpha) {
                best = c;
                bestAlpha = alpha;
                if (alpha == 255)
                    break;
            }
        }
        return best;
    }

private:
    // One transform look-up at a given (tile) position.
    quint32 transformed(int ix, int iy, int iz, const float pos[3], const float sign[3]) const
    {
        const float dx = float(ix) - m_centre[0] - pos[0];
        const float dy = float(iy) - m_centre[1] - pos[1];
        const float dz = float(iz) - m_centre[2] - pos[2];

        float x3 = dx;
        float y3 = dy;
        float z2 = dz;
        if (m_rotate) {
            const float y1 = float(dy * m_cosX - dz * m_sinX);
            const float z1 = float(dy * m_sinX + dz * m_cosX);
            const float x2 = float(dx * m_cosY + z1 * m_sinY);
            z2 = float(-dx * m_sinY + z1 * m_cosY);
            x3 = float(x2 * m_cosZ - y1 * m_sinZ);
            y3 = float(x2 * m_sinZ + y1 * m_cosZ);
        }

        const double px = double(m_centre[0]) + double(x3 * sign[0]) / m_scale[0];
        const double py = double(m_centre[1]) + double(y3 * sign[1]) / m_scale[1];
        const double pz = double(m_centre[2]) + double(z2 * sign[2]) / m_scale[2];

        if (m_aaCount == 0)
            return lookup(px, py, pz);

        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int k = 0; k < m_aaCount; ++k) {
            const quint32 c = lookup(px + m_aa[k].x, py + m_aa[k].y, pz + m_aa[k].z);
            sa += alphaOf(c);
            sr += redOf(c);
            sg += greenOf(c);
            sb += blueOf(c);
        }
        return makeWord(sa / m_aaCount, sr / m_aaCount, sg / m_aaCount, sb / m_aaCount);
    }

    // Nearest cell on axis a, rounding half up; -1 outside the buffer (or NaN).
    int cellOn(int a, double p) const
    {
        if (!(p >= -kEdgeTolerance && p <= m_max[a] + kEdgeTolerance))
            return -1;
        return std::min(int(p + 0.5), m_pic.n[a] - 1);
    }

    // The snapshot colour at a picture point; outside the buffer reads 0.
    quint32 lookup(double px, double py, double pz) const
    {
        const int ix = cellOn(0, px);
        const int iy = cellOn(1, py);
        const int iz = cellOn(2, pz);
        if (ix < 0 || iy < 0 || iz < 0)
            return 0;
        return m_pic.colours[m_pic.index(ix, iy, iz)];
    }

    const Picture& m_pic;
    float m_centre[3];
    double m_max[3];
    bool m_rotate = false;
    double m_cosX = 1, m_sinX = 0, m_cosY = 1, m_sinY = 0, m_cosZ = 1, m_sinZ = 0;
    float m_signEven[3];
    float m_signOdd[3];
    bool m_tiled = false;
    float m_position[3] = {0, 0, 0};
    int m_tileCount = 1;
    double m_tileCentre = 0;
    double m_tileBase[3] = {0, 0, 0};
    double m_tileSpacing[3] = {0, 0, 0};
    double m_scale[3] = {1, 1, 1};
    AaOffset m_aa[8];
    int m_aaCount = 0;
    bool m_identity = false;
};

// ---- samplers used by the per-cell pass ------------------------------------

// The map transform is the identity: read the snapshot directly.
struct DirectSampler
{
    const Picture& pic;
    quint32 sample(int x, int y, int z) const
    {
        return pic.inside(x, y, z) ? pic.colours[pic.index(x, y, z)] : 0;
    }
};

// An axis-aligned transform: per-axis tables of source cells, covering the
// buffer and the kernel margin around it; coordinates beyond are worked out.
constexpr int kAxisMargin = 2;

struct AxisSampler
{
    const Picture& pic;
    const MapTransform& map;
    const int* table[3];
    int length[3];

    int cell(int a, int i) const
    {
        const unsigned k = unsigned(i + kAxisMargin);
        return k < unsigned(length[a]) ? table[a][k] : map.axisCell(a, i);
    }
    quint32 sample(int x, int y, int z) const
    {
        const int cx = cell(0, x);
        const int cy = cell(1, y);
        const int cz = cell(2, z);
        if (cx < 0 || cy < 0 || cz < 0)
            return 0;
        return pic.colours[pic.index(cx, cy, cz)];
    }
};

// Every sample goes through the map transform.
struct TransformSampler
{
    const MapTransform& map;
    quint32 sample(int x, int y, int z) const { return map.sample(x, y, z); }
};

// The transform is worked out once per in-range coordinate beforehand; the
// neighbourhood stages read each coordinate many times.
struct CachedSampler
{
    const Picture& pic;
    const quint32* mapped;
    const MapTransform& map;
    quint32 sample(int x, int y, int z) const
    {
        return pic.inside(x, y, z) ? mapped[pic.index(x, y, z)] : map.sample(x, y, z);
    }
};

// ---- per-call plan ---------------------------------------------------------

enum class PictureRule { Plain, Kernel, Blur };

struct Tap
{
    int dx, dy, w;
};

struct Plan
{
    int n[3] = {0, 0, 0};

    // Geometry of the source coordinate.
    int axisOf[3] = {0, 1, 2};    // source axis a reads cell coordinate axisOf[a]
    int mirror = 0;               // CommonMirror axes
    int shift[3] = {0, 0, 0};     // CommonExchange half-turn per axis (0 = none)
    int kaleidoscope = 0;
    double segment = 0.0;

    // Picture value.
    PictureRule rule = PictureRule::Plain;
    Tap taps[25];
    int tapCount = 1;
    double gain = 1.0;
    double offset = 0.0;
    int total = 1;

    // Colour stages.
    int correction = 0;
    bool swap = false;
    int swapFrom[3] = {0, 1, 2};  // 0 R, 1 G, 2 B, 3 W (smallest), 4 zero
    bool mask = false;
    bool maskKeep[3] = {true, true, true};
    bool maskWhite = false;
    int quantStep = 0;
    int quantLevels = 0;

    bool movesSource = false;     // any of the four above is on

    bool changesPicture() const { return movesSource || rule != PictureRule::Plain; }
    bool changesColour() const
    {
        return correction != 0 || swap || mask || quantStep != 0;
    }
};

const int kEdgeKernel[3][3] = {{-1, -1, -1}, {-1, 8, -1}, {-1, -1, -1}};
const int kEmbossKernel[3][3] = {{-2, -1, 0}, {-1, 1, 1}, {0, 1, 2}};
const int kSharpenKernel[3][3] = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}};

void setKernel(Plan& p, const int kernel[3][3])
{
    p.rule = PictureRule::Kernel;
    p.tapCount = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int w = kernel[dy + 1][dx + 1];
            // A zero weight adds nothing; the centre stays for its alpha.
            if (w != 0 || (dx == 0 && dy == 0))
                p.taps[p.tapCount++] = Tap{dx, dy, w};
        }
    }
}

void setBlur(Plan& p, const int* weights, int radius)
{
    p.rule = PictureRule::Blur;
    p.tapCount = 0;
    p.total = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int w = weights[dx + radius] * weights[dy + radius];
            p.total += w;
            if (w != 0)
                p.taps[p.tapCount++] = Tap{dx, dy, w};
        }
    }
}

int channelCode(QChar c)
{
    switch (c.unicode()) {
    case 'R': return 0;
    case 'G': return 1;
    case 'B': return 2;
    case 'W': return 3;
    default: return 4;
    }
}

Plan makePlan(const CommonFxSettings& s, int x, int y, int z)
{
    Plan p;
    p.n[0] = x;
    p.n[1] = y;
    p.n[2] = z;

    static const int kAxisOrder[7][3] = {
        {0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    if (s.CommonBrightnessMap >= 2 && s.CommonBrightnessMap <= 6) {
        const int* order = kAxisOrder[s.CommonBrightnessMap];
        std::copy(order, order + 3, p.axisOf);
    }

    p.mirror = mirrorAxes(s.CommonMirror);

    const int exchange = mirrorAxes(s.CommonExchange);
    for (int a = 0; a < 3; ++a) {
        const int n = p.n[a];
        if ((exchange & (1 << a)) && n > 1)
            p.shift[a] = n <= 3 ? 1 : n / 2;
    }

    if (s.CommonKaleidoscope > 0) {
        p.kaleidoscope = s.CommonKaleidoscope;
        p.segment = 2.0 * kPi / double(s.CommonKaleidoscope);
    }
    p.movesSource = p.axisOf[0] != 0 || p.axisOf[1] != 1 || p.axisOf[2] != 2 || p.mirror != 0
        || p.shift[0] != 0 || p.shift[1] != 0 || p.shift[2] != 0 || p.kaleidoscope > 0;

    static const int kBlur1[] = {1, 1, 1};
    static const int kBlur2[] = {1, 4, 6, 4, 1};
    static const int kBlur3[] = {0, 1, 2, 1, 0};
    static const int kBlur4[] = {1, 2, 1};
    static const int kBlur5[] = {1, 3, 4, 3, 1};
    if (s.CommonStyle >= 1 && s.CommonStyle <= 4) {
        setKernel(p, s.CommonStyle <= 2 ? kEdgeKernel : kEmbossKernel);
        p.gain = (s.CommonStyle == 2 || s.CommonStyle == 4) ? 1.45 : 1.0;
        p.offset = s.CommonStyle >= 3 ? 128.0 : 0.0;
    } else if (s.CommonBlur == 6) {
        setKernel(p, kSharpenKernel);
    } else {
        switch (s.CommonBlur) {
        case 1: setBlur(p, kBlur1, 1); break;
        case 2: setBlur(p, kBlur2, 2); break;
        case 3: setBlur(p, kBlur3, 2); break;
        case 4: setBlur(p, kBlur4, 1); break;
        case 5: setBlur(p, kBlur5, 2); break;
        default: break;
        }
    }

    if (s.CommonColorCorrection >= 1 && s.CommonColorCorrection <= 4)
        p.correction = s.CommonColorCorrection;

    if (!s.CommonColorSwap.isEmpty()) {
        const QString order = s.CommonColorSwap.trimmed().toUpper();
        if (order.size() >= 3) {
            p.swap = true;
            for (int i = 0; i < 3; ++i)
                p.swapFrom[i] = channelCode(order.at(i));
        }
    }

    if (!s.CommonColorMask.isEmpty()) {
        const QString keep = s.CommonColorMask.trimmed().toUpper();
        p.mask = true;
        p.maskKeep[0] = keep.contains(QLatin1Char('R'));
        p.maskKeep[1] = keep.contains(QLatin1Char('G'));
        p.maskKeep[2] = keep.contains(QLatin1Char('B'));
        p.maskWhite = keep.contains(QLatin1Char('W'));
    }

    if (s.CommonQuantize > 0) {
        if (s.CommonQuantize == 1) {
            p.quantStep = 127;
            p.quantLevels = 2;
        } else if (s.CommonQuantize == 2) {
            p.quantStep = 51;
            p.quantLevels = 5;
        } else {
            p.quantStep = 28;
            p.quantLevels = 9;
        }
    }
    return p;
}

// ---- the per-cell stages ---------------------------------------------------

void kaleidoscopeFold(const Plan& p, int& sx, int& sy)
{
    const int X = p.n[0];
    const int Y = p.n[1];
    const double u = X > 1 ? 2.0 * sx / double(X - 1) - 1.0 : 0.0;
    const double v = Y > 1 ? 2.0 * sy / double(Y - 1) - 1.0 : 0.0;
    const double r = std::sqrt(u * u + v * v);
    double a = std::atan2(v, u);
    a = std::fmod(a + 2.0 * kPi, 2.0 * kPi);
    a = std::fmod(a, p.segment);
    if (a > p.segment * 0.5)
        a = p.segment - a;
    sx = limitIndex(((r * std::cos(a) + 1.0) / 2.0) * (X - 1) + 0.5, X - 1);
    sy = limitIndex(((r * std::sin(a) + 1.0) / 2.0) * (Y - 1) + 0.5, Y - 1);
}

// Axis order, picture mirror, half-turn shift and kaleidoscope.
inline void sourceCoordinate(const Plan& p, int x, int y, int z, int& sx, int& sy, int& sz)
{
    if (!p.movesSource) {
        sx = x;
        sy = y;
        sz = z;
        return;
    }
    const int cell[3] = {x, y, z};
    sx = cell[p.axisOf[0]];
    sy = cell[p.axisOf[1]];
    sz = cell[p.axisOf[2]];

    if (p.mirror & kAxisX)
        sx = p.n[0] - 1 - sx;
    if (p.mirror & kAxisY)
        sy = p.n[1] - 1 - sy;
    if (p.mirror & kAxisZ)
        sz = p.n[2] - 1 - sz;

    // % truncates, so a negative coordinate keeps its sign.
    if (p.shift[0])
        sx = (sx + p.shift[0]) % p.n[0];
    if (p.shift[1])
        sy = (sy + p.shift[1]) % p.n[1];
    if (p.shift[2])
        sz = (sz + p.shift[2]) % p.n[2];

    if (p.kaleidoscope > 0)
        kaleidoscopeFold(p, sx, sy);
}

template <class Sampler>
inline quint32 pictureValue(const Plan& p, const Sampler& sampler, int sx, int sy, int sz)
{
    switch (p.rule) {
    case PictureRule::Plain:
        return sampler.sample(sx, sy, sz);

    case PictureRule::Kernel: {
        int alpha = 0, r = 0, g = 0, b = 0;
        for (int t = 0; t < p.tapCount; ++t) {
            const Tap& tap = p.taps[t];
            const quint32 c = sampler.sample(sx + tap.dx, sy + tap.dy, sz);
            r += tap.w * redOf(c);
            g += tap.w * greenOf(c);
            b += tap.w * blueOf(c);
            if (tap.dx == 0 && tap.dy == 0)
                alpha = alphaOf(c);
        }
        return packWord(alpha, r * p.gain + p.offset, g * p.gain + p.offset,
                        b * p.gain + p.offset);
    }

    case PictureRule::Blur: {
        int sa = 0, sr = 0, sg = 0, sb = 0;
        for (int t = 0; t < p.tapCount; ++t) {
            const Tap& tap = p.taps[t];
            const quint32 c = sampler.sample(sx + tap.dx, sy + tap.dy, sz);
            sa += tap.w * alphaOf(c);
            sr += tap.w * redOf(c);
            sg += tap.w * greenOf(c);
            sb += tap.w * blueOf(c);
        }
        double a = sa, r = sr, g = sg, b = sb;
        if (p.total > 1) {
            a /= p.total;
            r /= p.total;
            g /= p.total;
            b /= p.total;
        }
        return packWord(int(a), r, g, b);
    }
    }
    return 0;
}

// Colour correction, swap, mask and quantize; alpha is never changed.
inline quint32 colourStages(const Plan& p, quint32 c)
{
    const int alpha = alphaOf(c);
    int r = redOf(c);
    int g = greenOf(c);
    int b = blueOf(c);

    if (p.correction != 0) {
        double fr = r, fg = g, fb = b;
        switch (p.correction) {
        case 1: fr *= 1.18; fg *= 1.18; fb *= 1.18; break;
        case 2: fr *= 0.78; fg *= 0.78; fb *= 0.78; break;
        case 3: fr = fg = fb = 0.299 * r + 0.587 * g + 0.114 * b; break;
        case 4: fr = 255.0 - fr; fg = 255.0 - fg; fb = 255.0 - fb; break;
        default: break;
        }
        r = int(packChannel(fr));
        g = int(packChannel(fg));
        b = int(packChannel(fb));
    }

    if (p.swap) {
        const int from[5] = {r, g, b, std::min(r, std::min(g, b)), 0};
        r = from[p.swapFrom[0]];
        g = from[p.swapFrom[1]];
        b = from[p.swapFrom[2]];
    }

    if (p.mask) {
        const int w = std::min(r, std::min(g, b));
        r = p.maskKeep[0] ? r : 0;
        g = p.maskKeep[1] ? g : 0;
        b = p.maskKeep[2] ? b : 0;
        if (p.maskWhite) {
            r = std::max(r, w);
            g = std::max(g, w);
            b = std::max(b, w);
        }
    }

    if (p.quantStep != 0) {
        r = std::min(255, p.quantStep * ((p.quantLevels * r) / 255));
        g = std::min(255, p.quantStep * ((p.quantLevels * g) / 255));
        b = std::min(255, p.quantStep * ((p.quantLevels * b) / 255));
    }

    return makeWord(alpha, r, g, b);
}

template <class Sampler>
void runPass(int*** buffer, const Plan& p, const Sampler& sampler)
{
    const int X = p.n[0];
    const bool colour = p.changesColour();
    for (int z = 0; z < p.n[2]; ++z) {
        for (int y = 0; y < p.n[1]; ++y) {
            int* row = buffer[z][y];
            const int* marks = row + X;
            for (int x = 0; x < X; ++x) {
                if (marks[x] == 0)
                    continue;
                int sx, sy, sz;
                sourceCoordinate(p, x, y, z, sx, sy, sz);
                quint32 c = pictureValue(p, sampler, sx, sy, sz);
                if (colour)
                    c = colourStages(p, c);
                row[x] = int(c);
            }
        }
    }
}

// Rotation angles in degrees for this call; Loop axes turn with the clock.
void rotationAngles(const CommonFxSettings& s, qint64 epochMs, double angles[3])
{
    qint64 phaseMs = epochMs % kLoopPeriodMs;
    if (phaseMs < 0)
        phaseMs += kLoopPeriodMs;
    const double t = double(phaseMs) / 1000.0;
    for (int a = 0; a < 3; ++a) {
        angles[a] = s.MapRotation[a];
        if (s.MapRotationMode[a] == 1)
            angles[a] = std::fmod(s.MapRotation[a] * t, 360.0);
    }
}

} // namespace

bool hasCommonFx(const CommonFxSettings& s)
{
    if (s.CommonBlur != 0 || s.CommonBrightnessMap != 0 || s.CommonColorCorrection != 0
        || s.CommonStyle != 0 || s.CommonMirror != 0 || s.CommonExchange != 0)
        return true;
    if (!s.CommonColorSwap.isEmpty() || !s.CommonColorMask.isEmpty())
        return true;
    if (s.CommonKaleidoscope > 0 || s.CommonQuantize > 0)
        return true;
    // Written as !(a == b) so that a NaN counts as a change.
    if (!(s.mapPosition.x() == 0.0f && s.mapPosition.y() == 0.0f && s.mapPosition.z() == 0.0f))
        return true;
    for (int a = 0; a < 3; ++a) {
        if (!(s.MapSize[a] == 100.0) || !(s.MapRotation[a] == 0.0) || !(s.MapTilePos[a] == 0.0)
            || !(s.MapTileSize[a] == 100.0) || !(s.MapTileOffset[a] == 0.0)
            || s.MapRotationMode[a] != 0)
            return true;
    }
    return s.MapTileCount != 1 || s.MapTileMode != 0 || s.MapMirrorMode != 0
        || s.MapUnitMode != 0 || s.MapRotationAA != 0;
}

void applyCommonPostProcess(int*** buffer, int x, int y, int z, const CommonFxSettings& s,
                            qint64 epochMs)
{
    if (!buffer || x <= 0 || y <= 0 || z <= 0 || !hasCommonFx(s))
        return;

    const Plan plan = makePlan(s, x, y, z);
    double angles[3];
    rotationAngles(s, epochMs, angles);

    Picture pic;
    pic.n[0] = x;
    pic.n[1] = y;
    pic.n[2] = z;
    pic.planeStride = std::size_t(x) * std::size_t(y);
    const MapTransform map(pic, s, angles);

    // Settings that leave every lamp cell as it is (the unit mode alone, a
    // tile count without a tile mode, a zero Loop speed): nothing to do.
    if (map.isIdentity() && !plan.changesPicture() && !plan.changesColour())
        return;

    const std::size_t cells = pic.planeStride * std::size_t(z);
    std::unique_ptr<quint32[]> snapshot(new (std::nothrow) quint32[cells]);
    if (!snapshot)
        return; // too little memory for this frame: the picture stays as rendered

    std::size_t marked = 0;
    quint32* out = snapshot.get();
    for (int iz = 0; iz < z; ++iz) {
        for (int iy = 0; iy < y; ++iy) {
            const int* row = buffer[iz][iy];
            const int* marks = row + x;
            for (int ix = 0; ix < x; ++ix) {
                const bool lamp = marks[ix] != 0;
                marked += lamp;
                *out++ = lamp ? quint32(row[ix]) : 0u;
            }
        }
    }
    if (marked == 0)
        return;
    pic.colours = snapshot.get();

    if (map.isIdentity()) {
        runPass(buffer, plan, DirectSampler{pic});
        return;
    }

    if (map.isAxisAligned()) {
        const int lengths[3] = {x + 2 * kAxisMargin, y + 2 * kAxisMargin, z + 2 * kAxisMargin};
        const std::size_t total = std::size_t(lengths[0]) + lengths[1] + lengths[2];
        std::unique_ptr<int[]> tables(new (std::nothrow) int[total]);
        if (tables) {
            AxisSampler sampler{pic, map, {nullptr, nullptr, nullptr}, {0, 0, 0}};
            int* t = tables.get();
            for (int a = 0; a < 3; ++a) {
                sampler.table[a] = t;
                sampler.length[a] = lengths[a];
                for (int k = 0; k < lengths[a]; ++k)
                    *t++ = map.axisCell(a, k - kAxisMargin);
            }
            runPass(buffer, plan, sampler);
            return;
        }
    }

    // A neighbourhood stage reads each coordinate up to 25 times; when that
    // costs more transforms than the buffer has cells, map the whole buffer
    // once and read the result instead.
    if (plan.tapCount > 1 && double(marked) * plan.tapCount > double(cells)) {
        std::unique_ptr<quint32[]> mapped(new (std::nothrow) quint32[cells]);
        if (mapped) {
            quint32* m = mapped.get();
            for (int iz = 0; iz < z; ++iz)
                for (int iy = 0; iy < y; ++iy)
                    for (int ix = 0; ix < x; ++ix)
                        *m++ = map.sample(ix, iy, iz);
            runPass(buffer, plan, CachedSampler{pic, mapped.get(), map});
            return;
        }
    }
    runPass(buffer, plan, TransformSampler{map});
}

} // namespace lumensdk
