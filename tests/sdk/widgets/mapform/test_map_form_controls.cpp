// The map-settings dialog's controls as a user works them: typed values in
// percent and pixels, Reset, the tile count, the presets, the unit buttons,
// the mode boxes, the tool buttons and Defaults, each checked against the
// effect's map fields.
#include "MapFormTestSupport.h"

#include <functional>

namespace {

using namespace mapform_test;

using Field = std::function<double(IEffect&)>;

double posX(IEffect& e) { return e.mapPos.x(); }
double posY(IEffect& e) { return e.mapPos.y(); }
double posZ(IEffect& e) { return e.mapPos.z(); }

struct EditCase
{
    const char* what;
    int bufferX, bufferY, bufferZ;
    bool pixels;
    const char* slider;
    const char* typed;   // null: press the slider's Reset button instead
    Field field;
    double expected;
};

class MapFormEditTest : public MapFormTest, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(MapFormEditTest, StoresTheConvertedValueAndMarksTheBuffer)
{
    const EditCase& c = GetParam();
    setBuffer(c.bufferX, c.bufferY, c.bufferZ);
    QDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    if (c.pixels)
        clickButton(dialog, QStringLiteral("Pixel"));
    clearFlag();

    CSliderSpinbox* s = slider(dialog, c.slider);
    ASSERT_NE(s, nullptr);
    if (c.typed)
        typeInto(s, QString::fromLatin1(c.typed));
    else
        clickResetOf(s);

    EXPECT_DOUBLE_EQ(c.field(*effect), c.expected);
    EXPECT_TRUE(clearFlagSet());
    EXPECT_EQ(effect->mapPos, effect->mapPosTransform) << "both position copies move together";
}

const EditCase kEditCases[] = {
    {"pos_percent", 40, 20, 1, false, "mapOffsetXSlider", "50", posX, 20},
    {"pos_pixels_unchanged", 40, 20, 1, true, "mapOffsetXSlider", "25", posX, 25},
    {"pos_y_percent_negative", 40, 20, 1, false, "mapOffsetYSlider", "-50", posY, -10},
    {"pos_percent_whole_cells", 41, 20, 1, false, "mapOffsetXSlider", "50", posX, 20},
    {"pos_z_percent", 40, 20, 4, false, "mapOffsetZSlider", "50", posZ, 2},
    {"size_percent", 40, 20, 1, false, "mapSizeXSlider", "50", [](IEffect& e) { return e.MapSize[0]; }, 50},
    {"size_pixels_to_percent", 40, 20, 1, true, "mapSizeXSlider", "10", [](IEffect& e) { return e.MapSize[0]; }, 25},
    {"size_y_pixels", 40, 20, 1, true, "mapSizeYSlider", "5", [](IEffect& e) { return e.MapSize[1]; }, 25},
    {"size_reset_smallest", 40, 20, 1, false, "mapSizeXSlider", nullptr, [](IEffect& e) { return e.MapSize[0]; }, 0.01},
    {"tile_pos_fraction_kept", 41, 20, 1, false, "mapTilePosXSlider", "50", [](IEffect& e) { return e.MapTilePos[0]; }, 20.5},
    {"tile_pos_pixels", 40, 20, 1, true, "mapTilePosYSlider", "-3", [](IEffect& e) { return e.MapTilePos[1]; }, -3},
    {"tile_size_pixels", 40, 20, 1, true, "mapTileSizeXSlider", "30", [](IEffect& e) { return e.MapTileSize[0]; }, 75},
    {"tile_size_z_percent", 40, 20, 1, false, "mapTileSizeZSlider", "40", [](IEffect& e) { return e.MapTileSize[2]; }, 40},
    {"tile_offset_percent", 40, 20, 1, false, "mapTileOffsetXSlider", "-50", [](IEffect& e) { return e.MapTileOffset[0]; }, -20},
    {"tile_offset_pixels", 40, 20, 1, true, "mapTileOffsetYSlider", "7", [](IEffect& e) { return e.MapTileOffset[1]; }, 7},
    {"tile_count_reset_is_one", 40, 20, 1, false, "mapTileCountSlider", nullptr, [](IEffect& e) { return e.MapTileCount; }, 1},
};

INSTANTIATE_TEST_SUITE_P(Sliders, MapFormEditTest, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.what); });

