#include "ProjectSections.h"

#include "CTabWidget.h"
#include "DeviceSection.h"
#include "Music.h"
#include "MusicTracks.h"
#include "MusicWindowFactory.h"
#include "EffectsFormXml.h"
#include "LanguageNotifier.h"
#include "LayoutXml.h"
#include "QueueXml.h"
#include "RItemXml.h"
#include "SaverSetting.h"
#include "ScheduleJson.h"
#include "SkippedElements.h"
#include "StackXml.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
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

namespace {

// The sections below the root that this version reads.
const QSet<QString>& knownSections()
{
    static const QSet<QString> names{EffectsFormXml::Section,     QueueXml::Section,
                                     ScheduleJson::Section,       QStringLiteral("Music_Effect"),
                                     layout_xml::kLayoutProperty, QLatin1String(device_section::kRoot)};
    return names;
}

// The attributes each element of the program's own sections carries, by
// element name (the names do not clash across sections). An element not
// listed is not checked: an unknown element is its section reader's to tell.
const QHash<QString, QSet<QString>>& knownAttributes()
{
    namespace lx = layout_xml;
    namespace ds = device_section;
    static const QHash<QString, QSet<QString>> table{
        {EffectsFormXml::Root, {}},
        // The effects panel, the queue and the schedule.
        {EffectsFormXml::Section, {}},
        {EffectsFormXml::AudioOutputVolume, {}},
        {EffectsFormXml::AudioOutputMuted, {}},
        {EffectsFormXml::AudioInputGain, {}},
        {EffectsFormXml::AudioInputMuted, {}},
        {EffectsFormXml::AudioAgcEnabled, {}},
        {EffectsFormXml::GlobalBrightness, {}},
        {QueueXml::Section, {}},
        {QueueXml::CellProps, {}},
        {QueueXml::OnOff, {}},
        {QueueXml::Title, {}},
        {QueueXml::PlayTime, {}},
        {ScheduleJson::Section, {}},
        {ScheduleJson::Rows, {}},
        // Layer stacks wherever they are (the queue's cells carry their place).
        {StackXml::Element, {StackXml::Num, StackXml::Link, QueueXml::Pos}},
        {RItemXml::Element, {RItemXml::RType, RItemXml::VRType, RItemXml::MapPos}},
        // The music timeline.
        {QStringLiteral("Music_Effect"), {QStringLiteral("version")}},
        {QStringLiteral("Music_Render"), {QStringLiteral("Serial"), QStringLiteral("Volume"), QStringLiteral("MusicPath")}},
        {QStringLiteral("MEffect"), {QStringLiteral("PlayTime"), StackXml::Num, StackXml::Link}},
        // The layout.
        {lx::kLayoutProperty,
         {lx::kLengthX, lx::kWidthY, lx::kHeightZ, lx::kColorCount, lx::kBackgroundImage, lx::kBackgroundOpacity}},
        {lx::kItem,
         {lx::kSerial, lx::kRgb, lx::kId, lx::kAx, lx::kAy, lx::kX, lx::kY, lx::kAz, lx::kRx, lx::kRy, lx::kDc, lx::kDs,
          lx::kRt, lx::kGt, lx::kGi, lx::kGs, lx::kDn}},
        {lx::kGroup, {lx::kId, lx::kName, lx::kColor, lx::kDefault, lx::kMin, lx::kMax}},
        {lx::kGroupControl, {lx::kSelectedSlot}},
        {lx::kLive, {lx::kGroupId, lx::kBrightness}},
        {lx::kPreset, {lx::kSlot, lx::kName, lx::kTransitionMs}},
        {lx::kLevel, {lx::kGroupId, lx::kBrightness}},
        // The devices.
        {QLatin1String(ds::kRoot), {}},
        {QLatin1String(ds::kArtNet), {}},
        {QLatin1String(ds::kSacn), {}},
        {QLatin1String(ds::kRunModes), {}},
        {QLatin1String(ds::kFrameInterval), {}},
        {QLatin1String(ds::kDevice),
         {QLatin1String(ds::kName), QLatin1String(ds::kCount), QLatin1String(ds::kSpace), QLatin1String(ds::kIp),
          QLatin1String(ds::kMac), QLatin1String(ds::kEnabled), QLatin1String(ds::kLocalIp),
          QLatin1String(ds::kUniverse), QLatin1String(ds::kMode), QLatin1String(ds::kDestination),
          QLatin1String(ds::kPriority)}},
        {QLatin1String(ds::kController), {QLatin1String(ds::kIp), QLatin1String(ds::kMode)}},
    };
    return table;
}

} // namespace

const lumensdk::NewerParts::Known& knownProjectParts()
{
    static const lumensdk::NewerParts::Known known{knownSections(), knownAttributes(), RItemXml::Element};
    return known;
}

void clearEffects(QStringList* notices)
{
    if (Music* music = g_musicWindow())
        music->StopTimelineForOpen();
    if (CTabWidget* queue = g_effectQueueTable())
        queue->stopPlayback();
    // A file without an effect document (another root) opens as well: it
    // holds none of the open project's cells, rows, layers or settings.
    SaverSetting::ClearProperty(notices);
}

} // namespace projectsections
