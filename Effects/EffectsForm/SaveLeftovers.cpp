#include "SaveLeftovers.h"

#include "EffectsFormXml.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace saveleftovers {

namespace {

const char kUnfinishedKey[] = "projectSave/unfinished";

// QSaveFile appends ".XXXXXX" to the file name and fills the six places
// with letters and digits.
constexpr int kRandomLength = 6;

// The settings keep "<start ms>|<absolute path>" per save still running.
QStringList unfinished(QSettings& settings)
{
    return settings.value(QLatin1String(kUnfinishedKey)).toStringList();
}

int indexOf(const QStringList& entries, const QString& path, qint64* startMs)
{
    for (int i = 0; i < entries.size(); ++i) {
        const int bar = entries[i].indexOf(QLatin1Char('|'));
        if (bar > 0 && entries[i].mid(bar + 1) == path) {
            if (startMs)
                *startMs = entries[i].left(bar).toLongLong();
            return i;
        }
    }
    return -1;
}

// The start of a project document as the effect document writes it.
bool holdsProjectDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(512);
    return head.startsWith("<?xml") && head.contains("<" + QByteArray(EffectsFormXml::Root.data(), EffectsFormXml::Root.size()));
}

} // namespace

bool isTemporaryName(const QString& fileName, const QString& candidate)
{
    if (candidate.size() != fileName.size() + 1 + kRandomLength || !candidate.startsWith(fileName)
        || candidate.at(fileName.size()) != QLatin1Char('.'))
        return false;
    for (int i = fileName.size() + 1; i < candidate.size(); ++i) {
        const ushort c = candidate.at(i).unicode();
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum)
            return false;
    }
    return true;
}

qint64 beginSave(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    QStringList entries = unfinished(settings);
    qint64 earlier = -1;
    const int at = indexOf(entries, absolute, &earlier);
    if (at >= 0)
        entries.removeAt(at);
    entries << QStringLiteral("%1|%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(absolute);
    settings.setValue(QLatin1String(kUnfinishedKey), entries);
    settings.sync();
    return earlier;
}

void endSave(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    QStringList entries = unfinished(settings);
    const int at = indexOf(entries, absolute, nullptr);
    if (at < 0)
        return;
    entries.removeAt(at);
    if (entries.isEmpty())
        settings.remove(QLatin1String(kUnfinishedKey));
    else
        settings.setValue(QLatin1String(kUnfinishedKey), entries);
    settings.sync();
}

QStringList removeLeftovers(const QString& path, qint64 sinceMs)
{
    QStringList removed;
    const QFileInfo target(path);
    const QString name = target.fileName();
    // A file's times have whole seconds on some file systems.
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(sinceMs - 2000);
    const QFileInfoList entries = target.absoluteDir().entryInfoList(
        {name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !isTemporaryName(name, entry.fileName()))
            continue;
        if (entry.lastModified() < since || !holdsProjectDocument(entry.absoluteFilePath()))
            continue;
        if (QFile::remove(entry.absoluteFilePath())) {
            qInfo().noquote() << QStringLiteral("[effects] removed %1, left by an interrupted save of %2")
                                     .arg(entry.absoluteFilePath(), target.absoluteFilePath());
            removed << entry.absoluteFilePath();
        } else {
            qWarning().noquote() << QStringLiteral("[effects] %1, left by an interrupted save, could not be removed")
                                        .arg(entry.absoluteFilePath());
        }
    }
    return removed;
}

} // namespace saveleftovers
