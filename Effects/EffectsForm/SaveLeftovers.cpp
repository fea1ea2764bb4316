#include "SaveLeftovers.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace saveleftovers {

namespace {

// One JSON array of {"target", "path", "device", "inode"} per running or
// killed save with a named temporary. (Device and inode as text: JSON
// numbers lose 64-bit values.)
const char kNotesKey[] = "projectSave/temporaries";
// Where an earlier version matched leftovers by name; no longer read.
const char kOldKey[] = "projectSave/unfinished";

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QJsonArray readNotes(QSettings& settings)
{
    return QJsonDocument::fromJson(settings.value(QLatin1String(kNotesKey)).toByteArray()).array();
}

void writeNotes(QSettings& settings, const QJsonArray& notes)
{
    settings.remove(QLatin1String(kOldKey));
    if (notes.isEmpty())
        settings.remove(QLatin1String(kNotesKey));
    else
        settings.setValue(QLatin1String(kNotesKey), QJsonDocument(notes).toJson(QJsonDocument::Compact));
    settings.sync();
}

QJsonObject toNote(const QString& target, const Temporary& t)
{
    return QJsonObject{{QStringLiteral("target"), target},
                       {QStringLiteral("path"), t.path},
                       {QStringLiteral("device"), QString::number(t.device)},
                       {QStringLiteral("inode"), QString::number(t.inode)}};
}

Temporary fromNote(const QJsonObject& note)
{
    Temporary t;
    t.path = note.value(QStringLiteral("path")).toString();
    t.device = note.value(QStringLiteral("device")).toString().toULongLong();
    t.inode = note.value(QStringLiteral("inode")).toString().toULongLong();
    return t;
}

bool sameTemporary(const Temporary& a, const Temporary& b)
{
    return a.path == b.path && a.device == b.device && a.inode == b.inode;
}

} // namespace

void beginSave(const QString& target, const Temporary& temporary)
{
    if (temporary.path.isEmpty())
        return;
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    QJsonArray notes = readNotes(settings);
    notes.append(toNote(absolute(target), temporary));
    writeNotes(settings, notes);
}

void endSave(const QString& target, const Temporary& temporary)
{
    if (temporary.path.isEmpty())
        return;
    const QString key = absolute(target);
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    QJsonArray notes = readNotes(settings);
    for (int i = 0; i < notes.size(); ++i) {
        const QJsonObject note = notes.at(i).toObject();
        if (note.value(QStringLiteral("target")).toString() == key && sameTemporary(fromNote(note), temporary)) {
            notes.removeAt(i);
            writeNotes(settings, notes);
            return;
        }
    }
}

QList<Temporary> unfinished(const QString& target)
{
    const QString key = absolute(target);
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    QList<Temporary> out;
    for (const QJsonValue& value : readNotes(settings)) {
        const QJsonObject note = value.toObject();
        if (note.value(QStringLiteral("target")).toString() == key)
            out << fromNote(note);
    }
    return out;
}

QStringList removeLeftovers(const QString& target)
{
    const QString key = absolute(target);
    QSettings settings(QStringLiteral("Revudazede"), QStringLiteral("Revudazede"));
    const QJsonArray notes = readNotes(settings);
    QJsonArray kept;
    QStringList removed;
    for (const QJsonValue& value : notes) {
        const QJsonObject note = value.toObject();
        if (note.value(QStringLiteral("target")).toString() != key) {
            kept.append(note);
            continue;
        }
        const Temporary t = fromNote(note);
        const QByteArray name = QFile::encodeName(t.path);
        struct stat st;
        // lstat: a link put at the noted path is not the temporary, nor is
        // a file another process put there (another inode), nor one a user
        // linked a second name to.
        const bool ours = !t.path.isEmpty() && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode)
                          && st.st_nlink == 1 && quint64(st.st_dev) == t.device && quint64(st.st_ino) == t.inode;
        if (!ours) {
            // Gone, or no longer the save's own file: the note is dropped,
            // the file (if any) stays.
            qInfo().noquote() << QStringLiteral("[effects] %1, noted by an interrupted save of %2, is no longer that "
                                                "save's temporary; left alone")
                                     .arg(t.path, key);
            continue;
        }
        if (::unlink(name.constData()) == 0) {
            qInfo().noquote() << QStringLiteral("[effects] removed %1, left by an interrupted save of %2").arg(t.path, key);
            removed << t.path;
        } else {
            qWarning().noquote() << QStringLiteral("[effects] %1, left by an interrupted save, could not be removed: %2")
                                        .arg(t.path, QString::fromLocal8Bit(std::strerror(errno)));
            kept.append(note); // tried again at the next save
        }
    }
    if (kept.size() != notes.size())
        writeNotes(settings, kept);
    return removed;
}

} // namespace saveleftovers
