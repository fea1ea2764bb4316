#include "FileRescue.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

// QtCore alone: the Upgrade program moves its own lock, journal and log
// aside with the same code as the main program.
namespace filerescue {

namespace {

// What a path is when it is no regular file (a link is followed), in the
// words the program's other readers use; empty for a regular file.
QString notRegularReason(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ELOOP)
            return QStringLiteral("is a loop of symbolic links");
        if (errno == EACCES)
            return QStringLiteral("cannot be reached (permission denied)");
        return QStringLiteral("does not exist");
    }
    if (S_ISREG(st.st_mode))
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("is a folder");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("is a FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("is a device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("is a socket");
    return QStringLiteral("is not a regular file");
}

} // namespace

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

QString moveAsideIfNotRegular(const QString& path, QString* what, QString* error, bool linkToo)
{
    // lstat: a link is moved as a link, whatever it points to.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    // A file the program names itself is never written through a link
    // (it would append to whatever file the link names).
    const QString why = linkToo && S_ISLNK(st.st_mode) ? QStringLiteral("is a link") : notRegularReason(path);
    if (why.isEmpty())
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

bool makeRoomForLockFile(const QString& lockPath, QString* note)
{
    struct stat st;
    // A link is looked through: QLockFile would open what it names.
    if (::stat(QFile::encodeName(lockPath).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return true;
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) != 0)
        return true; // nothing there
    QString what, error;
    const QString moved = moveAsideIfNotRegular(lockPath, &what, &error);
    if (!moved.isEmpty()) {
        if (note)
            *note = QStringLiteral("%1 %2; moved to %3").arg(lockPath, what, moved);
        return true;
    }
    if (note)
        *note = QStringLiteral("%1 %2 and cannot be moved aside (%3)").arg(lockPath, what, error);
    return false;
}

QString escapedLogText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace filerescue
