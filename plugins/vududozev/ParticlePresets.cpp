// The Particle rows of the painter catalogue, in catalogue order.
#include "PainterCatalogue.h"
#include "ParticleStages.h"

void appendParticlePresets(PresetTable& registry)
{
    registry.append(presetRow<FlowFieldStage>("flowfield", "流场", "Flow Field", "上千颗粒沿着看不见的矢量场游走"));
    registry.append(presetRow<WarpStage>("warp", "跃迁", "Warp", "星流加速、拉伸，周期性冲进光核"));
    registry.append(presetRow<MetaballStage>("metaballs", "融球", "Metaballs", "多团液态光球互相吸附、融合又分离"));
    registry.append(presetRow<PlasmaStage>("plasma", "等离子", "Plasma", "四组正弦叠加出的经典等离子体"));
    registry.append(presetRow<VortexStage>("vortex", "漩涡", "Vortex", "粒子沿螺旋线坠入发光的漩涡核心"));
    registry.append(presetRow<BubblesStage>("bubbles", "气泡", "Bubbles", "气泡带着高光缓缓上浮、轻轻摆动"));
    registry.append(presetRow<ParticleTextStage>("particletext", "粒子文字", "Particle Text", "粒子聚拢成文字，再散开换一个词"));
    registry.append(presetRow<FountainStage>("fountain", "光点喷泉", "Light Fountain", "抛物线飞溅的光点"));
    registry.append(presetRow<PlasmaOrbStage>("plasmaorb", "等离子球", "Plasma Orb", "球内跳动的电弧"));
    registry.append(presetRow<PhoenixStage>("phoenix", "粒子凤凰", "Phoenix", "粒子构成的展翅凤凰"));
    registry.append(presetRow<DragonStage>("dragon", "粒子巨龙", "Particle Dragon", "蜿蜒游动的光龙"));
    registry.append(presetRow<NanoSwarmStage>("nanoswarm", "纳米蜂群", "Nano Swarm", "成群游动的光点"));
    registry.append(presetRow<PlasmaStormStage>("plasmostorm", "等离子风暴", "Plasma Storm", "翻滚的等离子与电弧"));
    registry.append(presetRow<EmberStormStage>("emberstorm", "火星风暴", "Ember Storm", "盘旋飞舞的火星"));
    registry.append(presetRow<PhoenixFlightStage>("phoenixflight", "凤凰翱翔", "Phoenix Flight", "掠过画面的火凤凰"));
    registry.append(presetRow<DragonFlightStage>("dragonflight", "巨龙腾飞", "Dragon Flight", "横越画面的光龙"));
}
