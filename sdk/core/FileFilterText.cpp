#include "FileFilterText.h"

#include "LanguageNotifier.h"

#include <QRegularExpression>
#include <QStringList>

namespace lumensdk {

namespace {

struct Description
{
    const char* english;
    const char* chinese;
};

// The descriptions of the filters the program and its libraries write.
const Description kDescriptions[] = {
    {"Project", "工程"},
    {"All Files", "所有文件"},
    {"All files", "所有文件"},
    {"Schedule List", "计划列表"},
    {"Images", "图片"},
    {"DXF", "DXF 图纸"},
    {"Videos", "视频文件"},
    {"MADRIX Color Table", "MADRIX 颜色表"},
    {"XML", "XML 文件"},
};

QString translated(const QString& description)
{
    for (const Description& d : kDescriptions)
        if (description == QLatin1String(d.english))
            return QString::fromUtf8(d.chinese);
    return description;
}

// The patterns of one entry: "Patch (*.mpx *.MPZ)" gives "*.mpx", "*.MPZ";
// an entry without parentheses is a list of patterns itself.
QStringList patternsOf(const QString& entry)
{
    const int open = entry.lastIndexOf(QLatin1Char('('));
    const int close = entry.lastIndexOf(QLatin1Char(')'));
    const QString inner = open >= 0 && close > open ? entry.mid(open + 1, close - open - 1) : entry;
    return inner.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The suffix a pattern names ("*.gctl.json" gives "gctl.json"); empty for
// one with a wildcard in it ("*", "*.*").
QString suffixOf(const QString& pattern)
{
    if (!pattern.startsWith(QLatin1String("*.")))
        return QString();
    const QString suffix = pattern.mid(2);
    if (suffix.isEmpty() || suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?'))
        || suffix.contains(QLatin1Char('[')))
        return QString();
    return suffix;
}

} // namespace

QString withFilterSuffix(const QString& path, const QString& filter, const QString& selectedFilter)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (entries.isEmpty())
        return path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    for (const QString& entry : entries) {
        for (const QString& pattern : patternsOf(entry)) {
            const QString suffix = suffixOf(pattern);
            if (!suffix.isEmpty() && name.size() > suffix.size() + 1
                && name.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
                return path;
        }
    }
    // The chosen entry by its patterns: its description may be shown in
    // another language than the filter was given in.
    QString chosen = entries.first();
    if (!selectedFilter.isEmpty()) {
        const QString wanted = patternsOf(selectedFilter).join(QLatin1Char(' '));
        for (const QString& entry : entries) {
            if (patternsOf(entry).join(QLatin1Char(' ')).compare(wanted, Qt::CaseInsensitive) == 0) {
                chosen = entry;
                break;
            }
        }
    }
    // An entry without a suffix of its own ("All Files (*)") takes the
    // first entry's that has one: the file is then listed when it is opened
    // again, and a second look at the name changes nothing.
    QString suffix;
    for (const QString& entry : QStringList{chosen} + entries) {
        const QStringList patterns = patternsOf(entry);
        suffix = patterns.isEmpty() ? QString() : suffixOf(patterns.first());
        if (!suffix.isEmpty())
            break;
    }
    if (suffix.isEmpty())
        return path;
    // A name that is only a dot (".") or ends in one gets no second dot.
    return name.endsWith(QLatin1Char('.')) ? path + suffix : path + QLatin1Char('.') + suffix;
}

QString fileFilterText(const QString& filter)
{
    return fileFilterText(filter, isChineseLanguage());
}

QString fileFilterText(const QString& filter, bool chinese)
{
    if (!chinese)
        return filter;
    QStringList entries = filter.split(QStringLiteral(";;"));
    for (QString& entry : entries) {
        // "Description (patterns)": only the part before the last "(" is
        // translated.
        const int open = entry.lastIndexOf(QLatin1Char('('));
        if (open <= 0)
            continue;
        const QString description = entry.left(open);
        int end = description.size();
        while (end > 0 && description.at(end - 1).isSpace())
            --end;
        entry = translated(description.left(end)) + description.mid(end) + entry.mid(open);
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace lumensdk
