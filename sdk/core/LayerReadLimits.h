#pragma once

// What one layer's settings may bring when a file is read, and how a
// settings reader tells the user what it had to cut. Effects live in
// plug-ins that link this library only, so the notice goes through here:
// the effect notes it while it reads, and the layer stack reader that
// called it takes the notes and tells them once with the rest of its read.

#include "lumenkit_global.h"

#include <QString>
#include <QStringList>

namespace lumensdk {

// Colours one palette ("Colors") keeps. Palettes people make hold a few
// dozen colours; a gradient drawn into the table gives a few hundred. One
// of a million colours (9 MB of text) took minutes and gigabytes to build,
// with a table row per colour.
constexpr int kMaxPaletteColours = 4096;

// The comma-separated words of a palette text, empty ones left out, at most
// kMaxPaletteColours of them; *total (when given) gets the count of all
// words. Never splits the whole text of an oversized palette.
LUMENKIT_EXPORT QStringList cappedPaletteWords(const QString& text, int* total = nullptr);

// The user's text (in the UI language) for a palette of total colours of
// which the first kMaxPaletteColours are used. Logged as well.
LUMENKIT_EXPORT QString paletteCutNotice(int total);

// Files one music playlist ("File" elements of a music-rhythm layer) keeps,
// at read and at its "Add". Far below what one layer element may hold
// (XmlFragment: three tokens per file), even with paths of the longest
// kind, so a layer that holds them is always read back whole.
constexpr int kMaxPlaylistFiles = 2048;

// The user's text (in the UI language) for a playlist of total files of
// which the first kMaxPlaylistFiles are used. Logged as well.
LUMENKIT_EXPORT QString playlistCutNotice(int total);

// A settings reader's note for the user (window thread, where layers are
// read). takeLayerReadNotes() returns the notes since the last take and
// forgets them.
LUMENKIT_EXPORT void noteLayerRead(const QString& text);
LUMENKIT_EXPORT QStringList takeLayerReadNotes();

} // namespace lumensdk
