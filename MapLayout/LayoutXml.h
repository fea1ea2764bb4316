#pragma once

#include <QLatin1String>

// Element and attribute names of the layout's two file formats, declared once
// so that readers and writers cannot drift apart.

// The layout section of a project file (and of layout snapshot files).
namespace layout_xml {
inline constexpr QLatin1String kSnapshotRoot{"Effect"};
inline constexpr QLatin1String kLayoutProperty{"Layout_Property"};
inline constexpr QLatin1String kLengthX{"LengthX"};
inline constexpr QLatin1String kWidthY{"WidthY"};
inline constexpr QLatin1String kHeightZ{"HeightZ"};
inline constexpr QLatin1String kColorCount{"ColorCount"};
inline constexpr QLatin1String kBackgroundImage{"BackgroundImage"};
inline constexpr QLatin1String kBackgroundOpacity{"BackgroundOpacity"};

inline constexpr QLatin1String kItem{"Item"};
inline constexpr QLatin1String kSerial{"Serial"};
inline constexpr QLatin1String kRgb{"RGB"};
inline constexpr QLatin1String kId{"ID"};
inline constexpr QLatin1String kAx{"AX"};
inline constexpr QLatin1String kAy{"AY"};
inline constexpr QLatin1String kX{"X"};
inline constexpr QLatin1String kY{"Y"};
inline constexpr QLatin1String kAz{"AZ"};
inline constexpr QLatin1String kRx{"RX"};
inline constexpr QLatin1String kRy{"RY"};
inline constexpr QLatin1String kDc{"DC"};
inline constexpr QLatin1String kDs{"DS"};
inline constexpr QLatin1String kRt{"RT"};
inline constexpr QLatin1String kGt{"GT"};
inline constexpr QLatin1String kGi{"GI"};
inline constexpr QLatin1String kGs{"GS"};
inline constexpr QLatin1String kDn{"DN"};

inline constexpr QLatin1String kGroup{"Group"};
inline constexpr QLatin1String kName{"Name"};
inline constexpr QLatin1String kColor{"Color"};
inline constexpr QLatin1String kDefault{"Default"};
inline constexpr QLatin1String kMin{"Min"};
inline constexpr QLatin1String kMax{"Max"};

inline constexpr QLatin1String kGroupControl{"GroupControl"};
inline constexpr QLatin1String kSelectedSlot{"SelectedSlot"};
inline constexpr QLatin1String kLive{"Live"};
inline constexpr QLatin1String kGroupId{"GroupID"};
inline constexpr QLatin1String kBrightness{"Brightness"};
inline constexpr QLatin1String kPreset{"Preset"};
inline constexpr QLatin1String kSlot{"Slot"};
inline constexpr QLatin1String kTransitionMs{"TransitionMs"};
inline constexpr QLatin1String kLevel{"Level"};
} // namespace layout_xml

// The MADRIX patch document (".mpx", gzip-compressed ".mpz").
namespace mpx_xml {
inline constexpr QLatin1String kRoot{"madrix_patch"};
inline constexpr QLatin1String kProduct{"product"};
inline constexpr QLatin1String kSaveDate{"save_date"};
inline constexpr QLatin1String kPatch{"patch"};
inline constexpr QLatin1String kIsPatched{"is_patched"};
inline constexpr QLatin1String kMatrixPreferences{"matrix_preferences"};
inline constexpr QLatin1String kStartFixtureId{"start_fixture_id"};
inline constexpr QLatin1String kFixtureCount{"fixture_count"};
inline constexpr QLatin1String kVirtualMatrixPreferences{"virtual_matrix_preferences"};
inline constexpr QLatin1String kMatrixSize{"matrix_size"};
inline constexpr QLatin1String kColorChannelCount{"color_channel_count"};
inline constexpr QLatin1String kFixtureList{"fixture_list"};
inline constexpr QLatin1String kFixture{"fixture"};
inline constexpr QLatin1String kFixtureSpecification{"fixture_specification"};
inline constexpr QLatin1String kManufacturer{"manufacturer"};
inline constexpr QLatin1String kFixtureName{"fixture_name"};
inline constexpr QLatin1String kDisplayName{"display_name"};
inline constexpr QLatin1String kOperationMode{"operation_mode"};
inline constexpr QLatin1String kColorDepth{"color_depth"};
inline constexpr QLatin1String kDmxChannelCount{"dmx_channel_count"};
inline constexpr QLatin1String kChannel{"channel"};
inline constexpr QLatin1String kFixtureSettings{"fixture_settings"};
inline constexpr QLatin1String kFixtureId{"fixture_id"};
inline constexpr QLatin1String kDisplayNameUser{"display_name_user"};
inline constexpr QLatin1String kPosition{"position"};
inline constexpr QLatin1String kDmxUniverse{"dmx_universe"};
inline constexpr QLatin1String kDmxChannel{"dmx_channel"};
inline constexpr QLatin1String kFixtureGroupList{"fixture_group_list"};
inline constexpr QLatin1String kFixtureGroup{"fixture_group"};
inline constexpr QLatin1String kGroupId{"group_id"};
inline constexpr QLatin1String kDisplayColor{"display_color"};

inline constexpr QLatin1String kVersion{"version"};
inline constexpr QLatin1String kProductVersion{"product_version"};
inline constexpr QLatin1String kUnitUuid{"unit_uuid"};
inline constexpr QLatin1String kFixtureUuid{"fixture_uuid"};
inline constexpr QLatin1String kValue{"value"};
inline constexpr QLatin1String kNameAttr{"name"};
inline constexpr QLatin1String kNumber{"number"};
inline constexpr QLatin1String kColorChannel{"color_channel"};
inline constexpr QLatin1String kX{"x"};
inline constexpr QLatin1String kY{"y"};
inline constexpr QLatin1String kZ{"z"};
inline constexpr QLatin1String kR{"r"};
inline constexpr QLatin1String kG{"g"};
inline constexpr QLatin1String kB{"b"};
inline constexpr QLatin1String kW{"w"};
inline constexpr QLatin1String kA{"a"};

// Fixed values of the written document.
inline constexpr QLatin1String kDocVersion{"0x05000000"};
inline constexpr QLatin1String kDocProductVersion{"0x0500001e"};
inline constexpr QLatin1String kV3{"0x03000000"};
inline constexpr QLatin1String kV5{"0x05000000"};
inline constexpr QLatin1String kGroupListVersion{"0x03040000"};
inline constexpr QLatin1String kUuid{"943737d5-ac41-49ae-ad6c-54e4c781b2f4"};
inline constexpr QLatin1String kProductBanner{"MADRIX 5.0 (64-bit) 5.0.0.30"};
inline constexpr QLatin1String kSaveDateFormat{"yyyy/MM/dd hh:mm:ss"};
} // namespace mpx_xml
