#include "FileRescue.h"

#include "ReadableFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace filerescue {

QString moveAside(const QString& path, QString* error)
{
    const QString base = path + QStringLiteral(".corrupt");
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + QStringLiteral(".%1").arg(n);
    QFile file(path);
    if (!file.rename(target)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    return target;
}

QString moveAsideIfNotRegular(const QString& path, QString* what, QString* error)
{
    // lstat: a link is moved as a link, whatever it points to.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    QString why;
    if (lumensdk::isReadableRegularFile(path, -1, &why))
        return QString();
    if (what)
        *what = why;
    const QString base = path + QStringLiteral(".not-a-file");
    QString target = base;
    for (int n = 1; ::lstat(QFile::encodeName(target).constData(), &st) == 0; ++n)
        target = base + QStringLiteral(".%1").arg(n);
    // rename() alone: QFile::rename would fall back to copying, which opens
    // the source.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    return target;
}

} // namespace filerescue
