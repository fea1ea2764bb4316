#include "AiStyleWords.h"

#include "IEffect.h"

int layerBlendModeFromName(const QString& word, int fallback)
{
    const QString w = word.trimmed().toLower();
    if (w.isEmpty())
        return fallback;
    struct Row
    {
        const char* word;
        int mode;
    };
    static const Row kRows[] = {
        {"normal", 0},  {"multiply", 2},       {"screen", 6},        {"add", 6},
        {"light", 6},   {"overlay", 9},        {"mask", 15},         {"negative_mask", 16},
        {"negative-mask", 16}, {"inverse_mask", 16},
    };
    for (const Row& r : kRows) {
        if (w == QLatin1String(r.word))
            return r.mode;
    }
    return fallback;
}

void applyCommonFxPreset(IEffect* layer, const QString& preset)
{
    if (!layer)
        return;
    const QString p = preset.trimmed().toLower();
    if (p.isEmpty() || p == QLatin1String("none"))
        return;
    auto has = [&p](const char* word) { return p.contains(QString::fromUtf8(word)); };
    IEffect::SettingsLock lock = layer->lockSettings();
    if (has("kaleidoscope12") || has("万花筒12"))
        layer->CommonKaleidoscope = 12;
    else if (has("kaleidoscope8") || has("万花筒8"))
        layer->CommonKaleidoscope = 8;
    else if (has("kaleidoscope") || has("万花筒"))
        layer->CommonKaleidoscope = 6;
    if (has("mirror_h"))
        layer->CommonMirror = 1;
    else if (has("mirror_v"))
        layer->CommonMirror = 2;
    else if (has("mirror"))
        layer->CommonMirror = 3;
    if (has("edge"))
        layer->CommonStyle = 2;
}
