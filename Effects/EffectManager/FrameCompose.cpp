#include "FrameCompose.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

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
const std::array<int, 256>& softLightRoots()
{
    static const std::array<int, 256> roots = [] {
        std::array<int, 256> t{};
        for (int d = 0; d < 256; ++d)
            t[size_t(d)] = int(255.0 * std::sqrt(double(d) / 255.0) + 0.5);
        return t;
    }();
    return roots;
}

inline quint32 blendNormal(quint32 acc, quint32 p)
{
    const quint32 a = alphaOf(p);
    if (a == 255u)
        return p;
    if (a == 0u)
        return acc;
    const quint32 keep = 255u - a;
    const quint32 r = channelOf(acc, 16) * keep / 255u + channelOf(p, 16) * a / 255u;
    const quint32 g = channelOf(acc, 8) * keep / 255u + channelOf(p, 8) * a / 255u;
    const quint32 b = channelOf(acc, 0) * keep / 255u + channelOf(p, 0) * a / 255u;
    const quint32 aa = alphaOf(acc) * keep / 255u + a * a / 255u;
    return pack(aa, r, g, b);
}

inline quint32 blendMask(quint32 acc, quint32 k)
{
    if (k == 255u)
        return acc;
    return pack(alphaOf(acc) * k / 255u, channelOf(acc, 16) * k / 255u, channelOf(acc, 8) * k / 255u,
                channelOf(acc, 0) * k / 255u);
}

inline quint32 blendWithFunction(quint32 acc, quint32 p, int mode)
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
        const quint32 x = quint32(blendChannel(mode, s, d));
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

inline quint32 blendSteps(const Layer* layers, const Step* steps, int stepCount, int* const* rows, int x)
{
    quint32 acc = 0;
    for (int s = 0; s < stepCount; ++s) {
        const Step& st = steps[s];
        const Layer& lower = layers[st.lower];
        const quint32 p = layerPixel(quint32(rows[st.lower][x]), lower.brightness);
        if (st.upper < 0) {
            acc = blendPixel(acc, p, lower.mode);
        } else {
            const quint32 q = layerPixel(quint32(rows[st.upper][x]), layers[st.upper].brightness);
            acc = blendLinkedPair(acc, p, q, lower.mode);
        }
    }
    return acc;
}

} // namespace

quint32 layerPixel(quint32 pixel, int brightness)
{
    if (brightness >= 255)
        return pixel;
    if (brightness <= 0)
        return 0;
    const quint32 v = quint32(brightness);
    return pack(scaleChannel(alphaOf(pixel), v), scaleChannel(channelOf(pixel, 16), v),
                scaleChannel(channelOf(pixel, 8), v), scaleChannel(channelOf(pixel, 0), v));
}

int blendChannel(int mode, int s, int d)
{
    switch (mode) {
    case Darken:
        return std::min(s, d);
    case Multiply:
        return s * d / 255;
    case ColorBurn:
        return s == 0 ? 0 : std::max(0, 255 - (255 - d) * 255 / s);
    case LinearBurn:
        return std::max(0, s + d - 255);
    case Lighten:
        return std::max(s, d);
    case Screen:
        return 255 - (255 - s) * (255 - d) / 255;
    case ColorDodge:
        return s == 255 ? 255 : std::min(255, 255 * d / (255 - s));
    case LinearDodge:
        return std::min(255, s + d);
    case Overlay: // branch by the accumulated channel
        return d < 128 ? 2 * s * d / 255 : 255 - 2 * (255 - s) * (255 - d) / 255;
    case SoftLight: // branch by the layer's channel
        if (s < 128)
            return std::min(255, (2 * s * d + d * d * (255 - 2 * s) / 255) / 255);
        return std::min(255, (softLightRoots()[size_t(d)] * (2 * s - 255) + 2 * d * (255 - s)) / 255);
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
    const quint32 a = alphaOf(lower);
    if (a == 0u)
        return mode == Mask ? 0u : acc;
    const quint32 combined = pack(a, channelOf(upper, 16) * a / 255u, channelOf(upper, 8) * a / 255u,
                                  channelOf(upper, 0) * a / 255u);
    return blendPixel(acc, combined, mode);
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

    int* rows[kMaxLayers] = {};
    for (int z = 0; z < t.z; ++z) {
        for (int y = 0; y < t.y; ++y) {
            int** gridRow = t.grid[z][y];
            float* colourRow = t.colours ? t.colours[z][y] : nullptr;
            for (int i = 0; i < count; ++i)
                rows[i] = layers[i].buffer ? layers[i].buffer[z][y] : nullptr;
            for (int x = 0; x < t.x; ++x) {
                int* fixture = gridRow[x];
                float* colour = colourRow ? colourRow + 3 * x : nullptr;
                const bool previewPoint = colour && colour[0] >= 0.0f;
                if (!previewPoint && !fixture)
                    continue;

                const quint32 pixel = single ? layerPixel(quint32(rows[0][x]), singleBrightness)
                                             : blendSteps(layers, steps, stepCount, rows, x);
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
