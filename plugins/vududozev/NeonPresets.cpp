// The Neon rows of the painter catalogue.
#include "NeonStages.h"
#include "PainterCatalogue.h"

void appendNeonPresets(PresetTable& registry)
{
    registry.append(presetRow<TunnelStage>("tunnel", "隧道", "Tunnel", "无限延伸的霓虹隧道，一圈圈压向镜头"));
    registry.append(presetRow<SynthwaveStage>("synthwave", "合成波", "Synthwave", "合成波落日、山脉与向后退去的霓虹网格"));
    registry.append(presetRow<MatrixRainStage>("matrix", "代码雨", "Matrix", "代码雨顺着屏幕流下，像一场数字暴雨"));
    registry.append(presetRow<CityStage>("city", "城市", "City", "夜幕下的天际线、窗灯与探照灯"));
    registry.append(presetRow<CircuitStage>("circuit", "电路", "Circuit", "电路走线亮起，脉冲沿着路径奔跑"));
    registry.append(presetRow<NeonTubesStage>("neon", "霓虹管", "Neon Tubes", "霓虹灯管弯曲发光，脉冲沿管移动"));
    registry.append(presetRow<LightStreamStage>("lightstream", "车流光带", "Light Stream", "夜色车流拉出的长曝光光带"));
    registry.append(presetRow<NeonRingStage>("neonring", "霓虹圆环", "Neon Ring", "旋转的分段霓虹环"));
    registry.append(presetRow<RingTunnelStage>("ringtunnel", "圆环隧道", "Ring Tunnel", "层层后退的圆环隧道"));
    registry.append(presetRow<SpiralTowerStage>("spiraltower", "螺旋光塔", "Spiral Tower", "层叠旋转的光环塔"));
    registry.append(presetRow<WormholeStage>("wormhole", "光带虫洞", "Wormhole", "旋转着退向深处的光环"));
}