// The position sliders reach as far as a picture of the current size can
// leave the map; ranges and labels follow the unit.
struct RangeCase
{
    const char* what;
    bool pixels;
    const char* sizeTyped;  // typed into Size X in the given unit; "reset": its Reset button
    int minimum, maximum;   // Pos X spin box limits
    const char* label;
};

class MapFormRangeTest : public MapFormTest, public ::testing::WithParamInterface<RangeCase>
{
};

TEST_P(MapFormRangeTest, PositionRangeFollowsSizeAndUnit)
{
    const RangeCase& c = GetParam();
    QDialog* dialog = open();
    if (c.pixels)
        clickButton(dialog, QStringLiteral("Pixel"));
    if (c.sizeTyped && QByteArray(c.sizeTyped) == "reset")
        clickResetOf(slider(dialog, "mapSizeXSlider"));
    else if (c.sizeTyped)
        typeInto(slider(dialog, "mapSizeXSlider"), QString::fromLatin1(c.sizeTyped));

    CSliderSpinbox* pos = slider(dialog, "mapOffsetXSlider");
    EXPECT_EQ(spinOf(pos)->minimum(), c.minimum);
    EXPECT_EQ(spinOf(pos)->maximum(), c.maximum);
    EXPECT_EQ(pos->TextLabel()->text(), QString::fromUtf8(c.label));
}

const RangeCase kRangeCases[] = {
    {"full_percent", false, nullptr, -100, 100, "Pos X(%):"},
    {"full_pixels", true, nullptr, -40, 40, "Pos X(px):"},
    {"half_percent", false, "50", -125, 125, "Pos X(%):"},
    {"half_pixels", true, "20", -50, 50, "Pos X(px):"},
    {"smallest_percent", false, "1", -149, 149, "Pos X(%):"},   // ±149.5
    {"smallest_pixels", true, "reset", -59, 59, "Pos X(px):"},  // 0.01 %: ±1.495 × 40
};

INSTANTIATE_TEST_SUITE_P(Units, MapFormRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.what); });

TEST_F(MapFormTest, UnitSwitchShowsStoredValuesInTheNewUnit)
{
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[0] = 50;
        effect->MapTileOffset[1] = 5;
    }
    effect->setPosition(10, 0, 0);
    QDialog* dialog = open();
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), 25.0);      // 10 of 40 cells
    EXPECT_DOUBLE_EQ(slider(dialog, "mapSizeXSlider")->val(), 50.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapTileOffsetYSlider")->val(), 25.0);  // 5 of 20 cells

    clickButton(dialog, QStringLiteral("Pixel"));
    EXPECT_EQ(effect->MapUnitMode, 1);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), 10.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapSizeXSlider")->val(), 20.0);
    EXPECT_EQ(spinOf(slider(dialog, "mapSizeXSlider"))->maximum(), 40);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapTileOffsetYSlider")->val(), 5.0);
    EXPECT_TRUE(buttonWithText(dialog, QStringLiteral("Pixel"))->isChecked());
    EXPECT_FALSE(buttonWithText(dialog, QStringLiteral("%"))->isChecked());

    // Clicking the checked button again keeps it checked.
    clickButton(dialog, QStringLiteral("Pixel"));
    EXPECT_TRUE(buttonWithText(dialog, QStringLiteral("Pixel"))->isChecked());

    // Switching the unit leaves the stored values alone.
    EXPECT_FLOAT_EQ(effect->mapPos.x(), 10.f);
    EXPECT_DOUBLE_EQ(effect->MapSize[0], 50.0);
}

// Tile Count turns tiling on only when it is off.
struct TileCountCase
{
    const char* what;
    const char* startMode;  // tile-mode item picked first
    const char* typed;
    int count;
    int mode;
    const char* shown;
};

class MapFormTileCountTest : public MapFormTest, public ::testing::WithParamInterface<TileCountCase>
{
};

TEST_P(MapFormTileCountTest, StoresCountAndTileMode)
{
    const TileCountCase& c = GetParam();
    QDialog* dialog = open();
    QComboBox* tileMode = boxesOf(groupTitled(dialog, QStringLiteral("Flat"))).at(1);
    pickText(tileMode, QString::fromLatin1(c.startMode));
    typeInto(slider(dialog, "mapTileCountSlider"), QString::fromLatin1(c.typed));
    EXPECT_EQ(effect->MapTileCount, c.count);
    EXPECT_EQ(effect->MapTileMode, c.mode);
    EXPECT_EQ(tileMode->currentText(), QString::fromLatin1(c.shown));
}

