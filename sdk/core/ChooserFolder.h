#pragma once

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QString>

namespace lumensdk {

// Where a file chooser opens. A chooser given no folder opens in the
// working folder, which is "/" for a program started from the desktop; it
// opens instead in the folder of the last file picked for the same kind of
// file in this run, while that folder is still there, else in the user's
// home folder.
inline QString chooserStartFolder(const QString& lastUsed)
{
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir())
        return lastUsed;
    return QDir::homePath();
}

// The last folder per kind of file ("project", "layout", ...), for this run.
inline QHash<QString, QString>& chooserFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

inline QString chooserFolder(const QString& kind)
{
    return chooserStartFolder(chooserFolders().value(kind));
}

// Remembers the folder of a picked file (or a picked folder itself); an
// empty pick (cancelled) changes nothing.
inline void rememberChooserFolder(const QString& kind, const QString& picked)
{
    if (picked.isEmpty())
        return;
    const QFileInfo info(picked);
    chooserFolders().insert(kind, QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace lumensdk
