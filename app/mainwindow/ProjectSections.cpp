#include "ProjectSections.h"

#include "CTabWidget.h"
#include "DeviceSection.h"
#include "Music.h"

#include <QXmlStreamWriter>

namespace projectsections {

void writeMusic(QXmlStreamWriter* writer)
{
    if (Music* music = g_musicWindow())
        music->WriteMusicEffect(writer);
}

bool readMusic(const QString& path, QStringList* notices)
{
    Music* music = g_musicWindow();
    return !music || music->LoadMusicEffects(path, notices);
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