const TileCountCase kTileCountCases[] = {
    {"one_keeps_mode", "None", "1", 1, 0, "None"},
    {"zero_is_one", "None", "0", 1, 0, "None"},
    {"three_starts_repeat", "None", "3", 3, 1, "Repeat"},
    {"three_keeps_chosen_mode", "Mirror HV", "3", 3, 4, "Mirror HV"},
};

INSTANTIATE_TEST_SUITE_P(Tiles, MapFormTileCountTest, ::testing::ValuesIn(kTileCountCases),
                         [](const ::testing::TestParamInfo<TileCountCase>& info) { return std::string(info.param.what); });

// Presets on a 40 × 20 buffer, starting from a picture at z = 3 with a z size
// of 70 % that only Full Size resets.
struct PresetCase
{
    int index;
    QVector3D pos;
    double size[3];
};

class MapFormPlacementTest : public MapFormTest, public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P(MapFormPlacementTest, PlacementPresetStoresPositionAndSize)
{
    const PresetCase& c = GetParam();
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[2] = 70;
    }
    effect->setPosition(7, 4, 3);
    QDialog* dialog = open();
    clearFlag();
    pickItem(boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(0), c.index);

    EXPECT_EQ(effect->mapPos, c.pos);
    EXPECT_EQ(effect->mapPosTransform, c.pos);
    EXPECT_DOUBLE_EQ(effect->MapSize[0], c.size[0]);
    EXPECT_DOUBLE_EQ(effect->MapSize[1], c.size[1]);
    EXPECT_DOUBLE_EQ(effect->MapSize[2], c.size[2]);
    EXPECT_TRUE(clearFlagSet());
    // The sliders show the preset in percent.
    EXPECT_DOUBLE_EQ(slider(dialog, "mapOffsetXSlider")->val(), c.pos.x() * 100.0 / 40.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapSizeYSlider")->val(), c.size[1]);
}

INSTANTIATE_TEST_SUITE_P(Presets, MapFormPlacementTest,
                         ::testing::Values(PresetCase{0, {0, 0, 0}, {100, 100, 100}},
                                           PresetCase{1, {-20, 0, 3}, {50, 100, 70}},
                                           PresetCase{2, {20, 0, 3}, {50, 100, 70}},
                                           PresetCase{3, {0, -10, 3}, {100, 50, 70}},
                                           PresetCase{4, {0, 10, 3}, {100, 50, 70}},
                                           PresetCase{5, {0, 0, 3}, {50, 50, 70}}));

struct RegionCase
{
    int index;
    double pos[3];
    double size[3];
};

class MapFormRegionTest : public MapFormTest, public ::testing::WithParamInterface<RegionCase>
{
};

TEST_P(MapFormRegionTest, RegionPresetStoresTilePositionAndSize)
{
    const RegionCase& c = GetParam();
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapTilePos[2] = 5;
        effect->MapTileSize[2] = 30;
    }
    QDialog* dialog = open();
    pickItem(boxesOf(groupTitled(dialog, QStringLiteral("Flat"))).at(0), c.index);
    for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(effect->MapTilePos[a], c.pos[a]) << "axis " << a;
        EXPECT_DOUBLE_EQ(effect->MapTileSize[a], c.size[a]) << "axis " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, MapFormRegionTest,
                         ::testing::Values(RegionCase{0, {0, 0, 0}, {100, 100, 100}},
                                           RegionCase{1, {-20, 0, 0}, {50, 100, 100}},
                                           RegionCase{2, {20, 0, 0}, {50, 100, 100}},
                                           RegionCase{3, {0, -10, 0}, {100, 50, 100}},
                                           RegionCase{4, {0, 10, 0}, {100, 50, 100}},
                                           RegionCase{5, {0, 0, 0}, {50, 50, 100}}));

TEST_F(MapFormTest, PresetAppliesAgainWhenPickedTwice)
{
    QDialog* dialog = open();
    QComboBox* placement = boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(0);
    pickText(placement, QStringLiteral("Left"));
    typeInto(slider(dialog, "mapOffsetXSlider"), QStringLiteral("10"));
    ASSERT_FLOAT_EQ(effect->mapPos.x(), 4.f);
    pickText(placement, QStringLiteral("Left"));
    EXPECT_FLOAT_EQ(effect->mapPos.x(), -20.f);
}

