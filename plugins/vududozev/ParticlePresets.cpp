// The Particle rows of the painter catalogue. A row whose stage has not
// landed yet draws the backdrop-only placeholder (the class to come is named
// beside it).
#include "PainterCatalogue.h"
#include "ParticleStages.h"

void appendParticlePresets(PresetTable& registry)
{
    registry.append(presetRow<FlowFieldStage>("flowfield", "流场", "Flow Field", "上千颗粒沿着看不见的矢量场游走"));
    registry.append(presetRow<PlaceholderStage>("warp", "跃迁", "Warp", "星流加速、拉伸，周期性冲进光核"));  // WarpStage
    registry.append(presetRow<MetaballStage>("metaballs", "融球", "Metaballs", "多团液态光球互相吸附、融合又分离"));
    registry.append(presetRow<PlaceholderStage>("plasma", "等离子", "Plasma", "四组正弦叠加出的经典等离子体"));  // PlasmaStage
    registry.append(presetRow<PlaceholderStage>("vortex", "漩涡", "Vortex", "粒子沿螺旋线坠入发光的漩涡核心"));  // VortexStage
    registry.append(presetRow<BubblesStage>("bubbles", "气泡", "Bubbles", "气泡带着高光缓缓上浮、轻轻摆动"));
    registry.append(presetRow<PlaceholderStage>("particletext", "粒子文字", "Particle Text", "粒子聚拢成文字，再散开换一个词"));  // ParticleTextStage
    registry.append(presetRow<FountainStage>("fountain", "光点喷泉", "Light Fountain", "抛物线飞溅的光点"));
    registry.append(presetRow<PlaceholderStage>("plasmaorb", "等离子球", "Plasma Orb", "球内跳动的电弧"));  // PlasmaOrbStage
    registry.append(presetRow<PlaceholderStage>("phoenix", "粒子凤凰", "Phoenix", "粒子构成的展翅凤凰"));  // PhoenixStage
    registry.append(presetRow<DragonStage>("dragon", "粒子巨龙", "Particle Dragon", "蜿蜒游动的光龙"));
    registry.append(presetRow<NanoSwarmStage>("nanoswarm", "纳米蜂群", "Nano Swarm", "成群游动的光点"));
    registry.append(presetRow<PlaceholderStage>("plasmostorm", "等离子风暴", "Plasma Storm", "翻滚的等离子与电弧"));  // PlasmaStormStage
    registry.append(presetRow<EmberStormStage>("emberstorm", "火星风暴", "Ember Storm", "盘旋飞舞的火星"));
    registry.append(presetRow<PlaceholderStage>("phoenixflight", "凤凰翱翔", "Phoenix Flight", "掠过画面的火凤凰"));  // PhoenixFlightStage
    registry.append(presetRow<DragonFlightStage>("dragonflight", "巨龙腾飞", "Dragon Flight", "横越画面的光龙"));
}
