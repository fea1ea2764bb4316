#pragma once

// The compose step of a layer stack as pure functions: per-cell blending of
// the layers (seventeen blend modes, linked pairs, per-layer brightness) and
// the pass over the matrix that writes the fixtures' colours and the
// preview's colour buffer. No locks, no stack: MapRender gathers the inputs
// and holds the locks (see MapRender::composeFrame).
//
// Pixels are 0xAARRGGBB. Channel arithmetic is on non-negative integers with
// division rounding down, unless "scale" is said: scaling c by v is
// (c * v + 127) / 255, rounded.

#include <QtGlobal>

namespace frame_compose {

constexpr int kMaxLayers = 10;

// LayerBlendMode values.
enum BlendMode : int {
    Normal = 0,
    Darken = 1,
    Multiply = 2,
    ColorBurn = 3,
    LinearBurn = 4,
    Lighten = 5,
    Screen = 6,
    ColorDodge = 7,
    LinearDodge = 8,
    Overlay = 9,
    SoftLight = 10,
    HardLight = 11,
    Difference = 12,
    Exclusion = 13,
    Xor = 14,
    Mask = 15,
    NegativeMask = 16,
};

// One layer as the compose step sees it, bottom layer first.
struct Layer
{
    int*** buffer = nullptr; // [z][y][2x]: colours then fixture marks; null = no buffer, left out
    int brightness = 255;    // the effect's output brightness (255 for a slot without effect)
    int mode = Normal;       // the effect's blend mode (Normal for a slot without effect)
    bool linked = false;     // takes the shape (alpha) of the layer below
};

// Where a composed frame goes.
struct Target
{
    // [z][y][x]: the fixture's patch slot (ten ints) or null.
    int**** grid = nullptr;
    // [z][y][3x]: the preview's red, green, blue in 0..1; a negative red marks
    // a cell that is no preview point. Null: the frame has no preview.
    float*** colours = nullptr;
    int x = 0;
    int y = 0;
    int z = 0;
    int globalBrightness = 255; // 0..255
    int whiteLevel = 255;       // level of the white channel of RGBW fixtures
};

// Patch slot ints the compose step reads and writes.
enum SlotInt : int {
    SlotRed = 3,
    SlotGreen = 4,
    SlotBlue = 5,
    SlotLevel = 7,     // the fixture's group level, used as written (0 is dark)
    SlotWhite = 8,
    SlotColorType = 9, // 3 = RGBW
};
constexpr int kColorTypeRgbw = 3;

// The single-precision 1/255 the preview colours are multiplied by.
constexpr float kPreviewScale = 1.0f / 255.0f;

inline quint32 scaleChannel(quint32 c, quint32 v)
{
    return (c * v + 127u) / 255u;
}

// A layer's pixel after its output brightness: unchanged at 255 and above,
// 0 at 0 and below, otherwise all four channels (alpha too) scaled.
quint32 layerPixel(quint32 pixel, int brightness);

// The blend function f_m(s, d) of a mode for one channel: s the layer's,
// d the accumulated channel. Modes outside 1..14 give s.
int blendChannel(int mode, int s, int d);

// Blends one pixel (its own alpha) into the accumulator with a mode.
quint32 blendPixel(quint32 acc, quint32 pixel, int mode);

// A linked pair: lower gives the alpha (the shape) and the mode, upper the
// colour; both already scaled by their layers' brightness.
quint32 blendLinkedPair(quint32 acc, quint32 lower, quint32 upper, int mode);

// The blended pixel of cell (x, y, z) over count layers. With exactly one
// layer: that layer's raw pixel (0 without a buffer), no brightness.
quint32 blendVoxel(const Layer* layers, int count, int x, int y, int z);

// One frame: every cell that has a fixture or a preview point gets its
// colour (one layer: the layer's pixel after its brightness; more: the
// blend), scaled by the fixture's group level and the global brightness.
// Fixtures' red, green and blue are written (and white for RGBW fixtures);
// preview points get the same colour in 0..1.
void composeFrame(const Layer* layers, int count, const Target& target);

} // namespace frame_compose
