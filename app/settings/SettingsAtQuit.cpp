#include "SettingsAtQuit.h"

#include "UiLanguageText.h"
#include "UserSettings.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace settings_at_quit {

namespace {

// What stands at the end of path's links, in the language in force (the
// settings layer's own reason is English, for the log); empty when it is a
// regular file or nothing.
QString refusedReason(const QString& path)
{
    QByteArray at = QFile::encodeName(path);
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(at.constData(), &st) != 0 || S_ISREG(st.st_mode))
            return QString();
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(4096, '\0');
            const ssize_t n = ::readlink(at.constData(), target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size())
                return uiText("%1：链接无法读取", "%1: the link cannot be read").arg(path);
            target.truncate(int(n));
            if (!target.startsWith('/')) {
                const int slash = at.lastIndexOf('/');
                target = (slash >= 0 ? at.left(slash + 1) : QByteArray("./")) + target;
            }
            at = target;
            continue;
        }
        const QString kind = S_ISDIR(st.st_mode)                        ? uiText("文件夹", "a folder")
                             : S_ISFIFO(st.st_mode)                     ? uiText("FIFO", "a FIFO")
                             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? uiText("设备", "a device")
                             : S_ISSOCK(st.st_mode)                     ? uiText("套接字", "a socket")
                                                                        : uiText("特殊文件", "a special file");
        if (at == QFile::encodeName(path))
            return uiText("%1 不是普通文件，而是%2", "%1 is no regular file but %2").arg(path, kind);
        return uiText("%1 不是普通文件（它是指向 %2 的链接，那里是%3）",
                   "%1 is no regular file (it is a link to %2, which is %3)")
            .arg(path, QFile::decodeName(at), kind);
    }
    return uiText("%1 不是普通文件（它的链接绕成了环）", "%1 is no regular file (its links go round)").arg(path);
}

} // namespace

QString refusedFileNoticeText()
{
    QString why;
    if (lumensdk::userSettingsFileUsable(&why))
        return QString();
    const QString file = lumensdk::userSettingsFile();
    for (const QString& path : {file, file + QStringLiteral(".lock")}) {
        const QString said = refusedReason(path);
        if (!said.isEmpty()) {
            why = said;
            break;
        }
    }
    return uiText("设置文件无法使用：%1\n\n设置未从该文件读取，本次运行中的更改只保存在内存中，退出后将丢失。"
                  "请将它改为普通文件（或指向普通文件的链接）。",
               "The settings file cannot be used: %1\n\nNo settings were read from it, and changes made in this "
               "run are kept in memory only and lost at exit. Make it a regular file (or a link to one).")
        .arg(why);
}

QString shownSettingName(const QString& key)
{
    struct Name
    {
        const char* key;
        const char* zh;
        const char* en;
    };
    // Each as its window shows it: the window's title, then the field.
    static const Name names[] = {
        {"ui/theme", "设置 › 界面主题", "Settings › Theme"},
        {"ui/language", "设置 › 界面语言", "Settings › Language"},
        {"AI/DeepSeek/model", "设置 › AI 配置 › 模型", "Settings › AI Settings › Model"},
        {"AI/DeepSeek/apiKey", "设置 › AI 配置 › API Key", "Settings › AI Settings › API Key"},
        {"AI/Image/endpoint", "设置 › AI 配置 › 图片接口", "Settings › AI Settings › Image Endpoint"},
        {"AI/Image/model", "设置 › AI 配置 › 图片模型", "Settings › AI Settings › Image Model"},
        {"Network/bindIpv4UdpList", "网络配置 › 控制器 / UDP（Art-Net）", "Network Config › Controller / UDP (Art-Net)"},
        {"Network/bindIpv4Udp", "网络配置 › 控制器 / UDP（Art-Net）", "Network Config › Controller / UDP (Art-Net)"},
        {"Network/bindIpv4", "网络配置 › 控制器 / UDP（Art-Net）", "Network Config › Controller / UDP (Art-Net)"},
        {"Network/bindIpv4Ai", "网络配置 › AI 联网（HTTPS）", "Network Config › AI Networking (HTTPS)"},
        {"recording/keptTakesToTell", "录制 › 下次启动时告知的保留录制", "Recording › kept takes to tell at the next start"},
        {"recording/lostTakesToTell", "录制 › 下次启动时告知的丢失录制", "Recording › lost takes to tell at the next start"},
    };
    for (const Name& n : names)
        if (key == QLatin1String(n.key))
            return uiText(n.zh, n.en);
    return key;
}

QString notStoredText(const QStringList& keys, const QString& why)
{
    QStringList shown;
    for (const QString& key : keys) {
        const QString name = shownSettingName(key);
        if (!shown.contains(name))
            shown << name;
    }
    return uiText("以下设置未能写入设置文件，已丢失：\n%1\n\n原因：%2",
               "These settings could not be written to the settings file and are lost:\n%1\n\nReason: %2")
        .arg(shown.join(QLatin1Char('\n')), why);
}

bool storeBeforeQuit(int timeoutMs, QStringList* keys, QString* why)
{
    QStringList unsaved;
    QString reason;
    if (lumensdk::flushUserSettings(timeoutMs, &unsaved, &reason))
        return true;
    qWarning().noquote() << QStringLiteral("[settings] at the quit, not in the settings file: %1 (%2)")
                                .arg(unsaved.join(QStringLiteral(", ")), reason);
    if (keys)
        *keys = unsaved;
    if (why)
        *why = reason;
    return false;
}

void storeWithinBound(qint64 startedMs, int boundMs)
{
    QElapsedTimer now;
    now.start();
    const qint64 left = qMax<qint64>(0, startedMs + boundMs - now.msecsSinceReference());
    QStringList unsaved;
    QString reason;
    if (!lumensdk::flushUserSettings(int(left), &unsaved, &reason))
        qWarning().noquote() << QStringLiteral("[settings] the process ends with settings not in the file: %1 (%2)")
                                    .arg(unsaved.join(QStringLiteral(", ")), reason);
}

} // namespace settings_at_quit
