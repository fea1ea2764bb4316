#pragma once

#include "XmlData.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// The fixture library on disk: the ".qnl" files below the library folder and
// the product pictures beside them. Free of widgets so the placement dialog,
// the editor and the benchmarks share one set of rules.
namespace fixture_library {

// The library folder: the data root + "/LibraryGenerator" (no trailing slash).
QString libraryFolder();

// Every ".qnl" file (suffix compared without case) below `folder`, walked
// depth first with entries sorted by name, case-sensitively; hidden entries
// are left out.
QStringList collectLibraryFiles(const QString& folder);

// Whether an entry can be placed: Model set, pixel counts 1..65536,
// dmx_channel_count 1..512, color_depth 3 or 4, at most 512 channels. On
// false `why` says what is wrong (English, for the log and the hint).
bool isUsableEntry(const XmlData& entry, QString* why = nullptr);

// The file a stored picture path ("/LibraryGenerator/x.png"; "\" counts as
// "/") names, when it lies inside the library folder; empty otherwise, so a
// hostile path neither shows nor deletes anything outside it.
QString resolvePicturePath(const QString& stored);

// The stored form of a file inside the library folder: "/LibraryGenerator/..."
// relative to the data root; empty for files outside it.
QString storedPicturePath(const QString& absolutePath);

// Reads a picture at the size it is shown (aspect ratio ignored). Pictures
// over 8192 pixels a side, unreadable or missing files give a null image.
QImage readPictureScaled(const QString& path, const QSize& shownSize);

constexpr int kMaxPictureSide = 8192;

} // namespace fixture_library