// What each of the other controls stores, whether it marks the buffer for
// clearing and whether it redraws the preview (seen through a size changed
// behind the dialog's back, which only a redraw picks up).
struct ControlCase
{
    const char* what;
    std::function<void(QDialog*)> act;
    std::function<bool(IEffect&)> stored;
    bool marksBuffer;
    bool redraws;
};

class MapFormControlTest : public MapFormTest, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P(MapFormControlTest, StoresMarksAndRedrawsAsDesigned)
{
    const ControlCase& c = GetParam();
    QDialog* dialog = open();
    MapPreviewWidget* preview = previewOf(dialog);
    ASSERT_NE(preview, nullptr);
    clearFlag();
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[0] = 40;
    }
    c.act(dialog);
    EXPECT_TRUE(c.stored(*effect));
    EXPECT_EQ(clearFlagSet(), c.marksBuffer);
    EXPECT_EQ(preview->rects().last().width == 0.4, c.redraws);
}

QComboBox* rotationBox(QDialog* d, int i)
{
    return boxesOf(groupTitled(d, QStringLiteral("Rotation"))).at(i);
}

const ControlCase kControlCases[] = {
    {"percent_button", [](QDialog* d) { clickButton(d, QStringLiteral("%")); },
     [](IEffect& e) { return e.MapUnitMode == 0; }, false, true},
    {"pixel_button", [](QDialog* d) { clickButton(d, QStringLiteral("Pixel")); },
     [](IEffect& e) { return e.MapUnitMode == 1; }, false, true},
    {"rotation_mode_loop", [](QDialog* d) { pickText(rotationBox(d, 1), QStringLiteral("Y: Loop")); },
     [](IEffect& e) { return e.MapRotationMode[1] == 1; }, true, false},
    {"anti_aliasing_4x", [](QDialog* d) { pickText(rotationBox(d, 3), QStringLiteral("4x")); },
     [](IEffect& e) { return e.MapRotationAA == 2; }, true, false},
    {"mirror_box", [](QDialog* d) {
         pickText(boxesOf(groupTitled(d, QStringLiteral("Mapping"))).at(1), QStringLiteral("Mirror VD"));
     },
     [](IEffect& e) { return e.MapMirrorMode == 6; }, true, true},
    {"tile_mode_box", [](QDialog* d) {
         pickText(boxesOf(groupTitled(d, QStringLiteral("Flat"))).at(1), QStringLiteral("Mirror HVD"));
     },
     [](IEffect& e) { return e.MapTileMode == 8; }, true, true},
    {"rotation_z", [](QDialog* d) {
         typeInto(slidersOf(groupTitled(d, QStringLiteral("Rotation"))).at(2), QStringLiteral("-90"));
     },
     [](IEffect& e) { return e.MapRotation[2] == -90; }, true, true},
    {"size_z_no_redraw", [](QDialog* d) { typeInto(slider(d, "mapSizeZSlider"), QStringLiteral("60")); },
     [](IEffect& e) { return e.MapSize[2] == 60; }, true, false},
    {"tile_pos_z_no_redraw", [](QDialog* d) { typeInto(slider(d, "mapTilePosZSlider"), QStringLiteral("100")); },
     [](IEffect& e) { return e.MapTilePos[2] == 1; }, true, false},
};

INSTANTIATE_TEST_SUITE_P(Controls, MapFormControlTest, ::testing::ValuesIn(kControlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.what); });

TEST_F(MapFormTest, ToolButtonsCentreAndRestoreFullSize)
{
    effect->setPosition(8, -4, 2);
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[0] = 30;
        effect->MapSize[1] = 40;
        effect->MapSize[2] = 50;
    }
    QDialog* dialog = open();

    clickButton(dialog, QStringLiteral("C"));
    EXPECT_EQ(effect->mapPos, QVector3D(0, 0, 0));
    EXPECT_DOUBLE_EQ(effect->MapSize[0], 30.0) << "centring keeps the size";

    effect->setPosition(8, -4, 2);
    clickButton(dialog, QStringLiteral("[]"));
    EXPECT_EQ(effect->mapPos, QVector3D(0, 0, 2)) << "full size keeps z";
    for (int a = 0; a < 3; ++a)
        EXPECT_DOUBLE_EQ(effect->MapSize[a], 100.0) << "axis " << a;

    // In pixels the full size is the buffer's width and height.
    {
        IEffect::SettingsLock lock = effect->lockSettings();
        effect->MapSize[0] = 30;
        effect->MapSize[1] = 40;
    }
    clickButton(dialog, QStringLiteral("Pixel"));
    clickButton(dialog, QStringLiteral("[]"));
    EXPECT_DOUBLE_EQ(effect->MapSize[0], 100.0);
    EXPECT_DOUBLE_EQ(effect->MapSize[1], 100.0);
}

