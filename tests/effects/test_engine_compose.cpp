// The compose step: the seventeen blend modes, linked pairs, the brightness
// chain from layer to fixture, and what a stack's compose writes into the
// DMX patch table (and under which lock).

#include "EngineTestSupport.h"
#include "FrameCompose.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace engine_test;
using namespace frame_compose;

namespace {

// Every case table below names its cases: the name is the test's name and
// what a failure message shows of the case.
template <typename Case>
class CaseTable : public ::testing::TestWithParam<Case>
{
};

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

template <typename Case>
auto operator<<(std::ostream& os, const Case& c) -> decltype(os << c.name)
{
    return os << c.name;
}

// ---------------------------------------------------------------------------
// The mode functions f_m(s, d), one channel. Expected values worked out by
// hand from the mode definitions.

struct ChannelCase
{
    const char* name;
    int mode;
    int s;
    int d;
    int expected;
};

using BlendChannel = CaseTable<ChannelCase>;

TEST_P(BlendChannel, GivesTheModesValue)
{
    const ChannelCase& c = GetParam();
    EXPECT_EQ(blendChannel(c.mode, c.s, c.d), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, BlendChannel,
    ::testing::Values(
        ChannelCase{"DarkenTakesTheSmaller", Darken, 100, 50, 50},
        ChannelCase{"MultiplyRoundsDown", Multiply, 200, 100, 78},
        ChannelCase{"ColorBurnOfZeroIsZero", ColorBurn, 0, 200, 0},
        ChannelCase{"ColorBurnMidRange", ColorBurn, 128, 200, 146},
        ChannelCase{"ColorBurnClampsAtZero", ColorBurn, 50, 10, 0},
        ChannelCase{"LinearBurnClampsAtZero", LinearBurn, 100, 100, 0},
        ChannelCase{"LinearBurnAboveZero", LinearBurn, 200, 150, 95},
        ChannelCase{"LightenTakesTheLarger", Lighten, 100, 50, 100},
        ChannelCase{"Screen", Screen, 100, 50, 131},
        ChannelCase{"ColorDodgeOfFullIsFullOnBlack", ColorDodge, 255, 0, 255},
        ChannelCase{"ColorDodgeOfFullIsFull", ColorDodge, 255, 77, 255},
        ChannelCase{"ColorDodgeMidRange", ColorDodge, 128, 100, 200},
        ChannelCase{"ColorDodgeClampsAt255", ColorDodge, 200, 100, 255},
        ChannelCase{"LinearDodgeClamps", LinearDodge, 200, 100, 255},
        ChannelCase{"LinearDodgeAdds", LinearDodge, 50, 60, 110},
        ChannelCase{"OverlayDarkBase", Overlay, 100, 50, 39},
        ChannelCase{"OverlayBrightBaseDecides", Overlay, 100, 200, 189},
        ChannelCase{"SoftLightDarkLayer", SoftLight, 100, 50, 41},
        ChannelCase{"SoftLightBrightLayerUsesRoot", SoftLight, 200, 100, 134},
        ChannelCase{"SoftLightFull", SoftLight, 255, 255, 255},
        ChannelCase{"HardLightDarkLayer", HardLight, 100, 50, 39},
        ChannelCase{"HardLightDarkLayerDecides", HardLight, 100, 200, 156},
        ChannelCase{"HardLightBrightLayer", HardLight, 200, 100, 189},
        ChannelCase{"DifferenceIsAbsolute", Difference, 50, 200, 150},
        ChannelCase{"Exclusion", Exclusion, 100, 50, 111},
        ChannelCase{"ExclusionOfFullIsZero", Exclusion, 255, 255, 0},
        ChannelCase{"XorOfBits", Xor, 0xF0, 0x3C, 0xCC},
        ChannelCase{"UnknownModeTakesTheLayer", 42, 77, 200, 77}),
    caseName<ChannelCase>);

// ---------------------------------------------------------------------------
// One pixel into the accumulator: alpha rules of Normal, Mask, Negative Mask
// and the function modes.

struct PixelCase
{
    const char* name;
    quint32 acc;
    quint32 pixel;
    int mode;
    quint32 expected;
};

using BlendPixel = CaseTable<PixelCase>;

TEST_P(BlendPixel, GivesTheAccumulator)
{
    const PixelCase& c = GetParam();
    EXPECT_EQ(blendPixel(c.acc, c.pixel, c.mode), c.expected) << std::hex << blendPixel(c.acc, c.pixel, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Alpha, BlendPixel,
    ::testing::Values(
        // The worked example: bottom (255, 200, 0, 0), top (128, 0, 0, 255).
        PixelCase{"NormalOpaqueOverEmpty", 0, argb(255, 200, 0, 0), Normal, argb(255, 200, 0, 0)},
        PixelCase{"NormalHalfOverOpaque", argb(255, 200, 0, 0), argb(128, 0, 0, 255), Normal, argb(191, 99, 0, 128)},
        PixelCase{"NormalTransparentKeeps", argb(255, 10, 20, 30), argb(0, 200, 200, 200), Normal,
            argb(255, 10, 20, 30)},
        PixelCase{"FunctionModeOverNothingActsAsNormal", 0, argb(128, 200, 100, 50), Multiply,
            argb(64, 100, 50, 25)},
        PixelCase{"FunctionModeTransparentKeeps", argb(255, 100, 100, 100), argb(0, 200, 50, 0), Multiply,
            argb(255, 100, 100, 100)},
        PixelCase{"FunctionModeMixesByAlphaKeepsMaxAlpha", argb(255, 100, 100, 100), argb(128, 200, 50, 0), Multiply,
            argb(255, 88, 58, 49)},
        PixelCase{"UnknownModeOpaqueReplacesColour", argb(255, 100, 100, 100), argb(255, 10, 20, 30), 42,
            argb(255, 10, 20, 30)},
        PixelCase{"MaskTransparentClears", argb(255, 200, 100, 50), argb(0, 9, 9, 9), Mask, 0},
        PixelCase{"MaskHalfScalesAllFour", argb(255, 200, 100, 50), argb(128, 9, 9, 9), Mask,
            argb(128, 100, 50, 25)},
        PixelCase{"NegativeMaskTransparentKeeps", argb(255, 200, 100, 50), argb(0, 9, 9, 9), NegativeMask,
            argb(255, 200, 100, 50)},
        PixelCase{"NegativeMaskOpaqueClears", argb(255, 200, 100, 50), argb(255, 9, 9, 9), NegativeMask, 0}),
    caseName<PixelCase>);

// Every mode except the masks leaves the accumulator alone for a fully
// transparent pixel, and over nothing acts as Normal.
TEST(BlendPixelAllModes, TransparentPixelAndEmptyAccumulatorRules)
{
    const quint32 below = argb(255, 100, 150, 200);
    const quint32 half = argb(128, 200, 100, 50);
    for (int mode = Normal; mode <= Xor; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(blendPixel(below, argb(0, 1, 2, 3), mode), below);
        EXPECT_EQ(blendPixel(0, half, mode), blendPixel(0, half, Normal));
    }
}

// ---------------------------------------------------------------------------
// Layer brightness.

struct BrightnessCase
{
    const char* name;
    quint32 pixel;
    int brightness;
    quint32 expected;
};

using LayerBrightness = CaseTable<BrightnessCase>;

TEST_P(LayerBrightness, ScalesAllFourChannels)
{
    const BrightnessCase& c = GetParam();
    EXPECT_EQ(layerPixel(c.pixel, c.brightness), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Layer, LayerBrightness,
    ::testing::Values(BrightnessCase{"FullUnchanged", argb(255, 200, 100, 1), 255, argb(255, 200, 100, 1)},
        BrightnessCase{"AboveFullUnchanged", argb(255, 200, 100, 1), 300, argb(255, 200, 100, 1)},
        BrightnessCase{"ZeroIsTransparentBlack", argb(255, 200, 100, 1), 0, 0},
        BrightnessCase{"NegativeIsTransparentBlack", argb(255, 200, 100, 1), -3, 0},
        BrightnessCase{"HalfRounds", argb(255, 200, 100, 1), 128, argb(128, 100, 50, 1)}),
    caseName<BrightnessCase>);

// ---------------------------------------------------------------------------
// Whole stacks at one cell: single layer, linked pairs, skipped layers.

// Layer buffers of 1 x 1 x 1 holding one pixel each.
class Pixels
{
public:
    void add(quint32 pixel, int brightness = 255, int mode = Normal, bool linked = false, bool hasBuffer = true)
    {
        m_words.push_back(std::make_unique<Cell>());
        Cell& c = *m_words.back();
        c.words[0] = int(pixel);
        c.row = c.words;
        c.plane = &c.row;
        Layer l;
        l.buffer = hasBuffer ? &c.plane : nullptr;
        l.brightness = brightness;
        l.mode = mode;
        l.linked = linked;
        m_layers.push_back(l);
    }
    const Layer* layers() const { return m_layers.data(); }
    int count() const { return int(m_layers.size()); }

private:
    struct Cell
    {
        int words[2] = {0, 1};
        int* row = nullptr;
        int** plane = nullptr;
    };
    std::vector<std::unique_ptr<Cell>> m_words;
    std::vector<Layer> m_layers;
};

struct StackCase
{
    const char* name;
    std::function<void(Pixels&)> build;
    quint32 expected;
};

using StackVoxel = CaseTable<StackCase>;

TEST_P(StackVoxel, BlendsTheCell)
{
    Pixels p;
    GetParam().build(p);
    const quint32 got = blendVoxel(p.layers(), p.count(), 0, 0, 0);
    EXPECT_EQ(got, GetParam().expected) << std::hex << got;

    // The frame pass blends whole rows its own way; it must agree.
    if (p.count() > 1) {
        int slot[10] = {};
        slot[SlotLevel] = 255;
        int* cell = slot;
        int** row = &cell;
        int*** plane = &row;
        Target t;
        t.grid = &plane;
        t.x = t.y = t.z = 1;
        composeFrame(p.layers(), p.count(), t);
        EXPECT_EQ(slot[SlotRed], int((got >> 16) & 0xFF));
        EXPECT_EQ(slot[SlotGreen], int((got >> 8) & 0xFF));
        EXPECT_EQ(slot[SlotBlue], int(got & 0xFF));
    }
}

INSTANTIATE_TEST_SUITE_P(Stacks, StackVoxel,
    ::testing::Values(
        StackCase{"SingleLayerIsRawEvenTransparentAndDimmed",
            [](Pixels& p) { p.add(argb(0, 200, 100, 50), 0, Mask); }, argb(0, 200, 100, 50)},
        StackCase{"SecondLayerTransparentContributesNothing",
            [](Pixels& p) {
                p.add(argb(255, 200, 0, 0));
                p.add(argb(0, 0, 255, 0));
            },
            argb(255, 200, 0, 0)},
        StackCase{"WorkedExampleTwoNormalLayers",
            [](Pixels& p) {
                p.add(argb(255, 200, 0, 0));
                p.add(argb(128, 0, 0, 255));
            },
            argb(191, 99, 0, 128)},
        StackCase{"BrightnessAppliesBeforeBlending",
            [](Pixels& p) {
                p.add(argb(255, 200, 200, 200), 128);
                p.add(argb(0, 1, 1, 1));
            },
            argb(64, 50, 50, 50)},
        StackCase{"LinkedPairLowerShapeUpperColour",
            [](Pixels& p) {
                p.add(argb(128, 0, 0, 0));
                p.add(argb(10, 200, 100, 50), 255, Mask, true);
            },
            argb(64, 50, 25, 12)},
        StackCase{"LinkedPairTransparentLowerKeepsBelow",
            [](Pixels& p) {
                p.add(argb(255, 50, 60, 70));
                p.add(argb(0, 0, 0, 0));
                p.add(argb(255, 200, 200, 200), 255, Normal, true);
            },
            argb(255, 50, 60, 70)},
        StackCase{"LinkedPairTransparentMaskClears",
            [](Pixels& p) {
                p.add(argb(255, 50, 60, 70));
                p.add(argb(0, 0, 0, 0), 255, Mask);
                p.add(argb(255, 200, 200, 200), 255, Normal, true);
            },
            0},
        StackCase{"LinkOfTheLayerAboveAPairIsIgnored",
            [](Pixels& p) {
                p.add(argb(255, 10, 10, 10));
                p.add(argb(255, 100, 100, 100), 255, Normal, true);
                p.add(argb(128, 200, 200, 200), 255, Normal, true);
            },
            argb(191, 149, 149, 149)},
        StackCase{"BottomLayerLinkHasNoEffect",
            [](Pixels& p) {
                p.add(argb(255, 200, 0, 0), 255, Normal, true);
                p.add(argb(128, 0, 0, 255));
            },
            argb(191, 99, 0, 128)},
        StackCase{"LayerWithoutBufferIsLeftOut",
            [](Pixels& p) {
                p.add(argb(255, 1, 2, 3), 255, Normal, false, false);
                p.add(argb(255, 9, 8, 7), 255, Normal, true);
            },
            argb(255, 9, 8, 7)},
        StackCase{"DimmedLinkedUpperGivesDimmedColour",
            [](Pixels& p) {
                p.add(argb(255, 0, 0, 0));
                p.add(argb(255, 200, 100, 50), 128, Normal, true);
            },
            argb(255, 100, 50, 25)}),
    caseName<StackCase>);

// Every mode inside a stack: a dimmed, half-transparent layer of that mode
// over an opaque one gives the single-pixel blend, both per cell and in the
// frame pass.
TEST(StackVoxelAllModes, ModeLayerOverOpaqueLayer)
{
    const quint32 bottom = argb(255, 120, 60, 200);
    const quint32 middle = argb(128, 250, 100, 30);
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 42}) {
        SCOPED_TRACE(mode);
        Pixels p;
        p.add(bottom);
        p.add(middle, 200, mode);
        p.add(argb(0, 255, 255, 255)); // transparent top: changes nothing
        const quint32 expected = blendPixel(blendPixel(0, bottom, Normal), layerPixel(middle, 200), mode);
        const quint32 got = blendVoxel(p.layers(), p.count(), 0, 0, 0);
        EXPECT_EQ(got, expected);

        int slot[10] = {};
        slot[SlotLevel] = 255;
        int* cell = slot;
        int** row = &cell;
        int*** plane = &row;
        Target t;
        t.grid = &plane;
        t.x = t.y = t.z = 1;
        composeFrame(p.layers(), p.count(), t);
        EXPECT_EQ(slot[SlotRed], int((expected >> 16) & 0xFF));
        EXPECT_EQ(slot[SlotGreen], int((expected >> 8) & 0xFF));
        EXPECT_EQ(slot[SlotBlue], int(expected & 0xFF));
    }
}

// The frame pass blends whole rows (several cells at a time where it can);
// over rows of different widths and mixed layers every cell must come out
// as the per-cell blend says.
TEST(StackRows, FramePassAgreesWithPerCellBlend)
{
    struct LayerSpec
    {
        int brightness;
        int mode;
        bool linked;
    };
    const QVector<QVector<LayerSpec>> stacks = {
        {{255, Normal, false}, {200, Normal, false}, {255, Normal, false}},
        {{255, Normal, false}, {0, Normal, false}, {128, Normal, false}, {255, Multiply, false}},
        {{200, Normal, false}, {255, Normal, true}, {180, Screen, false}, {255, Mask, false}},
        // Every mode over something visible, so each mode's own row code
        // meets random pixels on both sides.
        {{255, Normal, false}, {255, Darken, false}, {200, Multiply, false}, {255, ColorBurn, false},
            {128, LinearBurn, false}, {255, Lighten, false}, {255, Screen, false}, {90, ColorDodge, false},
            {255, LinearDodge, false}, {255, Overlay, false}},
        {{255, Normal, false}, {255, SoftLight, false}, {255, HardLight, false}, {200, Difference, false},
            {255, Exclusion, false}, {255, Xor, false}, {255, Mask, false}, {170, NegativeMask, false},
            {255, 42, false}, {255, Normal, false}},
    };
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int width : {1, 2, 7, 16, 64}) {
        for (const QVector<LayerSpec>& specs : stacks) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", layers " << specs.size());
            // [1][1][2·width] buffers with random pixels of every alpha.
            std::vector<std::vector<int>> data(size_t(specs.size()), std::vector<int>(size_t(2 * width)));
            std::vector<int*> rowPtr(size_t(specs.size()));
            std::vector<int**> planePtr(size_t(specs.size()));
            std::vector<Layer> layers(size_t(specs.size()));
            for (int i = 0; i < specs.size(); ++i) {
                for (int x = 0; x < width; ++x)
                    data[size_t(i)][size_t(x)] = int(next());
                rowPtr[size_t(i)] = data[size_t(i)].data();
                planePtr[size_t(i)] = &rowPtr[size_t(i)];
                layers[size_t(i)].buffer = &planePtr[size_t(i)];
                layers[size_t(i)].brightness = specs[i].brightness;
                layers[size_t(i)].mode = specs[i].mode;
                layers[size_t(i)].linked = specs[i].linked;
            }
            std::vector<std::array<int, 10>> fixtureSlots(static_cast<size_t>(width));
            std::vector<int*> gridCells(static_cast<size_t>(width));
            for (int x = 0; x < width; ++x) {
                fixtureSlots[size_t(x)].fill(0);
                fixtureSlots[size_t(x)][SlotLevel] = 255;
                gridCells[size_t(x)] = fixtureSlots[size_t(x)].data();
            }
            int** gridRow = gridCells.data();
            int*** gridPlane = &gridRow;
            Target t;
            t.grid = &gridPlane;
            t.x = width;
            t.y = t.z = 1;
            composeFrame(layers.data(), int(layers.size()), t);
            for (int x = 0; x < width; ++x) {
                const quint32 want = blendVoxel(layers.data(), int(layers.size()), x, 0, 0);
                EXPECT_EQ(fixtureSlots[size_t(x)][SlotRed], int((want >> 16) & 0xFF)) << "x " << x;
                EXPECT_EQ(fixtureSlots[size_t(x)][SlotGreen], int((want >> 8) & 0xFF)) << "x " << x;
                EXPECT_EQ(fixtureSlots[size_t(x)][SlotBlue], int(want & 0xFF)) << "x " << x;
            }
        }
    }
}

