#pragma once

#include <QLatin1String>
#include <QStringRef>

// Names of the RItem element: one effect layer in a project file. The writer
// and the reader of the shared part (IEffect) use only these constants.
namespace RItemXml {

constexpr QLatin1String Element("RItem");

// Attributes of the start tag.
constexpr QLatin1String RType("RType");
constexpr QLatin1String VRType("VRType");
constexpr QLatin1String MapPos("MapPos");

// Child elements of the shared part, in the order they are written.
constexpr QLatin1String Alpha("Alpha");
constexpr QLatin1String OutputBrightness("OutputBrightness");
constexpr QLatin1String LayerBlendMode("LayerBlendMode");
constexpr QLatin1String CommonBlur("CommonBlur");
constexpr QLatin1String CommonBrightnessMap("CommonBrightnessMap");
constexpr QLatin1String CommonColorCorrection("CommonColorCorrection");
constexpr QLatin1String CommonColorSwap("CommonColorSwap");
constexpr QLatin1String CommonColorMask("CommonColorMask");
constexpr QLatin1String CommonKaleidoscope("CommonKaleidoscope");
constexpr QLatin1String CommonQuantize("CommonQuantize");
constexpr QLatin1String CommonStyle("CommonStyle");
constexpr QLatin1String CommonMirror("CommonMirror");
constexpr QLatin1String CommonExchange("CommonExchange");
constexpr QLatin1String MapSize("MapSize");
constexpr QLatin1String MapRotation("MapRotation");
constexpr QLatin1String MapTileCount("MapTileCount");
constexpr QLatin1String MapTilePos("MapTilePos");
constexpr QLatin1String MapTileSize("MapTileSize");
constexpr QLatin1String MapTileOffset("MapTileOffset");
constexpr QLatin1String MapTileMode("MapTileMode");
constexpr QLatin1String MapMirrorMode("MapMirrorMode");
constexpr QLatin1String MapUnitMode("MapUnitMode");
constexpr QLatin1String MapRotationMode("MapRotationMode");
constexpr QLatin1String MapRotationAA("MapRotationAA");

// Effect types above this are written as VRType (video layers).
constexpr int kMaxPlainRType = 98;

// Status text of the shared writer.
constexpr QLatin1String BaseFinished("base finished");

// The settings every layer shares (children of RItem, text only, no
// attributes), in the order they are written.
constexpr QLatin1String SharedSettings[] = {
    Alpha,           OutputBrightness,    LayerBlendMode,        CommonBlur,      CommonBrightnessMap,
    CommonColorCorrection, CommonColorSwap, CommonColorMask,     CommonKaleidoscope, CommonQuantize,
    CommonStyle,     CommonMirror,        CommonExchange,        MapSize,         MapRotation,
    MapTileCount,    MapTilePos,          MapTileSize,           MapTileOffset,   MapTileMode,
    MapMirrorMode,   MapUnitMode,         MapRotationMode,       MapRotationAA,
};

inline bool isSharedSetting(const QStringRef& name)
{
    for (const QLatin1String& shared : SharedSettings)
        if (name == shared)
            return true;
    return false;
}

} // namespace RItemXml
