#include "EffectCatalogue.h"

#include "IEffect.h"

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
            if (isExcludedCategory(e.category)) {
                offers = true; // listed elsewhere, not by this catalogue
                break;
            }
            IEffectBase* object = e.plugin->create();
            offers = dynamic_cast<IEffect*>(object) != nullptr;
            delete object;
            if (offers)
                break;
        }
        if (loaded && !offers)
            out << name;
    }
    return out;
}

} // namespace effect_catalogue
