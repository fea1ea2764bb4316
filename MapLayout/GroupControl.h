#pragma once

#include "FixtureGroup.h"

#include <QJsonObject>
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

// Encodes a document; values are clamped (slots 1..255, levels 0..255,
// transition 0..600000 ms).
QJsonObject groupControlDocumentToJson(const GroupControlDocument& document);

// Decodes a document. Missing keys take their defaults (version 1, selected
// slot 1, brightness 255, transition 0). Numbers are clamped: slots 1..255,
// levels 0..255, transition 0..600000. An entry that cannot be read (not an
// object, a group id below 1 or not a whole number, a preset without a
// numeric slot, a value of the wrong type, also a top-level key of the wrong
// type) is skipped with a log line and a notice; what comes after it is read.
// A later entry of the same group id or slot replaces an earlier one. Returns
// true: every object decodes to a document (the error text is for callers
// that treat a decoder failure alike).
bool groupControlDocumentFromJson(const QJsonObject& object, GroupControlDocument* document,
    QString* error = nullptr, QStringList* notices = nullptr);
