// The ".gctl.json" codec.

#include "GroupControl.h"

#include "LanguageNotifier.h"
#include "ReadableFile.h"

#include "ReadCuts.h"

#include <QDebug>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace gctl_codec {

// What a read skipped, cut or defaulted, by kind: the first place of each
// kind logged, the rest counted, and each kind told once when the read ends
// (a file of 100,000 bad entries costs a counter, not 100,000 lines).
struct Tally
{
    struct Kind
    {
        QString why;
        QString first;
        int count = 0;
    };
    QVector<Kind> kinds;
    int total = 0;

    void add(const QString& where, const QString& why)
    {
        ++total;
        for (Kind& k : kinds) {
            if (k.why == why) {
                ++k.count;
                return;
            }
        }
        kinds.append(Kind{why, where, 1});
        qWarning().noquote() << "[group-control] skipped" << QStringLiteral("%1: %2").arg(where, why)
                             << "(further ones of this kind are counted)";
    }
    // A kind as the user reads it: the log keeps the English words.
    static QString shown(const QString& why)
    {
        if (!lumensdk::isChineseLanguage())
            return why;
        static const char* const words[][2] = {
            {"not a whole number", "不是整数"},
            {"not a list", "不是列表"},
            {"group id below 1", "分组编号小于 1"},
            {"not an object", "不是对象"},
            {"a second entry for a group id replaces the first", "同一分组编号的后一个条目替换了前一个"},
            {"not a text", "不是文本"},
            {"preset slot out of range", "预设槽位超出范围，已跳过"},
            {"no group id", "没有分组编号"},
            {"no preset slot, or not a whole number", "没有预设槽位或槽位不是整数，已跳过"},
            {"unknown member, passed over", "未知成员，已略过"},
            {"brightness outside 0-255, clamped", "亮度超出 0-255，已限制到范围内"},
            {"selected slot outside 1-255, clamped", "所选槽位超出 1-255，已限制到范围内"},
            {"transition outside 0-600000 ms, clamped", "过渡时间超出 0-600000 毫秒，已限制到范围内"},
            {"a second preset for a slot replaces the first", "同一槽位的后一个预设替换了前一个"},
        };
        for (const auto& w : words) {
            if (why == QLatin1String(w[0]))
                return QString::fromUtf8(w[1]);
        }
        if (why == QStringLiteral("name longer than %1 characters, cut").arg(lumensdk::kMaxDisplayTextChars))
            return QStringLiteral("名称超过 %1 个字符，已截断").arg(lumensdk::kMaxDisplayTextChars);
        return why;
    }
    // One line per kind into notices, in the UI language; each kind counts
    // as a cut of the read.
    void tell(QStringList* notices) const
    {
        const bool zh = lumensdk::isChineseLanguage();
        for (const Kind& k : kinds) {
            const QString why = shown(k.why);
            const QString line = k.count > 1 ? (zh ? QStringLiteral("%1：%2（共 %3 处）") : QStringLiteral("%1: %2 (%3 in all)"))
                                                   .arg(k.first, why)
                                                   .arg(k.count)
                                             : (zh ? QStringLiteral("%1：%2") : QStringLiteral("%1: %2")).arg(k.first, why);
            if (k.count > 1)
                qWarning().noquote() << "[group-control]" << k.count << "entries skipped:" << k.why;
            lumensdk::noteReadCut();
            if (notices)
                notices->append(line);
        }
    }
};

struct Notes
{
    Tally* tally = nullptr;
    void note(const QString& where, const QString& why) const
    {
        if (tally)
            tally->add(where, why);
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

// Members of an object this reader does not know: passed over, each told.
void noteUnknownMembers(const QJsonObject& object, std::initializer_list<QLatin1String> known, const QString& where,
    const Notes& notes)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(known.begin(), known.end(), it.key()) == known.end())
            notes.note(where + it.key().left(64), QStringLiteral("unknown member, passed over"));
    }
}

bool isWholeNumber(const QJsonValue& v)
{
    return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
}

