#include "FileFilterText.h"

#include "LanguageNotifier.h"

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

} // namespace

QString fileFilterText(const QString& filter)
{
    if (!isChineseLanguage())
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
