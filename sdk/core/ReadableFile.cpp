#include "ReadableFile.h"
#include "RegularFileOpen.h"

#include "LanguageNotifier.h"
#include "ReadBound.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

namespace lumensdk {

bool isReadableRegularFile(const QString& path, qint64 maxBytes, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no path"));
    // stat() looks at the entry without opening it, so a FIFO cannot block here.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ELOOP)
            return refuse(QStringLiteral("is a loop of symbolic links"));
        if (errno == EACCES)
            return refuse(QStringLiteral("cannot be reached (permission denied)"));
        return refuse(QStringLiteral("does not exist"));
    }
    if (S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("is a folder"));
    if (S_ISFIFO(st.st_mode))
        return refuse(QStringLiteral("is a FIFO"));
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return refuse(QStringLiteral("is a device"));
    if (S_ISSOCK(st.st_mode))
        return refuse(QStringLiteral("is a socket"));
    if (!S_ISREG(st.st_mode))
        return refuse(QStringLiteral("is not a regular file"));
    if (maxBytes >= 0 && qint64(st.st_size) > maxBytes)
        return refuse(QStringLiteral("is larger than %1 bytes").arg(maxBytes));
    return true;
}

bool fitsReadBound(qint64 bytes, qint64 maxBytes, QString* why)
{
    if (bytes <= maxBytes)
        return true;
    if (why) {
        *why = isChineseLanguage() ? QStringLiteral("内容将有 %1 字节，超过读取时的上限 %2 字节，写入后将无法读取，因此未写入")
                                         .arg(bytes)
                                         .arg(maxBytes)
                                   : QStringLiteral("it would be %1 bytes, past the %2 bytes it is read up to, so it "
                                                    "could not be read back; nothing was written")
                                         .arg(bytes)
                                         .arg(maxBytes);
    }
    return false;
}

bool openRegularFile(QFile* file, qint64 maxBytes, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!file || file->fileName().isEmpty())
        return refuse(QStringLiteral("no path"));
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and
    // fstat() then tells what was opened, not what was there before.
    const int fd = ::open(QFile::encodeName(file->fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    QString reason;
    if (::fstat(fd, &st) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (S_ISDIR(st.st_mode))
        reason = QStringLiteral("is a folder");
    else if (S_ISFIFO(st.st_mode))
        reason = QStringLiteral("is a FIFO");
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        reason = QStringLiteral("is a device");
    else if (!S_ISREG(st.st_mode))
        reason = QStringLiteral("is not a regular file");
    else if (maxBytes >= 0 && qint64(st.st_size) > maxBytes)
        reason = QStringLiteral("is larger than %1 bytes").arg(maxBytes);
    else {
        // Reads of a regular file wait for the disk as usual.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!reason.isEmpty()) {
        ::close(fd);
        return refuse(reason);
    }
    // From here the file owns the descriptor.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refuse(file->errorString());
    return true;
}

} // namespace lumensdk
