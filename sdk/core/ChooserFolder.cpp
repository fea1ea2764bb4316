#include "ChooserFolder.h"

#include <QDir>
#include <QFileInfo>

namespace lumensdk {

QString chooserStartFolder(const QString& lastUsed)
{
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir())
        return lastUsed;
    return QDir::homePath();
}

QHash<QString, QString>& chooserFolders()
{
    static QHash<QString, QString> folders;
    return folders;
}

QString chooserFolder(const QString& kind)
{
    return chooserStartFolder(chooserFolders().value(kind));
}

QString chooserPath(const QString& kind, const QString& fileName)
{
    const QString folder = chooserFolder(kind);
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

QString chooserFolderFor(const QString& kind, const QString& shownPath)
{
    const QString path = QDir::fromNativeSeparators(shownPath.trimmed());
    if (!path.isEmpty() && QDir::isAbsolutePath(path)) {
        const QFileInfo info(path);
        const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        if (QFileInfo(folder).isDir())
            return QDir::cleanPath(folder);
    }
    return chooserFolder(kind);
}

void rememberChooserFolder(const QString& kind, const QString& picked)
{
    if (picked.isEmpty())
        return;
    const QFileInfo info(picked);
    chooserFolders().insert(kind, QDir::cleanPath(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace lumensdk
