// The GPU rows of the preset registry, after the painter block.
#include "PresetRegistry.h"
#include "ShaderStage.h"

#include <cstring>

namespace vududozev_gpu_rows {

struct GpuTexts
{
    const char* id;
    const char* zh;
    const char* en;
    const char* desc;
};

const GpuTexts kGpuTexts[19] = {
    {"gpu-plasma", "等离子 GPU", "Plasma GPU", "片元着色器实时计算的等离子体（GPU）"},
    {"gpu-tunnel", "隧道 GPU", "Tunnel GPU", "全屏着色器的极坐标隧道（GPU）"},
    {"gpu-julia", "分形 GPU", "Julia GPU", "Julia 集分形迭代（GPU）"},
    {"gpu-kaleido", "万花筒 GPU", "Kaleido GPU", "极坐标折叠的万花筒（GPU）"},
    {"gpu-nebula", "星云 GPU", "Nebula GPU", "多层 fbm 噪声星云（GPU）"},
    {"gpu-aurora", "极光 GPU", "Aurora GPU", "噪声扰动的极光帘（GPU）"},
    {"gpu-liquid", "液态 GPU", "Liquid GPU", "域扭曲的液态金属（GPU）"},
    {"gpu-rings", "脉冲环 GPU", "Pulse Rings GPU", "同心脉冲环（GPU）"},
    {"gpu-vortex", "漩涡 GPU", "Vortex GPU", "旋转流场漩涡（GPU）"},
    {"gpu-caustics", "焦散 GPU", "Caustics GPU", "水面焦散光斑（GPU）"},
    {"gpu-starfield", "星野 GPU", "Starfield GPU", "星野与星云背景（GPU）"},
    {"gpu-hex", "六边形 GPU", "Hex GPU", "六边形网格脉冲（GPU）"},
    {"gpu-fire", "火焰 GPU", "Fire GPU", "噪声火焰（GPU）"},
    {"gpu-smoke", "烟雾 GPU", "Smoke GPU", "卷曲噪声烟雾（GPU）"},
    {"gpu-metal", "金属 GPU", "Metal GPU", "程序化金属纹理（GPU）"},
    {"gpu-bloom", "光晕 GPU", "Bloom GPU", "泛光光晕（GPU）"},
    {"gpu-water", "水面 GPU", "Water GPU", "水面波纹与反射（GPU）"},
    {"gpu-holo", "全息 GPU", "Hologram GPU", "全息扫描线（GPU）"},
    {"gpu-grid", "网格 GPU", "Grid GPU", "透视网格（GPU）"},
};

const char* bodyOf(const char* id)
{
    const GpuProgram* programs = gpuPrograms();
    for (int i = 0; i < gpuProgramCount(); ++i) {
        if (std::strcmp(programs[i].id, id) == 0)
            return programs[i].body;
    }
    return "";
}

} // namespace vududozev_gpu_rows

void appendGpuPresets(PresetTable& registry)
{
    for (const auto& row : vududozev_gpu_rows::kGpuTexts) {
        const char* body = vududozev_gpu_rows::bodyOf(row.id);
        registry.append({QString::fromLatin1(row.id), QString::fromUtf8(row.zh), QString::fromUtf8(row.en),
                         QString::fromUtf8(row.desc), [body](QObject* parent) -> StageWidget* {
                             return new ShaderStage(QString::fromLatin1(body), parent);
                         }});
    }
}

bool gpuPresetTexts(const QString& id, QString* nameZh, QString* nameEn)
{
    for (const auto& row : vududozev_gpu_rows::kGpuTexts) {
        if (id == QLatin1String(row.id)) {
            if (nameZh)
                *nameZh = QString::fromUtf8(row.zh);
            if (nameEn)
                *nameEn = QString::fromUtf8(row.en);
            return true;
        }
    }
    return false;
}

QString gpuProgramBody(const QString& id)
{
    const QByteArray latin = id.toLatin1();
    return QString::fromLatin1(vududozev_gpu_rows::bodyOf(latin.constData()));
}
