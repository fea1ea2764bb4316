#pragma once

#include "FixtureGroup.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QStringList>

// The group-control file (".gctl.json"): a JSON object, UTF-8, indented.
namespace gctl {
inline constexpr QLatin1String kVersion{"version"};
inline constexpr QLatin1String kSelectedSlot{"selectedSlot"};
inline constexpr QLatin1String kLiveLevels{"liveLevels"};
inline constexpr QLatin1String kPresets{"presets"};
inline constexpr QLatin1String kGroupId{"groupId"};
inline constexpr QLatin1String kBrightness{"brightness"};
inline constexpr QLatin1String kSlot{"slot"};
inline constexpr QLatin1String kName{"name"};
inline constexpr QLatin1String kTransitionMs{"transitionMs"};
inline constexpr QLatin1String kLevels{"levels"};
// The file name suffix the panel appends.
inline constexpr QLatin1String kFileSuffix{".gctl.json"};
// Larger files are refused unread: a complete state is a few hundred KiB.
constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
} // namespace gctl

// One level object per entry, ascending group id; levels clamped to 0..255.
QJsonArray groupControlLevelsToJson(const QMap<int, int>& levels);
// One preset; slot clamped to 1..255, transition to 0..600000 ms.
QJsonObject groupControlPresetToJson(const GroupControlPreset& preset);
// A whole document: "version" 1, the selected slot, live levels and presets.
QJsonObject groupControlDocumentToJson(const GroupControlDocument& document);

// Reading rules: a number counts only when it is a whole number that fits an
// int, else the member's default is used (brightness 255, slot 0, transition
// 0, selected slot 1); an array member that is not an array reads as empty;
// a non-object element reads as an empty object. Later entries of the same
// group id or slot replace earlier ones (told). Names past
// lumensdk::kMaxDisplayTextChars are cut (told).

// Level objects; entries whose group id is 0 or below are dropped.
QMap<int, int> groupControlLevelsFromJson(const QJsonValue& value);
QMap<int, int> groupControlLevelsFromJson(const QJsonValue& value, QStringList* notices);
// One preset: false with "preset pointer is null" or "preset slot out of
// range" (the target untouched).
bool groupControlPresetFromJson(const QJsonObject& object, GroupControlPreset* out, QString* error);
// A document: false only without a target ("document pointer is null"). A
// preset that does not read is skipped rather than filed under slot 1 or 255
// or ending the read. What is dropped, replaced, cut or defaulted is counted
// by kind: one log line and one notice per kind (its first place and
// count), and each kind counts as a cut of the read (lumensdk::noteReadCut),
// however many entries it touched. skippedEntries: all of them.
bool groupControlDocumentFromJson(const QJsonObject& object, GroupControlDocument* document,
    QString* error = nullptr, QStringList* notices = nullptr, int* skippedEntries = nullptr);
