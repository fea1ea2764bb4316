#include "IniTextFile.h"

#include "AtomicFileWriter.h"

#include "FileRescue.h"
#include "ReadableFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace {

constexpr qint64 kMaxIniFileBytes = qint64(4) << 20;

QString unquote(const QString& v)
{
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

IniTextFile::IniTextFile(const QString& path)
    : m_path(path)
{
}

bool IniTextFile::parse(const QString& text, QList<Line>* lines, QString* error)
{
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList raw = body.split(QLatin1Char('\n'));
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    QString group;
    for (int i = 0; i < raw.size(); ++i) {
        Line line;
        line.text = raw.at(i);
        const QString t = line.text.trimmed();
        if (t.isEmpty()) {
            line.kind = Line::Blank;
        } else if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) {
            line.kind = Line::Comment;
        } else if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) && t.size() > 2) {
            line.kind = Line::Group;
            group = t.mid(1, t.size() - 2).trimmed();
        } else {
            const int eq = t.indexOf(QLatin1Char('='));
            if (eq <= 0 || t.left(eq).trimmed().isEmpty()) {
                if (error)
                    *error = QStringLiteral("line %1 is not a key=value pair").arg(i + 1);
                return false;
            }
            line.kind = Line::Entry;
            line.key = t.left(eq).trimmed();
            line.value = unquote(t.mid(eq + 1).trimmed());
        }
        line.group = group;
        lines->append(line);
    }
    return true;
}

IniTextFile::LoadResult IniTextFile::load(QString* error)
{
    m_lines.clear();
    m_movedAsideTo.clear();
    QFile file(m_path);
    if (!file.exists())
        return LoadResult::Missing;
    // A settings file is small and read whole: a FIFO or a device here would
    // hold the start for good.
    if (!lumensdk::isReadableRegularFile(m_path, kMaxIniFileBytes, error))
        return LoadResult::Unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return LoadResult::Unreadable;
    }
    QByteArray bytes = file.readAll();
    file.close();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QString problem;
    QString text;
    if (bytes.contains('\0')) {
        problem = QStringLiteral("it holds NUL bytes");
    } else {
        QTextCodec::ConverterState state;
        text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0)
            problem = QStringLiteral("it is not UTF-8 text");
    }
    QList<Line> lines;
    if (problem.isEmpty() && parse(text, &lines, &problem)) {
        m_lines = lines;
        return LoadResult::Loaded;
    }

    QString moveError;
    m_movedAsideTo = filerescue::moveAside(m_path, &moveError);
    if (error) {
        *error = m_movedAsideTo.isEmpty()
            ? QStringLiteral("%1: %2; it could not be moved aside (%3)").arg(m_path, problem, moveError)
            : QStringLiteral("%1: %2; kept as %3").arg(m_path, problem, m_movedAsideTo);
    }
    return LoadResult::Corrupt;
}

int IniTextFile::findEntry(const QString& group, const QString& key) const
{
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines.at(i);
        if (l.kind == Line::Entry && l.group == group && l.key == key)
            return i;
    }
    return -1;
}

bool IniTextFile::contains(const QString& group, const QString& key) const
{
    return findEntry(group, key) >= 0;
}

QString IniTextFile::value(const QString& group, const QString& key, const QString& defaultValue) const
{
    const int i = findEntry(group, key);
    return i >= 0 ? m_lines.at(i).value : defaultValue;
}

void IniTextFile::setValue(const QString& group, const QString& key, const QString& value)
{
    Line entry;
    entry.kind = Line::Entry;
    entry.group = group;
    entry.key = key;
    entry.value = value;
    entry.text = key + QLatin1Char('=') + value;

    const int existing = findEntry(group, key);
    if (existing >= 0) {
        m_lines[existing] = entry;
        return;
    }
    // After the last entry of the group, or right after its header.
    int insertAt = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines.at(i);
        if (l.group != group)
            continue;
        if (l.kind == Line::Group || l.kind == Line::Entry)
            insertAt = i + 1;
    }
    if (insertAt >= 0) {
        m_lines.insert(insertAt, entry);
        return;
    }
    if (!m_lines.isEmpty() && m_lines.last().kind != Line::Blank) {
        Line blank;
        blank.group = m_lines.last().group;
        m_lines.append(blank);
    }
    Line header;
    header.kind = Line::Group;
    header.group = group;
    header.text = QLatin1Char('[') + group + QLatin1Char(']');
    m_lines.append(header);
    m_lines.append(entry);
}

QByteArray IniTextFile::bytes() const
{
    QByteArray bytes;
    for (const Line& l : m_lines) {
        bytes += l.text.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

bool IniTextFile::save(QString* error) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    return lumensdk::writeOwnFileAtomically(m_path, bytes(), error);
}

bool IniTextFile::saveLater(QString* error) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    lumensdk::AtomicFileWriter writer(m_path);
    writer.setProgramsOwnFile(true);
    if (!writer.open() || !writer.write(bytes())) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    const QString path = m_path;
    writer.commitLater(nullptr, {}, [path](bool ok, const QString& why) {
        if (!ok)
            qWarning().noquote() << QStringLiteral("[config] cannot write %1: %2").arg(path, why);
    });
    return true;
}
