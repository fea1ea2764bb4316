#include "AiObjectPresets.h"

namespace aipresets {

struct Row
{
    const char* key;
    const char* label;
    int mode;
    int a[3];
    int b[3];
    const char* fx;
    const char* keywords[4];
    struct
    {
        const char* id;
        double value;
    } params[6];
};

const Row kRows[] = {
    {"crab", "螃蟹", 10, {255, 126, 32}, {255, 212, 92}, "", {"螃蟹", "蟹", "crab"},
     {{"scale", 1.0}, {"thickness", 0.1}, {"density", 1.15}, {"pulse", 0.32}, {"sparkle", 0.18}, {"motion_x", 0.08}}},
    {"cat", "猫", 10, {255, 126, 32}, {255, 212, 92}, "", {"猫", "橘猫", "cat"},
     {{"scale", 0.96}, {"thickness", 0.12}, {"density", 0.95}, {"pulse", 0.3}}},
    {"dog", "狗", 10, {255, 190, 80}, {255, 235, 150}, "", {"狗", "小狗", "金毛", "dog"},
     {{"scale", 0.98}, {"thickness", 0.12}, {"density", 0.95}, {"pulse", 0.28}}},
    {"fish", "鱼", 10, {35, 138, 255}, {150, 222, 255}, "", {"鱼", "小鱼", "fish"},
     {{"scale", 0.9}, {"thickness", 0.11}, {"density", 1.2}, {"motion_x", 0.18}}},
    {"bird", "飞鸟", 10, {245, 245, 255}, {150, 220, 255}, "", {"鸟", "飞鸟", "bird"},
     {{"scale", 0.95}, {"thickness", 0.09}, {"density", 1.1}, {"motion_y", 0.12}}},
    {"butterfly", "蝴蝶", 10, {255, 82, 176}, {178, 92, 255}, "kaleidoscope6", {"蝴蝶", "butterfly"},
     {{"scale", 0.9}, {"thickness", 0.1}, {"density", 1.25}, {"pulse", 0.45}}},
    {"car", "汽车", 10, {35, 138, 255}, {150, 222, 255}, "", {"汽车", "小车", "car"},
     {{"scale", 0.98}, {"thickness", 0.1}, {"density", 1.0}, {"motion_x", 0.16}}},
    {"bicycle", "自行车", 10, {0, 224, 220}, {116, 255, 255}, "", {"自行车", "单车", "bicycle", "bike"},
     {{"scale", 1.02}, {"thickness", 0.08}, {"density", 1.15}, {"sparkle", 0.24}}},
    {"basketball", "篮球", 10, {255, 126, 32}, {255, 212, 92}, "", {"篮球", "basketball"},
     {{"scale", 0.72}, {"thickness", 0.11}, {"density", 1.3}, {"rotation", 0.25}}},
    {"tree", "树木", 11, {42, 218, 105}, {166, 255, 120}, "", {"树", "树木", "tree"},
     {{"scale", 1.02}, {"thickness", 0.13}, {"density", 1.1}, {"motion_y", 0.08}}},
};

} // namespace aipresets

QVector<AiObjectPreset> aiObjectPresets()
{
    QVector<AiObjectPreset> table;
    for (const aipresets::Row& r : aipresets::kRows) {
        AiObjectPreset p;
        p.key = QString::fromLatin1(r.key);
        p.maskId = p.key;
        p.label = QString::fromUtf8(r.label);
        p.mode = r.mode;
        p.colorA = QColor(r.a[0], r.a[1], r.a[2]);
        p.colorB = QColor(r.b[0], r.b[1], r.b[2]);
        p.commonFxPreset = QString::fromLatin1(r.fx);
        for (const char* k : r.keywords) {
            if (k)
                p.keywords.append(QString::fromUtf8(k));
        }
        for (const auto& v : r.params) {
            if (v.id)
                p.paramValues.append({QString::fromLatin1(v.id), v.value});
        }
        table.append(p);
    }
    return table;
}

bool findAiObjectPreset(const QString& id, AiObjectPreset* out)
{
    const QString key = id.trimmed().toLower();
    if (key.isEmpty())
        return false;
    for (const AiObjectPreset& p : aiObjectPresets()) {
        if (p.key == key || p.maskId == key) {
            if (out)
                *out = p;
            return true;
        }
    }
    return false;
}

bool matchAiObjectPreset(const QString& prompt, AiObjectPreset* out)
{
    const QString text = prompt.trimmed().toLower();
    if (text.isEmpty())
        return false;
    for (const AiObjectPreset& p : aiObjectPresets()) {
        for (const QString& k : p.keywords) {
            if (!k.isEmpty() && text.contains(k.toLower())) {
                if (out)
                    *out = p;
                return true;
            }
        }
    }
    return false;
}

void applyAiObjectPreset(AiEffectSpec* spec, const AiObjectPreset& preset)
{
    if (!spec)
        return;
    spec->templateId = preset.key;
    spec->maskId = preset.maskId;
    spec->mode = preset.mode;
    if (spec->blendMode.trimmed().isEmpty())
        spec->blendMode = preset.blendMode;
    if (spec->commonFxPreset.trimmed().isEmpty())
        spec->commonFxPreset = preset.commonFxPreset;
    if (spec->colorA == AiEffectSpec::defaultColorA() && spec->colorB == AiEffectSpec::defaultColorB()) {
        spec->colorA = preset.colorA;
        spec->colorB = preset.colorB;
    }
    for (const auto& pv : preset.paramValues)
        spec->setParamValue(pv.first, pv.second);
}
