#include "FileRescue.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace filerescue