TEST_F(MapFormTest, DefaultsRestoreEveryMapField)
{
    lumensdk::CommonFxSettings s = effect->commonFxSettings();
    s.mapPosition = QVector3D(5, 6, 7);
    for (int a = 0; a < 3; ++a) {
        s.MapSize[a] = 20 + a;
        s.MapRotation[a] = 30 + a;
        s.MapTilePos[a] = 2 + a;
        s.MapTileSize[a] = 40 + a;
        s.MapTileOffset[a] = 3 + a;
        s.MapRotationMode[a] = 1;
    }
    s.MapTileCount = 4;
    s.MapTileMode = 3;
    s.MapMirrorMode = 5;
    s.MapRotationAA = 2;
    s.MapUnitMode = 1;
    s.CommonBlur = 2;
    effect->setCommonFxSettings(s);
    QDialog* dialog = open();
    QComboBox* placement = boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(0);
    pickText(placement, QStringLiteral("Right"));

    clickButton(dialog, QStringLiteral("Defaults"));

    const lumensdk::CommonFxSettings after = effect->commonFxSettings();
    EXPECT_EQ(effect->mapPos, QVector3D(0, 0, 0));
    EXPECT_EQ(effect->mapPosTransform, QVector3D(0, 0, 0));
    for (int a = 0; a < 3; ++a) {
        EXPECT_DOUBLE_EQ(after.MapSize[a], 100.0);
        EXPECT_DOUBLE_EQ(after.MapRotation[a], 0.0);
        EXPECT_DOUBLE_EQ(after.MapTilePos[a], 0.0);
        EXPECT_DOUBLE_EQ(after.MapTileSize[a], 100.0);
        EXPECT_DOUBLE_EQ(after.MapTileOffset[a], 0.0);
        EXPECT_EQ(after.MapRotationMode[a], 0);
    }
    EXPECT_EQ(after.MapTileCount, 1);
    EXPECT_EQ(after.MapTileMode, 0);
    EXPECT_EQ(after.MapMirrorMode, 0);
    EXPECT_EQ(after.MapRotationAA, 0);
    EXPECT_EQ(after.MapUnitMode, 0);
    EXPECT_EQ(after.CommonBlur, 2) << "common effects are not map settings";
    EXPECT_EQ(placement->currentIndex(), 0);
    EXPECT_TRUE(buttonWithText(dialog, QStringLiteral("%"))->isChecked());
    EXPECT_EQ(slider(dialog, "mapSizeXSlider")->TextLabel()->text(), QStringLiteral("Size X(%):"));
}

TEST_F(MapFormTest, OpeningLoadsTheEffectsValues)
{
    lumensdk::CommonFxSettings s = effect->commonFxSettings();
    s.MapRotation[2] = 45;
    s.MapTileCount = 6;
    s.MapTileMode = 12;       // no such item: the last one is shown and stored
    s.MapMirrorMode = 3;
    s.MapRotationMode[0] = 1;
    s.MapRotationAA = 7;      // limited to the box
    s.MapTilePos[0] = 10;
    effect->setCommonFxSettings(s);
    QDialog* dialog = open();

    EXPECT_DOUBLE_EQ(slidersOf(groupTitled(dialog, QStringLiteral("Rotation"))).at(2)->val(), 45.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapTileCountSlider")->val(), 6.0);
    EXPECT_DOUBLE_EQ(slider(dialog, "mapTilePosXSlider")->val(), 25.0);
    EXPECT_EQ(boxesOf(groupTitled(dialog, QStringLiteral("Mapping"))).at(1)->currentText(), QStringLiteral("Mirror HV"));
    EXPECT_EQ(rotationBox(dialog, 0)->currentIndex(), 1);
    EXPECT_EQ(rotationBox(dialog, 3)->currentText(), QStringLiteral("4x"));
    EXPECT_EQ(boxesOf(groupTitled(dialog, QStringLiteral("Flat"))).at(1)->currentText(), QStringLiteral("Mirror HVD"));
    EXPECT_EQ(effect->MapTileMode, 8);
    EXPECT_EQ(effect->MapRotationAA, 2);
    EXPECT_DOUBLE_EQ(effect->MapRotation[2], 45.0) << "loading stores nothing into the rotation";
}

} // namespace
