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
// At least what the writer writes at most: 8000 characters of reason and
// nine values of 1000, each character at most 12 bytes once encoded.
constexpr qint64 kMaxNoteBytes = 256 * 1024;

struct ReasonRow
{
    const char* code;
    const char* english; // the log's sentence, word for word
    const char* chinese;
};

const ReasonRow kReasons[] = {
    {"wait-failed", "failed while waiting for the parent application to exit", "等待主程序退出时失败"},
    {"lock-refused", "%1", "无法取得升级锁：%1"},
    {"upgrade-folder-link", "the folder %1/Upgrade is a link or leads out of the program folder",
     "文件夹 %1/Upgrade 是链接，或指向程序文件夹之外"},
    {"recovery-failed", "%1", "上次被中断的更新既无法完成也无法撤销：%1"},
    {"staging-missing", "nothing is staged: the staging folder %1 is missing (%2); nothing was changed",
     "没有待安装的文件：暂存文件夹 %1 不存在（%2）；未做任何改动"},
    {"staging-link", "the staging folder %1 is a symbolic link; it is neither read nor emptied, and nothing was changed",
     "暂存文件夹 %1 是符号链接；既未读取也未清空，未做任何改动"},
    {"staging-not-folder", "nothing is staged: %1 is no folder; nothing was changed",
     "没有待安装的文件：%1 不是文件夹；未做任何改动"},
    {"staging-mount-point",
     "the staging folder %1 is a mount point (another file system or a bind mount); it is neither read nor emptied, "
     "and nothing was changed",
     "暂存文件夹 %1 是挂载点（另一个文件系统或绑定挂载）；既未读取也未清空，未做任何改动"},
    {"staging-name-refused", "the staging folder %1: %2; it is not read and nothing was changed",
     "暂存文件夹 %1 无法使用（%2）；未读取，未做任何改动"},
    {"staging-holds-mount",
     "the staging folder %1 holds another file system or a bind mount at %2; it is not read and nothing was changed",
     "暂存文件夹 %1 在 %2 处含有另一个文件系统或绑定挂载；未读取，未做任何改动"},
    {"digest-mismatch", "staged file does not match the digest list: %1", "暂存的文件与校验清单不符：%1"},
    {"digest-not-listed", "staged file is not in the digest list: %1", "暂存的文件不在校验清单中：%1"},
    {"digest-not-staged", "file in the digest list is not staged: %1", "校验清单中的文件没有暂存：%1"},
    {"digest-list-unusable", "the digest list %1 %2; nothing was changed", "校验清单 %1 无法使用（%2）；未做任何改动"},
    {"nothing-staged", "nothing is staged: the staging folder %1 holds no file to copy; nothing was changed",
     "没有待安装的文件：暂存文件夹 %1 中没有要复制的文件；未做任何改动"},
    {"keep-backup-failed", "cannot keep the backup of an earlier run: %1", "无法保留上一次运行留下的备份：%1"},
    {"folder-leads-out",
     "cannot copy file: %1 -> %2: its folder leads out of the program folder or onto another file system",
     "无法复制文件 %1 -> %2：其所在文件夹指向程序文件夹之外或另一个文件系统"},
    {"create-folder-failed", "cannot create directory: %1", "无法创建文件夹：%1"},
    {"copy-failed", "cannot copy file: %1 -> %2: %3", "无法复制文件 %1 -> %2：%3"},
    {"staged-changed", "staged file changed after it was checked: %1%2", "暂存的文件在校验之后被改动：%1%2"},
    {"parts-record-failed", "cannot write the record of new copies %1: %2", "无法写入新文件副本的记录 %1：%2"},
    {"journal-file-gone", "cannot write the upgrade journal: %1 is gone", "无法写入更新记录：%1 已不存在"},
    {"journal-too-large",
     "cannot write the upgrade journal: the update has more than %1 files, or a file name longer than a journal line "
     "or %2 characters, deeper than %3 folders or holding a control character",
     "无法写入更新记录：更新的文件超过 %1 个，或有文件名超过记录行的长度或 %2 个字符、深于 %3 层文件夹或含有控制字符"},
    {"journal-write-failed", "cannot write the upgrade journal: %1", "无法写入更新记录：%1"},
    {"backup-failed", "cannot backup file: %1: %2", "无法备份文件 %1：%2"},
    {"flush-failed", "cannot write the new files to disk: %1", "无法将新文件写入磁盘：%1"},
    {"unrepresentable-path",
     "the path %1 holds bytes that are not a valid name in this system's encoding; it is not used and nothing was "
     "changed",
     "路径 %1 含有在本系统编码中无效的字节；未使用该路径，未做任何改动"},
    {"cut-short", "the Upgrade program ended before it had finished (it was stopped, or the system went down)",
     "升级程序在完成之前就结束了（被终止，或系统关闭）"},
};

const ReasonRow* reasonRow(const QString& code)
{
    for (const ReasonRow& row : kReasons)
        if (code == QLatin1String(row.code))
            return &row;
    return nullptr;
}

// %1..%9 replaced in one pass: a value holding "%2" stays as it is.
QString fill(const QString& pattern, const QStringList& args)
{
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1) >= QLatin1Char('1')
            && pattern.at(i + 1) <= QLatin1Char('9')) {
            out += args.value(pattern.at(i + 1).unicode() - '1');
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QString UpgradeReason::text(int language) const
{
    const ReasonRow* row = reasonRow(code);
    if (!row)
        return QString();
    return fill(language == 2 ? QString::fromUtf8(row->english) : QString::fromUtf8(row->chinese), args);
}

UpgradeReason upgradeReason(const char* code, const QStringList& args)
{
    UpgradeReason why;
    why.code = QString::fromLatin1(code);
    why.args = args;
    return why;
}

QStringList upgradeReasonCodes()
{
    QStringList codes;
    for (const ReasonRow& row : kReasons)
        codes << QString::fromLatin1(row.code);
    return codes;
}

QString upgradeFailureReasonText(const UpgradeFailureNote& note, int language)
{
    const QString told = note.why.text(language);
    return told.isEmpty() ? note.reason : told;
}

QString upgradeFailureNotePath(const QString& programFolder)
{
    return normalizeUpgradePath(programFolder) + QStringLiteral("/Log/upgrade-failed.txt");
}

bool writeUpgradeFailureNote(const QString& programFolder, const QString& reason, const UpgradeReason& why)
{
    const QString path = upgradeFailureNotePath(programFolder);
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray keep(" /:;,()\"'");
    QByteArray text = QByteArray(kHeader) + "time "
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "\nreason "
        + QUrl::toPercentEncoding(reason.left(8000), keep) + '\n';
    // Added lines that readers before them skip; the values stay within
    // what a reader takes (the note's whole text is bounded).
    if (!why.isEmpty()) {
        text += "code " + QUrl::toPercentEncoding(why.code.left(64)) + '\n';
        for (const QString& arg : why.args.mid(0, 9))
            text += "arg " + QUrl::toPercentEncoding(arg.left(1000), keep) + '\n';
    }
    const QString part = path + QStringLiteral(".%1.upgrade-part").arg(::getpid());
    const QByteArray partName = QFile::encodeName(part);
    // Made new: a file already at the name is never removed by its name.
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
        else if (line.startsWith("code "))
            note.why.code = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        else if (line.startsWith("arg "))
            note.why.args << QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(4)));
    }
    // A code this program does not know is told by the note's English text.
    if (!reasonRow(note.why.code))
        note.why = UpgradeReason();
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
