#pragma once

// The effects panel's catalogue of effect kinds, without the window: which
// registered plug-ins are listed and in which order. The panel makes one
// prototype per listed plug-in and shows it in its effect list.

#include "EffectRegistry.h"

#include <QList>
#include <QStringList>
#include <QString>

class IEffect;

namespace effect_catalogue {

// Categories the common list leaves out: their effects have lists of their
// own (AI, video, shader, Vududo Zev presets).
bool isExcludedCategory(const QString& category);

// The entries in catalogue order: legacy type ascending, entries with a type
// of 0 or less after all others, equal types by id. Excluded categories and
// entries without a plug-in are left out.
QList<EffectRegistry::Entry> listedEntries(const QList<EffectRegistry::Entry>& entries);

// One new prototype per listed entry, in catalogue order, owned by the
// caller. A plug-in that makes nothing, or something that is no IEffect,
// gives no prototype (that object is deleted; nothing is logged).
QList<IEffect*> createPrototypes(const EffectRegistry& registry);

// The libraries of `fileNames` that the registry loaded but that put no
// effect into the common list: every plug-in of theirs in a listed category
// makes nothing, or something that is no IEffect (a library replaced by
// another build, or by a sample that only has the root interface). Libraries
// that did not load, or whose plug-ins belong to lists of their own, are not
// named. Each plug-in is asked for one object, deleted at once.
QStringList librariesOfferingNoEffect(const EffectRegistry& registry, const QStringList& fileNames);

} // namespace effect_catalogue
