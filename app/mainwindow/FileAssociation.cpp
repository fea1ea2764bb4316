#include "FileAssociation.h"

#include "AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace fileassociation {

const char* const kMimeType = "application/x-revudazede-project";
const char* const kDesktopFileName = "revudazede.desktop";
const char* const kMimeFileName = "revudazede-project.xml";

QString mimeDefinition()
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Revudazede project</comment>\n"
               "    <comment xml:lang=\"zh_CN\">Revudazede 工程</comment>\n"
               "    <sub-class-of type=\"application/xml\"/>\n"
               "    <glob pattern=\"*.LW\" case-sensitive=\"true\"/>\n"
               "    <glob pattern=\"*.lw\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QLatin1String(kMimeType));
}

namespace {

// Exec argument quoting of the desktop entry specification: the whole path in
// double quotes, with ", `, $ and \ escaped by a backslash; a literal % is %%.
QString quoteExec(const QString& path)
{
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The desktop file's own escape rules apply on top of the Exec quoting.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool writeIfChanged(const QString& path, const QByteArray& content, bool* changed, QString* error)
{
    // Read only when a regular file stands there (a link or a FIFO is
    // replaced by the write, never followed or opened).
    const QFileInfo standing(path);
    QFile existing(path);
    if (standing.isFile() && !standing.isSymLink() && existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("cannot create %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QString why;
    if (!lumensdk::writeOwnFileAtomically(path, content, &why)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    *changed = true;
    return true;
}

void startIfInstalled(const QString& program, const QStringList& args)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (!found.isEmpty())
        QProcess::startDetached(found, args);
}

} // namespace

QString desktopEntry(const QString& programPath)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Revudazede\n"
                          "Comment=LED pixel mapping and stage lighting\n"
                          "Exec=%1 %f\n"
                          "MimeType=%2;\n"
                          "Categories=AudioVideo;Graphics;\n"
                          "Terminal=false\n")
        .arg(quoteExec(programPath), QLatin1String(kMimeType));
}

QString userDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    return xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : xdg;
}

Result registerProjectType(const QString& programPath, const QString& dataHome, bool refreshDatabases)
{
    Result result;
    const QString mimeDir = dataHome + QStringLiteral("/mime");
    const QString appDir = dataHome + QStringLiteral("/applications");
    if (!writeIfChanged(mimeDir + QStringLiteral("/packages/") + QLatin1String(kMimeFileName), mimeDefinition().toUtf8(),
                        &result.changed, &result.error)
        || !writeIfChanged(appDir + QLatin1Char('/') + QLatin1String(kDesktopFileName),
                           desktopEntry(programPath).toUtf8(), &result.changed, &result.error)) {
        result.ok = false;
        return result;
    }
    if (result.changed && refreshDatabases) {
        startIfInstalled(QStringLiteral("update-mime-database"), {mimeDir});
        startIfInstalled(QStringLiteral("update-desktop-database"), {appDir});
        startIfInstalled(QStringLiteral("xdg-mime"),
                         {QStringLiteral("default"), QLatin1String(kDesktopFileName), QLatin1String(kMimeType)});
    }
    return result;
}

} // namespace fileassociation
