#include "PresetRegistry.h"

#include "AuroraGlRenderer.h"
#include "ShaderStage.h"
#include "StageWidget.h"


#include <algorithm>
#include <mutex>

namespace vududozev_registry {

std::mutex& blockMutex()
{
    static std::mutex m;
    return m;
}

PainterBlock& installedBlock()
{
    static PainterBlock block;
    return block;
}

struct CategoryRow
{
    const char* zh;
    const char* en;
    int count;
};

const CategoryRow kCategoryTable[9] = {
    {"宇宙星空", "Space", 33},  {"光焰能量", "Light", 29},    {"自然天气", "Nature", 18},
    {"几何结构", "Geometry", 29}, {"粒子流体", "Particle", 16}, {"抽象线条", "Abstract", 31},
    {"霓虹场景", "Neon", 11},   {"组态仪表", "SCADA", 30},    {"GPU 着色器", "GPU Shaders", 19},
};

} // namespace vududozev_registry

void installPainterBlock(PainterBlock block)
{
    std::lock_guard<std::mutex> lock(vududozev_registry::blockMutex());
    vududozev_registry::installedBlock() = std::move(block);
}

void buildPresetTable(PresetTable& registry, bool withGpu)
{
    PainterBlock block;
    {
        std::lock_guard<std::mutex> lock(vududozev_registry::blockMutex());
        block = vududozev_registry::installedBlock();
    }
    if (block)
        block(registry);
    else
        appendPainterPresets(registry);
    if (withGpu)
        appendGpuPresets(registry);
}

void buildPresetTable(PresetTable& registry)
{
    buildPresetTable(registry, glslPresetsAvailable());
}

const PresetTable& presetRegistry()
{
    // A function-local static: one thread builds, the others wait.
    static const PresetTable table = [] {
        PresetTable t;
        buildPresetTable(t);
        return t;
    }();
    return table;
}

int presetIndexOf(const PresetTable& registry, const QString& id)
{
    for (int i = 0; i < registry.size(); ++i) {
        if (registry.at(i).id == id)
            return i;
    }
    return -1;
}

int presetIndexOf(const QString& id)
{
    return presetIndexOf(presetRegistry(), id);
}

QString resolvePresetId(const QString& id)
{
    return presetIndexOf(id) >= 0 ? id : QStringLiteral("aurora");
}

QVector<PresetCategory> presetCategories(int n)
{
    QVector<PresetCategory> list;
    if (n <= 0)
        return list;
    int s = 0;
    for (const auto& row : vududozev_registry::kCategoryTable) {
        list.append({s, std::min(s + row.count, n), QString::fromUtf8(row.zh), QString::fromUtf8(row.en)});
        s += row.count;
        if (s >= n)
            return list;
    }
    list = {{0, n, QStringLiteral("全部"), QStringLiteral("All")}};
    return list;
}

int presetCategoryIndex(int i, int n)
{
    const QVector<PresetCategory> list = presetCategories(n);
    for (int k = 0; k < list.size(); ++k) {
        if (list.at(k).first <= i && i < list.at(k).end)
            return k;
    }
    return list.size() - 1;
}
