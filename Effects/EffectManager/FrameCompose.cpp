#include "FrameCompose.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace frame_compose {

namespace {

inline quint32 alphaOf(quint32 p)
{
    return p >> 24;
}

inline quint32 channelOf(quint32 p, int shift)
{
    return (p >> shift) & 0xFFu;
}

inline quint32 pack(quint32 a, quint32 r, quint32 g, quint32 b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Soft Light's rounded 255 * sqrt(d / 255), computed in double precision
// once per d instead of once per channel.
const std::array<int, 256> kSoftLightRoots = [] {
    std::array<int, 256> t{};
    for (int d = 0; d < 256; ++d)
        t[size_t(d)] = int(255.0 * std::sqrt(double(d) / 255.0) + 0.5);
    return t;
}();

// floor(n / s) for 0 <= n <= 255 * 255 and 1 <= s <= 255 as a multiply:
// with m = ceil(2^32 / s), (n * m) >> 32 is exact in that range. Colour Burn
// and Colour Dodge divide by a channel.
const std::array<quint64, 256> kReciprocals = [] {
    std::array<quint64, 256> t{};
    for (quint64 s = 1; s < 256; ++s)
        t[size_t(s)] = ((quint64(1) << 32) + s - 1) / s;
    return t;
}();

inline int divideByChannel(int n, int s)
{
    return int((quint64(n) * kReciprocals[size_t(s)]) >> 32);
}

// The four channels of a pixel in four 16-bit lanes (blue, green, red,
// alpha from lane 0): one multiply scales all four, and a product of two
// channels never carries into the next lane.
using Lanes = quint64;
constexpr Lanes kLaneLow = 0x00FF00FF00FF00FFull;
constexpr Lanes kLaneOne = 0x0001000100010001ull;
constexpr Lanes kLaneRound = 127ull * kLaneOne;

inline Lanes spread(quint32 p)
{
    Lanes x = p;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    return (x | (x << 8)) & kLaneLow;
}

inline quint32 gather(Lanes x)
{
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    return quint32((x | (x >> 16)) & 0xFFFFFFFFull);
}

inline quint32 alphaLane(Lanes x)
{
    return quint32(x >> 48);
}

// Per lane floor(v / 255), exact for v up to 65 400 (every product of two
// channels plus rounding stays below).
inline Lanes div255(Lanes v)
{
    return ((v + kLaneOne + ((v >> 8) & kLaneLow)) >> 8) & kLaneLow;
}

inline Lanes scaleLanes(Lanes p, int brightness)
{
    if (brightness >= 255)
        return p;
    if (brightness <= 0)
        return 0;
    return div255(p * Lanes(brightness) + kLaneRound);
}

// Normal: every lane, alpha included, A * (255 - a) / 255 + P * a / 255.
inline Lanes normalLanes(Lanes acc, Lanes p)
{
    const quint32 a = alphaLane(p);
    if (a == 255u)
        return p;
    if (a == 0u)
        return acc;
    return div255(acc * Lanes(255u - a)) + div255(p * Lanes(a));
}

inline quint32 blendNormal(quint32 acc, quint32 p)
{
    return gather(normalLanes(spread(acc), spread(p)));
}

inline quint32 blendMask(quint32 acc, quint32 k)
{
    if (k == 255u)
        return acc;
    return pack(alphaOf(acc) * k / 255u, channelOf(acc, 16) * k / 255u, channelOf(acc, 8) * k / 255u,
                channelOf(acc, 0) * k / 255u);
}

// f_m of one channel; inlined with a constant mode, the switch folds away.
inline __attribute__((always_inline)) int modeChannel(int mode, int s, int d)
{
    switch (mode) {
    case Darken:
        return std::min(s, d);
    case Multiply:
        return s * d / 255;
    case ColorBurn:
        return s == 0 ? 0 : std::max(0, 255 - divideByChannel((255 - d) * 255, s));
    case LinearBurn:
        return std::max(0, s + d - 255);
    case Lighten:
        return std::max(s, d);
    case Screen:
        return 255 - (255 - s) * (255 - d) / 255;
    case ColorDodge:
        return s == 255 ? 255 : std::min(255, divideByChannel(255 * d, 255 - s));
    case LinearDodge:
        return std::min(255, s + d);
    case Overlay: // branch by the accumulated channel
        return d < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
    case SoftLight: // branch by the layer's channel
        if (s < 128)
            return std::min(255, (2 * s * d + d * d * (255 - 2 * s) / 255) / 255);
        return std::min(255, (kSoftLightRoots[size_t(d)] * (2 * s - 255) + 2 * d * (255 - s)) / 255);
    case HardLight:
        return s < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
    case Difference:
        return std::abs(s - d);
    case Exclusion:
        return std::min(255, std::max(0, s + d - 2 * s * d / 255));
    case Xor:
        return (s ^ d) & 0xFF;
    default:
        return s;
    }
}

inline __attribute__((always_inline)) quint32 blendWithFunction(quint32 acc, quint32 p, int mode)
{
    const quint32 a = alphaOf(p);
    if (a == 0u)
        return acc;
    const quint32 accAlpha = alphaOf(acc);
    if (accAlpha == 0u)
        return blendNormal(acc, p);
    const quint32 keep = 255u - a;
    quint32 out[3];
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        const int s = int(channelOf(p, shift));
        const int d = int(channelOf(acc, shift));
        const quint32 x = quint32(modeChannel(mode, s, d));
        out[i] = x * a / 255u + quint32(d) * keep / 255u;
    }
    return pack(std::max(accAlpha, a), out[0], out[1], out[2]);
}

// One step of a frame's blend plan: a layer alone, or a linked pair.
struct Step
{
    int lower = 0;
    int upper = -1; // -1: single layer
};

// The pairing depends only on which layers have buffers and their links,
// so it is worked out once per frame.
int planSteps(const Layer* layers, int count, Step* steps)
{
    int n = 0;
    const int limit = std::min(count, kMaxLayers);
    for (int i = 0; i < limit;) {
        if (!layers[i].buffer) {
            ++i;
            continue;
        }
        if (i < kMaxLayers - 1 && i + 1 < limit && layers[i + 1].buffer && layers[i + 1].linked) {
            steps[n++] = {i, i + 1};
            i += 2;
        } else {
            steps[n++] = {i, -1};
            ++i;
        }
    }
    return n;
}

inline Lanes blendLanes(Lanes acc, Lanes p, int mode)
{
    if (mode == Normal)
        return normalLanes(acc, p);
    return spread(blendPixel(gather(acc), gather(p), mode));
}

// A linked pair in lanes: the lower layer's alpha, the upper layer's colour
// faded by it, blended with the lower layer's mode.
inline Lanes pairLanes(Lanes acc, Lanes lower, Lanes upper, int mode)
{
    const quint32 a = alphaLane(lower);
    if (a == 0u)
        return mode == Mask ? 0 : acc;
    const Lanes combined = (div255(upper * Lanes(a)) & 0x0000FFFFFFFFFFFFull) | (Lanes(a) << 48);
    return blendLanes(acc, combined, mode);
}

inline quint32 blendSteps(const Layer* layers, const Step* steps, int stepCount, int* const* rows, int x)
{
    Lanes acc = 0;
    for (int s = 0; s < stepCount; ++s) {
        const Step& st = steps[s];
        const Layer& lower = layers[st.lower];
        const Lanes p = scaleLanes(spread(quint32(rows[st.lower][x])), lower.brightness);
        if (st.upper < 0)
            acc = blendLanes(acc, p, lower.mode);
        else
            acc = pairLanes(acc, p, scaleLanes(spread(quint32(rows[st.upper][x])), layers[st.upper].brightness),
                            lower.mode);
    }
    return gather(acc);
}

// Row loops of the other modes, one per mode so each runs with its function
// fixed: the function modes through their channel function, the masks as
// one scaling of all four lanes.
using ModeRow = void (*)(Lanes* acc, const int* layer, int brightness, int width);

// Two cells at a time as 8 lanes of 16 bits (the memory layout of two Lanes
// values), through the compiler's vector extension: the same arithmetic as
// the scalar lanes, several channels per instruction.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN && (defined(Q_CC_GNU) || defined(Q_CC_CLANG))
#define FRAME_COMPOSE_VECTOR_ROWS 1
typedef quint8 CellBytes __attribute__((vector_size(8)));   // two pixels as stored
typedef quint16 CellLanes __attribute__((vector_size(16))); // the same in lanes
static_assert(sizeof(CellLanes) == 2 * sizeof(Lanes), "two cells of lanes");

inline CellLanes div255v(CellLanes v)
{
    return (v + 1 + (v >> 8)) >> 8;
}

// Two pixels of a layer row in lanes, scaled by the layer's brightness.
inline CellLanes loadPixels(const int* layer, int brightness)
{
    CellBytes bytes;
    std::memcpy(&bytes, layer, sizeof bytes);
    CellLanes p = __builtin_convertvector(bytes, CellLanes);
    if (brightness < 255)
        p = brightness <= 0 ? CellLanes{} : div255v(p * quint16(brightness) + 127);
    return p;
}

// Each cell's alpha in all four of its lanes.
inline CellLanes cellAlpha(CellLanes v)
{
    return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
}
#endif

// The vector conditional (a ? b : c on lanes) is GCC's; other compilers take
// the scalar loops for the function modes.
#if defined(FRAME_COMPOSE_VECTOR_ROWS) && defined(Q_CC_GNU) && !defined(Q_CC_CLANG)
#define FRAME_COMPOSE_VECTOR_MODES 1

// f_m on lanes for the modes that stay within 16 bits; the others (Colour
// Burn, Colour Dodge, Soft Light) divide or square and run per channel.
template <int M>
constexpr bool kLaneMode = M == Darken || M == Multiply || M == LinearBurn || M == Lighten || M == Screen
                           || M == LinearDodge || M == Overlay || M == HardLight || M == Difference
                           || M == Exclusion || M == Xor;

template <int M>
inline CellLanes modeLanes(CellLanes s, CellLanes d)
{
    const CellLanes full = CellLanes{} + 255;
    if constexpr (M == Darken) {
        return s < d ? s : d;
    } else if constexpr (M == Multiply) {
        return div255v(s * d);
    } else if constexpr (M == LinearBurn) {
        const CellLanes t = s + d;
        return t > full ? t - full : CellLanes{};
    } else if constexpr (M == Lighten) {
        return s > d ? s : d;
    } else if constexpr (M == Screen) {
        return full - div255v((full - s) * (full - d));
    } else if constexpr (M == LinearDodge) {
        const CellLanes t = s + d;
        return t > full ? full : t;
    } else if constexpr (M == Overlay || M == HardLight) {
        // 2·s·d and 2·(255 − s)·(255 − d) fit 16 bits in the branch each
        // is taken for; the other lanes are discarded by the select.
        const CellLanes low = div255v((s * d) << 1);
        const CellLanes high = full - div255v(((full - s) * (full - d)) << 1);
        const CellLanes by = M == Overlay ? d : s;
        return by < 128 ? low : high;
    } else if constexpr (M == Difference) {
        return s > d ? s - d : d - s;
    } else if constexpr (M == Exclusion) {
        // floor(2·s·d / 255) from q = s·d: 2·floor(q / 255), plus 1 when
        // the remainder is 128 or more.
        const CellLanes q = s * d;
        const CellLanes whole = div255v(q);
        const CellLanes rest = q - whole * 255;
        const CellLanes twice = (whole << 1) + (rest >= 128 ? CellLanes{} + 1 : CellLanes{});
        const CellLanes t = s + d - twice;
        return t > full ? full : t;
    } else {
        static_assert(M == Xor, "lane mode");
        return s ^ d;
    }
}
#endif

template <int M>
void functionModeRow(Lanes* acc, const int* layer, int brightness, int width)
{
    int x = 0;
#ifdef FRAME_COMPOSE_VECTOR_MODES
    if constexpr (kLaneMode<M>) {
        const CellLanes alphaLanes = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
        for (; x + 2 <= width; x += 2) {
            const CellLanes p = loadPixels(layer + x, brightness);
            CellLanes d;
            std::memcpy(&d, acc + x, sizeof d);
            const CellLanes a = cellAlpha(p);
            const CellLanes da = cellAlpha(d);
            const CellLanes kept = div255v(d * (255 - a));
            const CellLanes mixed = div255v(modeLanes<M>(p, d) * a) + kept;
            const CellLanes maxAlpha = da > a ? da : a;
            const CellLanes blended = (mixed & ~alphaLanes) | (maxAlpha & alphaLanes);
            const CellLanes normal = kept + div255v(p * a);
            // Nothing visible below: as Normal. A transparent pixel: no change.
            CellLanes out = da == 0 ? normal : blended;
            out = a == 0 ? d : out;
            std::memcpy(acc + x, &out, sizeof out);
        }
    }
#endif
    for (; x < width; ++x) {
        const Lanes p = scaleLanes(spread(quint32(layer[x])), brightness);
        const quint32 a = alphaLane(p);
        if (a == 0u)
            continue;
        const Lanes d = acc[x];
        const quint32 accAlpha = alphaLane(d);
        if (accAlpha == 0u) {
            acc[x] = normalLanes(d, p);
            continue;
        }
        const quint32 keep = 255u - a;
        Lanes out = Lanes(std::max(accAlpha, a)) << 48;
        for (int shift = 0; shift < 48; shift += 16) {
            const int sc = int((p >> shift) & 0xFFu);
            const int dc = int((d >> shift) & 0xFFu);
            const quint32 f = quint32(modeChannel(M, sc, dc));
            out |= Lanes(f * a / 255u + quint32(dc) * keep / 255u) << shift;
        }
        acc[x] = out;
    }
}

template <bool Negative>
void maskModeRow(Lanes* acc, const int* layer, int brightness, int width)
{
    for (int x = 0; x < width; ++x) {
        const quint32 a = alphaLane(scaleLanes(spread(quint32(layer[x])), brightness));
        acc[x] = div255(acc[x] * Lanes(Negative ? 255u - a : a));
    }
}

const ModeRow* modeRows()
{
    static const ModeRow rows[NegativeMask + 1] = {
        nullptr,
        functionModeRow<Darken>,
        functionModeRow<Multiply>,
        functionModeRow<ColorBurn>,
        functionModeRow<LinearBurn>,
        functionModeRow<Lighten>,
        functionModeRow<Screen>,
        functionModeRow<ColorDodge>,
        functionModeRow<LinearDodge>,
        functionModeRow<Overlay>,
        functionModeRow<SoftLight>,
        functionModeRow<HardLight>,
        functionModeRow<Difference>,
        functionModeRow<Exclusion>,
        functionModeRow<Xor>,
        maskModeRow<false>,
        maskModeRow<true>,
    };
    return rows;
}

// A Normal layer over a row: A * (255 - a) / 255 + P * a / 255 in every lane,
// exact at a = 0 and a = 255 too, so the loop needs no branch. Two cells at
// a time as 8 lanes of 16 bits, the same arithmetic as normalLanes.
void normalRow(Lanes* acc, const int* layer, int brightness, int width)
{
    int x = 0;
#ifdef FRAME_COMPOSE_VECTOR_ROWS
    for (; x + 2 <= width; x += 2) {
        const CellLanes p = loadPixels(layer + x, brightness);
        const CellLanes a = cellAlpha(p);
        CellLanes d;
        std::memcpy(&d, acc + x, sizeof d);
        d = div255v(d * (255 - a)) + div255v(p * a);
        std::memcpy(acc + x, &d, sizeof d);
    }
#endif
    for (; x < width; ++x) {
        const Lanes p = scaleLanes(spread(quint32(layer[x])), brightness);
        const Lanes a = Lanes(alphaLane(p));
        acc[x] = div255(acc[x] * (255u - a)) + div255(p * a);
    }
}

// One row of the blend, layer by layer: the same arithmetic as blendSteps,
// with each layer's settings fixed over the row so the common case (Normal)
// runs as a tight loop without branches.
void blendRow(const Layer* layers, const Step* steps, int stepCount, int* const* rows, int width, Lanes* acc)
{
    std::fill_n(acc, width, Lanes(0));
    for (int s = 0; s < stepCount; ++s) {
        const Step& st = steps[s];
        const Layer& lower = layers[st.lower];
        const int* low = rows[st.lower];
        const int v = lower.brightness;
        if (st.upper >= 0) {
            const int* up = rows[st.upper];
            const int uv = layers[st.upper].brightness;
            for (int x = 0; x < width; ++x)
                acc[x] = pairLanes(acc[x], scaleLanes(spread(quint32(low[x])), v),
                                   scaleLanes(spread(quint32(up[x])), uv), lower.mode);
        } else if (lower.mode != Normal) {
            const int mode = lower.mode;
            if (mode > Normal && mode <= NegativeMask)
                modeRows()[size_t(mode)](acc, low, v, width);
            else
                for (int x = 0; x < width; ++x)
                    acc[x] = blendLanes(acc[x], scaleLanes(spread(quint32(low[x])), v), mode);
        } else if (v > 0) { // Normal; a fully transparent layer changes nothing
            normalRow(acc, low, v, width);
        }
    }
}

} // namespace

