#include "ProjectSections.h"

#include "CTabWidget.h"
#include "EffectScheduleListWidget.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace projectsections {

void writeEffectDocument(QXmlStreamWriter* writer)
{
    if (CTabWidget* queue = g_effectQueueTable())
        queue->WriteInProp(writer);
    if (EffectScheduleListWidget* schedule = g_effectScheduleList())
        schedule->WriteInProp(writer);
}

bool readEffectDocument(const QString& path, QStringList* notices)
{
    Q_UNUSED(notices);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("CTableItems") && g_effectQueueTable())
            g_effectQueueTable()->ReadOutProp(&reader);
        else if (reader.name() == QLatin1String("EffectSchedules") && g_effectScheduleList())
            g_effectScheduleList()->ReadOutProp(&reader);
    }
    return !reader.hasError();
}

void writeMusic(QXmlStreamWriter*)
{
    // The music timeline writes its section once it exists.
}

bool readMusic(const QString&, QStringList*)
{
    return true;
}

void writeDevices(QXmlStreamWriter*)
{
}

bool readDevices(const QString&, QStringList*)
{
    return true;
}

void clearEffects()
{
    if (CTabWidget* queue = g_effectQueueTable())
        queue->stopPlayback();
}

} // namespace projectsections
