#pragma once

#include <QByteArray>
#include <QtGlobal>

// Text of the version list and of the controller firmware catalogue as the
// update server publishes it: plain "[...]=begin" sections, or the legacy form
// (Base64 text whose bytes are XORed with one key byte).
namespace UpdateManifest {

// Key of the legacy form. It is a format constant shared with the tools that
// write such files, not a secret; "manifestKey" in update.json overrides it.
// Its high bit is set so that no scrambled Base64 character can become a
// blank, a "[" or the start of a byte-order mark: the decoder trims and tests
// the text before it knows which form it has, and would otherwise eat data.
constexpr quint8 kDefaultLegacyKey = 0xA5;

// Strips a UTF-8 byte-order mark and surrounding blanks. Plain text (starting
// with "[" and holding a "VersionFileLink]=begin" or "VersionInformation]=begin"
// marker) is returned as it is with *legacy = false; anything else is taken as
// the legacy form (*legacy = true) and decoded. legacy may be null. There is no
// error result: undecodable input yields whatever Base64 decoding gives.
// This overload takes the key from the update settings.
QByteArray decodeText(const QByteArray& raw, bool* legacy);
QByteArray decodeText(const QByteArray& raw, bool* legacy, quint8 key);

} // namespace UpdateManifest