QMap<int, int> readLevels(const QJsonValue& value, const QString& where, const Notes& notes)
{
    QMap<int, int> out;
    const QJsonArray array = value.toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        if (!array.at(i).isObject()) {
            notes.note(at, QStringLiteral("not an object"));
            continue;
        }
        const QJsonObject entry = array.at(i).toObject();
        // One note per dropped entry: the id is read quietly, the drop is noted.
        const int id = wholeNumber(entry, gctl::kGroupId, 0, at, Notes{});
        if (id <= 0) {
            const QJsonValue raw = entry.value(gctl::kGroupId);
            if (raw.isUndefined())
                notes.note(at, QStringLiteral("no group id"));
            else if (isWholeNumber(raw) && raw.toDouble() < 1)
                notes.note(at, QStringLiteral("group id below 1"));
            else
                notes.note(at + QStringLiteral(".groupId"), QStringLiteral("not a whole number"));
            continue;
        }
        noteUnknownMembers(entry, {gctl::kGroupId, gctl::kBrightness}, at + QLatin1Char('.'), notes);
        if (out.contains(id))
            notes.note(at, QStringLiteral("a second entry for a group id replaces the first"));
        const int level = wholeNumber(entry, gctl::kBrightness, kMaxGroupLevel, at, notes);
        if (level != clampLevel(level))
            notes.note(QStringLiteral("%1.brightness = %2").arg(at).arg(level),
                QStringLiteral("brightness outside 0-255, clamped"));
        out.insert(id, clampLevel(level));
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
    const int slot = wholeNumber(object, gctl::kSlot, 0, where, Notes{});
    if (slot < kMinPresetSlot || slot > kMaxPresetSlot) {
        if (error)
            *error = isWholeNumber(object.value(gctl::kSlot)) ? QStringLiteral("preset slot out of range")
                                                               : QStringLiteral("no preset slot, or not a whole number");
        return false;
    }
    noteUnknownMembers(object, {gctl::kSlot, gctl::kName, gctl::kTransitionMs, gctl::kLevels}, where + QLatin1Char('.'),
        notes);
    const QJsonValue name = object.value(gctl::kName);
    if (!name.isUndefined() && !name.isString())
        notes.note(where + QStringLiteral(".name"), QStringLiteral("not a text"));
    const int rawTransition = wholeNumber(object, gctl::kTransitionMs, 0, where, notes);
    const int transition = qBound(0, rawTransition, kMaxTransitionMs);
    if (transition != rawTransition)
        notes.note(QStringLiteral("%1.transitionMs = %2").arg(where).arg(rawTransition),
            QStringLiteral("transition outside 0-600000 ms, clamped"));
    const QJsonArray levels = arrayMember(object, gctl::kLevels, where + QLatin1Char('.'), notes);
    if (name.isString() && name.toString().size() > lumensdk::kMaxDisplayTextChars)
        notes.note(where + QStringLiteral(".name"),
            QStringLiteral("name longer than %1 characters, cut").arg(lumensdk::kMaxDisplayTextChars));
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
    gctl_codec::Tally tally;
    const QMap<int, int> levels = gctl_codec::readLevels(value, gctl::kLevels, gctl_codec::Notes{&tally});
    tally.tell(notices);
    return levels;
}

bool groupControlPresetFromJson(const QJsonObject& object, GroupControlPreset* out, QString* error)
{
    return gctl_codec::readPreset(object, out, error, QStringLiteral("preset"), gctl_codec::Notes{});
}

bool groupControlDocumentFromJson(const QJsonObject& object, GroupControlDocument* document, QString* error,
    QStringList* notices, int* skippedEntries)
{
    if (!document) {
        if (error)
            *error = QStringLiteral("document pointer is null");
        return false;
    }
    gctl_codec::Tally tally;
    const gctl_codec::Notes notes{&tally};
    GroupControlDocument doc; // version 1, selected slot 1
    doc.version = gctl_codec::wholeNumber(object, gctl::kVersion, 1, QString(), notes);
    const int selected = gctl_codec::wholeNumber(object, gctl::kSelectedSlot, 1, QString(), notes);
    doc.selectedSlot = clampPresetSlot(selected);
    if (doc.selectedSlot != selected)
        notes.note(QStringLiteral("selectedSlot = %1").arg(selected), QStringLiteral("selected slot outside 1-255, clamped"));
    gctl_codec::noteUnknownMembers(object, {gctl::kVersion, gctl::kSelectedSlot, gctl::kLiveLevels, gctl::kPresets},
        QString(), notes);
    doc.liveLevels = gctl_codec::readLevels(
        gctl_codec::arrayMember(object, gctl::kLiveLevels, QString(), notes), gctl::kLiveLevels, notes);

    const QJsonArray presets = gctl_codec::arrayMember(object, gctl::kPresets, QString(), notes);
    for (int i = 0; i < presets.size(); ++i) {
        const QString at = QStringLiteral("presets[%1]").arg(i);
        GroupControlPreset preset;
        QString why;
        if (!presets.at(i).isObject()) {
            notes.note(at, QStringLiteral("not an object"));
            continue;
        }
        if (!gctl_codec::readPreset(presets.at(i).toObject(), &preset, &why, at, notes)) {
            // Clamping would file it under slot 1 or 255 over a real preset.
            notes.note(at, why);
            continue;
        }
        if (doc.presets.contains(preset.slot))
            notes.note(at, QStringLiteral("a second preset for a slot replaces the first"));
        doc.presets.insert(preset.slot, preset);
    }
    tally.tell(notices);
    if (skippedEntries)
        *skippedEntries = tally.total;
    *document = doc;
    return true;
}
