// The ".gctl.json" codec.

#include "GroupControl.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// A JSON number as an int inside [lo, hi]; the clamp happens on the double so
// that huge values never overflow the conversion.
int clampedNumber(double v, int lo, int hi)
{
    if (!(v >= lo))
        return lo;
    if (v > hi)
        return hi;
    return int(std::lround(v));
}

// Collects what was skipped, with one log line each.
struct Skips
{
    QStringList* notices = nullptr;
    void skip(const QString& where, const QString& why)
    {
        const QString text = QStringLiteral("%1: %2").arg(where, why);
        qWarning().noquote() << "[group-control] skipped" << text;
        if (notices)
            notices->append(text);
    }
};

// A group id: a whole number of at least 1.
bool readGroupId(const QJsonObject& entry, int* id, QString* why)
{
    const QJsonValue v = entry.value(gctl::kGroupId);
    if (v.isUndefined()) {
        *why = QStringLiteral("no group id");
        return false;
    }
    if (!v.isDouble()) {
        *why = QStringLiteral("group id is not a number");
        return false;
    }
    const double d = v.toDouble();
    if (!(d >= 1) || d > std::numeric_limits<int>::max() || std::floor(d) != d) {
        *why = QStringLiteral("group id below 1 or not a whole number");
        return false;
    }
    *id = int(d);
    return true;
}

// Entries {groupId, brightness}; brightness defaults to 255.
void readLevels(const QJsonValue& value, const QString& where, QMap<int, int>* out, Skips* skips)
{
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        if (!array.at(i).isObject()) {
            skips->skip(at, QStringLiteral("not an object"));
            continue;
        }
        const QJsonObject entry = array.at(i).toObject();
        int id = 0;
        QString why;
        if (!readGroupId(entry, &id, &why)) {
            skips->skip(at, why);
            continue;
        }
        int level = kMaxGroupLevel;
        const QJsonValue b = entry.value(gctl::kBrightness);
        if (!b.isUndefined()) {
            if (!b.isDouble()) {
                skips->skip(at, QStringLiteral("brightness is not a number"));
                continue;
            }
            level = clampedNumber(b.toDouble(), 0, kMaxGroupLevel);
        }
        out->insert(id, level);
    }
}

bool readPreset(const QJsonObject& entry, const QString& at, GroupControlPreset* preset, Skips* skips)
{
    const QJsonValue slot = entry.value(gctl::kSlot);
    if (!slot.isDouble()) {
        // Without a slot the preset would land on slot 1 and replace it.
        skips->skip(at, slot.isUndefined() ? QStringLiteral("no slot") : QStringLiteral("slot is not a number"));
        return false;
    }
    preset->slot = clampedNumber(slot.toDouble(), kMinPresetSlot, kMaxPresetSlot);

    const QJsonValue name = entry.value(gctl::kName);
    if (!name.isUndefined() && !name.isString()) {
        skips->skip(at, QStringLiteral("name is not a text"));
        return false;
    }
    preset->name = name.toString();

    const QJsonValue transition = entry.value(gctl::kTransitionMs);
    if (!transition.isUndefined() && !transition.isDouble()) {
        skips->skip(at, QStringLiteral("transitionMs is not a number"));
        return false;
    }
    preset->transitionMs = clampedNumber(transition.toDouble(0), 0, kMaxTransitionMs);

    const QJsonValue levels = entry.value(gctl::kLevels);
    if (!levels.isUndefined() && !levels.isArray()) {
        skips->skip(at, QStringLiteral("levels is not a list"));
        return false;
    }
    readLevels(levels, at + QStringLiteral(".levels"), &preset->levels, skips);
    return true;
}

QJsonArray levelsToJson(const QMap<int, int>& levels)
{
    QJsonArray array;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        QJsonObject entry;
        entry.insert(gctl::kGroupId, it.key());
        entry.insert(gctl::kBrightness, clampLevel(it.value()));
        array.append(entry);
    }
    return array;
}

} // namespace

QJsonObject groupControlDocumentToJson(const GroupControlDocument& document)
{
    QJsonObject object;
    object.insert(gctl::kVersion, 1);
    object.insert(gctl::kSelectedSlot, clampPresetSlot(document.selectedSlot));
    object.insert(gctl::kLiveLevels, levelsToJson(document.liveLevels));
    QJsonArray presets;
    for (auto it = document.presets.cbegin(); it != document.presets.cend(); ++it) {
        const GroupControlPreset& p = it.value();
        QJsonObject entry;
        entry.insert(gctl::kSlot, clampPresetSlot(p.slot));
        entry.insert(gctl::kName, p.name);
        entry.insert(gctl::kTransitionMs, qBound(0, p.transitionMs, kMaxTransitionMs));
        entry.insert(gctl::kLevels, levelsToJson(p.levels));
        presets.append(entry);
    }
    object.insert(gctl::kPresets, presets);
    return object;
}

bool groupControlDocumentFromJson(const QJsonObject& object, GroupControlDocument* document, QString* error,
    QStringList* notices)
{
    Q_UNUSED(error);
    Skips skips{notices};
    GroupControlDocument doc; // version 1, selected slot 1

    const QJsonValue selected = object.value(gctl::kSelectedSlot);
    if (selected.isDouble())
        doc.selectedSlot = clampedNumber(selected.toDouble(), kMinPresetSlot, kMaxPresetSlot);
    else if (!selected.isUndefined())
        skips.skip(gctl::kSelectedSlot, QStringLiteral("not a number"));

    const QJsonValue live = object.value(gctl::kLiveLevels);
    if (live.isArray())
        readLevels(live, gctl::kLiveLevels, &doc.liveLevels, &skips);
    else if (!live.isUndefined())
        skips.skip(gctl::kLiveLevels, QStringLiteral("not a list"));

    const QJsonValue presets = object.value(gctl::kPresets);
    if (presets.isArray()) {
        const QJsonArray array = presets.toArray();
        for (int i = 0; i < array.size(); ++i) {
            const QString at = QStringLiteral("presets[%1]").arg(i);
            if (!array.at(i).isObject()) {
                skips.skip(at, QStringLiteral("not an object"));
                continue;
            }
            GroupControlPreset preset;
            if (readPreset(array.at(i).toObject(), at, &preset, &skips))
                doc.presets.insert(preset.slot, preset);
        }
    } else if (!presets.isUndefined()) {
        skips.skip(gctl::kPresets, QStringLiteral("not a list"));
    }

    if (document)
        *document = doc;
    return true;
}
