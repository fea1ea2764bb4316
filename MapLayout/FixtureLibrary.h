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
// The program writes only here.
QString libraryFolder();

// The folders a library load scans, in order: the data root's, then the
// shipped read-only ones (program folder, installed data folder) that exist
// and differ from it.
QStringList libraryFolders();
// Tests name the shipped roots (folders holding a "LibraryGenerator") here;
// an empty list restores the program's own.
void setShippedLibraryRoots(const QStringList& roots);

// Every ".qnl" file (suffix compared without case) below `folder`, walked
// depth first with entries sorted by name, case-sensitively; hidden entries
// are left out.
QStringList collectLibraryFiles(const QString& folder);

// Whether an entry can be placed: Model set, pixel counts 1..65536,
// dmx_channel_count 1..512, color_depth 3 or 4, at most 512 channels. On
// false `why` says what is wrong (English, for the log and the hint).
bool isUsableEntry(const XmlData& entry, QString* why = nullptr);

// The file a stored picture path ("/LibraryGenerator/x.png"; "\" counts as
// "/") names, when it lies inside a library folder: the data root's when the
// file is there (or nowhere), else a shipped one's. Empty otherwise, so a
// hostile path neither shows nor deletes anything outside them.
QString resolvePicturePath(const QString& stored);

// Whether a path lies inside the data root's library folder, the only place
// the program deletes pictures from.
bool isInWritableLibrary(const QString& path);

// The stored form of a file inside the library folder: "/LibraryGenerator/..."
// relative to the data root; empty for files outside it.
QString storedPicturePath(const QString& absolutePath);

// Reads a picture at the size it is shown (aspect ratio ignored). Pictures
// over 8192 pixels a side, unreadable or missing files give a null image.
QImage readPictureScaled(const QString& path, const QSize& shownSize);

constexpr int kMaxPictureSide = 8192;

} // namespace fixture_library
