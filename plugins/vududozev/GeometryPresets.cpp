// The Geometry rows of the painter catalogue.
#include "GeometryStages.h"
#include "PainterCatalogue.h"

void appendGeometryPresets(PresetTable& registry)
{
    registry.append(presetRow<TorusKnotStage>("knot", "纽结", "Torus Knot", "环面纽结在三维空间里翻转换向"));
    registry.append(presetRow<MeshWaveStage>("mesh", "网格波", "Mesh Wave", "起伏的三维网格在地平线上呼吸"));
    registry.append(presetRow<HexPulseStage>("hex", "六边形", "Hex Pulse", "六边形网格被两圈脉冲依次点亮"));
    registry.append(presetRow<CubeStage>("cube", "立方矩阵", "Cube Matrix", "4×4×4 的光点立方体旋转、连线、呼吸"));
    registry.append(presetRow<DotMeshStage>("dotmesh", "点阵", "Dot Mesh", "点阵随波起伏，相邻点以细线相连"));
    registry.append(presetRow<SolidsStage>("solids", "悬浮几何", "Floating Solids", "缓慢旋转的线框几何"));
    registry.append(presetRow<FlagGridStage>("flaggrid", "波纹网格", "Flag Grid", "像旗帜一样起伏的网格"));
    registry.append(presetRow<MinimalArrayStage>("minimalarray", "极简几何阵列", "Minimal Array", "网格里旋转的小几何"));
    registry.append(presetRow<MobiusStage>("mobius", "莫比乌斯环", "Mobius Ring", "缓慢自转的扭结光带"));
    registry.append(presetRow<ArcArrayStage>("arcarray", "极简弧阵列", "Arc Array", "成排旋转的细弧"));
    registry.append(presetRow<DiamondsStage>("diamonds", "菱形阵列", "Diamond Array", "旋转缩放的菱形阵列"));
    registry.append(presetRow<HaloGridStage>("halogrid", "光晕网格", "Halo Grid", "成排呼吸的光晕"));
    registry.append(presetRow<RingArrayStage>("ringarray", "圆环脉冲阵列", "Ring Array", "成排扩散的圆环"));
    registry.append(presetRow<HelixStage>("helix", "双螺旋光点", "Double Helix", "旋转上升的双螺旋光点"));
    registry.append(presetRow<IcosaStage>("icosa", "二十面体", "Icosahedron", "旋转的线框二十面体"));
    registry.append(presetRow<OctaStage>("octa", "八面体", "Octahedron", "旋转的线框八面体"));
    registry.append(presetRow<DodecaStage>("dodeca", "十二面体", "Dodecahedron", "旋转的线框十二面体"));
    registry.append(presetRow<WireGlobeStage>("wireglobe", "经纬线球", "Wire Globe", "旋转的经纬线球"));
    registry.append(presetRow<CoinSpinStage>("coinspin", "旋转光币", "Spinning Hoop", "绕竖轴旋转的光环"));
    registry.append(presetRow<SpiralArrayStage>("spiralarray", "螺旋阵列", "Spiral Array", "旋转的螺旋虚线阵列"));
    registry.append(presetRow<StellaStage>("stella", "星形四面体", "Stella Octangula", "两个交叠的四面体星"));
    registry.append(presetRow<DotSphereStage>("dotsphere", "点阵球", "Dot Sphere", "斐波那契分布的旋转点球"));
    registry.append(presetRow<GridPulseStage>("gridpulse", "网格脉冲", "Grid Pulse", "透视网格上扩散的脉冲"));
    registry.append(presetRow<BuckyballStage>("buckyball", "截角二十面体", "Truncated Icosahedron", "线框足球烯（60 顶点）"));
    registry.append(presetRow<RingedSphereStage>("ringedsphere", "环带球", "Ringed Sphere", "带光环的星体"));
    registry.append(presetRow<TorusDotsStage>("torusdots", "点阵环面", "Torus Dots", "光点组成的旋转环面"));
    registry.append(presetRow<SpringCoilStage>("springcoil", "螺旋弹簧", "Spring Coil", "旋转的立体弹簧线"));
    registry.append(presetRow<RippleGridStage>("ripplegrid", "涟漪网格", "Ripple Grid", "从中心荡开的网格涟漪"));
    registry.append(presetRow<GridWarpStage>("gridwarp", "网格跃迁", "Grid Warp", "向镜头飞驰的网格"));
}