quint32 layerPixel(quint32 pixel, int brightness)
{
    return gather(scaleLanes(spread(pixel), brightness));
}

int blendChannel(int mode, int s, int d)
{
    return modeChannel(mode, s, d);
}

quint32 blendPixel(quint32 acc, quint32 pixel, int mode)
{
    switch (mode) {
    case Normal:
        return blendNormal(acc, pixel);
    case Mask:
        return blendMask(acc, alphaOf(pixel));
    case NegativeMask:
        return blendMask(acc, 255u - alphaOf(pixel));
    default:
        return blendWithFunction(acc, pixel, mode);
    }
}

quint32 blendLinkedPair(quint32 acc, quint32 lower, quint32 upper, int mode)
{
    return gather(pairLanes(spread(acc), spread(lower), spread(upper), mode));
}

quint32 blendVoxel(const Layer* layers, int count, int x, int y, int z)
{
    if (!layers || count <= 0)
        return 0;
    if (count == 1)
        return layers[0].buffer ? quint32(layers[0].buffer[z][y][x]) : 0u;
    Step steps[kMaxLayers];
    const int stepCount = planSteps(layers, count, steps);
    int* rows[kMaxLayers] = {};
    for (int i = 0; i < std::min(count, kMaxLayers); ++i)
        rows[i] = layers[i].buffer ? layers[i].buffer[z][y] : nullptr;
    return blendSteps(layers, steps, stepCount, rows, x);
}

