#include "UiPreferences.h"

#include "AtomicFileWriter.h"
#include "ReadableFile.h"
#include "UserSettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace ui_preference_keys;

QString loadUiLanguage()
{
    return lumensdk::userSetting(QLatin1String(kUiLanguage), QString::fromLatin1(kChinese)).toString();
}

bool saveUiLanguage(const QString& code, QString* error)
{
    // Memory now, the file on the writers' thread: the window never waits
    // for the disk.
    QString why;
    if (lumensdk::setUserSetting(QLatin1String(kUiLanguage), code, &why))
        return true;
    qWarning().noquote() << "[settings] the UI language was not saved:" << why;
    if (error)
        *error = why;
    return false;
}

QString autostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QLatin1String(kAutostartFolder) + QLatin1Char('/') + QLatin1String(kAutostartFile);
}

bool isAutostartEnabled()
{
    // Only a regular file (a link to one is followed) is opened: a FIFO
    // would hold the dialog for good.
    if (!lumensdk::isReadableRegularFile(autostartFilePath(), 1 << 20))
        return false;
    QFile f(autostartFilePath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line == "Hidden=true")
            return false;
    }
    return true;
}

QString autostartDesktopEntry(const QString& executable, QString* error)
{
    for (const QChar c : executable) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            if (error)
                *error = QStringLiteral("the program path holds a control character");
            return QString();
        }
    }
    if (executable.isEmpty()) {
        if (error)
            *error = QStringLiteral("the program path is unknown");
        return QString();
    }
    // Exec quoting of the desktop entry format: inside double quotes a
    // backslash escapes ", `, $ and itself; then the value's own escaping
    // doubles every backslash, and % is written as %%.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Revudazede\n"
                          "Exec=\"%1\"\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted);
}

bool setAutostartEnabled(bool enabled, QString* error)
{
    return setAutostartEnabled(enabled, QCoreApplication::applicationFilePath(), error);
}

bool setAutostartEnabled(bool enabled, const QString& executable, QString* error)
{
    const QString path = autostartFilePath();
    auto fail = [&](const QString& why) {
        qWarning().noquote() << "[settings] start at log-in:" << why;
        if (error)
            *error = why;
        return false;
    };
    if (!enabled) {
        if (!QFileInfo::exists(path))
            return true;
        // A link the user keeps stays: the entry it ends at is switched off.
        if (QFileInfo(path).isSymLink()) {
            QString why;
            const QString entry = autostartDesktopEntry(executable, &why);
            if (entry.isEmpty())
                return fail(why);
            if (!lumensdk::writeUserKeptFileAtomically(path, (entry + QStringLiteral("Hidden=true\n")).toUtf8(), &why))
                return fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why));
            return true;
        }
        if (!QFile::remove(path))
            return fail(QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(path)));
        return true;
    }
    QString why;
    const QString entry = autostartDesktopEntry(executable, &why);
    if (entry.isEmpty())
        return fail(why);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    if (!lumensdk::writeUserKeptFileAtomically(path, entry.toUtf8(), &why))
        return fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), why));
    return true;
}
