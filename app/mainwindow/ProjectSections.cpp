#include "ProjectSections.h"

#include "CTabWidget.h"
#include "DeviceSection.h"
#include "Music.h"
#include "MusicTracks.h"
#include "MusicWindowFactory.h"
#include "SaverSetting.h"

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
    if (!music)
        return true;
    // The project replaces the whole timeline: a track the file does not
    // name has no music file and the full volume, as a new one.
    if (MusicTrackMap* tracks = musicTracks()) {
        std::lock_guard<std::mutex> lock(musicTracksMutex());
        for (EffectDataManager* track : qAsConst(*tracks)) {
            if (!track)
                continue;
            track->musicPath.clear();
            track->volume = EffectDataManager::kDefaultVolume;
        }
    }
    return music->LoadMusicEffects(path, notices);
}

void writeDevices(QXmlStreamWriter* writer)
{
    writeDeviceProperty(writer);
}

bool readDevices(const QString& path, QStringList* notices)
{
    return readDeviceProperty(path, notices);
}

void clearEffects(QStringList* notices)
{
    if (CTabWidget* queue = g_effectQueueTable())
        queue->stopPlayback();
    // A file without an effect document (another root) opens as well: it
    // holds none of the open project's cells, rows, layers or settings.
    SaverSetting::ClearProperty(notices);
}

} // namespace projectsections
