#include "UpgradeFailureNote.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "UpgradeFileOps.h"
#include "UpgradeRun.h"

namespace {

const char kHeader[] = "revudazede upgrade failure 1\n";
constexpr qint64 kMaxNoteBytes = 64 * 1024;

} // namespace

QString upgradeFailureNotePath(const QString& programFolder)
{
    return normalizeUpgradePath(programFolder) + QStringLiteral("/Log/upgrade-failed.txt");
}

bool writeUpgradeFailureNote(const QString& programFolder, const QString& reason)
{
    const QString path = upgradeFailureNotePath(programFolder);
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray text = QByteArray(kHeader) + "time "
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "\nreason "
        + QUrl::toPercentEncoding(reason.left(8000), " /:;,()\"'") + '\n';
    const QString part = path + QStringLiteral(".%1.upgrade-part").arg(::getpid());
    const QByteArray partName = QFile::encodeName(part);
    ::unlink(partName.constData());
    const int fd = upgradeCreateWhole(part, text, true);
    if (fd < 0)
        return false;
    ::close(fd);
    if (::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(partName.constData());
        return false;
    }
    return true;
}

UpgradeFailureNote readUpgradeFailureNote(const QString& programFolder)
{
    UpgradeFailureNote note;
    const QByteArray native = QFile::encodeName(upgradeFailureNotePath(programFolder));
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return note;
    struct stat st;
    QByteArray text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && qint64(st.st_size) <= kMaxNoteBytes) {
        text.resize(int(st.st_size));
        const ssize_t n = ::read(fd, text.data(), size_t(text.size()));
        text.resize(n > 0 ? int(n) : 0);
    }
    ::close(fd);
    if (!text.startsWith(kHeader))
        return note;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("time "))
            note.when = QString::fromLatin1(line.mid(5));
        else if (line.startsWith("reason "))
            note.reason = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(7)));
    }
    note.found = true;
    note.device = quint64(st.st_dev);
    note.inode = quint64(st.st_ino);
    note.size = qint64(st.st_size);
    return note;
}

void removeUpgradeFailureNote(const QString& programFolder, const UpgradeFailureNote& note)
{
    if (!note.found)
        return;
    const QByteArray native = QFile::encodeName(upgradeFailureNotePath(programFolder));
    struct stat st;
    if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && quint64(st.st_dev) == note.device
        && quint64(st.st_ino) == note.inode && qint64(st.st_size) == note.size)
        ::unlink(native.constData());
}
