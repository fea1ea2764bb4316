#pragma once

#include "lumenkit_global.h"

#include <QString>

namespace lumensdk {

// Whether a path that a project, a layout or a reply names may be opened for
// reading: only a regular file (a link to one is followed) of at most
// maxBytes. A FIFO would block the opening thread for good, a device never
// ends, a folder is no picture; each is refused with the reason in `why`
// (English, for the log) before anything opens it.
LUMENKIT_EXPORT bool isReadableRegularFile(const QString& path, qint64 maxBytes, QString* why = nullptr);

// Caps for what a project names: pictures and libraries are read whole into
// memory; media are streamed, so their cap only guards against devices that
// claim an endless size.
constexpr qint64 kMaxPictureFileBytes = qint64(256) << 20;
constexpr qint64 kMaxLibraryFileBytes = qint64(64) << 20;
constexpr qint64 kMaxMediaFileBytes = qint64(64) << 30;

// Display texts read from a file (titles, names, notes) are kept to this
// many characters: a label of megabytes freezes the window that lays it out.
constexpr int kMaxDisplayTextChars = 4096;

// The text cut to kMaxDisplayTextChars, never between the two halves of a
// surrogate pair.
inline QString cappedDisplayText(QString text)
{
    if (text.size() > kMaxDisplayTextChars) {
        int keep = kMaxDisplayTextChars;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
    }
    return text;
}

} // namespace lumensdk