void composeFrame(const Layer* layers, int count, const Target& t)
{
    if (!t.grid || t.x < 1 || t.y < 1 || t.z < 1)
        return;
    count = std::max(0, std::min(count, kMaxLayers));
    const bool single = count == 1 && layers[0].buffer;
    Step steps[kMaxLayers];
    const int stepCount = single ? 0 : planSteps(layers, count, steps);
    const quint32 global = quint32(std::clamp(t.globalBrightness, 0, 255));
    const quint32 white = quint32(std::max(0, t.whiteLevel));
    const int singleBrightness = single ? layers[0].brightness : 255;
    std::vector<Lanes> blended(single ? 0 : size_t(t.x));

    int* rows[kMaxLayers] = {};
    for (int z = 0; z < t.z; ++z) {
        for (int y = 0; y < t.y; ++y) {
            int** gridRow = t.grid[z][y];
            float* colourRow = t.colours ? t.colours[z][y] : nullptr;
            for (int i = 0; i < count; ++i)
                rows[i] = layers[i].buffer ? layers[i].buffer[z][y] : nullptr;
            if (!single)
                blendRow(layers, steps, stepCount, rows, t.x, blended.data());
            for (int x = 0; x < t.x; ++x) {
                int* fixture = gridRow[x];
                float* colour = colourRow ? colourRow + 3 * x : nullptr;
                const bool previewPoint = colour && colour[0] >= 0.0f;
                if (!previewPoint && !fixture)
                    continue;

                // A lone layer shows as it would over nothing in Normal
                // mode: effects carry their glow and opacity in the alpha, so
                // dropping it would show a faint trail at full colour.
                const quint32 raw = single ? quint32(rows[0][x]) : 0u;
                const quint32 pixel = single ? layerPixel(raw >= 0xFF000000u ? raw : blendNormal(0u, raw), singleBrightness)
                                             : gather(blended[size_t(x)]);
                // A fixture's group level is its own brightness as written:
                // 0 is dark. Only a cell without a fixture counts as full.
                const quint32 level = fixture ? quint32(std::clamp(fixture[SlotLevel], 0, 255)) : 255u;
                const quint32 t8 = scaleChannel(level, global);
                const quint32 r = scaleChannel(channelOf(pixel, 16), t8);
                const quint32 g = scaleChannel(channelOf(pixel, 8), t8);
                const quint32 b = scaleChannel(channelOf(pixel, 0), t8);

                if (previewPoint) {
                    colour[0] = float(r) * kPreviewScale;
                    colour[1] = float(g) * kPreviewScale;
                    colour[2] = float(b) * kPreviewScale;
                }
                if (fixture) {
                    fixture[SlotRed] = int(r);
                    fixture[SlotGreen] = int(g);
                    fixture[SlotBlue] = int(b);
                    if (fixture[SlotColorType] == kColorTypeRgbw)
                        fixture[SlotWhite] = int(scaleChannel(t8, white));
                }
            }
        }
    }
}

} // namespace frame_compose
