#include "ProjectSections.h"

#include "CTabWidget.h"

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
