#pragma once

// Every file chooser filter of the program, in one table, so that each one
// is checked as the file dialog parses it ("Description (*.a *.b)", entries
// joined by ";;", nothing after the closing parenthesis). A filter the
// dialog cannot parse lists no file at all.

#include "lumenkit_global.h"

#include <QString>
#include <QVector>

namespace lumensdk {

struct FileFilterDef
{
    // Translation context of the catalogues the text is looked up in;
    // null: not looked up there.
    const char* context;
    // The text as written (UTF-8): the catalogue's source text.
    const char* source;
    // The Chinese text where no catalogue gives one; null: the descriptions
    // of fileFilterText (or the source as it is).
    const char* chinese;
    // Names of files the dialog must list, per entry of the filter (entries
    // joined by ";;", names by a blank).
    const char* samples;
};

// The filter as the dialog is given it: the catalogue's translation when it
// has one, else the Chinese text in a Chinese interface, else the source
// with fileFilterText's descriptions.
LUMENKIT_EXPORT QString fileFilter(const FileFilterDef& filter);
// The same in the language given (windows that keep the language they were
// built in).
LUMENKIT_EXPORT QString fileFilter(const FileFilterDef& filter, bool chinese);

namespace file_filters {

// Projects and their parts.
LUMENKIT_EXPORT extern const FileFilterDef projectOpen;
LUMENKIT_EXPORT extern const FileFilterDef projectSave;
LUMENKIT_EXPORT extern const FileFilterDef patch;
LUMENKIT_EXPORT extern const FileFilterDef groupControl;
LUMENKIT_EXPORT extern const FileFilterDef schedule;
LUMENKIT_EXPORT extern const FileFilterDef colourTable;
// Media.
LUMENKIT_EXPORT extern const FileFilterDef music;
LUMENKIT_EXPORT extern const FileFilterDef musicTimeline;
LUMENKIT_EXPORT extern const FileFilterDef rhythmAudio;
LUMENKIT_EXPORT extern const FileFilterDef videos;
LUMENKIT_EXPORT extern const FileFilterDef background;
LUMENKIT_EXPORT extern const FileFilterDef fixturePicture;
LUMENKIT_EXPORT extern const FileFilterDef dxf;
// Recordings and controllers.
LUMENKIT_EXPORT extern const FileFilterDef rgbImport;
LUMENKIT_EXPORT extern const FileFilterDef rgbExport;
LUMENKIT_EXPORT extern const FileFilterDef controllerRgb;
LUMENKIT_EXPORT extern const FileFilterDef recordingSave;
LUMENKIT_EXPORT extern const FileFilterDef recordingLoad;
LUMENKIT_EXPORT extern const FileFilterDef firmware;

// All of the above.
LUMENKIT_EXPORT const QVector<const FileFilterDef*>& all();

} // namespace file_filters

} // namespace lumensdk
