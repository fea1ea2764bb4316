// The Abstract rows of the painter catalogue. A row whose stage has not
// landed yet draws the backdrop-only placeholder (the class to come is named
// beside it).
#include "AbstractStages.h"
#include "PainterCatalogue.h"

void appendAbstractPresets(PresetTable& registry)
{
    registry.append(presetRow<MandalaStage>("mandala", "曼陀罗", "Mandala", "十二重对称的曼陀罗缓慢呼吸、反向旋转"));
    registry.append(presetRow<RippleStage>("ripple", "水波", "Ripple", "雨滴落在夜色水面上，荡开一圈圈光影"));
    registry.append(presetRow<AudioBarsStage>("audio", "声波", "Audio Bars", "频谱柱随节拍起伏，并留下镜像倒影"));
    registry.append(presetRow<PolarBloomStage>("polar", "极坐标花", "Polar Bloom", "环形频谱与玫瑰曲线在极坐标里绽放"));
    registry.append(presetRow<KaleidoscopeStage>("kaleido", "万花筒", "Kaleidoscope", "极坐标折叠出的十二重对称花纹"));
    registry.append(presetRow<RibbonStage>("ribbon", "丝带", "Ribbon", "七条流光丝带在画面里交错流动"));
    registry.append(presetRow<PulseRingsStage>("rings", "脉冲环", "Pulse Rings", "一圈圈脉冲从随机位置扩散开来"));
    registry.append(presetRow<DataWaveStage>("datawave", "数据波", "Data Wave", "六条波形在网格上滚动，扫描线缓缓移过"));
    registry.append(presetRow<GlassShardsStage>("glass", "玻璃碎片", "Glass Shards", "半透明玻璃三角缓慢旋转、反光"));
    registry.append(presetRow<SpectrogramStage>("spectrogram", "频谱瀑布", "Spectrogram", "滚动的频谱瀑布图"));
    registry.append(presetRow<WaveBandStage>("waveband", "波形带", "Wave Band", "多条彩带般的波形线"));
    registry.append(presetRow<WingsStage>("wings", "光之翼", "Light Wings", "对称展开的发光翼"));
    registry.append(presetRow<SpectrumStage>("spectrum", "光谱环", "Spectrum Ring", "旋转的彩色光谱环"));
    registry.append(presetRow<GlassOrbStage>("glassorb", "玻璃球", "Glass Orb", "带高光与光环的玻璃球"));
    registry.append(presetRow<LiquidRingStage>("liquidring", "液态金属环", "Liquid Metal Ring", "流动高光的金属圆环"));
    registry.append(presetRow<SpiralRibbonStage>("spiralribbon", "螺旋光带", "Spiral Ribbon", "旋转的发光螺旋"));
    registry.append(presetRow<PulseBlocksStage>("pulseblocks", "脉冲方块", "Pulse Blocks", "按波纹明暗的方块阵列"));
    registry.append(presetRow<PolarRibbonStage>("polarribbon", "极坐标光带", "Polar Ribbon", "环绕圆心的波浪光带"));
    registry.append(presetRow<FunnelStage>("funnel", "光带漏斗", "Light Funnel", "汇聚向中心的光带"));
    registry.append(presetRow<ThreadsStage>("threads", "光丝", "Light Threads", "穿行的细光丝"));
    registry.append(presetRow<BraidStage>("braid", "光带编织", "Braided Ribbons", "互相穿插的编织光带"));
    registry.append(presetRow<PolarRingsStage>("polarrings", "双环光带", "Polar Rings", "反向旋转的两条波浪圆环"));
    registry.append(presetRow<StreamerStage>("streamer", "飘带", "Streamer", "S 形飘动的长光带"));
    registry.append(presetRow<PinwheelStage>("pinwheel", "光带风车", "Pinwheel", "旋转的弯曲光刃"));
    registry.append(presetRow<ConcentricStage>("concentric", "同心光带", "Concentric Ribbons", "多层同心波浪光带"));
    registry.append(presetRow<RibbonKnotStage>("ribbonknot", "光带环结", "Ribbon Knot", "发光的环面纽结光带"));
    registry.append(presetRow<RibbonFieldStage>("ribbonfield", "光带草原", "Ribbon Field", "成排摆动的光带草丛"));
    registry.append(presetRow<RibbonVortexStage>("ribbonvortex", "光带旋涡", "Ribbon Vortex", "螺旋卷向中心的光带"));
    registry.append(presetRow<RibbonSphereStage>("ribbonsphere", "光带球", "Ribbon Sphere", "由光带环绕的球体"));
    registry.append(presetRow<RibbonNetStage>("ribbonnet", "光带网", "Ribbon Net", "交织成网的发光丝带"));
    registry.append(presetRow<RibbonStarStage>("ribbonstar", "光带星", "Ribbon Star", "光带勾出的五角星"));
}
