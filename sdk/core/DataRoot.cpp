#include "DataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumensdk {

namespace {

QString envPath(const char* name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return QString();
    return QDir::cleanPath(QString::fromLocal8Bit(v));
}

QString xdgDataFolder()
{
    QString base = envPath("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Revudazede");
}

bool isWritableDir(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isDir() && fi.isWritable();
}

QString join(const QString& root, const QString& rel)
{
    if (rel.isEmpty())
        return root;
    return rel.startsWith(QLatin1Char('/')) ? root + rel : root + QLatin1Char('/') + rel;
}

} // namespace

QString programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString dataRoot()
{
    return dataRootFor(programDir());
}

QString dataRootFor(const QString& programFolder)
{
    const QString forced = envPath("REVUDAZEDE_DATA_ROOT");
    if (!forced.isEmpty())
        return forced;
    if (isWritableDir(programFolder))
        return programFolder;
    return xdgDataFolder();
}

QString logFolder()
{
    const QString forced = envPath("REVUDAZEDE_LOG_FOLDER");
    if (!forced.isEmpty())
        return forced;
    return dataRoot() + QStringLiteral("/Log");
}

QString userDataRoot()
{
    const QString forced = envPath("REVUDAZEDE_DATA_ROOT");
    if (!forced.isEmpty())
        return forced;
    return xdgDataFolder();
}

QString findShippedFile(const QString& relativePath)
{
    const QString first = join(dataRoot(), relativePath);
    if (QFileInfo::exists(first))
        return first;
    QStringList others;
    others << programDir() << programDir() + QStringLiteral("/../share/revudazede");
    for (const QString& root : qAsConst(others)) {
        const QString p = QDir::cleanPath(join(root, relativePath));
        if (QFileInfo::exists(p))
            return p;
    }
    return first;
}

} // namespace lumensdk
