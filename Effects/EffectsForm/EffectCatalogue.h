#pragma once

// The effects panel's catalogue of effect kinds, without the window: which
// registered plug-ins are listed and in which order. The panel makes one
// prototype per listed plug-in and shows it in its effect list.

#include "EffectRegistry.h"

#include <QList>
#include <QStringList>
#include <QString>

class IEffect;
class IEffectPlugin;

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

// Whether a plug-in of the given category puts an effect into the list of
// its kind: the Vududo Zev kind ("aurora") through a preset that makes an
// IEffect; every other kind (the common list, video, AI, shader) through
// create() making an IEffect, or else through such a preset. Each object
// asked for is deleted at once.
bool pluginOffersEffect(IEffectPlugin* plugin, const QString& category);

// The libraries of `fileNames` that the registry loaded but that offer no
// effect to any list: no plug-in of theirs passes pluginOffersEffect (a
// library replaced by another build, or by a sample that only has the root
// interface). Every category is asked, those with lists of their own too.
// Libraries that did not load are not named (their own check names them).
QStringList librariesOfferingNoEffect(const EffectRegistry& registry, const QStringList& fileNames);

} // namespace effect_catalogue
