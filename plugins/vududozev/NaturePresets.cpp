// The Nature rows of the painter catalogue.
#include "NatureStages.h"
#include "PainterCatalogue.h"

void appendNaturePresets(PresetTable& registry)
{
    registry.append(presetRow<AuroraStage>("aurora", "极光", "Aurora", "多层极光帘幕在星空与山脊之上缓慢流动"));
    registry.append(presetRow<LightningStage>("lightning", "闪电", "Lightning", "风暴云层里劈下的闪电，带着雨丝"));
    registry.append(presetRow<FireStage>("fire", "火焰", "Fire", "逐像素燃烧的火焰，从底部向上翻卷"));
    registry.append(presetRow<SmokeStage>("smoke", "烟雾", "Smoke", "柔和的烟团在噪声流场里缓慢上升"));
    registry.append(presetRow<RainStage>("rain", "雨窗", "Rain Glass", "雨滴在玻璃上滑落，留下水痕与高光"));
    registry.append(presetRow<FractalTreeStage>("tree", "分形树", "Fractal Tree", "递归生长的光之树，枝叶随风轻摆"));
    registry.append(presetRow<DunesStage>("dunes", "沙丘", "Dunes", "层叠的沙丘在月光下缓慢起伏"));
    registry.append(presetRow<LowPolyStage>("lowpoly", "低多边形", "Low Poly", "低多边形山脉，平面着色随波起伏"));
    registry.append(presetRow<WaterfallStage>("waterfall", "瀑布", "Waterfall", "粒子瀑布落下，在底部溅起水雾"));
    registry.append(presetRow<AuroraFallStage>("aurorafall", "极光瀑布", "Aurora Falls", "垂落的彩色极光帘幕"));
    registry.append(presetRow<FireTornadoStage>("firetornado", "火焰龙卷", "Fire Tornado", "旋转上升的火焰漏斗"));
    registry.append(presetRow<ThunderStage>("thunder", "闪电风暴", "Thunderstorm", "多道闪电与暴雨"));
    registry.append(presetRow<LavaStage>("lava", "熔岩裂缝", "Lava Cracks", "发光的熔岩裂纹与火星"));
    registry.append(presetRow<RainbowAuroraStage>("rainbowaurora", "彩虹极光", "Rainbow Aurora", "宽幅彩虹极光帘幕"));
    registry.append(presetRow<LavaFallStage>("lavafall", "熔岩瀑布", "Lava Fall", "倾泻的熔岩与火星"));
    registry.append(presetRow<AuroraCrownStage>("auroracrown", "极光王冠", "Aurora Crown", "从地平线升起的极光冠"));
    registry.append(presetRow<ThunderCloudStage>("thundercloud", "雷暴云海", "Thunder Cloud", "云海中的片状闪电"));
    registry.append(presetRow<AuroraStormStage>("aurorastorm", "极光风暴", "Aurora Storm", "翻涌的多层极光"));
}
