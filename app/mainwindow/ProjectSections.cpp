#include "ProjectSections.h"

#include "CTabWidget.h"
#include "DeviceSection.h"

#include <QXmlStreamWriter>

namespace projectsections {

void writeMusic(QXmlStreamWriter*)
{
    // The music timeline writes its section once it exists.
}

bool readMusic(const QString&, QStringList*)
{
    return true;
}

void writeDevices(QXmlStreamWriter* writer)
{
    writeDeviceProperty(writer);
}

bool readDevices(const QString& path, QStringList* notices)
{
    return readDeviceProperty(path, notices);
}

void clearEffects()
{
    if (CTabWidget* queue = g_effectQueueTable())
        queue->stopPlayback();
}

} // namespace projectsections