// Every mode over every pair of channel values: a 256 x 256 frame whose
// bottom layer holds d = x and whose top layer (the mode) holds s = y. The
// frame pass must give what the per-cell blend gives.
TEST(StackRows, FramePassAgreesForEveryChannelPair)
{
    constexpr int kSide = 256;
    std::vector<int> bottom(size_t(kSide) * kSide * 2), top(size_t(kSide) * kSide * 2);
    std::vector<int*> bottomRows(kSide), topRows(kSide);
    std::vector<std::array<int, 10>> fixtureSlots(static_cast<size_t>(kSide) * kSide);
    std::vector<int*> cells(static_cast<size_t>(kSide) * kSide);
    std::vector<int**> gridRows(kSide);
    for (int y = 0; y < kSide; ++y) {
        bottomRows[size_t(y)] = &bottom[size_t(y) * 2 * kSide];
        topRows[size_t(y)] = &top[size_t(y) * 2 * kSide];
        gridRows[size_t(y)] = &cells[size_t(y) * kSide];
        for (int x = 0; x < kSide; ++x)
            cells[size_t(y) * kSide + size_t(x)] = fixtureSlots[size_t(y) * kSide + size_t(x)].data();
    }
    int** bottomPlane = bottomRows.data();
    int** topPlane = topRows.data();
    int*** gridPlane = gridRows.data();
    Target t;
    t.grid = &gridPlane;
    t.x = t.y = kSide;
    t.z = 1;

    for (quint32 alpha : {255u, 77u}) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                bottom[size_t(y) * 2 * kSide + size_t(x)] = int(argb(200, quint32(x), quint32(255 - x), quint32(x)));
                top[size_t(y) * 2 * kSide + size_t(x)] = int(argb(alpha, quint32(y), quint32(y), quint32(255 - y)));
            }
        }
        for (int mode = Normal; mode <= NegativeMask; ++mode) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", mode " << mode);
            Layer layers[2];
            layers[0].buffer = &bottomPlane;
            layers[1].buffer = &topPlane;
            layers[1].mode = mode;
            for (auto& slot : fixtureSlots) {
                slot.fill(0);
                slot[SlotLevel] = 255;
            }
            composeFrame(layers, 2, t);
            int mismatches = 0;
            for (int y = 0; y < kSide && mismatches < 3; ++y) {
                for (int x = 0; x < kSide && mismatches < 3; ++x) {
                    const quint32 want = blendVoxel(layers, 2, x, y, 0);
                    const auto& slot = fixtureSlots[size_t(y) * kSide + size_t(x)];
                    const quint32 got = argb(0, quint32(slot[SlotRed]), quint32(slot[SlotGreen]), quint32(slot[SlotBlue]));
                    if (got != (want & 0x00FFFFFFu)) {
                        ++mismatches;
                        ADD_FAILURE() << "x " << x << " y " << y << std::hex << " got " << got << " want " << want;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// composeFrame: the brightness chain into fixtures and preview.

// A 3 x 1 x 1 frame: cells 0 and 1 hold fixtures, cell 2 only a preview point.
class Frame
{
public:
    Frame()
    {
        // No cell is a preview point unless a test makes it one.
        std::fill(std::begin(colours), std::end(colours), -1.0f);
        colourRow = colours;
        colourPlane = &colourRow;
        for (int i = 0; i < 2; ++i) {
            std::fill(std::begin(fixtureSlots[i]), std::end(fixtureSlots[i]), 0);
            gridRow[i] = fixtureSlots[i];
        }
        gridRow[2] = nullptr;
        gridRowPtr = gridRow;
        gridPlane = &gridRowPtr;
        target.grid = &gridPlane;
        target.colours = &colourPlane;
        target.x = 3;
        target.y = 1;
        target.z = 1;
    }
    void layer(quint32 a, quint32 b, quint32 c, int brightness = 255)
    {
        buffers.push_back(std::vector<int>{int(a), int(b), int(c), 0, 0, 0});
        rows.push_back(nullptr);
        Layer l;
        l.brightness = brightness;
        layers.push_back(l);
    }
    void compose()
    {
        // Each buffer is [1][1][6]: rows[i] is the only row of the only plane.
        for (size_t i = 0; i < buffers.size(); ++i)
            rows[i] = buffers[i].data();
        std::vector<int**> planes(buffers.size());
        for (size_t i = 0; i < buffers.size(); ++i) {
            planes[i] = &rows[i];
            layers[i].buffer = &planes[i];
        }
        composeFrame(layers.data(), int(layers.size()), target);
    }

    int fixtureSlots[2][10];
    int* gridRow[3];
    int** gridRowPtr;
    int*** gridPlane;
    float colours[9];
    float* colourRow;
    float** colourPlane;
    Target target;
    std::vector<std::vector<int>> buffers;
    std::vector<int*> rows;
    std::vector<Layer> layers;
};

TEST(ComposeFrame, PreviewScaleIsTheSinglePrecisionReciprocal)
{
    quint32 bits = 0;
    std::memcpy(&bits, &kPreviewScale, sizeof bits);
    EXPECT_EQ(bits, 0x3B808081u);
}

struct ChainCase
{
    const char* name;
    quint32 pixel;
    int layerBrightness;
    int groupLevel;
    int colourType;
    int global;
    int expectRed, expectGreen, expectBlue, expectWhite;
};

using BrightnessChain = CaseTable<ChainCase>;

TEST_P(BrightnessChain, FixtureGetsScaledColour)
{
    const ChainCase& c = GetParam();
    Frame f;
    f.fixtureSlots[0][SlotLevel] = c.groupLevel;
    f.fixtureSlots[0][SlotColorType] = c.colourType;
    f.fixtureSlots[0][SlotWhite] = 77; // kept unless the fixture is RGBW
    f.target.globalBrightness = c.global;
    f.layer(c.pixel, 0, 0, c.layerBrightness);
    f.compose();
    EXPECT_EQ(f.fixtureSlots[0][SlotRed], c.expectRed);
    EXPECT_EQ(f.fixtureSlots[0][SlotGreen], c.expectGreen);
    EXPECT_EQ(f.fixtureSlots[0][SlotBlue], c.expectBlue);
    EXPECT_EQ(f.fixtureSlots[0][SlotWhite], c.expectWhite);
    // The cell has no preview point: its colour stays unmarked.
    EXPECT_LT(f.colours[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BrightnessChain,
    ::testing::Values(
        // The worked example: global 128, level 255, red 255 gives 128.
        ChainCase{"GlobalHalf", argb(255, 255, 128, 0), 255, 255, 2, 128, 128, 64, 0, 77},
        // A fixture's group level 0 means dark, not full.
        ChainCase{"GroupLevelZeroIsDark", argb(255, 255, 255, 255), 255, 0, 2, 255, 0, 0, 0, 77},
        ChainCase{"GroupLevelScales", argb(255, 255, 100, 0), 255, 100, 2, 255, 100, 39, 0, 77},
        // A lone layer shows as over nothing: its alpha (an effect's glow or
        // opacity) scales the colour once; its brightness once more.
        ChainCase{"SingleLayerTransparentIsDark", argb(0, 10, 20, 30), 255, 255, 2, 255, 0, 0, 0, 77},
        ChainCase{"SingleLayerAlphaScalesTheColour", argb(128, 200, 100, 50), 255, 255, 2, 255, 100, 50, 25, 77},
        ChainCase{"SingleLayerTakesItsBrightness", argb(255, 200, 100, 50), 128, 255, 2, 255, 100, 50, 25, 77},
        ChainCase{"RgbwWhiteCarriesTheLevel", argb(255, 0, 0, 0), 255, 200, 3, 255, 0, 0, 0, 200},
        ChainCase{"RgbwWhiteFollowsGlobalAndLevel", argb(255, 255, 0, 0), 255, 255, 3, 128, 128, 0, 0, 128}),
    caseName<ChainCase>);

TEST(ComposeFrame, PreviewPointsGetTheColourAndNoFixtureCountsAsFull)
{
    Frame f;
    f.colours[3] = 0.0f; // cell 1: preview point with a fixture at level 0
    f.colours[6] = 0.0f; // cell 2: preview point without a fixture
    f.fixtureSlots[1][SlotLevel] = 0;
    f.target.globalBrightness = 255;
    f.layer(argb(255, 255, 0, 0), argb(255, 255, 0, 0), argb(255, 128, 64, 255));
    f.compose();
    EXPECT_EQ(f.colours[3], 0.0f);
    EXPECT_EQ(f.colours[6], 128.0f * kPreviewScale);
    EXPECT_EQ(f.colours[7], 64.0f * kPreviewScale);
    EXPECT_EQ(f.colours[8], 255.0f * kPreviewScale);
}

TEST(ComposeFrame, CellWithoutFixtureOrPreviewPointAndMissingGridAreLeftAlone)
{
    Frame f;
    f.layer(argb(255, 1, 1, 1), argb(255, 1, 1, 1), argb(255, 1, 1, 1));
    f.compose();
    EXPECT_LT(f.colours[6], 0.0f);

    Frame noGrid;
    noGrid.target.grid = nullptr;
    noGrid.layer(argb(255, 9, 9, 9), 0, 0);
    noGrid.compose();
    EXPECT_EQ(noGrid.fixtureSlots[0][SlotRed], 0);
}

// ---------------------------------------------------------------------------
// A stack's compose step writes the fixtures' colour ints, and only those,
// while it holds the patch table's write lock.

MapLayout* g_hookLayout = nullptr;
std::atomic<int> g_hookCalls{0};
std::atomic<int> g_hookSawWriteLock{0};

void captureHook()
{
    ++g_hookCalls;
    // The hook runs inside the compose step: a read lock must not be free.
    if (!g_hookLayout->patchLock.tryLockForRead())
        ++g_hookSawWriteLock;
    else
        g_hookLayout->patchLock.unlock();
}

// A new stack's first start builds its grid; stopped again it takes layers
// without rendering on its own.
void readyStopped(MapRender& stack)
{
    stack.StartMapRender(0);
    stack.exitAndWait(1000);
}

class StackCompose : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_hookCalls = 0;
        g_hookSawWriteLock = 0;
        setOutputFrameCapture(&captureHook);
    }
    void TearDown() override { setOutputFrameCapture(nullptr); }
};

TEST_F(StackCompose, WritesColourIntsOnlyUnderTheWriteLock)
{
    Rig rig(4, 2, 1, {{1, 1, 1, 1, 1, LampRGB}, {2, 1, 1, 3, 1, LampRGBW}, {4, 2, 1, 2, 1, LampRGB}});
    g_hookLayout = rig.layout.get();
    {
        // The group level as the addressing pass wrote it; 0 is dark.
        int* slot = rig.slotAt(4, 2, 1);
        QWriteLocker lock(&rig.layout->patchLock);
        slot[PatchLevel] = 0;
    }
    const QVector<int> before[3] = {rig.slotInts(1, 1, 1), rig.slotInts(2, 1, 1), rig.slotInts(4, 2, 1)};

    MapRender stack;
    readyStopped(stack);
    ASSERT_TRUE(stack.AddRender(new FakeEffect(3, argb(255, 200, 100, 50))));
    ASSERT_TRUE(stack.renderFrameSynchronously());

    EXPECT_EQ(g_hookCalls.load(), 1);
    EXPECT_EQ(g_hookSawWriteLock.load(), 1);

    const QVector<int> after[3] = {rig.slotInts(1, 1, 1), rig.slotInts(2, 1, 1), rig.slotInts(4, 2, 1)};
    const QVector<int> expectedColour[3] = {{200, 100, 50, 0}, {200, 100, 50, 255}, {0, 0, 0, 0}};
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(after[f].size(), kPatchInts);
        for (int i = 0; i < kPatchInts; ++i) {
            if (i == PatchRed || i == PatchGreen || i == PatchBlue || i == PatchWhite)
                continue;
            EXPECT_EQ(after[f][i], before[f][i]) << "int " << i;
        }
        EXPECT_EQ((QVector<int>{after[f][PatchRed], after[f][PatchGreen], after[f][PatchBlue], after[f][PatchWhite]}),
                  expectedColour[f]);
    }
}

TEST_F(StackCompose, OnlyTheActiveStackWritesOutput)
{
    Rig rig(2, 1, 1, {{1, 1, 1, 1, 1, LampRGB}});
    g_hookLayout = rig.layout.get();
    MapRender a;
    MapRender b;
    readyStopped(a);
    readyStopped(b);
    ASSERT_TRUE(a.AddRender(new FakeEffect(3, argb(255, 10, 0, 0))));
    ASSERT_TRUE(b.AddRender(new FakeEffect(3, argb(255, 20, 0, 0))));

    struct Step
    {
        MapRender* active;
        MapRender* composing;
        int expectRed;
    };
    // With no active stack, whichever composes last decides; with one set,
    // the other stack's frames do not reach the fixtures.
    const Step steps[] = {{nullptr, &a, 10}, {nullptr, &b, 20}, {&a, &a, 10}, {&a, &b, 10}, {&b, &b, 20}};
    for (const Step& s : steps) {
        setActiveMapRender(s.active);
        ASSERT_TRUE(s.composing->renderFrameSynchronously());
        EXPECT_EQ(rig.slotInts(1, 1, 1)[PatchRed], s.expectRed);
    }
    setActiveMapRender(nullptr);
}

} // namespace
