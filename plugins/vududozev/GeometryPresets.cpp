// The Geometry rows of the painter catalogue. Their stages come later; until
// then each row draws the backdrop-only placeholder (the class to come is
// named beside each row).
#include "PainterCatalogue.h"

void appendGeometryPresets(PresetTable& registry)
{
    registry.append(presetRow<PlaceholderStage>("knot", "纽结", "Torus Knot", "环面纽结在三维空间里翻转换向"));  // TorusKnotStage
    registry.append(presetRow<PlaceholderStage>("mesh", "网格波", "Mesh Wave", "起伏的三维网格在地平线上呼吸"));  // MeshWaveStage
    registry.append(presetRow<PlaceholderStage>("hex", "六边形", "Hex Pulse", "六边形网格被两圈脉冲依次点亮"));  // HexPulseStage
    registry.append(presetRow<PlaceholderStage>("cube", "立方矩阵", "Cube Matrix", "4×4×4 的光点立方体旋转、连线、呼吸"));  // CubeStage
    registry.append(presetRow<PlaceholderStage>("dotmesh", "点阵", "Dot Mesh", "点阵随波起伏，相邻点以细线相连"));  // DotMeshStage
    registry.append(presetRow<PlaceholderStage>("solids", "悬浮几何", "Floating Solids", "缓慢旋转的线框几何"));  // SolidsStage
    registry.append(presetRow<PlaceholderStage>("flaggrid", "波纹网格", "Flag Grid", "像旗帜一样起伏的网格"));  // FlagGridStage
    registry.append(presetRow<PlaceholderStage>("minimalarray", "极简几何阵列", "Minimal Array", "网格里旋转的小几何"));  // MinimalArrayStage
    registry.append(presetRow<PlaceholderStage>("mobius", "莫比乌斯环", "Mobius Ring", "缓慢自转的扭结光带"));  // MobiusStage
    registry.append(presetRow<PlaceholderStage>("arcarray", "极简弧阵列", "Arc Array", "成排旋转的细弧"));  // ArcArrayStage
    registry.append(presetRow<PlaceholderStage>("diamonds", "菱形阵列", "Diamond Array", "旋转缩放的菱形阵列"));  // DiamondsStage
    registry.append(presetRow<PlaceholderStage>("halogrid", "光晕网格", "Halo Grid", "成排呼吸的光晕"));  // HaloGridStage
    registry.append(presetRow<PlaceholderStage>("ringarray", "圆环脉冲阵列", "Ring Array", "成排扩散的圆环"));  // RingArrayStage
    registry.append(presetRow<PlaceholderStage>("helix", "双螺旋光点", "Double Helix", "旋转上升的双螺旋光点"));  // HelixStage
    registry.append(presetRow<PlaceholderStage>("icosa", "二十面体", "Icosahedron", "旋转的线框二十面体"));  // IcosaStage
    registry.append(presetRow<PlaceholderStage>("octa", "八面体", "Octahedron", "旋转的线框八面体"));  // OctaStage
    registry.append(presetRow<PlaceholderStage>("dodeca", "十二面体", "Dodecahedron", "旋转的线框十二面体"));  // DodecaStage
    registry.append(presetRow<PlaceholderStage>("wireglobe", "经纬线球", "Wire Globe", "旋转的经纬线球"));  // WireGlobeStage
    registry.append(presetRow<PlaceholderStage>("coinspin", "旋转光币", "Spinning Hoop", "绕竖轴旋转的光环"));  // CoinSpinStage
    registry.append(presetRow<PlaceholderStage>("spiralarray", "螺旋阵列", "Spiral Array", "旋转的螺旋虚线阵列"));  // SpiralArrayStage
    registry.append(presetRow<PlaceholderStage>("stella", "星形四面体", "Stella Octangula", "两个交叠的四面体星"));  // StellaStage
    registry.append(presetRow<PlaceholderStage>("dotsphere", "点阵球", "Dot Sphere", "斐波那契分布的旋转点球"));  // DotSphereStage
    registry.append(presetRow<PlaceholderStage>("gridpulse", "网格脉冲", "Grid Pulse", "透视网格上扩散的脉冲"));  // GridPulseStage
    registry.append(presetRow<PlaceholderStage>("buckyball", "截角二十面体", "Truncated Icosahedron", "线框足球烯（60 顶点）"));  // BuckyballStage
    registry.append(presetRow<PlaceholderStage>("ringedsphere", "环带球", "Ringed Sphere", "带光环的星体"));  // RingedSphereStage
    registry.append(presetRow<PlaceholderStage>("torusdots", "点阵环面", "Torus Dots", "光点组成的旋转环面"));  // TorusDotsStage
    registry.append(presetRow<PlaceholderStage>("springcoil", "螺旋弹簧", "Spring Coil", "旋转的立体弹簧线"));  // SpringCoilStage
    registry.append(presetRow<PlaceholderStage>("ripplegrid", "涟漪网格", "Ripple Grid", "从中心荡开的网格涟漪"));  // RippleGridStage
    registry.append(presetRow<PlaceholderStage>("gridwarp", "网格跃迁", "Grid Warp", "向镜头飞驰的网格"));  // GridWarpStage
}
