#include "SettingsAtQuit.h"

#include "UiLanguageText.h"
#include "UserSettings.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>

namespace settings_at_quit {

QString refusedFileNoticeText()
{
    QString why;
    if (lumensdk::userSettingsFileUsable(&why))
        return QString();
    return uiText("设置文件无法使用：%1\n\n设置未从该文件读取，本次运行中的更改只保存在内存中，退出后将丢失。"
                  "请将它改为普通文件（或指向普通文件的链接）。",
               "The settings file cannot be used: %1\n\nNo settings were read from it, and changes made in this "
               "run are kept in memory only and lost at exit. Make it a regular file (or a link to one).")
        .arg(why);
}

QString notStoredText(const QStringList& keys, const QString& why)
{
    return uiText("以下设置未能写入设置文件，已丢失：\n%1\n\n原因：%2",
               "These settings could not be written to the settings file and are lost:\n%1\n\nReason: %2")
        .arg(keys.join(QLatin1Char('\n')), why);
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
