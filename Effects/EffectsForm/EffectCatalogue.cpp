#include "EffectCatalogue.h"

#include "IEffect.h"
#include "PluginInterfaces.h"

#include <QFileInfo>

#include <algorithm>

namespace effect_catalogue {

bool isExcludedCategory(const QString& category)
{
    return category == QLatin1String("ai") || category == QLatin1String("video")
           || category == QLatin1String("shader") || category == QLatin1String("aurora");
}

QList<EffectRegistry::Entry> listedEntries(const QList<EffectRegistry::Entry>& entries)
{
    QList<EffectRegistry::Entry> out;
    for (const EffectRegistry::Entry& e : entries) {
        if (e.plugin && !isExcludedCategory(e.category))
            out << e;
    }
    std::stable_sort(out.begin(), out.end(), [](const EffectRegistry::Entry& a, const EffectRegistry::Entry& b) {
        const bool aLast = a.legacyRType <= 0;
        const bool bLast = b.legacyRType <= 0;
        if (aLast != bLast)
            return bLast;
        if (!aLast && a.legacyRType != b.legacyRType)
            return a.legacyRType < b.legacyRType;
        return a.id < b.id;
    });
    return out;
}

QList<IEffect*> createPrototypes(const EffectRegistry& registry)
{
    QList<IEffect*> out;
    for (const EffectRegistry::Entry& e : listedEntries(registry.entries())) {
        IEffectBase* object = e.plugin->create();
        if (!object)
            continue;
        if (auto* effect = dynamic_cast<IEffect*>(object))
            out << effect;
        else
            delete object;
    }
    return out;
}

namespace {

// Whether a new object of the plug-in is an effect; the object is deleted.
bool createsEffect(IEffectBase* object)
{
    const bool effect = dynamic_cast<IEffect*>(object) != nullptr;
    delete object;
    return effect;
}

// Whether any preset of the plug-in makes an effect: the first preset that
// does ends the search, so a sound library is asked for one object.
bool presetMakesEffect(IEffectPresetPlugin* presets)
{
    const int count = presets->presetCount();
    for (int i = 0; i < count; ++i) {
        if (presets->presetId(i).isEmpty())
            continue; // its list leaves it out
        if (createsEffect(presets->createPreset(i)))
            return true;
    }
    return false;
}

} // namespace

bool pluginOffersEffect(IEffectPlugin* plugin, const QString& category)
{
    if (!plugin)
        return false;
    auto* object = dynamic_cast<QObject*>(plugin);
    auto* presets = object ? qobject_cast<IEffectPresetPlugin*>(object) : nullptr;
    // The Vududo Zev list is made of presets only: a plug-in of that kind
    // without one offers it nothing, whatever create() makes.
    if (category == QLatin1String("aurora"))
        return presets && presetMakesEffect(presets);
    // Every other list (common, video, AI, shader) takes what create() makes.
    if (createsEffect(plugin->create()))
        return true;
    return presets && presetMakesEffect(presets);
}

QStringList librariesOfferingNoEffect(const EffectRegistry& registry, const QStringList& fileNames)
{
    QStringList out;
    for (const QString& name : fileNames) {
        bool loaded = false;
        bool offers = false;
        for (const EffectRegistry::Entry& e : registry.entries()) {
            if (!e.loaded || !e.plugin || QFileInfo(e.path).fileName() != name)
                continue;
            loaded = true;
            offers = pluginOffersEffect(e.plugin, e.category);
            if (offers)
                break;
        }
        if (loaded && !offers)
            out << name;
    }
    return out;
}

} // namespace effect_catalogue
