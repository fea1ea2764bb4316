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

QString uiText(const char* zh, const char* en)
{
    return lumensdk::isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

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

constexpr int kMaxKindsTold = 5;

} // namespace

void NewerParts::take(QXmlStreamReader& reader)
{
    if (reader.isEndElement()) {
        if (m_skipBelow > 0 && m_depth == m_skipBelow)
            m_skipBelow = 0;
        --m_depth;
        return;
    }
    if (!reader.isStartElement())
        return;
    ++m_depth;
    if (m_skipBelow > 0)
        return;
    const QString name = reader.name().toString();
    if (m_depth == 2 && !knownSections().contains(name)) {
        if (m_sections++ == 0) {
            m_firstSection = name.left(200);
            qWarning().noquote() << "[project] section" << m_firstSection
                                 << "is not read by this version (further ones are counted)";
        }
        m_skipBelow = m_depth; // what it holds is its own
        return;
    }
    const auto known = knownAttributes().constFind(name);
    if (known != knownAttributes().constEnd()) {
        for (const QXmlStreamAttribute& a : reader.attributes()) {
            const QString attribute = a.qualifiedName().toString();
            if (known->contains(attribute))
                continue;
            ++m_attributes;
            const QPair<QString, QString> kind(name.left(200), attribute.left(200));
            if (!m_kinds.contains(kind) && m_kinds.size() <= kMaxKindsTold) {
                m_kinds << kind;
                qWarning().noquote() << "[project] attribute" << kind.second << "of" << kind.first
                                     << "is not read by this version";
            }
        }
    }
    // A layer's settings are its plug-in's to read (and a layer no plug-in
    // plays is kept whole).
    if (name == RItemXml::Element)
        m_skipBelow = m_depth;
}

QStringList NewerParts::notices() const
{
    QStringList lines;
    if (m_sections > 0)
        lines << uiText("工程中有 %1 个本版本不认识的部分（例如“%2”），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                        m_sections == 1 ? "%1 section of the project is one this version does not know (\"%2\") and was "
                                          "not read; a save would drop it, so a save over the file asks first."
                                        : "%1 sections of the project are ones this version does not know (such as "
                                          "\"%2\") and were not read; a save would drop them, so a save over the file "
                                          "asks first.")
                     .arg(m_sections)
                     .arg(lumensdk::elidedForNotice(m_firstSection));
    if (m_attributes > 0) {
        QStringList kinds;
        for (int i = 0; i < m_kinds.size() && i < kMaxKindsTold; ++i)
            kinds << uiText("“%2”的“%1”", "\"%1\" of \"%2\"")
                         .arg(lumensdk::elidedForNotice(m_kinds.at(i).second), lumensdk::elidedForNotice(m_kinds.at(i).first));
        if (m_kinds.size() > kMaxKindsTold)
            kinds << QStringLiteral("\u2026");
        const QString list = kinds.join(uiText("、", ", "));
        lines << uiText("工程中有 %1 个本版本不认识的属性（%2），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                        m_attributes == 1 ? "%1 attribute in the project is one this version does not know (%2) and "
                                            "was not read; a save would drop it, so a save over the file asks first."
                                          : "%1 attributes in the project are ones this version does not know (%2) "
                                            "and were not read; a save would drop them, so a save over the file asks "
                                            "first.")
                     .arg(m_attributes)
                     .arg(list);
    }
    return lines;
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
