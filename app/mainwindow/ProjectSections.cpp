#include "ProjectSections.h"

#include "CTabWidget.h"
#include "DeviceSection.h"
#include "Music.h"
#include "MusicWindowFactory.h"

#include <QXmlStreamWriter>

namespace projectsections {

void writeMusic(QXmlStreamWriter* writer)
{
    if (Music* music = g_musicWindow())
        music->WriteMusicEffect(writer);
    else
        Music::WriteMusicSection(writer);
}

bool readMusic(const QString& path, QStringList* notices)
{
    // A timeline in the file needs the window; an empty section leaves a
    // window that was never made as it is, which is what reading it gives.
    Music* music = g_musicWindow();
    if (!music && Music::ProjectHasMusicTracks(path))
        music = ensureMusicWindow();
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
