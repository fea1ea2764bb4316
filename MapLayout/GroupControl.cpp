// The ".gctl.json" codec.

#include "GroupControl.h"

#include "ReadableFile.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace gctl_codec {

// Collects what was skipped or defaulted, with one log line each.
struct Notes
{
    QStringList* notices = nullptr;
    bool quiet = false;
    void note(const QString& where, const QString& why) const
    {
        if (quiet)
            return;
        const QString text = QStringLiteral("%1: %2").arg(where, why);
        qWarning().noquote() << "[group-control] skipped" << text;
        if (notices)
            notices->append(text);
    }
};

// A whole number that fits an int; anything else (missing, text, boolean,
// null, fractional, out of range) gives the default. A present value that
// does not count is noted.
int wholeNumber(const QJsonObject& object, QLatin1String key, int fallback, const QString& where, const Notes& notes)
{
    const QJsonValue v = object.value(key);
    if (v.isUndefined())
        return fallback;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::floor(d) == d && d >= double(std::numeric_limits<int>::min())
            && d <= double(std::numeric_limits<int>::max()))
            return int(d);
    }
    notes.note(where + QLatin1Char('.') + key, QStringLiteral("not a whole number"));
    return fallback;
}

QJsonArray arrayMember(const QJsonObject& object, QLatin1String key, const QString& where, const Notes& notes)
{
    const QJsonValue v = object.value(key);
    if (!v.isUndefined() && !v.isArray())
        notes.note(where + key, QStringLiteral("not a list"));
    return v.toArray();
}

QMap<int, int> readLevels(const QJsonValue& value, const QString& where, const Notes& notes)
{
    QMap<int, int> out;
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        const QJsonObject entry = array.at(i).toObject();
        // One note per dropped entry: the id is read quietly, the drop is noted.
        const int id = wholeNumber(entry, gctl::kGroupId, 0, at, Notes{nullptr, true});
        if (id <= 0) {
            notes.note(at, array.at(i).isObject() ? QStringLiteral("group id below 1") : QStringLiteral("not an object"));
            continue;
        }
        out.insert(id, clampLevel(wholeNumber(entry, gctl::kBrightness, kMaxGroupLevel, at, notes)));
    }
    return out;
}

bool readPreset(const QJsonObject& object, GroupControlPreset* out, QString* error, const QString& where,
    const Notes& notes)
{
    if (!out) {
        if (error)
            *error = QStringLiteral("preset pointer is null");
        return false;
    }
    const int slot = wholeNumber(object, gctl::kSlot, 0, where, Notes{nullptr, true});
    if (slot < kMinPresetSlot || slot > kMaxPresetSlot) {
        if (error)
            *error = QStringLiteral("preset slot out of range");
        return false;
    }
    const QJsonValue name = object.value(gctl::kName);
    if (!name.isUndefined() && !name.isString())
        notes.note(where + QStringLiteral(".name"), QStringLiteral("not a text"));
    const int transition = qBound(0, wholeNumber(object, gctl::kTransitionMs, 0, where, notes), kMaxTransitionMs);
    const QJsonArray levels = arrayMember(object, gctl::kLevels, where + QLatin1Char('.'), notes);
    out->slot = slot;
    out->name = lumensdk::cappedDisplayText(name.toString());
    out->transitionMs = transition;
    out->levels = readLevels(levels, where + QStringLiteral(".levels"), notes);
    return true;
}

} // namespace gctl_codec

QJsonArray groupControlLevelsToJson(const QMap<int, int>& levels)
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

QJsonObject groupControlPresetToJson(const GroupControlPreset& preset)
{
    QJsonObject entry;
    entry.insert(gctl::kSlot, clampPresetSlot(preset.slot));
    entry.insert(gctl::kName, preset.name);
    entry.insert(gctl::kTransitionMs, qBound(0, preset.transitionMs, kMaxTransitionMs));
    entry.insert(gctl::kLevels, groupControlLevelsToJson(preset.levels));
    return entry;
}

QJsonObject groupControlDocumentToJson(const GroupControlDocument& document)
{
    QJsonObject object;
    object.insert(gctl::kVersion, 1);
    object.insert(gctl::kSelectedSlot, clampPresetSlot(document.selectedSlot));
    object.insert(gctl::kLiveLevels, groupControlLevelsToJson(document.liveLevels));
    QJsonArray presets;
    for (auto it = document.presets.cbegin(); it != document.presets.cend(); ++it)
        presets.append(groupControlPresetToJson(it.value()));
    object.insert(gctl::kPresets, presets);
    return object;
}

QMap<int, int> groupControlLevelsFromJson(const QJsonValue& value)
{
    return groupControlLevelsFromJson(value, nullptr);
}

QMap<int, int> groupControlLevelsFromJson(const QJsonValue& value, QStringList* notices)
{
    return gctl_codec::readLevels(value, gctl::kLevels, gctl_codec::Notes{notices});
}

bool groupControlPresetFromJson(const QJsonObject& object, GroupControlPreset* out, QString* error)
{
    return gctl_codec::readPreset(object, out, error, QStringLiteral("preset"), gctl_codec::Notes{});
}

bool groupControlDocumentFromJson(const QJsonObject& object, GroupControlDocument* document, QString* error,
    QStringList* notices)
{
    if (!document) {
        if (error)
            *error = QStringLiteral("document pointer is null");
        return false;
    }
    const gctl_codec::Notes notes{notices};
    GroupControlDocument doc; // version 1, selected slot 1
    doc.version = gctl_codec::wholeNumber(object, gctl::kVersion, 1, QString(), notes);
    doc.selectedSlot = clampPresetSlot(gctl_codec::wholeNumber(object, gctl::kSelectedSlot, 1, QString(), notes));
    doc.liveLevels = gctl_codec::readLevels(
        gctl_codec::arrayMember(object, gctl::kLiveLevels, QString(), notes), gctl::kLiveLevels, notes);

    const QJsonArray presets = gctl_codec::arrayMember(object, gctl::kPresets, QString(), notes);
    for (int i = 0; i < presets.size(); ++i) {
        const QString at = QStringLiteral("presets[%1]").arg(i);
        GroupControlPreset preset;
        QString why;
        if (!gctl_codec::readPreset(presets.at(i).toObject(), &preset, &why, at, notes)) {
            // Clamping would file it under slot 1 or 255 over a real preset.
            notes.note(at, why);
            continue;
        }
        doc.presets.insert(preset.slot, preset);
    }
    *document = doc;
    return true;
}
